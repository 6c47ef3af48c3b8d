#include "core/GUI/gui_app_frame.h"

#include "core/GUI/gui_draw.h"
#include "core/GUI/gui_frame.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_transform.h"
#include "core/thread/UTL_thread.h"
#include "core/ui/MACIBM_picture.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/ktim.h"
#include "core/ui/window_mgr.h"

namespace {
void main_window_bounds(gui_rect& out) {
    if (kestrion_window* w = WMG_main_window_object()) WMG_window_bounds(w, out);
    else out = gui_rect{};
}
}  // namespace

gui_app_frame_hooks gui_default_app_frame_hooks() {
    gui_app_frame_hooks h;
    h.sleep_ms = UTL_sleep_ms;
    h.visible_bounds = WMG_visible_bounds;
    h.main_window_bounds = main_window_bounds;
    // The matrices live in the drawing thread's context record; none, nothing to keep.
    h.push_matrices = [] {
        if (OGL_current_context()) OGL_push_matrices();
    };
    h.ortho = [](double l, double r, double b, double t, double n, double f) {
        if (OGL_current_context())
            OGL_ortho(static_cast<float>(l), static_cast<float>(r), static_cast<float>(b), static_cast<float>(t),
                      static_cast<float>(n), static_cast<float>(f));
    };
    h.load_identity = [] {
        if (OGL_current_context()) OGL_load_identity();
    };
    h.draw_tree = [](const gui_rect& window, const gui_rect& visible) {
        if (OGL_current_context()) gui_draw_frame(window, visible);
    };
    h.pop_matrices = [] {
        if (OGL_current_context()) OGL_pop_matrices();
    };
    return h;
}

gui_app_frame_hooks& gui_get_app_frame_hooks() {
    static gui_app_frame_hooks h = gui_default_app_frame_hooks();
    return h;
}

namespace {
// This frame's own sleeps, smoothed like the clock's frame time. The clock's frame
// time includes them: taken as it is, the cap settles near 57 frames a second
// (t = (0.033 + work) / 2) instead of the 30 it is for.
double smoothed_sleep = 0.0;
}  // namespace

void gui_app_frame_reset_pacing() { smoothed_sleep = 0.0; }

namespace {
// The picture's digest when it was last drawn.
uint64_t drawn_signature = 0;

bool run_frame(bool skip_when_still, void (*clear)()) {
    const gui_app_frame_hooks& h = gui_get_app_frame_hooks();
    const float t = ktim().smoothed_frame_duration - static_cast<float>(smoothed_sleep);
    int slept_ms = 0;
    if (t < 0.03f) {
        slept_ms = static_cast<int>((0.033 - static_cast<double>(t)) * 1000.0);
        h.sleep_ms(slept_ms);
    }
    smoothed_sleep = 0.875 * smoothed_sleep + 0.125 * (slept_ms / 1000.0);
    gui_rect visible;
    h.visible_bounds(visible);
    gui_do_frame(visible);
    const uint64_t signature = gui_picture_signature();
    if (signature != drawn_signature) MACIBM_invalidate_picture();
    const bool draw = (!skip_when_still || MACIBM_picture_needed()) && MACIBM_display_ready();
    if (draw) {
        drawn_signature = signature;
        if (clear) clear();
        gui_rect main;
        h.main_window_bounds(main);
        if (h.push_matrices) h.push_matrices();
        if (h.ortho) h.ortho(main.left, main.right, main.bottom, main.top, -1.0, 1.0);
        if (h.load_identity) h.load_identity();
        if (h.draw_tree) h.draw_tree(main, visible);
        if (h.pop_matrices) h.pop_matrices();
    }
    // Every frame: the cursor's shape and the help tips follow the pointer.
    if (h.cursor_overlay) h.cursor_overlay(MACIBM_screen().screen_mode);
    gui_end_frame(draw);
    return draw;
}
}  // namespace

void draw_frame() { run_frame(false, nullptr); }

bool draw_frame_when_changed(void (*clear)()) { return run_frame(true, clear); }
