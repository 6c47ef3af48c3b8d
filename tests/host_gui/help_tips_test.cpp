// Help tips over the real main window (800 x 600 under Xvfb; skipped without
// DISPLAY) on a settable clock: when the box shows, how wide and where it goes,
// which way its arrow points, and what hides it. The tip's font is one of the
// test's own, so its widths can be worked out here.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_text_styles.h"
#include "core/OGL/OGL_font.h"
#include "core/ui/input_state.h"
#include "core/ui_modal/help_tips.h"
#include "tests/gui/desktop_test_util.h"

namespace {

class HelpTips : public windowed_desktop_fixture {
protected:
    void SetUp() override {
        windowed_desktop_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        saved_input = get_input_state();
        get_input_state() = input_state{};
        gui_text_style s;
        gui_get_text_style(47, &s);
        font_type = s.font_type;
        font = std::make_unique<OGL_font>(2);
        font->init("RESOURCE:Roboto-Regular.ttf", 0, 0.0f, 0.0f, 14.0f, 1.0f);
        saved_font = gui_swap_font_for_test(font_type, font.get());
        tips = std::make_unique<help_tip_manager>();
        tips->windows = mgr.get();
        // Two plain windows side by side over the main window, each one widget.
        left = static_cast<probe*>(open("left", {0, 0, 400, 600}, 0, gui_window_plain)->m_root_widget);
        right = static_cast<probe*>(open("right", {400, 0, 800, 600}, 0, gui_window_plain)->m_root_widget);
        left->m_help = "Saves the file.";
        right->m_help = "Opens the folder.";
        frame_at(100.0);
    }
    void TearDown() override {
        if (tips) tips.reset();
        if (font) gui_swap_font_for_test(font_type, saved_font);
        if (started) get_input_state() = saved_input;
        windowed_desktop_fixture::TearDown();
    }
    // The pointer comes to (x, y) at time t: the clock notes the motion.
    void move_to(float x, float y, double t) {
        get_input_state().pointer_ui_x = x;
        get_input_state().pointer_ui_y = y;
        get_input_state().pointer_activity_time = static_cast<float>(t);
    }
    // One frame's help-tip step at time t, optionally with a key down in it.
    void step_at(double t, bool key = false) {
        ktim().running_time = t;
        get_input_state().key_pressed = key;
        help_tip_step(*tips);
        get_input_state().key_pressed = false;
    }
    bool registered() { return mgr->has_window(tips->window); }
    // Shown, or fading in: the window's target alpha.
    bool showing(gui_widget_controller* c) {
        gui_floating_window_controller* w = mgr->window_of(c);
        return w && desktop->target_alpha(w) > 0.0f;
    }
    gui_rect box() { return mgr->window_of(tips->window)->m_rect; }
    gui_rect arrow() { return mgr->window_of(tips->anchor)->m_rect; }
    // A text of repeated words whose width and line count at 300 suit the test.
    std::string text_of(int words) {
        std::string t;
        for (int i = 0; i < words; ++i) t += i ? " word" : "word";
        return t;
    }

