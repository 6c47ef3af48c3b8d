/*
 * Runs the toolkit's frame. gui_do_frame fires due timers, bumps the frame counter, updates the
 * root controller's tree and lays it out in the given rect. gui_end_frame then lets the tree
 * finish the frame and, only outside nested frames, runs deferred calls, purges the image cache,
 * calls gui_fbo_library_nuke and deletes queued controllers. Deferred calls and timers live in
 * function-local containers filled by the gui_defer constructor and by gui_start_timer.
 * gui_picture_signature hashes the tree's shape, the focus and the pointer into one word to
 * compare between frames.
 */
#include "core/GUI/gui_frame.h"

#include <cstring>
#include <deque>
#include <set>
#include <vector>

#include "core/GUI/gui_fbo_library.h"
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_picture.h"
#include "core/ui/UTL_trace.h"
#include "core/ui/input_state.h"
#include "core/ui/ktim.h"

namespace {
gui_widget_controller* root_controller = nullptr;
// Frames entered minus frames left; while it is above zero, gui_end_frame skips its deferred
// calls, purges and deletions.
int nesting = 0;
uint8_t frame_counter = 0;

// Built on first use, so a gui_defer constructed at any point, even during static initialisation,
// finds the queue ready.
std::deque<gui_defer*>& deferred_list() {
    static std::deque<gui_defer*> list;
    return list;
}

std::set<gui_timer*>& timer_set() {
    static std::set<gui_timer*> timers;
    return timers;
}

void checkpoint(const char* name) { perf_checkpoint(perf_checkpoints(), name, 0); }
}  // namespace

gui_defer::gui_defer() { deferred_list().push_back(this); }

void gui_post_deferred(std::function<void()> call) { new gui_deferred_call(std::move(call)); }

// Runs the queue first in, first out, deleting each entry after its run; work queued by a running
// entry joins the same loop and runs before this call returns.
void gui_run_deferred() {
    std::deque<gui_defer*>& list = deferred_list();
    // Deferred work changes the screens (clicks of the harness, screens swapped).
    if (!list.empty()) MACIBM_invalidate_picture();
    while (!list.empty()) {
        gui_defer* d = list.front();
        list.pop_front();
        d->run();
        delete d;
    }
}

gui_timer::~gui_timer() { timer_set().erase(this); }

// A null or already running timer is ignored, so starting a timer twice keeps its first schedule.
void gui_start_timer(gui_timer* t) {
    if (t && timer_set().insert(t).second) t->m_last_fire = static_cast<float>(ktim().running_time);
}

// 1 if the timer was running, else 0.
int gui_stop_timer(gui_timer* t) { return static_cast<int>(timer_set().erase(t)); }

// Nothing fires during a modal frame. The snapshot lets fire start and stop timers: one stopped
// before its turn is skipped, and one started now waits for the next call. Each timer fires at
// most once per call and its schedule moves by one interval, so a late timer catches up over later
// frames. With interval 0.5, last fire 10.0 and now 11.2, it fires and sets 10.5, fires again next
// frame and sets 11.0, then waits for 11.5.
void gui_run_timers() {
    if (MACIBM_modal_frame_flag()) return;
    const std::vector<gui_timer*> snapshot(timer_set().begin(), timer_set().end());
    for (gui_timer* t : snapshot) {
        if (!timer_set().count(t)) continue;
        if (ktim().running_time >= static_cast<double>(t->m_last_fire) + t->m_interval) {
            // Read before fire, which may destroy the timer.
            const float interval = t->m_interval;
            MACIBM_invalidate_picture();
            t->fire();
            // The timer may have been stopped and destroyed inside fire.
            if (timer_set().count(t)) t->m_last_fire += interval;
        }
    }
}

// Installing the current root is a no-op. The focused leaf hears focus_lost before the focus root
// moves, unless it is being destroyed.
void gui_set_root_controller(gui_widget_controller* c, int mode) {
    if (c == root_controller) return;
    if (root_controller && mode != 1) gui_widget_controller::deactivate(root_controller, true);
    if (gui_focus_root() != c) {
        if (gui_focus_root()) {
            gui_commander* leaf = gui_focused_leaf();
            if (leaf && !leaf->m_destroying) leaf->focus_lost();
        }
        gui_set_focus_root(c);
    }
    root_controller = c;
    MACIBM_invalidate_picture();
    if (c && mode != 2) gui_widget_controller::activate(c, true);
}

gui_widget_controller* gui_get_root_controller() { return root_controller; }
void gui_forget_root_controller() { root_controller = nullptr; }

