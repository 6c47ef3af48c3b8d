/*
 * Builds the windows opened at start-up. The layout file is read through a replaceable reader into
 * records, one nested prefix per monitor, and filtered to attached monitors; the list is then
 * replaced by one default record centred on monitor 0. For each record the creation path restores
 * a saved full-screen resolution, checks that the frame lies on the desktop, falling back to 800
 * by 600 or full screen, creates the window and installs its view settings, then applies the
 * start-up UI scale. The mode-list helpers turn a monitor's display modes into deduplicated menu
 * entries.
 */
#include "core/ui/window_layout.h"

#include <cstdint>

#include "core/ui/MACIBM_screen.h"
#include "core/ui/cmnd.h"
#include "core/ui/pref_file.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "core/utils/printf_string.h"
#include "core/utils/product_identity.h"

namespace {

// Names written to the file for the mode and usage values; the counts passed to io_enum (3 and 4)
// must match these tables.
const pref_enum_pair mode_names[] = {
    {"wmgr_mode_window", wmgr_mode_window},
    {"wmgr_mode_fullscreen", wmgr_mode_fullscreen},
    {"wmgr_mode_arbitrary", wmgr_mode_arbitrary},
};
const pref_enum_pair usage_names[] = {
    {"wmgr_usage_normal_visuals", wmgr_usage_normal_visuals},
    {"wmgr_usage_panel_only", wmgr_usage_panel_only},
    {"wmgr_usage_ios", wmgr_usage_ios},
    {"wmgr_usage_misc_popout", wmgr_usage_misc_popout},
};

// The rectangle travels as four ints in left, top, right, bottom order and is copied back into r
// after the call, so a read replaces all four edges.
void rect_io(pref_file& f, MACIBM_rect& r, const char* name) {
    int v[4] = {r.left, r.top, r.right, r.bottom};
    f.io_int_array(v, 4, name);
    r = {v[0], v[1], v[2], v[3]};
}

// Each key is the field's name under the prefix the caller has pushed; the view settings are
// handled separately under a further prefix.
void window_record_io(pref_file& f, window_layout_record& r) {
    f.io_int(r.m_window_idx, "m_window_idx");
    rect_io(f, r.m_window_bounds, "m_window_bounds");
    rect_io(f, r.m_arbitrary_bounds, "m_arbitrary_bounds");
    f.io_int(r.m_monitor, "m_monitor");
    f.io_enum(r.m_is_fullscreen, mode_names, 3, "m_is_fullscreen");
    f.io_enum(r.m_usage, usage_names, 4, "m_usage");
    f.io_int(r.m_bpp, "m_bpp");
    f.io_int(r.m_refresh_rate, "m_refresh_rate");
    f.io_int(r.m_x_res_full, "m_x_res_full");
    f.io_int(r.m_y_res_full, "m_y_res_full");
}

void window_view_io(pref_file& f, window_view_settings& v) {
    f.io_int(v.diff_FOV, "diff_FOV");
    f.io_double(v.FOVx_renopt, "FOVx_renopt");
    f.io_double(v.FOVy_renopt, "FOVy_renopt");
    f.io_double(v.os_x_rat, "os_x_rat");
    f.io_double(v.os_y_rat, "os_y_rat");
    f.io_double(v.off_vrt_deg, "off_vrt_deg");
    f.io_double(v.off_lat_deg, "off_lat_deg");
    f.io_double(v.off_phi_deg, "off_phi_deg");
    f.io_int(v.window_2d_off, "window_2d_off");
    f.io_int(v.grid_os_on_test, "grid_os_on_test");
    f.io_int(v.grid_os_on_render, "grid_os_on_render");
    // The dimensions before reading, so the grids are rebuilt only when the file changed them.
    const int di = v.grid_os_drag_dim_i, dj = v.grid_os_drag_dim_j;
    f.io_int(v.grid_os_drag_dim_i, "grid_os_drag_dim_i");
    f.io_int(v.grid_os_drag_dim_j, "grid_os_drag_dim_j");
    // The grids take rows times columns floats: bounded like the monitor count,
    // since anyone can edit the file.
    for (auto [dim, name] : {std::pair{&v.grid_os_drag_dim_i, "grid_os_drag_dim_i"},
                             std::pair{&v.grid_os_drag_dim_j, "grid_os_drag_dim_j"}})
        if (*dim > wmgr_max_grid_dim) {
            log_printf(log_warning, "PRF", "Window layout: %s%s %d is more than %d; %d is used.",
                       f.current_prefix().c_str(), name, *dim, wmgr_max_grid_dim, wmgr_max_grid_dim);
            *dim = wmgr_max_grid_dim;
        }
    // size_grids derives the row and column counts from the dimensions; resizing before the loop
    // below gives each row read a vector of the new shape. Example: a dimension read as 4 gives
    // 101 rows.
    if (v.grid_os_drag_dim_i != di || v.grid_os_drag_dim_j != dj) v.size_grids();
    // Each grid row is stored as its own float vector, keyed by its row index under the grid's
    // name.
    for (auto [grid, name] : {std::pair{&v.grid_os_x, "grid_os_x"}, std::pair{&v.grid_os_y, "grid_os_y"}}) {
        f.push_prefix(name);
        for (size_t i = 0; i < grid->size(); ++i) f.io_float_vector((*grid)[i], std::to_string(i));
        f.pop_prefix();
    }
    f.io_int(v.gradient_on, "gradient_on");
    f.io_float_array(v.gradient_width_top, 2, "gradient_width_top");
    f.io_float_array(v.gradient_width_ctr, 2, "gradient_width_ctr");
    f.io_float_array(v.gradient_width_bot, 2, "gradient_width_bot");
    // Both gradient_alpha rows hold four floats, keyed 0 and 1 under their own prefix.
    f.push_prefix("gradient_alpha");
    f.io_float_array(v.gradient_alpha[0], 4, "0");
    f.io_float_array(v.gradient_alpha[1], 4, "1");
    f.pop_prefix();
}

// A count missing from the file stays 0, so no records are read; a negative count also reads none.
void read_layout_file(const std::string& path, std::vector<window_layout_record>& out) {
    pref_file f(path, pref_read);
    int count = 0;
    f.io_int(count, "num_monitors");
    // The count comes from a file anyone can edit; no machine has more monitors
    // than this, and records past the real monitors are dropped anyway.
    constexpr int max_layout_records = 64;
    if (count > max_layout_records) count = max_layout_records;
    for (int i = 0; i < count; ++i) {
        window_layout_record r;
        // Three prefixes nest as monitor, then the index, then proj for the view; the three pops
        // undo them in reverse so the next record starts from the root.
        f.push_prefix("monitor");
        f.push_prefix(std::to_string(i));
        window_record_io(f, r);
        f.push_prefix("proj");
        window_view_io(f, r.view);
        f.pop_prefix();
        f.pop_prefix();
        f.pop_prefix();
        // Records are kept whatever their monitor number; window_layout_read_records does the
        // filtering.
        out.push_back(r);
    }
}

}  // namespace

