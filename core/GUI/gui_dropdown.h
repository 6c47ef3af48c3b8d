#pragma once
// A dropdown: a face showing the selected entry of its provider's list and, on a
// click, a popup of radio-button entries shown as a floating window below it.
// The popup's widget tree is built once and lives as long as the dropdown; only
// its floating window comes and goes with each opening. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_text_styles.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/utils/UTL_messages.h"

class gui_mouse_catcher;
class gui_mouse_catcher_provider_perpetual_denier;
class gui_packer;
class gui_row_col;
class gui_scroller;

// Owns the popup's tree. While it has the focus no key gets past it; Escape
// pressed asks the dropdown to close.
class popup_outer_container_controller : public gui_widget_controller {
public:
    explicit popup_outer_container_controller(UTL_listener* dropdown);

    bool key_char(int c, int k, int flags) override;

    UTL_postcard m_postcard;
};

// The popup's root: wants all the room of its window, so that a release anywhere
// outside the entries closes the popup.
class popup_outer_container_widget : public gui_widget {
public:
    explicit popup_outer_container_widget(UTL_listener* dropdown);

    gui_event_result mouse_down(float, float, int, int) override { return gui_handled; }
    gui_event_result mouse_drag(float, float, int) override { return gui_handled; }
    void mouse_up(float, float, int) override { m_postcard.send(); }
    void min_width(int& out) override { out = 999999; }
    void min_height_for_width(int, int& out) override { out = 999999; }

    UTL_postcard m_postcard;
};

class gui_dropdown : public gui_widget, public UTL_listener, public gui_radio_button_provider {
public:
    gui_dropdown(int id, const std::string& closed_image, const std::string& open_image,
                 const std::string& bottom_cap_image, gui_dropdown_provider* provider, gui_widget* parent,
                 const gui_text_style& text_style, bool owns_provider, const std::string& entry_image,
                 const gui_text_style& entry_text_style);
    ~gui_dropdown() override;

    void rebuild_items();
    void open_popup();
    void close_popup();
    void place_popup();
    gui_rect popup_rect();
    bool is_popup_open() const;
    // The band the face is drawn in: the closed image's height, centred vertically.
    gui_rect face_rect();

    // Any message (the popup's postcards) closes the popup.
    void receive(int64_t message, int64_t parameter, UTL_broadcaster* sender) override;

    bool is_radio_enabled(int group, int id) override;
    void select_radio(int group, int id) override;
    int selected_radio(int group) override;

    void get_text(std::string& out) override;
    void draw(OGL_draw_list& dl, const gui_rect& bounds, const gui_rect& visible) override;
    gui_event_result mouse_down(float x, float y, int pointer, int clicks) override;
    void mouse_cancel(int pointer) override;
    gui_event_result cursor_at(float x, float y, int& cursor) override;
    void min_width(int& out) override;
    void min_height_for_width(int width, int& out) override;

    gui_dropdown_provider* m_provider = nullptr;
    gui_row_col* m_options = nullptr;
    gui_text_style m_entry_text_style;
    std::vector<gui_widget*> m_entries;
    std::string m_entry_image;
    std::string m_closed_image;
    std::string m_open_image;
    std::string m_bottom_cap_image;
    gui_text_style m_text_style;
    gui_mouse_catcher_provider_perpetual_denier* m_catcher_provider = nullptr;
    gui_scroller* m_popup_scroller = nullptr;
    popup_outer_container_controller* m_popup = nullptr;
    gui_packer* m_popup_inner = nullptr;
    uint8_t m_owns_provider = 0;

private:
    // The selected entry's text; empty when the selection is not an entry.
    std::string selected_text();
    gui_mouse_catcher* m_catcher = nullptr;
};
