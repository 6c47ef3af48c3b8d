#pragma once
// The test label in large letters over the whole application window while a
// labelled step of a test runs. It takes no input.
#include <string>

#include "core/GUI/gui_widget_controller.h"

class sim_banner_window_controller : public gui_widget_controller {
public:
    sim_banner_window_controller();
    ~sim_banner_window_controller() override;
};

// The banner's widgets for the text; the text is copied.
void sim_banner_build(sim_banner_window_controller* controller, const std::string& text);
// Builds the banner and opens it over the main window, in front of its layer; the
// floating-window manager owns it from then on.
void sim_banner_show(sim_banner_window_controller* controller, const std::string& text);
// Closes the banner's window; the controller is deleted at the end of the frame.
void sim_banner_hide(sim_banner_window_controller* controller);
