/*
 * Drives the toolkit's pointer and key dispatch entry points against trees of probe widgets built
 * by the dispatch fixture. After each step it checks two things: the ordered event log that the
 * probes and screen controller write, and the per-pointer state read back through gui_pointer
 * (capture, press_list and press position). Each test builds a tree under make_screen, picks which
 * probe handlers answer gui_handled, then feeds presses, drags, releases, wheel, move, tooltip and
 * hit-test calls at chosen points. An entry returning 0 means a widget took the event; 1 means
 * nothing did and the host may use it. Pointer state outlives each call, so table-driven tests
 * reset the log, and usually the pointers, before every row.
 */
#include <memory>

#include "core/GUI/gui_commander.h"
#include "tests/gui/dispatch_probe.h"

namespace {

using dispatch = dispatch_fixture;

// Both rows press inside the button at 150,120, drag, then release at the drag point. The screen
// controller hears the capture and release of id 7 either way, but it logs "run" only when the
// release lies inside the button's 100..200 x range: 160 is inside and 250 is not.
TEST_F(dispatch, PressCapturesDragMovesReleaseClicks) {
    struct row {
        const char* what;
        float drag_x, drag_y;
        event_log expected;
    } rows[] = {
        {"released inside",
         160,
         125,
         {"down button 150,120 p0 #1", "screen captured 7", "drag button 160,125 p0", "up button 160,125 p0",
          "screen run 7", "screen released 7"}},
        {"dragged off before the release",
         250,
         125,
         {"down button 150,120 p0 #1", "screen captured 7", "drag button 250,125 p0", "up button 250,125 p0",
          "screen released 7"}},
    };
    // Static so the lambda, which captures nothing, can count the key-focus clears; each row
    // expects exactly one.
    static int cleared;
    gui_get_dispatch_hooks().key_focus_clear = [] { ++cleared; };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        cleared = 0;
        log.clear();
        // Without this one-second step, the second row's press at the same spot would follow the
        // first within the 0.5 s double-click time and log #2 instead of #1.
        ktim().running_time = ktim().running_time + 1.0;  // not a double click
        probe* root = make_screen();
        auto* button = new clicker("button", root, {100, 100, 200, 140}, &log, 0, 7);
        button->m_down = gui_handled;
        EXPECT_EQ(gui_mouse_button(at(150, 120), 1), 0);
        EXPECT_EQ(gui_pointer(0)->capture, button);
        // The press list runs from the deepest widget under the press up to the root, and the
        // release empties it again.
        EXPECT_EQ(gui_pointer(0)->press_list, (std::vector<gui_widget*>{button, root}));
        EXPECT_EQ(gui_mouse_dragged(at(r.drag_x, r.drag_y)), 0);
        EXPECT_EQ(gui_mouse_released(at(r.drag_x, r.drag_y)), 0);
        EXPECT_EQ(gui_pointer(0)->capture, nullptr);
        EXPECT_TRUE(gui_pointer(0)->press_list.empty());
        EXPECT_EQ(log, r.expected);
        EXPECT_EQ(cleared, 1);
    }
    gui_get_dispatch_hooks().key_focus_clear = nullptr;

    // Nothing answers over the background: the host may use the press, the drag
    // (which changes nothing) and the release.
    log.clear();
    // Root's down handler keeps its default, so it logs the press but does not take it. With no
    // capture, the drag and release return 1 and log nothing, and the drag leaves press_x at the
    // press's 10.
    EXPECT_EQ(gui_mouse_button(at(10, 10), 1), 1);
    EXPECT_EQ(gui_mouse_dragged(at(30, 10)), 1);
    EXPECT_EQ(gui_pointer(0)->press_x, 10.0f);
    EXPECT_EQ(gui_mouse_released(at(30, 10)), 1);
    EXPECT_EQ(log, (event_log{"down root 10,10 p0 #1"}));
}

