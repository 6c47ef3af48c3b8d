/*
 * Builds scroll areas in three layers. A gui_scroll_controller makes a gui_scroller as child 0, a
 * horizontal gui_scrollbar as child 1 and a vertical one as child 2, and splits its rect among
 * them. The scroller keeps m_scroll_x and m_scroll_y, clamps them against its first child's
 * extent, and places that child offset by them. Each bar reads range, view length and position
 * through the scroller's gui_scrollbar_provider side, and writes back with set_pos, which flips y
 * so bar positions grow upward. Position changes mark the scroller for layout, so the child moves
 * on the next layout pass.
 */
#include "core/GUI/gui_scroll.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_nine_slice.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/TEX/TEX_obj.h"

// Eleven names in gui_skin index order; slot 10 is the focus ring that focus_image_name reads, and
// slots 7 to 9 have no enum name here.
const gui_skin gui_default_skin = {{"scroll_btn_v.png", "scroll_btn_h.png", "scrollbar_v.png", "scrollbar_h.png",
                                    "scrollbar_thumb_v.png", "scrollbar_thumb_h.png", "scrollbar_corner.png",
                                    "disclose.png", "splitter_v.png", "splitter_h.png", "focus_res_major.png"}};

std::string gui_skin::focus_image_name() const { return gui_image_name_for_scale(names[10], 1.0f); }

namespace {
// Pixels of scroll per wheel click, used by gui_scroller::wheel.
constexpr float wheel_step = 50.0f;
constexpr int cursor_handle = 19;  // "mc_handle"
constexpr int32_t image_color = 56;

// Into [0, hi]; a negative hi gives 0.
float clamp_to_range(float v, float hi) { return std::max(0.0f, std::min(v, hi)); }

int width_of(const gui_rect& r) { return r.right - r.left; }
// Window y grows upward, so height is top minus bottom.
int height_of(const gui_rect& r) { return r.top - r.bottom; }
}  // namespace

// The scroller and the controller both override content_rect, so this one loop places the scrolled
// content and the bars.
void gui_container::layout_children() {
    for (size_t i = 0; i < m_children.size(); ++i) {
        gui_rect r;
        content_rect(m_bounds, static_cast<int>(i), r);
        gui_set_bounds(m_children[i], r);
    }
}

// ---- scroller ---------------------------------------------------------------

gui_scroller::gui_scroller(const std::string& background_image, int image_preset, int horizontal, int vertical,
                           gui_scroll_controller* controller, gui_widget* parent)
    : gui_container(parent, gui_flag_child_draw_mode | gui_flag_clip | gui_flag_takes_handed_drag),
      m_horizontal(horizontal),
      m_vertical(vertical),
      m_background_image(background_image),
      m_image_preset(image_preset),
      m_scroll_controller(controller) {}

// Clears the controller's back-pointer only when it still names this scroller, so the controller
// stops reaching a destroyed object.
gui_scroller::~gui_scroller() {
    if (m_scroll_controller && m_scroll_controller->m_scroller == this) m_scroll_controller->m_scroller = nullptr;
}

// An id set on the inner scroller goes to its owning controller, so the id sits on the outer
// widget the layout sees.
void gui_scroller::set_id(int id) {
    if (m_scroll_controller) m_scroll_controller->set_id(id);
    else gui_widget::set_id(id);
}

// Along a scrolling axis the child is at least as large as the view; along a fixed axis it matches
// the view exactly. The height is asked at the chosen width. Example: view 200x100, child min
// width 300 and min height 50 at that width, both axes on: w 300, h 100.
bool gui_scroller::content_extent(const gui_rect& view, int child, float& w, float& h) {
    if (child < 0 || static_cast<size_t>(child) >= m_children.size()) return false;
    gui_widget* c = m_children[static_cast<size_t>(child)];
    const float vw = static_cast<float>(width_of(view)), vh = static_cast<float>(height_of(view));
    w = m_horizontal ? std::max(static_cast<float>(c->get_min_width()), vw) : vw;
    h = static_cast<float>(c->get_min_height(static_cast<int>(w)));
    h = m_vertical ? std::max(h, vh) : vh;
    return true;
}

