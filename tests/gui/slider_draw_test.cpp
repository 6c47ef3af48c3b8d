// What the slider and the bar meter draw, on a real context with small images in
// distinct colours: track, fill up to the thumb's middle, the thumb's cell by drag
// state, highlighted images, the focus image around the thumb, the 1 % rule and an
// empty range; the meter's background and its bar from the left or the middle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_draw.h"
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_slider.h"
#include "core/files/FILE_resources.h"
#include "core/ui/input_state.h"
#include "tests/gui/gui_gl_fixture.h"
#include "tests/gui/gui_test_util.h"
#include "tests/tex/tex_fixture.h"

namespace {

using guigl::rgb;

// Channels of 0 or 255 only: they read back the same whatever sRGB step they pass.
const rgb black{0, 0, 0}, white{255, 255, 255}, cyan{0, 255, 255}, magenta{255, 0, 255}, green{0, 255, 0},
    yellow{255, 255, 0}, red{255, 0, 0}, blue{0, 0, 255};

// An RGBA image whose pixel (x, y), y counted from the bottom row, is paint(x, y);
// transparent where paint answers nothing.
template <class F>
std::string rgba_png(int width, int height, F paint) {
    textest::png_recipe s;
    s.width = width;
    s.height = height;
    s.color_type = PNG_COLOR_TYPE_RGBA;
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            rgb c{0, 0, 0};
            const bool opaque = paint(x, height - 1 - row, c);
            s.rows.insert(s.rows.end(), {c.r, c.g, c.b, static_cast<unsigned char>(opaque ? 255 : 0)});
        }
    return textest::png(s);
}

std::string solid(int width, int height, rgb c) {
    return rgba_png(width, height, [c](int, int, rgb& out) {
        out = c;
        return true;
    });
}

// A hollow square of side n with a one-pixel border.
bool border(int x, int y, int n) { return x == 0 || y == 0 || x == n - 1 || y == n - 1; }

struct provider : gui_controls_provider {
    float min = 0, max = 100, value = 50, step = 0;
    void get_range(int, float& a, float& b) override { a = min, b = max; }
    float get_value(int) override { return value; }
    void set_value(int, float v) override { value = v; }
    bool is_enabled(int) override { return true; }
    void begin_change(int) override {}
    void end_change(int) override {}
    float get_step(int) override { return step; }
    void add_change_callback(int, UTL_listener*, int64_t, int64_t) override {}
};

class SliderDraw : public guigl::gui_gl_test {
protected:
    void SetUp() override {
        guigl::gui_gl_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        OGL_gl().Disable(GL_FRAMEBUFFER_SRGB);
        input_state& in = get_input_state();
        saved_pointer[0] = in.pointer_ui_x, saved_pointer[1] = in.pointer_ui_y;
        in.pointer_ui_x = in.pointer_ui_y = -1000;  // hovering nothing
        // Thumb: 8 x 8 cells, a red frame at rest (row 0, the bottom strip), a blue
        // one while dragged; hollow, so what lies under it shows through.
        add("sd_thumb.png", rgba_png(8, 16, [](int x, int y, rgb& c) {
                c = y < 8 ? red : blue;
                return border(x, y % 8, 8);
            }));
        add("sd_track.png", solid(6, 4, cyan));
        add("sd_vtrack.png", solid(4, 6, cyan));
        add("sd_track_lit.png", solid(6, 4, magenta));
        add("sd_fill.png", solid(6, 4, green));
        add("sd_vfill.png", solid(4, 6, green));
        add("sd_fill_lit.png", solid(6, 4, yellow));
        add("sd_focus.png", rgba_png(20, 20, [](int x, int y, rgb& c) {
                c = white;
                return border(x, y, 20);
            }));
        add("sd_bg.png", solid(30, 12, cyan));
        add("sd_bar.png", solid(6, 12, green));
    }
    void TearDown() override {
        if (ready) {
            get_input_state().pointer_ui_x = saved_pointer[0];
            get_input_state().pointer_ui_y = saved_pointer[1];
            gui_set_focus_root(nullptr);
        }
        guigl::gui_gl_test::TearDown();
    }
    std::vector<rgb> row(int y, const std::vector<int>& xs) {
        std::vector<rgb> out;
        for (int x : xs) out.push_back(at(x, y));
        return out;
    }
    std::vector<rgb> column(int x, const std::vector<int>& ys) {
        std::vector<rgb> out;
        for (int y : ys) out.push_back(at(x, y));
        return out;
    }
    void draw(gui_widget* w) {
        clear({0, 0, 0});
        const gui_rect window{0, 0, width, height};
        OGL_main_draw_list().reset_state();
        gui_draw_widget(OGL_main_draw_list(), w, 1.0f, window, window);
        OGL_main_draw_list().clear_scissor();
        OGL_main_draw_list().flush();
    }
    // Lying over 2..62 x 20..44: track 6..58 x 30..34; the thumb's left edge runs
    // from 2 (min) to 54 (max), its frame from 28 to 36 in y.
    std::unique_ptr<gui_slider> lying(const std::string& lit_track = "", const std::string& lit_fill = "") {
        auto s = std::make_unique<gui_slider>(1, &p, "sd_thumb.png", "sd_track.png", lit_track, "sd_fill.png",
                                              lit_fill, "sd_focus.png", false, 20, 0.5f, false, nullptr, false);
        s->m_bounds = {2, 20, 62, 44};
        return s;
    }

