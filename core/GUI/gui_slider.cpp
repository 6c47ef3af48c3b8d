/*
 * Draws and drives value sliders and bar graphs that read and write values through a
 * gui_controls_provider keyed by the widget id. Free helpers map values linearly between ranges,
 * place tick marks, and write textured tick quads straight into the immediate stream. gui_slider
 * derives its track rect from its bounds and image sizes and its thumb rect from the provider's
 * value; on press or drag set_value_at turns the pointer back into a value, with begin_change and
 * end_change around the change. With swipe on, a drag leaving the track's direction is let go to
 * an enclosing widget. gui_graph_slider only draws: a bar from the left edge, or from the centre
 * when its second provider reports non-zero.
 */
#include "core/GUI/gui_slider.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_nine_slice.h"
#include "core/types/hl_math.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_stream.h"
#include "core/TEX/tman.h"
#include "core/ui/MACIBM_screen.h"

// Layout size of the named image, asked for as required.
void gui_slider_image_size(const std::string& name, int& width, int& height) {
    gui_image_layout_size(name, gui_image_required, width, height);
}

// Replaceable sizer used by measure and the graph slider; assigning another function changes how
// every slider here sizes its images.
gui_slider_size_fn gui_slider_sizer = gui_slider_image_size;

// Linear map from [a0, a1] onto [b0, b1], clamped into the target span whichever way round it
// runs; an empty source span gives the target's midpoint. Example: 5 on [0, 10] onto [100, 200]
// gives 150, and 20 gives 200.
float gui_slider_map(float v, float a0, float a1, float b0, float b1) {
    if (a0 == a1) return (b0 + b1) * 0.5f;
    float r = b0 + (b1 - b0) * (v - a0) / (a1 - a0);
    return std::clamp(r, std::min(b0, b1), std::max(b0, b1));
}

// Ticks inset 4 pixels at each track end, only for a positive finite step giving at least 3 and at
// most width/10 intervals, so each interval has 10 pixels or more. Example: 0 to 1 by 0.25 on a
// track 0..100: 4 intervals, ticks at 4, 27, 50, 73 and 96.
std::vector<int> gui_slider_tick_xs(float min, float max, float step, const gui_rect& track) {
    std::vector<int> xs;
    if (!(step > 0) || !std::isfinite(step) || max == min) return xs;
    // Saturating, so a huge ratio cannot overflow the int; a reversed range gives a negative count
    // and no ticks.
    const int n = saturate_to_int((max - min) / step);
    const int width = track.right - track.left;
    if (n < 3 || n > width / 10) return xs;
    float left = static_cast<float>(track.left + 4), right = static_cast<float>(track.right - 4);
    for (float v = min; v <= max; v += step) {
        // A step below the value's precision (10 on 1e9) never moves it: more ticks
        // than the track has pixels draw none.
        if (xs.size() == static_cast<size_t>(width)) return {};
        xs.push_back(static_cast<int>(std::round(gui_slider_map(v, min, max, left, right))));
    }
    return xs;
}

// Writes four vertices of 8 floats each (x, y, rgba, two texture coordinates) around segment a to
// b, pushed out by w each side along its normal, plus indices for triangles 0-1-3 and 0-3-2 offset
// by base. Example: (10, 0) to (10, 20) with w 0.7 puts the corners at x 9.3 and 10.7.
void gui_slider_line_quad(float ax, float ay, float bx, float by, float w, const float rgba[4], uint32_t base,
                          float* v, uint32_t* idx) {
    float dx = bx - ax, dy = by - ay, len = std::sqrt(dx * dx + dy * dy);
    float ux = dx, uy = dy;  // no length: the raw difference stands in
    if (len > 0) ux = dx / len, uy = dy / len;
    const float nx = w * uy, ny = -w * ux;
    const float pts[4][2] = {{ax + nx, ay + ny}, {ax - nx, ay - ny}, {bx + nx, by + ny}, {bx - nx, by - ny}};
    const float s[4] = {-0.125f, 0.375f, -0.125f, 0.375f};
    for (int i = 0; i < 4; ++i) {
        float* o = v + i * 8;
        o[0] = pts[i][0], o[1] = pts[i][1];
        for (int c = 0; c < 4; ++c) o[2 + c] = rgba[c];
        o[6] = s[i], o[7] = 0.25f;
    }
    const uint32_t order[6] = {0, 1, 3, 0, 3, 2};
    for (int i = 0; i < 6; ++i) idx[i] = base + order[i];
}

