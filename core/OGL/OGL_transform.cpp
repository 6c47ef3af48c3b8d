/*
 * Keeps the context's column-major double matrices: one modelview with its push stack, and one
 * projection per view with its own stack. The projection stack also saves the per-view view
 * matrices when there is more than one view. Every change sets the matrices_changed dirty bit.
 * OGL_upload_transform, installed as the pre-draw callback by OGL_attach_transform_upload,
 * converts the matrices to float in a uniform block and binds it to the recorded program's block
 * index. The block uses the skinny or the fat layout, the same choice OGL_transform_block_desc
 * makes. The viewport setters decide how many views there are; when that count changes, they reset
 * the view matrices and copy the first projection.
 */
#include "core/OGL/OGL_transform.h"

#include <cmath>
#include <cstring>

#include "core/OGL/OGL_clientstate.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_shader.h"
#include "core/OGL/OGL_ubo.h"
#include "core/utils/alert.h"

namespace {

// The context dirty bit for any modelview, projection or view-count change.
constexpr int matrices_changed = 8;

const char* const assert_text = "rel_assert Error! Possibly an out of range vector! Attach the debugger and see who called this!";

[[noreturn]] void stack_assert(const char* expression, const char* function, int line) {
    MACIBM_alert(assert_text, expression, function, "Please report this to Orvellan.", alert_assertion, __FILE__, line);
    MACIBM_fatal_exit(1);
}

// The number of views is the larger of the layer count and the viewport count.
int views(const OGL_context* ctx) { return ctx->layer_count > ctx->viewport_count ? ctx->layer_count : ctx->viewport_count; }

void copy16(double* to, const double* from) { std::memcpy(to, from, 16 * sizeof(double)); }

// Halves away from zero, as the offset steps want.
double nearest(double v) { return std::round(v); }

// The depth remap D and its inverse (column-major).
void remap(double* d, bool inverse) {
    // D rewrites clip z as -z/2 + w/2. Near z = -w becomes w and far z = w becomes 0, so
    // normalized depth runs from 1 at near to 0 at far. The inverse rewrites z as -2z + w.
    OGL_mat_identity(d);
    if (!inverse) {
        d[10] = -0.5;  // row 2, column 2
        d[14] = 0.5;   // row 2, column 3
    } else {
        d[10] = -2.0;
        d[14] = 1.0;
    }
}

void to_float(float* out, const double* m) { OGL_mat_to_float(out, m); }

// The projection as uploaded: remapped into a copy for a reversed-depth target, so
// the stored projection stays exactly as it was.
const double* depth_adjusted(const OGL_context* ctx, const double* p, double* copy) {
    if (!ctx->reversed_depth) return p;
    copy16(copy, p);
    OGL_reverse_projection(copy);
    return copy;
}

}  // namespace

void OGL_mat_identity(double* m) {
    // Indices 0, 5, 10 and 15 are the diagonal.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

// Computes out = a * b in column-major order. The sums collect in a temporary, so out may be a or
// b, as in OGL_reverse_projection.
void OGL_mat_mul(double* out, const double* a, const double* b) {
    double r[16];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + i] * b[j * 4 + k];
            r[j * 4 + i] = s;
        }
    copy16(out, r);
}

// Gauss-Jordan elimination with partial pivoting on the augmented matrix. It fails, leaving out
// untouched, only when the largest remaining pivot is exactly zero; near-singular input still
// produces a large-valued result.
bool OGL_mat_invert(double* out, const double* m) {
    // Rows of [m | I], row-major working copy.
    double w[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            w[r][c] = m[c * 4 + r];
            w[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c) {
        int p = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(w[r][c]) > std::fabs(w[p][c])) p = r;
        if (w[p][c] == 0.0) return false;
        if (p != c)
            for (int k = 0; k < 8; ++k) std::swap(w[p][k], w[c][k]);
        const double d = w[c][c];
        for (int k = 0; k < 8; ++k) w[c][k] /= d;
        // Each other row loses f times the pivot row, which clears column c everywhere except the
        // pivot.
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double f = w[r][c];
            if (f == 0.0) continue;
            for (int k = 0; k < 8; ++k) w[r][k] -= f * w[c][k];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[c * 4 + r] = w[r][c + 4];
    return true;
}

// Builds the glOrtho matrix. For example, l = 0 and r = 800 give m[0] = 0.0025 and m[12] = -1, so
// x = 0 maps to -1 and x = 800 maps to 1. Equal bounds on any axis divide by zero.
void OGL_mat_ortho(double* m, double l, double r, double b, double t, double n, double f) {
    for (int i = 0; i < 16; ++i) m[i] = 0.0;
    m[0] = 2.0 / (r - l);
    m[5] = 2.0 / (t - b);
    m[10] = -2.0 / (f - n);
    m[12] = -(r + l) / (r - l);
    m[13] = -(t + b) / (t - b);
    m[14] = -(f + n) / (f - n);
    m[15] = 1.0;
}

void OGL_mat_to_float(float* out, const double* m) {
    for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(m[i]);
}

// Transposes the upper 3x3 and sets the translation to minus that transpose times the old
// translation; the bottom row is copied. The result is the true inverse only when the 3x3 part is
// orthonormal, that is, rotation without scale.
void OGL_rigid_inverse(double* out, const double* m) {
    double r[16];
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) r[c * 4 + row] = m[row * 4 + c];
    const double* t = m + 12;
    for (int i = 0; i < 3; ++i) r[12 + i] = -(m[i * 4 + 0] * t[0] + m[i * 4 + 1] * t[1] + m[i * 4 + 2] * t[2]);
    r[3] = m[3];
    r[7] = m[7];
    r[11] = m[11];
    r[15] = m[15];
    copy16(out, r);
}

