#pragma once
// The mouse cursors' images: the resource stem of each cursor id's image and its
// hot spot in image pixels, counted from the top-left pixel.
#include <string>

inline constexpr int gui_cursor_count = 26;

// "mc_default" for an id outside the table.
std::string gui_cursor_name(int id);
// 0, 0 for an id outside the table.
void gui_cursor_hotspot(int id, int* x, int* y);
