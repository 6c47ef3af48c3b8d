#pragma once
// The process-wide screen record: the screen mode, the current window's client
// size, the current panel's size and offset, the 2D view and scale of the graphics
// layer's set-up, and the UI scale. Switching the mode sizes and centres the
// panel, chooses the root of the widget tree and clears the frame's clicks.
struct MACIBM_screen_record {
    int screen_mode = 0;
    int window_width = 0, window_height = 0;
    float panel_offset_x = 0, panel_offset_y = 0;  // UI units
    float panel_width = 0, panel_height = 0;
    // Written by the graphics layer's 2D set-up (and saved and replaced while a
    // render target is current).
    float view_left = 0, view_bottom = 0, view_width = 0, view_height = 0;
    float scale_x = 0, scale_y = 0;  // 1.0 after every 2D set-up
    float ui_scale = 1.0f;
};
MACIBM_screen_record& MACIBM_screen();

// The widget toolkit's root switch, called first with the new mode and the root
// switch (0 normally, 2 when a modal screen is left); nothing while null.
extern void (*MACIBM_root_switch_hook)(int mode, int root_switch);
void MACIBM_set_screen_mode(int mode, int root_switch = 0);
bool MACIBM_screen_mode_was_set();
// Sets the current mode again once the alert windows exist; nothing before.
void MACIBM_refresh_screen_mode();
// True for every mode but 0 and the modal panels 994 to 997 and 999 to 1006.
bool MACIBM_screen_mode_is_app();
float MACIBM_ui_scale();
