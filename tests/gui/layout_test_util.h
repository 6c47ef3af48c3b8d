#pragma once
// A child of fixed minimum width whose minimum height is a fixed height or, with
// an area, area / width; it remembers the widths it was asked about. A controls
// provider of values by id whose change callbacks are sent on demand.
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_widget.h"
#include "core/utils/UTL_messages.h"

class layout_box : public gui_widget {
public:
    layout_box(gui_widget* parent, int width, int height, int area = 0)
        : gui_widget(parent, 0), m_width(width), m_height(height), m_area(area) {}
    void min_width(int& out) override { out = m_width; }
    void min_height_for_width(int width, int& out) override {
        m_asked.push_back(width);
        out = m_area ? m_area / (width > 0 ? width : 1) : m_height;
    }
    int m_width, m_height, m_area;
    std::vector<int> m_asked;
};

inline std::vector<int> rect_vec(const gui_rect& r) { return {r.left, r.bottom, r.right, r.top}; }

// Values by id; change callbacks are postcards sent by notify().
class value_provider : public gui_controls_provider {
public:
    void get_range(int, float& min, float& max) override { min = 0, max = 10; }
    float get_value(int id) override { return m_values[id]; }
    void set_value(int id, float value) override {
        m_set.push_back({id, value});
        m_values[id] = value;
    }
    bool is_enabled(int) override { return true; }
    void begin_change(int) override {}
    void end_change(int) override {}
    float get_step(int) override { return 1; }
    void add_change_callback(int id, UTL_listener* l, int64_t message, int64_t parameter) override {
        m_ids.push_back(id);
        m_cards.push_back(std::make_unique<UTL_postcard>(l, message, parameter));
    }
    void notify() {
        for (auto& c : m_cards) c->send();
    }

    std::map<int, float> m_values;
    std::vector<std::pair<int, float>> m_set;
    std::vector<int> m_ids;
    std::vector<std::unique_ptr<UTL_postcard>> m_cards;
};
