/*
 * Wraps the general layout builder with the installer's fixed looks: button sheets, focus images
 * and text styles for buttons, checkboxes, headings, progress bars, dropdowns, edit fields and a
 * centered window. Each helper adds one widget or a small nest of containers, then adjusts the
 * widget added last, so the order of adding and then setting matters throughout.
 * begin_centered_window and end_centered_window must be called as a pair around the window's body,
 * and they share m_width_percent. ins_install_layout_hooks registers this builder with the host,
 * so builders made through the hooks are of this type.
 */
#include "app/Installer-f/ins_layout_builder.h"

#include "core/GUI/gui_button.h"
#include "core/GUI/gui_layout.h"
#include "core/GUI/gui_scroll.h"
#include "core/GUI/gui_text_styles.h"
#include "core/ui_modal/modal_screen.h"

namespace {

// Image names from the default skin; the disableable sheets are chosen only when a button may be
// disabled.
const char* const minor_image = "button_minor.png";
const char* const minor_disableable_image = "button_minor_disableable.png";
const char* const tertiary_image = "button_tertiary.png";
const char* const tertiary_disableable_image = "button_tertiary_disableable.png";
const char* const minor_focus = "focus_res_minor.png";
const char* const tertiary_focus = "focus_res_tertiary.png";
const char* const glow_focus = "focus_res_tertiary_glow_only.png";
const char* const checkbox_focus = "focus_res_checkbox.png";
const char* const separator_image = "separator_hor_tight.png";

// Text-style indices passed to gui_get_text_style and to the add functions.
enum : int {
    style_image_button = 2,
    style_progress = 8,
    style_heading = 29,
    style_minor_label = 32,
    style_tertiary_label = 35,
    style_disabled_label = 36,
    style_checkbox_row = 42,
    style_label = 43,
    style_emphasised_heading = 44,
    style_footnote = 45,
    style_emphasised_footnote = 46,
    style_body = 7,
};

// Font type and margin shared by every edit field made here.
const int edit_font_type = 9;
const int edit_margin = 4;

}  // namespace

ins_layout_builder::ins_layout_builder(gui_widget_controller* owner)
    : gui_layout_builder(owner, &gui_default_skin, 1.0f) {}

// Changes the look of one state of the widget added last, and only if that widget is a
// gui_basic_button; for any other widget it does nothing.
void ins_layout_builder::set_state_look(int state, const std::string& label, int text_style) {
    auto* b = dynamic_cast<gui_basic_button*>(m_last);
    if (!b) return;
    b->m_labels[state] = label;
    gui_get_text_style(text_style, &b->m_styles[state]);
    // A new label or style can change the button's size, so its cached minimum sizes are dropped.
    b->invalidate_min_sizes();
}

void ins_layout_builder::add_slider(gui_controls_provider* value, gui_controls_provider* centring) {
    add_graph_slider(value, "slider_bg_graph.png", "slider_fg_h_hover.png", centring);
}

void ins_layout_builder::add_image_button(const std::string& image, int id, bool has_disabled_cell,
                                          bool has_hover_cell) {
    // No label is given; the image alone shows the button, with disabled and hover cells only as
    // the caller asks.
    add_action_button(image, id, "", style_image_button, has_disabled_cell, false, 0, has_hover_cell, nullptr);
    set_focus_image(tertiary_focus);
}

void ins_layout_builder::add_button(const std::string& image, const std::string& label, int id, int text_style,
                                    bool disableable, int h_padding, int v_padding, const std::string& focus_image) {
    // The skin's minor and tertiary sheets carry a hover cell after normal and pressed.
    add_action_button(image, id, label, text_style, disableable, true, 0, true, nullptr);
    // The disabled and disabled-checked states keep the same label but switch to the disabled text
    // style.
    set_state_look(gui_button_disabled, label, style_disabled_label);
    set_state_look(gui_button_disabled_checked, label, style_disabled_label);
    set_button_padding(h_padding, v_padding);
    set_focus_image(focus_image);
}

void ins_layout_builder::add_minor_button(const std::string& label, int id, int h_padding, int v_padding) {
    add_button(minor_image, label, id, style_minor_label, false, h_padding, v_padding, minor_focus);
}

