#pragma once
// Where the item with a given text lies inside widgets whose items are not
// widgets of their own: tabs of a tab view, titles of a menu bar, cells of a
// table. The automation harness clicks the middle of the answer. Only the data
// these queries read is held here; nothing in the program creates such widgets.
#include <string>
#include <unordered_map>
#include <vector>

#include "core/GUI/gui_text_styles.h"
#include "core/GUI/gui_widget.h"

// {left, bottom, right, top}, normalised so that left <= right and bottom <= top.
struct gui_item_rect {
    double left = 0, bottom = 0, right = 0, top = 0;
    bool operator==(const gui_item_rect&) const = default;
};
gui_item_rect gui_normalised_rect(double left, double bottom, double right, double top);

// Item text to its rectangle; of two items with one text the first one stays.
using gui_item_rects = std::unordered_map<std::string, gui_item_rect>;

class gui_tabview : public gui_widget {
public:
    using gui_widget::gui_widget;

    // Tabs in child order, from the left edge along the top. A page without a
    // label takes the width of an empty label and is not reported.
    gui_item_rects get_tab_rects();

    std::unordered_map<gui_widget*, std::string> m_labels;
    std::unordered_map<int, gui_widget*> m_pages_by_id;
    const int* m_current_id = nullptr;
    std::string m_tab_image;
    int m_tab_image_rows = 1;
    gui_text_style m_selected_style;
    gui_text_style m_other_style;
};

struct gui_menu_item {
    std::string title;
    float rect[4] = {0, 0, 0, 0};  // left, bottom, right, top
};

class gui_menubar_widget : public gui_widget {
public:
    using gui_widget::gui_widget;

    // Every item of every menu by title; "<Aircraft>" is reported as "Aircraft".
    gui_item_rects get_item_rects();

    std::vector<std::vector<gui_menu_item>> m_menus;
};

// One cell as the table model describes it.
struct pnl_cell {
    enum : int { whole_number = 2, decimal_number = 3 };
    int kind = 0;
    std::string text;
    int int_value = 0;
    float float_value = 0;
    std::string tooltip, format, image;
    int color = 0, alignment = 0, flags = 0;
    float indent = 0;

    void reset() { *this = pnl_cell{}; }
    // The text as shown: the text, else the number for the numeric kinds.
    std::string shown_text() const;
};

class pnl_table_model {
public:
    virtual ~pnl_table_model() = default;
    virtual int column_count() = 0;
    virtual int row_count() = 0;
    virtual void fill_cell(int column, int row, pnl_cell& out) = 0;
};

class pnl_table : public gui_widget {
public:
    using gui_widget::gui_widget;

    // The first cell, column by column, whose shown text contains the text (an empty
    // text matches the first cell); all zeros when none does or there is no model.
    gui_item_rect find_cell_rect(const std::string& text);
    gui_item_rect cell_rect(int column, int row);
    // Stored edges, extended past the last one by the last column's width.
    float column_right_edge(int column) const;

    pnl_table_model* m_model = nullptr;  // not owned
    float m_row_height = 0;
    std::vector<float> m_column_edges;
    bool m_shift_right = false;
};
