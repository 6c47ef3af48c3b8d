// What a texture build decides before it touches GL: the scale a file image is
// loaded at, the target and pixel format the flags stand for, scratch names.
#include <gtest/gtest.h>

#include "core/OGL/OGL_extensions.h"
#include "core/TEX/TEX_obj.h"
#include "core/TEX/tman.h"
#include "core/ui/reno.h"

namespace {

// Saves the resolution setting and the driver's maximum texture size, which these tests overwrite,
// and restores both after each test.
class TexScale : public ::testing::Test {
protected:
    void SetUp() override {
        saved_level = reno().texture_resolution;
        saved_max = OGL_get_caps().max_texture_size;
    }
    void TearDown() override {
        reno().texture_resolution = saved_level;
        OGL_get_caps().max_texture_size = saved_max;
    }
    int saved_level = 0, saved_max = 0;
};

TEST_F(TexScale, ResolutionLevelsMapToPowersOfTwo) {
    const struct {
        int level;
        float scale;
    } rows[] = {{0, 1.0f / 32}, {1, 1.0f / 16}, {2, 1.0f / 8}, {3, 0.25f}, {4, 0.5f}, {5, 1.0f}, {-1, 1.0f}, {9, 1.0f}};
    for (const auto& r : rows) {
        reno().texture_resolution = r.level;
        EXPECT_EQ(tman::resolution_scale(), r.scale) << r.level;
    }
}

TEST_F(TexScale, ChooseScaleFollowsTheSettingTheFlagsAndTheDriversLimit) {
    const struct {
        int level;
        tman_flags flags;
        int max_size;
        int w, h;
        float scale;
        int req_w, req_h;
    } rows[] = {
        {3, 0, 16384, 1024, 1024, 0.25f, 256, 256},
        {3, tman_full_res, 16384, 1024, 1024, 1.0f, 1024, 1024},
        {3, tman_res_double, 16384, 1024, 1024, 0.5f, 512, 512},
        {3, tman_res_half, 16384, 1024, 1024, 0.125f, 128, 128},
        {3, tman_res_double | tman_res_half, 16384, 1024, 1024, 0.25f, 256, 256},  // doubled first, then halved
        {5, tman_res_double, 16384, 64, 64, 1.0f, 64, 64},                         // kept at most 1
        {0, 0, 16384, 16, 8, 0.125f, 2, 1},  // at least one texel along the shorter side
        {0, 0, 16384, 8, 16, 0.125f, 1, 2},
        {5, 0, 2048, 4096, 1024, 0.5f, 2048, 512},  // halved until it fits the driver
        {5, 0, 1024, 4096, 4096, 0.25f, 1024, 1024},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "level " << r.level << " flags " << r.flags << " " << r.w << "x" << r.h);
        reno().texture_resolution = r.level;
        OGL_get_caps().max_texture_size = r.max_size;
        TEX_obj o(400, 0, "x.png", 1, tman_color_rgb | r.flags, tman_kind::warn);
        EXPECT_EQ(o.choose_scale(1.0f, r.w, r.h), r.scale);
        EXPECT_EQ(o.requested_width, r.req_w);
        EXPECT_EQ(o.requested_height, r.req_h);
    }
}

TEST_F(TexScale, TargetsAndFormatsFromTheFlags) {
    const struct {
        tman_flags flags;
        GLenum target;
    } targets[] = {{0x00, GL_TEXTURE_2D},       {0x10, GL_TEXTURE_3D},       {0x20, GL_TEXTURE_CUBE_MAP},
                   {0x30, GL_TEXTURE_2D_ARRAY}, {0x40, GL_TEXTURE_2D_MULTISAMPLE}, {0x50, GL_TEXTURE_3D},
                   {0x60, GL_TEXTURE_2D},       {0x70, GL_TEXTURE_3D}};
    for (const auto& r : targets) {
        EXPECT_EQ(TEX_target_for_flags(r.flags | tman_color_rgba), r.target) << r.flags;
        EXPECT_EQ(TEX_obj(400, 0, "x", 1, r.flags | tman_color_rgba, tman_kind::silent).target, r.target) << r.flags;
    }
    // The expected format for each color code 0 to 15; code 0 has none.
    const int32_t formats[16] = {0,       GL_RGB,   GL_RGBA, GL_ALPHA, GL_RGB, GL_RGB, GL_RGBA, GL_DEPTH_COMPONENT,
                                 GL_BGRA, GL_RED,   GL_RG,   GL_RGB,   GL_RGB, GL_RGB, GL_RGB,  GL_RGB};
    for (uint32_t c = 0; c < 16; ++c) EXPECT_EQ(TEX_format_for_color(c), formats[c]) << c;
}

TEST_F(TexScale, ScratchNamesBeginWithScratchArrayAndGoOn) {
    // Any name that starts with "scratch_array" counts, even with nothing after it; a shorter
    // prefix or the text elsewhere in the name does not.
    EXPECT_TRUE(TEX_is_scratch_name("scratch_array-blank_gray"));
    EXPECT_TRUE(TEX_is_scratch_name("scratch_arrayX"));
    EXPECT_TRUE(TEX_is_scratch_name("scratch_array"));
    EXPECT_FALSE(TEX_is_scratch_name("scratch_arra"));
    EXPECT_FALSE(TEX_is_scratch_name("my_scratch_array-x"));
}

TEST_F(TexScale, NewObjectsHoldOneReference) {
    TEX_obj file(400, 0, "x.png", 2, tman_color_rgb, tman_kind::warn);
    EXPECT_EQ(file.source, TEX_source::file);
    EXPECT_EQ(file.kind, tman_kind::warn);
    EXPECT_EQ(file.depth, 2);
    // A new object starts with one reference; dropping it leaves none, and add_ref brings it back.
    EXPECT_TRUE(file.has_refs());
    EXPECT_FALSE(file.loaded.load());
    file.references.fetch_sub(1);
    EXPECT_FALSE(file.has_refs());
    file.add_ref();
    EXPECT_TRUE(file.has_refs());

    // The pixel-buffer constructor makes an object of fatal kind and keeps the mip flag it was
    // given.
    TEX_obj buffer(401, 0, tman_color_rgb, nullptr, 4, 2, 1, 1, "buf");
    EXPECT_EQ(buffer.source, TEX_source::pixel_buffer);
    EXPECT_EQ(buffer.kind, tman_kind::fatal);
    EXPECT_EQ(buffer.buffer_has_mips, 1);
    EXPECT_EQ(std::string(buffer.name()), "buf");
    // set_path changes the name and kind but keeps the pixel-buffer source.
    buffer.set_path("other", tman_kind{2});
    EXPECT_EQ(buffer.get_name(), "other");
    EXPECT_EQ(buffer.kind, tman_kind{2});
    EXPECT_EQ(buffer.source, TEX_source::pixel_buffer) << "the source stays";
}

}  // namespace
