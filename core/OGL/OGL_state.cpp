/*
 * Tracks blend and scissor state in the current context so that GL calls go out only when
 * something changes. Blending is split into a target kind, which picks the row of setters
 * installed in the context, and a mode, which picks the setter in that row that runs. Changing
 * either one re-issues the matching setter, and a fixed-depth stack saves target kinds. Scissor
 * rectangles are given in drawing coordinates and mapped through the context's modelview and first
 * projection to window pixels. They are cached, so an unchanged rectangle skips glScissor, and
 * push and pop nest them by intersection.
 */
#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_shader.h"
#include "core/utils/alert.h"

namespace {

// Kind 0: the window and ordinary targets.
void add_0() { OGL_gl().BlendFunc(GL_SRC_ALPHA, GL_ONE); }
void alpha_0() { OGL_gl().BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); }
void premul_0() { OGL_gl().BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); }
// Kind 1: targets whose alpha is composited later.
void add_1() { OGL_gl().BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE); }
void alpha_1() { OGL_gl().BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA); }
// Kind 2: five-attachment targets.
void add_2() {
    const GLenum one[1] = {GL_COLOR_ATTACHMENT3};
    OGL_gl().DrawBuffers(1, one);
    OGL_gl().BlendFunc(GL_SRC_ALPHA, GL_ONE);
}
void alpha_2() {
    const GLenum all[5] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3,
                           GL_COLOR_ATTACHMENT4};
    OGL_gl().DrawBuffers(5, all);
    OGL_gl().BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// Rows are target kinds and columns are setter slots. Kind 1 reuses premul_0 in its third slot.
// Kind 2 reuses alpha_2 there, which sends output to all five attachments, while its add setter
// writes attachment 3 only.
const OGL_blend_setter setter_rows[3][3] = {
    {add_0, alpha_0, premul_0},
    {add_1, alpha_1, premul_0},
    {add_2, alpha_2, alpha_2},
};

// The setter slot of a blend mode: mode 1 first, mode 0 second, mode 2 third.
int setter_for_mode(int mode) { return mode == 1 ? 0 : mode == 0 ? 1 : mode == 2 ? 2 : -1; }

// Only the context's table changes here; nothing is sent to GL until a setter runs.
void install_row(OGL_context* ctx, int kind) {
    for (int i = 0; i < 3; ++i) ctx->blend_setters[i] = setter_rows[kind][i];
}

// Unbalanced pushes and pops are the caller's error: the assertion ends the program,
// even where a test's alert sink answers it.
[[noreturn]] void blend_stack_error(const char* expression, const char* function, int line) {
    MACIBM_alert("rel_assert Error! Possibly an out of range vector! Attach the debugger and see who called this!",
                 expression, function, "Please report this to Orvellan.", alert_assertion, __FILE__, line);
    MACIBM_fatal_exit(1);
}

}  // namespace

// Starts on kind 0 with mode 0 recorded and an empty stack. No setter runs here, so a later
// OGL_set_blend_mode(0) returns without touching GL.
void OGL_init_blend(OGL_context* ctx) {
    install_row(ctx, 0);
    ctx->blend_mode = 0;
    ctx->blend_target_kind = 0;
    ctx->blend_stack_depth = 0;
}

void OGL_set_blend(int kind) {
    OGL_context* ctx = OGL_current_context();
    // An unchanged kind keeps the installed row and issues nothing.
    if (kind == ctx->blend_target_kind) return;
    ctx->blend_target_kind = kind;
    install_row(ctx, kind);
    // The new row's setter for the current mode runs at once, so the GL blend state follows the
    // target. For example, with mode 0, switching to kind 2 calls alpha_2 and enables all five
    // draw buffers. A mode outside 0..2 gives -1, and then nothing runs.
    const int s = setter_for_mode(ctx->blend_mode);
    if (s >= 0) ctx->blend_setters[s]();
}