// Lines are 0.7 wide unless one device pixel is wider; then they take that width and fade in
// proportion. Example: UI scale 1 gives width 1 at alpha 0.7; scale 2 gives width 0.7 at full
// alpha.
void gui_slider_draw_ticks(OGL_draw_list& dl, const std::vector<int>& xs, float bottom, float top) {
    if (xs.empty()) return;
    float w = 0.7f, alpha = 1.0f;
    const float scale = MACIBM_ui_scale();
    const float device_pixel = scale > 0 ? 1.0f / scale : 1.0f;
    if (device_pixel > 0.7f) {
        alpha *= 0.7f / device_pixel;
        w = device_pixel;
    }
    const float* c = OGL_color_table[35];
    const float rgba[4] = {c[0], c[1], c[2], alpha};
    OGL_stream& s = OGL_immediate_stream();
    for (int x : xs) {
        // The draw list is flushed before each quad goes into the immediate stream, which gets its
        // own format, state and texture; after the last tick the stream is flushed and the draw
        // list's state reset, since state and texture were changed here.
        dl.flush();
        s.set_format(2, 0, 4, 2, 0);
        OGL_set_state(1, 1, 1, 1, 1, 1);
        tman::bind(7, 0);  // "aa-lines"
        float* v = nullptr;
        uint32_t* idx = nullptr;
        // Reserves 4 vertices and 6 indices; base is the first vertex's index, added to every
        // index written.
        int32_t base = s.reserve(GL_TRIANGLES, 4, 6, &v, &idx);
        gui_slider_line_quad(static_cast<float>(x), bottom, static_cast<float>(x), top, w, rgba,
                             static_cast<uint32_t>(base), v, idx);
    }
    s.flush();
    dl.reset_state();
}

gui_slider::gui_slider(int id, gui_controls_provider* provider, const std::string& thumb, const std::string& track,
                       const std::string& highlighted_track, const std::string& fill,
                       const std::string& highlighted_fill, const std::string& focus_image, bool vertical,
                       float minimum_length, float overhang, bool swipe_enabled, gui_widget* parent,
                       bool owns_provider)
    : gui_widget(id, parent, 0),
      m_thumb_image(thumb),
      m_track_image(track),
      m_highlighted_fill_image(highlighted_fill),
      m_highlighted_track_image(highlighted_track),
      m_fill_image(fill),
      m_vertical(vertical),
      m_swipe_enabled(swipe_enabled),
      m_provider(provider),
      m_minimum_length(minimum_length),
      m_owns_provider(owns_provider),
      m_overhang(overhang) {
    set_focus_image(focus_image);
}

// The provider is deleted only when constructed with owns_provider.
gui_slider::~gui_slider() {
    if (m_owns_provider) delete m_provider;
}

// tw and th are the thumb image's size, kw and kh the track's. ch is half the thumb's height
// because the thumb image holds two stacked cells, normal and dragging, and draw shows one.
gui_slider::sizes gui_slider::measure() {
    sizes s{};
    gui_slider_sizer(m_thumb_image, s.tw, s.th);
    gui_slider_sizer(m_track_image, s.kw, s.kh);
    s.ch = static_cast<float>(s.th) * 0.5f;
    return s;
}

