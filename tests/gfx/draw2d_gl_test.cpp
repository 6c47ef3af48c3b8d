// Immediate 2D shapes on a real context (Mesa's software renderer) with the
// window's sRGB encoding on: every pixel of the window against the shapes'
// geometry, opaque colours reading back as the colour table's bytes.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/OGL/OGL_clientstate.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_shader.h"
#include "core/OGL/OGL_stream.h"
#include "core/OGL/OGL_transform.h"
#include "core/TEX/tman.h"
#include "core/ui/MACIBM_screen.h"
#include "gfx_test_util.h"
#include "gl_fixture.h"
#include "tman_fixture.h"

namespace {

// Colour channels as bytes from 0 to 255.
struct rgb {
    int r, g, b;
};

// decode turns an sRGB-encoded value in 0..1 into linear light, and encode turns it back. These
// are the standard sRGB transfer curves.
double decode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double encode(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

// Rounds the table entry's float channels to bytes. For example, colour 34 gives (22, 120, 181).
rgb table_bytes(OGL_color_index c) {
    const float* e = OGL_color_table[c];
    return {int(std::lround(e[0] * 255)), int(std::lround(e[1] * 255)), int(std::lround(e[2] * 255))};
}

// A colour of the table at alpha a over an opaque background, blended in linear light.
rgb blended(OGL_color_index c, double a, rgb bg) {
    const float* e = OGL_color_table[c];
    // Each channel is decoded to linear, mixed as a·src + (1 - a)·dst, then encoded and rounded
    // back to a byte.
    auto ch = [&](double src, int dst) { return int(std::lround(255 * encode(a * decode(src) + (1 - a) * decode(dst / 255.0)))); };
    return {ch(e[0], bg.r), ch(e[1], bg.g), ch(e[2], bg.b)};
}

// Fixture for drawing on a real window. The projection maps one unit to one pixel, with y = 0 at
// the bottom row, which is also the first row that read_pixels returns.
class Draw2dGl : public kt::gl_context_test {
protected:
    void SetUp() override {
        kt::gl_context_test::SetUp();
        // Without a context the test is skipped, and none of the GL setup below may run.
        if (IsSkipped() || HasFatalFailure()) return;
        OGL_gl_table& gl = OGL_gl();
        // As the program's windows start.
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.EnableVertexAttribArray(0);
        // With sRGB writes on, each written colour is encoded. So an opaque table colour reads
        // back as its own bytes.
        gl.Enable(GL_FRAMEBUFFER_SRGB);
        gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // ctx belongs to state and is valid only while state lives.
        state = std::make_unique<tmantest::manager_state>();
        ctx = state->ctx.get();
        kt::fresh_immediate_stream(131072, 32768);
        OGL_viewport(0, 0, width, height);
        OGL_ortho(0, float(width), 0, float(height), -1, 1);
        OGL_load_identity();
        MACIBM_screen().panel_offset_x = MACIBM_screen().panel_offset_y = 0;
    }
    // The GL objects are released only when a window was made, so that SetUp's early return leaves
    // nothing to free.
    void TearDown() override {
        if (window) {
            OGL_unbind_program();
            OGL_destroy_legacy_family();
            delete ctx->matrix_block;
            ctx->matrix_block = nullptr;
            state.reset();
            kt::fresh_immediate_stream(131072, 32768);
        }
        MACIBM_screen().panel_offset_x = MACIBM_screen().panel_offset_y = 0;
        kt::gl_context_test::TearDown();
    }
    // The clear colour is linear: the window encodes it like any other write.
    void clear(rgb c) {
        // ClearColor values are linear, so each channel is decoded first and reads back as the
        // byte given.
        OGL_gl().ClearColor(float(decode(c.r / 255.0)), float(decode(c.g / 255.0)), float(decode(c.b / 255.0)), 1);
        OGL_gl().Clear(GL_COLOR_BUFFER_BIT);
    }
    // Every pixel against want(x, y); tol a channel.
    void expect_pixels(const std::function<rgb(int, int)>& want, int tol, const std::string& what) {
        const std::vector<uint8_t> px = read_pixels(0, 0, width, height);
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = &px[(size_t(y) * width + x) * 4];
                const rgb w = want(x, y);
                if (std::abs(p[0] - w.r) > tol || std::abs(p[1] - w.g) > tol || std::abs(p[2] - w.b) > tol)
                    if (wrong++ < 6)
                        ADD_FAILURE() << what << ": pixel " << x << "," << y << " is (" << int(p[0]) << ", " << int(p[1])
                                      << ", " << int(p[2]) << "), want (" << w.r << ", " << w.g << ", " << w.b << ")";
            }
        EXPECT_EQ(wrong, 0) << what;
    }

    std::unique_ptr<tmantest::manager_state> state;
    OGL_context* ctx = nullptr;
};

const rgb black{0, 0, 0}, white{255, 255, 255};

// Each shape must light exactly its own pixels in its colour and leave all others white. The check
// is repeated at a panel offset of (7, 3). A 30 by 5 fill lights x 10 to 39. A 20 by 10 frame
// lights the border of x 10 to 30 and y 20 to 30, both ends included. A line from 5 to 25 lights x
// 5 to 24.
TEST_F(Draw2dGl, ShapesLightExactlyTheirPixelsAndThePanelOffsetMovesThem) {
    const rgb c34 = table_bytes(34);
    ASSERT_EQ(c34.r, 22);
    ASSERT_EQ(c34.g, 120);
    ASSERT_EQ(c34.b, 181);
    struct row {
        const char* name;
        std::function<void()> draw;
        std::function<bool(int, int)> lit;  // in panel coordinates
        rgb color;
    } rows[] = {
        {"fill_rect", [] { OGL_fill_rect(34, 1.0f, 10, 20, 30, 5); },
         [](int x, int y) { return x >= 10 && x < 40 && y >= 20 && y < 25; }, c34},
        {"fill_rect 0.995", [] { OGL_fill_rect(34, 0.995f, 3, 4, 5, 6); },
         [](int x, int y) { return x >= 3 && x < 8 && y >= 4 && y < 10; }, c34},
        {"fill_box", [] { OGL_fill_box(10, 20, 30, 25, 1.0f); },
         [](int x, int y) { return x >= 10 && x < 30 && y >= 20 && y < 25; }, table_bytes(80)},
        {"frame_rect", [] { OGL_frame_rect(34, 1.0f, 10, 20, 20, 10); },
         [](int x, int y) {
             const bool in = x >= 10 && x <= 30 && y >= 20 && y <= 30;
             return in && (x == 10 || x == 30 || y == 20 || y == 30);
         },
         c34},
        {"horizontal line", [] { OGL_draw_line(34, 1.0f, 5, 40, 25, 40); },
         [](int x, int y) { return y == 40 && x >= 5 && x < 25; }, c34},
        {"vertical line", [] { OGL_draw_line(34, 1.0f, 50, 5, 50, 35); },
         [](int x, int y) { return x == 50 && y >= 5 && y < 35; }, c34},
        {"untextured quad", [] { OGL_draw_tex_quad(0, 34, 1.0f, 44, 40, 0, 0, 44, 50, 0, 1, 50, 50, 1, 1, 50, 40, 1, 0, 0, 0); },
         [](int x, int y) { return x >= 44 && x < 50 && y >= 40 && y < 50; }, c34},
    };
    // The background is white so that colour 80 (black) shows.
    for (const int offset : {0, 7}) {
        // An offset of 7 moves x by 7 and y by 7 / 2 = 3.
        const int ox = offset, oy = offset / 2;
        MACIBM_screen().panel_offset_x = float(ox);
        MACIBM_screen().panel_offset_y = float(oy);
        for (const row& r : rows) {
            clear(white);
            r.draw();
            expect_pixels([&](int x, int y) { return r.lit(x - ox, y - oy) ? r.color : white; }, 1,
                          std::string(r.name) + " offset " + std::to_string(ox));
        }
    }
}

// Colour 34 on white must read back as its own bytes at an alpha of 0.995. At 0.98 and 0.5 it must
// match the linear-light blend, within 2 a channel.
TEST_F(Draw2dGl, AlphaAboveNinetyNineHundredthsIsOpaqueAndBelowBlendsInLinearLight) {
    struct row {
        float alpha;
        rgb want;
        int tol;
    } rows[] = {
        {1.0f, table_bytes(34), 1},
        {0.995f, table_bytes(34), 1},
        {0.98f, blended(34, 0.98f, white), 2},
        {0.5f, blended(34, 0.5f, white), 2},
    };
    // 0.98 must be told apart from opaque at this tolerance.
    ASSERT_GT(blended(34, 0.98f, white).r - 22, 10);
    for (const row& r : rows) {
        clear(white);
        OGL_fill_rect(34, r.alpha, 0, 0, 16, 16);
        expect_pixels([&](int x, int y) { return x < 16 && y < 16 ? r.want : white; }, r.tol,
                      "alpha " + std::to_string(r.alpha));
    }
}

// A strip of 103 vertices in a stream of 16 vertices a piece must light every pixel along its
// path. That path is row 10 from x 0 to 49, x 50 at rows 10 and 11, and row 12 from x 1 to 50.
TEST_F(Draw2dGl, ALineStripLongerThanTheStreamLosesNoSegment) {
    kt::fresh_immediate_stream(16 * 12 * 4, 48 * 4);  // 16 vertices a piece
    clear(black);
    OGL_set_state(1, 0, 1, 1, 1, 1);
    gui_set_color_opaque(1, 1, 1);
    // One vertex a pixel centre along row 10, then back along row 12.
    OGL_begin(GL_LINE_STRIP);
    for (int i = 0; i <= 50; ++i) OGL_vertex(i + 0.5f, 10.5f);
    OGL_vertex(50.5f, 12.5f);
    for (int i = 50; i >= 0; --i) OGL_vertex(i + 0.5f, 12.5f);
    OGL_end();
    expect_pixels(
        [](int x, int y) {
            const bool lit = (y == 10 && x < 50) || (x == 50 && (y == 10 || y == 11)) || (y == 12 && x >= 1 && x <= 50);
            return lit ? white : black;
        },
        1, "line strip");
}

// Two 20 by 32 quads are drawn over a colour-34 background. Texture 3 at x 0 to 19 must read back
// white, and texture 1 at x 20 to 39 must read back black.
TEST_F(Draw2dGl, ATexturedQuadShowsTheWhiteAndTheBlackTexture) {
    // The textures drawn below are used only after tman::init.
    tman::init();
    clear(table_bytes(34));
    // Colour 56 (white) times the texel; no blending, so the black texel shows.
    OGL_draw_tex_quad(3, 56, 1.0f, 0, 0, 0, 0, 0, 32, 0, 1, 20, 32, 1, 1, 20, 0, 1, 0, 1, 0);
    OGL_draw_tex_quad(1, 56, 1.0f, 20, 0, 0, 0, 20, 32, 0, 1, 40, 32, 1, 1, 40, 0, 1, 0, 1, 0);
    expect_pixels(
        [](int x, int y) {
            if (y >= 32 || x >= 40) return table_bytes(34);
            return x < 20 ? white : black;
        },
        1, "textured quads");
}

}  // namespace
