/*
 * Turns the old fixed-function style request (fog, texture units, lighting, alpha mode, depth test
 * and writes) into GL blend and depth switches and a variant of the "legacy.glsl" family, and
 * builds the "aa-lines" texture. OGL_set_state is the main entry. It updates blend and depth
 * through the current context's cached flags, then folds its inputs into a variant key and selects
 * that program. The texture path runs from OGL_make_aa_lines_texture, which makes the storage and
 * binds it on unit 0, to the upload of each level's pixels from OGL_aa_lines_level.
 */
#include "core/OGL/OGL_fixed.h"

#include "core/TEX/tman.h"

#include <cmath>

#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_shader.h"

namespace {

// The default answer of OGL_gamma_wanted.
bool window_gamma() { return OGL_get_caps().framebuffer_srgb != 0; }

// Not destroyed by the exit handlers: by then the window's context and the GL
// library are gone, and its names with them.
OGL_program_family* legacy = nullptr;

const char* const legacy_uniforms[] = {"u_tex0", "u_tex1", "u_mvp_matrix", "u_modelview_matrix", nullptr};
const OGL_variant_switch legacy_switches[] = {{"FOG", 2},          {"NUM_TU", 3},       {"GAMMA", 2}, {"LIT", 2},
                                            {"TONE_MAPPING", 2}, {"ALPHA_TEST", 3}, {nullptr, 0}};

// Nothing in this program turns tone mapping on.
constexpr int tone_mapping = 0;

}  // namespace

// A replaceable hook, read on every OGL_set_state call, so a new answer takes effect on the next
// request.
bool (*OGL_gamma_wanted)() = window_gamma;

// Built on first call. After OGL_destroy_legacy_family has cleared the pointer, the next call
// builds a fresh family.
OGL_program_family& OGL_legacy_family() {
    if (!legacy)
        legacy = new OGL_program_family("legacy.glsl", nullptr, "legacy.glsl", legacy_uniforms, nullptr,
                                        OGL_standard_attributes, legacy_switches, nullptr);
    return *legacy;
}

void OGL_destroy_legacy_family() {
    delete legacy;
    legacy = nullptr;
}

// Only the value 1 turns blending on; any other value turns it off.
void OGL_enable_blend(int on) {
    OGL_context* ctx = OGL_current_context();
    const bool want = on == 1;
    // GL is called only when the context's cached flag differs, so anything that switches GL_BLEND
    // directly must keep blend_on in step.
    if (ctx->blend_on == want) return;
    ctx->blend_on = want;
    if (want)
        OGL_gl().Enable(GL_BLEND);
    else
        OGL_gl().Disable(GL_BLEND);
}

// Both arguments are "off" flags: nonzero disables. As with blending, GL is touched only when the
// cached flag disagrees.
void OGL_set_depth(OGL_context* ctx, int depth_test_off, int depth_write_off) {
    OGL_gl_table& gl = OGL_gl();
    if (depth_test_off && ctx->depth_test_on) {
        gl.Disable(GL_DEPTH_TEST);
        ctx->depth_test_on = false;
    } else if (!depth_test_off && !ctx->depth_test_on) {
        gl.Enable(GL_DEPTH_TEST);
        ctx->depth_test_on = true;
    }
    if (depth_write_off && ctx->depth_write_on) {
        gl.DepthMask(GL_FALSE);
        ctx->depth_write_on = false;
    } else if (!depth_write_off && !ctx->depth_write_on) {
        gl.DepthMask(GL_TRUE);
        ctx->depth_write_on = true;
    }
}

