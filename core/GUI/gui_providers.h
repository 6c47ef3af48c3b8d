/*
 * Declares the interfaces that controls use, each keyed by widget id, to read and change values,
 * run commands, pick radio buttons, find images and fill dropdowns, along with fixed providers and
 * two-way bindings. A binding implements both the controls and the text interfaces, so one object
 * can back a slider and its text field over the same variable. The bindings hold raw pointers to
 * variables they do not own, keep the last value seen for poll_changed, and own their change
 * postcards.
 */
#pragma once
// Controls never hold their values: they ask a provider by widget id. Providers
// are normally the control's controller; two-way bindings tie one control to one
// program variable; the simple providers answer a fixed text or image.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/utils/UTL_messages.h"

class gui_widget_controller;

// Text read and written by widget id; of the bindings, only the bool one refuses text by answering
// false from set_text.
class gui_text_provider {
public:
    virtual ~gui_text_provider() = default;
    virtual void get_text(int id, std::string& out) = 0;
    virtual bool set_text(int id, const std::string& text) = 0;
    virtual bool text_query(int id) = 0;
    virtual void add_listener(int id, UTL_listener* listener, int64_t message, int64_t parameter) = 0;
};

// Numeric values by widget id; the bindings report a step of 1 for bool and int and 0 for float
// and string.
class gui_controls_provider {
public:
    virtual ~gui_controls_provider() = default;
    virtual void get_range(int id, float& min, float& max) = 0;
    virtual float get_value(int id) = 0;
    virtual void set_value(int id, float value) = 0;
    virtual bool is_enabled(int id) = 0;
    virtual void begin_change(int id) = 0;
    virtual void end_change(int id) = 0;
    virtual float get_step(int id) = 0;
    virtual void add_change_callback(int id, UTL_listener* listener, int64_t message, int64_t parameter) = 0;
};

class gui_command_provider {
public:
    virtual ~gui_command_provider() = default;
    virtual void run_command(int id) = 0;
    virtual bool is_command_enabled(int id) = 0;
};

class gui_radio_button_provider {
public:
    virtual ~gui_radio_button_provider() = default;
    virtual bool is_radio_enabled(int group, int id) = 0;
    virtual void select_radio(int group, int id) = 0;
    virtual int selected_radio(int group) = 0;  // -1 for none
};

class gui_image_provider {
public:
    virtual ~gui_image_provider() = default;
    virtual void get_image_name(int id, std::string& out) = 0;
    // By default the whole image is a single cell.
    virtual void get_image_cell(int id, int& column, int& row, int& columns, int& rows);
};

class gui_dropdown_provider {
public:
    virtual ~gui_dropdown_provider() = default;
    virtual int item_count(int id) = 0;
    virtual void item_text(std::string& out, int id, int index) = 0;
    // By default an item's int is its index.
    virtual int item_int(int id, int index) { (void)id; return index; }
    virtual void select_item(int id, int index) = 0;
    virtual int selected_item(int id) = 0;
    // By default the items never report a change.
    virtual bool items_changed(int id) { (void)id; return false; }
};

class gui_simple_text_provider : public gui_text_provider {
public:
    // Answers one fixed text; edits are accepted and dropped, and listeners are ignored.
    explicit gui_simple_text_provider(std::string text) : m_text(std::move(text)) {}
    void get_text(int, std::string& out) override { out = m_text; }
    bool set_text(int, const std::string&) override { return true; }
    bool text_query(int) override { return false; }
    void add_listener(int, UTL_listener*, int64_t, int64_t) override {}
    std::string m_text;
};

class gui_simple_image_provider : public gui_image_provider {
public:
    // Answers one fixed image name for every id, with the default single cell.
    explicit gui_simple_image_provider(std::string name) : m_name(std::move(name)) {}
    void get_image_name(int, std::string& out) override { out = m_name; }
    std::string m_name;
};

// "%0.0f%%" of fraction × 100.
std::string gui_percent_text(float fraction);

// A ready-made provider for one control and one program variable; the id
// arguments are ignored. Changes the program makes are found by polling.
class abstract_2_way_binding_provider : public gui_controls_provider, public gui_text_provider {
public:
    explicit abstract_2_way_binding_provider(gui_widget_controller* owner) : m_owner(owner) {}

