// The alert call's modal screen end to end: a real window (Xvfb under
// scripts/test.sh; skipped without DISPLAY), SDL events through the host's pump and
// routing, and a test step in each modal frame (the frame's capture step) that reads
// the screen and presses its buttons. The installer's look is replaced by a plain centred frame of the
// test's own; the windows' contents and behaviour are the real ones.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/GUI/gui_button.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_layout.h"
#include "core/GUI/gui_layout_builder.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_image_cache.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/OGL/OGL_font.h"
#include "tests/gfx/gfx_test_util.h"
#include "core/OGL/OGL_stream.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_host.h"
#include "core/ui/MACIBM_gl.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/MACIBM_threads.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/window_layout.h"
#include "core/ui/window_mgr.h"
#include "core/ui_modal/alert_windows.h"
#include "core/ui_modal/key_routing.h"
#include "core/ui_modal/modal_alert.h"
#include "core/ui_modal/modal_screen.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/alert.h"
#include "core/utils/log.h"
#include "core/files/FILE_resources.h"
#include "tests/gui/gui_test_util.h"
#include "tests/tex/tex_fixture.h"

namespace {

// A centred frame of the test's own: the heading, the content, then the buttons as
// the installer's frame arranges them (a squisher around the secondary one).
struct frame_buttons {
    // Labels and ids handed to the frame's begin call and used by its end call. An empty secondary
    // label means no secondary button, an extra id below zero means no extra button, and an empty
    // primary label makes the primary a dynamic-text button.
    std::string primary_label, secondary_label, extra_label;
    int primary_id = -1, secondary_id = -1, extra_id = -1;
};
// A stack: each begin pushes and each end pops, so nested frames pair up last in, first out.
std::vector<frame_buttons> open_frames;

// A fresh builder on the default skin at scale 1.0 for whichever controller asks.
gui_layout_builder* test_builder(gui_widget_controller* owner) {
    return new gui_layout_builder(owner, &gui_default_skin, 1.0f);
}
// Opens the outer column and its heading, then the content column the caller fills, and keeps the
// button data for test_end_window.
void test_begin_window(gui_layout_builder& b, const std::string& title, const std::string& primary_label,
                       int primary_id, const std::string& secondary_label, int secondary_id,
                       const std::string& extra_label, int extra_id, int) {
    b.begin_column(2, 2, "test window");
    b.add_static_text(title, 3);
    b.begin_column(2, 2, "test content");
    open_frames.push_back({primary_label, secondary_label, extra_label, primary_id, secondary_id, extra_id});
}
void test_end_window(gui_layout_builder& b) {
    // The frame is copied before pop_back destroys the stack's last element.
    const frame_buttons f = open_frames.back();
    open_frames.pop_back();
    // This closes the content column. The button row follows it, and the last two end_container
    // calls close that row and the outer column.
    b.end_container();
    b.begin_row(2, 2, "test buttons");
    if (f.extra_id >= 0) b.add_action_button("alert_test_button.png", f.extra_id, f.extra_label, 3, false, false, 0, false, nullptr);
    if (!f.secondary_label.empty()) {
        // A squisher is keyed by the secondary button's id, so that button can be hidden;
        // is_visible treats a closed squisher as hiding everything inside it.
        b.begin_squisher(f.secondary_id);
        b.add_action_button("alert_test_button.png", f.secondary_id, f.secondary_label, 3, false, false, 0, false, nullptr);
        b.end_container();
    }
    // With no label, the primary button takes its text from the controller by id. For example, the
    // alert's id 0 gives "Understood" or a label passed with the alert.
    if (f.primary_label.empty())
        b.add_dynamic_text_button("alert_test_button.png", f.primary_id, 3, false, false, 0, false);
    else
        b.add_action_button("alert_test_button.png", f.primary_id, f.primary_label, 3, false, false, 0, false, nullptr);
    b.end_container();
    b.end_container();
}

// A plain grey picture: the fixtures' button sheet and the radio buttons' focus image.
std::string grey_png(int width, int height) {
    // Every pixel is RGB (128, 128, 128), one triple appended per pixel, width * height in all.
    textest::png_recipe s;
    s.width = width;
    s.height = height;
    for (int i = 0; i < width * height; ++i) s.rows.insert(s.rows.end(), {128, 128, 128});
    return textest::png(s);
}

// A widget counts as shown only when no ancestor, itself included, is a closed squisher and its
// bounds are non-empty. UI y grows upward, so a non-empty widget has top > bottom.
bool is_visible(gui_widget* w) {
    for (gui_widget* p = w; p; p = p->m_parent)
        if (auto* s = dynamic_cast<gui_squisher*>(p); s && !s->is_open()) return false;
    return w->m_bounds.right > w->m_bounds.left && w->m_bounds.top > w->m_bounds.bottom;
}

// Every non-empty text the laid-out tree shows, in tree order.
void collect_texts(gui_widget* w, std::vector<std::string>& out) {
    if (!w) return;
    if (is_visible(w)) {
        std::string t;
        w->get_text(t);
        if (!t.empty()) out.push_back(t);
    }
    for (gui_widget* c : w->m_children) collect_texts(c, out);
}

template <class T>
T* find_widget(gui_widget* w, const std::function<bool(T*)>& want) {
    if (!w) return nullptr;
    if (auto* t = dynamic_cast<T*>(w); t && want(t)) return t;
    for (gui_widget* c : w->m_children)
        if (T* found = find_widget<T>(c, want)) return found;
    return nullptr;
}

// One step of the test, run from every frame of the modal loop; and how often the
// harness was stepped meanwhile, which an alert's frames never do.
std::function<void(int frame)> harness_step;
// The number of capture_frame calls so far. The step gets the count before it is incremented, so
// the first modal frame is frame 0.
int harness_frames = 0;
// Counts the harness's per-frame step. Tests expect it to stay at zero through an alert.
int cli_steps = 0;
// Every text passed to the system message box hook since SetUp.
std::vector<std::string> boxes;

class AlertModal : public gui_fixture {
protected:
    // The host hooks, alert hooks, worker GL hooks and screen record are saved before anything
    // changes them, and TearDown restores all four. The button and focus images are registered as
    // resources before any screen is built from them. The graphics hooks are installed before the
    // window and its context are created.
    void SetUp() override {
        const char* d = std::getenv("DISPLAY");
        if (!d || !*d) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
        // This asks Mesa for its software renderer, which must happen before video start creates
        // the context.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        saved_host = MACIBM_hooks();
        saved_alert = MACIBM_alert_hooks();
        saved_worker = MACIBM_get_worker_gl_hooks();
        saved_screen = MACIBM_screen();
        std::string reason;
        ASSERT_TRUE(MACIBM_video_start(&reason)) << reason;
        fixtures.push_back(std::make_unique<FILE_test_resource>("alert_test_button.png", grey_png(60, 96)));
        fixtures.push_back(std::make_unique<FILE_test_resource>("focus_res_radio.png", grey_png(24, 24)));
        // The toolkit's images and text need the graphics layer on the window's context.
        OGL_install_host_hooks();
        MACIBM_screen().ui_scale = 1.0f;
        WMG_create_windows_from_layout();
        ASSERT_EQ(WMG_window_count(), 1);
        main = WMG_main_window();
        MACIBM_host_hooks& g = MACIBM_hooks();
        // Each graphics setup hook runs only when it is installed.
        if (g.init_buffers) g.init_buffers();
        if (g.tman_init) g.tman_init();
        if (g.setup_2d) g.setup_2d();
        // Fonts of this context, made on first use and deleted with it.
        for (int t = 0; t < gui_font_type_count; ++t) saved_fonts[t] = gui_swap_font_for_test(t, nullptr);
        MACIBM_dispatch_messages();
        // The host's GUI install runs first, and only then are its centred-frame calls replaced
        // with the test's plain frame.
        host_gui_install();
        host_gui_layout_hooks& l = host_gui_get_layout_hooks();
        l.make_builder = test_builder;
        l.begin_centered_window = test_begin_window;
        l.end_centered_window = test_end_window;
        alert_hooks& a = MACIBM_alert_hooks();
        // Alerts are reported ready while threads are not. The message box only logs and records
        // its text, and no quit or shutdown hook runs.
        a.threads_ready = [] { return false; };
        a.alerts_ready = [] { return true; };
        a.message_box = [](const std::string&, const std::string& text) {
            std::fprintf(stderr, "message box: %s\n", text.c_str());
            boxes.push_back(text);
        };
        a.quit = nullptr;
        a.orderly_shutdown = nullptr;
        MACIBM_host_hooks& h = MACIBM_hooks();
        h.cli_allowed = [] { return true; };
        h.cli_per_frame = [] { ++cli_steps; };
        // The modal loop calls this once per frame, so the current test step runs inside each
        // alert frame.
        h.capture_frame = [] {
            if (harness_step) harness_step(harness_frames);
            ++harness_frames;
        };
        harness_step = nullptr;
        harness_frames = 0;
        cli_steps = 0;
        boxes.clear();
        // The quit state is cleared and the alert windows are rebuilt, so each test starts with
        // fresh windows built through the test's layout hooks.
        MACIBM_reset_quit_for_tests();
        MACIBM_destroy_alert_windows_for_tests();
        MACIBM_create_alert_windows();
        ASSERT_NE(MACIBM_alert_window(), nullptr);
        // Every test starts in screen mode 0; the alert tests expect that mode back after an
        // alert.
        MACIBM_screen().screen_mode = 0;
    }
    // Teardown runs in an order that matters. The alert windows go first, then the GUI fixture,
    // then textures, fonts and shader programs while the context is alive. Then come all windows,
    // the context, video, and the GL tables and caps. Last, the saved hooks, screen record,
    // dismissed flag and translation state are restored.
    void TearDown() override {
        if (!MACIBM_video_started()) return;
        MACIBM_destroy_alert_windows_for_tests();
        gui_fixture::TearDown();
        // Textures and fonts go while their context still exists.
        gui_image_cache_reset_for_test();
        // Each slot gets its saved font back, and the font created during the test is deleted.
        for (int t = 0; t < gui_font_type_count; ++t) delete gui_swap_font_for_test(t, saved_fonts[t]);
        kt::drop_program_families();
        // The layout hooks are emptied so no later code reaches the test's frame functions.
        host_gui_get_layout_hooks() = {};
        harness_step = nullptr;
        while (WMG_window_count() > 0) delete WMG_window_at(WMG_window_count() - 1);
        OGL_destroy_context();
        // The record is gone: later tests of this process find no context.
        OGL_set_context(nullptr);
        MACIBM_video_stop();
        MACIBM_gl_use_table(nullptr, nullptr);
        OGL_gl() = OGL_gl_table{};
        OGL_get_caps() = OGL_caps{};
        MACIBM_hooks() = saved_host;
        MACIBM_get_worker_gl_hooks() = saved_worker;
        MACIBM_screen() = saved_screen;
        MACIBM_alert_hooks() = saved_alert;
        MACIBM_alert_dismissed() = 0;
        MACIBM_screen().screen_mode = 0;
        TRN_reset_available_languages();
        TRN_reset_for_tests();
    }

