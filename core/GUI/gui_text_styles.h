#pragma once
// Text styles: a font type bundled with text and outline colours, an alpha and an
// optional shadow. Widgets name a style number; the fonts come from gui_get_font on
// first use and are kept in the style, never owned. Main thread only.
#include <cstdint>
#include <string>

#include "core/OGL/OGL_immediate.h"

class OGL_font;

struct gui_text_style {
    int font_type = -1;
    OGL_color_index text_color = 56;
    OGL_color_index outline_color = 56;
    float alpha = 1.0f;  // multiplies the caller's alpha
    int shadow_font_type = -1;
    OGL_color_index shadow_color = 56;
    OGL_color_index shadow_outline_color = 56;
    float shadow_alpha = 1.0f;
    float shadow_offset_x = 0.0f;
    float shadow_offset_y = 0.0f;
    OGL_font* cached_font = nullptr;
    OGL_font* cached_shadow_font = nullptr;

    // Null for a font type outside 0 to 15.
    OGL_font* get_font();
    OGL_font* get_shadow_font();
};

inline constexpr int gui_text_style_count = 51;

// Every field from the style table; another number gives font type -1.
void gui_get_text_style(int style_number, gui_text_style* out);

// Queues the text on the main draw list: the shadow on layer 0, the text over it
// on layer 1. A style without a font draws nothing.
void gui_draw_styled_text(gui_text_style& style, float x, float y, const char* begin, const char* end,
                          float fixed_advance, float wrap_width, int32_t alignment, float alpha);
// The same after cutting the text to the width, ending it in "..."; only the dots
// may remain, and they are drawn even when they do not fit.
void gui_draw_styled_text_fitted(gui_text_style& style, float x, float y, const std::string& text,
                                 float fixed_advance, float width, int32_t alignment, float alpha);
// The text that the fitted drawing queues.
std::string gui_fit_text(OGL_font* font, const std::string& text, float width);
