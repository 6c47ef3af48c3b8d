// The GLSL resources on a real context (Mesa's software renderer): every legacy
// variant under the three version headers, the driver's view of the transform
// block, a triangle drawn through a legacy variant, and the "aa-lines" levels.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_fixed.h"
#include "core/TEX/TEX_delete_queue.h"
#include "core/TEX/tman.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_shader.h"
#include "core/OGL/OGL_transform.h"
#include "core/OGL/OGL_ubo.h"
#include "core/utils/log.h"
#include "gfx_test_util.h"
#include "gl_fixture.h"
#include "test_util.h"

namespace {

// Adds to the real-context base fixture an alert sink and a log truncated in a temporary
// directory. It also adds a context record bound with a full-window viewport. probed keeps the
// caps as detected, before any test edits them.
class Glsl : public kt::gl_context_test {
protected:
    void SetUp() override {
        kt::gl_context_test::SetUp();
        // Returns while ready is still false, so TearDown then releases only what the base fixture
        // set up.
        if (IsSkipped() || HasFatalFailure()) return;
        kt::install_alert_sink();
        log_init_buffers();
        log_path = dir / "log.txt";
        log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
        OGL_init_context(ctx.get());
        OGL_set_context(ctx.get());
        OGL_viewport(0, 0, width, height);
        probed = OGL_get_caps();
        ready = true;
    }
    void TearDown() override {
        if (ready) {
            OGL_unbind_program();
            OGL_destroy_legacy_family();
            delete ctx->matrix_block;
            OGL_free_context_streams(ctx.get());
            kt::remove_alert_sink();
            // Flushes buffered log lines before the stream is closed.
            log_sync();
            log_stream().close();
        }
        kt::gl_context_test::TearDown();
    }
    std::string log_text() {
        // Syncs first so that buffered lines reach the file before it is read.
        log_sync();
        return kt::read_file(log_path);
    }
    std::string info_logs(const OGL_program& p) { return kt::program_info_logs(p); }
    kt::temp_dir dir;
    std::string log_path;
    std::unique_ptr<OGL_context> ctx = std::make_unique<OGL_context>();
    OGL_caps probed;
    bool ready = false;
};

TEST_F(Glsl, EveryLegacyVariantBuildsUnderTheThreeHeaders) {
    struct row {
        int glsl_version;
        bool ubo;
        const char* header;
    } rows[] = {
        {probed.glsl_version, probed.ubo_avail != 0, "#version 150 compatibility\n"},
        {130, false, "#version 130\n"},
        {120, false, "#version 120\n"},
    };
    // The first row uses the probed caps, so the driver must offer GLSL 150 and uniform blocks for
    // that row's header to apply.
    ASSERT_GE(probed.glsl_version, 150);
    ASSERT_TRUE(probed.ubo_avail);
    for (const row& r : rows) {
        // The caps are changed before the family is fetched, so each row's variants are built
        // under that row's header.
        OGL_get_caps().glsl_version = r.glsl_version;
        OGL_get_caps().ubo_avail = r.ubo ? 1 : 0;
        OGL_program_family& f = OGL_legacy_family();
        // Every key below OGL_legacy_variant_count is built; the size check after the loop expects
        // 144 variants.
        for (uint64_t key = 0; key < OGL_legacy_variant_count; ++key) {
            f.select(key);
            const OGL_program* p = f.program(key);
            ASSERT_NE(p, nullptr);
            // rfind from position 0 only matches at the start, so this tests that the source
            // begins with the header.
            EXPECT_EQ(OGL_get_shader_source(p->vertex_shader).rfind(r.header, 0), 0u);
            const std::string logs = info_logs(*p);
            // Empty shader and link logs mean no errors and no warnings.
            EXPECT_TRUE(logs.empty()) << r.header << "key " << key << ": " << logs;
            // Stops at the first failing key to keep the output short.
            if (HasFailure()) break;
        }
        EXPECT_EQ(f.variants.size(), 144u);
        EXPECT_TRUE(kt::alert_log().empty()) << r.header;
        EXPECT_EQ(log_text(), "") << r.header;
        OGL_unbind_program();
        // Dropping the family lets the next row rebuild every variant under its own caps.
        OGL_destroy_legacy_family();
    }
}

TEST_F(Glsl, TheDriverPlacesTheTransformMembersAtTheDescriptorsOffsets) {
    struct row {
        int viewport_array, layer_select;
        const OGL_ubo_desc* desc;
    } rows[] = {{0, 0, OGL_skinny_transform_block}, {1, 1, OGL_fat_transform_block}};
    for (const row& r : rows) {
        // The two flags together choose between the skinny and the fat block descriptor, as the
        // assertion below checks.
        OGL_get_caps().viewport_array = r.viewport_array;
        OGL_get_caps().layer_select = r.layer_select;
        ASSERT_EQ(OGL_transform_block_desc(), r.desc);
        OGL_program_family& f = OGL_legacy_family();
        f.select(0);
        const GLuint program = f.program(0)->program;
        OGL_gl_table& gl = OGL_gl();
        // The layout is asked of the driver, not of the descriptor, so the comparison is
        // independent.
        const GLuint block = gl.GetUniformBlockIndex(program, "u_transform");
        ASSERT_NE(block, GL_INVALID_INDEX);
        GLint size = 0;
        gl.GetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        // The block's total size and each member's offset must equal what the descriptor computes.
        EXPECT_EQ(size, OGL_ubo_desc_size(*r.desc));
        const std::vector<int32_t> offsets = OGL_ubo_desc_offsets(*r.desc);
        for (size_t i = 0; i < offsets.size(); ++i) {
            // Entry names are read in the same order as the offsets list.
            const GLchar* name = r.desc->entries[i].name;
            GLuint index = GL_INVALID_INDEX;
            gl.GetUniformIndices(program, 1, &name, &index);
            ASSERT_NE(index, GL_INVALID_INDEX) << name;
            GLint offset = -1;
            gl.GetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
            EXPECT_EQ(offset, offsets[i]) << name;
        }
        OGL_unbind_program();
        OGL_destroy_legacy_family();
    }
}

TEST_F(Glsl, ReloadingRebuildsTheLegacyVariantsInPlace) {
    OGL_program_family& f = OGL_legacy_family();
    for (uint64_t key : {0u, 6u, 50u, 101u}) f.select(key);
    std::vector<GLuint> names;
    for (const auto& [key, p] : f.variants) names.push_back(p->program);
    // Names are collected before and after the reload in map order, so the two lists must match
    // one for one.
    OGL_reload_programs(true);
    std::vector<GLuint> after;
    for (const auto& [key, p] : f.variants) after.push_back(p->program);
    EXPECT_EQ(after, names) << "a build keeps the program names";
    GLint linked = 0;
    OGL_gl().GetProgramiv(f.program(101)->program, GL_LINK_STATUS, &linked);
    // A variant must still link after the rebuild.
    EXPECT_EQ(linked, 1);
    EXPECT_TRUE(kt::alert_log().empty());
    EXPECT_EQ(log_text(), "");
}

// sRGB to linear on 0-to-1 values. For example, 200/255 ≈ 0.784 decodes to about 0.577, which
// stores as 147.
double srgb_decode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

TEST_F(Glsl, ATriangleLandsOnThePixelsItsMatricesGive) {
    OGL_gl_table& gl = OGL_gl();
    GLint encoding = 0;
    gl.GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING,
                                           &encoding);
    // GL_FRAMEBUFFER_SRGB only changes writes to an sRGB-encoded back buffer; rows that enable it
    // are skipped otherwise.
    const bool srgb_window = encoding == GL_SRGB;
    const int color[3] = {200, 100, 50};
    struct row {
        int gamma;         // the switch, through the capability record's sRGB flag
        bool encode;       // GL_FRAMEBUFFER_SRGB
        bool decoded;      // the pixels hold the decoded colour
        int glsl_version;  // 120: the transform block as plain uniforms
    } rows[] = {{0, false, false, probed.glsl_version},
                {1, false, true, probed.glsl_version},
                {1, true, false, probed.glsl_version},
                {0, false, false, 120},
                {1, false, true, 120}};
    for (const row& r : rows) {
        if (r.encode && !srgb_window) continue;  // a window without sRGB encoding has nothing to show here
        const bool ubo = r.glsl_version >= 150;
        // Only a change between block and plain-uniform forms rebuilds the context; rows of the
        // same form reuse it.
        if ((OGL_get_caps().ubo_avail != 0) != ubo) {
            // Another block form: a new family and a new record, whose allocators follow the flag.
            OGL_unbind_program();
            OGL_destroy_legacy_family();
            delete ctx->matrix_block;
            OGL_free_context_streams(ctx.get());
            OGL_get_caps().ubo_avail = ubo ? 1 : 0;
            OGL_get_caps().glsl_version = r.glsl_version;
            OGL_init_context(ctx.get());
            OGL_set_context(ctx.get());
            OGL_viewport(0, 0, width, height);
        }
        OGL_get_caps().framebuffer_srgb = r.gamma;
        if (r.encode)
            gl.Enable(GL_FRAMEBUFFER_SRGB);
        else
            gl.Disable(GL_FRAMEBUFFER_SRGB);
        gl.ClearColor(0, 0, 0, 1);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        // Far from the origin: the translation is split into the offset and the rest.
        OGL_ortho(5000, 5000 + width, 0, height, -1, 1);
        double m[16];
        OGL_mat_identity(m);
        // The modelview adds 5000 to x, the same amount the ortho window starts at, so object
        // coordinates 8 to 40.25 land on those pixels.
        m[12] = 5000;
        OGL_load_modelview(m);
        OGL_set_state(1, 0, 1, 0, 1, 1);
        // The gamma switch selects legacy key 6, otherwise key 0.
        ASSERT_EQ(OGL_current_program(), OGL_legacy_family().program(r.gamma ? 6 : 0));
        // A right triangle from (8,8) with legs of 32.25 pixels.
        const GLfloat verts[6] = {8, 8, 40.25f, 8, 8, 40.25f};
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        // Array buffer 0 makes attribute 0 read from the client array verts.
        gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, verts);
        gl.EnableVertexAttribArray(0);
        // The colour is a constant value of generic attribute 2, not an array.
        gl.VertexAttrib4f(2, color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f, 1.0f);
        // Runs the pre-draw step the draw wrappers would run, just before the raw DrawArrays.
        kt::run_predraw();
        gl.DrawArrays(GL_TRIANGLES, 0, 3);
        const std::vector<uint8_t> px = read_pixels(0, 0, width, height);
        int want[3];
        for (int c = 0; c < 3; ++c)
            want[c] = r.decoded ? static_cast<int>(std::lround(255.0 * srgb_decode(color[c] / 255.0))) : color[c];
        int wrong = 0, inside_count = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double cx = x + 0.5, cy = y + 0.5;
                // The hypotenuse from (40.25,8) to (8,40.25) is x+y = 48.25. Only pixel centres
                // strictly inside count, and all others must stay the black clear colour.
                const bool inside = cx > 8 && cy > 8 && cx + cy < 48.25;
                inside_count += inside;
                const uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 4];
                for (int c = 0; c < 3; ++c) {
                    const int w = inside ? want[c] : 0;
                    // One unit of tolerance per channel; at most five failures are reported.
                    if (std::abs(p[c] - w) > 1 && wrong++ < 5)
                        ADD_FAILURE() << "GLSL " << r.glsl_version << " gamma " << r.gamma << " pixel " << x << "," << y << " channel " << c << " is "
                                      << int(p[c]) << ", want " << w;
                }
            }
        EXPECT_EQ(wrong, 0) << "GLSL " << r.glsl_version << " gamma " << r.gamma << " encode " << r.encode;
        EXPECT_EQ(OGL_get_shader_source(OGL_current_program()->vertex_shader).rfind(
                      r.glsl_version >= 150 ? "#version 150 compatibility\n" : "#version 120\n", 0),
                  0u);
        // The triangle covers about 520 pixels (32.25² / 2), so more than 400 centres inside shows
        // it was actually drawn.
        EXPECT_GT(inside_count, 400);
        // Turns sRGB writes off again so that the next row starts without them.
        gl.Disable(GL_FRAMEBUFFER_SRGB);
    }
    EXPECT_TRUE(kt::alert_log().empty());
}

