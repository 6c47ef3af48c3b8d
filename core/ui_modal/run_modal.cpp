#include "core/ui_modal/run_modal.h"

#include "core/GUI/gui_frame.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui_modal/modal_screen.h"

void run_modal(gui_synchronous_widget_controller* dialog) {
    if (!dialog) return;
    const int mode = MACIBM_screen().screen_mode;
    gui_widget_controller* previous = gui_get_root_controller();
    gui_set_root_controller(dialog, 1);
    const auto offset = MACIBM_modal_take_state();
    // A quit already under way does not keep its own last question from being asked;
    // without a display nobody can answer it.
    const bool quitting_before = MACIBM_quit_asked();
    while (!dialog->is_done()) {
        if ((!quitting_before && MACIBM_quit_asked()) || MACIBM_display_lost()) {
            dialog->answer_quit();
            break;
        }
        MACIBM_modal_draw_frame();
        // So that a scripted run can answer the dialog.
        const MACIBM_host_hooks& h = MACIBM_hooks();
        if (h.cli_allowed && h.cli_allowed() && h.cli_per_frame) h.cli_per_frame();
        gui_run_deferred();
    }
    MACIBM_modal_leave(mode, offset, previous);
    // Without a root to give back the dialog would stay the root after its caller
    // deletes it.
    if (gui_get_root_controller() == dialog) gui_set_root_controller(nullptr, 2);
}
