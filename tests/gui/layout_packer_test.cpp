/*
 * Tests the packer's cavity layout: each child, in the order added, takes a strip from one side of
 * the remaining cavity, while fill and centre children use what is left. A small fixture adds
 * layout boxes with chosen sides and spacings, sets the packer's bounds, runs the child layout and
 * returns each child's rect as left, bottom, right, top. The minimum-size tests also read the
 * widths at which the boxes were asked for their heights.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GUI/gui_layout.h"
#include "tests/gui/layout_test_util.h"

namespace {

using rects = std::vector<std::vector<int>>;

// One child to add; a nonzero area makes the box's height the area divided by the width it is
// asked at, so 800 at width 65 gives 12.
struct packed {
    int side, width, height, area = 0;
};

struct packer_fixture {
    gui_packer p{"", 0, nullptr, "p"};
    std::vector<layout_box*> kids;
    packer_fixture(const std::vector<packed>& children, int h_spacing = 0, int v_spacing = 0) {
        p.m_h_spacing = h_spacing;
        p.m_v_spacing = v_spacing;
        for (const packed& c : children) {
            // A child takes whichever side is current when it is constructed, so the side is set
            // first.
            p.m_next_side = c.side;
            kids.push_back(new layout_box(&p, c.width, c.height, c.area));
        }
    }
    rects place(const gui_rect& r) {
        p.m_bounds = r;
        p.layout_children();
        rects out;
        for (auto* k : kids) out.push_back(rect_vec(k->m_bounds));
        return out;
    }
};

TEST(LayoutPacker, Placement) {
    struct row {
        const char* what;
        std::vector<packed> children;
        int h_spacing, v_spacing;
        gui_rect bounds;
        rects expected;
    };
    // In the second case the right child sits 4 in from the edge and 2 from top and bottom
    // (86..96, 2..78), the bottom child spans 4..82, and the 20 by 10 centre child is centred in
    // the cavity left over, 4..82 by 12..78, giving 33..53 by 40..50.
    const row rows[] = {
        {"left spans the height, top the rest of the width, fill the remainder",
         {{gui_side_left, 20, 5}, {gui_side_top, 5, 10}, {gui_side_fill, 5, 5}},
         0,
         0,
         {0, 0, 100, 80},
         {{0, 0, 20, 80}, {20, 70, 100, 80}, {20, 0, 100, 70}}},
        {"right, bottom and centre with spacings",
         {{gui_side_right, 10, 5}, {gui_side_bottom, 5, 8}, {gui_side_center, 20, 10}},
         4,
         2,
         {0, 0, 100, 80},
         {{86, 2, 96, 78}, {4, 2, 82, 10}, {33, 40, 53, 50}}},
        {"centre rounds down, also below zero", {{gui_side_center, 10, 10}}, 0, 0, {0, 0, 5, 5}, {{-3, -3, 7, 7}}},
        {"a used-up cavity gives empty rects, never inverted ones",
         {{gui_side_left, 40, 5}, {gui_side_fill, 1, 1}, {gui_side_top, 1, 50}},
         0,
         0,
         {0, 0, 30, 30},
         {{0, 0, 40, 30}, {40, 0, 40, 30}, {40, -20, 40, 30}}},
        {"several fill children overlap",
         {{gui_side_fill, 1, 1}, {gui_side_fill, 1, 1}},
         1,
         1,
         {0, 0, 10, 10},
         {{1, 1, 9, 9}, {1, 1, 9, 9}}},
    };
    for (const row& r : rows) {
        packer_fixture f(r.children, r.h_spacing, r.v_spacing);
        EXPECT_EQ(f.place(r.bounds), r.expected) << r.what;
    }
}

TEST(LayoutPacker, TopChildAskedAtTheCavityWidth) {
    // The left child takes 5..25 with spacing 5, leaving a cavity of 30..95; the top child is
    // asked at that width of 65 and gets 800 / 65 = 12, placed at 88..100.
    packer_fixture f({{gui_side_left, 20, 5}, {gui_side_top, 5, 0, 800}}, 5, 0);
    EXPECT_EQ(f.place({0, 0, 100, 100}), (rects{{5, 0, 25, 100}, {30, 88, 95, 100}}));
    EXPECT_EQ(f.kids[1]->m_asked, std::vector<int>{65});
}

TEST(LayoutPacker, MinimumSizes) {
    packer_fixture empty({}, 4, 4);
    EXPECT_EQ(empty.p.get_min_width(), 4);
    EXPECT_EQ(empty.p.get_min_height(100), 4);

    packer_fixture f({{gui_side_left, 20, 50}, {gui_side_top, 30, 0, 1200}, {gui_side_fill, 10, 7}}, 4, 3);
    // From the back: fill 10 + 4; top raises to 30; left adds 20 + 4; then one spacing more.
    EXPECT_EQ(f.p.get_min_width(), 58);
    // Available 100 - 8, less 20 + 4 for the left child: top and fill asked at 68.
    // Back: fill 7 + 3, top 1200 / 68 = 17 + 3, left max(30, 50); then 3 more.
    EXPECT_EQ(f.p.get_min_height(100), 53);
    EXPECT_EQ(f.kids[1]->m_asked, std::vector<int>{68});
    EXPECT_EQ(f.kids[2]->m_asked, std::vector<int>{68});

    // A side beyond fill counts for nothing in the width.
    packer_fixture odd({{7, 100, 1}, {gui_side_left, 10, 1}});
    EXPECT_EQ(odd.p.get_min_width(), 10);

    // Centre children are asked at their own width and stack like top ones.
    packer_fixture centre({{gui_side_center, 25, 0, 500}, {gui_side_bottom, 5, 6}}, 0, 1);
    EXPECT_EQ(centre.p.get_min_height(200), 20 + 1 + 6 + 1 + 1);
    EXPECT_EQ(centre.kids[0]->m_asked, std::vector<int>{25});
}

TEST(LayoutPacker, SidesFollowAddedChildren) {
    gui_packer p("", 0, nullptr, "named");
    EXPECT_EQ(p.m_next_side, gui_side_fill);
    new layout_box(&p, 1, 1);
    p.m_next_side = gui_side_top;
    new layout_box(&p, 1, 1);
    // The sides are kept one per child in the order the children were added.
    EXPECT_EQ(p.m_sides, (std::vector<int>{gui_side_fill, gui_side_top}));
    std::string text;
    p.debug_describe(text, 0);
    EXPECT_EQ(text, "packer named");
}

// The spacer's minimum height does not depend on the width it is asked at.
TEST(LayoutSpacer, FixedMinimumSize) {
    gui_spacer s(nullptr);
    s.m_width = 12;
    s.m_height = 34;
    EXPECT_EQ(s.get_min_width(), 12);
    EXPECT_EQ(s.get_min_height(1), 34);
    gui_spacer t(nullptr);
    t.m_width = 3;
    t.m_height = 9;
    EXPECT_EQ(t.get_min_height(1000), 9);
}

}  // namespace
