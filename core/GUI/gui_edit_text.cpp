/*
 * Ties one text of a provider to the text-edit engine: the field edits its own copy in m_text, and
 * the engine reads, measures, draws and changes it through the engine callbacks below. Key and
 * mouse events turn into engine commands or typed bytes. The text is written back to the provider
 * after each key when m_live_update is set, or else when focus is lost. Drawing lays the text out
 * again only when the layout key or the wrap width has changed. When the field is not focused,
 * drawing first reloads the provider's text.
 */
#include "core/GUI/gui_edit_text.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_decorators.h"
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_nine_slice.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/OGL/OGL_font.h"
#include "core/TEX/TEX_obj.h"
#include "core/ui/MACIBM_picture.h"
#include "core/ui/ktim.h"
#include "core/ui/text_services.h"
#include "core/utils/UTL_utf8.h"
#include "core/utils/printf_string.h"

namespace {

constexpr int key_mask = 0x1FFE;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool is_engine_command(int32_t c) { return c == 1 || c == 4 || c == 8 || (c >= 28 && c <= 31); }

}  // namespace

// A negative code point is turned away here, because the cast to char32_t would turn it into a
// huge value.
int gui_utf8_encode(int32_t cp, char* out) { return cp < 0 ? 0 : UTL_utf8_encode(static_cast<char32_t>(cp), out); }

bool gui_edit_typed_allowed(int32_t c, bool multi_line) {
    // NUL and 127 are refused before the range checks. Every other byte below 32 passes only as an
    // engine command, or as CR when the field has lines.
    if (c <= 0 || c == 127) return false;
    if (c < 32) return is_engine_command(c) || (c == 13 && multi_line);
    char bytes[4];
    // The encoding is only a test: a code point with no UTF-8 form answers 0 and is refused.
    return gui_utf8_encode(c, bytes) > 0;
}

std::string gui_edit_paste_filter(const std::string& text, bool multi_line) {
    std::string out;
    out.reserve(text.size());
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        // Bad bytes are dropped rather than kept as U+FFFD.
        const UTL_utf8_unit u = UTL_utf8_decode(p, end);
        const char32_t cp = u.code_point;
        // Printable code points other than 127 are kept. Below 32, only CR and LF are kept, and
        // only on multi-line fields. For example, "a\tb" pasted into one line becomes "ab".
        const bool keep = u.valid && (cp >= 32 ? cp != 127 : (multi_line && (cp == 13 || cp == 10)));
        // The original bytes are copied, not re-encoded, so kept text passes through unchanged.
        if (keep) out.append(p, static_cast<size_t>(u.length));
        p += u.length;
    }
    return out;
}

gui_edit_text::gui_edit_text(int id, gui_text_provider* provider, OGL_font* font, gui_widget* parent,
                             int live_update, int display_mode, int minimum_width, int margin,
                             const std::string& frame_image)
    : gui_widget(id, parent, 0),
      m_provider(provider),
      m_frame_image(frame_image),
      m_display_mode(display_mode),
      m_font(font),
      m_minimum_width(minimum_width),
      m_live_update(live_update),
      m_margin(margin) {
    if (m_provider) {
        std::string t;
        m_provider->get_text(m_id, t);
        // The starting text goes in through the engine, so the engine knows about it before the
        // first layout.
        if (!t.empty()) replace_range(0, 0, t.data(), t.data() + t.size());
        // From now on, the provider's messages reach receive, which lays the text out again.
        m_provider->add_listener(m_id, this, 0, 0);
    }
    m_key_mask = key_mask;
}

// The listener's links go with UTL_listener's destructor; the engine with OGLE's.
gui_edit_text::~gui_edit_text() = default;

// With no provider, or when the provider's text_query refuses this id, the field never takes
// focus.
bool gui_edit_text::accepts_focus() { return m_provider && m_provider->text_query(m_id); }

void gui_edit_text::get_text(std::string& out) {
    out.clear();
    if (m_provider) m_provider->get_text(m_id, out);
}

void gui_edit_text::debug_describe(std::string& out, int) {
    std::string t;
    get_text(t);
    out = m_label.empty() ? t : printf_string("%s: %s", m_label.c_str(), t.c_str());
}

