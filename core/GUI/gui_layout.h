#pragma once
// Containers that size and place their children: rows and columns, the side
// packer and the fixed-size spacer. They only set their children's bounds; the
// layout pass descends into the children itself.
#include <string>
#include <unordered_map>
#include <vector>

#include "core/GUI/gui_widget.h"
#include "core/utils/UTL_messages.h"

// Alignment words: horizontal 0 left, 1 right, 2 centre, 3 fill; vertical 0 top,
// 1 bottom, 2 centre, 3 fill.
enum : int { gui_align_left = 0, gui_align_right = 1, gui_align_center = 2, gui_align_fill = 3 };
enum : int { gui_align_top = 0, gui_align_bottom = 1 };

class gui_row_col : public gui_widget {
public:
    gui_row_col(gui_widget* parent, int vertical, int proportional, int h_align, int v_align, const std::string& name);

    void debug_describe(std::string& out, int) override;
    void layout_children() override;
    void child_added(gui_widget* child) override { m_weights[child] = m_next_weight; }
    void child_removed(gui_widget* child) override { m_weights.erase(child); }
    void min_width(int& out) override;
    void min_height_for_width(int width, int& out) override;

    std::string m_name;
    int m_vertical;
    int m_h_align;
    int m_v_align;
    int m_proportional;
    int m_left_margin = 0, m_bottom_margin = 0, m_right_margin = 0, m_top_margin = 0;
    int m_spacing = 0;
    std::unordered_map<gui_widget*, float> m_weights;
    float m_next_weight = 0.0f;

private:
    // The children's weights divided by their sum, in child order (0 for a child
    // without one); answers whether the sum was non-zero.
    bool normalised_weights(std::vector<float>& out) const;
};

// Sides of a packer's child.
enum : int {
    gui_side_left = 0,
    gui_side_bottom = 1,
    gui_side_right = 2,
    gui_side_top = 3,
    gui_side_center = 4,
    gui_side_fill = 5
};

class gui_packer : public gui_widget {
public:
    gui_packer(const std::string& image, int preset, gui_widget* parent, const std::string& name);

    void debug_describe(std::string& out, int) override;
    void layout_children() override;
    void child_added(gui_widget*) override { m_sides.push_back(m_next_side); }
    void min_width(int& out) override;
    void min_height_for_width(int width, int& out) override;
    // The background image, when there is one, over the bounds.
    void draw(OGL_draw_list& dl, const gui_rect& bounds, const gui_rect& visible) override;

    std::vector<int> m_sides;
    std::string m_image;
    int m_preset;
    std::string m_name;
    int m_next_side = gui_side_fill;
    int m_h_spacing = 0, m_v_spacing = 0;

private:
    int side_of(size_t i) const { return i < m_sides.size() ? m_sides[i] : gui_side_fill; }
};

class gui_spacer : public gui_widget {
public:
    explicit gui_spacer(gui_widget* parent) : gui_widget(parent, 0) {}
    void min_width(int& out) override { out = m_width; }
    void min_height_for_width(int, int& out) override { out = m_height; }

    int m_width = 0, m_height = 0;
};

class gui_controls_provider;

// One child, laid out on the squisher's bounds while the provider's value for the
// squisher's id is non-zero and collapsed to nothing while it is zero.
class gui_squisher : public gui_widget, public UTL_listener {
public:
    gui_squisher(int id, gui_widget* parent, gui_controls_provider* provider);

    void debug_describe(std::string& out, int) override { out = "squishing widget"; }
    void layout_children() override;
    void min_width(int& out) override;
    void min_height_for_width(int width, int& out) override;
    void receive(int64_t message, int64_t parameter, UTL_broadcaster* sender) override;
    // Open while the value truncated to int is not 0, for sizes and layout alike.
    bool is_open();

    gui_controls_provider* m_provider;
};

// A pager: every child as large as the switcher, side by side, the one whose id is
// the provider's value for the switcher's id in view. An animated one slides to
// the page and can be swiped.
class gui_switcher : public gui_widget, public UTL_listener {
public:
    gui_switcher(int id, gui_controls_provider* provider, gui_widget* parent, bool animated);

    // The first child whose id is the provider's value; the child count when none is.
    int page_index();

    void layout_children() override;
    void min_width(int& out) override;
    void min_height_for_width(int width, int& out) override;
    void receive(int64_t message, int64_t parameter, UTL_broadcaster* sender) override;
    gui_event_result mouse_down(float x, float y, int pointer, int clicks) override;
    gui_event_result mouse_drag(float x, float y, int pointer) override;
    void mouse_up(float x, float y, int pointer) override;
    void mouse_cancel(int pointer) override;

    gui_controls_provider* m_provider;
    bool m_animated;
    float m_position = 0.0f;
    int m_dragging = 0;
    float m_last_drag_x = 0.0f;
    float m_last_drag_delta = 0.0f;
};

// One child (the last one added) on the whole of its bounds.
class gui_unary_container : public gui_widget {
public:
    gui_unary_container(int id, gui_widget* parent, int flags = 0) : gui_widget(id, parent, flags) {}
    explicit gui_unary_container(gui_widget* parent) : gui_widget(parent, 0) {}

    void layout_children() override;
    void min_width(int& out) override;
    void min_height_for_width(int width, int& out) override;
};