    provider p;
    float saved_pointer[2] = {0, 0};
};

TEST_F(SliderDraw, LyingSliderDrawsTrackFillToTheThumbsMiddleAndTheThumbAtRest) {
    auto s = lying();
    p.value = 50;  // thumb 28..36: fill up to 32
    draw(s.get());
    EXPECT_EQ(row(32, {5, 6, 20, 28, 30, 31, 32, 35, 36, 57, 58}),
              (std::vector<rgb>{black, green, green, red, green, green, cyan, red, cyan, cyan,
                                black}));
    // The track at its natural height, the thumb's frame above and below it.
    EXPECT_EQ(column(20, {29, 30, 33, 34}), (std::vector<rgb>{black, green, green, black}));
    EXPECT_EQ(column(30, {27, 28, 29, 35, 36}), (std::vector<rgb>{black, red, black, red, black}));
}

TEST_F(SliderDraw, StandingSliderFillsUpToTheThumbsMiddle) {
    auto s = std::make_unique<gui_slider>(1, &p, "sd_thumb.png", "sd_vtrack.png", "", "sd_vfill.png", "", "", true, 20,
                                          0.5f, false, nullptr, false);
    s->m_bounds = {20, 2, 44, 62};  // track 30..34 x 6..58, thumb 28..36 in both axes
    p.value = 50;
    draw(s.get());
    EXPECT_EQ(column(32, {5, 6, 20, 28, 30, 31, 32, 35, 36, 57, 58}),
              (std::vector<rgb>{black, green, green, red, green, green, cyan, red, cyan, cyan,
                                black}));
    EXPECT_EQ(row(20, {29, 30, 33, 34}), (std::vector<rgb>{black, green, green, black}));
    EXPECT_EQ(row(30, {27, 28, 29, 35, 36}), (std::vector<rgb>{black, red, black, red, black}));
}

TEST_F(SliderDraw, HighlightedImagesAndTheDragCellWhileDraggedHoveredOrFocused) {
    struct row_case {
        const char* name;
        bool dragging, hovered, focused;
        bool lit_images;  // highlighted images given
        rgb track, fill, thumb;
    } cases[] = {
        {"at rest", false, false, false, true, cyan, green, red},
        {"dragged", true, false, false, true, magenta, yellow, blue},
        {"hovered", false, true, false, true, magenta, yellow, red},
        {"focused", false, false, true, true, magenta, yellow, red},
        {"dragged without highlighted images", true, false, false, false, cyan, green, blue},
    };
    for (const row_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_widget root("root", nullptr);
        root.m_bounds = {0, 0, 64, 64};
        auto* s = new gui_slider(1, &p, "sd_thumb.png", "sd_track.png", c.lit_images ? "sd_track_lit.png" : "",
                                 "sd_fill.png", c.lit_images ? "sd_fill_lit.png" : "", "sd_focus.png", false, 20, 0.5f,
                                 false, &root, false);
        s->m_bounds = {2, 20, 62, 44};
        s->m_dragging = c.dragging;
        get_input_state().pointer_ui_x = c.hovered ? 50.0f : -1000.0f;
        get_input_state().pointer_ui_y = c.hovered ? 25.0f : -1000.0f;
        // The slider does not take the focus itself; a chain linked down to it
        // (as a parent passes the focus on) makes it the focused leaf.
        auto* other = new test_widget("other", &root);
        other->m_accepts = true;
        gui_set_focused_child(&root, c.focused ? static_cast<gui_commander*>(s) : other);
        gui_set_focus_root(&root);
        ASSERT_EQ(gui_is_focused_leaf(s), c.focused);
        EXPECT_EQ(s->is_highlighted(), c.dragging || c.hovered || c.focused);
        p.value = 50;
        draw(&root);
        EXPECT_EQ(at(45, 32), c.track);
        EXPECT_EQ(at(20, 32), c.fill);
        EXPECT_EQ(at(28, 32), c.thumb);
        gui_set_focus_root(nullptr);
    }
}

