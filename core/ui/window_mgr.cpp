/*
 * Owns the platform windows and offscreen render windows and places all of them in one UI
 * coordinate space. Each kestrion_window wraps a platform window whose callbacks route to
 * installed hooks; the first one created is the main window, and later ones share its context.
 * WMG_relayout runs after creations, removals and mode, bound or size changes, lining the
 * rectangles up from the origin and dividing by the UI scale; the lookup functions then map UI
 * points and rectangles to windows and back to desktop pixels. A map holds each window's view
 * settings, and a module pointer tracks which window's context is current.
 */
#include "core/ui/window_mgr.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "core/ui/MACIBM_gl.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_picture.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/cmnd.h"
#include "core/utils/alert.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"

namespace {

// The registries are function-local statics built on first use, so they do not depend on the order
// of static initialisation.
std::vector<kestrion_window*>& window_list() {
    static std::vector<kestrion_window*> v;
    return v;
}
std::vector<offscreen_window*>& offscreen_list() {
    static std::vector<offscreen_window*> v;
    return v;
}
// View settings keyed by window; entries are added at creation, by WMG_set_view_settings and on
// demand in WMG_current_view_settings.
std::map<kestrion_window*, window_view_settings>& view_map() {
    static std::map<kestrion_window*, window_view_settings> m;
    return m;
}
// The window whose context was made current last; null after a swap that does not return to main,
// or once that window is destroyed.
kestrion_window* current_window = nullptr;

kestrion_window* self(void* ud) { return static_cast<kestrion_window*>(ud); }

// Each callback runs the matching hook when one is installed; the user data is the kestrion_window
// set in its constructor.
void cb_mouse_down(void* ud, int x, int y, int r) {
    if (MACIBM_hooks().mouse_down) MACIBM_hooks().mouse_down(ud, x, y, r);
    else MACIBM_mouse_to_ui(self(ud)->m_platform, self(ud), &x, &y);
}
void cb_mouse_up(void* ud, int x, int y, int r) {
    if (MACIBM_hooks().mouse_up) MACIBM_hooks().mouse_up(ud, x, y, r);
    else MACIBM_mouse_to_ui(self(ud)->m_platform, self(ud), &x, &y);
}
// The routing keeps the last pointer position itself: a move it ignores changes nothing.
void cb_mouse_move(void* ud, int x, int y) {
    if (MACIBM_hooks().mouse_move) return MACIBM_hooks().mouse_move(ud, x, y);
    self(ud)->m_last_pointer[0] = x;
    self(ud)->m_last_pointer[1] = y;
    MACIBM_mouse_to_ui(self(ud)->m_platform, self(ud), &x, &y);
}
void cb_wheel(void* ud, int x, int y, int axis, int clicks) {
    if (MACIBM_hooks().wheel) MACIBM_hooks().wheel(ud, x, y, axis, clicks);
}
void cb_draw(void* ud) {
    if (MACIBM_hooks().refresh_screen_mode) MACIBM_hooks().refresh_screen_mode(ud);
}
void cb_reshape(void* ud, int l, int t, int w, int h) { self(ud)->on_reshape(l, t, w, h); }
void cb_spare(void*) {}
void cb_deactivate(void*) { cmnd_release_all(); }
// Until the input routing installs its handlers, keys go straight to the bindings.
void cb_key_down(void* ud, int c, int k, int f) {
    if (MACIBM_hooks().key_down) MACIBM_hooks().key_down(ud, c, k, f);
    else get_key_bindings().cmnd_key_press(k, f);
}
void cb_key_up(void* ud, int c, int k, int f) {
    if (MACIBM_hooks().key_up) MACIBM_hooks().key_up(ud, c, k, f);
    else get_key_bindings().cmnd_key_press(k, f);
}
void cb_close(void* ud) { self(ud)->on_close(); }

// Strict comparisons: rectangles that share only an edge do not overlap.
bool overlaps(const gui_rect& a, const gui_rect& b) {
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

// Half-open on the right and top, so a point on a shared edge belongs to one window only.
bool contains(const gui_rect& r, float x, float y) {
    return x >= r.left && x < r.right && y >= r.bottom && y < r.top;
}

// The area of the intersection: 0 when the rectangles share only an edge, -1 when they are apart.
// Example: {0,0,10,10} and {10,0,20,10} give width 0 and so 0; callers start their best at 0, so
// such a touch never wins.
long long touch_area(const gui_rect& a, const gui_rect& b) {
    long long w = std::min(a.right, b.right) - std::max(a.left, b.left);
    long long h = std::min(a.top, b.top) - std::max(a.bottom, b.bottom);
    if (w < 0 || h < 0) return -1;  // not touching
    return w * h;
}

// While first is set, r replaces acc; later rectangles widen acc to the bounding box of all of
// them.
void grow(gui_rect& acc, const gui_rect& r, bool& first) {
    if (first) {
        acc = r;
        first = false;
        return;
    }
    acc.left = std::min(acc.left, r.left);
    acc.bottom = std::min(acc.bottom, r.bottom);
    acc.right = std::max(acc.right, r.right);
    acc.top = std::max(acc.top, r.top);
}

// Returns without touching GL until the function table has Enable loaded.
void set_fixed_gl_state() {
    const MACIBM_gl_table& gl = MACIBM_gl();
    if (!gl.Enable) return;
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    const GLfloat black[4] = {0, 0, 0, 0};
    gl.LightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    gl.AlphaFunc(GL_GREATER, 0.0f);
    gl.ShadeModel(GL_SMOOTH);
    gl.Enable(GL_COLOR_MATERIAL);
    gl.ColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    gl.Fogi(GL_FOG_MODE, GL_LINEAR);
    gl.Hint(GL_FOG_HINT, GL_FASTEST);
    gl.Enable(GL_DITHER);
    gl.Disable(GL_COLOR_LOGIC_OP);
    gl.LightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.DepthFunc(GL_LEQUAL);
    gl.FrontFace(GL_CW);
    gl.Enable(GL_CULL_FACE);
    gl.CullFace(GL_BACK);
    gl.Disable(GL_STENCIL_TEST);
    gl.Disable(GL_TEXTURE_1D);
    gl.Disable(GL_NORMALIZE);
    gl.Disable(GL_SCISSOR_TEST);
    if (MACIBM_multisample_level() != 0) gl.Enable(GL_MULTISAMPLE);
    // Depth writes start switched off; code that needs them has to turn them on.
    gl.DepthMask(GL_FALSE);
    // Seamless cube-map filtering is enabled only when the extension string contains its name.
    const char* ext = reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS));
    if (ext && std::strstr(ext, "GL_ARB_seamless_cube_map")) gl.Enable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // Drains the error queue so errors raised by this setup do not show up in a later glGetError
    // check.
    while (gl.GetError() != GL_NO_ERROR) {
    }
}

