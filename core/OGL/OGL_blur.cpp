/*
 * Blurs a window area with a separable Gaussian at reduced resolution. OGL_blur_plan_for picks a
 * power-of-two factor that brings the kernel under the tunable maximum, grows the area by the
 * margin the kernel reaches, and lays the halved copies side by side along the bottom of the first
 * target. OGL_blur_rect blits the grown area into the first level, halves it level by level, runs
 * a horizontal pass from the last level into the second target and a vertical pass back, then
 * draws the interior over dest. Scissor, viewport and render target are restored afterwards; the
 * shader family is made once and shared.
 */
#include "core/OGL/OGL_blur.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>

#include "core/OGL/OGL_clientstate.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_render_target.h"
#include "core/OGL/OGL_shader.h"
#include "core/OGL/OGL_stream.h"
#include "core/OGL/OGL_transform.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_window.h"
#include "core/utils/tunables.h"

namespace {

// Not destroyed by the exit handlers: by then the GL context is gone.
OGL_program_family* blur = nullptr;

// The enum's indexes follow this list's order.
const char* const blur_uniforms[] = {"u_tex", "u_pixel", "u_taps", "u_filter_size", nullptr};
const OGL_variant_switch blur_switches[] = {{"USE_ALPHA", 2}, {nullptr, 0}};
enum { u_tex = 0, u_pixel = 1, u_taps = 2, u_filter_size = 3 };

// Both round up, half_up(5) being 3 and div_up(7, 4) being 2, so odd sizes lose no pixel row.
int half_up(int v) { return (v + 1) / 2; }
int div_up(int v, int d) { return (v + d - 1) / d; }

// The passes send no standard uniforms: their positions are already in clip space.
void no_predraw(int, void*) {}

void use_variant(uint64_t key) {
    OGL_blur_family().select(key);
    OGL_set_predraw_callback(no_predraw, nullptr);
}

// A variant whose shader lacks u_taps reports -1 and gets no upload; count is the number of
// (weight, offset) pairs, two floats each.
void set_taps(uint64_t key, const float* pairs, int count) {
    const int32_t location = OGL_blur_family().uniform_location(key, u_taps);
    if (location != -1) OGL_gl().Uniform2fv(location, count, pairs);
}

// One quad: four corners (x, y, s, t) in the order (-1, -1), (-1, 1), (1, 1), (1, -1).
void draw_quad(const float corners[4][4]) {
    OGL_stream& s = OGL_immediate_stream();
    s.set_format(2, 0, 0, 2, 0);
    float* v = nullptr;
    s.reserve_vertices(GL_QUADS, 4, &v);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) v[i * 4 + j] = corners[i][j];
    s.flush();
}

}  // namespace

OGL_program_family& OGL_blur_family() {
    if (!blur)
        blur = new OGL_program_family("blur.glsl", nullptr, "blur.glsl", blur_uniforms, nullptr, OGL_standard_attributes,
                                      blur_switches, "#define MAX_FILTER_SIZE ((30+1)*2+1)\n");
    return *blur;
}

void OGL_destroy_blur_family() {
    delete blur;
    blur = nullptr;
}

// Fills 2n + 1 weights, index i + n holding offset i, from the normal density exp(-i * i / (2
// sigma squared)) over sqrt(2 pi sigma squared); a zero sigma gives 1 at the centre and 0
// elsewhere.
void OGL_gaussian_weights(float* w, int n, double sigma) {
    for (int i = -n; i <= n; ++i) {
        if (sigma == 0.0) {
            w[i + n] = i == 0 ? 1.0f : 0.0f;
            continue;
        }
        const double two_var = 2.0 * sigma * sigma;
        w[i + n] = static_cast<float>(std::exp(-static_cast<double>(i) * i / two_var) / std::sqrt(M_PI * two_var));
    }
}