// Inset along the axis by overhang times the thumb's length on that axis, and centred across at
// the track image's thickness. Example: horizontal, bounds 0..200, thumb width 20, overhang 0.5:
// track 10..190.
void gui_slider::track_rect(gui_rect& out) {
    sizes s = measure();
    const gui_rect& b = m_bounds;
    float k = m_overhang;
    if (!m_vertical) {
        out.left = static_cast<int>(static_cast<float>(s.tw) * k + static_cast<float>(b.left));
        out.right = static_cast<int>(static_cast<float>(b.right) - static_cast<float>(s.tw) * k);
        out.bottom = static_cast<int>(static_cast<float>((b.top - b.bottom) - s.kh) * 0.5f + static_cast<float>(b.bottom));
        out.top = out.bottom + s.kh;
    } else {
        out.bottom = static_cast<int>(s.ch * k + static_cast<float>(b.bottom));
        out.top = static_cast<int>(static_cast<float>(b.top) - s.ch * k);
        out.left = static_cast<int>(static_cast<float>((b.right - b.left) - s.kw) * 0.5f + static_cast<float>(b.left));
        out.right = out.left + s.kw;
    }
}

// The thumb's low edge runs from track start minus k thumb lengths to track end minus (1 - k),
// which spans the bounds end to end whatever k is. Example: track 10..190 as above, value 0.5 on
// [0, 1] gives a thumb 90..110; the range ends give 0..20 and 180..200. Across, the thumb is
// centred on the track.
void gui_slider::thumb_rect(gui_rect& out) {
    sizes s = measure();
    gui_rect tr;
    track_rect(tr);
    float min, max;
    range(min, max);
    float v = m_provider->get_value(m_id);
    float k = m_overhang;
    auto along = [&](float o, float t) {
        // Empty range: the thumb sits halfway.
        if (max == min) return (o + t) * 0.5f;
        float p = o + (t - o) * (v - min) / (max - min);
        return std::clamp(p, std::min(o, t), std::max(o, t));
    };
    float tw = static_cast<float>(s.tw);
    if (!m_vertical) {
        float x = along(static_cast<float>(tr.left) - k * tw, static_cast<float>(tr.right) - (1 - k) * tw);
        out.left = static_cast<int>(x);
        out.right = static_cast<int>(static_cast<float>(out.left) + tw);
        out.bottom = static_cast<int>(static_cast<float>(tr.bottom + tr.top) * 0.5f - s.ch * 0.5f);
        out.top = static_cast<int>(static_cast<float>(out.bottom) + s.ch);
    } else {
        float y = along(static_cast<float>(tr.bottom) - k * s.ch, static_cast<float>(tr.top) - (1 - k) * s.ch);
        out.bottom = static_cast<int>(y);
        out.top = static_cast<int>(static_cast<float>(out.bottom) + s.ch);
        out.left = static_cast<int>(static_cast<float>(tr.left + tr.right) * 0.5f - tw * 0.5f);
        out.right = static_cast<int>(static_cast<float>(out.left) + tw);
    }
}

// Inverse of thumb_rect's mapping: the pointer minus the grab offset is taken as the thumb's low
// edge, turned back into a value and clamped into the range. Example: span 0..180, pointer 100,
// grab offset 10 on [0, 1] gives 0.5.
void gui_slider::set_value_at(float x, float y) {
    sizes s = measure();
    gui_rect tr;
    track_rect(tr);
    float min, max;
    range(min, max);
    float k = m_overhang, s0, s1, p;
    if (!m_vertical) {
        float tw = static_cast<float>(s.tw);
        s0 = static_cast<float>(tr.left) - k * tw;
        s1 = static_cast<float>(tr.right) - (1 - k) * tw;
        p = x;
    } else {
        s0 = static_cast<float>(tr.bottom) - k * s.ch;
        s1 = static_cast<float>(tr.top) - (1 - k) * s.ch;
        p = y;
    }
    if (s0 == s1) {
        m_provider->set_value(m_id, (min + max) * 0.5f);
        return;
    }
    float v = min + (max - min) * (p - m_grab_offset - s0) / (s1 - s0);
    m_provider->set_value(m_id, std::clamp(v, std::min(min, max), std::max(min, max)));
}

static bool contains(const gui_rect& r, float x, float y) {
    return x >= static_cast<float>(r.left) && x <= static_cast<float>(r.right) && y >= static_cast<float>(r.bottom) &&
           y <= static_cast<float>(r.top);
}

