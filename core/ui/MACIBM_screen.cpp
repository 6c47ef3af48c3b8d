#include "core/ui/MACIBM_screen.h"

#include <cmath>

#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_picture.h"
#include "core/ui/input_state.h"

namespace {

bool mode_set = false;

struct panel_mode {
    int mode;
    const char* name;
    int width, height;
};
// The framework's fixed-size screens; this installer enters only -1 and 994.
const panel_mode panel_modes[] = {
    {-1, "", 1024, 768},
    {993, "Version and Updates", 600, 400},
    {994, "BE ADVISED", 420, 260},
    {995, "Save before quitting?", 300, 166},
    {996, "Save before quitting?", 750, 146},
    {997, "SAY INTENTIONS", 700, 206},
    {998, "Preferences", 700, 380},
    {999, "Open", 561, 474},
    {1000, "Save", 330, 474},
    {1001, "Crash Reporter", 550, 300},
    {1002, "Update Available", 550, 300},
    {1003, "Joystick Quick-Config", 500, 150},
    {1005, "Send Feedback", 550, 170},
    {1006, "Missing Scenery", 550, 300},
};

// The panel size of a mode of the table; false for modes not in it.
bool panel_size(int mode, int& width, int& height) {
    for (const panel_mode& p : panel_modes)
        if (p.mode == mode) {
            width = p.width;
            height = p.height;
            return true;
        }
    return false;
}

// Centres a panel extent in the available extent; a panel larger than it sits at 0.
float centred_offset(int available, float scale, float panel) {
    const double rounded = std::round((available - static_cast<double>(scale) * panel) / 2.0);
    const float offset = std::trunc(static_cast<float>(rounded) / scale);
    return offset < 0 ? 0.0f : offset;
}

}  // namespace

MACIBM_screen_record& MACIBM_screen() {
    static MACIBM_screen_record s;
    return s;
}

void (*MACIBM_root_switch_hook)(int mode, int root_switch) = nullptr;

void MACIBM_set_screen_mode(int mode, int root_switch) {
    MACIBM_screen_record& s = MACIBM_screen();
    if (MACIBM_root_switch_hook) MACIBM_root_switch_hook(mode, root_switch);
    mode_set = true;
    MACIBM_invalidate_picture();
    if (MACIBM_hooks().setup_2d_view) MACIBM_hooks().setup_2d_view();
    s.panel_width = static_cast<float>(s.window_width);
    s.panel_height = static_cast<float>(s.window_height);
    int w = 0, h = 0;
    if (mode != 0 && panel_size(mode, w, h)) {
        s.panel_width = static_cast<float>(w);
        s.panel_height = static_cast<float>(h);
    }
    s.screen_mode = mode;
    // A window between two and three screens wide centres the panel on its left half.
    int centring_width = s.window_width;
    if (s.window_height * 3 > centring_width && centring_width > s.window_height * 2) centring_width /= 2;
    // Before the first 2D set-up the scale is 0: centre as at 1.0 instead of dividing by it.
    const float sx = s.scale_x > 0 ? s.scale_x : 1.0f;
    const float sy = s.scale_y > 0 ? s.scale_y : 1.0f;
    s.panel_offset_x = centred_offset(centring_width, sx, s.panel_width);
    s.panel_offset_y = centred_offset(s.window_height, sy, s.panel_height);
    input_state& in = get_input_state();
    for (int b = 0; b < 2; ++b) in.mouse_went_down[b] = in.mouse_went_up[b] = false;
}

bool MACIBM_screen_mode_was_set() { return mode_set; }

void MACIBM_refresh_screen_mode() {
    if (!MACIBM_system_info().alerts_ready) return;
    MACIBM_set_screen_mode(MACIBM_screen().screen_mode, 0);
}

bool MACIBM_screen_mode_is_app() {
    const int m = MACIBM_screen().screen_mode;
    const bool panel = (m >= 994 && m <= 997) || (m >= 999 && m <= 1006);
    return m != 0 && !panel;
}

float MACIBM_ui_scale() { return MACIBM_screen().ui_scale; }
