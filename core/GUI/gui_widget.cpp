/*
 * Implements the widget base: tree linking and teardown, id lookup, pointer listing and hit
 * testing, cached minimum sizes, and the free functions that spread dirty bits up the tree and
 * move bounds down it. A widget's m_parent and its parent's m_children change together only in
 * attach, so structural changes go through set_parent. gui_invalidate marks a widget and carries
 * layout bits to its ancestors, and get_min_width and get_min_height recompute their cached sizes
 * only while the matching dirty bit is set. gui_set_bounds shifts a same-size subtree at once but
 * otherwise only marks layout work.
 */
#include "core/GUI/gui_widget.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "core/GUI/gui_dispatch.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/types/hl_math.h"
#include "core/ui/MACIBM_picture.h"
#include "core/ui/input_state.h"
#include "core/utils/printf_string.h"

// The result can be inverted when the rects do not overlap, e.g. {0,0,10,10} with {20,20,30,30}
// gives {20,20,10,10}; callers test it with gui_rect_empty. {0,0,10,10} with {5,5,20,20} gives
// {5,5,10,10}.
gui_rect gui_rect_intersect(const gui_rect& a, const gui_rect& b) {
    return {std::max(a.left, b.left), std::max(a.bottom, b.bottom), std::min(a.right, b.right), std::min(a.top, b.top)};
}

namespace {
// All four edges count as inside, so a point with x equal to right is a hit here, unlike in
// is_hovered; the float coordinates go through saturate_to_int before the compare.
bool contains_inclusive(const gui_rect& r, float x, float y) {
    const int ix = saturate_to_int(x), iy = saturate_to_int(y);
    return ix >= r.left && ix <= r.right && iy >= r.bottom && iy <= r.top;
}
}  // namespace

// The commander base gets the parent first; set_parent then also inserts this into the parent's
// children and dirties the parent.
gui_widget::gui_widget(int id, gui_widget* parent, int flags) : gui_commander(parent), m_flags(flags), m_id(id) {
    if (parent) set_parent(parent);
}

gui_widget::gui_widget(gui_widget* parent, int flags) : gui_widget(-1, parent, flags) {}

gui_widget::~gui_widget() {
    m_destroying = true;
    // No pointer may keep reaching this subtree; nothing is told, it is going away.
    gui_forget_widget(this, false);
    // Unlinking from the parent first takes this out of the parent's m_children before any child
    // is deleted.
    set_parent(nullptr);
    for (gui_decorator* d : m_decorators) delete d;
    m_decorators.clear();
    // The list is swapped out and each child's m_parent nulled before the delete, so the child's
    // own set_parent(nullptr) skips erasing itself from a vector that is being walked.
    std::vector<gui_widget*> children;
    children.swap(m_children);
    for (gui_widget* child : children) {
        child->m_parent = nullptr;
        delete child;
    }
}

void gui_widget::attach(gui_widget* p, bool at_front) {
    // A widget owned by a controller gets that controller as its command parent, keeping the
    // controller between the root widget and whatever holds it.
    gui_set_command_parent(this, m_owning_controller ? static_cast<gui_commander*>(m_owning_controller) : p);
    if (gui_widget* old = m_parent) {
        auto it = std::find(old->m_children.begin(), old->m_children.end(), this);
        if (it != old->m_children.end()) old->m_children.erase(it);
        old->child_removed(this);
        // 0xD is layout plus both minimum sizes: the old parent lost content and must measure and
        // lay out again.
        gui_invalidate(old, 0xD);
    }
    m_parent = p;
    if (!p) return;
    if (at_front) p->m_children.insert(p->m_children.begin(), this);
    else p->m_children.push_back(this);
    p->child_added(this);
    // 0xF also sets child layout on the new parent when this widget still has its own layout or
    // child layout pending.
    gui_invalidate(p, (m_dirty & (gui_dirty_layout | gui_dirty_child_layout)) ? 0xF : 0xD);
}

void gui_widget::set_parent(gui_widget* parent) { attach(parent, false); }
void gui_widget::set_parent_at_front(gui_widget* parent) { attach(parent, true); }

void gui_widget::describe(std::string& out) { debug_describe(out, 0); }

