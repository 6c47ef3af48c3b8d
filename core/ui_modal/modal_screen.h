#pragma once
// Modal screens outside the run loop: taking and giving back the panel offset,
// the screen mode and the root controller, and drawing one modal frame.
#include <string>
#include <utility>

class gui_layout_builder;
class gui_widget_controller;

// The panel offset as it was; the offset becomes (0, 0).
std::pair<float, float> MACIBM_modal_take_state();
// Restores the offset, switches back to the mode (root switch 2), clears the alert's
// dismissed flag and, when given, makes the controller the root again.
void MACIBM_modal_leave(int screen_mode, std::pair<float, float> offset, gui_widget_controller* root);
// One frame: the toolkit's frame and drawing over the main window, one pass of the
// message pump, every other window cleared and swapped.
void MACIBM_modal_draw_frame();

// The alert call's dismissed flag, which the alert and language windows set.
unsigned char& MACIBM_alert_dismissed();

// The installer's look for host-built windows: its builder and centred window
// frame, installed by the application. Null: not installed.
struct host_gui_layout_hooks {
    gui_layout_builder* (*make_builder)(gui_widget_controller* owner) = nullptr;
    void (*begin_centered_window)(gui_layout_builder& b, const std::string& title, const std::string& primary_label,
                                  int primary_id, const std::string& secondary_label, int secondary_id,
                                  const std::string& extra_label, int extra_id, int width_percent) = nullptr;
    void (*end_centered_window)(gui_layout_builder& b) = nullptr;
};
host_gui_layout_hooks& host_gui_get_layout_hooks();