// Premultiplies by D, so it acts on clip coordinates after the projection.
void OGL_reverse_projection(double* p) {
    double d[16];
    remap(d, false);
    OGL_mat_mul(p, d, p);
}

void OGL_unreverse_projection(double* p) {
    double d[16], inv[16];
    remap(d, false);
    // The closed-form inverse is used only if inversion fails. D's determinant is -0.5, so the
    // computed inverse is the one normally used.
    if (!OGL_mat_invert(inv, d)) remap(inv, true);
    OGL_mat_mul(p, inv, p);
}

void OGL_split_modelview(const double* m, double* offset, double* out) {
    const double* c[3] = {m, m + 4, m + 8};
    const double* t = m + 12;
    auto len2 = [](const double* v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; };
    copy16(out, m);
    offset[0] = offset[1] = offset[2] = 0.0;
    // Splitting applies only when each basis column's squared length lies strictly between 0.999
    // and 1.001. Otherwise out stays a copy of m and offset stays zero.
    for (const double* v : c) {
        const double l = len2(v);
        if (!(l > 0.999 && l < 1.001)) return;
    }
    double k[3];
    for (int i = 0; i < 3; ++i) {
        const double dot = c[i][0] * t[0] + c[i][1] * t[1] + c[i][2] * t[2];
        // The translation's component along each axis is rounded to a multiple of 4096, removed
        // from the translation and returned negated. out applied to p - offset equals m applied to
        // p. Example: identity axes and t = (10000, 0, 0); 10000 / 4096 = 2.44 rounds to 2, so
        // offset x is -8192 and the translation left in out is 1808.
        k[i] = static_cast<double>(static_cast<float>(nearest(dot / 4096.0) * 4096.0));
    }
    for (int r = 0; r < 3; ++r) out[12 + r] = t[r] - (k[0] * c[0][r] + k[1] * c[1][r] + k[2] * c[2][r]);
    for (int i = 0; i < 3; ++i) offset[i] = -k[i];
}

void OGL_load_identity() {
    OGL_context* ctx = OGL_current_context();
    OGL_mat_identity(ctx->modelview);
    ctx->dirty |= matrices_changed;
}

void OGL_load_modelview(const double* m) {
    OGL_context* ctx = OGL_current_context();
    copy16(ctx->modelview, m);
    ctx->dirty |= matrices_changed;
}

void OGL_ortho(float l, float r, float b, float t, float n, float f) {
    OGL_context* ctx = OGL_current_context();
    // Only projection[0] is built from the bounds; the other views get copies of it.
    OGL_mat_ortho(ctx->projection[0], l, r, b, t, n, f);
    ctx->dirty |= matrices_changed;
    OGL_copy_projection_to_views();
}

void OGL_load_projection(const double* m) {
    OGL_context* ctx = OGL_current_context();
    copy16(ctx->projection[0], m);
    ctx->dirty |= matrices_changed;
    OGL_copy_projection_to_views();
}

void OGL_copy_projection_to_views() {
    OGL_context* ctx = OGL_current_context();
    const int v = views(ctx);
    // Views beyond OGL_max_views are never written.
    for (int i = 1; i < v && i < OGL_max_views; ++i) copy16(ctx->projection[i], ctx->projection[0]);
}

void OGL_PushMatrix() {
    OGL_context* gl = OGL_current_context();
    // Pushing leaves the modelview as it is, so no dirty bit is set; a full stack ends the
    // program.
    if (gl->mv_stack_top >= OGL_MODELVIEW_MATRIX_STACK_DEPTH)
        stack_assert("gl->mv_stack_top < OGL_MODELVIEW_MATRIX_STACK_DEPTH", "OGL_PushMatrix", __LINE__);
    copy16(gl->mv_stack[gl->mv_stack_top], gl->modelview);
    gl->mv_stack_top += 1;
}