    // The root controller's widget tree, or null when no controller is the root.
    gui_widget* screen() {
        gui_widget_controller* root = gui_get_root_controller();
        return root ? root->m_root_widget : nullptr;
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        collect_texts(screen(), out);
        return out;
    }
    // A down and an up for the same key with no modifiers, queued for the next dispatch.
    void push_key(SDL_Scancode sc, SDL_Keycode sym) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = main->m_platform->window_id;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = sym;
        SDL_PushEvent(&e);
        SDL_Event up = e;
        up.type = SDL_KEYUP;
        SDL_PushEvent(&up);
    }
    // A click at the centre of the widget, in window pixels (800 x 600 at scale 1).
    void push_click(gui_widget* w) {
        // UI bounds grow upward while window pixels grow downward. For example, a widget spanning
        // bottom 100 to top 140 is clicked at pixel y 600 - 120 = 480.
        const int x = (w->m_bounds.left + w->m_bounds.right) / 2;
        const int y = 600 - (w->m_bounds.bottom + w->m_bounds.top) / 2;
        // The motion comes first, so the pointer is over the widget before the press and release.
        for (Uint32 type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event e{};
            e.type = type;
            if (type == SDL_MOUSEMOTION) {
                e.motion.windowID = main->m_platform->window_id;
                e.motion.x = x;
                e.motion.y = y;
            } else {
                e.button.windowID = main->m_platform->window_id;
                e.button.button = SDL_BUTTON_LEFT;
                e.button.x = x;
                e.button.y = y;
            }
            SDL_PushEvent(&e);
        }
    }
    // An answer or link button (radio buttons have ids of their own).
    gui_action_button* button(int id) {
        return find_widget<gui_action_button>(screen(), [id](gui_action_button* b) { return b->m_id == id; });
    }
    // Runs one alert; on the harness's first frame notes the screen, then answers
    // with `answer` (the answer may wait for later frames by doing nothing).
    void alert(const std::string& t4, unsigned type, const std::function<void(int)>& answer,
               const std::string& t1 = "Text one", const std::string& t2 = "Text two",
               const std::string& t3 = "Text three") {
        // shown and harness_frames are reset so results from an earlier alert in the same test
        // cannot leak in.
        shown.clear();
        harness_frames = 0;
        // The fixture is captured by reference and the answer is copied into the step. Frame 0
        // records the texts, the root controller and the screen mode as they are inside the alert.
        harness_step = [&, answer](int frame) {
            if (frame == 0) {
                shown = texts();
                root_during = gui_get_root_controller();
                mode_during = MACIBM_screen().screen_mode;
            }
            // Give up rather than hang when nothing answers.
            if (frame > 200) MACIBM_alert_dismissed() = 1;
            answer(frame);
        };
        MACIBM_alert(t1, t2, t3, t4, type, "core/somewhere/alerting.cpp", 42);
        // This is the number of modal frames the alert ran before it returned.
        frames_taken = harness_frames;
        harness_step = nullptr;
    }

