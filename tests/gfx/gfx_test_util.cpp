/*
 * Helpers for the graphics tests. The alert sink swaps the alert hooks for ones that record each
 * modal alert in a function-local static log instead of showing it. The fixture sets the
 * capability record, then initializes and binds its own context record on the recording fake.
 * TearDown unbinds and frees what drawing built, unbinds the context and clears the hooks last.
 * Separate helpers run the pre-draw step, drop every program family, reset the immediate stream
 * and gather info logs.
 */
#include "gfx_test_util.h"

#include <cmath>
#include <cstdio>

#include "core/OGL/OGL_blit.h"
#include "core/OGL/OGL_blur.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_shader.h"
#include "core/OGL/OGL_stream.h"
#include "core/utils/alert.h"

namespace kt {

std::vector<recorded_alert>& alert_log() {
    // A function-local static, so the log exists on first use and lasts across tests; only
    // install_alert_sink clears it.
    static std::vector<recorded_alert> v;
    return v;
}

namespace {
// Turns an absent text into an empty string, so recorded fields never depend on a null pointer.
std::string s(const std::string* p) { return p ? *p : std::string(); }
}  // namespace

void install_alert_sink() {
    alert_log().clear();
    alert_hooks& h = MACIBM_alert_hooks();
    // Assigning a default record first leaves no hook from an earlier install in place before the
    // two used here are set.
    h = alert_hooks{};
    h.alerts_ready = [] { return true; };
    h.run_modal_alert = [](const macibm_alert_content& c, unsigned type) {
        // The fourth field takes plain4 when it is present, otherwise link4, and is empty when
        // both are absent.
        alert_log().push_back({type, s(c.text1), s(c.text2), s(c.text3), c.plain4 ? *c.plain4 : s(c.link4)});
        // Only types at or above alert_fatal are printed, which gives death tests text to match.
        if (type >= alert_fatal) std::fprintf(stderr, "alert type %u: %s\n", type, s(c.text1).c_str());
    };
}

void remove_alert_sink() { MACIBM_alert_hooks() = alert_hooks{}; }

void run_predraw() {
    OGL_context* c = OGL_current_context();
    // Does nothing while the dirty bits are zero; when they are set, the bits are cleared even if
    // no callback is installed.
    if (!c->dirty) return;
    if (c->predraw) c->predraw(GL_TRIANGLES, c->predraw_argument);
    c->dirty = 0;
}

void drop_program_families() {
    OGL_unbind_program();
    OGL_destroy_legacy_family();
    OGL_destroy_font_family();
    OGL_destroy_blur_family();
    OGL_destroy_blit_family();
}

void fresh_immediate_stream(int32_t vertex_bytes, int32_t index_bytes) {
    OGL_stream& s = OGL_immediate_stream();
    // Drops the recorded ranges before the buffers are reallocated, then zeroes every format entry
    // and the stride.
    s.ranges.clear();
    s.init_buffers(vertex_bytes, index_bytes);
    for (int32_t& f : s.format) f = 0;
    s.stride = 0;
    s.layout_marker = &s;
}

void fake_gl_test::use_caps(bool ubo, int glsl_version) {
    OGL_caps& c = OGL_get_caps();
    c.ubo_avail = ubo ? 1 : 0;
    // Buffer storage, viewport arrays and layer selection are always off; only the uniform-block
    // flag and GLSL version vary.
    c.buf_storage = 0;
    c.glsl_version = glsl_version;
    c.viewport_array = 0;
    c.layer_select = 0;
}

void fake_gl_test::SetUp() {
    install_alert_sink();
    use_caps(true);
    OGL_init_context(ctx.get());
    OGL_set_context(ctx.get());
    fake.clear();
}

void fake_gl_test::TearDown() {
    OGL_unbind_program();
    OGL_destroy_legacy_family();
    // The matrix block is deleted directly, before the streams are freed and the context is
    // unbound.
    delete ctx->matrix_block;
    OGL_free_context_streams(ctx.get());
    OGL_set_context(nullptr);
    remove_alert_sink();
}

// Checks level 0 against the geometry: a disc of radius 0.25 (one texel of soft
// edge) around pixel 31.5 of the left square, the right square opaque in its
// first 64 columns and rows. Used on the function's pixels and on the texture's.
void expect_aa_level0_geometry(const std::vector<uint8_t>& img) {
    // Two 128-texel squares side by side, RGBA.
    ASSERT_EQ(img.size(), 256u * 128 * 4);
    int wrong = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x) {
            const uint8_t* p = &img[(static_cast<size_t>(y) * 256 + x) * 4];
            // Colour must be white everywhere; these mismatches count toward wrong without being
            // reported.
            if (p[0] != 255 || p[1] != 255 || p[2] != 255) ++wrong;
            const int sx = x % 128;
            if (x >= 128) {
                // In the right square, (150,10) has sx 22 and wants 255, while (200,10) has sx 72
                // and wants 0.
                const uint8_t want = sx < 64 && y < 64 ? 255 : 0;
                if (p[3] != want && wrong++ < 5) ADD_FAILURE() << "box pixel " << x << "," << y << " " << int(p[3]);
                continue;
            }
            // Distance from the disc centre in square units: (sx+0.5)/128 - 0.25 is zero at sx
            // 31.5. The 1/256 margin below is half a texel, where any alpha passes.
            const double d = std::hypot((sx + 0.5) / 128.0 + 0.25 - 0.5, (y + 0.5) / 128.0 + 0.25 - 0.5);
            if (d < 0.25 - 1.0 / 256 - 1e-6 && p[3] != 255 && wrong++ < 5)
                ADD_FAILURE() << "inside the disc " << x << "," << y << " " << int(p[3]);
            if (d > 0.25 + 1.0 / 256 + 1e-6 && p[3] != 0 && wrong++ < 5)
                ADD_FAILURE() << "outside the disc " << x << "," << y << " " << int(p[3]);
            // With centre 31.5 and radius 32 texels, the disc ends by column and row 64, so every
            // pixel past that must be transparent.
            if (sx >= 64 || y >= 64) {
                if (p[3] != 0 && wrong++ < 5) ADD_FAILURE() << "beyond the disc's quarter " << x << "," << y;
            }
        }
    EXPECT_EQ(wrong, 0);
    // The edge is soft: some alpha strictly between 0 and 255 exists.
    bool soft = false;
    for (size_t i = 3; i < img.size(); i += 4) soft = soft || (img[i] > 0 && img[i] < 255);
    EXPECT_TRUE(soft);
}

std::string program_info_logs(const OGL_program& p) {
    OGL_gl_table& gl = OGL_gl();
    std::string all;
    char buf[4096];
    GLsizei n = 0;
    // Both shader logs come first, then the program log, joined without separators. n is the
    // length each call reports, capped by the 4096-byte buffer.
    for (GLuint s : {p.vertex_shader, p.fragment_shader}) {
        gl.GetShaderInfoLog(s, sizeof buf, &n, buf);
        all.append(buf, static_cast<size_t>(n));
    }
    gl.GetProgramInfoLog(p.program, sizeof buf, &n, buf);
    all.append(buf, static_cast<size_t>(n));
    return all;
}

}  // namespace kt
