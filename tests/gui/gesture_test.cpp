/*
 * Tests the gesture layer of pointer dispatch: a swipe detector timed by simulated frame time, the
 * state transition table behind gui_gesture_request, arbitration between recognisers sharing a
 * pointer, the replay or flushing of input held while a recogniser waits on others, and the full
 * path from the mouse entry points through widgets. test_recognizer writes each callback into the
 * fixture's event log and runs lambdas that each test supplies, so tests assert on exact string
 * sequences. test_delegate answers arbitration questions with fixed flags. The active gesture set,
 * the pointer entries and the simulated time are global, so looping tests reset pointers or clear
 * the log before each row.
 */
#include <algorithm>
#include <functional>

#include "tests/gui/dispatch_probe.h"

namespace {

using gestures = dispatch_fixture;

// A recogniser that logs its calls and runs what the test gives it.
class test_recognizer : public gui_gesture_recognizer {
public:
    // Given a widget, the recogniser appends itself to that widget's m_gestures. The order matters
    // because a widget's recognisers join a press from the last registered to the first.
    test_recognizer(const std::string& name, event_log* log, gui_widget* w = nullptr) : m_name(name), m_log(log) {
        m_widget = w;
        if (w) w->m_gestures.push_back(this);
    }
    void press(const gui_pointer_event& e) override { step("press", e, m_on_press); }
    void drag(const gui_pointer_event& e) override { step("drag", e, m_on_drag); }
    void release(const gui_pointer_event& e) override { step("release", e, m_on_release); }
    // Unlike the other callbacks, cancel also logs the pointer number. This lets tests tell which
    // pointer a cancel came from; forgetting a widget cancels with position -1,-1.
    void cancel(const gui_pointer_event& e) override {
        m_log->push_back(printf_string("cancel %s %s p%d", m_name.c_str(), xy(e.x, e.y).c_str(), e.pointer));
    }
    // Both arguments are ignored. The DelegateAndAccepts test shows that a refusing recogniser has
    // already moved to state 1 when it is asked.
    bool accepts(bool, const gui_pointer_event&) override { return m_accepts; }
    void on_reset() override { m_log->push_back("reset " + m_name); }

    using action = std::function<void(test_recognizer&, const gui_pointer_event&)>;
    // The call is logged before the action runs, so any widget calls that the action's requests
    // cause appear after the line for the callback itself.
    void step(const char* what, const gui_pointer_event& e, const action& a) {
        m_log->push_back(printf_string("%s %s %s", what, m_name.c_str(), xy(e.x, e.y).c_str()));
        if (a) a(*this, e);
    }

