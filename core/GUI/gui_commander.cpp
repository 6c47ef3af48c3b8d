/*
 * Keeps keyboard focus as a chain of m_focused_child links down from one global focus root; the
 * commander where the chain ends is the focused leaf. Taking focus checks that every ancestor
 * allows it and reaches the root, tells the old leaf it lost focus, then rewrites the links.
 * Re-parenting, release and destruction cut the chain back to the nearest ancestor that accepts
 * focus. Key characters enter at the root and go down the links, each commander acting only on key
 * classes its mask accepts. Tab cycling walks the visible widget tree in child-before-parent
 * order.
 */
#include "core/GUI/gui_commander.h"

#include "core/GUI/gui_widget.h"
#include "core/ui/MACIBM_picture.h"

namespace {
gui_commander* focus_root = nullptr;

// Commanders being destroyed and null leaves are never notified.
void tell_focus_lost(gui_commander* leaf) {
    if (leaf && !leaf->m_destroying) leaf->focus_lost();
}

// Clears the chain links from `from` upward and stops after the first commander
// that accepts the focus, which becomes the leaf.
void clear_chain_upward(gui_commander* from) {
    for (gui_commander* p = from; p; p = p->m_command_parent) {
        p->m_focused_child = nullptr;
        if (p->accepts_focus()) break;
    }
}
}  // namespace

gui_commander::~gui_commander() {
    // Marked first, so detaching below does not send focus_lost to an object already being torn
    // down.
    m_destroying = true;
    if (focus_root == this) focus_root = nullptr;
    else if (m_command_parent) gui_set_command_parent(this, nullptr);
}

bool gui_commander::dispatch_key_down(int a, int b, int c) {
    // The deepest commander answers first, and a parent sees the key only if every commander below
    // it declined.
    if (m_focused_child && m_focused_child->dispatch_key_down(a, b, c)) return true;
    return key_down(a, b);
}

bool gui_commander::dispatch_key_char(int c, int k, int flags) {
    if (m_focused_child && m_focused_child->dispatch_key_char(c, k, flags)) return true;
    // A key whose class is missing from this commander's mask is declined without calling
    // key_char, which gives the parent its turn.
    if (gui_accepts_key(this, c, k, flags)) return key_char(c, k, flags);
    return false;
}

gui_commander* gui_focus_root() { return focus_root; }
void gui_set_focus_root(gui_commander* root) { focus_root = root; }

gui_commander* gui_focused_leaf() {
    gui_commander* c = focus_root;
    while (c && c->m_focused_child) c = c->m_focused_child;
    return c;
}

bool gui_is_on_focus_chain(const gui_commander* c) {
    if (!focus_root || !c) return false;
    // The root itself counts as on the chain. Links left behind in a branch that lost focus fail
    // the back-link test, so they never count.
    while (c != focus_root) {
        const gui_commander* p = c->m_command_parent;
        if (!p || p->m_focused_child != c) return false;
        c = p;
    }
    return true;
}

bool gui_take_focus(gui_commander* c) {
    if (!c) return false;
    gui_commander* leaf = gui_focused_leaf();
    if (leaf == c) return true;
    // Focus needs c to accept it, every ancestor to allow child focus, and the topmost ancestor to
    // be the focus root; otherwise nothing changes.
    if (!c->accepts_focus()) return false;
    gui_commander* top = c;
    for (gui_commander* p = c->m_command_parent; p; p = p->m_command_parent) {
        if (!p->allows_child_focus()) return false;
        top = p;
    }
    if (!focus_root || top != focus_root) return false;
    // The old leaf is told before any link changes, so it can still see that it had focus.
    tell_focus_lost(leaf);
    for (gui_commander* below = c; below->m_command_parent; below = below->m_command_parent) {
        below->m_command_parent->m_focused_child = below;
        if (below->m_command_parent == focus_root) break;
    }
    // Clearing c's own link makes c the leaf even if it had a stale link below it.
    c->m_focused_child = nullptr;
    return true;
}

void gui_set_command_parent(gui_commander* c, gui_commander* parent) {
    if (!c || c->m_command_parent == parent) return;
    gui_commander* old = c->m_command_parent;
    // If c held focus, the leaf is told and the chain is cut from the old parent up to the first
    // ancestor that accepts focus; otherwise only a link from the old parent to c is dropped.
    if (old && gui_is_on_focus_chain(c)) {
        tell_focus_lost(gui_focused_leaf());
        clear_chain_upward(old);
    } else if (old && old->m_focused_child == c) {
        old->m_focused_child = nullptr;
    }
    c->m_command_parent = parent;
}

