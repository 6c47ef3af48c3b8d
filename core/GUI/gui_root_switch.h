#pragma once
// The root controller that each screen mode gives the widget tree, installed as
// the host's root-switch hook.

// 0 (the application) makes the floating-window manager the root; 994 (the alert
// panel) keeps the current root; every other mode leaves the tree without a root.
void gui_screen_mode_root_switch(int mode, int root_switch);
void gui_install_root_switch();
