#pragma once
// Two kinds of gesture. The swipe-drag detector is embedded in buttons and sliders
// to tell a press from a drag. Recognisers are listed in a widget's gestures and
// take part in the pointer dispatch; a transition table with arbitration decides
// which may begin while others wait or fail. No concrete recogniser exists in this
// program: the recogniser machinery has no caller besides the dispatch.
#include <set>
#include <vector>

#include "core/GUI/gui_widget.h"

class gui_gesture {
public:
    virtual void begin(float x, float y) = 0;
    virtual void move(float x, float y) = 0;
    virtual void end() = 0;
    virtual void cancel() = 0;

protected:
    ~gui_gesture() = default;
};

class gui_swipe_drag_gesture_detector final : public gui_gesture {
public:
    void begin(float x, float y) override;
    void move(float x, float y) override;
    void end() override { m_moved = false; }
    void cancel() override { m_moved = false; }

    float m_start_x = 0, m_start_y = 0;
    float m_current_x = 0, m_current_y = 0;
    float m_start_time = 0;  // accumulated frame time
    float m_direction = 0;   // degrees, 0 up, clockwise
    bool m_moved = false;
};

// Recogniser states.
enum : int {
    gui_gesture_idle = 0,
    gui_gesture_tracking = 1,
    gui_gesture_possible = 2,
    gui_gesture_began = 3,
    gui_gesture_changed = 4,
    gui_gesture_recognised = 5,
    gui_gesture_cancelled_state = 6,
    gui_gesture_failed = 7,
};

class gui_gesture_delegate {
public:
    virtual bool should_begin(gui_gesture_recognizer* g) = 0;
    virtual bool should_receive(gui_gesture_recognizer* g, const gui_pointer_event& e) = 0;
    virtual bool recognise_together(gui_gesture_recognizer* g, gui_gesture_recognizer* other) = 0;

protected:
    ~gui_gesture_delegate() = default;
};

class gui_gesture_recognizer {
public:
    gui_gesture_recognizer() = default;
    gui_gesture_recognizer(const gui_gesture_recognizer&) = delete;
    gui_gesture_recognizer& operator=(const gui_gesture_recognizer&) = delete;
    // Leaves the active set and every pointer's gesture list.
    virtual ~gui_gesture_recognizer();

    virtual void press(const gui_pointer_event&) {}
    virtual void drag(const gui_pointer_event&) {}
    virtual void release(const gui_pointer_event&) {}
    virtual void cancel(const gui_pointer_event&) {}
    virtual bool accepts(bool /*is_press*/, const gui_pointer_event&) { return true; }
    virtual void on_reset() {}

    // Holds input back until the recognisers this one waits on have failed.
    void hold(int kind, const gui_pointer_event& e) { m_held.push_back({kind, e}); }

    struct held_input {
        int kind;
        gui_pointer_event event;
    };

    int m_pointer = 0;
    gui_widget* m_widget = nullptr;
    int m_state = gui_gesture_idle;
    bool m_give_up_fails = false;  // giving up fails rather than cancels
    std::set<gui_gesture_recognizer*> m_required;
    gui_gesture_delegate* m_delegate = nullptr;
    std::vector<held_input> m_held;
};

// Steps over a snapshot of a set and skips members that have left the live set,
// so callbacks made during the walk may change the set.
template <typename T>
class safe_set_iterator {
public:
    explicit safe_set_iterator(const std::set<T>& live) : m_live(live), m_copy(live), m_it(m_copy.begin()) {}
    bool done() const { return m_it == m_copy.end(); }
    const T& operator*() const { return *m_it; }
    void advance() {
        if (m_it == m_copy.end()) return;
        ++m_it;
        while (m_it != m_copy.end() && !m_live.count(*m_it)) ++m_it;
    }

private:
    const std::set<T>& m_live;
    std::set<T> m_copy;
    typename std::set<T>::const_iterator m_it;
};

// Recognisers that have left idle and not yet been reset, by address.
std::set<gui_gesture_recognizer*>& gui_active_gestures();

bool gui_gesture_request(gui_gesture_recognizer* g, int state);
void gui_gesture_replay(gui_gesture_recognizer* r);
void gui_gesture_reset(gui_gesture_recognizer* r);
void gui_gesture_reset_finished();

// The recognisers' part in a pointer's press, drag and release. The press answers
// whether a recogniser began and so took it.
bool gui_gestures_press(int p, const gui_pointer_event& e);
void gui_gestures_drag(int p, const gui_pointer_event& e);
void gui_gestures_release(int p, const gui_pointer_event& e);
// After a release: the finished recognisers are reset and p's list emptied.
void gui_gestures_finish(int p);
// w's recognisers leave pointer p's list; with notify those still running are cancelled.
void gui_gestures_forget(gui_widget* w, int p, bool notify);
