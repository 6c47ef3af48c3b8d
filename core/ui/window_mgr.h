/*
 * Declares the window manager's interface: on-screen windows of type kestrion_window and offscreen
 * windows of type offscreen_window, plus free WMG_ functions that create, find, activate, swap and
 * destroy them. Each on-screen window keeps its windowed and arbitrary rectangles, monitor, mode,
 * usage and a rectangle in the shared UI space, along with pointers to its platform window and
 * context record. The lookup functions map UI points and rectangles to a pair naming an on-screen
 * or an offscreen window. Offscreen windows get their render targets through function pointers
 * that the graphics layer installs in WMG_render_target_hooks.
 */
#pragma once
// The window manager: the application's windows, each a platform window with its
// GL context, a display mode and a rectangle in the one UI coordinate space.
#include <string>
#include <utility>
#include <vector>

#include "core/ui/MACIBM_window.h"
#include "core/ui/gui_rect.h"

// The display modes, kept in m_mode and taken as the mode argument of set_mode and
// WMG_create_window.
enum : int { wmgr_mode_window = 0, wmgr_mode_fullscreen = 1, wmgr_mode_arbitrary = 2 };
// Usage kinds, kept in m_usage and read back through usage().
enum : int {
    wmgr_usage_normal_visuals = 0,
    wmgr_usage_panel_only = 1,
    wmgr_usage_ios = 2,
    wmgr_usage_misc_popout = 3,
};

// The largest drag-grid dimension: a grid's rows and columns stay at most
// 2 x 100 + 1, whatever a layout file asks for.
inline constexpr int wmgr_max_grid_dim = 100;

// Per-window view settings: field of view, view offsets, a drag grid of offsets and edge
// gradients; WMG_set_view_settings hands a copy of one to a window.
struct window_view_settings {
    window_view_settings();
    // Sizes the two grids from the drag dimensions, which it first bounds.
    void size_grids();

    int diff_FOV = 0;
    double FOVx_renopt = 60.0;
    double FOVy_renopt = 35.98;
    double os_x_rat = 0, os_y_rat = 0;
    double off_vrt_deg = 0, off_lat_deg = 0, off_phi_deg = 0;
    int window_2d_off = 0;
    int grid_os_on_test = 0, grid_os_on_render = 0;
    // Both drag dimensions start at 10; size_grids bounds them before it sizes grid_os_x and
    // grid_os_y.
    int grid_os_drag_dim_i = 10, grid_os_drag_dim_j = 10;
    int grid_step_i = 1, grid_step_j = 1, grid_rows = 0, grid_cols = 0;
    int spare_a = -1, spare_b = -1;
    std::vector<std::vector<float>> grid_os_x, grid_os_y;
    int gradient_on = 0;
    float gradient_width_top[2] = {0, 0}, gradient_width_ctr[2] = {0, 0}, gradient_width_bot[2] = {0, 0};
    // Two rows of four alpha stops, each falling from 1.0 to 0.0 by default.
    float gradient_alpha[2][4] = {{1.0f, 0.65f, 0.33f, 0.0f}, {1.0f, 0.65f, 0.33f, 0.0f}};
};

// Forward declaration so that the close callback type can name the class before its definition.
class kestrion_window;
using kestrion_window_close_fn = void (*)(kestrion_window* w, void* data, void*, void*);

// One on-screen window; its data members are public and are read and written by the WMG_
// functions.
class kestrion_window {
public:
    kestrion_window(int index, const MACIBM_rect& windowed, int monitor, const MACIBM_rect& arbitrary, int mode,
                    int usage, int min_w, int min_h, int max_w, int max_h, bool resizable, kestrion_window* share,
                    const char* title);
    virtual ~kestrion_window();
    // Copying is deleted, so windows are handled only through pointers, which is how every WMG_
    // function takes and returns them.
    kestrion_window(const kestrion_window&) = delete;
    kestrion_window& operator=(const kestrion_window&) = delete;

    void set_mode(int mode, int force);
    void set_window_bounds(const MACIBM_rect& r);
    void set_arbitrary_bounds(const MACIBM_rect& r);
    void set_monitor(int m);
    // Keeps fn and data in m_close_fn and m_close_data.
    void set_close_callback(kestrion_window_close_fn fn, void* data);
    // Reports m_owner and m_hidden through the two out-pointers.
    void owner_and_hidden(void** owner, int* hidden) const;
    int usage() const { return m_usage; }

