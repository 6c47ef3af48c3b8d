// Scroll areas on the recording GL fake with the skin's images as in-memory
// resources: placement of the scroller and its bars, ranges and the bars'
// positions, the wheel, presses and drags on the bars through the pointer
// dispatch, scrolling rects into view and following the focus, the cursor, and
// what the bars draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_layout.h"
#include "core/GUI/gui_scroll.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/OGL/OGL_stream.h"
#include "core/files/FILE_resources.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/input_state.h"
#include "gl_fake.h"
#include "tests/gfx/tman_fixture.h"
#include "tests/gui/dispatch_probe.h"
#include "tests/gui/layout_test_util.h"

namespace {

// Buttons are 2 x 2 cells of 14 x 14; tracks and thumbs 14 x 42 (42 x 14 across).
const gui_skin test_skin = {{"st_btn_v.png", "st_btn_h.png", "st_bar_v.png", "st_bar_h.png", "st_thumb_v.png",
                             "st_thumb_h.png", "st_corner.png", "", "", "", ""}};
// A track image 2 pixels long: too short for thirds.
const gui_skin short_skin = {{"st_btn_v.png", "st_btn_h.png", "st_bar_short.png", "st_bar_h.png", "st_thumb_v.png",
                              "st_thumb_h.png", "st_corner.png", "", "", "", ""}};

// Records each notification as a string so a test can compare the whole sequence. Wheel moves
// arrive as "wheel x,y" and bar presses as "set x,y". Only moves that change the position show up:
// the wheel test's six notches log four entries.
class recording_listener : public gui_scroll_listener {
public:
    void wheel_scrolled(float x, float y) override { log.push_back("wheel " + xy(x, y)); }
    void position_set(float x, float y) override { log.push_back("set " + xy(x, y)); }
    event_log log;
};

// Needs 100 x 600 and puts its one child on its top 300 pixels.
class holder : public gui_widget {
public:
    explicit holder(gui_widget* parent) : gui_widget(parent, 0) {}
    void min_width(int& out) override { out = 100; }
    void min_height_for_width(int, int& out) override { out = 600; }
    // Each child gets the full width and the top 300 pixels, whatever its own size. Under the
    // outer area (186 wide, since 600 exceeds the 300-pixel view) this gives the inner area 0, 0,
    // 186, 300.
    void layout_children() override {
        for (gui_widget* c : m_children)
            gui_set_bounds(c, {m_bounds.left, m_bounds.top - 300, m_bounds.right, m_bounds.top});
    }
};

// Borrowed pointers into one scroll area as make_area built it. The bars and the scroller come
// from the controller's own accessors.
struct area {
    gui_scroll_controller* ctl;
    gui_scroller* sc;
    gui_scrollbar* hbar;
    gui_scrollbar* vbar;
    layout_box* content;
};

// The two ints go to the controller unchanged. As the tests check, (0, 1) leaves the horizontal
// bar empty, while (0, 0) shows both bars and sets m_horizontal and m_vertical to 1. The content
// is a fixed-size layout_box placed under the scroller, not under the controller.
area make_area(gui_widget* parent, int horizontal, int vertical, int content_w, int content_h,
               const gui_skin* skin = &test_skin) {
    auto* ctl = new gui_scroll_controller(horizontal, vertical, "", parent, skin);
    auto* content = new layout_box(ctl->scroller(), content_w, content_h);
    return {ctl, ctl->scroller(), ctl->horizontal_bar(), ctl->vertical_bar(), content};
}

// Positions set by scroll_to, the wheel or scroll_by only reach the content's bounds on the next
// layout pass. Tests therefore call this before reading m_bounds.
void lay_out(gui_widget* w, gui_rect r) { gui_layout_pass(w, &r); }

// One draw_elements command of the main draw list: the extent of its vertices'
// positions and texture coordinates and the texture bound for it.
struct piece {
    // Truncated from the float extremes; exact while vertices sit on whole pixels.
    std::vector<int> rect;  // left, bottom, right, top
    float s0, s1, t0, t1;
    TEX_obj* texture;
};

// Each vertex is four floats: x, y, s, t, read through the command's index range (count draw[1],
// first index draw[2]). The texture recorded is the one from the last bind_texture command before
// the draw, since draw commands carry none themselves.
std::vector<piece> pieces_drawn() {
    OGL_draw_list& dl = OGL_main_draw_list();
    std::vector<piece> out;
    TEX_obj* texture = nullptr;
    for (const OGL_draw_command& c : dl.commands) {
        if (c.kind == OGL_draw_command::bind_texture) texture = c.texture;
        if (c.kind != OGL_draw_command::draw_elements) continue;
        const uint32_t* idx = dl.index_stream->words + c.draw[2];
        const float* v = reinterpret_cast<const float*>(dl.vertex_stream->words);
        // Sentinels far outside any window, so the first vertex sets both bounds.
        float lo[4] = {1e9f, 1e9f, 1e9f, 1e9f}, hi[4] = {-1e9f, -1e9f, -1e9f, -1e9f};
        for (int k = 0; k < c.draw[1]; ++k)
            for (int j = 0; j < 4; ++j) {
                const float f = v[idx[k] * 4 + static_cast<uint32_t>(j)];
                lo[j] = std::min(lo[j], f);
                hi[j] = std::max(hi[j], f);
            }
        const std::vector<int> rect = {static_cast<int>(lo[0]), static_cast<int>(lo[1]), static_cast<int>(hi[0]),
                                       static_cast<int>(hi[1])};
        out.push_back({rect, lo[2], hi[2], lo[3], hi[3], texture});
    }
    return out;
}

// At a ui_scale of 1, the bars' sizes equal the registered image sizes, so every expected pixel
// value below follows from the 14- and 42-pixel images.
class Scroll : public dispatch_fixture {
protected:
    void SetUp() override {
        dispatch_fixture::SetUp();
        // Cleared so images cached by an earlier test are reloaded from this test's resources.
        gui_image_cache_reset_for_test();
        saved_scale = MACIBM_screen().ui_scale;
        MACIBM_screen().ui_scale = 1.0f;
        add("st_btn_v.png", 28, 28);
        add("st_btn_h.png", 28, 28);
        add("st_bar_v.png", 14, 42);
        add("st_bar_h.png", 42, 14);
        add("st_thumb_v.png", 14, 42);
        add("st_thumb_h.png", 42, 14);
        add("st_corner.png", 14, 14);
        add("st_bar_short.png", 14, 2);
        OGL_draw_list& dl = OGL_main_draw_list();
        dl.init_buffers(1 << 20, 1 << 16);
        dl.commands.clear();
        root = make_screen();
    }
    void TearDown() override {
        dispatch_fixture::TearDown();
        OGL_draw_list& dl = OGL_main_draw_list();
        dl.commands.clear();
        dl.text_layers.clear();
        dl.context = nullptr;  // nothing to replay on the fake
        dl.free_buffers();
        gui_image_cache_reset_for_test();
        MACIBM_screen().ui_scale = saved_scale;
        input_state& in = get_input_state();
        // Reset so a later test does not start with the bar hovered.
        in.pointer_ui_x = in.pointer_ui_y = 0;
    }
    void add(const std::string& name, int w, int h) {
        resources.push_back(std::make_unique<FILE_test_resource>(name, tmantest::pattern_png(w, h, 4)));
    }
    // A vertical scroll area of 200 x 300 at the window's bottom-left corner.
    area vertical_area(int content_h) {
        // The content is 100 wide, narrower than the view, so only its height decides whether a
        // bar appears.
        area a = make_area(root, 0, 1, 100, content_h);
        lay_out(a.ctl, view);
        return a;
    }
    // Both calls must return 0, meaning the press and release were taken by a widget rather than
    // left to the host.
    void press_release(float x, float y) {
        ktim().running_time = ktim().running_time + 1.0;  // never a double click
        EXPECT_EQ(gui_mouse_button(at(x, y), 1), 0);
        EXPECT_EQ(gui_mouse_released(at(x, y)), 0);
    }