void gui_edit_text::reload_from_provider() {
    std::string t;
    if (m_provider) m_provider->get_text(m_id, t);
    // Equal text is left alone, so the selection and the layout survive a reload that changes
    // nothing. With no provider, t stays empty and the field's text is cleared.
    if (t == m_text) return;
    // Replaces the whole range, from 0 to the clamped length.
    replace_range(0, static_cast<int>(std::min<size_t>(m_text.size(), INT_MAX)), t.data(), t.data() + t.size());
}

void gui_edit_text::selected_bytes(std::string& out) {
    int s = 0, e = 0;
    get_selection(s, e);
    // Both ends are clamped to the text, and e is never below s. A reversed or out-of-range
    // selection therefore gives a short or empty copy: with s=5, e=3 and a length of 10, e becomes
    // 5 and nothing is copied.
    s = std::clamp(s, 0, static_cast<int>(m_text.size()));
    e = std::clamp(e, s, static_cast<int>(m_text.size()));
    out.assign(m_text, static_cast<size_t>(s), static_cast<size_t>(e - s));
}

bool gui_edit_text::key_char(int c, int k, int flags) {
    // Key releases are swallowed without doing anything.
    if (flags & gui_mod_key_up) return true;
    const bool shift = (flags & gui_mod_shift) != 0;
    const bool multi_line = m_display_mode != 0;
    if ((flags & gui_mod_control) && (k == 88 || k == 67 || k == 86 || k == 65)) {
        std::string bytes;
        if (k == 88) {
            selected_bytes(bytes);
            if (!bytes.empty()) {
                clipboard_set_text(bytes);
                // Copies first and then deletes the selection through engine command 8. Both
                // happen only when something is selected.
                key_command(8, false);
            }
        } else if (k == 67) {
            selected_bytes(bytes);
            if (!bytes.empty()) clipboard_set_text(bytes);
        } else if (k == 86) {
            std::string pasted;
            if (clipboard_get_text(pasted)) {
                // Clipboard text of nothing but control bytes is no text: the selection stays.
                bytes = gui_edit_paste_filter(pasted, multi_line);
                // type_text takes an int length, so a paste larger than INT_MAX is dropped whole.
                if (!bytes.empty() && bytes.size() <= INT_MAX)
                    type_text(static_cast<int>(bytes.size()), bytes.data(), false);
            }
        } else {
            // The field's own copy, which may hold typing the provider has not seen yet.
            set_selection(0, static_cast<int>(std::min<size_t>(m_text.size(), INT_MAX)));
        }
    } else if ((k == 13 || k == 187) && !multi_line) {
        // In a one-line field, these keys end the edit instead of typing.
        gui_release_focus(this);
    } else if (k == 27) {
        // Reloading before letting go of focus throws away the field's edits that the provider has
        // not taken.
        reload_from_provider();
        gui_release_focus(this);
    } else if (k == 46) {
        // The remaining keys map onto the engine's command bytes. Shift is passed along so that
        // the engine can extend the selection.
        key_command(127, shift);
    } else if (k == 8) {
        key_command(8, shift);
    } else if (k == 36) {
        key_command(1, shift);
    } else if (k == 35) {
        key_command(4, shift);
    } else if (gui_edit_typed_allowed(c, multi_line)) {
        char bytes[4];
        const int n = gui_utf8_encode(c, bytes);
        type_text(n, bytes, shift);
    }
    // Runs after every key, even one that changed nothing. The provider may rewrite or refuse the
    // text, so the field takes back whatever the provider then holds.
    if (m_live_update && m_provider) {
        m_provider->set_text(m_id, m_text);
        std::string back;
        m_provider->get_text(m_id, back);
        if (back != m_text)
            replace_range(0, static_cast<int>(std::min<size_t>(m_text.size(), INT_MAX)), back.data(),
                          back.data() + back.size());
    }
    // Every key is reported as used, so none reaches the widgets behind the field.
    return true;
}

void gui_edit_text::focus_lost() {
    // In live mode the provider already has every change, so nothing is written here.
    if (!m_live_update && m_provider) m_provider->set_text(m_id, m_text);
}

gui_event_result gui_edit_text::mouse_down(float x, float y, int, int clicks) {
    // A double click selects everything. Any other click places the caret, and holding shift
    // extends the selection from it.
    if (clicks == 2)
        set_selection(0, static_cast<int>(std::min<size_t>(m_text.size(), INT_MAX)));
    else
        click(x, y, key_shift_down());
    gui_take_focus(this);
    return gui_handled;
}

