// The installer's main window and its settings popup in a real window (Xvfb;
// skipped without DISPLAY), over wizards of test steps, on the floating-window
// manager as the program runs them: pressed through the toolkit's pointer entry
// points, keys through the host's key_dispatch, frames through the toolkit's
// frame, and the popup's values read back from where they live.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/Installer-f/ins_main.h"
#include "app/Installer-f/ins_ui_main.h"
#include "app/Installer-f/ins_layout_builder.h"
#include "app/Installer-f/ins_ui_settings.h"
#include "app/Installer-f/utils/ins_state.h"
#include <GL/gl.h>
#include <png.h>
#include <unistd.h>

#include "core/GUI/gui_app_frame.h"
#include "core/GUI/gui_desktop.h"
#include "core/GUI/gui_root_switch.h"
#include "core/OGL/OGL_host.h"
#include "core/OGL/OGL_setup_2d.h"
#include "core/files/FILE_resources.h"
#include "core/ui/MACIBM_gl.h"
#include "core/ui/qtim.h"
#include "core/GUI/gui_dispatch.h"
#include "core/GUI/gui_frame.h"
#include "core/sockets/UTL_http.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/cmnd.h"
#include "core/ui/ktim.h"
#include "core/ui/pref_file.h"
#include "core/ui/window_layout.h"
#include "core/ui/window_mgr.h"
#include "core/ui_modal/key_routing.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/log.h"
#include "test_util.h"
#include "tests/app/app_window_fixture.h"
#include "tests/app/shot_child.h"
#include "tests/gfx/shader_fake.h"

namespace {

// Counts the body_screen objects alive, so a test can see when the screen of a step it has left
// has been deleted.
int screens_alive = 0;

class body_screen : public gui_layout_widget_controller {
public:
    // Builds its whole tree in the constructor: one filling column holding a static text of the
    // name, attached as the root. Tests identify the screen by m_name.
    explicit body_screen(const std::string& name) : gui_layout_widget_controller(name) {
        ++screens_alive;
        ins_layout_builder b(this);
        b.begin_column(gui_align_fill, gui_align_fill, "Body");
        b.add_static_text(name, 7);
        b.end_container();
        b.attach_root();
    }
    ~body_screen() override { --screens_alive; }
};

// A step whose page the test sets; it records what the window asked of it.
class test_step : public wizard_func {
public:
    test_step(wizard_collection* w, const std::string& title) : wizard_func(w, title, title) {}

    // Counts each call and fills the page with this step's title and with its neighbours from
    // previous() and next(), and it offers settings. A set on_go may rewrite the page and pick the
    // target; otherwise the step returns itself and stays current.
    wizard_target go(wizard_page& page) override {
        ++go_calls;
        page.title = title;
        page.back = previous();
        page.next = next();
        page.show_settings = 1;
        if (on_go) return on_go(page);
        return this;
    }
    gui_widget_controller* create_screen() override {
        ++screens_made;
        // Without with_screen no screen is made, which leaves the window's body placeholder empty.
        return with_screen ? new body_screen("Body of " + title) : nullptr;
    }
    // A set resolves_to hands this step on to another step before it is shown.
    wizard_func* resolve() override { return resolves_to ? resolves_to : this; }
    void on_leave() override { ++leave_calls; }
    // Records each cause it is asked about and answers allow_leave; 0 refuses the move.
    int confirm_leave(int cause) override {
        confirm_causes.push_back(cause);
        return allow_leave;
    }

    std::function<wizard_target(wizard_page&)> on_go;
    wizard_func* resolves_to = nullptr;
    bool with_screen = false;
    int allow_leave = 1;
    int go_calls = 0, leave_calls = 0, screens_made = 0;
    std::vector<int> confirm_causes;
};

class test_wizard : public wizard_collection {
public:
    explicit test_wizard(int n) {
        // The steps are titled "Step 0" to "Step n-1", so tests can read a row's title and know
        // its index.
        for (int i = 0; i < n; ++i) steps.push_back(new test_step(this, "Step " + std::to_string(i)));
    }
    // There is no bounds check, so i must lie in 0..n-1.
    test_step* at(int i) const { return static_cast<test_step*>(steps[static_cast<size_t>(i)]); }
};

class UiMain : public apptest::app_window_fixture {
protected:
    void SetUp() override {
        app_window_fixture::SetUp();
        // Skips before anything is opened when there is no display. The values saved after this
        // point are the ones the tests change and TearDown restores.
        if (!have_display()) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
        ASSERT_NO_FATAL_FAILURE(open_window());
        // Resets the quit state, so a test that quits does not leave the next one quitting from
        // the start.
        MACIBM_reset_quit_for_tests();
        saved_language = TRN_get_chosen_language();
        saved_proxy = UTL_http_get_proxy();
        saved_os = ins_state().target_os;
        // The images the windows name are added as small solid PNGs or patterns, each at the size
        // given here.
        const std::vector<controltest::rgb> one = {{10, 200, 10}};
        add("icon_check_sm.png", controltest::cells_png(16, 16, one));
        add("logo_ins.png", controltest::cells_png(120, 40, one));
        add("button_settings_gray.png", controltest::cells_png(24, 24, one));
        add_pattern("focus_res_radio.png", 24, 24);
        add_pattern("fill_box_text.png", 32, 40);
        log_init_buffers();
        // Truncated on open, so log_text sees only the lines of this test.
        log_stream().open(t / "log.txt", std::ios_base::out | std::ios_base::trunc);
    }
    void TearDown() override {
        // Runs only when video has started, since windows exist only then. The log is closed
        // before the windows go. Every floating window is closed, so the next test starts on an
        // empty desktop.
        if (MACIBM_video_started()) {
            log_sync();
            log_stream().close();
            gui_floating_window_mgr& mgr = gui_floating_windows();
            // Closes the front window on each pass until none remain.
            while (!mgr.m_desktop->m_windows.empty())
                mgr.close_window(mgr.m_desktop->m_windows.front()->m_content, 1);
        }
        app_window_fixture::TearDown();
        MACIBM_reset_quit_for_tests();
        // Resets the hooks, so a launch or executable-name hook set by one test does not reach the
        // next.
        ins_get_ui_main_hooks() = ins_ui_main_hooks{};
        TRN_set_chosen_language(saved_language);
        UTL_http_set_proxy(saved_proxy);
        ins_state().target_os = saved_os;
    }