// How far the content can move on an axis: content extent minus view, never negative, and 0 for a
// disabled or unknown axis. With the example above it is 100 across and 0 down.
float gui_scroller::range(int axis) {
    if ((axis == 0 && !m_horizontal) || (axis == 1 && !m_vertical) || (axis != 0 && axis != 1)) return 0.0f;
    float w, h;
    if (!content_extent(m_bounds, 0, w, h)) return 0.0f;
    return axis == 0 ? std::max(0.0f, w - static_cast<float>(width_of(m_bounds)))
                     : std::max(0.0f, h - static_cast<float>(height_of(m_bounds)));
}

// Plain bounds size; unlike range it ignores whether the axis scrolls.
float gui_scroller::view_len(int axis) {
    return static_cast<float>(axis == 0 ? width_of(m_bounds) : height_of(m_bounds));
}

// Pulls the stored position back into [0, range] and marks layout only when it changed. The
// vertical value is returned flipped as r minus m_scroll_y, because the bar measures from the
// bottom while m_scroll_y counts how far the content moved up: at the content's top (m_scroll_y 0,
// range 300) the bar sees 300.
float gui_scroller::clamp_pos(int axis) {
    const float r = range(axis);
    float& v = axis == 0 ? m_scroll_x : m_scroll_y;
    const float clamped = clamp_to_range(v, r);
    if (clamped != v) {
        v = clamped;
        mark_for_layout();
    }
    return axis == 0 ? m_scroll_x : r - m_scroll_y;
}

// Inverse of clamp_pos: a bar position p on axis 1 becomes range minus p. It does not clamp, so
// callers pass a clamped p; it also tells every listener, which scroll_to does not.
void gui_scroller::set_pos(int axis, float p) {
    if (axis == 0) m_scroll_x = p;
    else m_scroll_y = range(1) - p;
    mark_for_layout();
    for (gui_scroll_listener* l : m_scroll_listeners) l->position_set(m_scroll_x, m_scroll_y);
}

// dy follows the window's y-up axis, so it is subtracted: a positive dy lowers m_scroll_y and
// shows content nearer the top.
void gui_scroller::scroll_by(float dx, float dy) { scroll_to(m_scroll_x + dx, m_scroll_y - dy); }

// Clamps both axes against their current ranges and marks layout; listeners hear nothing from this
// path.
void gui_scroller::scroll_to(float x, float y) {
    m_scroll_x = clamp_to_range(x, range(0));
    m_scroll_y = clamp_to_range(y, range(1));
    mark_for_layout();
}

// The margin is a fraction of the rect's own size, taken off each side of the view. An overflowing
// edge is shifted back to the margin; if opposite edges both overflow, the right or top test runs
// last and sets the shift. Example: view 0 to 200, rect 190 to 230, fraction 0.5: margin 20, inner
// view 20 to 180, dx 50, so m_scroll_x grows by 50 if the range allows. Returns whether the
// clamped position really changed.
bool gui_scroller::scroll_rect_into_view(const gui_rect& r, float margin_fraction) {
    const int mx = static_cast<int>(static_cast<float>(r.right - r.left) * margin_fraction);
    const int my = static_cast<int>(static_cast<float>(r.top - r.bottom) * margin_fraction);
    const gui_rect& v = m_bounds;
    const int left = v.left + mx, right = v.right - mx, bottom = v.bottom + my, top = v.top - my;
    int dx = 0, dy = 0;
    if (r.left < left) dx = r.left - left;
    if (r.right > right) dx = r.right - right;
    if (r.bottom < bottom) dy = r.bottom - bottom;
    if (r.top > top) dy = r.top - top;
    if (dx == 0 && dy == 0) return false;
    const float x = clamp_to_range(m_scroll_x + static_cast<float>(dx), range(0));
    // The y shift is subtracted for the same y-up reason as in scroll_by.
    const float y = clamp_to_range(m_scroll_y - static_cast<float>(dy), range(1));
    const bool moved = x != m_scroll_x || y != m_scroll_y;
    scroll_to(x, y);
    return moved;
}