    // These four hold the state that SetUp saves and TearDown restores.
    MACIBM_host_hooks saved_host;
    alert_hooks saved_alert;
    MACIBM_worker_gl_hooks saved_worker;
    MACIBM_screen_record saved_screen;
    std::vector<std::unique_ptr<FILE_test_resource>> fixtures;
    OGL_font* saved_fonts[gui_font_type_count] = {};
    kestrion_window* main = nullptr;
    std::vector<std::string> shown;
    // The root controller and screen mode as frame 0 saw them.
    gui_widget_controller* root_during = nullptr;
    int mode_during = 0;
    int frames_taken = 0;
};

// Return, Escape and keypad Enter each answer a normal alert within 50 frames. During the alert
// the alert window is the root and the screen mode is 994. Afterwards the earlier root and mode 0
// come back, the dismissed flag is back to 0, and no message box was shown.
TEST_F(AlertModal, ATypeOneAlertShowsItsTextsAndReturnOrEscapeAnswersIt) {
    test_controller before("application screen");
    gui_set_root_controller(&before, 1);
    MACIBM_screen().screen_mode = 0;
    struct row {
        const char* key;
        SDL_Scancode sc;
        SDL_Keycode sym;
    } rows[] = {{"Return", SDL_SCANCODE_RETURN, SDLK_RETURN},
                {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE},
                {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.key);
        alert("Text four", alert_normal, [&](int frame) {
            if (frame == 1) push_key(r.sc, r.sym);
        });
        // The heading, the four texts in order, and the default "Understood" label are what the
        // alert shows.
        EXPECT_EQ(shown, (std::vector<std::string>{"BE ADVISED", "Text one", "Text two", "Text three", "Text four",
                                                   "Understood"}));
        EXPECT_EQ(root_during, MACIBM_alert_window());
        EXPECT_EQ(mode_during, 994);
        EXPECT_LT(frames_taken, 50) << "the key did not answer the alert";
        EXPECT_GT(frames_taken, 0);
        EXPECT_EQ(cli_steps, 0) << "the harness stepped inside the alert's frames";
        EXPECT_EQ(gui_get_root_controller(), &before);
        EXPECT_EQ(MACIBM_screen().screen_mode, 0);
        EXPECT_EQ(MACIBM_alert_dismissed(), 0);
        EXPECT_TRUE(boxes.empty());
    }
    // Another key is not an answer: the alert waits for one.
    alert("", alert_normal, [&](int frame) {
        if (frame == 1) push_key(SDL_SCANCODE_A, SDLK_a);
        if (frame == 10) push_key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    });
    // Escape is pushed at frame 10, so at least 11 frames run; the 'A' key at frame 1 does not end
    // the alert.
    EXPECT_GE(frames_taken, 11);
    EXPECT_LT(frames_taken, 50);
}

