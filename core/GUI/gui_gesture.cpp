/*
 * Runs gesture recognisers per pointer. A press joins the recognisers of the widgets in the
 * pointer's press list to that pointer's list, asks idle ones to start tracking, and offers press,
 * drag and release to those still in range, dropping the ones that refuse. Every state change goes
 * through gui_gesture_request, which checks it against the transition table and lets widgets,
 * delegates and running rivals veto a start. Changed recognisers join a shared active set. A
 * failure replays input held by recognisers that waited on it and resets finished ones. A
 * recogniser that starts takes its pointers from the widgets capturing them.
 */
#include "core/GUI/gui_gesture.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_dispatch.h"
#include "core/ui/ktim.h"

namespace {
// One allowed change of state from `from` to `to`; `flag` is what gui_gesture_request answers for
// it.
struct transition {
    int from, to, flag;
};
// Searched from the top; rows 6 to 8 repeat earlier rows and never match first.
constexpr transition transitions[] = {
    {0, 1, 0}, {1, 2, 0}, {2, 5, 1}, {2, 7, 0}, {5, 7, 0}, {0, 1, 0}, {1, 2, 0}, {2, 7, 0},
    {2, 3, 1}, {3, 4, 1}, {3, 6, 1}, {3, 5, 1}, {4, 4, 1}, {4, 6, 1}, {4, 5, 1},
};

// Both bounds inclusive.
bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }

template <typename T>
bool contains(const std::vector<T*>& v, const T* item) {
    return std::find(v.begin(), v.end(), item) != v.end();
}

template <typename T>
void erase_all(std::vector<T*>& v, const T* item) {
    v.erase(std::remove(v.begin(), v.end(), item), v.end());
}

bool on_pointer(const gui_gesture_recognizer* g, int p) { return contains(gui_pointer(p)->gestures, g); }

// For each pointer g is on, the press list is asked front to back, up to and including g's widget;
// if that widget is not in the list, every widget in it is asked. Then g's delegate is asked.
// Last, every other recogniser on those pointers in states 3 to 5 must be allowed to run alongside
// g by either one's delegate.
bool may_begin(gui_gesture_recognizer* g) {
    for (int p = 0; p < gui_pointer_count; ++p) {
        if (!on_pointer(g, p)) continue;
        // The widgets in front of g's own, and its own, may veto it.
        for (gui_widget* w : gui_pointer(p)->press_list) {
            if (!w->allows_gesture(g)) return false;
            if (w == g->m_widget) break;
        }
    }
    if (g->m_delegate && !g->m_delegate->should_begin(g)) return false;
    for (int p = 0; p < gui_pointer_count; ++p) {
        if (!on_pointer(g, p)) continue;
        for (gui_gesture_recognizer* other : gui_pointer(p)->gestures) {
            if (other == g || !in_range(other->m_state, 3, 5)) continue;
            const bool together = (g->m_delegate && g->m_delegate->recognise_together(g, other)) ||
                                  (other->m_delegate && other->m_delegate->recognise_together(other, g));
            if (!together) return false;
        }
    }
    return true;
}

// Recognisers whose required recognisers are running give up their held input.
void flush_competitors(gui_gesture_recognizer* r) {
    // The safe iterator lets the requests below add to and remove from the active set while it is
    // walked. A competitor fails when it gives up by failing or is still possible; otherwise it is
    // cancelled, and its widget is told once the cancel is accepted.
    for (safe_set_iterator<gui_gesture_recognizer*> it(gui_active_gestures()); !it.done(); it.advance()) {
        gui_gesture_recognizer* t = *it;
        if (t == r || t->m_held.empty()) continue;
        const bool competing = std::any_of(t->m_required.begin(), t->m_required.end(),
                                           [](gui_gesture_recognizer* q) { return in_range(q->m_state, 3, 6); });
        if (!competing) continue;
        t->m_held.clear();
        if (t->m_give_up_fails || t->m_state == gui_gesture_possible) gui_gesture_request(t, gui_gesture_failed);
        else if (gui_gesture_request(t, gui_gesture_cancelled_state) && t->m_widget)
            t->m_widget->gesture_cancelled(t->m_pointer);
    }
}

// A recogniser is released when each recogniser it requires has failed or is idle; one with no
// requirements is always released. Replays can fail others in turn, which re-enters this walk.
void replay_after_failure(gui_gesture_recognizer* failed) {
    for (safe_set_iterator<gui_gesture_recognizer*> it(gui_active_gestures()); !it.done(); it.advance()) {
        gui_gesture_recognizer* r = *it;
        if (r == failed || r->m_held.empty()) continue;
        const bool free = std::all_of(r->m_required.begin(), r->m_required.end(), [](gui_gesture_recognizer* q) {
            return q->m_state == gui_gesture_failed || q->m_state == gui_gesture_idle;
        });
        if (free) gui_gesture_replay(r);
    }
}

