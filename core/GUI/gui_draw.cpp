/*
 * Draws the root controller's widget tree into the main draw list. Each visible widget sets its
 * scissor, draws its decorators' under layer, itself, then its children from the last index down
 * to 0, then the decorators' over layer, and leaves the caller's scissor set. A parent flagged for
 * child draw modes chooses per child: 1 plain, 4 plain between before and after hooks, 2 into a
 * frame buffer borrowed through the hooks, 3 into a target the parent supplies; 2 and 3 are then
 * composited by the parent. Any other mode draws nothing.
 */
#include "core/GUI/gui_draw.h"

#include <GL/gl.h>

#include <algorithm>

#include "core/GUI/gui_fbo_library.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_render_target.h"
#include "core/OGL/OGL_transform.h"
#include "core/ui/MACIBM_screen.h"

gui_draw_hooks gui_default_draw_hooks() {
    gui_draw_hooks h;
    h.fbo_get = gui_fbo_library_get;
    h.fbo_release = gui_fbo_library_release;
    return h;
}

gui_draw_hooks& gui_get_draw_hooks() {
    // Filled from the defaults on first use; tests overwrite the fields.
    static gui_draw_hooks h = gui_default_draw_hooks();
    return h;
}

namespace {
// Negative sizes count as 0.
float width_of(const gui_rect& r) { return static_cast<float>(std::max(0, r.right - r.left)); }
float height_of(const gui_rect& r) { return static_cast<float>(std::max(0, r.top - r.bottom)); }

void set_scissor(OGL_draw_list& dl, const gui_rect& s) {
    dl.set_scissor(static_cast<float>(s.left), static_cast<float>(s.bottom), width_of(s), height_of(s));
}

// Draws the child into a frame buffer at the UI scale and lets the parent composite
// the picture. False, with nothing drawn, when there is no target to draw into.
bool composite_child(OGL_draw_list& dl, gui_widget* w, int index, gui_widget* child, int mode,
                     OGL_render_target* target, const gui_rect& child_rect, float alpha, const gui_rect& visible,
                     const gui_rect& s) {
    // Buffer size in pixels: a child 100 units wide at UI scale 1.5 gets 150; fractions are
    // truncated, so 0.5 units at scale 1 gives 0.
    const float scale = MACIBM_ui_scale();
    const int width = static_cast<int>(static_cast<float>(child_rect.right - child_rect.left) * scale);
    const int height = static_cast<int>(static_cast<float>(child_rect.top - child_rect.bottom) * scale);
    // A buffer without pixels cannot be made complete, and its picture would be empty.
    if (width < 1 || height < 1) return true;
    const gui_draw_hooks& hooks = gui_get_draw_hooks();
    // Mode 3 keeps the target the parent handed over from child_draw_mode.
    if (mode == 2) target = hooks.fbo_get ? hooks.fbo_get(width, height, 3) : nullptr;
    if (!target) return false;
    // Commands still queued belong to the window's target and must be sent before the target
    // changes.
    dl.flush();
    target->set_size(width, height, 1);
    OGL_push_blend();
    OGL_set_blend(1);
    OGL_context* ctx = OGL_current_context();
    int32_t saved[4];
    std::copy(ctx->viewport, ctx->viewport + 4, saved);
    OGL_push_render_target(target, 0, 0);
    OGL_set_depth(ctx, 0, 0);
    OGL_gl_table& gl = OGL_gl();
    gl.ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    OGL_disable_scissor();
    // The scissor is off so the whole buffer clears to transparent, not just the old scissor rect.
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    OGL_viewport(0, 0, width, height);
    glProjPushMatrix();
    // Maps the child's own rect onto the whole buffer, so the child draws at its usual
    // coordinates.
    OGL_ortho(static_cast<float>(child_rect.left), static_cast<float>(child_rect.right),
              static_cast<float>(child_rect.bottom), static_cast<float>(child_rect.top), -1.0f, 1.0f);
    dl.reset_state();
    // The list's cached scissor belonged to the window; the target starts without one.
    dl.scissor_state = -1;
    set_scissor(dl, s);
    gui_draw_widget(dl, child, alpha, visible, s);
    dl.flush();
    glProjPopMatrix();
    OGL_pop_render_target(target);
    OGL_pop_blend();
    gui_restore_viewport(saved);
    // The draw list's scissor cache is bypassed here and marked unknown on the next line, so the
    // next set_scissor is not skipped.
    OGL_set_scissor(static_cast<float>(s.left), static_cast<float>(s.bottom), width_of(s), height_of(s));
    dl.scissor_state = -1;
    // The whole texture, uv 0 to 1, is placed over the child's rect.
    w->composite_child_fbo(index, child, target, gui_rect{0, 0, 1, 1}, child_rect);
    // Only a borrowed buffer goes back; a mode-3 target stays the parent's.
    if (mode == 2 && hooks.fbo_release) hooks.fbo_release(target);
    dl.reset_state();
    return true;
}
}  // namespace

