// One floating window: the decorated frame's zones, dragging and its size limits,
// the close box, keep-on-screen, placement by state, following the main window,
// and popping out into a platform window of its own.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/gui/desktop_test_util.h"

namespace {

using strings = std::vector<std::string>;

// Desktop fixture with no platform window: the pop-out test below starts with WMG_window_count at
// 0, so a pop-out there has no display to go to.
class FloatingWindow : public desktop_fixture {};
// The same desktop with a main platform window, whose 800 x 600 area is what centring, filling,
// covering and keep-on-screen measure against, as the rows' rects show.
class FloatingWindowOnScreen : public windowed_desktop_fixture {};

TEST_F(FloatingWindow, TheDecoratedRectAndItsBoxes) {
    test_controller* c = open("deco", {100, 100, 500, 400}, 1, gui_window_decorated);
    gui_floating_window_controller* w = window(c);
    mgr->set_window_flags(c, gui_window_close_box | gui_window_popout_box | gui_window_resizable);
    frame_at(100);
    // A decorated frame adds 10 at the left, right and bottom and 40 at the top, so {100, 100,
    // 500, 400} becomes {90, 90, 510, 440}, while the content root keeps the asked rect.
    EXPECT_EQ(w->frame_rect(), (gui_rect{90, 90, 510, 440}));
    EXPECT_EQ(frame(c)->m_bounds, (gui_rect{90, 90, 510, 440}));
    EXPECT_EQ(c->m_root_widget->m_bounds, (gui_rect{100, 100, 500, 400}));
    // The close box is a 12 x 12 square at the content's left edge inside the 40-pixel top band;
    // the pop-out box is 17 x 17 and ends at the content's right edge.
    EXPECT_EQ(w->zone_rect(gui_zone_close), (gui_rect{100, 419, 112, 431}));
    EXPECT_EQ(w->zone_rect(gui_zone_popout), (gui_rect{483, 417, 500, 434}));

    // Resize zones are numbered 2 to 9 clockwise from the left edge; each row sets only its own
    // flags, so a zone appears only while its flag is set.
    struct row {
        float x, y;
        int flags;
        int zone;
        int cursor;  // what cursor_at gives
    } rows[] = {
        {106, 425, gui_window_close_box, gui_zone_close, gui_cursor_button},
        {106, 425, 0, gui_zone_outside, 0},  // the box needs its flag
        {112, 431, gui_window_close_box, gui_zone_close, gui_cursor_button},  // edges count
        {113, 425, gui_window_close_box, gui_zone_outside, 0},
        {490, 425, gui_window_popout_box, gui_zone_popout, gui_cursor_button},
        {92, 200, gui_window_resizable, 2, gui_cursor_handle},   // left edge
        {95, 435, gui_window_resizable, 3, gui_cursor_handle},   // top-left corner
        {300, 437, gui_window_resizable, 4, gui_cursor_handle},  // top edge
        {505, 435, gui_window_resizable, 5, gui_cursor_handle},  // top-right corner
        {505, 200, gui_window_resizable, 6, gui_cursor_handle},  // right edge
        {505, 95, gui_window_resizable, 7, gui_cursor_handle},   // bottom-right corner
        {300, 95, gui_window_resizable, 8, gui_cursor_handle},   // bottom edge
        {95, 95, gui_window_resizable, 9, gui_cursor_handle},    // bottom-left corner
        {300, 300, gui_window_resizable, gui_zone_inside, 0},
        {300, 300, gui_window_move_handle, gui_zone_move, 0},  // the handle shows no cursor of its own
        {300, 420, gui_window_move_handle, gui_zone_move, 0},
        {600, 300, gui_window_move_handle, gui_zone_outside, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " flags " << r.flags);
        // Setting the flags replaces the earlier ones: the second row, with 0, no longer finds the
        // close box that the first row found at the same point.
        mgr->set_window_flags(c, r.flags);
        EXPECT_EQ(w->hit_zone(r.x, r.y), r.zone);
        // Starting at -1 shows that cursor_at writes 0 where no zone has a cursor of its own,
        // rather than leaving the value as it was.
        int cursor = -1;
        // cursor_at reports handled for every row, including 600, 300 outside the frame.
        EXPECT_EQ(frame(c)->cursor_at(r.x, r.y, cursor), gui_handled);
        EXPECT_EQ(cursor, r.cursor);
    }
}

TEST_F(FloatingWindow, KindsDecideWhichZonesExistAndWhatTheFrameSwallows) {
    struct row {
        int kind;
        gui_rect frame;
        int left_edge_zone;  // at 92, 200 (kind 4) or 102, 200 (others)
        bool swallows;
    } rows[] = {
        {gui_window_plain, {100, 100, 500, 400}, gui_zone_inside, false},
        {gui_window_framed, {100, 100, 500, 400}, gui_zone_inside, true},
        {gui_window_resizing, {100, 100, 500, 400}, 2, true},
        {gui_window_frosted, {100, 100, 500, 400}, gui_zone_inside, true},
        {gui_window_decorated, {90, 90, 510, 440}, 2, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.kind);
        test_controller* c = open("w", {100, 100, 500, 400}, 1, r.kind);
        mgr->set_window_flags(c, gui_window_resizable | gui_window_close_box);
        gui_floating_window_controller* w = window(c);
        EXPECT_EQ(w->frame_rect(), r.frame);
        // Only the decorated kind has a border outside the content, so its edge is probed at 92;
        // for the others the frame equals the rect and 102 lies 2 inside it, where only the
        // resizing kind has an edge zone.
        EXPECT_EQ(w->hit_zone(r.kind == gui_window_decorated ? 92.0f : 102.0f, 200), r.left_edge_zone);
        // Every row sets the close-box flag, yet only the decorated kind offers the box.
        EXPECT_EQ(w->zone_active(gui_zone_close), r.kind == gui_window_decorated);
        std::string text = "x";
        // Help text, wheel and press at 300, 300 are taken by the frame for every kind but plain,
        // matching whether the frame stops listing.
        EXPECT_EQ(frame(c)->help_text(300, 300, text).handled(), r.swallows);
        EXPECT_EQ(frame(c)->wheel(300, 300, 1).handled(), r.swallows);
        EXPECT_EQ((frame(c)->m_flags & gui_flag_stops_listing) != 0, r.swallows);
        EXPECT_EQ(frame(c)->mouse_down(300, 300, 0, 1).handled(), r.swallows);
        // Each kind closes its window and ends the frame before the next one opens, so each row
        // sees only its own window.
        mgr->close_window(c, 0);
        gui_end_frame();
        contents.clear();
    }
}

TEST_F(FloatingWindow, ThePressedCloseBoxClosesOnlyWhenReleasedOverIt) {
    struct row {
        const char* name;
        float release_x, release_y;
        int flags;
        bool closed, content_queued;
    } rows[] = {
        {"released outside", 300, 300, gui_window_close_box, false, false},
        {"released inside", 110, 420, gui_window_close_box, true, false},
        {"inside, deleting the content", 110, 420, gui_window_close_box | gui_window_close_deletes, true, true},
    };
    // Each row moves the clock on by one second before its frame.
    double t = 100;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        test_controller* c = make_content("deco", {100, 100, 500, 400}, &log);
        mgr->add_window(c, 1, gui_window_decorated, true);
        mgr->set_window_flags(c, r.flags);
        frame_at(t += 1);
        // 106, 425 lies inside the close box {100, 419, 112, 431}; the press arms that zone
        // without acting on it yet.
        press(106, 425);
        EXPECT_EQ(frame(c)->m_pressed_zone, gui_zone_close);
        drag(r.release_x, r.release_y);
        // While dragging, m_over_pressed_zone follows whether the pointer is still over the armed
        // box, and only then does the release close.
        EXPECT_EQ(frame(c)->m_over_pressed_zone, r.closed ? 1 : 0);
        release(r.release_x, r.release_y);
        EXPECT_EQ(frame(c)->m_pressed_zone, gui_zone_outside);
        // Closing hides the window and takes its frame off the desktop, but the manager still
        // holds the window.
        EXPECT_EQ(mgr->is_window_visible(c), !r.closed);
        EXPECT_EQ(frame(c)->m_parent == desktop, !r.closed);
        EXPECT_TRUE(mgr->has_window(c)) << "the window itself stays";
        EXPECT_EQ(window(c)->m_rect, (gui_rect{100, 100, 500, 400})) << "a press on a box moves nothing";
        auto& doomed = gui_delete_later_list();
        EXPECT_EQ(std::find(doomed.begin(), doomed.end(), c) != doomed.end(), r.content_queued);
        // Content not queued for deletion is closed by the test itself so the next row starts
        // without it.
        if (!r.content_queued) {
            mgr->close_window(c, 1);
        }
        gui_end_frame();
    }
}

