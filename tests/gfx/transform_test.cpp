// Matrix stacks, viewports and the per-draw transform upload, on the recording fake.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>

#include "core/OGL/OGL_buffer_allocator.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_shader.h"
#include "core/OGL/OGL_transform.h"
#include "core/OGL/OGL_ubo.h"
#include "gfx_test_util.h"

namespace {

using kt::gl_call;

// Column-major layout: the translation goes in elements 12 to 14, the last column, on top of an
// identity matrix.
void translation(double* m, double x, double y, double z) {
    OGL_mat_identity(m);
    m[12] = x, m[13] = y, m[14] = z;
}

// The two source files differ only by a space inside main, so selecting family_b changes the
// program while the transform block and its callback stay the same.
class Transform : public kt::fake_gl_test {
protected:
    void SetUp() override {
        kt::fake_gl_test::SetUp();
        family_a = std::make_unique<OGL_program_family>("xf_a.glsl", nullptr, "xf_a.glsl", nullptr, nullptr,
                                                        OGL_standard_attributes, nullptr, nullptr);
        family_b = std::make_unique<OGL_program_family>("xf_b.glsl", nullptr, "xf_b.glsl", nullptr, nullptr,
                                                        OGL_standard_attributes, nullptr, nullptr);
    }
    // The program is unbound before the families are destroyed, the same order the tests use
    // before rebuilding a family.
    void TearDown() override {
        OGL_unbind_program();
        family_a.reset();
        family_b.reset();
        kt::fake_gl_test::TearDown();
    }
    // The block as the last upload wrote it.
    OGL_transform_block_skinny_t written() const {
        OGL_transform_block_skinny_t b;
        // Reads the skinny layout straight from the mapped write pointer of the context's matrix
        // block; the several-view test reads the fat layout the same way.
        std::memcpy(&b, ctx->matrix_block->range.write, sizeof b);
        return b;
    }
    // Each fill of the block shows up on the fake as one BufferSubData call, so this counts fills.
    size_t uploads() const { return fake.calls_named("BufferSubData").size(); }

    FILE_test_resource src_a{"xf_a.glsl", "#include \"prefix.glsl\"\nvoid main() {}\n"};
    FILE_test_resource src_b{"xf_b.glsl", "#include \"prefix.glsl\"\nvoid main() { }\n"};
    std::unique_ptr<OGL_program_family> family_a, family_b;
};

// With scale 1, 5000 splits into an offset of -4096 and a remainder of 904, and 1 * (0 + 4096) +
// 904 gives back 5000.
TEST_F(Transform, ALargeTranslationIsSplitIntoAnOffsetAndASmallRemainder) {
    family_a->select(0);
    double m[16];
    translation(m, 5000, 0, 0);
    OGL_load_modelview(m);
    kt::run_predraw();
    const OGL_transform_block_skinny_t b = written();
    EXPECT_EQ(b.u_mv_offset[0], -4096.0f);
    EXPECT_EQ(b.u_mv_offset[1], 0.0f);
    EXPECT_EQ(b.u_mv_offset[2], 0.0f);
    EXPECT_EQ(b.modelview_matrix[12], 904.0f);
    // The vertex (0, 0, 0) still lands at x = 5000 in eye space.
    EXPECT_EQ(b.modelview_matrix[0] * (0.0f - b.u_mv_offset[0]) + b.modelview_matrix[12], 5000.0f);
    // A single view fills one viewport, one layer and one transform.
    EXPECT_EQ(b.u_viewport_count, 1);
    EXPECT_EQ(b.u_layer_count, 1);
    EXPECT_EQ(b.u_transform_count, 1);
    EXPECT_EQ(ctx->modelview[12], 5000.0) << "the stored modelview keeps the whole translation";
}

// The rows show the rule: the nearest multiple of 4096 is removed and its negation becomes the
// offset, e.g. -6200 is nearest to -8192, so the offset is 8192 and the rest is 1992; 2047 stays
// whole but 2049 rounds up to 4096, leaving -2047.
TEST_F(Transform, SplitCases) {
    struct row {
        double scale, x, y, z;
        double offset[3], rest[3];
    } rows[] = {
        {1, 5000, 0, 0, {-4096, 0, 0}, {904, 0, 0}},
        {2, 5000, 0, 0, {0, 0, 0}, {5000, 0, 0}},  // scaled: not split
        {1, -6200, 2047, 2049, {8192, 0, -4096}, {1992, 2047, -2047}},
        {1, 100, 200, 300, {0, 0, 0}, {100, 200, 300}},
    };
    for (const row& r : rows) {
        double m[16], off[3], out[16];
        translation(m, r.x, r.y, r.z);
        // Setting the diagonal to 2 gives the scaled case, which the second row expects to be left
        // unsplit with a zero offset.
        m[0] = m[5] = m[10] = r.scale;
        // The offset comes back in off, and out is the matrix with only the small remainder left
        // in its translation.
        OGL_split_modelview(m, off, out);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(off[i], r.offset[i]) << "x " << r.x << " axis " << i;
            EXPECT_EQ(out[12 + i], r.rest[i]) << "x " << r.x << " axis " << i;
        }
    }
}

