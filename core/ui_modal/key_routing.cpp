/*
 * Routes the host window's input events. Each handler first records the raw event through the
 * recorder hooks, then converts pointer positions to UI units and offers the event to the widget
 * toolkit. Keys the toolkit leaves either close a full-screen mode on Enter or Escape, or reach
 * the key bindings. Playback keeps a per-window queue, reversed so the earliest record is popped
 * from the back. It feeds records back through the same handlers, which record them again if
 * recording is on. host_gui_install wires the handlers, close hooks, overlay hooks and alerts into
 * the host and toolkit.
 */
#include "core/ui_modal/key_routing.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_dispatch.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_setup_2d.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/cmnd.h"
#include "core/ui/input_state.h"
#include "core/ui/ktim.h"
#include "core/ui/window_mgr.h"
#include "core/ui_modal/cursor_overlay.h"
#include "core/ui_modal/cursor_table.h"
#include "core/ui_modal/modal_alert.h"
#include "core/GUI/gui_app_frame.h"
#include "core/OGL/OGL_fixed.h"
#include "core/types/hl_math.h"

namespace {

struct playback_state {
    // played counts records taken since the last queue_playback; clear_playback leaves it.
    std::vector<interaction_record> queue;  // earliest record last
    int played = 0;
};

// Entries are made by operator[] for any window asked about, including by the pending and played
// queries.
std::map<kestrion_window*, playback_state>& playbacks() {
    static std::map<kestrion_window*, playback_state> m;
    return m;
}

// A null hook reads as not recording; likewise for playing_back.
bool recording() {
    const host_gui_recorder_hooks& h = host_gui_get_recorder_hooks();
    return h.recording && h.recording();
}
bool playing_back() {
    const host_gui_recorder_hooks& h = host_gui_get_recorder_hooks();
    return h.playing_back && h.playing_back();
}
// Does nothing unless recording() is true and a record hook is set.
void record(int type, std::vector<double> params) {
    if (!recording() || !host_gui_get_recorder_hooks().record) return;
    host_gui_get_recorder_hooks().record(type, params);
}

// Modes counted as dialogs; 998 is not one. In these modes, Enter and Escape don't close the mode
// and neither does a corner click.
bool is_dialog_mode(int m) { return (m >= 994 && m <= 997) || (m >= 999 && m <= 1006); }

double now() { return ktim().running_time.load(); }

// The window position in UI units for the toolkit; also updates the input state.
void to_ui(kestrion_window* w, int& x, int& y) { MACIBM_mouse_to_ui(w->m_platform, w, &x, &y); }

gui_pointer_event pointer_event(int x, int y, int pointer) {
    gui_pointer_event e;
    e.x = static_cast<float>(x);
    e.y = static_cast<float>(y);
    e.pointer = pointer;
    e.kind = 1;
    // Stamped with the frame clock's running time at the moment it is built.
    e.time = now();
    return e;
}

void close_box(float cx, float cy, bool pressed) {
    // Corners go (x0,y0), (x0,y1), (x1,y1), (x1,y0), each with its matching texture coordinate.
    const close_box_quad q = close_box_at(cx, cy, pressed);
    OGL_draw_tex_quad(324, 0, 1.0f, q.x0, q.y0, q.s0, q.t0, q.x0, q.y1, q.s0, q.t1, q.x1, q.y1, q.s1, q.t1, q.x1, q.y0,
                      q.s1, q.t0, 1, 1);
}

}  // namespace

host_gui_recorder_hooks& host_gui_get_recorder_hooks() {
    static host_gui_recorder_hooks h;
    return h;
}

host_gui_close_hooks& host_gui_get_close_hooks() {
    static host_gui_close_hooks h;
    return h;
}

void key_dispatch(int character, int key_code, int flags) {
    key_binding_set& keys = get_key_bindings();
    // Saved before the toolkit sees the key, so they hold even for keys the toolkit takes; the
    // down and up flags are stripped from the modifiers.
    keys.last_key = key_code;
    keys.last_modifiers = flags & ~(kstr_DownFlag | kstr_UpFlag);
    // Characters from 128 up go to the toolkit as they are, so text fields get them.
    if (gui_key_char(character, key_code, flags)) return;
    input_state& in = get_input_state();
    // Enter is key code 13 or 187.
    const bool is_enter = key_code == 13 || key_code == 187, is_escape = key_code == 27;
    if (!(flags & kstr_UpFlag)) {
        // These latches stay set until screen_mode_close clears them. Meanwhile, in a non-zero
        // mode, any key event counts as Enter or Escape.
        if (is_enter) in.enter_pressed = true;
        if (is_escape) in.escape_pressed = true;
    }
    const bool enter = is_enter || in.enter_pressed, escape = is_escape || in.escape_pressed;
    const int mode = MACIBM_screen().screen_mode;
    if (mode != 0 && (enter || escape)) {
        // In a dialog mode they are only swallowed, so the bindings never see them there.
        if (!is_dialog_mode(mode)) screen_mode_close();
        return;
    }
    // Mode 1000 and key code 0 never reach the bindings.
    if (mode == 1000 || key_code == 0) return;
    keys.cmnd_key_press(key_code, flags);
}