// A replaceable hook; when it is null the layout read yields no records.
void (*window_layout_reader)(const std::string& path, std::vector<window_layout_record>& out) = read_layout_file;

void window_layout_read_records(std::vector<window_layout_record>& out) {
    out.clear();
    std::vector<window_layout_record> read;
    if (window_layout_reader) window_layout_reader(window_layout_path(), read);
    // Only records whose monitor index names an attached monitor survive; with two monitors,
    // records for monitor 2 or -1 are dropped.
    for (auto& r : read)
        if (r.m_monitor >= 0 && r.m_monitor < MACIBM_monitor_count()) out.push_back(r);
}

// Accepts only 32-bit modes of at least 800 by 720 whose refresh is in rates; the 0 in the table
// admits modes without a reported rate, and those get text without the hz suffix. Example: 1920 by
// 1080 at 60 passes, at 59 it is dropped.
void WMG_resolution_list(std::vector<monitor_res_struct>& list, int width, int height, int bits, int refresh) {
    static const int rates[] = {0, 60, 70, 72, 75, 80, 85, 90, 100, 120, 140, 144};
    if (width < 800 || height < 720 || bits != 32) return;
    bool rate_ok = false;
    for (int r : rates) rate_ok = rate_ok || r == refresh;
    if (!rate_ok) return;
    std::string text = refresh < 2 ? printf_string("%d\xC3\x97%d", width, height)
                                   : printf_string("%d\xC3\x97%d (%d hz)", width, height, refresh);
    // A mode reported more than once yields the same text and is added once.
    for (const auto& e : list)
        if (e.text == text) return;
    list.push_back({width, height, bits, refresh, text});
}