    // The window as the entry point opens it, and its first frame.
    ins_ui_main* open(wizard_func* first) {
        // Opens the window through the program's entry point and runs one frame, so the first page
        // is laid out before the test looks at it.
        main = ins_open_main_window(first);
        frame();
        return main;
    }
    // One toolkit frame at the main window's size, as the program's frame runs it.
    void frame() {
        gui_rect r;
        // Lays out at the main window's current bounds, so widget positions match the window's
        // real size.
        WMG_window_bounds(main_window, r);
        gui_do_frame(r);
        // Ending the frame also frees the controllers queued on the delete-later list. Tests that
        // count screens or closed popups rely on this.
        gui_end_frame();
    }
    // Stamped with the current running time, so the toolkit sees each press in step with its
    // clock.
    static gui_pointer_event at(float x, float y) { return {x, y, 0, 1, ktim().running_time}; }
    // A press and release at the widget's centre through the toolkit's entry points.
    static void press(gui_widget* w) {
        ASSERT_NE(w, nullptr);
        // Presses at the centre of the bounds: a widget from 100 to 300 is pressed at 200.
        const float x = static_cast<float>(w->m_bounds.left + w->m_bounds.right) / 2.0f;
        const float y = static_cast<float>(w->m_bounds.bottom + w->m_bounds.top) / 2.0f;
        // Button 1 goes down and is released at the same point, so both halves land on the same
        // widget.
        gui_mouse_button(at(x, y), 1);
        gui_mouse_released(at(x, y));
    }
    void press_label(const std::string& label) {
        SCOPED_TRACE(label);
        press(apptest::find_button(main->m_root_widget, label));
        frame();
    }
    // Sends a down and an up, with the code given as both the character and the key.
    static void key(int code) {
        key_dispatch(code, code, gui_mod_key_down);
        key_dispatch(code, code, gui_mod_key_up);
    }
    // A widget of the id shows on screen (it and its ancestors visible, not empty);
    // text_only: only a text of the id counts.
    bool shown(gui_widget_controller* c, int id, bool text_only = false) {
        // One match is enough: if two widgets share an id and one is visible, the id counts as
        // shown.
        bool any = false;
        apptest::each_widget(c->m_root_widget, [&](gui_widget* w) {
            gui_rect r;
            if (w->m_id == id && (!text_only || dynamic_cast<gui_text*>(w)) && w->get_visible_rect(r)) any = true;
        });
        return any;
    }
    // The label a button of the tree shows for an id.
    std::string text_of(gui_widget_controller* c, int id) {
        std::string s;
        apptest::each_widget(c->m_root_widget, [&](gui_widget* w) {
            if (w->m_id == id && dynamic_cast<gui_text*>(w)) static_cast<gui_text*>(w)->get_text(s);
        });
        return s;
    }
    std::string log_text() {
        log_sync();
        return kt::read_file(t / "log.txt");
    }
    int count_of(const std::string& text, const std::string& what) {
        int n = 0;
        // Searching resumes one past each hit, so overlapping matches are counted too.
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }
    ins_ui_settings* popup() {
        // Returns the first settings popup on the desktop, or nullptr when none is open.
        for (gui_floating_window_controller* w : gui_floating_windows().m_desktop->m_windows)
            if (auto* s = dynamic_cast<ins_ui_settings*>(w->m_content)) return s;
        return nullptr;
    }

    ins_ui_main* main = nullptr;
    int saved_language = -1;
    std::string saved_proxy;
    // SetUp overwrites this before any test body runs.
    int saved_os = 3;
    kt::temp_dir t;
};

// Four steps, opened at step 2. Rows 0 to 3 show, checks mark the finished steps 0 and 1, and only
// row 2 has the current look. The other look shows on rows 0, 1 and 3, and rows 4 and up show
// neither.
TEST_F(UiMain, StepRowsShowTheWizardWithChecksBeforeTheCurrentStep) {
    test_wizard w(4);
    open(w.at(2));
    for (int i = 0; i < wizard_shown_rows; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown(main, ins_main_step_row_first + i), i < 4);
        EXPECT_EQ(shown(main, ins_main_check_first + i), i < 2);
        // The current row's look and the others'.
        EXPECT_EQ(shown(main, ins_main_row_current_first + i), i == 2);
        EXPECT_EQ(shown(main, ins_main_row_other_first + i), i < 4 && i != 2);
    }
    std::vector<std::string> titles;
    for (int i = 0; i < 4; ++i) {
        std::string s;
        main->get_text(ins_main_step_row_first + i, s);
        titles.push_back(s);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Step 0", "Step 1", "Step 2", "Step 3"}));
    // Starts as "x", so the call must clear it for a row past the last step.
    std::string beyond = "x";
    main->get_text(ins_main_step_row_first + 4, beyond);
    EXPECT_EQ(beyond, "");
}

// Twelve steps, opened at step 11. The ten rows hold steps 0 to 9, all before the current step, so
// every check is set. No eleventh row exists for the steps beyond.
TEST_F(UiMain, MoreThanTenStepsShowTheFirstTen) {
    test_wizard w(12);
    open(w.at(11));
    // The values by id: a short window clips the lowest rows, which stay laid out.
    for (int i = 0; i < wizard_shown_rows; ++i) {
        EXPECT_EQ(main->get_value(ins_main_step_row_first + i), 1.0f) << i;
        EXPECT_EQ(main->get_value(ins_main_check_first + i), 1.0f) << i << ": every shown step lies before the current one";
        std::string title;
        main->get_text(ins_main_step_row_first + i, title);
        EXPECT_EQ(title, "Step " + std::to_string(i));
    }
    EXPECT_TRUE(shown(main, ins_main_step_row_first + 0));
    EXPECT_EQ(main->find_widget(ins_main_step_row_first + 10), nullptr) << "no eleventh row";
}

TEST_F(UiMain, MessageAndProgressRowsFollowThePage) {
    test_wizard w(1);
    std::string text;
    float progress = -1;
    // Reads text and progress through the references on each go, so changing them and running
    // frames changes the page.
    w.at(0)->on_go = [&](wizard_page& p) -> wizard_target {
        p.text = text;
        p.progress = progress;
        p.progress_text = "Scanning";
        return w.at(0);
    };
    open(w.at(0));
    struct row {
        const char* text;
        float progress;
        bool message, progress_row;
    } rows[] = {
        {"", -1, false, false}, {"Hello", -1, true, false}, {"Hello", 0, true, false},
        {"", 0.25f, false, true}, {"Hello", 1, true, true},
    };
    // The message row shows only for a nonempty text. The progress row shows only for progress
    // above 0, so 0 and -1 hide it. The slider holds the value either way.
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.text) + " " + std::to_string(r.progress));
        text = r.text;
        progress = r.progress;
        frame();
        frame();  // the squishers follow the values of the frame before
        EXPECT_EQ(shown(main, ins_main_message_squisher), r.message);
        EXPECT_EQ(shown(main, ins_main_progress_squisher), r.progress_row);
        EXPECT_FLOAT_EQ(main->get_value(ins_main_progress_slider), r.progress);
    }
}

// Continue asks step 0 with the next cause and calls its on_leave once, and step 1 becomes
// current. Back then asks step 1 with the back cause.
TEST_F(UiMain, NextBackAndTheSwitchersByPointer) {
    test_wizard w(3);
    open(w.at(0));
    // The first step of the first wizard: Back leads nowhere.
    EXPECT_TRUE(shown(main, ins_main_back_disabled));
    EXPECT_FALSE(shown(main, ins_main_back));
    EXPECT_TRUE(shown(main, ins_main_next));
    press_label("Continue");
    EXPECT_EQ(main->current(), w.at(1));
    EXPECT_EQ(w.at(0)->confirm_causes, (std::vector<int>{wizard_cause_next}));
    EXPECT_EQ(w.at(0)->leave_calls, 1);
    EXPECT_TRUE(shown(main, ins_main_back));
    press(main->find_widget(ins_main_back));
    frame();
    EXPECT_EQ(main->current(), w.at(0));
    EXPECT_EQ(w.at(1)->confirm_causes, (std::vector<int>{wizard_cause_back}));
    // The disabled Back takes no press.
    press(main->find_widget(ins_main_back_disabled));
    frame();
    EXPECT_EQ(main->current(), w.at(0));
    // A page without next: the unlabelled, disabled button instead.
    w.at(0)->on_go = [&](wizard_page& p) -> wizard_target {
        p.next = nullptr;
        return w.at(0);
    };
    // Two frames: the first runs the new go, and the second lets the squishers follow it.
    frame();
    frame();
    EXPECT_TRUE(shown(main, ins_main_next_disabled));
    std::string label = "x";
    main->find_widget(ins_main_next_disabled)->get_text(label);
    EXPECT_EQ(label, "");
    press(main->find_widget(ins_main_next_disabled));
    frame();
    EXPECT_EQ(main->current(), w.at(0));
}

