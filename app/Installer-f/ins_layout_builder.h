#pragma once
// The installer's layout builder: the toolkit's builder with the installer's skin,
// and factories that give the installer's controls one look (minor, tertiary and
// image buttons, check boxes, block headers, dropdowns, edit fields, a progress
// bar, a slider) and the centred window frame of its dialogs.
#include <string>

#include "core/GUI/gui_layout_builder.h"

class gui_controls_provider;
class gui_widget_controller;

class ins_layout_builder : public gui_layout_builder {
public:
    explicit ins_layout_builder(gui_widget_controller* owner);

    // A bar over "slider_bg_graph.png"; a centring provider (may be null) can make it
    // grow from the middle.
    void add_slider(gui_controls_provider* value, gui_controls_provider* centring);
    void add_image_button(const std::string& image, int id, bool has_disabled_cell, bool has_hover_cell);
    void add_minor_button(const std::string& label, int id, int h_padding, int v_padding);
    void add_minor_text_button(int id, bool disableable, int h_padding, int v_padding);
    void add_tertiary_button(const std::string& label, int id, int h_padding, int v_padding);
    void add_tertiary_text_button(int id, bool disableable);
    // A button whose label is the owning controller's text for its id.
    void add_dynamic_button(const std::string& image, int id, int h_padding, int v_padding, bool disableable,
                            int text_style, const std::string& focus_image);
    void add_bound_checkbox(const std::string& label, gui_controls_provider* provider, const std::string& help_text,
                            bool wrap);
    void add_checkbox_row(const std::string& label, int id, const std::string& help_text, bool fill);
    // The row gets the id when it is 0 or more.
    void add_bound_checkbox_row(const std::string& label, gui_controls_provider* provider,
                                const std::string& help_text, bool fill, int id);
    // no_spacer: leave out the 8-pixel spacer under the separator.
    void add_block_header(const std::string& text, bool no_spacer);
    void add_block_header_by_id(int id, bool no_spacer);
    // The text of the id under the bar when the id is 0 or more.
    void add_progress_bar(gui_controls_provider* value, int text_id);
    // The label beside the dropdown of the id, the label taking label_percent of the width.
    void add_labelled_dropdown(const std::string& label, int id, int label_percent);
    void add_dropdown(int id);
    // A one-line field about width_hint characters wide with its heading on the left
    // and an optional footnote; live_update sends every change to the provider.
    void add_editable_text(const std::string& heading, const std::string& footnote, int id, float width_hint,
                           bool emphasis, int live_update);
    // A labelled path field with the text of text_id under it and a change button.
    void add_file_name_field(const std::string& label, int edit_id, int text_id, const std::string& button_label,
                             int button_id, int key_set);
    // The installer's colours and focus image for the last edit field.
    void set_edit_field_look();

    // A centred window of the width percent with a heading and, when any button id
    // is above 0, a bottom row: the extra (tertiary) button on the left when its id
    // is 0 or more; on the right the secondary button in a squisher of its id when
    // its label is not empty, then the primary button (its label, or the text of
    // its id when the label is empty). The caller fills the rest of the window and
    // closes every container it opens before end_centered_window.
    void begin_centered_window(const std::string& title, const std::string& primary_label, int primary_id,
                               const std::string& secondary_label, int secondary_id, const std::string& extra_label,
                               int extra_id, int width_percent);
    void end_centered_window();

    int m_width_percent = 0;

private:
    // Label and text style of one visual state of the last button.
    void set_state_look(int state, const std::string& label, int text_style);
    void add_button(const std::string& image, const std::string& label, int id, int text_style, bool disableable,
                    int h_padding, int v_padding, const std::string& focus_image);
    void checkbox_row(const std::string& label, int id, gui_controls_provider* provider,
                      const std::string& help_text, bool fill, int row_id);
};

// Makes the installer's builder and centred window reachable by the host's windows.
void ins_install_layout_hooks();
