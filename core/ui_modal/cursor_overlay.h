#pragma once
// The per-frame cursor and playback overlay of the main window.
#include <string>

struct SDL_Cursor;

// What the overlay reaches outside the routing; each is skipped while null.
struct host_gui_overlay_hooks {
    // The cursor table: the platform cursor for an id and dragging flag; found is
    // false when the table has no entry.
    SDL_Cursor* (*cursor_for)(int id, bool dragging, bool* found) = nullptr;
    void (*set_drawing_state)() = nullptr;
    void (*draw_line)(float x0, float y0, float x1, float y1, float r, float g, float b) = nullptr;
    void (*fill_box)(float x0, float y0, float x1, float y1, float alpha) = nullptr;
    void (*draw_text)(float x, float y, float size, const std::string& text) = nullptr;
};
host_gui_overlay_hooks& host_gui_get_overlay_hooks();

// Once a frame from the application's frame drawing: the help tips, the cursor
// and the playback overlay.
void cursor_overlay(int screen_mode);
// The cursor pair applied last (tests).
void cursor_overlay_applied(int* id, bool* dragging);
void cursor_overlay_reset();
// The text of the playback overlay's key box: the last modifiers and the key's name.
std::string playback_key_text(int key_code, int modifiers);
