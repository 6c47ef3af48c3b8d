// Fonts on a real context (Mesa's software renderer): every variant of
// "font.glsl" under the three version headers, and a glyph page uploaded through
// the texture manager reading back byte for byte.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_shader.h"
#include "core/OGL/OGL_transform.h"
#include "core/TEX/TEX_delete_queue.h"
#include "core/TEX/tman.h"
#include "core/utils/log.h"
#include "gfx_test_util.h"
#include "gl_fixture.h"
#include "test_util.h"
#include "tman_fixture.h"

namespace {

// Needs a real context. SetUp returns early when the base fixture skipped or failed, and ready
// marks that every step ran, so TearDown undoes only a full setup. The log goes to a file in a
// temp dir so a test can demand that it stays empty.
class FontGl : public kt::gl_context_test {
protected:
    void SetUp() override {
        kt::gl_context_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        kt::install_alert_sink();
        log_init_buffers();
        log_path = dir / "log.txt";
        log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
        // Byte alignment for both unpack and pack, so the one-byte-per-pixel page rows go up and
        // come back without padding to four.
        OGL_gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        OGL_gl().PixelStorei(GL_PACK_ALIGNMENT, 1);
        TEX_set_delete_queue(TEX_delete_queue::create());
        state = std::make_unique<tmantest::manager_state>();
        OGL_viewport(0, 0, width, height);
        // The probed caps. Tests overwrite the global caps and put this copy back.
        probed = OGL_get_caps();
        ready = true;
    }
    void TearDown() override {
        if (ready) {
            OGL_unbind_program();
            OGL_destroy_font_family();
            delete state->ctx->matrix_block;
            state.reset();
            kt::remove_alert_sink();
            log_sync();
            log_stream().close();
        }
        kt::gl_context_test::TearDown();
    }
    std::string log_text() {
        log_sync();
        return kt::read_file(log_path);
    }
    std::string info_logs(const OGL_program& p) { return kt::program_info_logs(p); }
    kt::temp_dir dir;
    std::string log_path;
    std::unique_ptr<tmantest::manager_state> state;
    OGL_caps probed;
    bool ready = false;
};

TEST_F(FontGl, EveryFontVariantBuildsUnderTheThreeHeaders) {
    struct row {
        int glsl_version;
        bool ubo;
        int texture_rg;
        const char* header;
    } rows[] = {
        {probed.glsl_version, probed.ubo_avail != 0, 1, "#version 150 compatibility\n"},
        {130, false, 1, "#version 130\n"},
        {120, false, 0, "#version 120\n"},
    };
    ASSERT_GE(probed.glsl_version, 150);
    // Each row overwrites the global caps to pose as that GLSL version, with or without uniform
    // blocks and red-green textures. It expects the matching header at the start of the fragment
    // source.
    for (const row& r : rows) {
        OGL_get_caps().glsl_version = r.glsl_version;
        OGL_get_caps().ubo_avail = r.ubo ? 1 : 0;
        OGL_get_caps().texture_rg = r.texture_rg;
        for (int two_channel : {0, 1}) {
            // Selecting the program also binds it. Its key decodes to the two-channel flag and 1.
            const uint64_t key = OGL_font_select_program(two_channel);
            EXPECT_EQ(OGL_font_family().decode_key(key), (std::vector<int32_t>{two_channel, 1}));
            const OGL_program* p = OGL_font_family().program(key);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(OGL_current_program(), p);
            EXPECT_EQ(OGL_get_shader_source(p->fragment_shader).rfind(r.header, 0), 0u);
            EXPECT_EQ(info_logs(*p), "") << r.header << " border " << two_channel;
            // Uniform 0 is u_tex, and it must already point at texture unit 0.
            EXPECT_GE(OGL_font_family().uniform_location(key, 0), 0) << "u_tex";
            GLint unit = -1;
            OGL_gl().GetUniformiv(p->program, OGL_font_family().uniform_location(key, 0), &unit);
            EXPECT_EQ(unit, 0);
        }
        EXPECT_TRUE(kt::alert_log().empty()) << r.header;
        EXPECT_EQ(log_text(), "") << r.header;
        OGL_unbind_program();
        // Destroyed so that the next row builds its programs afresh under its own caps.
        OGL_destroy_font_family();
    }
    // Later tests see the real caps again.
    OGL_get_caps() = probed;
}

TEST_F(FontGl, TheGlyphPageUploadsAsARedTextureOfItsSize) {
    ASSERT_EQ(probed.texture_rg, 1);
    OGL_font f(3);
    f.init("RESOURCE:DejaVuSans.ttf", 0, 0.0f, 0.0f, 10.5f, 1.0f);
    f.glyph('W');
    f.glyph('g');
    // Rasterising two glyphs marks the page dirty, and uploading clears the mark.
    ASSERT_TRUE(f.page_dirty());
    f.upload_page();
    EXPECT_FALSE(f.page_dirty());
    TEX_obj* t = f.page_texture();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tman::width(t->id), 1024.0f);
    EXPECT_EQ(tman::height(t->id), static_cast<float>(f.page_height()));
    std::vector<unsigned char> got(static_cast<size_t>(f.page_width()) * f.page_height());
    TEX_bind_texture(GL_TEXTURE_2D, t->gl_name.load(), 0);
    // Read back as GL_RED bytes, one per page pixel, and compared with the page in memory.
    OGL_gl().GetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, got.data());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), f.page_pixels()));
    // Nothing new: the same texture stays.
    f.upload_page();
    EXPECT_EQ(f.page_texture(), t);
    EXPECT_TRUE(kt::alert_log().empty());
}

}  // namespace
