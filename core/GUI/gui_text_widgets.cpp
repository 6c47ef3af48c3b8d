/*
 * Holds three leaf widgets: a styled text label, a placard that centres provider text over an
 * optional nine-slice image, and an image cut from a provider's cell grid. The label and placard
 * register as listeners with their provider, and each notification marks their minimum sizes dirty
 * so layout measures them again. Every draw and measure fetches the text or image name afresh from
 * the provider under the registered id. For the label, the margins come from the style's fonts and
 * shadow offset; min_width and draw use the same margins, so the measured width matches what is
 * drawn.
 */
#include "core/GUI/gui_text_widgets.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_button.h"
#include "core/GUI/gui_nine_slice.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/OGL/OGL_font.h"

// Centred text is rounded up to an even width so that its half is a whole number: 7.2 gives 8 and
// 8.5 gives 10. Other alignments just round up, so 8.5 gives 9.
int gui_text_whole_width(float measured, int alignment) {
    if (alignment == 1) return 2 * static_cast<int>(std::ceil(measured / 2.0f));
    return static_cast<int>(std::ceil(measured));
}

gui_text::gui_text(int id, gui_text_provider* provider, int style_number, gui_widget* parent, bool owns_provider)
    : gui_widget(id, parent, 0), m_owns_provider(owns_provider), m_provider(provider) {
    gui_get_text_style(style_number, &m_style);
    // Registering makes the provider call receive, which marks both minimum sizes dirty.
    if (m_provider) m_provider->add_listener(m_id, this, 0, 0);
}

gui_text::~gui_text() {
    // The provider is deleted only when the widget was told it owns it.
    if (m_owns_provider) delete m_provider;
}

int gui_text::horizontal_margin() {
    int hp = 0;
    if (OGL_font* f = m_style.get_font()) hp = static_cast<int>(std::ceil(f->line_advance()));
    if (OGL_font* s = m_style.get_shadow_font())
        hp = std::max(hp, static_cast<int>(std::ceil(s->line_advance() + std::fabs(m_style.shadow_offset_x))));
    return hp;
}

// Built the same way as the horizontal margin, using the effect margin and the vertical shadow
// offset.
int gui_text::vertical_margin() {
    int vp = 0;
    if (OGL_font* f = m_style.get_font()) vp = static_cast<int>(std::ceil(f->effect_margin()));
    if (OGL_font* s = m_style.get_shadow_font())
        vp = std::max(vp, static_cast<int>(std::ceil(s->effect_margin() + std::fabs(m_style.shadow_offset_y))));
    return vp;
}

void gui_text::receive(int64_t, int64_t, UTL_broadcaster*) {
    gui_invalidate(this, gui_dirty_min_width | gui_dirty_min_height);
}

void gui_text::get_text(std::string& out) {
    out.clear();
    if (m_provider) m_provider->get_text(m_id, out);
}

void gui_text::debug_describe(std::string& out, int) { get_text(out); }

// Empty text or a missing font draws nothing. The baseline sits the ascent plus the vertical
// margin below the top, rounded up. x anchors the alignment: the right edge less the margin for 2,
// the integer midpoint for 1, and the left edge plus the margin otherwise.
void gui_text::draw(OGL_draw_list&, const gui_rect& r, const gui_rect&) {
    std::string text;
    get_text(text);
    OGL_font* f = m_style.get_font();
    if (text.empty() || !f) return;
    const int hp = horizontal_margin(), vp = vertical_margin();
    const float y = static_cast<float>(r.top) - std::ceil(f->ascent() + static_cast<float>(vp));
    float x;
    if (m_alignment == 2) x = static_cast<float>(r.right - hp);
    else if (m_alignment == 1) x = static_cast<float>((r.left + r.right) / 2);
    else x = static_cast<float>(r.left + hp);
    // The whole rectangle's width, margins included, is used as the wrap or fit width.
    const float width = static_cast<float>(r.right - r.left);
    const float alpha = gui_effective_visibility(this);
    // Wrapped text is passed on whole; unwrapped text is first cut to the width with trailing
    // dots.
    if (m_wrap)
        gui_draw_styled_text(m_style, x, y, text.data(), text.data() + text.size(), 0.0f, width, m_alignment, alpha);
    else
        gui_draw_styled_text_fitted(m_style, x, y, text, 0.0f, width, m_alignment, alpha);
}