// Swipe tracking starts on every press when enabled, before the range test; an empty range leaves
// the press unhandled.
gui_event_result gui_slider::mouse_down(float x, float y, int, int) {
    if (m_swipe_enabled) m_swipe.begin(x, y);
    float min, max;
    range(min, max);
    if (min == max) return gui_not_handled;
    gui_rect th, tr;
    thumb_rect(th);
    track_rect(tr);
    if (contains(th, x, y)) {
        m_provider->begin_change(m_id);
        m_dragging = true;
        // Keeps the pointer's distance from the thumb's low edge, so the thumb does not jump under
        // it.
        m_grab_offset = m_vertical ? y - static_cast<float>(th.bottom) : x - static_cast<float>(th.left);
        return gui_handled;
    }
    if (contains(tr, x, y)) {
        m_provider->begin_change(m_id);
        m_dragging = true;
        // A track press centres the thumb on the pointer and sets the value at once inside its own
        // begin/end pair; m_dragging stays true, so a following drag keeps moving it.
        m_grab_offset = static_cast<float>(m_vertical ? th.top - th.bottom : th.right - th.left) * 0.5f;
        set_value_at(x, y);
        m_provider->end_change(m_id);
        return gui_handled;
    }
    return gui_not_handled;
}

// Folds an angle into [-90, 90] by steps of 180.
static float fold(float a) {
    while (a > 90) a -= 180;
    while (a < -90) a += 180;
    return a;
}

// Without swipe the value follows every drag.
gui_event_result gui_slider::mouse_drag(float x, float y, int) {
    if (!m_swipe_enabled) {
        set_value_at(x, y);
        return gui_handled;
    }
    m_swipe.move(x, y);
    if (!m_swipe.m_moved) return gui_handled;
    float a = m_swipe.m_direction;
    // off is the swipe's angle away from the track: a horizontal slider treats a direction of 90
    // as along its track, a vertical one 0. Within 22.5 degrees either way the drag sets the
    // value. Example: horizontal, direction 100 gives -10 and sets; direction 30 gives 60 and lets
    // go.
    float off = m_vertical ? fold(a) : fold(90 - a);
    if (std::fabs(off) <= 22.5f) {
        set_value_at(x, y);
        return gui_handled;
    }
    // Across the track: leave the gesture to an enclosing widget.
    m_dragging = false;
    m_swipe.m_moved = false;
    return gui_not_handled;
}

// mouse_up and mouse_cancel close the same way: end the swipe, end the change, drop the drag and
// the grab offset.
void gui_slider::mouse_up(float, float, int) {
    if (m_swipe_enabled) m_swipe.end();
    m_provider->end_change(m_id);
    m_dragging = false;
    m_grab_offset = 0;
}

void gui_slider::mouse_cancel(int) {
    if (m_swipe_enabled) m_swipe.cancel();
    m_provider->end_change(m_id);
    m_dragging = false;
    m_grab_offset = 0;
}

// The pointer is cut to whole pixels and tested against the thumb, edges included; only then is
// the handle cursor set.
gui_event_result gui_slider::cursor_at(float x, float y, int& cursor) {
    if (!is_hovered()) return gui_not_handled;
    gui_rect th;
    thumb_rect(th);
    int ix = static_cast<int>(x), iy = static_cast<int>(y);
    if (ix < th.left || ix > th.right || iy < th.bottom || iy > th.top) return gui_not_handled;
    cursor = 19;  // "mc_handle"
    return gui_handled;
}

// Kinds 2, 4, 5 and 6 are always refused. Kind 1 is refused when bits hold 0x2 on a vertical or
// 0x1 on a horizontal slider; kind 0 when they hold any of 0xC or 0x3 in the same way; any other
// kind is allowed. Example: horizontal, kind 0, bits 0x4: 0x4 & 0x3 is 0, so allowed.
bool gui_slider::allows_gesture_kind(int kind, int bits) const {
    switch (kind) {
        case 2:
        case 4:
        case 5:
        case 6: return false;
        case 1: return !(bits & (m_vertical ? 0x2 : 0x1));
        case 0: return !(bits & (m_vertical ? 0xC : 0x3));
        default: return true;
    }
}

