// Render targets, the texture blit and the blur on a real context (Mesa's software
// renderer) with the window's sRGB encoding on: every blit and blur variant under
// the three version headers, each texture kind blitted onto the window, each kind
// of target complete and holding what was drawn into it, mipmaps on the pop, and a
// blurred hard edge against its kernel.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/OGL/OGL_blit.h"
#include "core/OGL/OGL_blur.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_render_target.h"
#include "core/OGL/OGL_shader.h"
#include "core/OGL/OGL_transform.h"
#include "core/TEX/tman.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/window_mgr.h"
#include "gfx_test_util.h"
#include "gl_fixture.h"
#include "tman_fixture.h"

namespace {

// sRGB transfer functions for a channel in [0, 1]. decode turns an encoded value into linear light
// and encode does the reverse. For example, 0.5 decodes to about 0.214.
double decode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double encode(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

constexpr tman_flags library_flags = 0x140002;
constexpr tman_flags offscreen_flags = 0x114C202;
// Plain RGBA images sampled texel for texel.
constexpr tman_flags image_flags = tman_color_rgba | tman_nearest | tman_full_res | tman_clamp_s | tman_clamp_t;

// Each channel is a different linear mix of x, y and layer, wrapped to a byte, and alpha is always
// 255, so a swapped coordinate, layer or channel changes the result. For x 10, y 5, layer 1,
// green: 40 + 15 + 50 + 70 = 175.
uint8_t texel(int x, int y, int layer, int c) { return c == 3 ? 255 : static_cast<uint8_t>((x * 4 + y * 3 + layer * 50 + c * 70) & 0xFF); }

class TargetGl : public kt::gl_context_test {
protected:
    // Returns early when the base fixture skipped or failed, leaving ready false so TearDown
    // undoes nothing. Pack and unpack alignment of 1 removes row padding. GL_FRAMEBUFFER_SRGB
    // makes writes to the window encode, and the expected values below account for that.
    void SetUp() override {
        kt::gl_context_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        kt::install_alert_sink();
        OGL_gl_table& gl = OGL_gl();
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.EnableVertexAttribArray(0);
        gl.Enable(GL_FRAMEBUFFER_SRGB);
        state = std::make_unique<tmantest::manager_state>();
        ctx = state->ctx.get();
        kt::fresh_immediate_stream(131072, 32768);
        saved_screen = MACIBM_screen();
        MACIBM_screen().window_width = width;
        MACIBM_screen().window_height = height;
        MACIBM_screen().view_width = width;
        MACIBM_screen().view_height = height;
        OGL_install_render_target_hooks();
        OGL_viewport(0, 0, width, height);
        ready = true;
    }
    // Undoes SetUp only if it finished, and fails the test if any alert was logged. The base
    // TearDown runs in either case.
    void TearDown() override {
        if (ready) {
            OGL_unbind_program();
            OGL_destroy_legacy_family();
            OGL_destroy_blit_family();
            OGL_destroy_blur_family();
            delete ctx->matrix_block;
            ctx->matrix_block = nullptr;
            state.reset();
            kt::fresh_immediate_stream(131072, 32768);
            MACIBM_screen() = saved_screen;
            WMG_get_render_target_hooks() = WMG_render_target_hooks{};
            EXPECT_TRUE(kt::alert_log().empty());
            kt::remove_alert_sink();
        }
        kt::gl_context_test::TearDown();
    }
    // A texture of the pattern, one 64 x 64 layer per depth (faces for a cube map).
    TEX_obj* pattern_texture(tman_flags flags, int layers) {
        // Layers are stored one after another, each being height rows of width RGBA texels, so the
        // byte for (l, y, x, c) sits at ((l*height + y)*width + x)*4 + c.
        const size_t n = size_t(width) * height * 4 * layers;
        auto* px = static_cast<unsigned char*>(std::malloc(n));
        for (int l = 0; l < layers; ++l)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 4; ++c) px[((size_t(l) * height + y) * width + x) * 4 + c] = texel(x, y, l, c);
        // A cube map is created with depth 1 even though data for all its faces is supplied. Every
        // other kind takes the layer count as its depth.
        const int depth = (flags & tman_target_mask) == tman_target_cube ? 1 : layers;
        return tman::create_dynamic(flags, px, width, height, depth, 0, "pattern");
    }
    void clear_window() {
        // Binds the window's framebuffer first, so a target left bound does not receive the clear.
        OGL_bind_framebuffer(0);
        OGL_gl().ClearColor(0, 0, 0, 1);
        OGL_gl().Clear(GL_COLOR_BUFFER_BIT);
    }
    // Every window pixel against want(x, y, channel).
    void expect_window(const std::function<int(int, int, int)>& want, int tol, const std::string& what) {
        // Only the three colour channels are compared. Every mismatch is counted for the final
        // check, but only the first five get their own failure line.
        const std::vector<uint8_t> px = read_pixels(0, 0, width, height);
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int got = px[(size_t(y) * width + x) * 4 + c], w = want(x, y, c);
                    if (std::abs(got - w) > tol && wrong++ < 5)
                        ADD_FAILURE() << what << ": pixel " << x << "," << y << " channel " << c << " is " << got << ", want " << w;
                }
        EXPECT_EQ(wrong, 0) << what;
    }

