#pragma once
// The one way widget trees are made: begin a container, add leaves into it, end it,
// and hand the finished tree to its controller. Sizes are design pixels times the
// builder's UI scale; image names are resolved for that scale. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "core/GUI/gui_scroll.h"
#include "core/GUI/gui_widget.h"

class abstract_2_way_binding_provider;
class gui_command_provider;
class gui_controls_provider;
class gui_spacer;
class gui_radio_button_provider;
class gui_text;
class gui_text_provider;
class gui_mouse_catcher_provider;
class gui_packer;
class gui_row_col;
class gui_widget_controller;


class gui_layout_builder {
public:
    gui_layout_builder(gui_widget_controller* owner, const gui_skin* skin, float ui_scale);
    // Installer builders are handed out and deleted through this base.
    virtual ~gui_layout_builder() = default;

    std::string scaled_image_name(const std::string& name) const;
    void push_container(gui_widget* w);
    gui_widget* current() const { return m_open.empty() ? nullptr : m_open.back(); }

    // Containers.
    gui_widget* begin_column(int h_align, int v_align, const std::string& name);
    void begin_row(int h_align, int v_align, const std::string& name);
    void begin_row_with_margins(int h_align, int v_align, int left, int bottom, int right, int top, int spacing,
                                const std::string& name);
    gui_widget* begin_row_plain(int h_align, int v_align, const std::string& name);
    gui_widget* begin_filled_row(int v_align, const std::string& name);
    gui_widget* begin_filled_column(int h_align, const std::string& name);
    gui_widget* begin_packer(const std::string& name);
    gui_widget* begin_named_packer(const std::string& image, int preset, const std::string& name);
    gui_widget* begin_mouse_catcher(gui_mouse_catcher_provider* provider);
    gui_widget* begin_focus_subgroup();
    gui_widget* begin_squisher(int id);
    gui_widget* begin_switcher(int id);
    // The scroll controller is created; its inner scroller is pushed and answered.
    gui_scroller* begin_scroll_area_ex(int horizontal, int vertical, const std::string& name);
    gui_scroller* begin_scroll_area();
    void end_container();

    // Settings of the current container.
    void set_weight(float weight);
    void set_margins(int left, int bottom, int right, int top);
    void set_margins_and_spacing(int left, int bottom, int right, int top, int spacing);
    void set_packer_spacing(int first, int second);
    void pack_left();
    void pack_bottom();
    void pack_right();
    void pack_top();
    void pack_fill();

    // Leaves.
    void add_widget(gui_widget* w);
    void add_spacer();
    void add_horizontal_spacer(int width);
    void add_vertical_spacer(int height);
    void add_wc_placeholder(int id);
    void add_slider(int id, const std::string& thumb, const std::string& track, const std::string& highlighted_track,
                    const std::string& fill, const std::string& highlighted_fill, uint8_t vertical,
                    float minimum_length);
    void add_graph_slider(gui_controls_provider* provider, const std::string& background, const std::string& bar,
                          gui_controls_provider* centring);
    gui_text* add_text(int id, int style);
    gui_text* add_provided_text(abstract_2_way_binding_provider* binding, int style);
    gui_text* add_static_text(const std::string& text, int style);
    void add_placard(const std::string& image);
    void add_image(const std::string& image, int h_mode, int v_mode, float opacity, int fit, uint8_t clip);
    void add_action_button(const std::string& image, int id, const std::string& label, int style,
                           bool has_disabled_cell, bool stretch, int fit, bool has_hover_cell,
                           gui_command_provider* commands);
    void add_dynamic_text_button(const std::string& image, int id, int style, bool has_disabled_cell, bool stretch,
                                 int fit, bool has_hover_cell);
    void add_checkbox_by_id(const std::string& label, int id, int style);
    void add_checkbox(const std::string& label, gui_controls_provider* provider, int style);
    gui_widget* add_radio_button(const std::string& label, int group, int id, int style,
                                 const std::string& focus_image);
    void add_dropdown(int id);
    void add_edit_field(int id, int font_type, int display_mode, int minimum_width, uint8_t live_update, int margin,
                        uint8_t spacious, const std::string& label);

    // Settings of the last widget.
    void set_id(int id);
    void set_help_text(const std::string& text);
    void set_focus_image(const std::string& image);
    void add_focus_ring(const std::string& image, int inset);
    void add_rounded_background(int radius, int color, float opacity);
    void add_solid_background(int color, float opacity);
    void set_button_flag(uint8_t wrap);
    void set_button_state_label(int state, const std::string& text, int color);
    void set_button_padding(int minimum_width, int label_inset);
    void set_toggle_alt_style();
    void set_text_align(int align);
    void set_text_wrap(uint8_t wrap);
    // The edit field's caret, focused text, unfocused text, fourth and selection colours.
    void set_edit_setting_1(int color);
    void set_edit_setting_2(int color);
    void set_edit_setting_3(int color);
    void set_edit_setting_4(int color);
    void set_edit_setting_5(int color);
    void set_edit_charset(int mode);

    void attach_root();

    std::vector<gui_widget*> m_open;
    uint64_t m_open_count = 0;
    gui_widget* m_last = nullptr;
    gui_widget* m_top = nullptr;
    gui_widget_controller* m_owner;
    const gui_skin* m_skin;
    float m_ui_scale;

protected:
    int scaled(float size) const { return static_cast<int>(size * m_ui_scale); }
    // The parent for a new widget; asserts for a leaf without an open container.
    gui_widget* parent_for_leaf();
    // The current container or the last widget as T, asserting when it is not one.
    template <class T>
    T* current_as();
    template <class T>
    T* last_as();
    gui_row_col* row_col(int vertical, int proportional, int h_align, int v_align, const std::string& name);
    gui_text* text_widget(int id, gui_text_provider* provider, int style, bool owns_provider);
    // Check boxes and radio buttons: their six cells by state, the label 4 pixels on.
    void check_box_look(class gui_basic_button* button, const std::string& label);
    // A check box answering to provider under id.
    void add_checkbox_to(const std::string& label, int id, gui_controls_provider* provider, int style);
    // A spacer under the current container, or null when there is none.
    gui_spacer* new_spacer();
    // The current row or column with its margins set, or null when it is not one.
    gui_row_col* row_col_with_margins(int left, int bottom, int right, int top);
};
