// The help tip drawn on a real context (skipped without DISPLAY): a white box with
// rounded corners, and the built-in arrow image under it or, inverted, over it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/GUI/gui_draw.h"
#include "core/GUI/gui_fbo_library.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_image_cache.h"
#include "core/OGL/OGL_blit.h"
#include "core/OGL/OGL_blur.h"
#include "core/OGL/OGL_render_target.h"
#include "core/ui_modal/help_tips.h"
#include "tests/gfx/text_gl_fixture.h"
#include "tests/gui/desktop_test_util.h"

namespace {

constexpr OGL_color_index ground = 33;  // a dark navy behind the tip

class HelpTipGl : public textgl::text_gl_test {
protected:
    void SetUp() override {
        textgl::text_gl_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        saved_screen = MACIBM_screen();
        MACIBM_screen().window_width = MACIBM_screen().view_width = width;
        MACIBM_screen().window_height = MACIBM_screen().view_height = height;
        MACIBM_screen().ui_scale = 1.0f;
        OGL_install_render_target_hooks();
        gui_fbo_library_reset_for_test();
        gui_image_cache_reset_for_test();
        saved_time = ktim().running_time.load();
        ktim().running_time = 100.0;
        gui_text_style s;
        gui_get_text_style(47, &s);
        font_type = s.font_type;
        saved_font = gui_swap_font_for_test(font_type, &make_font("RESOURCE:Roboto-Regular.ttf", 14.0f, 2, 0, 0.0f));
        mgr = std::make_unique<gui_floating_window_mgr>();
        gui_set_root_controller(mgr.get(), 0);
        tips = std::make_unique<help_tip_manager>();
        tips->windows = mgr.get();
        started = true;
    }
    void TearDown() override {
        if (started) {
            gui_set_root_controller(nullptr, 1);
            tips.reset();
            mgr.reset();
            gui_end_frame();
            gui_swap_font_for_test(font_type, saved_font);
            gui_fbo_library_reset_for_test();
            gui_image_cache_reset_for_test();
            ktim().running_time = saved_time;
            MACIBM_screen() = saved_screen;
            kt::drop_program_families();
            EXPECT_TRUE(kt::alert_log().empty());
        }
        textgl::text_gl_test::TearDown();
    }
    // Shows the tip's two windows at these rects at once, as the per-frame step
    // does once it has placed them, and draws a frame.
    std::vector<uint8_t> draw_at(const gui_rect& box, const gui_rect& arrow) {
        for (gui_widget_controller* c : {static_cast<gui_widget_controller*>(tips->window),
                                         static_cast<gui_widget_controller*>(tips->anchor)}) {
            if (!mgr->has_window(c)) {
                mgr->add_window(c, 4, gui_window_framed, false);
                mgr->set_window_flags(c, gui_window_free_placement);
            }
            mgr->show_window(c, true, gui_fade_plain, 0.0f);
        }
        mgr->set_window_rect(tips->window, box);
        mgr->set_window_rect(tips->anchor, arrow);
        const gui_rect all{0, 0, width, height};
        gui_do_frame(all);
        const float* e = OGL_color_table[ground];
        OGL_gl().ClearColor(float(textgl::decode(e[0])), float(textgl::decode(e[1])), float(textgl::decode(e[2])), 1.0f);
        OGL_gl().Clear(GL_COLOR_BUFFER_BIT);
        gui_draw_frame(all, all);
        return read_pixels(0, 0, width, height);
    }
    static const uint8_t* at(const std::vector<uint8_t>& px, int x, int y) { return &px[(size_t(y) * width + x) * 4]; }
    static bool white(const uint8_t* p) { return p[0] >= 254 && p[1] >= 254 && p[2] >= 254; }
    static bool ground_colour(const uint8_t* p) {
        for (int ch = 0; ch < 3; ++ch)
            if (std::abs(p[ch] - int(std::lround(OGL_color_table[ground][ch] * 255))) > 1) return false;
        return true;
    }

    MACIBM_screen_record saved_screen;
    double saved_time = 0;
    int font_type = -1;
    OGL_font* saved_font = nullptr;
    std::unique_ptr<gui_floating_window_mgr> mgr;
    std::unique_ptr<help_tip_manager> tips;
    bool started = false;
};

TEST_F(HelpTipGl, WhiteRoundedBoxWithTheArrowBelowOrAbove) {
    // An empty text: only the box and the arrow are drawn.
    const gui_rect box{10, 30, 50, 50};
    std::vector<uint8_t> px = draw_at(box, {20, 26, 30, 30});
    // The box is opaque white inside; its corners are rounded off by more than a
    // pixel, so the corner pixels show the ground.
    for (int y : {31, 40, 48})
        for (int x : {12, 30, 47}) EXPECT_TRUE(white(at(px, x, y))) << x << ", " << y;
    for (auto [x, y] : {std::pair{10, 30}, {49, 30}, {10, 49}, {49, 49}})
        EXPECT_FALSE(white(at(px, x, y))) << "corner " << x << ", " << y;
    EXPECT_TRUE(ground_colour(at(px, 10, 30)));
    EXPECT_TRUE(white(at(px, 10, 40)));  // the straight sides reach the edge
    // The arrow hangs below the box pointing down: full width at its top row, the
    // point in the middle of its bottom row.
    EXPECT_TRUE(white(at(px, 21, 29)));
    EXPECT_TRUE(white(at(px, 28, 29)));
    EXPECT_TRUE(ground_colour(at(px, 20, 26)));
    EXPECT_TRUE(ground_colour(at(px, 29, 26)));
    EXPECT_TRUE(ground_colour(at(px, 15, 28)));  // nothing beside the arrow

    // Inverted, the arrow stands on a box below the pointer, pointing up.
    tips->anchor->m_inverted = 1;
    px = draw_at({10, 10, 50, 30}, {20, 30, 30, 34});
    EXPECT_TRUE(white(at(px, 21, 30)));
    EXPECT_TRUE(white(at(px, 28, 30)));
    EXPECT_TRUE(ground_colour(at(px, 20, 33)));
    EXPECT_TRUE(ground_colour(at(px, 29, 33)));
    EXPECT_TRUE(white(at(px, 30, 20)));
}

}  // namespace
