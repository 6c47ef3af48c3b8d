// The drawing kit on a real context: three-part bars from whole cells at every
// image scale, the focus frame grown around a rect and the ring only on the focus
// chain's end, the solid decorator, and the presets' modes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_decorators.h"
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_nine_slice.h"
#include "core/files/FILE_resources.h"
#include "tests/gui/gui_gl_fixture.h"
#include "tests/gui/gui_test_util.h"
#include "tests/tex/tex_fixture.h"

namespace {

using guigl::rgb;
const rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, black{0, 0, 0}, white{255, 255, 255};

// An opaque PNG whose columns take the colour of their third (scale px per unit).
std::string thirds_png(int width, int height) {
    textest::png_recipe s;
    s.width = width;
    s.height = height;
    s.color_type = PNG_COLOR_TYPE_RGB;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const rgb c = x < width / 3 ? red : x < 2 * width / 3 ? green : blue;
            s.rows.insert(s.rows.end(), {c.r, c.g, c.b});
        }
    return textest::png(s);
}

class DrawingKit : public guigl::gui_gl_test {
protected:
    void SetUp() override {
        guigl::gui_gl_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        OGL_gl().Disable(GL_FRAMEBUFFER_SRGB);
        clear({0, 0, 0});
    }
    void TearDown() override {
        if (ready) gui_set_focus_root(nullptr);
        guigl::gui_gl_test::TearDown();
    }
    // The colours along row y at the centres of the given columns.
    std::vector<rgb> row(int y, const std::vector<int>& xs) {
        std::vector<rgb> out;
        for (int x : xs) out.push_back(at(x, y));
        return out;
    }
};

TEST_F(DrawingKit, ThreePartBarTilesTheMiddleThirdBetweenItsCapsAtEveryImageScale) {
    // A 9-unit image: caps of 3 and a middle of 3. Over 10..30 the middle fits four
    // times (13..25), the right cap follows (25..28) and 28..30 stays empty.
    add("kit_bar.png", thirds_png(9, 4));
    add("kit_bar@2x.png", thirds_png(18, 8));
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        gui_image_cache_reset_for_test();
        MACIBM_screen().ui_scale = scale;
        clear({0, 0, 0});
        gui_draw_three_part_bar("kit_bar.png", 10, 5, 30, 9, 0, 0, 1, 1);
        OGL_main_draw_list().flush();
        EXPECT_EQ(row(7, {11, 14, 18, 21, 24, 26, 29}),
                  (std::vector<rgb>{red, green, green, green, green, blue, black}));
        EXPECT_EQ(at(20, 10), black);  // the rect's height, no more
    }
}

TEST_F(DrawingKit, FocusFrameGrowsByItsOutsetAndTheRingDrawsOnlyAtTheFocusChainsEnd) {
    add("kit_focus.png", solid_png(6, 6, white));
    // Outsets: below 1 means 2.
    for (int outset : {0, 1, 5}) {
        SCOPED_TRACE(outset);
        const int o = outset < 1 ? 2 : outset;
        clear({0, 0, 0});
        gui_draw_focus_frame(OGL_main_draw_list(), gui_rect{20, 20, 40, 40}, "kit_focus.png", outset);
        OGL_main_draw_list().flush();
        EXPECT_EQ(at(20 - o, 30), white);
        EXPECT_EQ(at(20 - o - 1, 30), black);
        EXPECT_EQ(at(30, 40 + o - 1), white);
        EXPECT_EQ(at(30, 40 + o), black);
    }
    clear({0, 0, 0});
    gui_draw_focus_frame(OGL_main_draw_list(), gui_rect{20, 20, 40, 40}, "", 2);
    OGL_main_draw_list().flush();
    EXPECT_EQ(at(30, 30), black);

    test_widget root("root", nullptr);
    auto* parent = new test_widget("parent", &root);
    auto* child = new test_widget("child", parent);
    parent->m_bounds = {10, 10, 50, 50};
    child->m_bounds = {20, 20, 30, 30};
    child->m_accepts = true;
    gui_set_focus_root(&root);
    ASSERT_TRUE(gui_take_focus(child));
    for (auto [w, drawn] : {std::pair<gui_widget*, bool>{parent, false}, {child, true}}) {
        clear({0, 0, 0});
        gui_draw_focus_ring(OGL_main_draw_list(), w, "kit_focus.png");
        OGL_main_draw_list().flush();
        EXPECT_EQ(at(w->m_bounds.left - 1, w->m_bounds.bottom + 2) == white, drawn);
    }
    // The decorator: inset 0 follows the focus, another inset always draws.
    gui_decorator_focus_ring ring0(parent, "kit_focus.png", 0), ring4(parent, "kit_focus.png", 4);
    clear({0, 0, 0});
    ring0.draw_over(OGL_main_draw_list());
    OGL_main_draw_list().flush();
    EXPECT_EQ(at(7, 30), black);
    ring4.draw_over(OGL_main_draw_list());
    OGL_main_draw_list().flush();
    EXPECT_EQ(at(7, 30), white);
    EXPECT_EQ(at(5, 30), black);
}