gui_event_result gui_edit_text::mouse_drag(float x, float y, int) {
    drag(x, y);
    return gui_handled;
}

gui_event_result gui_edit_text::cursor_at(float, float, int& cursor) {
    if (!is_hovered()) return gui_not_handled;
    cursor = has_focus() ? 25 : 0;  // "mc_text" while editing, else "mc_default"
    return gui_handled;
}

// The 6 matches the 6 pixels that draw takes off the width for the text area.
void gui_edit_text::min_width(int& out) { out = m_minimum_width + 6; }

namespace {
// Half the frame image's height in logical pixels: one of its two cells.
int frame_cell_height(const std::string& name) {
    gui_image_entry* e = gui_get_image(name, gui_image_optional);
    if (!e || !e->texture || e->scale <= 0) return 0;
    // Divides by scale to turn texture pixels into logical pixels, then halves because the image
    // stacks two cells. For example, a height of 96 at scale 2 gives 48, so a cell is 24.
    return static_cast<int>(static_cast<float>(e->texture->requested_height) / e->scale) / 2;
}
}  // namespace

void gui_edit_text::min_height_for_width(int, int& out) {
    const int cell = frame_cell_height(m_frame_image);
    // Mode 0 is exactly one frame cell tall. Mode 1 grows with its content but is never shorter
    // than a cell. Mode 2 is at least as tall as its parent, so it fills the parent's area.
    if (m_display_mode == 0) {
        out = cell;
    } else if (m_display_mode == 1) {
        out = std::max(m_content_height + 6, cell);
    } else {
        const int parent_height = m_parent ? m_parent->m_bounds.top - m_parent->m_bounds.bottom : 0;
        out = std::max(m_content_height + 6, parent_height);
    }
}

void gui_edit_text::draw_frame() {
    gui_nine_slice_request r;
    r.x0 = m_bounds.left;
    r.y0 = m_bounds.bottom;
    r.x1 = m_bounds.right;
    r.y1 = m_bounds.top;
    // The frame is a grid of one column and two rows, and this draws its first row.
    r.col = 0, r.row = 0, r.cols = 1, r.rows = 2;
    r.h_mode = 3, r.v_mode = 3, r.fit = 0;
    gui_draw_nine_slice_ex(m_frame_image, r, 56, 1.0f);
}

gui_edit_text::layout_key gui_edit_text::current_layout_key() {
    OGLE_rect r;
    get_layout_rect(r);
    // In mode 0, the layout rectangle's left edge moves with the scroll offset, so horizontal
    // scrolling also changes the key.
    return layout_key{m_text_revision, m_font, r.left, r.right, r.top};
}

void gui_edit_text::draw(OGL_draw_list& dl, const gui_rect& bounds, const gui_rect&) {
    // Laid out again only when something it depends on changed since the last layout.
    if (!m_laid_out_valid || !(current_layout_key() == m_laid_out)) relayout();
    const int width = bounds.right - bounds.left;
    // Mode 1 wraps to the width it is drawn at, so a change of width must lay the text out again,
    // even when the key is the same.
    if (m_display_mode == 1 && width != m_last_wrap_width) {
        m_last_wrap_width = width;
        relayout();
    }
    const bool focused = has_focus();
    // Outside an edit the field shows whatever the provider holds now.
    if (!focused) reload_from_provider();
    draw_frame();
    const float text_w = static_cast<float>(width - 6);
    float text_h = static_cast<float>(bounds.top - bounds.bottom - 6);
    // The text area is never shorter than one line of the font, and it is rounded up so the
    // scissor covers whole pixels.
    if (m_font) text_h = std::max(text_h, m_font->text_height());
    text_h = std::ceil(text_h);
    if (text_w > 0 && text_h > 0) {
        // Queued drawing is flushed before the scissor so that it is not clipped. The state is
        // reset after the engine's own drawing.
        dl.flush();
        OGL_scissor_save save;
        OGL_scissor_push(save, static_cast<float>(bounds.left + m_margin), static_cast<float>(bounds.bottom), text_w,
                         text_h);
        OGLE::draw(focused);
        dl.reset_state();
        OGL_scissor_pop(save);
    }
    // The focus frame is drawn last, over the frame and the text.
    if (focused) gui_draw_focus_frame(dl, bounds, get_focus_image());
}

