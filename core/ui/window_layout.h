#pragma once
// The window layout read at start-up, the default window, the placement check and
// the display modes a monitor offers.
#include <string>
#include <vector>

#include "core/ui/window_mgr.h"

struct window_layout_record {
    int m_window_idx = 0;
    MACIBM_rect m_window_bounds{0, 0, 1280, 720};
    MACIBM_rect m_arbitrary_bounds{0, 0, 1280, 720};
    int m_monitor = 0;
    int m_is_fullscreen = wmgr_mode_fullscreen;
    int m_usage = wmgr_usage_normal_visuals;
    int owner = -1;
    int m_bpp = 0;
    int m_refresh_rate = 0;
    int m_x_res_full = 0, m_y_res_full = 0;
    window_view_settings view;
};

struct monitor_res_struct {
    int width = -1, height = -1, bits = -1, refresh = -1;
    std::string text;
};

void default_monitor_settings(std::vector<monitor_res_struct>& out, int monitor);
// Appends a mode when it qualifies and its text is new.
void WMG_resolution_list(std::vector<monitor_res_struct>& list, int width, int height, int bits, int refresh);
void WMG_restore_custom_resolution(window_layout_record& r, int monitor);
void WMG_check_placement(window_layout_record& r);
void window_layout_io(std::vector<window_layout_record>& out);
bool WMG_window_mode_forced();
float WMG_startup_ui_scale();
float WMG_startup_ui_scale_for(float dpi_scale, int width, int height);
window_layout_record WMG_default_layout_record();
void WMG_create_windows_from_layout();

// The layout file's path and its reader (a framework preference file).
std::string window_layout_path();
// The records of the layout file whose monitor exists (before the list is emptied).
void window_layout_read_records(std::vector<window_layout_record>& out);
extern void (*window_layout_reader)(const std::string& path, std::vector<window_layout_record>& out);