    std::unique_ptr<OGL_font> font;
    OGL_font* saved_font = nullptr;
    int font_type = -1;
    input_state saved_input;
    std::unique_ptr<help_tip_manager> tips;
    probe *left = nullptr, *right = nullptr;
};

TEST_F(HelpTips, WidthFitsShortTextsAndWrapsLongOnesAt300) {
    help_tip_wc& w = *tips->window;
    // A short text: its width rounded up, plus 8 on each side.
    w.m_text = "Saves the file.";
    const float short_w = std::ceil(font->measure_string(w.m_text));
    ASSERT_LT(short_w, 300.0f);
    EXPECT_EQ(w.preferred_width(), short_w + 16.0f);
    // Long texts: 316 while the text wraps to at most three lines at 300, else 416.
    int three = 0, four = 0;
    for (int n = 1; n < 200 && !four; ++n) {
        const std::string t = text_of(n);
        if (font->measure_string(t) < 300.0f) continue;
        const int lines = font->count_lines(t, 300.0f);
        if (lines <= 3) three = n;
        else if (lines == 4) four = n;
    }
    ASSERT_GT(three, 0);
    ASSERT_GT(four, 0);
    w.m_text = text_of(three);
    EXPECT_EQ(w.preferred_width(), 316.0f);
    w.m_text = text_of(four);
    EXPECT_EQ(w.preferred_width(), 416.0f);
    // The height: lines at the width less 16, times the line height, plus 8.
    EXPECT_FLOAT_EQ(w.height_for_width(416.0f), font->count_lines(w.m_text, 400.0f) * font->line_height() + 8.0f);
    EXPECT_FLOAT_EQ(w.height_for_width(116.0f), font->count_lines(w.m_text, 100.0f) * font->line_height() + 8.0f);
}

TEST_F(HelpTips, ShownBoxTakesThePreferredWidth) {
    int three = 0, four = 0;
    for (int n = 1; n < 200 && !four; ++n) {
        const std::string t = text_of(n);
        if (font->measure_string(t) < 300.0f) continue;
        const int lines = font->count_lines(t, 300.0f);
        if (lines <= 3) three = n;
        else if (lines == 4) four = n;
    }
    const float short_w = std::ceil(font->measure_string("Saves the file.")) + 16.0f;
    const struct {
        std::string help;
        float width;
    } rows[] = {{"Saves the file.", short_w}, {text_of(three), 316.0f}, {text_of(four), 416.0f}};
    double t = 200.0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.help);
        left->m_help = r.help;
        move_to(380, 300, t);
        step_at(t + 0.5);
        step_at(t + 1.1);
        ASSERT_TRUE(showing(tips->window));
        EXPECT_EQ(tips->window->m_text, r.help);
        const gui_rect b = box();
        EXPECT_EQ(b.right - b.left, static_cast<int>(r.width));
        t += 10.0;
    }
}

TEST_F(HelpTips, BoxGoesAboveThePointerOrBelowItNearTheTop) {
    tips->window->m_text = "Saves the file.";
    const float w = tips->window->preferred_width(), h = tips->window->height_for_width(w);
    // Room above: the box 8 over the pointer, centred on it, the arrow under it
    // pointing down at the pointer.
    move_to(200, 300, 100.0);
    step_at(101.5);
    ASSERT_TRUE(showing(tips->window));
    ASSERT_TRUE(showing(tips->anchor));
    gui_rect b = box();
    EXPECT_EQ(b.bottom, 308);
    EXPECT_EQ(b.top, static_cast<int>(308 + h));
    EXPECT_EQ(b.left, static_cast<int>(200 - w / 2));
    EXPECT_EQ(tips->anchor->m_inverted, 0);
    EXPECT_EQ(tips->anchor->get_value(0), 0.0f);
    EXPECT_EQ(arrow(), (gui_rect{195, b.bottom - 4, 205, b.bottom}));

    // Near the top the box does not fit above: it goes 20 below the pointer, and the
    // inverted arrow stands on it pointing up.
    move_to(200, 590, 110.0);
    step_at(110.5);
    EXPECT_FALSE(showing(tips->window));
    step_at(111.5);
    ASSERT_TRUE(showing(tips->window));
    b = box();
    EXPECT_EQ(b.top, static_cast<int>(590 - h - 20 + h));
    EXPECT_EQ(b.bottom, static_cast<int>(590 - h - 20));
    EXPECT_EQ(tips->anchor->m_inverted, 1);
    EXPECT_EQ(tips->anchor->get_value(0), 1.0f);
    EXPECT_EQ(arrow(), (gui_rect{195, b.top, 205, b.top + 4}));
}

