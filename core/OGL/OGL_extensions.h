#pragma once
// What the OpenGL driver offers: the capability record, filled once by the probe
// on the main thread while the main window is built. The entry points themselves
// live in the program's GL table (OGL_gl).
#include <GL/gl.h>

#include <cstdint>
#include <string>

struct OGL_caps {
    float max_anisotropy = 1.0f;
    int32_t max_samples = 1;
    int32_t texture_units = 0;
    int32_t texture_image_units = 0;
    int32_t texture_coord_sets = 0;
    const char* vendor = nullptr;
    const char* renderer = nullptr;
    const char* version = nullptr;
    const char* extensions = nullptr;
    int32_t instance_avail = 0;
    int32_t tess_avail = 0;
    int32_t tex_multi_avail = 0;
    int32_t viewport_array = 0;
    int32_t tex_storage = 0;
    int32_t buf_storage = 0;
    int32_t layer_select = 0;
    int32_t multi_bind = 0;
    int32_t debug_avail = 0;
    int32_t pbo_avail = 0;
    int32_t aniso_avail = 0;
    int32_t gshader_avail = 0;
    int32_t ubo_avail = 0;
    int32_t glsl_version = 0;
    int32_t shad_lod_avail = 0;
    int32_t gpu_shad4_avail = 0;
    int32_t frameblit_avail = 0;
    int32_t framebuffer_msaa = 0;
    int32_t drawbuf2_avail = 0;
    int32_t packed_stencil = 0;
    int32_t texture_rg = 0;
    int32_t framebuffer_srgb = 0;
    int32_t tex_float_avail = 0;
    int32_t threaded_avail = 1;
    int32_t sync_avail = 0;
    int32_t seamless_avail = 0;
    int32_t timer_avail = 0;
    int32_t apple_fence = 0;
    int32_t copy_buf_avail = 0;
    int32_t array_tex_avail = 0;
    int32_t base_vert_avail = 0;
    int32_t core_profile = 0;  // never set: shaders take their compatibility form
    int32_t clip_control = 0;
    int32_t depth_float_avail = 0;
    int32_t program_binary = 0;
    int32_t idx_in_vram = 1;
    int32_t sub_texture = 1;
    int32_t max_texture_size = 0;
    int32_t card_class = 0;
    // The OpenGL version number the flags were decided from (major × 100 + minor × 10).
    int32_t gl_version = 0;
};

// The program's record.
OGL_caps& OGL_get_caps();

// The probe: reads the driver, loads the entry points, applies the graphics
// options, logs the capability block and refuses a driver below the minimum.
void OGL_init_extensions(OGL_caps& caps);

// An entry point by name through the current loader; with try_core, a name ending
// in "EXT" or "ARB" is first asked for without those three letters.
void* OGL_get_proc(const char* name, bool try_core);

void OGL_clear_threaded(OGL_caps& caps);
void OGL_report_threading_failure(OGL_caps& caps);
void OGL_report_framebuffer_failure(OGL_caps& caps);
void OGL_sync_gpu(OGL_caps& caps);
std::string OGL_enum_name(GLenum value);
void OGL_viewport_amd(GLint x, GLint y, GLsizei width, GLsizei height);

// The version numbers read from the driver's texts.
int OGL_parse_gl_version(const char* text, int* release);
int OGL_parse_glsl_version(const char* text);

inline constexpr const char* OGL_card_class_names[2] = {"DX10 or 11 - With instancing", "DX11+ VR Ready"};