// Switches the platform context, the hooks' context record and the screen's window size to w, then
// resets the 2D state; the 2D setup hook is skipped for hidden windows.
void make_current_unchecked(kestrion_window* w) {
    MACIBM_make_current(w->m_platform);
    if (MACIBM_hooks().set_context) MACIBM_hooks().set_context(w->m_context_record);
    MACIBM_screen().window_width = w->m_client_width;
    MACIBM_screen().window_height = w->m_client_height;
    if (MACIBM_hooks().setup_2d_view) MACIBM_hooks().setup_2d_view();
    if (MACIBM_hooks().reset_2d_state) MACIBM_hooks().reset_2d_state();
    if (!w->m_hidden && MACIBM_hooks().setup_2d) MACIBM_hooks().setup_2d();
    current_window = w;
}

}  // namespace

// "reno/diff_FOV" is bound to the default record's field.
tunable_var tv_reno_diff_fov("reno/diff_FOV", &WMG_default_view_settings().diff_FOV, 5);

// The grids are sized at construction from the default dimensions.
window_view_settings::window_view_settings() { size_grids(); }

// Clamps both dimensions to wmgr_max_grid_dim, then takes for each the smallest step s of at least
// 2 with d*s+1 at least 100, giving d*s+1 points. Examples: d 4 gives step 25 and 101 points, d 50
// gives step 2 and 101, d 1 gives step 99 and 100; d 0 or less gives no points and step 1. Both
// grids are refilled with zeros, so existing offsets are lost.
void window_view_settings::size_grids() {
    grid_os_drag_dim_i = std::min(grid_os_drag_dim_i, wmgr_max_grid_dim);
    grid_os_drag_dim_j = std::min(grid_os_drag_dim_j, wmgr_max_grid_dim);
    auto sized = [](int d, int& step) {
        if (d <= 0) {
            step = 1;
            return 0;
        }
        int s = 2;
        while (d * s + 1 < 100) ++s;
        step = s;
        return d * s + 1;
    };
    grid_rows = sized(grid_os_drag_dim_i, grid_step_i);
    grid_cols = sized(grid_os_drag_dim_j, grid_step_j);
    grid_os_x.assign(grid_rows, std::vector<float>(grid_cols, 0.0f));
    grid_os_y.assign(grid_rows, std::vector<float>(grid_cols, 0.0f));
}

