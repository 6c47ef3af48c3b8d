/*
 * Holds the modal screen's shared state and runs one modal frame. MACIBM_modal_take_state saves
 * and zeroes the panel offset before the modal frames, and MACIBM_modal_leave restores that offset
 * along with the screen mode and root controller afterwards. MACIBM_modal_draw_frame makes the
 * cursor visible, runs and draws a toolkit frame in the main window's bounds and pumps events
 * once. It then restores the cursor hiding and clears and presents every other window.
 */
#include "core/ui_modal/modal_screen.h"

#include "core/GUI/gui_draw.h"
#include "core/GUI/gui_frame.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_transform.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/window_mgr.h"

// Set once the alert is answered; MACIBM_run_modal_alert clears it before waiting and loops while
// it is 0, and MACIBM_modal_leave clears it again.
unsigned char& MACIBM_alert_dismissed() {
    static unsigned char dismissed = 0;
    return dismissed;
}

host_gui_layout_hooks& host_gui_get_layout_hooks() {
    static host_gui_layout_hooks h;
    return h;
}

std::pair<float, float> MACIBM_modal_take_state() {
    MACIBM_screen_record& s = MACIBM_screen();
    const std::pair<float, float> taken{s.panel_offset_x, s.panel_offset_y};
    // Example: an offset of (12, -4) is returned and the panel then draws at (0, 0) during the
    // alert.
    s.panel_offset_x = s.panel_offset_y = 0.0f;
    return taken;
}

void MACIBM_modal_leave(int screen_mode, std::pair<float, float> offset, gui_widget_controller* root) {
    MACIBM_screen().panel_offset_x = offset.first;
    MACIBM_screen().panel_offset_y = offset.second;
    MACIBM_set_screen_mode(screen_mode, 2);
    MACIBM_alert_dismissed() = 0;
    // A null root leaves the current root in place.
    if (root) gui_set_root_controller(root, 2);
}

void MACIBM_modal_draw_frame() {
    // Counted so that the cursor is hidden again exactly as often as it was shown
    // (MACIBM_cursor_hidden answers true once nothing hides it).
    int shown = 0;
    for (; !MACIBM_cursor_hidden(); ++shown) MACIBM_show_cursor();
    MACIBM_set_modal_frame_flag(true);
    gui_frame_enter();
    gui_rect bounds{};
    // Without a main window the bounds stay all zero.
    if (kestrion_window* main = WMG_main_window_object()) WMG_window_bounds(main, bounds);
    gui_do_frame(bounds);
    // Without a context or a display there is nothing to draw into; the frame's work
    // still runs.
    if (OGL_current_context() && MACIBM_display_ready()) {
        OGL_push_matrices();
        // Maps the bounds directly to the viewport, bottom to top, so UI units draw 1:1.
        OGL_ortho(static_cast<float>(bounds.left), static_cast<float>(bounds.right),
                  static_cast<float>(bounds.bottom), static_cast<float>(bounds.top), -1.0f, 1.0f);
        OGL_load_identity();
        gui_draw_frame(bounds, bounds);
        OGL_pop_matrices();
    }
    gui_end_frame();
    MACIBM_pump_once();
    gui_frame_leave();
    MACIBM_set_modal_frame_flag(false);
    for (int i = 0; i < shown; ++i) MACIBM_hide_cursor();

    kestrion_window* main = WMG_main_window_object();
    const int n = WMG_window_count();
    kestrion_window* last = nullptr;
    for (int i = 0; i < n; ++i)
        if (WMG_window_at(i) != main) last = WMG_window_at(i);
    for (int i = 0; i < n; ++i) {
        kestrion_window* w = WMG_window_at(i);
        if (w == main) continue;
        WMG_make_current(w, false);
        if (OGL_current_context()) {
            // Every other window is cleared to transparent black on each modal frame, so it shows
            // nothing while the alert waits.
            OGL_gl().ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            OGL_gl().Clear(GL_COLOR_BUFFER_BIT);
        }
        WMG_swap(w, w == last);
    }
}