// A graphics alert with no root controller beforehand: mode 1000 is restored afterwards, and no
// root is set.
TEST_F(AlertModal, TheModeBeforeComesBackAndWithoutARootBeforeNoneStays) {
    MACIBM_screen().screen_mode = 1000;
    alert("Text four", alert_graphics, [&](int frame) {
        if (frame == 1) push_key(SDL_SCANCODE_RETURN, SDLK_RETURN);
    });
    EXPECT_EQ(mode_during, 994);
    EXPECT_EQ(MACIBM_screen().screen_mode, 1000);
    EXPECT_EQ(gui_get_root_controller(), nullptr);
}

// The window's providers and commands as the alert call fills them.
TEST_F(AlertModal, TheAlertWindowAnswersItsIdsFromTheContentAndForgetsItOnAnswer) {
    // The content holds pointers to strings that must outlive its use.
    macibm_alert_wc& w = *MACIBM_alert_window();
    const std::string t1 = "one", t2 = "two", t3 = "three", t4 = "four", location = "(file.cpp:9)";
    const std::string label = "Go";
    macibm_alert_content c;
    c.text1 = &t1;
    c.text2 = &t2;
    c.text3 = &t3;
    c.plain4 = &t4;
    c.location = &location;
    c.button4 = &label;
    w.set_content(c);
    const struct {
        int id;
        const char* text;
    } rows[] = {{0, "Go"}, {2, "one"}, {3, "two"}, {4, "three"}, {5, "four"}, {6, "(file.cpp:9)"}, {7, "as passed"},
                {1, "as passed"}};
    for (const auto& r : rows) {
        std::string text = "as passed";
        w.get_text(r.id, text);
        EXPECT_EQ(text, r.text) << r.id;
    }
    // With no link in the content, value 1 is 0.
    EXPECT_EQ(w.get_value(1), 0.0f);
    // A key-up, or a key that is not an answer, is left to others.
    EXPECT_FALSE(w.on_key(13, 16));
    EXPECT_FALSE(w.on_key(65, 8));
    EXPECT_EQ(MACIBM_alert_dismissed(), 0);
    // Command 1 without a link only answers.
    w.on_command(1);
    EXPECT_EQ(MACIBM_alert_dismissed(), 1);
    std::string text = "as passed";
    // After the answer the content is forgotten: id 2 leaves the text alone, and id 0 falls back
    // to "Understood".
    w.get_text(2, text);
    EXPECT_EQ(text, "as passed");
    w.get_text(0, text);
    EXPECT_EQ(text, "Understood");
    const std::string link = "http://www.kestrion.invalid/";
    c = {};
    c.link4 = &link;
    w.set_content(c);
    // With a link, value 1 becomes 1 and value 0 stays 0.
    EXPECT_EQ(w.get_value(1), 1.0f);
    EXPECT_EQ(w.get_value(0), 0.0f);
    MACIBM_alert_dismissed() = 0;
    // This key is handled and answers the alert, and the link is forgotten again, so value 1
    // returns to 0.
    EXPECT_TRUE(w.on_key(27, 8));
    EXPECT_EQ(MACIBM_alert_dismissed(), 1);
    EXPECT_EQ(w.get_value(1), 0.0f);
}

