/*
 * Manages offscreen framebuffers and the stack of them that drawing goes into. An
 * OGL_render_target holds one framebuffer, or two when multisampled: one drawn into through a
 * multisample colour renderbuffer, and one holding the textures, which a blit fills on pop. It
 * also holds optional depth renderbuffers and textures made through tman. build remakes textures
 * and attachments whenever the colour texture no longer matches the recorded size. Push links
 * targets through saved_target and swaps the screen view, target mode, sRGB, reversed depth and
 * multisample state; pop undoes each. The context's framebuffer field caches the bound framebuffer
 * so repeated binds are skipped.
 */
#include "core/OGL/OGL_render_target.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_gl.h"
#include "core/TEX/tman.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/window_mgr.h"
#include "core/utils/log.h"
#include "core/utils/tunables.h"

namespace {

// Top of the push stack; null while drawing goes to the window.
OGL_render_target* current_target = nullptr;
// 0 for a plain target or the window, 1 for a float colour texture, 2 for a five-attachment
// target, as mode_for derives it.
int32_t target_mode = 0;

constexpr tman_flags color_texture_extra = tman_full_res | tman_sized | tman_no_dds_first;  // 0x1082000
// Flags of the five attachments, in attachment order.
constexpr tman_flags five_flags[5] = {0x11CE402, 0x118E402, 0x119E40A, 0x11CE402, 0x119E40A};
const char* const five_suffixes[5] = {"-fbo_gbuf1_alb", "-fbo_gbuf1_mat", "-fbo_gbuf2_nrm", "-fbo_gbuf3_lit",
                                      "-fbo_gbuf4_pos"};

bool has_extension(const char* name) {
    const char* list = OGL_get_caps().extensions;
    if (!list) return false;
    const size_t n = std::strlen(name);
    // Matches whole names only: searching for GL_EXT_a in "GL_EXT_ab GL_EXT_a" rejects the first
    // hit, whose next character is b, and accepts the second, which ends the string.
    for (const char* p = std::strstr(list, name); p; p = std::strstr(p + 1, name))
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

bool is_depth_only(tman_flags flags) { return (flags & tman_color_mask) == tman_color_depth; }

bool layered(GLenum target) {
    return target == GL_TEXTURE_3D || target == GL_TEXTURE_CUBE_MAP || target == GL_TEXTURE_2D_ARRAY;
}

void set_srgb_switch(bool on) {
    if (on)
        OGL_gl().Enable(GL_FRAMEBUFFER_SRGB);
    else
        OGL_gl().Disable(GL_FRAMEBUFFER_SRGB);
}

void set_multisample_for(const OGL_render_target* t) {
    // A target is multisampled exactly when it has two framebuffers; with no target, the window's
    // multisample level decides.
    const bool on = t ? t->drawing_framebuffer != t->texture_framebuffer : MACIBM_multisample_level() > 0;
    if (on)
        OGL_gl().Enable(GL_MULTISAMPLE);
    else
        OGL_gl().Disable(GL_MULTISAMPLE);
}

int32_t mode_for(const OGL_render_target* t) {
    if (!t) return 0;
    if (t->five_attachments) return 2;
    return (t->texture_flags & tman_float) ? 1 : 0;
}

// Binds and then unbinds a generated name so that it becomes an object; 0 is skipped, and no
// renderbuffer is left bound.
void bind_renderbuffer_once(uint32_t rb) {
    if (!rb) return;
    OGL_gl_table& gl = OGL_gl();
    gl.BindRenderbufferEXT(GL_RENDERBUFFER, rb);
    gl.BindRenderbufferEXT(GL_RENDERBUFFER, 0);
}

// Sets storage with the renderbuffer bound and unbinds it afterwards; samples is used only when
// multisampled is true.
void storage(uint32_t rb, int32_t samples, GLenum format, int32_t w, int32_t h, bool multisampled) {
    OGL_gl_table& gl = OGL_gl();
    gl.BindRenderbufferEXT(GL_RENDERBUFFER, rb);
    if (multisampled)
        gl.RenderbufferStorageMultisampleEXT(GL_RENDERBUFFER, samples, format, w, h);
    else
        gl.RenderbufferStorageEXT(GL_RENDERBUFFER, format, w, h);
    gl.BindRenderbufferEXT(GL_RENDERBUFFER, 0);
}

// ---- the failure report ----

void write_sizes(std::string& out, GLint r, GLint g, GLint b, GLint a, GLint d, GLint s) {
    out += "       Red: " + std::to_string(r) + ", Green: " + std::to_string(g) + ", Blue: " + std::to_string(b) +
           " Alpha: " + std::to_string(a) + "\n";
    out += "       Depth bits: " + std::to_string(d) + " Stencil: " + std::to_string(s) + "\n";
}

// Reads the renderbuffer's size, format and bit depths for the report; afterwards the renderbuffer
// binding is left at 0 rather than restored.
void describe_renderbuffer(std::string& out, GLuint rb) {
    OGL_gl_table& gl = OGL_gl();
    if (!gl.IsRenderbufferEXT(rb)) {
        out += "       WARNING: this is not a valid Render Buffer!\n";
        return;
    }
    GLint v[9] = {};
    const GLenum names[9] = {GL_RENDERBUFFER_WIDTH,      GL_RENDERBUFFER_HEIGHT,     GL_RENDERBUFFER_INTERNAL_FORMAT,
                             GL_RENDERBUFFER_RED_SIZE,   GL_RENDERBUFFER_GREEN_SIZE, GL_RENDERBUFFER_BLUE_SIZE,
                             GL_RENDERBUFFER_ALPHA_SIZE, GL_RENDERBUFFER_DEPTH_SIZE, GL_RENDERBUFFER_STENCIL_SIZE};
    gl.BindRenderbufferEXT(GL_RENDERBUFFER, rb);
    for (int i = 0; i < 9; ++i) gl.GetRenderbufferParameterivEXT(GL_RENDERBUFFER, names[i], &v[i]);
    gl.BindRenderbufferEXT(GL_RENDERBUFFER, 0);
    out += "       " + std::to_string(v[0]) + " x " + std::to_string(v[1]) +
           " format = " + OGL_enum_name(static_cast<GLenum>(v[2])) + "\n";
    write_sizes(out, v[3], v[4], v[5], v[6], v[7], v[8]);
}

void describe_texture(std::string& out, GLenum attachment, GLuint tex) {
    OGL_gl_table& gl = OGL_gl();
    if (!gl.IsTexture(tex)) {
        out += "       WARNING: this is nota valid texture!\n";
        return;
    }
    GLint level = 0, previous = 0;
    gl.GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL, &level);
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    gl.BindTexture(GL_TEXTURE_2D, tex);
    GLint v[9] = {};
    const GLenum names[9] = {GL_TEXTURE_WIDTH,      GL_TEXTURE_HEIGHT,     GL_TEXTURE_INTERNAL_FORMAT,
                             GL_TEXTURE_RED_SIZE,   GL_TEXTURE_GREEN_SIZE, GL_TEXTURE_BLUE_SIZE,
                             GL_TEXTURE_ALPHA_SIZE, GL_TEXTURE_DEPTH_SIZE, GL_TEXTURE_STENCIL_SIZE};
    for (int i = 0; i < 9; ++i) gl.GetTexLevelParameteriv(GL_TEXTURE_2D, level, names[i], &v[i]);
    gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    out += "       Mip level " + std::to_string(level) + ": " + std::to_string(v[0]) + " x " + std::to_string(v[1]) +
           " format = " + OGL_enum_name(static_cast<GLenum>(v[2])) + "\n";
    write_sizes(out, v[3], v[4], v[5], v[6], v[7], v[8]);
}

}  // namespace