void gui_widget::collect_commanders(std::vector<gui_commander*>& out) {
    out.clear();
    for (gui_widget* child : m_children) {
        gui_widget_controller* owner = child->m_owning_controller;
        // A child that is a controller's root widget is stood in for by that controller, so
        // command traversal passes through it.
        if (owner && owner->m_root_widget == child) out.push_back(owner);
        else out.push_back(child);
    }
}

// Depth-first, parent before children, in child order; with duplicate ids the first one reached
// wins.
gui_widget* gui_widget::find_by_id(int id) {
    if (m_id == id) return this;
    for (gui_widget* child : m_children)
        if (gui_widget* w = child->find_by_id(id)) return w;
    return nullptr;
}

// The point is ignored; an empty help text leaves the request unhandled so a caller can look
// elsewhere.
gui_event_result gui_widget::help_text(float, float, std::string& out) {
    if (m_help_text.empty()) return gui_not_handled;
    out = m_help_text;
    return gui_handled;
}

// The scroll defaults hand the request up to the nearest ancestor that overrides them; at the root
// they do nothing, and scroll_rect_into_view returns false.
void gui_widget::scroll_by(float dx, float dy) {
    if (m_parent) m_parent->scroll_by(dx, dy);
}

void gui_widget::scroll_to(float x, float y) {
    if (m_parent) m_parent->scroll_to(x, y);
}

bool gui_widget::scroll_rect_into_view(const gui_rect& r, float margin_fraction) {
    return m_parent ? m_parent->scroll_rect_into_view(r, margin_fraction) : false;
}

void gui_widget::debug_describe(std::string& out, int) {
    const char* raw = typeid(*this).name();
    int status = 0;
    char* name = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    // Falls back to the raw mangled name when demangling fails; the buffer from __cxa_demangle is
    // freed after use.
    out = printf_string("Widget class %s:%d-%p", status == 0 && name ? name : raw, m_id, static_cast<void*>(this));
    std::free(name);
}

// Children are listed before their parent, so out runs from deepest to outermost. The return is
// the number pushed, 0 when hidden or missed, or -1 to stop: once a child with
// gui_flag_stops_listing lists anything, -1 climbs up and no ancestor pushes itself. E.g. root
// holding hit child A with that flag: A pushes itself and returns 1, root returns -1 and out holds
// only A.
int gui_widget::collect_at_point(float x, float y, int pointer, int clicks, std::vector<gui_widget*>& out) {
    if (m_visibility <= 0.0f || !contains_inclusive(m_bounds, x, y)) return 0;
    int count = 1;
    for (gui_widget* child : m_children) {
        const int n = child->collect_at_point(x, y, pointer, clicks, out);
        if (n < 0 || (n > 0 && (child->m_flags & gui_flag_stops_listing))) return -1;
        count += n;
    }
    out.push_back(this);
    return count;
}

gui_widget* gui_widget::hit_test(float x, float y, int& cursor) {
    if (m_visibility <= 0.0f || !contains_inclusive(m_bounds, x, y)) return nullptr;
    for (gui_widget* child : m_children)
        if (gui_widget* w = child->hit_test(x, y, cursor)) return w;
    // Children are tried first, in order; the widget itself counts only if its cursor_at reports
    // handled, so widgets keeping the default cursor_at let the point fall through.
    return cursor_at(x, y, cursor).handled() ? this : nullptr;
}

bool gui_widget::is_hovered() {
    gui_rect r;
    if (!get_visible_rect(r)) return false;
    const input_state& in = get_input_state();
    const float x = in.pointer_ui_x, y = in.pointer_ui_y;
    // Right and top edges are excluded here, and the rect is already clipped by the ancestors.
    return x >= r.left && x < r.right && y >= r.bottom && y < r.top;
}

int gui_widget::get_min_width() {
    if (m_dirty & gui_dirty_min_width) {
        min_width(m_min_width);
        m_dirty &= ~gui_dirty_min_width;
    }
    return m_min_width;
}

// The cached height is returned for any width until the dirty bit is set again; m_min_height_width
// records the width it was measured at, which gui_set_bounds compares against.
int gui_widget::get_min_height(int width) {
    if (m_dirty & gui_dirty_min_height) {
        min_height_for_width(width, m_min_height);
        m_min_height_width = width;
        m_dirty &= ~gui_dirty_min_height;
    }
    return m_min_height;
}