    std::string m_name;
    event_log* m_log;
    bool m_accepts = true;
    action m_on_press, m_on_drag, m_on_release;
};

// The defaults allow beginning and receiving input but deny running together, which makes a
// running competitor block arbitration unless a row sets m_together.
class test_delegate : public gui_gesture_delegate {
public:
    bool should_begin(gui_gesture_recognizer*) override { return m_begin; }
    bool should_receive(gui_gesture_recognizer*, const gui_pointer_event&) override { return m_receive; }
    bool recognise_together(gui_gesture_recognizer*, gui_gesture_recognizer*) override { return m_together; }
    bool m_begin = true, m_receive = true, m_together = false;
};

// The result is discarded. Tests use this helper only to walk a recogniser through 0 -> 1 -> 2,
// which the transition table accepts.
void request(test_recognizer& r, int state) { gui_gesture_request(&r, state); }

TEST_F(gestures, SwipeDetector) {
    struct row {
        const char* what;
        float dx, dy;
        double dt;
        bool moved;
        float direction;
    } rows[] = {
        {"20 px in 0.05 s", 20, 0, 0.05, true, 90},
        {"10 px in 0.05 s", 10, 0, 0.05, false, 0},
        {"10 px after 0.2 s", 10, 0, 0.2, true, 90},
        {"5 px after 0.2 s", 5, 0, 0.2, false, 0},
        {"straight down", 0, -20, 0.05, true, 180},
        {"straight up", 0, 20, 0.05, true, 0},
        {"left", -20, 0, 0.05, true, 270},
        {"up and left", -20, 20, 0.05, true, 315},
        {"at exactly 0.1 s neither rule applies", 20, 0, 0.1, false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The clock is zeroed before begin, so the interval the detector measures is exactly r.dt.
        ktim().simulated_time = 0.0;
        gui_swipe_drag_gesture_detector d;
        d.begin(100, 200);
        ktim().simulated_time = r.dt;
        d.move(100 + r.dx, 200 + r.dy);
        EXPECT_EQ(d.m_moved, r.moved);
        if (r.moved) {
            EXPECT_NEAR(d.m_direction, r.direction, 1e-3);
        }
    }
}

TEST_F(gestures, SwipeDetectorTimesFromTheAccumulatedFrameTime) {
    ktim().simulated_time = 5.0;
    ktim().running_time = 900.0;  // not the clock it reads
    gui_swipe_drag_gesture_detector d;
    d.begin(0, 0);
    ktim().simulated_time = 5.05;
    d.move(10, 0);
    EXPECT_FALSE(d.m_moved);
    EXPECT_EQ(d.m_current_x, 10.0f);
    // The position is unchanged but 0.2 s have passed since begin, so the interval runs from begin
    // and not from the previous move.
    ktim().simulated_time = 5.2;
    d.move(10, 0);
    EXPECT_TRUE(d.m_moved);
    // Once moved, later positions are not looked at.
    d.move(0, -50);
    EXPECT_EQ(d.m_current_x, 10.0f);
    EXPECT_NEAR(d.m_direction, 90.0f, 1e-3);
    d.end();
    EXPECT_FALSE(d.m_moved);
    d.begin(0, 0);
    // 30 px up in 0.01 s meets the under-0.1 s rule.
    ktim().simulated_time = 5.21;
    d.move(0, 30);
    EXPECT_TRUE(d.m_moved);
    d.cancel();
    EXPECT_FALSE(d.m_moved);
}

TEST_F(gestures, TransitionTable) {
    struct row {
        int from, to;
        bool answer;
        int state;
    } rows[] = {
        {0, 1, false, 1}, {1, 2, false, 2}, {2, 5, true, 5},  {2, 7, false, 7}, {5, 7, false, 7},
        {2, 3, true, 3},  {3, 4, true, 4},  {3, 6, true, 6},  {3, 5, true, 5},  {4, 4, true, 4},
        {4, 6, true, 6},  {4, 5, true, 5},  {1, 3, false, 1}, {0, 5, false, 0}, {3, 2, false, 3},
        {7, 0, false, 7}, {6, 7, false, 6}, {5, 5, false, 5},
    };
    for (const row& r : rows) {
        // Each row uses a fresh recogniser with no widget, no delegate and no pointer, so only the
        // table decides.
        test_recognizer g("g", &log);
        g.m_state = r.from;
        EXPECT_EQ(gui_gesture_request(&g, r.to), r.answer) << r.from << " -> " << r.to;
        EXPECT_EQ(g.m_state, r.state) << r.from << " -> " << r.to;
        // A transition that took place makes the recogniser active.
        const bool joined = gui_active_gestures().count(&g) != 0;
        EXPECT_EQ(joined, r.answer || r.state != r.from) << r.from << " -> " << r.to;
    }
}

TEST_F(gestures, Arbitration) {
    // Pointer 0 pressed over front, then g's widget, then back; g and another
    // recogniser take part in the press.
    struct row {
        const char* what;
        int other_state;
        bool g_together, other_together, g_begin;
        bool front_allows, own_allows, back_allows;
        int wanted;
        bool answer;
        int state;
    } rows[] = {
        {"another has changed, nobody runs together", 4, false, false, true, true, true, true, 3, false, 7},
        {"the same for recognised", 4, false, false, true, true, true, true, 5, false, 7},
        {"g's delegate runs together", 4, true, false, true, true, true, true, 3, true, 3},
        {"the other's delegate runs together", 5, false, true, true, true, true, true, 3, true, 3},
        {"the other is only possible", 2, false, false, true, true, true, true, 3, true, 3},
        {"should_begin refuses", 0, false, false, false, true, true, true, 3, false, 7},
        {"a widget in front refuses", 0, false, false, true, false, true, true, 3, false, 7},
        {"its own widget refuses", 0, false, false, true, true, false, true, 5, false, 7},
        {"a widget behind does not count", 0, false, false, true, true, true, false, 3, true, 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Pointer lists from the previous row still name recognisers and probes that were
        // destroyed when that row ended.
        gui_reset_pointers();
        probe front("front", nullptr, {}, &log), own("own", nullptr, {}, &log), back("back", nullptr, {}, &log);
        front.m_allows_gestures = r.front_allows;
        own.m_allows_gestures = r.own_allows;
        back.m_allows_gestures = r.back_allows;
        test_recognizer g("g", &log, &own), other("other", &log, &back);
        test_delegate gd, od;
        gd.m_together = r.g_together;
        gd.m_begin = r.g_begin;
        od.m_together = r.other_together;
        g.m_delegate = &gd;
        other.m_delegate = &od;
        g.m_state = 2;
        other.m_state = r.other_state;
        gui_pointer(0)->press_list = {&front, &own, &back};
        gui_pointer(0)->gestures = {&g, &other};
        EXPECT_EQ(gui_gesture_request(&g, r.wanted), r.answer);
        EXPECT_EQ(g.m_state, r.state);
    }
}

// Pointer 1 carries a refusing widget and a competitor at state 4, either of which would block. g
// is only on pointer 0, so 2 -> 3 succeeds.
TEST_F(gestures, ArbitrationLooksOnlyAtPointersHoldingTheRecogniser) {
    probe own("own", nullptr, {}, &log), refusing("refusing", nullptr, {}, &log);
    refusing.m_allows_gestures = false;
    test_recognizer g("g", &log, &own), other("other", &log);
    g.m_state = 2;
    other.m_state = 4;
    // Pointer 1 has a refusing widget and a running recogniser, but g is not on it.
    gui_pointer(1)->press_list = {&refusing};
    gui_pointer(1)->gestures = {&other};
    gui_pointer(0)->press_list = {&own};
    gui_pointer(0)->gestures = {&g};
    EXPECT_TRUE(gui_gesture_request(&g, 3));
    EXPECT_EQ(g.m_state, 3);
}

// a goes to 2 and is then failed. b and free_one have their held input replayed to w, each on its
// own m_pointer with its kinds. waits_on_c keeps its input because c, at state 1, still runs.
TEST_F(gestures, FailureReplaysTheInputThatWaited) {
    probe w("w", nullptr, {}, &log);
    test_recognizer a("a", &log), b("b", &log, &w), c("c", &log), free_one("free", &log, &w);
    b.m_pointer = 1;
    b.m_required = {&a};
    b.m_state = 1;
    request(a, 1);
    request(a, 2);
    // b waits on a; c still runs, so one that also waits on c keeps its input.
    gui_active_gestures().insert(&b);
    b.hold(0, at(1, 2));
    b.hold(1, at(3, 4));
    test_recognizer waits_on_c("waits_on_c", &log, &w);
    waits_on_c.m_required = {&a, &c};
    c.m_state = 1;
    gui_active_gestures().insert(&waits_on_c);
    waits_on_c.hold(1, at(9, 9));
    free_one.m_pointer = 0;
    free_one.m_state = 2;
    gui_active_gestures().insert(&free_one);
    free_one.hold(2, at(5, 6));
    log.clear();
    // Failing returns false yet leaves a at 7, matching the 2 -> 7 row of the table.
    EXPECT_FALSE(gui_gesture_request(&a, 7));
    EXPECT_EQ(a.m_state, 7);
    // The set is walked by address, so compare what each widget call said, not their order.
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (event_log{"gesture w p0 k2 5,6", "gesture w p1 k0 1,2", "gesture w p1 k1 3,4"}));
    EXPECT_TRUE(b.m_held.empty());
    EXPECT_TRUE(free_one.m_held.empty());
    EXPECT_EQ(waits_on_c.m_held.size(), 1u);
}

// Failing g resets the recogniser that had finished (state 5) at once and drops it from the active
// set. g itself stays at 7 until gui_gesture_reset_finished. held, at 6 and still holding input,
// is neither reset nor removed.
TEST_F(gestures, FailedRecogniserIsResetByTheNextReset) {
    test_recognizer g("g", &log), done("done", &log), held("held", &log);
    request(g, 1);
    request(g, 2);
    done.m_state = 5;
    gui_active_gestures().insert(&done);
    held.m_state = 6;
    held.hold(1, at(0, 0));
    held.m_required = {&done};  // done is not failed: held keeps its input
    gui_active_gestures().insert(&held);
    log.clear();
    gui_gesture_request(&g, 7);
    EXPECT_EQ(log, (event_log{"reset done"}));
    EXPECT_EQ(g.m_state, 7);
    EXPECT_EQ(done.m_state, 0);
    EXPECT_EQ(gui_active_gestures().count(&done), 0u);
    gui_gesture_reset_finished();
    EXPECT_EQ(g.m_state, 0);
    EXPECT_EQ(held.m_state, 6);  // still holding input
    EXPECT_EQ(gui_active_gestures().count(&held), 1u);
}

TEST_F(gestures, ReplayFlushesCompetitors) {
    // r replays a record; t holds input and waits on a recogniser that is running.
    struct row {
        const char* what;
        int kind;
        int t_state;
        bool t_gives_up_by_failing;
        int state_after;
        bool told;
    } rows[] = {
        {"possible: fails", 0, 2, false, 7, false},
        {"began: cancelled and told", 3, 3, false, 6, true},
        {"changed: cancelled and told", 0, 4, false, 6, true},
        {"began, giving up by failing: no 3 -> 7 row", 0, 3, true, 3, false},
        {"recognised: no 5 -> 6 row", 0, 5, false, 5, false},
    };
    for (const row& rw : rows) {
        SCOPED_TRACE(rw.what);
        log.clear();
        probe w("w", nullptr, {}, &log), tw("tw", nullptr, {}, &log);
        test_recognizer r("r", &log, &w), running("running", &log), tracking("tracking", &log);
        test_recognizer t("t", &log, &tw), bystander("bystander", &log, &tw);
        running.m_state = 4;
        tracking.m_state = 1;
        t.m_state = rw.t_state;
        t.m_pointer = 1;
        t.m_give_up_fails = rw.t_gives_up_by_failing;
        t.m_required = {&running};
        t.hold(1, at(0, 0));
        // Waits on one that is neither running nor finished: neither flushed nor replayed.
        bystander.m_state = 2;
        bystander.m_required = {&tracking};
        bystander.hold(1, at(0, 0));
        gui_active_gestures().insert(&t);
        gui_active_gestures().insert(&bystander);
        // The kind-1 record is held first, so the log shows it delivered before any flush effect.
        r.hold(1, at(7, 7));  // kind 1 flushes nothing
        r.hold(rw.kind, at(8, 8));
        gui_gesture_replay(&r);
        const std::string k = printf_string("gesture w p0 k%d 8,8", rw.kind);
        if (rw.told)
            EXPECT_EQ(log, (event_log{"gesture w p0 k1 7,7", "gesture_cancelled tw p1", k}));
        else
            EXPECT_EQ(log, (event_log{"gesture w p0 k1 7,7", k}));
        EXPECT_EQ(t.m_state, rw.state_after);
        EXPECT_TRUE(t.m_held.empty());
        EXPECT_TRUE(r.m_held.empty());
        EXPECT_EQ(bystander.m_held.size(), 1u);
        EXPECT_EQ(bystander.m_state, 2);
    }
}

// Erasing an element not yet reached skips it, and erasing the current one is allowed. Elements
// inserted during the walk are not visited, whether they sort before (0) or after (6), so only 1,
// 2 and 4 are seen.
TEST_F(gestures, SafeSetIteratorSkipsWhatLeftAndIgnoresWhatCame) {
    std::set<int> live{1, 2, 3, 4, 5};
    std::vector<int> seen;
    for (safe_set_iterator<int> it(live); !it.done(); it.advance()) {
        seen.push_back(*it);
        if (*it == 1) live.erase(3);
        if (*it == 2) {
            live.erase(2);  // the current one may go
            live.insert(0);
            live.insert(6);
        }
        if (*it == 4) live.erase(5);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 4}));
    std::set<int> empty;
    safe_set_iterator<int> none(empty);
    EXPECT_TRUE(none.done());
}

