/*
 * Draws and drives push buttons, check boxes and radio buttons, each painting one cell of an image
 * strip (one column, m_cells rows) plus a per-state label. visual_state picks the state from
 * enabled, pressed, checked and hover. That index selects the image cell, the label and style, and
 * the overlay cell and colour, both for drawing and for the geometry queries. Pointer events set
 * m_pressed and reach click through hit_rect; subclasses map click, is_enabled and is_checked onto
 * their providers. Setters that change labels, cells or images invalidate the minimum sizes so
 * that min_width and min_height_for_width are run again.
 */
#include "core/GUI/gui_button.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_decorators.h"
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_nine_slice.h"
#include "core/OGL/OGL_font.h"
#include "core/types/hl_math.h"
#include "core/ui/input_state.h"

// Both outputs are zeroed first, so an empty name or a failed lookup leaves 0 x 0.
void gui_control_image_size(const std::string& name, int& width, int& height) {
    width = height = 0;
    if (name.empty()) return;
    gui_image_layout_size(name, gui_image_required, width, height);
}

namespace {

// All four edges count as inside, unlike is_hovered, whose right and top edges are excluded, so a
// press exactly on the right edge is accepted while hovering there is not.
bool contains_inclusive(const gui_rect& r, float x, float y) {
    const int ix = saturate_to_int(x), iy = saturate_to_int(y);
    return ix >= r.left && ix <= r.right && iy >= r.bottom && iy <= r.top;
}

// A rectangle with zero width or zero height, including the default one, counts as empty and is
// left out of face_rect's union.
bool non_empty(const gui_rect& r) { return r.left != r.right && r.bottom != r.top; }

// Negative values shrink the rectangle; hit_rect grows by 10 and the focus frames by 2.
gui_rect grown(const gui_rect& r, int by) { return {r.left - by, r.bottom - by, r.right + by, r.top + by}; }

// The label's lines: split at line ends, empty lines dropped.
std::vector<std::string> label_lines(const std::string& label) {
    // Example: "a\n\nb" gives {"a","b"}, "a\n" gives {"a"}, and an empty label gives no lines, so
    // draw skips the text entirely.
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= label.size()) {
        size_t end = label.find('\n', start);
        if (end == std::string::npos) end = label.size();
        if (end > start) out.push_back(label.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Builds a one-column nine-slice request covering r that selects cell row out of rows, so the same
// helper serves the face, the overlay and the focus frame.
gui_nine_slice_request request_over(const gui_rect& r, int row, int rows, int h_mode, int v_mode, int fit) {
    gui_nine_slice_request q;
    q.x0 = r.left, q.y0 = r.bottom, q.x1 = r.right, q.y1 = r.top;
    q.col = 0, q.row = row, q.cols = 1, q.rows = rows;
    q.h_mode = h_mode, q.v_mode = v_mode, q.fit = fit;
    return q;
}

}  // namespace

gui_basic_button::gui_basic_button(int id, gui_widget* parent, const std::string& image,
                                   const std::string& focus_image, int cells, bool stretch,
                                   const gui_text_style& style, int fit, bool check_layout, bool hover_enabled)
    : gui_widget(id, parent, 0),
      m_hover_enabled(hover_enabled),
      m_image(image),
      m_cells(cells),
      m_stretch(stretch),
      m_fit(fit),
      m_check_layout(check_layout) {
    // Every state starts with the same style; set_state_label can later change one state's text
    // colour.
    set_focus_image(focus_image);
    for (gui_text_style& s : m_styles) s = style;
    // Starts with no overlay; this also marks the minimum sizes dirty.
    set_overlay_image("", 0, 0, 56);
}

// The checks run in priority order: disabled beats pressed, pressed beats checked, and checked
// beats hover, so a checked button never shows its hovered cell.
int gui_basic_button::visual_state() {
    const bool checked = is_checked();
    if (!is_enabled()) return checked ? gui_button_disabled_checked : gui_button_disabled;
    if (m_pressed) return checked ? gui_button_checked_pressed : gui_button_pressed;
    if (checked) return gui_button_checked;
    // The look follows the pointer over the visible widget, not the hit rectangle.
    if (m_hover_enabled && gui_widget::is_hovered()) return gui_button_hovered;
    return gui_button_normal;
}

void gui_basic_button::set_all_labels(const std::string& text) {
    for (std::string& l : m_labels) l = text;
    invalidate_min_sizes();
}

void gui_basic_button::set_state_label(int state, const std::string& text, int color) {
    // Out-of-range states are ignored without any other effect.
    if (state < 0 || state >= gui_button_state_count) return;
    m_labels[state] = text;
    m_styles[state].text_color = static_cast<OGL_color_index>(color);
    invalidate_min_sizes();
}

void gui_basic_button::set_all_labels_and_color(const std::string& text, int color) {
    for (int s = 0; s < gui_button_state_count; ++s) {
        m_labels[s] = text;
        m_styles[s].text_color = static_cast<OGL_color_index>(color);
    }
    invalidate_min_sizes();
}

void gui_basic_button::set_all_cells(int cell) {
    for (int& c : m_state_cells) c = cell;
    invalidate_min_sizes();
}

void gui_basic_button::set_overlay_image(const std::string& name, int cells, int cell, int color) {
    m_overlay_image = name;
    m_overlay_cell_count = cells;
    for (int s = 0; s < gui_button_state_count; ++s) {
        m_overlay_cells[s] = cell;
        m_overlay_colors[s] = color;
    }
    invalidate_min_sizes();
}

gui_rect gui_basic_button::image_rect() {
    const std::string name = image_name();
    if (name.empty()) return {};
    // With a label gap the horizontal mode is 0 whatever m_stretch is. The rect follows the
    // current state's cell, so it can move if the cells are placed differently.
    const int h_mode = m_label_gap ? 0 : m_stretch ? 4 : 1;
    const int v_mode = m_stretch ? 4 : 1;
    return gui_nine_slice_placed_rect(name, request_over(m_bounds, m_state_cells[visual_state()], m_cells, h_mode,
                                                         v_mode, 0));
}

gui_rect gui_basic_button::overlay_rect() {
    if (m_overlay_image.empty()) return {};
    return gui_nine_slice_placed_rect(
        m_overlay_image, request_over(m_bounds, m_overlay_cells[visual_state()], m_overlay_cell_count, 1, 1, 0));
}

gui_rect gui_basic_button::face_rect() {
    // Union of the face image and overlay rects; when only one is non-empty it is used alone, and
    // when both are empty the (empty) overlay rect is returned.
    const gui_rect a = image_rect(), b = overlay_rect();
    if (non_empty(a) && non_empty(b))
        return {std::min(a.left, b.left), std::min(a.bottom, b.bottom), std::max(a.right, b.right),
                std::max(a.top, b.top)};
    if (non_empty(a)) return a;
    return b;
}

gui_rect gui_basic_button::hit_rect() {
    // Check-style layouts hit anywhere in the bounds. Otherwise the face grows by 10 on each side
    // and is intersected with the bounds: face {20,5,60,25} in bounds {0,0,100,30} gives
    // {10,0,70,30}.
    if (m_check_layout) return m_bounds;
    return gui_rect_intersect(grown(face_rect(), 10), m_bounds);
}

// An outset below 1 becomes the frame's usual 2 pixels.
void gui_basic_button::draw_focus(OGL_draw_list& dl) { gui_draw_focus_frame(dl, m_bounds, m_focus_image, -1); }

// Reports the label of the current state, so a pressed or checked button can report different
// text.
void gui_basic_button::get_text(std::string& out) { out = m_labels[visual_state()]; }

void gui_basic_button::debug_describe(std::string& out, int) { get_text(out); }

void gui_basic_button::draw(OGL_draw_list& dl, const gui_rect& r, const gui_rect&) {
    const float alpha = gui_effective_visibility(this);
    const int s = visual_state();
    const std::string face = image_name();
    int face_width = 0, face_height = 0;
    gui_control_image_size(face, face_width, face_height);

    if (!face.empty()) {
        // Face image: without stretch both modes are 1; with stretch, fit picks 4 over 3, and a
        // label gap forces the horizontal mode to 0.
        const int m = m_stretch ? (m_fit != 0 ? 4 : 3) : 1;
        gui_draw_nine_slice_ex(face, request_over(r, m_state_cells[s], m_cells, m_label_gap ? 0 : m, m, m_fit), 56,
                               alpha);
    }

    const std::vector<std::string> lines = label_lines(m_labels[s]);
    if (!lines.empty()) {
        float x;
        int align;
        // With a gap the text starts right of the face image: left 10, face width 24, gap 6 put x
        // at 40, left-aligned.
        if (m_label_gap) {
            x = static_cast<float>(face_width + r.left + m_label_gap);
            align = 0;
        } else if (m_label_align == 0) {
            x = static_cast<float>(r.left + m_label_inset);
            align = 0;
        } else if (m_label_align == 2) {
            x = static_cast<float>(r.right - m_label_inset);
            align = 2;
        } else {
            x = static_cast<float>((r.left + r.right) / 2);
            align = 1;
        }
        OGL_font* f0 = m_styles[0].get_font();
        OGL_font* fs = m_styles[s].get_font();
        // Line height comes from state 0's font while the baseline uses the current state's font,
        // so line spacing stays the same across states.
        const float h = f0 ? f0->text_height() : 0.0f;
        const float n = static_cast<float>(lines.size());
        const float u = (n * h - static_cast<float>(r.top - r.bottom)) / 2.0f;
        const float width = static_cast<float>(r.right - r.left);
        // Only wrapped labels in a check-style layout lose the face width from the space they may
        // use.
        const float available = m_check_layout && m_label_wrap ? width - static_cast<float>(face_width) : width;
        // Disabled states draw their text at half the widget's alpha.
        const float a = alpha * (s == gui_button_disabled || s == gui_button_disabled_checked ? 0.5f : 1.0f);
        for (size_t i = 0; i < lines.size(); ++i) {
            const float fi = static_cast<float>(i);
            const float y0 = static_cast<float>(r.bottom) + u + (n - 1.0f - fi) * h;
            const float y1 = static_cast<float>(r.top) - u - fi * h;
            const float y = fs ? fs->centered_baseline(y0, y1) : std::ceil((y0 + y1) / 2.0f);
            const std::string& line = lines[i];
            if (m_label_wrap)
                gui_draw_styled_text(m_styles[s], x, y, line.data(), line.data() + line.size(), 0.0f, available,
                                     align, a);
            else
                gui_draw_styled_text_fitted(m_styles[s], x, y, line, 0.0f, available, align, a);
        }
    }

    // The overlay is drawn after the label, so it sits on top of the text.
    if (!m_overlay_image.empty())
        gui_draw_nine_slice_ex(m_overlay_image,
                               request_over(r, m_overlay_cells[s], m_overlay_cell_count, 1, 1, 0),
                               m_overlay_colors[s], alpha);

    // The focus frame is drawn only on the deepest focused commander.
    if (gui_is_focused_leaf(this)) draw_focus(dl);
}

gui_event_result gui_basic_button::mouse_down(float x, float y, int, int) {
    // The swipe detector is fed every press, move, release and cancel, whether or not the press
    // hit the button.
    m_swipe.begin(x, y);
    // m_pressed is set even on a disabled button; visual_state checks disabled first, so the
    // pressed look never shows there.
    m_pressed = contains_inclusive(hit_rect(), x, y);
    if (m_pressed) pressed();
    // Taken even outside the hit rectangle: a release inside it still clicks.
    return gui_handled;
}

gui_event_result gui_basic_button::mouse_drag(float x, float y, int) {
    m_swipe.move(x, y);
    return gui_handled;
}

void gui_basic_button::mouse_up(float x, float y, int) {
    m_swipe.end();
    // A click needs both the release point inside the hit rect and the button enabled at release
    // time. released() runs while m_pressed is still true and is cleared only afterwards.
    if (contains_inclusive(hit_rect(), x, y) && is_enabled()) click();
    released();
    m_pressed = false;
}

void gui_basic_button::mouse_cancel(int) {
    // A cancel never clicks but still calls released and clears the pressed look.
    m_swipe.cancel();
    released();
    m_pressed = false;
}

bool gui_basic_button::is_hovered() {
    // Uses the global pointer position rather than any event coordinates, and the hit rect rather
    // than the visible widget.
    const gui_rect r = hit_rect();
    const input_state& in = get_input_state();
    const float x = in.pointer_ui_x, y = in.pointer_ui_y;
    return x >= static_cast<float>(r.left) && x < static_cast<float>(r.right) && y >= static_cast<float>(r.bottom) &&
           y < static_cast<float>(r.top);
}

gui_event_result gui_basic_button::cursor_at(float, float, int& cursor) {
    // The button cursor is reported only over an enabled button; otherwise the event is passed on.
    if (!is_enabled() || !is_hovered()) return gui_not_handled;
    cursor = 18;  // "mc_button"
    return gui_handled;
}

// Only recognizers attached to this widget may run; a null recognizer is refused.
bool gui_basic_button::allows_gesture(gui_gesture_recognizer* g) { return g && g->m_widget == this; }

void gui_basic_button::min_width(int& out) {
    int a = 0, image_height = 0;
    gui_control_image_size(image_name(), a, image_height);
    int b = 0;
    // Wrapped labels add no width, since they can break to fit; otherwise the widest line over
    // every state is measured in that state's font.
    if (!m_label_wrap)
        for (int s = 0; s < gui_button_state_count; ++s) {
            OGL_font* f = m_styles[s].get_font();
            if (!f) continue;
            for (const std::string& line : label_lines(m_labels[s]))
                b = std::max(b, static_cast<int>(std::ceil(f->measure_string(line))));
        }
    if (m_label_gap) out = std::max(a + m_label_gap + b, m_min_width_floor);
    else out = std::max({b + 2 * m_label_inset, a, m_min_width_floor});
}

void gui_basic_button::min_height_for_width(int w, int& out) {
    int image_width = 0, image_height = 0;
    gui_control_image_size(image_name(), image_width, image_height);
    if (m_fit != 0) {
        // Without an image there is no width to keep the face's proportions by.
        out = image_width > 0 && m_cells > 0 ? w * image_height / image_width / m_cells : 0;
        return;
    }
    // Otherwise the height is the taller of one cell and the tallest label, where lines times
    // state 0's text height is rounded to the nearest pixel and wrapped labels count their lines
    // at width w.
    int best = m_cells > 0 ? image_height / m_cells : 0;
    OGL_font* f = m_styles[0].get_font();
    if (f) {
        const float h = f->text_height();
        for (const std::string& label : m_labels) {
            const int lines = m_label_wrap ? f->count_lines(label, static_cast<float>(w))
                                           : static_cast<int>(label_lines(label).size());
            best = std::max(best, static_cast<int>(std::lround(h * static_cast<float>(lines))));
        }
    }
    out = best;
}

gui_action_button::gui_action_button(gui_widget* parent, const std::string& image, const std::string& focus_image,
                                     int id, bool has_disabled_cell, bool stretch, gui_command_provider* commands,
                                     const gui_text_style& style, int fit, bool has_hover_cell)
    : gui_basic_button(id, parent, image, focus_image, 2 + (has_disabled_cell ? 1 : 0) + (has_hover_cell ? 1 : 0),
                       stretch, style, fit, false, has_hover_cell),
      m_commands(commands) {
    // Cells follow the strip order: an optional disabled cell first, then normal, pressed and
    // hover. A disabled state with no disabled cell falls back to cell 0, the normal cell. The
    // checked entries stay 0 because is_checked is always false.
    if (has_disabled_cell) {
        m_state_cells[gui_button_disabled] = 0;
        m_state_cells[gui_button_normal] = 1;
        m_state_cells[gui_button_pressed] = 2;
        m_state_cells[gui_button_hovered] = 3;
    } else {
        m_state_cells[gui_button_normal] = 0;
        m_state_cells[gui_button_pressed] = 1;
        m_state_cells[gui_button_hovered] = 2;
    }
}

// Without a command provider the button is disabled, so mouse_up never reaches click.
bool gui_action_button::is_enabled() { return m_commands && m_commands->is_command_enabled(m_id); }

void gui_action_button::click() {
    if (m_commands) m_commands->run_command(m_id);
}

gui_action_button_dynamic_text::gui_action_button_dynamic_text(
    gui_widget* parent, const std::string& image, const std::string& focus_image, int id, bool has_disabled_cell,
    bool stretch, gui_command_provider* commands, const gui_text_style& style, int fit, bool has_hover_cell,
    gui_text_provider* texts)
    : gui_action_button(parent, image, focus_image, id, has_disabled_cell, stretch, commands, style, fit,
                        has_hover_cell),
      m_texts(texts) {}

// Copies the provider's text into every state's label without invalidating; draw and min_width
// call this first, so each reads the current text.
void gui_action_button_dynamic_text::fetch_text() {
    if (!m_texts) return;
    std::string text;
    m_texts->get_text(m_id, text);
    // Measuring fetches too, so the labels change without invalidating anything.
    for (std::string& l : m_labels) l = text;
}

// Any broadcast re-runs measuring, which fetches the text again.
void gui_action_button_dynamic_text::receive(int64_t, int64_t, UTL_broadcaster*) { invalidate_min_sizes(); }

// Asks the provider directly instead of reading the stored labels, which may be stale until the
// next draw or measure; without a provider the text is empty.
void gui_action_button_dynamic_text::get_text(std::string& out) {
    out.clear();
    if (m_texts) m_texts->get_text(m_id, out);
}

void gui_action_button_dynamic_text::draw(OGL_draw_list& dl, const gui_rect& bounds, const gui_rect& visible) {
    fetch_text();
    gui_action_button::draw(dl, bounds, visible);
}

void gui_action_button_dynamic_text::min_width(int& out) {
    fetch_text();
    gui_action_button::min_width(out);
}

gui_toggle_button::gui_toggle_button(gui_widget* parent, const std::string& image, const std::string& focus_image,
                                     int id, bool has_disabled_cells, bool stretch, gui_controls_provider* controls,
                                     const gui_text_style& style)
    : gui_basic_button(id, parent, image, focus_image, has_disabled_cells ? 6 : 4, stretch, style, 0, true, false),
      m_controls(controls) {
    // Strip order is disabled, disabled-checked, normal, pressed, checked, checked-pressed.
    // Without disabled cells both disabled states fall back to cell 0, the normal cell. The
    // hovered entry is unused because hover is turned off here.
    if (has_disabled_cells) {
        m_state_cells[gui_button_disabled] = 0;
        m_state_cells[gui_button_disabled_checked] = 1;
        m_state_cells[gui_button_normal] = 2;
        m_state_cells[gui_button_pressed] = 3;
        m_state_cells[gui_button_checked] = 4;
        m_state_cells[gui_button_checked_pressed] = 5;
    } else {
        m_state_cells[gui_button_normal] = 0;
        m_state_cells[gui_button_pressed] = 1;
        m_state_cells[gui_button_checked] = 2;
        m_state_cells[gui_button_checked_pressed] = 3;
    }
}

bool gui_toggle_button::is_enabled() { return m_controls && m_controls->is_enabled(m_id); }

bool gui_toggle_button::is_checked() {
    // Checked means the value, converted by saturate_to_int, is non-zero.
    return m_controls && saturate_to_int(m_controls->get_value(m_id)) != 0;
}

void gui_toggle_button::click() {
    if (!m_controls) return;
    // The value change is bracketed by begin_change and end_change for the same id.
    m_controls->begin_change(m_id);
    // Anything but exactly 0 counts as set here, though it may show unchecked.
    const float v = m_controls->get_value(m_id);
    m_controls->set_value(m_id, v == 0.0f ? 1.0f : 0.0f);
    m_controls->end_change(m_id);
}

void gui_toggle_button::draw_focus(OGL_draw_list&) {
    if (m_focus_image.empty()) return;
    // The focus image is drawn around the face grown by 2 rather than around the bounds, so it
    // hugs the box and not the label.
    gui_draw_nine_slice_ex(m_focus_image, request_over(grown(face_rect(), 2), 0, 1, 3, 3, 0), 56, 1.0f);
}

gui_radio_button::gui_radio_button(gui_widget* parent, const std::string& image, const std::string& focus_image,
                                   int group, int id, bool stretch, gui_radio_button_provider* radios,
                                   const gui_text_style& style, bool has_disabled_cells, bool has_hover_cell)
    : gui_basic_button(id, parent, image, focus_image,
                       4 + (has_disabled_cells ? 2 : 0) + (has_hover_cell ? 1 : 0), stretch, style, 0, !stretch,
                       has_hover_cell),
      m_group(group),
      m_radios(radios) {
    // Cells are numbered in strip order. With disabled and hover cells: disabled 0,
    // disabled-checked 1, normal 2, pressed 3, hovered 4, checked 5, checked-pressed 6, which is
    // the 7 cells the base constructor was given.
    int c = 0;
    if (has_disabled_cells) {
        m_state_cells[gui_button_disabled] = 0;
        m_state_cells[gui_button_disabled_checked] = 1;
        c = 2;
    }
    m_state_cells[gui_button_normal] = c++;
    m_state_cells[gui_button_pressed] = c++;
    if (has_hover_cell) m_state_cells[gui_button_hovered] = c++;
    m_state_cells[gui_button_checked] = c++;
    m_state_cells[gui_button_checked_pressed] = c;
}

bool gui_radio_button::is_enabled() { return m_radios && m_radios->is_radio_enabled(m_group, m_id); }

// Checked exactly when the provider's selection for this group is this button's id.
bool gui_radio_button::is_checked() { return m_radios && m_radios->selected_radio(m_group) == m_id; }

void gui_radio_button::click() {
    if (m_radios) m_radios->select_radio(m_group, m_id);
}

void gui_radio_button::draw_focus(OGL_draw_list&) {
    // An empty name has no image to look up; anything else is drawn.
    if (m_focus_image.empty()) return;
    // Drawn 2 pixels outside the face rect, at full alpha whatever the widget's visibility.
    gui_draw_nine_slice_ex(m_focus_image, request_over(grown(face_rect(), 2), 0, 1, 3, 3, 0), 56, 1.0f);
}