bool gui_widget::get_visible_rect(gui_rect& out) const {
    // Any visibility above zero counts as shown; a hidden or fully clipped ancestor makes the
    // whole subtree invisible.
    if (m_visibility <= 0.0f) return false;
    if (m_parent) {
        gui_rect p;
        if (!m_parent->get_visible_rect(p)) return false;
        out = gui_rect_intersect(m_bounds, p);
    } else {
        out = m_bounds;
    }
    return !gui_rect_empty(out);
}

bool gui_widget::is_within(const gui_widget* ancestor) const {
    for (const gui_widget* w = this; w; w = w->m_parent)
        if (w == ancestor) return true;
    return false;
}

void gui_invalidate(gui_widget* w, int bits) {
    // A minimum size asked for again means the content changed (a label, a text); a
    // plain layout request shows only when bounds move, which the frame notices itself.
    if (w && (bits & (gui_dirty_min_width | gui_dirty_min_height))) MACIBM_invalidate_picture();
    while (w) {
        // Bits the widget already has are dropped, so propagation stops at the first ancestor that
        // already holds all of them.
        bits &= ~w->m_dirty;
        if (!bits) return;
        w->m_dirty |= bits;
        int up = 0;
        // On the way up, layout or child layout becomes child layout, and a minimum-size bit stays
        // as it is and also asks for layout. E.g. bits 4 on w: the parent gets 4|1 = 5, and every
        // ancestor above gets 1|2|4 = 7.
        if (bits & gui_dirty_layout) up |= gui_dirty_child_layout;
        if (bits & gui_dirty_child_layout) up |= gui_dirty_child_layout;
        up |= bits & (gui_dirty_min_width | gui_dirty_min_height);
        if (bits & (gui_dirty_min_width | gui_dirty_min_height)) up |= gui_dirty_layout;
        bits = up;
        w = w->m_parent;
    }
}

void gui_set_bounds(gui_widget* w, const gui_rect& r) {
    // Equal bounds change nothing.
    if (!w || r == w->m_bounds) return;
    const gui_rect old = w->m_bounds;
    const int width = r.right - r.left, height = r.top - r.bottom;
    // A same-size move of a widget without gui_flag_layout_on_move is a plain translation: the
    // children shift by the same delta and no dirty bit is set. Moving {0,0,100,50} to
    // {10,5,110,55} gives dx 10, dy 5, and a child at {20,10,40,30} goes to {30,15,50,35}.
    if (!(w->m_flags & gui_flag_layout_on_move) && width == old.right - old.left && height == old.top - old.bottom) {
        w->m_bounds = r;
        const int dx = r.left - old.left, dy = r.bottom - old.bottom;
        for (gui_widget* child : w->m_children) {
            const gui_rect& c = child->m_bounds;
            gui_set_bounds(child, {c.left + dx, c.bottom + dy, c.right + dx, c.top + dy});
        }
        return;
    }
    // Otherwise children are not moved here; the widget is marked for layout and its parent for
    // child layout.
    if (!(w->m_dirty & gui_dirty_layout)) {
        w->m_dirty |= gui_dirty_layout;
        gui_invalidate(w->m_parent, gui_dirty_child_layout);
    }
    // The height is marked stale only when the width changed and differs from the width it was
    // last measured at, and the parent is told its own minimum height and layout may change.
    if (width != old.right - old.left && !(w->m_dirty & gui_dirty_min_height) && w->m_min_height_width != width) {
        w->m_dirty |= gui_dirty_min_height;
        gui_invalidate(w->m_parent, gui_dirty_min_height | gui_dirty_layout);
    }
    w->m_bounds = r;
}

float gui_effective_visibility(const gui_widget* w) {
    float v = 1.0f;
    // The product over the widget and all ancestors, e.g. 0.5 under 0.5 gives 0.25; any zero gives
    // zero.
    for (; w; w = w->m_parent) v *= w->m_visibility;
    return v;
}

// Intersects w's bounds with each ancestor's up to and including ancestor, or up to the root if
// ancestor is not above w; out is written even when false is returned.
bool gui_visible_rect_within(const gui_widget* ancestor, const gui_widget* w, gui_rect& out) {
    if (!w) return false;
    out = w->m_bounds;
    for (const gui_widget* p = w; p; p = p->m_parent) {
        if (gui_effective_visibility(p) <= 0.0f) return false;
        if (p != w) out = gui_rect_intersect(out, p->m_bounds);
        if (p == ancestor) break;
    }
    return !gui_rect_empty(out);
}
