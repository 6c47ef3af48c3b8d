#pragma once
// The application's frame: about 30 frames a second, the toolkit's frame over the
// visible windows, drawn with an orthographic projection of the main window.
#include "core/ui/gui_rect.h"

void draw_frame();
// The same frame, but drawn (after `clear`) only when the host says the picture
// changed (MACIBM_picture_needed): timers, updates, layout, the cursor's shape and
// the end of the frame run either way. True when it drew.
bool draw_frame_when_changed(void (*clear)());
// Forgets the smoothed sleeps of earlier frames (tests).
void gui_app_frame_reset_pacing();

// What the frame reaches outside the toolkit. The matrix calls are skipped while
// null; tests replace them, the sleep and the bounds.
struct gui_app_frame_hooks {
    void (*sleep_ms)(int ms) = nullptr;
    void (*visible_bounds)(gui_rect& out) = nullptr;
    void (*main_window_bounds)(gui_rect& out) = nullptr;
    void (*push_matrices)() = nullptr;
    void (*ortho)(double left, double right, double bottom, double top, double near_z, double far_z) = nullptr;
    void (*load_identity)() = nullptr;
    // The widget tree, drawn into the main window's rect; `visible` is the union of
    // the visible windows that the frame was laid out over.
    void (*draw_tree)(const gui_rect& window, const gui_rect& visible) = nullptr;
    void (*pop_matrices)() = nullptr;
    // The host's cursor and playback overlay, with the screen mode.
    void (*cursor_overlay)(int screen_mode) = nullptr;
};
gui_app_frame_hooks& gui_get_app_frame_hooks();
// The hooks as the program starts with them.
gui_app_frame_hooks gui_default_app_frame_hooks();
