// Buttons, check boxes and radio buttons: the visual state each combination of
// provider answers, press and pointer shows; the cells each kind starts with;
// clicks driven through the pointer dispatch; the labels queued per state; the
// measured sizes; and, on a real context, a check box's face in each state.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_button.h"
#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_gesture.h"
#include "core/GUI/gui_layout_builder.h"
#include "core/TEX/TEX_bmp.h"
#include "core/OGL/OGL_font.h"
#include "tests/gfx/text_gl_fixture.h"
#include "tests/gui/control_fixture.h"
#include "tests/gui/gui_gl_fixture.h"

namespace {

using controltest::queued_text;
using controltest::take_queued_text;

// A style without fonts, for tests that draw no text.
gui_text_style style(int number) {
    // Fills a default-constructed style from the numbered entry and returns it by value. The tests
    // below expect style 3 to give every state font type 5 and text colour 56.
    gui_text_style s;
    gui_get_text_style(number, &s);
    return s;
}

// A fake value provider whose range is fixed at 0..1 and whose step is 1. It logs every read, set,
// begin and end in order, so a test can check both the sequence a toggle follows and the value it
// wrote.
struct controls : gui_controls_provider {
    float value = 0;
    bool enabled = true;
    std::vector<std::string> calls;
    void get_range(int, float& a, float& b) override { a = 0, b = 1; }
    // Each read is logged. This is what makes the exact sequence in the toggle click test include
    // one "get" between "begin" and "set".
    float get_value(int id) override {
        calls.push_back("get " + std::to_string(id));
        return value;
    }
    void set_value(int id, float v) override {
        // std::to_string on a float prints six decimals, so setting 1 logs "set 4 1.000000". The
        // expected lists build their strings the same way.
        calls.push_back("set " + std::to_string(id) + " " + std::to_string(v));
        value = v;
    }
    bool is_enabled(int) override { return enabled; }
    void begin_change(int id) override { calls.push_back("begin " + std::to_string(id)); }
    void end_change(int id) override { calls.push_back("end " + std::to_string(id)); }
    float get_step(int) override { return 1; }
    void add_change_callback(int, UTL_listener*, int64_t, int64_t) override {}
    // What the toggle asked and set, without the reads made to show it.
    std::vector<std::string> changes() const {
        std::vector<std::string> out;
        // rfind with position 0 only matches at the start, so this keeps every entry that does not
        // begin with "get".
        for (const std::string& c : calls)
            if (c.rfind("get", 0) != 0) out.push_back(c);
        return out;
    }
};

// A fake command provider that records each run id in order. One enabled flag answers for every
// id.
struct commands : gui_command_provider {
    bool enabled = true;
    std::vector<int> runs;
    void run_command(int id) override { runs.push_back(id); }
    bool is_command_enabled(int) override { return enabled; }
};

// A fake radio provider with a single selected id shared by all groups. It starts at -1, so no
// radio reads as checked until something is selected.
struct radios : gui_radio_button_provider {
    bool enabled = true;
    int selected = -1;
    std::vector<std::pair<int, int>> selects;
    bool is_radio_enabled(int, int) override { return enabled; }
    void select_radio(int group, int id) override {
        selects.push_back({group, id});
        selected = id;
    }
    int selected_radio(int) override { return selected; }
};

// The shared fixture for these tests. SetUp registers the face sheets, and the toggle and action
// helpers build buttons bound to this fixture's values and cmds providers, with style 3.
class Buttons : public controltest::control_fixture {
protected:
    void SetUp() override {
        control_fixture::SetUp();
        // Faces of 20 wide and 10 high a cell.
        for (int cells = 2; cells <= 7; ++cells) add_pattern("bt_face" + std::to_string(cells) + ".png", 20, 10 * cells);
    }
    static std::string face(int cells) { return "bt_face" + std::to_string(cells) + ".png"; }
    // With disabled cells the toggle uses the six-cell sheet, otherwise the four-cell one. Its id
    // is 4, which is why the logged calls read "begin 4", "set 4 ..." and "end 4".
    std::unique_ptr<gui_toggle_button> toggle(gui_rect bounds, bool disabled_cells = true) {
        auto b = std::make_unique<gui_toggle_button>(nullptr, face(disabled_cells ? 6 : 4), "bt_focus.png", 4,
                                                     disabled_cells, false, &values, style(3));
        b->m_bounds = bounds;
        return b;
    }
    std::unique_ptr<gui_action_button> action(gui_rect bounds, bool disabled_cell, bool hover_cell) {
        // Two cells, plus one for a disabled cell and one for a hover cell. With both, that is 4
        // cells, and the button gets bt_face4.png to match.
        const int cells = 2 + (disabled_cell ? 1 : 0) + (hover_cell ? 1 : 0);
        // Action buttons use id 5. The click tests look for this id in "screen run 5" and "screen
        // captured 5".
        auto b = std::make_unique<gui_action_button>(nullptr, face(cells), "bt_focus.png", 5, disabled_cell, false,
                                                     &cmds, style(3), 0, hover_cell);
        b->m_bounds = bounds;
        return b;
    }

