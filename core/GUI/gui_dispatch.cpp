/*
 * Routes pointer input through the root controller's widget tree. A press clears the keyboard
 * focus, drops a capture whose release never came, counts a repeated click, lists the widgets
 * under the point and offers the press to the gesture recognisers, then to each listed widget in
 * turn; the first to handle it becomes the pointer's capture. Drags and the release go to the
 * capture. A drag that leaves the tree, is declined, or passes 5 units along a hand-up axis moves
 * the capture to the nearest ancestor flagged to take handed drags. gui_forget_widget keeps the
 * pointer state from holding widgets that leave.
 */
#include "core/GUI/gui_dispatch.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_gesture.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/MACIBM_picture.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/ktim.h"

namespace {
// One entry per pointer; outside code reaches it only through gui_pointer, which bounds-checks the
// index.
gui_pointer_state pointers[gui_pointer_count];

gui_widget* root_widget() {
    gui_widget_controller* c = gui_get_root_controller();
    return c ? c->m_root_widget : nullptr;
}

// Inside the root's tree: the root itself, or a widget whose parent is in it. A
// widget whose controller was detached, or that left its parent, is not.
bool in_root_tree(const gui_widget* w, const gui_widget* root) {
    if (!w || !root) return false;
    return w == root || (w->m_parent && w->m_parent->is_within(root));
}

// Left and bottom edges are inside, right and top edges are not: for {0, 0, 10, 10}, x = 0 hits
// and x = 10 misses.
bool contains_point(const gui_rect& r, float x, float y) {
    return x >= static_cast<float>(r.left) && y >= static_cast<float>(r.bottom) && x < static_cast<float>(r.right) &&
           y < static_cast<float>(r.top);
}

// The deepest, front-most widget under the point that `ask` answers {1, 1}.
template <typename Ask>
gui_widget* search_at(gui_widget* w, const gui_rect& parent_clip, float x, float y, Ask& ask) {
    if (w->m_visibility <= 0.0f) return nullptr;
    const gui_rect clip = gui_rect_intersect(w->m_bounds, parent_clip);
    if (!contains_point(clip, x, y)) return nullptr;
    for (size_t i = 0; i < w->m_children.size(); ++i)
        if (gui_widget* found = search_at(w->m_children[i], clip, x, y, ask)) return found;
    return ask(w).handled() ? w : nullptr;
}

// Unlike search_at this does not stop: every visible widget containing the point hears the move,
// children before their parent.
void tell_moved(gui_widget* w, const gui_rect& parent_clip, float x, float y) {
    if (w->m_visibility <= 0.0f) return;
    const gui_rect clip = gui_rect_intersect(w->m_bounds, parent_clip);
    if (!contains_point(clip, x, y)) return;
    for (size_t i = 0; i < w->m_children.size(); ++i) tell_moved(w->m_children[i], clip, x, y);
    w->mouse_moved(x, y);
}

// Only the controller hears the release, by the widget's id; the widget itself gets no call.
void tell_released(gui_widget* w) {
    if (gui_widget_controller* c = gui_owning_controller(w)) c->widget_released(w->m_id);
}

void erase_all(std::vector<gui_widget*>& v, gui_widget* w) { v.erase(std::remove(v.begin(), v.end(), w), v.end()); }

bool contains(const std::vector<gui_widget*>& v, gui_widget* w) { return std::find(v.begin(), v.end(), w) != v.end(); }

// The capture is cleared before mouse_cancel, so the handlers in gui_mouse_dragged and
// gui_mouse_released see it changed; its controller gets no widget_released.
void forget_one(gui_widget* w, bool notify) {
    for (int p = 0; p < gui_pointer_count; ++p) {
        gui_pointer_state& s = pointers[p];
        gui_gestures_forget(w, p, notify);
        if (s.capture == w) {
            s.capture = nullptr;
            if (notify) w->mouse_cancel(p);
        }
        erase_all(s.press_list, w);
    }
}
}  // namespace

gui_pointer_state* gui_pointer(int p) { return p >= 0 && p < gui_pointer_count ? &pointers[p] : nullptr; }

gui_dispatch_hooks& gui_get_dispatch_hooks() {
    static gui_dispatch_hooks h;
    return h;
}

// Resetting press_time to its default keeps the next press from counting as a second click.
void gui_reset_pointers() {
    for (gui_pointer_state& s : pointers) s = gui_pointer_state{};
}

gui_widget_controller* gui_owning_controller(gui_widget* w) {
    for (; w; w = w->m_parent)
        if (w->m_owning_controller) return w->m_owning_controller;
    return nullptr;
}

// The old capture's controller hears widget_released before the new one's hears widget_captured,
// even when w is already the capture; a null w only releases.
void gui_set_capture(int p, gui_widget* w) {
    gui_pointer_state* s = gui_pointer(p);
    if (!s) return;
    if (s->capture) tell_released(s->capture);
    if (w)
        if (gui_widget_controller* c = gui_owning_controller(w)) c->widget_captured(w->m_id);
    s->capture = w;
}

