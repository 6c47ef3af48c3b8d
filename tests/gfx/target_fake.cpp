/*
 * Replaces the framebuffer, renderbuffer and a few state entry points of the global GL table with
 * functions that append a gl_call to the shared gl_fake's call list, and keeps a small model of
 * bindings and attachments in the one live framebuffer_fake. The constructor makes itself the
 * active instance and patches the table. From then on the free functions reach it through the
 * file-level pointer, so only the most recently constructed instance receives calls. Attachment
 * calls write the model under the bound draw framebuffer, and the query calls read it back, which
 * lets the render-target code build its failure report. target_fake_test::SetUp and TearDown set
 * and restore the caps, screen record, flush tunable, multisample level and hooks around each
 * test.
 */
#include "target_fake.h"

#include "core/OGL/OGL_blit.h"
#include "core/OGL/OGL_blur.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_render_target.h"
#include "core/OGL/OGL_shader.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/window_mgr.h"
#include "core/utils/tunables.h"

namespace kt {

namespace {

// The instance every patched entry point reads and writes. The constructor sets it and the
// destructor sets it back to null.
framebuffer_fake* active = nullptr;
// Holds whatever GetIntegerv the table had when the constructor ran, so every query except the
// framebuffer binding still reaches that earlier function.
void (*fake_get_integerv)(GLenum, GLint*) = nullptr;

// Appends one entry built by gl_call from the name and the arguments widened to long long. The
// tests compare these entries as strings.
void rec(const std::string& name, const std::vector<long long>& args = {}) { active->gl.calls.push_back(gl_call(name, args)); }

// GL_READ_FRAMEBUFFER resolves to the read binding. GL_FRAMEBUFFER and GL_DRAW_FRAMEBUFFER both
// resolve to the draw binding.
GLuint bound_for(GLenum target) { return target == GL_READ_FRAMEBUFFER ? active->read_framebuffer : active->draw_framebuffer; }

// Names come from a counter that starts at 1 and only goes up, so a fresh fixture's first target
// gets framebuffers 1 and 2, as the multisample test expects.
void APIENTRY GenFramebuffers(GLsizei n, GLuint* out) {
    for (GLsizei i = 0; i < n; ++i) out[i] = active->next_framebuffer++;
    rec("GenFramebuffers", {n});
}
void APIENTRY GenRenderbuffers(GLsizei n, GLuint* out) {
    for (GLsizei i = 0; i < n; ++i) out[i] = active->next_renderbuffer++;
    rec("GenRenderbuffers", {n});
}
// Records the count first and then each name, so deleting names 3 and 4 records {2, 3, 4}.
void record_names(const char* name, GLsizei n, const GLuint* names) {
    std::vector<long long> a{n};
    for (GLsizei i = 0; i < n; ++i) a.push_back(names[i]);
    rec(name, a);
}
void APIENTRY DeleteFramebuffers(GLsizei n, const GLuint* names) { record_names("DeleteFramebuffers", n, names); }
void APIENTRY DeleteRenderbuffers(GLsizei n, const GLuint* names) { record_names("DeleteRenderbuffers", n, names); }
// GL_FRAMEBUFFER sets both bindings, while a read or draw target sets only its own. The
// multisample resolve depends on this, because it binds the two separately.
void APIENTRY BindFramebuffer(GLenum target, GLuint fb) {
    if (target != GL_DRAW_FRAMEBUFFER) active->read_framebuffer = fb;
    if (target != GL_READ_FRAMEBUFFER) active->draw_framebuffer = fb;
    rec("BindFramebuffer", {target, fb});
}
void APIENTRY BindRenderbuffer(GLenum target, GLuint rb) { rec("BindRenderbuffer", {target, rb}); }
void APIENTRY RenderbufferStorage(GLenum target, GLenum format, GLsizei w, GLsizei h) {
    rec("RenderbufferStorage", {target, format, w, h});
}
void APIENTRY RenderbufferStorageMultisample(GLenum target, GLsizei s, GLenum format, GLsizei w, GLsizei h) {
    rec("RenderbufferStorageMultisample", {target, s, format, w, h});
}
// Stores under the current draw framebuffer. A zero name marks the slot GL_NONE, so a detach shows
// as an empty attachment in the report.
void attach(GLenum a, GLint type, GLuint name, GLint level) {
    active->attachments[active->draw_framebuffer][a] = {name ? type : GL_NONE, static_cast<GLint>(name), level};
}
void APIENTRY FramebufferRenderbuffer(GLenum t, GLenum a, GLenum rt, GLuint rb) {
    attach(a, GL_RENDERBUFFER, rb, 0);
    rec("FramebufferRenderbuffer", {t, a, rt, rb});
}
void APIENTRY FramebufferTexture2D(GLenum t, GLenum a, GLenum tt, GLuint tex, GLint level) {
    attach(a, GL_TEXTURE, tex, level);
    rec("FramebufferTexture2D", {t, a, tt, tex, level});
}
// The layer is recorded in the call but not in the model, which keeps only the name and level.
void APIENTRY FramebufferTexture3D(GLenum t, GLenum a, GLenum tt, GLuint tex, GLint level, GLint layer) {
    attach(a, GL_TEXTURE, tex, level);
    rec("FramebufferTexture3D", {t, a, tt, tex, level, layer});
}
void APIENTRY FramebufferTextureLayer(GLenum t, GLenum a, GLuint tex, GLint level, GLint layer) {
    attach(a, GL_TEXTURE, tex, level);
    rec("FramebufferTextureLayer", {t, a, tex, level, layer});
}
void APIENTRY FramebufferTexture(GLenum t, GLenum a, GLuint tex, GLint level) {
    attach(a, GL_TEXTURE, tex, level);
    rec("FramebufferTexture", {t, a, tex, level});
}
// Answers whatever status the test stored, complete by default. This is how the incomplete-target
// test drives the failure path.
GLenum APIENTRY CheckFramebufferStatus(GLenum t) {
    rec("CheckFramebufferStatus", {t});
    return active->status;
}
void APIENTRY GenerateMipmap(GLenum t) { rec("GenerateMipmap", {t}); }
void APIENTRY BlitFramebuffer(GLint a, GLint b, GLint c, GLint d, GLint e, GLint f, GLint g, GLint h, GLbitfield m,
                              GLenum filter) {
    rec("BlitFramebuffer", {a, b, c, d, e, f, g, h, m, filter});
}
// Ignores the name: a single switch answers for every framebuffer, and clearing it reaches the
// report's not-a-real-FBO branch.
GLboolean APIENTRY IsFramebuffer(GLuint) { return active->framebuffers_exist; }
// Every name counts as valid unless the test listed it. This decides whether the report prints
// detail lines or a warning.
GLboolean APIENTRY IsRenderbuffer(GLuint rb) { return !active->invalid_renderbuffers.count(rb); }
GLboolean APIENTRY IsTexture(GLuint t) { return !active->invalid_textures.count(t); }
// Fixed answers for any renderbuffer: 16 by 8 with 24-bit depth. Any other pname leaves *v as the
// caller set it.
void APIENTRY GetRenderbufferParameteriv(GLenum, GLenum pname, GLint* v) {
    if (pname == GL_RENDERBUFFER_WIDTH) *v = 16;
    if (pname == GL_RENDERBUFFER_HEIGHT) *v = 8;
    if (pname == GL_RENDERBUFFER_INTERNAL_FORMAT) *v = GL_DEPTH_COMPONENT24;
    if (pname == GL_RENDERBUFFER_DEPTH_SIZE) *v = 24;
}
// Reads the slot of the framebuffer bound to the queried target. For a slot never attached,
// std::map's operator[] creates a default entry (GL_NONE, 0, 0), which the report prints as 0.
void APIENTRY GetFramebufferAttachmentParameteriv(GLenum t, GLenum a, GLenum pname, GLint* v) {
    const fb_attachment& at = active->attachments[bound_for(t)][a];
    if (pname == GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE) *v = at.type;
    if (pname == GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME) *v = at.name;
    if (pname == GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL) *v = at.level;
}
// The binding comes from the model's draw binding, so the render-target code sees what
// BindFramebuffer recorded. Every other enum goes to the saved function.
void APIENTRY GetIntegerv(GLenum e, GLint* v) {
    if (e == GL_FRAMEBUFFER_BINDING) {
        *v = static_cast<GLint>(active->draw_framebuffer);
        return;
    }
    fake_get_integerv(e, v);
}
void APIENTRY DrawBuffer(GLenum b) { rec("DrawBuffer", {b}); }
void APIENTRY ReadBuffer(GLenum b) { rec("ReadBuffer", {b}); }
// The depth is cast to an integer, so clears of 0.0 and 1.0 record as 0 and 1.
void APIENTRY ClearDepth(GLdouble d) { rec("ClearDepth", {static_cast<long long>(d)}); }
void APIENTRY ClipControl(GLenum o, GLenum d) { rec("ClipControl", {o, d}); }
void APIENTRY GetTexLevelParameteriv(GLenum t, GLint level, GLenum pname, GLint*) {
    rec("GetTexLevelParameteriv", {t, level, pname});
}

}  // namespace

// Must run after the gl_fake has filled the table, because it saves that table's GetIntegerv
// before replacing it. The fixture declares fbs after fake and shaders to get this order.
framebuffer_fake::framebuffer_fake(gl_fake& fake) : gl(fake) {
    active = this;
    OGL_gl_table& t = OGL_gl();
    fake_get_integerv = t.GetIntegerv;
    t.GenFramebuffersEXT = GenFramebuffers;
    t.GenRenderbuffersEXT = GenRenderbuffers;
    t.DeleteFramebuffersEXT = DeleteFramebuffers;
    t.DeleteRenderbuffersEXT = DeleteRenderbuffers;
    t.BindFramebuffer = BindFramebuffer;
    t.BindRenderbufferEXT = BindRenderbuffer;
    t.RenderbufferStorageEXT = RenderbufferStorage;
    t.RenderbufferStorageMultisampleEXT = RenderbufferStorageMultisample;
    t.FramebufferRenderbufferEXT = FramebufferRenderbuffer;
    t.FramebufferTexture2DEXT = FramebufferTexture2D;
    t.FramebufferTexture3DEXT = FramebufferTexture3D;
    t.FramebufferTextureLayerARB = FramebufferTextureLayer;
    t.FramebufferTextureARB = FramebufferTexture;
    t.CheckFramebufferStatusEXT = CheckFramebufferStatus;
    t.GenerateMipmapEXT = GenerateMipmap;
    t.BlitFramebufferEXT = BlitFramebuffer;
    t.IsFramebufferEXT = IsFramebuffer;
    t.IsRenderbufferEXT = IsRenderbuffer;
    t.IsTexture = IsTexture;
    t.GetRenderbufferParameterivEXT = GetRenderbufferParameteriv;
    t.GetFramebufferAttachmentParameteriv = GetFramebufferAttachmentParameteriv;
    t.GetIntegerv = GetIntegerv;
    t.DrawBuffer = DrawBuffer;
    t.ReadBuffer = ReadBuffer;
    t.ClearDepth = ClearDepth;
    t.ClipControl = ClipControl;
    t.GetTexLevelParameteriv = GetTexLevelParameteriv;
}

// Only the pointer is cleared. The table still holds these functions.
framebuffer_fake::~framebuffer_fake() { active = nullptr; }

framebuffer_fake* framebuffer_fake::current() { return active; }

// Caps are set before the manager state and the hooks are created, so everything built afterwards
// sees UBOs, GLSL 450, sRGB framebuffers and 4 samples at most. The screen record, flush tunable
// and multisample level are saved before any change so TearDown can restore them. fake.clear()
// comes last so each test's call list starts empty.
void target_fake_test::SetUp() {
    install_alert_sink();
    OGL_caps& c = OGL_get_caps();
    c.ubo_avail = 1;
    c.glsl_version = 450;
    c.framebuffer_srgb = 1;
    c.max_samples = 4;
    c.extensions = gl_profile_llvmpipe().extensions;
    state = std::make_unique<tmantest::manager_state>();
    ctx = state->ctx.get();
    fresh_immediate_stream(131072, 32768);
    saved_screen = MACIBM_screen();
    MACIBM_screen().window_width = 800;
    MACIBM_screen().window_height = 600;
    MACIBM_screen().view_width = 800;
    MACIBM_screen().view_height = 600;
    saved_flushes = tv_fbo_flush_per_frame.value();
    saved_multisample = MACIBM_multisample_level();
    OGL_install_render_target_hooks();
    fake.clear();
}

// Programs and families are destroyed before the manager state is reset, and matrix_block is
// deleted and nulled by hand. The immediate stream is recreated and the hooks reset to a
// default-constructed set, so the next test starts without them.
void target_fake_test::TearDown() {
    OGL_unbind_program();
    OGL_destroy_legacy_family();
    OGL_destroy_blit_family();
    OGL_destroy_blur_family();
    delete ctx->matrix_block;
    ctx->matrix_block = nullptr;
    state.reset();
    fresh_immediate_stream(131072, 32768);
    MACIBM_screen() = saved_screen;
    tv_fbo_flush_per_frame.set_value(saved_flushes);
    MACIBM_set_multisample_level(saved_multisample);
    WMG_get_render_target_hooks() = WMG_render_target_hooks{};
    remove_alert_sink();
}

}  // namespace kt
