/*
 * Checks gui_switcher, a pager that shows the child whose m_id equals the provider value truncated
 * to int. Pages are laid out side by side, one bounds width apart, shifted so the shown page fills
 * the bounds, and the shown page becomes the focused child. An animated switcher instead eases
 * m_position toward the shown index on each layout, using the clock's frame step, and lets a mouse
 * drag move it. On release it may write a neighbouring page's id back to the provider. pager
 * builds three pages, and frame_step sets the step for a single test.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "core/GUI/gui_layout.h"
#include "core/ui/ktim.h"
#include "tests/gui/gui_test_util.h"
#include "tests/gui/layout_test_util.h"

namespace {

using rects = std::vector<std::vector<int>>;

// Pages with ids 10, 11 and 12 in a switcher 100 wide; the provider's id is 5.
struct pager {
    value_provider p;
    // top is the switcher's parent; s is created under it and kept as a raw pointer.
    std::unique_ptr<gui_widget> top = std::make_unique<gui_widget>(nullptr, 0);
    gui_switcher* s;
    std::vector<layout_box*> pages;
    pager(bool animated, float value) {
        p.m_values[5] = value;
        s = new gui_switcher(5, &p, top.get(), animated);
        for (int i = 0; i < 3; ++i) {
            // Page i is 10 + 10i wide and 30 - 10i high, with id 10 + i.
            pages.push_back(new layout_box(s, 10 + 10 * i, 30 - 10 * i));
            pages.back()->m_id = 10 + i;
        }
        s->m_bounds = {100, 0, 200, 50};
    }
    rects place() {
        s->layout_children();
        rects out;
        for (auto* k : pages) out.push_back(rect_vec(k->m_bounds));
        return out;
    }
};

// The frame step is the clock's; each test that sets it puts it back.
struct frame_step {
    // The member initialiser reads the old step before the constructor body overwrites it.
    float saved = ktim().step;
    explicit frame_step(float step) { ktim().step = step; }
    ~frame_step() { ktim().step = saved; }
};

using LayoutSwitcher = gui_fixture;

TEST_F(LayoutSwitcher, PlainSwitcherShowsThePage) {
    struct row {
        float value;
        int index;
        rects expected;
    };
    // 10.7 truncates to 10, which is page 0. An index of 3, one past the last page, places the
    // pages as if a fourth were shown, so page 2 lands one width left of the bounds.
    const row rows[] = {
        {11, 1, {{0, 0, 100, 50}, {100, 0, 200, 50}, {200, 0, 300, 50}}},
        {10.7f, 0, {{100, 0, 200, 50}, {200, 0, 300, 50}, {300, 0, 400, 50}}},
        // No page with that id: every page is out of view and the focus stays.
        {99, 3, {{-200, 0, -100, 50}, {-100, 0, 0, 50}, {0, 0, 100, 50}}},
        // Values no int holds name no page either.
        {std::nanf(""), 3, {{-200, 0, -100, 50}, {-100, 0, 0, 50}, {0, 0, 100, 50}}},
        {1e30f, 3, {{-200, 0, -100, 50}, {-100, 0, 0, 50}, {0, 0, 100, 50}}},
        {-1e30f, 3, {{-200, 0, -100, 50}, {-100, 0, 0, 50}, {0, 0, 100, 50}}},
    };
    for (const row& r : rows) {
        pager t(false, r.value);
        EXPECT_EQ(t.s->m_flags, 0);
        EXPECT_EQ(t.s->page_index(), r.index) << r.value;
        EXPECT_EQ(t.place(), r.expected) << r.value;
        // When no page is shown, there is no focused child.
        EXPECT_EQ(t.s->m_focused_child, r.index < 3 ? t.pages[r.index] : nullptr) << r.value;
    }
}

TEST_F(LayoutSwitcher, MinimumSizesAreTheLargestPage) {
    pager t(false, 10);
    // The widest page gives 30 and the tallest gives 30, though they are different pages.
    EXPECT_EQ(t.s->get_min_width(), 30);
    EXPECT_EQ(t.s->get_min_height(100), 30);
    gui_switcher empty(1, nullptr, nullptr, false);
    EXPECT_EQ(empty.get_min_width(), 0);
    EXPECT_EQ(empty.page_index(), 0);
}

TEST_F(LayoutSwitcher, ChangeMarksItForLayout) {
    pager t(false, 10);
    EXPECT_EQ(t.p.m_ids, std::vector<int>{5});
    t.s->m_dirty = 0;
    t.top->m_dirty = 0;
    t.p.notify();
    // This is an equality, not a mask: a change sets nothing on the switcher but gui_dirty_layout.
    EXPECT_EQ(t.s->m_dirty, gui_dirty_layout);
    EXPECT_EQ(t.top->m_dirty, gui_dirty_child_layout);
    // Gone, it hears nothing more.
    delete t.s;
    t.top->m_dirty = 0;
    t.p.notify();
    EXPECT_EQ(t.top->m_dirty, 0);
}

TEST_F(LayoutSwitcher, AnimatedSwitcherSlides) {
    frame_step step(0.1f);
    pager t(true, 11);
    EXPECT_EQ(t.s->m_flags, 0x14);
    t.s->m_dirty = 0;
    t.place();
    // Starting at 0 and heading for index 1 with step 0.1, each layout covers 70% of what remains:
    // 0.7, then 0.91. Page 1 then sits (1 - 0.7) x 100 = 30 pixels right of the bounds' left edge.
    EXPECT_FLOAT_EQ(t.s->m_position, 0.7f);
    EXPECT_TRUE(t.s->m_dirty & gui_dirty_layout);
    EXPECT_EQ(rect_vec(t.pages[1]->m_bounds), (std::vector<int>{130, 0, 230, 50}));
    t.place();
    EXPECT_FLOAT_EQ(t.s->m_position, 0.91f);
    // Close enough, the position snaps to exactly 1.0; that layout still asks for another, and the
    // one after does not.
    t.s->m_position = 1.0005f;
    t.s->m_dirty = 0;
    t.place();
    EXPECT_EQ(t.s->m_position, 1.0f);
    EXPECT_TRUE(t.s->m_dirty & gui_dirty_layout);
    t.s->m_dirty = 0;
    t.place();
    EXPECT_FALSE(t.s->m_dirty & gui_dirty_layout);
    // While dragged the position stays where the drag put it.
    t.s->m_dragging = 1;
    t.s->m_position = 0.25f;
    t.place();
    EXPECT_EQ(t.s->m_position, 0.25f);
}

TEST_F(LayoutSwitcher, DragStaysWithinAFifthOfAPage) {
    pager t(true, 10);
    t.place();
    // Only pointer 0 starts a drag; a third argument of 1 is turned away.
    EXPECT_TRUE(t.s->mouse_down(500, 10, 1, 1).not_handled());
    ASSERT_TRUE(t.s->mouse_down(500, 10, 0, 1).handled());
    EXPECT_TRUE(t.s->mouse_drag(515, 10, 0).handled());
    // Dragging 15 pixels right on a 100-wide page moves the position back by 0.15 of a page.
    EXPECT_FLOAT_EQ(t.s->m_position, -0.15f);
    t.s->mouse_drag(525, 10, 0);  // -0.25: refused
    EXPECT_FLOAT_EQ(t.s->m_position, -0.15f);
    // A refused move still records x, so the next delta is measured from 525: -20 pixels moves the
    // position by +0.2, to 0.05.
    EXPECT_EQ(t.s->m_last_drag_x, 525);
    t.s->mouse_drag(505, 10, 0);
    EXPECT_FLOAT_EQ(t.s->m_position, 0.05f);
    t.s->m_position = 2.1f;
    // Past the last page, index 2, the limit is 2.2; going from 505 to 490 would give 2.25.
    t.s->mouse_drag(490, 10, 0);  // 2.25: refused
    EXPECT_FLOAT_EQ(t.s->m_position, 2.1f);
    t.s->mouse_cancel(0);
    EXPECT_EQ(t.s->m_dragging, 0);

    pager plain(false, 10);
    // A switcher that is not animated takes no drag at all.
    EXPECT_TRUE(plain.s->mouse_down(500, 10, 0, 1).not_handled());
}

TEST_F(LayoutSwitcher, ReleaseTurnsThePage) {
    struct row {
        float value, position, last_delta;
        std::vector<std::pair<int, float>> set;
    };
    // A release turns to the neighbouring page, by writing its id to the provider, when a fast
    // last delta (5 here) has gone past 0.6 of a page, or a slow one (3) past half. Nothing is
    // written beyond the first or last page. Page 12 released at 1.3 goes to 11, and page 11 at
    // 0.3 with delta 4.5 goes to 10.
    const row rows[] = {
        {10, 0.61f, -5, {{5, 11.0f}}},   // fast: past 60 pixels
        {10, 0.59f, -5, {}},             // fast, not far enough
        {10, 0.51f, -3, {{5, 11.0f}}},   // slow: past half a page
        {10, 0.49f, -3, {}},
        {10, -0.19f, 5, {}},             // no page before the first
        {12, 2.19f, -5, {}},             // none after the last
        {12, 1.3f, 0, {{5, 11.0f}}},
        {11, 0.3f, 4.5f, {{5, 10.0f}}},
    };
    for (const row& r : rows) {
        pager t(true, r.value);
        t.s->mouse_down(0, 0, 0, 1);
        t.s->m_position = r.position;
        t.s->m_last_drag_delta = r.last_delta;
        t.s->m_dirty = 0;
        t.s->mouse_up(0, 0, 0);
        EXPECT_EQ(t.p.m_set, r.set) << r.position;
        EXPECT_EQ(t.s->m_dragging, 0);
        // Every release ends the drag and marks the layout dirty, whether or not the page changed.
        EXPECT_TRUE(t.s->m_dirty & gui_dirty_layout);
    }
}

TEST_F(LayoutSwitcher, ShownPageTakesTheFocus) {
    value_provider p;
    p.m_values[5] = 11;
    auto root = std::make_unique<test_controller>("root");
    auto* row = new test_widget("row", nullptr);
    auto* s = new gui_switcher(5, &p, row, false);
    test_widget* a = make_button("a", s, 10);
    test_widget* b = make_button("b", s, 11);
    root->set_root_widget(row);
    gui_set_root_controller(root.get(), 0);
    ASSERT_TRUE(gui_take_focus(a));
    s->m_bounds = {0, 0, 100, 100};
    s->layout_children();
    // Layout moves the focus from page a to the shown page b, and a counts one loss.
    EXPECT_EQ(gui_focused_leaf(), b);
    EXPECT_EQ(a->m_focus_lost, 1);
}

}  // namespace
