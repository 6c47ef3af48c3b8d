/*
 * Checks the per-frame loop: deferred calls and deletions at the end of a frame, nested frames,
 * timers, layout passes that carry over, switching the root controller, the update order with its
 * checkpoints and frame counter, and the application frame with its sleep-based pacing and screen
 * modes. Time comes from ktim().running_time and smoothed_frame_duration, which the tests set by
 * hand before each call. Host work goes through hooks that the tests replace with loggers; since
 * these hooks, the checkpoint list and the modal flag are global, the fixture restores them after
 * every test.
 */
#include <memory>

#include "core/GUI/gui_app_frame.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/UTL_trace.h"
#include "core/ui/ktim.h"
#include "core/utils/printf_string.h"
#include "tests/gui/gui_test_util.h"

namespace {

// Clears the running time before each test and, after the base teardown, restores the modal flag,
// the checkpoint switch and list, the app frame hooks and the root switch hook, all global state
// that would otherwise carry into the next test.
class FrameTest : public gui_fixture {
protected:
    void SetUp() override { ktim().running_time = 0; }
    void TearDown() override {
        gui_fixture::TearDown();
        MACIBM_set_modal_frame_flag(false);
        perf_checkpoint_set_switch(0);
        perf_checkpoints().clear();
        gui_get_app_frame_hooks() = gui_default_app_frame_hooks();
        MACIBM_root_switch_hook = nullptr;
    }
};

// A deferred call posted while the queue runs still runs in the same gui_end_frame, after the
// calls already queued; the second end of frame finds the queue empty.
TEST_F(FrameTest, DeferredCallsQueuedByDeferredCallsRunInTheSamePass) {
    std::vector<std::string> ran;
    gui_post_deferred([&] {
        ran.push_back("first");
        gui_post_deferred([&] { ran.push_back("queued by first"); });
    });
    gui_post_deferred([&] { ran.push_back("second"); });
    EXPECT_TRUE(ran.empty());
    gui_end_frame();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "queued by first"}));
    gui_end_frame();
    EXPECT_EQ(ran.size(), 3u);
}

TEST_F(FrameTest, NestedFramesPostponeDeferredWorkAndDeletions) {
    event_log log;
    test_controller root("root", &log);
    gui_set_root_controller(&root, 0);
    // Between gui_frame_enter and gui_frame_leave the frame is nested: will_delete runs at once,
    // but the delete itself and the deferred call wait.
    gui_frame_enter();
    gui_do_frame({0, 0, 10, 10});
    gui_widget_controller::delete_later(new test_controller("doomed", &log));
    gui_post_deferred([&] { log.push_back("deferred"); });
    gui_end_frame();
    gui_frame_leave();
    EXPECT_EQ(log, (event_log{"activated root", "update root", "will_delete doomed", "post_frame root"}));
    log.clear();
    // The deferred call runs here, while the deletion waits for the next outer frame's end, after
    // post_frame.
    gui_run_deferred();  // the modal loop's own call
    EXPECT_EQ(log, (event_log{"deferred"}));
    log.clear();
    gui_do_frame({0, 0, 10, 10});
    gui_end_frame();
    EXPECT_EQ(log, (event_log{"update root", "post_frame root", "delete doomed"}));
}