void gui_restore_viewport(const int32_t* saved) { OGL_viewport(saved[0], saved[1], saved[2], saved[3]); }

void gui_draw_widget(OGL_draw_list& dl, gui_widget* w, float alpha, const gui_rect& clip, const gui_rect& scissor) {
    // An invisible widget returns without touching the scissor.
    if (!w || w->m_visibility <= 0.0f) return;
    const gui_rect visible = gui_rect_intersect(w->m_bounds, clip);
    if (!gui_rect_empty(visible)) {
        // With the clip flag the widget and all its children are cut to its bounds.
        const gui_rect s = (w->m_flags & gui_flag_clip) ? gui_rect_intersect(scissor, w->m_bounds) : scissor;
        set_scissor(dl, s);
        // Alpha multiplies down the tree: 0.5 under a parent drawn at 0.5 draws at 0.25.
        const float a = alpha * w->m_visibility;
        for (gui_decorator* d : w->m_decorators) d->draw_under(dl, a, w->m_bounds, visible);
        w->draw(dl, w->m_bounds, visible);
        // A child may remove itself or a sibling while drawing; the index is checked each time.
        for (int i = static_cast<int>(w->m_children.size()) - 1; i >= 0; --i) {
            if (i >= static_cast<int>(w->m_children.size())) continue;
            gui_widget* child = w->m_children[static_cast<size_t>(i)];
            gui_rect child_rect = child->m_bounds;
            OGL_render_target* target = nullptr;
            // child_draw_mode may change child_rect and set target; without the flag every child
            // is plain.
            int mode = (w->m_flags & gui_flag_child_draw_mode) ? w->child_draw_mode(i, child, child_rect, target) : 1;
            // With every pooled frame buffer lent out the child is still shown, drawn plainly.
            if ((mode == 2 || mode == 3) && !composite_child(dl, w, i, child, mode, target, child_rect, a, visible, s))
                mode = mode == 2 ? 1 : 0;
            // Modes 2 and 3 that composited, and mode 0, skip the plain draw.
            if (mode == 1 || mode == 4) {
                if (mode == 4) w->before_child_draw(dl, i, child, child_rect);
                gui_draw_widget(dl, child, a, visible, s);
                if (mode == 4) w->after_child_draw(dl, i, child, child_rect);
                if (w->m_flags & gui_flag_flush_text) dl.flush_text();
            }
        }
        for (gui_decorator* d : w->m_decorators) d->draw_over(dl);
    }
    // Runs even when nothing was visible, so the caller's scissor is back in every case.
    set_scissor(dl, scissor);
}

void gui_draw_all(gui_widget* root, const gui_rect& window) {
    OGL_draw_list& dl = OGL_main_draw_list();
    dl.context = OGL_current_context();
    dl.reset_state();
    if (root) {
        gui_draw_widget(dl, root, 1.0f, window, window);
        dl.clear_scissor();
    }
    dl.clear_scissor();
    dl.flush();
}

void gui_draw_frame(const gui_rect& window, const gui_rect& /*rect*/) {
    gui_widget_controller* c = gui_get_root_controller();
    if (!c) return;
    // The controller clears the background before the tree draws over it; the second rect is
    // ignored.
    c->clear_background(window);
    gui_draw_all(c->m_root_widget, window);
}
