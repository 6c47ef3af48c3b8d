#pragma once
// The platform layer under the window manager: top-level windows that each carry
// an OpenGL context, window events turned into calls on a callback table, key
// translation into the framework's key codes, monitors and display modes, and the
// small desktop services (cursor, clipboard, message box). Built on SDL2.
#include <cstdint>
#include <string>
#include <vector>

#include "core/ui/gui_rect.h"

struct SDL_Window;
struct SDL_Cursor;
union SDL_Event;
struct SDL_KeyboardEvent;

// Slots in the order the window owner fills them; each gets the user data first.
struct MACIBM_window_callbacks {
    void* user_data = nullptr;
    void (*mouse_down)(void* ud, int x, int y, int right_button) = nullptr;
    void (*mouse_up)(void* ud, int x, int y, int right_button) = nullptr;
    void (*mouse_move)(void* ud, int x, int y) = nullptr;
    void (*wheel)(void* ud, int x, int y, int axis, int clicks) = nullptr;
    void (*draw)(void* ud) = nullptr;
    void (*reshape)(void* ud, int left, int top, int width, int height) = nullptr;
    void (*spare)(void* ud) = nullptr;
    void (*deactivate)(void* ud) = nullptr;
    void (*key_down)(void* ud, int character, int key_code, int flags) = nullptr;
    void (*key_up)(void* ud, int character, int key_code, int flags) = nullptr;
    void (*close)(void* ud) = nullptr;
};

// Platform window modes.
enum : int { MACIBM_mode_caption = 0, MACIBM_mode_resizable = 1, MACIBM_mode_popup = 2 };

struct MACIBM_window {
    SDL_Window* window = nullptr;
    void* gl_context = nullptr;  // SDL_GLContext
    uint32_t window_id = 0;
    MACIBM_window_callbacks* callbacks = nullptr;
    int mode = 0;
    int min_width = 0, min_height = 0, max_width = 0, max_height = 0;
    bool srgb_capable = false;  // the default framebuffer reported sRGB-capable
};

// Key modifier flags.
enum : int { kstr_ShiftFlag = 1, kstr_OptionAltFlag = 2, kstr_ControlFlag = 4, kstr_DownFlag = 8, kstr_UpFlag = 16 };

// --- the video system ------------------------------------------------------
// Starts SDL's video (idempotent). False with SDL's reason when there is no display.
bool MACIBM_video_start(std::string* reason);
void MACIBM_video_stop();
bool MACIBM_video_started();
// Changes at every start: cursors and windows of an earlier session were freed by its stop.
int MACIBM_video_session();
// True once the display went away under the program: its X connection failed, or
// another program destroyed one of its windows. That is logged once and asks the
// run loop to quit; from then on nothing is sent to the display, and the program
// ends with exit code 1 unless a quit was asked first.
bool MACIBM_display_lost();
// The display went before any quit was asked: the run did not end as the user asked.
bool MACIBM_display_lost_before_quit();
// Right before a frame draws: one round trip to the display about the main window,
// so that a display gone since the last events is found here rather than by the GL
// driver in the middle of a draw. False, and no GL context current, once the
// display is lost.
bool MACIBM_display_ready();

// --- windows and contexts --------------------------------------------------
void MACIBM_register_window_classes();
void MACIBM_unregister_window_classes();
MACIBM_window* MACIBM_create_window(int x, int y, int width, int height, int min_width, int min_height, int max_width,
                                    int max_height, int mode, MACIBM_window* share, const char* title);
void MACIBM_destroy_window(MACIBM_window* w);
void MACIBM_make_current(MACIBM_window* w);
void MACIBM_swap_buffers(MACIBM_window* w);
bool MACIBM_set_swap_interval(MACIBM_window* w, int interval);
void MACIBM_set_window_callbacks(MACIBM_window* w, MACIBM_window_callbacks* table);
void MACIBM_request_multisample(int level);
int MACIBM_multisample_level();
void MACIBM_set_multisample_level(int level);
const char* MACIBM_last_window_error();  // SDL's text for the last failed creation

void MACIBM_client_to_frame_rect(MACIBM_rect& r, int mode);
void MACIBM_frame_to_client_rect(MACIBM_rect& r, int mode);
void MACIBM_get_client_rect(MACIBM_window* w, MACIBM_rect& out);
void MACIBM_set_client_rect(MACIBM_window* w, const MACIBM_rect& r);
void MACIBM_set_window_style(MACIBM_window* w, int mode);

