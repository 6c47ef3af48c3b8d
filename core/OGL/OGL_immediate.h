#pragma once
// Immediate 2D drawing: the process-wide colour table, the current-colour
// setters, OGL_begin / OGL_vertex / OGL_end over the immediate stream batch, and
// the shape calls of the toolkit and the host's screens. Every shape adds the
// screen record's panel offset. Main thread only.
#include <cstdint>

#include "core/TEX/TEX_obj.h"

using OGL_color_index = int32_t;
inline constexpr int OGL_color_count = 108;

// Red, green and blue, 0 to 1, sRGB-encoded: the bytes the screen shows.
extern float OGL_color_table[OGL_color_count][3];
void OGL_set_color(float table[][3], OGL_color_index index, float red, float green, float blue);
// Entries 18 to 31, set once at start-up.
void OGL_set_startup_colors();
// The caret-blink value lives in the green of entry 107.
inline constexpr OGL_color_index OGL_caret_blink_entry = 107;

// The current colour and texture coordinate of the calling thread's record, also
// sent as the constant values of attributes 2 and 9.
void gui_set_color(float red, float green, float blue, float alpha);
void gui_set_color_opaque(float red, float green, float blue);
void gui_set_texcoord(float s, float t);

// Primitive types GL_POINTS (0) to GL_QUAD_STRIP (8); a primitive of any length
// is split transparently where the stream runs out.
void OGL_begin(int32_t type);
void OGL_vertex(float x, float y);
void OGL_end();

void OGL_fill_rect(OGL_color_index color, float alpha, float x, float y, float width, float height);
void OGL_frame_rect(OGL_color_index color, float alpha, float x, float y, float width, float height);
void OGL_fill_box(float x0, float y0, float x1, float y1, float alpha);
void OGL_draw_line(OGL_color_index color, float alpha, float x0, float y0, float x1, float y1);
void OGL_draw_tex_quad(tman_id texture, OGL_color_index color, float alpha, float x0, float y0, float s0, float t0,
                       float x1, float y1, float s1, float t1, float x2, float y2, float s2, float t2, float x3,
                       float y3, float s3, float t3, int32_t texture_units, int32_t alpha_mode);

// For tests: the open primitive's type (1282 when none) and vertex capacity.
int32_t OGL_immediate_type();
int32_t OGL_immediate_capacity();