TEST_F(FrameTest, TimersKeepTheirRateAfterAStall) {
    struct counting_timer : gui_timer {
        using gui_timer::gui_timer;
        void fire() override { ++fired; }
        int fired = 0;
    };
    // A timer with a period of 0.5, started at time 0.
    counting_timer t(0.5f);
    gui_start_timer(&t);
    ktim().running_time = 100;
    gui_start_timer(&t);  // already running: its start time stays
    EXPECT_EQ(t.m_last_fire, 0.0f);
    ktim().running_time = 2.0;
    // With the last fire at 0 and period 0.5, each run fires at most once and moves the due time
    // on by one period, so after the stall the timer catches up 0.5, 1.0, 1.5, 2.0 over four
    // frames and then waits for 2.5 rather than restarting its rate from 2.09.
    struct row {
        double now;
        int fired_total;
    } frames[] = {{2.0, 1}, {2.03, 2}, {2.06, 3}, {2.09, 4}, {2.12, 4}, {2.5, 5}, {2.55, 5}};
    for (const row& f : frames) {
        ktim().running_time = f.now;
        gui_run_timers();
        EXPECT_EQ(t.fired, f.fired_total) << f.now;
    }
    // Not during a modal frame.
    ktim().running_time = 10;
    // During a modal frame gui_do_frame skips the timers; the next plain frame fires once more.
    MACIBM_set_modal_frame_flag(true);
    gui_do_frame({});
    EXPECT_EQ(t.fired, 5);
    MACIBM_set_modal_frame_flag(false);
    gui_do_frame({});
    EXPECT_EQ(t.fired, 6);
    // Stopping returns 1 for a running timer and 0 once it is stopped, and a stopped timer no
    // longer fires.
    EXPECT_EQ(gui_stop_timer(&t), 1);
    EXPECT_EQ(gui_stop_timer(&t), 0);
    gui_run_timers();
    EXPECT_EQ(t.fired, 6);
    // A timer that stops and destroys itself as it fires.
    struct one_shot : gui_timer {
        explicit one_shot(int* n) : gui_timer(0.1f), count(n) {}
        void fire() override {
            ++*count;
            delete this;
        }
        int* count;
    };
    int shots = 0;
    // one_shot deletes itself inside fire; the second run must not reach it, so shots stays at 1.
    gui_start_timer(new one_shot(&shots));
    ktim().running_time = 20;
    gui_run_timers();
    gui_run_timers();
    EXPECT_EQ(shots, 1);
}

TEST_F(FrameTest, LayoutPassResumesOnTheNextFrame) {
    test_controller c("c");
    auto* root = new test_widget("root", nullptr);
    auto* restless = new test_widget("restless", root);
    auto* calm = new test_widget("calm", root);
    // remarks starts at 1, so restless invalidates its own layout during its first layout only.
    int remarks = 1;
    restless->m_on_layout = [&] {
        if (remarks-- > 0) gui_invalidate(restless, gui_dirty_layout);
    };
    c.set_root_widget(root);
    gui_set_root_controller(&c, 0);
    const gui_rect window{0, 0, 200, 100};
    // The first frame lays the root out to the window and each child once, leaving restless's new
    // request pending rather than looping on it.
    gui_do_frame(window);
    EXPECT_EQ(root->m_bounds, window);
    EXPECT_EQ(restless->m_layouts, 1);
    EXPECT_EQ(calm->m_layouts, 1);
    EXPECT_EQ(restless->m_dirty & 1, 1);
    EXPECT_EQ(root->m_dirty & 2, 2);  // left set: the next frame continues
    // The next frame resumes with restless alone; calm is not laid out again and the dirty bits
    // clear.
    gui_do_frame(window);
    EXPECT_EQ(restless->m_layouts, 2);
    EXPECT_EQ(calm->m_layouts, 1);
    EXPECT_EQ(root->m_dirty & 3, 0);
    gui_do_frame(window);  // nothing changed: the root only
    EXPECT_EQ(root->m_layouts, 1);
    EXPECT_EQ(restless->m_layouts, 2);
}

TEST_F(FrameTest, SettingTheRootController) {
    event_log log;
    test_controller a("a", &log), b("b", &log), modal("modal", &log);
    // Each row installs a controller with a mode and lists the events expected; in every row the
    // focus root follows the root controller, and installing the same controller again logs
    // nothing.
    struct row {
        const char* what;
        test_controller* c;
        int mode;
        event_log expected;
    } rows[] = {
        {"first root", &a, 0, {"activated a"}},
        {"the same again: nothing at all", &a, 0, {}},
        {"mode 0 deactivates the old one", &b, 0, {"deactivated a", "focus_lost a", "activated b"}},
        {"mode 1 leaves the old one active", &modal, 1, {"focus_lost b", "activated modal"}},
        {"mode 2 does not activate", &b, 2, {"deactivated modal", "focus_lost modal"}},
        {"none", nullptr, 0, {"deactivated b", "focus_lost b"}},
    };
    for (const row& r : rows) {
        log.clear();
        gui_set_root_controller(r.c, r.mode);
        EXPECT_EQ(log, r.expected) << r.what;
        EXPECT_EQ(gui_get_root_controller(), r.c) << r.what;
        EXPECT_EQ(gui_focus_root(), r.c) << r.what;
    }
}

