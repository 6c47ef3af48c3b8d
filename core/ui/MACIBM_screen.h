#pragma once
// The process-wide screen record: screen mode, the current window's client size,
// the modal panel's offset and the UI scale. The screen-mode switching that sizes
// the panels belongs to the screen modes; until it exists, setting a mode only
// records it.
struct MACIBM_screen_record {
    int screen_mode = 0;
    int window_width = 0, window_height = 0;
    float panel_offset_x = 0, panel_offset_y = 0;
    float ui_scale = 1.0f;
};
MACIBM_screen_record& MACIBM_screen();

// Hook of the screen modes; the stand-in records the mode.
extern void (*MACIBM_set_screen_mode_hook)(int mode);
// The widget toolkit's root switch, called first with the new mode and the root
// switch (0 normally, 2 when a modal screen is left); nothing while null.
extern void (*MACIBM_root_switch_hook)(int mode, int root_switch);
void MACIBM_set_screen_mode(int mode, int root_switch = 0);
bool MACIBM_screen_mode_was_set();
float MACIBM_ui_scale();
