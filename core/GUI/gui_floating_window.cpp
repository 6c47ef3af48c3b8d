/*
 * Implements a floating window as a controller that owns a frame widget and hosts a content
 * controller. The controller keeps the content rect m_rect and derives from it the frame rect, the
 * eleven zone rects and the hit zone under a point. set_state moves the window between the
 * desktop, its own platform window (state 4) and an offscreen window (state 5). The frame widget
 * draws the decoration and turns a press, drags and a release on a zone into edge moves, size
 * clamps, a close or a pop-out, calling keep_on_screen and mark_layout after each drag.
 * layout_children then copies m_rect into the frame and content bounds, and fire ends a fade-out
 * through the desktop.
 */
#include "core/GUI/gui_floating_window.h"

#include <algorithm>

#include "core/GUI/gui_desktop.h"
#include "core/GUI/gui_nine_slice.h"
#include "core/GUI/gui_text_styles.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_immediate.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/window_mgr.h"

namespace {

// Offsets of a zone from the frame rect. l and b count from the left and bottom when not negative,
// else from the right and top. r and t count from the left and bottom only when at least 1, so a 0
// there means the right or top edge itself.
struct zone_shape {
    int l, b, r, t;
    bool left, bottom, right, top;  // edges a drag moves
};
// Indexed by zone number, and hit_zone tries the zones in this order. The move handle spans the
// whole frame, so being last it only catches points that no other active zone took.
constexpr zone_shape zones[gui_zone_count] = {
    {10, -21, 22, -9, false, false, false, false},   // close box
    {-27, -23, -10, -6, false, false, false, false}, // pop-out box
    {0, 15, 15, -15, true, false, false, false},     // left edge
    {0, -15, 15, 0, true, false, false, true},       // top-left corner
    {15, -5, -15, 0, false, false, false, true},     // top edge
    {-15, -15, 0, 0, false, false, true, true},      // top-right corner
    {-15, 15, 0, -15, false, false, true, false},    // right edge
    {-15, 0, 0, 15, false, true, true, false},       // bottom-right corner
    {15, 0, -15, 15, false, true, false, false},     // bottom edge
    {0, 0, 15, 15, true, true, false, false},        // bottom-left corner
    {0, 0, 0, 0, true, true, true, true},            // move handle
};

// Edges count as inside, so a point on the line two zones share belongs to whichever is tested
// first.
bool contains_inclusive(const gui_rect& r, float x, float y) {
    return x >= static_cast<float>(r.left) && x <= static_cast<float>(r.right) && y >= static_cast<float>(r.bottom) &&
           y <= static_cast<float>(r.top);
}

// A size outside the limits goes to the nearest one; the minimum wins over the maximum.
int clamp_size(int v, int lo, int hi) { return std::max(std::min(v, hi), lo); }

// Close callback of a pop-out's platform window, and it does nothing while the application quits.
// Otherwise the window first returns to the free state, which destroys the platform window and
// puts the rect at (10,10), and only then does close_click hide it.
void platform_window_closed(kestrion_window*, void* data, void*, void*) {
    auto* w = static_cast<gui_floating_window_controller*>(data);
    if (MACIBM_is_quitting()) return;
    w->set_state(gui_window_free, w->m_state_argument);
    w->close_click();
}

}  // namespace

gui_floating_window_controller::gui_floating_window_controller(gui_floating_window_mgr* manager,
                                                               gui_desktop_widget* desktop,
                                                               gui_widget_controller* content, int layer, int kind)
    : gui_widget_controller("Floating window frame"),
      m_manager(manager),
      m_desktop(desktop),
      m_content(content),
      m_kind(kind),
      m_layer(layer) {
    // The frame becomes the root widget, and the content is added as a child controller with the
    // frame passed along; the destructor undoes that pairing. The 1x1 bounds last until the first
    // layout sets the frame rect.
    m_frame = new gui_floating_window_frame(this);
    set_root_widget(m_frame);
    gui_widget_controller::add_child_controller(this, content, true, m_frame);
    gui_set_bounds(m_frame, {0, 0, 1, 1});
}

