/*
 * Exercises the base widget on small trees of test widgets: dirty bits that climb from a widget to
 * its ancestors, bounds changes, cached minimum sizes, listing and hit testing at a point,
 * deletion of subtrees while one holds the focus, clipping of visible rects, the default handlers
 * and hover. Each test builds a fresh tree with chain or listing_tree, and clean zeroes every
 * dirty bit first, because creating and attaching widgets marks them. Each tree is rooted in a
 * unique_ptr, and deleting a widget deletes its descendants, so the whole tree goes with the root.
 */
#include <algorithm>
#include <memory>

#include "core/ui/input_state.h"
#include "core/utils/printf_string.h"
#include "tests/gui/gui_test_util.h"

namespace {

// Zeroes the dirty bits of w and, depth first, of every descendant, so each test compares against
// a known all-zero state.
void clean(gui_widget* w) {
    w->m_dirty = 0;
    for (gui_widget* c : w->m_children) clean(c);
}

// A four-deep line, top > grand > parent > w; each widget is made with its parent pointer and so
// is attached as that parent's child.
struct chain {
    std::unique_ptr<test_widget> top = std::make_unique<test_widget>("top", nullptr);
    test_widget* grand = new test_widget("grand", top.get());
    test_widget* parent = new test_widget("parent", grand);
    test_widget* w = new test_widget("w", parent);
    // Construction marks the widgets (a new child leaves its whole line at 0xF), so the chain is
    // zeroed before a test looks at it.
    chain() { clean(top.get()); }
    // Listed in the same order as the before and after columns of the invalidation rows.
    std::vector<int> dirt() const { return {top->m_dirty, grand->m_dirty, parent->m_dirty, w->m_dirty}; }
};

TEST(WidgetBase, NewChildMarksTheChain) {
    chain c;
    auto* child = new test_widget("child", c.w);
    // A new widget starts with all four bits set, 15 = 0xF, and the line it joins is marked the
    // same way up to top.
    EXPECT_EQ(child->m_dirty, 15);
    EXPECT_EQ(c.dirt(), (std::vector<int>{0xF, 0xF, 0xF, 0xF}));
    EXPECT_EQ(c.w->m_children.back(), child);
    EXPECT_EQ(child->m_command_parent, c.w);
    // A child with nothing to lay out marks its new parent 0xD; the one it leaves too.
    clean(c.top.get());
    // Moves the child to the front of grand's children and makes grand its command parent too.
    child->set_parent_at_front(c.grand);
    EXPECT_EQ(c.grand->m_children.front(), child);
    EXPECT_EQ(child->m_command_parent, c.grand);
    // w, the parent it left, ends at 0xD = 8|4|1: both minimum sizes and its own layout are stale,
    // while child layout 2 is not set.
    EXPECT_EQ(c.w->m_dirty, 0xD);
    EXPECT_EQ(c.grand->m_dirty, 0xF);  // 0xD from the new child, 2 from the old parent's climb
}

TEST(WidgetBase, InvalidationClimbsAndStopsOnARepeat) {
    struct row {
        const char* what;
        std::vector<int> before;  // top, grand, parent, w
        int bits;
        std::vector<int> after;
    } rows[] = {
        {"min width: parent 4|1, grandparent 4|2 (and 1: its child's minimum changed)", {0, 0, 0, 0}, 4,
         {7, 7, 5, 4}},
        {"the same again changes nothing", {7, 7, 5, 4}, 4, {7, 7, 5, 4}},
        {"bits already set stop the climb there", {0, 7, 0, 0}, 4, {0, 7, 5, 4}},
        {"own layout becomes child layout", {0, 0, 0, 0}, 1, {2, 2, 2, 1}},
        {"min height like min width", {0, 0, 0, 0}, 8, {0xB, 0xB, 9, 8}},
    };
    // Worked row: bits 4 on w give w 4, parent 4|1 = 5, and grand and top 4|2|1 = 7. Where grand
    // already holds those bits, top stays 0, because the climb stops at a widget whose bits do not
    // change.
    for (const row& r : rows) {
        chain c;
        // The comma operator lets one statement set two fields.
        c.top->m_dirty = r.before[0], c.grand->m_dirty = r.before[1];
        c.parent->m_dirty = r.before[2], c.w->m_dirty = r.before[3];
        gui_invalidate(c.w, r.bits);
        EXPECT_EQ(c.dirt(), r.after) << r.what;
    }
}

TEST(WidgetBase, NewBounds) {
    struct row {
        const char* what;
        int flags;
        gui_rect to;
        int w_dirty;
        int parent_dirty;
        bool child_moved;
    } rows[] = {
        {"same rect", 0, {0, 0, 100, 50}, 0, 0, false},
        {"moved: flags kept, child moved along", 0, {10, 20, 110, 70}, 0, 0, true},
        {"moved with 0x40: laid out again", gui_flag_layout_on_move, {10, 20, 110, 70}, 1, 2, false},
        {"taller", 0, {0, 0, 100, 80}, 1, 2, false},
        {"wider, to the width the min height was computed for", 0, {0, 0, 120, 50}, 1, 2, false},
        {"wider, to another width", 0, {0, 0, 130, 50}, 9, 0xB, false},
    };
    for (const row& r : rows) {
        chain c;
        c.w->m_flags = r.flags;
        c.w->m_dirty = gui_dirty_min_height;
        // test_widget answers 1000 / width for its min height, here 1000 / 120 = 8, and remembers
        // the width 120. clean later zeroes the bits but not that width, so a resize to 120 only
        // marks layout (1 and 2), while a resize to 130 also adds min height 8 (w 9, parent 0xB).
        EXPECT_EQ(c.w->get_min_height(120), 1000 / 120);
        c.w->m_bounds = {0, 0, 100, 50};
        auto* child = new test_widget("child", c.w);
        child->m_bounds = {5, 5, 15, 15};
        clean(c.top.get());
        // A pure move shifts the child by the same offset, so (5,5)-(15,15) moved by (10,20)
        // becomes (15,25)-(25,35), and it marks nothing. With gui_flag_layout_on_move, or on any
        // change of size, w gets own layout 1 and its parent gets 2 instead, and the child stays
        // where it was.
        gui_set_bounds(c.w, r.to);
        EXPECT_EQ(c.w->m_bounds, r.to) << r.what;
        EXPECT_EQ(c.w->m_dirty, r.w_dirty) << r.what;
        EXPECT_EQ(c.parent->m_dirty, r.parent_dirty) << r.what;
        const gui_rect moved{15, 25, 25, 35}, still{5, 5, 15, 15};
        EXPECT_EQ(child->m_bounds, r.child_moved ? moved : still) << r.what;
        EXPECT_EQ(child->m_dirty, 0) << r.what;
    }
}

TEST(WidgetBase, MinimumSizesAreCachedUntilMarked) {
    test_widget w("w", nullptr);
    // The first call computes 40; the second comes from the cache, so the call count stays at 1.
    EXPECT_EQ(w.get_min_width(), 40);
    EXPECT_EQ(w.get_min_width(), 40);
    EXPECT_EQ(w.m_min_width_calls, 1);
    EXPECT_EQ(w.get_min_height(100), 10);
    EXPECT_EQ(w.get_min_height(50), 10);  // the cached height, whatever the width
    EXPECT_EQ(w.m_min_height_calls, 1);
    EXPECT_EQ(w.m_min_height_width, 100);
    // Marking bits 4 and 8 forces both sizes to be recomputed. The height now uses the width
    // passed, 1000 / 50 = 20, and the recomputation leaves both bits (0xC) cleared.
    gui_invalidate(&w, gui_dirty_min_width | gui_dirty_min_height);
    EXPECT_EQ(w.get_min_height(50), 20);
    EXPECT_EQ(w.get_min_width(), 40);
    EXPECT_EQ(w.m_min_width_calls, 2);
    EXPECT_EQ(w.m_dirty & 0xC, 0);
}

// root (0,0)-(100,100); front (0,0)-(50,50) holding inner (10,10)-(20,20);
// back (0,0)-(60,60) overlapping front, behind it.
struct listing_tree {
    std::unique_ptr<test_widget> root = std::make_unique<test_widget>("root", nullptr);
    test_widget* front = new test_widget("front", root.get());
    test_widget* inner = new test_widget("inner", front);
    test_widget* back = new test_widget("back", root.get());
    listing_tree() {
        root->m_bounds = {0, 0, 100, 100};
        front->m_bounds = {0, 0, 50, 50};
        inner->m_bounds = {10, 10, 20, 20};
        back->m_bounds = {0, 0, 60, 60};
    }
};

// Joins the names with single spaces; the cast assumes every widget in v is a test_widget.
std::string names(const std::vector<gui_widget*>& v) {
    std::string s;
    for (gui_widget* w : v) s += (s.empty() ? "" : " ") + static_cast<test_widget*>(w)->m_name;
    return s;
}

TEST(WidgetBase, CollectAtPoint) {
    struct row {
        const char* what;
        float x, y;
        float front_visibility, back_visibility;
        int front_flags;
        int answer;
        const char* listed;
    } rows[] = {
        {"deepest first, front before back, ancestors after", 15, 15, 1, 1, 0, 4, "inner front back root"},
        {"right and top edges are inside", 20, 20, 1, 1, 0, 4, "inner front back root"},
        {"truncated to ints: 50.9 is 50", 50.9f, 50.9f, 1, 1, 0, 3, "front back root"},
        {"past the edge", 51, 51, 1, 1, 0, 2, "back root"},
        {"0.5 under 0.5 is still listed", 30, 30, 0.5f, 1, 0, 3, "front back root"},
        {"visibility 0 is not", 15, 15, 0, 1, 0, 2, "back root"},
        {"a child with 0x8 ends the listing", 15, 15, 1, 1, gui_flag_stops_listing, -1, "inner front"},
        {"outside the root", 101, 5, 1, 1, 0, 0, ""},
    };
    // The root is at visibility 0.5 in every row. answer is the count of widgets listed, 0 when
    // the point is outside the root, and -1 when a widget flagged gui_flag_stops_listing ended the
    // listing after its descendants and itself. Edges at 10 and 20 both count as inside, and
    // coordinates are truncated first, so 50.9 lands on front's right edge.
    for (const row& r : rows) {
        listing_tree t;
        t.root->m_visibility = 0.5f;
        t.front->m_visibility = r.front_visibility;
        t.back->m_visibility = r.back_visibility;
        t.front->m_flags = r.front_flags;
        std::vector<gui_widget*> out;
        EXPECT_EQ(t.root->collect_at_point(r.x, r.y, 0, 1, out), r.answer) << r.what;
        EXPECT_EQ(names(out), r.listed) << r.what;
    }
    listing_tree t;
    t.root->m_visibility = 0.5f;
    t.inner->m_visibility = 0.5f;
    // Effective visibility multiplies along the ancestors: inner 0.5 × front 1 × root 0.5 gives
    // 0.25.
    EXPECT_FLOAT_EQ(gui_effective_visibility(t.inner), 0.25f);
}

TEST(WidgetBase, HitTest) {
    struct row {
        const char* what;
        float x, y;
        int inner_cursor, back_cursor;
        const char* hit;
        int cursor;
    } rows[] = {
        {"the front child that answers its cursor", 20, 20, 3, 4, "inner", 3},
        {"a child that does not answer is passed over", 15, 15, -1, 4, "back", 4},
        {"nobody answers", 15, 15, -1, -1, "", 99},
        {"outside", 70, 70, 3, 4, "", 99},
    };
    // hit_test returns the deepest widget in front that answers with a cursor and writes that
    // cursor out; a widget whose m_cursor is -1 is passed over. With no answer it returns null and
    // leaves cursor at 99.
    for (const row& r : rows) {
        listing_tree t;
        t.inner->m_cursor = r.inner_cursor;
        t.back->m_cursor = r.back_cursor;
        int cursor = 99;
        auto* w = static_cast<test_widget*>(t.root->hit_test(r.x, r.y, cursor));
        EXPECT_EQ(w ? w->m_name : "", r.hit) << r.what;
        EXPECT_EQ(cursor, r.cursor) << r.what;
    }
}

// Counts its own destruction, so a test can see that each decorator of a deleted widget is
// destroyed exactly once; its drawing does nothing.
class counting_decorator : public gui_decorator {
public:
    counting_decorator(gui_widget* owner, int* deleted) : gui_decorator(owner), m_deleted(deleted) {}
    ~counting_decorator() override { ++*m_deleted; }
    void draw_under(OGL_draw_list&, float, const gui_rect&, const gui_rect&) override {}
    void draw_over(OGL_draw_list&) override {}
    int* m_deleted;
};

TEST(WidgetBase, DeletingAParentDeletesEachDescendantOnce) {
    event_log log;
    int decorators = 0;
    test_controller owner("owner", &log);
    auto* root = new test_widget("root", nullptr, 0, -1, &log);
    owner.set_root_widget(root);
    // Makes owner the root controller for the focus calls below; owner is a local, so the last
    // line clears it again.
    gui_set_root_controller(&owner, 2);
    auto* parent = new test_widget("parent", root, 0, -1, &log);
    auto* a = new test_widget("a", parent, 0, -1, &log);
    new test_widget("a1", a, 0, -1, &log);
    test_widget* b = make_button("b", parent, -1, &log);
    parent->m_decorators.push_back(new counting_decorator(parent, &decorators));
    a->m_decorators.push_back(new counting_decorator(a, &decorators));
    ASSERT_TRUE(gui_take_focus(b));
    log.clear();  // the controller, the leaf before, was told
    // Deleting parent takes a, a1 and b with it. The log is sorted because only the set of events
    // is checked, not their order.
    delete parent;
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (event_log{"delete a", "delete a1", "delete b", "delete parent", "focus_lost b"}));
    // Only parent and a had a decorator, and both were destroyed.
    EXPECT_EQ(decorators, 2);
    EXPECT_TRUE(root->m_children.empty());
    EXPECT_EQ(gui_focused_leaf(), &owner);  // the nearest commander that accepts
    // A focused widget deleted itself is not told it lost the focus.
    log.clear();
    test_widget* c = make_button("c", root, -1, &log);
    ASSERT_TRUE(gui_take_focus(c));
    log.clear();
    delete c;
    EXPECT_EQ(log, (event_log{"delete c"}));
    EXPECT_EQ(gui_focused_leaf(), &owner);
    gui_set_root_controller(nullptr, 1);
}

