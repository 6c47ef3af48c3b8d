// The loading screen as the host shows it: the screen's own answers, then a real
// window (Xvfb under scripts/test.sh; skipped without DISPLAY) in which the host's
// loading hook draws one frame and its capture step writes the screenshot, read
// back with libpng. Expected pixels come from the laid-out widgets' bounds.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/Installer-f/ins_loading_screen.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_layout.h"
#include "core/GUI/gui_slider.h"
#include "core/GUI/gui_text_widgets.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_host.h"
#include "core/TEX/TEX_obj.h"
#include "core/TEX/tman.h"
#include "core/ui/MACIBM_gl.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_threads.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/qtim.h"
#include "core/ui/window_layout.h"
#include "core/ui/window_mgr.h"
#include "test_util.h"
#include "tests/gfx/gfx_test_util.h"

namespace {

// Walks the tree depth first, parent before children in child order, and collects every widget
// whose dynamic type is T or derives from it.
template <class T>
void find_all(gui_widget* w, std::vector<T*>& out) {
    if (!w) return;
    if (auto* t = dynamic_cast<T*>(w)) out.push_back(t);
    for (gui_widget* c : w->m_children) find_all<T>(c, out);
}

// The strings of all text widgets in tree order, read through get_text.
std::vector<std::string> texts_of(gui_widget* root) {
    std::vector<gui_text*> texts;
    find_all<gui_text>(root, texts);
    std::vector<std::string> out;
    for (gui_text* t : texts) {
        std::string s;
        t->get_text(s);
        out.push_back(s);
    }
    return out;
}

// Without any window: the screen's name and the answer it gives for each id.
TEST(LoadingScreen, NameAdvertisementAndTipAnswers) {
    ui_screen_loading s(false);
    EXPECT_EQ(s.m_name, "Loading screen");
    std::string t;
    // Id 17 answers the installer's title line, both before and after a status is set.
    s.get_text(17, t);
    EXPECT_EQ(t, "Kestrion Installer 4.13r1");
    s.set_progress("", 0.3f);
    s.get_text(17, t);
    EXPECT_EQ(t, "Kestrion Installer 4.13r1") << "whatever the status";
    s.set_advertisement_lines({"first", "", "third"});
    s.set_tip_lines("tip one", "", "", "tip four");
    // The advertisement lines answer at ids 12 to 14 with their text, and with value 1 when the
    // line is non-empty. The tip lines show at ids 7 to 10 only through their values, 1 for a
    // non-empty line, while their text reads empty. Ids 11, 15, 16, 6 and 18 answer empty text and
    // 0.
    struct row {
        int id;
        const char* text;
        float value;
    } rows[] = {
        {7, "", 1.0f},  {8, "", 0.0f},  {9, "", 0.0f},       {10, "", 1.0f}, {11, "", 0.0f},
        {12, "first", 1.0f}, {13, "", 0.0f}, {14, "third", 1.0f}, {15, "", 0.0f}, {16, "", 0.0f},
        {6, "", 0.0f},  {18, "", 0.0f},
    };
    for (const row& r : rows) {
        // Seeded so that an empty expected text proves get_text overwrote the string.
        t = "stale";
        s.get_text(r.id, t);
        EXPECT_EQ(t, r.text) << r.id;
        EXPECT_EQ(s.get_value(r.id), r.value) << r.id;
    }
}

// Runs the real video start and window layout in a temporary working directory. It saves each
// global the setup touches so that TearDown can put it back.
class LoadingScreenGl : public ::testing::Test {
protected:
    void SetUp() override {
        const char* d = std::getenv("DISPLAY");
        if (!d || !*d) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
        // Forces Mesa's software renderer so the pixels do not depend on the machine's GL driver.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        saved_cwd = cwd;
        // Screenshots are written relative to the working directory, so they land in the temporary
        // directory, which is also where shoot reads them from.
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        saved_hooks = MACIBM_hooks();
        saved_worker = MACIBM_get_worker_gl_hooks();
        saved_capture = qtim_get_hooks();
        saved_screen = MACIBM_screen();
        saved_scratch = TEX_scratch_array;
        std::string reason;
        ASSERT_TRUE(MACIBM_video_start(&reason)) << reason;
        // Set only after video start succeeds, so TearDown tears the GL state down only when it
        // was built.
        started = true;
        OGL_install_host_hooks();
        // The scratch pointer refers into this fixture's vector of qtim_scratch_bytes; TearDown
        // restores the saved scratch before the vector is destroyed.
        TEX_scratch_array.pixels = scratch.data();
        MACIBM_screen().ui_scale = 1.0f;
        WMG_create_windows_from_layout();
        // The layout must give exactly one window, whose size the screenshots are checked against.
        ASSERT_EQ(WMG_window_count(), 1);
        MACIBM_host_hooks& g = MACIBM_hooks();
        // Each setup hook is optional and runs only if the host installed it, in this order.
        if (g.init_buffers) g.init_buffers();
        if (g.tman_init) g.tman_init();
        if (g.setup_2d) g.setup_2d();
        // Fonts of this context, made on first use and deleted with it.
        for (int t = 0; t < gui_font_type_count; ++t) saved_fonts[t] = gui_swap_font_for_test(t, nullptr);
        MACIBM_dispatch_messages();
        MACIBM_set_screen_mode(0);
    }
    // Undoes SetUp in reverse. The root controller, cached images and this context's fonts go
    // first, then textures and windows, then the context and video.
    void TearDown() override {
        if (started) {
            gui_set_root_controller(nullptr, 1);
            gui_image_cache_reset_for_test();
            // Puts the saved fonts back and deletes the fonts that were made for this context.
            for (int t = 0; t < gui_font_type_count; ++t) delete gui_swap_font_for_test(t, saved_fonts[t]);
            kt::drop_program_families();
            // The other textures go while their context and scratch buffer still exist.
            tman::reset_for_test();
            while (WMG_window_count() > 0) delete WMG_window_at(WMG_window_count() - 1);
            OGL_destroy_context();
            OGL_set_context(nullptr);
            MACIBM_video_stop();
        }
        // These resets and restores run whether or not video was started.
        MACIBM_gl_use_table(nullptr, nullptr);
        OGL_gl() = OGL_gl_table{};
        OGL_get_caps() = OGL_caps{};
        MACIBM_hooks() = saved_hooks;
        MACIBM_get_worker_gl_hooks() = saved_worker;
        qtim_get_hooks() = saved_capture;
        MACIBM_screen() = saved_screen;
        TEX_scratch_array = saved_scratch;
        // Clears any screenshot request still pending.
        qtim().m_screenshot_requested = 0;
        if (!saved_cwd.empty()) {
            EXPECT_EQ(chdir(saved_cwd.c_str()), 0);
        }
    }

