// Monitors with and without "--monitor_bounds", the default window placement, the
// resolution list and the start-up UI scale.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <string>
#include <vector>

#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/window_layout.h"
#include "core/utils/log.h"
#include "test_util.h"

namespace {

// The fixture clears the monitor overrides after each test so real monitors answer again.
class MonitorOverrides : public ::testing::Test {
protected:
    void TearDown() override { MACIBM_set_monitor_overrides(0, nullptr); }
    // Monitors are given as x, y, width and height quads, and integer division drops any
    // incomplete trailing quad.
    void use(std::vector<int> quads) { MACIBM_set_monitor_overrides(static_cast<int>(quads.size() / 4), quads.data()); }
};

// An overridden monitor reports its rectangle, 32 bits and 60 Hz, and lists only that one mode.
// Setting a mode on it returns false.
TEST_F(MonitorOverrides, EveryMonitorAnswersFromTheOverrides) {
    use({0, 0, 1920, 1080, 1920, -200, 1280, 1024});
    ASSERT_EQ(MACIBM_monitor_count(), 2);
    struct row {
        int m, x, y, w, h;
    } rows[] = {{0, 0, 0, 1920, 1080}, {1, 1920, -200, 1280, 1024}};
    for (const row& r : rows) {
        int x = -1, y = -1, w = -1, h = -1, bits = -1, hz = -1;
        ASSERT_EQ(MACIBM_monitor_mode(r.m, &x, &y, &w, &h, &bits, &hz), 1);
        EXPECT_EQ(x, r.x);
        EXPECT_EQ(y, r.y);
        EXPECT_EQ(w, r.w);
        EXPECT_EQ(h, r.h);
        EXPECT_EQ(bits, 32);
        EXPECT_EQ(hz, 60);
        std::vector<std::vector<int>> modes;
        MACIBM_enum_monitor_modes(
            r.m, [](int w2, int h2, int b, int f, void* ud) {
                static_cast<std::vector<std::vector<int>>*>(ud)->push_back({w2, h2, b, f});
            },
            &modes);
        EXPECT_EQ(modes, (std::vector<std::vector<int>>{{r.w, r.h, 32, 60}}));
        EXPECT_FALSE(MACIBM_set_monitor_mode(r.m, r.w, r.h, 32, 60));
    }
    int w = -1;
    // Index 2 is past the two monitors: the call returns 0 and writes nothing.
    EXPECT_EQ(MACIBM_monitor_mode(2, nullptr, nullptr, &w, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(w, -1);
    // Null outputs are allowed.
    EXPECT_EQ(MACIBM_monitor_mode(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

// Empty fields between commas are skipped. The parse succeeds only for a whole number of quads,
// yet the numbers read are stored even when it fails.
TEST(MonitorBounds, ParsesFourNumbersPerMonitor) {
    struct row {
        const char* text;
        bool ok;
        std::vector<int> items;
    } rows[] = {
        {"0,0,1920,1080", true, {0, 0, 1920, 1080}},
        {"0,0,1920,1080,1920,0,1280,1024", true, {0, 0, 1920, 1080, 1920, 0, 1280, 1024}},
        {"0,,0,1920,,,1080", true, {0, 0, 1920, 1080}},
        {"0,0,1920,1080,5,6", false, {0, 0, 1920, 1080, 5, 6}},
        {"800", false, {800}},
        {"-10,20,640,480", true, {-10, 20, 640, 480}},
    };
    for (const row& r : rows) {
        std::vector<int> items;
        EXPECT_EQ(MACIBM_parse_monitor_bounds(r.text, items), r.ok) << r.text;
        EXPECT_EQ(items, r.items) << r.text;
    }
}

// The default 800×600 window is centred on monitor 0, with bounds as left, top, right and bottom:
// on 1920×1080, (1920 − 800) / 2 = 560 and (1080 − 600) / 2 = 240 give {560, 240, 1360, 840}. A
// monitor not at the origin gets {0, 0, 800, 600}. A monitor narrower or shorter than 800×600
// switches the window to fullscreen 800×600 and logs the failure.
TEST_F(MonitorOverrides, DefaultWindowPlacement) {
    kt::temp_dir dir;
    log_init_buffers();
    log_stream().open(dir / "log.txt", std::ios::out | std::ios::trunc);
    struct row {
        const char* what;
        std::vector<int> monitors;
        MACIBM_rect bounds;
        int mode;
        int x_res, y_res;
        bool logs_failure;
    } rows[] = {
        {"1920x1080", {0, 0, 1920, 1080}, {560, 240, 1360, 840}, wmgr_mode_window, 0, 0, false},
        {"1280x720", {0, 0, 1280, 720}, {240, 60, 1040, 660}, wmgr_mode_window, 0, 0, false},
        {"exactly 800x600", {0, 0, 800, 600}, {0, 0, 800, 600}, wmgr_mode_window, 0, 0, false},
        {"two monitors", {0, 0, 1024, 768, 1024, 0, 1920, 1080}, {112, 84, 912, 684}, wmgr_mode_window, 0, 0, false},
        {"not at the origin", {1920, 0, 1920, 1080}, {0, 0, 800, 600}, wmgr_mode_window, 0, 0, false},
        {"too small", {0, 0, 640, 480}, {0, 0, 800, 600}, wmgr_mode_fullscreen, 800, 600, true},
        {"too narrow", {0, 0, 790, 1024}, {0, 0, 800, 600}, wmgr_mode_fullscreen, 800, 600, true},
    };
    for (const row& r : rows) {
        use(r.monitors);
        window_layout_record rec = WMG_default_layout_record();
        EXPECT_EQ(rec.m_is_fullscreen, wmgr_mode_window) << r.what;
        EXPECT_EQ(rec.m_bpp, 32);
        EXPECT_EQ(rec.owner, 0);
        // The log size is taken first so that only the lines this check adds are searched.
        const size_t before = kt::read_file(dir / "log.txt").size();
        WMG_check_placement(rec);
        EXPECT_EQ(rec.m_window_bounds, r.bounds) << r.what;
        EXPECT_EQ(rec.m_is_fullscreen, r.mode) << r.what;
        EXPECT_EQ(rec.m_x_res_full, r.x_res) << r.what;
        EXPECT_EQ(rec.m_y_res_full, r.y_res) << r.what;
        const std::string added = kt::read_file(dir / "log.txt").substr(before);
        EXPECT_EQ(added.find("Failed to restore custom screen resolution. Monitor 0 does not appear to support a "
                             "resolution of 800x600.") != std::string::npos,
                  r.logs_failure)
            << r.what << added;
    }
    log_stream().close();
}

// Whatever size the vector had, it comes back as one record: the 800×600 window centred on
// 1600×900 at (400, 150).
TEST_F(MonitorOverrides, LayoutAlwaysGivesTheOneDefaultWindow) {
    use({0, 0, 1600, 900});
    std::vector<window_layout_record> out(3);
    window_layout_io(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].m_window_bounds, (MACIBM_rect{400, 150, 1200, 750}));
    EXPECT_EQ(out[0].m_arbitrary_bounds, out[0].m_window_bounds);
    EXPECT_EQ(out[0].m_is_fullscreen, wmgr_mode_window);
    EXPECT_EQ(window_layout_path(), "Output/preferences/Kestrion Window Positions.prf");
}

// Duplicates, 16-bit modes and several other modes are left out, and a 0 Hz mode is named without
// a rate. Each literal is split after the escape because a hex escape would otherwise take in the
// following digits.
TEST(ResolutionList, FiltersAndNamesModes) {
    std::vector<monitor_res_struct> list;
    struct mode {
        int w, h, bits, hz;
    } modes[] = {{1920, 1080, 32, 60}, {1920, 1080, 32, 60},  {1920, 1080, 32, 144}, {1280, 720, 32, 0},
                 {800, 600, 32, 60},   {1024, 768, 32, 60},   {1920, 1080, 16, 60},  {2560, 1440, 32, 59},
                 {799, 900, 32, 60},   {1600, 900, 32, 1} /* 1 Hz is no listed rate */, {3840, 2160, 32, 120}};
    for (const mode& m : modes) WMG_resolution_list(list, m.w, m.h, m.bits, m.hz);
    std::vector<std::string> texts;
    for (const auto& e : list) texts.push_back(e.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"1920\xC3\x97"
                                               "1080 (60 hz)",
                                               "1920\xC3\x97"
                                               "1080 (144 hz)",
                                               "1280\xC3\x97"
                                               "720",
                                               "1024\xC3\x97"
                                               "768 (60 hz)",
                                               "3840\xC3\x97"
                                               "2160 (120 hz)"}));
    std::vector<monitor_res_struct> with_default;
    std::vector<int> q{0, 0, 1920, 1080};
    MACIBM_set_monitor_overrides(1, q.data());
    // The default monitor settings put a "Default Monitor Settings" entry, with width and refresh
    // of -1, ahead of the monitor's own modes.
    default_monitor_settings(with_default, 0);
    MACIBM_set_monitor_overrides(0, nullptr);
    ASSERT_EQ(with_default.size(), 2u);
    EXPECT_EQ(with_default[0].text, "Default Monitor Settings");
    EXPECT_EQ(with_default[0].width, -1);
    EXPECT_EQ(with_default[0].refresh, -1);
    EXPECT_EQ(with_default[1].text, "1920\xC3\x97"
                                    "1080 (60 hz)");
}

// The startup scale takes the display's DPI scale only for some screen sizes: 1.5 holds at
// 1920×1080 but falls to 1.0 at 1260×1080, and 2.0 holds at 3840×2160 but not at 1600×1200. DPI
// maps to scale in steps, and 0 DPI gives 1.0.
TEST(UiScale, StartupScaleAndDpi) {
    struct row {
        float dpi_scale;
        int w, h;
        float want;
    } rows[] = {{1.25f, 1920, 1080, 1.0f}, {1.5f, 1920, 1080, 1.5f}, {2.0f, 1600, 1200, 1.0f},
                {2.0f, 3840, 2160, 2.0f},  {1.5f, 1260, 1080, 1.0f}, {1.0f, 3840, 2160, 1.0f}};
    for (const row& r : rows) EXPECT_EQ(WMG_startup_ui_scale_for(r.dpi_scale, r.w, r.h), r.want) << r.dpi_scale;
    struct dpi_row {
        float dpi, scale;
    } dpis[] = {{96, 1.0f}, {108, 1.0f}, {120, 1.25f}, {132, 1.25f}, {144, 1.5f}, {168, 1.5f}, {192, 2.0f}, {0, 1.0f}};
    for (const dpi_row& r : dpis) EXPECT_EQ(MACIBM_dpi_to_scale(r.dpi), r.scale) << r.dpi;
}

}  // namespace

namespace {

// The layout file is read relative to the working folder: a temporary one for
// the test, left again at its end.
struct layout_folder {
    // The member dir is declared first, so the folder exists before the constructor body changes
    // into it.
    layout_folder() {
        EXPECT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        EXPECT_EQ(chdir(dir.path().c_str()), 0);
    }
    // The destructor body runs before dir is destroyed, so the old working folder is restored
    // before the temporary one is removed.
    ~layout_folder() { EXPECT_EQ(chdir(old_cwd), 0); }
    void write(const std::string& text) {
        kt::write_file(dir / "Output/preferences/Kestrion Window Positions.prf", text);
    }
    kt::temp_dir dir;
    char old_cwd[4096] = {};
};

TEST_F(MonitorOverrides, LayoutFileRecordsAreReadThenSetAside) {
    std::vector<window_layout_record> records;
    std::vector<window_layout_record> io;
    {
        layout_folder folder;
        folder.write(
            "I\n10 Version\nnum_monitors 3\n"
            "monitor/0/m_window_bounds/0 10\nmonitor/0/m_window_bounds/1 20\n"
            "monitor/0/m_window_bounds/2 1290\nmonitor/0/m_window_bounds/3 740\n"
            "monitor/0/m_monitor 0\nmonitor/0/m_is_fullscreen wmgr_mode_arbitrary\n"
            "monitor/0/m_usage wmgr_usage_unknown\nmonitor/0/m_x_res_full 1024\n"
            "monitor/0/proj/FOVx_renopt 75.000000\nmonitor/0/proj/gradient_alpha/1/3 0.5\n"
            "monitor/0/proj/grid_os_x/2/3 1.5\n"
            "monitor/1/m_monitor 5\n"
            "monitor/2/m_monitor 1\nmonitor/2/m_usage wmgr_usage_ios\n");
        use({0, 0, 1920, 1080, 1920, 0, 1920, 1080});
        window_layout_read_records(records);
        window_layout_io(io);
    }
    // With two monitors overridden, monitor index 5 does not exist, which is why its record goes.
    ASSERT_EQ(records.size(), 2u);  // the record on monitor 5 is dropped
    const window_layout_record& a = records[0];
    EXPECT_EQ(a.m_window_bounds, (MACIBM_rect{10, 20, 1290, 740}));
    // The file gives no arbitrary bounds, so the record keeps {0, 0, 1280, 720}.
    EXPECT_EQ(a.m_arbitrary_bounds, (MACIBM_rect{0, 0, 1280, 720}));
    EXPECT_EQ(a.m_is_fullscreen, wmgr_mode_arbitrary);
    EXPECT_EQ(a.m_usage, wmgr_usage_normal_visuals);  // an unknown name leaves it
    EXPECT_EQ(a.m_x_res_full, 1024);
    EXPECT_DOUBLE_EQ(a.view.FOVx_renopt, 75.0);
    EXPECT_FLOAT_EQ(a.view.gradient_alpha[1][3], 0.5f);
    EXPECT_FLOAT_EQ(a.view.grid_os_x[2][3], 1.5f);
    EXPECT_EQ(records[1].m_monitor, 1);
    EXPECT_EQ(records[1].m_usage, wmgr_usage_ios);
    EXPECT_EQ(records[1].m_is_fullscreen, wmgr_mode_fullscreen);  // a fresh record's mode
    // Start-up still opens only its default window.
    ASSERT_EQ(io.size(), 1u);
    EXPECT_EQ(io[0].m_window_bounds, (MACIBM_rect{560, 240, 1360, 840}));
}

// The row count is d × step + 1 in every row: 10 × 10 + 1 = 101 and 33 × 3 + 1 = 100. A dimension
// of zero or below gives no rows. With j = 10 each row has 101 columns.
TEST(ViewSettings, GridSizing) {
    struct row {
        int d, step, count;
    } rows[] = {{10, 10, 101}, {1, 99, 100}, {0, 1, 0}, {-3, 1, 0}, {33, 3, 100}, {50, 2, 101}, {100, 2, 201}};
    for (const row& r : rows) {
        window_view_settings v;
        v.grid_os_drag_dim_i = r.d;
        v.grid_os_drag_dim_j = 10;
        v.size_grids();
        EXPECT_EQ(v.grid_step_i, r.step) << r.d;
        EXPECT_EQ(v.grid_rows, r.count) << r.d;
        EXPECT_EQ(v.grid_os_x.size(), static_cast<size_t>(r.count));
        if (r.count) {
            EXPECT_EQ(v.grid_os_y[0].size(), 101u);
        }
    }
}

// The test passes if at most 64 records come back, however large the stated monitor count is.
TEST_F(MonitorOverrides, AHugeMonitorCountInTheLayoutFileIsBounded) {
    layout_folder folder;
    folder.write("I\n10 Version\nnum_monitors 2000000000\nmonitor/70/m_monitor 0\n");
    use({0, 0, 1920, 1080});
    std::vector<window_layout_record> records;
    window_layout_read_records(records);  // hung, or ran out of memory, without the bound
    EXPECT_LE(records.size(), 64u);
}

// The address space of this process now, from /proc/self/statm (pages).
rlim_t address_space_now() {
    // The first field of statm is the total program size in pages, which the page size turns into
    // bytes.
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    statm >> pages;
    return static_cast<rlim_t>(pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE)));
}

// Drag grids of 30000 or INT_MAX cells a side once took tens of gigabytes (and
// the multiplication overflowed). Read in a child whose address space may grow by
// 512 MiB only: the grids are bounded and the log names what was bounded. Returns
// 0 when all is as expected, after printing what is not.
int read_huge_grids_bounded() {
    layout_folder folder;
    folder.write(
        "I\n10 Version\nnum_monitors 2\n"
        "monitor/0/m_monitor 0\nmonitor/0/proj/grid_os_drag_dim_i 30000\n"
        "monitor/0/proj/grid_os_drag_dim_j 2147483647\n"
        "monitor/1/m_monitor 0\nmonitor/1/proj/grid_os_drag_dim_i 100\nmonitor/1/proj/grid_os_drag_dim_j 7\n");
    std::vector<int> monitor{0, 0, 1920, 1080};
    MACIBM_set_monitor_overrides(1, monitor.data());
    const std::string log = folder.dir / "log.txt";
    log_init_buffers();
    log_stream().open(log, std::ios::out | std::ios::trunc);
    rlimit limit{};
    // The limit is the current address space plus 512 MiB (512 << 20 bytes), applied as both the
    // soft and hard limit.
    limit.rlim_cur = limit.rlim_max = address_space_now() + (rlim_t{512} << 20);
    setrlimit(RLIMIT_AS, &limit);
    std::vector<window_layout_record> records;
    window_layout_read_records(records);
    log_flush();
    int bad = 0;
    if (records.size() != 2) {
        std::fprintf(stderr, "%zu records\n", records.size());
        bad = 1;
    }
    struct want {
        int dim_i, dim_j;
        size_t rows, cols;
    } wants[] = {{100, 100, 201, 201}, {100, 7, 201, 106}};
    // The `i < 2` guard keeps the loop within wants when more records come back than expected.
    for (size_t i = 0; i < records.size() && i < 2; ++i) {
        const window_view_settings& v = records[i].view;
        const want& w = wants[i];
        if (v.grid_os_drag_dim_i != w.dim_i || v.grid_os_drag_dim_j != w.dim_j || v.grid_os_x.size() != w.rows ||
            v.grid_os_y.size() != w.rows || v.grid_os_x[0].size() != w.cols || v.grid_os_y[0].size() != w.cols) {
            std::fprintf(stderr, "record %zu: dims %d x %d, grid %zu x %zu\n", i, v.grid_os_drag_dim_i,
                         v.grid_os_drag_dim_j, v.grid_os_x.size(), v.grid_os_x.empty() ? 0 : v.grid_os_x[0].size());
            bad = 1;
        }
    }
    const std::string text = kt::read_file(log);
    for (const char* line :
         {"W/PRF: Window layout: monitor/0/proj/grid_os_drag_dim_i 30000 is more than 100; 100 is used.",
          "W/PRF: Window layout: monitor/0/proj/grid_os_drag_dim_j 2147483647 is more than 100; 100 is used."})
        if (text.find(line) == std::string::npos) {
            std::fprintf(stderr, "missing: %s\n%s", line, text.c_str());
            bad = 1;
        }
    // Only the dimensions that were clamped may be logged, so nothing about monitor 1 may appear.
    if (text.find("monitor/1/") != std::string::npos) {
        std::fprintf(stderr, "a dimension in range was logged\n");
        bad = 1;
    }
    log_stream().close();
    MACIBM_set_monitor_overrides(0, nullptr);
    return bad;
}

TEST(LayoutFile, HugeGridsAreBounded) {
    // EXPECT_EXIT runs the reader in a child process, so the address-space limit never applies to
    // the test process. _Exit hands the returned count back as the exit status.
    EXPECT_EXIT(std::_Exit(read_huge_grids_bounded()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
