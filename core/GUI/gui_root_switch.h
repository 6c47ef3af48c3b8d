#pragma once
// The root controller that each screen mode gives the widget tree, installed as
// the host's root-switch hook.

// 994 (the alert panel) keeps the current root; 0 keeps it too until the
// floating-window manager exists; every other mode leaves the tree without a root.
void gui_screen_mode_root_switch(int mode, int root_switch);
void gui_install_root_switch();