void gui_release_focus(gui_widget* w) {
    // Only a widget on the chain has a focus to give up; anything else would cut
    // a chain that runs through another subtree.
    if (!w || !gui_is_on_focus_chain(w)) return;
    tell_focus_lost(gui_focused_leaf());
    clear_chain_upward(w->m_command_parent);
}

bool gui_relink_focus(gui_commander* c, gui_commander* d) {
    if (!c || !d) return false;
    // On the chain this is a real focus change; off the chain the links from d up to c are only
    // prepared, with no one notified, and d must lie below c.
    if (gui_is_on_focus_chain(c)) return gui_take_focus(d);
    gui_commander* p = d;
    while (p && p != c) p = p->m_command_parent;
    if (!p) return false;
    for (gui_commander* below = d; below != c; below = below->m_command_parent)
        below->m_command_parent->m_focused_child = below;
    return true;
}

bool gui_set_focused_child(gui_commander* c, gui_commander* x) {
    if (!c) return false;
    if (c->m_focused_child == x) return true;
    if (!gui_is_on_focus_chain(c)) {
        c->m_focused_child = x;
        return true;
    }
    // Moving focus within the chain first follows x's existing links to their end, then tries each
    // commander from there up to c (c excluded) until one takes focus.
    if (!x) return false;
    gui_commander* end = x;
    while (end->m_focused_child) end = end->m_focused_child;
    for (gui_commander* t = end; t && t != c; t = t->m_command_parent)
        if (gui_take_focus(t)) return true;
    return false;
}

bool gui_is_focused_leaf(const gui_commander* c) { return c && !c->m_focused_child && gui_is_on_focus_chain(c); }

bool gui_key_char(int c, int k, int flags) {
    // A key types, moves a caret or the focus, or presses a button.
    MACIBM_invalidate_picture();
    return focus_root ? focus_root->dispatch_key_char(c, k, flags) : false;
}

int gui_key_class(int c, int k, int flags) {
    // Key codes are tested before characters, so a matching key code wins over the character it
    // types.
    if (k == 8 || k == 46) return gui_key_erase;
    if (k == 9) return gui_key_tab;
    if (k == 13 || k == 187 || k == 188) return gui_key_enter;
    if (k == 27) return gui_key_escape;
    if (k >= 33 && k <= 40) return gui_key_navigation;
    if (c == '+' || c == '-') return gui_key_sign;
    if (c >= '0' && c <= '9') return gui_key_digit;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return gui_key_letter;
    if (c == ' ') return gui_key_space;
    // Characters below 128 outside the printable range 0x20..0x7E are control keys, and three
    // particular codes with the control modifier become clipboard keys.
    if (c < 128 && !(c >= 0x20 && c < 0x7F)) {
        if ((k == 67 || k == 86 || k == 88) && (flags & gui_mod_control)) return gui_key_clipboard;
        return gui_key_control;
    }
    return gui_key_other_printable;
}

bool gui_accepts_key(const gui_commander* commander, int c, int k, int flags) {
    return commander && (commander->m_key_mask & gui_key_class(c, k, flags)) != 0;
}

int gui_collect_focus_order(gui_widget* w, std::vector<gui_widget*>& out) {
    // An invisible widget hides its whole subtree. Children come before their parent, and the
    // return value counts only w itself.
    if (!w || gui_effective_visibility(w) == 0.0f) return 0;
    if (!(w->m_flags & gui_flag_no_child_focus_order))
        for (gui_widget* child : w->m_children) gui_collect_focus_order(child, out);
    if (!w->accepts_focus()) return 0;
    out.push_back(w);
    return 1;
}

bool gui_focus_cycle(bool backward, gui_widget* root) {
    std::vector<gui_widget*> order;
    gui_collect_focus_order(root, order);
    if (order.empty()) return false;
    const int n = static_cast<int>(order.size());
    gui_commander* leaf = gui_focused_leaf();
    // When the leaf is not in the order, focus goes to the first entry. Otherwise it wraps: with 3
    // entries, backward from index 0 gives index 2. True is returned even if take_focus refuses.
    gui_widget* target = order[0];
    for (int i = 0; i < n; ++i)
        if (order[i] == leaf) {
            target = order[backward ? (i - 1 + n) % n : (i + 1) % n];
            break;
        }
    gui_take_focus(target);
    return true;
}
