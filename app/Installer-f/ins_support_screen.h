#pragma once
// The one-button body screen of a finished page after a failure: "Contact Support"
// opens the maker's support page in the user's browser.
#include "app/Installer-f/ins_wizard.h"
#include "core/GUI/gui_widget_controller.h"

class ins_ui_get_support : public gui_widget_controller {
public:
    ins_ui_get_support();

    // Any command opens the support page through the shell hook; its result is ignored.
    void run_command(int id) override;
};

// A wizard's finished page: after a failure its body is the support screen, and
// leaving it clears the failure so that a later run of the wizard starts clean.
class wizard_finished_step : public wizard_func {
public:
    using wizard_func::wizard_func;
    gui_widget_controller* create_screen() override;
    void on_leave() override;
};
