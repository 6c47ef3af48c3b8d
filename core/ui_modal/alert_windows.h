#pragma once
// The alert window ("BE ADVISED", the alert's texts, an answer button and, for a
// link, "Learn More") and the language window ("SELECT LANGUAGE" with a radio
// button per language), shown by the alert call's modal screen. Main thread only.
#include <string>

#include "core/GUI/gui_widget_controller.h"

struct macibm_alert_content;

class macibm_alert_wc : public gui_layout_widget_controller {
public:
    // Text ids: 0 the button label, 2 to 4 the first three texts, 5 the plain fourth
    // text, 6 the source location. Control 1: 1 while a link is present. Commands: 0
    // the answer button, 1 "Learn More".
    explicit macibm_alert_wc(unsigned char* dismissed);

    void set_content(const macibm_alert_content& c);
    void reset_content();
    void on_command(int id);
    // Return, Escape and Enter, pressed: as the answer button.
    bool on_key(int code, int flags);

    void get_text(int id, std::string& text) override;
    float get_value(int id) override;
    void run_command(int id) override { on_command(id); }
    bool key_char(int c, int k, int flags) override;

    const char* button_label() const { return m_button_label; }
    const std::string* link() const { return m_link; }

private:
    unsigned char* m_dismissed;
    const std::string* m_text1 = nullptr;
    const std::string* m_text2 = nullptr;
    const std::string* m_text3 = nullptr;
    const std::string* m_plain4 = nullptr;
    const std::string* m_location = nullptr;
    const std::string* m_link = nullptr;
    char m_button_label[200] = {};
};

class macibm_language_wc : public gui_layout_widget_controller {
public:
    explicit macibm_language_wc(unsigned char* dismissed);

    void on_command(int id);
    int get_radio(int group);
    void set_radio(int group, int value);

    void run_command(int id) override { on_command(id); }
    bool is_radio_enabled(int, int) override { return true; }
    void select_radio(int group, int id) override { set_radio(group, id); }
    int selected_radio(int group) override { return get_radio(group); }

private:
    unsigned char* m_dismissed;
};

// Creates the two windows once, over the alert call's dismissed flag. Without the
// installer's layout hooks there is nothing to build them with: none is made.
void MACIBM_create_alert_windows();
// Null until created.
macibm_alert_wc* MACIBM_alert_window();
macibm_language_wc* MACIBM_language_window();
// For tests: deletes the windows so that the next creation builds them anew.
void MACIBM_destroy_alert_windows_for_tests();

// The label as the answer button shows it: at most 199 bytes, cut where a
// character begins.
std::string MACIBM_alert_cut_label(const std::string& label);