    controls values;
    commands cmds;
    radios group;
};

TEST_F(Buttons, VisualStateFollowsEnabledPressedCheckedThenHoverInThatOrder) {
    struct row {
        const char* what;
        bool enabled;
        float value;
        bool pressed, hover_look, pointer_over;
        int state;
    };
    // States are numbered 0 normal, 1 pressed, 2 hovered, 3 checked, 4 checked and pressed, 5
    // disabled, 6 disabled and checked. The last two rows show that 0.7 reads as unchecked and 1.9
    // as checked, so only the value's whole part decides.
    const row rows[] = {
        {"normal", true, 0, false, false, false, 0},
        {"pressed", true, 0, true, false, false, 1},
        {"hovered", true, 0, false, true, true, 2},
        {"hovered without the hover look", true, 0, false, false, true, 0},
        {"pressed wins over hovered", true, 0, true, true, true, 1},
        {"checked", true, 1, false, false, false, 3},
        {"checked wins over hovered", true, 1, false, true, true, 3},
        {"checked and pressed", true, 1, true, true, true, 4},
        {"disabled", false, 0, false, false, false, 5},
        {"disabled, pressed and hovered", false, 0, true, true, true, 5},
        {"disabled and checked", false, 1, false, false, false, 6},
        {"disabled and checked while pressed and hovered", false, 1, true, true, true, 6},
        {"0.7 truncates to unchecked", true, 0.7f, false, false, false, 0},
        {"1.9 is checked", true, 1.9f, false, false, false, 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh button for each row keeps m_pressed from carrying over. The shared provider
        // fields are reset on every row for the same reason.
        auto b = toggle({0, 0, 100, 20});
        b->m_hover_enabled = r.hover_look;
        values.enabled = r.enabled;
        values.value = r.value;
        // The bounds span x 0..100, so x 50 is over the widget and x 150 is clear of it.
        pointer_at(r.pointer_over ? 50.0f : 150.0f, 10.0f);
        if (r.pressed) {
            // A press at (10, 10) lies inside the bounds. The row then checks that the pressed
            // look wins over hover but loses to disabled.
            ASSERT_TRUE(b->mouse_down(10, 10, 0, 1).handled());
            ASSERT_TRUE(b->m_pressed);
        }
        EXPECT_EQ(b->visual_state(), r.state);
    }
}

TEST_F(Buttons, HoverLookFollowsTheVisibleWidgetWhileHoverAndCursorFollowTheHitRectangle) {
    // A 20 x 10 face centred in 200 x 60: 90..110 x 25..35, hit rectangle 80..120 x 15..45.
    auto with = action({0, 0, 200, 60}, false, true);
    auto without = action({0, 0, 200, 60}, false, false);
    // The 20 x 10 face is centred in 200 x 60, so it spans (200 - 20) / 2 = 90 to 110 and (60 -
    // 10) / 2 = 25 to 35. The hit rectangle grows it by 10 on every side, giving 80..120 x 15..45.
    const gui_rect face{90, 25, 110, 35};
    EXPECT_EQ(with->face_rect(), face);
    EXPECT_EQ(with->hit_rect(), (gui_rect{80, 15, 120, 45}));
    struct row {
        float x, y;
        bool over_hit;
    } rows[] = {{10, 5, false}, {100, 30, true}, {80, 15, true}, {119.5f, 44.5f, true}, {120, 30, false},
                {100, 45, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y));
        pointer_at(r.x, r.y);
        // Every row's point lies within the 200 x 60 bounds, so the hover look shows at all of
        // them, even where the hit rectangle is missed.
        EXPECT_EQ(with->visual_state(), 2);
        // A button without a hover cell never shows state 2.
        EXPECT_EQ(without->visual_state(), 0);
        EXPECT_EQ(with->is_hovered(), r.over_hit);
        int cursor = 3;
        EXPECT_EQ(with->cursor_at(r.x, r.y, cursor).handled(), r.over_hit);
        // cursor_at writes 18 only when it handles the point. Otherwise the caller's 3 is left
        // untouched.
        EXPECT_EQ(cursor, r.over_hit ? 18 : 3);
    }
    // Disabled: no hand cursor, and the hover look gives way.
    cmds.enabled = false;
    pointer_at(100, 30);
    int cursor = 3;
    EXPECT_TRUE(with->cursor_at(100, 30, cursor).not_handled());
    // With the command disabled, state 5 replaces the hover look even though the pointer is over
    // the hit rectangle.
    EXPECT_EQ(with->visual_state(), 5);
    // A check box's whole widget is its hit rectangle.
    auto box = toggle({0, 0, 100, 20});
    EXPECT_EQ(box->hit_rect(), (gui_rect{0, 0, 100, 20}));
    // Near the widget's edge the grown face rectangle is cut at the bounds.
    auto edge = action({0, 0, 30, 10}, false, false);
    // In 30 x 10 bounds the face sits at 5..25 x 0..10. Growing it by 10 would give -5..35 x
    // -10..20, which is cut back to the bounds, 0..30 x 0..10.
    EXPECT_EQ(edge->face_rect(), (gui_rect{5, 0, 25, 10}));
    EXPECT_EQ(edge->hit_rect(), (gui_rect{0, 0, 30, 10}));
}

TEST_F(Buttons, EachKindStartsWithItsCellsPerState) {
    using cells7 = std::array<int, 7>;
    struct row {
        const char* what;
        std::function<gui_basic_button*()> make;
        int cells;
        cells7 state_cells;
        bool check_layout, hover;
    };
    // Owns each button created in the loop, so the reference taken from keep.back() stays valid
    // for the row's checks.
    std::vector<std::unique_ptr<gui_basic_button>> keep;
    // Each helper captures its flags by value and returns a maker, so a row builds its button only
    // when the loop calls it.
    auto act = [&](bool d, bool h) {
        return [&, d, h] {
            return new gui_action_button(nullptr, "a.png", "f.png", 1, d, false, &cmds, style(3), 0, h);
        };
    };
    auto tog = [&](bool d) {
        return [&, d] { return new gui_toggle_button(nullptr, "a.png", "f.png", 1, d, false, &values, style(3)); };
    };
    auto rad = [&](bool stretch, bool d, bool h) {
        return [&, stretch, d, h] {
            // The radio constructor takes group then id. Here that is group 9 and id 1, which is
            // why m_id reads 1 just as it does for the other kinds.
            return new gui_radio_button(nullptr, "a.png", "f.png", 9, 1, stretch, &group, style(3), d, h);
        };
    };
    const row rows[] = {
        {"action", act(false, false), 2, {0, 1, 2, 0, 0, 0, 0}, false, false},
        {"action, disabled cell", act(true, false), 3, {1, 2, 3, 0, 0, 0, 0}, false, false},
        {"action, hover cell", act(false, true), 3, {0, 1, 2, 0, 0, 0, 0}, false, true},
        {"action, both", act(true, true), 4, {1, 2, 3, 0, 0, 0, 0}, false, true},
        {"toggle", tog(false), 4, {0, 1, 0, 2, 3, 0, 0}, true, false},
        {"toggle, disabled cells", tog(true), 6, {2, 3, 0, 4, 5, 0, 1}, true, false},
        {"radio", rad(false, false, false), 4, {0, 1, 0, 2, 3, 0, 0}, true, false},
        {"radio, disabled cells", rad(false, true, false), 6, {2, 3, 0, 4, 5, 0, 1}, true, false},
        {"radio, hover cell", rad(false, false, true), 5, {0, 1, 2, 3, 4, 0, 0}, true, true},
        {"radio, both, stretched", rad(true, true, true), 7, {2, 3, 4, 5, 6, 0, 1}, false, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        keep.emplace_back(r.make());
        gui_basic_button& b = *keep.back();
        EXPECT_EQ(b.m_cells, r.cells);
        // std::to_array copies the C array member into a std::array so it can be compared with the
        // row in one check.
        EXPECT_EQ(cells7(std::to_array(b.m_state_cells)), r.state_cells);
        EXPECT_EQ(b.m_check_layout, r.check_layout);
        EXPECT_EQ(b.m_hover_enabled, r.hover);
        EXPECT_EQ(b.get_focus_image(), "f.png");
        EXPECT_EQ(b.m_id, 1);
        EXPECT_EQ(b.m_label_align, 1);
        EXPECT_EQ(b.m_overlay_image, "");
        // Every state starts with style 3's font type 5, overlay colour 56 and an empty label.
        for (int s = 0; s < 7; ++s) {
            EXPECT_EQ(b.m_styles[s].font_type, 5);
            EXPECT_EQ(b.m_overlay_colors[s], 56);
            EXPECT_TRUE(b.m_labels[s].empty());
        }
    }
}

TEST_F(Buttons, ToggleClickFlipsOnlyAnExactZeroToOne) {
    struct row {
        float before;
        bool shows_checked;
        float after;
    } rows[] = {{0.7f, false, 0.0f}, {0.0f, false, 1.0f}, {1.0f, true, 0.0f}, {-0.5f, false, 0.0f}, {2.0f, true, 0.0f}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.before);
        auto b = toggle({0, 0, 100, 20});
        values.value = r.before;
        EXPECT_EQ(b->is_checked(), r.shows_checked);
        values.calls.clear();
        b->click();
        EXPECT_EQ(values.value, r.after);
        // Each click reads the value once between begin and end, then writes the new value.
        // std::to_string gives, for example, "set 4 0.000000".
        const std::vector<std::string> want = {"begin 4", "get 4", "set 4 " + std::to_string(r.after), "end 4"};
        EXPECT_EQ(values.calls, want);
    }
}

TEST_F(Buttons, RadioSelectsItsIdInItsGroupAndShowsCheckedWhenSelected) {
    // Group 3, id 12, with disabled cells and no hover cell. is_checked compares the group's
    // selected id against 12.
    gui_radio_button b(nullptr, face(6), "f.png", 3, 12, false, &group, style(3), true, false);
    b.m_bounds = {0, 0, 100, 20};
    EXPECT_FALSE(b.is_checked());
    // A press and a release inside the bounds make up one click, which selects {3, 12}.
    b.mouse_down(5, 5, 0, 1);
    b.mouse_up(5, 5, 0);
    EXPECT_EQ(group.selects, (std::vector<std::pair<int, int>>{{3, 12}}));
    EXPECT_TRUE(b.is_checked());
    EXPECT_EQ(b.visual_state(), 3);
    group.enabled = false;
    // The provider still reports 12 as selected, so disabling the group moves the button from
    // state 3 to state 6.
    EXPECT_EQ(b.visual_state(), 6);
}

// Real presses and releases through the pointer dispatch onto a root widget of 400 x 300.
class ButtonClicks : public Buttons {
protected:
    // The dispatch is expected to return 0 for each press and release, and the fixture's event at
    // (x, y) is what drives it.
    void press(float x, float y) { EXPECT_EQ(gui_mouse_button(at(x, y), 1), 0); }
    void drag(float x, float y) { gui_mouse_dragged(at(x, y)); }
    void release(float x, float y) { EXPECT_EQ(gui_mouse_released(at(x, y)), 0); }
    // Returns the fixture's log lines that contain part, in order. The tests use it to pick out
    // the capture, run and release entries.
    std::vector<std::string> logged(const std::string& part) {
        std::vector<std::string> out;
        for (const std::string& l : log)
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }
};

TEST_F(ButtonClicks, AReleaseInsideTheHitRectangleClicksWhereverThePressWas) {
    probe* root = make_screen();
    // Face 140..160 x 125..135; hit rectangle 130..170 x 115..145 (right edge included for clicks).
    auto* b = new gui_action_button(root, face(2), "f.png", 5, false, false, screen.get(), style(3), 0, false);
    b->m_bounds = {100, 100, 200, 160};
    ASSERT_EQ(b->hit_rect(), (gui_rect{130, 115, 170, 145}));
    struct row {
        const char* what;
        float px, py, rx, ry;
        bool pressed, clicks;
    } rows[] = {
        {"inside, inside", 150, 130, 150, 130, true, true},
        {"on the widget outside the hit rectangle, then inside", 105, 105, 150, 130, false, true},
        {"inside, then outside", 150, 130, 105, 105, true, false},
        {"released on the right edge", 150, 130, 170, 130, true, true},
        {"released on the top edge", 150, 130, 150, 145, true, true},
        {"released just beyond the right edge", 150, 130, 171, 130, true, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        log.clear();
        press(r.px, r.py);
        EXPECT_EQ(b->m_pressed, r.pressed);
        // A press anywhere on the widget captures the pointer, even when it misses the hit
        // rectangle and leaves the button unpressed.
        EXPECT_EQ(logged("captured"), (std::vector<std::string>{"screen captured 5"}));
        drag(r.rx, r.ry);
        EXPECT_EQ(b->m_pressed, r.pressed);  // the pressed look does not follow the pointer
        release(r.rx, r.ry);
        EXPECT_FALSE(b->m_pressed);
        // The command runs only when the release lands in the hit rectangle. Its right and top
        // edges count, so x 170 clicks and x 171 does not, wherever the press was.
        EXPECT_EQ(logged("run"), r.clicks ? std::vector<std::string>{"screen run 5"} : std::vector<std::string>{});
        EXPECT_EQ(logged("released"), (std::vector<std::string>{"screen released 5"}));
    }
    // The right edge counts for a click but not for hovering.
    pointer_at(170, 130);
    EXPECT_FALSE(b->is_hovered());
    int cursor = 0;
    EXPECT_TRUE(b->cursor_at(170, 130, cursor).not_handled());
    pointer_at(169.9f, 130);
    EXPECT_TRUE(b->is_hovered());
}

TEST_F(ButtonClicks, CheckBoxClickedThroughTheDispatchSetsItsValueAndADisabledOneDoesNot) {
    probe* root = make_screen();
    auto* b = new gui_toggle_button(root, face(6), "f.png", 4, true, false, &values, style(3));
    b->m_bounds = {10, 10, 110, 30};
    // 0.7 shows as unchecked (state 0), yet the first click writes 0 rather than 1, because only
    // an exact 0 flips to 1.
    values.value = 0.7f;
    EXPECT_EQ(b->visual_state(), 0);
    press(10, 30);  // a corner: the whole widget is the hit area
    EXPECT_EQ(b->visual_state(), 1);
    values.calls.clear();
    // The release lands on the opposite corner. A check box's whole bounds, edges included, count
    // as its hit area.
    release(110, 10);
    EXPECT_EQ(values.changes(), (std::vector<std::string>{"begin 4", "set 4 0.000000", "end 4"}));
    press(50, 20);
    release(50, 20);
    // The second click starts from an exact 0, so it writes 1 and the box shows checked.
    EXPECT_EQ(values.value, 1.0f);
    EXPECT_EQ(b->visual_state(), 3);

    values.enabled = false;
    values.calls.clear();
    press(50, 20);
    EXPECT_EQ(b->visual_state(), 6);  // disabled and checked, even while pressed
    release(50, 20);
    // A disabled box still takes the press, but releasing writes nothing and still clears
    // m_pressed.
    EXPECT_TRUE(values.changes().empty());
    EXPECT_FALSE(b->m_pressed);
}

TEST_F(ButtonClicks, ACancelledPressNeitherClicksNorStaysPressed) {
    auto b = action({0, 0, 200, 60}, false, false);
    EXPECT_TRUE(b->mouse_down(100, 30, 0, 1).handled());
    EXPECT_TRUE(b->m_pressed);
    EXPECT_EQ(b->visual_state(), 1);
    // Cancelling clears the pressed flag, and no command runs afterwards.
    b->mouse_cancel(0);
    EXPECT_FALSE(b->m_pressed);
    EXPECT_TRUE(cmds.runs.empty());
    // A drag is always taken, and only the button's own recogniser is allowed.
    EXPECT_TRUE(b->mouse_drag(5, 5, 0).handled());
    gui_gesture_recognizer own, other;
    // Only a recogniser whose m_widget is this button is allowed. Any other recogniser is refused.
    own.m_widget = b.get();
    EXPECT_TRUE(b->allows_gesture(&own));
    EXPECT_FALSE(b->allows_gesture(&other));
}

TEST_F(Buttons, LabelsAreDrawnPerStateAtHalfAlphaWhenDisabled) {
    auto b = toggle({0, 0, 100, 20});
    // All seven states get "Go". State 3 is then given "On" with colour 46, while the others keep
    // style 3's colour 56.
    b->set_all_labels("Go");
    b->set_state_label(3, "On", 46);
    b->m_visibility = 0.8f;
    // Style 3's text colour is 56; state 3 took 46.
    struct row {
        bool enabled;
        float value;
        const char* text;
        int color;
        float alpha;
    } rows[] = {{true, 0, "Go", 56, 0.8f}, {true, 1, "On", 46, 0.8f}, {false, 0, "Go", 56, 0.4f}, {false, 1, "Go", 56, 0.4f}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.enabled) + " " + std::to_string(r.value));
        values.enabled = r.enabled;
        values.value = r.value;
        b->draw(OGL_main_draw_list(), b->m_bounds, b->m_bounds);
        const std::vector<queued_text> q = take_queued_text();
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].text, r.text);
        EXPECT_EQ(q[0].color, r.color);
        EXPECT_FLOAT_EQ(q[0].alpha, r.alpha);
        EXPECT_EQ(q[0].layer, 1);
        std::string shown;
        // get_text returns the label of the current state, the same text that was queued.
        b->get_text(shown);
        EXPECT_EQ(shown, r.text);
    }
    // An empty label queues nothing.
    b->set_all_labels("");
    b->draw(OGL_main_draw_list(), b->m_bounds, b->m_bounds);
    EXPECT_TRUE(take_queued_text().empty());
    EXPECT_TRUE(kt::alert_log().empty());
}