// With members left unset, offscreen windows get no render target and their resize and release
// steps are skipped.
WMG_render_target_hooks& WMG_get_render_target_hooks() {
    static WMG_render_target_hooks h;
    return h;
}

// The callbacks' user data is this object, so it must stay at its address; WMG_create_window
// allocates it on the heap.
kestrion_window::kestrion_window(int index, const MACIBM_rect& windowed, int monitor, const MACIBM_rect& arbitrary,
                                 int mode, int usage, int min_w, int min_h, int max_w, int max_h, bool resizable,
                                 kestrion_window* share, const char* title)
    : m_index(index), m_windowed_bounds(windowed), m_monitor(monitor), m_arbitrary_bounds(arbitrary), m_mode(mode),
      m_usage(usage) {
    m_callbacks.user_data = this;
    m_callbacks.mouse_down = cb_mouse_down;
    m_callbacks.mouse_up = cb_mouse_up;
    m_callbacks.mouse_move = cb_mouse_move;
    m_callbacks.wheel = cb_wheel;
    m_callbacks.draw = cb_draw;
    m_callbacks.reshape = cb_reshape;
    m_callbacks.spare = cb_spare;
    m_callbacks.deactivate = cb_deactivate;
    m_callbacks.key_down = cb_key_down;
    m_callbacks.key_up = cb_key_up;
    m_callbacks.close = cb_close;

    int x = 0, y = 0, w = 0, h = 0;
    // The initial rectangle depends on the mode: the windowed bounds, the monitor's desktop area
    // or the arbitrary bounds.
    if (mode == wmgr_mode_window) {
        x = windowed.left, y = windowed.top, w = windowed.right - windowed.left, h = windowed.bottom - windowed.top;
    } else if (mode == wmgr_mode_fullscreen) {
        MACIBM_monitor_mode(monitor, &x, &y, &w, &h, nullptr, nullptr);
        // Full screen is the monitor's size, even on a monitor below the minimum.
        min_w = std::min(min_w, w);
        min_h = std::min(min_h, h);
    } else {
        x = arbitrary.left, y = arbitrary.top, w = arbitrary.right - arbitrary.left, h = arbitrary.bottom - arbitrary.top;
    }
    m_client_width = w;
    m_client_height = h;
    // Only window mode keeps a caption, resizable or not; the other modes use a popup.
    int platform_mode = mode == wmgr_mode_window ? (resizable ? MACIBM_mode_resizable : MACIBM_mode_caption)
                                                  : MACIBM_mode_popup;
    m_platform = MACIBM_create_window(x, y, w, h, min_w, min_h, max_w, max_h, platform_mode,
                                      share ? share->m_platform : nullptr, title);
    // On failure, after the fatal alert, the object stays out of the window list with a null
    // platform.
    if (!m_platform) {
        log_printf(log_error, "WMG", "The window could not be created: %s", MACIBM_last_window_error());
        MACIBM_alert("Kestrion could not set up the graphics system. This could be because your monitor resolution is "
                     "not at least 1280x768.",
                     "Or, it could be that your computer doesn't meet the system requirements, or you do not have "
                     "OpenGL drivers, or you entered a bad resolution in Kestrion.",
                     "You need at least 1GB of RAM, 256MB of VRAM, and OpenGL drivers for your video card.",
                     "You can try launching Kestrion again, since it has now been set to default resolution.",
                     alert_fatal, "core/ui/window_mgr", 1145);
        return;
    }
    MACIBM_set_window_callbacks(m_platform, &m_callbacks);
    MACIBM_set_swap_interval(m_platform, 1);
    // The client rectangle the platform reports becomes the bounds of the current mode and the
    // client size, whatever was requested.
    MACIBM_rect real;
    MACIBM_get_client_rect(m_platform, real);
    if (mode == wmgr_mode_window) m_windowed_bounds = real;
    else if (mode == wmgr_mode_arbitrary) m_arbitrary_bounds = real;
    m_client_width = real.right - real.left;
    m_client_height = real.bottom - real.top;
    // Only the main window, index 0, sets the screen size and runs init_extensions, and it does so
    // before the fixed GL state is applied.
    if (index == 0) {
        MACIBM_screen().window_width = m_client_width;
        MACIBM_screen().window_height = m_client_height;
        if (MACIBM_hooks().init_extensions) MACIBM_hooks().init_extensions();
    }
    set_fixed_gl_state();
    // The main window creates the main context; any other gets its own context record, made
    // current on the hooks' side and handed back by the destructor.
    if (index == 0) {
        if (MACIBM_hooks().create_main_context) MACIBM_hooks().create_main_context();
    } else if (MACIBM_hooks().create_window_context) {
        m_context_record = MACIBM_hooks().create_window_context();
        if (MACIBM_hooks().set_context) MACIBM_hooks().set_context(m_context_record);
    }
    const MACIBM_gl_table& gl = MACIBM_gl();
    if (gl.EnableVertexAttribArray) gl.EnableVertexAttribArray(0);
    if (gl.Enable) gl.Enable(GL_FRAMEBUFFER_SRGB);
    if (gl.GenQueries) {
        GLuint queries[12];
        gl.GenQueries(12, queries);
    }
    // Leftover GL errors from this setup are drained when GetError is loaded.
    if (gl.GetError)
        while (gl.GetError() != GL_NO_ERROR) {
        }
    // Only a window that was created is registered and laid out.
    window_list().push_back(this);
    WMG_relayout();
}