// Letting root take the press gives pointer 0 a capture, which the refused calls below must leave
// in place.
TEST_F(dispatch, RefusedEventsChangeNothing) {
    probe* root = make_screen();
    root->m_down = gui_handled;
    ASSERT_EQ(gui_mouse_button(at(50, 50), 1), 0);
    log.clear();
    // Pointer numbers 2, -1 and 5 name no pointer (gui_pointer(2) is null at the end), so every
    // entry returns 1 before any widget is asked.
    for (int p : {2, -1, 5}) {
        EXPECT_EQ(gui_mouse_button(at(60, 60, p), 1), 1) << p;
        EXPECT_EQ(gui_mouse_dragged(at(60, 60, p)), 1) << p;
        EXPECT_EQ(gui_mouse_released(at(60, 60, p)), 1) << p;
    }
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(gui_pointer(0)->capture, root);

    // Without a root controller every entry leaves the state alone.
    gui_set_root_controller(nullptr, 1);
    std::string text = "kept";
    int cursor = 3;
    EXPECT_EQ(gui_mouse_button(at(60, 60), 1), 1);
    EXPECT_EQ(gui_mouse_dragged(at(60, 60)), 1);
    EXPECT_EQ(gui_mouse_released(at(60, 60)), 1);
    EXPECT_EQ(gui_mouse_wheel(60, 60, 1), 1);
    EXPECT_EQ(gui_tooltip_at(60, 60, text), 1);
    EXPECT_EQ(gui_hit_test(60, 60, cursor), 1);
    gui_mouse_moved(60, 60);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(gui_pointer(0)->capture, root);
    // Still the 50 from the press at the start of the test.
    EXPECT_EQ(gui_pointer(0)->press_x, 50.0f);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(cursor, 3);
    EXPECT_NE(gui_pointer(1), nullptr);
    EXPECT_EQ(gui_pointer(2), nullptr);
}

