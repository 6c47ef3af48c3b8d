#pragma once
// The two draw wrappers every draw of the graphics layer goes through (pre-draw
// callback, tessellation patches, instanced views), the interleaved client-array
// layout of the standard attributes, and the cached buffer binds a layout uses.
// Everything works on the calling thread's context record.
#include <GL/gl.h>

#include <cstdint>

#include "core/OGL/OGL_context.h"

void OGL_set_predraw_callback(OGL_predraw_callback callback, void* argument);

void OGL_draw_arrays(GLenum mode, GLint first, GLsizei count);
void OGL_draw_elements(GLenum mode, GLsizei count, GLenum type, const void* indices);

// The mode to draw with: GL_PATCHES while the current program tessellates.
GLenum sync_mode_for_tess(OGL_context* ctx, GLenum mode);

// Points attributes 0, 1, 2, 9 and 10 into interleaved client memory: counts of
// position, normal (0 or 3), colour (1: four bytes in one word), texture
// coordinates 0 and 1, in that memory order.
void OGL_set_vertex_layout(OGL_context* ctx, const void* base, int position, int normal, int color, int texcoord0,
                           int texcoord1);
// The same, skipped while the layout's owner (any pointer; null always applies)
// is the one that applied it last.
void OGL_bind_client_arrays(const void* source, uint32_t array_buffer, uint32_t element_buffer, const void* base,
                            int position, int normal, int color, int texcoord0, int texcoord1);

void OGL_bind_vertex_buffer(OGL_context* ctx, uint32_t name);
void OGL_bind_index_buffer(OGL_context* ctx, uint32_t name);
