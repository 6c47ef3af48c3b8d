#pragma once
// The main window's input state, written by the input routing and the clock.
struct input_state {
    float pointer_px_x = 0, pointer_px_y = 0;  // pixels
    float pointer_ui_x = 0, pointer_ui_y = 0;  // UI units
    double last_mouse_down_time = 0;
    bool key_pressed = false;  // any key went down this frame
    bool enter_pressed = false, escape_pressed = false;
    // This frame's mouse presses and releases that no widget took (buttons 0 and 1).
    bool mouse_went_down[2] = {false, false};
    bool mouse_went_up[2] = {false, false};
    bool mouse_held[2] = {false, false};
    float mouse_press_time[2] = {0, 0};
    float pointer_activity_time = 0;
    int frame_cursor = 0;
};

input_state& get_input_state();