// Places the content child at its extent shifted by the scroll position: left moves left by
// m_scroll_x, top moves up by m_scroll_y, both first clamped against this viewport without a
// layout mark. Example: viewport left 0, top 100, extent 300x150, scroll (30, 20): left -30, right
// 270, top 120, bottom -30.
void gui_scroller::content_rect(const gui_rect& viewport, int child, gui_rect& out) {
    float w, h;
    if (!content_extent(viewport, child, w, h)) {
        // No such child: an empty rect at the viewport's bottom-left corner.
        out = {viewport.left, viewport.bottom, viewport.left, viewport.bottom};
        return;
    }
    const float vw = static_cast<float>(width_of(viewport)), vh = static_cast<float>(height_of(viewport));
    m_scroll_y = clamp_to_range(m_scroll_y, std::max(0.0f, h - vh));
    m_scroll_x = clamp_to_range(m_scroll_x, std::max(0.0f, w - vw));
    out.left = static_cast<int>(static_cast<float>(viewport.left) - m_scroll_x);
    out.right = out.left + static_cast<int>(w);
    out.top = static_cast<int>(static_cast<float>(viewport.top) + m_scroll_y);
    out.bottom = out.top - static_cast<int>(h);
}

void gui_scroller::min_width(int& out) { out = m_children.empty() ? 0 : m_children.front()->get_min_width(); }

// On a horizontal scroller the child is measured at no less than its own minimum width, matching
// how content_extent lays it out.
void gui_scroller::min_height_for_width(int width, int& out) {
    if (m_children.empty()) {
        out = 0;
        return;
    }
    gui_widget* c = m_children.front();
    out = c->get_min_height(m_horizontal ? std::max(width, c->get_min_width()) : width);
}

// Each positive click lowers m_scroll_y by 50, moving toward the top; x is left alone. Without a
// vertical range the clamp holds y at 0.
gui_event_result gui_scroller::wheel(float, float, int clicks) {
    const float old_y = m_scroll_y;
    m_scroll_y = clamp_to_range(m_scroll_y - wheel_step * static_cast<float>(clicks), range(1));
    // Not handled when the new y equals the old y cut to a whole number and x is whole, as when a
    // whole-number y already sits at the end the wheel pushes toward, so an enclosing widget may
    // take the event; otherwise listeners hear wheel_scrolled.
    if (m_scroll_y == std::trunc(old_y) && m_scroll_x == std::trunc(m_scroll_x)) return gui_not_handled;
    for (gui_scroll_listener* l : m_scroll_listeners) l->wheel_scrolled(m_scroll_x, m_scroll_y);
    mark_for_layout();
    return gui_handled;
}

// Runs only while this scroller is on the focus chain. It walks up command parents from the
// focused leaf, stopping at this scroller, and takes the first that is a widget; the same widget
// as last time is skipped, so a widget that keeps focus does not pull the view back on every draw.
void gui_scroller::follow_focus() {
    if (!gui_is_on_focus_chain(this)) return;
    gui_widget* focused = nullptr;
    for (gui_commander* c = gui_focused_leaf(); c && c != this; c = c->m_command_parent)
        if ((focused = dynamic_cast<gui_widget*>(c))) break;
    if (!focused || focused == m_last_followed) return;
    gui_rect b;
    focused->get_bounds(b);
    // A margin of half the widget's size on each side.
    scroll_rect_into_view(b, 0.5f);
    m_last_followed = focused;
}

void gui_scroller::draw(OGL_draw_list&, const gui_rect& bounds, const gui_rect&) {
    // Focus following runs each time the scroller draws, before the background.
    follow_focus();
    if (!m_background_image.empty())
        gui_draw_nine_slice_preset(m_background_image, m_image_preset, bounds, m_visibility);
}

// ---- scrollbar --------------------------------------------------------------