// Twelve labels but only three targets. The rows show the first ten labels. A label past the
// targets, such as "Choice 5", neither moves nor asks the step, while label 2 leads to its target,
// step 3.
TEST_F(UiMain, ChoicesBeyondTenAndWithoutTargets) {
    test_wizard w(4);
    w.at(0)->on_go = [&](wizard_page& p) -> wizard_target {
        for (int i = 0; i < 12; ++i) p.choice_labels.push_back("Choice " + std::to_string(i));
        p.choice_targets = {w.at(1), w.at(2), w.at(3)};  // choices 3 and on lead nowhere
        return w.at(0);
    };
    open(w.at(0));
    frame();
    for (int i = 0; i < wizard_shown_rows; ++i) EXPECT_TRUE(shown(main, ins_main_choice_first + i)) << i;
    EXPECT_EQ(main->find_widget(ins_main_choice_first + 10), nullptr);
    press_label("Choice 5");
    EXPECT_EQ(main->current(), w.at(0)) << "a label without a target does nothing";
    EXPECT_TRUE(w.at(0)->confirm_causes.empty());
    press_label("Choice 2");
    EXPECT_EQ(main->current(), w.at(3));
    EXPECT_EQ(w.at(0)->confirm_causes, (std::vector<int>{wizard_cause_next}));
}

TEST_F(UiMain, CancelAsksTheStepAndQuitsWhenAllowed) {
    // Runs both answers on fresh windows. Cancel asks with the cancel cause, on_leave and the quit
    // follow only when allowed, and the current step never changes.
    for (int allow : {0, 1}) {
        SCOPED_TRACE(allow);
        MACIBM_reset_quit_for_tests();
        test_wizard w(2);
        w.at(0)->allow_leave = allow;
        open(w.at(0));
        press_label("Cancel Installation");
        EXPECT_EQ(w.at(0)->confirm_causes, (std::vector<int>{wizard_cause_cancel}));
        EXPECT_EQ(w.at(0)->leave_calls, allow);
        EXPECT_EQ(MACIBM_is_quitting(), allow == 1);
        EXPECT_EQ(main->current(), w.at(0));
        // Closes the window and ends its frame, so the next pass opens a new window on an empty
        // desktop.
        gui_floating_windows().close_window(main, 1);
        gui_end_frame();
    }
}

TEST_F(UiMain, NextToQuitReadsQuitAndQuitsWithoutAsking) {
    test_wizard w(1);  // the last step's next is quit
    open(w.at(0));
    frame();
    std::string label;
    main->find_widget(ins_main_next)->get_text(label);
    EXPECT_EQ(label, "Quit");
    EXPECT_FALSE(shown(main, ins_main_settings)) << "no settings on a quitting page";
    // Cancel is disabled on this page, so running its command directly does nothing.
    EXPECT_FALSE(main->is_command_enabled(ins_main_cancel));
    main->run_command(ins_main_cancel);
    EXPECT_FALSE(MACIBM_is_quitting());
    press_label("Quit");
    EXPECT_TRUE(MACIBM_is_quitting());
    // Quit leaves without asking the step or calling its on_leave.
    EXPECT_TRUE(w.at(0)->confirm_causes.empty());
    EXPECT_EQ(w.at(0)->leave_calls, 0);
}

// Escape is Back; Return and 187 are Next. Each key works only while its button is enabled.
TEST_F(UiMain, KeysOnlyWhileTheirButtonIsEnabled) {
    test_wizard w(3);
    bool next_off = false;
    for (int i = 0; i < 3; ++i)
        w.at(i)->on_go = [&, i](wizard_page& p) -> wizard_target {
            if (next_off) p.next = nullptr;
            return w.at(i);
        };
    open(w.at(0));
    key(27);  // Back is disabled on the first step
    frame();
    EXPECT_EQ(main->current(), w.at(0));
    EXPECT_TRUE(w.at(0)->confirm_causes.empty());
    key(13);
    frame();
    EXPECT_EQ(main->current(), w.at(1));
    // Key 187 advances just like Return.
    key(187);
    frame();
    EXPECT_EQ(main->current(), w.at(2));
    key(27);
    frame();
    EXPECT_EQ(main->current(), w.at(1));
    next_off = true;
    // next_off takes effect in the go of this frame and disables Next for both keys.
    frame();
    for (int k : {13, 187}) {
        key(k);
        frame();
        EXPECT_EQ(main->current(), w.at(1)) << k;
    }
    EXPECT_EQ(w.at(1)->confirm_causes, (std::vector<int>{wizard_cause_next})) << "only Return, on the way to step 2";
    // A key going up and other keys are not the window's.
    EXPECT_FALSE(main->key_char(13, 13, gui_mod_key_up));
    EXPECT_FALSE(main->key_char('a', 'A', gui_mod_key_down));
}

// The pointer press and Return each ask the refusing step, so two causes are recorded. on_leave
// never runs and no advance is logged.
TEST_F(UiMain, ARefusingStepStaysAndNothingIsLogged) {
    test_wizard w(2);
    w.at(0)->allow_leave = 0;
    open(w.at(0));
    press_label("Continue");
    key(13);
    frame();
    EXPECT_EQ(main->current(), w.at(0));
    EXPECT_EQ(w.at(0)->confirm_causes, (std::vector<int>{wizard_cause_next, wizard_cause_next}));
    EXPECT_EQ(w.at(0)->leave_calls, 0);
    EXPECT_EQ(count_of(log_text(), "Advancing from wizard step"), 0);
}

// A move is logged only when the title changes. Step 2 carries the title "Step 1", so going from 1
// to 2 is silent, and going from 2 to 3 logs "Step 1" to "Step 3".
TEST_F(UiMain, AdvancingIsLoggedOnlyOnAChangeOfTitle) {
    test_wizard w(4);
    w.at(2)->title = w.at(1)->title;  // two steps with one title
    open(w.at(0));
    press_label("Continue");  // 0 -> 1
    press_label("Continue");  // 1 -> 2, same title
    press_label("Continue");  // 2 -> 3
    EXPECT_EQ(main->current(), w.at(3));
    const std::string log = log_text();
    EXPECT_EQ(count_of(log, "Advancing from wizard step"), 2) << log;
    EXPECT_NE(log.find("Advancing from wizard step \"Step 0\" to \"Step 1\""), std::string::npos);
    EXPECT_NE(log.find("Advancing from wizard step \"Step 1\" to \"Step 3\""), std::string::npos);
}

