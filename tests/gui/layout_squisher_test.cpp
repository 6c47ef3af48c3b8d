/*
 * Checks gui_squisher, a container that shows or collapses its child according to a provider
 * value, read by the id it registers a change callback for. While the value, truncated to int, is
 * nonzero, it reports the child's minimum sizes and gives the child its full bounds. At zero it
 * reports 0 and places the child as an empty rect at the bounds' bottom-left corner. A value
 * change marks the squisher and its parent dirty, and collapsing during layout moves the focus out
 * of the hidden subtree.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "core/GUI/gui_layout.h"
#include "core/GUI/gui_providers.h"
#include "tests/gui/gui_test_util.h"
#include "tests/gui/layout_test_util.h"

namespace {

using LayoutSquisher = gui_fixture;

TEST_F(LayoutSquisher, SizeAndPlacementFollowTheValue) {
    struct row {
        float value;
        int min_width, min_height;
        std::vector<int> placed;
    };
    // 0.5 and -0.99 truncate to 0 and collapse; 1.5 and -1 stay open, so the sign plays no part;
    // NaN collapses.
    const row rows[] = {
        {1.0f, 30, 40, {10, 20, 110, 220}},
        {0.0f, 0, 0, {10, 20, 10, 20}},
        // Open or closed by the value truncated to int, for sizes and layout alike.
        {0.5f, 0, 0, {10, 20, 10, 20}},
        {-0.99f, 0, 0, {10, 20, 10, 20}},
        {1.5f, 30, 40, {10, 20, 110, 220}},
        {-1.0f, 30, 40, {10, 20, 110, 220}},
        {std::nanf(""), 0, 0, {10, 20, 10, 20}},
    };
    for (const row& r : rows) {
        value_provider p;
        p.m_values[5] = r.value;
        gui_squisher s(5, nullptr, &p);
        // Construction registers exactly one change callback, for the squisher's own id.
        EXPECT_EQ(p.m_ids, std::vector<int>{5});
        auto* box = new layout_box(&s, 30, 40);
        EXPECT_EQ(s.get_min_width(), r.min_width) << r.value;
        EXPECT_EQ(s.get_min_height(100), r.min_height) << r.value;
        s.m_bounds = {10, 20, 110, 220};
        s.layout_children();
        EXPECT_EQ(rect_vec(box->m_bounds), r.placed) << r.value;
    }
    // With no child and an open value, both sizes are 0 and layout has nothing to place.
    value_provider p;
    p.m_values[5] = 1;
    gui_squisher empty(5, nullptr, &p);
    EXPECT_EQ(empty.get_min_width(), 0);
    EXPECT_EQ(empty.get_min_height(10), 0);
    empty.layout_children();
}

TEST_F(LayoutSquisher, ChangeMarksItAndItsParent) {
    value_provider p;
    p.m_values[5] = 1;
    gui_widget top(nullptr, 0);
    auto* s = new gui_squisher(5, &top, &p);
    new layout_box(s, 30, 40);
    EXPECT_EQ(s->get_min_width(), 30);
    EXPECT_EQ(s->get_min_height(50), 40);
    // Dirty bits are cleared first, so the checks below see only what notify() sets.
    s->m_dirty = 0;
    top.m_dirty = 0;
    p.m_values[5] = 0;
    p.notify();
    EXPECT_EQ(s->m_dirty & (gui_dirty_layout | gui_dirty_min_width | gui_dirty_min_height), 0xD);
    EXPECT_EQ(top.m_dirty & (gui_dirty_child_layout | gui_dirty_min_width | gui_dirty_min_height), 0xE);
    // The new value shows in the minimum width straight after the callback, without a layout pass.
    EXPECT_EQ(s->get_min_width(), 0);
    // A destroyed squisher hears nothing more.
    delete s;
    p.notify();
}

TEST_F(LayoutSquisher, CollapsingTakesTheFocusOut) {
    value_provider p;
    p.m_values[5] = 1;
    auto root = std::make_unique<test_controller>("root");
    auto* row = new test_widget("row", nullptr);
    test_widget* outside = make_button("outside", row);
    auto* s = new gui_squisher(5, row, &p);
    auto* inner = new test_widget("inner", s);
    test_widget* button = make_button("button", inner);
    root->set_root_widget(row);
    gui_set_root_controller(root.get(), 0);

    // Focus outside: collapsing leaves it alone.
    ASSERT_TRUE(gui_take_focus(outside));
    p.m_values[5] = 0;
    // The collapse happens in layout_children, not when the value changes.
    s->layout_children();
    EXPECT_EQ(gui_focused_leaf(), outside);
    EXPECT_EQ(outside->m_focus_lost, 0);

    p.m_values[5] = 1;
    s->layout_children();
    ASSERT_TRUE(gui_take_focus(button));
    // Taking the focus inside the squisher takes it from the outside button, which counts one loss
    // there.
    EXPECT_EQ(outside->m_focus_lost, 1);
    p.m_values[5] = 0;
    s->layout_children();
    // Collapsing with the button focused tells the button it lost focus and leaves the focused
    // leaf outside the squisher and its descendants.
    EXPECT_EQ(button->m_focus_lost, 1);
    gui_commander* leaf = gui_focused_leaf();
    ASSERT_NE(leaf, nullptr);
    EXPECT_FALSE(leaf == s || leaf == inner || leaf == button);
    EXPECT_FALSE(gui_is_on_focus_chain(button));
}

}  // namespace