OGL_render_target* OGL_current_render_target() { return current_target; }
int32_t OGL_target_mode() { return target_mode; }

// Skips the call when the context's cached framebuffer already matches; without a context it
// always binds and caches nothing. Code that binds framebuffers directly must update
// ctx->framebuffer itself, as OGL_pop_render_target does.
void OGL_bind_framebuffer(uint32_t fb) {
    OGL_context* ctx = OGL_current_context();
    if (ctx && ctx->framebuffer == static_cast<int32_t>(fb)) return;
    OGL_gl().BindFramebuffer(GL_FRAMEBUFFER, fb);
    if (ctx) ctx->framebuffer = static_cast<int32_t>(fb);
}

// ---- the target ----

OGL_render_target::OGL_render_target(tman_id id_base, tman_flags tex_flags, uint32_t flags, int32_t w, int32_t h,
                                     int32_t d, uint32_t depth_rb, uint32_t depth_stencil_rb, const std::string& name_)
    : depth_renderbuffer(depth_rb),
      depth_stencil_renderbuffer(depth_stencil_rb),
      samples(1 << ((flags >> OGL_rt_samples_shift) & 7)),
      texture_id_base(id_base),
      texture_flags(tex_flags),
      width(w),
      height(h),
      depth(d),
      five_attachments((flags & OGL_rt_five_attachments) != 0),
      reversed_depth((flags & OGL_rt_reversed_depth) != 0),
      depth_texture((flags & OGL_rt_depth_texture) != 0),
      name(name_) {
    OGL_gl_table& gl = OGL_gl();
    // The samples initialiser reads a three-bit field as a power of two, so a field of 2 gives 4
    // samples and 0 gives 1. With one sample, a single framebuffer is both drawn into and sampled
    // from. Otherwise the first name is drawn into through a multisample colour renderbuffer, and
    // the second receives the resolve.
    if (samples == 1) {
        gl.GenFramebuffersEXT(1, &texture_framebuffer);
        drawing_framebuffer = texture_framebuffer;
    } else {
        GLuint fbs[2] = {0, 0};
        gl.GenFramebuffersEXT(2, fbs);
        drawing_framebuffer = fbs[0];
        texture_framebuffer = fbs[1];
        gl.GenRenderbuffersEXT(1, &multisample_color_renderbuffer);
    }
    // A renderbuffer passed in is shared with whoever created it and is not owned. One is
    // generated, and owned, only when the flag asks for it and none was given.
    if ((flags & OGL_rt_depth_renderbuffer) && !depth_renderbuffer) {
        gl.GenRenderbuffersEXT(1, &depth_renderbuffer);
        owns_depth_renderbuffer = true;
    }
    if ((flags & OGL_rt_depth_stencil_renderbuffer) && !depth_stencil_renderbuffer) {
        gl.GenRenderbuffersEXT(1, &depth_stencil_renderbuffer);
        owns_depth_stencil_renderbuffer = true;
    }
    // Generated names become objects only when first bound.
    if (texture_framebuffer) {
        // Each bind goes through OGL_bind_framebuffer, and the previous binding is restored, so
        // the cache still matches GL afterwards.
        OGL_context* ctx = OGL_current_context();
        const uint32_t previous = ctx ? static_cast<uint32_t>(ctx->framebuffer) : 0;
        OGL_bind_framebuffer(texture_framebuffer);
        if (drawing_framebuffer != texture_framebuffer) OGL_bind_framebuffer(drawing_framebuffer);
        OGL_bind_framebuffer(previous);
    }
    for (uint32_t rb : {multisample_color_renderbuffer, depth_renderbuffer, depth_stencil_renderbuffer})
        bind_renderbuffer_once(rb);
}

