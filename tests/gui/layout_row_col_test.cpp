/*
 * Checks the row/column layout container: its minimum width and height in row, column and
 * proportional modes, how it places children along and across its axis, how it clamps sizes too
 * large for an int, how it keeps weights, and its debug text. row_col_fixture builds a gui_row_col
 * and adds layout_box children to it, setting m_next_weight before each child so the container
 * records that child's weight. place() sets the bounds, runs layout_children and reads back each
 * child's rect. Most tests walk a table of cases, and each case is traced with its numbers.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_layout.h"
#include "tests/gui/layout_test_util.h"

namespace {

using rects = std::vector<std::vector<int>>;

// Owns a gui_row_col built with the given direction, proportional flag and alignments, and keeps
// the layout_box children it adds under it, in the order they were added.
struct row_col_fixture {
    std::unique_ptr<gui_row_col> rc;
    std::vector<layout_box*> kids;
    // Each box is {width, height} or {width, height, area}; with a nonzero area, the child's
    // minimum height is area divided by the width it is asked about.
    row_col_fixture(int vertical, int proportional, int h, int v, const std::vector<std::vector<int>>& boxes,
                    const std::vector<float>& weights = {}) {
        rc = std::make_unique<gui_row_col>(nullptr, vertical, proportional, h, v, "t");
        for (size_t i = 0; i < boxes.size(); ++i) {
            // The container takes the weight set before each child is created, so a child with no
            // entry in weights gets 0.
            rc->m_next_weight = i < weights.size() ? weights[i] : 0.0f;
            kids.push_back(new layout_box(rc.get(), boxes[i][0], boxes[i][1], boxes[i].size() > 2 ? boxes[i][2] : 0));
        }
    }
    // Rects come back as {left, bottom, right, top}; y grows upward here, so a top-aligned column
    // puts its first child at the highest y.
    rects place(const gui_rect& r) {
        rc->m_bounds = r;
        rc->layout_children();
        rects out;
        for (auto* k : kids) out.push_back(rect_vec(k->m_bounds));
        return out;
    }
};

// Traced with the table's numbers: a row needs 10 + 20 + 30, two spacings of 5 and margins 2 and
// 3, which is 75; a column needs 30 + 5. In proportional mode the largest child / normalised
// weight stands in for the children: 80 + 10 + 5 = 95. With no weights only spacing and margins
// remain: 15.
TEST(LayoutRowCol, MinimumWidth) {
    struct row {
        const char* what;
        int vertical, proportional;
        std::vector<float> weights;
        int expected;
    };
    // Children 10, 20, 30 wide; margins 2 and 3; spacing 5.
    const row rows[] = {
        {"row sums children, spacings and margins", 0, 0, {}, 75},
        {"column takes the widest plus margins", 1, 0, {}, 35},
        // Normalised 0.25, 0.25, 0.5: ceil(10/.25)=40, ceil(20/.25)=80, ceil(30/.5)=60.
        {"proportional row needs the largest scaled child", 0, 1, {1, 1, 2}, 95},
        // Only the 30 one weighs: 30 / 1.
        {"unweighted children do not count", 0, 1, {0, 0, 1}, 45},
        {"no weights at all", 0, 1, {}, 15},
    };
    for (const row& r : rows) {
        row_col_fixture f(r.vertical, r.proportional, gui_align_fill, gui_align_fill, {{10, 1}, {20, 1}, {30, 1}},
                          r.weights);
        f.rc->m_left_margin = 2;
        f.rc->m_right_margin = 3;
        f.rc->m_spacing = 5;
        EXPECT_EQ(f.rc->get_min_width(), r.expected) << r.what;
    }
    // A childless container reports 0 even with a margin set, so margins are added only around
    // children.
    gui_row_col empty(nullptr, 1, 0, 0, 0, "e");
    empty.m_left_margin = 7;
    EXPECT_EQ(empty.get_min_width(), 0);
}

// A tiny weight scales its child beyond any int: the sizes saturate rather than
// wrap (a plain conversion of such a quotient is undefined, and gave INT_MIN).
TEST(LayoutRowCol, SizesBeyondTheIntRangeSaturate) {
    // 10 / 1e-30 is about 1e31, far past INT_MAX, so the width, with the margin added, must clamp
    // at INT_MAX.
    row_col_fixture row(0, 1, gui_align_fill, gui_align_fill, {{10, 1}, {20, 1}}, {1e-30f, 1});
    row.rc->m_left_margin = 2;
    EXPECT_EQ(row.rc->get_min_width(), INT_MAX);
    row_col_fixture column(1, 1, gui_align_fill, gui_align_fill, {{10, 10}, {20, 20}}, {1e-30f, 1});
    column.rc->m_top_margin = 3;
    EXPECT_EQ(column.rc->get_min_height(100), INT_MAX);
    // Two heights of INT_MAX - 5 overflow a plain int sum; the stacked column clamps as well.
    row_col_fixture stack(1, 0, gui_align_fill, gui_align_fill, {{10, INT_MAX - 5}, {20, INT_MAX - 5}});
    EXPECT_EQ(stack.rc->get_min_height(100), INT_MAX);
}

TEST(LayoutRowCol, MinimumHeight) {
    // Column: heights sum, fill asks at the inner width, other alignments at the child's own width.
    row_col_fixture fill(1, 0, gui_align_fill, gui_align_top, {{10, 0, 1000}, {20, 7}});
    fill.rc->m_left_margin = fill.rc->m_right_margin = 5;
    fill.rc->m_spacing = 3;
    fill.rc->m_top_margin = 1;
    fill.rc->m_bottom_margin = 2;
    // The inner width is 110 - 5 - 5 = 100, so the area child is 1000 / 100 = 10 high. Adding 7,
    // one spacing of 3 and margins 1 and 2 gives 23.
    EXPECT_EQ(fill.rc->get_min_height(110), 10 + 7 + 3 + 3);
    EXPECT_EQ(fill.kids[0]->m_asked, std::vector<int>{100});

    row_col_fixture left(1, 0, gui_align_left, gui_align_top, {{10, 0, 1000}, {20, 7}});
    // Left-aligned, the area child is asked at its own width 10 and needs 100; spacing and margins
    // are 0 in this fixture.
    EXPECT_EQ(left.rc->get_min_height(110), 100 + 7);
    EXPECT_EQ(left.kids[0]->m_asked, std::vector<int>{10});

    // Proportional column: the largest height / weight (20 / 0.5 beats 10 / 0.5).
    row_col_fixture prop(1, 1, gui_align_fill, gui_align_fill, {{5, 10}, {5, 20}, {5, 99}}, {1, 1, 0});
    // Weights 1, 1, 0 normalise to 0.5, 0.5, 0, so the zero-weight child's height of 99 is left
    // out.
    EXPECT_EQ(prop.rc->get_min_height(50), 40 + 0);

    // Row: each child asked at its predicted width; the tallest plus margins counts.
    // Minimum width 10 + 20 = 30; width 70 leaves 40, weights 0.25 / 0.75.
    row_col_fixture row(0, 0, gui_align_fill, gui_align_fill, {{10, 0, 600}, {20, 0, 600}}, {1, 3});
    row.rc->m_top_margin = 4;
    // At widths 20 and 50 the children need 600 / 20 = 30 and 600 / 50 = 12; the tallest, 30, plus
    // the top margin 4 gives 34.
    EXPECT_EQ(row.rc->get_min_height(70), 4 + 600 / 20);
    EXPECT_EQ(row.kids[0]->m_asked, std::vector<int>{20});
    EXPECT_EQ(row.kids[1]->m_asked, std::vector<int>{50});

    // Proportional row: (w - margins - spacing) x weight.
    row_col_fixture prow(0, 1, gui_align_fill, gui_align_fill, {{10, 0, 600}, {20, 0, 600}}, {1, 1});
    prow.rc->m_spacing = 10;
    // 70 - 10 spacing = 60, split evenly, gives 30 each and 600 / 30 = 20; the children's own
    // minimum widths play no part.
    EXPECT_EQ(prow.rc->get_min_height(70), 20);
    EXPECT_EQ(prow.kids[0]->m_asked, std::vector<int>{30});
}

// With weights, the 40 extra pixels go to the children by weight (10 and 30) and alignment no
// longer moves them. Without weights, the 60-pixel group is shifted by the alignment: 40 for
// right, 20 for centre.
TEST(LayoutRowCol, RowPlacement) {
    struct row {
        const char* what;
        int h_align;
        std::vector<float> weights;
        rects expected;
    };
    // Children 10 and 20 wide in a 100 wide row with spacing 30: 40 pixels extra.
    const row rows[] = {
        {"weights 1 and 3 share the extra", gui_align_left, {1, 3}, {{0, 0, 20, 50}, {50, 0, 100, 50}}},
        {"right alignment shifts all", gui_align_right, {}, {{40, 0, 50, 50}, {80, 0, 100, 50}}},
        {"centre shifts by half", gui_align_center, {}, {{20, 0, 30, 50}, {60, 0, 80, 50}}},
        {"left keeps the start", gui_align_left, {}, {{0, 0, 10, 50}, {40, 0, 60, 50}}},
        {"weights ignore alignment", gui_align_right, {0, 1}, {{0, 0, 10, 50}, {40, 0, 100, 50}}},
    };
    for (const row& r : rows) {
        row_col_fixture f(0, 0, r.h_align, gui_align_fill, {{10, 5}, {20, 5}}, r.weights);
        f.rc->m_spacing = 30;
        EXPECT_EQ(f.place({0, 0, 100, 50}), r.expected) << r.what;
    }
}

// Three weights of 1 in 100 pixels give 33 each by truncation. The leftover pixel stays after the
// last child, and the children's 50-pixel minimums are not enforced.
TEST(LayoutRowCol, FilledRowLeavesTheRemainderAtTheEnd) {
    row_col_fixture f(0, 1, gui_align_fill, gui_align_fill, {{50, 5}, {50, 5}, {50, 5}}, {1, 1, 1});
    EXPECT_EQ(f.place({0, 0, 100, 20}), (rects{{0, 0, 33, 20}, {33, 0, 66, 20}, {66, 0, 99, 20}}));
}

TEST(LayoutRowCol, RowCrossAxisAlignmentAndMargins) {
    struct row {
        int v_align;
        rects expected;
    };
    // Inner rect {2, 4, 97, 60}: height 56; the child is 10 high.
    const row rows[] = {
        {gui_align_top, {{2, 50, 12, 60}}},
        {gui_align_bottom, {{2, 4, 12, 14}}},
        {gui_align_center, {{2, 27, 12, 37}}},
        {gui_align_fill, {{2, 4, 12, 60}}},
    };
    for (const row& r : rows) {
        row_col_fixture f(0, 0, gui_align_left, r.v_align, {{10, 10}});
        f.rc->m_left_margin = 2;
        f.rc->m_bottom_margin = 4;
        f.rc->m_right_margin = 3;
        f.rc->m_top_margin = 2;
        // Top puts the 10-high child against the inner top, 50..60; bottom puts it against 4;
        // centre puts it at 4 + (56 - 10) / 2 = 27.
        EXPECT_EQ(f.place({0, 0, 100, 62}), r.expected) << r.v_align;
    }
    // Margins larger than the bounds give an empty inner rect, never an inverted one.
    row_col_fixture tight(0, 0, gui_align_left, gui_align_fill, {{10, 10}});
    tight.rc->m_left_margin = 30;
    tight.rc->m_right_margin = 30;
    tight.rc->m_bottom_margin = 30;
    // The inner top, 20, falls below the bottom margin of 30, so the inner rect collapses to zero
    // height at 30; the left-aligned child still keeps its own width of 10 from left 30.
    EXPECT_EQ(tight.place({0, 0, 40, 20}), (rects{{30, 30, 40, 30}}));
}

// Top alignment stacks from the top: 90..100, a spacing of 10, then 60..80. Bottom starts at 0,
// and centre shifts by half of 60. Weights 1 and 2 hand out 20 and 40 of the extra, giving heights
// 30 and 60.
TEST(LayoutRowCol, ColumnPlacement) {
    struct row {
        const char* what;
        int h_align, v_align;
        std::vector<float> weights;
        rects expected;
    };
    // Children 10 and 20 high (widths 10, 30), spacing 10, in {0, 0, 50, 100}: 60 extra.
    const row rows[] = {
        {"top", gui_align_left, gui_align_top, {}, {{0, 90, 10, 100}, {0, 60, 30, 80}}},
        {"bottom", gui_align_right, gui_align_bottom, {}, {{40, 30, 50, 40}, {20, 0, 50, 20}}},
        {"centre", gui_align_center, gui_align_center, {}, {{20, 60, 30, 70}, {10, 30, 40, 50}}},
        {"weights 1 and 2", gui_align_fill, gui_align_top, {1, 2}, {{0, 70, 50, 100}, {0, 0, 50, 60}}},
    };
    for (const row& r : rows) {
        row_col_fixture f(1, 0, r.h_align, r.v_align, {{10, 10}, {30, 20}}, r.weights);
        f.rc->m_spacing = 10;
        EXPECT_EQ(f.place({0, 0, 50, 100}), r.expected) << r.what;
    }
}

TEST(LayoutRowCol, ColumnShortOfHeight) {
    // Children 30 and 50 high in 40 pixels: 40 short.
    row_col_fixture weighted(1, 0, gui_align_fill, gui_align_top, {{5, 30}, {5, 50}}, {1, 1});
    // With weights 1 and 1, the 40 missing pixels come off equally, 20 each, leaving the children
    // 10 and 30 high.
    EXPECT_EQ(weighted.place({0, 0, 10, 40}), (rects{{0, 30, 10, 40}, {0, 0, 10, 30}}));
    row_col_fixture plain(1, 0, gui_align_fill, gui_align_top, {{5, 30}, {5, 50}});
    // Without weights nothing shrinks: the children stack from the top at full height, and the
    // second runs 40 below the bounds.
    EXPECT_EQ(plain.place({0, 0, 10, 40}), (rects{{0, 10, 10, 40}, {0, -40, 10, 10}}));
}

TEST(LayoutRowCol, WeightsFollowChildren) {
    gui_row_col rc(nullptr, 0, 0, 0, 0, "w");
    rc.m_next_weight = 2.0f;
    auto* a = new layout_box(&rc, 1, 1);
    rc.m_next_weight = 0.0f;
    auto* b = new layout_box(&rc, 1, 1);
    // The container keeps one weight per child in m_weights, keyed by the child pointer; deleting
    // a child drops its entry.
    EXPECT_EQ(rc.m_weights.size(), 2u);
    EXPECT_EQ(rc.m_weights.at(a), 2.0f);
    EXPECT_EQ(rc.m_weights.at(b), 0.0f);
    delete a;
    EXPECT_EQ(rc.m_weights.count(a), 0u);
    std::string text;
    // debug_describe replaces the text rather than appending to it, as the second call's result
    // shows; alignments of 0 print as left/top.
    rc.debug_describe(text, 0);
    EXPECT_EQ(text, "horizontal linear layout w (left/top)");
    gui_row_col col(nullptr, 1, 0, gui_align_center, gui_align_bottom, "c");
    col.debug_describe(text, 0);
    EXPECT_EQ(text, "vertical linear layout c (center/botom)");
}

}  // namespace
