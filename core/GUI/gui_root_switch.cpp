/*
 * Chooses the widget tree's root controller for each screen mode, and installs that choice as the
 * host screen's root-switch hook.
 */
#include "core/GUI/gui_root_switch.h"

#include "core/GUI/gui_desktop.h"
#include "core/GUI/gui_frame.h"
#include "core/ui/MACIBM_screen.h"

void gui_screen_mode_root_switch(int mode, int root_switch) {
    gui_widget_controller* root = nullptr;
    if (mode == 0) root = &gui_floating_windows();
    else if (mode == 994) root = gui_get_root_controller();
    gui_set_root_controller(root, root_switch);
}

void gui_install_root_switch() { MACIBM_root_switch_hook = gui_screen_mode_root_switch; }