// With a scale other than one the whole translation of 5000 is uploaded and the offset stays zero.
TEST_F(Transform, AScaleOfTwoUploadsTheWholeTranslation) {
    family_a->select(0);
    double m[16];
    translation(m, 5000, 0, 0);
    m[0] = m[5] = m[10] = 2.0;
    OGL_load_modelview(m);
    kt::run_predraw();
    const OGL_transform_block_skinny_t b = written();
    EXPECT_EQ(b.u_mv_offset[0], 0.0f);
    EXPECT_EQ(b.modelview_matrix[12], 5000.0f);
    EXPECT_EQ(b.modelview_matrix[0], 2.0f);
}

// Traces the cost of a draw: the first predraw fills and binds the block once, an unchanged
// predraw sends nothing, a program switch in the same frame reuses the filled range, and a new
// frame forces a refill and a rebind.
TEST_F(Transform, UnchangedDrawsUploadOnceAProgramChangeRebindsAndALaterFrameRefills) {
    family_a->select(0);
    OGL_ortho(0, 800, 0, 600, -1, 1);
    kt::run_predraw();
    EXPECT_EQ(uploads(), 1u);
    const std::vector<std::string> binds = fake.calls_named("BindBufferRange");
    ASSERT_EQ(binds.size(), 1u);
    // The stamp identifies this fill; later checks compare against it to tell a reuse from a
    // refill.
    const uint64_t stamp = ctx->matrix_block->stamp;
    kt::run_predraw();  // nothing changed: the callback does not even run
    EXPECT_EQ(uploads(), 1u);
    // A program change alone: the block filled this frame is bound, not refilled.
    family_b->select(0);
    // A dirty value of exactly 2 means only the program changed, so the transform data itself does
    // not need refilling.
    EXPECT_EQ(ctx->dirty, 2) << "program changed; the callback is the same";
    fake.clear();
    kt::run_predraw();
    EXPECT_EQ(uploads(), 0u);
    EXPECT_EQ(ctx->matrix_block->stamp, stamp);
    EXPECT_TRUE(fake.calls_named("BindBufferRange").empty()) << "the same range is already on binding point 0";
    // The next frame: the range belongs to an older frame, so the block is refilled.
    OGL_recycle_streams(ctx.get());
    family_a->select(0);
    fake.clear();
    kt::run_predraw();
    EXPECT_EQ(uploads(), 1u);
    EXPECT_NE(ctx->matrix_block->stamp, stamp);
    EXPECT_EQ(fake.calls_named("BindBufferRange").size(), 1u);
}