    void on_reshape(int x, int y, int width, int height);
    void on_close();

    MACIBM_window_callbacks m_callbacks;
    int m_index = -1;
    MACIBM_rect m_windowed_bounds;
    int m_monitor = 0;
    MACIBM_rect m_arbitrary_bounds;
    int m_mode = 0;
    int m_usage = 0;
    int m_client_width = 0, m_client_height = 0;
    // The window's rectangle in the one UI coordinate space, which the point and rectangle lookups
    // below work in.
    gui_rect m_ui_bounds;
    void* m_owner = nullptr;
    int m_hidden = 0;
    kestrion_window_close_fn m_close_fn = nullptr;
    void* m_close_data = nullptr;
    MACIBM_window* m_platform = nullptr;
    void* m_context_record = nullptr;
    // The last pointer position, as x then y.
    int m_last_pointer[2] = {0, 0};

private:
    void move_platform_to(const MACIBM_rect& r);
    void change_style(int platform_mode);
    MACIBM_rect monitor_rect() const;
};

// A window that has no platform window: a named size, a UI rectangle and a render target from the
// graphics layer's hooks.
struct offscreen_window {
    std::string name;
    int width = 0, height = 0;
    gui_rect ui_bounds;
    unsigned char flag = 0;
    // Opaque handle whose type belongs to the graphics layer; it is only ever passed to the
    // release and resize hooks.
    void* render_target = nullptr;
};

using WMG_window_pair = std::pair<kestrion_window*, offscreen_window*>;

// Creates a window with size limits, an owner pointer and a hidden flag; both can be read back
// through owner_and_hidden.
kestrion_window* WMG_create_window(int mode, int usage, const MACIBM_rect& r, int monitor, void* owner, int hidden,
                                   int min_w, int min_h, int max_w, int max_h, bool resizable, const char* title);
int WMG_window_count();
kestrion_window* WMG_window_at(int index);
kestrion_window* WMG_main_window();
kestrion_window* WMG_main_window_object();
kestrion_window* WMG_current_window();
void WMG_make_current(kestrion_window* w, bool reset_first);
void WMG_swap(kestrion_window* w, bool return_to_main);
MACIBM_window* WMG_current_platform_window();
void WMG_destroy_window(kestrion_window* w);
void WMG_relayout();
window_view_settings& WMG_current_view_settings();
window_view_settings& WMG_default_view_settings();
void WMG_set_view_settings(kestrion_window* w, const window_view_settings& s);
void WMG_window_bounds(kestrion_window* w, gui_rect& out);
void WMG_copy_window_settings(kestrion_window* d, kestrion_window* s);

// The lookups answer with a pair so that a hit can name either kind of window, and they write the
// found rectangle through bounds.
WMG_window_pair WMG_window_at_point(float x, float y, gui_rect* bounds);
WMG_window_pair WMG_window_for_rect(const gui_rect& r, gui_rect* bounds);
WMG_window_pair WMG_window_for_rect_center(const gui_rect& r, gui_rect* bounds);
bool WMG_fullscreen_bounds(int monitor, gui_rect& out);
void WMG_visible_bounds(gui_rect& out);
void WMG_all_bounds(gui_rect& out);
bool WMG_map_rect_to_window(const gui_rect& r, MACIBM_rect& out);

// Offscreen windows are made, resized and removed here; their render targets come through
// WMG_render_target_hooks.
offscreen_window* WMG_create_offscreen_window(int width, int height, const std::string& name);
void WMG_remove_offscreen_window(offscreen_window* w);
void WMG_offscreen_bounds(offscreen_window* w, gui_rect& out);
void WMG_set_offscreen_size(offscreen_window* w, int width, int height);
bool WMG_offscreen_active();
offscreen_window* WMG_active_offscreen_window();

// Render targets of offscreen windows belong to the graphics layer.
struct WMG_render_target_hooks {
    void* (*create)(int width, int height, const std::string& name) = nullptr;
    void (*release)(void* target) = nullptr;
    void (*resize)(void* target, int width, int height) = nullptr;
};
// Returns a non-const reference, so the graphics layer installs its hooks by assigning the fields.
WMG_render_target_hooks& WMG_get_render_target_hooks();