TEST_F(Buttons, ALabelWithTwoLineEndsHasTwoLinesOneTextHeightApartCentredInTheButton) {
    auto b = action({0, 0, 200, 60}, false, false);
    // The blank middle line is dropped when the label is not wrapped, so only two lines are
    // queued.
    b->set_all_labels("Yes\n\nNo");
    b->draw(OGL_main_draw_list(), b->m_bounds, b->m_bounds);
    std::vector<queued_text> q = take_queued_text();
    ASSERT_EQ(q.size(), 2u);
    // The test does not fix the order of the two queued lines, so it puts "Yes" first before
    // comparing.
    if (q[0].text != "Yes") std::swap(q[0], q[1]);
    EXPECT_EQ(q[0].text, "Yes");
    EXPECT_EQ(q[1].text, "No");
    OGL_font* f = fonts.get(5);
    const float h = f->text_height();
    EXPECT_FLOAT_EQ(q[0].y - q[1].y, h);
    // The two lines' block of 2h is centred: each line its own h-high band.
    EXPECT_FLOAT_EQ(q[1].y, f->centered_baseline(30 - h, 30));
    for (const queued_text& t : q) {
        // With alignment 1 the x is the middle of 0..200. A wrap width of 10000 means the text is
        // measured to fit, not wrapped.
        EXPECT_EQ(t.x, 100.0f);
        EXPECT_EQ(t.alignment, 1);
        EXPECT_EQ(t.wrap_width, 10000.0f);  // fitted, not wrapped
    }
    // Unwrapped the empty line is dropped; wrapped it counts (three lines at any width).
    EXPECT_EQ(b->get_min_height(200), static_cast<int>(std::lround(2 * h)));
    b->m_label_wrap = true;
    // The minimum height is cached, so it has to be invalidated after changing m_label_wrap.
    // Wrapped, the blank line counts, giving 3h instead of 2h.
    b->invalidate_min_sizes();
    EXPECT_EQ(b->get_min_height(200), static_cast<int>(std::lround(3 * h)));
}

