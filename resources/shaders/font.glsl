// Text from a glyph page. BORDER: a two-channel page, red the text coverage and
// green the outline coverage, mixed from the text colour (a_color) and the outline
// colour (a_texcoord1); otherwise one coverage channel times the text colour.
// SRGB: the colours are decoded to linear light before output, for a target that
// encodes. The output is premultiplied by its alpha.
#include "prefix.glsl"
#include "srgb.glsl"

VARYING vec4 v_color;
VARYING vec2 v_texcoord0;
#if BORDER
VARYING vec4 v_outline;
#endif

#if VSHADER
void main() {
    gl_Position = T_MVP * vec4(a_vertex.xyz - T_MV_OFFSET, 1.0);
    v_color = a_color;
    v_texcoord0 = a_texcoord0.xy;
#if BORDER
    v_outline = a_texcoord1;
#endif
}
#endif

#if FSHADER
uniform sampler2D u_tex;

void main() {
    vec4 texel = TEXTURE_2D(u_tex, v_texcoord0);
    vec3 c = v_color.rgb;
#if SRGB
    c = srgb_decode(c);
#endif
#if BORDER
    vec3 o = v_outline.rgb;
#if SRGB
    o = srgb_decode(o);
#endif
    float outline_alpha = texel.g * v_outline.a;
    float text_alpha = texel.r * (1.0 - outline_alpha) * v_color.a;
    FRAG_COLOR = vec4(c * text_alpha + o * outline_alpha, outline_alpha + text_alpha);
#else
#if HAS_TEX_RG
    float coverage = texel.r;
#else
    float coverage = texel.a;
#endif
    float a = coverage * v_color.a;
    FRAG_COLOR = vec4(c * a, a);
#endif
}
#endif