gui_floating_window_controller::~gui_floating_window_controller() {
    if (m_platform_window) WMG_destroy_window(m_platform_window);
    m_platform_window = nullptr;
    if (m_offscreen_window) WMG_remove_offscreen_window(m_offscreen_window);
    m_offscreen_window = nullptr;
    // The content belongs to whoever opened the window: it must survive the frame.
    if (m_content) {
        // Only what is still attached here is detached. The content's root widget is unparented
        // only while the frame is its parent, and the content leaves m_children only while this is
        // its parent, so a content moved elsewhere is left alone.
        if (m_content->m_root_widget && m_content->m_root_widget->m_parent == m_frame)
            m_content->m_root_widget->set_parent(nullptr);
        if (m_content->m_parent == this) {
            m_content->m_parent = nullptr;
            m_children.erase(std::remove(m_children.begin(), m_children.end(), m_content), m_children.end());
        }
        m_content = nullptr;
    }
}

// Besides detaching the child, losing the content closes the whole window through the manager when
// the window has a desktop. m_content_gone records this while m_content keeps the pointer.
void gui_floating_window_controller::remove_child(gui_widget_controller* child) {
    if (!child) return;
    child->m_parent = nullptr;
    m_children.erase(std::remove(m_children.begin(), m_children.end(), child), m_children.end());
    if (child != m_content) return;
    m_content_gone = 1;
    if (m_desktop) m_manager->close_window(child, 0);
}

bool gui_floating_window_controller::popped_out() const {
    return m_state == gui_window_popped_out && m_platform_window != nullptr;
}

gui_rect gui_floating_window_controller::frame_rect() const {
    // Only kind 4 has a decoration: 10 px on the left, bottom and right, and 40 px on top, or 10
    // px when popped out. Example: content {100,100,300,200} gives {90,90,310,240}.
    if (m_kind != gui_window_decorated) return m_rect;
    return {m_rect.left - 10, m_rect.bottom - 10, m_rect.right + 10, m_rect.top + (popped_out() ? 10 : 40)};
}

// Zones 0 and 1 need kind 4 and their box flag. Zone 10 needs a non-plain kind, the move flag and
// a window not popped out. Zones 2 to 9 need kind 2 or 4 and the resizable flag. Any other number,
// such as gui_zone_inside, is inactive.
bool gui_floating_window_controller::zone_active(int zone) const {
    switch (zone) {
        case gui_zone_close: return m_kind == gui_window_decorated && (m_flags & gui_window_close_box);
        case gui_zone_popout: return m_kind == gui_window_decorated && (m_flags & gui_window_popout_box);
        case gui_zone_move:
            return m_kind != gui_window_plain && (m_flags & gui_window_move_handle) && !popped_out();
        default:
            return zone > 1 && zone < gui_zone_move &&
                   (m_kind == gui_window_resizing || m_kind == gui_window_decorated) &&
                   (m_flags & gui_window_resizable);
    }
}

gui_rect gui_floating_window_controller::zone_rect(int zone) const {
    // Kind 4 uses the table for every zone, and kind 2 for zones 2 and up. Other kinds, and
    // numbers out of range, get the content rect itself.
    const bool table = m_kind == gui_window_decorated || (m_kind == gui_window_resizing && zone >= 2);
    if (!table || zone < 0 || zone >= gui_zone_count) return m_rect;
    const gui_rect f = frame_rect();
    const zone_shape& z = zones[zone];
    return {z.l >= 0 ? f.left + z.l : f.right + z.l, z.b >= 0 ? f.bottom + z.b : f.top + z.b,
            z.r >= 1 ? f.left + z.r : f.right + z.r, z.t >= 1 ? f.bottom + z.t : f.top + z.t};
}

int gui_floating_window_controller::hit_zone(float x, float y) const {
    for (int z = 0; z < gui_zone_count; ++z)
        if (zone_active(z) && contains_inclusive(zone_rect(z), x, y)) return z;
    return contains_inclusive(m_rect, x, y) ? gui_zone_inside : gui_zone_outside;
}

void gui_floating_window_controller::mark_layout() {
    gui_invalidate(m_frame, gui_dirty_layout);
    if (m_desktop) gui_invalidate(m_desktop, gui_dirty_layout);
}