TEST_F(Buttons, LabelPlacementByGapAlignmentAndWrap) {
    OGL_font* f = fonts.get(5);
    const std::string long_label = "A label far too long for the little button it sits on";
    struct row {
        const char* what;
        int gap, align, inset;
        bool wrap, check_layout;
        float x, wrap_width;
        int alignment;
        bool shortened;
    } rows[] = {
        {"centred", 0, 1, 6, false, false, 60, 10000, 1, true},
        {"odd alignment centres", 0, 7, 6, false, false, 60, 10000, 1, true},
        {"left, inset", 0, 0, 6, false, false, 16, 10000, 0, true},
        {"right, inset", 0, 2, 6, false, false, 104, 10000, 2, true},
        {"beside the face", 4, 1, 6, false, true, 10 + 20 + 4, 10000, 0, true},
        {"wrapped over the button", 0, 1, 6, true, false, 60, 100, 1, false},
        {"wrapped beside the face of a check box", 4, 1, 6, true, true, 34, 80, 0, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        auto b = action({10, 0, 110, 40}, false, false);
        b->m_label_gap = r.gap;
        b->m_label_align = r.align;
        b->m_label_inset = r.inset;
        b->m_label_wrap = r.wrap;
        b->m_check_layout = r.check_layout;
        b->set_all_labels(long_label);
        b->draw(OGL_main_draw_list(), b->m_bounds, b->m_bounds);
        const std::vector<queued_text> q = take_queued_text();
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].x, r.x);
        EXPECT_EQ(q[0].wrap_width, r.wrap_width);
        EXPECT_EQ(q[0].alignment, r.alignment);
        EXPECT_EQ(q[0].text != long_label, r.shortened);
        if (r.shortened) {
            // An unwrapped label that is too long is cut to end in "..." and fits within the 100
            // width. A wrapped one is queued whole.
            EXPECT_EQ(q[0].text.substr(q[0].text.size() - 3), "...");
            EXPECT_LE(f->measure_string(q[0].text), 100.0f);
        }
    }
}