TEST_F(SliderDraw, FocusImageCentresOnTheThumbWhileTheSliderHoldsTheFocus) {
    test_widget root("root", nullptr);
    root.m_bounds = {0, 0, 64, 64};
    auto* s = new gui_slider(1, &p, "sd_thumb.png", "sd_track.png", "", "sd_fill.png", "", "sd_focus.png", false, 20,
                             0.5f, false, &root, false);
    s->m_bounds = {2, 20, 62, 44};
    gui_set_focused_child(&root, s);
    gui_set_focus_root(&root);
    ASSERT_TRUE(gui_is_focused_leaf(s));
    p.value = 50;
    draw(&root);
    // The 20-pixel frame around the thumb's 28..36: 22..42 both ways.
    EXPECT_EQ(row(24, {21, 22, 23, 40, 41, 42}), (std::vector<rgb>{black, white, black, black, white, black}));
    EXPECT_EQ(column(26, {21, 22, 23, 40, 41, 42}), (std::vector<rgb>{black, white, black, black, white, black}));

    // Not the focused leaf: no frame.
    auto* child = new test_widget("child", s);
    child->m_accepts = true;
    ASSERT_TRUE(gui_take_focus(child));
    draw(&root);
    EXPECT_EQ(at(22, 24), black);
}

TEST_F(SliderDraw, NoFillWithinOnePercentOfMinimumAndNoFillOrThumbWithoutARange) {
    // Just above the minimum the thumb frame lies over 4..12 (its left edge clipped to
    // the track at 6 and recentred) and the fill, when drawn, shows through it at 6..8.
    struct row_case {
        float min, max, value;
        bool fill;
    } cases[] = {
        {100, 200, 100, false},  {100, 200, 100.5f, false},  // 0.25 %
        {100, 200, 103, true},                               // 1.5 %
        {-200, -100, -199, false},                           // 0.25 % below zero
        {0, 100, 0, false},      {0, 100, 0.005f, false},    // absolute at a minimum of 0
        {0, 100, 0.5f, true},
    };
    auto s = lying();
    for (const row_case& c : cases) {
        SCOPED_TRACE(c.value);
        p.min = c.min, p.max = c.max, p.value = c.value;
        draw(s.get());
        EXPECT_EQ(at(4, 32), red) << "the thumb's frame";
        EXPECT_EQ(at(7, 32), c.fill ? green : cyan);
        EXPECT_EQ(at(9, 32), cyan);
    }
    EXPECT_TRUE(gui_slider_near_min(-0.005f, 0));
    EXPECT_FALSE(gui_slider_near_min(-0.02f, 0));
    EXPECT_TRUE(gui_slider_near_min(0, 0.009f));

    // min = max: the track only, whatever the value.
    for (float value : {50.0f, 70.0f}) {
        SCOPED_TRACE(value);
        p.min = p.max = 50, p.value = value;
        draw(s.get());
        EXPECT_EQ(row(32, {6, 20, 28, 31, 35, 57}), std::vector<rgb>(6, cyan));
        EXPECT_EQ(at(30, 35), black) << "no thumb above the track";
    }
}

TEST_F(SliderDraw, TicksLieUnderTheTrackAndLeaveItsStateIntact) {
    // 0..4 in steps of 1 over a 52-pixel track: ticks at 10, 21, 32, 43 and 54 from
    // the widget's bottom to its top.
    OGL_make_aa_lines_texture(7);
    auto s = lying();
    p.min = 0, p.max = 4, p.step = 1, p.value = 0;
    draw(s.get());
    EXPECT_NE(at(43, 40), black) << "a tick above the track";
    EXPECT_EQ(at(48, 40), black) << "between ticks";
    EXPECT_EQ(at(43, 32), cyan) << "the track over the tick";
    EXPECT_EQ(at(57, 32), cyan);
}

TEST_F(SliderDraw, BarMeterGrowsFromTheLeftOrFromTheMiddle) {
    provider centring;
    struct row_case {
        const char* name;
        bool centred;
        float value;
        int bar_left, bar_right;  // first and one past the last green column
    } cases[] = {
        {"half", false, 50, 2, 32},
        {"empty: one bar wide", false, 0, 2, 8},
        {"beyond the range", false, 150, 2, 62},
        {"centred at the middle: one bar wide, centred", true, 50, 29, 35},
        {"centred below the middle", true, 25, 17, 35},
        {"centred above the middle", true, 75, 29, 47},
    };
    for (const row_case& c : cases) {
        SCOPED_TRACE(c.name);
        gui_graph_slider g(-1, &p, "sd_bg.png", "sd_bar.png", nullptr, c.centred ? &centring : nullptr);
        g.m_bounds = {2, 20, 62, 32};
        centring.value = 1;
        p.min = 0, p.max = 100, p.value = c.value;
        draw(&g);
        EXPECT_EQ(at(1, 26), black);
        EXPECT_EQ(at(c.bar_left - 1, 26), c.bar_left > 2 ? cyan : black);
        EXPECT_EQ(at(c.bar_left, 26), green);
        EXPECT_EQ(at(c.bar_right - 1, 26), green);
        EXPECT_EQ(at(c.bar_right, 26), c.bar_right < 62 ? cyan : black);
        EXPECT_EQ(column((c.bar_left + c.bar_right) / 2, {19, 20, 31, 32}),
                  (std::vector<rgb>{black, green, green, black}));
    }
    // A centring provider that answers 0 leaves the bar growing from the left.
    centring.value = 0;
    gui_graph_slider g(-1, &p, "sd_bg.png", "sd_bar.png", nullptr, &centring);
    g.m_bounds = {2, 20, 62, 32};
    p.value = 50;
    draw(&g);
    EXPECT_EQ(at(2, 26), green);
    EXPECT_EQ(at(32, 26), cyan);
}

}  // namespace

