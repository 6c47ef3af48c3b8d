/*
 * Draws the keyboard-focus decoration and widget backgrounds into an OGL_draw_list. The focus
 * frame grows a rect, clips it to the union of all windows and hands it to the nine-slice drawer,
 * and the ring is that frame shown only for the focused leaf. The background decorators either
 * push one flat-coloured rect strip or ask the draw list for a rounded rect whose radius is capped
 * by the widget's size.
 */
#include "core/GUI/gui_decorators.h"

#include <GL/gl.h>

#include <algorithm>

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_nine_slice.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/TEX/tman.h"
#include "core/ui/window_mgr.h"

void gui_draw_focus_frame(OGL_draw_list& dl, const gui_rect& rect, const std::string& image, int outset) {
    if (image.empty()) return;
    if (outset < 1) outset = 2;
    // Without any window there is nothing to keep the frame inside.
    gui_rect all{rect.left - outset, rect.bottom - outset, rect.right + outset, rect.top + outset};
    WMG_all_bounds(all);
    gui_nine_slice_request r;
    // Each edge is clamped separately: with rect.left 0, outset 2 and all.left 0, x0 becomes 0, so
    // a widget on the screen's edge loses only that side of the frame.
    r.x0 = std::max(rect.left - outset, all.left);
    r.y0 = std::max(rect.bottom - outset, all.bottom);
    r.x1 = std::min(rect.right + outset, all.right);
    r.y1 = std::min(rect.top + outset, all.top);
    gui_draw_nine_slice_into(dl, image, r, 56, 1.0f);
}

void gui_draw_focus_ring(OGL_draw_list& dl, gui_widget* w, const std::string& image) {
    if (w && gui_is_focused_leaf(w)) gui_draw_focus_frame(dl, w->m_bounds, image, 2);
}

void gui_push_rect_strip(OGL_draw_list& dl, const gui_rect& rect, float u, float v) {
    float* out = nullptr;
    dl.reserve_vertices(GL_TRIANGLE_STRIP, 4, &out);
    const float l = static_cast<float>(rect.left), b = static_cast<float>(rect.bottom);
    const float r = static_cast<float>(rect.right), t = static_cast<float>(rect.top);
    const float strip[16] = {l, b, 0, 0, l, t, 0, v, r, b, u, 0, r, t, u, v};
    std::copy(strip, strip + 16, out);
}

void gui_decorator_solid_bkgnd::draw_under(OGL_draw_list& dl, float alpha, const gui_rect& fill, const gui_rect&) {
    dl.set_color(m_color, m_alpha * alpha);
    // Slot 1 of the texture cache is bound and all four texture coordinates are 0, so the whole
    // fill samples one texel tinted by the colour set above.
    dl.set_texture(tman::cached_textures[1]);
    gui_push_rect_strip(dl, fill, 0.0f, 0.0f);
}

int gui_decorator_rounded_solid_bkgnd::radius_for(const gui_rect& bounds) const {
    if (m_radius < 0) return 0;
    const int longest = std::max(bounds.right - bounds.left, bounds.top - bounds.bottom);
    // Capped at half the longer side: a 100 by 40 widget allows at most 50, so a radius of 80
    // becomes 50; a negative radius gives square corners.
    return std::min(m_radius, static_cast<int>(static_cast<float>(longest) * 0.5f));
}

void gui_decorator_rounded_solid_bkgnd::draw_under(OGL_draw_list& dl, float alpha, const gui_rect& fill,
                                                   const gui_rect& bounds) {
    dl.fill_round_rect(fill, radius_for(bounds), m_color, m_alpha * alpha);
}

void gui_decorator_focus_ring::draw_over(OGL_draw_list& dl) {
    if (m_inset == 0) gui_draw_focus_ring(dl, m_owner, m_image);
    else gui_draw_focus_frame(dl, m_owner->m_bounds, m_image, m_inset);
}
