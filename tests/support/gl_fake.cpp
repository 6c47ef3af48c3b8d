/*
 * Answers the program's GL table lookups with recording functions and plays a chosen driver
 * profile. fake_lookup returns one of three things: null when the profile lists the name as
 * missing or the name is unknown; the matching fake for implemented names; or an aborting function
 * for known names that have no fake. Each fake appends its call, formatted as gl_call formats it,
 * to the active gl_fake's calls. Some fakes also keep state there: buffer storage reached through
 * the bound target, texture names and uploaded texels, attribute pointers, and the indices and
 * positions of indexed draws. Constructing a gl_fake makes it the active instance, installs the
 * lookup and fills the whole table; destroying it resets table, caps and loader.
 */
#include "gl_fake.h"

#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_gl.h"

namespace kt {

namespace {

// The single fake that every entry point reports to; the gl_fake constructor sets it and the
// destructor clears it.
gl_fake* active = nullptr;

// Every fake reaches its state through here, so a GL call that reaches a fake while no gl_fake is
// active ends the process instead of dereferencing null.
gl_fake& f() {
    if (!active) {
        std::fprintf(stderr, "GL call without a fake in place\n");
        std::abort();
    }
    return *active;
}

// Appends the call in gl_call form; e.g. rec("Viewport", {0, 0, 64, 64}) appends "Viewport(0, 0,
// 64, 64)".
void rec(const std::string& name, const std::vector<long long>& args = {}) { f().calls.push_back(gl_call(name, args)); }

// Floats are formatted with %g so recorded texts stay short and easy to compare: 1.0f becomes "1",
// 0.5f "0.5" and 16.0f "16".
std::string fmt_float(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

// Answers from the profile without recording. The strings stay owned by the profile, so the
// returned pointers last while the fake's profile is unchanged. A null glsl or extensions field
// comes back as null, and any other enum also answers null.
const GLubyte* APIENTRY fake_GetString(GLenum e) {
    const gl_profile& p = f().profile;
    switch (e) {
        case GL_VENDOR: return reinterpret_cast<const GLubyte*>(p.vendor.c_str());
        case GL_RENDERER: return reinterpret_cast<const GLubyte*>(p.renderer.c_str());
        case GL_VERSION: return reinterpret_cast<const GLubyte*>(p.version.c_str());
        case GL_EXTENSIONS: return reinterpret_cast<const GLubyte*>(p.extensions);
        case GL_SHADING_LANGUAGE_VERSION: return reinterpret_cast<const GLubyte*>(p.glsl);
        default: return nullptr;
    }
}
void APIENTRY fake_GetIntegerv(GLenum e, GLint* v) {
    rec("GetIntegerv", {e});
    // Enums absent from profile.ints leave *v untouched, so the caller reads back whatever it had
    // stored there before.
    auto it = f().profile.ints.find(e);
    if (it != f().profile.ints.end()) *v = it->second;
}
void APIENTRY fake_GetFloatv(GLenum e, GLfloat* v) {
    rec("GetFloatv", {e});
    // Only these two enums get answers. GL_POINT_SIZE_RANGE writes two floats, so the caller must
    // pass room for at least two.
    if (e == GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT) *v = f().profile.max_anisotropy;
    if (e == GL_POINT_SIZE_RANGE) v[0] = f().profile.point_size_range[0], v[1] = f().profile.point_size_range[1];
}
void APIENTRY fake_GetBooleanv(GLenum e, GLboolean*) { rec("GetBooleanv", {e}); }
// Reports every capability as disabled, whatever Enable calls came before.
GLboolean APIENTRY fake_IsEnabled(GLenum e) {
    rec("IsEnabled", {e});
    return GL_FALSE;
}
// Not recorded, so error checks placed between calls leave the calls list unchanged.
GLenum APIENTRY fake_GetError() { return GL_NO_ERROR; }
void APIENTRY fake_ClearColor(GLfloat, GLfloat, GLfloat, GLfloat) { rec("ClearColor"); }
void APIENTRY fake_Clear(GLbitfield m) { rec("Clear", {m}); }
void APIENTRY fake_Viewport(GLint x, GLint y, GLsizei w, GLsizei h) { rec("Viewport", {x, y, w, h}); }
void APIENTRY fake_Scissor(GLint x, GLint y, GLsizei w, GLsizei h) { rec("Scissor", {x, y, w, h}); }
void APIENTRY fake_Enable(GLenum e) { rec("Enable", {e}); }
void APIENTRY fake_Disable(GLenum e) { rec("Disable", {e}); }
void APIENTRY fake_PixelStorei(GLenum e, GLint v) { rec("PixelStorei", {e, v}); }
void APIENTRY fake_LightModelfv(GLenum e, const GLfloat*) { rec("LightModelfv", {e}); }
void APIENTRY fake_LightModeli(GLenum e, GLint v) { rec("LightModeli", {e, v}); }
void APIENTRY fake_AlphaFunc(GLenum e, GLfloat) { rec("AlphaFunc", {e}); }
void APIENTRY fake_ShadeModel(GLenum e) { rec("ShadeModel", {e}); }
void APIENTRY fake_ColorMaterial(GLenum a, GLenum b) { rec("ColorMaterial", {a, b}); }
void APIENTRY fake_Fogi(GLenum a, GLint b) { rec("Fogi", {a, b}); }
void APIENTRY fake_Hint(GLenum a, GLenum b) { rec("Hint", {a, b}); }
void APIENTRY fake_BlendFunc(GLenum a, GLenum b) { rec("BlendFunc", {a, b}); }
void APIENTRY fake_BlendFuncSeparate(GLenum a, GLenum b, GLenum c, GLenum d) { rec("BlendFuncSeparate", {a, b, c, d}); }
// The count is recorded first, then each buffer enum; two buffers record as DrawBuffers(2, a, b).
void APIENTRY fake_DrawBuffers(GLsizei n, const GLenum* bufs) {
    std::vector<long long> a{n};
    for (GLsizei i = 0; i < n; ++i) a.push_back(bufs[i]);
    rec("DrawBuffers", a);
}
void APIENTRY fake_DepthFunc(GLenum e) { rec("DepthFunc", {e}); }
void APIENTRY fake_FrontFace(GLenum e) { rec("FrontFace", {e}); }
void APIENTRY fake_CullFace(GLenum e) { rec("CullFace", {e}); }
void APIENTRY fake_DepthMask(GLboolean b) { rec("DepthMask", {b}); }
void APIENTRY fake_Flush() { rec("Flush"); }
void APIENTRY fake_Finish() { rec("Finish"); }
void APIENTRY fake_EnableVertexAttribArray(GLuint i) { rec("EnableVertexAttribArray", {i}); }
void APIENTRY fake_GenQueries(GLsizei n, GLuint*) { rec("GenQueries", {n}); }
void APIENTRY fake_BindFramebuffer(GLenum t, GLuint n) { rec("BindFramebuffer", {t, n}); }
void APIENTRY fake_GetFramebufferAttachmentParameteriv(GLenum, GLenum, GLenum, GLint*) {
    rec("GetFramebufferAttachmentParameteriv");
}
void APIENTRY fake_BindTexture(GLenum t, GLuint n) { rec("BindTexture", {t, n}); }
void APIENTRY fake_ReadPixels(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) { rec("ReadPixels"); }

// Names come from a counter that starts at 1 and is never rewound. Each name gets an empty storage
// entry, so a later BufferData on it sizes an existing buffer.
void APIENTRY fake_GenBuffers(GLsizei n, GLuint* names) {
    for (GLsizei i = 0; i < n; ++i) {
        names[i] = f().next_buffer++;
        f().buffers[names[i]];
    }
    rec("GenBuffers", {n});
}
// Erasing drops the storage. A name that is not live is recorded all the same, and its erase does
// nothing.
void APIENTRY fake_DeleteBuffers(GLsizei n, const GLuint* names) {
    std::vector<long long> a{n};
    for (GLsizei i = 0; i < n; ++i) {
        a.push_back(names[i]);
        f().buffers.erase(names[i]);
    }
    rec("DeleteBuffers", a);
}
// Tracks the binding per target; the data calls below find their storage through this map, and
// binding 0 is stored like any other name.
void APIENTRY fake_BindBuffer(GLenum t, GLuint n) {
    f().bound[t] = n;
    rec("BindBuffer", {t, n});
}
void APIENTRY fake_BufferData(GLenum t, GLsizeiptr size, const void*, GLenum usage) {
    // Storage becomes the requested size, zero-filled. The data pointer is not copied, so the
    // contents read as zeros until BufferSubData or a mapped write fills them. With nothing bound
    // to the target, bound[t] reads as 0 and the storage is kept under name 0.
    f().buffers[f().bound[t]].assign(static_cast<size_t>(size), 0);
    rec("BufferData", {t, size, usage});
}
void APIENTRY fake_BufferStorage(GLenum t, GLsizeiptr size, const void*, GLbitfield flags) {
    // Same storage handling as BufferData; the flags are only recorded.
    f().buffers[f().bound[t]].assign(static_cast<size_t>(size), 0);
    rec("BufferStorage", {t, size, flags});
}
void APIENTRY fake_BufferSubData(GLenum t, GLintptr offset, GLsizeiptr size, const void* data) {
    std::vector<unsigned char>& b = f().buffers[f().bound[t]];
    // Copies only when the whole range fits the current storage; otherwise the call is recorded
    // and nothing is copied. With 16 bytes of storage, offset 8 with size 8 copies, while offset
    // 12 with size 8 does not.
    if (static_cast<size_t>(offset + size) <= b.size()) std::memcpy(b.data() + offset, data, static_cast<size_t>(size));
    rec("BufferSubData", {t, offset, size});
}
void APIENTRY fake_GetBufferSubData(GLenum t, GLintptr offset, GLsizeiptr size, void* data) {
    std::vector<unsigned char>& b = f().buffers[f().bound[t]];
    // Same fit test as BufferSubData, so a read past the storage leaves the caller's memory
    // untouched.
    if (static_cast<size_t>(offset + size) <= b.size()) std::memcpy(data, b.data() + offset, static_cast<size_t>(size));
    rec("GetBufferSubData", {t, offset, size});
}
void* APIENTRY fake_MapBufferRange(GLenum t, GLintptr offset, GLsizeiptr size, GLbitfield access) {
    rec("MapBufferRange", {t, offset, size, access});
    // The call is recorded before the failure check, so a failing map still shows in calls.
    if (f().profile.map_fails) return nullptr;
    std::vector<unsigned char>& b = f().buffers[f().bound[t]];
    // The pointer points straight into the vector's storage, so writes through it land in buffers.
    // It stays valid only until that buffer's storage is reassigned or erased.
    return b.data() + offset;
}
GLboolean APIENTRY fake_UnmapBuffer(GLenum t) {
    rec("UnmapBuffer", {t});
    // Unmapping always reports success and copies nothing, since the mapping was the storage
    // itself.
    return GL_TRUE;
}
void APIENTRY fake_ViewportIndexedf(GLuint i, GLfloat x, GLfloat y, GLfloat w, GLfloat h) {
    // Formatted here rather than through rec because the arguments are floats; e.g.
    // ViewportIndexedf(1, 0, 0, 32, 64).
    f().calls.push_back("ViewportIndexedf(" + std::to_string(i) + ", " + fmt_float(x) + ", " + fmt_float(y) + ", " +
                        fmt_float(w) + ", " + fmt_float(h) + ")");
}
GLsync APIENTRY fake_FenceSync(GLenum c, GLbitfield fl) {
    rec("FenceSync", {c, fl});
    // Every fence gets the same non-null handle; the wait and delete calls record it as an
    // integer, so tests can match those calls to it.
    return reinterpret_cast<GLsync>(0x5151);
}
GLenum APIENTRY fake_ClientWaitSync(GLsync s, GLbitfield fl, GLuint64 timeout) {
    rec("ClientWaitSync", {static_cast<long long>(reinterpret_cast<intptr_t>(s)), fl, static_cast<long long>(timeout)});
    // Every wait reports the fence as already signaled, so a caller's wait loop ends on its first
    // pass.
    return GL_ALREADY_SIGNALED;
}
void APIENTRY fake_DeleteSync(GLsync s) { rec("DeleteSync", {static_cast<long long>(reinterpret_cast<intptr_t>(s))}); }

// Bytes of one texel as an upload describes it; 0 when the fake does not know.
size_t texel_bytes(GLenum format, GLenum type) {
    // Channel count from the format, multiplied by four only for GL_FLOAT, with one byte per
    // channel for any other type. GL_RGBA with GL_UNSIGNED_BYTE gives 4 bytes; with GL_FLOAT it
    // gives 16.
    size_t n = 0;
    switch (format) {
        case GL_ALPHA: case GL_RED: case GL_LUMINANCE: n = 1; break;
        case GL_RG: n = 2; break;
        case GL_RGB: case GL_BGR: n = 3; break;
        case GL_RGBA: case GL_BGRA: n = 4; break;
        default: return 0;
    }
    return type == GL_FLOAT ? n * 4 : n;
}
void record_upload(const std::string& call, GLsizei w, GLsizei h, GLenum format, GLenum type, const void* pixels) {
    // The call text also goes to calls, so each upload can be matched to its entry there.
    f().calls.push_back(call);
    gl_fake::upload u{call, {}};
    // With pixels, copies w*h*texel_bytes bytes as tightly packed rows: a 4 by 2 GL_RGBA
    // GL_UNSIGNED_BYTE upload keeps 32 bytes, and an unknown format keeps none. Null pixels still
    // adds an upload, with empty bytes.
    if (pixels) {
        const auto* p = static_cast<const unsigned char*>(pixels);
        u.bytes.assign(p, p + static_cast<size_t>(w) * h * texel_bytes(format, type));
    }
    f().uploads.push_back(std::move(u));
}
void APIENTRY fake_GenTextures(GLsizei n, GLuint* names) {
    // Texture names come from their own counter starting at 1, separate from buffer names; no
    // storage is kept for textures.
    for (GLsizei i = 0; i < n; ++i) names[i] = f().next_texture++;
    rec("GenTextures", {n});
}
void APIENTRY fake_DeleteTextures(GLsizei n, const GLuint* names) {
    std::vector<long long> a{n};
    for (GLsizei i = 0; i < n; ++i) a.push_back(names[i]);
    rec("DeleteTextures", a);
}
void APIENTRY fake_TexImage2D(GLenum t, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format,
                              GLenum type, const void* pixels) {
    record_upload(gl_call("TexImage2D", {t, level, internal, w, h, border, format, type}), w, h, format, type, pixels);
}
void APIENTRY fake_TexSubImage2D(GLenum t, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,
                                 const void* pixels) {
    record_upload(gl_call("TexSubImage2D", {t, level, x, y, w, h, format, type}), w, h, format, type, pixels);
}
void APIENTRY fake_TexImage3D(GLenum t, GLint level, GLint internal, GLsizei w, GLsizei h, GLsizei d, GLint border,
                              GLenum format, GLenum type, const void*) {
    rec("TexImage3D", {t, level, internal, w, h, d, border, format, type});
}
void APIENTRY fake_CompressedTexImage2D(GLenum t, GLint level, GLenum internal, GLsizei w, GLsizei h, GLint border,
                                        GLsizei size, const void*) {
    // Only level 0 sets the size that GetTexLevelParameteriv reports, so uploading mipmaps after
    // the base level leaves it unchanged.
    if (level == 0) f().compressed_size = size;
    rec("CompressedTexImage2D", {t, level, internal, w, h, border, size});
}
void APIENTRY fake_TexImage2DMultisample(GLenum t, GLsizei samples, GLenum internal, GLsizei w, GLsizei h, GLboolean fixed) {
    rec("TexImage2DMultisample", {t, samples, internal, w, h, fixed});
}
void APIENTRY fake_TexParameteri(GLenum t, GLenum pname, GLint v) { rec("TexParameteri", {t, pname, v}); }
void APIENTRY fake_TexParameterf(GLenum t, GLenum pname, GLfloat v) {
    f().calls.push_back("TexParameterf(" + std::to_string(t) + ", " + std::to_string(pname) + ", " + fmt_float(v) + ")");
}
void APIENTRY fake_GetTexLevelParameteriv(GLenum t, GLint level, GLenum pname, GLint* v) {
    rec("GetTexLevelParameteriv", {t, level, pname});
    // Answers from the last level-0 size whatever target or level is asked. After a 512-byte
    // image, GL_TEXTURE_COMPRESSED answers 1 and GL_TEXTURE_COMPRESSED_IMAGE_SIZE answers 512;
    // other pnames leave *v untouched.
    if (pname == GL_TEXTURE_COMPRESSED) *v = f().compressed_size > 0;
    if (pname == GL_TEXTURE_COMPRESSED_IMAGE_SIZE) *v = f().compressed_size;
}
void APIENTRY fake_GetTexImage(GLenum t, GLint level, GLenum format, GLenum type, void*) {
    rec("GetTexImage", {t, level, format, type});
}
void APIENTRY fake_ActiveTexture(GLenum unit) { rec("ActiveTexture", {unit}); }

// Reads count indices from client memory: as GLushort when type is GL_UNSIGNED_SHORT, otherwise as
// GLuint. When attribute 0 has a non-null pointer, index i yields the two floats at pointer +
// attrib_strides[0] * i. Both lists are appended even when empty, which keeps drawn_indices and
// drawn_positions at one entry per indexed draw.
void record_indices(GLsizei count, GLenum type, const void* indices) {
    std::vector<unsigned> v;
    for (GLsizei i = 0; i < count; ++i)
        v.push_back(type == GL_UNSIGNED_SHORT ? static_cast<const GLushort*>(indices)[i]
                                              : static_cast<const GLuint*>(indices)[i]);
    std::vector<std::pair<float, float>> pos;
    auto p = f().attrib_pointers.find(0);
    if (p != f().attrib_pointers.end() && p->second)
        for (unsigned i : v) {
            const auto* at = reinterpret_cast<const float*>(static_cast<const char*>(p->second) +
                                                             static_cast<size_t>(f().attrib_strides[0]) * i);
            pos.emplace_back(at[0], at[1]);
        }
    f().drawn_positions.push_back(std::move(pos));
    f().drawn_indices.push_back(std::move(v));
}
// Non-indexed draws are only recorded; they add nothing to drawn_indices or drawn_positions.
void APIENTRY fake_DrawArrays(GLenum m, GLint first, GLsizei n) { rec("DrawArrays", {m, first, n}); }
void APIENTRY fake_DrawElements(GLenum m, GLsizei n, GLenum type, const void* indices) {
    rec("DrawElements", {m, n, type});
    record_indices(n, type, indices);
}
// Recorded without the ARB suffix, as the indexed instanced form is.
void APIENTRY fake_DrawArraysInstancedARB(GLenum m, GLint first, GLsizei n, GLsizei v) {
    rec("DrawArraysInstanced", {m, first, n, v});
}
void APIENTRY fake_DrawElementsInstancedARB(GLenum m, GLsizei n, GLenum type, const void* indices, GLsizei v) {
    rec("DrawElementsInstanced", {m, n, type, v});
    record_indices(n, type, indices);
}
void APIENTRY fake_PatchParameteri(GLenum e, GLint v) { rec("PatchParameteri", {e, v}); }
void APIENTRY fake_VertexAttribPointer(GLuint i, GLint size, GLenum type, GLboolean norm, GLsizei stride, const void* p) {
    // Keeps the pointer and stride for record_indices, which reads positions at the next indexed
    // draw; a later call for the same attribute replaces both.
    f().attrib_pointers[i] = p;
    f().attrib_strides[i] = stride;
    rec("VertexAttribPointer", {i, size, type, norm, stride});
}
void APIENTRY fake_DisableVertexAttribArray(GLuint i) { rec("DisableVertexAttribArray", {i}); }
void APIENTRY fake_VertexAttrib4f(GLuint i, GLfloat a, GLfloat b, GLfloat c, GLfloat d) {
    // Floats are recorded as text through fmt_float; e.g. VertexAttrib4f(1, 1, 0.5, 0, 1).
    f().calls.push_back("VertexAttrib4f(" + std::to_string(i) + ", " + fmt_float(a) + ", " + fmt_float(b) + ", " +
                        fmt_float(c) + ", " + fmt_float(d) + ")");
}
void APIENTRY fake_VertexAttrib2f(GLuint i, GLfloat a, GLfloat b) {
    f().calls.push_back("VertexAttrib2f(" + std::to_string(i) + ", " + fmt_float(a) + ", " + fmt_float(b) + ")");
}

void APIENTRY fake_VertexAttrib4fv(GLuint i, const GLfloat* v) {
    // Reads four floats from v, so v must hold at least four.
    f().calls.push_back("VertexAttrib4fv(" + std::to_string(i) + ", " + fmt_float(v[0]) + ", " + fmt_float(v[1]) + ", " +
                        fmt_float(v[2]) + ", " + fmt_float(v[3]) + ")");
}

// Any other entry point the fake knows by name; code under test never calls one.
void APIENTRY fake_unexpected() {
    // Aborting makes a test stop at the first call that reaches an entry point without a fake,
    // rather than giving the caller a null it might take as a missing function.
    std::fprintf(stderr, "the GL fake has no implementation for a called entry point\n");
    std::abort();
}

// Maps each GL name to its fake: E(GetString) yields {"glGetString", fake_GetString}. The map is
// built once on first use, and both fake_lookup and known read it.
const std::map<std::string, void*>& implemented() {
    static const std::map<std::string, void*> m = {
#define E(n) {"gl" #n, reinterpret_cast<void*>(fake_##n)}
        E(GetString), E(GetIntegerv), E(GetFloatv), E(GetBooleanv), E(IsEnabled), E(GetError), E(ClearColor),
        E(Clear), E(Viewport), E(Scissor), E(Enable), E(Disable), E(PixelStorei), E(LightModelfv), E(LightModeli),
        E(AlphaFunc), E(ShadeModel), E(ColorMaterial), E(Fogi), E(Hint), E(BlendFunc), E(BlendFuncSeparate),
        E(DrawBuffers), E(DepthFunc), E(FrontFace), E(CullFace), E(DepthMask), E(Flush), E(Finish),
        E(EnableVertexAttribArray), E(GenQueries), E(BindFramebuffer), E(GetFramebufferAttachmentParameteriv),
        E(BindTexture), E(ReadPixels), E(GenBuffers), E(DeleteBuffers), E(BindBuffer), E(BufferData),
        E(BufferStorage), E(BufferSubData), E(GetBufferSubData), E(MapBufferRange), E(UnmapBuffer),
        E(ViewportIndexedf), E(FenceSync), E(ClientWaitSync), E(DeleteSync),
        E(GenTextures), E(DeleteTextures), E(TexImage2D), E(TexSubImage2D), E(TexImage3D), E(CompressedTexImage2D),
        E(TexImage2DMultisample), E(TexParameteri), E(TexParameterf), E(GetTexLevelParameteriv), E(GetTexImage),
        E(ActiveTexture), E(DrawArrays), E(DrawElements), E(DrawArraysInstancedARB), E(DrawElementsInstancedARB),
        E(PatchParameteri), E(VertexAttribPointer), E(DisableVertexAttribArray), E(VertexAttrib4f), E(VertexAttrib2f),
        E(VertexAttrib4fv),
#undef E
    };
    return m;
}

// Every name the program's loader can ask for: each named slot, the loose and GL 1.1 function
// lists, and the implemented names. The set is built once and stays fixed for the process.
const std::set<std::string>& known() {
    static const std::set<std::string> s = [] {
        std::set<std::string> k;
        for (int i = 0; i < OGL_slot_count; ++i)
            if (OGL_slot_name(i)) k.insert(OGL_slot_name(i));
// Each list macro invokes OGL_GL_NAME once per function with its type, member and name; only the
// name is kept.
#define OGL_GL_NAME(type, member, name) k.insert(name);
        OGL_LOOSE_FUNCS(OGL_GL_NAME)
        OGL_GL11_FUNCS(OGL_GL_NAME)
#undef OGL_GL_NAME
        for (const auto& [name, fn] : implemented()) k.insert(name);
        return k;
    }();
    return s;
}

void* fake_lookup(const char* name) {
    gl_fake& g = f();
    // The name is recorded before any decision, so lookups lists misses as well as hits.
    g.lookups.push_back(name);
    // The missing set is checked first, so a profile can hide even an implemented entry point. A
    // known but unimplemented name gets fake_unexpected, which is non-null and aborts only if it
    // is called.
    if (g.profile.missing.count(name) || !known().count(name)) return nullptr;
    auto it = implemented().find(name);
    return it != implemented().end() ? it->second : reinterpret_cast<void*>(fake_unexpected);
}

// Space-separated, as GL_EXTENSIONS is returned. It has static storage, so profiles can hold the
// pointer without copying.
const char* const ext_45 =
    "GL_ARB_multisample GL_EXT_texture_filter_anisotropic GL_ARB_shader_texture_lod GL_ARB_map_buffer_range "
    "GL_ARB_framebuffer_object GL_EXT_framebuffer_object GL_EXT_framebuffer_blit GL_EXT_framebuffer_multisample "
    "GL_ARB_texture_float GL_ARB_texture_rg GL_ARB_framebuffer_sRGB GL_EXT_draw_buffers2 GL_EXT_packed_depth_stencil "
    "GL_ARB_shader_viewport_layer_array GL_ARB_debug_output GL_KHR_debug GL_ARB_seamless_cube_map";

// The base that each named profile starts from: these extensions, GLSL 4.50 and the limits
// GetIntegerv answers. Vendor, renderer and version stay empty for each caller to set.
gl_profile profile_45() {
    gl_profile p;
    p.extensions = ext_45;
    p.glsl = "4.50";
    p.ints = {{GL_MAX_TEXTURE_IMAGE_UNITS, 32},
              {GL_MAX_TEXTURE_COORDS, 8},
              {GL_MAX_SAMPLES, 4},
              {GL_MAX_TEXTURE_SIZE, 16384},
              {GL_MAX_VERTEX_ATTRIBS, 16},
              {GL_MAX_VERTEX_UNIFORM_COMPONENTS, 16384},
              {GL_MAX_VARYING_FLOATS, 128},
              {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 192},
              {GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, 32},
              {GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, 16384},
              {GL_MAX_UNIFORM_BLOCK_SIZE, 65536},
              {GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, 16}};
    return p;
}

}  // namespace

std::string gl_call(const std::string& name, const std::vector<long long>& args) {
    std::string s = name + "(";
    // Arguments are joined with ", ", and no arguments gives "Name()"; e.g. gl_call("Clear",
    // {16384}) is "Clear(16384)".
    for (size_t i = 0; i < args.size(); ++i) s += (i ? ", " : "") + std::to_string(args[i]);
    return s + ")";
}

// Changes only the identity texts of the base profile.
gl_profile gl_profile_llvmpipe() {
    gl_profile p = profile_45();
    p.vendor = "Mesa/X.org";
    p.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
    p.version = "4.5 (Compatibility Profile) Mesa 22.3.6";
    return p;
}

// Keeps the base limits except for 16 texture image units, narrows the extensions to three and
// drops GLSL to 1.30.
gl_profile gl_profile_gl30_no_instancing() {
    gl_profile p = profile_45();
    p.vendor = "Test Vendor";
    p.renderer = "Test Renderer 3";
    p.version = "3.0 Test Driver";
    p.glsl = "1.30";
    p.extensions = "GL_EXT_texture_filter_anisotropic GL_ARB_map_buffer_range GL_ARB_framebuffer_object";
    p.ints[GL_MAX_TEXTURE_IMAGE_UNITS] = 16;
    return p;
}

gl_profile gl_profile_gdi_generic() {
    gl_profile p = profile_45();
    p.vendor = "Test Vendor";
    p.renderer = "GDI Generic";
    p.version = "4.5.0";
    return p;
}

gl_profile gl_profile_ati() {
    gl_profile p = profile_45();
    p.vendor = "ATI Test Vendor";
    p.renderer = "Test Renderer 4";
    p.version = "4.6.13521 Compatibility Profile Context";
    p.glsl = "4.60";
    return p;
}

// Like the 3.0 profile, with 16 texture image units, but with two different extensions and GLSL
// 1.20.
gl_profile gl_profile_gl212() {
    gl_profile p = profile_45();
    p.vendor = "Test Vendor";
    p.renderer = "Test Renderer 2";
    p.version = "2.1.2";
    p.glsl = "1.20";
    p.extensions = "GL_ARB_pixel_buffer_object GL_EXT_framebuffer_object";
    p.ints[GL_MAX_TEXTURE_IMAGE_UNITS] = 16;
    return p;
}

gl_fake::gl_fake(const gl_profile& p) : profile(p) {
    // This must come first, since fake_lookup goes through f() and would abort without an active
    // fake. The table and caps are then reset, so no pointer from an earlier context or fake
    // survives.
    active = this;
    OGL_set_proc_loader(fake_lookup);
    OGL_gl() = OGL_gl_table{};
    OGL_get_caps() = OGL_caps{};
    // The whole table, as a probe of this driver would fill it; the probe tests run
    // the probe itself on top.
    OGL_gl_table& t = OGL_gl();
    // Core entries are loaded first, then each named slot and each loose function. The table ends
    // up holding what this profile offers, including nulls for missing names and aborting entries
    // for unimplemented ones.
    OGL_gl_load_core(fake_lookup);
    for (int i = 0; i < OGL_slot_count; ++i)
        if (OGL_slot_name(i)) OGL_set_slot(t, i, fake_lookup(OGL_slot_name(i)));
#define OGL_GL_LOAD(type, member, name) t.member = reinterpret_cast<type>(fake_lookup(name));
    OGL_LOOSE_FUNCS(OGL_GL_LOAD)
#undef OGL_GL_LOAD
    t.SetViewport = t.Viewport;
    // Drops the lookups made while filling the table, so lookups holds only names asked for after
    // construction.
    lookups.clear();
}

gl_fake::~gl_fake() {
    // Resets the table, caps and loader before clearing the active pointer, so any fake reached
    // afterwards aborts in f().
    OGL_gl() = OGL_gl_table{};
    OGL_get_caps() = OGL_caps{};
    OGL_set_proc_loader(nullptr);
    active = nullptr;
}

std::vector<std::string> gl_fake::calls_named(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
}

// Null when no fake is active.
gl_fake* gl_fake::current() { return active; }

}  // namespace kt