// Resets those in states 5 to 7 with no input still held; kept stays as it is.
void reset_finished_except(gui_gesture_recognizer* kept) {
    for (safe_set_iterator<gui_gesture_recognizer*> it(gui_active_gestures()); !it.done(); it.advance()) {
        gui_gesture_recognizer* r = *it;
        if (r != kept && r->m_held.empty() && in_range(r->m_state, 5, 7)) gui_gesture_reset(r);
    }
}

// A recogniser that began takes its pointers from the widgets that held them.
void take_pointers(gui_gesture_recognizer* g) {
    // The capture is cleared before mouse_cancel, so the widget is no longer the capture holder
    // when it is told.
    for (int p = 0; p < gui_pointer_count; ++p) {
        gui_pointer_state* s = gui_pointer(p);
        if (!on_pointer(g, p) || !s->capture) continue;
        gui_widget* w = s->capture;
        s->capture = nullptr;
        w->mouse_cancel(p);
    }
}

// Offers an event to p's recognisers in states lo..4; those that are not in range
// or refuse leave the list. Answers whether one began during its call.
template <typename Call>
bool offer(int p, const gui_pointer_event& e, int lo, bool is_press, Call call) {
    std::vector<gui_gesture_recognizer*>& live = gui_pointer(p)->gestures;
    // The copy lets calls remove recognisers; one removed before its turn is skipped. Press offers
    // to states 1 to 4, drag and release to 2 to 4. A recogniser counts as begun when it moves
    // from outside states 3 to 5 into them, and it then takes its pointers.
    const std::vector<gui_gesture_recognizer*> copy = live;
    bool began = false;
    for (gui_gesture_recognizer* r : copy) {
        if (!contains(live, r)) continue;
        if (!in_range(r->m_state, lo, 4) || !r->accepts(is_press, e)) {
            erase_all(live, r);
            continue;
        }
        const int before = r->m_state;
        call(r);
        if (!in_range(before, 3, 5) && in_range(r->m_state, 3, 5)) {
            take_pointers(r);
            began = true;
        }
    }
    return began;
}
}  // namespace

// Clears the moved flag, so one detector serves press after press.
void gui_swipe_drag_gesture_detector::begin(float x, float y) {
    m_start_x = m_current_x = x;
    m_start_y = m_current_y = y;
    m_moved = false;
    m_start_time = static_cast<float>(ktim().simulated_time);
}

// Once a movement counts, the current position and direction stay frozen. Within the first 0.1 s a
// move must exceed 15 units, and later 5; at exactly 0.1 s neither test applies. The direction is
// measured from +y toward +x: dx 0, dy 10 gives 0 degrees, dx 10, dy 0 gives 90, and dx -10, dy 0
// gives -90, stored as 270.
void gui_swipe_drag_gesture_detector::move(float x, float y) {
    if (m_moved) return;
    m_current_x = x;
    m_current_y = y;
    const float dx = x - m_start_x, dy = y - m_start_y;
    const float d = std::sqrt(dx * dx + dy * dy);
    const float t = static_cast<float>(ktim().simulated_time) - m_start_time;
    if ((t < 0.1f && d > 15.0f) || (t > 0.1f && d > 5.0f)) m_moved = true;
    if (!m_moved) return;
    float deg = std::atan2(dx, dy) * (180.0f / 3.14159265f);
    if (deg < 0.0f) deg += 360.0f;
    if (deg > 360.0f) deg -= 360.0f;
    m_direction = deg;
}

// Leaves the active set and every pointer's list, so no walk meets a destroyed recogniser.
gui_gesture_recognizer::~gui_gesture_recognizer() {
    gui_active_gestures().erase(this);
    for (int p = 0; p < gui_pointer_count; ++p) erase_all(gui_pointer(p)->gestures, this);
}

std::set<gui_gesture_recognizer*>& gui_active_gestures() {
    static std::set<gui_gesture_recognizer*> active;
    return active;
}

