#pragma once
// Clickable controls: a face drawn from a vertical strip of image cells, one cell
// and one label per visual state, and a click that each subclass turns into an
// action through its provider. Buttons never hold the values they show: they ask
// their provider by id whenever they draw, measure or are clicked.
#include <string>

#include "core/GUI/gui_gesture.h"
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_text_styles.h"
#include "core/GUI/gui_widget.h"
#include "core/utils/UTL_messages.h"

// Visual states, in the order the cell and label tables are indexed.
enum : int {
    gui_button_normal = 0,
    gui_button_pressed = 1,
    gui_button_hovered = 2,
    gui_button_checked = 3,
    gui_button_checked_pressed = 4,
    gui_button_disabled = 5,
    gui_button_disabled_checked = 6,
};
inline constexpr int gui_button_state_count = 7;

// An image's size in layout pixels (its texture's size over its entry's scale,
// truncated). A missing image raises the fatal missing-resource alert and measures
// 0 x 0; an empty name is not looked up and measures 0 x 0.
void gui_control_image_size(const std::string& name, int& width, int& height);

class gui_basic_button : public gui_widget {
public:
    gui_basic_button(int id, gui_widget* parent, const std::string& image, const std::string& focus_image, int cells,
                     bool stretch, const gui_text_style& style, int fit, bool check_layout, bool hover_enabled);

    virtual std::string image_name() { return m_image; }
    virtual bool is_enabled() = 0;
    virtual bool is_checked() = 0;
    virtual void pressed() {}
    virtual void released() {}
    virtual void click() = 0;
    virtual gui_rect image_rect();
    virtual gui_rect overlay_rect();
    virtual gui_rect face_rect();
    virtual gui_rect hit_rect();
    virtual void draw_focus(OGL_draw_list& dl);

    int visual_state();

    void set_all_labels(const std::string& text);
    void set_state_label(int state, const std::string& text, int color);
    void set_all_labels_and_color(const std::string& text, int color);
    void set_all_cells(int cell);
    void set_overlay_image(const std::string& name, int cells, int cell, int color);
    void invalidate_min_sizes() { gui_invalidate(this, gui_dirty_min_width | gui_dirty_min_height); }

    void get_text(std::string& out) override;
    void debug_describe(std::string& out, int) override;
    void draw(OGL_draw_list& dl, const gui_rect& bounds, const gui_rect& visible) override;
    gui_event_result mouse_down(float x, float y, int pointer, int clicks) override;
    gui_event_result mouse_drag(float x, float y, int pointer) override;
    void mouse_up(float x, float y, int pointer) override;
    void mouse_cancel(int pointer) override;
    bool is_hovered() override;
    gui_event_result cursor_at(float x, float y, int& cursor) override;
    bool allows_gesture(gui_gesture_recognizer* g) override;
    void min_width(int& out) override;
    void min_height_for_width(int width, int& out) override;

    bool m_pressed = false;
    int m_state_cells[gui_button_state_count] = {};
    std::string m_labels[gui_button_state_count];
    gui_text_style m_styles[gui_button_state_count];
    int m_overlay_cells[gui_button_state_count] = {};
    int m_overlay_colors[gui_button_state_count] = {56, 56, 56, 56, 56, 56, 56};
    bool m_hover_enabled = false;
    std::string m_image;
    std::string m_overlay_image;
    int m_cells = 0;
    int m_overlay_cell_count = 0;
    bool m_stretch = false;
    bool m_label_wrap = false;
    int m_label_gap = 0;
    int m_min_width_floor = 0;
    int m_label_inset = 0;
    gui_swipe_drag_gesture_detector m_swipe;
    int m_fit = 0;
    int m_label_align = 1;
    bool m_check_layout = false;
};

class gui_action_button : public gui_basic_button {
public:
    gui_action_button(gui_widget* parent, const std::string& image, const std::string& focus_image, int id,
                      bool has_disabled_cell, bool stretch, gui_command_provider* commands,
                      const gui_text_style& style, int fit, bool has_hover_cell);

    bool is_enabled() override;
    bool is_checked() override { return false; }
    void click() override;

    gui_command_provider* m_commands = nullptr;
};

// An action button whose every label is the text its provider gives for its id.
class gui_action_button_dynamic_text : public gui_action_button, public UTL_listener {
public:
    gui_action_button_dynamic_text(gui_widget* parent, const std::string& image, const std::string& focus_image,
                                   int id, bool has_disabled_cell, bool stretch, gui_command_provider* commands,
                                   const gui_text_style& style, int fit, bool has_hover_cell,
                                   gui_text_provider* texts);

    void fetch_text();
    void receive(int64_t message, int64_t parameter, UTL_broadcaster* sender) override;
    void get_text(std::string& out) override;
    void draw(OGL_draw_list& dl, const gui_rect& bounds, const gui_rect& visible) override;
    void min_width(int& out) override;

    gui_text_provider* m_texts = nullptr;
};

// Flips its provider's value between 0 and 1: check boxes.
class gui_toggle_button : public gui_basic_button {
public:
    gui_toggle_button(gui_widget* parent, const std::string& image, const std::string& focus_image, int id,
                      bool has_disabled_cells, bool stretch, gui_controls_provider* controls,
                      const gui_text_style& style);

    bool is_enabled() override;
    bool is_checked() override;
    void click() override;
    void draw_focus(OGL_draw_list& dl) override;

    gui_controls_provider* m_controls = nullptr;
};

// Selects its id within its group.
class gui_radio_button : public gui_basic_button {
public:
    gui_radio_button(gui_widget* parent, const std::string& image, const std::string& focus_image, int group, int id,
                     bool stretch, gui_radio_button_provider* radios, const gui_text_style& style,
                     bool has_disabled_cells, bool has_hover_cell);

    bool is_enabled() override;
    bool is_checked() override;
    void click() override;
    void draw_focus(OGL_draw_list& dl) override;

    int m_group = 0;
    gui_radio_button_provider* m_radios = nullptr;
};