void OGL_PopMatrix() {
    OGL_context* gl = OGL_current_context();
    if (gl->mv_stack_top <= 0) stack_assert("gl->mv_stack_top > 0", "OGL_PopMatrix", __LINE__);
    gl->mv_stack_top -= 1;
    copy16(gl->modelview, gl->mv_stack[gl->mv_stack_top]);
    gl->dirty |= matrices_changed;
}

void glProjPushMatrix() {
    OGL_context* gl = OGL_current_context();
    if (gl->proj_stack_top >= OGL_PROJECTION_MATRIX_STACK_DEPTH)
        stack_assert("gl->proj_stack_top < OGL_PROJECTION_MATRIX_STACK_DEPTH", "glProjPushMatrix", __LINE__);
    // View matrices are saved only when there is more than one view, and glProjPopMatrix restores
    // them under the same test.
    const int v = views(gl);
    for (int i = 0; i < v && i < OGL_max_views; ++i) {
        copy16(gl->proj_stack[gl->proj_stack_top][i], gl->projection[i]);
        if (v > 1) copy16(gl->view_stack[gl->proj_stack_top][i], gl->view_matrices[i]);
    }
    gl->proj_stack_top += 1;
}

void glProjPopMatrix() {
    OGL_context* gl = OGL_current_context();
    if (gl->proj_stack_top <= 0) stack_assert("gl->proj_stack_top > 0", "glProjPopMatrix", __LINE__);
    gl->proj_stack_top -= 1;
    const int v = views(gl);
    for (int i = 0; i < v && i < OGL_max_views; ++i) {
        copy16(gl->projection[i], gl->proj_stack[gl->proj_stack_top][i]);
        if (v > 1) copy16(gl->view_matrices[i], gl->view_stack[gl->proj_stack_top][i]);
    }
    gl->dirty |= matrices_changed;
}

void OGL_push_matrices() {
    // The projection and modelview stacks are independent, so the order of these two calls does
    // not change the result.
    glProjPushMatrix();
    OGL_PushMatrix();
}

void OGL_pop_matrices() {
    glProjPopMatrix();
    OGL_PopMatrix();
}

void OGL_viewport(int32_t x, int32_t y, int32_t w, int32_t h) {
    OGL_context* ctx = OGL_current_context();
    // A context with several layers or viewports collapses back to one of each through
    // OGL_set_viewports, which also marks the matrices dirty.
    if (ctx->layer_count > 1 || ctx->viewport_count > 1) {
        const int32_t r[4] = {x, y, w, h};
        OGL_set_viewports(1, 1, r);
        return;
    }
    int32_t* v = ctx->viewport;
    // An unchanged single viewport issues no GL call.
    if (v[0] == x && v[1] == y && v[2] == w && v[3] == h) return;
    v[0] = x, v[1] = y, v[2] = w, v[3] = h;
    OGL_gl().SetViewport(x, y, w, h);
}

// rects holds n groups of x, y, width and height. The first rect is cached in viewport and, when
// there are several, the second in second_viewport.
void OGL_set_viewports(int32_t n, int32_t layers, const int32_t* rects) {
    OGL_context* ctx = OGL_current_context();
    const int old = views(ctx);
    if (layers != ctx->layer_count || n != ctx->viewport_count) ctx->dirty |= matrices_changed;
    ctx->layer_count = layers;
    ctx->viewport_count = n;
    const int v = views(ctx);
    OGL_gl_table& gl = OGL_gl();
    if (n == 1) {
        gl.SetViewport(rects[0], rects[1], rects[2], rects[3]);
    } else {
        for (int i = 0; i < n; ++i)
            gl.ViewportIndexedf(static_cast<GLuint>(i), static_cast<GLfloat>(rects[i * 4]), static_cast<GLfloat>(rects[i * 4 + 1]),
                                static_cast<GLfloat>(rects[i * 4 + 2]), static_cast<GLfloat>(rects[i * 4 + 3]));
    }
    for (int i = 0; i < 4; ++i) ctx->viewport[i] = rects[i];
    if (n > 1)
        for (int i = 0; i < 4; ++i) ctx->second_viewport[i] = rects[4 + i];
    // Only a change in the view count resets state. For example, going from 1 to 2 views sets view
    // matrices 0 and 1 to identity and copies projection 0 into projection 1.
    if (v == old) return;
    for (int i = 0; i < v && i < OGL_max_views; ++i) OGL_mat_identity(ctx->view_matrices[i]);
    if (v >= 2)
        for (int i = 1; i < v && i < OGL_max_views; ++i) copy16(ctx->projection[i], ctx->projection[0]);
}

