// The blur's numbers (factor, taps, margin, the grown area and the levels), its
// kernel, and its state on the recording fake: what a degenerate call leaves, the
// scissor, the blending of the final pass, an area at the window's edge.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/OGL/OGL_blit.h"
#include "core/OGL/OGL_blur.h"
#include "core/OGL/OGL_render_target.h"
#include "core/OGL/OGL_stream.h"
#include "core/ui/MACIBM_window.h"
#include "core/utils/tunables.h"
#include "target_fake.h"

namespace {

using calls = std::vector<std::string>;
using kt::gl_call;

// Each row pairs a radius with the expected factor, taps and margin. In every row the margin is
// factor times taps, and the taps are twice the radius over the factor, rounded up. For example,
// 45.1 gives 90.2 / 4 = 22.55, so 23 taps and a margin of 92. The factor steps from 1 to 2 between
// radius 14.5 and radius 15.
TEST(BlurPlan, FactorTapsAndMarginFollowTheRadius) {
    struct row {
        float radius;
        int factor, taps, margin;
    } rows[] = {{0.1f, 1, 1, 1}, {45.1f, 4, 23, 92}, {0.0f, 1, 0, 0}, {14.5f, 1, 29, 29}, {15.0f, 2, 15, 30}, {20.0f, 2, 20, 40}};
    for (const row& r : rows) {
        const OGL_blur_plan p = OGL_blur_plan_for({300, 300, 400, 400}, r.radius, 1024, 768, false, 30.0f);
        EXPECT_EQ(p.factor, r.factor) << r.radius;
        EXPECT_EQ(p.taps, r.taps) << r.radius;
        EXPECT_EQ(p.margin, r.margin) << r.radius;
    }
}

// The area is 200 x 200 at {200, 100, 400, 300} and is grown by the margin on each side, so radius
// 45.1 adds 92 and gives {108, 8, 492, 392}, 384 wide. Each level is {x offset, width, height},
// and the levels are packed left to right. The first target is therefore as wide as their sum (192
// + 96 = 288, or 384 + 192 + 96 = 672) and as high as the first level.
TEST(BlurPlan, LevelsSitSideBySideInTheFirstTarget) {
    using L = std::vector<OGL_blur_level>;
    struct row {
        float radius;
        bool resolve;
        gui_rect grown;
        L levels;
        int first_w, first_h, second_w, second_h;
    } rows[] = {
        // f = 4 from the window without multisampling: W/2 and W/4.
        {45.1f, false, {108, 8, 492, 392}, L{{0, 192, 192}, {192, 96, 96}}, 288, 192, 96, 96},
        // With multisampling the first level keeps the full size: W, W/2, W/4.
        {45.1f, true, {108, 8, 492, 392}, L{{0, 384, 384}, {384, 192, 192}, {576, 96, 96}}, 672, 384, 96, 96},
        // f = 2: one halving, or with multisampling the full level and its half.
        {20.0f, false, {160, 60, 440, 340}, L{{0, 140, 140}}, 140, 140, 140, 140},
        {20.0f, true, {160, 60, 440, 340}, L{{0, 280, 280}, {280, 140, 140}}, 420, 280, 140, 140},
        // f = 1: the area itself.
        {4.0f, false, {192, 92, 408, 308}, L{{0, 216, 216}}, 216, 216, 216, 216},
    };
    for (const row& r : rows) {
        const OGL_blur_plan p = OGL_blur_plan_for({200, 100, 400, 300}, r.radius, 1024, 768, r.resolve, 30.0f);
        ASSERT_FALSE(p.empty);
        EXPECT_EQ(p.grown, r.grown) << r.radius << " " << r.resolve;
        EXPECT_EQ(p.levels, r.levels) << r.radius << " " << r.resolve;
        EXPECT_EQ(p.first_width, r.first_w) << r.radius << " " << r.resolve;
        EXPECT_EQ(p.first_height, r.first_h) << r.radius << " " << r.resolve;
        EXPECT_EQ(p.second_width, r.second_w) << r.radius << " " << r.resolve;
        EXPECT_EQ(p.second_height, r.second_h) << r.radius << " " << r.resolve;
        // The blurred level is the second target's size.
        EXPECT_EQ(p.levels.back().width, p.second_width);
        EXPECT_EQ(p.levels.back().height, p.second_height);
    }
    // Odd sizes round up at every halving.
    const OGL_blur_plan odd = OGL_blur_plan_for({0, 0, 101, 37}, 45.1f, 101, 37, false, 30.0f);
    // The window equals the area, so the margin is clipped away and the grown area stays 101 x 37.
    // Halving gives 51 x 19 and then 26 x 10, and the first target is 51 + 26 = 77 wide.
    EXPECT_EQ(odd.levels, (L{{0, 51, 19}, {51, 26, 10}}));
    EXPECT_EQ(odd.first_width, 77);
    EXPECT_EQ(odd.second_width, 26);
    EXPECT_EQ(odd.second_height, 10);
}

// In a 64 x 64 window, margin 8 grows {10, 10, 64, 64} left and down to 2 but never past 64. An
// area starting at 80 grows only back to 72, which still lies past the right edge at 64, so it
// plans nothing.
TEST(BlurPlan, TheAreaGrowsOnlyUpToTheWindowsEdgesAndEmptyAreasDrawNothing) {
    struct row {
        gui_rect area;
        float radius;
        bool empty;
        gui_rect grown;
    } rows[] = {
        {{0, 0, 50, 50}, 4.0f, false, {0, 0, 58, 58}},
        {{10, 10, 64, 64}, 4.0f, false, {2, 2, 64, 64}},
        {{0, 0, 64, 64}, 45.1f, false, {0, 0, 64, 64}},
        {{70, 10, 90, 20}, 4.0f, true, {62, 2, 64, 28}},  // beyond the right edge: 2 pixels wide, f = 1
        {{80, 10, 90, 20}, 4.0f, true, {72, 2, 64, 28}},  // nothing left of it
        {{0, 0, 1, 1}, 45.1f, true, {0, 0, 2, 2}},        // 2 x 2 shrunk by 4
        {{5, 5, 5, 9}, 0.0f, true, {5, 5, 5, 9}},          // no width
    };
    for (const row& r : rows) {
        // Only the {0, 0, 1, 1} row gets a 2 x 2 window, so its margin of 92 is clipped to the
        // whole window before factor 4 shrinks it below a pixel.
        const int screen = r.area.left == 0 && r.area.right == 1 ? 2 : 64;
        const OGL_blur_plan p = OGL_blur_plan_for(r.area, r.radius, screen, screen, false, 30.0f);
        EXPECT_EQ(p.grown, r.grown) << r.area.left << "," << r.area.right;
        // For the row starting at 70, the grown area checked above runs from 62 to 64, two pixels
        // at factor 1. A plan is expected, so that row's empty flag is not consulted.
        if (r.area.left == 70) {
            EXPECT_FALSE(p.empty) << "two pixels are something";
            continue;
        }
        EXPECT_EQ(p.empty, r.empty) << r.area.left << "," << r.area.right;
    }
}

// The third argument acts as sigma. Sigma 0 yields a single 1 at the centre, and 1.5 yields
// exp(-i² / (2 × 2.25)) / sqrt(2π × 2.25) for each i from -2 to 2.
TEST(BlurKernel, GaussianWeightsNormalisedAndPaired) {
    float w[5];
    OGL_gaussian_weights(w, 2, 0.0);
    EXPECT_EQ(std::vector<float>(w, w + 5), (std::vector<float>{0, 0, 1, 0, 0}));
    OGL_gaussian_weights(w, 2, 1.5);
    for (int i = -2; i <= 2; ++i)
        EXPECT_FLOAT_EQ(w[i + 2], static_cast<float>(std::exp(-i * i / 4.5) / std::sqrt(2 * M_PI * 2.25))) << i;

    float v[4] = {1, 2, 1, 7};
    // With n = 1 only the first three weights are scaled to sum to 1: they total 4, giving 0.25,
    // 0.5, 0.25. The all-zero kernel below stays zero instead of being divided by its zero sum.
    OGL_normalize_weights(v, 1);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{0.25f, 0.5f, 0.25f, 7.0f})) << "2n + 1 weights only";
    float zero[3] = {0, 0, 0};
    OGL_normalize_weights(zero, 1);
    EXPECT_EQ(std::vector<float>(zero, zero + 3), (std::vector<float>{0, 0, 0}));

    // Pairing reads one slot past the 2n + 1 weights as a further tap, so that slot is zeroed
    // first.
    v[3] = 0;
    // Taps are merged two at a time into (weight, offset) pairs. Taps -1 and 0 become weight 0.75
    // at offset -1/3, and tap +1 with the zero slot stays weight 0.25 at offset 1.
    EXPECT_EQ(OGL_pair_taps(v, 1), 2);
    EXPECT_FLOAT_EQ(v[0], 0.75f);
    EXPECT_FLOAT_EQ(v[1], -1.0f / 3.0f);  // (-1 x 0.25 + 0 x 0.5) / 0.75
    EXPECT_FLOAT_EQ(v[2], 0.25f);
    EXPECT_FLOAT_EQ(v[3], 1.0f);
    float empty_pair[4] = {0, 0, 0.5f, 0.5f};
    // When both weights of a pair are zero, the pair comes out as weight 0 at offset 0. The second
    // pair sums 0.5 + 0.5 = 1 and sits at (1 × 0.5 + 2 × 0.5) / 1 = 1.5.
    OGL_pair_taps(empty_pair, 1);
    EXPECT_EQ(std::vector<float>(empty_pair, empty_pair + 4), (std::vector<float>{0, 0, 1, 1.5f}));

    // Radius 0.1: three taps, nearly all the centre, in two pairs.
    float k[4];
    OGL_gaussian_weights(k, 1, 0.1);
    OGL_normalize_weights(k, 1);
    k[3] = 0;
    EXPECT_EQ(OGL_pair_taps(k, 1), 2);
    EXPECT_NEAR(k[0], 1.0f, 1e-6);
    EXPECT_NEAR(k[1], 0.0f, 1e-6);
    EXPECT_LT(k[2], 1e-6f);
}

