/*
 * Declares the rect helpers, the two-part event result, pointer events, the flag and dirty bits,
 * decorators and the widget base class. Concrete widgets override the virtual operations, which
 * the traversals in the widget and controller code reach through the base; the non-virtual
 * get_min_width and get_min_height wrap min_width and min_height_for_width in a cache kept by the
 * dirty bits. A rect is left, bottom, right, top and is non-empty only when right exceeds left and
 * top exceeds bottom.
 */
#pragma once
// The widget base: ids, flags, bounds, visibility, the owned children and
// decorators, dirty flags that drive the layout pass, cached minimum sizes,
// hit testing and pointer listing, and the empty defaults of the operations that
// the traversals call on concrete widgets.
#include <string>
#include <vector>

#include "core/GUI/gui_commander.h"
#include "core/ui/gui_rect.h"

class OGL_draw_list;
class OGL_render_target;
class gui_widget_controller;
class gui_gesture_recognizer;

// Zero width or zero height counts as empty, as do the inverted rects gui_rect_intersect gives for
// disjoint input.
inline bool gui_rect_empty(const gui_rect& r) { return r.left >= r.right || r.bottom >= r.top; }
gui_rect gui_rect_intersect(const gui_rect& a, const gui_rect& b);

// {1, 1} handled, {0, 0} not handled; anything else is neither.
struct gui_event_result {
    int first = 0, second = 0;
    bool handled() const { return first == 1 && second == 1; }
    bool not_handled() const { return first == 0 && second == 0; }
    bool operator==(const gui_event_result&) const = default;
};
inline constexpr gui_event_result gui_handled{1, 1};
inline constexpr gui_event_result gui_not_handled{0, 0};

struct gui_pointer_event {
    float x = 0, y = 0;
    int pointer = 0;  // 0 or 1
    int kind = 1;
    double time = 0;  // application seconds
};

// Behaviour bits of a widget.
enum : int {
    gui_flag_hand_up_horizontal = 0x1,
    gui_flag_hand_up_vertical = 0x2,
    gui_flag_takes_handed_drag = 0x4,
    // When a child with this bit lists anything, collect_at_point returns -1 and its ancestors
    // stop listing.
    gui_flag_stops_listing = 0x8,
    gui_flag_clip = 0x10,
    gui_flag_flush_text = 0x20,
    // Makes any change of bounds, even a same-size move, mark the widget for layout.
    gui_flag_layout_on_move = 0x40,
    gui_flag_no_child_focus_order = 0x80,
    gui_flag_child_draw_mode = 0x100,
};

// Dirty bits.
enum : int { gui_dirty_layout = 1, gui_dirty_child_layout = 2, gui_dirty_min_width = 4, gui_dirty_min_height = 8 };

class gui_widget;

// Drawn under and over its owner widget, which owns and deletes it.
class gui_decorator {
public:
    // The widget destructor deletes each decorator in m_decorators; copying is deleted because of
    // that single owner.
    explicit gui_decorator(gui_widget* owner) : m_owner(owner) {}
    gui_decorator(const gui_decorator&) = delete;
    gui_decorator& operator=(const gui_decorator&) = delete;
    virtual void draw_under(OGL_draw_list& dl, float alpha, const gui_rect& fill, const gui_rect& bounds) = 0;
    virtual void draw_over(OGL_draw_list& dl) = 0;
    virtual ~gui_decorator() = default;

    gui_widget* m_owner = nullptr;
};

class gui_widget : public gui_commander {
public:
    gui_widget(int id, gui_widget* parent, int flags);
    gui_widget(gui_widget* parent, int flags);
    ~gui_widget() override;

    // Commander defaults.
    void describe(std::string& out) override;
    // A plain widget takes no focus but lets its children take it.
    bool accepts_focus() override { return false; }
    bool allows_child_focus() override { return true; }
    void collect_commanders(std::vector<gui_commander*>& out) override;
    // Keys are declined by default so they pass on to the next commander.
    bool key_down(int, int) override { return false; }
    bool key_char(int, int, int) override { return false; }
    void focus_lost() override {}

