#pragma once
// The toolkit's fonts by type: each of the sixteen made once, on first use, at
// the UI scale current then, with the CJK face as its fallback. Main thread only.
class OGL_font;

inline constexpr int gui_font_type_count = 16;

// Null for a type outside 0 to 15.
OGL_font* gui_get_font(int type);

// For tests: puts a font of the caller's in the slot of a type (null empties it) and
// answers the one that was there; the caller keeps ownership of both.
OGL_font* gui_swap_font_for_test(int type, OGL_font* font);
