#include "core/GUI/gui_root_switch.h"

#include "core/GUI/gui_frame.h"
#include "core/ui/MACIBM_screen.h"

void gui_screen_mode_root_switch(int mode, int root_switch) {
    // The application mode's root is the floating-window manager; the toolkit has
    // none yet, so whatever the application made root stays.
    gui_widget_controller* root = (mode == 0 || mode == 994) ? gui_get_root_controller() : nullptr;
    gui_set_root_controller(root, root_switch);
}

void gui_install_root_switch() { MACIBM_root_switch_hook = gui_screen_mode_root_switch; }