void gui_frame_enter() { ++nesting; }
void gui_frame_leave() { --nesting; }
int gui_frame_nesting() { return nesting; }
uint8_t gui_frame_counter() { return frame_counter; }

void gui_do_frame(const gui_rect& r) {
    gui_run_timers();
    checkpoint("widgets2");
    ++frame_counter;
    checkpoint("widgets3");
    if (root_controller) {
        gui_widget_controller::update_tree(root_controller);
        checkpoint("widgets5");
        checkpoint("widgets6");
        // The update may have replaced the root controller or its tree.
        if (root_controller && root_controller->m_root_widget) gui_layout_pass(root_controller->m_root_widget, &r);
        checkpoint("widgets7");
    }
    checkpoint("widgets8");
}

// post_frame_tree runs in nested frames too; the rest waits for the outermost frame. Each doomed
// controller leaves the list before its deletion, so the loop also deletes controllers queued by
// those destructors.
void gui_end_frame(bool drew) {
    if (root_controller) gui_widget_controller::post_frame_tree(root_controller);
    if (nesting != 0) return;
    gui_run_deferred();
    // A frame that drew nothing left every image on screen where it was: in use.
    if (drew) gui_image_cache_purge();
    gui_fbo_library_nuke();
    std::vector<gui_widget_controller*>& doomed = gui_delete_later_list();
    if (!doomed.empty()) MACIBM_invalidate_picture();
    while (!doomed.empty()) {
        gui_widget_controller* c = doomed.front();
        doomed.erase(doomed.begin());
        delete c;
    }
}

// Only the top call sets bounds from r; the recursion passes null. The layout flag is cleared
// before layout_children, so a widget that dirties itself again there keeps the flag. The
// child-layout flag stays while any child is still dirty, so the next pass walks down again.
void gui_layout_pass(gui_widget* w, const gui_rect* r) {
    if (!w) return;
    if (r) gui_set_bounds(w, *r);
    if (w->m_dirty & gui_dirty_layout) {
        w->m_dirty &= ~gui_dirty_layout;
        w->layout_children();
    }
    if (!(w->m_dirty & gui_dirty_child_layout)) return;
    bool pending = false;
    for (size_t i = 0; i < w->m_children.size(); ++i) {
        gui_widget* child = w->m_children[i];
        gui_layout_pass(child, nullptr);
        if (child->m_dirty & (gui_dirty_layout | gui_dirty_child_layout)) pending = true;
    }
    if (!pending) w->m_dirty &= ~gui_dirty_child_layout;
}

namespace {
void mix(uint64_t& h, uint64_t v) {
    // A word at a time: this runs over the whole tree every frame.
    h = (h ^ v) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
}

uint64_t bits_of(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// a goes in the low 32 bits and b in the high, both as unsigned, so negative coordinates keep
// their bits.
uint64_t pair(int a, int b) { return static_cast<uint32_t>(a) | (static_cast<uint64_t>(static_cast<uint32_t>(b)) << 32); }

// Each widget adds its address with its child count in the top bits, its bounds, and its
// visibility with its flags. The children of a widget with visibility at or below zero are left
// out, so changes under a hidden widget leave the digest unchanged.
void mix_tree(uint64_t& h, const gui_widget* w) {
    const gui_rect& b = w->m_bounds;
    mix(h, reinterpret_cast<uintptr_t>(w) ^ (static_cast<uint64_t>(w->m_children.size()) << 48));
    mix(h, pair(b.left, b.bottom));
    mix(h, pair(b.right, b.top));
    mix(h, bits_of(w->m_visibility) | (static_cast<uint64_t>(static_cast<uint32_t>(w->m_flags)) << 32));
    if (w->m_visibility <= 0.0f) return;
    for (const gui_widget* c : w->m_children) mix_tree(h, c);
}
}  // namespace

uint64_t gui_picture_signature() {
    uint64_t h = 14695981039346656037ull;
    mix(h, reinterpret_cast<uintptr_t>(root_controller));
    if (root_controller && root_controller->m_root_widget) mix_tree(h, root_controller->m_root_widget);
    mix(h, reinterpret_cast<uintptr_t>(gui_focused_leaf()));
    // What shows hovered, pressed or under the cursor follows the pointer.
    const input_state& in = get_input_state();
    mix(h, bits_of(in.pointer_ui_x) | (bits_of(in.pointer_ui_y) << 32));
    // Only buttons 0 and 1 count, as bits 1 and 2.
    mix(h, (in.mouse_held[0] ? 1u : 0u) | (in.mouse_held[1] ? 2u : 0u));
    return h;
}