bool gui_slider::allows_gesture(gui_gesture_recognizer* g) {
    // No recogniser in this toolkit carries a kind or direction bits: only the
    // slider's own is asked about, and any other is taken as kind -1.
    if (!g || g->m_widget == this) return true;
    // Kind -1 reaches the default case, so every path here returns true.
    return allows_gesture_kind(-1, 0);
}

// Horizontal: the overhang at both ends plus the longer of the minimum length and one thumb.
// Example: overhang 0.5, thumb 20, minimum length 100 gives 120. Vertical: the wider of thumb and
// track.
void gui_slider::min_width(int& out) {
    sizes s = measure();
    if (!m_vertical)
        out = static_cast<int>(m_overhang * 2 * static_cast<float>(s.tw) +
                               std::max(m_minimum_length, static_cast<float>(s.tw)));
    else
        out = std::max(s.tw, s.kw);
}

// Mirrors min_width with the thumb's cell height ch in place of its width.
void gui_slider::min_height_for_width(int, int& out) {
    sizes s = measure();
    if (!m_vertical)
        out = static_cast<int>(std::max(s.ch, static_cast<float>(s.kh)));
    else
        out = static_cast<int>(m_overhang * 2 * s.ch + std::max(m_minimum_length, s.ch));
}

// Within 1 percent of the two magnitudes' sum, or within 0.01 absolute when either is 0. Example:
// 100.5 against 100 is 0.5 / 200.5, about 0.25 percent, so near; 0.005 against 0 is near too.
bool gui_slider_near_min(float v, float min) {
    const float diff = std::fabs(min - v);
    if (min == 0.0f || v == 0.0f) return diff < 0.01f;
    return diff / (std::fabs(min) + std::fabs(v)) < 0.01f;
}

namespace {
// One cell of an image over a rect, in the slider's colour 56 at full alpha.
void slider_image(OGL_draw_list& dl, const std::string& image, int x0, int y0, int x1, int y1, int row, int rows,
                  int h_mode, int v_mode) {
    gui_nine_slice_request r;
    r.x0 = x0, r.y0 = y0, r.x1 = x1, r.y1 = y1;
    r.col = 0, r.row = row, r.cols = 1, r.rows = rows;
    r.h_mode = h_mode, r.v_mode = v_mode, r.fit = 0;
    gui_draw_nine_slice_into(dl, image, r, 56, 1.0f);
}
}  // namespace

// Lit while dragging, hovered or focused.
bool gui_slider::is_highlighted() { return m_dragging || is_hovered() || gui_is_focused_leaf(this); }

// Draw order is ticks, track, fill, thumb, focus ring, each later one over the earlier. x0 and x1
// are the thumb's horizontal span clipped to the track's.
void gui_slider::draw(OGL_draw_list& dl, const gui_rect&, const gui_rect&) {
    float min, max;
    range(min, max);
    const float v = m_provider->get_value(m_id);
    gui_rect tr, th;
    track_rect(tr);
    thumb_rect(th);
    const int x0 = std::max(tr.left, th.left), x1 = std::min(th.right, tr.right);
    // Mode 3 goes along the slider's length and 1 across it.
    const int h_mode = m_vertical ? 1 : 3, v_mode = m_vertical ? 3 : 1;
    const bool lit = is_highlighted();
    // Highlighted variants are used only when lit and named; otherwise the plain images.
    const std::string& track = lit && !m_highlighted_track_image.empty() ? m_highlighted_track_image : m_track_image;
    const std::string& fill = lit && !m_highlighted_fill_image.empty() ? m_highlighted_fill_image : m_fill_image;

    // Tick x positions come from the track and the provider's step, and run the full bounds
    // height.
    gui_slider_draw_ticks(dl, gui_slider_tick_xs(min, max, m_provider->get_step(m_id), tr),
                          static_cast<float>(m_bounds.bottom), static_cast<float>(m_bounds.top));
    slider_image(dl, track, tr.left, tr.bottom, tr.right, tr.top, 0, 1, h_mode, v_mode);
    // Without a range there is nothing to fill up to, whatever the value says.
    if (!fill.empty() && max != min && !gui_slider_near_min(v, min)) {
        // The fill runs from the track's low end to the thumb's middle, and is skipped while the
        // value is within 1 percent of the minimum.
        if (!m_vertical)
            slider_image(dl, fill, tr.left, tr.bottom, static_cast<int>(std::floor((x0 + x1) / 2.0)), tr.top, 0, 1,
                         h_mode, v_mode);
        else
            slider_image(dl, fill, tr.left, tr.bottom, tr.right, static_cast<int>(std::floor((th.bottom + th.top) / 2.0)),
                         0, 1, h_mode, v_mode);
    }
    // The thumb cell row follows m_dragging, picking one of the image's two stacked cells.
    if (max != min) slider_image(dl, m_thumb_image, x0, th.bottom, x1, th.top, m_dragging ? 1 : 0, 2, 1, 1);
    // Focus ring drawn 6 pixels out around the clipped thumb.
    if (gui_is_focused_leaf(this) && !get_focus_image().empty())
        slider_image(dl, get_focus_image(), x0 - 6, th.bottom - 6, x1 + 6, th.top + 6, 0, 1, 1, 1);
}