// A widget tree with recognisers, driven through the pointer entries.
TEST_F(gestures, BeginningOnThePressTakesIt) {
    probe* root = make_screen();
    auto* button = new probe("button", root, {100, 100, 200, 140}, &log, 0, 7);
    button->m_down = gui_handled;
    test_recognizer g("g", &log, button);
    // Reaching 5 inside the press consumes it. The button's own down handler never runs, the press
    // returns 0 and nothing captures the pointer.
    g.m_on_press = [](test_recognizer& r, const gui_pointer_event&) {
        gui_gesture_request(&r, 2);
        gui_gesture_request(&r, 5);
    };
    EXPECT_EQ(gui_mouse_button(at(150, 120), 1), 0);
    EXPECT_EQ(log, (event_log{"press g 150,120"}));
    EXPECT_EQ(gui_pointer(0)->capture, nullptr);
    EXPECT_EQ(g.m_state, 5);
    log.clear();
    // On release the recognised g gets no release call, only a reset, and the pointer's recogniser
    // list is emptied.
    EXPECT_EQ(gui_mouse_released(at(150, 120)), 1);
    EXPECT_EQ(log, (event_log{"reset g"}));  // recognised is no longer offered input, only reset
    EXPECT_EQ(g.m_state, 0);
    EXPECT_TRUE(gui_pointer(0)->gestures.empty());
}

