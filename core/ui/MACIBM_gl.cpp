#include "core/ui/MACIBM_gl.h"
#include <type_traits>

MACIBM_gl_table& MACIBM_gl() {
    static MACIBM_gl_table t;
    return t;
}

bool MACIBM_gl_load(void* (*loader)(const char* name)) {
    MACIBM_gl_table& t = MACIBM_gl();
    bool ok = true;
    auto get = [&](auto& slot, const char* name, bool required) {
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
    return ok;
}
