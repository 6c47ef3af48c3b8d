// The desktop's window list: layers and the barrier, focus, fades and their
// listeners, closing, and presses on windows lying behind others.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/gui/desktop_test_util.h"

namespace {

using strings = std::vector<std::string>;

class Desktop : public desktop_fixture {};

TEST_F(Desktop, AModalDialogMovesTheOneBarrierBelowItAndClosingItMovesTheBarrierBack) {
    open("main", {0, 0, 800, 600}, gui_modal_layer);
    frame_at(100);
    EXPECT_EQ(children(), (strings{"main", "barrier"}));
    EXPECT_EQ(listener.log, (strings{"shown main", "barrier created"}));
    gui_barrier_widget* barrier = desktop->m_barrier;
    ASSERT_NE(barrier, nullptr);

    test_controller* dialog = open("dialog", {200, 200, 600, 400}, gui_modal_layer);
    frame_at(100);
    EXPECT_EQ(order(), (strings{"dialog", "main"}));
    EXPECT_EQ(children(), (strings{"dialog", "barrier", "main"}));
    EXPECT_EQ(desktop->m_barrier, barrier);
    EXPECT_EQ(listener.log, (strings{"shown main", "barrier created", "shown dialog"}));
    EXPECT_EQ(barrier->m_bounds, (gui_rect{0, 0, 800, 600}));

    // The dimmed main screen cannot be clicked; the dialog can.
    log.clear();
    press(50, 50);
    release(50, 50);
    frame_at(101);
    press(300, 300);
    release(300, 300);
    EXPECT_EQ(log, (strings{"down dialog 300,300 p0 #1"}));
    EXPECT_EQ(order(), (strings{"dialog", "main"}));

    mgr->close_window(dialog, 0);
    EXPECT_EQ(order(), (strings{"main"}));
    EXPECT_EQ(children(), (strings{"main", "barrier"}));
    EXPECT_EQ(desktop->m_barrier, barrier);
    EXPECT_EQ(listener.log.back(), "hidden dialog");
    EXPECT_FALSE(mgr->has_window(dialog));
    EXPECT_EQ(dialog->m_root_widget->m_parent, nullptr);
    EXPECT_EQ(dialog->m_parent, nullptr);
}

TEST_F(Desktop, ALayer4WindowStaysInFrontAndNeverTakesTheFocus) {
    ASSERT_TRUE(gui_take_focus(desktop));
    test_controller* main = open("main", {0, 0, 800, 600}, gui_modal_layer);
    test_controller* popup = open("popup", {10, 10, 60, 60}, gui_popup_layer, gui_window_plain);
    test_controller* console = open("console", {0, 0, 100, 100}, 0);
    EXPECT_EQ(order(), (strings{"popup", "main", "console"}));
    mgr->bring_to_front(main);
    mgr->bring_to_front(console);
    EXPECT_EQ(order(), (strings{"popup", "main", "console"}));
    test_controller* dialog = open("dialog", {0, 0, 100, 100}, gui_modal_layer);
    EXPECT_EQ(order(), (strings{"popup", "dialog", "main", "console"}));
    EXPECT_EQ(desktop->m_focused_child, window(dialog));
    EXPECT_TRUE(gui_focused_leaf() == window(dialog) || gui_focused_leaf() == dialog);

    // With only layer-4 windows left the desktop holds the focus itself.
    for (test_controller* c : {dialog, main, console}) mgr->show_window(c, false, gui_fade_plain, 0);
    EXPECT_EQ(gui_focused_leaf(), desktop);
    EXPECT_TRUE(mgr->is_window_visible(popup));
}

TEST_F(Desktop, AFadeRestartedFromItsCurrentAlphaTakesOnlyTheRestOfItsDuration) {
    test_controller* c = open("dialog", {0, 0, 100, 100}, gui_modal_layer);
    mgr->show_window(c, false, gui_fade_dissolve, 0.25f);
    ktim().running_time = 100.15;
    EXPECT_NEAR(desktop->window_alpha(window(c)), 0.4f, 1e-3);
    mgr->show_window(c, true, gui_fade_dissolve, 0.25f);
    ASSERT_EQ(desktop->m_fades.count(frame(c)), 1u);
    const gui_window_fade f = desktop->m_fades[frame(c)];
    EXPECT_NEAR(f.start_alpha, 0.4f, 1e-3);
    EXPECT_NEAR(f.end_time - f.start_time, 0.15f, 1e-3);
    EXPECT_EQ(f.end_alpha, 1.0f);
    EXPECT_EQ(gui_stop_timer(frame(c)), 0) << "the fade-out's timer stopped";

    ktim().running_time = 100.225;
    int style = -1;
    EXPECT_NEAR(desktop->window_alpha(window(c), &style), 0.7f, 2e-3);
    EXPECT_EQ(style, gui_fade_dissolve);
    ktim().running_time = 100.30;
    EXPECT_EQ(desktop->window_alpha(window(c), &style), 1.0f);
    EXPECT_EQ(style, gui_fade_plain);
    EXPECT_EQ(desktop->m_fades.count(frame(c)), 0u) << "a finished fade is forgotten";
    EXPECT_EQ(listener.log, (strings{"shown dialog", "barrier created"})) << "never hidden in between";
}

TEST_F(Desktop, HidingWithDurationZeroTakesTheWindowOffAtOnceAndTellsTheListenersOfModalWindows) {
    struct row {
        int layer;
        strings told;
    } rows[] = {
        {gui_modal_layer, {"barrier removed", "hidden w"}},
        {0, {}},
        {gui_popup_layer, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.layer);
        test_controller* c = open("w", {0, 0, 100, 100}, r.layer);
        listener.log.clear();
        mgr->show_window(c, false, gui_fade_dissolve, 0.0f);
        EXPECT_EQ(listener.log, r.told);
        EXPECT_EQ(frame(c)->m_parent, nullptr);
        EXPECT_EQ(frame(c)->m_visibility, 0.0f);
        EXPECT_EQ(window(c)->m_parent, nullptr) << "the window controller left the manager";
        EXPECT_TRUE(children().empty());
        EXPECT_FALSE(mgr->is_window_visible(c));
        mgr->close_window(c, 0);
    }
}

TEST_F(Desktop, AWindowFadingOutIsNotVisibleThoughItStaysOnTheDesktopUntilItsFadeEnds) {
    test_controller* c = open("dialog", {0, 0, 100, 100}, gui_modal_layer);
    EXPECT_TRUE(mgr->is_window_visible(c));
    EXPECT_TRUE(mgr->has_visible_layer2_window());
    mgr->show_window(c, false, gui_fade_dissolve, 0.5f);
    EXPECT_FALSE(mgr->is_window_visible(c));
    EXPECT_FALSE(mgr->has_visible_layer2_window());
    EXPECT_EQ(children(), (strings{"dialog", "barrier"}));
    frame_at(100.25);
    EXPECT_NEAR(desktop->window_alpha(window(c)), 0.5f, 1e-3);
    EXPECT_NEAR(desktop->barrier_alpha(), 0.5f, 1e-3);
    EXPECT_EQ(frame(c)->m_parent, desktop);
    EXPECT_EQ(listener.log.back(), "barrier created");
    frame_at(100.51);  // the frame's timer fires
    EXPECT_EQ(frame(c)->m_parent, nullptr);
    EXPECT_EQ(listener.log, (strings{"shown dialog", "barrier created", "barrier removed", "hidden dialog"}));
}

TEST_F(Desktop, TheCurrentAlphaFollowsItsRampClampedAndAFinishedFadeReportsNoStyle) {
    test_controller* c = open("w", {0, 0, 100, 100}, 0);
    struct row {
        const char* name;
        gui_window_fade fade;
        double now;
        float alpha;
        int style;
        bool kept;
    } rows[] = {
        {"half way in", {100, 0, 101, 1, gui_fade_zoom}, 100.5, 0.5f, gui_fade_zoom, true},
        {"half way out", {100, 0.8f, 100.4f, 0, gui_fade_blur}, 100.1, 0.6f, gui_fade_blur, true},
        {"before its start", {101, 0.2f, 102, 1, gui_fade_dissolve}, 100.5, 0.2f, gui_fade_dissolve, true},
        {"equal times ahead", {101, 0.2f, 101, 1, gui_fade_dissolve}, 100.5, 0.6f, gui_fade_dissolve, true},
        {"ended", {100, 1, 100.5f, 0, gui_fade_dissolve}, 100.6, 0.0f, gui_fade_plain, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        desktop->m_fades[frame(c)] = r.fade;
        ktim().running_time = r.now;
        int style = -1;
        EXPECT_NEAR(desktop->window_alpha(window(c), &style), r.alpha, 1e-4);
        EXPECT_EQ(style, r.style);
        EXPECT_EQ(desktop->m_fades.count(frame(c)), r.kept ? 1u : 0u);
    }
}

TEST_F(Desktop, TheDrawModeOfEachChildFollowsItsAlphaAndTheBarrierTakesTheModalWindowsCombined) {
    test_controller* a = open("a", {0, 0, 100, 100}, gui_modal_layer);
    test_controller* b = open("b", {0, 0, 100, 100}, gui_modal_layer, gui_window_frosted);
    test_controller* top = open("top", {0, 0, 100, 100}, gui_popup_layer);
    test_controller* low = open("low", {0, 0, 100, 100}, 0);
    for (test_controller* c : {a, b, top, low}) desktop->m_fades[frame(c)] = {100, 0, 101, 1, gui_fade_dissolve};
    ktim().running_time = 100.5;
    // Two modal windows at half alpha dim as much as one at three quarters.
    EXPECT_NEAR(desktop->barrier_alpha(), 0.75f, 1e-4);
    gui_rect r;
    OGL_render_target* t = nullptr;
    EXPECT_EQ(desktop->child_draw_mode(0, desktop->m_barrier, r, t), 1);
    EXPECT_NEAR(desktop->m_barrier->m_visibility, 0.75f, 1e-4);
    EXPECT_EQ(desktop->child_draw_mode(0, frame(a), r, t), 2);
    ktim().running_time = 101.5;
    EXPECT_EQ(desktop->child_draw_mode(0, frame(a), r, t), 1);
    EXPECT_EQ(desktop->child_draw_mode(0, frame(b), r, t), 4) << "a frosted window blurs what lies behind it";
    mgr->show_window(low, false, gui_fade_plain, 0);
    desktop->m_fades[frame(top)] = {101, 1, 102, 0, gui_fade_dissolve};
    ktim().running_time = 103;
    EXPECT_EQ(desktop->child_draw_mode(0, frame(top), r, t), 0);
}

TEST_F(Desktop, ClosingKeepsOrQueuesTheContentAndADeletedContentTakesItsWindowAlong) {
    // Mode 0 leaves the content to its owner.
    test_controller* kept = open("kept", {0, 0, 100, 100}, gui_modal_layer);
    gui_floating_window_controller* w = window(kept);
    mgr->close_window(kept, 0);
    auto& doomed = gui_delete_later_list();
    EXPECT_NE(std::find(doomed.begin(), doomed.end(), w), doomed.end());
    EXPECT_EQ(std::find(doomed.begin(), doomed.end(), kept), doomed.end());
    gui_end_frame();
    EXPECT_EQ(kept->m_parent, nullptr);
    EXPECT_EQ(kept->m_root_widget->m_parent, nullptr);

    // Mode 1 queues the content too.
    test_controller* queued = make_content("queued", {0, 0, 100, 100});
    mgr->add_window(queued, 0, gui_window_framed, true);
    mgr->close_window(queued, 1);
    EXPECT_NE(std::find(doomed.begin(), doomed.end(), queued), doomed.end());
    gui_end_frame();
    EXPECT_TRUE(doomed.empty());

    // A content deleted while shown closes its window.
    test_controller* gone = make_content("gone", {0, 0, 100, 100});
    mgr->add_window(gone, gui_modal_layer, gui_window_framed, true);
    EXPECT_EQ(children(), (strings{"gone", "barrier"}));
    delete gone;
    EXPECT_TRUE(desktop->m_windows.empty());
    EXPECT_TRUE(desktop->m_children.empty());
    EXPECT_EQ(desktop->m_barrier, nullptr);
    gui_end_frame();
    frame_at(101);
}

TEST_F(Desktop, APressOnAWindowBehindRaisesItWithoutReachingItsContent) {
    open("back", {0, 0, 300, 300}, 0);
    open("front", {200, 200, 500, 500}, 0);
    frame_at(100);
    EXPECT_EQ(order(), (strings{"front", "back"}));
    log.clear();
    EXPECT_EQ(press(100, 100), 0);
    release(100, 100);
    EXPECT_EQ(order(), (strings{"back", "front"}));
    EXPECT_TRUE(log.empty()) << log.front();
    // Now in front, its content hears the next press.
    frame_at(101);
    press(100, 100);
    release(100, 100);
    EXPECT_EQ(log, (strings{"down back 100,100 p0 #1"}));
    // Where both lie the front one's content answers.
    log.clear();
    frame_at(102);
    press(250, 250);
    release(250, 250);
    EXPECT_EQ(log, (strings{"down back 250,250 p0 #1"}));
    EXPECT_EQ(order(), (strings{"back", "front"}));
}

TEST_F(Desktop, WindowListenersLeaveTheListWhenDestroyed) {
    {
        recording_listener second;
        gui_add_window_listener(&second);
        gui_add_window_listener(&second);  // once only
        open("a", {0, 0, 10, 10}, gui_modal_layer);
        EXPECT_EQ(second.log, (strings{"shown a", "barrier created"}));
    }
    open("b", {0, 0, 10, 10}, gui_modal_layer);
    EXPECT_EQ(listener.log, (strings{"shown a", "barrier created", "shown b"}));
}

}  // namespace