    kt::gl_fake fake{kt::gl_profile_llvmpipe()};
    tmantest::manager_state state;
    std::vector<std::unique_ptr<FILE_test_resource>> resources;
    float saved_scale = 1.0f;
    probe* root = nullptr;
    const gui_rect view{0, 0, 200, 300};
};

TEST_F(Scroll, ContentThatFitsGetsNoBarAndTheFullWidth) {
    struct row {
        int content_h;
        std::vector<int> scroller, vbar, content;
        float range;
    } rows[] = {
        {200, {0, 0, 200, 300}, {200, 0, 200, 300}, {0, 0, 200, 300}, 0},  // stretched to the view
        {300, {0, 0, 200, 300}, {200, 0, 200, 300}, {0, 0, 200, 300}, 0},
        {301, {0, 0, 186, 300}, {186, 0, 200, 300}, {0, -1, 186, 300}, 1},
        {1000, {0, 0, 186, 300}, {186, 0, 200, 300}, {0, -700, 186, 300}, 700},
    };
    // 300 is the view height. At 301 the 14-pixel bar appears, the scroller shrinks to 186, the
    // range is 301 - 300 = 1 and the content hangs 1 pixel below the view. At 1000 the range is
    // 700.
    for (const row& r : rows) {
        SCOPED_TRACE(r.content_h);
        area a = vertical_area(r.content_h);
        EXPECT_EQ(rect_vec(a.sc->m_bounds), r.scroller);
        EXPECT_EQ(rect_vec(a.vbar->m_bounds), r.vbar);
        EXPECT_TRUE(gui_rect_empty(a.hbar->m_bounds));
        EXPECT_EQ(rect_vec(a.content->m_bounds), r.content);
        EXPECT_EQ(a.sc->range(1), r.range);
        EXPECT_EQ(a.sc->range(0), 0.0f);  // not enabled
        // At the top the bar's position is the whole range: its thumb at the top end.
        EXPECT_EQ(a.sc->clamp_pos(1), r.range);
        // Each row builds a fresh area on the same root, so the previous one is removed first.
        delete a.ctl;
    }
}

TEST_F(Scroll, SizesAndIdsOfAVerticalArea) {
    area a = vertical_area(1000);
    // The content's 100 plus the 14-pixel bar. The height is the content's own, whatever the width
    // asked for.
    EXPECT_EQ(a.ctl->get_min_width(), 100 + 14);
    EXPECT_EQ(a.ctl->get_min_height(50), 1000);
    EXPECT_EQ(a.vbar->get_min_width(), 14);
    EXPECT_EQ(a.vbar->get_min_height(14), 40);
    EXPECT_EQ(a.hbar->get_min_width(), 40);
    EXPECT_EQ(a.hbar->get_min_height(40), 14);
    // The inset equals the 14-pixel button cell, the minimum thumb the 42-pixel thumb image, and
    // the step a third of it.
    EXPECT_EQ(a.vbar->m_end_inset, 14.0f);
    EXPECT_EQ(a.vbar->m_min_thumb, 42);
    EXPECT_EQ(a.vbar->m_thumb_step, 14);
    // An id given to the scroller lands on the outer widget.
    a.sc->set_id(42);
    EXPECT_EQ(a.ctl->m_id, 42);
    EXPECT_EQ(a.sc->m_id, -1);
    EXPECT_EQ(root->find_by_id(42), a.ctl);
}

TEST_F(Scroll, WheelScrollsFiftyANotchAndPassesOnAtTheLimit) {
    area a = vertical_area(1000);
    recording_listener listener;
    a.sc->m_scroll_listeners.push_back(&listener);
    struct row {
        int notches;
        int answer;  // 0 taken, 1 left to the host
        float y;
    } rows[] = {{-3, 0, 150}, {1, 0, 100}, {5, 0, 0}, {1, 1, 0}, {-20, 0, 700}, {-1, 1, 700}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.notches);
        log.clear();
        EXPECT_EQ(gui_mouse_wheel(50, 150, r.notches), r.answer);
        EXPECT_EQ(a.sc->m_scroll_y, r.y);
        // Nothing under the pointer took it: the root heard it last.
        EXPECT_EQ(log, r.answer ? event_log{printf_string("wheel root %d", r.notches)} : event_log{});
    }
    // The content follows at the next layout; scroll requests tell no listener.
    a.sc->scroll_to(0, 150);
    // Only the four moving notches notify; the refused ones and scroll_to do not.
    EXPECT_EQ(listener.log, (event_log{"wheel 0,150", "wheel 0,100", "wheel 0,0", "wheel 0,700"}));
    lay_out(a.ctl, view);
    // At scroll 150 the content's top is 300 + 150 = 450. The bar position is measured from the
    // bottom: 700 - 150 = 550.
    EXPECT_EQ(rect_vec(a.content->m_bounds), (std::vector<int>{0, -550, 186, 450}));
    EXPECT_EQ(a.sc->clamp_pos(1), 550.0f);
}