    std::unique_ptr<tmantest::manager_state> state;
    OGL_context* ctx = nullptr;
    MACIBM_screen_record saved_screen;
    bool ready = false;
};

TEST_F(TargetGl, EveryBlitAndBlurVariantBuildsUnderTheThreeHeaders) {
    // The probed caps are copied so the rows can fake older GLSL versions without UBOs, and they
    // are restored at the end. The first row keeps the probed version with UBOs on.
    const OGL_caps probed = OGL_get_caps();
    ASSERT_GE(probed.glsl_version, 150);
    struct row {
        int glsl_version;
        bool ubo;
    } rows[] = {{probed.glsl_version, true}, {130, false}, {120, false}};
    for (const row& r : rows) {
        OGL_get_caps().glsl_version = r.glsl_version;
        OGL_get_caps().ubo_avail = r.ubo ? 1 : 0;
        for (OGL_program_family* f : {&OGL_blit_family(), &OGL_blur_family()}) {
            // Each header builds ten blit keys and two blur keys. The size check afterwards
            // confirms that each key made exactly one variant and nothing else was added.
            const uint64_t count = f == &OGL_blit_family() ? 10 : 2;
            for (uint64_t key = 0; key < count; ++key) {
                f->select(key);
                const OGL_program* p = f->program(key);
                ASSERT_NE(p, nullptr);
                GLint ok = 0;
                OGL_gl().GetProgramiv(p->program, GL_LINK_STATUS, &ok);
                EXPECT_EQ(ok, 1) << f->vertex_name << " " << key << " under " << r.glsl_version;
            }
            EXPECT_EQ(f->variants.size(), count);
        }
        EXPECT_TRUE(kt::alert_log().empty()) << r.glsl_version;
        // The families are destroyed between rows, so the next header compiles its programs afresh
        // instead of reusing those built for another version.
        OGL_unbind_program();
        OGL_destroy_blit_family();
        OGL_destroy_blur_family();
    }
    OGL_get_caps() = probed;
}

TEST_F(TargetGl, EachTextureKindIsBlittedTexelForTexel) {
    struct row {
        const char* name;
        tman_flags flags;
        int layers;
        std::vector<int> blitted;  // layers or faces to blit
    } rows[] = {
        {"2D", image_flags, 1, {0}},
        {"array", image_flags | tman_target_array, 3, {1, 2}},
        {"3D", image_flags | tman_target_3d, 4, {2}},
        {"cube", image_flags | tman_target_cube, 6, {0, 1, 2, 3, 4, 5}},
    };
    // Each listed layer is blitted alone after a clear, and the window must match that layer's
    // pattern within one step. For the cube, the layer is a face index from 0 to 5.
    for (const row& r : rows) {
        TEX_obj* t = pattern_texture(r.flags, r.layers);
        ASSERT_TRUE(t->loaded.load()) << r.name;
        for (int layer : r.blitted) {
            clear_window();
            OGL_blit_texture(t, layer, 1.0f, false, false, nullptr);
            expect_window([&](int x, int y, int c) { return texel(x, y, layer, c); }, 1,
                          std::string(r.name) + " layer " + std::to_string(layer));
        }
        tman::release(t);
    }

    // A rectangle texture, made directly: its coordinates are texels.
    OGL_gl_table& gl = OGL_gl();
    // The record lives on the stack and is filled by hand instead of through the manager, so its
    // name, target, sizes and loaded flag must all be set before the blit reads them.
    TEX_obj rect(0, 0, image_flags, nullptr, width, height, 1, 0, "rect");
    GLuint name = 0;
    gl.GenTextures(1, &name);
    std::vector<unsigned char> px(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) px[(size_t(y) * width + x) * 4 + c] = texel(x, y, 3, c);
    rect.target = GL_TEXTURE_RECTANGLE;
    rect.gl_name.store(name);
    // Bound through the texture module before the raw TexImage2D and TexParameteri calls act on
    // GL_TEXTURE_RECTANGLE.
    TEX_bind_texture(GL_TEXTURE_RECTANGLE, name, 0);
    gl.TexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    // Nearest filtering, with coordinates in texels, gives each window pixel exactly one texel.
    gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    rect.uploaded_width = width;
    rect.uploaded_height = height;
    rect.gpu_size = width * height * 4;
    rect.loaded.store(true);
    clear_window();
    OGL_blit_texture(&rect, 0, 1.0f, false, false, nullptr);
    expect_window([&](int x, int y, int c) { return texel(x, y, 3, c); }, 1, "rectangle");
}