void OGL_push_blend() {
    OGL_context* ctx = OGL_current_context();
    // The capacity comes from the array's size, and a full stack ends the program through
    // blend_stack_error. Only the target kind is saved, not the mode.
    if (ctx->blend_stack_depth >= static_cast<int32_t>(std::size(ctx->blend_stack)))
        blend_stack_error("ctx->blend_stack_depth < 8", "OGL_push_blend", __LINE__);
    ctx->blend_stack[ctx->blend_stack_depth++] = ctx->blend_target_kind;
}

void OGL_pop_blend() {
    OGL_context* ctx = OGL_current_context();
    if (ctx->blend_stack_depth <= 0) blend_stack_error("ctx->blend_stack_depth > 0", "OGL_pop_blend", __LINE__);
    ctx->blend_stack_depth -= 1;
    // Restoring goes through OGL_set_blend, so popping back to the kind that is already current
    // costs no GL call.
    OGL_set_blend(ctx->blend_stack[ctx->blend_stack_depth]);
}

void OGL_set_blend_mode(int mode) {
    OGL_context* ctx = OGL_current_context();
    const int s = setter_for_mode(mode);
    // Unknown modes are ignored. The setter runs before the mode is recorded.
    if (s < 0 || ctx->blend_mode == mode) return;
    ctx->blend_setters[s]();
    ctx->blend_mode = mode;
}