// The main window's context record is not released here; other windows return theirs through
// destroy_window_context. Unregistering and relayout close the gap the window leaves.
kestrion_window::~kestrion_window() {
    if (m_platform) MACIBM_destroy_window(m_platform);
    if (m_index != 0 && m_context_record && MACIBM_hooks().destroy_window_context)
        MACIBM_hooks().destroy_window_context(m_context_record);
    auto& l = window_list();
    auto it = std::find(l.begin(), l.end(), this);
    if (it != l.end()) l.erase(it);
    if (current_window == this) current_window = nullptr;
    WMG_relayout();
}

// The monitor's desktop area as a rectangle built from its origin and size.
MACIBM_rect kestrion_window::monitor_rect() const {
    int x = 0, y = 0, w = 0, h = 0;
    MACIBM_monitor_mode(m_monitor, &x, &y, &w, &h, nullptr, nullptr);
    return {x, y, x + w, y + h};
}

void kestrion_window::move_platform_to(const MACIBM_rect& r) {
    if (m_platform) MACIBM_set_client_rect(m_platform, r);
}

// The style change can trigger a reshape, and on_reshape overwrites the windowed bounds while in
// window mode; saving and restoring keeps the bounds held before.
void kestrion_window::change_style(int platform_mode) {
    MACIBM_rect saved = m_windowed_bounds;
    if (m_platform) MACIBM_set_window_style(m_platform, platform_mode);
    m_windowed_bounds = saved;
}

// The rectangle is stored in any mode but moves the platform window only in window mode, so it can
// be prepared for a later switch; set_arbitrary_bounds follows the same rule for arbitrary mode.
void kestrion_window::set_window_bounds(const MACIBM_rect& r) {
    if (r == m_windowed_bounds) return;
    m_windowed_bounds = r;
    if (m_mode == wmgr_mode_window) {
        move_platform_to(r);
        WMG_relayout();
    }
}

void kestrion_window::set_arbitrary_bounds(const MACIBM_rect& r) {
    if (r == m_arbitrary_bounds) return;
    m_arbitrary_bounds = r;
    if (m_mode == wmgr_mode_arbitrary) {
        move_platform_to(r);
        WMG_relayout();
    }
}

