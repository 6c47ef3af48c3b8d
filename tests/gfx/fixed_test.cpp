// The fixed-function request on the recording fake, and the levels of "aa-lines".
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_fixed.h"
#include "core/TEX/TEX_delete_queue.h"
#include "core/TEX/tman.h"
#include "core/OGL/OGL_shader.h"
#include "gfx_test_util.h"

namespace {

using calls = std::vector<std::string>;
using kt::gl_call;

class FixedState : public kt::fake_gl_test {
protected:
    // Returns the key of the legacy variant whose program is current, or all bits set when none
    // matches, for instance when no program is current.
    uint64_t current_key() {
        OGL_program_family& f = OGL_legacy_family();
        // A linear search comparing program pointers, since the family maps keys to programs and
        // not the other way round.
        for (const auto& [key, p] : f.variants)
            if (p.get() == OGL_current_program()) return key;
        return ~uint64_t(0);
    }
    std::string use_of(uint64_t key) {
        // The text the fake records when this variant's program is made current.
        return "UseProgram(" + std::to_string(OGL_legacy_family().program(key)->program) + ")";
    }
};

// Each row's key adds up the parts the single-change rows show: the last one is 1 + 12 (the first
// and third arguments at 0, as in the fog-and-lighting row) + 4 (second argument 2) + 6 (sRGB) +
// 96 (alpha mode 4) = 119.
TEST_F(FixedState, RequestsGiveTheirKeysSwitchesAndSamplers) {
    struct row {
        int args[6];
        int srgb;
        uint64_t key;
        bool blend, depth_test, depth_write;
        // This tracks the second argument: 0, 1 or 2 samplers.
        int samplers;  // how many sampler uniforms are set
    } rows[] = {
        {{1, 0, 1, 0, 1, 1}, 0, 0, false, false, false, 0},  // the 2D reset
        {{1, 0, 1, 0, 1, 1}, 1, 6, false, false, false, 0},  // GAMMA 1
        {{1, 1, 1, 1, 0, 1}, 0, 2, true, true, false, 1},
        {{1, 2, 1, 0, 0, 0}, 0, 4, false, true, true, 2},
        {{1, 0, 1, 2, 1, 1}, 0, 48, false, false, false, 0},
        {{1, 0, 1, 3, 1, 1}, 0, 48, true, false, false, 0},
        {{1, 0, 1, 4, 1, 1}, 0, 96, false, false, false, 0},
        {{1, 0, 1, 9, 1, 1}, 0, 0, false, false, false, 0},   // any other alpha mode
        {{0, 0, 0, 0, 1, 1}, 0, 13, false, false, false, 0},  // fog and lighting on
        {{0, 2, 0, 4, 1, 1}, 1, 1 + 4 + 6 + 12 + 96, false, false, false, 2},
    };
    for (const row& r : rows) {
        // The sRGB cap is set before the request because it changes the key, as the first two rows
        // show.
        OGL_get_caps().framebuffer_srgb = r.srgb;
        fake.clear();
        OGL_set_state(r.args[0], r.args[1], r.args[2], r.args[3], r.args[4], r.args[5]);
        EXPECT_EQ(current_key(), r.key) << "alpha mode " << r.args[3];
        EXPECT_EQ(ctx->blend_on, r.blend);
        EXPECT_EQ(ctx->depth_test_on, r.depth_test);
        EXPECT_EQ(ctx->depth_write_on, r.depth_write);
        const OGL_program* p = OGL_legacy_family().program(r.key);
        size_t sent = 0;
        // A sampler counts as set when Uniform1i gives location i the unit i, for each of the
        // variant's first two locations.
        for (int i = 0; i < 2; ++i) {
            const std::string call = "Uniform1i(" + std::to_string(p->locations[i]) + ", " + std::to_string(i) + ")";
            sent += static_cast<size_t>(std::count(fake.calls.begin(), fake.calls.end(), call));
        }
        EXPECT_EQ(sent, static_cast<size_t>(r.samplers)) << "key " << r.key;
        // A second identical call sends nothing at all.
        fake.clear();
        // The repeat finds the program, the switches and the samplers already as requested.
        OGL_set_state(r.args[0], r.args[1], r.args[2], r.args[3], r.args[4], r.args[5]);
        EXPECT_TRUE(fake.calls.empty()) << "key " << r.key << ": " << (fake.calls.empty() ? "" : fake.calls[0]);
    }
    EXPECT_TRUE(kt::alert_log().empty());
}

// Key 50 is key 2 plus the 48 of alpha mode 3, so the third call changes only the switches and the
// fourth changes the program as well.
TEST_F(FixedState, BlendAndDepthSwitchesAreSentOnlyOnAChange) {
    OGL_set_state(1, 1, 1, 3, 0, 0);  // key 50: blending, depth test and writes on
    OGL_set_state(1, 1, 1, 1, 0, 0);  // key 2, blending stays on
    fake.clear();
    OGL_set_state(1, 1, 1, 0, 1, 1);  // the same key: only the switches go out
    // The switches go out in the order blend, depth test, depth mask, and UseProgram follows only
    // when the key changes.
    EXPECT_EQ(fake.calls, (calls{gl_call("Disable", {GL_BLEND}), gl_call("Disable", {GL_DEPTH_TEST}),
                                 gl_call("DepthMask", {0})}));
    fake.clear();
    OGL_set_state(1, 1, 1, 3, 0, 0);  // back to key 50, whose sampler is already set
    EXPECT_EQ(fake.calls, (calls{gl_call("Enable", {GL_BLEND}), gl_call("Enable", {GL_DEPTH_TEST}),
                                 gl_call("DepthMask", {1}), use_of(50)}));
    fake.clear();
    OGL_enable_blend(2);  // only 1 means on
    OGL_enable_blend(0);
    // The call with 2 already turned blending off, so the call with 0 finds it off and sends
    // nothing.
    EXPECT_EQ(fake.calls, calls{gl_call("Disable", {GL_BLEND})});
}

TEST_F(FixedState, TheTwoDStateResetSelectsThePlainVariantThenUnbindsAndForgetsTextures) {
    ctx->blend_on = ctx->depth_test_on = ctx->depth_write_on = true;
    // Two entries far apart in the binding table, to show the reset clears every row of the
    // context's copy.
    ctx->texture_bindings[0][0] = 5;
    ctx->texture_bindings[5][15] = 9;
    OGL_reset_2d_state();
    const std::vector<std::string> uses = fake.calls_named("UseProgram");
    ASSERT_EQ(uses.size(), 2u);
    EXPECT_EQ(uses[0], use_of(0));
    EXPECT_EQ(uses[1], "UseProgram(0)");
    EXPECT_EQ(fake.calls.back(), "UseProgram(0)");
    // Blending is switched off before anything else goes out, and the reset ends by unbinding the
    // program it made current.
    EXPECT_EQ(fake.calls[0], gl_call("Disable", {GL_BLEND}));
    EXPECT_EQ(OGL_current_program(), nullptr);
    EXPECT_FALSE(ctx->blend_on || ctx->depth_test_on || ctx->depth_write_on);
    for (const auto& row : ctx->texture_bindings)
        for (uint32_t name : row) EXPECT_EQ(name, 0u);
    // Again: the program is made current and unbound again, nothing else.
    fake.clear();
    OGL_reset_2d_state();
    // The switches and bindings are already off, so only the two program changes are sent.
    EXPECT_EQ(fake.calls, (calls{use_of(0), "UseProgram(0)"}));
}

// Level 0 is 256 × 128 and each level halves both sides, with the height held at 1: level 7 is 2 ×
// 1 and level 8 is 1 × 1.
TEST(AaLines, LevelSizesAndTheSmallestLevels) {
    for (int level = 0; level < 9; ++level) {
        int w = 0, h = 0;
        const std::vector<uint8_t> img = OGL_aa_lines_level(level, &w, &h);
        EXPECT_EQ(w, 256 >> level);
        EXPECT_EQ(h, std::max(1, 128 >> level));
        EXPECT_EQ(img.size(), static_cast<size_t>(w) * h * 4);
    }
    // The two smallest levels hold only the same texel: white at alpha 128.
    for (int level : {7, 8}) {
        const std::vector<uint8_t> img = OGL_aa_lines_level(level, nullptr, nullptr);
        for (size_t i = 0; i < img.size(); i += 4)
            EXPECT_EQ((std::vector<uint8_t>(img.begin() + i, img.begin() + i + 4)), (std::vector<uint8_t>{255, 255, 255, 128}));
    }
}

TEST(AaLines, LevelZeroHasTheDiscAndTheSquareWhereTheGeometrySays) {
    kt::expect_aa_level0_geometry(OGL_aa_lines_level(0, nullptr, nullptr));
}

TEST(AaLines, MaskFunctions) {
    EXPECT_EQ(aa_disc_alpha(0.5f, 0.5f, 0.01f), 255);
    EXPECT_EQ(aa_disc_alpha(0.5f, 0.75f, 0.0f), 127) << "no soft edge: the middle value, truncated";
    EXPECT_EQ(aa_disc_alpha(0.5f, 1.0f, 0.01f), 0);
    EXPECT_EQ(aa_box_alpha(0.25f, 0.75f), 255);
    EXPECT_EQ(aa_box_alpha(0.2499f, 0.5f), 0);
}

using AaLinesOnTheFake = kt::fake_gl_test;

// For i from 0 to 8, level 8 - i is uploaded at 1 << i by max(1, (1 << i) / 2), so level 8 at 1 ×
// 1 goes first and level 0 at 256 × 128 last.
TEST_F(AaLinesOnTheFake, TheManagersTextureSevenGetsItsNineLevelsSmallestFirst) {
    TEX_set_delete_queue(TEX_delete_queue::create());
    OGL_make_aa_lines_texture(7);
    TEX_obj* obj = tman::get(7);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->get_name(), "aa-lines");
    EXPECT_EQ(ctx->texture_bindings[0][0], obj->gl_name.load()) << "bound on unit 0 through the cache";
    calls uploads = fake.calls_named("TexSubImage2D");
    calls want;
    for (int i = 0; i < 9; ++i)
        want.push_back(gl_call("TexSubImage2D", {GL_TEXTURE_2D, 8 - i, 0, 0, 1 << i, std::max(1, (1 << i) / 2), GL_RGBA,
                                                 GL_UNSIGNED_BYTE}));
    EXPECT_EQ(uploads, want);
    // Clears the manager so texture 7 does not carry over into other tests.
    tman::reset_for_test();
}

}  // namespace
