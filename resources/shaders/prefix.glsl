// Included first by every program source. The block declarations of the program
// follow it, so the accessors below are macros, expanded where they are used.

// Defaults for switches a build may leave undefined.
#ifndef HAS_CORE
#define HAS_CORE 0
#endif
#ifndef HAS_UBO
#define HAS_UBO 0
#endif
#ifndef USE_UBOS
#define USE_UBOS HAS_UBO
#endif
#ifndef HAS_AMD_SHADER_VIEWPORT_LAYER_ARRAY
#define HAS_AMD_SHADER_VIEWPORT_LAYER_ARRAY 0
#endif

// One source for "#version 150 compatibility", "#version 130" and "#version 120".
#if __VERSION__ >= 130
#define ATTRIBUTE in
#if VSHADER
#define VARYING out
#else
#define VARYING in
#endif
#define TEXTURE_2D texture
#if FSHADER
out vec4 o_frag_color;
#define FRAG_COLOR o_frag_color
#endif
#else
#define ATTRIBUTE attribute
#define VARYING varying
#define TEXTURE_2D texture2D
#define FRAG_COLOR gl_FragColor
#endif

// The standard attributes (locations bound by the program system).
#if VSHADER
ATTRIBUTE vec4 a_vertex;
ATTRIBUTE vec3 a_normal;
ATTRIBUTE vec4 a_color;
ATTRIBUTE vec4 a_texcoord0;
ATTRIBUTE vec4 a_texcoord1;
#endif

// u_transform's members, whether they arrive as a block or as plain uniforms. With
// blocks on a driver that can pick viewports and layers per vertex the block holds
// six of each matrix; this source draws view 0.
#if USE_UBOS && HAS_AMD_SHADER_VIEWPORT_LAYER_ARRAY
#define TRANSFORM_MEMBER(m) m[0]
#else
#define TRANSFORM_MEMBER(m) m
#endif
#define T_MODELVIEW TRANSFORM_MEMBER(modelview_matrix)
#define T_MODELVIEW_INVERSE TRANSFORM_MEMBER(modelview_inverse)
#define T_PROJECTION TRANSFORM_MEMBER(projection_matrix)
#define T_MVP TRANSFORM_MEMBER(mvp_matrix)
#define T_MV_OFFSET u_mv_offset
