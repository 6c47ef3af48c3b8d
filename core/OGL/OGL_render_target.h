#pragma once
// Off-screen drawing surfaces: a GL framebuffer whose colour attachment is a
// texture of the texture manager, optionally with depth storage, multisampling
// and a resolve step, or five colour attachments. Targets are pushed and popped
// like a stack; the current one, the target mode and the saved window state are
// process-wide. Main thread only.
#include <GL/gl.h>

#include <cstdint>
#include <string>

#include "core/TEX/TEX_obj.h"

// Constructor flags.
inline constexpr uint32_t OGL_rt_depth_renderbuffer = 1;
inline constexpr uint32_t OGL_rt_depth_stencil_renderbuffer = 2;
inline constexpr uint32_t OGL_rt_five_attachments = 4;
inline constexpr uint32_t OGL_rt_depth_texture = 8;
inline constexpr uint32_t OGL_rt_reversed_depth = 0x10;
inline constexpr int OGL_rt_samples_shift = 6;  // bits 6 to 8: log2 of the sample count

class OGL_render_target {
public:
    OGL_render_target(tman_id texture_id_base, tman_flags texture_flags, uint32_t flags, int32_t width, int32_t height,
                      int32_t depth, uint32_t depth_renderbuffer, uint32_t depth_stencil_renderbuffer,
                      const std::string& name);
    OGL_render_target(const OGL_render_target&) = delete;
    OGL_render_target& operator=(const OGL_render_target&) = delete;

    // True when the size changed; the textures follow at the next build.
    bool set_size(int32_t width, int32_t height, int32_t depth);
    void prepare();
    // True when it (re)made textures and storage; the drawing framebuffer is then bound.
    bool build(int32_t layer, int32_t level);
    void bind_texture(int32_t unit);
    void release_textures();
    // Deletes the framebuffers and the renderbuffers the target made; a renderbuffer
    // its creator gave stays the creator's. For the owner that removes the target.
    void delete_framebuffers();

    uint32_t texture_framebuffer = 0;
    uint32_t drawing_framebuffer = 0;
    uint32_t multisample_color_renderbuffer = 0;
    uint32_t depth_renderbuffer = 0;
    uint32_t depth_stencil_renderbuffer = 0;
    int32_t samples = 1;
    tman_id texture_id_base = 0;
    tman_flags texture_flags = 0;
    int32_t width = 0, height = 0, depth = 1;
    TEX_obj* textures[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    bool five_attachments = false;
    bool reversed_depth = false;
    bool depth_texture = false;
    std::string name;
    uint32_t saved_framebuffer = 0;
    int32_t saved_target_mode = 0;
    OGL_render_target* saved_target = nullptr;
    // 2D view left, bottom, width, height, then window height and width.
    float saved_view[6] = {0, 0, 0, 0, 0, 0};

private:
    bool owns_depth_renderbuffer = false;
    bool owns_depth_stencil_renderbuffer = false;

    bool up_to_date() const;
    TEX_obj* make_texture(int32_t index, tman_flags flags, int32_t w, int32_t h, int32_t d, const std::string& texture_name);
    void attach_storage(uint32_t attachment, uint32_t renderbuffer);
};

// The current render target (null: the window) and the target mode (0 ordinary,
// 1 a floating-point target, 2 a five-attachment target).
OGL_render_target* OGL_current_render_target();
int32_t OGL_target_mode();

void OGL_push_render_target(OGL_render_target* target, int32_t layer, int32_t level);
void OGL_pop_render_target(OGL_render_target* target);

// Binds a framebuffer as GL_FRAMEBUFFER unless the calling thread's record says it
// is bound already, and records it.
void OGL_bind_framebuffer(uint32_t framebuffer);

void OGL_attach_texture(GLenum attachment, GLenum texture_target, GLuint texture, int32_t layer, int32_t level);
void OGL_set_reversed_depth(bool on);
// Whether the current surface encodes sRGB on write.
bool OGL_framebuffer_srgb();
// Writes the bound framebuffer's attachments to the log; answers the status's name.
std::string OGL_dump_fbo_info(const std::string& name, GLenum status);

// The GAMMA switch of the fixed-function programs: the current surface encodes, or
// it is a floating-point target.
bool OGL_target_gamma_wanted();
// Puts it in place of the window-only answer (part of the host hooks).
void OGL_install_render_target_hooks();
