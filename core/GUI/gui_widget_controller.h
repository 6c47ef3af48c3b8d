/*
 * Declares the controller base, which sits in the command chain above its root widget and answers
 * every provider call for the widgets it builds, told apart by id. The defaults give empty text, a
 * 0 to 1 range, value 0, no radio or dropdown selection, enabled controls and commands and ignored
 * messages, so a subclass overrides only the ids it serves. Controllers form their own parent and
 * child tree next to the widget tree; embed_child joins the two by placing a child's root widget
 * under a placeholder widget.
 */
#pragma once
// A named object that owns one widget tree, child controllers and two-way
// bindings, and answers for its widgets through the provider interfaces by id.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_widget.h"
#include "core/utils/UTL_messages.h"

class gui_widget_controller : public gui_commander,
                              public gui_text_provider,
                              public gui_controls_provider,
                              public gui_radio_button_provider,
                              public gui_dropdown_provider,
                              public gui_command_provider,
                              public UTL_listener {
public:
    explicit gui_widget_controller(std::string name);
    ~gui_widget_controller() override;

    // Commander defaults.
    void describe(std::string& out) override { out = "WC:" + m_name; }
    bool accepts_focus() override { return true; }
    bool allows_child_focus() override { return true; }
    void collect_commanders(std::vector<gui_commander*>& out) override;
    bool key_down(int, int) override { return false; }
    bool key_char(int c, int k, int flags) override;  // Tab cycling
    void focus_lost() override {}

    virtual void show_widget(int id);
    virtual void hide_widget(int id);
    virtual void set_widget_visibility(int id, float v);
    // Embedded children's widgets sit inside this tree, so their ids are found too; with
    // duplicates the first depth-first match wins.
    virtual gui_widget* find_widget(int id) { return m_root_widget ? m_root_widget->find_by_id(id) : nullptr; }
    virtual void will_delete() {}
    virtual void update() {}
    virtual void post_frame() {}
    // Called before the tree is drawn each frame, with the window's rect.
    virtual void clear_background(const gui_rect&) {}
    virtual void activated(bool) {}
    virtual void deactivated(bool) {}
    virtual void widget_captured(int /*id*/) {}
    virtual void widget_released(int /*id*/) {}
    virtual gui_commander* focus_target() { return this; }
    // Top-level means having no parent controller; only then is Tab handled.
    virtual bool is_top_level() { return m_parent == nullptr; }
    virtual void set_root_widget(gui_widget* w);
    virtual void remove_child(gui_widget_controller* child);

    // Text provider defaults.
    void get_text(int, std::string& out) override { out.clear(); }
    // Accepts any text without storing it.
    bool set_text(int, const std::string&) override { return true; }
    bool text_query(int) override { return false; }
    void add_listener(int id, UTL_listener* listener, int64_t message, int64_t parameter) override;
    // Controls provider defaults.
    void get_range(int, float& min, float& max) override { min = 0.0f, max = 1.0f; }
    float get_value(int) override { return 0.0f; }
    // Records the value in the watches for id so it is not reported back.
    void set_value(int id, float value) override;
    bool is_enabled(int) override { return true; }
    void begin_change(int) override {}
    void end_change(int) override {}
    float get_step(int) override { return 0.0f; }
    void add_change_callback(int id, UTL_listener* listener, int64_t message, int64_t parameter) override;
    // Radio button provider defaults.
    bool is_radio_enabled(int, int) override { return false; }
    void select_radio(int, int) override {}
    int selected_radio(int) override { return -1; }
    // Dropdown provider defaults.
    int item_count(int) override { return 0; }
    void item_text(std::string& out, int, int) override { out.clear(); }
    int item_int(int, int) override { return -1; }
    void select_item(int, int) override {}
    int selected_item(int) override { return -1; }
    bool items_changed(int) override { return false; }
    // Command provider defaults.
    void run_command(int) override {}
    bool is_command_enabled(int) override { return true; }
    // Listener default.
    void receive(int64_t, int64_t, UTL_broadcaster*) override {}

    // placeholder_id must name a widget under this controller's root, or the child's root widget
    // ends up with no parent.
    void embed_child(int placeholder_id, gui_widget_controller* child);
    void unembed_child(int placeholder_id, gui_widget_controller* child);
    static void add_child_controller(gui_widget_controller* parent, gui_widget_controller* child, bool activate,
                                     gui_widget* command_parent);
    static void detach_child_controller(gui_widget_controller* parent, gui_widget_controller* child, bool flag,
                                        gui_widget* widget);
    static void activate(gui_widget_controller* c, bool flag);
    static void deactivate(gui_widget_controller* c, bool flag);
    // Queues c without deleting it.
    static void delete_later(gui_widget_controller* c);
    static void update_tree(gui_widget_controller* c);
    static void post_frame_tree(gui_widget_controller* c);

    bool_2_way_binding_provider* bind_bool(bool* variable);
    int_2_way_binding_provider* bind_int(int* variable, int min, int max);
    ratio_2_way_binding_provider<float>* bind_ratio(float* variable);
    string_2_way_binding_provider* bind_string(std::string* variable, bool upper_case,
                                               std::function<bool()> query = {});

    // Value watches, text watches, then (while the tree is shown) the bindings.
    void poll_changes();
    // True while c or one of its ancestors is the root controller.
    static bool in_root_tree(const gui_widget_controller* c);

    // Last value seen by poll_changes for one id.
    struct value_watch {
        int id;
        float last = 0.0f;
        std::list<std::unique_ptr<UTL_postcard>> postcards;
    };
    // Hash of the last text seen for one id.
    struct text_watch {
        int id;
        uint64_t hash;
        std::list<std::unique_ptr<UTL_postcard>> postcards;
    };

    std::string m_name;
    // Owned: deleted in the destructor and when replaced by set_root_widget.
    gui_widget* m_root_widget = nullptr;
    // Not owned; the parent owns this controller through m_children.
    gui_widget_controller* m_parent = nullptr;
    // Owned and deleted in the destructor.
    std::vector<gui_widget_controller*> m_children;
    std::vector<std::unique_ptr<abstract_2_way_binding_provider>> m_bindings;
    std::list<value_watch> m_value_watches;
    std::list<text_watch> m_text_watches;
};

class gui_layout_widget_controller : public gui_widget_controller {
public:
    explicit gui_layout_widget_controller(std::string name) : gui_widget_controller(std::move(name)) {}
    // Only forwards to the base.
    void set_root_widget(gui_widget* w) override { gui_widget_controller::set_root_widget(w); }
};

// 64-bit FNV-1a of the text's bytes; the empty text hashes to the offset basis.
uint64_t gui_text_hash(const std::string& text);
// Controllers queued with delete_later, in queue order.
std::vector<gui_widget_controller*>& gui_delete_later_list();