// The slot into which a child controller's root widget is put; the controller
// becomes its focused child, so the focus chain runs on into it.
class gui_wc_placeholder : public gui_unary_container {
public:
    using gui_unary_container::gui_unary_container;

    void debug_describe(std::string& out, int) override { out = "wc placeholder widget"; }
    gui_widget* find_by_id(int id) override { return id == m_id ? this : nullptr; }
    void child_added(gui_widget* child) override;
};

class gui_gesture_recognizer;

// Decides what a mouse catcher does with the pointer input over it.
class gui_mouse_catcher_provider {
public:
    virtual ~gui_mouse_catcher_provider() = default;
    virtual gui_event_result mouse_down(float x, float y, int pointer, int clicks) = 0;
    virtual gui_event_result mouse_drag(float x, float y, int pointer) = 0;
    virtual void mouse_up(float x, float y, int pointer) = 0;
    virtual void mouse_cancel(int pointer) = 0;
    virtual gui_event_result wheel(float, float, int /*clicks*/) { return gui_not_handled; }
    // Never called by the catcher.
    virtual gui_event_result spare() { return gui_not_handled; }
    virtual bool allows_gesture(gui_gesture_recognizer*) { return true; }
};

// Swallows every click, drag and wheel notch and lets no gesture start beneath.
class gui_mouse_catcher_provider_perpetual_denier : public gui_mouse_catcher_provider {
public:
    gui_event_result mouse_down(float, float, int, int) override { return gui_handled; }
    gui_event_result mouse_drag(float, float, int) override { return gui_handled; }
    void mouse_up(float, float, int) override {}
    void mouse_cancel(int) override {}
    gui_event_result wheel(float, float, int) override { return gui_handled; }
    gui_event_result spare() override { return gui_handled; }
    bool allows_gesture(gui_gesture_recognizer*) override { return false; }
};

class gui_mouse_catcher : public gui_widget {
public:
    gui_mouse_catcher(int id, gui_widget* parent, gui_mouse_catcher_provider* provider)
        : gui_widget(id, parent, 0), m_provider(provider) {}

    gui_event_result mouse_down(float x, float y, int pointer, int clicks) override;
    gui_event_result mouse_drag(float x, float y, int pointer) override;
    void mouse_up(float x, float y, int pointer) override;
    void mouse_cancel(int pointer) override;
    gui_event_result wheel(float x, float y, int clicks) override;
    gui_event_result cursor_at(float x, float y, int& cursor) override;
    bool allows_gesture(gui_gesture_recognizer* g) override { return m_provider ? m_provider->allows_gesture(g) : true; }
    void layout_children() override;
    void min_width(int& out) override;
    void min_height_for_width(int width, int& out) override;

    gui_mouse_catcher_provider* m_provider;
};

// A focus group: one child, taking the focus itself while enabled and not empty.
class gui_focus_subgroup : public gui_unary_container {
public:
    gui_focus_subgroup(int id, gui_widget* parent, const std::string& focus_image, int enabled)
        : gui_unary_container(id, parent, gui_flag_no_child_focus_order),
          m_focus_image_name(focus_image),
          m_enabled(enabled) {}

    bool accepts_focus() override { return m_enabled && !m_children.empty(); }
    // Arrow keys (codes 1 to 4) move the focus among the widgets inside; key 11
    // enters the group, keys 11, 12 and 16 leave it (on release).
    bool key_down(int key, int flags) override;
    // The focus image around the bounds while the group itself holds the focus.
    void draw(OGL_draw_list& dl, const gui_rect& bounds, const gui_rect& visible) override;

    std::string m_focus_image_name;
    int m_enabled;
};

class kestrion_window;

// The layer of the desktop's front-most floating window whose offscreen window is
// the given one, or -1 without one; the desktop installs it. Unset: -1.
using gui_barrier_layer_fn = int (*)(gui_widget* desktop, kestrion_window* window);
extern gui_barrier_layer_fn gui_barrier_offscreen_layer;

// The dimming layer below the top modal window: input never passes through it.
class gui_barrier_widget : public gui_widget {
public:
    explicit gui_barrier_widget(gui_widget* desktop) : gui_widget(desktop, 0), m_desktop(desktop) {}

    gui_event_result mouse_down(float, float, int, int) override { return gui_handled; }
    gui_event_result wheel(float, float, int) override { return gui_handled; }
    bool key_char(int, int, int) override { return true; }
    gui_event_result help_text(float, float, std::string& out) override {
        out.clear();
        return gui_handled;
    }
    gui_event_result cursor_at(float, float, int& cursor) override {
        cursor = 0;
        return gui_handled;
    }
    // Black at the barrier's alpha over its bounds, unless a window above layer 2
    // is being drawn off screen for the main window.
    void draw(OGL_draw_list& dl, const gui_rect& bounds, const gui_rect& visible) override;

    gui_widget* m_desktop;
    float m_alpha = 0.75f;
};

// Something the automation harness can ask whether its transition has finished.
class gui_transition_container : public gui_widget {
public:
    explicit gui_transition_container(gui_widget* parent) : gui_widget(parent, 0) {}
    bool is_done() const;

    int m_running = 0;
    float m_end_time = 0.0f;  // seconds of application time
};
