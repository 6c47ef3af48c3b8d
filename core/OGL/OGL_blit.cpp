/*
 * Draws one textured quad over the whole viewport with a variant of a lazily made shader family,
 * the texture's target choosing TARGET and the tone flag choosing TONE. Each call selects that
 * variant, sets blending, binds the texture to unit 0 and streams four vertices carrying x, y and
 * the (s, t, r, q) coordinates built for its target.
 */
#include "core/OGL/OGL_blit.h"

#include <GL/glext.h>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_shader.h"
#include "core/OGL/OGL_stream.h"

namespace {

// Not destroyed by the exit handlers: by then the GL context is gone.
OGL_program_family* blit = nullptr;

// Null-terminated lists; uniform 0 is the sampler set to unit 0 below, and TARGET's five values
// match the kinds 0 to 4 from OGL_blit_target_kind.
const char* const blit_uniforms[] = {"u_src_tex", nullptr};
const OGL_variant_switch blit_switches[] = {{"TARGET", 5}, {"TONE", 2}, {nullptr, 0}};

// Per face: the corner B and the edge vectors E and F.
const float cube_faces[6][3][3] = {
    {{1, 1, 1}, {0, 0, -1}, {0, -1, 0}},   {{-1, 1, -1}, {0, 0, 1}, {0, -1, 0}}, {{-1, 1, -1}, {1, 0, 0}, {0, 0, 1}},
    {{-1, -1, 1}, {1, 0, 0}, {0, 0, -1}},  {{-1, 1, 1}, {1, 0, 0}, {0, -1, 0}},  {{1, 1, -1}, {-1, 0, 0}, {0, -1, 0}},
};

}  // namespace

OGL_program_family& OGL_blit_family() {
    if (!blit)
        blit = new OGL_program_family("blit.glsl", nullptr, "blit.glsl", blit_uniforms, nullptr, OGL_standard_attributes,
                                      blit_switches, nullptr);
    return *blit;
}

void OGL_destroy_blit_family() {
    delete blit;
    blit = nullptr;
}

// Any target not listed, GL_TEXTURE_2D included, is kind 0.
int OGL_blit_target_kind(GLenum target) {
    switch (target) {
        case GL_TEXTURE_RECTANGLE: return 4;
        case GL_TEXTURE_2D_ARRAY: return 3;
        case GL_TEXTURE_CUBE_MAP: return 2;
        case GL_TEXTURE_3D: return 1;
        default: return 0;
    }
}

// The face is clamped to 0..5. The corners are B, B + 2F, B + 2E + 2F and B + 2E, so face 0 gives
// (1, 1, 1), (1, -1, 1), (1, -1, -1) and (1, 1, -1).
void OGL_cube_face_corners(int face, float out[4][3]) {
    const float(*f)[3] = cube_faces[face < 0 ? 0 : face > 5 ? 5 : face];
    for (int i = 0; i < 3; ++i) {
        out[0][i] = f[0][i];
        out[1][i] = f[0][i] + 2 * f[2][i];
        out[2][i] = f[0][i] + 2 * f[1][i] + 2 * f[2][i];
        out[3][i] = f[0][i] + 2 * f[1][i];
    }
}

void OGL_blit_texture(TEX_obj* tex, int layer, float q, bool tone, bool blend, const float* rect) {
    OGL_program_family& family = OGL_blit_family();
    const int kind = OGL_blit_target_kind(tex->target);
    const int32_t values[2] = {kind, tone ? 1 : 0};
    const uint64_t key = family.variant_key(values);
    family.select(key);

    OGL_enable_blend(blend ? 1 : 0);
    OGL_set_depth(OGL_current_context(), 1, 1);

    tex->bind(0);
    family.set_uniform_int(key, 0, 0);

    OGL_stream& s = OGL_immediate_stream();
    s.set_format(2, 0, 0, 4, 0);
    float* v = nullptr;
    s.reserve_vertices(GL_QUADS, 4, &v);
    const float xy[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    float str[4][3];
    // Rectangle textures sample in texels, so their corners use the uploaded size instead of 0..1.
    if (kind == 4) {
        const float w = static_cast<float>(tex->uploaded_width), h = static_cast<float>(tex->uploaded_height);
        const float st[4][2] = {{0, 0}, {0, h}, {w, h}, {w, 0}};
        for (int i = 0; i < 4; ++i) str[i][0] = st[i][0], str[i][1] = st[i][1], str[i][2] = static_cast<float>(layer);
    } else if (kind == 2) {
        OGL_cube_face_corners(layer, str);
    } else {
        // Other kinds use rect or the full 0..1 square, with layer as the third coordinate.
        const float r[4] = {rect ? rect[0] : 0.0f, rect ? rect[1] : 0.0f, rect ? rect[2] : 1.0f, rect ? rect[3] : 1.0f};
        const float st[4][2] = {{r[0], r[1]}, {r[0], r[3]}, {r[2], r[3]}, {r[2], r[1]}};
        for (int i = 0; i < 4; ++i) str[i][0] = st[i][0], str[i][1] = st[i][1], str[i][2] = static_cast<float>(layer);
    }
    for (int i = 0; i < 4; ++i) {
        // Six floats per vertex, q last.
        float* o = v + i * 6;
        o[0] = xy[i][0];
        o[1] = xy[i][1];
        o[2] = str[i][0];
        o[3] = str[i][1];
        o[4] = str[i][2];
        o[5] = q;
    }
    s.flush();
}