TEST_F(FrameTest, UpdateOrderAndCheckpoints) {
    event_log log;
    test_controller root("root", &log);
    auto* kept = new test_controller("kept", &log);
    auto* removed = new test_controller("removed", &log);
    gui_widget_controller::add_child_controller(&root, kept, true, nullptr);
    gui_widget_controller::add_child_controller(&root, removed, true, nullptr);
    // On the first update the root detaches removed and schedules its deletion, so removed is
    // deactivated and told will_delete before kept updates, and the actual delete comes at
    // gui_end_frame after both post_frame calls.
    root.m_on_update = [&] {
        if (removed) {
            gui_widget_controller::detach_child_controller(&root, removed, true, nullptr);
            gui_widget_controller::delete_later(removed);
            removed = nullptr;
        }
    };
    // Mode 2 installs the root without activating it, so the log holds no activation.
    gui_set_root_controller(&root, 2);
    perf_checkpoint_set_switch(1);
    perf_checkpoints().clear();
    // The counter is a uint8_t, so each frame adds one modulo 256.
    const uint8_t counter = gui_frame_counter();
    gui_do_frame({0, 0, 10, 10});
    EXPECT_EQ(log, (event_log{"update root", "deactivated removed", "will_delete removed", "update kept"}));
    EXPECT_EQ(perf_checkpoints(), (perf_checkpoint_list{"widgets2 0", "widgets3 0", "widgets5 0", "widgets6 0",
                                                         "widgets7 0", "widgets8 0"}));
    EXPECT_EQ(gui_frame_counter(), static_cast<uint8_t>(counter + 1));
    log.clear();
    gui_end_frame();
    EXPECT_EQ(log, (event_log{"post_frame root", "post_frame kept", "delete removed"}));
    // Without a root controller the frame still counts and checks in.
    gui_set_root_controller(nullptr, 1);
    perf_checkpoints().clear();
    // 256 frames bring the counter back round to counter + 1.
    for (int i = 0; i < 256; ++i) gui_do_frame({});
    EXPECT_EQ(gui_frame_counter(), static_cast<uint8_t>(counter + 1));  // wrapped
    // Only the first empty frame's entries are compared.
    perf_checkpoints().resize(3);
    EXPECT_EQ(perf_checkpoints(), (perf_checkpoint_list{"widgets2 0", "widgets3 0", "widgets8 0"}));
}

// The application's frame, with the host's sleep, bounds and matrices recorded.
event_log* app_calls = nullptr;

TEST_F(FrameTest, ApplicationFrame) {
    event_log calls;
    // The hook lambdas capture nothing, so they reach the log through the global app_calls.
    app_calls = &calls;
    gui_app_frame_hooks& h = gui_get_app_frame_hooks();
    h.sleep_ms = [](int ms) { app_calls->push_back("sleep " + std::to_string(ms)); };
    // The visible bounds differ from the main window: ortho uses the main window, draw_tree gets
    // both, and the root widget is sized to the visible bounds.
    h.visible_bounds = [](gui_rect& r) { r = {-100, 0, 800, 600}; };
    h.main_window_bounds = [](gui_rect& r) { r = {0, 0, 800, 600}; };
    h.push_matrices = [] { app_calls->push_back("push"); };
    h.ortho = [](double l, double r, double b, double t, double n, double f) {
        app_calls->push_back(printf_string("ortho %g %g %g %g %g %g", l, r, b, t, n, f));
    };
    h.load_identity = [] { app_calls->push_back("identity"); };
    h.draw_tree = [](const gui_rect& w, const gui_rect& v) {
        app_calls->push_back(printf_string("draw %d %d %d %d / %d %d %d %d", w.left, w.bottom, w.right, w.top, v.left,
                                           v.bottom, v.right, v.top));
    };
    h.pop_matrices = [] { app_calls->push_back("pop"); };
    test_controller c("c");
    c.set_root_widget(new test_widget("root", nullptr));
    c.m_on_update = [&] { calls.push_back("update"); };
    gui_set_root_controller(&c, 0);
    gui_post_deferred([&] { calls.push_back("deferred"); });
    // Each row sets the smoothed frame duration and the sleep expected before the frame: 0.010
    // sleeps 23 ms and 0 sleeps 33, so the sleep fills up to 33 ms, and 0.029 sleeps 4, while
    // 0.030 and 0.2 sleep not at all.
    struct row {
        float smoothed;
        const char* sleep;  // null: no sleep
    } rows[] = {{0.010f, "sleep 23"}, {0.0f, "sleep 33"}, {0.029f, "sleep 4"}, {0.030f, nullptr}, {0.2f, nullptr}};
    for (const row& r : rows) {
        calls.clear();
        // Resetting the pacing before each row makes each sleep depend on that row's smoothed
        // duration only.
        gui_app_frame_reset_pacing();
        ktim().smoothed_frame_duration = r.smoothed;
        draw_frame();
        event_log expected;
        if (r.sleep) expected.push_back(r.sleep);
        expected.insert(expected.end(), {"update", "push", "ortho 0 800 0 600 -1 1", "identity", "draw 0 0 800 600 / -100 0 800 600", "pop"});
        // The deferred call runs after pop in the first frame only; later frames find the queue
        // empty.
        if (r.smoothed == 0.010f) expected.push_back("deferred");
        EXPECT_EQ(calls, expected) << r.smoothed;
    }
    EXPECT_EQ(c.m_root_widget->m_bounds, (gui_rect{-100, 0, 800, 600}));
    app_calls = nullptr;
}