TEST_F(Buttons, MinimumWidthTakesTheWidestLineOfAnyStateTheFaceAndTheFloor) {
    OGL_font* f = fonts.get(5);
    const auto w = [&](const char* s) { return static_cast<int>(std::ceil(f->measure_string(s))); };
    struct row {
        const char* what;
        int gap, inset, floor;
        bool wrap;
        int want;
    } rows[] = {
        {"widest line plus insets", 0, 7, 0, false, w("Much longer") + 14},
        {"the floor", 0, 7, 400, false, 400},
        {"wrapped: the face", 0, 0, 0, true, 20},
        {"wrapped: face and insets no longer count the label", 0, 7, 0, true, 20},
        {"beside the face", 4, 7, 0, false, 20 + 4 + w("Much longer")},
        {"beside the face, wrapped", 4, 7, 0, true, 24},
        {"beside the face, the floor", 4, 7, 400, false, 400},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        auto b = action({0, 0, 10, 10}, false, false);
        b->set_all_labels("Short\nMuch longer");
        b->set_state_label(5, "Mid", 56);
        b->m_label_gap = r.gap;
        b->m_label_inset = r.inset;
        b->m_min_width_floor = r.floor;
        b->m_label_wrap = r.wrap;
        EXPECT_EQ(b->get_min_width(), r.want);
    }
    // A disabled state's longer label counts even while the button is enabled.
    auto b = action({0, 0, 10, 10}, false, false);
    // No other state has a label here, so the minimum width is exactly this disabled label's
    // measured width.
    b->set_state_label(6, "Unavailable right now", 56);
    EXPECT_EQ(b->get_min_width(), w("Unavailable right now"));
}

TEST_F(Buttons, MinimumHeightIsTheCellOrTheLabelOrFollowsTheWidthWhenFitted) {
    // The two-cell sheet is 20 x 20, so each cell is 10 high, and with no label that is the
    // minimum height.
    auto b = action({0, 0, 10, 10}, false, false);  // 20 x 20 in two cells
    EXPECT_EQ(b->get_min_height(50), 10);
    b->set_all_labels("One\nTwo\nThree");
    const float h = fonts.get(5)->text_height();
    // The minimum height is cached, so it must be invalidated after the label changes. The taller
    // of the cell and three text lines then wins.
    b->invalidate_min_sizes();
    EXPECT_EQ(b->get_min_height(50), std::max(10, static_cast<int>(std::lround(3 * h))));
    // Fitted: width × image height / image width / cells, in integers, labels aside.
    auto fitted = std::make_unique<gui_action_button>(nullptr, face(2), "f.png", 1, false, true, &cmds, style(3), 1,
                                                      false);
    fitted->set_all_labels("One\nTwo\nThree");
    // With a 20 x 20 image in two cells: 50 x 20 / 20 / 2 = 25, and 7 x 20 / 20 / 2 = 3.5,
    // truncated to 3. A width of 0 gives 0, and the three-line label plays no part.
    for (auto [width, want] : {std::pair{50, 25}, {7, 3}, {0, 0}}) {
        fitted->invalidate_min_sizes();
        EXPECT_EQ(fitted->get_min_height(width), want) << width;
    }
    // An image narrower than one layout pixel has no width to divide by: 0 high.
    add_pattern("bt_thin@2x.png", 1, 40);
    add_pattern("bt_thin.png", 1, 20);
    // The @2x sheet is used at scale 2. The image cache is reset so sizes are read again at the
    // new scale.
    MACIBM_screen().ui_scale = 2.0f;
    gui_image_cache_reset_for_test();
    int iw = -1, ih = -1;
    gui_control_image_size("bt_thin.png", iw, ih);
    ASSERT_EQ(iw, 0);
    ASSERT_EQ(ih, 20);
    gui_action_button thin(nullptr, "bt_thin.png", "f.png", 1, false, true, &cmds, style(3), 2, false);
    EXPECT_EQ(thin.get_min_height(80), 0);
    EXPECT_TRUE(kt::alert_log().empty());
}