TEST_F(FloatingWindow, SettingTheRectKeepsItsSizeWithinTheLimitsTheMinimumWinning) {
    test_controller* c = open("w", {0, 0, 10, 10}, 1);
    struct row {
        int min_w, min_h, max_w, max_h;
        gui_rect asked, got;
    } rows[] = {
        {-1, -1, 32767, 32767, {5, 6, 105, 56}, {5, 6, 105, 56}},
        {300, 200, 32767, 32767, {5, 6, 105, 56}, {5, 6, 305, 206}},
        {-1, -1, 50, 40, {5, 6, 105, 56}, {5, 6, 55, 46}},
        {300, 200, 100, 100, {5, 6, 105, 56}, {5, 6, 305, 206}},
    };
    for (const row& r : rows) {
        mgr->set_window_limits(c, r.min_w, r.min_h, r.max_w, r.max_h);
        mgr->set_window_rect(c, r.asked);
        EXPECT_EQ(window(c)->m_rect, r.got);
    }
}

TEST_F(FloatingWindow, APopOutWithNoDisplayAnywhereRecordsItsStateAndStaysLikeAFreeWindow) {
    ASSERT_EQ(WMG_window_count(), 0);
    test_controller* c = open("w", {100, 100, 500, 400}, 1, gui_window_decorated);
    mgr->set_window_flags(c, gui_window_move_handle);
    mgr->set_window_state(c, gui_window_popped_out, 1);
    gui_floating_window_controller* w = window(c);
    // With no platform window anywhere, the state and its argument are recorded but none is made,
    // and the window keeps its rect, decoration and move handle as a free window would.
    EXPECT_TRUE(mgr->is_window_popped_out(c));
    EXPECT_EQ(w->m_platform_window, nullptr);
    EXPECT_EQ(w->m_state_argument, 1);
    frame_at(101);
    EXPECT_EQ(w->m_rect, (gui_rect{100, 100, 500, 400}));
    EXPECT_EQ(w->frame_rect(), (gui_rect{90, 90, 510, 440})) << "decorated as in the desktop";
    EXPECT_TRUE(w->zone_active(gui_zone_move));
    // Keeping on screen does not move the popped-out window.
    mgr->fit_window_on_screen(c);
    EXPECT_EQ(w->m_rect, (gui_rect{100, 100, 500, 400}));
    // Coming back moves it to 10, 10.
    mgr->set_window_state(c, gui_window_free, -5);
    EXPECT_EQ(w->m_rect, (gui_rect{10, 10, 410, 310}));
    // The argument -5 is not kept: the free state stores -1.
    EXPECT_EQ(w->m_state_argument, -1);
}