    // Bindings are always enabled and ignore the start and end of a change.
    bool is_enabled(int) override { return true; }
    void begin_change(int) override {}
    void end_change(int) override {}
    void add_change_callback(int, UTL_listener* l, int64_t message, int64_t parameter) override;
    void add_listener(int, UTL_listener* l, int64_t message, int64_t parameter) override;
    // True when the variable differs from the last value remembered; that value is then taken as
    // the last one.
    virtual bool poll_changed() = 0;

    // Sends every postcard, in order (postcards without listeners stay).
    void send_postcards();

    gui_widget_controller* m_owner = nullptr;
    // Owned postcards, one for each registered listener, sent in the order they were registered.
    std::vector<std::unique_ptr<UTL_postcard>> m_postcards;
};

class bool_2_way_binding_provider : public abstract_2_way_binding_provider {
public:
    bool_2_way_binding_provider(gui_widget_controller* owner, bool* variable);
    void get_range(int, float& min, float& max) override { min = 0.0f, max = 1.0f; }
    float get_value(int) override { return *m_variable ? 1.0f : 0.0f; }
    void set_value(int, float value) override;
    float get_step(int) override { return 1.0f; }
    void get_text(int, std::string& out) override;
    // A bool cannot be set by text: set_text refuses, while get_text shows the translated True or
    // False.
    bool set_text(int, const std::string&) override { return false; }
    bool text_query(int) override { return true; }
    bool poll_changed() override;

    bool* m_variable;
    // The value at the last poll, compared by poll_changed.
    bool m_last;
};

class int_2_way_binding_provider : public abstract_2_way_binding_provider {
public:
    int_2_way_binding_provider(gui_widget_controller* owner, int* variable, int min, int max);
    void get_range(int, float& min, float& max) override;
    float get_value(int) override { return static_cast<float>(*m_variable); }
    void set_value(int, float value) override;
    float get_step(int) override { return 1.0f; }
    void get_text(int, std::string& out) override;
    bool set_text(int, const std::string& text) override;
    bool text_query(int) override { return true; }
    bool poll_changed() override;

    int* m_variable;
    // The value at the last poll or control edit.
    int m_last;
    // Inclusive bounds that both set_value and set_text clamp to.
    int m_min, m_max;
};

template <typename T>
class float_2_way_binding_provider : public abstract_2_way_binding_provider {
public:
    float_2_way_binding_provider(gui_widget_controller* owner, T* variable, T min, T max, int decimals, T scale);
    void get_range(int, float& min, float& max) override;
    float get_value(int) override { return static_cast<float>(*m_variable); }
    void set_value(int, float value) override;
    // Step 0, so the value is continuous.
    float get_step(int) override { return 0.0f; }
    void get_text(int, std::string& out) override;
    bool set_text(int id, const std::string& text) override;
    bool text_query(int) override { return true; }
    bool poll_changed() override;

    T* m_variable;
    T m_last;
    // Multiplies the variable for display and divides typed numbers back.
    T m_display_scale;
    T m_min, m_max;
    // The number of digits after the point in get_text.
    int m_decimals;
};

// A fraction 0 to 1 shown and edited as a percentage 0 to 100.
template <typename T>
class ratio_2_way_binding_provider : public float_2_way_binding_provider<T> {
public:
    ratio_2_way_binding_provider(gui_widget_controller* owner, T* variable);
    // The value is in percent to match the 0 to 100 range: a fraction of 0.25 reports 25.
    float get_value(int) override { return static_cast<float>(*this->m_variable * 100); }
    void set_value(int, float value) override;
    void get_text(int, std::string& out) override { out = gui_percent_text(static_cast<float>(*this->m_variable)); }
};

class string_2_way_binding_provider : public abstract_2_way_binding_provider {
public:
    string_2_way_binding_provider(gui_widget_controller* owner, std::string* variable, bool upper_case,
                                  std::function<bool()> query);
    // A string has no numeric side, so range, value and step do nothing.
    void get_range(int, float&, float&) override {}
    float get_value(int) override { return 0.0f; }
    void set_value(int, float) override {}
    float get_step(int) override { return 0.0f; }
    void get_text(int, std::string& out) override { out = *m_variable; }
    bool set_text(int, const std::string& text) override;
    // The query decides, and with none set the answer is false.
    bool text_query(int) override { return m_query ? m_query() : false; }
    bool poll_changed() override;

    // When set, text written through set_text or found by poll_changed is upper-cased.
    bool m_upper_case;
    std::string* m_variable;
    std::string m_last;
    std::function<bool()> m_query;
};
