#include "core/ui/MACIBM_screen.h"

namespace {
bool mode_set = false;
}

MACIBM_screen_record& MACIBM_screen() {
    static MACIBM_screen_record s;
    return s;
}

void (*MACIBM_set_screen_mode_hook)(int mode) = nullptr;

void MACIBM_set_screen_mode(int mode) {
    if (MACIBM_set_screen_mode_hook) MACIBM_set_screen_mode_hook(mode);
    else MACIBM_screen().screen_mode = mode;
    mode_set = true;
}

bool MACIBM_screen_mode_was_set() { return mode_set; }

float MACIBM_ui_scale() { return MACIBM_screen().ui_scale; }