TEST(WidgetBase, VisibleRects) {
    listing_tree t;
    t.root->m_bounds = {0, 0, 30, 30};
    gui_rect r;
    // Clips front's bounds by each ancestor's, so (0,0)-(50,50) is cut to root's (0,0)-(30,30).
    EXPECT_TRUE(t.front->get_visible_rect(r));
    EXPECT_EQ(r, (gui_rect{0, 0, 30, 30}));
    EXPECT_TRUE(gui_visible_rect_within(t.front, t.inner, r));
    EXPECT_EQ(r, (gui_rect{10, 10, 20, 20}));
    t.inner->m_bounds = {25, 25, 45, 45};
    EXPECT_TRUE(gui_visible_rect_within(t.front, t.inner, r));  // the root's bounds are not on the way
    EXPECT_EQ(r, (gui_rect{25, 25, 45, 45}));
    // Up to root, inner (25,25)-(45,45) is cut to (25,25)-(30,30); front, which reaches 50, does
    // not cut it.
    EXPECT_TRUE(t.inner->get_visible_rect(r));
    EXPECT_EQ(r, (gui_rect{25, 25, 30, 30}));
    // A visibility of 0 anywhere up the line makes both answers false.
    t.root->m_visibility = 0;
    EXPECT_FALSE(t.inner->get_visible_rect(r));
    EXPECT_FALSE(gui_visible_rect_within(t.front, t.inner, r));
    t.root->m_visibility = 1;
    t.inner->m_bounds = {60, 60, 70, 70};
    // Entirely outside root there is no visible rect. is_within follows the tree rather than the
    // geometry, and it counts a widget as within itself.
    EXPECT_FALSE(t.inner->get_visible_rect(r));
    EXPECT_TRUE(t.inner->is_within(t.root.get()));
    EXPECT_TRUE(t.inner->is_within(t.inner));
    EXPECT_FALSE(t.back->is_within(t.front));
}