TEST_F(DrawingKit, SolidBackgroundFillsTheFillRectInItsColourTimesBothAlphas) {
    test_widget w("w", nullptr);
    OGL_color_table[60][0] = 1.0f, OGL_color_table[60][1] = 1.0f, OGL_color_table[60][2] = 1.0f;
    gui_decorator_solid_bkgnd d(&w, 0.5f, 60);
    d.draw_under(OGL_main_draw_list(), 1.0f, gui_rect{5, 5, 15, 12}, gui_rect{0, 0, 40, 40});
    OGL_main_draw_list().flush();
    const rgb inside = at(10, 8);
    EXPECT_NEAR(inside.r, 128, 2);
    EXPECT_EQ(at(16, 8), black);
    EXPECT_EQ(at(10, 13), black);

    gui_decorator_rounded_solid_bkgnd r(&w, 30, 60, 1.0f), none(&w, -4, 60, 1.0f);
    EXPECT_EQ(r.radius_for(gui_rect{0, 0, 40, 20}), 20);  // half the longer side
    EXPECT_EQ(r.radius_for(gui_rect{0, 0, 100, 20}), 30);
    EXPECT_EQ(none.radius_for(gui_rect{0, 0, 100, 20}), 0);
}

TEST_F(DrawingKit, PresetsNameModePairsAndThePlacedRectFollowsPlacementAndFit) {
    struct preset_row {
        int preset, h_mode, v_mode, fit;
    };
    for (const preset_row& p : {preset_row{0, 3, 1, 0}, {1, 1, 3, 0}, {2, 3, 3, 0}, {3, 4, 4, 0}, {4, 4, 4, 2}}) {
        SCOPED_TRACE(p.preset);
        gui_nine_slice_request r;
        ASSERT_TRUE(gui_nine_slice_preset_request(p.preset, gui_rect{1, 2, 3, 4}, r));
        EXPECT_EQ(r.h_mode, p.h_mode);
        EXPECT_EQ(r.v_mode, p.v_mode);
        EXPECT_EQ(r.fit, p.fit);
        EXPECT_EQ(r.x0 + r.y0 + r.x1 + r.y1, 10);
        EXPECT_EQ(r.cols * r.rows, 1);
    }
    gui_nine_slice_request r;
    EXPECT_FALSE(gui_nine_slice_preset_request(5, gui_rect{0, 0, 1, 1}, r));
    EXPECT_FALSE(gui_nine_slice_preset_request(-1, gui_rect{0, 0, 1, 1}, r));

    // A 2:1 image fitted into a square: the rect's width, half its height, centred.
    add("kit_wide.png", solid_png(40, 20, white));
    gui_nine_slice_request fit;
    fit.x0 = 0, fit.y0 = 0, fit.x1 = 100, fit.y1 = 100, fit.h_mode = 4, fit.v_mode = 4, fit.fit = 1;
    const gui_rect placed = gui_nine_slice_placed_rect("kit_wide.png", fit);
    EXPECT_EQ(placed.left, 0);
    EXPECT_EQ(placed.right, 100);
    EXPECT_EQ(placed.bottom, 25);
    EXPECT_EQ(placed.top, 75);
    // Preset 1 at natural width, centred: the rect's height.
    clear({0, 0, 0});
    gui_draw_nine_slice_preset("kit_wide.png", 1, gui_rect{0, 0, 60, 30}, 1.0f);
    OGL_main_draw_list().flush();
    EXPECT_EQ(row(15, {9, 10, 49, 50}), (std::vector<rgb>{black, white, white, black}));
    EXPECT_EQ(at(30, 29), white);
}

}  // namespace
