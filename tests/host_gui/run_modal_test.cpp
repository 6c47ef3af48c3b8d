// The modal loop of the installer's dialogs: the done query before every frame,
// the automation step only when the harness is allowed, the deferred calls run by
// the loop, and the screen mode, panel offset and root controller given back, also
// by a run nested in another.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/GUI/gui_frame.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui_modal/run_modal.h"
#include "tests/gui/gui_test_util.h"

namespace {

// Counts the frames it is updated, hands each frame number to m_on_frame, logs activation and
// deactivation, and counts quit answers while keeping the base class's answer.
class counting_dialog : public gui_synchronous_widget_controller {
public:
    counting_dialog(const std::string& name, event_log* log) : gui_synchronous_widget_controller(name), m_log(log) {}
    void update() override {
        ++m_frames;
        if (m_on_frame) m_on_frame(m_frames);
    }
    void activated(bool) override { m_log->push_back("activated " + m_name); }
    void deactivated(bool) override { m_log->push_back("deactivated " + m_name); }
    void answer_quit() override {
        ++m_quit_answers;
        // The base answer is what ends the dialog on a quit; the quit test sees m_done set after
        // one answer.
        gui_synchronous_widget_controller::answer_quit();
    }
    int m_frames = 0;
    int m_quit_answers = 0;
    std::function<void(int)> m_on_frame;
    event_log* m_log;
};

// The host hooks set in SetUp are captureless lambdas, so they reach these globals.
std::function<void()> automation_step;
bool automation_allowed = false;
int automation_steps = 0;

struct screen_state {
    int mode;
    float x, y;
    gui_widget_controller* root;
    bool operator==(const screen_state&) const = default;
};
std::ostream& operator<<(std::ostream& o, const screen_state& s) {
    return o << "mode " << s.mode << " offset " << s.x << "," << s.y << " root " << s.root;
}
// A snapshot of mode, panel offset and root, so states before, during and after a run compare with
// one ==.
screen_state now() {
    const MACIBM_screen_record& s = MACIBM_screen();
    return {s.screen_mode, s.panel_offset_x, s.panel_offset_y, gui_get_root_controller()};
}

class RunModal : public gui_fixture {
protected:
    void SetUp() override {
        saved_screen = MACIBM_screen();
        saved_hooks = MACIBM_hooks();
        saved_switch = MACIBM_root_switch_hook;
        // No root-switch hook runs while the dialog roots change; TearDown restores the saved one.
        MACIBM_root_switch_hook = nullptr;
        MACIBM_hooks().cli_allowed = [] { return automation_allowed; };
        // Counts each automation step run by the loop, then runs the test's step, which may end
        // the dialog.
        MACIBM_hooks().cli_per_frame = [] {
            ++automation_steps;
            if (automation_step) automation_step();
        };
        automation_step = nullptr;
        automation_allowed = true;
        automation_steps = 0;
        // A window larger than the panel of mode 993: the panel is centred.
        MACIBM_screen().window_width = 1600;
        MACIBM_screen().window_height = 1000;
        MACIBM_screen().scale_x = MACIBM_screen().scale_y = 1.0f;
        MACIBM_set_screen_mode(993);
        gui_set_root_controller(&base, 1);
        log.clear();
    }
    void TearDown() override {
        automation_step = nullptr;
        MACIBM_hooks() = saved_hooks;
        MACIBM_root_switch_hook = saved_switch;
        MACIBM_screen() = saved_screen;
        gui_fixture::TearDown();
    }
    event_log log;
    test_controller base{"base", &log};
    MACIBM_screen_record saved_screen;
    MACIBM_host_hooks saved_hooks;
    void (*saved_switch)(int, int) = nullptr;
};

TEST_F(RunModal, ADialogDoneBeforeItsFirstFrameShowsNone) {
    const screen_state before = now();
    ASSERT_EQ(before.x, 500.0f);  // (1600 - 600) / 2
    counting_dialog dialog("dialog", &log);
    dialog.m_done = true;
    // Already done: no frame, no automation step, and everything is as it was.
    run_modal(&dialog);
    EXPECT_EQ(dialog.m_frames, 0);
    EXPECT_EQ(automation_steps, 0);
    EXPECT_EQ(now(), before);
}

TEST_F(RunModal, FramesRunUntilTheAutomationStepAnswersOverTheActiveOldRoot) {
    const screen_state before = now();
    counting_dialog dialog("dialog", &log);
    std::vector<screen_state> during;
    automation_step = [&] {
        during.push_back(now());
        // Done on the third step, so exactly three frames run; during each the panel offset is 0
        // and the dialog is root.
        if (automation_steps == 3) dialog.m_done = true;
    };
    run_modal(&dialog);
    EXPECT_EQ(dialog.m_frames, 3);
    ASSERT_EQ(during.size(), 3u);
    for (const screen_state& s : during) EXPECT_EQ(s, (screen_state{993, 0.0f, 0.0f, &dialog}));
    EXPECT_EQ(now(), before);
    // The old root stays active under the dialog (it only loses the keyboard focus);
    // the dialog is deactivated when the old root is given back.
    EXPECT_EQ(log, (event_log{"focus_lost base", "activated dialog", "deactivated dialog"}));
}

TEST_F(RunModal, WithoutTheHarnessTheLoopSkipsItsStepAndStillRunsDeferredCalls) {
    automation_allowed = false;
    counting_dialog dialog("dialog", &log);
    int deferred = 0;
    dialog.m_on_frame = [&](int frame) {
        // Nested frames leave deferred calls to whoever runs them: here, the loop.
        gui_post_deferred([&, frame] {
            ++deferred;
            if (frame == 2) dialog.m_done = true;
        });
    };
    run_modal(&dialog);
    EXPECT_EQ(automation_steps, 0);
    EXPECT_EQ(dialog.m_frames, 2);
    EXPECT_EQ(deferred, 2);
}

TEST_F(RunModal, ANestedRunGivesBackWhatItFoundAndSoDoesTheOuterOne) {
    const screen_state before = now();
    counting_dialog outer("outer", &log), inner("inner", &log);
    screen_state inside_inner{}, after_inner{}, outer_noted{};
    automation_step = [&] {
        if (gui_get_root_controller() == &inner) {
            inside_inner = now();
            inner.m_done = true;
            return;
        }
        // From the outer dialog: another screen mode, then a second question.
        MACIBM_set_screen_mode(994);
        outer_noted = now();
        run_modal(&inner);
        after_inner = now();
        outer.m_done = true;
    };
    run_modal(&outer);
    EXPECT_EQ(outer_noted, (screen_state{994, 590.0f, 370.0f, &outer}));
    EXPECT_EQ(inside_inner, (screen_state{994, 0.0f, 0.0f, &inner}));
    EXPECT_EQ(after_inner, outer_noted);
    EXPECT_EQ(now(), before);
    EXPECT_EQ(outer.m_frames, 1);
    EXPECT_EQ(inner.m_frames, 1);
}

TEST_F(RunModal, WithoutAPreviousRootTheDialogDoesNotStayTheRoot) {
    // With no previous root, the run leaves no root instead of keeping the dialog.
    gui_set_root_controller(nullptr, 1);
    counting_dialog dialog("dialog", &log);
    automation_step = [&] { dialog.m_done = true; };
    run_modal(&dialog);
    EXPECT_EQ(gui_get_root_controller(), nullptr);
}

TEST_F(RunModal, AQuitWhileTheDialogIsUpEndsItThroughItsQuitAnswerAndGivesEverythingBack) {
    const screen_state before = now();
    counting_dialog dialog("dialog", &log);
    automation_step = [&] {
        // A quit at step 2 makes the dialog answer once and end after two frames; step 10 would
        // end a loop that ignored it.
        if (automation_steps == 2) MACIBM_quit();
        if (automation_steps == 10) dialog.m_done = true;  // a loop that ignores the quit still ends
    };
    run_modal(&dialog);
    const bool quitting = MACIBM_is_quitting();
    // Read first, then reset, so later tests do not start quitting.
    MACIBM_reset_quit_for_tests();
    EXPECT_TRUE(quitting);
    EXPECT_EQ(dialog.m_quit_answers, 1);
    EXPECT_TRUE(dialog.m_done);
    EXPECT_EQ(dialog.m_frames, 2);
    EXPECT_EQ(now(), before);
}

TEST_F(RunModal, AQuitAlreadyUnderWayStillLetsTheDialogBeAnswered) {
    // A quit already under way before the run triggers no quit answer; the dialog runs its two
    // frames and ends normally.
    MACIBM_quit();
    counting_dialog dialog("dialog", &log);
    automation_step = [&] {
        if (automation_steps == 2) dialog.m_done = true;
    };
    run_modal(&dialog);
    MACIBM_reset_quit_for_tests();
    EXPECT_EQ(dialog.m_quit_answers, 0);
    EXPECT_EQ(dialog.m_frames, 2);
}

}  // namespace
