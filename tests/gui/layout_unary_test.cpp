/*
 * Checks single-child layout widgets and the mouse catcher. gui_unary_container sizes itself by
 * its last child and places only that child. gui_wc_placeholder answers find_by_id only for
 * itself; its focused child is the newest plain child or, for a controller's root widget, that
 * controller. gui_mouse_catcher forwards mouse events to its provider and answers not handled when
 * it has none. It reports a cursor only when hovered, sizes itself by its largest children and
 * places only the first one. recording_catcher logs each forwarded call and returns a chosen
 * result, and hover_catcher fakes the hover state.
 */
#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_layout.h"
#include "tests/gui/gui_test_util.h"
#include "tests/gui/layout_test_util.h"

namespace {

using LayoutUnary = gui_fixture;

TEST_F(LayoutUnary, LastChildFillsTheContainer) {
    gui_unary_container u(nullptr);
    EXPECT_EQ(u.get_min_width(), 0);
    EXPECT_EQ(u.get_min_height(10), 0);
    u.layout_children();
    auto* first = new layout_box(&u, 50, 60);
    auto* last = new layout_box(&u, 20, 0, 300);
    u.m_dirty = 15;
    EXPECT_EQ(u.get_min_width(), 20);
    // Only the last child counts: width 20 and height 300 / 30 = 10, although the first child is
    // 50 by 60.
    EXPECT_EQ(u.get_min_height(30), 10);
    u.m_bounds = {5, 6, 35, 46};
    u.layout_children();
    EXPECT_EQ(rect_vec(last->m_bounds), (std::vector<int>{5, 6, 35, 46}));
    // The first child is never placed and keeps its zero rect.
    EXPECT_EQ(rect_vec(first->m_bounds), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(LayoutUnary, PlaceholderFindsOnlyItself) {
    gui_wc_placeholder p(4, nullptr);
    auto* inner = new layout_box(&p, 1, 1);
    inner->m_id = 9;
    EXPECT_EQ(p.find_by_id(4), &p);
    // The search stops at the placeholder, so its child's id 9 is not found through it.
    EXPECT_EQ(p.find_by_id(9), nullptr);
    std::string text;
    p.debug_describe(text, 0);
    EXPECT_EQ(text, "wc placeholder widget");
}

TEST_F(LayoutUnary, PlaceholderFocusRunsIntoTheController) {
    test_controller outer("outer");
    auto* row = new test_widget("row", nullptr);
    outer.set_root_widget(row);
    auto* slot = new gui_wc_placeholder(4, row);
    // A plain child is the focused child.
    auto* plain = new test_widget("plain", slot);
    EXPECT_EQ(slot->m_focused_child, plain);
    // A controller's root widget brings its controller.
    test_controller inner("inner");
    inner.set_root_widget(new test_widget("inner root", nullptr));
    inner.m_root_widget->set_parent(slot);
    EXPECT_EQ(slot->m_focused_child, &inner);
    // A child with nothing of its own never links back to the slot's owner.
    delete plain;
    auto* again = new test_widget("again", slot);
    EXPECT_EQ(slot->m_focused_child, again);
    // inner is destroyed before outer because it is declared later, so its root is detached from
    // the slot first.
    inner.m_root_widget->set_parent(nullptr);
}

// Records what reaches it and answers with m_answer.
class recording_catcher : public gui_mouse_catcher_provider {
public:
    // x and y are logged as truncated ints, followed by the pointer and the count.
    gui_event_result mouse_down(float x, float y, int p, int c) override {
        note("down " + std::to_string(int(x)) + " " + std::to_string(int(y)) + " " + std::to_string(p) + " " +
             std::to_string(c));
        return m_answer;
    }
    // Drags and releases log only x and the pointer.
    gui_event_result mouse_drag(float x, float, int p) override {
        note("drag " + std::to_string(int(x)) + " " + std::to_string(p));
        return m_answer;
    }
    void mouse_up(float x, float, int p) override { note("up " + std::to_string(int(x)) + " " + std::to_string(p)); }
    void mouse_cancel(int p) override { note("cancel " + std::to_string(p)); }
    gui_event_result wheel(float, float, int c) override {
        note("wheel " + std::to_string(c));
        return m_answer;
    }
    void note(const std::string& s) { m_log.push_back(s); }
    std::vector<std::string> m_log;
    // This defaults to handled, so the first calls below return the provider's answer.
    gui_event_result m_answer = gui_handled;
};

class hover_catcher : public gui_mouse_catcher {
public:
    using gui_mouse_catcher::gui_mouse_catcher;
    bool is_hovered() override { return m_hover; }
    bool m_hover = false;
};

TEST_F(LayoutUnary, MouseCatcherAsksItsProvider) {
    recording_catcher rec;
    gui_mouse_catcher c(-1, nullptr, &rec);
    EXPECT_TRUE(c.mouse_down(1, 2, 1, 2).handled());
    EXPECT_TRUE(c.mouse_drag(3, 4, 1).handled());
    c.mouse_up(5, 6, 0);
    c.mouse_cancel(1);
    EXPECT_TRUE(c.wheel(0, 0, -3).handled());
    rec.m_answer = gui_not_handled;
    // Switching m_answer shows that the catcher passes the provider's result straight through.
    EXPECT_TRUE(c.mouse_down(0, 0, 0, 1).not_handled());
    EXPECT_EQ(rec.m_log, (std::vector<std::string>{"down 1 2 1 2", "drag 3 1", "up 5 0", "cancel 1", "wheel -3",
                                                   "down 0 0 0 1"}));
    EXPECT_TRUE(c.allows_gesture(nullptr));

    // Without a provider, down, drag and wheel are not handled, and gestures stay allowed.
    gui_mouse_catcher none(-1, nullptr, nullptr);
    EXPECT_TRUE(none.mouse_down(0, 0, 0, 1).not_handled());
    EXPECT_TRUE(none.mouse_drag(0, 0, 0).not_handled());
    EXPECT_TRUE(none.wheel(0, 0, 1).not_handled());
    none.mouse_up(0, 0, 0);
    none.mouse_cancel(0);
    EXPECT_TRUE(none.allows_gesture(nullptr));

    gui_mouse_catcher_provider_perpetual_denier denier;
    gui_mouse_catcher d(-1, nullptr, &denier);
    // The perpetual denier claims every event and refuses gestures.
    EXPECT_TRUE(d.mouse_down(0, 0, 0, 1).handled());
    EXPECT_TRUE(d.mouse_drag(0, 0, 0).handled());
    EXPECT_TRUE(d.wheel(0, 0, 1).handled());
    EXPECT_FALSE(d.allows_gesture(nullptr));
    // spare() is handled for the denier and not handled for a plain provider such as rec.
    EXPECT_TRUE(denier.spare().handled());
    EXPECT_TRUE(rec.spare().not_handled());
}

TEST_F(LayoutUnary, MouseCatcherCursorAndLayout) {
    hover_catcher c(-1, nullptr, nullptr);
    int cursor = 7;
    // When not hovered, the call is not handled and the cursor is left as it was.
    EXPECT_TRUE(c.cursor_at(0, 0, cursor).not_handled());
    EXPECT_EQ(cursor, 7);
    c.m_hover = true;
    EXPECT_TRUE(c.cursor_at(0, 0, cursor).handled());
    // When hovered, the call is handled and the cursor is set to 0.
    EXPECT_EQ(cursor, 0);

    auto* first = new layout_box(&c, 10, 80);
    auto* second = new layout_box(&c, 30, 20);
    // Sizes take the largest child in each direction, 30 wide from the second and 80 high from the
    // first, yet only the first child is placed.
    EXPECT_EQ(c.get_min_width(), 30);
    EXPECT_EQ(c.get_min_height(5), 80);
    c.m_bounds = {1, 2, 3, 4};
    c.layout_children();
    EXPECT_EQ(rect_vec(first->m_bounds), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(rect_vec(second->m_bounds), (std::vector<int>{0, 0, 0, 0}));
}

}  // namespace
