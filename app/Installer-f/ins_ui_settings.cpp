/*
 * Builds a popup frame as a layout: a mouse catcher whose denier is shared by all popups, a header
 * with the title and optional title content, a bottom row with up to two buttons, and the
 * subclass's body filling the space between. Keys and button commands are routed so that a pressed
 * button first closes the popup (by default) and then sends its postcard to the listener. The
 * settings popup fills that frame with a platform dropdown, language radios in three columns, a
 * restart hint and a proxy field. Each control reads and writes its value directly in ins_state,
 * the translation module or the HTTP module, so every change takes effect immediately.
 */
#include "app/Installer-f/ins_ui_settings.h"

#include <algorithm>

#include "app/Installer-f/ins_layout_builder.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_desktop.h"
#include "core/GUI/gui_layout.h"
#include "core/sockets/UTL_http.h"
#include "core/ui/MACIBM_init.h"
#include "core/utils/TRN_translate.h"

namespace {

// Key codes compared with k in key_char, and the text styles of the popup's title and body text.
enum : int { key_return = 13, key_escape = 27, key_enter = 187, style_title = 29, style_body = 7 };

const char* const separator = "separator_hor_tight.png";

// One denier is built on first use and shared by the mouse catcher of every popup.
gui_mouse_catcher_provider_perpetual_denier& perpetual_denier() {
    static gui_mouse_catcher_provider_perpetual_denier denier;
    return denier;
}

}  // namespace

// Each postcard binds the listener to a message and its parameter; m_has_listener is remembered
// because a listener alone is enough to show the primary button.
popup_widget_controller::popup_widget_controller(const std::string& title, const std::string& primary_label,
                                                 const std::string& secondary_label, UTL_listener* listener,
                                                 int64_t primary_message, int64_t primary_parameter,
                                                 int64_t secondary_message, int64_t secondary_parameter)
    : gui_layout_widget_controller(title),
      m_title(title),
      m_primary_label(primary_label),
      m_secondary_label(secondary_label),
      m_primary_message(listener, primary_message, primary_parameter),
      m_secondary_message(listener, secondary_message, secondary_parameter),
      m_has_listener(listener != nullptr) {}

// The nesting is mouse catcher, margin row with rounded background, then the inner packer; the
// edges are packed first and the body last, so the body takes whatever space remains.
void popup_widget_controller::build() {
    ins_layout_builder b(this);
    b.begin_mouse_catcher(&perpetual_denier());
    b.begin_row_with_margins(gui_align_fill, gui_align_fill, 16, 8, 16, 16, 0, "");
    b.add_rounded_background(8, 43, 1.0f);
    b.begin_packer("Popup WC inner packer");
    b.set_id(popup_inner_packer);

    b.pack_top();
    b.begin_column(gui_align_fill, gui_align_top, "Block header");
    b.set_margins(0, 8, 0, 0);
    b.begin_packer("Top of popup window packer");
    b.pack_left();
    b.begin_row(gui_align_fill, gui_align_center, "Popup window title frame");
    b.set_margins(0, 0, 8, 0);
    b.add_text(popup_title_text, style_title);
    b.set_text_align(0);
    b.set_text_wrap(0);
    b.end_container();
    b.pack_fill();
    add_title_content(b);
    b.end_container();
    b.add_placard(separator);
    b.add_vertical_spacer(8);
    b.end_container();

    b.pack_bottom();
    b.begin_packer("Bottom of screen packer");
    const bool secondary = !m_secondary_label.empty();
    // A listener shows the primary button even when its label is empty; with neither a label nor a
    // listener, the primary button is left out.
    const bool primary = !m_primary_label.empty() || m_has_listener;
    if (secondary || primary) {
        b.pack_right();
        b.begin_row_plain(gui_align_right, gui_align_center, "");
        b.set_margins_and_spacing(16, 0, 0, 0, 16);
        if (secondary) {
            b.add_tertiary_text_button(popup_secondary_button, true);
            b.set_button_padding(60, 16);
            b.set_focus_image("focus_res_tertiary_glow_only.png");
        }
        if (primary) {
            b.add_minor_text_button(popup_primary_button, true, 60, 16);
            b.set_focus_image("focus_res_minor.png");
        }
        b.end_container();
    }
    b.pack_fill();
    add_bottom_content(b);
    b.end_container();
    // The spacer, separator and spacer packed here separate the body from the bottom row,
    // mirroring the header's separator and spacer.
    b.pack_bottom();
    b.add_vertical_spacer(8);
    b.pack_bottom();
    b.add_placard(separator);
    b.pack_bottom();
    b.add_vertical_spacer(8);

    // Packed last with fill, after every edge, so the body takes what the header and bottom parts
    // leave.
    b.pack_fill();
    add_body(b);

    // These three ends close the inner packer, the margin row and the mouse catcher, in reverse of
    // their opening.
    b.end_container();
    b.end_container();
    b.end_container();
    b.attach_root();
}

