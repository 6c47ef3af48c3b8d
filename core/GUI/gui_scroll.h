#pragma once
// Scroll areas: an outer controller widget that the layout sees, an inner
// scroller that moves one content widget by a scroll position, and two
// scrollbars that read and set that position through the scroller's provider
// side. Coordinates are window pixels, y up; the scroll position is how far the
// content moved left (x) and up (y), (0, 0) showing its top-left corner.
#include <string>
#include <vector>

#include "core/GUI/gui_widget.h"

// The image names of scroll bars, splitters and the focus ring, by index.
struct gui_skin {
    enum : int {
        scroll_button_v = 0,
        scroll_button_h = 1,
        scrollbar_v = 2,
        scrollbar_h = 3,
        scrollbar_thumb_v = 4,
        scrollbar_thumb_h = 5,
        scrollbar_corner = 6,
        count = 11
    };
    const char* names[count];
    const char* operator[](int i) const { return names[i]; }
    // The focus ring of buttons, check boxes, sliders and focus groups, never a scaled variant.
    std::string focus_image_name() const;
};
extern const gui_skin gui_default_skin;

// A widget that places each child at a rect of its own choosing.
class gui_container : public gui_widget {
public:
    using gui_widget::gui_widget;
    virtual void content_rect(const gui_rect& viewport, int child, gui_rect& out) = 0;
    // Each child i at content_rect(bounds, i).
    void layout_children() override;
};

// What a scrollbar asks about the axis it shows: 0 horizontal, 1 vertical. The
// bar's position grows from the left and from the bottom.
class gui_scrollbar_provider {
public:
    virtual float view_len(int axis) = 0;
    virtual float clamp_pos(int axis) = 0;
    virtual void set_pos(int axis, float p) = 0;
    virtual float range(int axis) = 0;

protected:
    ~gui_scrollbar_provider() = default;
};

// Hears the scroller's position changes; not owned by it.
class gui_scroll_listener {
public:
    virtual void wheel_scrolled(float x, float y) = 0;
    virtual void position_set(float x, float y) = 0;

protected:
    ~gui_scroll_listener() = default;
};

class gui_scroll_controller;

class gui_scroller : public gui_container, public gui_scrollbar_provider {
public:
    gui_scroller(const std::string& background_image, int image_preset, int horizontal, int vertical,
                 gui_scroll_controller* controller, gui_widget* parent);
    ~gui_scroller() override;

    void set_id(int id) override;
    void scroll_by(float dx, float dy) override;
    void scroll_to(float x, float y) override;
    bool scroll_rect_into_view(const gui_rect& r, float margin_fraction) override;
    void draw(OGL_draw_list& dl, const gui_rect& bounds, const gui_rect& visible) override;
    gui_event_result wheel(float x, float y, int clicks) override;
    void min_width(int& out) override;
    void min_height_for_width(int width, int& out) override;
    void content_rect(const gui_rect& viewport, int child, gui_rect& out) override;

    float view_len(int axis) override;
    float clamp_pos(int axis) override;
    void set_pos(int axis, float p) override;
    float range(int axis) override;

    // Scrolls the focused widget into view once per focus change.
    void follow_focus();

    float m_scroll_x = 0, m_scroll_y = 0;
    int m_horizontal = 0, m_vertical = 0;
    std::string m_background_image;
    int m_image_preset = 2;
    gui_scroll_controller* m_scroll_controller = nullptr;
    const gui_widget* m_last_followed = nullptr;  // only compared
    std::vector<gui_scroll_listener*> m_scroll_listeners;

private:
    // The extent of child i against the view; false without that child.
    bool content_extent(const gui_rect& view, int child, float& w, float& h);
    void mark_for_layout() { gui_invalidate(this, gui_dirty_layout); }
};

// The four numbers along a bar's axis.
struct gui_scrollbar_geometry {
    int track_start = 0, thumb_start = 0, thumb_end = 0, track_end = 0;
};

class gui_scrollbar : public gui_widget {
public:
    gui_scrollbar(int vertical, gui_scrollbar_provider* provider, int axis, gui_widget* parent, const gui_skin* skin);

    // False when the axis has no range: nothing to draw and no thumb.
    bool geometry(gui_scrollbar_geometry& out);
    // The part a press at c (along the bar) falls on: 0 to 4.
    int part_at(float c, const gui_scrollbar_geometry& g) const;

    void draw(OGL_draw_list& dl, const gui_rect& bounds, const gui_rect& visible) override;
    gui_event_result mouse_down(float x, float y, int pointer, int clicks) override;
    gui_event_result mouse_drag(float x, float y, int pointer) override;
    void mouse_up(float, float, int) override { m_pressed_part = -1; }
    void mouse_cancel(int) override { m_pressed_part = -1; }
    gui_event_result cursor_at(float x, float y, int& cursor) override;
    void min_width(int& out) override;
    void min_height_for_width(int width, int& out) override;

    int m_pressed_part = -1;
    float m_last_coord = 0;
    gui_scrollbar_provider* m_provider;
    const gui_skin* m_skin;
    int m_axis;
    int m_vertical;
    int m_thickness = 0;
    float m_end_inset = 0;
    int m_min_thumb = 0;
    int m_thumb_step = 0;

private:
    float along(float x, float y) const { return m_vertical ? y : x; }
    void draw_vertical_thumb(int left, int right, int start, int length);
};

class gui_scroll_controller : public gui_container {
public:
    // Both flags 0 enable both directions. The skin is not owned and must outlive it.
    gui_scroll_controller(int horizontal, int vertical, const std::string& background_image, gui_widget* parent,
                          const gui_skin* skin);
    ~gui_scroll_controller() override;

    void draw(OGL_draw_list& dl, const gui_rect& bounds, const gui_rect& visible) override;
    void min_width(int& out) override;
    void min_height_for_width(int width, int& out) override;
    void content_rect(const gui_rect& viewport, int child, gui_rect& out) override;

    gui_scroller* scroller() const { return m_scroller; }
    gui_scrollbar* horizontal_bar() const;
    gui_scrollbar* vertical_bar() const;

    gui_scroller* m_scroller = nullptr;
    const gui_skin* m_skin;
    int m_horizontal;
    int m_vertical;
};
