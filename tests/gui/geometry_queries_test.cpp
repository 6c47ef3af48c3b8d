// Where the harness finds items by text: menu titles, tabs measured with their
// styles' fonts under a tab image from the recording GL fake, and table cells
// searched column by column with the rows as a block at the table's top.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/GUI/gui_geometry_queries.h"
#include "core/GUI/gui_image_cache.h"
#include "core/OGL/OGL_font.h"
#include "core/files/FILE_resources.h"
#include "core/ui/MACIBM_screen.h"
#include "gl_fake.h"
#include "tests/gfx/tman_fixture.h"

namespace {

std::vector<double> vec(const gui_item_rect& r) { return {r.left, r.bottom, r.right, r.top}; }

TEST(GeometryQueries, MenuTitlesByTextWithTheAircraftMenuUnbracketed) {
    gui_menubar_widget bar(nullptr, 0);
    bar.m_menus = {
        {{"<Aircraft>", {10, 0, 60, 20}}, {"<Aircraft> ", {60, 0, 110, 20}}},
        // Corners given the wrong way round come back normalised.
        {{"File", {200, 20, 150, 0}}, {"Aircraft", {300, 0, 350, 20}}},
    };
    const gui_item_rects rects = bar.get_item_rects();
    ASSERT_EQ(rects.size(), 3u);
    // "Aircraft" is the bracketed title; the later plain one with that text loses.
    EXPECT_EQ(vec(rects.at("Aircraft")), (std::vector<double>{10, 0, 60, 20}));
    EXPECT_EQ(rects.count("<Aircraft>"), 0u);
    EXPECT_EQ(vec(rects.at("<Aircraft> ")), (std::vector<double>{60, 0, 110, 20}));
    EXPECT_EQ(vec(rects.at("File")), (std::vector<double>{150, 0, 200, 20}));

    gui_menubar_widget empty(nullptr, 0);
    EXPECT_TRUE(empty.get_item_rects().empty());
}

// Cells by (column, row); a cell not listed is left as the table hands it over.
class cell_model : public pnl_table_model {
public:
    int column_count() override { return m_columns; }
    int row_count() override { return m_rows; }
    void fill_cell(int column, int row, pnl_cell& out) override {
        m_asked.emplace_back(column, row);
        auto it = m_cells.find({column, row});
        if (it == m_cells.end()) return;
        const pnl_cell& c = it->second;
        // Only what the cell has: a numeric cell leaves the text as it finds it.
        out.kind = c.kind;
        if (!c.text.empty()) out.text = c.text;
        if (c.kind == pnl_cell::whole_number) out.int_value = c.int_value;
        if (c.kind == pnl_cell::decimal_number) out.float_value = c.float_value;
    }
    void set(int column, int row, int kind, const std::string& text, int whole = 0, float decimal = 0) {
        pnl_cell c;
        c.kind = kind;
        c.text = text;
        c.int_value = whole;
        c.float_value = decimal;
        m_cells[{column, row}] = c;
    }

    int m_columns = 0, m_rows = 0;
    std::map<std::pair<int, int>, pnl_cell> m_cells;
    std::vector<std::pair<int, int>> m_asked;
};

TEST(GeometryQueries, ColumnEdgesStoredThenExtendedByTheLastWidth) {
    pnl_table t(nullptr, 0);
    struct row {
        std::vector<float> edges;
        int column;
        float right;
    } rows[] = {
        {{}, 0, 0}, {{}, 3, 30},
        {{100, 150}, 0, 100}, {{100, 150}, 1, 150}, {{100, 150}, 2, 200}, {{100, 150}, 3, 250}, {{100, 150}, 4, 300},
        // One edge: the width of the last column is the edge itself.
        {{80}, 0, 80}, {{80}, 2, 240},
    };
    for (const row& r : rows) {
        t.m_column_edges = r.edges;
        EXPECT_EQ(t.column_right_edge(r.column), r.right) << r.edges.size() << " edges, column " << r.column;
    }
}

TEST(GeometryQueries, CellRectanglesFromTheRowBlockAndColumnEdges) {
    cell_model model;
    pnl_table t(nullptr, 0);
    t.m_model = &model;
    t.m_bounds = {10, 20, 510, 220};  // 200 high
    t.m_row_height = 30;
    t.m_column_edges = {100, 150};
    struct row {
        const char* what;
        int rows, column, row;
        bool shift;
        std::vector<double> rect;
    } rows[] = {
        // 4 rows fill 120 of 200: the block sits at the top, 80 above the bottom.
        {"short table, row 0", 4, 0, 0, false, {10, 100, 110, 130}},
        {"short table, row 3", 4, 1, 3, false, {110, 190, 160, 220}},
        // 10 rows need 300: no gap, the block starts at the bottom.
        {"overfull table, row 0", 10, 0, 0, false, {10, 20, 110, 50}},
        {"overfull table, row 9", 10, 0, 9, false, {10, 290, 110, 320}},
        {"column 4 past the edges", 4, 4, 0, false, {260, 100, 310, 130}},
        {"shifted by 8", 4, 4, 1, true, {268, 130, 318, 160}},
    };
    for (const row& r : rows) {
        model.m_rows = r.rows;
        t.m_shift_right = r.shift;
        EXPECT_EQ(vec(t.cell_rect(r.column, r.row)), r.rect) << r.what;
    }
}

TEST(GeometryQueries, FindCellSearchesColumnByColumnForTheShownText) {
    cell_model model;
    model.m_columns = 3;
    model.m_rows = 3;
    model.set(0, 0, 0, "Alpha");
    model.set(0, 1, pnl_cell::whole_number, "", 312);  // after "Alpha": its record must come back empty
    model.set(0, 2, pnl_cell::decimal_number, "", 0, 2.5f);
    model.set(1, 0, 0, "ABC 12");
    model.set(2, 0, pnl_cell::whole_number, "Seven", 7);  // a text wins over the number
    pnl_table t(nullptr, 0);
    t.m_bounds = {0, 0, 300, 90};
    t.m_row_height = 30;
    t.m_column_edges = {100, 200, 300};
    t.m_model = &model;
    struct row {
        const char* text;
        std::vector<double> rect;
    } rows[] = {
        {"12", {0, 30, 100, 60}},  // 312 in column 0 before "ABC 12" in column 1
        {"312", {0, 30, 100, 60}},
        {"2.500000", {0, 60, 100, 90}},
        {"ABC", {100, 0, 200, 30}},
        {"abc", {0, 0, 0, 0}},  // case matters
        {"Seven", {200, 0, 300, 30}},
        {"7", {0, 0, 0, 0}},
        {"", {0, 0, 100, 30}},  // the first cell
        {"Zulu", {0, 0, 0, 0}},
    };
    for (const row& r : rows) EXPECT_EQ(vec(t.find_cell_rect(r.text)), r.rect) << '"' << r.text << '"';
    // Column by column: rows of column 0 are all asked before column 1.
    model.m_asked.clear();
    t.find_cell_rect("ABC");
    EXPECT_EQ(model.m_asked, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {1, 0}}));

    pnl_table no_model(nullptr, 0);
    no_model.m_bounds = {0, 0, 100, 100};
    EXPECT_EQ(vec(no_model.find_cell_rect("")), (std::vector<double>{0, 0, 0, 0}));
}