TEST_F(FloatingWindow, TheContentsMinimumSizeSetsTheRectKeepingLeftAndTop) {
    test_controller* c = open("w", {100, 100, 500, 400}, 1);
    auto* inner = new test_widget("inner", nullptr);  // minimum 40 wide, 1000 / width high
    c->set_root_widget(inner);
    inner->set_parent(frame(c));
    mgr->set_window_flags(c, gui_window_content_size);
    gui_invalidate(frame(c), gui_dirty_layout);
    frame_at(101);
    // With a minimum of 40 wide the height is 1000 / 40 = 25, and the rect keeps left 100 and top
    // 400, so it becomes {100, 375, 140, 400}, which the inner widget fills.
    EXPECT_EQ(window(c)->m_rect, (gui_rect{100, 375, 140, 400}));
    EXPECT_EQ(inner->m_bounds, (gui_rect{100, 375, 140, 400}));
}

TEST_F(FloatingWindowOnScreen, DraggingACornerBelowTheMinimumWidthMovesTheRightEdgeBack) {
    // Top-right dragged 150 left would leave 250 wide, so the right edge stops at 100 + 300 = 400
    // while the top still rises to 410; the left edge dragged to 251 stops at 500 - 300 = 200; the
    // bottom-left drag keeps 470 wide and lands at 30, 150.
    struct row {
        const char* name;
        float from_x, from_y, to_x, to_y;
        gui_rect got;
    } rows[] = {
        {"top-right corner", 499, 399, 349, 409, {100, 100, 400, 410}},
        {"left edge", 101, 250, 251, 250, {200, 100, 500, 400}},
        {"bottom-left corner", 101, 101, 31, 151, {30, 150, 500, 400}},
    };
    double t = 100;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        test_controller* c = make_content("w", {100, 100, 500, 400}, &log);
        mgr->add_window(c, 1, gui_window_resizing, true);
        mgr->set_window_flags(c, gui_window_resizable);
        mgr->set_window_limits(c, 300, -1, 32767, 32767);
        frame_at(t += 1);
        // The resizing kind's edge zones lie inside the rect, so each press lands just within it.
        press(r.from_x, r.from_y);
        drag(r.to_x, r.to_y);
        release(r.to_x, r.to_y);
        EXPECT_EQ(window(c)->m_rect, r.got);
        mgr->close_window(c, 1);
        gui_end_frame();
    }
}

