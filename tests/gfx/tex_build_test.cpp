// Texture builds on the recording GL fake: resolution and software mips, the
// power-of-two rounding and its warning, the .dds preference, missing files by
// kind, in-place reloads, formats and parameters, and the targets nothing in the
// program uses yet (cube, 3D, array, multisample) and the build off the GL thread.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <type_traits>

#include "core/TEX/TEX_delete_queue.h"
#include "core/TEX/tman.h"
#include "core/ui/MACIBM_threads.h"
#include "core/utils/alert.h"
#include "core/utils/mem_reserve.h"
#include "core/utils/tunables.h"
#include "gl_fake.h"
#include "tman_fixture.h"

namespace {

using calls = std::vector<std::string>;
using kt::gl_call;
using tmantest::bytes;

// "textures/good_minify" keeps its value in its record, whose first member it is.
static_assert(std::is_standard_layout_v<tunable_var>);
// Writes the tunable through a float pointer to its record: a standard-layout object and its first
// member share an address, which the static_assert above lets the cast rely on.
void set_good_minify(float v) { *reinterpret_cast<float*>(&tv_textures_good_minify) = v; }

// Builds the string the fake records for a TexImage2D call, with the border always 0; most tests
// only need the level, formats and size, so the type and target default to plain 2D bytes.
std::string tex_image(GLint level, GLint internal, int w, int h, GLenum format, GLenum type = GL_UNSIGNED_BYTE,
                      GLenum target = GL_TEXTURE_2D) {
    return gl_call("TexImage2D", {target, level, internal, w, h, 0, format, type});
}

// Each test gets a fresh recording fake, manager state and temporary directory; the fake is
// declared first, so it is built before them and outlives them both.
class TexBuild : public ::testing::Test {
protected:
    // Returns a malloc'd block of n bytes all set to fill; the tests hand it to create_dynamic and
    // never free it here.
    static unsigned char* buffer(size_t n, unsigned char fill = 0) {
        auto* p = static_cast<unsigned char*>(std::malloc(n));
        std::memset(p, fill, n);
        return p;
    }
    // Writes the bytes to a file in the temporary directory and returns its full path, so a row
    // can load exactly what it wrote.
    std::string file(const std::string& name, const std::string& bytes_of_file) {
        kt::write_file(dir / name, bytes_of_file);
        return dir / name;
    }
    kt::gl_fake fake{kt::gl_profile_llvmpipe()};
    tmantest::manager_state state;
    kt::temp_dir dir;
};

// A 1024-pixel file at resolution level 3 comes out at 256, a quarter. Mipmapped rows upload the
// nine levels from 256 down to 1, plain rows upload only level 0, and tman_full_res ignores the
// level and keeps 1024.
TEST_F(TexBuild, ResolutionLevelThreeLoadsAQuarterWithSoftwareMips) {
    const std::string path = file("big.png", tmantest::block_png(1024));
    reno().texture_resolution = 3;
    struct row {
        tman_flags flags;
        float good_minify;
        std::vector<int> sides;  // uploaded levels
    } rows[] = {
        {tman_color_rgb | tman_mipmapped, 1.0f, {256, 128, 64, 32, 16, 8, 4, 2, 1}},
        {tman_color_rgb, 1.0f, {256}},
        {tman_color_rgb, 0.0f, {256}},                                          // box-averaged in place
        {tman_color_rgb | tman_mipmapped, 0.0f, {256, 128, 64, 32, 16, 8, 4, 2, 1}},  // reduced per level at upload
        {tman_color_rgb | tman_full_res, 1.0f, {1024}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.flags << " good_minify " << r.good_minify);
        // Resetting the manager makes each row build from the file instead of finding the previous
        // row's object.
        tman::reset_for_test();
        set_good_minify(r.good_minify);
        fake.uploads.clear();
        TEX_obj* o = tman::load_file(tman_kind::warn, r.flags, path, 1);
        // Restored right after the load, before any assertion can leave the loop, so later rows
        // and tests see the default.
        set_good_minify(1.0f);
        ASSERT_EQ(fake.uploads.size(), r.sides.size());
        // For the mipmapped rows, level 2 must be 64 x 64: the side halves once per level from
        // 256.
        for (size_t level = 0; level < r.sides.size(); ++level)
            EXPECT_EQ(fake.uploads[level].call, tex_image(static_cast<GLint>(level), GL_RGB, r.sides[level], r.sides[level], GL_RGB));
        // The requested width, the uploaded width and the manager's reported width all give the
        // reduced side, not the file's 1024.
        EXPECT_EQ(o->requested_width, r.sides[0]);
        EXPECT_EQ(o->uploaded_width, r.sides[0]);
        EXPECT_EQ(tman::width(o->id), static_cast<float>(r.sides[0]));
        // Level 0 at a quarter: texel (x, y) is the 4 x 4 block (x, y) of the file,
        // one colour, which the sRGB-aware filter keeps within one step.
        const bytes& l0 = fake.uploads[0].bytes;
        // At 256 each texel is exactly one 4 x 4 file block, so the block index is x itself; at
        // full size each block covers 4 texels, so x = 29 falls in block 7.
        const int side = r.sides[0], block = side == 256 ? 1 : 4;
        // The prime strides 37 and 29 sample a scattered grid of texels rather than every one, and
        // the tolerance of 1 allows for rounding in the filter.
        for (int y = 0; y < side; y += 37)
            for (int x = 0; x < side; x += 29)
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(l0[(size_t(y) * side + x) * 3 + c], tmantest::block_value(x / block, y / block, c), 1)
                        << x << "," << y;
        // Only the mipmapped rows have a level 1 to check.
        if (r.sides.size() > 1) {
            // Level 1 texel (x, y) averages blocks (2x .. 2x+1, 2y .. 2y+1): check it lies between them.
            const bytes& l1 = fake.uploads[1].bytes;
            for (int c = 0; c < 3; ++c) {
                int lo = 255, hi = 0;
                for (int b = 0; b < 4; ++b) {
                    // The level-1 texel checked is column 1, row 2, which covers blocks 2..3
                    // across and 4..5 down. b % 2 and b / 2 step through that 2 x 2 corner, so b =
                    // 3 gives block (3, 5).
                    const int v = tmantest::block_value(2 + b % 2, 4 + b / 2, c);
                    lo = std::min(lo, v), hi = std::max(hi, v);
                }
                // The +1 on both sides gives the same one-step tolerance as level 0; the index is
                // row 2, column 1 of the 128-wide level.
                EXPECT_GE(l1[(size_t(2) * 128 + 1) * 3 + c] + 1, lo);
                EXPECT_LE(l1[(size_t(2) * 128 + 1) * 3 + c], hi + 1);
            }
        }
    }
}

// A 300 x 200 file is padded to the next powers of two, 512 x 256, and warns by default.
// tman_keep_size uploads it at 300 x 200 with no warning, and tman_quiet_npot pads it but stays
// silent.
TEST_F(TexBuild, OddSizesAreRoundedUpWithAWarningUnlessKept) {
    const std::string path = file("odd.png", tmantest::pattern_png(300, 200, 3));
    const std::string warning = "WARNING: texture " + path + " has a size that is not a power of 2; it may not render correctly.\n";
    struct row {
        tman_flags flags;
        int w, h;
        bool warned;
    } rows[] = {
        {0, 512, 256, true},
        {tman_keep_size, 300, 200, false},
        {tman_quiet_npot, 512, 256, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.flags);
        tman::reset_for_test();
        fake.uploads.clear();
        // A capture made fresh for each row holds only that row's log output, so one row's warning
        // is not counted against the next.
        tmantest::log_capture log;
        // tman_full_res keeps the resolution setting from shrinking the image, so only the
        // rounding changes its size.
        tman::load_file(tman_kind::warn, tman_color_rgb | tman_full_res | r.flags, path, 1);
        EXPECT_EQ(log.text(), r.warned ? warning : "");
        ASSERT_EQ(fake.uploads.size(), 1u);
        EXPECT_EQ(fake.uploads[0].call, tex_image(0, GL_RGB, r.w, r.h, GL_RGB));
        const bytes& b = fake.uploads[0].bytes;
        // The image in the bottom-left corner, bottom row first; zeros around it.
        for (int y = 0; y < r.h; y += 7)
            for (int x = 0; x < r.w; x += 11)
                for (int c = 0; c < 3; ++c) {
                    // Rows are flipped: upload row y holds file row 199 - y, so row 0 is the
                    // file's last row. Texels past 300 or 200 are padding and must be zero.
                    const unsigned char expected = (x < 300 && y < 200) ? tmantest::pattern(x, 199 - y, c) : 0;
                    ASSERT_EQ(b[(size_t(y) * r.w + x) * 3 + c], expected) << x << "," << y;
                }
    }
}

// With compression on, a .png request loads the .dds beside it unless tman_no_dds_first is set. A
// missing .bmp falls back to the existing .png, and the built-in RESOURCE image is always an
// uncompressed 8 x 8.
TEST_F(TexBuild, CompressedTexturesPreferTheDdsForm) {
    // A 4 x 4 DXT1 image with its whole chain (4 x 4, 2 x 2, 1 x 1: one block each).
    file("x.dds", textest::dds(0x4, "DXT1", 4, 4, 0x20000, 0x400000, 24));
    file("x.png", tmantest::pattern_png(4, 4, 4));
    // A 4 x 4 DXT1 level is one block of 8 bytes, hence the final size argument.
    const std::string dds_upload = gl_call("CompressedTexImage2D", {GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 0, 8});
    const std::string png_upload = tex_image(0, GL_RGBA, 4, 4, GL_RGBA);
    struct row {
        int comp_texes;
        std::string path;
        tman_flags flags;
        std::string upload;
    } rows[] = {
        {1, dir / "x.png", 0, dds_upload},
        {0, dir / "x.png", 0, png_upload},
        {1, dir / "x.png", tman_no_dds_first, png_upload},
        {0, dir / "x.bmp", 0, png_upload},  // the first existing form
        {1, "RESOURCE:white.png", 0, gl_call("TexImage2D", {GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE})},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path + " comp_texes " + std::to_string(r.comp_texes));
        tman::reset_for_test();
        // The compression setting is set for each row, since the rows differ only in it, the path
        // and the flags.
        reno().compress_textures = r.comp_texes;
        fake.clear();
        TEX_obj* o = tman::load_file(tman_kind::warn, tman_color_rgba | tman_full_res | r.flags, r.path, 1);
        // The text before '(' is the call name, for example CompressedTexImage2D; exactly one such
        // call must be made, with the expected arguments.
        ASSERT_EQ(fake.calls_named(r.upload.substr(0, r.upload.find('('))).size(), 1u);
        EXPECT_EQ(fake.calls_named(r.upload.substr(0, r.upload.find('(')))[0], r.upload);
        EXPECT_GT(o->gpu_size, 0);
    }
    // The compressed upload's size is the driver's, read back after the upload.
    reno().compress_textures = 1;
    tman::reset_for_test();
    fake.clear();
    // Mipmapped, the .dds chain gives three compressed uploads (4, 2 and 1 pixels), but only level
    // 0 is queried for its size.
    TEX_obj* o = tman::load_file(tman_kind::warn, tman_color_rgba | tman_full_res | tman_mipmapped, dir / "x.png", 1);
    EXPECT_EQ(fake.calls_named("CompressedTexImage2D").size(), 3u);
    EXPECT_EQ(fake.calls_named("GetTexLevelParameteriv"),
              (calls{gl_call("GetTexLevelParameteriv", {GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED}),
                     gl_call("GetTexLevelParameteriv", {GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE})}));
    // The single queried level-0 size is scaled up to stand for the whole chain: 8 x 1.33 = 10.64,
    // which truncates to 10.
    EXPECT_EQ(o->gpu_size, 10) << "8 bytes x 1.33, truncated";
}

