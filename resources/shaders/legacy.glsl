// The fixed-function pipeline as one program family. Switches: FOG (linear fog
// from the built-in fog state), NUM_TU (0 to 2 textures modulating the colour),
// GAMMA (decode to linear light before an encoding target), LIT (one directional
// light with the colour as material), TONE_MAPPING, ALPHA_TEST (1 discards alpha
// 0, 2 discards alpha below 1).
#include "prefix.glsl"
#include "srgb.glsl"
#if TONE_MAPPING
#include "tone_map.glsl"
#endif

// Without textures, fog or tone mapping the fragment colour is the interpolated
// vertex colour, so decoding once per vertex gives flat colours exactly and keeps
// the per-pixel cost of the common untextured 2D draws down.
#if GAMMA && NUM_TU == 0 && FOG == 0 && TONE_MAPPING == 0
#define GAMMA_PER_VERTEX 1
#else
#define GAMMA_PER_VERTEX 0
#endif

VARYING vec4 v_color;
#if NUM_TU >= 1
VARYING vec2 v_texcoord0;
#endif
#if NUM_TU >= 2
VARYING vec2 v_texcoord1;
#endif
#if FOG
VARYING float v_fog_depth;
#endif

#if VSHADER
void main() {
    // The offset keeps large translations out of the single-precision matrices.
    vec4 p = vec4(a_vertex.xyz - T_MV_OFFSET, 1.0);
    gl_Position = T_MVP * p;
    vec4 c = a_color;
#if LIT
    vec3 n = normalize(mat3(T_MODELVIEW) * a_normal);
    vec3 l = normalize(gl_LightSource[0].position.xyz);
    vec3 light = gl_LightModel.ambient.rgb + gl_LightSource[0].ambient.rgb +
                 gl_LightSource[0].diffuse.rgb * max(dot(n, l), 0.0);
    c.rgb *= light;
#endif
#if GAMMA_PER_VERTEX
    c.rgb = srgb_decode(c.rgb);
#endif
    v_color = c;
#if NUM_TU >= 1
    v_texcoord0 = a_texcoord0.xy;
#endif
#if NUM_TU >= 2
    v_texcoord1 = a_texcoord1.xy;
#endif
#if FOG
    v_fog_depth = abs((T_MODELVIEW * p).z);
#endif
}
#endif

#if FSHADER
#if NUM_TU >= 1
uniform sampler2D u_tex0;
#endif
#if NUM_TU >= 2
uniform sampler2D u_tex1;
#endif

void main() {
    vec4 c = v_color;
#if NUM_TU >= 1
    c *= TEXTURE_2D(u_tex0, v_texcoord0);
#endif
#if NUM_TU >= 2
    c *= TEXTURE_2D(u_tex1, v_texcoord1);
#endif
#if ALPHA_TEST == 1
    if (c.a <= 0.0) discard;
#elif ALPHA_TEST == 2
    if (c.a < 1.0) discard;
#endif
#if FOG
    float f = clamp((gl_Fog.end - v_fog_depth) * gl_Fog.scale, 0.0, 1.0);
    c.rgb = mix(gl_Fog.color.rgb, c.rgb, f);
#endif
#if TONE_MAPPING
    c.rgb = tone_map(c.rgb);
#endif
#if GAMMA && !GAMMA_PER_VERTEX
    c.rgb = srgb_decode(c.rgb);
#endif
    FRAG_COLOR = c;
}
#endif
