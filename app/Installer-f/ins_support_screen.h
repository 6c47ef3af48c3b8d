#pragma once
// The one-button body screen of a finished page after a failure: "Contact Support"
// opens the maker's support page in the user's browser.
#include "core/GUI/gui_widget_controller.h"

class ins_ui_get_support : public gui_widget_controller {
public:
    ins_ui_get_support();

    // Any command opens the support page through the shell hook; its result is ignored.
    void run_command(int id) override;
};
