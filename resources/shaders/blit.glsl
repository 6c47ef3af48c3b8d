// A texture over the whole surface. The position arrives in clip space and the
// texture coordinate (s, t, r, q) in attribute 9. TARGET names the sampler's kind:
// 0 2D, 1 3D (r is the layer number), 2 cube map (s, t, r a direction), 3 2D array
// (r is the layer), 4 rectangle (s and t in texels); q is not used. TONE
// compresses bright colours. Texels are sRGB-encoded and every surface encodes
// when the driver offers sRGB frame buffers: the texel is decoded then.
#if TARGET == 4 && __VERSION__ < 140
#extension GL_ARB_texture_rectangle : enable
#endif
#if TARGET == 3 && __VERSION__ < 130
#extension GL_EXT_texture_array : enable
#endif
#include "prefix.glsl"
#include "srgb.glsl"
#if TONE
#include "tone_map.glsl"
#endif

VARYING vec4 v_texcoord;

#if VSHADER
void main() {
    gl_Position = vec4(a_vertex.xy, 0.0, 1.0);
    v_texcoord = a_texcoord0;
}
#endif

#if FSHADER
#if TARGET == 1
uniform sampler3D u_src_tex;
#elif TARGET == 2
uniform samplerCube u_src_tex;
#elif TARGET == 3
uniform sampler2DArray u_src_tex;
#elif TARGET == 4
uniform sampler2DRect u_src_tex;
#else
uniform sampler2D u_src_tex;
#endif

vec4 fetch(vec4 c) {
#if __VERSION__ >= 130
#if TARGET == 1
    float layers = float(textureSize(u_src_tex, 0).z);
    return texture(u_src_tex, vec3(c.xy, (c.z + 0.5) / layers));
#elif TARGET == 2 || TARGET == 3
    return texture(u_src_tex, c.xyz);
#elif TARGET == 4 && __VERSION__ < 140
    return texture2DRect(u_src_tex, c.xy);
#else
    return texture(u_src_tex, c.xy);
#endif
#else
    // Without texture sizes the layer of a 3D texture is taken as a coordinate.
#if TARGET == 1
    return texture3D(u_src_tex, c.xyz);
#elif TARGET == 2
    return textureCube(u_src_tex, c.xyz);
#elif TARGET == 3
    return texture2DArray(u_src_tex, c.xyz);
#elif TARGET == 4
    return texture2DRect(u_src_tex, c.xy);
#else
    return texture2D(u_src_tex, c.xy);
#endif
#endif
}

void main() {
    vec4 c = fetch(v_texcoord);
#if TONE
    c.rgb = tone_map(c.rgb);
#endif
#if HAS_SRGB
    c.rgb = srgb_decode(c.rgb);
#endif
    FRAG_COLOR = c;
}
#endif
