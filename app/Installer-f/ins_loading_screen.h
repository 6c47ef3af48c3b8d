#pragma once
// The screen shown while the framework starts, before the installer's main window
// exists: a picture over the whole window and a band along the bottom with the
// installer's name and version, the start-up status and a progress bar.
#include <string>
#include <vector>

#include "core/GUI/gui_widget_controller.h"

class ui_screen_loading : public gui_layout_widget_controller {
public:
    // The installer builds only the plain form (sections false); the sectioned form
    // with tips and advertisements is not provided and builds the plain one.
    explicit ui_screen_loading(bool sections);

    void set_progress(const std::string& status, float fraction);
    void set_tip_lines(const std::string& a, const std::string& b, const std::string& c, const std::string& d);
    void set_advertisement_lines(const std::vector<std::string>& lines);

    void get_text(int id, std::string& out) override;
    float get_value(int id) override;

    const std::string& status() const { return m_status; }
    float progress() const { return m_progress; }

private:
    std::string m_status;
    float m_progress = 0.0f;
    std::vector<std::string> m_advertisement_lines;
    std::vector<std::string> m_tip_lines = std::vector<std::string>(4);
};

// The host's loading-screen hook: on the first call makes the one screen, then
// shows the status and fraction in one frame drawn with the screen as the root
// controller, and gives back the previous root and screen mode.
void ins_draw_loading_screen(const std::string& text, float fraction);
// The one screen, or null before the first status.
ui_screen_loading* ins_loading_screen();