void gui_floating_window_controller::keep_on_screen(bool fit_position) {
    // A pop-out without a platform window is placed like a free window.
    if (m_state != gui_window_free && !(m_state == gui_window_popped_out && !m_platform_window)) return;
    gui_rect screen;
    // The screen is the one WMG_window_for_rect picks for the frame rect. When it finds none the
    // main window's bounds serve, and with no main window nothing changes.
    WMG_window_pair p = WMG_window_for_rect(frame_rect(), &screen);
    if (!p.first && !p.second) {
        kestrion_window* main = WMG_main_window_object();
        if (!main) return;
        WMG_window_bounds(main, screen);
    }
    const gui_rect before = m_rect;
    const int w = m_rect.right - m_rect.left, h = m_rect.top - m_rect.bottom;
    // k is 1 for a decorated window and adds its 20 px of side borders, or 50 px of bottom border
    // plus top band, to the sizes below.
    const int k = m_kind == gui_window_decorated ? 1 : 0;
    const int screen_w = screen.right - screen.left, screen_h = screen.top - screen.bottom;
    // Only resizable windows are fitted. Width shrinks to the screen less the borders. A window
    // taller than the screen shrinks with its top kept; otherwise it slides down until its top
    // band is under the screen top. Example: screen.top 1000, decorated, m_rect.top 980 gives dy =
    // 1000 - 40 - 980 = -20, so the top becomes 960.
    if (m_flags & gui_window_resizable) {
        if (screen_w < w) m_rect.right = m_rect.left + screen_w - 20 * k;
        if (screen_h < h) {
            m_rect.bottom = m_rect.top - (screen_h - 50 * k);
        } else if (m_rect.top + 40 * k > screen.top) {
            const int dy = screen.top - 40 * k - m_rect.top;
            m_rect.top += dy;
            m_rect.bottom += dy;
        }
    }
    if (fit_position) {
        // The margin is the least of width, height and 50, with width and height measured before
        // any shrink above. The window shifts so at least that much stays on the screen on each
        // axis. Example: w 300 and h 30 give margin 30; with screen.right 1000 and m_rect.left
        // 990, dx = 1000 - 30 - 990 = -20.
        const int margin = std::min({w, h, 50});
        int dx = 0, dy = 0;
        if (m_rect.left > screen.right - margin) dx = screen.right - margin - m_rect.left;
        else if (m_rect.right < screen.left + margin) dx = screen.left + margin - m_rect.right;
        if (m_rect.top < screen.bottom + margin) dy = screen.bottom + margin - m_rect.top;
        else if (m_rect.bottom > screen.top - margin) dy = screen.top - margin - m_rect.bottom;
        m_rect = {m_rect.left + dx, m_rect.bottom + dy, m_rect.right + dx, m_rect.top + dy};
    }
    // Layout is marked only when the rect really moved, so a call that changes nothing marks
    // nothing.
    if (!(m_rect == before)) mark_layout();
}