// Maps the rectangle's two corners, taken at z = 0, through the modelview and then projection[0]
// in single precision. It divides by w, scales the normalized coordinates into the viewport and
// clamps to it. Example: with viewport 0, 0, 800, 600, a corner landing at normalized (0, -1)
// gives window (400, 0). The corners are not reordered, so a mirroring transform can return x1 <
// x0.
OGL_rect OGL_rect_to_window(const OGL_context* ctx, const OGL_rect& r) {
    float mv[16], pr[16];
    for (int i = 0; i < 16; ++i) {
        mv[i] = static_cast<float>(ctx->modelview[i]);
        pr[i] = static_cast<float>(ctx->projection[0][i]);
    }
    // Column-major, as GL keeps them.
    auto mul = [](const float* m, const float v[4], float out[4]) {
        for (int row = 0; row < 4; ++row)
            out[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * v[3];
    };
    const float vx = static_cast<float>(ctx->viewport[0]), vy = static_cast<float>(ctx->viewport[1]);
    const float vw = static_cast<float>(ctx->viewport[2]), vh = static_cast<float>(ctx->viewport[3]);
    auto corner = [&](float x, float y, float& wx, float& wy) {
        const float p[4] = {x, y, 0.0f, 1.0f};
        float eye[4], clip[4];
        mul(mv, p, eye);
        mul(pr, eye, clip);
        const float nx = clip[0] / clip[3], ny = clip[1] / clip[3];
        // The min and max bounds keep the clamp valid for a negative viewport width or height.
        wx = std::clamp(vx + (nx + 1.0f) * 0.5f * vw, std::min(vx, vx + vw), std::max(vx, vx + vw));
        wy = std::clamp(vy + (ny + 1.0f) * 0.5f * vh, std::min(vy, vy + vh), std::max(vy, vy + vh));
    };
    OGL_rect out{};
    corner(r.x0, r.y0, out.x0, out.y0);
    corner(r.x1, r.y1, out.x1, out.y1);
    return out;
}

namespace {

// The single-precision transform leaves whole pixels a hair off (10 comes back as
// 9.99999 under a 600-pixel projection), and floor and ceil would then widen the
// scissor by a pixel on each side: values that close to a whole pixel are it.
float snap(float v) {
    const float r = std::round(v);
    return std::fabs(v - r) < 1.0f / 256.0f ? r : v;
}

}  // namespace

void OGL_apply_scissor(float x, float y, float w, float h) {
    OGL_context* ctx = OGL_current_context();
    // Left and bottom round down and right and top round up, so partly covered pixels stay inside.
    // For example, x = 10.2 and w = 20.5 give left 10 and right ceil(30.7) = 31, a width of 21.
    const int32_t left = static_cast<int32_t>(std::floor(snap(x))), bottom = static_cast<int32_t>(std::floor(snap(y)));
    const int32_t right = static_cast<int32_t>(std::ceil(snap(x + w))), top = static_cast<int32_t>(std::ceil(snap(y + h)));
    int32_t* s = ctx->scissor;
    // The context keeps edges, not sizes. Only a changed rectangle reaches GL, and inverted edges
    // give a zero width or height rather than a negative one.
    if (left != s[0] || bottom != s[1] || right != s[2] || top != s[3]) {
        s[0] = left, s[1] = bottom, s[2] = right, s[3] = top;
        OGL_gl().Scissor(left, bottom, std::max(0, right - left), std::max(0, top - bottom));
    }
    // The test is switched on even when the rectangle was unchanged.
    OGL_enable_scissor();
}

void OGL_set_scissor(float x, float y, float w, float h) {
    const OGL_rect r = OGL_rect_to_window(OGL_current_context(), {x, y, x + w, y + h});
    OGL_apply_scissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
}

// The save records the current rectangle and on flag before anything changes; the caller passes it
// back to OGL_scissor_pop.
OGL_scissor_save& OGL_scissor_push(OGL_scissor_save& save, float x, float y, float w, float h) {
    OGL_context* ctx = OGL_current_context();
    save = {ctx->scissor[0], ctx->scissor[1], ctx->scissor[2], ctx->scissor[3], ctx->scissor_on};
    OGL_rect r = OGL_rect_to_window(ctx, {x, y, x + w, y + h});
    // With scissoring already on, the new rectangle is intersected with the old one in window
    // pixels, so a nested region never reaches outside its parent. With scissoring off, the
    // rectangle stands alone.
    if (ctx->scissor_on) {
        r.x1 = std::min(r.x1, static_cast<float>(ctx->scissor[2]));
        r.y1 = std::min(r.y1, static_cast<float>(ctx->scissor[3]));
        r.x0 = std::max(r.x0, static_cast<float>(ctx->scissor[0]));
        r.y0 = std::max(r.y0, static_cast<float>(ctx->scissor[1]));
    }
    OGL_apply_scissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    return save;
}

void OGL_scissor_pop(const OGL_scissor_save& s) {
    // A saved enabled state reapplies the old rectangle, which also re-enables the test. Otherwise
    // scissoring is switched off and the cached rectangle stays as it was.
    if (s.enabled)
        OGL_apply_scissor(static_cast<float>(s.left), static_cast<float>(s.bottom), static_cast<float>(s.right - s.left),
                          static_cast<float>(s.top - s.bottom));
    else
        OGL_disable_scissor();
}

void OGL_disable_scissor() {
    OGL_context* ctx = OGL_current_context();
    // The on flag mirrors GL_SCISSOR_TEST, so repeated calls cost nothing.
    if (!ctx->scissor_on) return;
    OGL_gl().Disable(GL_SCISSOR_TEST);
    ctx->scissor_on = false;
}

void OGL_enable_scissor() {
    OGL_context* ctx = OGL_current_context();
    if (ctx->scissor_on) return;
    OGL_gl().Enable(GL_SCISSOR_TEST);
    ctx->scissor_on = true;
}

// Only the context's record of bindings is cleared; no GL binding changes here.
void OGL_reset_texture_cache() {
    OGL_context* ctx = OGL_current_context();
    for (auto& row : ctx->texture_bindings)
        for (uint32_t& name : row) name = 0;
}

// Returns to a fixed starting state: the flags passed to OGL_set_state, no current program, and an
// empty texture-binding record.
void OGL_reset_2d_state() {
    OGL_set_state(1, 0, 1, 0, 1, 1);
    OGL_unbind_program();
    OGL_reset_texture_cache();
}