// The first entry is a placeholder with -1 numbers and a translated label, so a list of size 1
// means the monitor reported no usable mode.
void default_monitor_settings(std::vector<monitor_res_struct>& out, int monitor) {
    out.clear();
    monitor_res_struct first;
    first.text = TRN_translate("Default Monitor Settings");
    out.push_back(first);
    MACIBM_enum_monitor_modes(
        monitor,
        [](int w, int h, int bits, int refresh, void* ud) {
            WMG_resolution_list(*static_cast<std::vector<monitor_res_struct>*>(ud), w, h, bits, refresh);
        },
        &out);
}

// Only a full-screen record whose saved resolution differs from the monitor's current one leads to
// a mode change.
void WMG_restore_custom_resolution(window_layout_record& r, int m) {
    int w = 0, h = 0;
    MACIBM_monitor_mode(m, nullptr, nullptr, &w, &h, nullptr, nullptr);
    if (r.m_is_fullscreen != wmgr_mode_fullscreen) return;
    if (r.m_x_res_full == w && r.m_y_res_full == h) return;
    std::vector<monitor_res_struct> list;
    default_monitor_settings(list, m);
    // The first pass needs size, refresh and depth to match; the second, effective only when the
    // first found nothing, takes the first entry of that size. The placeholder's -1 size never
    // matches a real resolution.
    const monitor_res_struct* found = nullptr;
    for (const auto& e : list)
        if (!found && e.width == r.m_x_res_full && e.height == r.m_y_res_full && e.refresh == r.m_refresh_rate &&
            e.bits == r.m_bpp)
            found = &e;
    for (const auto& e : list)
        if (!found && e.width == r.m_x_res_full && e.height == r.m_y_res_full) found = &e;
    if (found) {
        MACIBM_set_monitor_mode(m, found->width, found->height, found->bits, found->refresh);
        return;
    }
    log_printf(log_error, "PRF",
               "Failed to restore custom screen resolution. Monitor %d does not appear to support a resolution of "
               "%dx%d.",
               m, r.m_x_res_full, r.m_y_res_full);
    // The list is rebuilt to log the modes on offer; more entries than the placeholder means the
    // monitor reported some.
    default_monitor_settings(list, m);
    if (list.size() > 1) {
        log_printf(log_info, "WMG", "Known modes are:");
        for (const auto& e : list)
            log_printf(log_info, "WMG", "\t%dx%d @ %d Hz, %d-bit", e.width, e.height, e.refresh, e.bits);
    } else {
        log_printf(log_error, "WMG", "No known monitor modes!");
    }
}