// Without uniform blocks the same fill is sent as plain uniforms, once for each program that has
// not yet seen it.
TEST_F(Transform, WithoutUniformBlocksTheNewProgramGetsThePlainUniformsOfTheSameFill) {
    OGL_unbind_program();
    family_a.reset();
    family_b.reset();
    // Both families are destroyed before use_caps and rebuilt after it, so they are built under
    // the reduced caps.
    use_caps(false, 120);
    family_a = std::make_unique<OGL_program_family>("xf_a.glsl", nullptr, "xf_a.glsl", nullptr, nullptr,
                                                    OGL_standard_attributes, nullptr, nullptr);
    family_b = std::make_unique<OGL_program_family>("xf_b.glsl", nullptr, "xf_b.glsl", nullptr, nullptr,
                                                    OGL_standard_attributes, nullptr, nullptr);
    family_a->select(0);
    fake.clear();
    kt::run_predraw();
    const std::vector<std::string> first = fake.calls_named("Uniform");
    // Eight calls, one per named field of the skinny block, from u_viewport_count through
    // mvp_matrix.
    EXPECT_EQ(first.size(), 8u) << "every field the program has";
    EXPECT_EQ(fake.calls_named("GetUniformBlockIndex").size(), 0u);
    const uint64_t stamp = ctx->matrix_block->stamp;
    family_b->select(0);
    fake.clear();
    kt::run_predraw();
    // The stamp is unchanged, so the second program is fed from the same fill rather than from a
    // new one.
    EXPECT_EQ(ctx->matrix_block->stamp, stamp) << "not refilled";
    EXPECT_EQ(fake.calls_named("Uniform").size(), 8u) << "sent to the new program";
    // Back to the first program: its stamp slot holds this fill, nothing is sent.
    family_a->select(0);
    fake.clear();
    kt::run_predraw();
    EXPECT_TRUE(fake.calls_named("Uniform").empty());
}

// Reversed depth changes only the uploaded projection and the mvp built from it; ctx->projection
// keeps the matrix that was loaded.
TEST_F(Transform, ReversedDepthRemapsTheUploadButNotTheStoredProjection) {
    family_a->select(0);
    double p[16];
    OGL_mat_ortho(p, 0, 800, 0, 600, 1, 100);
    OGL_load_projection(p);
    ctx->reversed_depth = true;
    kt::run_predraw();
    const OGL_transform_block_skinny_t b = written();
    // z' = -0.5 z + 0.5 w: row 2 of D × P.
    for (int c = 0; c < 4; ++c) {
        // Element c*4+2 is row 2 of column c and c*4+3 is row 3, so this is the new z row, taken
        // column by column.
        const double want = -0.5 * p[c * 4 + 2] + 0.5 * p[c * 4 + 3];
        EXPECT_FLOAT_EQ(b.projection_matrix[c * 4 + 2], static_cast<float>(want)) << "column " << c;
        EXPECT_FLOAT_EQ(b.mvp_matrix[c * 4 + 2], static_cast<float>(want)) << "column " << c;
    }
    // The stored projection still holds exactly the matrix that was loaded, element by element.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(ctx->projection[0][i], p[i]) << i;
}

