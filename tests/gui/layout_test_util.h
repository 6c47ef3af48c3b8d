#pragma once
// A child of fixed minimum width whose minimum height is a fixed height or, with
// an area, area / width; it remembers the widths it was asked about.
#include <memory>
#include <vector>

#include "core/GUI/gui_widget.h"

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
