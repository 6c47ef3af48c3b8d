#pragma once
// The main window's keyboard and mouse routing: every event goes to the widget
// toolkit first; what it leaves goes to the key bindings or closes a full-screen
// mode. Recorded input is played back through the same handlers.
#include <vector>

class kestrion_window;

// One recorded input event: its frame, its type (0 mouse down, 1 mouse up, 2 move,
// 3 wheel, 4 key down, 5 key up) and its parameters (positions in window pixels).
struct interaction_record {
    int frame = 0;
    int type = 0;
    std::vector<double> params;
    int source = 0;  // the id of the recording source that recorded it
};

// What the routing needs of the interaction recorder; null reads as "no".
struct host_gui_recorder_hooks {
    bool (*recording)() = nullptr;
    bool (*playing_back)() = nullptr;
    void (*record)(int type, const std::vector<double>& params) = nullptr;
};
host_gui_recorder_hooks& host_gui_get_recorder_hooks();

// How a closing screen mode shows its close boxes pressed before it goes.
struct host_gui_close_hooks {
    void (*draw_close_boxes)(bool pressed) = nullptr;
    void (*swap_buffers)() = nullptr;
};
host_gui_close_hooks& host_gui_get_close_hooks();

void key_dispatch(int character, int key_code, int flags);
void key_focus_clear();

// The two close boxes at the top corners of the modal panel, from texture 324.
void draw_close_boxes(bool pressed);
// One box centred on (cx, cy): its panel rectangle and its texture rectangle in the
// 512 x 512 sheet (t counting from the sheet's bottom row, as it is uploaded).
struct close_box_quad {
    float x0, y0, x1, y1;
    float s0, t0, s1, t1;
};
close_box_quad close_box_at(float cx, float cy, bool pressed);
void screen_mode_close();
void screen_mode_corner_close();

namespace window_routing {

void on_key_down(kestrion_window* w, int character, int key_code, int flags);
void on_key_up(kestrion_window* w, int character, int key_code, int flags);
void on_mouse_down(kestrion_window* w, int x, int y, int button);
void on_mouse_up(kestrion_window* w, int x, int y, int button);
void on_mouse_move(kestrion_window* w, int x, int y);
void on_wheel(kestrion_window* w, int x, int y, int axis, int notches);
void handle_pointer_move(kestrion_window* w, int x, int y, bool from_playback);

// The window as a source of interactions for the recorder.
void record_pointer_position(kestrion_window* w);
void queue_playback(kestrion_window* w, const std::vector<interaction_record>& records);
void clear_playback(kestrion_window* w);
void play_interactions(kestrion_window* w, int frame);
// Records left in the queue and records played since it was set.
int playback_pending(kestrion_window* w);
int playback_played(kestrion_window* w);

}  // namespace window_routing

// Installs the routing into the host's window hooks and the toolkit's dispatch
// hooks; the application calls it once at start-up.
void host_gui_install();