TEST_F(UiMain, AStepPassingOnIsNeverShownAndOnlyTheFinalScreenIsMade) {
    test_wizard w(3);
    for (int i = 0; i < 3; ++i) w.at(i)->with_screen = true;
    // Step 1 hands itself on to step 2, so Continue from step 0 lands on step 2 and no go or
    // screen is made for step 1.
    w.at(1)->resolves_to = w.at(2);
    open(w.at(0));
    EXPECT_EQ(main->body_screen()->m_name, "Body of Step 0");
    press_label("Continue");
    EXPECT_EQ(main->current(), w.at(2));
    EXPECT_EQ(w.at(1)->screens_made, 0);
    EXPECT_EQ(w.at(1)->go_calls, 0);
    ASSERT_NE(main->body_screen(), nullptr);
    EXPECT_EQ(main->body_screen()->m_name, "Body of Step 2");
    EXPECT_EQ(screens_alive, 1) << "the screen of the step left is deleted at the end of the frame";
    const std::string log = log_text();
    // The step passed over never showed its title: the move is logged from the
    // title left to the title reached.
    EXPECT_EQ(count_of(log, "Advancing from wizard step"), 1) << log;
    EXPECT_NE(log.find("\"Step 0\" to \"Step 2\""), std::string::npos) << log;
    // In placeholder 0, and nothing else there.
    EXPECT_EQ(main->body_screen()->m_parent, main);
    gui_widget* placeholder = nullptr;
    // Takes the first widget with the placeholder id.
    apptest::each_widget(main->m_root_widget, [&](gui_widget* x) {
        if (x->m_id == ins_main_body_placeholder && !placeholder) placeholder = x;
    });
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->m_children, (std::vector<gui_widget*>{main->body_screen()->m_root_widget}));
    // A step without a screen leaves the placeholder empty.
    w.at(1)->resolves_to = nullptr;
    // Undoes the hand-on and leaves step 1 without a screen. Back from step 2 now stops at step 1:
    // the placeholder stays empty and step 2's screen is deleted, so no body_screen remains alive.
    w.at(2)->with_screen = true;
    w.at(1)->with_screen = false;
    press(main->find_widget(ins_main_back));
    frame();
    EXPECT_EQ(main->current(), w.at(1));
    EXPECT_EQ(main->body_screen(), nullptr);
    EXPECT_TRUE(placeholder->m_children.empty());
    EXPECT_EQ(screens_alive, 0);
}

TEST_F(UiMain, ClosingTheWindowAsksTheStep) {
    // The window's close request gives the same answers as Cancel: it asks with the cancel cause
    // and quits only when allowed.
    for (int allow : {0, 1}) {
        SCOPED_TRACE(allow);
        MACIBM_reset_quit_for_tests();
        test_wizard w(2);
        w.at(0)->allow_leave = allow;
        open(w.at(0));
        // What the window's close request runs.
        cmnd_quit_trio(main_window, nullptr, nullptr, nullptr);
        EXPECT_EQ(w.at(0)->confirm_causes, (std::vector<int>{wizard_cause_cancel}));
        EXPECT_EQ(w.at(0)->leave_calls, allow);
        EXPECT_EQ(MACIBM_is_quitting(), allow == 1);
        gui_floating_windows().close_window(main, 1);
        gui_end_frame();
    }
}

TEST_F(UiMain, StartingTheSimulatorKeepsTheLeftStepWhenItFails) {
    test_wizard w(2);
    // Static, so the capture-free launch hook can record into it; it is cleared for each run.
    static std::vector<std::string> launched;
    launched.clear();
    ins_get_ui_main_hooks().sim_executable_name = [] { return std::string("Kestrion"); };
    // Records the path and returns -1, a failed start.
    ins_get_ui_main_hooks().launch = [](const std::string& path) {
        launched.push_back(path);
        return -1;
    };
    // The launched path is this folder followed by the hooked executable name.
    install_folder() = "/inst/";
    w.at(0)->on_go = [&](wizard_page& p) -> wizard_target {
        p.choice_labels = {"Run"};
        p.choice_targets = {wizard_target::run_sim()};
        return w.at(0);
    };
    open(w.at(0));
    // The run target leaves the step, calling on_leave once. The failed launch then keeps the step
    // current, and the program does not quit.
    press_label("Run");
    EXPECT_EQ(launched, (std::vector<std::string>{"/inst/Kestrion"}));
    EXPECT_EQ(main->current(), w.at(0));
    EXPECT_EQ(w.at(0)->leave_calls, 1);
    EXPECT_FALSE(MACIBM_is_quitting());
    // The checks above are non-fatal, so this reset runs even when one of them fails.
    install_folder().clear();
}

// --- the settings popup -------------------------------------------------------

TEST_F(UiMain, TheSettingsButtonOpensTheCentredPopup) {
    // The settings id is a squisher around one button, so the press goes to that child.
    test_wizard w(2);
    open(w.at(0));
    ASSERT_TRUE(shown(main, ins_main_settings));
    EXPECT_EQ(main->find_widget(ins_main_settings)->m_children.size(), 1u);
    press(main->find_widget(ins_main_settings)->m_children[0]);
    frame();
    ins_ui_settings* p = popup();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_name, "INSTALLER SETTINGS");
    EXPECT_TRUE(gui_floating_windows().is_window_visible(p));
    gui_floating_window_controller* fw = gui_floating_windows().window_of(p);
    ASSERT_NE(fw, nullptr);
    EXPECT_EQ(fw->m_layer, gui_modal_layer);
    gui_rect main_bounds, r = p->m_root_widget->m_bounds;
    WMG_window_bounds(main_window, main_bounds);
    // The popup is 600 by 350 and centred within a pixel. Comparing the sums of the two edges,
    // which equal twice each centre, avoids halving odd sizes.
    EXPECT_EQ(r.right - r.left, 600);
    EXPECT_EQ(r.top - r.bottom, 350);
    EXPECT_LE(std::abs((r.left + r.right) - (main_bounds.left + main_bounds.right)), 1);
    EXPECT_LE(std::abs((r.bottom + r.top) - (main_bounds.bottom + main_bounds.top)), 1);
    EXPECT_TRUE(gui_is_on_focus_chain(p));
    // A second press opens a second popup.
    main->run_command(ins_main_settings);
    int popups = 0;
    for (gui_floating_window_controller* f : gui_floating_windows().m_desktop->m_windows)
        popups += dynamic_cast<ins_ui_settings*>(f->m_content) ? 1 : 0;
    EXPECT_EQ(popups, 2);
}

// The frame's own buttons and keys, on a popup with both buttons and a listener.
class two_button_popup : public popup_widget_controller {
public:
    // The base arguments pair each button with a message and a parameter. With message_log
    // recording message*10+parameter, Go sends 111 and Stop sends 222. build() runs here, after
    // the base is constructed, so the add_body override is the one called.
    explicit two_button_popup(UTL_listener* l, bool allowed)
        : popup_widget_controller("Two buttons", "Go", "Stop", l, 11, 1, 22, 2), m_allowed(allowed) {
        build();
    }
    void add_body(ins_layout_builder& b) override { b.add_static_text("Body", 7); }
    bool primary_allowed() override { return m_allowed; }
    bool m_allowed;
};

class message_log : public UTL_listener {
public:
    void receive(int64_t message, int64_t parameter, UTL_broadcaster*) override {
        // Packs the two values into one number: message 11 with parameter 1 becomes 111.
        got.push_back(message * 10 + parameter);
    }
    std::vector<int64_t> got;
};