// A fourth text in square brackets becomes the answer button's label with the brackets and padding
// removed, and is not shown as text. The next alert without one is back to "Understood".
TEST_F(AlertModal, AButtonLabelNamesTheButtonForOneAlertOnly) {
    alert("[ Download Now ]", alert_normal, [&](int frame) {
        if (frame == 1) push_click(button(0));
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"BE ADVISED", "Text one", "Text two", "Text three", "Download Now"}));
    EXPECT_LT(frames_taken, 50) << "the button did not answer the alert";
    alert("", alert_normal, [&](int frame) {
        if (frame == 1) push_click(button(0));
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"BE ADVISED", "Text one", "Text two", "Text three", "Understood"}));
    EXPECT_LT(frames_taken, 50);
}

TEST_F(AlertModal, ALinkShowsLearnMoreWhichOpensItAndAnswers) {
    // A recording stand-in for the desktop's opener, first on PATH.
    char dir_template[] = "/tmp/alert_link_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    // The script appends its first argument as one line to the record file.
    const std::string dir = dir_template, record = dir + "/opened.txt", stub = dir + "/xdg-open";
    {
        std::ofstream s(stub);
        s << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record << "'\n";
    }
    ASSERT_EQ(chmod(stub.c_str(), 0755), 0);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Putting the directory first on PATH makes this script the first xdg-open found.
    setenv("PATH", (dir + ":" + old_path).c_str(), 1);

    // A fourth text that is a link shows a "Learn More" button with id 1. Clicking it answers the
    // alert and passes the link to the opener.
    alert("https://www.kestrion.invalid/help", alert_normal, [&](int frame) {
        if (frame == 1) push_click(button(1));
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"BE ADVISED", "Text one", "Text two", "Text three", "Learn More",
                                               "Understood"}));
    EXPECT_LT(frames_taken, 50) << "Learn More did not answer the alert";
    // The opener runs on its own; wait a bounded while for its record.
    std::string opened;
    // The opener may finish after the alert returns, so the record is polled up to 200 times, 50
    // ms apart, about 10 seconds in all.
    for (int i = 0; i < 200 && opened.empty(); ++i) {
        std::ifstream in(record);
        std::getline(in, opened);
        if (opened.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(opened, "https://www.kestrion.invalid/help");

    // Without a link the button is hidden, and the answer button opens nothing.
    std::remove(record.c_str());
    alert("plain words", alert_normal, [&](int frame) {
        if (frame == 1) push_click(button(0));
    });
    // A plain fourth text is shown once as text, and no "Learn More" button appears.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Learn More"), 0);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "plain words"), 1);
    // PATH is restored before the record check; no record means nothing was opened.
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_FALSE(std::ifstream(record).good());
    std::remove(stub.c_str());
    rmdir(dir.c_str());
}

// Drawing that the alert interrupted: a font batch left open and geometry and text
// still queued in the toolkit's draw list.
TEST_F(AlertModal, EnteringTheModalScreenEndsAnOpenFontBatchAndDrawsWhatIsQueued) {
    // One filled rectangle and one text are queued, and the font batch is opened twice, so nesting
    // reaches 2.
    OGL_draw_list& dl = OGL_main_draw_list();
    OGL_font* font = gui_get_font(3);
    ASSERT_NE(font, nullptr);
    auto interrupted_drawing = [&] {
        dl.fill_round_rect({10, 10, 60, 40}, 4, 1, 1.0f);
        dl.draw_text(0, font, 1, 1, 20.0f, 20.0f, std::string("queued"), 0.0f, 0.0f, 0, 1.0f);
        font->begin_batch(1, 1, 1.0f, false);
        font->begin_batch(1, 1, 1.0f, false);
        ASSERT_FALSE(dl.commands.empty());
        ASSERT_FALSE(dl.text_layers.empty());
        ASSERT_EQ(font->batch_nesting(), 2);
    };
    interrupted_drawing();
    // Ending pending drawing empties both the command list and the text layers, closes every open
    // batch level at once, and leaves the immediate stream with no ranges.
    MACIBM_end_pending_drawing();
    EXPECT_TRUE(dl.commands.empty());
    EXPECT_TRUE(dl.text_layers.empty());
    EXPECT_EQ(font->batch_nesting(), 0);
    EXPECT_TRUE(OGL_immediate_stream().ranges.empty());
    // The interrupted code's own end afterwards is harmless.
    font->end_batch();
    EXPECT_EQ(font->batch_nesting(), 0);

    // The same through an alert: its first frame finds the batch ended.
    interrupted_drawing();
    int nesting_in_frame = -1;
    // Entering the alert ends the open batch as well: frame 0 already reads nesting 0.
    alert("", alert_normal, [&](int frame) {
        if (frame == 0) nesting_in_frame = font->batch_nesting();
        if (frame == 1) push_key(SDL_SCANCODE_RETURN, SDLK_RETURN);
    });
    EXPECT_EQ(nesting_in_frame, 0);
    EXPECT_LT(frames_taken, 50);
}

// What the window's own close callback saw when it ran.
struct close_call {
    bool modal_frame = false;
    gui_widget_controller* root = nullptr;
};
// Cleared before each way of asking to quit. The close callback can capture nothing, so it records
// here.
std::vector<close_call> close_calls;

// Both ways end the wait: a direct quit and the window's close request, each made at frame 2, end
// the alert within 3 to 9 frames. Afterwards the root and screen mode are back and the close
// callback is the one installed before. Only the close request reaches the callback, once, and
// only after the alert has ended.
TEST_F(AlertModal, AQuitRequestWhileTheAlertShowsEndsItsWaitAndAlertsAfterItArePassedOver) {
    test_controller before("application screen");
    gui_set_root_controller(&before, 1);
    // The window's own close callback: as the quit command does before an
    // installation runs, it quits.
    const kestrion_window_close_fn program_close_fn = main->m_close_fn;
    void* const program_close_data = main->m_close_data;
    close_calls.clear();
    main->set_close_callback(
        [](kestrion_window*, void*, void*, void*) {
            close_calls.push_back({MACIBM_modal_frame_flag(), gui_get_root_controller()});
            MACIBM_quit();
        },
        nullptr);
    // The callback as installed, which the checks compare against after each alert.
    const kestrion_window_close_fn close_fn = main->m_close_fn;
    // No command runs in the modal frames: the window's close request ends the wait,
    // and goes to the window's own callback once the alert has ended.
    const struct {
        const char* name;
        std::function<void()> ask;
        size_t close_calls;
    } ways[] = {
        {"the quit", [] { MACIBM_quit(); }, 0},
        {"the window's close request",
         [&] {
             SDL_Event e{};
             e.type = SDL_WINDOWEVENT;
             e.window.event = SDL_WINDOWEVENT_CLOSE;
             e.window.windowID = main->m_platform->window_id;
             SDL_PushEvent(&e);
         },
         1},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // The quit state is cleared before each way, since each one leaves it set.
        MACIBM_reset_quit_for_tests();
        close_calls.clear();
        alert("", alert_normal, [&](int frame) {
            if (frame == 2) way.ask();
        });
        EXPECT_TRUE(MACIBM_is_quitting());
        EXPECT_GE(frames_taken, 3);
        EXPECT_LT(frames_taken, 10) << "the request did not end the wait";
        EXPECT_EQ(gui_get_root_controller(), &before);
        EXPECT_EQ(MACIBM_screen().screen_mode, 0);
        EXPECT_EQ(main->m_close_fn, close_fn);
        ASSERT_EQ(close_calls.size(), way.close_calls);
        for (const close_call& c : close_calls) {
            EXPECT_FALSE(c.modal_frame);
            EXPECT_EQ(c.root, &before) << "the callback ran before the alert's screen was left";
        }
    }
    main->set_close_callback(program_close_fn, program_close_data);
    // Quitting already: nobody is left to answer, so neither the alert, nor the
    // language chooser, nor a system message box waits; the screen stays as it was.
    for (unsigned type : {alert_normal, alert_choose_language}) {
        SCOPED_TRACE(type);
        alert("", type, [](int) {});
        EXPECT_EQ(frames_taken, 0);
        EXPECT_EQ(gui_get_root_controller(), &before);
        EXPECT_EQ(MACIBM_screen().screen_mode, 0);
    }
    // With alerts not ready and the program quitting, no message box is shown either.
    MACIBM_alert_hooks().alerts_ready = [] { return false; };
    alert("", alert_normal, [](int) {});
    EXPECT_TRUE(boxes.empty());
    // The quit state is cleared so later code does not start out quitting.
    MACIBM_reset_quit_for_tests();
}

// Counts the worker-alert drain hook's calls.
int drains = 0;

// No drain runs in any modal frame, even over 4 or more of them. The first ordinary frame
// afterwards drains once.
TEST_F(AlertModal, WorkerAlertsWaitInTheirQueueWhileAnAlertShows) {
    drains = 0;
    MACIBM_hooks().drain_worker_alerts = [] { ++drains; };
    alert("", alert_normal, [&](int frame) {
        if (frame == 3) push_key(SDL_SCANCODE_RETURN, SDLK_RETURN);
    });
    EXPECT_GE(frames_taken, 4);
    EXPECT_EQ(drains, 0);
    // The next ordinary frame drains them.
    MACIBM_frame();
    EXPECT_EQ(drains, 1);
}

// With all four texts empty, no modal frame runs and no message box appears.
TEST_F(AlertModal, AllEmptyTextsShowNothingButAreLogged) {
    MACIBM_alert("", "", "", "", alert_normal, "x.cpp", 1);
    EXPECT_EQ(harness_frames, 0);
    EXPECT_TRUE(boxes.empty());
}

// The log box of a fatal alert, read back from the log file the child wrote.
std::string read_file(const std::string& path) {
    // The whole file as one string.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using AlertModalDeathTest = AlertModal;

TEST_F(AlertModalDeathTest, AFatalAlertIsAnsweredThenLogsItsBoxAndExitsOne) {
    // The threadsafe style runs the test binary again in the child and executes this test's body
    // from the start there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this body anew: it takes the parent's file from the environment.
    std::string log_path;
    // The parent creates the log file and puts its path in the environment. The child finds it
    // there, so both use the same file.
    if (const char* inherited = std::getenv("ALERT_TEST_FATAL_LOG")) {
        log_path = inherited;
    } else {
        char path_template[] = "/tmp/alert_fatal_log_XXXXXX";
        const int fd = mkstemp(path_template);
        ASSERT_GE(fd, 0);
        // Only the name is needed; the child opens the file by path through the log stream.
        close(fd);
        log_path = path_template;
        setenv("ALERT_TEST_FATAL_LOG", log_path.c_str(), 1);
    }
    EXPECT_EXIT(
        {
            log_init_buffers();
            log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
            alert("Text four", alert_fatal, [&](int frame) {
                // Frame 0 prints the heading to stderr, which EXPECT_EXIT matches. Return is
                // pressed at frame 1, after which the fatal alert ends the child with status 1.
                if (frame == 0 && !shown.empty()) std::fprintf(stderr, "fatal alert on screen: %s\n", shown[0].c_str());
                if (frame == 1) push_key(SDL_SCANCODE_RETURN, SDLK_RETURN);
            });
        },
        ::testing::ExitedWithCode(1), "fatal alert on screen: BE ADVISED");
    // The child wrote each text and the location, each prefixed by "| ", into the shared log,
    // which the parent reads once the child has exited.
    const std::string log = read_file(log_path);
    for (const char* line : {"| Text one", "| Text two", "| Text three", "| Text four", "| (alerting.cpp:42)"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The file and the environment variable are removed so a later run creates its own.
    std::remove(log_path.c_str());
    unsetenv("ALERT_TEST_FATAL_LOG");
}

TEST_F(AlertModalDeathTest, AnAlertRaisedInsideTheModalFrameGivesAMessageBoxAndExitsOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            MACIBM_alert_hooks().message_box = [](const std::string& title, const std::string& text) {
                std::fprintf(stderr, "box %s: %s\n", title.c_str(), text.c_str());
            };
            alert("", alert_normal, [&](int frame) {
                // An alert raised from inside another alert's modal frame is not shown as a
                // screen: it goes to a message box, and the process exits with status 1.
                if (frame == 1) MACIBM_alert("Nested", "", "", "", alert_normal, "nested.cpp", 7);
            });
        },
        ::testing::ExitedWithCode(1), "box Tarnwick Message: Nested");
}


// The languages that can be chosen, limited as a language list file does.
void limit_languages(const std::vector<std::string>& codes) {
    // A temporary file with one "LANG code" line per language is read by the translator and then
    // deleted. A failed mkstemp ends the function early.
    char path[] = "/tmp/alert_langs_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream out(path);
        for (const std::string& c : codes) out << "LANG " << c << "\n";
    }
    TRN_limit_languages_from_file(path);
    std::remove(path);
}

// The first column holds half the languages rounded up: 3 languages split 2 and 1, 1 splits 1 and
// 0, and 4 split 2 and 2. Both columns weigh 50, and every radio button is in group 0 and labelled
// with its language's name.
TEST_F(AlertModal, TheLanguageWindowListsHalfTheLanguagesInEachColumnRoundedUpFirst) {
    const struct {
        std::vector<std::string> codes, column0, column1;
    } rows[] = {{{"en", "fr", "de"}, {"en", "fr"}, {"de"}},
                {{"fr"}, {"fr"}, {}},
                {{"en", "fr", "de", "it"}, {"en", "fr"}, {"de", "it"}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.codes.size());
        limit_languages(r.codes);
        // The windows are rebuilt so the language window lists the newly limited languages.
        MACIBM_destroy_alert_windows_for_tests();
        MACIBM_create_alert_windows();
        macibm_language_wc* w = MACIBM_language_window();
        ASSERT_NE(w, nullptr);
        auto* row = find_widget<gui_row_col>(w->m_root_widget, [](gui_row_col* rc) {
            return rc->m_name == "Language radio button columns";
        });
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->m_children.size(), 2u);
        const std::vector<std::string>* expected[] = {&r.column0, &r.column1};
        for (int c = 0; c < 2; ++c) {
            auto* column = dynamic_cast<gui_row_col*>(row->m_children[static_cast<size_t>(c)]);
            ASSERT_NE(column, nullptr);
            EXPECT_EQ(column->m_name, "Languages radio column");
            EXPECT_EQ(row->m_weights[column], 50.0f);
            std::vector<std::string> values;
            for (gui_widget* b : column->m_children) {
                auto* radio = dynamic_cast<gui_radio_button*>(b);
                ASSERT_NE(radio, nullptr);
                EXPECT_EQ(radio->m_group, 0);
                std::string label;
                radio->get_text(label);
                EXPECT_EQ(label, TRN_get_language_name(radio->m_id));
                values.push_back(TRN_get_language_code(radio->m_id));
            }
            EXPECT_EQ(values, *expected[c]) << "column " << c;
        }
    }
}