TEST_F(FloatingWindowOnScreen, FitWindowOnScreenLeavesFiftyPixelsWhereADragOnlyKeepsThePointerInside) {
    // A window past an edge of the 800 x 600 screen is pulled back until 50 pixels show, e.g.
    // {-390, 100, 10, 400} moves 40 right to end at 50; one only 30 wide is pulled fully in.
    struct row {
        gui_rect from, to;
    } rows[] = {
        {{-390, 100, 10, 400}, {-350, 100, 50, 400}},
        {{790, 100, 1190, 400}, {750, 100, 1150, 400}},
        {{100, -290, 500, 10}, {100, -250, 500, 50}},
        {{100, 590, 500, 890}, {100, 550, 500, 850}},
        {{-25, 100, 5, 130}, {0, 100, 30, 130}},  // small: its own size is the margin
        {{100, 100, 500, 400}, {100, 100, 500, 400}},
    };
    test_controller* c = open("w", {0, 0, 10, 10}, 1);
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.from.left << "," << r.from.bottom);
        mgr->set_window_rect(c, r.from);
        mgr->fit_window_on_screen(c);
        EXPECT_EQ(window(c)->m_rect, r.to);
    }
    // A drag by the move handle leaves only 20 pixels: the pointer stops 10 from the edge.
    mgr->set_window_rect(c, {100, 100, 500, 400});
    mgr->set_window_flags(c, gui_window_move_handle);
    frame_at(101);
    // The press is 10 in from the rect's right edge and the pointer is held 10 from the screen's
    // left edge, so the right edge ends at 20 and the left at 20 - 400 = -380.
    press(490, 150);
    drag(-500, 150);
    release(-500, 150);
    EXPECT_EQ(window(c)->m_rect, (gui_rect{-380, 100, 20, 400}));
    // Keeping on screen then restores the 50-pixel margin, moving it 30 to the right.
    mgr->fit_window_on_screen(c);
    EXPECT_EQ(window(c)->m_rect, (gui_rect{-350, 100, 50, 400}));
    mgr->fit_window_on_screen(nullptr);  // nothing without a window
}

