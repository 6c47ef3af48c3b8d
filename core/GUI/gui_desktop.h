#pragma once
// The desktop: one full-window widget on which every screen, dialog and popup is
// a floating window. It keeps the windows ordered by layer, fades them, dims what
// lies below the front-most modal window, keeps the keyboard focus on the front
// window and places each window by its state. The manager is the controller that
// owns the desktop and through which other code names windows by their content.
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "core/GUI/gui_floating_window.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/utils/UTL_messages.h"

class gui_barrier_widget;

// The modal layer, and the layer that never takes the focus by itself.
inline constexpr int gui_modal_layer = 2;
inline constexpr int gui_popup_layer = 4;

// Fade styles.
enum : int { gui_fade_plain = 0, gui_fade_blur = 1, gui_fade_dissolve = 2, gui_fade_zoom = 3 };

struct gui_window_fade {
    float start_time = 0, start_alpha = 0, end_time = 0, end_alpha = 0;
    int style = gui_fade_plain;
};

// Hears what happens to modal windows and the barrier. The list is intrusive and
// process-wide; a listener removes itself when destroyed.
class gui_window_listener {
public:
    gui_window_listener() = default;
    gui_window_listener(const gui_window_listener&) = delete;
    gui_window_listener& operator=(const gui_window_listener&) = delete;
    virtual ~gui_window_listener();
    virtual void window_shown(gui_widget_controller* /*content*/) {}
    virtual void window_hidden(gui_widget_controller* /*content*/) {}
    virtual void barrier_created() {}
    virtual void barrier_removed() {}

    gui_window_listener* m_next = nullptr;
};
void gui_add_window_listener(gui_window_listener* l);
void gui_remove_window_listener(gui_window_listener* l);

class gui_desktop_widget : public gui_widget, public UTL_notifiable {
public:
    explicit gui_desktop_widget(gui_floating_window_mgr* manager);
    ~gui_desktop_widget() override;

    bool accepts_focus() override { return true; }
    int child_draw_mode(int index, gui_widget* child, gui_rect& rect, OGL_render_target*& target) override;
    void before_child_draw(OGL_draw_list& dl, int index, gui_widget* child, const gui_rect& rect) override;
    void composite_child_fbo(int index, gui_widget* child, OGL_render_target* target, const gui_rect& uv,
                             const gui_rect& q) override;
    void layout_children() override;
    void notify(int, int, int64_t) override {}

    void insert_at_front(gui_floating_window_controller* w);
    void insert_at_back(gui_floating_window_controller* w);
    void take_out(gui_floating_window_controller* w);
    gui_floating_window_controller* window_of(gui_widget_controller* content) const;

    void fade_in_window(gui_floating_window_controller* w, int style, float duration);
    void fade_out_window(gui_floating_window_controller* w, int style, float duration);
    void finish_hide(gui_floating_window_controller* w);
    void remove_window(gui_floating_window_controller* w);
    void raise_window(gui_floating_window_controller* w);
    void restack();
    // The current alpha; style receives the fade's style (0 without a running fade).
    float window_alpha(gui_floating_window_controller* w, int* style = nullptr);
    float target_alpha(gui_floating_window_controller* w) const;
    float barrier_alpha();
    // The saved screen rect overlapping r most; -1 when none does.
    int screen_for_rect(const gui_rect& r) const;
    gui_floating_window_controller* top_layer2_window() const;
    std::vector<gui_floating_window_controller*> windows_of_layer(int layer) const;
    bool is_front_of_layer(const gui_floating_window_controller* w) const;

    std::map<gui_floating_window_frame*, gui_window_fade> m_fades;
    gui_floating_window_mgr* m_manager;
    gui_rect m_previous_bounds{0, 0, -1, -1};
    std::vector<gui_rect> m_screen_rects;
    std::list<gui_floating_window_controller*> m_windows;
    gui_barrier_widget* m_barrier = nullptr;

private:
    // The current alpha from a fade record, erasing a finished one.
    float current_alpha(gui_floating_window_controller* w);
    void place_by_state(gui_floating_window_controller* w);
    void blur_behind(const gui_rect& q, float radius, float alpha);
};

class gui_floating_window_mgr : public gui_widget_controller {
public:
    gui_floating_window_mgr();
    ~gui_floating_window_mgr() override;

    void clear_background(const gui_rect& r) override;
    void remove_child(gui_widget_controller* child) override;

    void add_window(gui_widget_controller* content, int layer, int kind, bool show_now);
    void show_window(gui_widget_controller* content, bool shown, int style, float duration);
    void close_window(gui_widget_controller* content, int mode);
    void bring_to_front(gui_widget_controller* content);
    void set_window_state(gui_widget_controller* content, int state, int argument);
    void set_window_rect(gui_widget_controller* content, const gui_rect& r);
    void set_window_flags(gui_widget_controller* content, int flags);
    // The size limits have no other setter: code that opens a window sets them here.
    void set_window_limits(gui_widget_controller* content, int min_width, int min_height, int max_width,
                           int max_height);
    void fit_window_on_screen(gui_widget_controller* content);
    bool has_window(gui_widget_controller* content) const;
    bool is_window_visible(gui_widget_controller* content) const;
    bool is_window_popped_out(gui_widget_controller* content) const;
    bool has_visible_layer2_window() const;
    // The window record of a content controller, null without one.
    gui_floating_window_controller* window_of(gui_widget_controller* content) const;

    gui_desktop_widget* m_desktop;
};

// The one manager of the program, made on first use and kept until exit.
gui_floating_window_mgr& gui_floating_windows();
