#pragma once
// Draws a texture over the whole current surface with the "blit.glsl" family.
#include "core/TEX/TEX_obj.h"

class OGL_program_family;

// rect: {s0, t0, s1, t1} of a 2D, array or 3D texture, null for {0, 0, 1, 1};
// rectangle textures always cover their whole size and cube maps face `layer`.
void OGL_blit_texture(TEX_obj* texture, int layer, float q, bool tone, bool blend, const float* rect);

// The family, made on first use; and its end (tests between GL contexts).
OGL_program_family& OGL_blit_family();
void OGL_destroy_blit_family();

// The TARGET switch value of a texture target.
int OGL_blit_target_kind(GLenum texture_target);
// Texture coordinates (s, t, r) of the four corners (-1, -1), (-1, 1), (1, 1),
// (1, -1) of cube face 0 to 5.
void OGL_cube_face_corners(int face, float out[4][3]);