void gui_floating_window_controller::set_state(int s, int g) {
    // Setting the same state and argument again does nothing, so an existing platform or offscreen
    // window is kept.
    if (s == m_state && g == m_state_argument) return;
    // An offscreen window is never kept across a change: entering state 5 again makes a new one.
    if (m_offscreen_window) {
        WMG_remove_offscreen_window(m_offscreen_window);
        m_offscreen_window = nullptr;
    }
    const int k = m_kind == gui_window_decorated ? 1 : 0;
    // Entering state 4 always makes a new platform window, even when already in state 4 with
    // another argument. First the content rect grows to the minimum size, widening rightward and
    // downward.
    if (s == gui_window_popped_out) {
        if (m_platform_window) {
            WMG_destroy_window(m_platform_window);
            m_platform_window = nullptr;
        }
        if (m_rect.right - m_rect.left < m_min_width) m_rect.right = m_rect.left + m_min_width;
        if (m_rect.top - m_rect.bottom < m_min_height) m_rect.bottom = m_rect.top - m_min_height;
        // The platform window gets the content rect plus the 10 px borders of a decorated window,
        // with no 40 px top band.
        auto platform_rect = [&] {
            return gui_rect{m_rect.left - 10 * k, m_rect.bottom - 10 * k, m_rect.right + 10 * k, m_rect.top + 10 * k};
        };
        MACIBM_rect mapped;
        bool found = WMG_map_rect_to_window(platform_rect(), mapped);
        kestrion_window* main = WMG_main_window_object();
        // When the rect maps to no window, it is pulled to within 200 px inside the main window's
        // bounds on each axis and mapped again. Example: main right 1920 and m_rect.left 1900 give
        // dx = 1920 - 200 - 1900 = -180.
        if (!found && main) {
            gui_rect m;
            WMG_window_bounds(main, m);
            int dx = 0, dy = 0;
            if (m_rect.left > m.right - 200) dx = m.right - 200 - m_rect.left;
            else if (m_rect.right < m.left + 200) dx = m.left + 200 - m_rect.right;
            if (m_rect.top < m.bottom + 200) dy = m.bottom + 200 - m_rect.top;
            else if (m_rect.bottom > m.top - 200) dy = m.top - 200 - m_rect.bottom;
            m_rect = {m_rect.left + dx, m_rect.bottom + dy, m_rect.right + dx, m_rect.top + dy};
            found = WMG_map_rect_to_window(platform_rect(), mapped);
        }
        // Without a mapped rect the state still becomes 4, but with no platform window, so
        // popped_out() stays false and keep_on_screen places the window like a free one. On
        // success the size limits given include the borders, and m_rect is read back from the new
        // window's bounds.
        if (found) {
            m_platform_window = WMG_create_window(
                wmgr_mode_window, wmgr_usage_misc_popout, mapped, 0, this, 0, std::max(0, m_min_width + 20 * k),
                std::max(0, m_min_height + 20 * k), m_max_width + 20 * k, m_max_height + 20 * k,
                (m_flags & gui_window_popout_flag) != 0, m_title.c_str());
            m_platform_window->set_close_callback(platform_window_closed, this);
            WMG_window_bounds(m_platform_window, m_rect);
        }
    } else {
        // Leaving a pop-out keeps the size and moves the rect to (10,10).
        if (m_state == gui_window_popped_out) {
            if (m_platform_window) WMG_destroy_window(m_platform_window);
            m_platform_window = nullptr;
            m_rect = {10, 10, 10 + m_rect.right - m_rect.left, 10 + m_rect.top - m_rect.bottom};
            gui_invalidate(m_frame, gui_dirty_layout);
        }
        // The offscreen window is sized for the whole frame: the content plus, for kind 4, 20 px
        // of side borders and 50 px of bottom border and top band. m_rect is then inset back from
        // its bounds. Example: 200x100 content gives a 220x150 window and a rect from b.left+10 to
        // b.right-10 and b.bottom+10 to b.top-40.
        if (s == gui_window_offscreen) {
            const int w = m_rect.right - m_rect.left, h = m_rect.top - m_rect.bottom;
            m_offscreen_window =
                WMG_create_offscreen_window(w + 20 * k, h + 50 * k, m_content ? m_content->m_name : std::string());
            gui_rect b;
            WMG_offscreen_bounds(m_offscreen_window, b);
            m_rect = {b.left + 10 * k, b.bottom + 10 * k, b.right - 10 * k, b.top - 40 * k};
        }
    }
    m_state = s;
    // Any negative argument is stored as -1.
    m_state_argument = g < 0 ? -1 : g;
    mark_layout();
}

void gui_floating_window_controller::close_click() {
    // Deleting the content goes through delete_later. The fade-out starts only when the window has
    // a desktop and the frame is still visible, so an invisible window is left as it is.
    if ((m_flags & gui_window_close_deletes) && m_content) gui_widget_controller::delete_later(m_content);
    if (m_desktop && gui_effective_visibility(m_frame) > 0.0f)
        m_desktop->fade_out_window(this, gui_fade_plain, 0.0f);
}