void expect_same_level(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int level) {
    ASSERT_EQ(got.size(), want.size());
    size_t differ = 0;
    // Counts every differing byte instead of stopping at the first.
    for (size_t i = 0; i < got.size(); ++i) differ += got[i] != want[i];
    EXPECT_EQ(differ, 0u) << "level " << level;
}

TEST_F(Glsl, TheAaLinesTextureHoldsItsNineLevels) {
    OGL_gl_table& gl = OGL_gl();
    TEX_set_delete_queue(TEX_delete_queue::create());
    // The texture is made under id 7 and then queried through tman at the same id.
    OGL_make_aa_lines_texture(7);
    TEX_obj* obj = tman::get(7);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->get_name(), "aa-lines");
    // A 256 by 128 base gives nine levels; level 7 is 2 by 1 and level 8 is 1 by 1.
    EXPECT_EQ(tman::width(7), 256.0f);
    EXPECT_EQ(tman::height(7), 128.0f);
    for (int level = 0; level < 9; ++level) {
        int w = 0, h = 0;
        const std::vector<uint8_t> want = OGL_aa_lines_level(level, &w, &h);
        std::vector<uint8_t> got(want.size());
        // Reads from whatever texture is bound to GL_TEXTURE_2D at this point.
        gl.GetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
        expect_same_level(got, want, level);
        if (level == 8) {
            // The 1 by 1 level must be white with alpha 128.
            EXPECT_EQ(got, (std::vector<uint8_t>{255, 255, 255, 128}));
        }
        // Level 0 also gets the geometry check, applied here to the texture's own pixels.
        if (level == 0) kt::expect_aa_level0_geometry(got);
    }
    // Resets tman's state at the end of the test.
    tman::reset_for_test();
}

}  // namespace