// Passing -1 keeps the monitor but, in full screen, fits the window to it again.
void kestrion_window::set_monitor(int m) {
    if (m == m_monitor) return;
    if (m != -1) m_monitor = m;
    if (m_mode == wmgr_mode_fullscreen) {
        move_platform_to(monitor_rect());
        WMG_relayout();
    }
}

// force 1 reapplies the current mode. Pending GL work is flushed before the style changes, then
// the platform window moves to the rectangle of the new mode.
void kestrion_window::set_mode(int mode, int force) {
    if (mode == m_mode && force != 1) return;
    if (MACIBM_gl().Flush) MACIBM_gl().Flush();
    change_style(mode == wmgr_mode_window ? MACIBM_mode_caption : MACIBM_mode_popup);
    m_mode = mode;
    MACIBM_rect target;
    if (mode == wmgr_mode_arbitrary) {
        target = m_arbitrary_bounds;
    } else if (mode == wmgr_mode_fullscreen) {
        target = monitor_rect();
    } else {
        int x = 0, y = 0, w = 0, h = 0;
        MACIBM_monitor_mode(m_monitor, &x, &y, &w, &h, nullptr, nullptr);
        const MACIBM_rect& b = m_windowed_bounds;
        if (b.left == x && b.top == y && b.right == w && b.bottom == h)
            m_windowed_bounds = {b.left + 40, b.top + 40, b.right - 40, b.bottom - 40};
        target = m_windowed_bounds;
    }
    move_platform_to(target);
    WMG_relayout();
}

void kestrion_window::set_close_callback(kestrion_window_close_fn fn, void* data) {
    m_close_fn = fn;
    m_close_data = data;
}

// Either out pointer may be null.
void kestrion_window::owner_and_hidden(void** owner, int* hidden) const {
    if (owner) *owner = m_owner;
    if (hidden) *hidden = m_hidden;
}

// Window-mode moves are recorded even when the size stays the same; only a new size updates the
// client size, resizes through MACIBM_reshape (main window only) and relayouts.
void kestrion_window::on_reshape(int x, int y, int width, int height) {
    if (m_mode == wmgr_mode_window) m_windowed_bounds = {x, y, x + width, y + height};
    if (width == m_client_width && height == m_client_height) return;
    m_client_width = width;
    m_client_height = height;
    if (m_index == 0) MACIBM_reshape(width, height);
    WMG_relayout();
}

// Closing runs the installed callback with the window, its data and two null arguments; with none
// installed nothing happens.
void kestrion_window::on_close() {
    if (m_close_fn) m_close_fn(this, m_close_data, nullptr, nullptr);
}

// The new window is the main one (index 0, no shared context) only when the list is empty; later
// windows get index -1 and share the main window's context.
kestrion_window* WMG_create_window(int mode, int usage, const MACIBM_rect& r, int monitor, void* owner, int hidden,
                                   int min_w, int min_h, int max_w, int max_h, bool resizable, const char* title) {
    kestrion_window* previous = current_window;
    if (previous && MACIBM_hooks().reset_2d_state) MACIBM_hooks().reset_2d_state();
    const bool first = window_list().empty();
    auto* w = new kestrion_window(first ? 0 : -1, r, monitor, r, mode, usage, min_w, min_h, max_w, max_h, resizable,
                                  first ? nullptr : window_list().front(), title);
    // Owner and hidden are set after the constructor's relayout, so the layout runs again to move
    // a hidden window aside.
    w->m_owner = owner;
    w->m_hidden = hidden;
    WMG_relayout();
    // Creating a window leaves the previously current window current; when there was none, the new
    // window becomes current.
    if (previous) {
        if (MACIBM_hooks().reset_2d_state) MACIBM_hooks().reset_2d_state();
        make_current_unchecked(previous);
    } else {
        current_window = w;
    }
    // A new window starts from the main window's view settings when it has some, otherwise from
    // the defaults.
    auto& m = view_map();
    window_view_settings copy = WMG_default_view_settings();
    if (!m.empty() && !window_list().empty() && m.count(window_list().front())) copy = m[window_list().front()];
    m[w] = copy;
    return w;
}

int WMG_window_count() { return static_cast<int>(window_list().size()); }
kestrion_window* WMG_window_at(int index) { return window_list()[index]; }
// WMG_main_window needs at least one window; the _object variant returns null when there are none.
kestrion_window* WMG_main_window() { return window_list().front(); }
kestrion_window* WMG_main_window_object() { return window_list().empty() ? nullptr : window_list().front(); }
kestrion_window* WMG_current_window() { return current_window; }

