#pragma once
// The fixed-function matrix model kept in the calling thread's context record:
// modelview and projection with their stacks, the viewports, and the upload of
// the transform block before each draw that follows a change.
#include <cstdint>

#include "core/OGL/OGL_context.h"

struct OGL_ubo_desc;
class OGL_program;

// Modelview and projection; each marks the matrices changed (dirty bit 8).
void OGL_load_identity();
void OGL_load_modelview(const double* m);
void OGL_ortho(float left, float right, float bottom, float top, float near_z, float far_z);
void OGL_load_projection(const double* m);
void OGL_copy_projection_to_views();

void OGL_PushMatrix();
void OGL_PopMatrix();
void glProjPushMatrix();
void glProjPopMatrix();
void OGL_push_matrices();
void OGL_pop_matrices();

void OGL_viewport(int32_t x, int32_t y, int32_t width, int32_t height);
// rects: count × {x, y, width, height}.
void OGL_set_viewports(int32_t count, int32_t layers, const int32_t* rects);

void OGL_attach_transform_upload(OGL_program* program, int32_t block_index);
void OGL_upload_transform(int primitive_mode, void* argument);
const OGL_ubo_desc* OGL_transform_block_desc();

// Matrix helpers: 4×4, column-major, 64-bit.
void OGL_mat_identity(double* m);
void OGL_mat_mul(double* out, const double* a, const double* b);
bool OGL_mat_invert(double* out, const double* m);
void OGL_mat_ortho(double* m, double left, double right, double bottom, double top, double near_z, double far_z);
void OGL_mat_to_float(float* out, const double* m);
void OGL_rigid_inverse(double* out, const double* m);
void OGL_reverse_projection(double* m);
void OGL_unreverse_projection(double* m);
void OGL_split_modelview(const double* m, double* offset, double* out);