TEST_F(Buttons, DynamicTextButtonTakesItsLabelFromItsProviderAndRemeasuresOnChange) {
    struct texts : gui_text_provider {
        std::string text = "Next";
        std::vector<std::unique_ptr<UTL_postcard>> cards;
        void get_text(int id, std::string& out) override { out = id == 8 ? text : "?"; }
        bool set_text(int, const std::string&) override { return false; }
        bool text_query(int) override { return false; }
        void add_listener(int, UTL_listener* l, int64_t m, int64_t p) override {
            cards.push_back(std::make_unique<UTL_postcard>(l, m, p));
        }
    } provider;
    gui_action_button_dynamic_text b(nullptr, face(2), "f.png", 8, false, false, &cmds, style(3), 0, false,
                                     &provider);
    b.m_bounds = {0, 0, 200, 40};
    // Registers the button itself as a listener. Sending the stored postcard is what tells the
    // button its text changed.
    provider.add_listener(8, &b, 0, 0);
    OGL_font* f = fonts.get(5);
    EXPECT_EQ(b.get_min_width(), static_cast<int>(std::ceil(f->measure_string("Next"))));
    // On construction every state's label is filled from the provider's text for id 8.
    for (const std::string& l : b.m_labels) EXPECT_EQ(l, "Next");

    provider.text = "Install everything now";
    std::string t;
    b.get_text(t);
    EXPECT_EQ(t, "Install everything now");
    // get_text reads the provider live, but the minimum width stays at the cached "Next"
    // measurement until the postcard is sent.
    EXPECT_EQ(b.get_min_width(), static_cast<int>(std::ceil(f->measure_string("Next"))));  // cached until told
    provider.cards[0]->send();
    EXPECT_EQ(b.get_min_width(), static_cast<int>(std::ceil(f->measure_string("Install everything now"))));

    provider.text = "Finish";
    // Drawing also reads the provider live, so "Finish" is queued even though no postcard
    // announced it.
    b.draw(OGL_main_draw_list(), b.m_bounds, b.m_bounds);
    const std::vector<queued_text> q = take_queued_text();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].text, "Finish");
    // A click runs the command under the button's own id, 8.
    b.click();
    EXPECT_EQ(cmds.runs, std::vector<int>{8});
}

TEST_F(Buttons, OverlayWidensTheFaceRectangleAndAnEmptyFaceHasNone) {
    add_pattern("bt_overlay.png", 40, 24);  // two cells of 40 x 12
    auto b = action({0, 0, 200, 60}, false, false);
    EXPECT_EQ(b->overlay_rect(), gui_rect{});
    b->set_overlay_image("bt_overlay.png", 2, 1, 46);
    // Two 40 x 12 cells centred in 200 x 60 give 80..120 x 24..36. The face rectangle widens to
    // cover the overlay, and the hit rectangle grows that by 10.
    EXPECT_EQ(b->overlay_rect(), (gui_rect{80, 24, 120, 36}));
    EXPECT_EQ(b->face_rect(), (gui_rect{80, 24, 120, 36}));  // 90..110 x 25..35 inside it
    EXPECT_EQ(b->hit_rect(), (gui_rect{70, 14, 130, 46}));
    // set_overlay_image gives every state the same cell (1) and colour index (46).
    for (int s = 0; s < 7; ++s) {
        EXPECT_EQ(b->m_overlay_cells[s], 1);
        EXPECT_EQ(b->m_overlay_colors[s], 46);
    }
    gui_action_button bare(nullptr, "", "f.png", 1, false, false, &cmds, style(3), 0, false);
    bare.m_bounds = {0, 0, 200, 60};
    EXPECT_EQ(bare.image_rect(), gui_rect{});
    EXPECT_EQ(bare.face_rect(), gui_rect{});
    // With an empty face image, the image and face rectangles are empty, and the hit rectangle is
    // 0..10 x 0..10 from the bounds' corner.
    EXPECT_EQ(bare.hit_rect(), (gui_rect{0, 0, 10, 10}));
    EXPECT_EQ(bare.get_min_width(), 0);
    bare.draw(OGL_main_draw_list(), bare.m_bounds, bare.m_bounds);
    EXPECT_TRUE(kt::alert_log().empty());
}

// A check box as the layout builder makes one, on a real context: a sheet of six
// 16 x 16 cells, each one colour, drawn at its natural size at the widget's left.
// The window encodes what the sheet's texels decode to: its bytes read back.
class CheckBoxGl : public guigl::gui_gl_test {
protected:
    void SetUp() override {
        guigl::gui_gl_test::SetUp();
        // If the base setup skipped or failed, saved_input is not taken. TearDown checks ready
        // before restoring anything.
        if (IsSkipped() || HasFatalFailure()) return;
        saved_input = get_input_state();
    }
    void TearDown() override {
        if (ready) {
            // Drops queued text and restores the pointer state changed by the rows, then clears
            // the focus root that one test sets.
            OGL_main_draw_list().text_layers.clear();
            get_input_state() = saved_input;
            gui_set_focus_root(nullptr);
        }
        guigl::gui_gl_test::TearDown();
    }
    // Returns the pixel as an array so it can be compared whole with EXPECT_EQ.
    std::array<uint8_t, 3> at(int x, int y) {
        const guigl::rgb p = guigl::gui_gl_test::at(x, y);
        return {p.r, p.g, p.b};
    }

    input_state saved_input;
};

// One colour per cell of a six-cell sheet. Each state's expected colour is looked up through the
// look table.
const std::vector<controltest::rgb> cell_colours = {{200, 0, 0},   {0, 200, 0},   {0, 0, 200},
                                                    {200, 200, 0}, {0, 200, 200}, {200, 0, 200}};