void ins_layout_builder::add_tertiary_button(const std::string& label, int id, int h_padding, int v_padding) {
    add_button(tertiary_image, label, id, style_tertiary_label, false, h_padding, v_padding, tertiary_focus);
}

void ins_layout_builder::add_dynamic_button(const std::string& image, int id, int h_padding, int v_padding,
                                            bool disableable, int text_style, const std::string& focus_image) {
    // No label is fixed here, so the disabled states get an empty label and only the disabled
    // style.
    add_dynamic_text_button(image, id, text_style, disableable, true, 0, true);
    set_button_padding(h_padding, v_padding);
    set_state_look(gui_button_disabled, "", style_disabled_label);
    set_state_look(gui_button_disabled_checked, "", style_disabled_label);
    set_focus_image(focus_image);
}

void ins_layout_builder::add_minor_text_button(int id, bool disableable, int h_padding, int v_padding) {
    // Disableable buttons take the sheet with a disabled cell; for example, disableable true picks
    // button_minor_disableable.png.
    add_dynamic_button(disableable ? minor_disableable_image : minor_image, id, h_padding, v_padding, disableable,
                       style_minor_label, minor_focus);
}

void ins_layout_builder::add_tertiary_text_button(int id, bool disableable) {
    // Padding is fixed at 15 by 10, unlike the tertiary label button, whose caller picks it.
    add_dynamic_button(disableable ? tertiary_disableable_image : tertiary_image, id, 15, 10, disableable,
                       style_tertiary_label, tertiary_focus);
}

void ins_layout_builder::add_bound_checkbox(const std::string& label, gui_controls_provider* provider,
                                            const std::string& help_text, bool wrap) {
    add_checkbox(label, provider, style_label);
    set_toggle_alt_style();
    set_focus_image(checkbox_focus);
    if (!help_text.empty()) set_help_text(help_text);
    set_button_flag(wrap ? 1 : 0);
}

void ins_layout_builder::checkbox_row(const std::string& label, int id, gui_controls_provider* provider,
                                      const std::string& help_text, bool fill, int row_id) {
    // A filling row stretches across, otherwise the row keeps to the left; fill also becomes the
    // checkbox's button flag below.
    begin_row(fill ? gui_align_fill : gui_align_left, gui_align_center, "Checkbox frame");
    // A negative row_id leaves the row without an id.
    if (row_id >= 0) set_id(row_id);
    // With a provider the box is bound to a value directly; without one it is driven by its id.
    if (provider)
        add_checkbox(label, provider, style_checkbox_row);
    else
        add_checkbox_by_id(label, id, style_checkbox_row);
    set_toggle_alt_style();
    set_button_flag(fill ? 1 : 0);
    set_focus_image(checkbox_focus);
    if (!help_text.empty()) set_help_text(help_text);
    end_container();
}

void ins_layout_builder::add_checkbox_row(const std::string& label, int id, const std::string& help_text, bool fill) {
    // Uses -1 as the row id: an id-driven box in a row without an id.
    checkbox_row(label, id, nullptr, help_text, fill, -1);
}

void ins_layout_builder::add_bound_checkbox_row(const std::string& label, gui_controls_provider* provider,
                                                const std::string& help_text, bool fill, int id) {
    // Uses -1 as the checkbox id, since the provider drives the box; id here names the row.
    checkbox_row(label, -1, provider, help_text, fill, id);
}

namespace {

// The heading's column, its text added by the caller's function.
template <class AddText>
void block_header(ins_layout_builder& b, bool no_spacer, AddText add_text) {
    b.begin_column(gui_align_fill, gui_align_top, "Block header");
    b.set_margins_and_spacing(0, 8, 0, 0, 0);
    // The caller adds the text, so the alignment and wrap set just after this apply to that text
    // rather than to the column.
    add_text();
    b.set_text_align(0);
    b.set_text_wrap(0);
    b.add_placard(separator_image);
    // no_spacer drops the 8-unit gap under the separator.
    if (!no_spacer) b.add_vertical_spacer(8);
    b.end_container();
}

}  // namespace