// Window-mode records only: each of the frame's four edges must fall inside some monitor, not
// necessarily the same one, with left and top tested half-open and right and bottom allowed to sit
// on a monitor's far edge.
void WMG_check_placement(window_layout_record& r) {
    if (r.m_is_fullscreen == wmgr_mode_fullscreen) return;
    MACIBM_rect f = r.m_window_bounds;
    // The saved bounds are the client area; the test uses the frame with its decorations.
    MACIBM_client_to_frame_rect(f, MACIBM_mode_resizable);
    bool l = false, rt = false, t = false, b = false;
    for (int i = 0; i < MACIBM_monitor_count(); ++i) {
        int x = 0, y = 0, w = 0, h = 0;
        MACIBM_monitor_mode(i, &x, &y, &w, &h, nullptr, nullptr);
        l = l || (f.left >= x && f.left < x + w);
        rt = rt || (f.right > x && f.right <= x + w);
        t = t || (f.top >= y && f.top < y + h);
        b = b || (f.bottom > y && f.bottom <= y + h);
    }
    if (!(l && rt && t && b)) {
        // An 800 x 600 client area whose frame starts at the desktop origin.
        MACIBM_rect c{0, 0, 800, 600};
        MACIBM_rect fr = c;
        MACIBM_client_to_frame_rect(fr, MACIBM_mode_resizable);
        // The fallback frame keeps its size but has its outer corner at 0,0.
        f = {0, 0, fr.right - fr.left, fr.bottom - fr.top};
        int w0 = 0, h0 = 0;
        MACIBM_monitor_mode(0, nullptr, nullptr, &w0, &h0, nullptr, nullptr);
        // A fallback frame larger than monitor 0 switches the record to full screen; below 800 by
        // 600 that mode is requested from the monitor, otherwise a resolution of 0 is stored.
        if (f.right - f.left > w0 || f.bottom - f.top > h0) {
            r.m_is_fullscreen = wmgr_mode_fullscreen;
            if (w0 < 800 || h0 < 600) {
                r.m_x_res_full = 800;
                r.m_y_res_full = 600;
                WMG_restore_custom_resolution(r, r.m_monitor);
            } else {
                r.m_x_res_full = r.m_y_res_full = 0;
            }
        }
    }
    // Converting back yields the client area the record stores; when the check passed, this is the
    // saved frame converted back.
    MACIBM_frame_to_client_rect(f, MACIBM_mode_resizable);
    r.m_window_bounds = f;
}

std::string window_layout_path() {
    // The path is relative to the working directory and named after the product.
    return "Output/preferences/" + get_product_identity().product_name + " Window Positions.prf";
}

// True when the command line picks the mode or resolution, or turns preferences off; a resolution
// counts only when both x and y are given.
bool WMG_window_mode_forced() {
    return cmd_line_has_option("--no_prefs") || cmd_line_has_option("--pref:_is_full_ALL") ||
           cmd_line_has_option("--full") || cmd_line_has_option("--window") ||
           (cmd_line_has_option("--pref:_x_res_full_ALL") && cmd_line_has_option("--pref:_y_res_full_ALL"));
}

// Only scales 1.5 and 2 are honoured, and only when the size exceeds 800 by 600 times the scale
// plus 5 percent. Example: at 2, 2560 by 1440 qualifies (above 1680 by 1260) while 1920 by 1080
// gives 1; at 1.5, 1920 by 1080 qualifies (above 1260 by 945).
float WMG_startup_ui_scale_for(float s, int W, int H) {
    if ((s == 1.5f || s == 2.0f) && W > s * 1.05f * 800 && H > s * 1.05f * 600) return s;
    return 1.0f;
}

float WMG_startup_ui_scale() {
    int w = 0, h = 0;
    MACIBM_monitor_mode(0, nullptr, nullptr, &w, &h, nullptr, nullptr);
    return WMG_startup_ui_scale_for(MACIBM_dpi_scale(), w, h);
}

