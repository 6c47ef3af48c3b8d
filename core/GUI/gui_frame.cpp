#include "core/GUI/gui_frame.h"

#include <deque>
#include <set>
#include <vector>

#include "core/GUI/gui_fbo_library.h"
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/UTL_trace.h"
#include "core/ui/ktim.h"

namespace {
gui_widget_controller* root_controller = nullptr;
int nesting = 0;
uint8_t frame_counter = 0;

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

void gui_run_deferred() {
    std::deque<gui_defer*>& list = deferred_list();
    while (!list.empty()) {
        gui_defer* d = list.front();
        list.pop_front();
        d->run();
        delete d;
    }
}

gui_timer::~gui_timer() { timer_set().erase(this); }

void gui_start_timer(gui_timer* t) {
    if (t && timer_set().insert(t).second) t->m_last_fire = static_cast<float>(ktim().running_time);
}

int gui_stop_timer(gui_timer* t) { return static_cast<int>(timer_set().erase(t)); }

void gui_run_timers() {
    if (MACIBM_modal_frame_flag()) return;
    const std::vector<gui_timer*> snapshot(timer_set().begin(), timer_set().end());
    for (gui_timer* t : snapshot) {
        if (!timer_set().count(t)) continue;
        if (ktim().running_time >= static_cast<double>(t->m_last_fire) + t->m_interval) {
            const float interval = t->m_interval;
            t->fire();
            // The timer may have been stopped and destroyed inside fire.
            if (timer_set().count(t)) t->m_last_fire += interval;
        }
    }
}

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

void gui_end_frame() {
    if (root_controller) gui_widget_controller::post_frame_tree(root_controller);
    if (nesting != 0) return;
    gui_run_deferred();
    gui_image_cache_purge();
    gui_fbo_library_nuke();
    std::vector<gui_widget_controller*>& doomed = gui_delete_later_list();
    while (!doomed.empty()) {
        gui_widget_controller* c = doomed.front();
        doomed.erase(doomed.begin());
        delete c;
    }
}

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