// The installer's host has no key-input field of its own: a press has nothing to clear.
void key_focus_clear() {}

// Example, not pressed, centred on (16, 590): panel 7..25 by 581..599; s 120/512..138/512; t0
// 1-196/512, t1 1-178/512.
close_box_quad close_box_at(float cx, float cy, bool pressed) {
    const float sheet = 512.0f, half = 9.0f;
    const float px = 129.0f, py = pressed ? 206.0f : 187.0f;  // from the sheet's top-left pixel
    close_box_quad q;
    q.x0 = cx - half;
    q.y0 = cy - half;
    q.x1 = cx + half;
    q.y1 = cy + half;
    q.s0 = (px - half) / sheet;
    q.s1 = (px + half) / sheet;
    // The sheet's rows are uploaded bottom first, so t grows toward the top of the picture.
    q.t0 = 1.0f - (py + half) / sheet;
    q.t1 = 1.0f - (py - half) / sheet;
    return q;
}

void draw_close_boxes(bool pressed) {
    const MACIBM_screen_record& s = MACIBM_screen();
    // Boxes are 16 in from each side and 10 below the panel's top.
    const float y = s.panel_height - 10.0f;
    close_box(16.0f, y, pressed);
    close_box(s.panel_width - 16.0f, y, pressed);
}

void screen_mode_close() {
    const host_gui_close_hooks& h = host_gui_get_close_hooks();
    // The pressed boxes are drawn and swapped to the screen before the mode changes, so they are
    // shown pressed for one presented frame.
    if (h.draw_close_boxes) h.draw_close_boxes(true);
    if (h.swap_buffers) h.swap_buffers();
    input_state& in = get_input_state();
    // Clears the Enter and Escape latches that key_dispatch sets, so they don't close the next
    // mode.
    in.enter_pressed = in.escape_pressed = false;
    MACIBM_set_screen_mode(0);
}

void screen_mode_corner_close() {
    const MACIBM_screen_record& s = MACIBM_screen();
    if (s.screen_mode == 0 || is_dialog_mode(s.screen_mode)) return;
    const input_state& in = get_input_state();
    // Within 25 of the left or right edge and 20 of the top, on either side of the edge. Example:
    // 800 by 600 panel, pointer (790, 590): 10 and 10, so the mode closes.
    const bool side = std::fabs(in.pointer_ui_x) <= 25.0f || std::fabs(s.panel_width - in.pointer_ui_x) <= 25.0f;
    const bool top = std::fabs(s.panel_height - in.pointer_ui_y) <= 20.0f;
    if (side && top) screen_mode_close();
}