void OGL_render_target::delete_framebuffers() {
    OGL_gl_table& gl = OGL_gl();
    GLuint names[3] = {0, 0, 0};
    GLsizei n = 0;
    names[n++] = drawing_framebuffer;
    // When one framebuffer serves both roles, it is deleted once.
    if (texture_framebuffer != drawing_framebuffer) names[n++] = texture_framebuffer;
    // A bound framebuffer that is deleted leaves the window bound; so must the cache.
    if (OGL_context* ctx = OGL_current_context())
        for (GLsizei i = 0; i < n; ++i)
            if (ctx->framebuffer == static_cast<int32_t>(names[i])) ctx->framebuffer = 0;
    // A second call finds drawing_framebuffer already 0 and deletes nothing.
    if (names[0]) gl.DeleteFramebuffersEXT(n, names);
    n = 0;
    // Only renderbuffers this target created are deleted; shared depth names are left to their
    // owner.
    for (uint32_t rb : {multisample_color_renderbuffer, owns_depth_renderbuffer ? depth_renderbuffer : 0u,
                        owns_depth_stencil_renderbuffer ? depth_stencil_renderbuffer : 0u})
        if (rb) names[n++] = rb;
    if (n) gl.DeleteRenderbuffersEXT(n, names);
    drawing_framebuffer = texture_framebuffer = multisample_color_renderbuffer = 0;
    if (owns_depth_renderbuffer) depth_renderbuffer = 0;
    if (owns_depth_stencil_renderbuffer) depth_stencil_renderbuffer = 0;
    owns_depth_renderbuffer = owns_depth_stencil_renderbuffer = false;
}