// The clock's smoothed frame time counts the frame's own sleep: the cap must still
// settle at about 30 frames a second, not near 57.
int paced_sleep_ms = 0;

TEST_F(FrameTest, PacingSettlesAtThirtyFramesASecond) {
    gui_app_frame_hooks& h = gui_get_app_frame_hooks();
    // Captureless like the hooks above, so the chosen sleep is kept in the global paced_sleep_ms.
    h.sleep_ms = [](int ms) { paced_sleep_ms = ms; };
    h.visible_bounds = [](gui_rect& r) { r = {0, 0, 800, 600}; };
    h.main_window_bounds = [](gui_rect& r) { r = {0, 0, 800, 600}; };
    // The matrix hooks are cleared, as only the sleep is observed here.
    h.push_matrices = nullptr;
    h.ortho = nullptr;
    h.load_identity = nullptr;
    h.pop_matrices = nullptr;
    gui_app_frame_reset_pacing();
    for (double work : {0.002, 0.010, 0.025}) {
        float t = static_cast<float>(work);
        double total = 0;
        const int frames = 300;
        for (int i = 0; i < frames; ++i) {
            ktim().smoothed_frame_duration = t;
            paced_sleep_ms = 0;
            draw_frame();
            // A frame's interval is its work plus the sleep it chose.
            const double interval = work + paced_sleep_ms / 1000.0;
            // The first 100 frames are left out so the smoothing can settle.
            if (i >= 100) total += interval;
            // Models the clock: the next smoothed duration takes 0.125 of this interval, sleep
            // included, so a cap that ignored its own sleep would settle well above 30 frames a
            // second.
            t = 0.875f * t + 0.125f * static_cast<float>(interval);
        }
        EXPECT_NEAR(total / (frames - 100), 0.033, 0.0015) << "work " << work;
    }
}

// The screen modes reach the root controller through the host's hook.
test_controller* app_root = nullptr;

TEST_F(FrameTest, ScreenModesSwitchTheRootThroughTheHostsHook) {
    event_log log;
    test_controller mgr("mgr", &log);
    app_root = &mgr;
    // Mode 0 maps to app_root, mode 994 keeps the current root, and any other mode clears it;
    // root_switch goes on as the gui_set_root_controller mode.
    MACIBM_root_switch_hook = [](int mode, int root_switch) {
        gui_widget_controller* c = mode == 0 ? app_root : mode == 994 ? gui_get_root_controller() : nullptr;
        gui_set_root_controller(c, root_switch);
    };
    struct row {
        int mode, root_switch;
        gui_widget_controller* root;
        event_log expected;
    } rows[] = {
        {0, 0, &mgr, {"activated mgr"}},
        {994, 0, &mgr, {}},
        {-1, 0, nullptr, {"deactivated mgr", "focus_lost mgr"}},
        {0, 2, &mgr, {}},
    };
    // Mode 0 activates mgr, 994 reinstalls it with no events, -1 clears it, and mode 0 with switch
    // 2 installs mgr without activation; the screen mode is recorded every time.
    for (const row& r : rows) {
        log.clear();
        MACIBM_set_screen_mode(r.mode, r.root_switch);
        EXPECT_EQ(gui_get_root_controller(), r.root) << r.mode;
        EXPECT_EQ(MACIBM_screen().screen_mode, r.mode);
        EXPECT_EQ(log, r.expected) << r.mode;
    }
    // Returns the screen to mode 0 while the hook can still find mgr through app_root.
    MACIBM_set_screen_mode(0);
    app_root = nullptr;
}

}  // namespace
