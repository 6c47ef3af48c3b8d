/*
 * Holds the process's GL entry-point table and lets it be swapped for a view of a larger table.
 * MACIBM_gl always returns whatever table view points at. MACIBM_gl_load fills that table through
 * the installed whole-table loader if there is one, and otherwise through MACIBM_gl_load_into.
 */
#include "core/ui/MACIBM_gl.h"
#include <type_traits>

namespace {
MACIBM_gl_table own_table;
// Points at own_table until MACIBM_gl_use_table gives it another table.
MACIBM_gl_table* view = &own_table;
bool (*load_all)(void* (*)(const char*)) = nullptr;
}  // namespace

MACIBM_gl_table& MACIBM_gl() { return *view; }

// A non-null table brings its own loader. Null goes back to own_table and forgets the loader.
void MACIBM_gl_use_table(MACIBM_gl_table* table, bool (*load)(void* (*loader)(const char* name))) {
    view = table ? table : &own_table;
    load_all = table ? load : nullptr;
}

bool MACIBM_gl_load(void* (*loader)(const char* name)) {
    if (load_all) return load_all(loader);
    return MACIBM_gl_load_into(MACIBM_gl(), loader);
}

// Every slot is written, set to null when the loader lacks the name, so a reload leaves no old
// pointers. Only the required entries can make the result false; the later optional ones may be
// null after a successful load.
bool MACIBM_gl_load_into(MACIBM_gl_table& t, void* (*loader)(const char* name)) {
    bool ok = true;
    auto get = [&](auto& slot, const char* name, bool required) {
        // The slot's own function-pointer type comes from the reference, so one lambda serves
        // every entry.
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(loader(name));
        if (!slot && required) ok = false;
    };
    get(t.GetString, "glGetString", true);
    get(t.GetIntegerv, "glGetIntegerv", true);
    get(t.GetError, "glGetError", true);
    get(t.ClearColor, "glClearColor", true);
    get(t.Clear, "glClear", true);
    get(t.Viewport, "glViewport", true);
    get(t.Enable, "glEnable", true);
    get(t.Disable, "glDisable", true);
    get(t.PixelStorei, "glPixelStorei", true);
    get(t.LightModelfv, "glLightModelfv", true);
    get(t.LightModeli, "glLightModeli", true);
    get(t.AlphaFunc, "glAlphaFunc", true);
    get(t.ShadeModel, "glShadeModel", true);
    get(t.ColorMaterial, "glColorMaterial", true);
    get(t.Fogi, "glFogi", true);
    get(t.Hint, "glHint", true);
    get(t.BlendFunc, "glBlendFunc", true);
    get(t.DepthFunc, "glDepthFunc", true);
    get(t.FrontFace, "glFrontFace", true);
    get(t.CullFace, "glCullFace", true);
    get(t.DepthMask, "glDepthMask", true);
    get(t.Flush, "glFlush", true);
    get(t.Finish, "glFinish", true);
    get(t.GetFloatv, "glGetFloatv", true);
    get(t.EnableVertexAttribArray, "glEnableVertexAttribArray", false);
    get(t.GenQueries, "glGenQueries", false);
    get(t.BindFramebuffer, "glBindFramebuffer", false);
    get(t.GetFramebufferAttachmentParameteriv, "glGetFramebufferAttachmentParameteriv", false);
    // All lookups still run after a failure; ok only records whether any required one failed.
    return ok;
}
