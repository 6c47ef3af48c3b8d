/*
 * Makes the toolkit's fonts lazily from a table with one row per type. The first gui_get_font for
 * a type builds an OGL_font from its row, adds the CJK face as a fallback and keeps it in that
 * type's slot; later calls answer the same pointer. A namespace-scope installer points the
 * graphics layer's font hook at gui_get_font during static initialisation. The test swap only
 * exchanges slot pointers.
 */
#include "core/GUI/gui_fonts.h"

#include "core/OGL/OGL_font.h"
#include "core/ui/MACIBM_screen.h"

namespace {

struct font_row {
    const char* file;
    float size;
    int preload_class;
    int effect;
    float effect_value;
};

// Indexed by font type, so the order of the rows is the order of the types; the table has exactly
// gui_font_type_count rows.
const font_row rows[gui_font_type_count] = {
    {"RESOURCE:DejaVuSans.ttf", 10.5f, 2, 0, 0.0f},
    {"RESOURCE:DejaVuSansBold.ttf", 10.5f, 2, 0, 0.0f},
    {"RESOURCE:Roboto-Regular.ttf", 42.0f, 1, 1, 0.01f},
    {"RESOURCE:Roboto-Regular.ttf", 12.0f, 2, 0, 0.0f},
    {"RESOURCE:Roboto-Regular.ttf", 13.0f, 2, 0, 0.0f},
    {"RESOURCE:Roboto-Regular.ttf", 14.0f, 2, 0, 0.0f},
    {"RESOURCE:Roboto-Regular.ttf", 16.0f, 2, 0, 0.0f},
    {"RESOURCE:Roboto-Regular.ttf", 18.0f, 2, 0, 0.0f},
    {"RESOURCE:Roboto-Regular.ttf", 24.0f, 2, 0, 0.0f},
    {"RESOURCE:RobotoCondensed-Regular.ttf", 13.0f, 2, 0, 0.0f},
    {"RESOURCE:RobotoCondensed-Regular.ttf", 18.0f, 2, 0, 0.0f},
    {"RESOURCE:RobotoCondensed-Regular.ttf", 24.0f, 2, 0, 0.0f},
    {"RESOURCE:Roboto-Light.ttf", 12.0f, 2, 0, 0.0f},
    {"RESOURCE:Roboto-Light.ttf", 24.0f, 2, 0, 0.0f},
    {"RESOURCE:Roboto-Bold.ttf", 13.0f, 2, 0, 0.0f},
    {"RESOURCE:Roboto-Bold.ttf", 14.0f, 2, 0, 0.0f},
};

const char* const fallback_face = "RESOURCE:NotoSansCJK-SC-Regular.otf";

// Fonts live for the whole run; never destroyed by the exit handlers, whose
// context and texture manager may be gone by then.
OGL_font* slots[gui_font_type_count] = {};

// The graphics layer's text entry points reach the fonts through this hook.
struct hook_installer {
    hook_installer() { OGL_toolkit_font = gui_get_font; }
} install_hook;

}  // namespace

OGL_font* gui_get_font(int type) {
    if (type < 0 || type >= gui_font_type_count) return nullptr;
    if (!slots[type]) {
        const font_row& r = rows[type];
        auto* f = new OGL_font(r.preload_class);
        // The UI scale is read only here, so a font already made keeps the scale of its first use.
        f->init(r.file, r.effect, r.effect_value, 0.0f, r.size, MACIBM_ui_scale());
        f->add_face(fallback_face, r.size);
        slots[type] = f;
    }
    return slots[type];
}

// Neither font is created or deleted here; putting null back makes the next gui_get_font build a
// fresh font from the table.
OGL_font* gui_swap_font_for_test(int type, OGL_font* font) {
    if (type < 0 || type >= gui_font_type_count) return nullptr;
    OGL_font* old = slots[type];
    slots[type] = font;
    return old;
}