// Records the size only; the storage is remade when build next finds the colour texture's uploaded
// size different. Returns whether anything changed.
bool OGL_render_target::set_size(int32_t w, int32_t h, int32_t d) {
    const bool changed = w != width || h != height || d != depth;
    width = w;
    height = h;
    depth = d;
    return changed;
}

void OGL_render_target::prepare() {
    OGL_context* ctx = OGL_current_context();
    const uint32_t previous = ctx ? static_cast<uint32_t>(ctx->framebuffer) : 0;
    // build binds framebuffers only when it rebuilds, so the previous binding needs restoring only
    // then.
    if (build(0, 0)) OGL_bind_framebuffer(previous);
}

bool OGL_render_target::up_to_date() const {
    // Only the colour texture is checked. Targets with fixed ids also need their base id still
    // loaded in tman, and the uploaded width, height and depth must match the recorded size.
    const TEX_obj* c = textures[0];
    return (texture_id_base == 0 || tman::is_loaded(texture_id_base)) && c && c->uploaded_width == width &&
           c->uploaded_height == height && c->depth == depth;
}

TEX_obj* OGL_render_target::make_texture(int32_t index, tman_flags flags, int32_t w, int32_t h, int32_t d,
                                         const std::string& texture_name) {
    // A base of 0 means dynamic textures; otherwise index offsets the fixed id, so with a base of
    // 500 the depth texture is id 501 and the five attachments are 500 to 504.
    if (texture_id_base == 0) return tman::create_dynamic(flags, nullptr, w, h, d, 0, texture_name);
    const tman_id id = texture_id_base + index;
    tman::create_from_buffer(id, flags, nullptr, w, h, d, 0, texture_name);
    return tman::lookup(id);
}

void OGL_render_target::attach_storage(uint32_t attachment, uint32_t rb) {
    OGL_gl().FramebufferRenderbufferEXT(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, rb);
}