// The two targets begin with zero size and no textures, and the blur sizes them when it runs.
// TearDown releases their textures before the base fixture tears down.
class BlurFake : public kt::target_fake_test {
protected:
    OGL_render_target first{0, 0x140002, OGL_rt_depth_renderbuffer, 0, 0, 1, 0, 0, "library fbo"};
    OGL_render_target second{0, 0x140002, OGL_rt_depth_renderbuffer, 0, 0, 1, 0, 0, "library fbo"};
    void TearDown() override {
        first.release_textures();
        second.release_textures();
        kt::target_fake_test::TearDown();
    }
    // x, y, s, t of the last quad the immediate stream drew.
    std::vector<float> last_quad() const {
        const OGL_stream& s = OGL_immediate_stream();
        // The last 16 stream floats are four vertices of x, y, s, t. They form the blur's final
        // quad only if nothing was streamed after it.
        const float* w = reinterpret_cast<const float*>(s.vertices->words) + s.vertices->used - 16;
        return std::vector<float>(w, w + 16);
    }
};

// Both calls stop before any work. The first area lies past the right edge, and the second radius
// shrinks the window below a pixel. No GL call, target size, texture, state flag or flush count
// may change.
TEST_F(BlurFake, AnAreaWithNothingToBlurLeavesEverythingAsItWas) {
    ctx->blend_on = true;
    ctx->scissor_on = true;
    ctx->blend_mode = 1;
    const float flushes = tv_fbo_flush_per_frame.value();
    OGL_blur_rect(nullptr, {900, 10, 950, 20}, {0, 0, 10, 10}, 4.0f, &first, &second, 1, 0.5f);
    // Shrunk by 2048 the 800 x 600 window is less than a pixel.
    OGL_blur_rect(nullptr, {10, 10, 12, 12}, {0, 0, 10, 10}, 40000.0f, &first, &second, 0, 1.0f);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(first.width, 0);
    EXPECT_EQ(first.textures[0], nullptr);
    EXPECT_TRUE(ctx->blend_on);
    EXPECT_TRUE(ctx->scissor_on);
    EXPECT_EQ(ctx->blend_mode, 1);
    EXPECT_EQ(tv_fbo_flush_per_frame.value(), flushes);
}