// Ticks stand for min, min + step, ... while the value, added up in single
// precision, stays at or below max; a step of ten pixels or more and at least three
// steps, and a step that cannot add up to max within the track's pixels draws none.
// A view 64 pixels wide pans along a long track and finds each tick's columns above
// it.
TEST_F(SliderDraw, TicksAtEachStepUpToTheMaximumAsAddedInSinglePrecision) {
    OGL_make_aa_lines_texture(7);
    struct row_case {
        const char* what;
        float min, max, step;
        int track_width;
        std::vector<double> ticks;  // the values that get a tick
    };
    auto every = [](double from, double step, int count) {
        std::vector<double> v;
        for (int i = 0; i < count; ++i) v.push_back(from + step * i);
        return v;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const row_case rows[] = {
        {"0..1 by 0.2: the tick at max too", 0, 1, 0.2f, 52, every(0, 0.2, 6)},
        // 0.1 added up thirty times stays below 3, and 3 / 0.1 is 30 steps in floats.
        {"0..3 by 0.1", 0, 3, 0.1f, 300, every(0, 0.1, 31)},
        {"0..1 by 0.2 over 45 pixels: five steps need 50", 0, 1, 0.2f, 45, {}},
        {"0..10 by 1 over 100 pixels", 0, 10, 1, 100, every(0, 1, 11)},
        {"step 0", 0, 10, 0, 200, {}},
        {"negative step", 0, 10, -1, 200, {}},
        {"step NaN", 0, 10, nan, 200, {}},
        {"infinite step", 0, 10, inf, 200, {}},
        // Beyond 2^24 a float moves in steps of 2: adding 1 never moves the value.
        {"a step below the value's precision", 16777216.0f, 16777256.0f, 1, 400, {}},
    };
    for (const row_case& r : rows) {
        SCOPED_TRACE(r.what);
        p.min = r.min, p.max = r.max, p.step = r.step, p.value = r.min;
        // Track from 10 to 10 + width at y 30..34; the widget reaches up to 44.
        auto s = lying();
        s->m_bounds = {6, 20, 14 + r.track_width, 44};
        const int track_left = 10, track_right = 10 + r.track_width;
        std::vector<bool> lit;
        for (int x0 = 0; x0 < s->m_bounds.right; x0 += width) {
            clear({0, 0, 0});
            OGL_viewport(0, 0, width, height);
            OGL_ortho(float(x0), float(x0 + width), 0, float(height), -1, 1);
            OGL_load_identity();
            const gui_rect all{0, 0, 4096, height};
            OGL_main_draw_list().reset_state();
            gui_draw_widget(OGL_main_draw_list(), s.get(), 1.0f, all, all);
            OGL_main_draw_list().clear_scissor();
            OGL_main_draw_list().flush();
            const std::vector<uint8_t> px = read_pixels(0, 40, width, 1);
            for (int x = 0; x < width; ++x)
                lit.push_back(px[size_t(x) * 4] | px[size_t(x) * 4 + 1] | px[size_t(x) * 4 + 2]);
        }
        set_view(width, height);
        // Each run of lit columns is one tick.
        std::vector<std::pair<int, int>> runs;
        for (int x = 0; x < static_cast<int>(lit.size()); ++x)
            if (lit[size_t(x)]) {
                if (runs.empty() || runs.back().second != x - 1)
                    runs.push_back({x, x});
                else
                    runs.back().second = x;
            }
        EXPECT_EQ(runs.size(), r.ticks.size());
        if (runs.size() != r.ticks.size()) continue;
        for (size_t i = 0; i < r.ticks.size(); ++i) {
            // The value mapped onto the track less four pixels each side, rounded.
            const double a = track_left + 4, b = track_right - 4;
            const int want = static_cast<int>(std::lround(a + (b - a) * (r.ticks[i] - r.min) / (r.max - r.min)));
            EXPECT_TRUE(runs[i].first <= want && want <= runs[i].second)
                << "tick " << i << " at " << want << ", lit " << runs[i].first << ".." << runs[i].second;
        }
    }
}