// --- events ----------------------------------------------------------------
// Dispatches every queued event; returns how many were handled.
int MACIBM_dispatch_messages();
// True when an event is queued (does not remove it).
bool MACIBM_message_queued();
// Waits at most ms milliseconds for an event (it stays queued).
void MACIBM_wait_message(int ms);
// Hands one event to the window it belongs to. following_text is the text of a
// text-input event that came right after a key-down, or null.
void MACIBM_dispatch_event(const SDL_Event& e, const char* following_text);

// --- keys --------------------------------------------------------------------
// The platform's virtual-key number of an SDL scancode; 0x100 + scancode for keys
// that have none.
int MACIBM_virtual_key(int sdl_scancode);
// Key translation: an SDL key event (and the first character of the text input
// that followed it, 0 when none) to character, key code and flags. False when
// nothing is to be reported.
bool MACIBM_translate_key(const SDL_KeyboardEvent& e, uint32_t text_char, int* character, int* key_code, int* flags);
// The key-code mapping: virtual key, character (in/out), key text of up to two
// characters, down and up flags.
void MACIBM_map_key(int virtual_key, const char* key_text, bool down, bool up, int* key_code, int* character);
// Forgets the learned key codes (tests only).
void MACIBM_reset_key_map();

bool MACIBM_shift_down();
float MACIBM_double_click_time();

// --- monitors -----------------------------------------------------------------
int MACIBM_monitor_count();
int MACIBM_monitor_mode(int monitor, int* x, int* y, int* width, int* height, int* bits, int* refresh);
void MACIBM_enum_monitor_modes(int monitor, void (*callback)(int w, int h, int bits, int refresh, void* ud), void* ud);
bool MACIBM_set_monitor_mode(int monitor, int width, int height, int bits, int refresh);
void MACIBM_set_monitor_overrides(int count, const int* quads);
float MACIBM_dpi_scale();
float MACIBM_dpi_to_scale(float dpi);
void MACIBM_restore_mouse_trails();

// --- desktop services ---------------------------------------------------------
void MACIBM_hide_cursor();
int MACIBM_show_cursor();
bool MACIBM_cursor_hidden();
void MACIBM_set_arrow_cursor();
// A colour cursor from 32-bit pixels (bytes blue, green, red, alpha), rows listed
// bottom row first, each followed by extra_row_bytes of padding; null on failure.
SDL_Cursor* MACIBM_create_cursor(int width, int height, int extra_row_bytes, const unsigned char* pixels, int hot_x,
                                 int hot_y);
void MACIBM_destroy_cursor(SDL_Cursor* cursor);
// Null means the standard arrow.
void MACIBM_set_cursor(SDL_Cursor* cursor);
void MACIBM_clipboard_read(void (*callback)(const std::string& text, void* ud), void* ud);
void MACIBM_clipboard_write(const std::string& text);
// The system message box; returns when answered, or at once (the box ended) when a
// quit comes or the display goes while it shows (MACIBM_message_box.cpp).
void MACIBM_message_box(const std::string& text);

// --- device changes -------------------------------------------------------------
// How the platform layer reports media arriving in and leaving optical drives.
struct MACIBM_device_callbacks {
    void* user_data = nullptr;
    void (*media_arrived)(void* ud, const char* mount_point) = nullptr;
    void (*media_removed)(void* ud) = nullptr;
    void (*log_line)(void* ud, const char* fmt, ...) = nullptr;
    void (*spare)(void* ud) = nullptr;
};
void MACIBM_set_device_callbacks(MACIBM_device_callbacks* record);
// The optical mounts of a mountinfo text: file system iso9660 or udf, or a device
// /dev/sr*. Mount points in the order listed.
std::vector<std::string> MACIBM_optical_mounts(const std::string& mountinfo);
// Compares the optical mounts with the last look and reports the changes; cheap
// when the mount table has not changed (it is watched with poll). With
// KESTRION_OPTICAL_ROOTS set, its folders are watched instead.
void MACIBM_poll_devices();

// The platform windows that exist, oldest first.
const std::vector<MACIBM_window*>& MACIBM_windows();