// Scales the weights to sum to 1; an all-zero kernel is left as it is rather than divided by zero.
void OGL_normalize_weights(float* w, int n) {
    float sum = 0.0f;
    for (int i = 0; i < 2 * n + 1; ++i) sum += w[i];
    if (sum == 0.0f) return;
    const float k = 1.0f / sum;
    for (int i = 0; i < 2 * n + 1; ++i) w[i] *= k;
}

// Merges each two neighbouring weights into one linearly filtered sample, written in place as
// (weight, offset); it reads w[2n + 1], so the array needs 2n + 2 entries. With n = 1 and weights
// 0.25, 0.5, 0.25, 0 at offsets -1 to 2, pair 0 has weight 0.75 at offset -1/3 and pair 1 weight
// 0.25 at offset 1.
int OGL_pair_taps(float* w, int n) {
    for (int k = 0; k <= n; ++k) {
        const float o = static_cast<float>(-n + 2 * k);
        const float a = w[2 * k], b = w[2 * k + 1];
        const float sum = a + b;
        w[2 * k] = sum;
        w[2 * k + 1] = sum == 0.0f ? 0.0f : (o * a + (o + 1.0f) * b) / sum;
    }
    return n + 1;
}

// The factor doubles while the shrunk kernel still reaches max_kernel taps: radius 40 with a
// maximum of 30 gives 80, then 40 at factor 2, then 20 at factor 4, so factor 4 and 20 taps. The
// margin is 2r rounded up to a multiple of the factor, 81 becoming 84, so it is a whole number of
// shrunk pixels, and the grown area is cut at the window's edges.
OGL_blur_plan OGL_blur_plan_for(const gui_rect& area, float radius, int screen_width, int screen_height, bool resolve,
                                float max_kernel) {
    OGL_blur_plan p;
    const double two_r = radius > 0.0f ? 2.0 * static_cast<double>(radius) : 0.0;
    const double k = static_cast<double>(max_kernel);
    int f = 1;
    // A kernel of one tap cannot shrink further, whatever the maximum says.
    if (std::ceil(two_r) >= k)
        while (std::ceil(two_r / f) >= k && std::ceil(two_r / f) > 1.0) f *= 2;
    p.factor = f;
    p.taps = static_cast<int>(std::ceil(two_r * (1.0 / f)));
    int h = static_cast<int>(std::ceil(two_r));
    if (h % f) h += f - h % f;
    p.margin = h;
    p.grown = {std::max(area.left - h, 0), std::max(area.bottom - h, 0), std::min(area.right + h, screen_width),
               std::min(area.top + h, screen_height)};
    p.width = p.grown.right - p.grown.left;
    p.height = p.grown.top - p.grown.bottom;
    p.resolve = resolve;
    // An empty area, or one smaller than a pixel once shrunk, has nothing to blur.
    if (p.width <= 0 || p.height <= 0 || p.width < f || p.height < f) return p;
    p.empty = false;

    const int W = p.width, H = p.height;
    // A resolving copy keeps the first level at full size, since GL resolves a multisampled
    // framebuffer only into a rectangle of the same size; otherwise the first blit already halves.
    const bool full_first = f == 1 || resolve;
    const int c1 = full_first ? W : half_up(W), e1 = full_first ? H : half_up(H);
    // The levels sit side by side, so first_width is their summed width: factor 4 and width 100
    // give 50 + 25 = 75, or 100 + 50 + 25 = 175 with resolve.
    if (f == 1) {
        p.first_width = W;
    } else {
        int c = resolve ? W : half_up(W), d = resolve ? 2 * f : f;
        do {
            p.first_width += c;
            d /= 2;
            c = half_up(c);
        } while (d > 1);
    }
    p.first_height = f > 1 && !resolve ? half_up(H) : H;
    p.second_width = div_up(W, f);
    p.second_height = div_up(H, f);

    // Each level records its x in the first target and its size; the last one is the level both
    // passes blur.
    p.levels.push_back({0, c1, e1});
    if (f >= 2) {
        int x = 0, C = c1, E = e1;
        for (int g = resolve ? 1 : 2; g < f; g *= 2) {
            x += C;
            C = half_up(C);
            E = half_up(E);
            p.levels.push_back({x, C, E});
        }
    }
    return p;
}