TEST_F(FloatingWindowOnScreen, AFreeWindowFollowsTheMainWindowsTopKeepingItsSize) {
    test_controller* c = open("w", {100, 300, 300, 500}, gui_modal_layer);
    test_controller* fixed = open("fixed", {0, 0, 100, 100}, gui_modal_layer);
    mgr->set_window_state(fixed, gui_window_centred, -1);
    frame_at(100);
    EXPECT_EQ(window(fixed)->m_rect, (gui_rect{350, 250, 450, 350}));
    // The reshape makes the main window 800 x 700, and frame_at is given the new bounds.
    main->m_callbacks.reshape(main->m_callbacks.user_data, 100, 100, 800, 700);
    gui_rect b;
    WMG_window_bounds(main, b);
    ASSERT_EQ(b, (gui_rect{0, 0, 800, 700}));
    frame_at(101, b);
    // The free window stays 100 below the top (500 of 600, then 600 of 700) at the same size,
    // while the centred one is centred again in the taller area, 50 higher.
    EXPECT_EQ(window(c)->m_rect, (gui_rect{100, 400, 300, 600}));
    EXPECT_EQ(frame(c)->m_bounds, (gui_rect{100, 400, 300, 600}));
    EXPECT_EQ(window(fixed)->m_rect, (gui_rect{350, 300, 450, 400}));
}

TEST_F(FloatingWindowOnScreen, EachStatePlacesTheWindow) {
    test_controller* c = open("placed", {0, 0, 200, 100}, 1, gui_window_decorated);
    struct row {
        int state, argument;
        gui_rect want;
    } rows[] = {
        {gui_window_centred, -1, {300, 250, 500, 350}},
        {gui_window_centred, 3, {300, 250, 500, 350}},  // no full-screen window there
        {gui_window_filling, -1, {150, 100, 650, 500}},  // the limits below
        {gui_window_filling, 2, {0, 0, 0, 0}},
        {gui_window_covering, -1, {0, 0, 800, 600}},
    };
    // The maximum of 500 x 400 shapes the filling row, centred as {150, 100, 650, 500}; covering
    // takes the whole 800 x 600 regardless, and centring keeps 200 x 100 around 400, 300.
    mgr->set_window_limits(c, -1, -1, 500, 400);
    double t = 100;
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.state << " " << r.argument);
        mgr->set_window_state(c, r.state, r.argument);
        frame_at(t += 1);
        EXPECT_EQ(window(c)->m_rect, r.want);
    }
    // State 5 draws into an offscreen window named after the content, 10 larger at the
    // sides and bottom and 40 at the top for a decorated window.
    mgr->set_window_state(c, gui_window_free, 0);
    // Back to free and to 200 x 100 first, so the offscreen sizes below start from that rect.
    mgr->set_window_rect(c, {0, 0, 200, 100});
    mgr->set_window_state(c, gui_window_offscreen, 0);
    offscreen_window* o = window(c)->m_offscreen_window;
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->name, "vr-placed");
    // 220 = 200 + 10 + 10 and 150 = 100 + 10 at the bottom + 40 at the top.
    EXPECT_EQ(o->width, 220);
    EXPECT_EQ(o->height, 150);
    frame_at(t += 1);
    // The content is placed within the offscreen window's UI bounds at its 10-pixel margins,
    // bottom 10 and top 110.
    EXPECT_EQ(window(c)->m_rect, (gui_rect{o->ui_bounds.left + 10, 10, o->ui_bounds.right - 10, 110}));
    // A press in the content of an offscreen window is not the frame's.
    EXPECT_FALSE(frame(c)->mouse_down(static_cast<float>(o->ui_bounds.left + 50), 50, 0, 1).handled());
    mgr->set_window_state(c, gui_window_free, 0);
    // Leaving the offscreen state drops the offscreen window.
    EXPECT_EQ(window(c)->m_offscreen_window, nullptr);
}