const OGL_ubo_desc* OGL_transform_block_desc() {
    const OGL_caps& c = OGL_get_caps();
    // The fat layout needs uniform buffers, viewport arrays and layer selection; otherwise the
    // skinny single-view layout is used. OGL_upload_transform makes the same choice.
    return (c.ubo_avail && c.viewport_array && c.layer_select) ? OGL_fat_transform_block : OGL_skinny_transform_block;
}

void OGL_attach_transform_upload(OGL_program* program, int32_t index) {
    // From here on the upload runs before each draw with no callback data, using the program and
    // block index recorded below. An index of -1 makes it do nothing.
    OGL_set_predraw_callback(OGL_upload_transform, nullptr);
    OGL_context* ctx = OGL_current_context();
    ctx->matrix_program = program;
    ctx->std_uniform_index = index;
}

void OGL_upload_transform(int, void*) {
    OGL_context* ctx = OGL_current_context();
    auto* program = static_cast<OGL_program*>(ctx->matrix_program);
    if (!program || ctx->std_uniform_index == -1) return;
    const OGL_caps& c = OGL_get_caps();
    const bool fat = c.ubo_avail && c.viewport_array && c.layer_select;
    // The block is created once per context, in the layout the capabilities choose on the first
    // upload.
    if (!ctx->matrix_block)
        ctx->matrix_block = OGL_create_ubo_buffer(fat ? *OGL_fat_transform_block : *OGL_skinny_transform_block);
    OGL_ubo_buffer& block = *ctx->matrix_block;
    // The block is rewritten when dirty bit 1 or the matrices bit is set, or when the buffer
    // reports it is not current. Otherwise the existing contents are only rebound. The dirty bits
    // are not cleared here.
    if ((ctx->dirty & (1 | matrices_changed)) || !block.is_current()) {
        const int v = views(ctx);
        double offset[3], m[16];
        // The whole-4096 part of the translation travels separately as u_mv_offset, and every
        // matrix below uses the split modelview m.
        OGL_split_modelview(ctx->modelview, offset, m);
        const double* p = ctx->projection[0];
        double inverse[16], mvp[16], adjusted[16];
        if (!fat) {
            OGL_transform_block_skinny_t b{};
            b.u_viewport_count = b.u_layer_count = b.u_transform_count = 1;
            for (int i = 0; i < 3; ++i) b.u_mv_offset[i] = static_cast<float>(offset[i]);
            to_float(b.modelview_matrix, m);
            OGL_rigid_inverse(inverse, m);
            to_float(b.modelview_inverse, inverse);
            // Only the uploaded projection is reversed for reversed-depth targets, and mvp is
            // built from that reversed copy.
            const double* pr = depth_adjusted(ctx, p, adjusted);
            to_float(b.projection_matrix, pr);
            OGL_mat_mul(mvp, pr, m);
            to_float(b.mvp_matrix, mvp);
            std::memcpy(block.map(ctx->uniform_alloc), &b, sizeof b);
        } else {
            OGL_transform_block_fat_t b{};
            for (int i = 0; i < 3; ++i) b.u_mv_offset[i] = static_cast<float>(offset[i]);
            // With a single view, only slot 0 of each array is filled and the counts are 1.
            if (v <= 1) {
                b.u_viewport_count = b.u_layer_count = b.u_transform_count = 1;
                to_float(b.modelview_matrix[0], m);
                OGL_rigid_inverse(inverse, m);
                to_float(b.modelview_inverse[0], inverse);
                const double* pr = depth_adjusted(ctx, p, adjusted);
                to_float(b.projection_matrix[0], pr);
                OGL_mat_mul(mvp, pr, m);
                to_float(b.mvp_matrix[0], mvp);
            } else {
                b.u_viewport_count = ctx->viewport_count;
                b.u_layer_count = ctx->layer_count;
                b.u_transform_count = v;
                // Each view's modelview is its view matrix times m. Its inverse comes from
                // OGL_rigid_inverse, so view matrices are treated as rotations and translations
                // only.
                for (int i = 0; i < v && i < OGL_max_views; ++i) {
                    double mi[16];
                    OGL_mat_mul(mi, ctx->view_matrices[i], m);
                    to_float(b.modelview_matrix[i], mi);
                    OGL_rigid_inverse(inverse, mi);
                    to_float(b.modelview_inverse[i], inverse);
                    const double* pi = depth_adjusted(ctx, ctx->projection[i], adjusted);
                    to_float(b.projection_matrix[i], pi);
                    OGL_mat_mul(mvp, pi, mi);
                    to_float(b.mvp_matrix[i], mvp);
                }
            }
            // The whole struct is copied into the mapped block, and commit then ends the write.
            std::memcpy(block.map(ctx->uniform_alloc), &b, sizeof b);
        }
        block.commit();
    }
    // Binding happens on every call, including when nothing was rewritten.
    program->bind_ubo(ctx->std_uniform_index, block);
}
