// Compresses bright colours into range (Reinhard's curve, in linear light).
#ifndef TONE_MAP_GLSL
#define TONE_MAP_GLSL 1
#include "srgb.glsl"

vec3 tone_map(vec3 encoded) {
    vec3 c = srgb_decode(encoded);
    return srgb_encode(c / (vec3(1.0) + c));
}

#endif
