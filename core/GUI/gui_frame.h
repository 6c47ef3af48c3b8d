#pragma once
// The toolkit's frame: the root controller, timers, the update and layout of the
// root controller's tree, and the end of the frame with its deferred calls and
// deletions, which nested (modal) frames postpone to the next ordinary frame.
#include <cstdint>
#include <functional>

#include "core/ui/gui_rect.h"

class gui_widget;
class gui_widget_controller;

// Work to run once at the end of the frame. Constructing one queues it; the
// toolkit owns it from then on and deletes it after running it, so it must be
// made with new.
class gui_defer {
public:
    gui_defer();
    gui_defer(const gui_defer&) = delete;
    gui_defer& operator=(const gui_defer&) = delete;
    virtual ~gui_defer() = default;
    virtual void run() = 0;
};

class gui_deferred_call : public gui_defer {
public:
    explicit gui_deferred_call(std::function<void()> call) : m_call(std::move(call)) {}
    void run() override {
        if (m_call) m_call();
    }
    std::function<void()> m_call;
};

void gui_post_deferred(std::function<void()> call);
void gui_run_deferred();

// Fires at a fixed rate while started; destroying it stops it.
class gui_timer {
public:
    explicit gui_timer(float interval) : m_interval(interval) {}
    gui_timer(const gui_timer&) = delete;
    gui_timer& operator=(const gui_timer&) = delete;
    virtual ~gui_timer();
    virtual void fire() = 0;

    float m_interval;
    float m_last_fire = 0.0f;  // application seconds
};

void gui_start_timer(gui_timer* t);
int gui_stop_timer(gui_timer* t);
void gui_run_timers();

// Mode 1 replaces the root without deactivating the old tree; mode 2 installs
// without activating the new one.
void gui_set_root_controller(gui_widget_controller* c, int mode);
gui_widget_controller* gui_get_root_controller();
// Drops the root controller without any notification (it is being destroyed).
void gui_forget_root_controller();

void gui_frame_enter();
void gui_frame_leave();
int gui_frame_nesting();
uint8_t gui_frame_counter();

void gui_do_frame(const gui_rect& r);
// `drew` false: the frame left the picture on screen as it was, so the images it
// shows stay cached although nothing drew them.
void gui_end_frame(bool drew = true);
void gui_layout_pass(gui_widget* w, const gui_rect* r);

// A digest of what the drawn tree looks like from outside its widgets: which
// widgets, where, how visible, the focus and the pointer. Two frames with the same
// digest differ in their pictures only through what their widgets' owners report
// (values, texts, animations) with MACIBM_invalidate_picture.
uint64_t gui_picture_signature();