bool OGL_render_target::build(int32_t layer, int32_t level) {
    // Returns false, with nothing bound, when the target is current; true means the drawing
    // framebuffer is left bound.
    if (up_to_date()) return false;
    // Dynamic textures are released and made anew; fixed ids are recreated in place by
    // create_from_buffer.
    if (texture_id_base == 0) release_textures();
    OGL_gl_table& gl = OGL_gl();
    const OGL_caps& caps = OGL_get_caps();

    if (five_attachments) {
        for (int k = 0; k < 5; ++k) textures[k] = make_texture(k, five_flags[k], width, height, 1, "fbo-" + name + five_suffixes[k]);
    } else {
        textures[0] = make_texture(0, texture_flags | color_texture_extra, width, height, depth, "fbo-" + name + "-fbu");
    }
    if (depth_texture) {
        const tman_flags f = (texture_flags & ~0x4078Fu) | 0x107u;
        textures[1] = make_texture(1, f, width, height, depth, "fbo-depth-" + name + "-fbo");
    }
    // Targets hold sRGB-encoded texels and are sampled as stored; shaders decode them.
    if (caps.framebuffer_srgb && has_extension("GL_EXT_texture_sRGB_decode"))
        for (TEX_obj* t : textures)
            if (t && (t->flags & tman_srgb)) {
                t->bind(0);
                gl.TexParameteri(t->target, GL_TEXTURE_SRGB_DECODE_EXT, GL_SKIP_DECODE_EXT);
            }

    // Textures go on the texture framebuffer and renderbuffers, below, on the drawing one; with a
    // single sample these are the same framebuffer.
    OGL_bind_framebuffer(texture_framebuffer);
    if (five_attachments) {
        for (int k = 0; k < 5; ++k)
            gl.FramebufferTexture2DEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + k, textures[k]->target,
                                       textures[k]->gl_name.load(), 0);
    } else {
        GLenum attachment = GL_COLOR_ATTACHMENT0;
        // A depth-only target has no colour buffer, so drawing and reading are switched off for
        // it.
        if (is_depth_only(texture_flags)) {
            attachment = GL_DEPTH_ATTACHMENT;
            gl.DrawBuffer(GL_NONE);
            gl.ReadBuffer(GL_NONE);
        }
        OGL_attach_texture(attachment, textures[0]->target, textures[0]->gl_name.load(), layer, level);
    }

    OGL_bind_framebuffer(drawing_framebuffer);
    // The sample count is capped at what the driver reports. The depth renderbuffers are
    // multisampled exactly when the colour renderbuffer exists, because every attachment of a
    // framebuffer must agree on sample count.
    const int32_t s = std::min(samples, caps.max_samples);
    const bool multisampled = multisample_color_renderbuffer != 0;
    if (multisampled) {
        storage(multisample_color_renderbuffer, s, GL_SRGB8_ALPHA8, width, height, true);
        attach_storage(GL_COLOR_ATTACHMENT0, multisample_color_renderbuffer);
    }
    if (depth_renderbuffer) {
        storage(depth_renderbuffer, s, reversed_depth ? GL_DEPTH_COMPONENT32F : GL_DEPTH_COMPONENT24, width, height,
                multisampled);
        attach_storage(GL_DEPTH_ATTACHMENT, depth_renderbuffer);
    }
    if (depth_stencil_renderbuffer) {
        storage(depth_stencil_renderbuffer, s, reversed_depth ? GL_DEPTH32F_STENCIL8 : GL_DEPTH24_STENCIL8, width, height,
                multisampled);
        // The combined buffer fills both the stencil and the depth attachment points.
        attach_storage(GL_STENCIL_ATTACHMENT, depth_stencil_renderbuffer);
        attach_storage(GL_DEPTH_ATTACHMENT, depth_stencil_renderbuffer);
    }
    if (depth_texture)
        OGL_attach_texture(GL_DEPTH_ATTACHMENT, textures[1]->target, textures[1]->gl_name.load(), layer, level);
    if (five_attachments) {
        const GLenum all[5] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3,
                               GL_COLOR_ATTACHMENT4};
        gl.DrawBuffers(5, all);
    }

    // Checked on the drawing framebuffer, which is still bound. A failure is logged with a dump of
    // every attachment and reported, but the target is kept and true is still returned.
    const GLenum status = gl.CheckFramebufferStatusEXT(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        OGL_dump_fbo_info(name, status);
        OGL_report_framebuffer_failure(OGL_get_caps());
    }
    return true;
}

void OGL_render_target::bind_texture(int32_t unit) {
    if (textures[0]) textures[0]->bind(unit);
}

void OGL_render_target::release_textures() {
    for (TEX_obj*& t : textures) {
        if (!t) continue;
        // Dynamic textures are released and fixed ids unloaded; clearing the pointers makes
        // up_to_date fail, so the next build remakes them.
        if (t->id >= tman_first_dynamic_id)
            tman::release(t);
        else
            tman::unload(t->id);
        t = nullptr;
    }
}

// ---- attachments, depth convention, sRGB ----