    virtual void get_bounds(gui_rect& out) { out = m_bounds; }
    virtual void set_focus_image(const std::string& name) { m_focus_image = name; }
    virtual void set_id(int id) { m_id = id; }
    virtual gui_widget* find_by_id(int id);
    virtual gui_event_result help_text(float x, float y, std::string& out);
    virtual void scroll_by(float dx, float dy);
    virtual void scroll_to(float x, float y);
    virtual bool scroll_rect_into_view(const gui_rect& r, float margin_fraction);
    virtual void get_text(std::string& out) { out.clear(); }
    virtual void debug_describe(std::string& out, int);
    // Returns the number of widgets pushed, or -1 to stop all listing above.
    virtual int collect_at_point(float x, float y, int pointer, int clicks, std::vector<gui_widget*>& out);
    virtual gui_widget* hit_test(float x, float y, int& cursor);
    virtual void draw(OGL_draw_list&, const gui_rect& /*bounds*/, const gui_rect& /*visible*/) {}
    virtual void draw_overlay(OGL_draw_list&) {}
    virtual int child_draw_mode(int /*index*/, gui_widget*, gui_rect& /*rect*/, OGL_render_target*& /*target*/) { return 1; }
    virtual void before_child_draw(OGL_draw_list&, int /*index*/, gui_widget*, const gui_rect&) {}
    virtual void composite_child_fbo(int /*index*/, gui_widget*, OGL_render_target*, const gui_rect& /*uv*/,
                                     const gui_rect&) {}
    virtual void after_child_draw(OGL_draw_list&, int /*index*/, gui_widget*, const gui_rect&) {}
    virtual gui_event_result mouse_down(float, float, int /*pointer*/, int /*clicks*/) { return gui_not_handled; }
    // Drags default to handled, unlike presses.
    virtual gui_event_result mouse_drag(float, float, int /*pointer*/) { return gui_handled; }
    virtual void mouse_up(float, float, int /*pointer*/) {}
    virtual void mouse_cancel(int /*pointer*/) {}
    virtual void mouse_moved(float, float) {}
    virtual bool is_hovered();
    virtual gui_event_result wheel(float, float, int /*clicks*/) { return gui_not_handled; }
    // Not handled by default, which makes hit_test pass the widget over.
    virtual gui_event_result cursor_at(float, float, int& /*cursor*/) { return gui_not_handled; }
    // Drag and drop: no caller in this program.
    virtual int drag_enter(float, float, void* /*dragged*/) { return 0; }
    virtual int drag_over(float, float, void* /*dragged*/) { return 0; }
    virtual void drag_leave(void* /*dragged*/) {}
    virtual int drop(float, float, void* /*dragged*/) { return 0; }
    virtual void layout_children() {}
    virtual void gesture_event(int /*pointer*/, int /*kind*/, const gui_pointer_event&) {}
    virtual void gesture_cancelled(int /*pointer*/) {}
    virtual bool allows_gesture(gui_gesture_recognizer*) { return true; }
    virtual void child_added(gui_widget*) {}
    virtual void child_removed(gui_widget*) {}
    // Both minimum sizes default to 0, so a widget with no content asks for no space.
    virtual void min_width(int& out) { out = 0; }
    virtual void min_height_for_width(int /*width*/, int& out) { out = 0; }

    // Use these rather than assigning m_parent, so the parent's list, command parent and dirty
    // bits stay in step.
    void set_parent(gui_widget* parent);
    void set_parent_at_front(gui_widget* parent);
    int get_min_width();
    int get_min_height(int width);
    bool get_visible_rect(gui_rect& out) const;
    const std::string& get_focus_image() const { return m_focus_image; }
    bool is_within(const gui_widget* ancestor) const;

    int m_flags = 0;
    int m_id = -1;
    gui_rect m_bounds;
    // Zero hides the widget from hit testing, listing and visible rects; values multiply down the
    // tree in gui_effective_visibility.
    float m_visibility = 1.0f;
    // Not owned: a parent owns and deletes its children.
    gui_widget* m_parent = nullptr;
    // When set, this controller is the widget's command parent.
    gui_widget_controller* m_owning_controller = nullptr;
    // Owned and deleted in the destructor; their order is the order of hit testing and listing.
    std::vector<gui_widget*> m_children;
    std::vector<gui_decorator*> m_decorators;
    std::vector<gui_gesture_recognizer*> m_gestures;
    std::string m_help_text;
    std::string m_focus_image;
    // Starts with all four dirty bits, so the first get_min_width and get_min_height measure.
    int m_dirty = 15;
    int m_min_width = 0;
    // Width at which m_min_height was measured.
    int m_min_height_width = 0;
    int m_min_height = 0;

private:
    void attach(gui_widget* parent, bool at_front);
};

void gui_invalidate(gui_widget* w, int bits);
void gui_set_bounds(gui_widget* w, const gui_rect& r);
float gui_effective_visibility(const gui_widget* w);
// True only when every widget on the path is visible and the clipped rect is non-empty.
bool gui_visible_rect_within(const gui_widget* ancestor, const gui_widget* w, gui_rect& out);