TEST_F(Scroll, WheelAtTheInnerLimitReachesTheOuterArea) {
    auto* outer = new gui_scroll_controller(0, 1, "", root, &test_skin);
    auto* inside = new holder(outer->scroller());
    area inner = make_area(inside, 0, 1, 100, 1000);
    lay_out(outer, view);
    ASSERT_EQ(rect_vec(inner.ctl->m_bounds), (std::vector<int>{0, 0, 186, 300}));
    // The inner area is under the pointer and has room, so it takes the notch; the outer one stays
    // at 0.
    EXPECT_EQ(gui_mouse_wheel(50, 150, -1), 0);
    EXPECT_EQ(inner.sc->m_scroll_y, 50.0f);
    EXPECT_EQ(outer->scroller()->m_scroll_y, 0.0f);
    inner.sc->scroll_to(0, 700);
    // The inner area is at its 700 limit, so the same notch falls through to the outer area, which
    // moves by 50.
    EXPECT_EQ(gui_mouse_wheel(50, 150, -1), 0);
    EXPECT_EQ(inner.sc->m_scroll_y, 700.0f);
    EXPECT_EQ(outer->scroller()->m_scroll_y, 50.0f);
}

// The thumb is 70 long, and the free track is 272 - 70 = 202. At scroll 400 the bar position is
// 700 - 400 = 300, so the thumb starts at 14 + 202 × 300 / 700 ≈ 100. Buttons step by a tenth of
// the 300 view (30) and the track pages by the full 300. The low-end button and the track below
// the thumb raise m_scroll_y; the other parts lower it, clamped at 0.
TEST_F(Scroll, PressesOnTheVerticalBarPageOrStepByATenth) {
    area a = vertical_area(1000);
    recording_listener listener;
    a.sc->m_scroll_listeners.push_back(&listener);
    // The bar: x 186 to 200, track 14 to 286. At y 0 the thumb is 216 to 286, at
    // y 400 it is 100 to 170.
    struct row {
        const char* what;
        float from_y, press_y;
        int part;
        float y;
    } rows[] = {
        {"low-end button", 0, 5, 0, 30},
        {"the track start still belongs to the button", 400, 14, 0, 430},
        {"track below the thumb pages down", 0, 100, 1, 300},
        {"track above the thumb pages up", 400, 250, 3, 100},
        {"high-end button", 400, 295, 4, 370},
        {"high-end button at the top", 0, 295, 4, 0},
        {"the thumb only starts a drag", 0, 250, 2, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        a.sc->scroll_to(0, r.from_y);
        lay_out(a.ctl, view);
        listener.log.clear();
        // Advancing the clock keeps consecutive presses from counting as a double click.
        ktim().running_time = ktim().running_time + 1.0;
        EXPECT_EQ(gui_mouse_button(at(193, r.press_y), 1), 0);
        // Every press, even one that scrolls nothing, captures the pointer for the bar until
        // release.
        EXPECT_EQ(gui_pointer(0)->capture, a.vbar);
        EXPECT_EQ(a.vbar->m_pressed_part, r.part);
        EXPECT_EQ(a.sc->m_scroll_y, r.y);
        // A thumb press (part 2) only arms a drag, so no position is reported.
        EXPECT_EQ(listener.log, r.part == 2 ? event_log{} : event_log{"set " + xy(0, r.y)});
        EXPECT_EQ(gui_mouse_released(at(193, r.press_y)), 0);
        EXPECT_EQ(a.vbar->m_pressed_part, -1);
    }
}

TEST_F(Scroll, DraggingTheThumbMovesTheContentByTheFreeTrack) {
    area a = vertical_area(1000);
    // Free track 272 - 70 = 202 pixels for a range of 700.
    EXPECT_EQ(gui_mouse_button(at(193, 250), 1), 0);
    EXPECT_EQ(gui_mouse_dragged(at(193, 149)), 0);
    EXPECT_EQ(a.sc->m_scroll_y, 350.0f);
    EXPECT_EQ(gui_mouse_dragged(at(193, -500)), 0);
    EXPECT_EQ(a.sc->m_scroll_y, 700.0f);
    gui_mouse_released(at(193, -500));
    // A press on the track pages and the drag after it changes nothing more.
    a.sc->scroll_to(0, 0);
    ktim().running_time = ktim().running_time + 1.0;
    EXPECT_EQ(gui_mouse_button(at(193, 100), 1), 0);
    EXPECT_EQ(a.sc->m_scroll_y, 300.0f);
    // After a track press the bar is not dragging the thumb, so pointer motion is ignored until
    // release.
    EXPECT_EQ(gui_mouse_dragged(at(193, 20)), 0);
    EXPECT_EQ(a.sc->m_scroll_y, 300.0f);
    gui_mouse_released(at(193, 20));
}

// A provider with fixed answers.
class fixed_provider : public gui_scrollbar_provider {
public:
    float view_len(int) override { return view; }
    float clamp_pos(int) override { return pos; }
    void set_pos(int, float p) override { pos = p; }
    float range(int) override { return r; }
    float view = 300, pos = 0, r = 0;
};

// Bar 300 long with a 272-pixel track. The thumb length is the minimum plus whole steps: 272 × 300
// / 1000 = 81.6 gives 42 + 2 × 14 = 70. With a range of 10, 263.2 gives 42 + 15 × 14 = 252. A huge
// range keeps 42, centred at half: 14 + 230 / 2 = 129. The short skin has step 0, so its thumb
// stays at the 2-pixel minimum.
TEST_F(Scroll, ThumbLengthInWholeStepsAndPositionAlongTheTrack) {
    struct row {
        const char* what;
        const gui_skin* skin;
        float range, view, pos;
        std::vector<int> geometry;  // track start, thumb start, thumb end, track end
    } rows[] = {
        {"at the top", &test_skin, 700, 300, 700, {14, 216, 286, 286}},
        {"at the bottom", &test_skin, 700, 300, 0, {14, 14, 84, 286}},
        {"in between", &test_skin, 700, 300, 300, {14, 100, 170, 286}},
        {"a huge range keeps the minimum", &test_skin, 100000, 300, 50000, {14, 129, 171, 286}},
        {"a small range: 15 steps", &test_skin, 10, 300, 10, {14, 34, 286, 286}},
        {"a track image too short for thirds", &short_skin, 700, 300, 0, {14, 14, 16, 286}},
        {"the same at the top", &short_skin, 700, 300, 700, {14, 284, 286, 286}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fixed_provider p;
        p.r = r.range, p.view = r.view, p.pos = r.pos;
        gui_scrollbar bar(1, &p, 1, nullptr, r.skin);
        bar.m_bounds = {0, 0, 14, 300};
        gui_scrollbar_geometry g;
        ASSERT_TRUE(bar.geometry(g));
        EXPECT_EQ((std::vector<int>{g.track_start, g.thumb_start, g.thumb_end, g.track_end}), r.geometry);
    }
    fixed_provider none;
    gui_scrollbar bar(1, &none, 1, nullptr, &short_skin);
    EXPECT_EQ(bar.m_thumb_step, 0);
    EXPECT_EQ(bar.m_min_thumb, 2);
    bar.m_bounds = {0, 0, 14, 300};
    gui_scrollbar_geometry g;
    // With a range of 0 there is no geometry, and the bar draws no thumb.
    EXPECT_FALSE(bar.geometry(g));
    // Nothing to scroll: a press is taken and moves nothing.
    EXPECT_EQ(bar.mouse_down(7, 100, 0, 1), gui_handled);
    EXPECT_EQ(none.pos, 0.0f);
}

// The margin is half the rect's 40-pixel height, 20 pixels. A rect at -300..-260 needs its bottom
// at 20, so it scrolls 320. From 400, a rect at 320..360 needs its top at 280, which also gives
// 320. At 700 nothing can move, so false is returned. The 900-tall rect is placed by its top and
// the result clamps at 0.
TEST_F(Scroll, RectsScrolledIntoViewKeepAMarginOfTheirOwnSize) {
    area a = vertical_area(1000);  // view 0, 0, 186, 300
    struct row {
        const char* what;
        float from_y;
        gui_rect rect;
        bool moved;
        float y;
    } rows[] = {
        {"below: 20 pixels under it", 0, {10, -300, 100, -260}, true, 320},
        {"above: 20 pixels over it", 400, {10, 320, 100, 360}, true, 320},
        {"inside the margins", 0, {10, 100, 100, 140}, false, 0},
        {"in view but inside the margin", 0, {10, 5, 100, 45}, true, 15},
        {"below at the bottom limit", 700, {10, -100, 100, -60}, false, 700},
        {"left of the view with no horizontal range", 0, {-50, 100, 40, 140}, false, 0},
        {"taller than the view: its top wins", 400, {10, -500, 100, 400}, true, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        a.sc->scroll_to(0, r.from_y);
        EXPECT_EQ(a.sc->scroll_rect_into_view(r.rect, 0.5f), r.moved);
        EXPECT_EQ(a.sc->m_scroll_y, r.y);
        EXPECT_EQ(a.sc->m_scroll_x, 0.0f);
    }
    // A widget inside the content asks through its parents.
    a.sc->scroll_to(0, 0);
    EXPECT_TRUE(a.content->scroll_rect_into_view({10, -300, 100, -260}, 0.5f));
    EXPECT_EQ(a.sc->m_scroll_y, 320.0f);
    // Positive y moves toward the top, lowering m_scroll_y.
    a.content->scroll_by(0, 20);
    EXPECT_EQ(a.sc->m_scroll_y, 300.0f);
}

TEST_F(Scroll, TheFocusedWidgetIsFollowedOncePerFocusChange) {
    area a = vertical_area(1000);
    test_widget* first = make_button("first", a.content);
    test_widget* second = make_button("second", a.content);
    test_widget* outside = make_button("outside", root);
    first->m_bounds = {10, -300, 100, -260};
    second->m_bounds = {10, -600, 100, -560};
    outside->m_bounds = {250, 10, 300, 50};
    // Following the focus happens while drawing; the layout afterwards moves the children to the
    // new position.
    auto draw = [&] {
        a.sc->draw(OGL_main_draw_list(), a.sc->m_bounds, a.sc->m_bounds);
        lay_out(a.ctl, view);
    };
    draw();
    EXPECT_EQ(a.sc->m_scroll_y, 0.0f);  // nothing focused

    ASSERT_TRUE(gui_take_focus(first));
    draw();
    // The first button's bottom goes from -300 to 20, 20 pixels above the view's bottom.
    EXPECT_EQ(a.sc->m_scroll_y, 320.0f);
    EXPECT_EQ(rect_vec(first->m_bounds), (std::vector<int>{10, 20, 100, 60}));
    // Scrolled away by the wheel: no snap back while the focus stays.
    EXPECT_EQ(gui_mouse_wheel(50, 150, 4), 0);
    draw();
    draw();
    // Only a change of focused widget triggers a follow, so the wheel's 320 - 4 × 50 = 120 stays.
    EXPECT_EQ(a.sc->m_scroll_y, 120.0f);

    ASSERT_TRUE(gui_take_focus(second));
    draw();
    // At 120 the second button lies at -480..-440; lifting its bottom to 20 adds 500, giving 620.
    EXPECT_EQ(a.sc->m_scroll_y, 620.0f);
    EXPECT_EQ(rect_vec(second->m_bounds), (std::vector<int>{10, 20, 100, 60}));
    // Back to the first, now above the view: 20 pixels under the top.
    ASSERT_TRUE(gui_take_focus(first));
    draw();
    // At 620 the first button lies at 320..360. Bringing its top down to 280 subtracts 80, giving
    // 540.
    EXPECT_EQ(a.sc->m_scroll_y, 540.0f);
    EXPECT_EQ(rect_vec(first->m_bounds), (std::vector<int>{10, 240, 100, 280}));
    // The focus outside the area moves nothing.
    a.sc->scroll_to(0, 0);
    ASSERT_TRUE(gui_take_focus(outside));
    draw();
    EXPECT_EQ(a.sc->m_scroll_y, 0.0f);
}

TEST_F(Scroll, AFocusedControllerIsFollowedThroughTheNearestWidgetAboveIt) {
    area a = vertical_area(1000);
    // The controller has no bounds of its own, so the area follows the placeholder widget it hangs
    // from. m_last_followed records that widget.
    auto* slot = new gui_wc_placeholder(a.content);
    slot->m_bounds = {10, -300, 100, -260};
    auto inner = std::make_unique<test_controller>("inner");
    gui_set_command_parent(inner.get(), slot);
    ASSERT_TRUE(gui_take_focus(inner.get()));
    ASSERT_EQ(gui_focused_leaf(), inner.get());
    a.sc->draw(OGL_main_draw_list(), a.sc->m_bounds, a.sc->m_bounds);
    EXPECT_EQ(a.sc->m_scroll_y, 320.0f);
    EXPECT_EQ(a.sc->m_last_followed, slot);
    // Released before fixture teardown, while the placeholder it points at still exists.
    inner.reset();
}

TEST_F(Scroll, CursorIsTheHandOverTheThumbAndZeroWithoutARange) {
    area a = vertical_area(1000);
    input_state& in = get_input_state();
    struct row {
        const char* what;
        float x, y;
        int answer, cursor;
    } rows[] = {
        {"on the thumb", 193, 250, 0, 19},
        {"on the thumb's end, inclusive", 193, 286, 0, 19},
        {"on the track: left as it was", 193, 100, 0, 7},
        {"on the button: left as it was", 193, 5, 0, 7},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        in.pointer_ui_x = r.x, in.pointer_ui_y = r.y;
        int cursor = 7;
        EXPECT_EQ(gui_hit_test(r.x, r.y, cursor), r.answer);
        EXPECT_EQ(cursor, r.cursor);
    }
    // Not hovered (the host's pointer is elsewhere): the bar does not answer.
    in.pointer_ui_x = 50, in.pointer_ui_y = 50;
    int cursor = 7;
    // The bar answers only when the input state's pointer is over it. Here the hit test returns 1
    // and the cursor is untouched.
    EXPECT_EQ(gui_hit_test(193, 250, cursor), 1);
    EXPECT_EQ(cursor, 7);

    // Content that fits, with the bar given room all the same: cursor 0, nothing drawn.
    a.content->m_height = 200;
    gui_invalidate(a.content, gui_dirty_min_width | gui_dirty_min_height);
    lay_out(a.ctl, view);
    ASSERT_EQ(a.sc->range(1), 0.0f);
    // Bounds are forced back so the bar is hit even though layout gave it no room with a zero
    // range.
    gui_set_bounds(a.vbar, {186, 0, 200, 300});
    in.pointer_ui_x = 193, in.pointer_ui_y = 150;
    EXPECT_EQ(gui_hit_test(193, 150, cursor), 0);
    EXPECT_EQ(cursor, 0);
    a.vbar->draw(OGL_main_draw_list(), a.vbar->m_bounds, a.vbar->m_bounds);
    EXPECT_TRUE(OGL_main_draw_list().commands.empty());
}

TEST_F(Scroll, VerticalBarDrawsButtonsTrackAndATiledThumb) {
    area a = vertical_area(1000);
    OGL_draw_list& dl = OGL_main_draw_list();
    a.vbar->draw(dl, a.vbar->m_bounds, a.vbar->m_bounds);
    std::vector<piece> drawn = pieces_drawn();
    const std::vector<std::vector<int>> expected = {
        {186, 0, 200, 14},    {186, 14, 200, 286},  {186, 286, 200, 300},  // buttons around the track
        {186, 216, 200, 230}, {186, 230, 200, 244}, {186, 244, 200, 258},  // thumb: bottom, tiles,
        {186, 258, 200, 272}, {186, 272, 200, 286},                        // top
    };
    ASSERT_EQ(drawn.size(), expected.size());
    for (size_t i = 0; i < drawn.size(); ++i) EXPECT_EQ(drawn[i].rect, expected[i]) << i;
    gui_image_entry* thumb = gui_get_image("st_thumb_v.png", gui_image_optional);
    ASSERT_NE(thumb, nullptr);
    for (size_t i = 3; i < drawn.size(); ++i) EXPECT_EQ(drawn[i].texture, thumb->texture) << i;
    // The thumb's pieces: its first, middle and last 14 rows.
    const float th = static_cast<float>(thumb->texture->uploaded_height);
    EXPECT_FLOAT_EQ(drawn[3].t0, 0.0f);
    // Middle tiles use the image's second 14 rows, repeated; the top piece uses the last 14.
    EXPECT_FLOAT_EQ(drawn[4].t0, 14.0f / th);
    EXPECT_FLOAT_EQ(drawn[7].t0, 28.0f / th);
    EXPECT_FLOAT_EQ(drawn[7].t1, 42.0f / th);
    // The low-end button's unpressed cell is column 0, row 0.
    const piece unpressed = drawn[0];
    EXPECT_FLOAT_EQ(unpressed.s0, 0.0f);
    EXPECT_FLOAT_EQ(unpressed.t0, 0.0f);
    EXPECT_FLOAT_EQ(drawn[2].t0, unpressed.t1);  // the high-end button: row 1

    // Pressed on the low-end button: its cell moves to column 1.
    a.vbar->m_pressed_part = 0;
    dl.commands.clear();
    a.vbar->draw(dl, a.vbar->m_bounds, a.vbar->m_bounds);
    drawn = pieces_drawn();
    ASSERT_FALSE(drawn.empty());
    // The pressed cell sits one cell to the right of the unpressed one; the other button keeps
    // column 0.
    EXPECT_FLOAT_EQ(drawn[0].s0, unpressed.s1);
    EXPECT_FLOAT_EQ(drawn[2].s0, 0.0f);
}

TEST_F(Scroll, BothDirectionsShareTheCornerAndMoveOnBothAxes) {
    area a = make_area(root, 0, 0, 500, 1000);
    lay_out(a.ctl, view);
    EXPECT_EQ(a.ctl->m_horizontal, 1);
    EXPECT_EQ(a.ctl->m_vertical, 1);
    // Both bars take 14 pixels, leaving a 186 × 286 view. The ranges are 500 - 186 = 314 and 1000
    // - 286 = 714.
    EXPECT_EQ(rect_vec(a.sc->m_bounds), (std::vector<int>{0, 14, 186, 300}));
    EXPECT_EQ(rect_vec(a.hbar->m_bounds), (std::vector<int>{0, 0, 186, 14}));
    EXPECT_EQ(rect_vec(a.vbar->m_bounds), (std::vector<int>{186, 14, 200, 300}));
    EXPECT_EQ(a.sc->range(0), 314.0f);
    EXPECT_EQ(a.sc->range(1), 714.0f);
    EXPECT_EQ(a.ctl->get_min_width(), 514);
    EXPECT_EQ(a.ctl->get_min_height(10), 1014);

    recording_listener listener;
    a.sc->m_scroll_listeners.push_back(&listener);
    // A negative y scrolls down, raising m_scroll_y. The content's top becomes 300 + 50 = 350 and
    // its left edge -100.
    a.content->scroll_by(100, -50);
    EXPECT_EQ(a.sc->m_scroll_x, 100.0f);
    EXPECT_EQ(a.sc->m_scroll_y, 50.0f);
    lay_out(a.ctl, view);
    EXPECT_EQ(rect_vec(a.content->m_bounds), (std::vector<int>{-100, -650, 400, 350}));
    // The horizontal bar's high-end button: a tenth of the view width to the right.
    press_release(180, 7);
    EXPECT_FLOAT_EQ(a.sc->m_scroll_x, 118.6f);
    EXPECT_EQ(a.sc->m_scroll_y, 50.0f);
    EXPECT_EQ(listener.log, (event_log{"set " + xy(a.sc->m_scroll_x, 50)}));
    EXPECT_EQ(a.sc->clamp_pos(0), a.sc->m_scroll_x);

    // Shrinking content pulls the position back into range at the next layout.
    a.content->m_width = 250;
    gui_invalidate(a.content, gui_dirty_min_width | gui_dirty_min_height);
    lay_out(a.ctl, view);
    // A width of 250 leaves a range of 250 - 186 = 64, so 118.6 clamps to 64.
    EXPECT_EQ(a.sc->m_scroll_x, 64.0f);
    EXPECT_EQ(rect_vec(a.content->m_bounds), (std::vector<int>{-64, -650, 186, 350}));

    // The corner at its natural size in the bottom-right corner; the horizontal thumb.
    OGL_draw_list& dl = OGL_main_draw_list();
    // The controller draws only the 14 × 14 corner; the bars and content are drawn by their own
    // widgets.
    a.ctl->draw(dl, a.ctl->m_bounds, a.ctl->m_bounds);
    std::vector<piece> drawn = pieces_drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].rect, (std::vector<int>{186, 0, 200, 14}));
    dl.commands.clear();
    a.hbar->draw(dl, a.hbar->m_bounds, a.hbar->m_bounds);
    drawn = pieces_drawn();
    ASSERT_GE(drawn.size(), 4u);
    EXPECT_EQ(drawn[0].rect, (std::vector<int>{0, 0, 14, 14}));
    EXPECT_EQ(drawn[2].rect, (std::vector<int>{172, 0, 186, 14}));
    gui_scrollbar_geometry g;
    ASSERT_TRUE(a.hbar->geometry(g));
    // The thumb's pieces start and end exactly at the geometry the bar reports.
    EXPECT_EQ(drawn[3].rect[0], g.thumb_start);
    EXPECT_EQ(drawn.back().rect[2], g.thumb_end);

    // A vertical-only area draws no corner.
    area v = vertical_area(1000);
    dl.commands.clear();
    v.ctl->draw(dl, v.ctl->m_bounds, v.ctl->m_bounds);
    EXPECT_TRUE(pieces_drawn().empty());
}

}  // namespace
