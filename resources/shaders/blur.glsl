// One pass of a separable blur. The position arrives in clip space and the
// texture coordinate in attribute 9. The result is the sum over the first
// u_filter_size pairs of u_taps of pair.x times the texel at the coordinate
// moved by pair.y steps of u_pixel, that texel interpolated between its two
// neighbours. Without USE_ALPHA the texels count as opaque; with it all four
// channels are summed, for premultiplied content. Texels are sRGB-encoded and
// every surface encodes when the driver offers sRGB frame buffers: each texel is
// decoded then. The two neighbours are fetched and decoded apart, so that they
// mix in linear light: mixed as stored, a hard edge would come out darker on one
// side. The vertex colour scales the result.
#include "prefix.glsl"
#include "srgb.glsl"

#ifndef MAX_FILTER_SIZE
#define MAX_FILTER_SIZE 63
#endif

VARYING vec2 v_texcoord;
VARYING vec4 v_color;

#if VSHADER
void main() {
    gl_Position = vec4(a_vertex.xy, 0.0, 1.0);
    v_texcoord = a_texcoord0.xy;
    v_color = a_color;
}
#endif

#if FSHADER
uniform sampler2D u_tex;
uniform vec2 u_pixel;
uniform vec2 u_taps[MAX_FILTER_SIZE];
uniform int u_filter_size;

vec4 tap(vec2 at) {
    vec4 t = TEXTURE_2D(u_tex, at);
#if HAS_SRGB
    t.rgb = srgb_decode(t.rgb);
#endif
#if !USE_ALPHA
    t.a = 1.0;
#endif
    return t;
}

void main() {
    vec4 sum = vec4(0.0);
    for (int i = 0; i < MAX_FILTER_SIZE; ++i) {
        if (i >= u_filter_size) break;
        vec2 pair = u_taps[i];
        float near_step = floor(pair.y);
        float far_share = pair.y - near_step;
        sum += pair.x * (1.0 - far_share) * tap(v_texcoord + near_step * u_pixel);
        if (far_share > 0.0) sum += pair.x * far_share * tap(v_texcoord + (near_step + 1.0) * u_pixel);
    }
    FRAG_COLOR = sum * v_color;
}
#endif