gui_scrollbar::gui_scrollbar(int vertical, gui_scrollbar_provider* provider, int axis, gui_widget* parent,
                             const gui_skin* skin)
    : gui_widget(parent, 0),
      m_provider(provider),
      m_skin(skin ? skin : &gui_default_skin),
      m_axis(axis),
      m_vertical(vertical) {
    // Sizes come from the skin images: across the bar the track image's thickness; along it half
    // an end button as the inset at each end, and the track image's length as the shortest thumb.
    // Example: vertical track image 15x30 and button 15x16 give thickness 15, inset 8, minimum
    // thumb 30, thumb step 10.
    int bw, bh, tw, th;
    if (m_vertical) {
        gui_image_layout_size((*m_skin)[gui_skin::scroll_button_v], gui_image_optional, bw, bh);
        gui_image_layout_size((*m_skin)[gui_skin::scrollbar_v], gui_image_optional, tw, th);
        m_thickness = tw;
        m_end_inset = static_cast<float>(bh) * 0.5f;
        m_min_thumb = th;
    } else {
        gui_image_layout_size((*m_skin)[gui_skin::scroll_button_h], gui_image_optional, bw, bh);
        gui_image_layout_size((*m_skin)[gui_skin::scrollbar_h], gui_image_optional, tw, th);
        m_thickness = th;
        m_end_inset = static_cast<float>(bw) * 0.5f;
        m_min_thumb = tw;
    }
    // The thumb grows in thirds of its minimum length.
    m_thumb_step = m_min_thumb / 3;
}

// The track runs between the bounds' ends, each moved in by m_end_inset. The proportional span a
// to b only sets the length, which grows from m_min_thumb in whole steps; the start then spreads
// position p over the free track. Example: track 10 to 190, range 300, view 100, p 150: a 77, b
// 122, length 30 + 10 = 40, thumb 80 to 120.
bool gui_scrollbar::geometry(gui_scrollbar_geometry& out) {
    const float lo = static_cast<float>(m_vertical ? m_bounds.bottom : m_bounds.left);
    const float hi = static_cast<float>(m_vertical ? m_bounds.top : m_bounds.right);
    const int s = static_cast<int>(lo + m_end_inset), e = static_cast<int>(hi - m_end_inset);
    const float r = m_provider ? m_provider->range(m_axis) : 0.0f;
    // Also false without a provider, or when the range is not a positive number.
    if (!(r > 0.0f)) return false;
    const float v = m_provider->view_len(m_axis);
    const float t = r + v;
    const float p = m_provider->clamp_pos(m_axis);
    const float fs = static_cast<float>(s), span = static_cast<float>(e - s);
    auto into_track = [&](float x) { return static_cast<int>(std::max(std::min(x, static_cast<float>(e)), fs)); };
    const int a = into_track(fs + span * p / t), b = into_track(fs + span * (v + p) / t);
    // A track image too short for thirds leaves the thumb at its minimum length.
    int len = m_min_thumb;
    if (m_thumb_step > 0)
        len = m_min_thumb + m_thumb_step * ((std::max(b - a, m_min_thumb) - m_min_thumb) / m_thumb_step);
    out.track_start = s;
    out.track_end = e;
    out.thumb_start = static_cast<int>(p / r * static_cast<float>(e - s - len) + fs);
    out.thumb_end = out.thumb_start + len;
    return true;
}

// Each boundary belongs to the lower part: c exactly at thumb_start still counts as track (1). 0
// and 4 are the low and high end buttons, 1 and 3 the track before and after the thumb, 2 the
// thumb.
int gui_scrollbar::part_at(float c, const gui_scrollbar_geometry& g) const {
    if (!(c > static_cast<float>(g.track_start))) return 0;
    if (!(c > static_cast<float>(g.thumb_start))) return 1;
    if (!(c > static_cast<float>(g.thumb_end))) return 2;
    if (!(c > static_cast<float>(g.track_end))) return 3;
    return 4;
}