void OGL_attach_texture(GLenum a, GLenum target, GLuint tex, int32_t layer, int32_t level) {
    OGL_gl_table& gl = OGL_gl();
    // For 3D textures, layer is the slice. A 2D array attaches one layer, or all of them for layer
    // -1. A cube attaches one face when layer is a face enum, so GL_TEXTURE_CUBE_MAP_POSITIVE_X +
    // 1 picks the negative X face; otherwise it attaches the whole cube. level is the mip level in
    // every case.
    switch (target) {
        case GL_TEXTURE_3D:
            gl.FramebufferTexture3DEXT(GL_FRAMEBUFFER, a, target, tex, level, layer);
            break;
        case GL_TEXTURE_2D_ARRAY:
            if (layer != -1)
                gl.FramebufferTextureLayerARB(GL_FRAMEBUFFER, a, tex, level, layer);
            else
                gl.FramebufferTextureARB(GL_FRAMEBUFFER, a, tex, level);
            break;
        case GL_TEXTURE_CUBE_MAP:
            if (layer >= static_cast<int32_t>(GL_TEXTURE_CUBE_MAP_POSITIVE_X) &&
                layer <= static_cast<int32_t>(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z))
                gl.FramebufferTexture2DEXT(GL_FRAMEBUFFER, a, static_cast<GLenum>(layer), tex, level);
            else
                gl.FramebufferTextureARB(GL_FRAMEBUFFER, a, tex, level);
            break;
        default:
            gl.FramebufferTexture2DEXT(GL_FRAMEBUFFER, a, target, tex, level);
    }
}

void OGL_set_reversed_depth(bool on) {
    if (OGL_context* ctx = OGL_current_context()) ctx->reversed_depth = on;
    OGL_gl_table& gl = OGL_gl();
    // Reversed depth keeps fragments of greater or equal depth, maps clip depth to 0 to 1 and
    // clears to 0. The standard setting uses less or equal, maps to -1 to 1 and clears to 1.
    gl.DepthFunc(on ? GL_GEQUAL : GL_LEQUAL);
    gl.ClipControl(GL_LOWER_LEFT, on ? GL_ZERO_TO_ONE : GL_NEGATIVE_ONE_TO_ONE);
    gl.ClearDepth(on ? 0.0 : 1.0);
}

bool OGL_framebuffer_srgb() {
    // Without driver support this is false everywhere. Otherwise the window and five-attachment
    // targets count as sRGB, and any other target follows its texture's sRGB flag.
    if (!OGL_get_caps().framebuffer_srgb) return false;
    if (target_mode == 2) return true;
    if (current_target) return (current_target->texture_flags & tman_srgb) != 0;
    return true;
}

// Float targets want gamma handling even without an sRGB framebuffer; this function becomes
// OGL_gamma_wanted.
bool OGL_target_gamma_wanted() { return OGL_framebuffer_srgb() || target_mode == 1; }

// ---- push and pop ----

void OGL_push_render_target(OGL_render_target* t, int32_t layer, int32_t level) {
    OGL_render_target* p = current_target;
    // The state before the push is read first, so that only what actually changes is sent to GL
    // below.
    const bool srgb_before = OGL_framebuffer_srgb();
    const bool reversed_before = p && p->reversed_depth;

    // The target keeps what it replaces, making the stack a linked list through saved_target, so a
    // target may be on the stack only once at a time.
    t->saved_target_mode = target_mode;
    t->saved_target = p;
    target_mode = mode_for(t);
    current_target = t;

    OGL_context* ctx = OGL_current_context();
    // The current context is dereferenced here, so a push needs one.
    t->saved_framebuffer = static_cast<uint32_t>(ctx->framebuffer);

    // When build did nothing, the drawing framebuffer must be bound here and a layered colour
    // texture reattached, because an earlier push may have attached another layer or mip level.
    if (!t->build(layer, level)) {
        OGL_bind_framebuffer(t->drawing_framebuffer);
        TEX_obj* color = t->textures[0];
        if (color && layered(color->target)) {
            const GLenum attachment = is_depth_only(t->texture_flags) ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0;
            OGL_attach_texture(attachment, color->target, color->gl_name.load(), layer, level);
            OGL_gl_table& gl = OGL_gl();
            if ((t->texture_flags & tman_target_mask) == tman_target_cube) {
                // For a cube, depth is detached above level 0 and reattached at level 0, so a push
                // at level 0 undoes an earlier push at a higher level.
                const uint32_t ds = level > 0 ? 0 : t->depth_stencil_renderbuffer;
                const uint32_t d = level > 0 ? 0 : t->depth_renderbuffer;
                if (t->depth_stencil_renderbuffer) {
                    gl.FramebufferRenderbufferEXT(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, ds);
                    gl.FramebufferRenderbufferEXT(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, ds);
                }
                if (t->depth_renderbuffer)
                    gl.FramebufferRenderbufferEXT(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, d);
                if (TEX_obj* dt = t->textures[1]; t->depth_texture && dt)
                    OGL_attach_texture(GL_DEPTH_ATTACHMENT, dt->target, level > 0 ? 0 : dt->gl_name.load(), layer, level);
            } else if (TEX_obj* dt = t->textures[1]; t->depth_texture && dt) {
                OGL_attach_texture(GL_DEPTH_ATTACHMENT, dt->target, dt->gl_name.load(), layer, level);
            }
        }
    }

    MACIBM_screen_record& s = MACIBM_screen();
    // Index 4 holds the window height and index 5 the width; the pop reads them back at the same
    // indices.
    t->saved_view[0] = s.view_left;
    t->saved_view[1] = s.view_bottom;
    t->saved_view[2] = s.view_width;
    t->saved_view[3] = s.view_height;
    t->saved_view[4] = static_cast<float>(s.window_height);
    t->saved_view[5] = static_cast<float>(s.window_width);
    // While the target is bound, the view and window sizes equal the target's, so code reading the
    // screen record sizes itself to it: a 512 by 256 target gives a 512 by 256 view at 0, 0.
    s.view_left = s.view_bottom = 0.0f;
    s.view_width = static_cast<float>(t->width);
    s.view_height = static_cast<float>(t->height);
    s.window_width = t->width;
    s.window_height = t->height;

    OGL_reset_texture_cache();
    // Reversed depth and the sRGB switch are changed only when they differ from the state before
    // the push; the multisample state is sent every time.
    if (t->reversed_depth != reversed_before) OGL_set_reversed_depth(t->reversed_depth);
    if (OGL_framebuffer_srgb() != srgb_before) set_srgb_switch(OGL_framebuffer_srgb());
    set_multisample_for(t);
}

