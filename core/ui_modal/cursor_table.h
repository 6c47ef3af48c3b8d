#pragma once
// The window system's colour cursors: one per cursor id 3 to 25 and one for the
// handle while dragging, each made on first use from its built-in image. A
// resource that cannot be read or turned into a cursor gives a null cursor (the
// standard arrow), tried once.
#include <string>

struct SDL_Cursor;

struct host_gui_cursor_entry {
    int id;
    bool dragging;
    std::string image;  // resource stem
    int hot_x, hot_y;   // from the image's top-left pixel
};

// found is false for a pair the table lacks.
SDL_Cursor* host_gui_cursor_for(int id, bool dragging, bool* found);
const host_gui_cursor_entry* host_gui_cursor_entries(int* count);
// Frees the cursors made so far (before the video system goes away).
void host_gui_cursor_table_clear();
// The playback overlay's text, in the toolkit's type 0 font.
void host_gui_overlay_text(float x, float y, float size, const std::string& text);