void ins_layout_builder::add_block_header(const std::string& text, bool no_spacer) {
    block_header(*this, no_spacer, [&] { add_static_text(text, style_heading); });
}

void ins_layout_builder::add_block_header_by_id(int id, bool no_spacer) {
    block_header(*this, no_spacer, [&] { add_text(id, style_heading); });
}

void ins_layout_builder::add_progress_bar(gui_controls_provider* value, int text_id) {
    begin_column(gui_align_fill, gui_align_bottom, "Progress bar container");
    add_slider(value, nullptr);
    set_focus_image("");
    // A negative text_id gives a bar with no text under it.
    if (text_id >= 0) {
        add_text(text_id, style_progress);
        set_text_wrap(0);
        set_text_align(1);
    }
    end_container();
}

void ins_layout_builder::add_dropdown(int id) {
    gui_layout_builder::add_dropdown(id);
    set_focus_image(tertiary_focus);
}

void ins_layout_builder::add_labelled_dropdown(const std::string& label, int id, int label_percent) {
    begin_filled_row(gui_align_fill, "Dropdown container");
    // The weights split the row between label and dropdown: a label_percent of 30 gives weights 30
    // and 70.
    set_weight(static_cast<float>(label_percent));
    begin_row(gui_align_left, gui_align_center, "Usage label");
    add_static_text(label, style_label);
    set_text_wrap(0);
    end_container();
    set_weight(static_cast<float>(100 - label_percent));
    // Calls this class's add_dropdown, so the dropdown also gets the tertiary focus image.
    add_dropdown(id);
    end_container();
}

// Shared by both edit-field helpers, so their fields look alike.
void ins_layout_builder::set_edit_field_look() {
    set_focus_image(tertiary_focus);
    set_edit_setting_1(33);
    set_edit_setting_2(33);
    set_edit_setting_3(33);
    set_edit_setting_4(56);
    set_edit_setting_5(34);
}

void ins_layout_builder::add_editable_text(const std::string& heading, const std::string& footnote, int id,
                                           float width_hint, bool emphasis, int live_update) {
    begin_packer("Heading and text label");
    // An empty heading adds nothing on the left, and the field still packs to the right.
    if (!heading.empty()) {
        pack_left();
        begin_row(gui_align_left, gui_align_center, "Editable text heading");
        add_static_text(heading, emphasis ? style_emphasised_heading : style_label);
        set_text_wrap(0);
        end_container();
    }
    pack_right();
    begin_row_plain(gui_align_right, gui_align_center, "Editable text text box");
    // The width grows with width_hint: 10 gives 4 + int(85.0) = 89, and 0 gives 4.
    add_edit_field(id, edit_font_type, 0, 4 + static_cast<int>(8.5f * width_hint),
                   static_cast<uint8_t>(live_update), edit_margin, 0, heading + " text_box");
    set_edit_field_look();
    if (!footnote.empty()) {
        add_horizontal_spacer(8);
        add_static_text(footnote, emphasis ? style_emphasised_footnote : style_footnote);
        set_text_wrap(0);
        set_text_align(0);
    }
    end_container();
    end_container();
}

void ins_layout_builder::add_file_name_field(const std::string& label, int edit_id, int text_id,
                                             const std::string& button_label, int button_id, int key_set) {
    begin_filled_row(gui_align_fill, "File name container");
    // The label takes 34 parts of the row and the field column takes 66.
    set_weight(34.0f);
    begin_row(gui_align_fill, gui_align_top, "Label frame");
    add_static_text(label, style_label);
    set_text_wrap(1);
    end_container();
    set_weight(66.0f);
    begin_column(gui_align_fill, gui_align_top, "Filename and path");
    set_margins_and_spacing(0, 0, 0, 0, 8);
    add_edit_field(edit_id, edit_font_type, 0, 4, 1, edit_margin, 0, label + " text_box");
    set_edit_field_look();
    // key_set limits the characters the field accepts.
    set_edit_charset(key_set);
    add_text(text_id, style_body);
    set_text_wrap(1);
    begin_row(gui_align_right, gui_align_center, "Change destination button frame");
    add_tertiary_button(button_label, button_id, 15, 12);
    end_container();
    end_container();
    end_container();
}