// reset_first resets the 2D state of the outgoing context before the switch.
void WMG_make_current(kestrion_window* w, bool reset_first) {
    if (reset_first && MACIBM_hooks().reset_2d_state) MACIBM_hooks().reset_2d_state();
    make_current_unchecked(w);
}

// After the swap either the main window is current again or no window is current.
void WMG_swap(kestrion_window* w, bool return_to_main) {
    if (MACIBM_hooks().reset_2d_state) MACIBM_hooks().reset_2d_state();
    MACIBM_swap_buffers(w->m_platform);
    if (MACIBM_hooks().recycle_streams) MACIBM_hooks().recycle_streams();
    if (return_to_main) make_current_unchecked(WMG_main_window());
    else current_window = nullptr;
}

MACIBM_window* WMG_current_platform_window() { return current_window ? current_window->m_platform : nullptr; }

// The main window itself is never deleted: it takes the settings of the first visible other
// window, which is deleted instead; with no visible other window nothing happens. Any other window
// is put back in window mode before deletion.
void WMG_destroy_window(kestrion_window* w) {
    auto& l = window_list();
    if (!l.empty() && w == l.front()) {
        kestrion_window* v = nullptr;
        for (size_t i = 1; i < l.size() && !v; ++i)
            if (l[i]->m_hidden == 0) v = l[i];
        if (!v) return;
        WMG_copy_window_settings(w, v);
        delete v;
        return;
    }
    if (w->m_mode != wmgr_mode_window) w->set_mode(wmgr_mode_window, 0);
    delete w;
}

// Windowed windows start at the origin with their client size, hidden ones moved to x 100000;
// full-screen ones use the platform client rectangle and arbitrary ones their bounds. A rectangle
// that overlaps an earlier one moves right of the rightmost edge so far, from y 0. Example: two
// 800 by 600 windowed windows get 0 to 800 and 800 to 1600.
void WMG_relayout() {
    MACIBM_invalidate_picture();
    std::vector<gui_rect> placed;
    int right_edge = 0;
    for (kestrion_window* w : window_list()) {
        gui_rect r;
        if (w->m_mode == wmgr_mode_window) {
            r = {0, 0, w->m_windowed_bounds.right - w->m_windowed_bounds.left,
                 w->m_windowed_bounds.bottom - w->m_windowed_bounds.top};
            if (w->m_hidden) {
                r.right += 100000 - r.left;
                r.left = 100000;
            }
        } else if (w->m_mode == wmgr_mode_fullscreen) {
            MACIBM_rect c{0, 0, w->m_client_width, w->m_client_height};
            if (w->m_platform) MACIBM_get_client_rect(w->m_platform, c);
            r = {c.left, c.top, c.right, c.bottom};
        } else {
            r = {w->m_arbitrary_bounds.left, w->m_arbitrary_bounds.top, w->m_arbitrary_bounds.right,
                 w->m_arbitrary_bounds.bottom};
        }
        for (const gui_rect& p : placed) {
            if (overlaps(r, p)) {
                int width = r.right - r.left, height = r.top - r.bottom;
                r = {right_edge, 0, right_edge + width, height};
                break;
            }
        }
        right_edge = std::max(right_edge, r.right);
        placed.push_back(r);
        w->m_ui_bounds = r;
    }
    // Offscreen windows follow in a row after the rightmost window edge, from y 0.
    for (offscreen_window* o : offscreen_list()) {
        o->ui_bounds = {right_edge, 0, right_edge + o->width, o->height};
        right_edge += o->width;
    }
    // All rectangles are finally divided by the UI scale and truncated; at scale 2, 800 to 1600 by
    // 600 becomes 400 to 800 by 300.
    const float s = MACIBM_ui_scale();
    auto scale = [s](gui_rect& r) {
        r.left = static_cast<int>(r.left / s);
        r.bottom = static_cast<int>(r.bottom / s);
        r.right = static_cast<int>(r.right / s);
        r.top = static_cast<int>(r.top / s);
    };
    for (kestrion_window* w : window_list()) scale(w->m_ui_bounds);
    for (offscreen_window* o : offscreen_list()) scale(o->ui_bounds);
}