// Plain frames set only gui_flag_flush_text; other kinds also stop listing. The timer starts at 0,
// and its fire() ends a fade-out.
gui_floating_window_frame::gui_floating_window_frame(gui_floating_window_controller* window)
    : gui_widget(nullptr, window->m_kind == gui_window_plain ? gui_flag_flush_text
                                                               : gui_flag_flush_text | gui_flag_stops_listing),
      gui_timer(0.0f),
      m_window(window) {}

// The timer is stopped before the frame goes away.
gui_floating_window_frame::~gui_floating_window_frame() { gui_stop_timer(this); }

// A non-plain frame ends every help request with empty text. A plain frame passes the request on.
gui_event_result gui_floating_window_frame::help_text(float, float, std::string& out) {
    if (m_window->m_kind == gui_window_plain) return gui_not_handled;
    out.clear();
    return gui_handled;
}

// Non-plain frames take wheel events; plain ones let them pass.
gui_event_result gui_floating_window_frame::wheel(float, float, int) {
    return m_window->m_kind == gui_window_plain ? gui_not_handled : gui_handled;
}

// True for a non-plain window on a desktop, not popped out, that is not the front window of its
// layer. Such a frame takes every point in its bounds itself, so its content cannot be hit until a
// press raises the window.
bool gui_floating_window_frame::covers_content() const {
    const gui_floating_window_controller* w = m_window;
    if (w->m_kind == gui_window_plain || w->popped_out() || !w->m_desktop) return false;
    return !w->m_desktop->is_front_of_layer(w);
}

int gui_floating_window_frame::collect_at_point(float x, float y, int pointer, int clicks,
                                                std::vector<gui_widget*>& out) {
    // A covering frame reports only itself, for any visible point within its inclusive bounds.
    if (!covers_content()) return gui_widget::collect_at_point(x, y, pointer, clicks, out);
    if (m_visibility <= 0.0f || !contains_inclusive(m_bounds, x, y)) return 0;
    out.push_back(this);
    return 1;
}

gui_widget* gui_floating_window_frame::hit_test(float x, float y, int& cursor) {
    // A covering frame is its own hit target and sets the cursor as its zones do.
    if (!covers_content()) return gui_widget::hit_test(x, y, cursor);
    if (m_visibility <= 0.0f || !contains_inclusive(m_bounds, x, y)) return nullptr;
    cursor_at(x, y, cursor);
    return this;
}

void gui_floating_window_frame::draw(OGL_draw_list& dl, const gui_rect&, const gui_rect&) {
    gui_floating_window_controller* w = m_window;
    // Only a decorated frame on a desktop draws anything, at the alpha the desktop gives this
    // window.
    if (w->m_kind != gui_window_decorated || !w->m_desktop) return;
    const float a = w->m_desktop->window_alpha(w);
    const gui_rect f = w->frame_rect();
    const gui_rect& r = w->m_rect;
    const bool out = w->popped_out();
    // On the desktop the top band is a rounded rect (colour 42) from the content top to the frame
    // top. The body (colour 43) runs from the frame bottom to 10 px above the content top, into
    // that band. The draw list is flushed before each immediate fill so the drawing order is kept.
    if (!out) {
        dl.fill_round_rect({f.left, r.top, f.right, f.top}, 8, 42, a);
        dl.flush();
        OGL_fill_rect(43, a, static_cast<float>(f.left), static_cast<float>(f.bottom),
                      static_cast<float>(f.right - f.left), static_cast<float>(r.top + 10 - f.bottom));
    } else {
        // A pop-out fills the whole frame fully opaque and then returns before the boxes and
        // title.
        dl.flush();
        OGL_fill_rect(43, 1.0f, static_cast<float>(f.left), static_cast<float>(f.bottom),
                      static_cast<float>(f.right - f.left), static_cast<float>(f.top - f.bottom));
    }
    dl.reset_state();
    if (out) return;
    // Draws a box from cell (col,row) of a 3-column, 2-row grid in floating_window.png, only when
    // its flag is set. It is drawn at half alpha while pressed with the pointer still over its
    // zone. The rects given equal zone_rect for zones 0 and 1, so the box drawn is the box hit;
    // change both together.
    auto box = [&](int zone, int flag, const gui_rect& where, int col, int row) {
        if (!(w->m_flags & flag)) return;
        gui_nine_slice_request q;
        q.x0 = where.left, q.y0 = where.bottom, q.x1 = where.right, q.y1 = where.top;
        q.col = col, q.row = row, q.cols = 3, q.rows = 2;
        q.h_mode = q.v_mode = 4;
        const bool held = m_pressed_zone == zone && m_over_pressed_zone == 1;
        gui_draw_nine_slice_ex("floating_window.png", q, 56, held ? a * 0.5f : a);
    };
    box(gui_zone_close, gui_window_close_box, {r.left, r.top + 19, r.left + 12, r.top + 31}, 0, 1);
    box(gui_zone_popout, gui_window_popout_box, {r.right - 17, r.top + 17, r.right, r.top + 34}, 1, 0);
    if (!w->m_title.empty()) {
        gui_text_style style;
        gui_get_text_style(12, &style);
        if (OGL_font* font = style.get_font()) {
            // The baseline is centred between 10 px above the content top and the frame top. The
            // text is centred on the frame's middle and limited to the frame's width.
            const float y = font->centered_baseline(static_cast<float>(r.top + 10), static_cast<float>(f.top));
            gui_draw_styled_text(style, static_cast<float>(f.left + f.right) / 2.0f, y, w->m_title.data(),
                                 w->m_title.data() + w->m_title.size(), 0.0f, static_cast<float>(f.right - f.left),
                                 1, a);
        }
    }
}