    // The window as the host's capture step wrote it, rows from the bottom.
    struct picture {
        int width = 0, height = 0;
        std::vector<unsigned char> rgb;
        // PNG rows run top first, while y counts from the bottom as widget bounds do. For height
        // 600, y 0 reads row 599; each pixel is 3 bytes.
        const unsigned char* at(int x, int y) const { return &rgb[(size_t(height - 1 - y) * width + x) * 3]; }
    };
    // Requests a screenshot under name, draws one loading frame through the host hook, and reads
    // back name_1.png as RGB. A missing or unreadable file gives a picture of width 0, which the
    // size checks then catch.
    picture shoot(const std::string& status, float fraction, const std::string& name) {
        picture p;
        qtim().m_screenshot_name = name;
        qtim().m_screenshot_requested = 1;
        ins_draw_loading_screen(status, fraction);
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&img, (name + "_1.png").c_str())) return p;
        img.format = PNG_FORMAT_RGB;
        // Sized after the format is set to RGB, so the buffer holds 3 bytes per pixel.
        p.rgb.resize(PNG_IMAGE_SIZE(img));
        if (!png_image_finish_read(&img, nullptr, p.rgb.data(), 0, nullptr)) return picture{};
        p.width = int(img.width);
        p.height = int(img.height);
        // Kept for a person to look at when asked.
        if (const char* keep = std::getenv("KESTRION_KEEP_SCREENSHOTS"))
            kt::write_file(std::string(keep) + "/" + name + ".png", kt::read_file(name + "_1.png"));
        return p;
    }

    kt::temp_dir dir;
    std::string saved_cwd;
    bool started = false;
    MACIBM_host_hooks saved_hooks;
    MACIBM_worker_gl_hooks saved_worker;
    qtim_hooks saved_capture;
    MACIBM_screen_record saved_screen;
    TEX_scratch saved_scratch;
    OGL_font* saved_fonts[gui_font_type_count] = {};
    std::vector<unsigned char> scratch = std::vector<unsigned char>(qtim_scratch_bytes);
};

// The capture hook's lambda captures nothing, so it reports through these globals.
gui_widget_controller* root_seen = nullptr;
int mode_seen = -2;
int captures = 0;

