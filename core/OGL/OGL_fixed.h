#pragma once
// The old-style fixed-function request that most drawing makes (fog, texture
// units, lighting, alpha mode, depth test and writes), turned into the cached
// blend and depth switches and a variant of the "legacy.glsl" family; and the
// pixels of the "aa-lines" texture.
#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "core/OGL/OGL_context.h"
#include "core/TEX/TEX_obj.h"

class OGL_program_family;

void OGL_set_state(int fog_off, int texture_units, int lighting_off, int alpha_mode, int depth_test_off,
                   int depth_write_off);
void OGL_enable_blend(int on);
void OGL_set_depth(OGL_context* ctx, int depth_test_off, int depth_write_off);

// The legacy key of the switch values: FOG + 2 NUM_TU + 6 GAMMA + 12 LIT + 24 TONE_MAPPING + 48 ALPHA_TEST.
inline constexpr int OGL_legacy_variant_count = 144;
// The family, made on first use.
OGL_program_family& OGL_legacy_family();
// Ends the family and its programs (process exit, and tests between GL contexts).
void OGL_destroy_legacy_family();

// Whether the current target wants linear output decoded before it is written
// (it encodes sRGB, or it is floating-point). Until render targets exist this is
// the window's answer: the capability record's sRGB frame-buffer flag.
extern bool (*OGL_gamma_wanted)();

// The "aa-lines" texture: 256 × 128 RGBA with nine levels.
inline constexpr int OGL_aa_lines_width = 256, OGL_aa_lines_height = 128, OGL_aa_lines_levels = 9;
// The RGBA bytes of one level (0 to 8), the row uploaded first first.
std::vector<uint8_t> OGL_aa_lines_level(int level, int* width, int* height);
// Uploads the nine levels with glTexSubImage2D into the texture bound on
// GL_TEXTURE_2D of texture unit 0, whose nine levels must exist.
void OGL_upload_aa_lines_levels();
// Makes the texture under the manager's id (7 at start-up): storage for the nine
// levels through the manager, bound on unit 0, then the levels uploaded.
void OGL_make_aa_lines_texture(tman_id id);

// Alpha of the soft disc and of the hard square at a sample point.
uint8_t aa_disc_alpha(float u, float v, float s);
uint8_t aa_box_alpha(float u, float v);