gui_event_result gui_floating_window_frame::mouse_down(float x, float y, int, int) {
    gui_floating_window_controller* w = m_window;
    // Presses on plain and popped-out windows are refused. Any other press raises the window, even
    // one that is then not handled.
    if (w->m_kind == gui_window_plain || w->popped_out()) return gui_not_handled;
    if (w->m_desktop) w->m_desktop->raise_window(w);
    m_pressed_zone = w->hit_zone(x, y);
    // The press is taken for any zone or inside point, but an offscreen window takes only its
    // close box. m_pressed_zone keeps the hit even when the press is refused.
    if (m_pressed_zone != gui_zone_outside && (!w->m_offscreen_window || m_pressed_zone == gui_zone_close)) {
        m_press_x = x;
        m_press_y = y;
        m_over_pressed_zone = 1;
        return gui_handled;
    }
    return gui_not_handled;
}

gui_event_result gui_floating_window_frame::mouse_drag(float x, float y, int) {
    gui_floating_window_controller* w = m_window;
    // m_over_pressed_zone chooses the half-alpha box and whether mouse_up acts.
    m_over_pressed_zone = w->hit_zone(x, y) == m_pressed_zone ? 1 : 0;
    // The pointer stays inside the windows; without any there is nothing to keep it in.
    float cx = x, cy = y;
    if (WMG_window_count() > 0) {
        gui_rect v;
        WMG_visible_bounds(v);
        // The pointer is clamped to the visible bounds, inset 10 px on the left, bottom and right
        // but not the top. max keeps the range valid when the bounds are narrower than 20 px.
        const float l = static_cast<float>(v.left + 10), b = static_cast<float>(v.bottom + 10);
        cx = std::clamp(x, l, std::max(l, static_cast<float>(v.right - 10)));
        cy = std::clamp(y, b, std::max(b, static_cast<float>(v.top)));
    }
    // The motion is measured from the last clamped pointer, not from the press, and truncated to
    // whole pixels.
    const int dx = static_cast<int>(cx - m_press_x), dy = static_cast<int>(cy - m_press_y);
    m_press_x = cx;
    m_press_y = cy;
    // A zone moves only the edges its table entry marks; the move handle moves all four, and zones
    // 0 and 1 move none. The size is then clamped, and the edge that was not dragged stays put.
    // Example: min width 100, width 110, left edge dragged by +20: width 90 becomes 100 and left =
    // right - 100.
    if (m_pressed_zone >= 0 && m_pressed_zone < gui_zone_count) {
        const zone_shape& z = zones[m_pressed_zone];
        gui_rect& r = w->m_rect;
        if (z.left) r.left += dx;
        if (z.right) r.right += dx;
        if (z.bottom) r.bottom += dy;
        if (z.top) r.top += dy;
        const int width = r.right - r.left, height = r.top - r.bottom;
        const int cw = clamp_size(width, w->m_min_width, w->m_max_width);
        const int ch = clamp_size(height, w->m_min_height, w->m_max_height);
        if (cw != width) {
            if (z.left) r.left = r.right - cw;
            else r.right = r.left + cw;
        }
        if (ch != height) {
            if (z.bottom) r.bottom = r.top - ch;
            else r.top = r.bottom + ch;
        }
    }
    // Unless the window places freely, each step keeps it on screen without fitting its position.
    if (!(w->m_flags & gui_window_free_placement)) w->keep_on_screen(false);
    w->mark_layout();
    return gui_handled;
}