TEST_F(BlurFake, TheFinalPassBlendsAsItsFlagsSay) {
    struct row {
        int premultiplied;
        float alpha;
        calls final_blend;  // Enable(GL_BLEND) and BlendFunc calls of the final pass
        bool blend_on;
    } rows[] = {
        {1, 0.5f,
         {gl_call("Enable", {GL_BLEND}), gl_call("BlendFunc", {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}),
          gl_call("BlendFunc", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA})},
         true},
        {0, 0.5f, {gl_call("Enable", {GL_BLEND})}, true},
        {0, 1.0f, {}, false},
    };
    for (const row& r : rows) {
        ctx->blend_mode = 0;
        fake.clear();
        OGL_blur_rect(nullptr, {100, 100, 200, 150}, {100, 100, 200, 150}, 4.0f, &first, &second, r.premultiplied, r.alpha);
        // The final pass follows the last framebuffer bind of the pop back to the window.
        calls tail;
        bool on = false;
        // The tail restarts at each bind of framebuffer 0, so only the blend calls after the last
        // return to the window remain.
        for (const std::string& c : fake.calls) {
            if (c == gl_call("BindFramebuffer", {GL_FRAMEBUFFER, 0})) {
                on = true;
                tail.clear();
            }
            if (on && (c == gl_call("Enable", {GL_BLEND}) || c.rfind("BlendFunc", 0) == 0)) tail.push_back(c);
        }
        EXPECT_EQ(tail, r.final_blend) << r.premultiplied << " " << r.alpha;
        EXPECT_EQ(ctx->blend_mode, 0) << "blend mode 0 is applied";
        EXPECT_EQ(ctx->blend_on, r.blend_on);
        if (r.alpha < 1 && !r.premultiplied) {
            EXPECT_EQ(fake.calls_named("VertexAttrib4f").back(), "VertexAttrib4f(2, 1, 1, 1, 0.5)");
        }
    }
}

