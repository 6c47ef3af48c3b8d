#pragma once
// Help tips: when the pointer rests on a widget with a help text, a small white box
// shows the text near the pointer with a little arrow pointing at it. The box and
// its arrow are two floating windows, registered the first time a tip shows and
// then only shown and hidden. Main thread only.
#include <string>

#include "core/GUI/gui_text_styles.h"
#include "core/GUI/gui_widget_controller.h"

class gui_floating_window_mgr;

class help_tip_wc : public gui_layout_widget_controller {
public:
    help_tip_wc();
    ~help_tip_wc() override;

    // The box's width for its text: narrow texts fit, wider ones wrap at 300.
    float preferred_width();
    float height_for_width(float width);

    gui_text_style m_style;
    std::string m_text;
};

class help_tip_anchor_wc : public gui_layout_widget_controller {
public:
    help_tip_anchor_wc();
    // Drives the switcher: 0 the arrow pointing down, 1 pointing up.
    float get_value(int) override { return static_cast<float>(m_inverted); }

    int m_inverted = 0;
};

// The tip text before it was looked up since the tip was last hidden.
extern const char* const help_tip_unlooked;

struct help_tip_manager {
    help_tip_manager();
    ~help_tip_manager();
    help_tip_manager(const help_tip_manager&) = delete;
    help_tip_manager& operator=(const help_tip_manager&) = delete;

    std::string override_text;
    std::string tip_text;
    help_tip_wc* window;
    help_tip_anchor_wc* anchor;
    // Seconds on the frame clock; far in the past so that no key counts as recent.
    float last_key_time = -9e9f;
    // Where the two windows live; null means the program's one manager.
    gui_floating_window_mgr* windows = nullptr;
};

// The program's one set of help tips, kept until exit.
help_tip_manager& help_tips();

// Places the box and its arrow around the pointer inside the window under it.
void help_tip_place(help_tip_manager& m);
// The help-tip part of the per-frame overlay step.
void help_tip_step(help_tip_manager& m);