TEST_F(TargetGl, TheToneVariantCompressesBrightColours) {
    TEX_obj* t = pattern_texture(image_flags, 1);
    clear_window();
    OGL_blit_texture(t, 0, 1.0f, true, false, nullptr);
    expect_window(
        [](int x, int y, int c) {
            // The expected value applies d / (1 + d) in linear light and re-encodes it. A byte of
            // 255 decodes to 1.0, maps to 0.5 and encodes to about 0.735, which lround turns into
            // 188.
            const double d = decode(texel(x, y, 0, c) / 255.0);
            return int(std::lround(255 * encode(d / (1 + d))));
        },
        2, "tone");
    tman::release(t);
}

TEST_F(TargetGl, EveryKindOfTargetIsCompleteAndHoldsWhatWasDrawn) {
    // Bytes the window must show after the blit, within 2. The clear uses their decoded values,
    // because encoding on write brings them back to these bytes.
    const int color[3] = {200, 90, 30};
    struct row {
        const char* name;
        tman_id base;
        tman_flags texture_flags;
        uint32_t flags;
        int size, depth, layer;  // layer: of the push
        int blit_layer;          // -1: a depth-only target, nothing to show
    } rows[] = {
        {"multisampled", 0, library_flags, (2u << 6) | OGL_rt_depth_renderbuffer | OGL_rt_depth_stencil_renderbuffer, 32, 1, 0, 0},
        {"five attachments", 300, 0, OGL_rt_five_attachments | OGL_rt_depth_renderbuffer, 32, 1, 0, 0},
        {"depth texture", 0, library_flags, OGL_rt_depth_texture, 32, 1, 0, 0},
        {"depth only", 0, 0x100107, 0, 32, 1, 0, -1},
        {"reversed depth", 0, library_flags, OGL_rt_reversed_depth | OGL_rt_depth_stencil_renderbuffer, 32, 1, 0, 0},
        {"3D", 0, library_flags | tman_target_3d, 0, 32, 4, 2, 2},
        {"array", 0, library_flags | tman_target_array, OGL_rt_depth_renderbuffer, 32, 3, 1, 1},
        {"cube", 0, library_flags | tman_target_cube, OGL_rt_depth_renderbuffer, 32, 1, GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 2},
    };
    OGL_gl_table& gl = OGL_gl();
    for (const row& r : rows) {
        // Each row builds its own target, and release_textures at the end of the row frees its
        // textures before the next row.
        OGL_render_target t(r.base, r.texture_flags, r.flags, r.size, r.size, r.depth, 0, 0, r.name);
        OGL_push_render_target(&t, r.layer, 0);
        // The real driver is asked for the status while the target is pushed, so it must accept
        // every attachment combination in the rows.
        EXPECT_EQ(gl.CheckFramebufferStatusEXT(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE)) << r.name;
        // Pushing reversed depth must switch clipping to 0..1 with a greater-or-equal depth test.
        // The check after the pop expects clipping back at -1..1.
        if (r.flags & OGL_rt_reversed_depth) {
            GLint mode = 0, func = 0;
            gl.GetIntegerv(GL_CLIP_DEPTH_MODE, &mode);
            gl.GetIntegerv(GL_DEPTH_FUNC, &func);
            EXPECT_EQ(mode, GL_ZERO_TO_ONE);
            EXPECT_EQ(func, GL_GEQUAL);
        }
        // The viewport matches the target while it is cleared and is set back to the window size
        // before the blit.
        gl.Viewport(0, 0, r.size, r.size);
        gl.ClearColor(float(decode(color[0] / 255.0)), float(decode(color[1] / 255.0)), float(decode(color[2] / 255.0)), 1);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        OGL_pop_render_target(&t);
        if (r.flags & OGL_rt_reversed_depth) {
            GLint mode = 0;
            gl.GetIntegerv(GL_CLIP_DEPTH_MODE, &mode);
            EXPECT_EQ(mode, GL_NEGATIVE_ONE_TO_ONE);
        }
        if (r.flags & OGL_rt_depth_texture) {
            ASSERT_NE(t.textures[1], nullptr);
            EXPECT_EQ(t.textures[1]->get_name(), "fbo-depth-depth texture-fbo");
        }
        // For the cube, the push took the face enum and the blit takes its index:
        // GL_TEXTURE_CUBE_MAP_POSITIVE_Y is face 2.
        if (r.blit_layer >= 0) {
            gl.Viewport(0, 0, width, height);
            clear_window();
            OGL_blit_texture(t.textures[0], r.blit_layer, 1.0f, false, false, nullptr);
            expect_window([&](int, int, int c) { return color[c]; }, 2, r.name);
        }
        t.release_textures();
        EXPECT_TRUE(kt::alert_log().empty()) << r.name;
    }
}

