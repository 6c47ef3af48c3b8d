/*
 * Turns a style number into a gui_text_style from a fixed table, resolves and caches its fonts on
 * first use, and queues styled text on the main draw list. The fitted variant first runs
 * gui_fit_text to cut the text down with trailing dots, then hands the result to
 * gui_draw_styled_text, which queues a shadow pass before the text pass.
 */
#include "core/GUI/gui_text_styles.h"

#include "core/GUI/gui_fonts.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/OGL/OGL_font.h"
#include "core/utils/UTL_utf8.h"

namespace {

// One table row. Only the font type and the two colours vary by style; every other field keeps its
// gui_text_style default, so no table style sets a shadow font type.
struct style_row {
    int font_type;
    OGL_color_index text_color, outline_color;
};

// Indexed by style number.
const style_row style_rows[gui_text_style_count] = {
    {0, 56, 33},  {0, 80, 56},  {5, 33, 56},  {5, 56, 33},  {5, 46, 33},   // 0-4
    {5, 56, 33},  {5, 35, 56},  {5, 35, 33},  {3, 35, 33},  {3, 46, 33},   // 5-9
    {3, 56, 33},  {6, 35, 33},  {6, 35, 33},  {3, 56, 33},  {3, 35, 33},   // 10-14
    {3, 35, 33},  {3, 56, 33},  {11, 56, 33}, {10, 56, 33}, {13, 56, 33},  // 15-19
    {12, 56, 33}, {8, 56, 33},  {5, 35, 33},  {7, 56, 33},  {3, 35, 33},   // 20-24
    {15, 35, 33}, {15, 56, 33}, {15, 35, 33}, {14, 35, 33}, {10, 56, 33},  // 25-29
    {10, 35, 33}, {5, 56, 33},  {5, 56, 33},  {5, 56, 33},  {7, 56, 33},   // 30-34
    {5, 56, 33},  {3, 56, 33},  {5, 35, 33},  {5, 56, 33},  {5, 35, 33},   // 35-39
    {5, 35, 33},  {5, 56, 33},  {4, 56, 33},  {6, 56, 33},  {6, 33, 56},   // 40-44
    {6, 56, 33},  {6, 33, 56},  {3, 33, 56},  {5, 56, 33},  {7, 56, 33},   // 45-49
    {2, 56, 80},                                                           // 50
};

// The one style whose alpha drops to 0.3 after its table row is applied.
const int dimmed_style = 33;

}  // namespace

// Looks the font up only while the cache is null, so a lookup that returned null is tried again on
// each call.
OGL_font* gui_text_style::get_font() {
    if (!cached_font) cached_font = gui_get_font(font_type);
    return cached_font;
}

OGL_font* gui_text_style::get_shadow_font() {
    if (!cached_shadow_font) cached_shadow_font = gui_get_font(shadow_font_type);
    return cached_shadow_font;
}

// The style is reset to its defaults first, so an out-of-range number leaves every default, font
// type -1 included.
void gui_get_text_style(int style_number, gui_text_style* out) {
    *out = gui_text_style{};
    if (style_number < 0 || style_number >= gui_text_style_count) return;
    const style_row& r = style_rows[style_number];
    out->font_type = r.font_type;
    out->text_color = r.text_color;
    out->outline_color = r.outline_color;
    if (style_number == dimmed_style) out->alpha = 0.3f;
}

void gui_draw_styled_text(gui_text_style& style, float x, float y, const char* begin, const char* end,
                          float fixed_advance, float wrap_width, int32_t alignment, float alpha) {
    OGL_draw_list& list = OGL_main_draw_list();
    // The shadow goes on layer 0 before the text on layer 1 so the text lies over it. Each pass
    // multiplies the caller's alpha by its own style alpha.
    if (OGL_font* shadow = style.get_shadow_font())
        list.draw_text(0, shadow, style.shadow_color, style.shadow_outline_color, x + style.shadow_offset_x,
                       y + style.shadow_offset_y, begin, end, fixed_advance, wrap_width, alignment,
                       alpha * style.shadow_alpha);
    if (OGL_font* font = style.get_font())
        list.draw_text(1, font, style.text_color, style.outline_color, x, y, begin, end, fixed_advance, wrap_width,
                       alignment, alpha * style.alpha);
}

// Returns the text untouched when there is no font or the text does not exceed the width.
// Otherwise three dots are appended, and the characters just before them are erased one by one
// until the text fits or only the dots remain.
std::string gui_fit_text(OGL_font* font, const std::string& text, float width) {
    if (!font || !(width < font->measure_string(text))) return text;
    std::string s = text + "...";
    // Example with every character measuring 7 and width 30: "abcdef..." (63) loses f, e, d and c
    // in turn. "ab..." (35) still exceeds 30, so b goes too, leaving "a..." (28).
    while (s.size() > 3 && font->measure_string(s) > width) {
        const char* b = s.data();
        const char* dots = b + s.size() - 3;
        // The span erased runs from the position UTL_utf8_prev returns up to the dots, so the dots
        // always stay at the end.
        const char* prev = UTL_utf8_prev(dots, b, b + s.size());
        s.erase(size_t(prev - b), size_t(dots - prev));
    }
    return s;
}

void gui_draw_styled_text_fitted(gui_text_style& style, float x, float y, const std::string& text,
                                 float fixed_advance, float width, int32_t alignment, float alpha) {
    OGL_font* font = style.get_font();
    if (!font) return;
    const std::string s = gui_fit_text(font, text, width);
    // A very wide wrap width keeps the already-cut line from being wrapped again.
    gui_draw_styled_text(style, x, y, s.data(), s.data() + s.size(), fixed_advance, 10000.0f, alignment, alpha);
}
