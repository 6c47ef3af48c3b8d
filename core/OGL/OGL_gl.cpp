/*
 * Keeps the program's single GL table, reads and writes its probe slots by number as byte offsets
 * from DrawBuffers, names the slots, holds the replaceable name lookup, and fills the table's host
 * part and GL 1.1 list through a given loader.
 */
#include "core/OGL/OGL_gl.h"

#include <SDL.h>

#include <cstring>
#include <type_traits>

namespace {

// Three trailing nulls pad the 237 listed names to 240, so slots 237 to 239 have no name.
const char* const slot_names[OGL_slot_count] = {
#define OGL_GL_NAME(type, member, name) name,
    OGL_SLOT_FUNCS(OGL_GL_NAME)
#undef OGL_GL_NAME
    nullptr, nullptr, nullptr};

void* sdl_loader(const char* name) { return SDL_GL_GetProcAddress(name); }

OGL_proc_loader current_loader = sdl_loader;

// The slots are consecutive pointer members starting at DrawBuffers.
using entry = void*;
static_assert(sizeof(PFNGLDRAWBUFFERSPROC) == sizeof(entry));
#define OGL_GL_COUNT(type, member, name) +1
static_assert(0 OGL_SLOT_FUNCS(OGL_GL_COUNT) == 237, "slots 0 to 236");
#undef OGL_GL_COUNT

}  // namespace

OGL_gl_table& OGL_gl() {
    static OGL_gl_table t;
    return t;
}

void* OGL_slot(const OGL_gl_table& t, int slot) {
    if (slot < 0 || slot >= OGL_slot_count) return nullptr;
    entry e;
    // Slot n sits n pointer widths past DrawBuffers; memcpy moves the pointer's bits without
    // reading a function pointer through a void* lvalue.
    std::memcpy(&e, reinterpret_cast<const char*>(&t.DrawBuffers) + slot * sizeof(entry), sizeof e);
    return e;
}

void OGL_set_slot(OGL_gl_table& t, int slot, void* e) {
    if (slot < 0 || slot >= OGL_slot_count) return;
    std::memcpy(reinterpret_cast<char*>(&t.DrawBuffers) + slot * sizeof(entry), &e, sizeof e);
}

const char* OGL_slot_name(int slot) { return slot >= 0 && slot < OGL_slot_count ? slot_names[slot] : nullptr; }

void OGL_set_proc_loader(OGL_proc_loader loader) { current_loader = loader ? loader : sdl_loader; }
OGL_proc_loader OGL_get_proc_loader() { return current_loader; }

bool OGL_gl_load_core(void* (*loader)(const char* name)) {
    OGL_gl_table& t = OGL_gl();
    bool ok = MACIBM_gl_load_into(t, loader);
    auto get = [&](auto& member, const char* name) {
        member = reinterpret_cast<std::remove_reference_t<decltype(member)>>(loader(name));
        // A missing entry marks failure but loading goes on, so every other member is still
        // filled.
        if (!member) ok = false;
    };
#define OGL_GL_LOAD(type, member, name) get(t.member, name);
    OGL_GL11_FUNCS(OGL_GL_LOAD)
#undef OGL_GL_LOAD
    return ok;
}
