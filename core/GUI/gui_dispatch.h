#pragma once
// Pointer input from the host and the automation harness: two pointers, each with
// a capture widget, the widgets listed under its last press and the gesture
// recognisers taking part in that press. The pointer entries answer 0 when the
// toolkit took the event and 1 when the host may use it.
#include <string>
#include <vector>

#include "core/GUI/gui_widget.h"

class gui_gesture_recognizer;

struct gui_pointer_state {
    gui_widget* capture = nullptr;  // not owned
    std::vector<gui_widget*> press_list;
    std::vector<gui_gesture_recognizer*> gestures;
    float press_x = 0, press_y = 0;
    // Far in the past, so that the first press of a run never counts as a second click.
    float press_time = -1e30f;
};

inline constexpr int gui_pointer_count = 2;
// Pointer 0 or 1; null for any other index.
gui_pointer_state* gui_pointer(int p);

int gui_mouse_button(const gui_pointer_event& e, int clicks);
int gui_mouse_dragged(const gui_pointer_event& e);
int gui_mouse_released(const gui_pointer_event& e);
void gui_mouse_moved(float x, float y);
int gui_mouse_wheel(float x, float y, int clicks);
// cursor: the host's cursor id, restored when no widget sets one.
int gui_hit_test(float x, float y, int& cursor);
// text: left as it was when no widget has a help text at the point.
int gui_tooltip_at(float x, float y, std::string& text);
void gui_set_capture(int p, gui_widget* w);
// Drops w and its subtree from every pointer's state; with notify a captured
// widget hears mouse_cancel and its recognisers are cancelled.
void gui_forget_widget(gui_widget* w, bool notify);

// The controller that answers for w: the nearest owning controller at or above it.
gui_widget_controller* gui_owning_controller(gui_widget* w);

// What the dispatch reaches in the host's keyboard routing; skipped while null.
struct gui_dispatch_hooks {
    void (*key_focus_clear)() = nullptr;
};
gui_dispatch_hooks& gui_get_dispatch_hooks();

// Forgets both pointers' state (tests start from a clean slate with it).
void gui_reset_pointers();