window_view_settings& WMG_default_view_settings() {
    static window_view_settings d;
    return d;
}

// With no current window the defaults themselves are returned, so edits change them; a window
// without an entry gets a copy of the defaults.
window_view_settings& WMG_current_view_settings() {
    if (!current_window) return WMG_default_view_settings();
    auto& m = view_map();
    auto it = m.find(current_window);
    if (it == m.end()) it = m.emplace(current_window, WMG_default_view_settings()).first;
    return it->second;
}

void WMG_set_view_settings(kestrion_window* w, const window_view_settings& s) { view_map()[w] = s; }

void WMG_window_bounds(kestrion_window* w, gui_rect& out) { out = w->m_ui_bounds; }

// The mode is applied first, so the bound and monitor setters that follow move d only for the mode
// it now has. View settings are copied only when s has an entry.
void WMG_copy_window_settings(kestrion_window* d, kestrion_window* s) {
    d->m_usage = s->m_usage;
    d->m_owner = s->m_owner;
    d->m_hidden = s->m_hidden;
    d->set_mode(s->m_mode, 0);
    d->set_window_bounds(s->m_windowed_bounds);
    d->set_monitor(s->m_monitor);
    d->set_arbitrary_bounds(s->m_arbitrary_bounds);
    d->m_close_fn = s->m_close_fn;
    d->m_close_data = s->m_close_data;
    auto& m = view_map();
    if (m.count(s)) m[d] = m[s];
}

// Platform windows are searched before offscreen ones and the first containing rectangle wins;
// bounds is written only on a hit.
WMG_window_pair WMG_window_at_point(float x, float y, gui_rect* bounds) {
    for (kestrion_window* w : window_list())
        if (contains(w->m_ui_bounds, x, y)) {
            if (bounds) *bounds = w->m_ui_bounds;
            return {w, nullptr};
        }
    for (offscreen_window* o : offscreen_list())
        if (contains(o->ui_bounds, x, y)) {
            if (bounds) *bounds = o->ui_bounds;
            return {nullptr, o};
        }
    return {nullptr, nullptr};
}

WMG_window_pair WMG_window_for_rect_center(const gui_rect& r, gui_rect* bounds) {
    return WMG_window_at_point((r.left + r.right) / 2.0f, (r.bottom + r.top) / 2.0f, bounds);
}

// The window under the centre wins; otherwise the rectangle is normalised and the window with the
// largest positive overlap is taken, earlier ones winning ties. Example: with a window at 0,0 to
// 800,600 and an offscreen one at 800,0 to 1200,400, the rectangle 700,500 to 900,700 has its
// centre 800,600 in neither, overlaps the window by 100 by 100 and misses the offscreen one, so
// the window is chosen.
WMG_window_pair WMG_window_for_rect(const gui_rect& r, gui_rect* bounds) {
    WMG_window_pair p = WMG_window_for_rect_center(r, bounds);
    if (p.first || p.second) return p;
    gui_rect o{std::min(r.left, r.right), std::min(r.bottom, r.top), std::max(r.left, r.right),
               std::max(r.bottom, r.top)};
    long long best = 0;
    WMG_window_pair found{nullptr, nullptr};
    gui_rect fb;
    for (kestrion_window* w : window_list()) {
        long long a = touch_area(o, w->m_ui_bounds);
        if (a > best) best = a, found = {w, nullptr}, fb = w->m_ui_bounds;
    }
    for (offscreen_window* ow : offscreen_list()) {
        long long a = touch_area(o, ow->ui_bounds);
        if (a > best) best = a, found = {nullptr, ow}, fb = ow->ui_bounds;
    }
    if ((found.first || found.second) && bounds) *bounds = fb;
    return found;
}

// The first full-screen window on that monitor; false, and out unchanged, when there is none.
bool WMG_fullscreen_bounds(int monitor, gui_rect& out) {
    for (kestrion_window* w : window_list())
        if (w->m_mode == wmgr_mode_fullscreen && w->m_monitor == monitor) {
            out = w->m_ui_bounds;
            return true;
        }
    return false;
}

