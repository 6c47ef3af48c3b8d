/*
 * Runs the main window's per-frame cursor work. It advances the help tips, hit-tests the pointer
 * to choose a cursor id and hides or shows the platform cursor to match. It changes the cursor
 * image only when the id or the dragging state differs from the pair cached in file-scope state.
 * While the recorder plays back, it also draws a crosshair at the pointer and a box naming the
 * last key.
 */
#include "core/ui_modal/cursor_overlay.h"

#include <GL/gl.h>

#include "core/GUI/gui_dispatch.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_immediate.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/cmnd.h"
#include "core/ui/input_state.h"
#include "core/ui/ktim.h"
#include "core/ui_modal/help_tips.h"
#include "core/ui_modal/key_routing.h"

namespace {

// The pair applied last; comparing against it means the platform cursor is set only on a change.
int applied_id = 0;
bool applied_dragging = false;

// The platform's query is true while the hide count is 0, that is, while the cursor shows.
bool cursor_shown() { return MACIBM_cursor_hidden(); }

void draw_playback_overlay() {
    const host_gui_overlay_hooks& h = host_gui_get_overlay_hooks();
    const input_state& in = get_input_state();
    if (h.set_drawing_state) h.set_drawing_state();
    // A mouse press less than 0.5 ago turns the crosshair red; otherwise it is green.
    const bool recent = ktim().running_time.load() - in.last_mouse_down_time < 0.5;
    const float r = recent ? 1.0f : 0.0f, g = recent ? 0.0f : 1.0f;
    const float x = in.pointer_ui_x, y = in.pointer_ui_y;
    if (h.draw_line) {
        h.draw_line(x - 10, y, x + 10, y, r, g, 0);
        h.draw_line(x, y - 10, x, y + 10, r, g, 0);
    }
    const key_binding_set& keys = get_key_bindings();
    // When the last key has no display name, no key box is drawn.
    if (key_display_name(keys.last_key).empty()) return;
    if (h.fill_box) h.fill_box(10, 5, 120, 30, 0.5f);
    if (h.draw_text) h.draw_text(15, 12, 10, playback_key_text(keys.last_key, keys.last_modifiers));
}

}  // namespace

host_gui_overlay_hooks& host_gui_get_overlay_hooks() {
    static host_gui_overlay_hooks h;
    return h;
}

std::string playback_key_text(int key_code, int modifiers) {
    std::string mods = modifier_display_text(modifiers) + " ";
    if (mods == "<none> ") mods.clear();
    return mods + key_display_name(key_code);
}

void cursor_overlay(int screen_mode) {
    help_tip_step(help_tips());
    input_state& in = get_input_state();
    int id = in.frame_cursor;
    // For screen modes 991 to 1007, the hit test starts from id 0 rather than from last frame's
    // cursor.
    if (screen_mode >= 991 && screen_mode <= 1007) id = 0;
    gui_hit_test(in.pointer_ui_x, in.pointer_ui_y, id);
    in.frame_cursor = id;
    // Id 2 hides the cursor and every other id shows it again; checking first avoids stacking
    // calls to hide or show.
    if (id == 2) {
        if (cursor_shown()) MACIBM_hide_cursor();
    } else if (!cursor_shown()) {
        MACIBM_show_cursor();
    }
    // Dragging applies only to id 19 while mouse button 0 is held.
    const bool dragging = id == 19 && in.mouse_held[0];
    if (id != applied_id || dragging != applied_dragging) {
        applied_id = id;
        applied_dragging = dragging;
        if (id == 0) {
            MACIBM_set_arrow_cursor();
        } else if (id != 1 && id != 2) {
            bool found = false;
            const host_gui_overlay_hooks& h = host_gui_get_overlay_hooks();
            SDL_Cursor* c = h.cursor_for ? h.cursor_for(id, dragging, &found) : nullptr;
            // When the table has no entry, the cursor falls back to the arrow.
            if (found) MACIBM_set_cursor(c);
            else MACIBM_set_arrow_cursor();
        }
    }
    const host_gui_recorder_hooks& r = host_gui_get_recorder_hooks();
    if (r.playing_back && r.playing_back()) draw_playback_overlay();
}

void cursor_overlay_applied(int* id, bool* dragging) {
    *id = applied_id;
    *dragging = applied_dragging;
}

void cursor_overlay_reset() {
    applied_id = 0;
    applied_dragging = false;
}
