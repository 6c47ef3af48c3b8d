// The scenery page's frame work while the user drags a rectangle across the whole
// world map: the installer's host started for real (Mesa's software renderer under
// the display in DISPLAY), the main window showing a wizard step whose screen is
// the scenery picker over the installer's own map pictures, a directory of one
// scenery file per 10x10-degree cell, and a recording replayed through the harness
// that presses at the map's lower-left corner, drags to its upper-right corner over
// three seconds (one move a frame) and releases there.
// The frame work of each frame of the drag is what the host's timing checkpoints
// bracket ("epr1" to "epr4": harness step, clock, drawing, capture and buffer
// swap, run-loop tasks) less the pacing sleep inside the drawing step, plus the
// pre-frame step that plays the recorded input into the map. Prints it
// per frame (mean, median, 95th percentile, largest) as a share of the 33 ms frame,
// and the same page's frames without a drag for comparison. Goal: the mean at most
// 50% (a shared machine's load shows in the percentiles first).
// Usage: scenery_picker_bench [--shot FILE.png] (also writes a screenshot of the
// picker with regions selected and one hovered).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Installer-f/ins_layout_builder.h"
#include "app/Installer-f/ins_main.h"
#include "app/Installer-f/ins_tasks/ins_check.h"
#include "app/Installer-f/ins_ui_main.h"
#include "app/Installer-f/ins_ui_scenery_picker.h"
#include "app/Installer-f/ins_ui_world_map.h"
#include "app/Installer-f/ins_wizard.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/CLI/CLI_registry.h"
#include "core/CLI/interaction_recorder.h"
#include "core/GUI/gui_app_frame.h"
#include "core/GUI/gui_root_switch.h"
#include "core/OGL/OGL_host.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/qtim.h"
#include "core/ui/window_mgr.h"
#include "core/ui_modal/key_routing.h"