void gui_edit_text::get_view_rect(OGLE_rect& rect) {
    gui_rect v;
    if (!get_visible_rect(v)) v = gui_rect{0, 0, 0, 0};
    const float m = static_cast<float>(m_margin);
    // The visible part of the field, inset by the margin on every side. When nothing is visible,
    // the inset is taken from a zero rectangle.
    rect.left = static_cast<float>(v.left) + m;
    rect.bottom = static_cast<float>(v.bottom) + m;
    rect.right = static_cast<float>(v.right) - m;
    rect.top = static_cast<float>(v.top) - m;
}

void gui_edit_text::get_layout_rect(OGLE_rect& rect) {
    const float m = static_cast<float>(m_margin);
    if (m_display_mode == 0) {
        const float left = static_cast<float>(m_bounds.left);
        const float c = m_font ? m_font->centered_baseline(static_cast<float>(m_bounds.bottom),
                                                           static_cast<float>(m_bounds.top))
                               : static_cast<float>(m_bounds.bottom);
        rect.left = left + m - static_cast<float>(m_scroll_offset);
        rect.bottom = static_cast<float>(m_bounds.bottom) + m;
        // The wrap width: a fixed right edge near the field would fold a long line
        // onto lines below the one shown. 2^24 pixels: as far as floats keep whole ones.
        rect.right = rect.left + gui_edit_one_line_width;
        // The text's top is the vertically centred baseline plus the ascent, so a single line sits
        // in the middle of the field.
        rect.top = c + (m_font ? m_font->ascent() : 0.0f);
    } else if (m_display_mode == 1) {
        get_view_rect(rect);
    } else {
        // Mode 2 lays out over the whole field inset by the margin, which may be taller than the
        // visible view.
        rect.left = static_cast<float>(m_bounds.left) + m;
        rect.bottom = static_cast<float>(m_bounds.bottom) + m;
        rect.right = static_cast<float>(m_bounds.right) - m;
        rect.top = static_cast<float>(m_bounds.top) - m;
    }
}

void gui_edit_text::set_content_height(float height) {
    // The engine reports the height at the end of every layout.
    m_laid_out = current_layout_key();
    m_laid_out_valid = true;
    const int h = static_cast<int>(height);
    // Only a change in the whole-pixel height invalidates the minimum height, so a fraction of a
    // pixel of change costs no relayout.
    if (h == m_content_height) return;
    m_content_height = h;
    gui_invalidate(this, gui_dirty_min_height);
}

void gui_edit_text::engine_scroll_to(float offset_x, float offset_y) {
    if (m_display_mode == 0) {
        // Only the horizontal offset matters in one line. get_layout_rect subtracts it from the
        // left edge.
        m_scroll_offset = static_cast<int>(std::trunc(offset_x));
    } else if (m_display_mode == 2 && m_parent) {
        OGLE_rect layout, view;
        get_layout_rect(layout);
        get_view_rect(view);
        // Flips the engine's vertical offset against the extra height of the layout over the view.
        // With a layout 300 tall and a view 100 tall, an offset_y of 0 gives 200, and 200 gives 0.
        // Mode 1 ignores scrolling.
        m_parent->scroll_to(offset_x, (layout.top - layout.bottom) - (view.top - view.bottom) - offset_y);
    }
}

void gui_edit_text::get_text(const char*& begin, const char*& end) {
    begin = m_text.data();
    end = m_text.data() + m_text.size();
}

void gui_edit_text::replace_text(int start, int end, const char* new_begin, const char* new_end) {
    const int length = static_cast<int>(std::min<size_t>(m_text.size(), INT_MAX));
    // The ends may come in either order and are clamped to the text.
    const int a = std::clamp(std::min(start, end), 0, length);
    const int b = std::clamp(std::max(start, end), 0, length);
    // The revision goes up even for an empty change, which forces one more layout.
    ++m_text_revision;
    // A null or empty replacement just erases the range.
    if (new_begin && new_end && new_end > new_begin)
        m_text.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), new_begin,
                       static_cast<size_t>(new_end - new_begin));
    else
        m_text.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
}

