/*
 * Implements the default image cell, the percentage text and the two-way binding providers, each
 * of which ties one control to one program variable through a pointer it does not own. Edits from
 * the control arrive through set_value or set_text, which convert, clamp or upper-case the input
 * and then write the variable. poll_changed compares the variable with the last value seen to
 * detect changes the program made, and send_postcards notifies the registered listeners.
 */
#include "core/GUI/gui_providers.h"

#include <cmath>
#include <cstdlib>

#include "core/utils/TRN_translate.h"
#include "core/utils/UTL_strings.h"
#include "core/utils/printf_string.h"

void gui_image_provider::get_image_cell(int, int& column, int& row, int& columns, int& rows) {
    // By default the whole image is one cell.
    column = 0, row = 0, columns = 1, rows = 1;
}

// %0.0f rounds to a whole percent: 0.256 gives "26%".
std::string gui_percent_text(float fraction) { return printf_string("%0.0f%%", fraction * 100.0f); }

void abstract_2_way_binding_provider::add_change_callback(int, UTL_listener* l, int64_t message, int64_t parameter) {
    // The id is ignored, and every callback goes into one owned list, which add_listener also
    // feeds.
    m_postcards.push_back(std::make_unique<UTL_postcard>(l, message, parameter));
}

void abstract_2_way_binding_provider::add_listener(int id, UTL_listener* l, int64_t message, int64_t parameter) {
    add_change_callback(id, l, message, parameter);
}

void abstract_2_way_binding_provider::send_postcards() {
    // By index: a receiver may register another callback meanwhile.
    for (size_t i = 0; i < m_postcards.size(); ++i) m_postcards[i]->send();
}

bool_2_way_binding_provider::bool_2_way_binding_provider(gui_widget_controller* owner, bool* variable)
    : abstract_2_way_binding_provider(owner), m_variable(variable), m_last(*variable) {}

// round(value) > 0 makes 0.5 true and 0.4 or -0.7 false; m_last is not updated here, so the next
// poll_changed reports this change.
void bool_2_way_binding_provider::set_value(int, float value) { *m_variable = std::round(value) > 0; }

void bool_2_way_binding_provider::get_text(int, std::string& out) { out = TRN_translate(*m_variable ? "True" : "False"); }

bool bool_2_way_binding_provider::poll_changed() {
    if (*m_variable == m_last) return false;
    m_last = *m_variable;
    return true;
}

int_2_way_binding_provider::int_2_way_binding_provider(gui_widget_controller* owner, int* variable, int min, int max)
    : abstract_2_way_binding_provider(owner), m_variable(variable), m_last(*variable), m_min(min), m_max(max) {}

void int_2_way_binding_provider::get_range(int, float& min, float& max) {
    min = static_cast<float>(m_min);
    max = static_cast<float>(m_max);
}

// The value is rounded and then clamped: 7.6 with a range of 0 to 5 becomes 8, then 5.
void int_2_way_binding_provider::set_value(int, float value) {
    if (std::isnan(value)) return;  // no number: the variable keeps its value
    // Clamped before the conversion, so no float is out of the int's range.
    const double v = std::fmin(std::fmax(std::round(static_cast<double>(value)), m_min), m_max);
    *m_variable = static_cast<int>(v);
    // Recording the written value keeps poll_changed from reporting a change the control made
    // itself.
    m_last = *m_variable;
}

void int_2_way_binding_provider::get_text(int, std::string& out) { out = printf_string("%d", *m_variable); }

bool int_2_way_binding_provider::set_text(int id, const std::string& text) {
    // strtol reads the leading digits, so "12abc" gives 12 and text with no number gives 0, which
    // is then clamped; the text is always accepted.
    set_value(id, static_cast<float>(std::strtol(text.c_str(), nullptr, 10)));
    return true;
}

bool int_2_way_binding_provider::poll_changed() {
    if (*m_variable == m_last) return false;
    m_last = *m_variable;
    return true;
}

