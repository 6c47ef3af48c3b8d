#pragma once
// A thumb dragged along a track sets a provider's value; the bar meter shows one.
// Neither holds the value: both ask their controls provider under their id.
#include <cstdint>
#include <string>
#include <vector>

#include "core/GUI/gui_gesture.h"
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_widget.h"

// The image sizes in logical pixels (texture size over the entry's scale, truncated).
// A missing image raises the fatal alert and measures 0 x 0.
void gui_slider_image_size(const std::string& name, int& width, int& height);
// What the slider and bar meter measure their images with; tests put their own.
using gui_slider_size_fn = void (*)(const std::string& name, int& width, int& height);
extern gui_slider_size_fn gui_slider_sizer;

// [a0, a1] onto [b0, b1], clamped between b0 and b1; the middle when a0 = a1.
float gui_slider_map(float v, float a0, float a1, float b0, float b1);

// The x of each tick over a track, or none when the step or the track's width does
// not allow at least three steps of ten pixels each, or when the ticks would
// outnumber the track's pixels.
std::vector<int> gui_slider_tick_xs(float min, float max, float step, const gui_rect& track);

// One line segment as a quad of four vertices (x, y, r, g, b, a, s, t) and six
// indices offset by base, half-width w across the segment, both ends in rgba.
void gui_slider_line_quad(float ax, float ay, float bx, float by, float w, const float rgba[4], uint32_t base,
                          float* vertices, uint32_t* indices);

// Whether v lies within 1 % of min (relative difference; absolute when either is
// 0): the fill is not drawn then.
bool gui_slider_near_min(float v, float min);

// Draws the tick lines at xs from bottom to top through the shared stream batch.
void gui_slider_draw_ticks(OGL_draw_list& dl, const std::vector<int>& xs, float bottom, float top);

class gui_slider : public gui_widget {
public:
    gui_slider(int id, gui_controls_provider* provider, const std::string& thumb, const std::string& track,
               const std::string& highlighted_track, const std::string& fill, const std::string& highlighted_fill,
               const std::string& focus_image, bool vertical, float minimum_length, float overhang,
               bool swipe_enabled, gui_widget* parent, bool owns_provider);
    ~gui_slider() override;

    void track_rect(gui_rect& out);
    void thumb_rect(gui_rect& out);
    void set_value_at(float x, float y);

    gui_event_result mouse_down(float x, float y, int pointer, int clicks) override;
    gui_event_result mouse_drag(float x, float y, int pointer) override;
    void mouse_up(float x, float y, int pointer) override;
    void mouse_cancel(int pointer) override;
    gui_event_result cursor_at(float x, float y, int& cursor) override;
    bool allows_gesture(gui_gesture_recognizer* g) override;
    void min_width(int& out) override;
    void min_height_for_width(int width, int& out) override;
    // Ticks, track, fill up to the thumb's middle, thumb, and the focus image
    // around the thumb while the slider holds the focus.
    void draw(OGL_draw_list& dl, const gui_rect& bounds, const gui_rect& visible) override;
    // Hovered, dragged or holding the focus: the highlighted images are used.
    bool is_highlighted();

    // The gesture rule on a recogniser's kind and direction bits, for one that is
    // not the slider's own.
    bool allows_gesture_kind(int kind, int direction_bits) const;

    std::string m_thumb_image;
    std::string m_track_image;
    std::string m_highlighted_fill_image;
    std::string m_highlighted_track_image;
    std::string m_fill_image;
    bool m_vertical = false;
    bool m_dragging = false;
    bool m_swipe_enabled = true;
    gui_controls_provider* m_provider = nullptr;
    float m_minimum_length = 0;
    bool m_owns_provider = false;
    float m_grab_offset = 0;
    float m_overhang = 0;
    gui_swipe_drag_gesture_detector m_swipe;

private:
    struct sizes {
        int tw, th, kw, kh;
        float ch;
    };
    sizes measure();
    void range(float& min, float& max) { m_provider->get_range(m_id, min, max); }
};

class gui_graph_slider : public gui_widget {
public:
    gui_graph_slider(int id, gui_controls_provider* provider, const std::string& background, const std::string& bar,
                     gui_widget* parent, gui_controls_provider* centring);

    // The bar's horizontal extent over the draw rectangle, with bw the bar image's width.
    void bar_extent(const gui_rect& r, int bw, float& x0, float& x1);

    void min_width(int& out) override;
    void min_height_for_width(int width, int& out) override;
    // The background over the bounds, the bar over its extent.
    void draw(OGL_draw_list& dl, const gui_rect& bounds, const gui_rect& visible) override;

    gui_controls_provider* m_provider = nullptr;
    gui_controls_provider* m_centring = nullptr;
    std::string m_background_image;
    std::string m_bar_image;
};
