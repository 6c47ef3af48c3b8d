/*
 * Computes item rects from stored layout data. Tabs are laid out by measuring their labels along
 * the top edge, menu items report their stored rects, and a table cell is found by scanning the
 * model's cells column by column and placed from the bounds, row height and column edges. Every
 * rect goes through gui_normalised_rect, and emplace keeps the first item of a repeated text.
 */
#include "core/GUI/gui_geometry_queries.h"

#include <algorithm>

#include "core/GUI/gui_image_cache.h"
#include "core/OGL/OGL_font.h"
#include "core/TEX/TEX_obj.h"
#include "core/utils/printf_string.h"

namespace {
// Zero width when the style has no font.
double measure(gui_text_style& style, const std::string& text) {
    OGL_font* font = style.get_font();
    return font ? static_cast<double>(font->measure_string(text)) : 0.0;
}
}  // namespace

gui_item_rect gui_normalised_rect(double left, double bottom, double right, double top) {
    return {std::min(left, right), std::min(bottom, top), std::max(left, right), std::max(bottom, top)};
}

// Each tab is its label's width plus 24, at least the tab image's width, and the image's height
// over its row count (at least one row) high. Example: a 60 by 90 image with 3 rows gives tabs 30
// high, and a label measuring 20 gets max(44, 60) = 60 wide. The selected page is measured with
// the selected style.
gui_item_rects gui_tabview::get_tab_rects() {
    gui_item_rects out;
    int image_w, image_h;
    gui_image_layout_size(m_tab_image, gui_image_optional, image_w, image_h);
    const int hh = image_h / std::max(1, m_tab_image_rows);
    gui_widget* selected = nullptr;
    if (m_current_id) {
        auto it = m_pages_by_id.find(*m_current_id);
        if (it != m_pages_by_id.end()) selected = it->second;
    }
    const double top = m_bounds.top;
    double x0 = m_bounds.left;
    for (gui_widget* page : m_children) {
        auto label = m_labels.find(page);
        const std::string text = label == m_labels.end() ? std::string() : label->second;
        const double width =
            std::max(measure(page == selected ? m_selected_style : m_other_style, text) + 24.0, double(image_w));
        if (label != m_labels.end()) out.emplace(text, gui_normalised_rect(x0, top - hh, x0 + width, top));
        x0 += width;
    }
    return out;
}

gui_item_rects gui_menubar_widget::get_item_rects() {
    gui_item_rects out;
    for (const std::vector<gui_menu_item>& menu : m_menus)
        for (const gui_menu_item& item : menu) {
            const std::string title = item.title == "<Aircraft>" ? std::string("Aircraft") : item.title;
            out.emplace(title, gui_normalised_rect(item.rect[0], item.rect[1], item.rect[2], item.rect[3]));
        }
    return out;
}

// The decimal kind prints six decimals, so 1.5 shows as "1.500000" and a search for "1.5" still
// finds it.
std::string pnl_cell::shown_text() const {
    if (!text.empty()) return text;
    if (kind == whole_number) return printf_string("%d", int_value);
    if (kind == decimal_number) return printf_string("%f", static_cast<double>(float_value));
    return std::string();
}

// With edges {40, 100}, column 1 ends at 100 and column 3 at 100 + 2 * 60 = 220. With one edge
// {50}, the last width is 50, so column 1 ends at 100. With no edges, column c ends at c * 10.
float pnl_table::column_right_edge(int column) const {
    const int count = static_cast<int>(m_column_edges.size());
    if (count == 0) return static_cast<float>(column) * 10.0f;
    if (column < count) return m_column_edges[static_cast<size_t>(column)];
    const float last = m_column_edges.back();
    const float width = last - (count > 1 ? m_column_edges[static_cast<size_t>(count - 2)] : 0.0f);
    return last + static_cast<float>(column - count + 1) * width;
}

// Rows stack upward from the bottom of a block pushed against the top of the bounds. Bounds 0 to
// 100, row height 20 and 3 rows leave 40 of slack, so row 0 spans 40 to 60 and row 2 spans 80 to
// 100.
gui_item_rect pnl_table::cell_rect(int column, int row) {
    const double h = m_row_height;
    const double n = m_model ? m_model->row_count() : 0;
    const gui_rect& b = m_bounds;
    const double extra = std::max(0.0, static_cast<double>(b.top - b.bottom) - n * h);
    const double bottom = b.bottom + extra + row * h;
    const double shift = m_shift_right ? 8.0 : 0.0;
    const double left = b.left + (column > 0 ? column_right_edge(column - 1) : 0.0f) + shift;
    const double right = b.left + column_right_edge(column) + shift;
    return gui_normalised_rect(left, bottom, right, bottom + h);
}

gui_item_rect pnl_table::find_cell_rect(const std::string& text) {
    if (!m_model) return {};
    const int columns = m_model->column_count(), rows = m_model->row_count();
    pnl_cell cell;
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r) {
            m_model->fill_cell(c, r, cell);
            if (cell.shown_text().find(text) != std::string::npos) return cell_rect(c, r);
            // Cleared between cells so fields the model leaves unset for the next cell do not
            // carry over from this one.
            cell.reset();
        }
    return {};
}