TEST_F(CheckBoxGl, EachOfTheSevenStatesShowsItsCell) {
    resources.push_back(
        std::make_unique<FILE_test_resource>("bt_check.png", controltest::cells_png(16, 16, cell_colours)));
    controls values;
    gui_toggle_button box(nullptr, "bt_check.png", "", 4, true, false, &values, style(3));
    // The check-box look.
    const int look[7] = {2, 4, 3, 5, 0, 1, 0};
    std::copy(look, look + 7, box.m_state_cells);
    box.m_label_gap = 4;
    // The 16 x 16 face sits at the left. In the 24-high bounds it is centred vertically, (24 - 16)
    // / 2 = 4, giving 14..30.
    box.m_bounds = {10, 10, 50, 34};  // the face at 10..26 x 14..30
    struct row {
        const char* what;
        bool enabled;
        float value;
        bool pressed, hovered;
        int state;
    } rows[] = {
        {"normal", true, 0, false, false, 0},          {"pressed", true, 0, true, false, 1},
        {"hovered", true, 0, false, true, 2},          {"checked", true, 1, false, false, 3},
        {"checked and pressed", true, 1, true, false, 4}, {"disabled", false, 0, false, false, 5},
        {"disabled and checked", false, 1, false, false, 6},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        values.enabled = r.enabled;
        values.value = r.value;
        box.m_pressed = r.pressed;
        box.m_hover_enabled = r.hovered;
        // x 30 is inside the 10..50 bounds, so hovering rows show the hover look. x 100 is well
        // clear of them.
        get_input_state().pointer_ui_x = r.hovered ? 30.0f : 100.0f;
        get_input_state().pointer_ui_y = 20.0f;
        ASSERT_EQ(box.visual_state(), r.state);
        clear({0, 0, 0});
        box.draw(OGL_main_draw_list(), box.m_bounds, box.m_bounds);
        OGL_main_draw_list().flush();
        const controltest::rgb want = cell_colours[static_cast<size_t>(look[r.state])];
        // Samples near the face's top-left, its middle and its bottom-right, allowing 2 levels of
        // error per channel.
        for (auto [x, y] : {std::pair{11, 15}, {18, 22}, {25, 29}}) {
            const auto got = at(x, y);
            EXPECT_NEAR(got[0], want.r, 2) << x << "," << y;
            EXPECT_NEAR(got[1], want.g, 2) << x << "," << y;
            EXPECT_NEAR(got[2], want.b, 2) << x << "," << y;
        }
        // Natural size: nothing beside or above the face.
        EXPECT_EQ(at(27, 22), (std::array<uint8_t, 3>{0, 0, 0}));
        EXPECT_EQ(at(18, 31), (std::array<uint8_t, 3>{0, 0, 0}));
        // Pixels just right of, below and above the face stay black, so the cell is drawn at 16 x
        // 16 and not stretched.
        EXPECT_EQ(at(18, 13), (std::array<uint8_t, 3>{0, 0, 0}));
    }
    EXPECT_TRUE(kt::alert_log().empty());
}

// The program's own sheet, through the builder: every texel of the state's cell is
// on screen where the face lies, blended over black.
TEST_F(CheckBoxGl, TheGeneratedSheetShowsEachStatesCell) {
    unsigned char* sheet = nullptr;
    TEX_image_info info;
    ASSERT_TRUE(TEX_load_image_file("RESOURCE:dg_checkbox.png", &sheet, GL_RGBA, 0, 0, &info) && sheet);
    ASSERT_EQ(info.width, 16);
    ASSERT_EQ(info.height, 6 * 16);
    // Each sheet row holds 16 RGBA texels plus the loader's reported padding. Cell c starts at row
    // c * 16.
    const size_t row_bytes = 16 * 4 + static_cast<size_t>(info.row_padding);
    controls values;
    gui_layout_builder b(nullptr, &gui_default_skin, 1.0f);
    b.begin_column(0, 0, "c");
    b.add_checkbox("", &values, 3);
    auto* box = dynamic_cast<gui_toggle_button*>(b.m_last);
    ASSERT_NE(box, nullptr);
    b.m_top->m_bounds = {0, 0, 64, 64};
    box->m_bounds = {10, 10, 50, 34};  // the face at 10..26 x 14..30
    struct row {
        bool enabled;
        float value;
        bool pressed, hovered;
        int cell;
    } rows[] = {{true, 0, false, false, 2}, {true, 0, true, false, 4}, {true, 0, false, true, 3},
                {true, 1, false, false, 5}, {true, 1, true, false, 0}, {false, 0, false, false, 1},
                {false, 1, false, false, 0}};
    for (int state = 0; state < 7; ++state) {
        const row& r = rows[state];
        SCOPED_TRACE(state);
        values.enabled = r.enabled;
        values.value = r.value;
        box->m_pressed = r.pressed;
        box->m_hover_enabled = r.hovered;
        get_input_state().pointer_ui_x = r.hovered ? 30.0f : 100.0f;
        get_input_state().pointer_ui_y = 20.0f;
        // Checks that the row's setup really produces the state it is indexed by before comparing
        // pixels.
        ASSERT_EQ(box->visual_state(), state);
        clear({0, 0, 0});
        box->draw(OGL_main_draw_list(), box->m_bounds, box->m_bounds);
        OGL_main_draw_list().flush();
        // Reads back exactly the 16 x 16 face area at 10..26 x 14..30.
        const std::vector<uint8_t> px = read_pixels(10, 14, 16, 16);
        int opaque = 0, wrong = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const unsigned char* t = sheet + static_cast<size_t>(r.cell * 16 + y) * row_bytes + x * 4;
                if (t[3] == 255) ++opaque;
                // Blended over black in linear light.
                const uint8_t* p = &px[(static_cast<size_t>(y) * 16 + x) * 4];
                for (int c = 0; c < 3; ++c) {
                    // The texel is decoded to linear, scaled by its alpha as if blended over
                    // black, and re-encoded. Each channel may differ by up to 2.
                    const int want = textgl::byte_of(textgl::decode(t[c] / 255.0) * (t[3] / 255.0));
                    if (std::abs(p[c] - want) > 2) ++wrong;
                }
            }
        // Requiring at least one fully opaque texel keeps an empty cell from passing trivially.
        EXPECT_GT(opaque, 0);
        EXPECT_EQ(wrong, 0);
    }
    // Deletes the builder's top widget before freeing the loaded sheet bytes.
    delete b.m_top;
    std::free(sheet);
    EXPECT_TRUE(kt::alert_log().empty());
}