TEST_F(TargetGl, NestedTargetsGiveBackTheWindowsSwitchesAndBinding) {
    OGL_gl_table& gl = OGL_gl();
    OGL_render_target a(0, library_flags, OGL_rt_depth_renderbuffer, 16, 16, 1, 0, 0, "a");
    OGL_render_target b(0, 0x100002, OGL_rt_depth_renderbuffer, 8, 8, 1, 0, 0, "b");  // no sRGB
    // Asks the driver directly which framebuffer is bound, not the context cache.
    auto bound = [&] {
        GLint f = -1;
        gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &f);
        return f;
    };
    OGL_push_render_target(&a, 0, 0);
    EXPECT_TRUE(gl.IsEnabled(GL_FRAMEBUFFER_SRGB));
    // Target a draws without multisampling even though the window may have it on. After the last
    // pop the switch must match the window's multisample level again.
    EXPECT_FALSE(gl.IsEnabled(GL_MULTISAMPLE));
    OGL_push_render_target(&b, 0, 0);
    EXPECT_FALSE(gl.IsEnabled(GL_FRAMEBUFFER_SRGB));
    EXPECT_EQ(bound(), static_cast<GLint>(b.drawing_framebuffer));
    OGL_pop_render_target(&b);
    EXPECT_TRUE(gl.IsEnabled(GL_FRAMEBUFFER_SRGB));
    EXPECT_EQ(bound(), static_cast<GLint>(a.drawing_framebuffer));
    OGL_pop_render_target(&a);
    EXPECT_TRUE(gl.IsEnabled(GL_FRAMEBUFFER_SRGB));
    EXPECT_EQ(gl.IsEnabled(GL_MULTISAMPLE) != 0, MACIBM_multisample_level() > 0);
    EXPECT_EQ(bound(), 0);
    // Both pops together must give back the fixture's window size in the screen record.
    EXPECT_EQ(MACIBM_screen().window_width, width);
    a.release_textures();
    b.release_textures();
}

TEST_F(TargetGl, AnOffscreenWindowsTargetRegeneratesItsMipmapsOnEveryPop) {
    // The window builds its render target at once, so the texture exists before any push.
    offscreen_window* w = WMG_create_offscreen_window(16, 16, "mips");
    auto* t = static_cast<OGL_render_target*>(w->render_target);
    ASSERT_NE(t->textures[0], nullptr);
    OGL_gl_table& gl = OGL_gl();
    t->bind_texture(0);
    GLint decode_mode = 0;
    // glGetTexParameteriv is looked up by name for this one query. The check below expects the
    // target's texture to skip sRGB decoding when sampled.
    auto get_parameter = reinterpret_cast<void(APIENTRY*)(GLenum, GLenum, GLint*)>(OGL_get_proc("glGetTexParameteriv", false));
    ASSERT_NE(get_parameter, nullptr);
    get_parameter(GL_TEXTURE_2D, GL_TEXTURE_SRGB_DECODE_EXT, &decode_mode);
    EXPECT_EQ(decode_mode, GL_SKIP_DECODE_EXT);
    // Reads texel (0, 0) of mip level 1, which is 8 x 8 for the 16 x 16 texture. It binds afresh
    // before reading.
    auto level1 = [&] {
        t->bind_texture(0);
        std::vector<uint8_t> px(8 * 8 * 4);
        gl.GetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return std::vector<int>{px[0], px[1], px[2]};
    };
    // Two clears in different colours show that level 1 is rebuilt on every pop, not only the
    // first. Because each clear is uniform, the rebuilt level equals the clear colour within 1.
    for (const std::vector<int>& c : {std::vector<int>{10, 200, 90}, std::vector<int>{250, 40, 120}}) {
        OGL_push_render_target(t, 0, 0);
        gl.ClearColor(float(decode(c[0] / 255.0)), float(decode(c[1] / 255.0)), float(decode(c[2] / 255.0)), 1);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        EXPECT_NE(level1(), c) << "not before the pop";
        OGL_pop_render_target(t);
        const std::vector<int> got = level1();
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c[i], 1) << i;
    }
    WMG_remove_offscreen_window(w);
}