// An 800 by 600 client area scaled by the start-up UI scale and centred on monitor 0, with owner 0
// instead of the struct's -1. Example: a 1920 by 1080 monitor at scale 1.5 gives 1200 by 900 at
// 360, 90.
window_layout_record WMG_default_layout_record() {
    window_layout_record r;
    const float s = WMG_startup_ui_scale();
    int w = 0, h = 0;
    MACIBM_monitor_mode(0, nullptr, nullptr, &w, &h, nullptr, nullptr);
    const int cw = static_cast<int>(800 * s), ch = static_cast<int>(600 * s);
    const int left = (w - cw) / 2, top = (h - ch) / 2;
    r.m_window_idx = 0;
    r.m_window_bounds = {left, top, left + cw, top + ch};
    r.m_arbitrary_bounds = r.m_window_bounds;
    r.m_monitor = 0;
    r.m_is_fullscreen = wmgr_mode_window;
    r.m_usage = wmgr_usage_normal_visuals;
    r.owner = 0;
    r.m_bpp = 32;
    r.m_refresh_rate = r.m_x_res_full = r.m_y_res_full = 0;
    return r;
}

// The read still runs, calling the reader hook, before the list is emptied, so the result is
// always exactly the default record.
void window_layout_io(std::vector<window_layout_record>& out) {
    window_layout_read_records(out);
    // Saved window records are not honoured: every start opens the default window.
    out.clear();
    if (out.empty()) out.push_back(WMG_default_layout_record());
}

namespace {
// Gives cmnd_quit_trio the close-callback signature, so closing any start-up window goes through
// it.
void quit_trio(kestrion_window* w, void* data, void* a, void* b) { cmnd_quit_trio(w, data, a, b); }
}  // namespace

void WMG_create_windows_from_layout() {
    std::vector<window_layout_record> records;
    window_layout_io(records);
    for (auto& r : records) {
        // Records for monitors that are no longer attached are skipped.
        if (r.m_monitor < 0 || r.m_monitor >= MACIBM_monitor_count()) continue;
        // The resolution is restored before the placement check, which reads the monitors' current
        // sizes.
        WMG_restore_custom_resolution(r, r.m_monitor);
        WMG_check_placement(r);
        // Arbitrary mode uses its own rectangle; window and full-screen modes pass the windowed
        // one, and full screen sizes itself from the monitor.
        const MACIBM_rect& b = r.m_is_fullscreen == wmgr_mode_arbitrary ? r.m_arbitrary_bounds : r.m_window_bounds;
        // WMG_create_window gives the same rectangle to both the windowed and the arbitrary
        // bounds, and the record's owner number travels as a pointer-sized value.
        kestrion_window* w = WMG_create_window(r.m_is_fullscreen, r.m_usage, b, r.m_monitor,
                                               reinterpret_cast<void*>(static_cast<intptr_t>(r.owner)), 0, 800, 600, 0,
                                               0, true, "");
        // These put back the rectangle the creation call overwrote; in a mode that does not use
        // it, the setter only stores it for a later mode switch.
        if (r.m_is_fullscreen != wmgr_mode_window) w->set_window_bounds(r.m_window_bounds);
        if (r.m_is_fullscreen != wmgr_mode_arbitrary) w->set_arbitrary_bounds(r.m_arbitrary_bounds);
        WMG_set_view_settings(w, r.view);
        w->set_close_callback(quit_trio, nullptr);
        MACIBM_rect c;
        MACIBM_get_client_rect(w->m_platform, c);
        log_printf(log_info, "WMG", "Created window on monitor %d: client %d,%d %dx%d, mode %d, platform mode %d",
                   r.m_monitor, c.left, c.top, c.right - c.left, c.bottom - c.top, w->m_mode, w->m_platform->mode);
    }
    // The scale is applied once all windows exist; when it changed, relayout recomputes every
    // window's UI rectangle.
    const float s = WMG_startup_ui_scale();
    if (s != MACIBM_screen().ui_scale) {
        MACIBM_screen().ui_scale = s;
        WMG_relayout();
    }
    if (WMG_window_count() > 0) {
        const gui_rect& b = WMG_main_window()->m_ui_bounds;
        log_printf(log_info, "WMG", "UI scale %.2f; main window UI bounds %d,%d,%d,%d", s, b.left, b.bottom, b.right,
                   b.top);
    }
}