namespace window_routing {

void on_key_down(kestrion_window*, int character, int key_code, int flags) {
    record(4, {double(character), double(key_code), double(flags)});
    key_dispatch(character, key_code, flags);
    // Set after dispatch and cleared elsewhere; help_tip_step reads it to hold tips back after
    // typing.
    get_input_state().key_pressed = true;
}

void on_key_up(kestrion_window*, int character, int key_code, int flags) {
    record(5, {double(character), double(key_code), double(flags)});
    key_dispatch(character, key_code, flags);
}

void on_mouse_down(kestrion_window* w, int x, int y, int button) {
    // Recorded in window pixels, before to_ui converts x and y.
    record(0, {double(x), double(y), double(button)});
    to_ui(w, x, y);
    input_state& in = get_input_state();
    in.last_mouse_down_time = now();
    // When the toolkit returns 0, the press stops here: no focus change, no went-down flag and no
    // corner close.
    if (gui_mouse_button(pointer_event(x, y, button), 1) == 0) return;
    if (gui_widget_controller* root = gui_get_root_controller())
        if (root->m_root_widget) gui_take_focus(root->m_root_widget);
    // Only buttons 0 and 1 have went-down and went-up flags.
    if (button >= 0 && button < 2) in.mouse_went_down[button] = true;
    screen_mode_corner_close();
}

void on_mouse_up(kestrion_window* w, int x, int y, int button) {
    record(1, {double(x), double(y), double(button)});
    to_ui(w, x, y);
    if (gui_mouse_released(pointer_event(x, y, button)) != 0 && button >= 0 && button < 2)
        get_input_state().mouse_went_up[button] = true;
}

void on_mouse_move(kestrion_window* w, int x, int y) {
    // Recorded even when handle_pointer_move then drops a live move during a replay.
    record(2, {double(x), double(y)});
    handle_pointer_move(w, x, y, false);
}

void on_wheel(kestrion_window* w, int x, int y, int axis, int notches) {
    record(3, {double(x), double(y), double(axis), double(notches)});
    to_ui(w, x, y);
    gui_mouse_wheel(static_cast<float>(x), static_cast<float>(y), notches);
}

void handle_pointer_move(kestrion_window* w, int x, int y, bool from_playback) {
    // Live clicks and keys still count during a replay; only live moves are dropped.
    if (!from_playback && playing_back()) return;
    // The raw window pixels are kept, before conversion, for record_pointer_position to record
    // again.
    w->m_last_pointer[0] = x;
    w->m_last_pointer[1] = y;
    to_ui(w, x, y);
    gui_mouse_moved(static_cast<float>(x), static_cast<float>(y));
    // Each pointer index gets a drag event at the same position.
    for (int p = 0; p < gui_pointer_count; ++p) gui_mouse_dragged(pointer_event(x, y, p));
}

void record_pointer_position(kestrion_window* w) {
    record(2, {double(w->m_last_pointer[0]), double(w->m_last_pointer[1])});
}

void queue_playback(kestrion_window* w, const std::vector<interaction_record>& records) {
    playback_state& p = playbacks()[w];
    // Reversed so that pop_back yields the earliest record.
    p.queue.assign(records.rbegin(), records.rend());
    p.played = 0;
}

void clear_playback(kestrion_window* w) { playbacks()[w].queue.clear(); }

void play_interactions(kestrion_window* w, int frame) {
    playback_state& p = playbacks()[w];
    int count = 0;
    // Plays every record due by this frame. Example: records down@5, up@5, move@6. Frame 5 plays
    // only the down; frame 6 plays the up and the move.
    while (!p.queue.empty() && p.queue.back().frame <= frame) {
        // Taken off first: a handler may clear or replace the queue.
        const interaction_record r = p.queue.back();
        p.queue.pop_back();
        ++p.played;
        ++count;
        // A recording may hold any number: held within the int range, never converted out of it.
        auto arg = [&](size_t i) { return i < r.params.size() ? saturate_to_int(r.params[i]) : 0; };
        switch (r.type) {
            case 0: on_mouse_down(w, arg(0), arg(1), arg(2)); break;
            case 1: on_mouse_up(w, arg(0), arg(1), arg(2)); break;
            case 2: handle_pointer_move(w, arg(0), arg(1), true); break;
            case 3: on_wheel(w, arg(0), arg(1), arg(2), arg(3)); break;
            case 4: on_key_down(w, arg(0), arg(1), arg(2)); break;
            case 5: on_key_up(w, arg(0), arg(1), arg(2)); break;
            default: std::printf("Unknown interaction type: %d", r.type); break;
        }
        // A press waits a frame before whatever follows it, so the toolkit sees it alone.
        if (r.type == 0) break;
    }
    // Logs only when more than two records played in one frame.
    if (count > 2) std::printf("Played %d interactions this frame.\n", count);
}

// Asking about an unknown window creates an empty entry for it.
int playback_pending(kestrion_window* w) { return static_cast<int>(playbacks()[w].queue.size()); }
int playback_played(kestrion_window* w) { return playbacks()[w].played; }

}  // namespace window_routing

void host_gui_install() {
    // Each lambda treats the hook's user data as the kestrion_window the event belongs to.
    MACIBM_host_hooks& h = MACIBM_hooks();
    h.key_down = [](void* ud, int c, int k, int f) {
        window_routing::on_key_down(static_cast<kestrion_window*>(ud), c, k, f);
    };
    h.key_up = [](void* ud, int c, int k, int f) {
        window_routing::on_key_up(static_cast<kestrion_window*>(ud), c, k, f);
    };
    h.mouse_down = [](void* ud, int x, int y, int b) {
        window_routing::on_mouse_down(static_cast<kestrion_window*>(ud), x, y, b);
    };
    h.mouse_up = [](void* ud, int x, int y, int b) {
        window_routing::on_mouse_up(static_cast<kestrion_window*>(ud), x, y, b);
    };
    h.mouse_move = [](void* ud, int x, int y) {
        window_routing::on_mouse_move(static_cast<kestrion_window*>(ud), x, y);
    };
    h.wheel = [](void* ud, int x, int y, int axis, int n) {
        window_routing::on_wheel(static_cast<kestrion_window*>(ud), x, y, axis, n);
    };
    gui_get_dispatch_hooks().key_focus_clear = key_focus_clear;
    host_gui_close_hooks& c = host_gui_get_close_hooks();
    c.draw_close_boxes = draw_close_boxes;
    c.swap_buffers = OGL_swap_buffers;
    host_gui_overlay_hooks& o = host_gui_get_overlay_hooks();
    o.set_drawing_state = [] { OGL_set_state(1, 0, 1, 1, 1, 1); };
    o.draw_line = [](float x0, float y0, float x1, float y1, float r, float g, float b) {
        gui_set_color_opaque(r, g, b);
        OGL_begin(GL_LINES);
        OGL_vertex(x0, y0);
        OGL_vertex(x1, y1);
        OGL_end();
    };
    o.fill_box = OGL_fill_box;
    o.cursor_for = host_gui_cursor_for;
    o.draw_text = host_gui_overlay_text;
    // Alerts are installed last, through host_gui_install_alerts.
    gui_get_app_frame_hooks().cursor_overlay = cursor_overlay;
    host_gui_install_alerts();
}