gui_event_result gui_scrollbar::mouse_down(float x, float y, int, int) {
    gui_scrollbar_geometry g;
    // Nothing to scroll: the press is taken and changes nothing.
    if (!geometry(g)) return gui_handled;
    const float c = along(x, y);
    // Kept until mouse_up or mouse_cancel; mouse_drag only acts while it is 2.
    m_pressed_part = part_at(c, g);
    m_last_coord = c;
    const float v = m_provider->view_len(m_axis), p = m_provider->clamp_pos(m_axis);
    float to = p;
    // End buttons step by a tenth of the view and the track pages by a whole view; the result is
    // clamped and handed to set_pos in bar units, which grow upward on the vertical bar. Example:
    // view 100, p 150, range 300: a press past the thumb moves to 250, one on the low button to
    // 140.
    switch (m_pressed_part) {
        case 0: to = p - 0.1f * v; break;
        case 1: to = p - v; break;
        case 3: to = p + v; break;
        case 4: to = p + 0.1f * v; break;
        default: return gui_handled;  // the thumb: a drag starts
    }
    m_provider->set_pos(m_axis, clamp_to_range(to, m_provider->range(m_axis)));
    return gui_handled;
}

gui_event_result gui_scrollbar::mouse_drag(float x, float y, int) {
    if (m_pressed_part != 2) return gui_handled;
    const float c = along(x, y);
    // Pixels map onto range through the track length the thumb can travel. Example: free 140,
    // range 300: a 14-pixel drag moves the position by 30. m_last_coord advances even when
    // geometry fails, so later deltas stay relative to the newest pointer.
    const float delta = c - m_last_coord;
    m_last_coord = c;
    gui_scrollbar_geometry g;
    if (!geometry(g)) return gui_handled;
    const int free = (g.track_end - g.track_start) - (g.thumb_end - g.thumb_start);
    if (free > 0) {
        const float r = m_provider->range(m_axis), p = m_provider->clamp_pos(m_axis);
        m_provider->set_pos(m_axis, clamp_to_range(p + r * delta / static_cast<float>(free), r));
    }
    return gui_handled;
}

// Only the hovered bar answers. Over the thumb, edges included and within the bar's cross extent,
// it asks for the handle cursor; elsewhere it leaves cursor as it was but still reports handled.
// Without a range the cursor is set to 0.
gui_event_result gui_scrollbar::cursor_at(float x, float y, int& cursor) {
    if (!is_hovered()) return gui_not_handled;
    gui_scrollbar_geometry g;
    if (!geometry(g)) {
        cursor = 0;
        return gui_handled;
    }
    const float c = along(x, y), across = m_vertical ? x : y;
    const float lo = static_cast<float>(m_vertical ? m_bounds.left : m_bounds.bottom);
    const float hi = static_cast<float>(m_vertical ? m_bounds.right : m_bounds.top);
    if (c >= static_cast<float>(g.thumb_start) && c <= static_cast<float>(g.thumb_end) && across >= lo && across <= hi)
        cursor = cursor_handle;
    return gui_handled;
}

// 40 pixels along the bar, the track image's thickness across it.
void gui_scrollbar::min_width(int& out) { out = m_vertical ? m_thickness : 40; }

void gui_scrollbar::min_height_for_width(int, int& out) { out = m_vertical ? 40 : m_thickness; }

// Draws the vertical thumb as bands of its image stacked up from start: a first band of r rows,
// whole middle tiles of o rows, then a last band of c rows, the image's logical height m split in
// thirds. Example: m 30 gives o 10, r 10, c 10; length 40 fits two middle tiles, covering start to
// start+40.
void gui_scrollbar::draw_vertical_thumb(int left, int right, int start, int length) {
    gui_image_entry* e = gui_get_image((*m_skin)[gui_skin::scrollbar_thumb_v], gui_image_required);
    if (!e || !e->texture || !(e->scale > 0.0f)) return;
    TEX_obj* tex = e->texture;
    const float sigma = e->scale;
    const int h = tex->requested_height > 0 ? tex->requested_height : tex->uploaded_height;
    // Logical rows: the texture's height divided by the image scale.
    const int m = static_cast<int>(std::lround(static_cast<float>(h) / sigma));
    const int o = m / 3, r = (m - o) / 2, c = m - o - r;
    // Source rows count in the image's logical pixels, as for the horizontal thumb,
    // so that a scaled variant maps its whole height.
    const int sw = tex->uploaded_width > 0 ? tex->uploaded_width : tex->requested_width;
    const int sh = tex->uploaded_height > 0 ? tex->uploaded_height : h;
    const int tw = static_cast<int>(std::lround(static_cast<float>(sw) / sigma));
    const int th = static_cast<int>(std::lround(static_cast<float>(sh) / sigma));
    const int width = right - left;
    OGL_draw_list& dl = OGL_main_draw_list();
    dl.set_texture(tex);
    dl.set_rgba(1.0f, 1.0f, 1.0f, 1.0f);
    gui_draw_image_quad(left, start, width, r, 0, 0, tw, th);
    // No middle tiles when o is 0 or the length leaves no room; the last band then sits right on
    // top of the first.
    const int tiles = o > 0 ? std::max(0, (length - r - c) / o) : 0;
    int y = start + r;
    for (int i = 0; i < tiles; ++i, y += o) gui_draw_image_quad(left, y, width, o, 0, r, tw, th);
    gui_draw_image_quad(left, y, width, c, 0, r + o, tw, th);
}