// Wrapped text asks for only 10 pixels plus margins, since it can break at any width. Unwrapped
// text needs its measured width, evened by gui_text_whole_width when centred. A missing font
// leaves just the margins.
void gui_text::min_width(int& out) {
    const int hp = horizontal_margin();
    if (m_wrap) {
        out = 10 + 2 * hp;
        return;
    }
    std::string text;
    get_text(text);
    OGL_font* f = m_style.get_font();
    out = (f ? gui_text_whole_width(f->measure_string(text), m_alignment) : 0) + 2 * hp;
}

// The height is one line's ascent plus descent. Wrapped text that counts as any line count other
// than one at this width uses lines times line height instead: for example, 3 lines at 14.5 give
// 44, and zero lines give 0. Twice the vertical margin is then added.
void gui_text::min_height_for_width(int width, int& out) {
    const int vp = vertical_margin();
    int h = 0;
    if (OGL_font* f = m_style.get_font()) {
        h = static_cast<int>(std::ceil(f->ascent() + f->descent()));
        if (m_wrap) {
            std::string text;
            get_text(text);
            const int m = f->count_lines(text, static_cast<float>(width));
            if (m != 1) h = static_cast<int>(std::ceil(static_cast<float>(m) * f->line_height()));
        }
    }
    out = h + 2 * vp;
}

gui_placard::gui_placard(int provider_id, gui_text_provider* provider, const std::string& image, int image_preset,
                         gui_widget* parent, OGL_font* font)
    : gui_widget(-1, parent, 0),
      m_provider_id(provider_id),
      m_provider(provider),
      m_image(image),
      m_image_preset(image_preset),
      m_font(font) {
    // Registers under the provider id, because the placard's own id is -1.
    if (m_provider) m_provider->add_listener(m_provider_id, this, 0, 0);
}

void gui_placard::receive(int64_t, int64_t, UTL_broadcaster*) {
    gui_invalidate(this, gui_dirty_min_width | gui_dirty_min_height);
}

void gui_placard::get_text(std::string& out) {
    out.clear();
    if (m_provider) m_provider->get_text(m_provider_id, out);
}

// The image is drawn at full alpha before the text check, so a placard with no text still shows
// it. The text is centred on the midpoint, its baseline centred between bottom and top, and it
// wraps at the width less 3.
void gui_placard::draw(OGL_draw_list& dl, const gui_rect& r, const gui_rect&) {
    if (!m_image.empty()) gui_draw_nine_slice_preset(m_image, m_image_preset, r, 1.0f);
    gui_set_palette_color(3);
    std::string text;
    get_text(text);
    if (text.empty() || !m_font) return;
    const float x = static_cast<float>(r.left + r.right) / 2.0f;
    const float y = m_font->centered_baseline(static_cast<float>(r.bottom), static_cast<float>(r.top));
    dl.draw_text(1, m_font, 94, 94, x, y, text, 0.0f, static_cast<float>(r.right - r.left - 3), 1, 1.0f);
}

// Presets up to 2 start from the image's width. Text then widens the result to its measured width
// plus 3, except under preset 1, where the image alone decides; presets above 2 use the text
// alone.
void gui_placard::min_width(int& out) {
    int w = 0, h = 0;
    if (!m_image.empty() && m_image_preset <= 2) gui_control_image_size(m_image, w, h);
    std::string text;
    get_text(text);
    if (!text.empty() && m_image_preset != 1 && m_font)
        w = std::max(w, static_cast<int>(std::ceil(m_font->measure_string(text))) + 3);
    out = w;
}