// During a modal frame, or when the floating-window manager does not hold this popup, the popup is
// deleted later instead of being closed through the manager.
void popup_widget_controller::close() {
    gui_floating_window_mgr& mgr = gui_floating_windows();
    if (MACIBM_modal_frame_flag() || !mgr.has_window(this))
        delete_later(this);
    else
        mgr.close_window(this, 1);
}

// Escape goes to the secondary button when it exists and is enabled; Return and Enter (and Escape
// when m_escape_means_primary is set) go to the primary button. Each case also needs the button's
// widget in the layout, otherwise the key falls through to the base class.
bool popup_widget_controller::key_char(int c, int k, int flags) {
    if (flags & gui_mod_key_down) {
        if (k == key_escape && find_widget(popup_secondary_button) && has_secondary()) {
            run_command(popup_secondary_button);
            return true;
        }
        if ((k == key_return || k == key_enter || (k == key_escape && m_escape_means_primary)) &&
            find_widget(popup_primary_button) && primary_allowed()) {
            run_command(popup_primary_button);
            return true;
        }
    }
    return gui_layout_widget_controller::key_char(c, k, flags);
}

// Focus is taken on every call, whether the flag is true or false.
void popup_widget_controller::activated(bool flag) {
    gui_layout_widget_controller::activated(flag);
    gui_take_focus(this);
}

// Texts go through the virtual getters, so a subclass can change the title or labels after
// construction.
void popup_widget_controller::get_text(int id, std::string& out) {
    switch (id) {
        case popup_title_text: out = title(); break;
        case popup_secondary_button: out = secondary_label(); break;
        case popup_primary_button: out = primary_label(); break;
        default: out.clear(); break;
    }
}

bool popup_widget_controller::is_command_enabled(int id) {
    if (id == popup_primary_button) return primary_allowed();
    if (id == popup_secondary_button) return has_secondary();
    return true;
}

// Ids other than the two buttons are ignored. The popup closes before the pressed button's
// postcard is sent, unless m_close_on_button is cleared.
void popup_widget_controller::run_command(int id) {
    if (id != popup_primary_button && id != popup_secondary_button) return;
    if (m_close_on_button) close();
    (id == popup_primary_button ? m_primary_message : m_secondary_message).send();
}

// Gives ceil(n / 3) languages per column, with both bounds clamped to n. For n = 7, k = 3 and the
// columns are 0..3, 3..6 and 6..7. For n = 2, k = 1 and the third column is 2..2, which is empty;
// for n = 0 every column is empty.
void ins_language_column(int n, int c, int& begin, int& end) {
    const int k = (n + 2) / 3;
    begin = std::min(c * k, n);
    end = std::min((c + 1) * k, n);
}

// Done is the only button: it has no listener and no secondary label, so pressing it just closes
// the popup. build runs here, once the subclass is fully constructed.
ins_ui_settings::ins_ui_settings()
    : popup_widget_controller(TRN_translate("INSTALLER SETTINGS"), TRN_translate("Done"), "", nullptr, 0, 0, 0, 0) {
    build();
}

