/*
 * Tests for gui_widget_controller on the gui_fixture: deferred deletion at the end of a frame,
 * embedding a child controller's root widget under a placeholder of its parent, activation and
 * focus as the root controller changes, the order of teardown, visibility changes that leave the
 * layout alone, and the answers the base provider methods give. Each test builds test_controller
 * and test_widget objects that append their calls to an event_log. It then compares that log, or
 * the links between controllers and widgets, with what each step should leave behind.
 */
#include <memory>

#include "tests/gui/gui_test_util.h"

namespace {

using ControllerTest = gui_fixture;

// Queuing the same controller twice logs will_delete on each call, but gui_end_frame deletes it
// once and leaves the delete-later list empty.
TEST_F(ControllerTest, DeleteLaterDeletesOnceAtTheEndOfTheFrame) {
    event_log log;
    auto* c = new test_controller("c", &log);
    gui_widget_controller::delete_later(c);
    gui_widget_controller::delete_later(c);
    EXPECT_EQ(log, (event_log{"will_delete c", "will_delete c"}));
    gui_end_frame();
    EXPECT_EQ(log, (event_log{"will_delete c", "will_delete c", "delete c"}));
    EXPECT_TRUE(gui_delete_later_list().empty());

    // A parent and its child both queued: the parent deletes the child, which is
    // then not deleted again.
    log.clear();
    auto* parent = new test_controller("parent", &log);
    auto* child = new test_controller("child", &log);
    gui_widget_controller::add_child_controller(parent, child, true, nullptr);
    gui_widget_controller::delete_later(parent);
    gui_widget_controller::delete_later(child);
    gui_end_frame();
    // Both will_delete entries appear at queue time. At frame end the parent is deleted first and
    // takes its owned child with it, so the child's own queue entry must not delete it a second
    // time.
    EXPECT_EQ(log, (event_log{"will_delete parent", "will_delete child", "delete parent", "delete child"}));

    // One deleted at the end of the frame may queue another, deleted in the same pass.
    log.clear();
    // The destructor queues its successor while the end-of-frame pass is already running; the
    // expected log shows that successor deleted within the same gui_end_frame call.
    struct chained : test_controller {
        chained(event_log* l, test_controller* next) : test_controller("first", l), m_next(next) {}
        ~chained() override { gui_widget_controller::delete_later(m_next); }
        test_controller* m_next;
    };
    gui_widget_controller::delete_later(new chained(&log, new test_controller("second", &log)));
    gui_end_frame();
    EXPECT_EQ(log, (event_log{"will_delete first", "will_delete second", "delete first", "delete second"}));
}

// parent controller with a row that holds a placeholder (id 10) beside a sibling.
struct embedding {
    event_log log;
    // Only the parent is owned here; every other member is owned through the controller or widget
    // tree it is attached to.
    std::unique_ptr<test_controller> parent = std::make_unique<test_controller>("parent", &log);
    test_widget* row = new test_widget("row", nullptr, 0, 1, &log);
    test_widget* placeholder = new test_widget("placeholder", row, 0, 10, &log);
    // The sibling is created as a child of the placeholder, not of the row, so an embedded root
    // later lands after it in the placeholder's child list.
    test_widget* sibling = new test_widget("sibling", placeholder, 0, 11, &log);
    test_controller* child = new test_controller("child", &log);
    test_widget* child_root = new test_widget("child root", nullptr, 0, 20, &log);
    // Each controller gets its root widget; the child is not embedded yet, so its tree hangs free.
    embedding() {
        parent->set_root_widget(row);
        child->set_root_widget(child_root);
    }
};

// Two rows. When the parent is already the root controller, embedding activates the child at once.
// Otherwise nothing is logged until the parent becomes root, and then the parent activates before
// the child.
TEST_F(ControllerTest, EmbeddingActivatesOnlyUnderTheRootController) {
    struct row {
        const char* what;
        bool parent_is_root;
        event_log at_embed;
    } rows[] = {
        {"under the root controller", true, {"activated child"}},
        {"not yet under it", false, {}},
    };
    for (const row& r : rows) {
        embedding e;
        if (r.parent_is_root) gui_set_root_controller(e.parent.get(), 0);
        e.log.clear();
        // The placeholder is found by its id, 10.
        e.parent->embed_child(10, e.child);
        EXPECT_EQ(e.log, r.at_embed) << r.what;
        EXPECT_EQ(e.child->m_parent, e.parent.get());
        EXPECT_EQ(e.parent->m_children, (std::vector<gui_widget_controller*>{e.child}));
        EXPECT_EQ(e.child->m_command_parent, e.placeholder);
        EXPECT_EQ(e.placeholder->m_children.front(), e.child_root);
        EXPECT_EQ(e.child_root->m_command_parent, e.child);  // the controller stays its command parent
        // Lookup by id 20 reaches into the child's tree through the placeholder.
        EXPECT_EQ(e.parent->find_widget(20), e.child_root);
        e.log.clear();
        gui_set_root_controller(e.parent.get(), 0);
        const event_log later = r.parent_is_root ? event_log{} : event_log{"activated parent", "activated child"};
        EXPECT_EQ(e.log, later) << r.what;
        // Clearing the root controller lets the next row start from a fresh embedding.
        gui_set_root_controller(nullptr, 0);
    }
}

TEST_F(ControllerTest, UnembeddingDeactivatesAndDetaches) {
    embedding e;
    gui_set_root_controller(e.parent.get(), 0);
    e.parent->embed_child(10, e.child);
    ASSERT_TRUE(gui_take_focus(e.child));
    e.log.clear();
    e.parent->unembed_child(10, e.child);
    // Deactivation is logged before the loss of focus, and focus falls back to the parent.
    EXPECT_EQ(e.log, (event_log{"deactivated child", "focus_lost child"}));
    EXPECT_EQ(e.child->m_parent, nullptr);
    EXPECT_TRUE(e.parent->m_children.empty());
    EXPECT_EQ(e.child_root->m_parent, nullptr);
    EXPECT_EQ(e.child->m_command_parent, nullptr);
    EXPECT_EQ(gui_focused_leaf(), e.parent.get());
    // Once unembedded the child is no longer owned by the parent, so the test deletes it.
    delete e.child;
}

TEST_F(ControllerTest, ReplacingAnEmbeddedRootKeepsItsPlaceholder) {
    embedding e;
    e.parent->embed_child(10, e.child);
    auto* new_root = new test_widget("new root", nullptr, 0, 21, &e.log);
    e.log.clear();
    e.child->set_root_widget(new_root);
    // The child's old root is deleted, and the new one takes its place under the same placeholder.
    EXPECT_EQ(e.log, (event_log{"delete child root"}));
    EXPECT_EQ(e.child->m_root_widget, new_root);
    EXPECT_EQ(new_root->m_parent, e.placeholder);
    EXPECT_EQ(e.placeholder->m_children, (std::vector<gui_widget*>{e.sibling, new_root}));  // appended last
    EXPECT_EQ(new_root->m_owning_controller, e.child);
    EXPECT_EQ(new_root->m_command_parent, e.child);
}

TEST_F(ControllerTest, SetRootWidgetFromInsideTheOldTree) {
    embedding e;
    gui_set_root_controller(e.parent.get(), 0);
    ASSERT_TRUE(gui_take_focus(e.parent.get()));
    e.log.clear();
    // The same root again: nothing is deleted.
    e.parent->set_root_widget(e.row);
    EXPECT_TRUE(e.log.empty());
    EXPECT_EQ(e.parent->m_root_widget, e.row);
    // A widget of the old tree becomes the root: it leaves the tree first.
    e.parent->set_root_widget(e.placeholder);
    // Only the row is deleted: the placeholder is taken out of it first, and the sibling under it
    // survives.
    EXPECT_EQ(e.log, (event_log{"delete row"}));
    EXPECT_EQ(e.parent->m_root_widget, e.placeholder);
    EXPECT_EQ(e.placeholder->m_parent, nullptr);
    EXPECT_EQ(e.placeholder->m_command_parent, e.parent.get());
    EXPECT_EQ(e.parent->find_widget(11), e.sibling);
    // A focus target other than the controller is linked under it.
    struct targeted : test_controller {
        targeted() : test_controller("targeted") {}
        gui_commander* focus_target() override { return m_target; }
        gui_commander* m_target = nullptr;
    } t;
    auto* tree = new test_widget("tree", nullptr);
    t.m_target = make_button("field", tree);
    t.set_root_widget(tree);
    EXPECT_EQ(t.m_focused_child, tree);
    EXPECT_EQ(tree->m_focused_child, t.m_target);
    // The child of this embedding was never embedded, so nothing else deletes it.
    delete e.child;  // never embedded
}

TEST_F(ControllerTest, ChildrenAreDeletedBeforeTheParentsWidgets) {
    // The embedding lives on the heap so that its log outlives the parent's reset, and the struct
    // is deleted by hand afterwards.
    auto* e = new embedding;
    e->parent->embed_child(10, e->child);
    auto* grandchild = new test_controller("grandchild", &e->log);
    grandchild->set_root_widget(new test_widget("grandchild root", nullptr, 0, -1, &e->log));
    e->child->embed_child(20, grandchild);
    event_log& log = e->log;
    log.clear();
    e->parent.reset();
    // All three controllers go first, from the top down. Then the widget trees follow, the deepest
    // first: the grandchild's root, the child's root, and finally the row with the placeholder and
    // sibling still under it.
    EXPECT_EQ(log, (event_log{"delete parent", "delete child", "delete grandchild", "delete grandchild root",
                              "delete child root", "delete row", "delete placeholder", "delete sibling"}));
    delete e;
}

TEST_F(ControllerTest, HidingAndShowingMovesNothing) {
    test_controller c("c");
    auto* root = new test_widget("root", nullptr);
    auto* a = new test_widget("a", root, 0, 1);
    auto* b = new test_widget("b", root, 0, 2);
    // The layout gives a the left 50 pixels and b the rest; the layout count below shows whether
    // it ran again.
    root->m_on_layout = [&] {
        const gui_rect& r = root->m_bounds;
        gui_set_bounds(a, {r.left, r.bottom, r.left + 50, r.top});
        gui_set_bounds(b, {r.left + 50, r.bottom, r.right, r.top});
    };
    c.set_root_widget(root);
    gui_set_root_controller(&c, 0);
    const gui_rect window{0, 0, 100, 40};
    gui_do_frame(window);
    const int layouts = root->m_layouts;
    const gui_rect a_bounds = a->m_bounds, b_bounds = b->m_bounds;
    // Hiding only sets the visibility to 0.
    c.hide_widget(1);
    EXPECT_EQ(a->m_visibility, 0.0f);
    gui_do_frame(window);
    c.show_widget(1);
    EXPECT_EQ(a->m_visibility, 1.0f);
    c.set_widget_visibility(2, 0.5f);
    EXPECT_EQ(b->m_visibility, 0.5f);
    // Unknown ids are ignored by both calls.
    c.set_widget_visibility(99, 0.0f);  // no such widget
    c.hide_widget(99);
    gui_do_frame(window);
    // Changing visibility never triggers a relayout. With the window at 0,0,100,40, a keeps
    // 0,0,50,40.
    EXPECT_EQ(root->m_layouts, layouts);
    EXPECT_EQ(a->m_bounds, a_bounds);
    EXPECT_EQ(b->m_bounds, b_bounds);
    EXPECT_EQ(a_bounds, (gui_rect{0, 0, 50, 40}));
}

TEST_F(ControllerTest, ActivationWalksACopyOfTheChildren) {
    event_log log;
    test_controller root("root", &log);
    auto* stays = new test_controller("stays", &log);
    auto* leaves = new test_controller("leaves", &log);
    gui_widget_controller::add_child_controller(&root, stays, true, nullptr);
    gui_widget_controller::add_child_controller(&root, leaves, true, nullptr);
    // During its own activation the first child removes its sibling.
    struct remover : test_controller {
        using test_controller::test_controller;
        void activated(bool f) override {
            test_controller::activated(f);
            if (m_victim) m_parent->remove_child(m_victim), delete m_victim, m_victim = nullptr;
        }
        test_controller* m_victim = nullptr;
    };
    auto* first = new remover("first", &log);
    // The remover is put at the front of m_children by hand, so it activates before its siblings.
    root.m_children.insert(root.m_children.begin(), first);
    first->m_parent = &root;
    first->m_victim = leaves;
    gui_set_root_controller(&root, 0);
    // The remover deletes 'leaves' while activating. Activation then goes on to 'stays' and never
    // reaches the deleted controller.
    EXPECT_EQ(log, (event_log{"activated root", "activated first", "delete leaves", "activated stays"}));
    log.clear();
    gui_set_root_controller(nullptr, 0);
    // Deactivation runs in the same order as activation, and the root's loss of focus comes last.
    EXPECT_EQ(log, (event_log{"deactivated root", "deactivated first", "deactivated stays", "focus_lost root"}));
}

TEST_F(ControllerTest, DefaultsOfTheProviderSides) {
    gui_widget_controller c("Floating window mgr");
    std::string s = "x";
    c.describe(s);
    // describe replaces the string rather than appending to it: "x" becomes "WC:" followed by the
    // name.
    EXPECT_EQ(s, "WC:Floating window mgr");
    c.get_text(1, s);
    EXPECT_EQ(s, "");
    EXPECT_TRUE(c.set_text(1, "y"));
    EXPECT_FALSE(c.text_query(1));
    float lo = -1, hi = -1;
    // With no range of its own, the default range is 0 to 1.
    c.get_range(1, lo, hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 1.0f);
    EXPECT_EQ(c.get_value(1), 0.0f);
    EXPECT_TRUE(c.is_enabled(1));
    EXPECT_EQ(c.get_step(1), 0.0f);
    EXPECT_FALSE(c.is_radio_enabled(1, 1));
    EXPECT_EQ(c.selected_radio(1), -1);
    EXPECT_EQ(c.item_count(1), 0);
    EXPECT_EQ(c.item_int(1, 3), -1);
    EXPECT_EQ(c.selected_item(1), -1);
    EXPECT_FALSE(c.items_changed(1));
    EXPECT_TRUE(c.is_command_enabled(1));
    EXPECT_TRUE(c.accepts_focus());
    EXPECT_EQ(c.focus_target(), &c);
    EXPECT_EQ(c.find_widget(1), nullptr);
    std::vector<gui_commander*> out{&c};
    // The entry put in beforehand is gone afterwards, so the base controller leaves the vector
    // empty.
    c.collect_commanders(out);
    EXPECT_TRUE(out.empty());
    gui_simple_text_provider text("fixed");
    // The simple text provider returns its fixed text for any id.
    text.get_text(42, s);
    EXPECT_EQ(s, "fixed");
    EXPECT_FALSE(text.text_query(42));
    gui_simple_image_provider image("logo.png");
    image.get_image_name(3, s);
    EXPECT_EQ(s, "logo.png");
    int cell[4] = {9, 9, 9, 9};
    image.get_image_cell(3, cell[0], cell[1], cell[2], cell[3]);
    // The default image cell is 0, 0, 1, 1.
    EXPECT_EQ(std::vector<int>(cell, cell + 4), (std::vector<int>{0, 0, 1, 1}));
}

TEST_F(ControllerTest, ARootControllerDeletedLeavesNoRoot) {
    auto* c = new test_controller("c");
    gui_set_root_controller(c, 0);
    // Deleting the root controller clears both the root and the focus root.
    delete c;
    EXPECT_EQ(gui_get_root_controller(), nullptr);
    EXPECT_EQ(gui_focus_root(), nullptr);
}

}  // namespace