TEST_F(FloatingWindowOnScreen, APopOutOffEveryDisplayIsMovedToOverlapTheMainWindowBy200) {
    test_controller* c = open("far", {2000, 100, 2400, 400}, 1);
    mgr->set_window_flags(c, gui_window_popout_flag);
    window(c)->m_title = "Far away";
    mgr->set_window_state(c, gui_window_popped_out, 0);
    gui_floating_window_controller* w = window(c);
    ASSERT_NE(w->m_platform_window, nullptr);
    EXPECT_TRUE(mgr->is_window_popped_out(c));
    // Popping out adds a second platform window beside the main one, owned by this window, titled
    // from m_title and resizable.
    EXPECT_EQ(WMG_window_count(), 2);
    EXPECT_EQ(w->m_platform_window->usage(), wmgr_usage_misc_popout);
    EXPECT_EQ(w->m_platform_window->m_owner, w);
    EXPECT_STREQ(SDL_GetWindowTitle(w->m_platform_window->m_platform->window), "Far away");
    EXPECT_TRUE(SDL_GetWindowFlags(w->m_platform_window->m_platform->window) & SDL_WINDOW_RESIZABLE);
    // Moved to {600, 100, 1000, 400}, it meets the main window over its last 200 columns.
    MACIBM_rect client;
    MACIBM_get_client_rect(w->m_platform_window->m_platform, client);
    EXPECT_EQ(client.right - client.left, 200);
    EXPECT_EQ(client.bottom - client.top, 300);
    gui_rect pb;
    WMG_window_bounds(w->m_platform_window, pb);
    // The window's rect follows its platform window's bounds, and the next frame leaves it there
    // instead of placing it on the desktop.
    EXPECT_EQ(w->m_rect, pb);
    frame_at(101);
    EXPECT_EQ(w->m_rect, pb) << "placed on its own platform window";
    // The frame leaves presses to the content of a popped-out window.
    EXPECT_FALSE(frame(c)->mouse_down(static_cast<float>(pb.left + 5), static_cast<float>(pb.bottom + 5), 0, 1).handled());
}

TEST_F(FloatingWindowOnScreen, ClosingThePopOutsPlatformWindowHidesItAt10_10UnlessQuitting) {
    // Both passes send a close event for the pop-out's platform window; only the pass that is not
    // quitting hides the window.
    for (bool quitting : {true, false}) {
        SCOPED_TRACE(quitting);
        test_controller* c = open("pop", {100, 100, 500, 400}, gui_modal_layer, gui_window_decorated);
        mgr->set_window_state(c, gui_window_popped_out, 0);
        gui_floating_window_controller* w = window(c);
        ASSERT_NE(w->m_platform_window, nullptr);
        EXPECT_EQ(w->frame_rect().top - w->m_rect.top, 10) << "the platform window has its own title";
        if (quitting) MACIBM_quit();
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        // The event carries the platform window's SDL id so dispatch routes it to the pop-out.
        e.window.windowID = SDL_GetWindowID(w->m_platform_window->m_platform->window);
        MACIBM_dispatch_event(e, nullptr);
        if (quitting) {
            // While quitting, the close leaves the pop-out alone; the test clears the quit,
            // returns the window to free and closes it so the next pass starts fresh.
            EXPECT_NE(w->m_platform_window, nullptr);
            EXPECT_TRUE(mgr->is_window_visible(c));
            MACIBM_reset_quit_for_tests();
            mgr->set_window_state(c, gui_window_free, 0);
            mgr->close_window(c, 0);
            continue;
        }
        // Otherwise the platform window goes, only the main one remains, and the window returns to
        // the free state hidden at 10, 10, which the listener logs.
        EXPECT_EQ(w->m_platform_window, nullptr);
        EXPECT_EQ(WMG_window_count(), 1);
        EXPECT_EQ(w->m_state, gui_window_free);
        EXPECT_EQ(w->m_rect.left, 10);
        EXPECT_EQ(w->m_rect.bottom, 10);
        EXPECT_FALSE(mgr->is_window_visible(c));
        EXPECT_EQ(listener.log.back(), "hidden pop");
    }
}

}  // namespace