void OGL_pop_render_target(OGL_render_target* t) {
    const bool reversed_before = t->reversed_depth;
    tv_fbo_flush_per_frame.set_value(tv_fbo_flush_per_frame.value() + 1.0f);

    MACIBM_screen_record& s = MACIBM_screen();
    s.view_left = t->saved_view[0];
    s.view_bottom = t->saved_view[1];
    s.view_width = t->saved_view[2];
    s.view_height = t->saved_view[3];
    s.window_height = static_cast<int>(t->saved_view[4]);
    s.window_width = static_cast<int>(t->saved_view[5]);
    target_mode = t->saved_target_mode;
    // Pops the stack: the target that was current at the push becomes current again, with null
    // meaning the window.
    current_target = t->saved_target;
    t->saved_target = nullptr;
    OGL_render_target* restored = current_target;

    OGL_gl_table& gl = OGL_gl();
    // A multisampled target is resolved by blitting its whole drawing framebuffer into the texture
    // framebuffer. These binds go straight to GL, so the cache is written by hand; going through
    // OGL_bind_framebuffer could skip the final bind whenever the cache still held
    // saved_framebuffer.
    if (t->drawing_framebuffer != t->texture_framebuffer) {
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, t->drawing_framebuffer);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, t->texture_framebuffer);
        gl.BlitFramebufferEXT(0, 0, t->width, t->height, 0, 0, t->width, t->height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        gl.BindFramebuffer(GL_FRAMEBUFFER, t->saved_framebuffer);
        if (OGL_context* ctx = OGL_current_context()) ctx->framebuffer = static_cast<int32_t>(t->saved_framebuffer);
    } else {
        OGL_bind_framebuffer(t->saved_framebuffer);
    }

    // Sent whatever the switch was: this also settles any change since the push.
    set_srgb_switch(OGL_get_caps().framebuffer_srgb && OGL_framebuffer_srgb());

    // Only mipmapped 2D targets (no target bits set) get their mip chain regenerated from what was
    // just drawn.
    if ((t->texture_flags & tman_mipmapped) && (t->texture_flags & tman_target_mask) == 0 && t->textures[0]) {
        OGL_set_state(1, 1, 1, 1, 1, 1);
        t->textures[0]->bind(0);
        gl.GenerateMipmapEXT(t->textures[0]->target);
    }

    // The window counts as not reversed; multisample is set for whatever target is now current.
    const bool reversed_after = restored && restored->reversed_depth;
    if (reversed_after != reversed_before) OGL_set_reversed_depth(reversed_after);
    set_multisample_for(restored);
}