// The second press counts as a double click only when both offsets, truncated to integers, are
// below 3 px and the delay is strictly under 0.5 s. So 2.9 truncates to 2 and counts, 3 does not,
// and a delay of exactly 0.5 s starts the count again at 1.
TEST_F(dispatch, DoubleClicks) {
    // With a double-click time of 0.5 s: the second press's click count.
    struct row {
        const char* what;
        float dx, dy;
        double dt;
        int second;
    } rows[] = {
        {"2 px apart, 0.2 s later", 2, 2, 0.2, 2},
        {"2 px the other way", -2, -2, 0.2, 2},
        {"2.9 px truncates to 2", 2.9f, 0, 0.2, 2},
        {"3 px apart in x", 3, 0, 0.2, 1},
        {"3 px apart in y", 0, -3, 0.2, 1},
        {"0.6 s later", 0, 0, 0.6, 1},
        {"exactly the double-click time is too late", 0, 0, 0.5, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Resetting pointers drops the previous row's last press, so each row's first press logs
        // #1.
        gui_reset_pointers();
        log.clear();
        make_screen();
        ktim().running_time = 10.0;
        gui_mouse_button(at(100, 100), 1);
        gui_mouse_released(at(100, 100));
        ktim().running_time = 10.0 + r.dt;
        gui_mouse_button(at(100 + r.dx, 100 + r.dy), 1);
        EXPECT_EQ(log, (event_log{"down root 100,100 p0 #1",
                                  printf_string("down root %s p0 #%d", xy(100 + r.dx, 100 + r.dy).c_str(), r.second)}));
    }
    // The count is per pointer: pointer 1 pressing where pointer 0 did starts at 1.
    log.clear();
    // Pointer 0's history ends with the last row's press, but pointer 1 keeps its own, which is
    // empty.
    gui_mouse_button(at(100, 100, 1), 1);
    EXPECT_EQ(log, (event_log{"down root 100,100 p1 #1"}));
}

// The button keeps the capture because no release follows its press. The next press first ends
// that capture by telling only the screen controller; no cancel or up reaches the button. Only
// then is the new point listed, and root declines it, so the press returns 1.
TEST_F(dispatch, LostReleaseReleasesTheOldCaptureToItsControllerOnly) {
    probe* root = make_screen();
    auto* button = new probe("button", root, {100, 100, 200, 140}, &log, 0, 7);
    button->m_down = gui_handled;
    gui_mouse_button(at(150, 120), 1);
    log.clear();
    ktim().running_time = 101.0;
    EXPECT_EQ(gui_mouse_button(at(20, 20), 1), 1);
    EXPECT_EQ(log, (event_log{"screen released 7", "down root 20,20 p0 #1"}));
    EXPECT_EQ(gui_pointer(0)->capture, nullptr);
}

// root > scroller (0x4) > list (no flags) > button
struct scroll_tree {
    probe* root;
    probe* scroller;
    probe* list;
    probe* button;
};

// Only the scroller carries gui_flag_takes_handed_drag, so a drag handed up passes over the
// flagless list. Going by the row labels, button flag 0x2 lets vertical movement hand over and 0x1
// horizontal. Up to 5 px stays the button's drag; 6 px hands over. A hand-over cancels the button,
// offers the scroller a down at the current point and ends the button's capture with the
// controller. A capture is logged only if the scroller takes the down. A flagless button whose
// drag answers gui_not_handled logs its drag and gives up after 1 px without a cancel.
TEST_F(dispatch, DragHandsThePointerToAScrollingAncestor) {
    struct row {
        const char* what;
        int button_flags;
        gui_event_result button_drag;
        gui_event_result scroller_down;
        float dx, dy;
        event_log expected;
        const char* capture;
    } rows[] = {
        {"5 px down keeps the button", 0x2, gui_handled, gui_handled, 0, -5, {"drag button 150,115 p0"}, "button"},
        {"6 px down hands over",
         0x2,
         gui_handled,
         gui_handled,
         0,
         -6,
         {"cancel button p0", "down scroller 150,114 p0 #1", "screen released 7", "screen captured 2"},
         "scroller"},
        {"6 px sideways on a vertical hand-up is a drag", 0x2, gui_handled, gui_handled, 6, 0,
         {"drag button 156,120 p0"}, "button"},
        {"6 px sideways with 0x1 hands over",
         0x1,
         gui_handled,
         gui_handled,
         -6,
         0,
         {"cancel button p0", "down scroller 144,120 p0 #1", "screen released 7", "screen captured 2"},
         "scroller"},
        {"a drag answering {0, 0} gives up at once",
         0,
         gui_not_handled,
         gui_handled,
         0,
         -1,
         {"drag button 150,119 p0", "down scroller 150,119 p0 #1", "screen released 7", "screen captured 2"},
         "scroller"},
        {"no ancestor takes it",
         0x2,
         gui_handled,
         gui_not_handled,
         0,
         8,
         {"cancel button p0", "down scroller 150,128 p0 #1", "screen released 7"},
         nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        gui_reset_pointers();
        log.clear();
        scroll_tree t;
        t.root = make_screen();
        t.scroller = new probe("scroller", t.root, {0, 0, 400, 300}, &log, gui_flag_takes_handed_drag, 2);
        t.list = new probe("list", t.scroller, {0, 0, 400, 300}, &log, 0, 3);
        t.button = new probe("button", t.list, {100, 100, 200, 140}, &log, r.button_flags, 7);
        t.button->m_down = gui_handled;
        t.button->m_drag = r.button_drag;
        t.scroller->m_down = r.scroller_down;
        gui_mouse_button(at(150, 120), 1);
        log.clear();
        // Every row returns 0, including the one where no ancestor takes the pointer and the
        // capture ends empty.
        EXPECT_EQ(gui_mouse_dragged(at(150 + r.dx, 120 + r.dy)), 0);
        EXPECT_EQ(log, r.expected);
        const gui_widget* capture = gui_pointer(0)->capture;
        // Captures are compared by m_name, with "none" standing for an empty capture on either
        // side.
        EXPECT_EQ(capture ? static_cast<const probe*>(capture)->m_name : "none", r.capture ? r.capture : "none");
    }
}

TEST_F(dispatch, HandOverMovesThePressPosition) {
    probe* root = make_screen();
    auto* scroller = new probe("scroller", root, {0, 0, 400, 300}, &log, gui_flag_takes_handed_drag, 2);
    auto* button = new probe("button", scroller, {100, 100, 200, 140}, &log, gui_flag_hand_up_vertical, 7);
    button->m_down = scroller->m_down = gui_handled;
    // The scroller carries the vertical hand-up flag as well. A later drag to 105, measured from
    // the original 120, would be 15 px; measured from the moved press position it is 5 px, within
    // the limit.
    scroller->m_flags |= gui_flag_hand_up_vertical;
    gui_mouse_button(at(150, 120), 1);
    gui_mouse_dragged(at(150, 110));
    ASSERT_EQ(gui_pointer(0)->capture, scroller);
    // The 10 px hand-over moves press_y from 120 to the drag's 110.
    EXPECT_EQ(gui_pointer(0)->press_y, 110.0f);
    // 5 px from the new position is still the scroller's drag, not a second hand-over.
    log.clear();
    EXPECT_EQ(gui_mouse_dragged(at(150, 105)), 0);
    EXPECT_EQ(log, (event_log{"drag scroller 150,105 p0"}));
}

// Both ways of ending the press, release and drag, run against a capture whose subtree has left
// the tree. Each must leave pointer 0 with no capture.
TEST_F(dispatch, DetachedCaptureIsCancelled) {
    for (const bool by_release : {true, false}) {
        SCOPED_TRACE(by_release ? "release" : "drag");
        gui_reset_pointers();
        log.clear();
        probe* root = make_screen();
        auto* panel = new probe("panel", root, {0, 0, 400, 300}, &log, gui_flag_takes_handed_drag, 4);
        auto* button = new probe("button", panel, {100, 100, 200, 140}, &log, 0, 7);
        button->m_down = gui_handled;
        gui_mouse_button(at(150, 120), 1);
        // The panel leaves the tree with the button in it.
        panel->set_parent(nullptr);
        // Out of the tree, the panel and its button are owned here and deleted through owner
        // before the next row builds a new screen.
        std::unique_ptr<probe> owner(panel);
        log.clear();
        if (by_release) {
            EXPECT_EQ(gui_mouse_released(at(150, 120)), 0);
            // Out of the tree the button has no controller left to hear the release.
            EXPECT_EQ(log, (event_log{"cancel button p0"}));
        } else {
            // The drag moves only 1 px, yet the detached capture is cancelled first.
            EXPECT_EQ(gui_mouse_dragged(at(150, 121)), 0);
            // The panel is offered the pointer and declines it.
            EXPECT_EQ(log, (event_log{"cancel button p0", "down panel 150,121 p0 #1"}));
        }
        EXPECT_EQ(gui_pointer(0)->capture, nullptr);
        owner.reset();
    }
}

// The child controller's root widget is the button, embedded under holder because holder's id and
// the embed slot are both 5. Unembedding cancels the button's capture, and press_list keeps only
// the widgets still in the screen's tree. With no capture left, the release returns 1. The test
// owns child and deletes it after unembedding.
TEST_F(dispatch, DetachingAChildControllerCancelsItsCapturedWidget) {
    probe* root = make_screen();
    auto* holder = new probe("holder", root, {0, 0, 400, 300}, &log, 0, 5);
    auto* child = new probe_controller("child", &log);
    auto* button = new probe("button", nullptr, {100, 100, 200, 140}, &log, 0, 7);
    button->m_down = gui_handled;
    child->set_root_widget(button);
    screen->embed_child(5, child);
    ASSERT_EQ(button->m_parent, holder);
    gui_mouse_button(at(150, 120), 1);
    ASSERT_EQ(gui_pointer(0)->capture, button);
    log.clear();
    screen->unembed_child(5, child);
    EXPECT_EQ(log, (event_log{"cancel button p0"}));
    EXPECT_EQ(gui_pointer(0)->capture, nullptr);
    EXPECT_TRUE(gui_pointer(0)->press_list == (std::vector<gui_widget*>{holder, root}));
    EXPECT_EQ(gui_mouse_released(at(150, 120)), 1);
    delete child;
}

// With gui_flag_stops_listing on front, the press listing ends after front, so back and root are
// never offered the press. Without it, children are listed before their parent, and front's
// subtree comes before its sibling back. No probe takes the down, so both cases return 1.
TEST_F(dispatch, Flag8StopsTheListing) {
    for (const int flags : {0, static_cast<int>(gui_flag_stops_listing)}) {
        SCOPED_TRACE(flags);
        gui_reset_pointers();
        log.clear();
        probe* root = make_screen();
        auto* front = new probe("front", root, {0, 0, 200, 200}, &log, flags);
        new probe("inner", front, {50, 50, 150, 150}, &log);
        new probe("back", root, {0, 0, 300, 300}, &log);
        EXPECT_EQ(gui_mouse_button(at(100, 100), 1), 1);
        if (flags)
            EXPECT_EQ(log, (event_log{"down inner 100,100 p0 #1", "down front 100,100 p0 #1"}));
        else
            EXPECT_EQ(log, (event_log{"down inner 100,100 p0 #1", "down front 100,100 p0 #1",
                                      "down back 100,100 p0 #1", "down root 100,100 p0 #1"}));
    }
}

// inner declines and panel takes the press, so root is never asked, although its handler would
// take it. The capture goes to panel, and the controller logs panel's id 4.
TEST_F(dispatch, PressGoesToTheFirstListedWidgetThatTakesIt) {
    probe* root = make_screen();
    auto* panel = new probe("panel", root, {0, 0, 300, 300}, &log, 0, 4);
    auto* inner = new probe("inner", panel, {50, 50, 150, 150}, &log);
    panel->m_down = root->m_down = gui_handled;
    EXPECT_EQ(gui_mouse_button(at(100, 100), 1), 0);
    EXPECT_EQ(log, (event_log{"down inner 100,100 p0 #1", "down panel 100,100 p0 #1", "screen captured 4"}));
    EXPECT_EQ(gui_pointer(0)->capture, panel);
    (void)inner;
}

// Both pointers press the button, and pointer 1 is asserted to hold it. Deleting the button's
// parent clears every pointer's capture without any cancel or release message. It also removes the
// deleted widgets from each press_list, leaving root. Later releases and drags find no capture and
// return 1.
TEST_F(dispatch, DeletingTheCaptureWidgetClearsItSilently) {
    probe* root = make_screen();
    auto* panel = new probe("panel", root, {0, 0, 300, 300}, &log, 0, 4);
    auto* button = new probe("button", panel, {100, 100, 200, 140}, &log, 0, 7);
    button->m_down = gui_handled;
    gui_mouse_button(at(150, 120), 1);
    gui_mouse_button(at(150, 120, 1), 1);
    ASSERT_EQ(gui_pointer(1)->capture, button);
    log.clear();
    delete panel;  // takes the button with it
    EXPECT_TRUE(log.empty());
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(gui_pointer(p)->capture, nullptr) << p;
        EXPECT_EQ(gui_pointer(p)->press_list, (std::vector<gui_widget*>{root})) << p;
    }
    EXPECT_EQ(gui_mouse_released(at(150, 120)), 1);
    EXPECT_EQ(gui_mouse_dragged(at(150, 120, 1)), 1);
    EXPECT_TRUE(log.empty());
}

// Wheel events go from the deepest widget under the point upward until one answers, and the point
// must lie inside every ancestor. At x 350 the list's 0..400 bounds hold it but the scroller's
// 0..200 do not, so only root hears it. Edges are half-open: x 0 is inside and x 200 is outside. A
// point outside root reaches nobody and returns 1.
TEST_F(dispatch, WheelGoesToTheDeepestWidgetThatTakesIt) {
    struct row {
        const char* what;
        float x, y;
        bool list_takes, scroller_takes;
        int answer;
        event_log expected;
    } rows[] = {
        {"the list first", 100, 100, true, true, 0, {"wheel list -2"}},
        {"then the scroller", 100, 100, false, true, 0, {"wheel list -2", "wheel scroller -2"}},
        {"nobody", 100, 100, false, false, 1, {"wheel list -2", "wheel scroller -2", "wheel root -2"}},
        {"outside the scroller's clip, inside the list's bounds", 350, 100, true, true, 1, {"wheel root -2"}},
        {"right edge is outside", 200, 100, true, true, 1, {"wheel root -2"}},
        {"left edge is inside", 0, 0, true, true, 0, {"wheel list -2"}},
        {"outside the root", 500, 100, true, true, 1, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        log.clear();
        probe* root = make_screen();
        auto* scroller = new probe("scroller", root, {0, 0, 200, 300}, &log);
        auto* list = new probe("list", scroller, {0, 0, 400, 300}, &log);
        list->m_wheel = r.list_takes ? gui_handled : gui_not_handled;
        scroller->m_wheel = r.scroller_takes ? gui_handled : gui_not_handled;
        EXPECT_EQ(gui_mouse_wheel(r.x, r.y, -2), r.answer);
        EXPECT_EQ(log, r.expected);
    }
}

// A visibility of 0 takes hidden and its child out of wheel, move and tooltip listing, even though
// inside would take the wheel and has help text. Only root is told, and the tooltip call returns
// 1.
TEST_F(dispatch, HiddenWidgetsAndTheirChildrenAreSkipped) {
    probe* root = make_screen();
    auto* hidden = new probe("hidden", root, {0, 0, 200, 200}, &log);
    auto* inside = new probe("inside", hidden, {0, 0, 200, 200}, &log);
    inside->m_wheel = gui_handled;
    inside->m_help = "never";
    hidden->m_visibility = 0.0f;
    EXPECT_EQ(gui_mouse_wheel(50, 50, 1), 1);
    gui_mouse_moved(50, 50);
    std::string text;
    EXPECT_EQ(gui_tooltip_at(50, 50, text), 1);
    EXPECT_EQ(log, (event_log{"wheel root 1", "moved root"}));
}

// a has help and cursor 7 while b has neither, so at 25,25 b declines and a answers. At 200,200
// only root lies under the point. Where nothing answers, the caller's "before" and 4 come back
// unchanged and the call returns 1.
TEST_F(dispatch, TooltipAndCursorAreRestoredWhenNothingAnswers) {
    probe* root = make_screen();
    auto* a = new probe("a", root, {0, 0, 100, 100}, &log);
    auto* b = new probe("b", a, {0, 0, 50, 50}, &log);
    a->m_help = "help of a";
    a->m_cursor = 7;
    struct row {
        float x, y;
        int answer;
        const char* text;
        int cursor;
    } rows[] = {
        {25, 25, 0, "help of a", 7},  // b scribbles and declines; a answers
        {75, 75, 0, "help of a", 7},
        {200, 200, 1, "before", 4},   // root scribbles and declines
        {500, 500, 1, "before", 4},   // outside everything
    };
    for (const row& r : rows) {
        std::string text = "before";
        EXPECT_EQ(gui_tooltip_at(r.x, r.y, text), r.answer) << r.x;
        EXPECT_EQ(text, r.text) << r.x;
        int cursor = 4;
        EXPECT_EQ(gui_hit_test(r.x, r.y, cursor), r.answer) << r.x;
        EXPECT_EQ(cursor, r.cursor) << r.x;
    }
    // The front-most, deepest answer wins.
    b->m_help = "help of b";
    b->m_cursor = 12;
    std::string text;
    int cursor = 0;
    EXPECT_EQ(gui_tooltip_at(25, 25, text), 0);
    EXPECT_EQ(gui_hit_test(25, 25, cursor), 0);
    EXPECT_EQ(text, "help of b");
    EXPECT_EQ(cursor, 12);
}

// Every widget containing the point is told, with children before their parent and the child at
// index 0 before later siblings. Edges are half-open, so at 100,100 a and its children are left
// out. At 120,120 clipped's own bounds hold the point but a's do not, so clipped is skipped along
// with its parent.
TEST_F(dispatch, MoveTellsEveryWidgetUnderThePointChildrenFirst) {
    probe* root = make_screen();
    auto* a = new probe("a", root, {0, 0, 100, 100}, &log);
    new probe("a1", a, {0, 0, 60, 60}, &log);
    new probe("a2", a, {20, 20, 100, 100}, &log);
    new probe("b", root, {50, 50, 150, 150}, &log);
    new probe("clipped", a, {0, 0, 300, 300}, &log);  // reaches out of a
    struct row {
        float x, y;
        event_log expected;
    } rows[] = {
        {30, 30, {"moved a1", "moved a2", "moved clipped", "moved a", "moved root"}},
        {70, 70, {"moved a2", "moved clipped", "moved a", "moved b", "moved root"}},
        {100, 100, {"moved b", "moved root"}},  // a's right and top edges are outside
        {120, 120, {"moved b", "moved root"}},  // inside "clipped", outside a
        {400, 10, {}},
    };
    for (const row& r : rows) {
        log.clear();
        gui_mouse_moved(r.x, r.y);
        EXPECT_EQ(log, r.expected) << r.x;
    }
}

// The controller told is the one whose tree holds the widget. deep sits under inner, the child
// controller's root, so the child logs id 9. Moving the capture to holder first releases 9 to the
// child, then the screen captures 5; clearing the capture releases 5. Pointer 2 does not exist, so
// that call logs nothing.
TEST_F(dispatch, SetCaptureTellsBothControllers) {
    probe* root = make_screen();
    auto* child = new probe_controller("child", &log);
    auto* holder = new probe("holder", root, {0, 0, 400, 300}, &log, 0, 5);
    auto* inner = new probe("inner", nullptr, {0, 0, 10, 10}, &log, 0, 8);
    auto* deep = new probe("deep", inner, {0, 0, 10, 10}, &log, 0, 9);
    child->set_root_widget(inner);
    screen->embed_child(5, child);
    log.clear();
    gui_set_capture(0, deep);  // answered for by the child controller through its root widget
    gui_set_capture(0, holder);
    gui_set_capture(0, nullptr);
    gui_set_capture(2, holder);  // no such pointer
    EXPECT_EQ(log, (event_log{"child captured 9", "child released 9", "screen captured 5", "screen released 5"}));
    // A widget outside every controller is captured silently.
    probe loose("loose", nullptr, {0, 0, 1, 1}, &log);
    gui_set_capture(1, &loose);
    EXPECT_EQ(gui_pointer(1)->capture, &loose);
    // Still only the four entries above, since capturing loose told no controller.
    EXPECT_EQ(log.size(), 4u);
}

// A text field takes whole code points through the toolkit's key entry.
class code_point_field : public gui_widget {
public:
    code_point_field() : gui_widget(nullptr, 0) { m_key_mask = 0x1FFF; }
    bool accepts_focus() override { return true; }
    // Records every code that key entry passes in, in order, and reports it taken, so the test
    // sees exactly what reached the field.
    bool key_char(int c, int, int) override {
        m_chars.push_back(c);
        return true;
    }
    std::vector<int> m_chars;
};

// Codes past one byte (0xE9) and past 0xFFFF (0x1F600) must reach the focused field whole and in
// order. The stack controller c is root only for this test, and the root is cleared before c goes
// away.
TEST_F(dispatch, KeyEntryTakesWholeCodePoints) {
    test_controller c("keys");
    auto* field = new code_point_field;
    c.set_root_widget(field);
    gui_set_root_controller(&c, 2);
    ASSERT_TRUE(gui_take_focus(field));
    for (int ch : {0xE9, 0x416, 0x4E2D, 0x1F600}) EXPECT_TRUE(gui_key_char(ch, 0, gui_mod_key_down)) << ch;
    EXPECT_EQ(field->m_chars, (std::vector<int>{0xE9, 0x416, 0x4E2D, 0x1F600}));
    gui_set_root_controller(nullptr, 1);
}

}  // namespace