TEST_F(gestures, BeginningOnADragTakesTheCaptureWithoutTheController) {
    probe* root = make_screen();
    auto* button = new probe("button", root, {100, 100, 200, 140}, &log, 0, 7);
    button->m_down = gui_handled;
    test_recognizer g("g", &log, button), later("later", &log, root);
    g.m_on_press = [](test_recognizer& r, const gui_pointer_event&) { gui_gesture_request(&r, 2); };
    g.m_on_drag = [](test_recognizer& r, const gui_pointer_event& e) {
        // The drag at 115 stays above 110 and leaves g possible. The drag at 105 makes g begin.
        if (e.y < 110) gui_gesture_request(&r, 3);
    };
    EXPECT_EQ(gui_mouse_button(at(150, 120), 1), 0);
    // Joined deepest widget first; later stays tracking and so is not offered drags.
    EXPECT_EQ(gui_pointer(0)->gestures, (std::vector<gui_gesture_recognizer*>{&g, &later}));
    EXPECT_EQ(log, (event_log{"press g 150,120", "press later 150,120", "down button 150,120 p0 #1",
                              "screen captured 7"}));
    log.clear();
    EXPECT_EQ(gui_mouse_dragged(at(150, 115)), 0);
    // The button still receives the drag, and later, still tracking, has left the pointer's list.
    EXPECT_EQ(log, (event_log{"drag g 150,115", "drag button 150,115 p0"}));
    EXPECT_EQ(gui_pointer(0)->gestures, (std::vector<gui_gesture_recognizer*>{&g}));
    log.clear();
    EXPECT_EQ(gui_mouse_dragged(at(150, 105)), 1);
    // g beginning mid-drag cancels the button instead of sending it the drag, and the entry
    // returns 1.
    EXPECT_EQ(log, (event_log{"drag g 150,105", "cancel button p0"}));
    EXPECT_EQ(g.m_state, 3);
    log.clear();
    g.m_on_release = [](test_recognizer& r, const gui_pointer_event&) { gui_gesture_request(&r, 5); };
    EXPECT_EQ(gui_mouse_released(at(150, 100)), 1);
    EXPECT_EQ(log, (event_log{"release g 150,100", "reset g"}));
    EXPECT_EQ(later.m_state, 1);  // tracking is not finished: it stays for the next press
}

