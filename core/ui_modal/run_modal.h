#pragma once
// The installer's modal dialogs: a controller that knows when it has been answered,
// and the nested frame loop that shows one until then. Main thread only.
#include <string>

#include "core/GUI/gui_widget_controller.h"

class gui_synchronous_widget_controller : public gui_layout_widget_controller {
public:
    explicit gui_synchronous_widget_controller(std::string name) : gui_layout_widget_controller(std::move(name)) {}

    // Set by the dialog's command handler once the user has answered.
    virtual bool is_done() { return m_done; }
    // The program is quitting while the dialog is up: answer with what loses nothing
    // and mark it done. Without an answer of its own a dialog is only closed.
    virtual void answer_quit() { m_done = true; }

    bool m_done = false;
};

// Makes the dialog the root controller over the current one and runs modal frames
// (with one automation step each, when the harness is allowed, and the toolkit's
// deferred calls) until it is done; then gives back the screen mode, the panel
// offset and the previous root. A dialog done already shows no frame. The dialog is
// not deleted. A quit request (the quit command, the window closed, SIGINT or
// SIGTERM) that arrives while the dialog is up ends it through answer_quit.
void run_modal(gui_synchronous_widget_controller* dialog);