// Pushing only copies the current matrix, so it leaves dirty alone; popping replaces the modelview
// and sets bit 8.
TEST_F(Transform, PushAndPopRestoreExactlyAndOnlyThePopMarksAChange) {
    double m[16];
    translation(m, 1.25, -3, 7);
    OGL_load_modelview(m);
    // dirty is cleared so that only the push and the pop below can set bits.
    ctx->dirty = 0;
    OGL_PushMatrix();
    EXPECT_EQ(ctx->dirty, 0);
    OGL_load_identity();
    OGL_PopMatrix();
    EXPECT_EQ(ctx->dirty & 8, 8);
    EXPECT_EQ(std::memcmp(ctx->modelview, m, sizeof m), 0);
    // The projection stack.
    OGL_ortho(0, 10, 0, 10, -1, 1);
    double saved[16];
    std::memcpy(saved, ctx->projection[0], sizeof saved);
    // OGL_push_matrices saves both stacks, so the projection change and the modelview reset below
    // are both undone by OGL_pop_matrices.
    OGL_push_matrices();
    OGL_ortho(0, 20, 0, 20, -1, 1);
    OGL_load_identity();
    OGL_pop_matrices();
    EXPECT_EQ(std::memcmp(ctx->projection[0], saved, sizeof saved), 0);
    EXPECT_EQ(std::memcmp(ctx->modelview, m, sizeof m), 0);
    // Both stack tops are back at zero after the matched pushes and pops.
    EXPECT_EQ(ctx->mv_stack_top, 0);
    EXPECT_EQ(ctx->proj_stack_top, 0);
}

// The modelview stack accepts forty pushes; the next one fails a rel_assert, which raises alert
// type 5 and exits with code 1.
TEST_F(Transform, FortyPushesPassAndTheFortyFirstEndsTheProgram) {
    for (int i = 0; i < 40; ++i) OGL_PushMatrix();
    EXPECT_EQ(ctx->mv_stack_top, 40);
    EXPECT_EXIT(OGL_PushMatrix(), testing::ExitedWithCode(1), "alert type 5: rel_assert Error!");
    // The failing push ran in the death-test child process, so the parent's alert log stays empty.
    EXPECT_TRUE(kt::alert_log().empty());
}

// Each stack assertion failure names its own failed expression, so the three rows can be told
// apart.
TEST_F(Transform, StackAssertionsNameTheirExpression) {
    struct row {
        void (*call)();
        const char* expression;
    } rows[] = {
        {OGL_PopMatrix, "gl->mv_stack_top > 0"},
        {glProjPopMatrix, "gl->proj_stack_top > 0"},
        {[] {
             // Four projection pushes from an empty stack are enough to trip the depth check.
             for (int i = 0; i < 4; ++i) glProjPushMatrix();
         },
         "gl->proj_stack_top < OGL_PROJECTION_MATRIX_STACK_DEPTH"},
    };
    // The hook writes the alert type and its second text line to stderr, where EXPECT_EXIT matches
    // them.
    MACIBM_alert_hooks().run_modal_alert = [](const macibm_alert_content& c, unsigned type) {
        std::fprintf(stderr, "type %u: %s\n", type, c.text2->c_str());
    };
    for (const row& r : rows)
        EXPECT_EXIT(r.call(), testing::ExitedWithCode(1), std::string("type 5: ") + r.expression);
}

// The second call repeats the same rectangle and records nothing; changing only x sends a new
// Viewport call.
TEST_F(Transform, AViewportIsSentOnlyWhenItChanges) {
    OGL_viewport(0, 0, 800, 600);
    OGL_viewport(0, 0, 800, 600);
    EXPECT_EQ(fake.calls, std::vector<std::string>{gl_call("Viewport", {0, 0, 800, 600})});
    fake.clear();
    OGL_viewport(10, 0, 800, 600);
    EXPECT_EQ(fake.calls, std::vector<std::string>{gl_call("Viewport", {10, 0, 800, 600})});
}