TEST_F(TargetGl, ABlurredHardEdgeFollowsItsKernel) {
    OGL_gl_table& gl = OGL_gl();
    // Black left of x = 32, white from it on.
    clear_window();
    // The scissored clear paints x 32 to 63 white over the black window, giving a single vertical
    // edge.
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(32, 0, 32, height);
    gl.ClearColor(1, 1, 1, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Disable(GL_SCISSOR_TEST);
    // Both work targets are made with size 0 and passed to the blur as its two targets.
    OGL_render_target a(0, library_flags, OGL_rt_depth_renderbuffer, 0, 0, 1, 0, 0, "library fbo");
    OGL_render_target b(0, library_flags, OGL_rt_depth_renderbuffer, 0, 0, 1, 0, 0, "library fbo");
    const float radius = 4.0f;
    // The area spans x 16 to 47, so the edge at 32 sits in its middle: profile index 16 is x 32.
    // Rows 20, 32 and 44 lie inside it.
    const gui_rect area{16, 8, 48, 56};
    OGL_blur_rect(nullptr, area, area, radius, &a, &b, 0, 1.0f);
    // The plan is recomputed only for its tap count. The per-pixel kernel arithmetic below holds
    // only at factor 1, so the test stops on any other factor.
    const OGL_blur_plan plan = OGL_blur_plan_for(area, radius, width, height, false, 30.0f);
    ASSERT_EQ(plan.factor, 1);
    const int n = plan.taps;
    std::vector<float> w(size_t(2 * n + 2));
    // After normalising, w[k + n] is the weight of the tap k pixels away, for k from -n to n.
    OGL_gaussian_weights(w.data(), n, radius);
    OGL_normalize_weights(w.data(), n);

    const std::vector<uint8_t> px = read_pixels(0, 0, width, height);
    for (int y : {20, 32, 44}) {
        std::vector<double> profile;
        // Uses the red channel of each pixel in the row, decoded to linear light so it can be
        // compared with weights that sum to 1.
        for (int x = area.left; x < area.right; ++x) profile.push_back(decode(px[(size_t(y) * width + x) * 4] / 255.0));
        // The kernel's own answer: the weights of the taps that reach the white side.
        for (size_t i = 0; i < profile.size(); ++i) {
            const int x = area.left + int(i);
            double want = 0;
            // The value at x is the sum of the weights of taps that land at 32 or beyond. At x 32
            // itself that is the centre tap plus the right half, a little over 0.5.
            for (int k = -n; k <= n; ++k) want += x + k >= 32 ? w[size_t(k + n)] : 0.0;
            EXPECT_NEAR(profile[i], want, 0.03) << "x " << x << " row " << y;
            if (i) {
                // The small slack lets neighbours that should be equal differ by rounding.
                EXPECT_GE(profile[i] + 1e-3, profile[i - 1]) << "monotone at x " << x;
            }
        }
        // Symmetric about the edge in linear light.
        for (int d = 0; d < 16; ++d) EXPECT_NEAR(profile[size_t(15 - d)] + profile[size_t(16 + d)], 1.0, 0.03) << d;
        // Its width: half the distance between the 16% and 84% points.
        auto crossing = [&](double level) {
            // Places each value at its pixel centre (+0.5) and interpolates linearly between the
            // two pixels that straddle the level. It returns -1 if the level is never crossed,
            // which then fails the width check.
            for (size_t i = 1; i < profile.size(); ++i)
                if (profile[i - 1] < level && profile[i] >= level)
                    return area.left + double(i - 1) + 0.5 + (level - profile[i - 1]) / (profile[i] - profile[i - 1]);
            return -1.0;
        };
        // For a Gaussian, the 15.87% and 84.13% points lie one sigma either side of the centre.
        // Half their distance therefore estimates sigma, which must match the radius within a
        // pixel.
        const double width_px = (crossing(0.8413) - crossing(0.1587)) / 2;
        EXPECT_NEAR(width_px, radius, 1.0) << "row " << y;
    }
    // Outside the area the window keeps its pixels.
    EXPECT_EQ(px[(size_t(32) * width + 8) * 4], 0);
    // x 8 and x 56 on row 32, and row 60, lie outside the area and must keep their black or white.
    EXPECT_EQ(px[(size_t(32) * width + 56) * 4], 255);
    EXPECT_EQ(px[(size_t(60) * width + 40) * 4], 255);
    a.release_textures();
    b.release_textures();
}

}  // namespace
