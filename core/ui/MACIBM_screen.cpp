#include "core/ui/MACIBM_screen.h"

namespace {
bool mode_set = false;
}

MACIBM_screen_record& MACIBM_screen() {
    static MACIBM_screen_record s;
    return s;
}

void (*MACIBM_set_screen_mode_hook)(int mode) = nullptr;
void (*MACIBM_root_switch_hook)(int mode, int root_switch) = nullptr;

void MACIBM_set_screen_mode(int mode, int root_switch) {
    if (MACIBM_root_switch_hook) MACIBM_root_switch_hook(mode, root_switch);
    if (MACIBM_set_screen_mode_hook) MACIBM_set_screen_mode_hook(mode);
    else MACIBM_screen().screen_mode = mode;
    mode_set = true;
}

bool MACIBM_screen_mode_was_set() { return mode_set; }

float MACIBM_ui_scale() { return MACIBM_screen().ui_scale; }