TEST(WidgetBase, Defaults) {
    listing_tree t;
    test_widget& w = *t.inner;
    w.m_id = 5;
    std::string s = "x";
    // get_text empties the string when the widget has no text.
    w.get_text(s);
    EXPECT_EQ(s, "");
    w.describe(s);
    // describe gives the class name, the id and the pointer printed with %p, and ends with that
    // pointer.
    EXPECT_EQ(s.rfind("Widget class test_widget:5-0x", 0), 0u) << s;
    EXPECT_EQ(s.find(printf_string("%p", static_cast<void*>(&w))), s.size() - printf_string("%p", static_cast<void*>(&w)).size());
    EXPECT_EQ(w.help_text(0, 0, s), gui_not_handled);
    EXPECT_EQ(s.rfind("Widget class", 0), 0u);  // left alone
    w.m_help_text = "Press to go on.";
    EXPECT_EQ(w.help_text(0, 0, s), gui_handled);
    EXPECT_EQ(s, "Press to go on.");
    EXPECT_EQ(t.root->find_by_id(5), &w);
    EXPECT_EQ(t.root->find_by_id(6), nullptr);
    // By default a press is not handled but a drag is.
    EXPECT_EQ(w.mouse_down(0, 0, 0, 1), gui_not_handled);
    EXPECT_EQ(w.mouse_drag(0, 0, 0), gui_handled);
    EXPECT_EQ(w.wheel(0, 0, 1), gui_not_handled);
    // A result with these fields is neither handled nor not handled, so it is a third state.
    EXPECT_FALSE(gui_event_result({1, 0}).handled());
    EXPECT_FALSE(gui_event_result({1, 0}).not_handled());
    // Drag and drop answer nothing.
    EXPECT_EQ(w.drag_enter(1, 1, &w), 0);
    EXPECT_EQ(w.drag_over(1, 1, &w), 0);
    EXPECT_EQ(w.drop(1, 1, &w), 0);
    gui_rect rect{1, 2, 3, 4};
    OGL_render_target* target = nullptr;
    EXPECT_EQ(w.child_draw_mode(0, &w, rect, target), 1);
    EXPECT_TRUE(w.allows_gesture(nullptr));
    EXPECT_FALSE(t.root->scroll_rect_into_view(rect, 0.1f));
    w.set_focus_image("focus.png");
    EXPECT_EQ(w.get_focus_image(), "focus.png");
    std::vector<gui_commander*> commanders{&w};
    // front adds nothing, so the list keeps only what it already held.
    t.front->collect_commanders(commanders);
    EXPECT_EQ(commanders, (std::vector<gui_commander*>{&w}));
}

TEST(WidgetBase, HoveredByTheHostsPointer) {
    listing_tree t;
    struct row {
        float x, y;
        bool hovered;
    } rows[] = {{10, 10, true}, {19.9f, 19.9f, true}, {20, 15, false}, {15, 20, false}, {9.9f, 15, false}};
    input_state& in = get_input_state();
    // is_hovered reads the shared pointer position. inner's (10,10)-(20,20) is hovered from 10 up
    // to but not including 20 on each axis, unlike collect_at_point, which counts 20 as inside.
    for (const row& r : rows) {
        in.pointer_ui_x = r.x, in.pointer_ui_y = r.y;
        EXPECT_EQ(t.inner->is_hovered(), r.hovered) << r.x << "," << r.y;
    }
    in.pointer_ui_x = 15, in.pointer_ui_y = 15;
    // An ancestor at visibility 0 prevents the hover.
    t.front->m_visibility = 0;
    EXPECT_FALSE(t.inner->is_hovered());
    // The input state is shared, so the pointer is put back for later tests.
    in.pointer_ui_x = in.pointer_ui_y = 0;
}

}  // namespace