// The height comes from the image for presets up to 2 and is raised to at least 17 whenever there
// is text, whatever the font or width.
void gui_placard::min_height_for_width(int, int& out) {
    int w = 0, h = 0;
    if (!m_image.empty() && m_image_preset <= 2) gui_control_image_size(m_image, w, h);
    std::string text;
    get_text(text);
    if (!text.empty()) h = std::max(h, 17);
    out = h;
}

gui_image::gui_image(gui_widget* parent, int flags, int h_mode, int v_mode, float size_factor, int fit,
                     bool owns_provider, gui_image_provider* provider)
    : gui_widget(-1, parent, flags),
      m_h_mode(h_mode),
      m_v_mode(v_mode),
      m_size_factor(size_factor),
      m_fit(fit),
      m_owns_provider(owns_provider),
      m_provider(provider) {}

gui_image::~gui_image() {
    if (m_owns_provider) delete m_provider;
}

// Nothing is drawn without a provider or with an empty name. The provider picks the cell; the
// rectangle's bottom and top go to y0 and y1, with the widget's modes and fit alongside, and the
// effective visibility is used as alpha.
void gui_image::draw(OGL_draw_list&, const gui_rect& r, const gui_rect&) {
    if (!m_provider) return;
    std::string name;
    m_provider->get_image_name(m_id, name);
    if (name.empty()) return;
    gui_nine_slice_request q;
    m_provider->get_image_cell(m_id, q.col, q.row, q.cols, q.rows);
    q.x0 = r.left, q.y0 = r.bottom, q.x1 = r.right, q.y1 = r.top;
    q.h_mode = m_h_mode, q.v_mode = m_v_mode, q.fit = m_fit;
    gui_draw_nine_slice_ex(name, q, 56, gui_effective_visibility(this));
}

namespace {

// The provider's image for id: its size and the grid of cells it is cut into.
struct image_cells {
    int w = 0, h = 0, cols = 1, rows = 1;
};

// cols and rows stay at 1 unless the provider sets them; col and row are fetched only because the
// call takes them.
image_cells measure_image_cells(gui_image_provider& provider, int id) {
    std::string name;
    provider.get_image_name(id, name);
    image_cells c;
    int col = 0, row = 0;
    provider.get_image_cell(id, col, row, c.cols, c.rows);
    gui_control_image_size(name, c.w, c.h);
    return c;
}

}  // namespace

// One cell's width, rounded to nearest, is scaled by the size factor and truncated: 100 wide in 3
// columns gives 33, and a factor of 1.5 turns that into 49. With no provider or a non-positive
// column count, the result stays 0.
void gui_image::min_width(int& out) {
    out = 0;
    if (!m_provider) return;
    const auto [w, h, cols, rows] = measure_image_cells(*m_provider, m_id);
    if (cols <= 0) return;
    const int cell = static_cast<int>(std::lround(static_cast<float>(w) / static_cast<float>(cols)));
    out = static_cast<int>(static_cast<float>(cell) * m_size_factor);
}

// With fit set, the truncated cell height is scaled by the given width over the cell width to keep
// proportions: 40 x 20 cells at width 100 give 50. Otherwise it is the truncated cell height times
// the size factor.
void gui_image::min_height_for_width(int width, int& out) {
    out = 0;
    if (!m_provider) return;
    const auto [w, h, cols, rows] = measure_image_cells(*m_provider, m_id);
    if (rows <= 0 || cols <= 0) return;
    const float x = static_cast<float>(h) / static_cast<float>(rows);
    if (m_fit != 0) {
        const float cell_width = static_cast<float>(w) / static_cast<float>(cols);
        // Without an image there is no width to keep its proportions by.
        if (cell_width <= 0.0f) return;
        out = static_cast<int>(static_cast<float>(static_cast<int>(x)) * static_cast<float>(width) / cell_width);
        return;
    }
    out = static_cast<int>(static_cast<float>(static_cast<int>(x)) * m_size_factor);
}