// Nothing is drawn without a range, end buttons included.
void gui_scrollbar::draw(OGL_draw_list&, const gui_rect& bounds, const gui_rect&) {
    gui_scrollbar_geometry g;
    if (!geometry(g)) return;
    const gui_rect& b = bounds;
    gui_nine_slice_request q;
    // Button images are a 2x2 cell grid: on a vertical bar the column is the pressed state and the
    // row the end (0 bottom, 1 top); on a horizontal bar the column is the end (0 left, 1 right)
    // and the row the pressed state. The track image fills between track_start and track_end.
    if (m_vertical) {
        const std::string button = (*m_skin)[gui_skin::scroll_button_v];
        q = {b.left, b.bottom, b.right, g.track_start, m_pressed_part == 0 ? 1 : 0, 0, 2, 2, 1, 1, 0};
        gui_draw_nine_slice_ex(button, q, image_color, 1.0f);
        q = {b.left, g.track_start, b.right, g.track_end, 0, 0, 1, 1, 1, 3, 0};
        gui_draw_nine_slice_ex((*m_skin)[gui_skin::scrollbar_v], q, image_color, 1.0f);
        q = {b.left, g.track_end, b.right, b.top, m_pressed_part == 4 ? 1 : 0, 1, 2, 2, 1, 1, 0};
        gui_draw_nine_slice_ex(button, q, image_color, 1.0f);
        draw_vertical_thumb(b.left, b.right, g.thumb_start, g.thumb_end - g.thumb_start);
    } else {
        const std::string button = (*m_skin)[gui_skin::scroll_button_h];
        q = {b.left, b.bottom, g.track_start, b.top, 0, m_pressed_part == 0 ? 1 : 0, 2, 2, 1, 1, 0};
        gui_draw_nine_slice_ex(button, q, image_color, 1.0f);
        q = {g.track_start, b.bottom, g.track_end, b.top, 0, 0, 1, 1, 3, 1, 0};
        gui_draw_nine_slice_ex((*m_skin)[gui_skin::scrollbar_h], q, image_color, 1.0f);
        q = {g.track_end, b.bottom, b.right, b.top, 1, m_pressed_part == 4 ? 1 : 0, 2, 2, 1, 1, 0};
        gui_draw_nine_slice_ex(button, q, image_color, 1.0f);
        // The horizontal thumb goes through the shared three-part drawer; the vertical one through
        // draw_vertical_thumb.
        gui_draw_three_part_bar((*m_skin)[gui_skin::scrollbar_thumb_h], g.thumb_start, b.bottom, g.thumb_end, b.top,
                                0, 0, 1, 1);
    }
}

// ---- scroll controller ------------------------------------------------------

gui_scroll_controller::gui_scroll_controller(int horizontal, int vertical, const std::string& background_image,
                                             gui_widget* parent, const gui_skin* skin)
    : gui_container(parent, 0),
      m_skin(skin ? skin : &gui_default_skin),
      m_horizontal(horizontal),
      m_vertical(vertical) {
    if (!m_horizontal && !m_vertical) m_horizontal = m_vertical = 1;
    // Child order is fixed at scroller 0, horizontal bar 1, vertical bar 2, and horizontal_bar,
    // vertical_bar and content_rect index children by it. Both bars exist even when one axis is
    // off; that bar then gets a zero strip from content_rect and draws nothing, having no range.
    m_scroller = new gui_scroller(background_image, 2, m_horizontal, m_vertical, this, this);
    new gui_scrollbar(0, m_scroller, 0, this, m_skin);
    new gui_scrollbar(1, m_scroller, 1, this, m_skin);
}