TEST_F(HelpTips, BoxAndArrowStayInsideTheWindowAtItsSides) {
    tips->window->m_text = "Saves the file.";
    const float w = tips->window->preferred_width();
    // At the left edge the box keeps 10 from it; the arrow stays 4 inside the box.
    move_to(2, 300, 100.0);
    step_at(101.5);
    gui_rect b = box();
    EXPECT_EQ(b.left, 10);
    EXPECT_EQ(arrow().left, 14);
    // At the right edge likewise, the arrow 14 in from the box's right side.
    right->m_help = "Saves the file.";
    move_to(799, 300, 110.0);
    step_at(110.5);
    step_at(111.5);
    b = box();
    EXPECT_EQ(b.left, static_cast<int>(800 - w - 10));
    EXPECT_EQ(arrow().left, b.right - 14);
    // At the bottom the box keeps 10 from it.
    move_to(200, 1, 120.0);
    step_at(120.5);
    step_at(121.5);
    EXPECT_EQ(box().bottom, 10);
}

TEST_F(HelpTips, WaitsForOneSecondOfRestAndThreeAfterAKey) {
    move_to(200, 300, 100.0);
    step_at(100.5);
    EXPECT_FALSE(registered());
    step_at(101.0);  // exactly one second is not more than one
    EXPECT_FALSE(registered());
    step_at(101.01);
    ASSERT_TRUE(registered());
    EXPECT_TRUE(showing(tips->window));
    EXPECT_TRUE(showing(tips->anchor));
    EXPECT_EQ(tips->tip_text, "Saves the file.");

    // A key hides the tip at once and keeps it hidden for 3 s though the pointer rests.
    step_at(102.0, true);
    EXPECT_FALSE(showing(tips->window));
    EXPECT_FALSE(showing(tips->anchor));
    EXPECT_EQ(tips->tip_text, help_tip_unlooked);
    for (double t : {102.5, 103.5, 104.9, 105.0}) {
        step_at(t);
        EXPECT_FALSE(showing(tips->window)) << t;
    }
    step_at(105.01);
    EXPECT_TRUE(showing(tips->window));
    EXPECT_TRUE(mgr->has_window(tips->anchor));
}

TEST_F(HelpTips, AnotherWidgetShowsItsTextAfterOneSecondOfRest) {
    move_to(200, 300, 100.0);
    step_at(101.5);
    ASSERT_TRUE(showing(tips->window));
    EXPECT_EQ(tips->window->m_text, "Saves the file.");
    // The text was looked up once; a change under the resting pointer does not show.
    left->m_help = "Changed meanwhile.";
    step_at(102.0);
    EXPECT_EQ(tips->window->m_text, "Saves the file.");

    move_to(600, 300, 103.0);
    step_at(103.0);
    EXPECT_FALSE(showing(tips->window));
    step_at(103.9);
    EXPECT_FALSE(showing(tips->window));
    step_at(104.1);
    ASSERT_TRUE(showing(tips->window));
    EXPECT_EQ(tips->window->m_text, "Opens the folder.");
    EXPECT_EQ(box().left, static_cast<int>(600 - tips->window->preferred_width() / 2));
}

TEST_F(HelpTips, NoHelpTextRegistersNoWindow) {
    left->m_help.clear();
    move_to(200, 300, 100.0);
    for (double t : {101.5, 102.0, 105.0}) step_at(t);
    EXPECT_FALSE(mgr->has_window(tips->window));
    EXPECT_FALSE(mgr->has_window(tips->anchor));
    // The empty override stands in for a text that was not found; nothing else
    // scribbled in it (the probe writes into the text it is asked for).
    EXPECT_EQ(tips->tip_text, "");
    EXPECT_EQ(tips->override_text, "");
}

TEST_F(HelpTips, TheTipIsLaidOutAndDrawnWithItsText) {
    move_to(200, 300, 100.0);
    step_at(101.5);
    ASSERT_TRUE(showing(tips->window));
    frame_at(101.6);
    // The text widget took the tip's text through its binding and fills the box
    // less the packer's spacing.
    gui_widget* root = tips->window->m_root_widget;
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->m_children.size(), 1u);
    std::string shown;
    root->m_children[0]->get_text(shown);
    EXPECT_EQ(shown, "Saves the file.");
    const gui_rect b = box();
    EXPECT_EQ(root->m_bounds.right - root->m_bounds.left, b.right - b.left);
}

}  // namespace
