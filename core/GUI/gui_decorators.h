#pragma once
// The focus frame and ring, and the decorators the layout builder hangs on widgets:
// solid and rounded backgrounds drawn under a widget, a focus ring drawn over it.
#include <cstdint>
#include <string>

#include "core/GUI/gui_widget.h"

// The whole image stretched around rect grown by outset (below 1: 2) on every side,
// kept inside the union of all windows; an empty name draws nothing.
void gui_draw_focus_frame(OGL_draw_list& dl, const gui_rect& rect, const std::string& image, int outset = 2);
// The focus frame around w's bounds, only while w is the end of the focus chain.
void gui_draw_focus_ring(OGL_draw_list& dl, gui_widget* w, const std::string& image);
// Four triangle-strip vertices over rect (left-bottom, left-top, right-bottom,
// right-top) with texture coordinates from (0, 0) to (u, v); the caller has set the
// colour and the texture.
void gui_push_rect_strip(OGL_draw_list& dl, const gui_rect& rect, float u, float v);

class gui_decorator_solid_bkgnd : public gui_decorator {
public:
    gui_decorator_solid_bkgnd(gui_widget* owner, float alpha, int32_t color)
        : gui_decorator(owner), m_alpha(alpha), m_color(color) {}
    void draw_under(OGL_draw_list& dl, float alpha, const gui_rect& fill, const gui_rect& bounds) override;
    void draw_over(OGL_draw_list&) override {}

    float m_alpha;
    int32_t m_color;
};

class gui_decorator_rounded_solid_bkgnd : public gui_decorator {
public:
    gui_decorator_rounded_solid_bkgnd(gui_widget* owner, int radius, int32_t color, float alpha)
        : gui_decorator(owner), m_radius(radius), m_color(color), m_alpha(alpha) {}
    void draw_under(OGL_draw_list& dl, float alpha, const gui_rect& fill, const gui_rect& bounds) override;
    void draw_over(OGL_draw_list&) override {}
    // The corner radius used for a widget of these bounds.
    int radius_for(const gui_rect& bounds) const;

    int m_radius;
    int32_t m_color;
    float m_alpha;
};

class gui_decorator_focus_ring : public gui_decorator {
public:
    gui_decorator_focus_ring(gui_widget* owner, std::string image, int inset)
        : gui_decorator(owner), m_image(std::move(image)), m_inset(inset) {}
    void draw_under(OGL_draw_list&, float, const gui_rect&, const gui_rect&) override {}
    // Inset 0: the ring while the owner holds the focus; otherwise always a frame
    // grown by the inset.
    void draw_over(OGL_draw_list& dl) override;

    std::string m_image;
    int m_inset;
};