void ins_layout_builder::begin_centered_window(const std::string& title, const std::string& primary_label,
                                               int primary_id, const std::string& secondary_label, int secondary_id,
                                               const std::string& extra_label, int extra_id, int width_percent) {
    // Stored for end_centered_window, which needs it for the right-hand spacer.
    m_width_percent = width_percent;
    begin_filled_row(gui_align_fill, "Outer hdiv");
    add_solid_background(41, 1.0f);
    // Integer division happens before the conversion to float: a width of 60 gives weights 20, 60,
    // 20, and a width of 75 gives 12, 75, 12.
    set_weight(static_cast<float>((100 - width_percent) / 2));
    add_spacer();
    set_weight(static_cast<float>(width_percent));

    begin_filled_column(gui_align_fill, "Outer vdiv");
    // Vertically the window takes the middle 50 between two spacers of 25.
    set_weight(25.0f);
    add_spacer();
    set_weight(50.0f);

    begin_row_with_margins(gui_align_fill, gui_align_fill, 16, 8, 16, 16, 0, "");
    add_rounded_background(8, 43, 1.0f);

    begin_packer("Centered window inner packer");
    pack_top();
    add_block_header(title, false);

    // The button bar exists only when some id is positive; when all ids are 0 or less, the body
    // fills the whole window.
    if (primary_id > 0 || secondary_id > 0 || extra_id > 0) {
        pack_bottom();
        begin_packer("Bottom packer");
        // This test uses >= 0, unlike the one above, so an extra_id of 0 still adds its button
        // when another id is positive.
        if (extra_id >= 0) {
            pack_left();
            add_tertiary_button(extra_label, extra_id, 15, 12);
            set_button_padding(60, 16);
        }
        pack_right();
        begin_row_plain(gui_align_right, gui_align_center, "");
        set_margins_and_spacing(0, 0, 0, 0, 16);
        if (!secondary_label.empty()) {
            // Only a nonempty secondary label adds a button, and its squisher takes secondary_id.
            begin_squisher(secondary_id);
            add_tertiary_button(secondary_label, secondary_id, 60, 16);
            set_focus_image(glow_focus);
            end_container();
        }
        // Without a primary label, the primary button is a text button with no fixed label.
        if (!primary_label.empty())
            add_minor_button(primary_label, primary_id, 60, 16);
        else
            add_minor_text_button(primary_id, false, 60, 16);
        set_focus_image(minor_focus);
        end_container();
        end_container();
        // Still from the bottom, so above the buttons.
        add_vertical_spacer(8);
        add_placard(separator_image);
        add_vertical_spacer(8);
    }
    // Leaves the builder inside the inner packer's fill slot, where the caller adds the body
    // before end_centered_window.
    pack_fill();
}

void ins_layout_builder::end_centered_window() {
    // Closes the containers in the reverse of begin_centered_window's nesting, with the same
    // spacer weights, so the two side spacers match.
    end_container();  // the inner packer
    end_container();  // the margin row
    set_weight(25.0f);
    add_spacer();
    end_container();  // the vertical column
    set_weight(static_cast<float>((100 - m_width_percent) / 2));
    add_spacer();
    end_container();  // the outer row
    m_width_percent = 0;
}

void ins_install_layout_hooks() {
    host_gui_layout_hooks& h = host_gui_get_layout_hooks();
    // Each builder the host asks for is a new ins_layout_builder, so the casts below hold for
    // builders made through this hook.
    h.make_builder = [](gui_widget_controller* owner) -> gui_layout_builder* { return new ins_layout_builder(owner); };
    h.begin_centered_window = [](gui_layout_builder& b, const std::string& title, const std::string& primary_label,
                                 int primary_id, const std::string& secondary_label, int secondary_id,
                                 const std::string& extra_label, int extra_id, int width_percent) {
        static_cast<ins_layout_builder&>(b).begin_centered_window(title, primary_label, primary_id, secondary_label,
                                                                  secondary_id, extra_label, extra_id, width_percent);
    };
    h.end_centered_window = [](gui_layout_builder& b) { static_cast<ins_layout_builder&>(b).end_centered_window(); };
}
