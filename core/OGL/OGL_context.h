#pragma once
// The per-thread record of the GL state that the graphics layer has set, its
// matrix stacks, its buffer allocators and the immediate-mode attributes. A
// thread finds its record through one process-wide thread-local slot.
#include <cstdint>

#include "core/thread/UTL_thread.h"

class OGL_buffer_allocator;
struct OGL_ubo_buffer;

inline constexpr int OGL_MODELVIEW_MATRIX_STACK_DEPTH = 40;
inline constexpr int OGL_PROJECTION_MATRIX_STACK_DEPTH = 3;
inline constexpr int OGL_max_views = 6;
inline constexpr int OGL_texture_targets = 6;
inline constexpr int OGL_texture_units = 16;
inline constexpr int OGL_buffer_binding_count = 33;

using OGL_blend_setter = void (*)();
using OGL_predraw_callback = void (*)(int primitive_mode, void* argument);

struct OGL_buffer_binding {
    uint32_t buffer = 0;
    int64_t offset = 0;
    int64_t size = -1;  // the whole buffer
};

struct OGL_context {
    int32_t dirty = 1;  // 1 callback, 2 program, 8 matrices or views
    double modelview[16] = {};
    double view_matrices[OGL_max_views][16] = {};
    double projection[OGL_max_views][16] = {};
    double mv_stack[OGL_MODELVIEW_MATRIX_STACK_DEPTH][16] = {};
    double proj_stack[OGL_PROJECTION_MATRIX_STACK_DEPTH][OGL_max_views][16] = {};
    double view_stack[OGL_PROJECTION_MATRIX_STACK_DEPTH][OGL_max_views][16] = {};
    int32_t mv_stack_top = 0;
    int32_t proj_stack_top = 0;
    int32_t viewport[4] = {0, 0, 0, 0};
    int32_t second_viewport[4] = {0, 0, 0, 0};  // kept when several viewports are set
    int32_t layer_count = 1;
    int32_t viewport_count = 1;
    int32_t std_uniform_index = -1;
    OGL_ubo_buffer* matrix_block = nullptr;
    void* matrix_program = nullptr;
    OGL_buffer_allocator* uniform_alloc = nullptr;
    OGL_buffer_allocator* vertex_alloc = nullptr;
    OGL_buffer_allocator* index_alloc = nullptr;
    bool blend_on = false;
    bool depth_test_on = false;
    bool depth_write_on = false;
    bool reversed_depth = false;
    int32_t blend_mode = 0;         // 0 alpha, 1 additive, 2 premultiplied, 3 set directly
    int32_t blend_target_kind = 0;  // selects the setters
    int32_t blend_stack[8] = {};
    int32_t blend_stack_depth = 0;
    OGL_blend_setter blend_setters[3] = {};  // for mode 1, mode 0, mode 2
    int32_t framebuffer = 0;
    int32_t scissor[4] = {0, 0, -1, -1};  // left, bottom, right, top last sent
    bool scissor_on = false;
    uint32_t texture_bindings[OGL_texture_targets][OGL_texture_units] = {};
    const void* layout_source = nullptr;
    uint32_t layout_array_buffer = 0;
    uint32_t layout_element_buffer = 0;
    int32_t attrib_mask = 0;
    int32_t patch_vertices = 0;
    int32_t tessellation = 0;
    OGL_predraw_callback predraw = nullptr;
    void* predraw_argument = nullptr;
    float color[4] = {0, 0, 0, 0};
    float texcoord[2] = {0, 0};
    float normal[3] = {0, 0, 0};
    OGL_buffer_binding buffer_bindings[OGL_buffer_binding_count];
    int32_t owned = 0;  // made by OGL_create_context, freed by OGL_destroy_context
};

// The thread-local slot; each thread's value is its current record or null.
extern UTL_tls_index g_cur_gl_ctx;
OGL_context* OGL_current_context();

OGL_context* OGL_create_context();
OGL_context* OGL_init_context(OGL_context* ctx);
OGL_context* OGL_set_context(OGL_context* ctx);
void OGL_create_context_streams(OGL_context* ctx);
void OGL_recycle_streams(OGL_context* ctx);
void OGL_free_context_streams(OGL_context* ctx);
void OGL_destroy_context();

// Cached blending, scissor and resets.
void OGL_init_blend(OGL_context* ctx);
void OGL_set_blend(int target_kind);
void OGL_push_blend();
void OGL_pop_blend();
// Applies blend mode 0, 1 or 2 through the current setters when another is current.
void OGL_set_blend_mode(int mode);

struct OGL_scissor_save {
    int32_t left = 0, bottom = 0, right = 0, top = 0;
    bool enabled = false;
};
struct OGL_rect {
    float x0, y0, x1, y1;
};
void OGL_set_scissor(float x, float y, float width, float height);
OGL_scissor_save& OGL_scissor_push(OGL_scissor_save& save, float x, float y, float width, float height);
void OGL_scissor_pop(const OGL_scissor_save& save);
void OGL_disable_scissor();
void OGL_enable_scissor();
void OGL_apply_scissor(float x, float y, float width, float height);
OGL_rect OGL_rect_to_window(const OGL_context* ctx, const OGL_rect& r);
void OGL_reset_texture_cache();
void OGL_reset_2d_state();
