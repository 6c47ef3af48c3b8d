/*
 * Wraps every draw so pending state is applied first: prepare runs the pre-draw callback once
 * after the context's dirty flags were set, turns the mode into patches while tessellating, and
 * picks an instance count from layers and viewports. Vertex layouts point fixed attribute slots
 * into interleaved words and switch attribute arrays only when the mask changes. Buffer binds pass
 * two caches, the layout's name and the context's binding table.
 */
#include "core/OGL/OGL_clientstate.h"

#include <GL/glext.h>

#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_ubo.h"
#include "core/utils/alert.h"

void OGL_set_predraw_callback(OGL_predraw_callback callback, void* argument) {
    OGL_context* ctx = OGL_current_context();
    // An unchanged pair sets no dirty flag, so the callback is not run again.
    if (ctx->predraw == callback && ctx->predraw_argument == argument) return;
    ctx->predraw = callback;
    ctx->predraw_argument = argument;
    ctx->dirty |= 1;
}

namespace {

// Runs the callback once after any change it depends on; returns the instance count.
int prepare(OGL_context* ctx, GLenum& mode) {
    // Any dirty bit runs the callback once, with the mode before patch conversion; all bits are
    // then cleared.
    if (ctx->dirty != 0) {
        // A record that never had a program made current has no callback yet.
        if (ctx->predraw) ctx->predraw(static_cast<int>(mode), ctx->predraw_argument);
        ctx->dirty = 0;
    }
    mode = sync_mode_for_tess(ctx, mode);
    // One instance per layer or view: 2 layers and 1 viewport give 2 instances.
    return ctx->layer_count > ctx->viewport_count ? ctx->layer_count : ctx->viewport_count;
}

void bind_cached(OGL_context* ctx, GLenum target, uint32_t name, uint32_t& layout_name) {
    if (name == layout_name) return;
    OGL_buffer_binding& b = ctx->buffer_bindings[OGL_buffer_binding_index(target)];
    // The table also records ranged binds; a ranged bind of the same name still needs a plain
    // rebind.
    if (b.buffer != name || b.offset != 0 || b.size != -1) {
        b = {name, 0, -1};
        OGL_gl().BindBuffer(target, name);
    }
    layout_name = name;
}

// Enables or disables one attribute array when its bit of the mask changes.
void switch_array(GLuint attribute, int bit, int old_mask, bool on) {
    const bool was = (old_mask & bit) != 0;
    if (on && !was) OGL_gl().EnableVertexAttribArraySlot(attribute);
    if (!on && was) OGL_gl().DisableVertexAttribArray(attribute);
}

}  // namespace

void OGL_draw_arrays(GLenum mode, GLint first, GLsizei count) {
    OGL_context* ctx = OGL_current_context();
    const int v = prepare(ctx, mode);
    // Fewer than two instances draw without instancing.
    if (v < 2)
        OGL_gl().DrawArrays(mode, first, count);
    else
        OGL_gl().DrawArraysInstancedARB(mode, first, count, v);
}

void OGL_draw_elements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    OGL_context* ctx = OGL_current_context();
    const int v = prepare(ctx, mode);
    if (v < 2)
        OGL_gl().DrawElements(mode, count, type, indices);
    else
        OGL_gl().DrawElementsInstancedARB(mode, count, type, indices, v);
}

GLenum sync_mode_for_tess(OGL_context* ctx, GLenum mode) {
    if (ctx->tessellation == 0) return mode;
    int count = 0;
    switch (mode) {
        case GL_LINES: count = 2; break;
        case GL_TRIANGLES: count = 3; break;
        case GL_QUADS: count = 4; break;
        default: KSTR_ASSERT(!"Illegal draw type while tessellation is enabled."); return mode;
    }
    if (count != ctx->patch_vertices) {
        OGL_gl().PatchParameteri(GL_PATCH_VERTICES, count);
        ctx->patch_vertices = count;
    }
    return GL_PATCHES;
}

void OGL_set_vertex_layout(OGL_context* ctx, const void* base, int p, int n, int c, int t0, int t1) {
    OGL_gl_table& gl = OGL_gl();
    // Counts are 4-byte words; colour 1 packs four bytes in one word: 3, 3, 1, 2, 0 give 9 words,
    // stride 36 and mask 7.
    const GLsizei stride = (p + n + c + t0 + t1) * 4;
    const int old = ctx->attrib_mask;
    const int mask = (n != 0) * 1 + (c != 0) * 2 + (t0 != 0) * 4 + (t1 != 0) * 8;
    const auto* a = static_cast<const float*>(base);
    // Attribute 0 is always pointed but never enabled or disabled here.
    gl.VertexAttribPointer(0, p, GL_FLOAT, GL_FALSE, stride, a);
    a += p;
    if (n != 0) gl.VertexAttribPointer(1, 3, GL_FLOAT, GL_TRUE, stride, a);
    switch_array(1, 1, old, n != 0);
    a += n;
    if (c == 1) gl.VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, a);
    if (c > 1) gl.VertexAttribPointer(2, c, GL_FLOAT, GL_FALSE, stride, a);
    switch_array(2, 2, old, c != 0);
    a += c;
    if (t0 != 0) gl.VertexAttribPointer(9, t0, GL_FLOAT, GL_FALSE, stride, a);
    switch_array(9, 4, old, t0 != 0);
    a += t0;
    if (t1 != 0) gl.VertexAttribPointer(10, t1, GL_FLOAT, GL_FALSE, stride, a);
    switch_array(10, 8, old, t1 != 0);
    // Records the arrays now enabled, for the next call's comparison.
    ctx->attrib_mask = mask;
}

void OGL_bind_client_arrays(const void* source, uint32_t array_buffer, uint32_t element_buffer, const void* base, int p,
                            int n, int c, int t0, int t1) {
    OGL_context* ctx = OGL_current_context();
    // Buffers bind before the skip, so a matching source still gets the buffers passed now.
    OGL_bind_vertex_buffer(ctx, array_buffer);
    OGL_bind_index_buffer(ctx, element_buffer);
    if (source && source == ctx->layout_source) return;
    ctx->layout_source = source;
    OGL_set_vertex_layout(ctx, base, p, n, c, t0, t1);
}

void OGL_bind_vertex_buffer(OGL_context* ctx, uint32_t name) {
    bind_cached(ctx, GL_ARRAY_BUFFER, name, ctx->layout_array_buffer);
}

void OGL_bind_index_buffer(OGL_context* ctx, uint32_t name) {
    bind_cached(ctx, GL_ELEMENT_ARRAY_BUFFER, name, ctx->layout_element_buffer);
}