float gui_edit_text::line_height() { return m_font ? m_font->line_height() : 0.0f; }

float gui_edit_text::measure(const char* begin, const char* end) { return m_font ? m_font->measure(begin, end) : 0.0f; }

int gui_edit_text::fit(const char* begin, const char* end, float width) {
    if (!m_font || !begin || !end || end <= begin) return 0;
    // The answer is the number of bytes, counted from begin, that fit in the width.
    return static_cast<int>(m_font->break_text(begin, end, width, false) - begin);
}

// Measured in the field's own font: the toolkit's first font may be another size.
int gui_edit_text::fit_from_end(const char* begin, const char* end, float width) {
    if (!m_font || !begin || !end || end <= begin) return 0;
    // The answer is the number of bytes, counted back from end, that fit in the width.
    return static_cast<int>(end - m_font->fit_from_end(begin, end, width));
}

void gui_edit_text::draw_text(const char* begin, const char* end, float x, float y) {
    if (!m_font) return;
    const float lh = m_font->line_height(), ascent = m_font->ascent(), descent = m_font->descent();
    // Splits the leading evenly above and below. With a line height of 20, an ascent of 14 and a
    // descent of 4, the baseline is y + floor(4 + 1) = y + 5.
    const float baseline = y + std::floor(descent + (lh - ascent - descent) / 2.0f);
    const OGL_color_index color = has_focus() ? m_focused_text_color : m_unfocused_text_color;
    // Only what shows of the line: a scrolled line may be far wider than the field,
    // wider even than the 10,000 pixels a drawn string may run before it wraps.
    gui_rect v;
    // A field with nothing visible draws no text.
    if (!get_visible_rect(v)) return;
    m_font->draw_line_clipped(color, x, baseline, begin, end, static_cast<float>(v.left), static_cast<float>(v.right),
                              1.0f);
}

void gui_edit_text::draw_selection(const OGLE_rect& rect) {
    // An unfocused one-line field shows neither selection nor caret. Other modes keep showing the
    // selection.
    if (!has_focus() && m_display_mode == 0) return;
    const float w = rect.right - rect.left;
    // A selection with no width is the caret, drawn as a line.
    if (w != 0.0f) {
        OGL_fill_rect(m_selection_color, 1.0f, rect.left, rect.bottom, w, rect.top - rect.bottom);
    } else {
        const float blink = OGL_color_table[OGL_caret_blink_entry][1];
        OGL_draw_line(m_caret_color, blink, rect.left, rect.bottom, rect.left, rect.top);
        // The caret blinks twice a second: the picture changes at the next half second.
        MACIBM_redraw_at((std::floor(2.0 * ktim().running_time.load()) + 1.0) / 2.0);
    }
}

const char* gui_edit_text::word_end(const char* begin, const char* end) {
    const char* p = begin;
    while (p < end && is_space(*p)) ++p;
    while (p < end && !is_space(*p)) ++p;
    return p;
}

const char* gui_edit_text::next_char(const char* p) {
    const char* b = m_text.data();
    const uintptr_t at = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(b);
    // A pointer at or past the end only steps one byte. A pointer before the start gives a huge
    // wrapped offset and takes the same path.
    if (at >= m_text.size()) return p + 1;
    return UTL_utf8_next(p, b, b + m_text.size());
}

int gui_edit_text::next_position(int offset) {
    const int length = static_cast<int>(std::min<size_t>(m_text.size(), INT_MAX));
    // A position at or past the end moves one further, and a negative position goes to 0.
    if (offset >= length) return offset + 1;
    if (offset < 0) return 0;
    const char* b = m_text.data();
    return static_cast<int>(UTL_utf8_next(b + offset, b, b + length) - b);
}

int gui_edit_text::previous_position(int offset) {
    // Answers -1 at the start and clamps positions past the end to the length.
    if (offset <= 0) return -1;
    const int length = static_cast<int>(std::min<size_t>(m_text.size(), INT_MAX));
    if (offset > length) return length;
    const char* b = m_text.data();
    return static_cast<int>(UTL_utf8_prev(b + offset, b, b + length) - b);
}

void gui_edit_text::receive(int64_t, int64_t, UTL_broadcaster*) { relayout(); }