void ins_ui_settings::add_body(ins_layout_builder& b) {
    b.begin_column(gui_align_fill, gui_align_fill, "Installer settings popup inner container");
    b.set_margins_and_spacing(0, 0, 0, 0, 8);
    b.add_labelled_dropdown(TRN_translate("Operating system to download Kestrion for"), ins_settings_os_dropdown, 60);
    b.add_static_text(TRN_translate("This can be useful if you want to install Kestrion on this computer and copy the "
                                    "entire Kestrion folder to another computer (maybe one without a disc drive or "
                                    "internet access)."),
                      style_body);
    b.add_spacer();
    b.begin_filled_row(gui_align_fill, "Languages hdiv");
    b.set_margins_and_spacing(0, 0, 0, 0, 8);
    // Each of the three columns has weight 33, so they share the row evenly.
    const std::vector<int> languages = TRN_get_available_languages();
    const int n = static_cast<int>(languages.size());
    for (int c = 0; c < 3; ++c) {
        b.set_weight(33.0f);
        b.begin_column(gui_align_fill, gui_align_top, "Languages radio column");
        b.set_margins_and_spacing(0, 0, 0, 0, 4);
        int begin = 0, end = 0;
        ins_language_column(n, c, begin, end);
        for (int i = begin; i < end; ++i)
            b.add_radio_button(TRN_get_language_name(languages[static_cast<size_t>(i)]), ins_settings_language_group,
                               languages[static_cast<size_t>(i)] + 2, style_body, "focus_res_radio.png");
        b.end_container();
    }
    b.end_container();
    // The switcher reads its value from get_value. That value is ins_settings_restart_hint, the
    // same id given to the hint text, when the chosen language differs from the running one, and
    // -1 otherwise.
    b.begin_switcher(ins_settings_restart_hint);
    b.add_static_text(TRN_translate("Restart the installer to apply changes."), style_body);
    b.set_id(ins_settings_restart_hint);
    b.end_container();
    b.add_spacer();
    // The field has no initial text; get_text supplies the current proxy and set_text stores each
    // edit.
    b.add_editable_text(TRN_translate("Network proxy host"), "", ins_settings_proxy, 40.0f, false, 1);
    b.end_container();
}

// Escape closes the popup without pressing Done: the base class sends Escape only to a secondary
// button, which this popup lacks, or to the primary button when m_escape_means_primary is set.
bool ins_ui_settings::key_char(int c, int k, int flags) {
    if ((flags & gui_mod_key_down) && k == key_escape) {
        close();
        return true;
    }
    return popup_widget_controller::key_char(c, k, flags);
}

void ins_ui_settings::get_text(int id, std::string& out) {
    if (id == ins_settings_proxy)
        out = UTL_http_get_proxy();
    else
        popup_widget_controller::get_text(id, out);
}

// The proxy is stored on every edit; any other id is ignored, but true is still returned.
bool ins_ui_settings::set_text(int id, const std::string& text) {
    if (id == ins_settings_proxy) UTL_http_set_proxy(text);
    return true;
}

// A value of -1 while the running language equals the chosen one; otherwise the hint's own id,
// which keeps the restart hint visible.
float ins_ui_settings::get_value(int id) {
    if (id == ins_settings_restart_hint)
        return TRN_get_current_language() == TRN_get_chosen_language() ? -1.0f : static_cast<float>(ins_settings_restart_hint);
    return 0.0f;
}

// Every dropdown in this popup has the same three entries; only the platform dropdown exists.
int ins_ui_settings::item_count(int) { return 3; }

// An index outside 0..2 gives an empty text.
void ins_ui_settings::item_text(std::string& out, int, int index) {
    static const char* const names[] = {"Windows", "macOS", "Linux"};
    out = index >= 0 && index < 3 ? TRN_translate(names[index]) : std::string();
}

// Entry 0 (Windows) stores target_os 2, entry 1 (macOS) stores 1 and entry 2 (Linux) stores 3;
// selected_item inverts this mapping.
void ins_ui_settings::select_item(int id, int index) {
    if (id != ins_settings_os_dropdown) return;
    static const int os_of_entry[] = {2, 1, 3};
    if (index >= 0 && index < 3) ins_state().target_os = os_of_entry[index];
}

// A target_os outside 1..3 returns 3, which is past the three entries.
int ins_ui_settings::selected_item(int id) {
    if (id != ins_settings_os_dropdown) return -1;
    switch (ins_state().target_os) {
        case 1: return 1;
        case 2: return 0;
        case 3: return 2;
        default: return 3;
    }
}

// The +2 offset of the radio ids is removed here: radio id 5 chooses language 3.
void ins_ui_settings::select_radio(int group, int id) {
    if (group == ins_settings_language_group) TRN_set_chosen_language(id - 2);
}

int ins_ui_settings::selected_radio(int group) {
    return group == ins_settings_language_group ? TRN_get_chosen_language() + 2 : -1;
}