TEST_F(UiMain, ThePopupFrameAnswersItsButtonsAndKeys) {
    struct row {
        const char* name;
        bool allowed, escape_means_primary;
        int key;
        bool handled;
        std::vector<int64_t> sent;
    } rows[] = {
        {"Escape: the secondary button", true, false, 27, true, {222}},
        {"Return: the primary button", true, false, 13, true, {111}},
        {"Enter: the primary button", true, false, 187, true, {111}},
        {"Return while the primary is not allowed", false, false, 13, false, {}},
        {"another key", true, false, 'A', false, {}},
    };
    // Each row gets its own log and its own popup in the modal layer.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        message_log log;
        auto* p = new two_button_popup(&log, r.allowed);
        p->m_escape_means_primary = r.escape_means_primary;
        gui_floating_windows().add_window(p, gui_modal_layer, gui_window_framed, true);
        // Escape sends the secondary message; Return and 187 send the primary one. A refused
        // primary or another key is not handled and sends nothing.
        EXPECT_EQ(p->key_char(r.key, r.key, gui_mod_key_down), r.handled);
        EXPECT_EQ(log.got, r.sent);
        // A button closes the popup (with its fade) before its message goes out.
        EXPECT_EQ(gui_floating_windows().is_window_visible(p) && !r.sent.empty(), false);
        // Closes whatever the key left open, then ends the frame, so the next row starts clean.
        if (gui_floating_windows().has_window(p)) gui_floating_windows().close_window(p, 1);
        gui_end_frame();
    }
    // The texts and enabled states by id.
    message_log log;
    two_button_popup p(&log, false);
    std::string title, primary, secondary;
    p.get_text(popup_title_text, title);
    p.get_text(popup_primary_button, primary);
    p.get_text(popup_secondary_button, secondary);
    EXPECT_EQ(title + "|" + primary + "|" + secondary, "Two buttons|Go|Stop");
    // The primary button follows primary_allowed. The secondary is enabled, and so is an id that
    // belongs to neither button.
    EXPECT_FALSE(p.is_command_enabled(popup_primary_button));
    EXPECT_TRUE(p.is_command_enabled(popup_secondary_button));
    EXPECT_TRUE(p.is_command_enabled(5));
    EXPECT_NE(p.find_widget(popup_secondary_button), nullptr);
    EXPECT_NE(p.find_widget(popup_inner_packer), nullptr);
    // A popup that is in no window is deleted at the end of the frame when closed.
    auto* loose = new two_button_popup(&log, true);
    loose->close();
    EXPECT_EQ(gui_delete_later_list().back(), loose);
    gui_end_frame();
}

// Three entries, so index 3 lies past them and reads empty. target_os 2 shows Windows, 1 shows
// macOS and 3 shows Linux; any other value selects 3, which is no entry. Choosing entry 0 stores
// 2, entry 1 stores 1 and entry 2 stores 3. Entries 3 and -1 leave the value unchanged.
TEST_F(UiMain, ThePlatformDropdown) {
    ins_ui_settings s;
    std::vector<std::string> entries;
    for (int i = 0; i < 4; ++i) {
        std::string e = "x";
        s.item_text(e, 0, i);
        entries.push_back(e);
    }
    EXPECT_EQ(s.item_count(0), 3);
    EXPECT_EQ(entries, (std::vector<std::string>{"Windows", "macOS", "Linux", ""}));
    struct row {
        int os, selected;
    } shown_rows[] = {{0, 3}, {1, 1}, {2, 0}, {3, 2}, {7, 3}};
    for (const row& r : shown_rows) {
        ins_state().target_os = r.os;
        EXPECT_EQ(s.selected_item(0), r.selected) << r.os;
    }
    struct choice {
        int before, entry, after;
    } chosen[] = {{0, 0, 2}, {0, 1, 1}, {0, 2, 3}, {2, 3, 2}, {1, -1, 1}};
    for (const choice& c : chosen) {
        ins_state().target_os = c.before;
        s.select_item(0, c.entry);
        EXPECT_EQ(ins_state().target_os, c.after) << c.before << " " << c.entry;
    }
}

// The columns split n in order: the first two take ceil(n/3) each and the third takes the rest. So
// 7 gives 3,3,1, 10 gives 4,4,2 and 4 gives 2,2,0. Each column begins where the previous one
// ended, and the last ends at n.
TEST_F(UiMain, LanguageColumns) {
    struct row {
        int n;
        int sizes[3];
    } rows[] = {{1, {1, 0, 0}}, {2, {1, 1, 0}}, {3, {1, 1, 1}}, {4, {2, 2, 0}},
                {7, {3, 3, 1}}, {9, {3, 3, 3}}, {10, {4, 4, 2}}, {0, {0, 0, 0}}};
    for (const row& r : rows) {
        int next = 0;
        for (int c = 0; c < 3; ++c) {
            int b = -1, e = -1;
            ins_language_column(r.n, c, b, e);
            EXPECT_EQ(b, next) << r.n << " column " << c;
            EXPECT_EQ(e - b, r.sizes[c]) << r.n << " column " << c;
            next = e;
        }
        EXPECT_EQ(next, r.n);
    }
    // The popup's own columns: one radio button per choosable language, in order.
    ins_ui_settings s;
    const std::vector<int> langs = TRN_get_available_languages();
    std::vector<int> ids;
    std::vector<size_t> per_column;
    // Counts the children of each column with this name and collects every radio id in tree order.
    apptest::each_widget(s.m_root_widget, [&](gui_widget* w) {
        if (auto* rc = dynamic_cast<gui_row_col*>(w); rc && rc->m_name == "Languages radio column")
            per_column.push_back(rc->m_children.size());
        if (dynamic_cast<gui_radio_button*>(w)) ids.push_back(w->m_id);
    });
    std::vector<int> want;
    // A language's radio id is its number plus 2.
    for (int l : langs) want.push_back(l + 2);
    EXPECT_EQ(ids, want);
    ASSERT_EQ(per_column.size(), 3u);
    for (int c = 0; c < 3; ++c) {
        int b, e;
        ins_language_column(static_cast<int>(langs.size()), c, b, e);
        EXPECT_EQ(per_column[static_cast<size_t>(c)], static_cast<size_t>(e - b));
    }
}

// The hint shows exactly when the chosen language differs from the one in use. Choosing a language
// sets the chosen language and the radio, while the language in use stays the same.
TEST_F(UiMain, TheRestartHintFollowsTheChosenLanguage) {
    test_wizard w(2);
    open(w.at(0));
    main->run_command(ins_main_settings);
    frame();
    ins_ui_settings* p = popup();
    ASSERT_NE(p, nullptr);
    const std::vector<int> langs = TRN_get_available_languages();
    ASSERT_GE(langs.size(), 2u) << "the program carries translations";
    const int in_use = TRN_get_current_language();
    TRN_set_chosen_language(in_use);
    // The first available language other than the one in use.
    int other = langs[0] == in_use ? langs[1] : langs[0];
    auto radio = [&](int lang) {
        gui_widget* found = nullptr;
        apptest::each_widget(p->m_root_widget, [&](gui_widget* x) {
            if (dynamic_cast<gui_radio_button*>(x) && x->m_id == lang + 2) found = x;
        });
        return found;
    };
    frame();
    EXPECT_FALSE(shown(p, ins_settings_restart_hint, true));
    // Goes to the other language, back, and there again, so the hint must appear, disappear and
    // reappear.
    for (int lang : {other, in_use, other}) {
        press(radio(lang));
        frame();
        frame();
        EXPECT_EQ(TRN_get_chosen_language(), lang);
        EXPECT_EQ(p->selected_radio(ins_settings_language_group), lang + 2);
        EXPECT_EQ(shown(p, ins_settings_restart_hint, true), lang != in_use) << lang;
    }
    EXPECT_EQ(TRN_get_current_language(), in_use) << "the translations switch only at the next start";
}

