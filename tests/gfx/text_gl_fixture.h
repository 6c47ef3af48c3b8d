/*
 * Provides a fixture and a reference model for tests of drawn text against a real context with
 * sRGB writes enabled. decode and encode convert between sRGB-encoded values and linear light. A
 * picture holds the image a test expects in linear light. expect_string blends each glyph's page
 * texels into it using the same alpha formula as the font program, and expect_picture reads the
 * framebuffer back and compares every pixel, re-encoded to bytes, within a tolerance. SetUp has to
 * finish before fonts are made, since it sets alignment, the sRGB framebuffer, the blend, the
 * manager state, the stream buffers and a pixel-exact view. TearDown undoes these only when SetUp
 * reached the end.
 */
#pragma once
// Drawn text and the draw list on a real context (Mesa's software renderer) with
// the window's sRGB encoding on: the set-up they share and the expected pixels
// computed from the glyph page and the blending formula of the font program.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/OGL/OGL_draw_list.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_font.h"
#include "core/utils/UTL_utf8.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_shader.h"
#include "core/OGL/OGL_transform.h"
#include "core/TEX/TEX_delete_queue.h"
#include "core/TEX/tman.h"
#include "core/ui/MACIBM_screen.h"
#include "gfx_test_util.h"
#include "gl_fixture.h"
#include "tman_fixture.h"