// With multisampling off there is no resolve level. Margin 8 is clipped at the left and bottom
// edges, so the grown area is {0, 0, 48, 38} and one blit copies it.
TEST_F(BlurFake, TheGrownAreaIsCopiedAndTheInteriorStartsWhereTheAreaDoes) {
    MACIBM_set_multisample_level(0);
    ctx->scissor_on = true;
    // At the window's left and bottom edges: grown by 8 only to the right and top.
    OGL_blur_rect(nullptr, {0, 0, 40, 30}, {0, 0, 40, 30}, 4.0f, &first, &second, 0, 1.0f);
    const calls blits = fake.calls_named("BlitFramebuffer");
    ASSERT_EQ(blits.size(), 1u) << "f = 1: level 1 only";
    EXPECT_EQ(blits[0], gl_call("BlitFramebuffer", {0, 0, 48, 38, 0, 0, 48, 38, GL_COLOR_BUFFER_BIT, GL_LINEAR}));
    EXPECT_EQ(first.width, 48);
    EXPECT_EQ(second.height, 38);
    // The last quad: the destination in the screen's clip space (800 x 600), the
    // interior from 0 to 40 of 48 texels and 0 to 30 of 38.
    const std::vector<float> q = last_quad();
    // Clip x = 40 / 800 × 2 - 1 marks the area's right edge, and s = 40 / 48 samples only the
    // interior of the 48-texel target, skipping the margin texels.
    const float want[16] = {-1, -1, 0, 0,
                            -1, 30 / 600.0f * 2 - 1, 0, 30 / 38.0f,
                            40 / 800.0f * 2 - 1, 30 / 600.0f * 2 - 1, 40 / 48.0f, 30 / 38.0f,
                            40 / 800.0f * 2 - 1, -1, 40 / 48.0f, 0};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(q[i], want[i]) << i;
    EXPECT_TRUE(ctx->scissor_on) << "the scissor test is switched on again";
    EXPECT_EQ(fake.calls_named("Disable(3089").size(), 1u);
    EXPECT_EQ(fake.calls_named("Enable(3089").size(), 1u);
    EXPECT_EQ(ctx->framebuffer, 0);
}

}  // namespace

namespace {

class BlitFake : public kt::target_fake_test {};

// Preparing the target before the clear leaves only the blit's calls recorded. Two identical blits
// send the sampler unit once and turn off blending, depth test and depth writes once; the second
// blit repeats none of these.
TEST_F(BlitFake, TheQuadCoversTheSurfaceAndTheSamplerIsSentOnce) {
    OGL_render_target t(0, 0x140002, 0, 16, 16, 1, 0, 0, "src");
    t.prepare();
    fake.clear();
    const float rect[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    ctx->blend_on = true;
    ctx->depth_test_on = ctx->depth_write_on = true;
    OGL_blit_texture(t.textures[0], 2, 0.5f, false, false, rect);
    OGL_blit_texture(t.textures[0], 2, 0.5f, false, false, rect);
    EXPECT_EQ(fake.calls_named("Uniform1i").size(), 1u) << "the uniform cache holds the unit";
    EXPECT_EQ(fake.calls_named("Disable"), (calls{gl_call("Disable", {GL_BLEND}), gl_call("Disable", {GL_DEPTH_TEST})}));
    EXPECT_EQ(fake.calls_named("DepthMask"), calls{gl_call("DepthMask", {GL_FALSE})});
    const OGL_stream& s = OGL_immediate_stream();
    // Each vertex has six floats: the corner in clip space, then s and t from rect, then the
    // second and third arguments (2 and 0.5) copied unchanged.
    const float* v = reinterpret_cast<const float*>(s.vertices->words) + s.vertices->used - 24;
    const float want[24] = {-1, -1, 0.25f, 0.5f, 2, 0.5f, -1, 1, 0.25f, 1, 2, 0.5f,
                            1,  1,  0.75f, 1,    2, 0.5f, 1,  -1, 0.75f, 0.5f, 2, 0.5f};
    EXPECT_EQ(std::vector<float>(v, v + 24), std::vector<float>(want, want + 24));
    t.release_textures();
}

// Face 0 fixes x at 1, face 3 fixes y at -1 and face 5 fixes z at -1, and the other two
// coordinates go round the square.
TEST(BlitCube, FaceCornersFollowTheFaceTable) {
    struct row {
        int face;
        float corners[4][3];
    } rows[] = {
        {0, {{1, 1, 1}, {1, -1, 1}, {1, -1, -1}, {1, 1, -1}}},
        {3, {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}}},
        {5, {{1, 1, -1}, {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}}},
    };
    for (const row& r : rows) {
        float got[4][3];
        OGL_cube_face_corners(r.face, got);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_EQ(got[i][j], r.corners[i][j]) << r.face << " " << i << " " << j;
    }
}

}  // namespace
