/*
 * Exercises the GUI focus chain: which commanders may take the focus, how the links from the focus
 * root down to the leaf are kept, cut and followed, how keys are classed and filtered by a
 * widget's mask, and how Tab walks the focus order. Most tests build a focus_tree, which installs
 * a controller over a row of three buttons as the global root controller, so each test starts with
 * the controller itself as the focused leaf. Widgets record focus losses, received keys and their
 * names in fields that the tests read back after each call. Each table row carries a label that is
 * printed when one of its expectations fails.
 */
#include <memory>

#include "tests/gui/gui_test_util.h"

namespace {

// Tab is passed as both the character and the key code, and the two flag names are shorthands used
// in the key rows below.
constexpr int tab = 9, key_down = gui_mod_key_down, shift = gui_mod_shift;

// A top-level controller that is the focus root, over a row of buttons.
struct focus_tree {
    // Members initialise in declaration order, so the row exists before make_button parents the
    // three buttons to it, and the buttons sit in the order b1, b2, b3, which the Tab tests rely
    // on.
    std::unique_ptr<test_controller> root = std::make_unique<test_controller>("root");
    test_widget* row = new test_widget("row", nullptr);
    test_widget* b1 = make_button("b1", row);
    test_widget* b2 = make_button("b2", row);
    test_widget* b3 = make_button("b3", row);
    // The root widget is set before the controller is installed with mode 0, so the focus root
    // already has the row below it; no button holds the focus yet, so the controller is the leaf.
    focus_tree() {
        root->set_root_widget(row);
        gui_set_root_controller(root.get(), 0);
    }
};

using FocusTest = gui_fixture;

TEST_F(FocusTest, TakingTheFocus) {
    focus_tree t;
    auto* plain = new test_widget("plain", t.row);
    auto* locked = new test_widget("locked", t.row);
    // With m_allows_children off, locked refuses the focus for anything below it, which is the
    // "ancestor refuses child focus" row.
    locked->m_allows_children = false;
    test_widget* inside_locked = make_button("inside", locked);
    // other is never installed as the root controller, so outside lies outside the focus root's
    // tree.
    test_controller other("other");
    other.set_root_widget(new test_widget("other row", nullptr));
    test_widget* outside = make_button("outside", other.m_root_widget);

    // Each row gives a target, the expected return of gui_take_focus, the leaf afterwards and how
    // many times b1 must have been told that it lost the focus.
    struct row {
        const char* what;
        gui_commander* target;
        bool answer;
        gui_commander* leaf_after;
        int b1_focus_lost;
    } rows[] = {
        {"already the leaf", t.b1, true, t.b1, 0},
        {"does not accept", plain, false, t.b1, 0},
        {"ancestor refuses child focus", inside_locked, false, t.b1, 0},
        {"outside the focus root's tree", outside, false, t.b1, 0},
        {"another button", t.b2, true, t.b2, 1},
    };
    // Every row starts from b1 focused with its counter cleared, so the count reflects only that
    // row's call: a refused take leaves b1 in place without notice, and taking the focus already
    // held notifies nobody.
    for (const row& r : rows) {
        ASSERT_TRUE(gui_take_focus(t.b1));
        t.b1->m_focus_lost = 0;
        EXPECT_EQ(gui_take_focus(r.target), r.answer) << r.what;
        EXPECT_EQ(gui_focused_leaf(), r.leaf_after) << r.what;
        EXPECT_EQ(t.b1->m_focus_lost, r.b1_focus_lost) << r.what;
    }
    // The chain runs root, row, button.
    EXPECT_EQ(t.root->m_focused_child, t.row);
    // The last row left b2 focused, so the links run root, row, b2, and b2 has no focused child;
    // only the end of that chain counts as the focused leaf.
    EXPECT_EQ(t.row->m_focused_child, t.b2);
    EXPECT_EQ(t.b2->m_focused_child, nullptr);
    EXPECT_TRUE(gui_is_focused_leaf(t.b2));
    EXPECT_FALSE(gui_is_focused_leaf(t.row));
    // Without a focus root nothing takes the focus.
    gui_set_root_controller(nullptr, 0);
    // Clearing the root controller leaves no focus root, so even a button that accepted a moment
    // ago is refused.
    EXPECT_FALSE(gui_take_focus(t.b2));
}

TEST_F(FocusTest, ReparentingTheRowThatHoldsTheFocus) {
    focus_tree t;
    test_controller elsewhere("elsewhere");
    ASSERT_TRUE(gui_take_focus(t.b2));
    // Moving the row that holds the focus under another controller notifies b2 once, cuts the
    // root's link so the root becomes the leaf, and keeps the row's own link to b2, now
    // unreachable from the focus root; the new parent gets no link.
    gui_set_command_parent(t.row, &elsewhere);
    EXPECT_EQ(t.b2->m_focus_lost, 1);
    EXPECT_EQ(t.root->m_focused_child, nullptr);
    EXPECT_TRUE(gui_is_focused_leaf(t.root.get()));
    EXPECT_EQ(t.row->m_focused_child, t.b2);  // kept, but off the chain
    EXPECT_FALSE(gui_is_on_focus_chain(t.b2));
    EXPECT_EQ(elsewhere.m_focused_child, nullptr);
    EXPECT_EQ(t.row->m_command_parent, &elsewhere);
    // Re-parenting something off the chain only cuts the old parent's link.
    t.root->m_focused_child = t.row;
    // The row's command parent is still elsewhere, so the link written by hand does not put it on
    // the chain, and moving it back under the root does not notify b2 a second time.
    gui_set_command_parent(t.row, t.root.get());
    EXPECT_EQ(t.b2->m_focus_lost, 1);
}

TEST_F(FocusTest, ReleasingTheFocusFallsBackToTheController) {
    focus_tree t;
    test_widget* other_button = make_button("elsewhere", nullptr);
    // other_button has no parent, so it is not on the chain and releasing it leaves the controller
    // as the leaf.
    gui_release_focus(other_button);  // not on the chain: nothing moves
    EXPECT_EQ(gui_focused_leaf(), t.root.get());
    ASSERT_TRUE(gui_take_focus(t.b3));
    // Releasing the leaf notifies it once and falls back to the root controller, not to the row.
    gui_release_focus(t.b3);
    EXPECT_EQ(t.b3->m_focus_lost, 1);
    EXPECT_EQ(gui_focused_leaf(), t.root.get());
    // other_button was made with no parent, so the test deletes it itself.
    delete other_button;
}

// A child controller embedded in the root's tree: the focus can be linked below
// it ahead of time and lands there when the slot is chosen.
TEST_F(FocusTest, RelinkingUnderACommander) {
    // Each row says whether the child controller is on the chain before the call, whether the
    // target lies below it, the expected return of gui_relink_focus and whether the target ends up
    // as the leaf.
    struct row {
        const char* what;
        bool child_on_chain;
        bool target_inside;
        bool answer;
        bool target_is_leaf;
    } rows[] = {
        {"on the chain: the target takes the focus", true, true, true, true},
        {"off the chain: only the links", false, true, true, false},
        {"not below the commander", false, false, false, false},
    };
    for (const row& r : rows) {
        // A fresh tree per row, since the first row moves the focus into the child and the others
        // must start from b1.
        focus_tree t;
        auto* child = new test_controller("child");
        child->set_root_widget(new test_widget("child row", nullptr));
        test_widget* inner = make_button("inner", child->m_root_widget);
        test_widget* stranger = make_button("stranger", nullptr);
        // Embedding makes inner reachable from the root through the row, then the child
        // controller, then the child row.
        t.root->embed_child(-1, child);  // the row is the placeholder (id -1)
        gui_commander* target = r.target_inside ? static_cast<gui_commander*>(inner) : stranger;
        // In the first row the child controller itself takes the focus; otherwise b1 does and the
        // child stays off the chain.
        if (r.child_on_chain) ASSERT_TRUE(gui_take_focus(child));
        else ASSERT_TRUE(gui_take_focus(t.b1));
        t.b1->m_focus_lost = 0;
        EXPECT_EQ(gui_relink_focus(child, target), r.answer) << r.what;
        EXPECT_EQ(gui_is_focused_leaf(target), r.target_is_leaf) << r.what;
        // Off the chain, relinking only writes the stored links: b1 stays the leaf without notice,
        // and the child's link points to its root widget when the target was accepted and stays
        // null when it was refused.
        if (!r.child_on_chain) {
            EXPECT_EQ(t.b1->m_focus_lost, 0) << r.what;
            EXPECT_EQ(gui_focused_leaf(), t.b1) << r.what;
            EXPECT_EQ(child->m_focused_child, r.answer ? child->m_root_widget : nullptr) << r.what;
        }
        if (r.answer && !r.child_on_chain) {
            // With the row off the chain, choosing the child controller there only
            // links it; choosing the row under the root runs down the stored links.
            ASSERT_TRUE(gui_take_focus(t.root.get()));
            EXPECT_TRUE(gui_set_focused_child(t.row, child));
            EXPECT_EQ(gui_focused_leaf(), t.root.get());
            EXPECT_TRUE(gui_set_focused_child(t.root.get(), t.row));
            EXPECT_EQ(gui_focused_leaf(), inner);
        }
        // stranger has no parent, so each round deletes it here.
        delete stranger;
    }
}

TEST_F(FocusTest, ChoosingTheFocusedChild) {
    // Each row sets whether the row is on the chain and which of group and inner accept, with the
    // expected answer and the name of the leaf afterwards.
    struct row {
        const char* what;
        bool row_on_chain;
        bool group_accepts, inner_accepts;
        bool answer;
        const char* leaf_after;
    } rows[] = {
        {"off the chain: the link only", false, true, true, true, "root"},
        {"on the chain: down the child's links to the end", true, true, true, true, "inner"},
        {"on the chain: back up to the first that accepts", true, true, false, true, "group"},
        {"on the chain: nothing accepts", true, false, false, false, "b1"},
    };
    for (const row& r : rows) {
        focus_tree t;
        auto* group = new test_widget("group", t.row);
        group->m_accepts = r.group_accepts;
        auto* inner = new test_widget("inner", group);
        inner->m_accepts = r.inner_accepts;
        // group already stores inner as its focused child, so choosing group can run down that
        // link.
        group->m_focused_child = inner;
        ASSERT_TRUE(gui_take_focus(t.b1));
        if (!r.row_on_chain) {
            // Taking the focus at the root puts the row off the chain while its stored link to b1
            // stays, which is why the next call still finds b1 as the focused child.
            ASSERT_TRUE(gui_take_focus(t.root.get()));
        }
        // Choosing the child that is already the focused one returns true whether or not the row
        // is on the chain.
        EXPECT_TRUE(gui_set_focused_child(t.row, t.b1)) << "already the focused child";
        // On the chain the focus runs down the stored links to the end and, if the end refuses,
        // climbs back to the first that accepts; if none accepts the call returns false and b1
        // keeps the focus.
        EXPECT_EQ(gui_set_focused_child(t.row, group), r.answer) << r.what;
        if (!r.row_on_chain) {
            EXPECT_EQ(t.row->m_focused_child, group) << r.what;
        }
        gui_commander* leaf = gui_focused_leaf();
        // The root is a controller rather than a test_widget, so it is recognised by pointer
        // before the cast.
        const std::string name = leaf == t.root.get() ? "root" : static_cast<test_widget*>(leaf)->m_name;
        EXPECT_EQ(name, r.leaf_after) << r.what;
    }
}

// A plain TEST without the fixture: classing keys and checking masks need no root controller.
TEST(KeyFilter, ClassesByCodeFirstThenCharacter) {
    // Each row is a character c, a key code k and modifier flags with the expected class; the down
    // key with 'x' is still navigation, character 3 is clipboard with the control flag but control
    // without it, and ctrl+X counts as clipboard with no character at all.
    struct row {
        const char* what;
        int c, k, flags;
        int cls;
    } rows[] = {
        {"backspace by its code", 8, 8, 0, gui_key_erase},
        {"delete", 127, 46, 0, gui_key_erase},
        {"tab", 9, 9, 0, gui_key_tab},
        {"return", 13, 13, 0, gui_key_enter},
        {"enter", 0, 187, 0, gui_key_enter},
        {"pad enter", 0, 188, 0, gui_key_enter},
        {"escape", 27, 27, 0, gui_key_escape},
        {"page up", 0, 33, 0, gui_key_navigation},
        {"down, whatever its character", 'x', 40, 0, gui_key_navigation},
        {"plus", '+', 187 - 100, 0, gui_key_sign},
        {"minus", '-', 189, 0, gui_key_sign},
        {"digit", '7', 55, 0, gui_key_digit},
        {"plain C", 'C', 67, 0, gui_key_letter},
        {"plain c with shift", 'c', 67, shift, gui_key_letter},
        {"space", ' ', 32 + 100, 0, gui_key_space},
        {"ctrl+C", 3, 67, gui_mod_control, gui_key_clipboard},
        {"ctrl+V", 22, 86, gui_mod_control, gui_key_clipboard},
        {"ctrl+X with no character", 0, 88, gui_mod_control, gui_key_clipboard},
        {"C's code without control", 3, 67, 0, gui_key_control},
        {"ctrl+A", 1, 65, gui_mod_control, gui_key_control},
        {"punctuation", '!', 49, 0, gui_key_other_printable},
        {"a character of 128 or more", 233, 0, 0, gui_key_other_printable},
    };
    for (const row& r : rows) EXPECT_EQ(gui_key_class(r.c, r.k, r.flags), r.cls) << r.what;

    // One widget serves every mask row and only m_key_mask changes, so each result depends on the
    // mask alone.
    test_widget field("field", nullptr);
    struct mask_row {
        int mask;
        int c, k, flags;
        bool accepted;
    } masks[] = {
        {0x1DFE, 9, 9, key_down, false},  // a text field refuses Tab
        {0x1DFE, 'a', 65, key_down, true},
        {0x1DFE, 3, 67, gui_mod_control, true},
        {~0x400, 3, 67, gui_mod_control, false},  // ctrl+C needs the clipboard bit
        {0x400, 'C', 67, 0, false},               // plain C needs the letter bit
        {0x20, 'C', 67, 0, true},
        {0x4, 8, 8, 0, true},
        {0xFFF & ~0x4, 8, 8, 0, false},
    };
    // In these rows acceptance follows the bit of the key's class: 0x4 alone accepts backspace,
    // and 0xFFF with 0x4 cleared refuses it.
    for (const mask_row& m : masks) {
        field.m_key_mask = m.mask;
        EXPECT_EQ(gui_accepts_key(&field, m.c, m.k, m.flags), m.accepted) << std::hex << m.mask << " " << m.k;
    }
    // The same widget counts as a text entry with the mask 0x1DFE and not with 0xFFF.
    field.m_key_mask = 0x1DFE;
    EXPECT_TRUE(field.is_text_entry());
    field.m_key_mask = 0xFFF;
    EXPECT_FALSE(field.is_text_entry());
}

TEST_F(FocusTest, KeysGoDownTheChainAndTabCycles) {
    focus_tree t;
    // Tab and shift+Tab from no focus, then around the three buttons.
    struct row {
        // Each row sends one Tab with these flags; from the controller as leaf the first Tab lands
        // on b1, the fourth wraps from b3 to b1, and shift+Tab walks backwards b1, b3, b2.
        int flags;
        bool consumed;
        const char* leaf;
    } rows[] = {
        {key_down, true, "b1"},
        {key_down, true, "b2"},
        {gui_mod_key_up, true, "b2"},  // consumed on key up too, without moving
        {key_down, true, "b3"},
        {key_down, true, "b1"},
        {key_down | shift, true, "b3"},
        {key_down | shift, true, "b2"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(gui_key_char(tab, tab, r.flags), r.consumed);
        // dynamic_cast yields null if the controller is the leaf, which the ASSERT_NE catches.
        auto* leaf = dynamic_cast<test_widget*>(gui_focused_leaf());
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(leaf->m_name, r.leaf);
    }
    t.b1->m_focus_lost = 0;
    // From the controller as leaf, shift+Tab is expected to land on b1, the first in the order,
    // not on b3.
    ASSERT_TRUE(gui_take_focus(t.root.get()));
    EXPECT_TRUE(gui_key_char(tab, tab, key_down | shift));
    EXPECT_EQ(gui_focused_leaf(), t.b1);

    // A text field takes letters; its Tab goes on to the controller.
    test_widget* field = make_button("field", t.row);
    // The field is appended to the row after b3, so it is last in the order; its mask and
    // m_takes_keys let it keep letters.
    field->m_key_mask = 0x1DFE;
    field->m_takes_keys = true;
    ASSERT_TRUE(gui_take_focus(field));
    // The letter is consumed by the field and appended to m_keys.
    EXPECT_TRUE(gui_key_char('a', 65, key_down));
    EXPECT_EQ(field->m_keys, "a");
    // The field does not keep Tab, so it reaches the controller, which moves on from the last
    // entry round to b1.
    EXPECT_TRUE(gui_key_char(tab, tab, key_down));
    EXPECT_EQ(field->m_keys, "a");
    EXPECT_EQ(gui_focused_leaf(), t.b1);  // the field was last in the order
    // Keys that nobody takes are left to the host.
    EXPECT_FALSE(gui_key_char(27, 27, key_down));
    gui_set_root_controller(nullptr, 0);
    // With no root controller not even Tab is consumed.
    EXPECT_FALSE(gui_key_char(tab, tab, key_down));
}

TEST_F(FocusTest, AChildControllerLeavesTabToItsTopLevelAncestor) {
    focus_tree t;
    auto* child = new test_controller("child");
    child->set_root_widget(new test_widget("child row", nullptr));
    test_widget* inner = make_button("inner", child->m_root_widget);
    // As in the relinking test, the row is the placeholder for the embedded child.
    t.root->embed_child(-1, child);
    ASSERT_TRUE(gui_take_focus(inner));
    // The embedded controller is not top level, so asked directly it leaves Tab unconsumed and
    // inner keeps the focus; the global gui_key_char gives Tab to the top-level root, which moves
    // on to b1.
    EXPECT_FALSE(child->key_char(tab, tab, key_down));
    EXPECT_EQ(gui_focused_leaf(), inner);
    EXPECT_TRUE(gui_key_char(tab, tab, key_down));
    // The embedded tree is at the front of the row: inner, b1, b2, b3.
    EXPECT_EQ(gui_focused_leaf(), t.b1);
    // Without the parent the same controller cycles its own tree.
    test_controller alone("alone");
    // A controller with no parent counts as top level; one embedded under the root does not.
    EXPECT_TRUE(alone.is_top_level());
    EXPECT_FALSE(child->is_top_level());
}

TEST_F(FocusTest, FocusOrder) {
    focus_tree t;
    // Zero visibility leaves b2 out of the order, and "under hidden" below it as well.
    t.b2->m_visibility = 0.0f;
    make_button("under hidden", t.b2);
    auto* group = make_button("group", t.row);
    // With gui_flag_no_child_focus_order, group itself is listed but its child is not.
    group->m_flags = gui_flag_no_child_focus_order;
    make_button("under 0x80", group);
    auto* container = make_button("container", t.row);
    make_button("in container", container);
    auto* faint = make_button("faint", t.row);
    // A visibility just above zero still keeps the button in the order.
    faint->m_visibility = 0.001f;
    std::vector<gui_widget*> order;
    // Children are listed before their parent, as "in container" ahead of container shows.
    EXPECT_EQ(gui_collect_focus_order(t.row, order), 0);  // the row itself does not accept
    std::vector<std::string> names;
    for (gui_widget* w : order) names.push_back(static_cast<test_widget*>(w)->m_name);
    EXPECT_EQ(names, (std::vector<std::string>{"b1", "b3", "group", "in container", "container", "faint"}));
    // Tab skips the hidden button.
    ASSERT_TRUE(gui_take_focus(t.b1));
    // b2 is not in the order, so Tab from b1 goes straight to b3.
    EXPECT_TRUE(gui_key_char(tab, tab, key_down));
    EXPECT_EQ(gui_focused_leaf(), t.b3);
    // An empty order is not cycled.
    test_widget lone("lone", nullptr);
    // A lone widget that does not accept gives an empty order, and cycling it returns false.
    EXPECT_FALSE(gui_focus_cycle(false, &lone));
}

}  // namespace
