#pragma once
// The drawing traversal: the root controller's widget tree drawn back to front into
// the toolkit's one draw list, each widget clipped, decorated, then its children
// (index 0 last, on top), a child optionally drawn into a frame buffer and
// composited by its parent. Main thread only, GL context current.
#include <cstdint>

#include "core/ui/gui_rect.h"

class OGL_draw_list;
class OGL_render_target;
class gui_widget;

// The pooled frame buffers that compositing mode 2 borrows for one child; they
// start as the frame-buffer library's (tests put their own in). When none can be
// had a mode-2 child is drawn plainly.
struct gui_draw_hooks {
    OGL_render_target* (*fbo_get)(int width, int height, int key) = nullptr;
    void (*fbo_release)(OGL_render_target* target) = nullptr;
};
gui_draw_hooks& gui_get_draw_hooks();
// The hooks as the program starts with them.
gui_draw_hooks gui_default_draw_hooks();

void gui_draw_frame(const gui_rect& window, const gui_rect& rect);
void gui_draw_all(gui_widget* root, const gui_rect& window);
void gui_draw_widget(OGL_draw_list& dl, gui_widget* w, float alpha, const gui_rect& clip, const gui_rect& scissor);
// saved: x, y, width, height.
void gui_restore_viewport(const int32_t* saved);