// A veto from may_begin turns a begin or recognise from possible into a request to fail. Only the
// first matching row counts. No row leaves the state unchanged and answers false. Any accepted
// change, failing included, puts g in the active set. For example, from state 2, a request for 5
// answers true and a request for 7 answers false.
bool gui_gesture_request(gui_gesture_recognizer* g, int state) {
    if (!g) return false;
    if (g->m_state == gui_gesture_possible && (state == gui_gesture_began || state == gui_gesture_recognised) &&
        !may_begin(g))
        state = gui_gesture_failed;
    const transition* row = nullptr;
    for (const transition& t : transitions)
        if (t.from == g->m_state && t.to == state) {
            row = &t;
            break;
        }
    if (!row) return false;
    g->m_state = state;
    gui_active_gestures().insert(g);
    if (state == gui_gesture_failed) {
        replay_after_failure(g);
        // The one that failed shows its state until the next reset, the release's.
        reset_finished_except(g);
    }
    return row->flag != 0;
}

// Works on a copy of the held input. Kinds 0 and 3 flush competing recognisers before the widget
// sees them, and the held input is cleared afterwards.
void gui_gesture_replay(gui_gesture_recognizer* r) {
    if (!r) return;
    const std::vector<gui_gesture_recognizer::held_input> held = r->m_held;
    for (const gui_gesture_recognizer::held_input& h : held) {
        if (h.kind == 0 || h.kind == 3) flush_competitors(r);
        if (r->m_widget) r->m_widget->gesture_event(r->m_pointer, h.kind, h.event);
    }
    r->m_held.clear();
}

// on_reset runs after the state is idle and the recogniser has left the active set.
void gui_gesture_reset(gui_gesture_recognizer* r) {
    r->m_state = gui_gesture_idle;
    r->m_held.clear();
    gui_active_gestures().erase(r);
    r->on_reset();
}

void gui_gesture_reset_finished() { reset_finished_except(nullptr); }

// Recognisers join in press-list order, each widget's own in reverse order. Delegates may refuse,
// duplicates are skipped, and each joined recogniser is bound to p. Idle ones then ask for
// tracking before the press is offered.
bool gui_gestures_press(int p, const gui_pointer_event& e) {
    gui_pointer_state* s = gui_pointer(p);
    if (!s) return false;
    const std::vector<gui_widget*> listed = s->press_list;
    for (gui_widget* w : listed) {
        const std::vector<gui_gesture_recognizer*> own = w->m_gestures;
        for (auto it = own.rbegin(); it != own.rend(); ++it) {
            gui_gesture_recognizer* r = *it;
            if (r->m_delegate && !r->m_delegate->should_receive(r, e)) continue;
            if (contains(s->gestures, r)) continue;
            r->m_pointer = p;
            s->gestures.push_back(r);
        }
    }
    const std::vector<gui_gesture_recognizer*> joined = s->gestures;
    for (gui_gesture_recognizer* r : joined)
        if (contains(s->gestures, r) && r->m_state == gui_gesture_idle) gui_gesture_request(r, gui_gesture_tracking);
    return offer(p, e, 1, true, [&](gui_gesture_recognizer* r) { r->press(e); });
}

void gui_gestures_drag(int p, const gui_pointer_event& e) {
    if (!gui_pointer(p)) return;
    offer(p, e, 2, false, [&](gui_gesture_recognizer* r) { r->drag(e); });
}

void gui_gestures_release(int p, const gui_pointer_event& e) {
    if (!gui_pointer(p)) return;
    offer(p, e, 2, false, [&](gui_gesture_recognizer* r) { r->release(e); });
}

// Resets finished recognisers on every pointer, not only p, then empties p's list.
void gui_gestures_finish(int p) {
    gui_pointer_state* s = gui_pointer(p);
    if (!s) return;
    gui_gesture_reset_finished();
    s->gestures.clear();
}

// The recognisers of w are those naming it as their widget and those in its list. With notify,
// those in states 2 to 4 that accept a cancel event at (-1, -1) are cancelled, and finished ones
// without held input are reset. With or without notify, all of them leave p's list.
void gui_gestures_forget(gui_widget* w, int p, bool notify) {
    gui_pointer_state* s = gui_pointer(p);
    if (!s || !w) return;
    const std::vector<gui_gesture_recognizer*> copy = s->gestures;
    for (gui_gesture_recognizer* r : copy) {
        if (r->m_widget != w && !contains(w->m_gestures, r)) continue;
        if (!contains(s->gestures, r)) continue;
        if (notify) {
            const gui_pointer_event cancel_event{-1.0f, -1.0f, p, 1, ktim().running_time};
            if (in_range(r->m_state, 2, 4) && r->accepts(false, cancel_event)) r->cancel(cancel_event);
            if (r->m_held.empty() && in_range(r->m_state, 5, 7)) gui_gesture_reset(r);
        }
        erase_all(s->gestures, r);
    }
}
