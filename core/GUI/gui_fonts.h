#pragma once
// The toolkit's fonts by type: each of the sixteen made once, on first use, at
// the UI scale current then, with the CJK face as its fallback. Main thread only.
class OGL_font;

inline constexpr int gui_font_type_count = 16;

// Null for a type outside 0 to 15.
OGL_font* gui_get_font(int type);