TEST_F(UiMain, TheLanguageIsSavedOnlyWithThePreferencesAtShutdown) {
    // Points HOME at the temporary folder and clears XDG_DATA_HOME before asking for the
    // preference path, so the test writes only there.
    setenv("HOME", t.path().c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    const std::string path = pref_installer_path();
    ASSERT_FALSE(path.empty());
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::vector<int> langs = TRN_get_available_languages();
    ASSERT_GE(langs.size(), 2u);
    ins_ui_settings s;
    const int other = langs[0] == TRN_get_current_language() ? langs[1] : langs[0];
    // Choosing a language in the popup changes the value only in memory; the file appears only
    // with the shutdown's write.
    s.select_radio(ins_settings_language_group, other + 2);
    EXPECT_FALSE(kt::file_exists(path)) << "nothing written by the popup";
    pref_load_save(pref_kind_installer, pref_write);  // what the shutdown does
    ASSERT_TRUE(kt::file_exists(path)) << path;
    EXPECT_NE(kt::read_file(path).find("_lang " + std::to_string(other)), std::string::npos) << kt::read_file(path);
}

// The field shows the current proxy, and text typed into it becomes the proxy after a frame.
TEST_F(UiMain, TheProxyFieldSetsTheProxyHost) {
    test_wizard w(2);
    open(w.at(0));
    main->run_command(ins_main_settings);
    frame();
    ins_ui_settings* p = popup();
    ASSERT_NE(p, nullptr);
    // Set after the popup is open, yet the field shows it, so the field's text comes from the
    // current proxy.
    UTL_http_set_proxy("proxy.example:3128");
    gui_edit_text* field = nullptr;
    apptest::each_widget(p->m_root_widget, [&](gui_widget* x) {
        if (!field) field = dynamic_cast<gui_edit_text*>(x);
    });
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->m_id, ins_settings_proxy);
    std::string text;
    field->get_text(text);
    EXPECT_EQ(text, "proxy.example:3128");
    // Typed: select everything with a double click, then the new host.
    const float x = static_cast<float>(field->m_bounds.left + field->m_bounds.right) / 2.0f;
    const float y = static_cast<float>(field->m_bounds.bottom + field->m_bounds.top) / 2.0f;
    // Two clicks make a double click, which selects all the text, so typing replaces the old host.
    for (int i = 0; i < 2; ++i) {
        gui_mouse_button(at(x, y), 1);
        gui_mouse_released(at(x, y));
    }
    EXPECT_EQ(gui_focused_leaf(), field);
    for (char ch : std::string("10.0.0.1:8080")) {
        int code = 0, shift = 0;
        // char_to_key supplies the key code and the shift that a character such as ':' needs.
        ASSERT_TRUE(char_to_key(ch, &code, &shift));
        key_dispatch(ch, code, gui_mod_key_down | shift);
        key_dispatch(ch, code, gui_mod_key_up | shift);
    }
    frame();
    EXPECT_EQ(UTL_http_get_proxy(), "10.0.0.1:8080");
}

TEST_F(UiMain, EscapeAndReturnCloseThePopup) {
    // Escape, Return and 187 each close the popup. The page does not move, because the key never
    // reaches it.
    for (int k : {27, 13, 187}) {
        SCOPED_TRACE(k);
        test_wizard w(2);
        open(w.at(0));
        main->run_command(ins_main_settings);
        frame();
        ASSERT_NE(popup(), nullptr);
        key(k);
        // The window fades out, then goes.
        for (int i = 0; i < 3 && popup(); ++i) {
            ktim().running_time = ktim().running_time + 1.0;
            frame();
        }
        EXPECT_EQ(popup(), nullptr);
        EXPECT_EQ(main->current(), w.at(0)) << "the key went to the popup, not the page";
        EXPECT_TRUE(w.at(0)->confirm_causes.empty());
        gui_floating_windows().close_window(main, 1);
        gui_end_frame();
    }
}