void OGL_blur_rect(OGL_render_target* source, const gui_rect& area, const gui_rect& dest, float radius,
                   OGL_render_target* first, OGL_render_target* second, int premultiplied, float alpha) {
    const MACIBM_screen_record& screen = MACIBM_screen();
    const int screen_width = screen.window_width, screen_height = screen.window_height;
    // Only a null source, read from the window's framebuffer, resolves, and only when
    // multisampling is on.
    const OGL_blur_plan p = OGL_blur_plan_for(area, radius, screen_width, screen_height,
                                              !source && MACIBM_multisample_level() > 0, tv_blur_max_kernel.value());
    if (p.empty) return;
    OGL_context* ctx = OGL_current_context();
    OGL_gl_table& gl = OGL_gl();
    const bool scissor_was_on = ctx->scissor_on;
    // The scissor test also clips framebuffer blits, so it is off for the passes and turned back
    // on afterwards only if it was on.
    OGL_disable_scissor();

    const int n = p.taps, f = p.factor;
    std::vector<float> kernel(static_cast<size_t>(2 * n + 2));
    // Sigma is the radius in shrunk pixels. The kernel has one spare zeroed entry for
    // OGL_pair_taps and afterwards holds (weight, offset) pairs.
    OGL_gaussian_weights(kernel.data(), n, static_cast<double>(radius > 0.0f ? radius : 0.0f) / f);
    OGL_normalize_weights(kernel.data(), n);
    kernel.back() = 0.0f;
    const int pairs = OGL_pair_taps(kernel.data(), n);

    first->set_size(p.first_width, p.first_height, 1);
    second->set_size(p.second_width, p.second_height, 1);
    OGL_program_family& family = OGL_blur_family();
    const int32_t variant[1] = {premultiplied ? 1 : 0};
    const uint64_t key = family.variant_key(variant);
    int32_t saved_viewport[4];
    std::copy(ctx->viewport, ctx->viewport + 4, saved_viewport);

    // The grown area, shrunk into level 1, then each level halved into the next.
    OGL_push_render_target(first, 0, 0);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, source ? source->texture_framebuffer : 0);
    const OGL_blur_level& l1 = p.levels.front();
    gl.BlitFramebufferEXT(p.grown.left, p.grown.bottom, p.grown.right, p.grown.top, 0, 0, l1.width, l1.height,
                          GL_COLOR_BUFFER_BIT, GL_LINEAR);
    if (p.levels.size() > 1) {
        // Each halving reads and writes the first target, which works because every level occupies
        // its own columns.
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, first->drawing_framebuffer);
        for (size_t i = 1; i < p.levels.size(); ++i) {
            const OGL_blur_level& a = p.levels[i - 1];
            const OGL_blur_level& b = p.levels[i];
            gl.BlitFramebufferEXT(a.x, 0, a.x + a.width, a.height, b.x, 0, b.x + b.width, b.height, GL_COLOR_BUFFER_BIT,
                                  GL_LINEAR);
        }
    }
    const OGL_blur_level& last = p.levels.back();
    const float wt = static_cast<float>(p.first_width), ht = static_cast<float>(p.first_height);

    // Horizontal pass into the second target.
    OGL_push_render_target(second, 0, 0);
    OGL_viewport(0, 0, p.second_width, p.second_height);
    use_variant(key);
    OGL_enable_blend(0);
    OGL_set_depth(ctx, 1, 1);
    family.set_uniform_int(key, u_filter_size, pairs);
    family.set_uniform_int(key, u_tex, 0);
    family.set_uniform_2f(key, u_pixel, 1.0f / wt, 0.0f);
    set_taps(key, kernel.data(), pairs);
    gui_set_color(1.0f, 1.0f, 1.0f, 1.0f);
    first->bind_texture(0);
    {
        const float s0 = static_cast<float>(last.x) / wt, s1 = static_cast<float>(last.x + last.width) / wt;
        const float t1 = static_cast<float>(last.height) / ht;
        const float q[4][4] = {{-1, -1, s0, 0}, {-1, 1, s0, t1}, {1, 1, s1, t1}, {1, -1, s1, 0}};
        draw_quad(q);
    }

    // Vertical pass back into the last level.
    OGL_pop_render_target(second);
    OGL_viewport(last.x, 0, last.width, last.height);
    use_variant(key);
    OGL_enable_blend(0);
    OGL_set_depth(ctx, 1, 1);
    family.set_uniform_2f(key, u_pixel, 0.0f, 1.0f / static_cast<float>(p.second_height));
    second->bind_texture(0);
    {
        const float q[4][4] = {{-1, -1, 0, 0}, {-1, 1, 0, 1}, {1, 1, 1, 1}, {1, -1, 1, 0}};
        draw_quad(q);
    }

    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, first->drawing_framebuffer);
    OGL_pop_render_target(first);
    OGL_viewport(saved_viewport[0], saved_viewport[1], saved_viewport[2], saved_viewport[3]);
    if (scissor_was_on) OGL_enable_scissor();

    // The blurred interior over the destination. Where the area was grown by less
    // than the margin (at the window's edge) the interior starts that much closer.
    use_variant(key);
    // One tap at offset 0 copies the blurred texel. Premultiplied colour is faded by the tap
    // weight alpha with ONE, ONE_MINUS_SRC_ALPHA blending, recorded as blend mode 3 and undone at
    // the end; straight colour is faded through the vertex colour instead.
    family.set_uniform_int(key, u_filter_size, 1);
    first->bind_texture(0);
    const float one[2] = {1.0f, 0.0f};
    if (premultiplied) {
        OGL_enable_blend(1);
        const float faded[2] = {alpha, 0.0f};
        set_taps(key, faded, 1);
        gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        ctx->blend_mode = 3;
    } else if (alpha < 1.0f) {
        OGL_enable_blend(1);
        set_taps(key, one, 1);
        gui_set_color(1.0f, 1.0f, 1.0f, alpha);
    } else {
        set_taps(key, one, 1);
    }
    {
        // The margins actually grown, in shrunk pixels, trim the sampled rectangle: an area at
        // left 10 with margin 80 and factor 4 is grown only to 0, so sampling starts 2.5 pixels
        // into the level instead of 20.
        const float ff = static_cast<float>(f);
        const float ml = static_cast<float>(area.left - p.grown.left) / ff;
        const float mb = static_cast<float>(area.bottom - p.grown.bottom) / ff;
        const float mr = static_cast<float>(p.grown.right - area.right) / ff;
        const float mt = static_cast<float>(p.grown.top - area.top) / ff;
        const float s0 = (static_cast<float>(last.x) + ml) / wt;
        const float s1 = (static_cast<float>(last.x + last.width) - mr) / wt;
        const float t0 = mb / ht, t1 = (static_cast<float>(last.height) - mt) / ht;
        // Window pixels to clip space: 0 maps to -1 and the window's width or height to 1.
        auto nx = [&](int x) { return static_cast<float>(x) / static_cast<float>(screen_width) * 2.0f - 1.0f; };
        auto ny = [&](int y) { return static_cast<float>(y) / static_cast<float>(screen_height) * 2.0f - 1.0f; };
        const float q[4][4] = {{nx(dest.left), ny(dest.bottom), s0, t0},
                               {nx(dest.left), ny(dest.top), s0, t1},
                               {nx(dest.right), ny(dest.top), s1, t1},
                               {nx(dest.right), ny(dest.bottom), s1, t0}};
        draw_quad(q);
    }
    // After the premultiplied blend function, blending goes back through the context's setter at
    // index 1 and the mode is recorded as 0.
    if (premultiplied && ctx->blend_mode != 0) {
        ctx->blend_setters[1]();
        ctx->blend_mode = 0;
    }
}