TEST_F(LoadingScreenGl, TheHostsFrameShowsStatusAndBarThenGivesBackRootAndMode) {
    gui_layout_widget_controller before("application screen");
    gui_set_root_controller(&before, 1);
    ASSERT_EQ(MACIBM_screen().screen_mode, 0);
    captures = 0;
    // Records the root controller and screen mode at the moment of capture, then still captures
    // the frame.
    MACIBM_hooks().capture_frame = [] {
        root_seen = gui_get_root_controller();
        mode_seen = MACIBM_screen().screen_mode;
        ++captures;
        qtim().capture_frame();
    };
    const picture half = shoot("Starting application.", 0.5f, "loading_half");
    ui_screen_loading* screen = ins_loading_screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(captures, 1) << "one frame per status";
    EXPECT_EQ(root_seen, screen);
    // While the frame is drawn, the loading screen is root and the mode is 994; afterwards both
    // are back as they were.
    EXPECT_EQ(mode_seen, 994);
    EXPECT_EQ(gui_get_root_controller(), &before);
    EXPECT_EQ(MACIBM_screen().screen_mode, 0);
    ASSERT_EQ(half.width, MACIBM_screen().window_width);
    ASSERT_EQ(half.height, MACIBM_screen().window_height);

    gui_widget* root = screen->m_root_widget;
    EXPECT_EQ(texts_of(root), (std::vector<std::string>{"Kestrion Installer 4.13r1", "Starting application."}));
    std::vector<gui_graph_slider*> bars;
    find_all<gui_graph_slider>(root, bars);
    ASSERT_EQ(bars.size(), 1u);
    const gui_rect bar = bars[0]->m_bounds;
    // Bounds have y upward, so the height is top minus bottom.
    ASSERT_GT(bar.right - bar.left, 100);
    ASSERT_GT(bar.top - bar.bottom, 4);
    // The band runs along the bottom, 40 pixels in from the sides.
    EXPECT_EQ(bar.left, 40);
    EXPECT_EQ(bar.right, half.width - 40);
    EXPECT_GE(bar.bottom, 16);
    EXPECT_LT(bar.top, half.height / 3);

    // Half the bar is filled with the accent blue; the rest shows the dark groove.
    const int mid_y = (bar.bottom + bar.top) / 2;
    auto blue = [](const unsigned char* p) { return p[2] > 180 && p[2] > p[0] + 100; };
    auto dark = [](const unsigned char* p) { return p[0] < 60 && p[1] < 60 && p[2] < 70; };
    // x is left plus f times the bar's width, truncated, so f 0.25 samples a quarter of the way
    // along the bar.
    auto at_fraction = [&](const picture& p, double f) { return p.at(bar.left + int(f * (bar.right - bar.left)), mid_y); };
    // The samples stay 0.05 away from the 0.5 fill edge on each side.
    EXPECT_TRUE(blue(at_fraction(half, 0.25)));
    EXPECT_TRUE(blue(at_fraction(half, 0.45)));
    EXPECT_TRUE(dark(at_fraction(half, 0.55)));
    EXPECT_TRUE(dark(at_fraction(half, 0.75)));
    // Above the band the picture fills the window: its sky's top is the deepest navy.
    const unsigned char* sky = half.at(half.width / 2, half.height - 2);
    EXPECT_NEAR(sky[0], 20, 12);
    EXPECT_NEAR(sky[1], 28, 12);
    EXPECT_NEAR(sky[2], 38, 12);

    // A later status replaces both; an empty one leaves its line blank and the bar.
    const picture later = shoot("", 0.9f, "loading_later");
    ASSERT_EQ(ins_loading_screen(), screen) << "one screen for the run";
    EXPECT_EQ(texts_of(root), (std::vector<std::string>{"Kestrion Installer 4.13r1", ""}));
    bars.clear();
    find_all<gui_graph_slider>(root, bars);
    ASSERT_EQ(bars.size(), 1u);
    // The bar keeps the same bounds under the new status.
    EXPECT_EQ(bars[0]->m_bounds, bar);
    ASSERT_EQ(later.width, half.width);
    // At 0.9 the fill edge has moved, so 0.75 and 0.85 are now blue and 0.95 is dark.
    EXPECT_TRUE(blue(at_fraction(later, 0.75)));
    EXPECT_TRUE(blue(at_fraction(later, 0.85)));
    EXPECT_TRUE(dark(at_fraction(later, 0.95)));
    EXPECT_EQ(gui_get_root_controller(), &before);

    // Without a root before it, none is left behind.
    gui_set_root_controller(nullptr, 1);
    // Drawn with no root set, the status and progress are still stored on the screen.
    ins_draw_loading_screen("Will initialize plugins.", 0.1f);
    EXPECT_EQ(gui_get_root_controller(), nullptr);
    EXPECT_EQ(screen->status(), "Will initialize plugins.");
    EXPECT_FLOAT_EQ(screen->progress(), 0.1f);
}

}  // namespace