// This popup has a single primary button, Done, and no secondary. Pressing it closes the popup
// just as the keys do.
TEST_F(UiMain, DonePressedClosesThePopup) {
    test_wizard w(2);
    open(w.at(0));
    main->run_command(ins_main_settings);
    frame();
    ASSERT_NE(popup(), nullptr);
    std::string done;
    popup()->find_widget(popup_primary_button)->get_text(done);
    EXPECT_EQ(done, "Done");
    EXPECT_EQ(popup()->find_widget(popup_secondary_button), nullptr);
    press(popup()->find_widget(popup_primary_button));
    for (int i = 0; i < 3 && popup(); ++i) {
        ktim().running_time = ktim().running_time + 1.0;
        frame();
    }
    EXPECT_EQ(popup(), nullptr);
}

}  // namespace
namespace {

// The main window's tree over a wizard of two steps, the first current: containers
// with their names, margins by side and ids, in the order the layout packs them.
TEST_F(UiMain, TheMainWindowTree) {
    test_wizard w(2);
    open(w.at(0));
    using L = apptest::lines;
    L want = {
        "packer \"Installer stack outer container\" +background 43/1",
        "  [left] spacer 18x0",
        "  [right] spacer 18x0",
        "  [top] packer \"Top row\"",
        "    [right] squisher id 74",
        "      button button_settings_gray.png \"\" font 5, states 5 and 6 \"\" font 5, cells 3, padding 0x0, focus "
        "focus_res_tertiary.png id 74 help \"Open the installer options\"",
        "    [left] row \"Step inner container\" align 0,0 margins left 0 bottom 18 right 0 top 8",
        "      widget",
        "  [top] placard separator_hor_tight.png",
        "  [top] spacer 0x8",
        "  [bottom] column \"Stack bottom\" align 3,3 margins left 0 bottom 0 right 0 top 18 spacing 8",
        "    placard separator_hor_tight.png",
        "    packer \"Bottom buttons\"",
        "      [left] button button_tertiary.png \"Cancel Installation\" font 5, states 5 and 6 \"Cancel Installation\" "
        "font 3, cells 3, padding 100x15, focus focus_res_tertiary.png id 73",
        "      [left] spacer 8x0",
        "      [right] widget id 79",
        "        text button button_minor_disableable.png \"\" font 5, states 5 and 6 \"Continue\" font 3, cells 4, "
        "padding 100x15, focus focus_res_minor.png id 80",
        "        text button button_minor_disableable.png \"\" font 5, states 5 and 6 \"\" font 3, cells 4, padding "
        "100x15, focus focus_res_minor.png id 81",
        "      [right] spacer 8x0",
        "      [right] widget id 76",
        "        button button_tertiary.png \"Back\" font 5, states 5 and 6 \"Back\" font 3, cells 3, padding 100x15, "
        "focus focus_res_tertiary_glow_only.png id 77",
        "        button button_tertiary.png \"Back\" font 5, states 5 and 6 \"Back\" font 3, cells 3, padding 100x15, "
        "focus focus_res_tertiary.png id 78",
        "  [fill] row \"Installer left/right columns\" align 3,3 filled margins left 0 bottom 8 right 0 top 8 spacing 40",
        "    [w1] column \"Steps list\" align 3,0",
    };
    // The ten step rows follow one pattern. Squisher 2+i holds widget 27+i with two looks: id 38+i
    // on background 42 and id 49+i on background 40. Each look's text has id 2+i and holds the
    // title for steps 0 and 1, empty after that.
    for (int i = 0; i < 10; ++i) {
        const std::string title = i < 2 ? "Step " + std::to_string(i) : "";
        want.push_back(printf_string("      squisher id %d", 2 + i));
        want.push_back("        row \"Step inner container\" align 3,3 margins left 0 bottom 0 right 0 top 8");
        want.push_back(printf_string("          [w1] widget id %d", 27 + i));
        for (int look : {0, 1}) {
            want.push_back(printf_string("            row \"Step inner container\" align 3,3 margins left 10 bottom 12 "
                                         "right 10 top 12 id %d +rounded background r4 %d/1",
                                         look ? 49 + i : 38 + i, look ? 40 : 42));
            want.push_back("              [w1] packer \"Step text\"");
            want.push_back(printf_string("                [left] squisher id %d", 13 + i));
            want.push_back("                  widget");
            want.push_back("                [fill] row \"Wizard step label\" align 3,0 margins left 0 bottom 4 right 0 top 4");
            want.push_back(printf_string("                  [w1] text \"%s\" font 6 align 1 wrapped id %d", title.c_str(), 2 + i));
        }
    }
    for (const char* l : {"    [w3] packer \"Body container\"", "      [top] column \"Body container\" align 3,0",
                          "        text \"Step 0\" font 10 align 0 wrapped", "        squisher id 1",
                          "          row \"Msg 1 frame\" align 3,3 margins left 0 bottom 8 right 0 top 16",
                          "            [w1] text \"\" font 5 align 0 wrapped"})
        want.push_back(l);
    // Ten choice buttons, ids 60 to 69, each in its own squisher.
    for (int c = 60; c < 70; ++c) {
        want.push_back(printf_string("        squisher id %d", c));
        want.push_back("          row \"Btn frame\" align 0,0 margins left 0 bottom 0 right 0 top 8");
        want.push_back(printf_string("            text button button_minor.png \"\" font 5, states 5 and 6 \"\" font 3, "
                                     "cells 3, padding 270x10, focus focus_res_minor.png id %d",
                                     c));
    }
    for (const char* l : {"      [bottom] squisher id 72", "        column \"Progress bar\" align 3,1",
                          "          text \"\" font 5 align 0 wrapped", "          spacer 0x8",
                          "          bar slider_bg_graph.png slider_fg_h_hover.png focus \"\" id 71",
                          "      [fill] widget id 0"})
        want.push_back(l);
    const L got = apptest::describe_tree(main->m_root_widget);
    // Compares the sizes first, then line by line up to the shorter list, so a single wrong line
    // is reported on its own.
    EXPECT_EQ(got.size(), want.size());
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i;
    // The images of the logo and of each row's check.
    std::vector<std::string> images;
    apptest::each_widget(main->m_root_widget, [&](gui_widget* x) {
        if (auto* im = dynamic_cast<gui_image*>(x)) {
            std::string name;
            im->m_provider->get_image_name(im->m_id, name);
            images.push_back(name);
        }
    });
    // One logo plus a check in each look of each of the ten rows: 1 + 10 × 2 = 21.
    ASSERT_EQ(images.size(), 21u);
    EXPECT_EQ(images[0], "logo_ins.png");
    for (size_t i = 1; i < images.size(); ++i) EXPECT_EQ(images[i], "icon_check_sm.png");
}

// The settings popup in its centred frame.
TEST_F(UiMain, TheSettingsPopupTree) {
    ins_ui_settings s;
    const apptest::lines got = apptest::describe_tree(s.m_root_widget);
    apptest::lines want = {
        "widget",
        "  row \"\" align 3,3 margins left 16 bottom 8 right 16 top 16 +rounded background r8 43/1",
        "    [w1] packer \"Popup WC inner packer\" id -1021",
        "      [top] column \"Block header\" align 3,0 margins left 0 bottom 8 right 0 top 0 spacing 8",
        "        packer \"Top of popup window packer\"",
        "          [left] row \"Popup window title frame\" align 3,2 margins left 0 bottom 0 right 8 top 0 spacing 8",
        "            [w1] text \"INSTALLER SETTINGS\" font 10 align 0 id -1022",
        "        placard separator_hor_tight.png",
        "        spacer 0x8",
        "      [bottom] packer \"Bottom of screen packer\"",
        "        [right] row \"\" align 1,2 margins left 16 bottom 0 right 0 top 0 spacing 16",
        "          text button button_minor_disableable.png \"\" font 5, states 5 and 6 \"\" font 3, cells 4, padding 60x16, "
        "focus focus_res_minor.png id -1024",
        "      [bottom] spacer 0x8",
        "      [bottom] placard separator_hor_tight.png",
        "      [bottom] spacer 0x8",
        "      [fill] column \"Installer settings popup inner container\" align 3,3 spacing 8",
        "        row \"Dropdown container\" align 3,3 filled",
        "          [w60] row \"Usage label\" align 0,2",
        "            text \"Operating system to download Kestrion for\" font 6 align 0",
        "          [w40] dropdown dropdown.png focus focus_res_tertiary.png id 0",
        "        text \"This can be useful if you want to install Kestrion on this computer and copy the entire Kestrion "
        "folder to another computer (maybe one without a disc drive or internet access).\" font 5 align 0 wrapped",
        "        spacer 0x0",
        "        row \"Languages hdiv\" align 3,3 filled spacing 8",
    };
    // The language columns are checked by LanguageColumns; here they are passed over.
    size_t at = 0;
    // Finds the "Languages hdiv" line; the head must match up to and including it.
    for (; at < got.size() && got[at].find("Languages hdiv") == std::string::npos; ++at) {}
    ASSERT_LT(at, got.size());
    apptest::lines head(got.begin(), got.begin() + static_cast<long>(at + 1));
    EXPECT_EQ(head, want);
    // Skips the lines indented ten spaces or more, which are the columns under the hdiv. rfind at
    // position 0 tests for that prefix.
    size_t after = at + 1;
    while (after < got.size() && got[after].rfind("          ", 0) == 0) ++after;
    apptest::lines tail(got.begin() + static_cast<long>(after), got.end());
    EXPECT_EQ(tail, (apptest::lines{
                        "        widget id 3",
                        "          text \"Restart the installer to apply changes.\" font 5 align 0 wrapped id 3",
                        "        spacer 0x0",
                        "        packer \"Heading and text label\"",
                        "          [left] row \"Editable text heading\" align 0,2",
                        "            text \"Network proxy host\" font 6 align 0",
                        "          [right] row \"Editable text text box\" align 1,2",
                        "            edit \"Network proxy host text_box\" fill_box_text.png mode 0 width 344 live 1 "
                        "margin 4 colours 33 33 33 56 34 keys 0x1FFE focus focus_res_tertiary.png id 4",
                    }));
}

}  // namespace

// --- screenshots on the real renderer ---------------------------------------------
//
// The program's own start-up (real GL context, fonts and images) runs in a child
// process of this test binary, so that its process-wide state stays out of the
// other tests: the child opens the main window over a page of test steps, has the
// host take a screenshot, opens the settings popup and takes another.