void OGL_set_state(int fog_off, int texture_units, int lighting_off, int alpha_mode, int depth_test_off,
                   int depth_write_off) {
    // Alpha modes 1 and 3 blend; modes 2 and 3 also alpha-test (see below).
    OGL_enable_blend(alpha_mode == 1 || alpha_mode == 3 ? 1 : 0);
    OGL_set_depth(OGL_current_context(), depth_test_off, depth_write_off);
    OGL_program_family& f = OGL_legacy_family();
    const int fog = fog_off == 0 ? 1 : 0;
    const int lit = lighting_off == 0 ? 1 : 0;
    const int gamma = OGL_gamma_wanted() ? 1 : 0;
    // Mode 2 or 3 gives ALPHA_TEST 1, mode 4 gives 2, and any other mode gives 0.
    const int alpha_test = alpha_mode == 2 || alpha_mode == 3 ? 1 : alpha_mode == 4 ? 2 : 0;
    // Example: fog on, two texture units, no gamma, lit, alpha mode 4 gives 1 + 4 + 0 + 12 + 0 +
    // 96 = 113. The largest key is 143, which stays below OGL_legacy_variant_count.
    const uint64_t key = static_cast<uint64_t>(fog + 2 * texture_units + 6 * gamma + 12 * lit + 24 * tone_mapping +
                                               48 * alpha_test);
    f.select(key);
    // Uniform 0 (u_tex0) samples unit 0 and uniform 1 (u_tex1) samples unit 1.
    if (texture_units >= 1) f.set_uniform_int(key, 0, 0);
    if (texture_units >= 2) f.set_uniform_int(key, 1, 1);
}

// ---- the "aa-lines" texture ----

uint8_t aa_disc_alpha(float u, float v, float s) {
    const float du = 0.5f - u, dv = 0.5f - v;
    const float d = std::sqrt(du * du + dv * dv);
    const float lo = 0.25f - s / 2.0f, hi = 0.25f + s / 2.0f;
    float t = 127.5f;
    if (lo != hi) {
        // Alpha falls linearly from 255 at distance lo to 0 at distance hi from the centre (0.5,
        // 0.5). For level 0, s = 1/128, so the edge is a band 1/128 wide around radius 0.25. When
        // s is 0, lo equals hi and the alpha is 127.
        t = 255.0f - 255.0f / (hi - lo) * (d - lo);
        if (t < 0.0f) t = 0.0f;
        if (t > 255.0f) t = 255.0f;
    }
    return static_cast<uint8_t>(t);
}

uint8_t aa_box_alpha(float u, float v) { return u >= 0.25f && u <= 0.75f && v >= 0.25f && v <= 0.75f ? 255 : 0; }

std::vector<uint8_t> OGL_aa_lines_level(int level, int* width, int* height) {
    // Level 0 is 256 × 128, level 1 is 128 × 64, and so on down to level 8, which is 1 × 1 because
    // h never drops below 1.
    const int i = 8 - level;
    const int w = 1 << i;
    const int h = w / 2 > 0 ? w / 2 : 1;
    if (width) *width = w;
    if (height) *height = h;
    std::vector<uint8_t> img(static_cast<size_t>(w) * h * 4, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t& a = img[(static_cast<size_t>(y) * w + x) * 4 + 3];
            // Levels 7 and 8 (2 × 1 and 1 × 1) are too small for the shapes, so their alpha is a
            // flat 128.
            if (i < 2) {
                a = 128;
                continue;
            }
            // The left square half of each level holds the soft disc and the right half holds the
            // hard box, both sampled at pixel centres.
            const int sx = x < h ? x : x - h;
            const float u = (static_cast<float>(sx) + 0.5f) / static_cast<float>(h) + 0.25f;
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(h) + 0.25f;
            a = x < h ? aa_disc_alpha(u, v, 1.0f / static_cast<float>(h)) : aa_box_alpha(u, v);
        }
    return img;
}

void OGL_upload_aa_lines_levels() {
    OGL_gl_table& gl = OGL_gl();
    // Uploads the smallest level (8) first and level 0 last.
    for (int i = 0; i < OGL_aa_lines_levels; ++i) {
        const int level = 8 - i;
        int w = 0, h = 0;
        const std::vector<uint8_t> img = OGL_aa_lines_level(level, &w, &h);
        gl.TexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, img.data());
    }
}

void OGL_make_aa_lines_texture(tman_id id) {
    // The buffer is null, so the manager only makes storage. The bind must come before the upload,
    // which writes into whatever is bound on unit 0.
    const tman_flags flags = tman_color_rgba | tman_mipmapped | 0x800 | tman_no_dds_first | tman_full_res;
    tman::create_from_buffer(id, flags, nullptr, OGL_aa_lines_width, OGL_aa_lines_height, 1, 0, "aa-lines");
    tman::bind(id, 0);
    OGL_upload_aa_lines_levels();
}