// ---- the report of an incomplete framebuffer ----

std::string OGL_dump_fbo_info(const std::string& name, GLenum status) {
    OGL_gl_table& gl = OGL_gl();
    GLint f = 0;
    // Reports on whatever framebuffer is bound, and name only labels it. The window's framebuffer
    // 0 is not a framebuffer object, so it takes the short branch.
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &f);
    std::string out;
    if (!gl.IsFramebufferEXT(static_cast<GLuint>(f))) {
        out = "FBO " + name + " ID: " + std::to_string(f) + " is not a real FBO object.\n";
    } else {
        out = "Info for FBO: " + std::to_string(f) + " (" + name + ")\n";
        const struct {
            GLenum attachment;
            const char* text;
        } rows[7] = {{GL_COLOR_ATTACHMENT0, "GL_COLOR_ATTACHMENT0_EXT"}, {GL_COLOR_ATTACHMENT1, "GL_COLOR_ATTACHMENT1_EXT"},
                     {GL_COLOR_ATTACHMENT2, "GL_COLOR_ATTACHMENT2_EXT"}, {GL_COLOR_ATTACHMENT3, "GL_COLOR_ATTACHMENT3_EXT"},
                     {GL_COLOR_ATTACHMENT4, "GL_COLOR_ATTACHMENT4_EXT"}, {GL_STENCIL_ATTACHMENT, "GL_STENCIL_ATTACHMENT_EXT"},
                     {GL_DEPTH_ATTACHMENT, "GL_DEPTH_ATTACHMENT_EXT"}};
        for (const auto& r : rows) {
            GLint type = GL_NONE, object = 0;
            gl.GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, r.attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                                   &type);
            const std::string head = std::string("   Attachment ") + r.text + ": ";
            if (type == GL_NONE) {
                out += head + "0\n";
                continue;
            }
            gl.GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, r.attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                                   &object);
            if (type == GL_RENDERBUFFER) {
                out += head + "GL_RENDERBUFFER " + std::to_string(object) + "\n";
                describe_renderbuffer(out, static_cast<GLuint>(object));
            } else {
                out += head + "GL_TEXTURE " + std::to_string(object) + "\n";
                describe_texture(out, r.attachment, static_cast<GLuint>(object));
            }
        }
    }
    // A complete status adds no failure line; the report goes to the log, and the status name is
    // returned.
    if (status != GL_FRAMEBUFFER_COMPLETE) out += "Failed with: " + OGL_enum_name(status) + "\n";
    log_flush();
    log_stream() << out;
    log_stream().flush();
    return OGL_enum_name(status);
}

// ---- installation ----

namespace {

// Window-manager offscreen targets use dynamic textures (base 0) and a generated depth
// renderbuffer.
void* create_offscreen_target(int w, int h, const std::string& name) {
    auto* t = new OGL_render_target(0, 0x114C202, OGL_rt_depth_renderbuffer, w, h, 1, 0, 0, name);
    // A window of no size gets its storage at its first push after a resize.
    if (w > 0 && h > 0) {
        t->prepare();
        t->bind_texture(0);
    }
    return t;
}

void release_offscreen_target(void* p) {
    auto* t = static_cast<OGL_render_target*>(p);
    t->release_textures();
    t->delete_framebuffers();
    delete t;
}

// Records the size only; build remakes the storage when the target is next pushed or prepared.
void resize_offscreen_target(void* p, int w, int h) { static_cast<OGL_render_target*>(p)->set_size(w, h, 1); }

}  // namespace

void OGL_install_render_target_hooks() {
    // Besides the window manager's hooks, this routes OGL_gamma_wanted to the query that accounts
    // for the current target.
    OGL_gamma_wanted = OGL_target_gamma_wanted;
    WMG_render_target_hooks& h = WMG_get_render_target_hooks();
    h.create = create_offscreen_target;
    h.release = release_offscreen_target;
    h.resize = resize_offscreen_target;
}