namespace {

// Set by the parent test. When it is present, UiShots.Child runs instead of skipping.
const char* const shots_env = "KESTRION_UI_SHOTS_DIR";

// Frames drawn by the child so far.
int shot_frames = 0;
ins_ui_main* shot_main = nullptr;

// Runs on each frame of the child's loop. At frame 15 it asks for the main window's shot, at 16 it
// opens settings, at 40 it asks for the popup's shot and at 42 it quits, so the popup has frames
// to appear before its shot.
void shot_frame() {
    ++shot_frames;
    ins_clear_and_draw_frame();
    // The capture step after this draw writes the requested picture.
    if (shot_frames == 15) {
        qtim().m_screenshot_name = "ui_main";
        qtim().m_screenshot_requested = 1;
    }
    if (shot_frames == 16) shot_main->run_command(ins_main_settings);
    if (shot_frames == 40) {
        qtim().m_screenshot_name = "ui_settings";
        qtim().m_screenshot_requested = 1;
    }
    if (shot_frames == 42) MACIBM_quit();
}

// Runs only inside the child that the parent test starts. The parent reads the shots this run
// writes into dir.
TEST(UiShots, Child) {
    const char* dir = std::getenv(shots_env);
    if (!dir) GTEST_SKIP() << "run by UiShots.MainWindowAndSettingsPopup";
    apptest::start_shot_child(dir, shot_frame);
    if (HasFatalFailure()) return;

    // Five titled steps, opened at step 2, whose page fills the message, choice and progress rows.
    test_wizard w(5);
    w.at(0)->title = "Welcome";
    w.at(1)->title = "Choose the destination";
    w.at(2)->title = "Download";
    w.at(3)->title = "Install";
    w.at(4)->title = "Done";
    w.at(2)->on_go = [&](wizard_page& p) -> wizard_target {
        p.text = "Downloading the files of the selected scenery regions. This can take a while; the installer "
                 "resumes where it stopped when it is started again.";
        p.choice_labels = {"Pause", "Choose other servers"};
        p.choice_targets = {w.at(2), w.at(1)};
        p.progress = 0.4f;
        p.progress_text = "Downloaded 412 of 1030 files (40%)";
        return w.at(2);
    };
    shot_main = ins_open_main_window(w.at(2));
    MACIBM_run_loop(MACIBM_pre_frame, MACIBM_frame);
    // _exit does not flush stdio buffers, so buffered output reaches the parent only through this
    // flush.
    std::fflush(nullptr);
    // The run's windows and contexts end with the process.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
}

// Width and height from a PNG's header; false when the file is not a PNG.
bool png_size(const std::string& bytes, int& w, int& h) {
    // A PNG begins with an 8-byte signature whose bytes 1 to 3 read "PNG". The IHDR chunk follows,
    // with the width at offset 16 and the height at 20, both big-endian; 24 bytes hold both.
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return false;
    auto be32 = [&](size_t at) {
        // Big-endian: the bytes 00 00 03 20 give 0x320 = 800.
        return (int(uint8_t(bytes[at])) << 24) | (int(uint8_t(bytes[at + 1])) << 16) |
               (int(uint8_t(bytes[at + 2])) << 8) | int(uint8_t(bytes[at + 3]));
    };
    w = be32(16);
    h = be32(20);
    return true;
}

// An 8-bit RGB picture read back, rows from the top.
struct rgb_picture {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    // Three bytes per pixel with packed rows. In an 800-wide picture, the green byte of pixel
    // (400, 132) is at (132*800 + 400)*3 + 1.
    int at(int x, int y, int c) const { return px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3 + static_cast<size_t>(c)]; }
    int sum(int x, int y) const { return at(x, y, 0) + at(x, y, 1) + at(x, y, 2); }
};
bool read_rgb(const std::string& path, rgb_picture& out) {
    // libpng's simplified API; the version field must be set before begin_read.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Asks libpng to convert whatever the file holds to 8-bit RGB, and the buffer size is taken
    // for that format.
    image.format = PNG_FORMAT_RGB;
    out.w = static_cast<int>(image.width);
    out.h = static_cast<int>(image.height);
    out.px.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means the rows are packed at their natural width.
    return png_image_finish_read(&image, nullptr, out.px.data(), 0, nullptr) != 0;
}

TEST(UiShots, MainWindowAndSettingsPopup) {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    // Kept under the build folder, to be looked at.
    std::string dir;
    // Runs the Child test in a separate process with the environment variable set; dir receives
    // the folder the shots went to.
    kt::run_result r = apptest::run_shot_child("ui_shots", shots_env, "UiShots.Child", dir);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const char* shot : {"ui_main_1.png", "ui_settings_1.png"}) {
        SCOPED_TRACE(shot);
        int w = 0, h = 0;
        ASSERT_TRUE(png_size(kt::read_file(dir + "/" + shot), w, h));
        // Both shots cover the whole 800 by 600 window.
        EXPECT_EQ(w, 800);
        EXPECT_EQ(h, 600);
    }
    // The popup: 600 x 350 in the middle of the 800 x 600 window, on the window's
    // face, with what lies around it dimmed. Points a few pixels inside and outside
    // each edge, away from the rounded corners, over places where the page shows
    // its plain face.
    rgb_picture page, popup;
    ASSERT_TRUE(read_rgb(dir + "/ui_main_1.png", page));
    ASSERT_TRUE(read_rgb(dir + "/ui_settings_1.png", popup));
    const struct {
        int inside_x, inside_y, outside_x, outside_y;
    } edges[] = {{400, 132, 400, 112}, {400, 468, 400, 488}, {108, 450, 92, 450}, {692, 300, 712, 300}};
    for (const auto& e : edges) {
        SCOPED_TRACE(std::to_string(e.outside_x) + "," + std::to_string(e.outside_y));
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(popup.at(e.inside_x, e.inside_y, c), page.at(e.outside_x, e.outside_y, c), 2)
                << "the popup's face is the window's face";
        // Dimming must lower the RGB sum by more than 15 compared with the page shot.
        EXPECT_LT(popup.sum(e.outside_x, e.outside_y) + 15, page.sum(e.outside_x, e.outside_y)) << "dimmed around it";
    }
}

// A one-line text of the popup (a label beside its dropdown or field) is drawn at
// its whole width: in every language it must fit the row the layout gives it, or it
// runs under the control beside it.
TEST_F(UiMain, ThePopupsOneLineTextsFitInEveryLanguage) {
    test_wizard w(2);
    open(w.at(0));
    // Every available language is checked. Language 0 returns to English and the others are
    // loaded; each gets a fresh popup and two frames for layout.
    for (int lang : TRN_get_available_languages()) {
        if (lang == 0) TRN_use_english();
        else TRN_load_language(lang);
        ASSERT_EQ(TRN_get_current_language(), lang);
        main->run_command(ins_main_settings);
        frame();
        ins_ui_settings* p = popup();
        ASSERT_NE(p, nullptr);
        frame();
        int checked = 0;
        apptest::each_widget(p->m_root_widget, [&](gui_widget* x) {
            auto* t = dynamic_cast<gui_text*>(x);
            gui_rect r;
            // Wrapped, hidden and empty texts are passed over, since only a one-line text can
            // overflow its row.
            if (!t || t->m_wrap || !t->get_visible_rect(r)) return;
            std::string text;
            t->get_text(text);
            if (text.empty()) return;
            int need = 0;
            t->min_width(need);
            ++checked;
            // The text's own box grows with it; the row holding it is the place it has.
            ASSERT_NE(t->m_parent, nullptr);
            EXPECT_LE(t->m_bounds.left + need, t->m_parent->m_bounds.right)
                << TRN_get_language_name(lang) << ": " << text;
        });
        EXPECT_GE(checked, 2) << TRN_get_language_name(lang);  // the two labels at least
        // Closed with a frame, so the next language's popup() finds the new popup and not this
        // one.
        gui_floating_windows().close_window(p, 1);
        frame();
    }
    // Puts English back for the tests that follow.
    TRN_use_english();
}

}  // namespace