template <typename T>
float_2_way_binding_provider<T>::float_2_way_binding_provider(gui_widget_controller* owner, T* variable, T min, T max,
                                                              int decimals, T scale)
    : abstract_2_way_binding_provider(owner),
      m_variable(variable),
      m_last(*variable),
      m_display_scale(scale),
      m_min(min),
      m_max(max),
      m_decimals(decimals) {}

template <typename T>
void float_2_way_binding_provider<T>::get_range(int, float& min, float& max) {
    min = static_cast<float>(m_min);
    max = static_cast<float>(m_max);
}

// fmax returns its other argument for NaN, so a NaN value is stored as m_min.
template <typename T>
void float_2_way_binding_provider<T>::set_value(int, float value) {
    *m_variable = std::fmin(std::fmax(static_cast<T>(value), m_min), m_max);
    m_last = *m_variable;
}

template <typename T>
void float_2_way_binding_provider<T>::get_text(int, std::string& out) {
    // The format is built from m_decimals, so 2 gives "%0.2f"; the value is shown multiplied by
    // m_display_scale, so 0.5 at scale 100 shows as "50.00".
    const std::string format = printf_string("%%0.%df", m_decimals);
    out = printf_string(format.c_str(), static_cast<double>(*m_variable * m_display_scale));
}

template <typename T>
bool float_2_way_binding_provider<T>::set_text(int id, const std::string& text) {
    // The typed number is divided back by the display scale, so "50" at scale 100 gives 0.5;
    // set_value is virtual, so a subclass clamps the number its own way.
    set_value(id, static_cast<float>(std::strtod(text.c_str(), nullptr) / m_display_scale));
    return true;
}

template <typename T>
bool float_2_way_binding_provider<T>::poll_changed() {
    // A value that is not a number never equals the last one.
    if (*m_variable == m_last) return false;
    // A NaN variable is therefore reported on every poll.
    m_last = *m_variable;
    return true;
}

// Range 0 to 100, one decimal and display scale 1, so the inherited set_text hands a typed
// percentage straight to this class's set_value: "50" stores 0.5.
template <typename T>
ratio_2_way_binding_provider<T>::ratio_2_way_binding_provider(gui_widget_controller* owner, T* variable)
    : float_2_way_binding_provider<T>(owner, variable, T(0), T(100), 1, T(1)) {}

// A value of 250 is clamped to 100 and stores 1.0.
template <typename T>
void ratio_2_way_binding_provider<T>::set_value(int, float value) {
    // The percentage is clamped, so the variable stays a fraction 0 to 1.
    const T percent = std::fmin(std::fmax(static_cast<T>(value), this->m_min), this->m_max);
    *this->m_variable = percent / 100;
    this->m_last = *this->m_variable;
}

// Only the float versions are instantiated, here where the member definitions live.
template class float_2_way_binding_provider<float>;
template class ratio_2_way_binding_provider<float>;

string_2_way_binding_provider::string_2_way_binding_provider(gui_widget_controller* owner, std::string* variable,
                                                             bool upper_case, std::function<bool()> query)
    : abstract_2_way_binding_provider(owner),
      m_upper_case(upper_case),
      m_variable(variable),
      m_last(*variable),
      m_query(std::move(query)) {}

// When m_upper_case is set, both the variable and m_last receive the upper-cased text.
bool string_2_way_binding_provider::set_text(int, const std::string& text) {
    *m_variable = m_upper_case ? UTL_to_upper(text) : text;
    m_last = *m_variable;
    return true;
}

bool string_2_way_binding_provider::poll_changed() {
    if (*m_variable == m_last) return false;
    // A change the program made is upper-cased in the variable itself before it is recorded.
    if (m_upper_case) *m_variable = UTL_to_upper(*m_variable);
    m_last = *m_variable;
    return true;
}