gui_scroll_controller::~gui_scroll_controller() {
    // The bars hold the scroller's provider side: they go first.
    for (size_t i = m_children.size(); i-- > 1;) delete m_children[i];
}

// By fixed child index, or null when that child is missing or not a scrollbar.
gui_scrollbar* gui_scroll_controller::horizontal_bar() const {
    return m_children.size() > 1 ? dynamic_cast<gui_scrollbar*>(m_children[1]) : nullptr;
}

gui_scrollbar* gui_scroll_controller::vertical_bar() const {
    return m_children.size() > 2 ? dynamic_cast<gui_scrollbar*>(m_children[2]) : nullptr;
}

// A bar strip is reserved only when its axis is on and the scroller does not fit: the horizontal
// one when the viewport is narrower than the scroller's minimum width, the vertical one when the
// height is below the scroller's minimum height at the width left after a full vertical strip.
// Example: viewport 0..200 by 0..100, strips 15: scroller {0,15,185,100}, horizontal bar
// {0,0,185,15}, vertical bar {185,15,200,100}; the bottom-right 15x15 square goes to no child.
void gui_scroll_controller::content_rect(const gui_rect& viewport, int child, gui_rect& out) {
    gui_scrollbar* hbar = horizontal_bar();
    gui_scrollbar* vbar = vertical_bar();
    // Each strip's thickness is the bar's own minimum size across its axis.
    int hb = hbar ? hbar->get_min_height(hbar->get_min_width()) : 0;
    int vb = vbar ? vbar->get_min_width() : 0;
    const int w = width_of(viewport), h = height_of(viewport);
    if (!(m_horizontal && m_scroller && w < m_scroller->get_min_width())) hb = 0;
    if (!(m_vertical && m_scroller && h < m_scroller->get_min_height(w - vb))) vb = 0;
    const gui_rect& v = viewport;
    switch (child) {
        case 0: out = {v.left, v.bottom + hb, v.right - vb, v.top}; break;
        case 1: out = {v.left, v.bottom, v.right - vb, v.bottom + hb}; break;
        case 2: out = {v.right - vb, v.bottom + hb, v.right, v.top}; break;
        default: out = {v.left, v.bottom, v.left, v.bottom}; break;
    }
    // A viewport thinner than the strips would give negative sizes; these clamp them to zero.
    out.right = std::max(out.right, out.left);
    out.top = std::max(out.top, out.bottom);
}

// The vertical strip is added only when that axis is on.
void gui_scroll_controller::min_width(int& out) {
    out = m_scroller ? m_scroller->get_min_width() : 0;
    if (m_vertical)
        if (gui_scrollbar* vbar = vertical_bar()) out += vbar->get_min_width();
}

// The width argument is unused: the scroller is measured at its own minimum width, plus the
// horizontal strip when that axis is on.
void gui_scroll_controller::min_height_for_width(int, int& out) {
    out = m_scroller ? m_scroller->get_min_height(m_scroller->get_min_width()) : 0;
    if (m_horizontal)
        if (gui_scrollbar* hbar = horizontal_bar()) out += hbar->m_thickness;
}

void gui_scroll_controller::draw(OGL_draw_list&, const gui_rect& bounds, const gui_rect&) {
    // With one axis off, one strip is always zero and no corner square is left, so nothing is
    // drawn; otherwise the corner image covers the whole bounds.
    if (!(m_horizontal && m_vertical)) return;
    const gui_nine_slice_request q{bounds.left, bounds.bottom, bounds.right, bounds.top, 0, 0, 1, 1, 2, 0, 0};
    gui_draw_nine_slice_ex((*m_skin)[gui_skin::scrollbar_corner], q, image_color, 1.0f);
}