class TabRects : public ::testing::Test {
protected:
    void SetUp() override {
        gui_image_cache_reset_for_test();
        saved_scale = MACIBM_screen().ui_scale;
        MACIBM_screen().ui_scale = 1.0f;
        resources.push_back(std::make_unique<FILE_test_resource>("gq_tab.png", tmantest::pattern_png(70, 45, 4)));
    }
    void TearDown() override {
        gui_image_cache_reset_for_test();
        MACIBM_screen().ui_scale = saved_scale;
    }

    kt::gl_fake fake{kt::gl_profile_llvmpipe()};
    tmantest::manager_state state;
    std::vector<std::unique_ptr<FILE_test_resource>> resources;
    float saved_scale = 1.0f;
};

TEST_F(TabRects, TabsSideBySideMeasuredWithTheSelectedOrOtherStyle) {
    // Fonts of the test's own, so that the toolkit's fonts are made by their own tests.
    OGL_font regular(0), bold(0);
    regular.init("RESOURCE:DejaVuSans.ttf", 0, 0.0f, 0.0f, 10.5f, 1.0f);
    bold.init("RESOURCE:DejaVuSansBold.ttf", 0, 0.0f, 0.0f, 10.5f, 1.0f);
    gui_tabview tabs(nullptr, 0);
    tabs.m_bounds = {100, 0, 900, 300};
    tabs.m_tab_image = "gq_tab.png";
    tabs.m_tab_image_rows = 2;  // 45 / 2: tabs 22 high
    tabs.m_selected_style.cached_font = &bold;
    tabs.m_other_style.cached_font = &regular;
    auto* general = new gui_widget(&tabs, 0);
    new gui_widget(&tabs, 0);  // no label
    auto* scenery = new gui_widget(&tabs, 0);
    auto* x = new gui_widget(&tabs, 0);
    tabs.m_labels = {{general, "General settings"}, {scenery, "Scenery regions"}, {x, "X"}};
    tabs.m_pages_by_id = {{1, general}, {2, scenery}};
    const int current = 2;
    tabs.m_current_id = &current;

    const std::string long_label = "General settings", selected_label = "Scenery regions";
    const double w0 = regular.measure_string(long_label) + 24.0;
    const double w2 = bold.measure_string(selected_label) + 24.0;
    ASSERT_GT(w0, 70.0);
    ASSERT_GT(w2, 70.0);
    // The bold face makes the selected tab wider than the regular one would be.
    EXPECT_GT(w2, regular.measure_string(selected_label) + 24.0);
    ASSERT_LT(regular.measure_string("X") + 24.0, 70.0);

    gui_item_rects rects = tabs.get_tab_rects();
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(vec(rects.at(long_label)), (std::vector<double>{100, 278, 100 + w0, 300}));
    // The page without a label takes the image's width (an empty label is narrower).
    EXPECT_EQ(vec(rects.at(selected_label)), (std::vector<double>{100 + w0 + 70, 278, 100 + w0 + 70 + w2, 300}));
    // A short label is widened to the tab image.
    EXPECT_EQ(vec(rects.at("X")), (std::vector<double>{100 + w0 + 70 + w2, 278, 100 + w0 + 70 + w2 + 70, 300}));

    // No current tab: every label in the other style.
    tabs.m_current_id = nullptr;
    rects = tabs.get_tab_rects();
    EXPECT_DOUBLE_EQ(rects.at(selected_label).right - rects.at(selected_label).left,
                     regular.measure_string(selected_label) + 24.0);
}

}  // namespace