TEST_F(AlertModal, ARadioPressChangesTheLanguageAtOnceAndSetLanguageAnswersWithoutALogLine) {
    char path_template[] = "/tmp/alert_lang_log_XXXXXX";
    const int fd = mkstemp(path_template);
    ASSERT_GE(fd, 0);
    close(fd);
    // The language windows are rebuilt after the limit so the chooser lists these three.
    limit_languages({"en", "fr", "de"});
    MACIBM_destroy_alert_windows_for_tests();
    MACIBM_create_alert_windows();
    log_init_buffers();
    log_stream().open(path_template, std::ios_base::out | std::ios_base::trunc);
    test_controller before("application screen");
    gui_set_root_controller(&before, 1);
    // Language 0 is the starting choice, so a change to 2 shows that the radio press took effect.
    MACIBM_system_info().language = 0;
    int language_after_radio = -1;
    alert("-", alert_choose_language, [&](int frame) {
        // Each frame looks up the radio button with id 2 again, in the tree that is on screen at
        // that frame.
        gui_widget* german = find_widget<gui_radio_button>(screen(), [](gui_radio_button* b) { return b->m_id == 2; });
        if (frame == 1) push_click(german);
        // At frame 3 the language has already changed from the radio press alone, before "Set
        // Language" (button id 1) is clicked.
        if (frame == 3) {
            language_after_radio = MACIBM_system_info().language;
            push_click(button(1));
        }
    }, "-", "-", "-");
    EXPECT_EQ(shown[0], "SELECT LANGUAGE");
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Set Language"), 1);
    EXPECT_EQ(language_after_radio, 2);
    EXPECT_LT(frames_taken, 50) << "Set Language did not answer";
    EXPECT_EQ(MACIBM_system_info().language, 2);
    EXPECT_EQ(gui_get_root_controller(), &before);
    EXPECT_EQ(MACIBM_screen().screen_mode, 0);
    // After a flush the log file is still empty, so the chooser wrote no line.
    log_flush();
    EXPECT_EQ(read_file(path_template), "");
    // The log was live all along: a line written now is there.
    log_printf(log_info, "TST", "after the chooser");
    log_flush();
    log_stream().close();
    EXPECT_NE(read_file(path_template).find("after the chooser"), std::string::npos);
    std::remove(path_template);
    // The language is reset to -1 so later tests do not start with this test's choice.
    MACIBM_system_info().language = -1;
}

TEST(AlertLabel, ALongLabelIsCutTo199BytesWhereACharacterBegins) {
    const std::string ascii(250, 'a');
    // 250 ASCII bytes are cut to exactly 199.
    EXPECT_EQ(MACIBM_alert_cut_label(ascii), std::string(199, 'a'));
    // 198 bytes then a two-byte character: it would end past 199 and is left out.
    const std::string split = std::string(198, 'a') + "\xc3\xa9" + "bbb";
    EXPECT_EQ(MACIBM_alert_cut_label(split), std::string(198, 'a'));
    // A three-byte character that ends exactly at 199 stays.
    const std::string fits = std::string(196, 'a') + "\xe2\x82\xac" + "b";
    EXPECT_EQ(MACIBM_alert_cut_label(fits), std::string(196, 'a') + "\xe2\x82\xac");
    EXPECT_EQ(MACIBM_alert_cut_label("Short"), "Short");
}

}  // namespace