gui_graph_slider::gui_graph_slider(int id, gui_controls_provider* provider, const std::string& background,
                                   const std::string& bar, gui_widget* parent, gui_controls_provider* centring)
    : gui_widget(id, parent, 0),
      m_provider(provider),
      m_centring(centring),
      m_background_image(background),
      m_bar_image(bar) {}

// Centred mode, when m_centring reports non-zero: the bar grows from the centre toward the value's
// side, and collapses to one bar width at the centre when narrower. Otherwise it runs from the
// left edge to the mapped value, at least one bar width long. Example: left 0, right 200, bar 10,
// value 25 on [0, 100]: centred gives 50..105; plain gives 0..50.
void gui_graph_slider::bar_extent(const gui_rect& r, int bw, float& x0, float& x1) {
    float min, max;
    m_provider->get_range(m_id, min, max);
    float v = m_provider->get_value(m_id);
    float L = static_cast<float>(r.left), R = static_cast<float>(r.right), c = (L + R) * 0.5f;
    float half = static_cast<float>(bw) * 0.5f;
    if (m_centring && m_centring->get_value(m_id) != 0) {
        float mid = (min + max) * 0.5f;
        if (v < mid) {
            x0 = gui_slider_map(v, min, mid, L, c);
            x1 = c + half;
        } else {
            x0 = c - half;
            x1 = gui_slider_map(v, mid, max, c, R);
        }
        if (x1 - x0 < static_cast<float>(bw)) {
            x0 = c - half;
            x1 = c + half;
        }
        return;
    }
    x0 = L;
    x1 = std::max(gui_slider_map(v, min, max, L, R), L + static_cast<float>(bw));
}

// The larger of the background and bar images along each axis.
void gui_graph_slider::min_width(int& out) {
    int w0, h0, w1, h1;
    gui_slider_sizer(m_background_image, w0, h0);
    gui_slider_sizer(m_bar_image, w1, h1);
    out = std::max(w0, w1);
}

void gui_graph_slider::min_height_for_width(int, int& out) {
    int w0, h0, w1, h1;
    gui_slider_sizer(m_background_image, w0, h0);
    gui_slider_sizer(m_bar_image, w1, h1);
    out = std::max(h0, h1);
}

// Background over the whole bounds first, then the bar over the full height between the ends
// bar_extent gives.
void gui_graph_slider::draw(OGL_draw_list& dl, const gui_rect& bounds, const gui_rect&) {
    slider_image(dl, m_background_image, bounds.left, bounds.bottom, bounds.right, bounds.top, 0, 1, 3, 1);
    int bw = 0, bh = 0;
    gui_slider_sizer(m_bar_image, bw, bh);
    float x0 = 0, x1 = 0;
    bar_extent(bounds, bw, x0, x1);
    slider_image(dl, m_bar_image, static_cast<int>(x0), bounds.bottom, static_cast<int>(x1), bounds.top, 0, 1, 3, 1);
}