namespace {

using clock_type = std::chrono::steady_clock;

class picker_step : public wizard_func {
public:
    explicit picker_step(wizard_collection* w) : wizard_func(w, "Select Scenery", "Select Scenery") {}
    wizard_target go(wizard_page& page) override {
        page.title = title;
        page.text = "Click on the world map to select the scenery you would like to install.";
        page.back = previous();
        page.next = next();
        return this;
    }
    gui_widget_controller* create_screen() override {
        return new ins_ui_scenery_picker("You have enough free disk space to install this scenery.",
                                         "You do not have enough free disk space to install this scenery.");
    }
};

class bench_wizard : public wizard_collection {
public:
    bench_wizard() { steps.push_back(new picker_step(this)); }
    ~bench_wizard() override {
        for (wizard_func* s : steps) delete s;
    }
};

ins_ui_main* main_window = nullptr;
std::string work, shot_path;

// Per frame: time at "epr1", sleep inside the frame, and whether the map was dragging.
clock_type::time_point frame_start;
double frame_sleep_ms = 0;
bool frame_dragging = false;
std::vector<double> drag_frames_ms;
// The same frames' parts: harness and clock, drawing less the sleep, capture to the end.
clock_type::time_point mark2, mark3;
double part_ms[3] = {};
void (*real_sleep)(int) = nullptr;

// The replayed input is handled in the pre-frame step, before "epr1": timed too, and
// counted with the frame it leads into.
void (*real_advance)() = nullptr;
double input_ms = 0;
std::vector<double> idle_frames_ms;
void timed_advance() {
    const auto t0 = clock_type::now();
    if (real_advance) real_advance();
    input_ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

scenery_picker_widget* picker() {
    auto* p = main_window ? dynamic_cast<ins_ui_scenery_picker*>(main_window->body_screen()) : nullptr;
    return p ? p->world_map()->picker() : nullptr;
}

void on_checkpoint(const char* name) {
    const auto now = clock_type::now();
    if (std::strcmp(name, "epr1") == 0) {
        frame_start = now;
        frame_sleep_ms = 0;
        scenery_picker_widget* w = picker();
        frame_dragging = w && w->dragging();
    } else if (std::strcmp(name, "epr2") == 0) {
        mark2 = now;
    } else if (std::strcmp(name, "epr3") == 0) {
        mark3 = now;
    } else if (std::strcmp(name, "epr4") == 0 && !frame_dragging) {
        idle_frames_ms.push_back(std::chrono::duration<double, std::milli>(now - frame_start).count() -
                                 frame_sleep_ms + input_ms);
    } else if (std::strcmp(name, "epr4") == 0 && frame_dragging) {
        part_ms[0] += input_ms + std::chrono::duration<double, std::milli>(mark2 - frame_start).count();
        part_ms[1] += std::chrono::duration<double, std::milli>(mark3 - mark2).count() - frame_sleep_ms;
        part_ms[2] += std::chrono::duration<double, std::milli>(now - mark3).count();
        drag_frames_ms.push_back(std::chrono::duration<double, std::milli>(now - frame_start).count() -
                                 frame_sleep_ms + input_ms);
    }
}

void timed_sleep(int ms) {
    const auto t0 = clock_type::now();
    if (real_sleep) real_sleep(ms);
    frame_sleep_ms += std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

// The drag from the map's lower-left corner to its upper-right one, in client pixels.
void write_recording(const std::string& path) {
    const gui_rect b = picker()->m_bounds;
    kestrion_window* w = WMG_main_window_object();
    const int x0 = int(float(b.right - b.left - scenery_map_width) * 0.5f + float(b.left)) - w->m_ui_bounds.left;
    const int bottom = w->m_ui_bounds.top - int(float(b.top - b.bottom - scenery_map_height) * 0.5f + float(b.bottom));
    std::ofstream out(path);
    out << "I\n1 Version\n";
    const int steps = 90;
    out << "3 0 2 2 (" << x0 + 1 << " " << bottom - 1 << " )\n";
    out << "3 1 0 3 (" << x0 + 1 << " " << bottom - 1 << " 0 )\n";
    for (int i = 1; i <= steps; ++i)
        out << "3 " << i + 1 << " 2 2 (" << x0 + 1 + (scenery_map_width - 2) * i / steps << " "
            << bottom - 1 - (scenery_map_height - 2) * i / steps << " )\n";
    out << "3 " << steps + 2 << " 1 3 (" << x0 + scenery_map_width - 1 << " " << bottom - scenery_map_height + 1
        << " 0 )\n";
    // Then the pointer rests on Western Europe for the picture.
    out << "3 " << steps + 4 << " 2 2 (" << x0 + 273 << " " << bottom - 161 << " )\n";
}

struct driver : CLI_object {
    void per_frame() override {
        ++frames;
        if (frames == 30) {
            write_recording(work + "/drag.ixn");
            session = new CLI_session(&pipe);
            session->dispatch("replay drag.ixn");
        }
        if (frames > 30 && !done && session->m_ready.empty() && session->m_pending.empty()) {
            done = frames;
            // Some regions selected for the picture; the drag selected all of them.
            region_selection& s = *selection;
            for (int r = 0; r < scenery_region_count; ++r) s[r] = r % 3 == 0;
            if (!shot_path.empty()) {
                qtim().m_screenshot_name = "picker";
                qtim().m_screenshot_requested = 1;
            }
        }
        if (done && frames > done + 5) MACIBM_quit();
    }
    struct null_pipe : CLI_output_pipe {
        void vprintf(const char* format, va_list args) override { std::vprintf(format, args); }
        void replace_text(const std::string&, const std::string&) override {}
        void bell() override {}
        void flush() override {}
    } pipe;
    CLI_session* session = nullptr;
    region_selection* selection = nullptr;
    int frames = 0, done = 0;
};

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--shot") shot_path = argv[i + 1];
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "DISPLAY is not set: run under Xvfb\n");
        return 2;
    }
    char tmpl[] = "/tmp/scenery-picker-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    work = tmpl;
    // A fresh account: the window opens at its default size.
    setenv("HOME", work.c_str(), 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // A known language, so that no language window asks at start-up.
    setenv("LANG", "en_US.UTF-8", 1);
    for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(v);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    if (chdir(work.c_str()) != 0) return 2;

    OGL_install_host_hooks();
    gui_install_root_switch();
    host_gui_install();
    ins_install_layout_hooks();
    CLI_install_host_hooks();
    MACIBM_hooks().draw_frame = ins_clear_and_draw_frame;
    const std::string options = "--testing --telnet_port=0 --log_path=" + work + "/log.txt";
    MACIBM_init(1, options.c_str());
    MACIBM_hooks().perf_checkpoint = on_checkpoint;
    real_advance = MACIBM_hooks().recorder_advance_frame;
    MACIBM_hooks().recorder_advance_frame = timed_advance;
    real_sleep = gui_get_app_frame_hooks().sleep_ms;
    gui_get_app_frame_hooks().sleep_ms = timed_sleep;

    // One scenery file per cell of rows 3-17, none installed; Western Europe installed.
    install_folder() = work + "/inst/";
    set_install_scope(1, 1, 1);
    for (int x = 0; x < ins_tile_columns; ++x)
        for (int y = 3; y < ins_tile_rows; ++y) {
            ins_file_version v;
            v.path = "Custom Scenery/" + std::to_string(x) + "_" + std::to_string(y) + ".dsf";
            v.download_kb = v.disk_kb = 20000;
            v.sig_want = std::string(32, 'a');
            v.sig_have = "NONE";
            v.has_tiles = 1;
            v.x_first = v.x_last = x;
            v.y_first = v.y_last = y;
            ins_file_entry e;
            e.versions.push_back(v);
            ins_get_directory().files.push_back(e);
        }
    for (int x = 14; x <= 20; ++x)
        for (int y = 12; y <= 14; ++y) ins_state().selected(x, y) = 1;

    bench_wizard wizard;
    main_window = ins_open_main_window(wizard.steps[0]);
    auto* d = new driver;
    d->selection = &static_cast<ins_ui_scenery_picker*>(main_window->body_screen())->world_map()->selection();
    MACIBM_run_loop(MACIBM_pre_frame, MACIBM_frame);

    std::printf("frames seen by the driver: %d, signal %d\n", d->frames, int(MACIBM_signal_received()));
    const std::vector<double> all = drag_frames_ms;
    if (std::getenv("SCENERY_BENCH_SERIES"))
        for (size_t i = 0; i < all.size(); ++i) std::printf("drag frame %zu: %.2f ms\n", i, all[i]);
    std::vector<double> v = all;
    std::sort(v.begin(), v.end());
    int selected = 0;
    for (const auto& [r, on] : *d->selection) selected += on;
    bool ok = !v.empty();
    if (ok) {
        double sum = 0;
        for (double t : v) sum += t;
        const double frame = 1000.0 / 30.0;
        const double mean = sum / double(v.size()), p50 = v[v.size() / 2],
                     p95 = v[std::min(v.size() - 1, v.size() * 95 / 100)], top = v.back();
        std::printf("scenery page during a whole-map drag: %zu frames; frame work mean %.2f ms (%.0f%%), median %.2f "
                    "ms (%.0f%%), 95th percentile %.2f ms (%.0f%%), largest %.2f ms (%.0f%%) of the %.1f ms frame\n",
                    v.size(), mean, 100 * mean / frame, p50, 100 * p50 / frame, p95, 100 * p95 / frame, top,
                    100 * top / frame, frame);
        std::printf("of which, on average: replayed input, harness step and clock %.2f ms, drawing %.2f ms, capture, swap and "
                    "tasks %.2f ms\n",
                    part_ms[0] / double(v.size()), part_ms[1] / double(v.size()), part_ms[2] / double(v.size()));
        std::vector<double> idle = idle_frames_ms;
        std::sort(idle.begin(), idle.end());
        if (!idle.empty())
            std::printf("the same page without a drag: median %.2f ms (%.0f%%) over %zu frames\n", idle[idle.size() / 2],
                        100 * idle[idle.size() / 2] / frame, idle.size());
        ok = 100 * mean / frame <= 50;
        std::printf("goal: the mean at most 50%% of the frame: %s\n", ok ? "met" : "MISSED");
    } else {
        std::printf("no frame of the drag was measured\n");
    }
    if (!shot_path.empty()) {
        const std::string taken = work + "/picker_1.png";
        std::ifstream in(taken, std::ios::binary);
        std::ofstream out(shot_path, std::ios::binary);
        out << in.rdbuf();
        std::printf("screenshot: %s\n", shot_path.c_str());
    }
    MACIBM_shutdown(0);
    std::error_code ec;
    if (!std::getenv("SCENERY_BENCH_KEEP")) std::filesystem::remove_all(work, ec);
    std::fflush(nullptr);
    std::_Exit(ok ? 0 : 1);
}