namespace textgl {

// This is the piecewise sRGB decode of a value in 0..1. For example, 0.5 gives
// ((0.5+0.055)/1.055)^2.4 ≈ 0.214 in linear light.
inline double decode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
// This is the inverse of decode: 0 maps to 0, and 1 maps to 1.055−0.055 = 1, which byte_of turns
// into 255.
inline double encode(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

// A colour in linear light with no alpha; the zero defaults make lin{} black.
struct lin {
    double r = 0, g = 0, b = 0;
};
// Only the first three entries of the colour-table row are read; they are taken as sRGB-encoded
// and decoded to linear.
inline lin table_linear(OGL_color_index c) {
    const float* e = OGL_color_table[c];
    return {decode(e[0]), decode(e[1]), decode(e[2])};
}
// The clamp keeps sums from blending that go slightly above 1 or below 0 inside the 0..255 byte
// range.
inline int byte_of(double linear) { return int(std::lround(255 * encode(std::clamp(linear, 0.0, 1.0)))); }

// A picture in linear light, rows bottom first.
struct picture {
    int w = 0, h = 0;
    std::vector<lin> px;
    picture(int width, int height, lin fill) : w(width), h(height), px(size_t(width) * height, fill) {}
    // Row y is counted from the bottom, matching what read_pixels returns from origin (0,0). There
    // is no bounds check, so callers clip first.
    lin& at(int x, int y) { return px[size_t(y) * w + x]; }
};

// Blends the string's glyph quads over the picture as the font program and the
// premultiplied blend do: text alpha r·(1 − g·b)·a and outline alpha g·b for a
// two-channel page, r·a for a one-channel one. The quads must lie on whole pixels.
inline void expect_string(picture& pic, OGL_font& f, OGL_color_index color, OGL_color_index outline, float x, float y,
                          const std::string& text, float alpha) {
    std::vector<OGL_text_line> lines;
    // The string is laid out from (x, y) into lines, each carrying its byte range, starting pen
    // and baseline; the 10000 width keeps short test strings from wrapping.
    f.layout(x, y, text.data(), text.data() + text.size(), 0.0f, 10000.0f, 0, &lines);
    const lin c = table_linear(color);
    const bool two = f.effect().two_channel != 0;
    // The outline adds nothing unless the page has two channels and the outline colour differs
    // from the text colour. Otherwise o is black and ob is 0, so oa is 0 and the formula reduces
    // to r·a.
    const lin o = two && outline != color ? table_linear(outline) : lin{};
    const double ob = two && outline != color ? alpha : 0.0;
    const int bpp = f.bytes_per_pixel();
    for (const OGL_text_line& line : lines) {
        float pen = line.pen_x;
        // The loop steps one UTF-8 code point at a time, so a multi-byte character produces one
        // glyph.
        for (const char* p = line.begin; p < line.end; p = UTL_utf8_next(p, line.begin, line.end)) {
            const uint32_t cp = UTL_utf8_decode(p, line.end).code_point;
            OGL_glyph_quad q;
            bool has = false;
            // The pen moves on even for code points with no quad, such as a space, which is why
            // has is checked only after the advance.
            const float adv = f.glyph_quad(cp, pen, line.baseline, 0, 0, 0, &q, &has);
            pen += adv;
            if (!has) continue;
            const OGL_glyph* g = f.find_glyph(cp);
            // Vertex 0 is taken as the glyph's pixel origin. The checks below require it to be
            // whole, so that each page texel covers exactly one framebuffer pixel.
            const float x0 = q.v[0][0], y0 = q.v[0][1];
            ASSERT_EQ(x0, std::floor(x0)) << "glyph " << cp << " off the pixel grid";
            ASSERT_EQ(y0, std::floor(y0)) << "glyph " << cp << " off the pixel grid";
            for (int ty = g->box[1]; ty < g->box[3]; ++ty)
                for (int tx = g->box[0]; tx < g->box[2]; ++tx) {
                    // box is the glyph's half-open rectangle on the page, and texel (tx, ty) lands
                    // at the same offset from the quad's origin.
                    const int px = int(x0) + tx - g->box[0], py = int(y0) + ty - g->box[1];
                    // Texels that fall outside the picture are skipped instead of indexing past
                    // it.
                    if (px < 0 || py < 0 || px >= pic.w || py >= pic.h) continue;
                    const unsigned char* t = f.page_pixels() + (size_t(ty) * f.page_width() + tx) * bpp;
                    const double r = t[0] / 255.0, gg = two ? t[1] / 255.0 : 0.0;
                    const double oa = gg * ob;
                    // Worked example with a two-channel page and alpha 1: r = 1 and g = 0.5 give
                    // oa = 0.5 and ta = 0.5, so keep is 0 and the pixel becomes half text colour
                    // and half outline colour.
                    const double ta = r * (1 - oa) * alpha;
                    lin& d = pic.at(px, py);
                    // keep is the share of the old pixel that survives, one minus the combined
                    // text and outline coverage.
                    const double keep = 1 - (oa + ta);
                    d = {c.r * ta + o.r * oa + keep * d.r, c.g * ta + o.g * oa + keep * d.g,
                         c.b * ta + o.b * oa + keep * d.b};
                }
        }
    }
}

class text_gl_test : public kt::gl_context_test {
protected:
    void SetUp() override {
        kt::gl_context_test::SetUp();
        // With no context there is nothing to set up, and ready stays false so TearDown skips its
        // own half.
        if (IsSkipped() || HasFatalFailure()) return;
        OGL_gl_table& gl = OGL_gl();
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.EnableVertexAttribArray(0);
        // The framebuffer encodes writes to sRGB, so expected pixels are computed in linear light
        // and encoded only at comparison.
        gl.Enable(GL_FRAMEBUFFER_SRGB);
        gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        kt::install_alert_sink();
        TEX_set_delete_queue(TEX_delete_queue::create());
        state = std::make_unique<tmantest::manager_state>();
        // manager_state's constructor points TEX_scratch_array at its own 64 KiB buffer, so this
        // line has to come after it to hand the manager the larger fixture buffer.
        TEX_scratch_array.pixels = scratch.data();
        tman::init();
        ctx = state->ctx.get();
        kt::fresh_immediate_stream(131072, 32768);
        OGL_main_draw_list().init_buffers(1048576, 16384);
        // The ortho projection spans 0..w and 0..h, so one unit is one pixel, which
        // expect_string's whole-pixel check depends on.
        set_view(width, height);
        MACIBM_screen().panel_offset_x = MACIBM_screen().panel_offset_y = 0;
        // This is set last, so a SetUp that stopped early leaves nothing for TearDown to release.
        ready = true;
    }
    void TearDown() override {
        if (ready) {
            OGL_main_draw_list().free_buffers();
            // The pointer is cleared so the draw list holds no context pointer past state.reset()
            // below.
            OGL_main_draw_list().context = nullptr;
            // Fonts are destroyed while the program families, the manager and the context record
            // still exist.
            fonts.clear();
            kt::drop_program_families();
            // The matrix block is deleted by hand before state.reset(), which frees the context
            // record that points to it.
            delete ctx->matrix_block;
            ctx->matrix_block = nullptr;
            state.reset();
            kt::fresh_immediate_stream(131072, 32768);
            OGL_font_quad_batch().reset();
            kt::remove_alert_sink();
        }
        kt::gl_context_test::TearDown();
    }
    // The viewport and projection cover w×h pixels, and the model-view is reset to identity.
    void set_view(int w, int h) {
        OGL_viewport(0, 0, w, h);
        OGL_ortho(0, float(w), 0, float(h), -1, 1);
        OGL_load_identity();
    }
    OGL_font& make_font(const char* file, float size, int preload, int effect, float value) {
        // Each font is owned by fonts, so the returned reference stays valid until TearDown clears
        // the vector.
        fonts.push_back(std::make_unique<OGL_font>(preload));
        fonts.back()->init(file, effect, value, 0.0f, size, 1.0f);
        // Every font gets the CJK face added as a second face at the same size.
        fonts.back()->add_face("RESOURCE:NotoSansCJK-SC-Regular.otf", size);
        return *fonts.back();
    }
    // The clear colour is linear: the window encodes it like any other write.
    void clear(lin c) {
        // Alpha is 1, so a cleared picture is opaque, like the pictures tests fill with this
        // colour.
        OGL_gl().ClearColor(float(c.r), float(c.g), float(c.b), 1);
        OGL_gl().Clear(GL_COLOR_BUFFER_BIT);
    }
    // Every pixel against the picture, tol a channel; answers the pixels read.
    std::vector<uint8_t> expect_picture(picture& want, int tol, const std::string& what) {
        // The pixels are read as 4 bytes each, rows bottom first, matching picture::at.
        const std::vector<uint8_t> px = read_pixels(0, 0, want.w, want.h);
        int wrong = 0;
        for (int y = 0; y < want.h; ++y)
            for (int x = 0; x < want.w; ++x) {
                const uint8_t* p = &px[(size_t(y) * want.w + x) * 4];
                const lin& l = want.at(x, y);
                const int w[3] = {byte_of(l.r), byte_of(l.g), byte_of(l.b)};
                for (int ch = 0; ch < 3; ++ch)
                    if (std::abs(p[ch] - w[ch]) > tol) {
                        if (wrong++ < 6)
                            ADD_FAILURE() << what << ": pixel " << x << "," << y << " channel " << ch << " is "
                                          << int(p[ch]) << ", want " << w[ch];
                        break;
                    }
            }
        // The total covers every wrong pixel, including those not reported.
        EXPECT_EQ(wrong, 0) << what;
        return px;
    }

    std::unique_ptr<tmantest::manager_state> state;
    // This buffer has TEX_scratch_array_bytes, more than the 64 KiB of manager_state's own
    // scratch, and it replaces that scratch in SetUp.
    std::vector<unsigned char> scratch = std::vector<unsigned char>(TEX_scratch_array_bytes);
    std::vector<std::unique_ptr<OGL_font>> fonts;
    OGL_context* ctx = nullptr;
    bool ready = false;
};

}  // namespace textgl