// With viewport arrays and layer selection available, a rebuilt family uses the fat block, which
// holds one set of matrices per view.
TEST_F(Transform, SeveralViewsFillTheFatBlockPerView) {
    OGL_caps& c = OGL_get_caps();
    c.viewport_array = 1;
    c.layer_select = 1;
    // The program is unbound before family_a is replaced, since the assignment destroys the old
    // family.
    OGL_unbind_program();
    family_a = std::make_unique<OGL_program_family>("xf_a.glsl", nullptr, "xf_a.glsl", nullptr, nullptr,
                                                    OGL_standard_attributes, nullptr, nullptr);
    EXPECT_EQ(family_a->blocks.back().desc, OGL_fat_transform_block);
    family_a->select(0);
    // Two x, y, width, height rectangles placed side by side; the second starts at x = 100.
    const int32_t rects[8] = {0, 0, 100, 100, 100, 0, 100, 100};
    ctx->dirty = 0;
    // Two viewports and one layer: bit 8 of dirty is set and one ViewportIndexedf call is made per
    // viewport.
    OGL_set_viewports(2, 1, rects);
    EXPECT_EQ(ctx->dirty & 8, 8);
    EXPECT_EQ(fake.calls_named("ViewportIndexedf").size(), 2u);
    EXPECT_EQ(ctx->second_viewport[0], 100);
    // View 1 gets a translation of 3, which the upload should show as 3 in its modelview and -3 in
    // its inverse.
    translation(ctx->view_matrices[1], 3, 0, 0);
    OGL_ortho(0, 100, 0, 100, -1, 1);
    kt::run_predraw();
    OGL_transform_block_fat_t b;
    std::memcpy(&b, ctx->matrix_block->range.write, sizeof b);
    EXPECT_EQ(b.u_viewport_count, 2);
    EXPECT_EQ(b.u_layer_count, 1);
    EXPECT_EQ(b.u_transform_count, 2);
    EXPECT_EQ(b.modelview_matrix[0][12], 0.0f);
    EXPECT_EQ(b.modelview_matrix[1][12], 3.0f);
    EXPECT_EQ(b.modelview_inverse[1][12], -3.0f);
    // ortho over 0 to 100 gives 2 / 100 = 0.02 in element 0, and view 1 receives that same value.
    EXPECT_FLOAT_EQ(b.projection_matrix[1][0], 0.02f) << "projection 0 copied to view 1";
    // Back to one view: OGL_viewport takes the single-view path again.
    OGL_viewport(0, 0, 50, 50);
    // A single-view viewport call sets the counts back to one viewport and one layer.
    EXPECT_EQ(ctx->viewport_count, 1);
    EXPECT_EQ(ctx->layer_count, 1);
}

TEST_F(Transform, MatrixHelpers) {
    double a[16], inv[16], prod[16];
    OGL_mat_ortho(a, -3, 5, 2, 10, 1, 9);
    ASSERT_TRUE(OGL_mat_invert(inv, a));
    OGL_mat_mul(prod, a, inv);
    // i % 5 == 0 picks the diagonal elements 0, 5, 10 and 15, so the product must be the identity.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(prod[i], (i % 5 == 0) ? 1.0 : 0.0, 1e-12) << i;
    // An all-zero matrix has no inverse: invert returns false and leaves the output exactly as it
    // was.
    double singular[16] = {};
    double untouched[16];
    std::memcpy(untouched, inv, sizeof inv);
    EXPECT_FALSE(OGL_mat_invert(inv, singular));
    EXPECT_EQ(std::memcmp(inv, untouched, sizeof inv), 0);
    // A rotation about z by 90 degrees plus a translation: the rigid inverse is exact.
    double r[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};
    double ri[16];
    OGL_rigid_inverse(ri, r);
    OGL_mat_mul(prod, r, ri);
    // The rigid inverse is exact here, so the product is compared with EXPECT_EQ rather than
    // EXPECT_NEAR.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(prod[i], (i % 5 == 0) ? 1.0 : 0.0) << i;
    // Reverse then unreverse gives the projection back.
    double p[16], q[16];
    OGL_mat_ortho(p, 0, 8, 0, 4, 1, 3);
    std::memcpy(q, p, sizeof p);
    OGL_reverse_projection(q);
    // Reversing applies the same z remap as the reversed-depth test, -0.5 z + 0.5 w, to element
    // 10.
    EXPECT_EQ(q[10], -0.5 * p[10] + 0.5 * p[11]);
    OGL_unreverse_projection(q);
    for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(q[i], p[i]) << i;
}

}  // namespace