TEST_F(CheckBoxGl, OverlayAndFocusFrameAreDrawnOverTheFace) {
    resources.push_back(std::make_unique<FILE_test_resource>(
        "bt_plain.png", controltest::cells_png(16, 16, {{0, 0, 200}, {0, 0, 200}})));
    resources.push_back(std::make_unique<FILE_test_resource>(
        "bt_over.png", controltest::cells_png(4, 4, {{255, 255, 255}, {255, 255, 255}})));
    resources.push_back(std::make_unique<FILE_test_resource>(
        "bt_plain4.png", controltest::cells_png(16, 16, {{0, 0, 200}, {0, 0, 200}, {0, 0, 200}, {0, 0, 200}})));
    resources.push_back(
        std::make_unique<FILE_test_resource>("bt_ring.png", controltest::cells_png(6, 6, {{255, 255, 255}})));
    // Colour 61 of the shared table is saved here and copied back at the end, because the test
    // repaints it red.
    const std::array<float, 3> saved_61{OGL_color_table[61][0], OGL_color_table[61][1], OGL_color_table[61][2]};
    commands cmds;
    test_widget root("root", nullptr);
    root.m_bounds = {0, 0, 64, 64};
    auto* b = new gui_action_button(&root, "bt_plain.png", "bt_ring.png", 1, false, false, &cmds, style(3), 0, false);
    // The 16 x 16 face is centred in 24 x 24 bounds, so it spans 24..40. The 4 x 4 overlay is
    // centred at 30..34.
    b->m_bounds = {20, 20, 44, 44};  // face 24..40 x 24..40
    // The overlay is tinted by its colour index, the same in every state.
    OGL_color_table[61][0] = 1.0f, OGL_color_table[61][1] = 0.0f, OGL_color_table[61][2] = 0.0f;
    b->set_overlay_image("bt_over.png", 2, 1, 61);
    clear({0, 0, 0});
    b->draw(OGL_main_draw_list(), b->m_bounds, b->m_bounds);
    OGL_main_draw_list().flush();
    // The white overlay is tinted by colour 61, now pure red, so it reads back as 255, 0, 0.
    EXPECT_EQ(at(32, 32), (std::array<uint8_t, 3>{255, 0, 0}));  // the overlay, 30..34 x 30..34
    EXPECT_EQ(at(26, 26), (std::array<uint8_t, 3>{0, 0, 200}));  // the face around it
    EXPECT_EQ(at(19, 32), (std::array<uint8_t, 3>{0, 0, 0}));    // no focus frame: not focused

    // Focused: the whole focus image around the bounds, 2 pixels out.
    gui_set_focus_root(&root);
    // Making the button the root's focused child turns it into the focused leaf, which draws the
    // focus image.
    root.m_focused_child = b;
    ASSERT_TRUE(gui_is_focused_leaf(b));
    clear({0, 0, 0});
    b->draw(OGL_main_draw_list(), b->m_bounds, b->m_bounds);
    OGL_main_draw_list().flush();
    // The frame reaches 2 pixels beyond the bounds, to x 18 at the left (bounds start at 20). x 17
    // stays black, and y 45 below the 44 bottom is framed.
    EXPECT_EQ(at(18, 32), (std::array<uint8_t, 3>{255, 255, 255}));
    EXPECT_EQ(at(17, 32), (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(at(32, 45), (std::array<uint8_t, 3>{255, 255, 255}));

    // A check box frames its face, not its bounds, 2 pixels out.
    controls values;
    auto* box = new gui_toggle_button(&root, "bt_plain4.png", "bt_ring.png", 2, false, false, &values, style(3));
    box->m_bounds = {4, 4, 60, 30};
    // In 26-high bounds the 16 x 16 face is centred vertically at 9..25. The frame reaches 2
    // pixels past the face: x 21 is white, x 23 is black, and y 8 above is white.
    box->m_label_gap = 4;  // the face at 4..20 x 9..25
    root.m_focused_child = box;
    clear({0, 0, 0});
    box->draw(OGL_main_draw_list(), box->m_bounds, box->m_bounds);
    OGL_main_draw_list().flush();
    EXPECT_EQ(at(21, 17), (std::array<uint8_t, 3>{255, 255, 255}));
    EXPECT_EQ(at(23, 17), (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(at(12, 8), (std::array<uint8_t, 3>{255, 255, 255}));
    // So does a radio button; without a focus image neither draws a frame.
    radios group;
    auto* radio = new gui_radio_button(&root, "bt_plain4.png", "bt_ring.png", 1, 3, false, &group, style(3), false,
                                       false);
    radio->m_bounds = {4, 34, 60, 60};
    radio->m_label_gap = 4;  // the face at 4..20 x 39..55
    root.m_focused_child = radio;
    clear({0, 0, 0});
    radio->draw(OGL_main_draw_list(), radio->m_bounds, radio->m_bounds);
    OGL_main_draw_list().flush();
    EXPECT_EQ(at(21, 47), (std::array<uint8_t, 3>{255, 255, 255}));
    EXPECT_EQ(at(23, 47), (std::array<uint8_t, 3>{0, 0, 0}));
    // With an empty focus image, nothing is drawn just right of either face, while the last face
    // column still shows the blue face.
    for (gui_basic_button* bare : std::initializer_list<gui_basic_button*>{radio, box}) {
        bare->set_focus_image("");
        root.m_focused_child = bare;
        clear({0, 0, 0});
        bare->draw(OGL_main_draw_list(), bare->m_bounds, bare->m_bounds);
        OGL_main_draw_list().flush();
        const gui_rect f = bare->face_rect();
        EXPECT_EQ(at(f.right, (f.bottom + f.top) / 2), (std::array<uint8_t, 3>{0, 0, 0}));
        EXPECT_EQ(at(f.right - 1, (f.bottom + f.top) / 2), (std::array<uint8_t, 3>{0, 0, 200}));
    }
    EXPECT_TRUE(kt::alert_log().empty());
    // Clears the focus root before TearDown, which clears it again only when ready.
    gui_set_focus_root(nullptr);
    std::copy(saved_61.begin(), saved_61.end(), OGL_color_table[61]);
}

}  // namespace