void gui_floating_window_frame::mouse_up(float x, float y, int pointer) {
    // The release is applied as a last drag, so the final motion counts and m_over_pressed_zone
    // reflects the release point. The pressed zone is cleared before acting, and a box acts only
    // when released over itself.
    mouse_drag(x, y, pointer);
    const int zone = m_pressed_zone;
    const bool over = m_over_pressed_zone == 1;
    m_pressed_zone = gui_zone_outside;
    if (zone == gui_zone_close && over) m_window->close_click();
    else if (zone == gui_zone_popout && over) m_window->set_state(gui_window_popped_out, m_window->m_state_argument);
}

// A cancelled press ends with no close or pop-out.
void gui_floating_window_frame::mouse_cancel(int) { m_pressed_zone = gui_zone_outside; }

gui_event_result gui_floating_window_frame::cursor_at(float x, float y, int& cursor) {
    gui_floating_window_controller* w = m_window;
    // Plain frames leave the cursor to others. Every other frame sets 0 first, so the body and a
    // popped-out window show cursor 0.
    if (w->m_kind == gui_window_plain) return gui_not_handled;
    cursor = 0;
    if (w->popped_out()) return gui_handled;
    // The boxes are tried first, then the edges before the corners. Zones 2 to 9 all give the same
    // handle cursor, and the move zone is not tried.
    for (int z : {0, 1, 2, 6, 8, 4, 7, 9, 5, 3}) {
        const int flag = z == 0 ? gui_window_close_box : z == 1 ? gui_window_popout_box : gui_window_resizable;
        if (!(w->m_flags & flag) || !w->zone_active(z)) continue;
        if (contains_inclusive(w->zone_rect(z), x, y)) {
            cursor = z <= 1 ? gui_cursor_button : gui_cursor_handle;
            break;
        }
    }
    return gui_handled;
}

void gui_floating_window_frame::layout_children() {
    gui_floating_window_controller* w = m_window;
    // The content is the frame's first child widget.
    gui_widget* content = m_children.empty() ? nullptr : m_children.front();
    // With gui_window_content_size the rect takes the content's minimum width, and its minimum
    // height for that width, each clamped to the window's limits, keeping left and top fixed. An
    // offscreen window follows this size, at least 4x4.
    if ((w->m_flags & gui_window_content_size) && content) {
        const int min_w = content->get_min_width();
        const int min_h = content->get_min_height(min_w);
        gui_rect& r = w->m_rect;
        r.right = r.left + clamp_size(min_w, w->m_min_width, w->m_max_width);
        r.bottom = r.top - clamp_size(min_h, w->m_min_height, w->m_max_height);
        if (w->m_state == gui_window_offscreen && w->m_offscreen_window)
            WMG_set_offscreen_size(w->m_offscreen_window, std::max(4, r.right - r.left), std::max(4, r.top - r.bottom));
    }
    // Set directly: the frame is being laid out now and must not mark itself again.
    m_bounds = w->frame_rect();
    // The content fills m_rect.
    if (content) gui_set_bounds(content, w->m_rect);
}

void gui_floating_window_frame::fire() {
    // The timer is stopped, so it fires once, and then the desktop finishes hiding this window.
    gui_stop_timer(this);
    if (m_window->m_desktop) m_window->m_desktop->finish_hide(m_window);
}