TEST_F(gestures, DelegateAndAcceptsKeepRecognisersOut) {
    probe* root = make_screen();
    test_recognizer deaf("deaf", &log, root), picky("picky", &log, root), keen("keen", &log, root);
    test_delegate no;
    no.m_receive = false;
    deaf.m_delegate = &no;
    picky.m_accepts = false;
    // No recogniser took the press, so root's down runs and the entry returns 1.
    EXPECT_EQ(gui_mouse_button(at(10, 10), 1), 1);
    // Recognisers of one widget join from the last to the first.
    EXPECT_EQ(log, (event_log{"press keen 10,10", "down root 10,10 p0 #1"}));
    EXPECT_EQ(gui_pointer(0)->gestures, (std::vector<gui_gesture_recognizer*>{&keen}));
    // A delegate that refuses to receive keeps deaf at 0. picky reached 1 but is not in the
    // pointer's list.
    EXPECT_EQ(deaf.m_state, 0);
    EXPECT_EQ(picky.m_state, 1);  // requested tracking before it refused
}

TEST_F(gestures, ForgettingAWidgetCancelsOrDropsItsRecognisers) {
    for (const bool notify : {true, false}) {
        SCOPED_TRACE(notify);
        gui_reset_pointers();
        log.clear();
        probe* root = make_screen();
        auto* button = new probe("button", root, {100, 100, 200, 140}, &log, 0, 7);
        test_recognizer possible("possible", &log, button), done("done", &log, button);
        possible.m_on_press = [](test_recognizer& r, const gui_pointer_event&) { gui_gesture_request(&r, 2); };
        // done passes 2 -> 3 -> 6 during the press and so sits at 6 when the widget is forgotten.
        done.m_on_press = [](test_recognizer& r, const gui_pointer_event&) {
            gui_gesture_request(&r, 2);
            gui_gesture_request(&r, 3);
            gui_gesture_request(&r, 6);
        };
        gui_mouse_button(at(150, 120), 1);
        log.clear();
        // Either way the pointer's list is emptied. Only with notify is the finished one reset and
        // the possible one cancelled.
        gui_forget_widget(button, notify);
        EXPECT_TRUE(gui_pointer(0)->gestures.empty());
        if (notify) {
            // Walked in list order: done joined first (last of the widget's recognisers).
            EXPECT_EQ(log, (event_log{"reset done", "cancel possible -1,-1 p0"}));
            EXPECT_EQ(done.m_state, 0);
        } else {
            EXPECT_TRUE(log.empty());
            EXPECT_EQ(done.m_state, 6);
        }
        // The recognisers are locals that end with this iteration, so the button must not keep
        // pointers to them.
        button->m_gestures.clear();
    }
}

}  // namespace
