#pragma once
// One floating window: the window record (a controller owning the frame widget)
// around a content controller, and the frame that decorates it, turns presses
// into moves, resizes, closes and pop-outs, and ends fade-outs with its timer.
#include <string>

#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"

class gui_floating_window_mgr;
class gui_desktop_widget;
class gui_floating_window_frame;
class kestrion_window;
struct offscreen_window;

// Window flags.
enum : int {
    gui_window_close_box = 0x1,
    gui_window_close_deletes = 0x2,
    gui_window_move_handle = 0x4,
    gui_window_popout_flag = 0x8,  // handed to the platform window of a pop-out
    gui_window_resizable = 0x10,
    gui_window_content_size = 0x20,
    gui_window_popout_box = 0x40,
    gui_window_free_placement = 0x80,
};

// Window kinds.
enum : int {
    gui_window_plain = 0,
    gui_window_framed = 1,
    gui_window_resizing = 2,
    gui_window_frosted = 3,
    gui_window_decorated = 4,
};

// Window states.
enum : int {
    gui_window_free = 0,
    gui_window_centred = 1,
    gui_window_filling = 2,
    gui_window_covering = 3,
    gui_window_popped_out = 4,
    gui_window_offscreen = 5,
};

// Zones of the frame and the answers of a hit test outside them.
inline constexpr int gui_zone_count = 11;
inline constexpr int gui_zone_close = 0, gui_zone_popout = 1, gui_zone_move = 10;
inline constexpr int gui_zone_inside = -1, gui_zone_outside = -3;
// The cursors the zones show.
inline constexpr int gui_cursor_button = 18, gui_cursor_handle = 19;

class gui_floating_window_controller : public gui_widget_controller {
public:
    gui_floating_window_controller(gui_floating_window_mgr* manager, gui_desktop_widget* desktop,
                                   gui_widget_controller* content, int layer, int kind);
    ~gui_floating_window_controller() override;

    void describe(std::string& out) override { out = "Floating window controller (" + m_title + ")"; }
    bool is_top_level() override { return true; }
    void remove_child(gui_widget_controller* child) override;

    // The content rect grown by the decoration (kind 4).
    gui_rect frame_rect() const;
    bool zone_active(int zone) const;
    gui_rect zone_rect(int zone) const;
    // The first active zone containing the point, else gui_zone_inside or gui_zone_outside.
    int hit_zone(float x, float y) const;
    // Keeps a free window on the screen it overlaps most, optionally fitting its position.
    void keep_on_screen(bool fit_position);
    void set_state(int state, int argument);
    // The close box or the platform window's close: hides the window at once.
    void close_click();
    // In state 4 with its own platform window.
    bool popped_out() const;
    void mark_layout();

    gui_floating_window_mgr* m_manager;
    gui_desktop_widget* m_desktop;
    gui_widget_controller* m_content;
    gui_floating_window_frame* m_frame = nullptr;
    std::string m_title;
    int m_flags = 0;
    int m_kind;
    int m_layer;
    gui_rect m_rect;
    float m_left_anchor = 0.0f, m_bottom_anchor = 1.0f, m_right_anchor = 0.0f, m_top_anchor = 1.0f;
    int m_min_width = -1, m_min_height = -1;
    int m_max_width = 32767, m_max_height = 32767;
    int m_state = gui_window_free;
    int m_state_argument = 0;
    kestrion_window* m_platform_window = nullptr;
    offscreen_window* m_offscreen_window = nullptr;
    int m_content_gone = 0;
};

class gui_floating_window_frame : public gui_widget, public gui_timer {
public:
    explicit gui_floating_window_frame(gui_floating_window_controller* window);
    ~gui_floating_window_frame() override;

    gui_event_result help_text(float x, float y, std::string& out) override;
    void get_text(std::string& out) override { out = m_window->m_title; }
    int collect_at_point(float x, float y, int pointer, int clicks, std::vector<gui_widget*>& out) override;
    gui_widget* hit_test(float x, float y, int& cursor) override;
    void draw(OGL_draw_list& dl, const gui_rect& bounds, const gui_rect& visible) override;
    gui_event_result mouse_down(float x, float y, int pointer, int clicks) override;
    gui_event_result mouse_drag(float x, float y, int pointer) override;
    void mouse_up(float x, float y, int pointer) override;
    void mouse_cancel(int pointer) override;
    gui_event_result wheel(float x, float y, int clicks) override;
    gui_event_result cursor_at(float x, float y, int& cursor) override;
    void layout_children() override;
    void fire() override;

    gui_floating_window_controller* m_window;
    int m_pressed_zone = gui_zone_outside;
    int m_over_pressed_zone = 0;
    float m_press_x = 0, m_press_y = 0;

private:
    // Whether the frame answers for its whole bounds instead of its content.
    bool covers_content() const;
};