int gui_mouse_button(const gui_pointer_event& e, int clicks) {
    // Pointer input changes what shows pressed, hovered or dragged.
    MACIBM_invalidate_picture();
    gui_pointer_state* s = gui_pointer(e.pointer);
    // Returns 1 when the pointer index is out of range or there is no root controller.
    if (!s || !gui_get_root_controller()) return 1;
    const int p = e.pointer;
    if (gui_get_dispatch_hooks().key_focus_clear) gui_get_dispatch_hooks().key_focus_clear();
    if (gui_widget* old = s->capture) {
        // A release that never came: the old capture's controller hears it, the widget does not.
        s->capture = nullptr;
        tell_released(old);
    }
    s->press_list.clear();
    bool gesture_took = false;
    if (gui_widget* root = root_widget()) {
        const double now = ktim().running_time;
        // A press counts as a repeat when each offset, truncated toward zero, is at most 2 and the
        // double-click time has not passed: from (100, 100), a press at 102.9 counts (2), one at
        // 103.0 does not (3).
        if (std::fabs(std::trunc(e.x - s->press_x)) <= 2.0f && std::fabs(std::trunc(e.y - s->press_y)) <= 2.0f &&
            now - static_cast<double>(s->press_time) < static_cast<double>(MACIBM_double_click_time()))
            ++clicks;
        root->collect_at_point(e.x, e.y, p, clicks, s->press_list);
        // A recogniser that takes the press keeps every widget from hearing mouse_down; the
        // capture stays null.
        gesture_took = gui_gestures_press(p, e);
        if (!gesture_took) {
            // A mouse_down may change the tree: widgets that left the list are skipped.
            const std::vector<gui_widget*> listed = s->press_list;
            gui_widget* taker = nullptr;
            for (gui_widget* w : listed) {
                if (!contains(s->press_list, w)) continue;
                if (w->mouse_down(e.x, e.y, p, clicks).handled()) {
                    taker = w;
                    break;
                }
            }
            gui_set_capture(p, taker);
        }
        // Press position and time are kept even when a gesture took the press, for the next click
        // count and the drag thresholds.
        s->press_x = e.x;
        s->press_y = e.y;
        s->press_time = static_cast<float>(ktim().running_time);
    }
    return s->capture || gesture_took ? 0 : 1;
}

int gui_mouse_dragged(const gui_pointer_event& e) {
    MACIBM_invalidate_picture();
    gui_pointer_state* s = gui_pointer(e.pointer);
    if (!s || !gui_get_root_controller()) return 1;
    const int p = e.pointer;
    gui_gestures_drag(p, e);
    gui_widget* q = s->capture;
    if (!q) return 1;
    // Thresholds count from the last press or hand-over point: pressed at x = 100, a horizontally
    // flagged widget gives up at x = 105.1.
    const bool gives_up = !in_root_tree(q, root_widget()) ||
                          (std::fabs(e.x - s->press_x) > 5.0f && (q->m_flags & gui_flag_hand_up_horizontal)) ||
                          (std::fabs(e.y - s->press_y) > 5.0f && (q->m_flags & gui_flag_hand_up_vertical));
    if (gives_up) q->mouse_cancel(p);
    else if (!q->mouse_drag(e.x, e.y, p).not_handled()) return 0;
    // The widget was forgotten (deleted or detached) during its call: nothing to hand over.
    if (s->capture != q) return 0;
    // The new taker's thresholds count from here.
    s->press_x = e.x;
    s->press_y = e.y;
    gui_widget* taker = nullptr;
    // Ancestors are asked nearest first, with one click; with none taking it, the capture is
    // cleared and its controller hears the release.
    for (gui_widget* a = q->m_parent; a; a = a->m_parent) {
        if (!(a->m_flags & gui_flag_takes_handed_drag)) continue;
        if (!a->mouse_down(e.x, e.y, p, 1).not_handled()) {
            taker = a;
            break;
        }
    }
    gui_set_capture(p, taker);
    return 0;
}

int gui_mouse_released(const gui_pointer_event& e) {
    MACIBM_invalidate_picture();
    gui_pointer_state* s = gui_pointer(e.pointer);
    if (!s || !gui_get_root_controller()) return 1;
    const int p = e.pointer;
    gui_gestures_release(p, e);
    gui_widget* q = s->capture;
    if (q) {
        // A capture that left the tree is cancelled rather than released at the point.
        if (in_root_tree(q, root_widget())) q->mouse_up(e.x, e.y, p);
        else q->mouse_cancel(p);
        // A widget deleted during its call has already been dropped, silently.
        if (s->capture == q) {
            tell_released(q);
            s->capture = nullptr;
        }
        s->press_list.clear();
    }
    gui_gestures_finish(p);
    // Returns 0 only when a widget held the capture.
    return q ? 0 : 1;
}

void gui_mouse_moved(float x, float y) {
    MACIBM_invalidate_picture();
    if (gui_widget* root = root_widget()) tell_moved(root, root->m_bounds, x, y);
}

int gui_mouse_wheel(float x, float y, int clicks) {
    MACIBM_invalidate_picture();
    gui_widget* root = root_widget();
    if (!root) return 1;
    auto ask = [&](gui_widget* w) { return w->wheel(x, y, clicks); };
    // Returns 0 when some widget under the point handled the wheel.
    return search_at(root, root->m_bounds, x, y, ask) ? 0 : 1;
}

int gui_tooltip_at(float x, float y, std::string& text) {
    gui_widget* root = root_widget();
    if (!root) return 1;
    // Each asked widget gets the same text and may change it before declining; the copy undoes
    // that.
    const std::string before = text;
    auto ask = [&](gui_widget* w) { return w->help_text(x, y, text); };
    if (search_at(root, root->m_bounds, x, y, ask)) return 0;
    text = before;
    return 1;
}

int gui_hit_test(float x, float y, int& cursor) {
    gui_widget* root = root_widget();
    if (!root) return 1;
    // The cursor is restored for the same reason as the tooltip text.
    const int before = cursor;
    if (root->hit_test(x, y, cursor)) return 0;
    cursor = before;
    return 1;
}

void gui_forget_widget(gui_widget* w, bool notify) {
    if (!w) return;
    forget_one(w, notify);
    // The parent is forgotten before its children, the whole subtree in turn.
    for (size_t i = 0; i < w->m_children.size(); ++i) gui_forget_widget(w->m_children[i], notify);
}
