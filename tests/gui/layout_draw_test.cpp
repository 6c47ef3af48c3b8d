// What the layout containers draw, on a real context: the packer's background by
// its preset and alpha, the focus group's frame only while the group itself holds
// the focus, and the barrier's dimming over its bounds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_draw.h"
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_layout.h"
#include "core/files/FILE_resources.h"
#include "core/ui/window_mgr.h"
#include "tests/gui/gui_gl_fixture.h"
#include "tests/gui/gui_test_util.h"
#include "tests/tex/tex_fixture.h"

namespace {

class LayoutDraw : public guigl::gui_gl_test {
protected:
    void SetUp() override {
        guigl::gui_gl_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Bytes in, bytes out: blending is then plain arithmetic on the bytes.
        OGL_gl().Disable(GL_FRAMEBUFFER_SRGB);
        add("ld_white.png", solid_png(30, 12, {255, 255, 255}));
        add("ld_focus.png", solid_png(6, 6, {255, 255, 255}));
    }
    void TearDown() override {
        if (ready) {
            gui_set_focus_root(nullptr);
            gui_barrier_offscreen_layer = nullptr;
        }
        guigl::gui_gl_test::TearDown();
    }
    int grey(int x, int y) { return at(x, y).r; }
    // The widget through the drawing traversal, over a black or white window.
    void draw(gui_widget* w, float background) {
        clear({background, background, background});
        const gui_rect window{0, 0, width, height};
        OGL_main_draw_list().reset_state();
        gui_draw_widget(OGL_main_draw_list(), w, 1.0f, window, window);
        OGL_main_draw_list().clear_scissor();
        OGL_main_draw_list().flush();
    }
};

TEST_F(LayoutDraw, PackerDrawsItsBackgroundByItsPresetOverItsBounds) {
    // The 30 x 12 image over 10..50 x 10..40: preset 2 fills the bounds, preset 0
    // keeps the natural height centred (19..31), preset 1 the natural width (15..45).
    struct row {
        int preset;
        int left, right, bottom, top;  // the covered span
    } rows[] = {{2, 10, 50, 10, 40}, {0, 10, 50, 19, 31}, {1, 15, 45, 10, 40}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.preset);
        gui_packer p("ld_white.png", r.preset, nullptr, "bg");
        p.m_bounds = {10, 10, 50, 40};
        draw(&p, 0.0f);
        const int mid_x = (r.left + r.right) / 2, mid_y = (r.bottom + r.top) / 2;
        EXPECT_EQ(grey(r.left, mid_y), 255);
        EXPECT_EQ(grey(r.left - 1, mid_y), 0);
        EXPECT_EQ(grey(r.right - 1, mid_y), 255);
        EXPECT_EQ(grey(r.right, mid_y), 0);
        EXPECT_EQ(grey(mid_x, r.bottom), 255);
        EXPECT_EQ(grey(mid_x, r.bottom - 1), 0);
        EXPECT_EQ(grey(mid_x, r.top - 1), 255);
        EXPECT_EQ(grey(mid_x, r.top), 0);
    }
    // No image, or a preset beyond 4: nothing.
    for (auto [image, preset] : {std::pair<const char*, int>{"", 2}, {"ld_white.png", 5}}) {
        gui_packer p(image, preset, nullptr, "none");
        p.m_bounds = {10, 10, 50, 40};
        draw(&p, 0.0f);
        EXPECT_EQ(grey(30, 25), 0) << preset;
    }
}

TEST_F(LayoutDraw, PackerBackgroundTakesTheAlphaOfItsAncestorsToo) {
    test_widget outer("outer", nullptr);
    outer.m_bounds = {0, 0, 64, 64};
    outer.m_visibility = 0.5f;
    auto* p = new gui_packer("ld_white.png", 2, &outer, "bg");
    p->m_bounds = {10, 10, 50, 40};
    p->m_visibility = 0.5f;
    draw(&outer, 0.0f);
    EXPECT_NEAR(grey(30, 25), 64, 2);
}

TEST_F(LayoutDraw, FocusGroupDrawsItsFrameOnlyWhileItIsTheFocusedLeaf) {
    test_widget root("root", nullptr);
    root.m_bounds = {0, 0, 64, 64};
    auto* group = new gui_focus_subgroup(3, &root, "ld_focus.png", 1);
    group->m_bounds = {20, 20, 40, 40};
    test_widget* inside = make_button("inside", group);
    inside->m_bounds = group->m_bounds;
    test_widget* other = make_button("other", &root);
    other->m_bounds = {0, 0, 5, 5};
    gui_set_focus_root(&root);

    struct row {
        const char* name;
        gui_commander* focus;
        bool drawn;
    } rows[] = {{"the group", group, true}, {"inside the group", inside, false}, {"elsewhere", other, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(gui_take_focus(r.focus));
        draw(&root, 0.0f);
        // Two pixels beyond the bounds on every side, no more.
        EXPECT_EQ(grey(18, 30), r.drawn ? 255 : 0);
        EXPECT_EQ(grey(41, 30), r.drawn ? 255 : 0);
        EXPECT_EQ(grey(30, 18), r.drawn ? 255 : 0);
        EXPECT_EQ(grey(30, 41), r.drawn ? 255 : 0);
        EXPECT_EQ(grey(17, 30), 0);
        EXPECT_EQ(grey(42, 30), 0);
        EXPECT_EQ(grey(30, 42), 0);
    }
    // Without an image there is nothing to draw.
    group->m_focus_image_name.clear();
    ASSERT_TRUE(gui_take_focus(group));
    draw(&root, 0.0f);
    EXPECT_EQ(grey(18, 30), 0);
}

int layer_asked = 0;
int layer_three(gui_widget*, kestrion_window*) {
    ++layer_asked;
    return 3;
}

TEST_F(LayoutDraw, BarrierDimsItsBoundsWithBlackAtItsAlpha) {
    test_widget desktop("desktop", nullptr);
    desktop.m_bounds = {0, 0, 64, 64};
    auto* barrier = new gui_barrier_widget(&desktop);
    barrier->m_bounds = {10, 12, 30, 40};
    EXPECT_FLOAT_EQ(barrier->m_alpha, 0.75f);
    draw(barrier, 1.0f);
    EXPECT_NEAR(grey(10, 12), 64, 2);  // a quarter of the white left
    EXPECT_NEAR(grey(29, 39), 64, 2);
    EXPECT_EQ(grey(9, 20), 255);
    EXPECT_EQ(grey(30, 20), 255);
    EXPECT_EQ(grey(20, 11), 255);
    EXPECT_EQ(grey(20, 40), 255);

    barrier->m_alpha = 0.5f;
    draw(barrier, 1.0f);
    EXPECT_NEAR(grey(20, 20), 128, 2);

    // Without a main window there is no window drawn off screen for it to ask about.
    ASSERT_EQ(WMG_main_window_object(), nullptr);
    gui_barrier_offscreen_layer = layer_three;
    layer_asked = 0;
    draw(barrier, 1.0f);
    EXPECT_NEAR(grey(20, 20), 128, 2);
    EXPECT_EQ(layer_asked, 0);
}

}  // namespace
