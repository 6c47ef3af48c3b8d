/*
 * Shows a full-window text banner as a floating window. sim_banner_show first builds a packer
 * holding one row with the text, then hands the controller to the floating-window manager in the
 * popup layer. sim_banner_hide closes that window.
 */
#include "core/CLI/sim_banner.h"

#include "app/Installer-f/ins_layout_builder.h"
#include "core/GUI/gui_desktop.h"
#include "core/GUI/gui_floating_window.h"

sim_banner_window_controller::sim_banner_window_controller() : gui_widget_controller("Banner Overlay Window") {}

sim_banner_window_controller::~sim_banner_window_controller() = default;

void sim_banner_build(sim_banner_window_controller* controller, const std::string& text) {
    ins_layout_builder b(controller);
    b.begin_packer("Outer packer");
    b.pack_fill();
    // One row holds the text at size 50, with alignment 1 and wrapping off, inside an outer packer
    // that fills the window.
    b.begin_row(2, 2, "");
    b.add_static_text(text, 50);
    b.set_text_align(1);
    b.set_text_wrap(0);
    b.end_container();
    b.end_container();
    b.attach_root();
}

void sim_banner_show(sim_banner_window_controller* controller, const std::string& text) {
    sim_banner_build(controller, text);
    gui_floating_window_mgr& mgr = gui_floating_windows();
    // Above the modal layer, where the program's main window lies, and never taking the focus.
    mgr.add_window(controller, gui_popup_layer, gui_window_framed, true);
    mgr.set_window_rect(controller, gui_rect{0, 0, 1280, 768});
    // Filling state: the window follows the application window's bounds.
    mgr.set_window_state(controller, gui_window_filling, -1);
    mgr.show_window(controller, true, gui_fade_plain, 0.0f);
    mgr.bring_to_front(controller);
}

void sim_banner_hide(sim_banner_window_controller* controller) {
    gui_floating_windows().close_window(controller, 1);
}