TEST_F(TexBuild, DxtWithATransparentBlockUploadsWithAlpha) {
    // colour 0 equal to colour 1 (the three-colour mode) and every index 3.
    std::string header = textest::dds(0x4, "DXT1", 4, 4, 0x20000, 0x400000, 0);
    // The same 8-byte block serves as each of the three levels, 4 x 4, 2 x 2 and 1 x 1, since
    // every DXT1 level below 4 pixels still takes one block.
    std::string block = std::string("\x10\x00\x10\x00", 4) + std::string(4, '\xFF');
    file("t.dds", header + block + block + block);
    TEX_obj* o = tman::load_file(tman_kind::warn, tman_color_rgba | tman_full_res, dir / "t.dds", 1);
    EXPECT_EQ(fake.calls_named("CompressedTexImage2D"),
              calls{gl_call("CompressedTexImage2D", {GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 4, 4, 0, 8})});
    // The transparent block switches both the upload and the recorded pixel format to the alpha
    // variant of DXT1.
    EXPECT_EQ(o->pixel_format, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
}

TEST_F(TexBuild, AReducedDdsStartsAtALaterLevelOfItsChain) {
    // 16 x 16 DXT5 with its chain: 256 + 64 + 16 + 16 + 16 bytes.
    file("d.dds", textest::dds(0x4, "DXT5", 16, 16, 0x20000, 0x400000, 368));
    // At half resolution the 16 x 16 level and its 256 bytes are skipped. The 8 x 8 level, 4 DXT5
    // blocks of 16 bytes or 64 bytes, becomes level 0, and the smaller levels follow renumbered
    // from 1.
    reno().texture_resolution = 4;  // half
    TEX_obj* o = tman::load_file(tman_kind::warn, tman_color_rgba | tman_mipmapped, dir / "d.dds", 1);
    const GLenum dxt5 = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    EXPECT_EQ(fake.calls_named("CompressedTexImage2D"),
              (calls{gl_call("CompressedTexImage2D", {GL_TEXTURE_2D, 0, dxt5, 8, 8, 0, 64}),
                     gl_call("CompressedTexImage2D", {GL_TEXTURE_2D, 1, dxt5, 4, 4, 0, 16}),
                     gl_call("CompressedTexImage2D", {GL_TEXTURE_2D, 2, dxt5, 2, 2, 0, 16}),
                     gl_call("CompressedTexImage2D", {GL_TEXTURE_2D, 3, dxt5, 1, 1, 0, 16})}));
    EXPECT_EQ(o->requested_width, 8);
    EXPECT_EQ(o->uploaded_height, 8);

    // A DDS without its chain is not read; one whose sides are not powers of two ends the program.
    file("flat.dds", textest::dds(0x4, "DXT5", 16, 16, 0, 0, 256));
    // Loading into slot 42 returns 0, the same result as a missing file.
    EXPECT_EQ(tman::load_file_at(tman_kind::silent, 42, tman_color_rgba, dir / "flat.dds", 1), 0);
    file("odd.dds", textest::dds(0x4, "DXT5", 12, 12, 0x20000, 0x400000, 240));
    // The death test runs in a child process, so clearing the message-box hook affects only the
    // child; the pattern is matched against the child's error output.
    EXPECT_EXIT(
        {
            MACIBM_alert_hooks().message_box = nullptr;
            tman::load_file_at(tman_kind::silent, 43, tman_color_rgba, dir / "odd.dds", 1);
        },
        testing::ExitedWithCode(1), "Error: the texture\n.*odd.dds\nis DDS but its size is not power of 2.");
}

// Every kind here except silent prints the same warning. Each one leaves a loaded 2 x 2 RGB
// placeholder with no GPU size and makes no GL call at all: no name is generated and nothing is
// uploaded.
TEST_F(TexBuild, MissingFilesFollowTheirKind) {
    const std::string path = dir / "absent.png";
    const std::string warning = "WARNING: we are missing the texture: " + path + ".\n";
    for (tman_kind kind : {tman_kind::silent, tman_kind{1}, tman_kind::warn, tman_kind{5}}) {
        SCOPED_TRACE(static_cast<int>(kind));
        tman::reset_for_test();
        tmantest::log_capture log;
        fake.clear();
        EXPECT_EQ(tman::load_file_at(kind, 33, tman_color_rgba, path, 1), 0);
        EXPECT_EQ(log.text(), kind == tman_kind::silent ? "" : warning);
        TEX_obj* o = tman::get(33);
        EXPECT_TRUE(o->loaded.load());
        EXPECT_EQ(o->gpu_size, 0);
        EXPECT_EQ(o->uploaded_width, 2);
        EXPECT_EQ(o->uploaded_height, 2);
        EXPECT_EQ(o->pixel_format, GL_RGB);
        EXPECT_EQ(fake.calls_named("TexImage2D").size(), 0u);
        EXPECT_EQ(fake.calls_named("GenTextures").size(), 0u);
    }
    // A file that is there but unreadable (too short, not an image) is missing too.
    file("short.png", "PNG");
    file("junk.png", "this is not an image file");
    // A file that is too short or not an image gets the same treatment as an absent one: the call
    // returns 0 and the slot still counts as loaded.
    for (const char* name : {"short.png", "junk.png"}) {
        tman::reset_for_test();
        EXPECT_EQ(tman::load_file_at(tman_kind::silent, 34, tman_color_rgba, dir / name, 1), 0) << name;
        EXPECT_TRUE(tman::is_loaded(34));
    }
    // Only the fatal kind ends the program; the .* stands for the text between the fixed lines,
    // which the test does not check.
    EXPECT_EXIT(
        {
            MACIBM_alert_hooks().message_box = nullptr;
            tman::load_file_at(tman_kind::fatal, 33, tman_color_rgba, path, 1);
        },
        testing::ExitedWithCode(1), "Kestrion tried to load a texture that you do not have.\n"
                                    "This probably indicates you need to reinstall Kestrion.\n"
                                    "Please download .* The missing file is:\n" + path);
}

// Once the reserve is released, a warn-kind file load behaves as if the file were missing, but a
// fatal-kind load is still read and returns its id, 38, and a texture built from a buffer still
// gets GPU memory.
TEST_F(TexBuild, LowMemoryTurnsFileTexturesAwayButNotFatalOnesOrBuffers) {
    const std::string path = file("here.png", tmantest::pattern_png(4, 4, 4));
    // The low-memory flag stays raised for the process: a child process shows it.
    EXPECT_EXIT(
        {
            mem_release_reserve();
            fake.uploads.clear();
            const bool file_missing =
                tman::load_file_at(tman_kind::warn, 37, tman_color_rgba | tman_full_res, path, 1) == 0 &&
                fake.uploads.empty() && tman::is_loaded(37);
            const bool fatal_kind_read =
                tman::load_file_at(tman_kind::fatal, 38, tman_color_rgba | tman_full_res, path, 1) == 38;
            const bool buffer_built = tman::create_dynamic(tman_color_rgba, buffer(16), 2, 2, 1, 0, "b")->gpu_size > 0;
            std::_Exit(file_missing && fatal_kind_read && buffer_built ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

// Reloading the same slot keeps the object and its GL name, with no name generated or deleted.
// Only a same-size reload with sub-texture support uses TexSubImage2D; tman_respecify, a new size
// or no support gives a full TexImage2D.
TEST_F(TexBuild, ASameSizeReloadUpdatesInPlaceUnlessRespecified) {
    const std::string a = file("a.png", tmantest::pattern_png(4, 4, 4));
    const std::string b = file("b.png", tmantest::pattern_png(4, 4, 4));
    const std::string wide = file("wide.png", tmantest::pattern_png(8, 4, 4));
    struct row {
        const char* what;
        tman_flags flags;
        std::string second;
        int sub_texture;
        std::string upload;
    } rows[] = {
        {"same size", 0, b, 1, gl_call("TexSubImage2D", {GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE})},
        {"respecify", tman_respecify, b, 1, tex_image(0, GL_RGBA, 4, 4, GL_RGBA)},
        {"other size", 0, wide, 1, tex_image(0, GL_RGBA, 8, 4, GL_RGBA)},
        {"no sub-texture", 0, b, 0, tex_image(0, GL_RGBA, 4, 4, GL_RGBA)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        tman::reset_for_test();
        // The sub-texture capability is set for each row; the "no sub-texture" row turns it off to
        // force the full upload.
        OGL_get_caps().sub_texture = r.sub_texture;
        const tman_flags flags = tman_color_rgba | tman_full_res | r.flags;
        ASSERT_EQ(tman::load_file_at(tman_kind::warn, 35, flags, a, 1), 35);
        TEX_obj* o = tman::get(35);
        // The name is saved before the reload so the test can show the reload keeps it.
        const uint32_t name = o->gl_name.load();
        fake.clear();
        fake.uploads.clear();
        ASSERT_EQ(tman::load_file_at(tman_kind::warn, 35, flags, r.second, 1), 35);
        EXPECT_EQ(tman::get(35), o);
        EXPECT_EQ(o->gl_name.load(), name);
        // After the reload the object reports the second file's path as its name.
        EXPECT_EQ(o->get_name(), r.second);
        EXPECT_TRUE(fake.calls_named("GenTextures").empty());
        EXPECT_TRUE(fake.calls_named("DeleteTextures").empty());
        ASSERT_EQ(fake.uploads.size(), 1u);
        EXPECT_EQ(fake.uploads[0].call, r.upload);
    }
}

// The missing load never created a GL texture, so the later reload must generate a name and
// specify its storage with TexImage2D, even though its size and format match the placeholder.
TEST_F(TexBuild, AReloadAfterAMissingFileSpecifiesStorage) {
    // The missing state is 2 x 2 RGB: a 2 x 2 RGB file then looks like a same-size reload.
    const std::string path = dir / "late.png";
    ASSERT_EQ(tman::load_file_at(tman_kind::silent, 39, tman_color_rgb | tman_full_res, path, 1), 0);
    file("late.png", tmantest::pattern_png(2, 2, 3));
    fake.clear();
    ASSERT_EQ(tman::load_file_at(tman_kind::silent, 39, tman_color_rgb | tman_full_res, path, 1), 39);
    EXPECT_EQ(fake.calls_named("GenTextures").size(), 1u);
    EXPECT_EQ(fake.calls_named("TexImage2D"), calls{tex_image(0, GL_RGB, 2, 2, GL_RGB)});
    EXPECT_TRUE(fake.calls_named("TexSubImage2D").empty());
}

TEST_F(TexBuild, FormatsFollowTheFlags) {
    // With the driver's sRGB support on, tman_srgb picks the sRGB internal formats below.
    OGL_get_caps().framebuffer_srgb = 1;
    struct row {
        tman_flags flags;
        GLint internal;
        GLenum format, type;
    } rows[] = {
        {tman_color_rgb, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE},
        {tman_color_rgba | tman_sized, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
        {tman_color_rgb | tman_srgb, GL_SRGB, GL_RGB, GL_UNSIGNED_BYTE},
        {tman_color_rgba | tman_srgb, GL_SRGB_ALPHA, GL_RGBA, GL_UNSIGNED_BYTE},
        {tman_color_rgba | tman_float, GL_RGBA16F, GL_RGBA, GL_FLOAT},
        {tman_color_red | tman_float, GL_R16F, GL_RED, GL_FLOAT},
        {tman_color_alpha | tman_float, GL_ALPHA16F_ARB, GL_ALPHA, GL_FLOAT},
        {tman_color_rg | tman_float, GL_RG16F, GL_RG, GL_FLOAT},
        {tman_color_rgba | tman_integer, GL_RGBA16I, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE},
        {tman_color_rgb | tman_integer, GL_RGB16I, GL_RGB_INTEGER, GL_UNSIGNED_BYTE},
        {tman_color_red | tman_integer, GL_R16I, GL_RED_INTEGER, GL_UNSIGNED_BYTE},
        {tman_color_bgra, GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE},
        {tman_color_depth, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE},
        {tman_color_auto_alpha, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE},
        {13, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.flags);
        fake.clear();
        // 64 bytes covers the widest row: 2 x 2 texels x 4 channels x 4-byte floats.
        TEX_obj* o = tman::create_dynamic(r.flags, buffer(64), 2, 2, 1, 0, "format");
        EXPECT_EQ(fake.calls_named("TexImage2D"), calls{tex_image(0, r.internal, 2, 2, r.format, r.type)});
        EXPECT_EQ(o->pixel_format, static_cast<int32_t>(r.format));
        // Depth textures get two more integer parameters than the other formats, six instead of
        // four.
        EXPECT_EQ(fake.calls_named("TexParameteri").size(), r.format == GL_DEPTH_COMPONENT ? 6u : 4u);
        // Each row releases its texture, so no texture outlives its row.
        tman::release(o);
    }
    // Without the driver's sRGB support the flag changes nothing.
    OGL_get_caps().framebuffer_srgb = 0;
    fake.clear();
    // 12 bytes is 2 x 2 texels x 3 RGB bytes.
    tman::release(tman::create_dynamic(tman_color_rgb | tman_srgb, buffer(12), 2, 2, 1, 0, "plain"));
    EXPECT_EQ(fake.calls_named("TexImage2D"), calls{tex_image(0, GL_RGB, 2, 2, GL_RGB)});
}

TEST_F(TexBuild, OneBuildSendsExactlyThisSequence) {
    // With anisotropy available, every build also sends a float anisotropy parameter of 1 between
    // the wrap and filter settings.
    OGL_get_caps().aniso_avail = 1;
    struct row {
        tman_flags flags;
        calls params;
    } rows[] = {
        {tman_color_rgba | tman_clamp_s | tman_nearest,
         {gl_call("TexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE}),
          gl_call("TexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT}),
          "TexParameterf(" + std::to_string(GL_TEXTURE_2D) + ", " + std::to_string(GL_TEXTURE_MAX_ANISOTROPY_EXT) + ", 1)",
          gl_call("TexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST}),
          gl_call("TexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST})}},
        {tman_color_rgba | tman_clamp_t,
         {gl_call("TexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT}),
          gl_call("TexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE}),
          "TexParameterf(" + std::to_string(GL_TEXTURE_2D) + ", " + std::to_string(GL_TEXTURE_MAX_ANISOTROPY_EXT) + ", 1)",
          gl_call("TexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR}),
          gl_call("TexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR})}},
    };
    for (const row& r : rows) {
        tman::reset_for_test();
        // Binding 0 before clearing puts the unit in a known, unbound state, so the bind to the
        // new name shows up in the recorded sequence.
        TEX_bind_texture(GL_TEXTURE_2D, 0, 0);
        fake.clear();
        // The fake's next name, read before the build, is the name GenTextures will hand out and
        // BindTexture must use.
        const uint32_t name = fake.next_texture;
        tman::create_dynamic(r.flags, buffer(16), 2, 2, 1, 0, "sequence");
        calls expected = {gl_call("GenTextures", {1}), gl_call("BindTexture", {GL_TEXTURE_2D, name}),
                          tex_image(0, GL_RGBA, 2, 2, GL_RGBA)};
        expected.insert(expected.end(), r.params.begin(), r.params.end());
        EXPECT_EQ(fake.calls, expected) << r.flags;
    }
}

TEST_F(TexBuild, CubeThreeDArrayAndMultisampleTargets) {
    // A mipmapped cube of 64 x 64 faces: 7 levels of 6 faces from one buffer, each
    // face's texels marked with its level and face.
    size_t total = 0;
    // The total is each level's side squared x 4 bytes x 6 faces, summed; level 0 alone is 64 x 64
    // x 24 = 98304 bytes.
    for (int s = 64; s >= 1; s /= 2) total += size_t(s) * s * 4 * 6;
    unsigned char* cube = buffer(total);
    size_t at = 0;
    for (int level = 0, s = 64; s >= 1; ++level, s /= 2)
        for (int face = 0; face < 6; ++face, at += size_t(s) * s * 4) std::memset(cube + at, level * 16 + face, size_t(s) * s * 4);
    tman::create_dynamic(tman_color_rgba | tman_target_cube | tman_mipmapped, cube, 64, 64, 1, 1, "cube");
    // 7 levels x 6 faces = 42 uploads, level by level, with the faces of each level in order from
    // POSITIVE_X.
    ASSERT_EQ(fake.uploads.size(), 42u);
    for (int level = 0, s = 64, i = 0; s >= 1; ++level, s /= 2)
        for (int face = 0; face < 6; ++face, ++i) {
            EXPECT_EQ(fake.uploads[i].call, tex_image(level, GL_RGBA, s, s, GL_RGBA, GL_UNSIGNED_BYTE, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face));
            EXPECT_EQ(fake.uploads[i].bytes, bytes(size_t(s) * s * 4, static_cast<unsigned char>(level * 16 + face)));
        }

    fake.clear();
    tman::create_dynamic(tman_color_rgba | tman_target_3d | tman_clamp_t, buffer(4 * 4 * 3 * 4), 4, 4, 3, 0, "volume");
    EXPECT_EQ(fake.calls_named("TexImage3D"),
              calls{gl_call("TexImage3D", {GL_TEXTURE_3D, 0, GL_RGBA, 4, 4, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE})});
    // With only tman_clamp_t set, the third TexParameteri call clamps R as well.
    EXPECT_EQ(fake.calls_named("TexParameteri")[2], gl_call("TexParameteri", {GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE}));

    fake.clear();
    // Array mip levels halve the width and height but keep all 5 layers: 4 x 2, then 2 x 1, then 1
    // x 1.
    tman::create_dynamic(tman_color_rgba | tman_target_array | tman_mipmapped, buffer(4 * 2 * 5 * 4), 4, 2, 5, 0, "layers");
    EXPECT_EQ(fake.calls_named("TexImage3D"),
              (calls{gl_call("TexImage3D", {GL_TEXTURE_2D_ARRAY, 0, GL_RGBA, 4, 2, 5, 0, GL_RGBA, GL_UNSIGNED_BYTE}),
                     gl_call("TexImage3D", {GL_TEXTURE_2D_ARRAY, 1, GL_RGBA, 2, 1, 5, 0, GL_RGBA, GL_UNSIGNED_BYTE}),
                     gl_call("TexImage3D", {GL_TEXTURE_2D_ARRAY, 2, GL_RGBA, 1, 1, 5, 0, GL_RGBA, GL_UNSIGNED_BYTE})}));

    fake.clear();
    tman::create_dynamic(tman_color_rgba | tman_target_multisample, nullptr, 16, 8, 1, 0, "samples");
    // A multisample texture gets no filter or wrap parameters and is created with 4 samples. Its
    // name is next_texture - 1 because this line reads the counter after GenTextures has already
    // advanced it.
    EXPECT_EQ(fake.calls, (calls{gl_call("GenTextures", {1}), gl_call("BindTexture", {GL_TEXTURE_2D_MULTISAMPLE, fake.next_texture - 1}),
                                 gl_call("TexImage2DMultisample", {GL_TEXTURE_2D_MULTISAMPLE, 4, GL_RGBA, 16, 8, 0})}));
}

TEST_F(TexBuild, CallerErrorsInTheFlagsAndSizesAreFailedAssertions) {
    struct row {
        const char* what;
        // A plain function pointer suffices because none of the lambdas capture anything.
        void (*call)();
        const char* expected;
    } rows[] = {
        {"flag bit 27", [] { tman::create_dynamic(tman_color_rgba | 0x8000000u, nullptr, 2, 2, 1, 0, "bits"); },
         "Trying to bind an invalid filter type!\nbits\nvalue:\n134217730\n"},
        {"colour 0", [] { tman::create_dynamic(tman_full_res, nullptr, 2, 2, 1, 0, "none"); },
         "BAD color enum for tman - see tman.h for valid colors!  We cannot pass 0.\n"},
        {"width 0", [] { tman::create_dynamic(tman_color_rgba, nullptr, 0, 2, 1, 0, "thin"); },
         "Trying to create a texture either less than 1 or greater than the hw size!\nthin\nvalue:\n0\n"},
        {"height above the driver's", [] { tman::create_dynamic(tman_color_rgba, nullptr, 2, 32768, 1, 0, "tall"); },
         "value:\n32768\n"},
    };
    for (const row& r : rows)
        EXPECT_EXIT(
            {
                MACIBM_alert_hooks().message_box = nullptr;
                r.call();
            },
            testing::ExitedWithCode(1), r.expected)
            << r.what;
}

TEST_F(TexBuild, OffTheGlThreadABuildFillsAFreshNameAndQueuesTheOldOne) {
    // The delete queue must be installed before the build, so the replaced name can be queued
    // instead of deleted at once.
    TEX_set_delete_queue(TEX_delete_queue::create());
    const std::string a = file("a.png", tmantest::pattern_png(4, 4, 4));
    ASSERT_EQ(tman::load_file_at(tman_kind::warn, 36, tman_color_rgba | tman_full_res, a, 1), 36);
    TEX_obj* o = tman::get(36);
    const uint32_t old_name = o->gl_name.load();
    // The test thread is set up as the main thread, and the sync capability is turned on, so the
    // worker's build counts as off the GL thread and waits on a fence.
    MACIBM_main_thread_init();
    OGL_get_caps().sync_avail = 1;
    fake.clear();
    // The worker makes and installs its own context record around the build, then removes it and
    // frees its streams before exiting.
    std::thread worker([o] {
        OGL_context record;
        OGL_init_context(&record);
        OGL_set_context(&record);
        o->build();
        OGL_set_context(nullptr);
        OGL_free_context_streams(&record);
    });
    worker.join();
    // The fake hands out names in sequence, so the off-thread build's name is the old one plus 1.
    const uint32_t fresh = old_name + 1;
    EXPECT_EQ(o->gl_name.load(), fresh);
    const calls& c = fake.calls;
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(c[0], gl_call("GenTextures", {1}));
    EXPECT_EQ(c[1], gl_call("BindTexture", {GL_TEXTURE_2D, fresh}));
    EXPECT_EQ(c[2], tex_image(0, GL_RGBA, 4, 4, GL_RGBA)) << "never in place off the GL thread";
    const calls tail(c.end() - 4, c.end());
    // The build ends by unbinding, then fencing and waiting with a timeout given in nanoseconds
    // (20 seconds), so the upload is complete before other threads use the name.
    EXPECT_EQ(tail, (calls{gl_call("BindTexture", {GL_TEXTURE_2D, 0}), gl_call("FenceSync", {GL_SYNC_GPU_COMMANDS_COMPLETE, 0}),
                           gl_call("ClientWaitSync", {0x5151, GL_SYNC_FLUSH_COMMANDS_BIT, 20000000000ll}),
                           gl_call("DeleteSync", {0x5151})}));
    // The old name is not deleted on the worker; it waits in the queue until the flush below.
    EXPECT_TRUE(fake.calls_named("DeleteTextures").empty());
    fake.clear();
    TEX_flush_deferred_deletes();
    EXPECT_EQ(fake.calls, calls{gl_call("DeleteTextures", {1, old_name})});
    // Stops the worker pool that the main-thread setup above may have started, so it does not
    // outlive the test.
    MACIBM_stop_worker_pool();
}

}  // namespace