// The union of the main window, even when hidden, and every visible other window; out is unchanged
// when there are no windows.
void WMG_visible_bounds(gui_rect& out) {
    bool first = true;
    for (size_t i = 0; i < window_list().size(); ++i)
        if (i == 0 || !window_list()[i]->m_hidden) grow(out, window_list()[i]->m_ui_bounds, first);
}

// The union of all windows, hidden ones included, and every offscreen window.
void WMG_all_bounds(gui_rect& out) {
    bool first = true;
    for (kestrion_window* w : window_list()) grow(out, w->m_ui_bounds, first);
    for (offscreen_window* o : offscreen_list()) grow(out, o->ui_bounds, first);
}

// Picks the platform window with the largest overlap and maps the rectangle linearly from its UI
// bounds onto its desktop area, clamped to that area; the UI bottom maps to the desktop bottom.
// Example: UI bounds 0,0 to 400,300 over desktop 100,100 to 900,700 send x 200 to 500 and UI top
// 300 to desktop top 100. Returns false, out unchanged, when no window overlaps.
bool WMG_map_rect_to_window(const gui_rect& r, MACIBM_rect& out) {
    kestrion_window* best_w = nullptr;
    long long best = 0;
    for (kestrion_window* w : window_list()) {
        long long a = touch_area(r, w->m_ui_bounds);
        if (a > best) best = a, best_w = w;
    }
    if (!best_w) return false;
    MACIBM_rect D;
    if (best_w->m_mode == wmgr_mode_window) D = best_w->m_windowed_bounds;
    else if (best_w->m_mode == wmgr_mode_arbitrary) D = best_w->m_arbitrary_bounds;
    else {
        int x = 0, y = 0, w = 0, h = 0;
        MACIBM_monitor_mode(best_w->m_monitor, &x, &y, &w, &h, nullptr, nullptr);
        D = {x, y, x + w, y + h};
    }
    const gui_rect& B = best_w->m_ui_bounds;
    auto clampi = [](double v, int a, int b) {
        double lo = std::min(a, b), hi = std::max(a, b);
        return static_cast<int>(std::clamp(v, lo, hi));
    };
    auto mx = [&](int x) {
        // A zero-width UI rectangle maps every x to the desktop centre instead of dividing by
        // zero; the same holds for zero height below.
        if (B.right == B.left) return (D.left + D.right) / 2;
        return clampi(D.left + (double)(x - B.left) * (D.right - D.left) / (B.right - B.left), D.left, D.right);
    };
    auto my = [&](int y) {
        if (B.top == B.bottom) return (D.top + D.bottom) / 2;
        return clampi(D.bottom + (double)(y - B.bottom) * (D.top - D.bottom) / (B.top - B.bottom), D.top, D.bottom);
    };
    out = {mx(r.left), my(r.top), mx(r.right), my(r.bottom)};
    return true;
}

// The name gets the vr- prefix before it reaches the create hook; relayout then places the window
// at the right end of the row.
offscreen_window* WMG_create_offscreen_window(int width, int height, const std::string& name) {
    auto* o = new offscreen_window;
    o->name = "vr-" + name;
    o->width = width;
    o->height = height;
    if (WMG_get_render_target_hooks().create) o->render_target = WMG_get_render_target_hooks().create(width, height, o->name);
    offscreen_list().push_back(o);
    WMG_relayout();
    return o;
}

// The render target is released through the hook only when both exist; relayout then closes the
// gap.
void WMG_remove_offscreen_window(offscreen_window* o) {
    auto& l = offscreen_list();
    l.erase(std::remove(l.begin(), l.end(), o), l.end());
    if (o->render_target && WMG_get_render_target_hooks().release) WMG_get_render_target_hooks().release(o->render_target);
    delete o;
    WMG_relayout();
}

void WMG_offscreen_bounds(offscreen_window* o, gui_rect& out) { out = o->ui_bounds; }

// An unchanged size does nothing; otherwise the render target is resized and the row laid out
// again.
void WMG_set_offscreen_size(offscreen_window* o, int width, int height) {
    if (o->width == width && o->height == height) return;
    o->width = width;
    o->height = height;
    if (o->render_target && WMG_get_render_target_hooks().resize)
        WMG_get_render_target_hooks().resize(o->render_target, width, height);
    WMG_relayout();
}

bool WMG_offscreen_active() { return false; }
offscreen_window* WMG_active_offscreen_window() { return nullptr; }
