#pragma once
// The popup frame (title, body from the subclass, up to two bottom buttons) and the
// installer's settings popup built on it: the platform to download for, the
// interface language and the network proxy. Each control writes its value as it
// changes; nothing is confirmed or cancelled.
#include <cstdint>
#include <string>

#include "core/GUI/gui_widget_controller.h"
#include "core/utils/UTL_messages.h"

class ins_layout_builder;

// Widget ids of the popup frame.
enum : int {
    popup_inner_packer = -1021,
    popup_title_text = -1022,
    popup_secondary_button = -1023,
    popup_primary_button = -1024,
};

class popup_widget_controller : public gui_layout_widget_controller {
public:
    // Labels already translated. The listener (may be null) hears the button's message.
    popup_widget_controller(const std::string& title, const std::string& primary_label,
                            const std::string& secondary_label, UTL_listener* listener, int64_t primary_message,
                            int64_t primary_parameter, int64_t secondary_message, int64_t secondary_parameter);

    virtual void close();
    virtual void add_body(ins_layout_builder& b) = 0;
    virtual void add_bottom_content(ins_layout_builder&) {}
    virtual void add_title_content(ins_layout_builder&) {}
    virtual std::string title() { return m_title; }
    virtual std::string primary_label() { return m_primary_label; }
    virtual bool primary_allowed() { return true; }
    virtual std::string secondary_label() { return m_secondary_label; }
    virtual bool has_secondary() { return !m_secondary_label.empty(); }

    bool key_char(int c, int k, int flags) override;
    void activated(bool flag) override;
    void get_text(int id, std::string& out) override;
    bool is_command_enabled(int id) override;
    void run_command(int id) override;

    std::string m_title, m_primary_label, m_secondary_label;
    UTL_postcard m_primary_message, m_secondary_message;
    bool m_has_listener = false;
    bool m_close_on_button = true;
    bool m_escape_means_primary = false;

protected:
    // The frame around add_body; subclasses call it once from their constructor,
    // when their own members are ready.
    void build();
};

// Ids of the settings popup.
enum : int {
    ins_settings_os_dropdown = 0,
    ins_settings_language_group = 1,
    ins_settings_restart_hint = 3,
    ins_settings_proxy = 4,
};

class ins_ui_settings : public popup_widget_controller {
public:
    ins_ui_settings();

    void add_body(ins_layout_builder& b) override;
    bool key_char(int c, int k, int flags) override;
    void get_text(int id, std::string& out) override;
    bool set_text(int id, const std::string& text) override;
    // The proxy field is editable: without this it never takes the keyboard focus.
    bool text_query(int id) override { return id == ins_settings_proxy; }
    float get_value(int id) override;
    int item_count(int id) override;
    void item_text(std::string& out, int id, int index) override;
    void select_item(int id, int index) override;
    int selected_item(int id) override;
    bool is_radio_enabled(int, int) override { return true; }
    void select_radio(int group, int id) override;
    int selected_radio(int group) override;
};

// The languages split into three columns of ceil(n / 3): the first index and the
// end of column c (0 to 2) among n languages.
void ins_language_column(int n, int c, int& begin, int& end);
