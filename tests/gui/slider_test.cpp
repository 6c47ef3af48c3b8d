// The slider's geometry, pointer handling and ticks, and the bar meter's extent,
// on fake image sizes and a recording provider.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_slider.h"
#include "core/ui/input_state.h"

namespace {

// Function-local static map shared by every test in this file; SetUp replaces its whole contents,
// so sizes set by one test never carry into the next.
std::map<std::string, std::pair<int, int>>& sizes() {
    static std::map<std::string, std::pair<int, int>> s;
    return s;
}

// Looks the name up in the shared map; a name with no entry reports 0 x 0, so the slider's other
// image slots measure as nothing.
void fake_sizer(const std::string& name, int& w, int& h) {
    auto it = sizes().find(name);
    w = it == sizes().end() ? 0 : it->second.first;
    h = it == sizes().end() ? 0 : it->second.second;
}

// Fixed range 0..100 and step 0 unless a test changes the fields; begin, set and end calls are
// logged in order so tests can check a change's exact sequence, and the optional flag shows
// whether the slider destroyed it.
struct recording_provider : gui_controls_provider {
    float min = 0, max = 100, value = 50, step = 0;
    std::vector<std::string> calls;
    bool* deleted = nullptr;
    ~recording_provider() override {
        if (deleted) *deleted = true;
    }
    void get_range(int, float& a, float& b) override { a = min, b = max; }
    float get_value(int) override { return value; }
    void set_value(int, float v) override {
        value = v;
        calls.push_back("set");
    }
    bool is_enabled(int) override { return true; }
    void begin_change(int) override { calls.push_back("begin"); }
    void end_change(int) override { calls.push_back("end"); }
    float get_step(int) override { return step; }
    void add_change_callback(int, UTL_listener*, int64_t, int64_t) override {}
};

// Thumb 20 x 40 (cells 20 x 20), track 10 x 8 lying or 8 x 10 standing, overhang 0.5.
class SliderTest : public ::testing::Test {
protected:
    // Points the global gui_slider_sizer hook at the fake, so the slider measures the sizes listed
    // above instead of real images.
    void SetUp() override {
        sizes() = {{"thumb", {20, 40}}, {"track", {10, 8}}, {"vtrack", {8, 10}}, {"bg", {30, 12}}, {"bar", {6, 14}}};
        gui_slider_sizer = fake_sizer;
    }
    // Puts the real sizer back so tests outside this fixture measure real images.
    void TearDown() override { gui_slider_sizer = gui_slider_image_size; }

    // Builds a slider over the fixture's provider, which it does not own (last argument false),
    // with minimum length 50 and overhang 0.5, laid 200 pixels along and 40 across; vertical ones
    // use the standing track image.
    std::unique_ptr<gui_slider> make(bool vertical, bool swipe = false) {
        auto s = std::make_unique<gui_slider>(1, &p, "thumb", vertical ? "vtrack" : "track", "", "", "", "focus", vertical, 50, 0.5f, swipe,
                     nullptr, false);
        s->m_bounds = vertical ? gui_rect{0, 0, 40, 200} : gui_rect{0, 0, 200, 40};
        return s;
    }
    recording_provider p;
};

// Horizontally the track is inset by half a 20-pixel thumb cell at each end (10..190) and centred
// across 40 (20 +/- 4 gives 16..24); the thumb's left edge travels 0..180, so value 50 puts it at
// 90..110, and 150 or -5 clamp to the ends.
TEST_F(SliderTest, TrackAndThumbFollowTheValueAndStayInside) {
    struct row {
        bool vertical;
        float value;
        gui_rect thumb;
    } rows[] = {
        {false, 0, {0, 10, 20, 30}},    {false, 50, {90, 10, 110, 30}}, {false, 100, {180, 10, 200, 30}},
        {false, 150, {180, 10, 200, 30}}, {false, -5, {0, 10, 20, 30}},   {true, 0, {10, 0, 30, 20}},
        {true, 50, {10, 90, 30, 110}},  {true, 100, {10, 180, 30, 200}}, {true, 120, {10, 180, 30, 200}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.vertical) + " " + std::to_string(r.value));
        auto s = make(r.vertical);
        p.value = r.value;
        gui_rect tr, th;
        s->track_rect(tr);
        s->thumb_rect(th);
        EXPECT_EQ(tr, r.vertical ? (gui_rect{16, 10, 24, 190}) : (gui_rect{10, 16, 190, 24}));
        EXPECT_EQ(th, r.thumb);
    }
}

// With min equal to max there is no span to map a pointer onto: the press is refused with nothing
// logged, and setting a value from a point gives the range's only value, 10.
TEST_F(SliderTest, EmptyRangeIgnoresPressesAndSetsTheMiddle) {
    auto s = make(false);
    p.min = p.max = 30;
    EXPECT_EQ(s->mouse_down(100, 20, 0, 1), gui_not_handled);
    EXPECT_TRUE(p.calls.empty());
    EXPECT_FALSE(s->m_dragging);
    p.min = 10, p.max = 10;
    s->set_value_at(150, 20);
    EXPECT_FLOAT_EQ(p.value, 10);
}

// A click at 150 on the track moves the thumb so its middle is under the pointer: left edge 140,
// and the grab offset is half the 20-pixel cell; press logs begin, set, end, and the release
// appends a fourth call, another end, and clears the drag.
TEST_F(SliderTest, TrackClickPutsTheThumbMiddleUnderThePointer) {
    for (bool vertical : {false, true}) {
        SCOPED_TRACE(vertical);
        auto s = make(vertical);
        p.value = 50;
        p.calls.clear();
        float x = vertical ? 20 : 150, y = vertical ? 150 : 20;
        EXPECT_EQ(s->mouse_down(x, y, 0, 1), gui_handled);
        EXPECT_EQ(p.calls, (std::vector<std::string>{"begin", "set", "end"}));
        EXPECT_TRUE(s->m_dragging);
        EXPECT_FLOAT_EQ(s->m_grab_offset, 10);
        gui_rect th;
        s->thumb_rect(th);
        EXPECT_EQ(vertical ? (th.bottom + th.top) / 2 : (th.left + th.right) / 2, 150);
        s->mouse_up(x, y, 0);
        EXPECT_EQ(p.calls.back(), "end");
        EXPECT_EQ(p.calls.size(), 4u);
        EXPECT_FALSE(s->m_dragging);
        EXPECT_EQ(s->m_grab_offset, 0);
    }
}

// Pressing on the thumb only begins a change and keeps the 5-pixel grab offset; dragging to 131
// puts the left edge at 126, which is 126/180 of the range, 70; far drags clamp to 100 and 0, and
// cancel ends the change.
TEST_F(SliderTest, ThumbDragKeepsTheGrabPointAndClampsToTheRange) {
    auto s = make(false);
    p.value = 50;  // thumb 90..110
    EXPECT_EQ(s->mouse_down(95, 12, 0, 1), gui_handled);
    EXPECT_EQ(p.calls, (std::vector<std::string>{"begin"}));
    EXPECT_FLOAT_EQ(s->m_grab_offset, 5);
    EXPECT_EQ(s->mouse_drag(131, 12, 0), gui_handled);
    EXPECT_FLOAT_EQ(p.value, 70);  // thumb left 126 of 0..180
    EXPECT_EQ(s->mouse_drag(400, 12, 0), gui_handled);
    EXPECT_FLOAT_EQ(p.value, 100);
    EXPECT_EQ(s->mouse_drag(-400, 12, 0), gui_handled);
    EXPECT_FLOAT_EQ(p.value, 0);
    s->mouse_cancel(0);
    EXPECT_EQ(p.calls.back(), "end");
    EXPECT_FALSE(s->m_dragging);
}

// At y 35 the point is outside both the track's 16..24 and the thumb's 10..30 rows, so the press
// falls through without starting a change.
TEST_F(SliderTest, PressOutsideTrackAndThumbIsNotHandled) {
    auto s = make(false);
    EXPECT_EQ(s->mouse_down(150, 35, 0, 1), gui_not_handled);  // above the track, beside the thumb
    EXPECT_TRUE(p.calls.empty());
}

// The rows place the limit between 20 and 30 degrees off the track, the same on either side and
// for either orientation; a refused swipe returns not handled, ends the drag, and leaves the
// detector unmoved.
TEST_F(SliderTest, SwipeAlongTheTrackMovesAcrossItHandsOver) {
    // Press on the thumb's middle, then move 40 pixels at an angle from the track.
    struct row {
        bool vertical;
        float degrees_off_axis;
        bool accepted;
    } rows[] = {{false, 20, true}, {false, 30, false}, {false, -20, true}, {true, 20, true}, {true, 30, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.vertical) + " " + std::to_string(r.degrees_off_axis));
        auto s = make(r.vertical, true);
        p.value = 50;
        p.calls.clear();
        ASSERT_EQ(s->mouse_down(r.vertical ? 20 : 100, r.vertical ? 100 : 20, 0, 1), gui_handled);
        // Short of the detector's distance: handled, value kept.
        EXPECT_EQ(s->mouse_drag(r.vertical ? 20 : 102, r.vertical ? 102 : 20, 0), gui_handled);
        EXPECT_FLOAT_EQ(p.value, 50);
        // Degrees become radians, then the 40 pixels split into movement along and across the
        // track; at 20 degrees that is about 37.6 along and 13.7 across.
        float a = r.degrees_off_axis * 3.14159265f / 180, along = 40 * std::cos(a), across = 40 * std::sin(a);
        float x = r.vertical ? 20 + across : 100 + along, y = r.vertical ? 100 + along : 20 + across;
        gui_event_result res = s->mouse_drag(x, y, 0);
        if (r.accepted) {
            EXPECT_EQ(res, gui_handled);
            EXPECT_GT(p.value, 50);
            EXPECT_TRUE(s->m_dragging);
        } else {
            EXPECT_EQ(res, gui_not_handled);
            EXPECT_FLOAT_EQ(p.value, 50);
            EXPECT_FALSE(s->m_dragging);
            EXPECT_FALSE(s->m_swipe.m_moved);
        }
    }
}

// The rows show ticks need at least three steps and at least ten pixels of track width per step:
// ten steps over 100 pixels give 11 ticks, over 99 give none, three steps over 30 give 4; a zero
// or negative step or an empty range gives none, and the ends sit 4 pixels inside the track.
TEST(SliderTicks, NeedThreeStepsOfTenPixels) {
    struct row {
        float min, max, step;
        int width;
        size_t count;
    } rows[] = {{0, 10, 1, 99, 0},  {0, 10, 1, 100, 11}, {0, 2, 1, 100, 0},
                {0, 10, 0, 100, 0}, {0, 10, -1, 100, 0}, {5, 5, 1, 100, 0}, {0, 3, 1, 30, 4}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.max) + " " + std::to_string(r.step) + " " + std::to_string(r.width));
        std::vector<int> xs = gui_slider_tick_xs(r.min, r.max, r.step, gui_rect{10, 0, 10 + r.width, 8});
        ASSERT_EQ(xs.size(), r.count);
        if (!xs.empty()) {
            EXPECT_EQ(xs.front(), 14);
            EXPECT_EQ(xs.back(), 10 + r.width - 4);
        }
    }
    // 0..10 over 14..106: every ten percent of 92 pixels, rounded half away from zero.
    std::vector<int> xs = gui_slider_tick_xs(0, 10, 1, gui_rect{10, 0, 110, 8});
    // Tick k sits at 14 + 92 * k / 10: k = 1 gives 23.2, so 23, and k = 3 gives 41.6, so 42.
    EXPECT_EQ(xs, (std::vector<int>{14, 23, 32, 42, 51, 60, 69, 78, 88, 97, 106}));
}

// Near 1e9 a float moves in steps of 64: adding a step of 10 never moved the value,
// so the tick loop never ended (the child's alarm ends such a run). It ends once the
// ticks outnumber the track's pixels, and draws none; a range no int can count has
// no ticks either.
TEST(SliderTicks, TicksFarFromZeroAndRangesBeyondAnIntEnd) {
    // The body runs in a forked child; _Exit leaves it at once with code 0 only if both lists are
    // empty, 3 marks wrong ticks, and a run killed by the alarm is not an exit with code 0, so it
    // fails too.
    EXPECT_EXIT(
        {
            alarm(10);
            const std::vector<int> far = gui_slider_tick_xs(1e9f, 1e9f + 128.0f, 10.0f, gui_rect{10, 0, 210, 8});
            const std::vector<int> wide = gui_slider_tick_xs(-3e38f, 3e38f, 1e-30f, gui_rect{10, 0, 210, 8});
            const bool ok = far.empty() && wide.empty();
            std::_Exit(ok ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// Width along the track is overhang 0.5 times 2 times the 20-pixel cell, plus the larger of the
// minimum length and the cell, so 20 + 50 = 70; across, it is the larger of the cell and the
// track.
TEST_F(SliderTest, MinimumSizes) {
    auto h = make(false), v = make(true);
    int w = 0, ht = 0;
    h->min_width(w);
    h->min_height_for_width(500, ht);
    EXPECT_EQ(w, 70);   // 0.5 * 2 * 20 + max(50, 20)
    EXPECT_EQ(ht, 20);  // max(cell 20, track 8)
    v->min_width(w);
    v->min_height_for_width(40, ht);
    EXPECT_EQ(w, 20);  // max(20, 8)
    EXPECT_EQ(ht, 70);
    // With a minimum length of 5 the cell wins: 20 + max(5, 20) = 40.
    h->m_minimum_length = 5;
    h->min_width(w);
    EXPECT_EQ(w, 40);  // the thumb's width beats a shorter minimum length
}

// Each row pins, for one kind and bit set, whether a lying and a standing slider accept a gesture;
// a recognizer whose widget is the slider itself is accepted outright.
TEST_F(SliderTest, GestureRuleByKindAndDirection) {
    auto h = make(false), v = make(true);
    struct row {
        int kind, bits;
        bool horizontal, vertical;
    } rows[] = {{2, 0, false, false}, {4, 0, false, false}, {5, 0, false, false}, {6, 0, false, false},
                {1, 0x1, false, true}, {1, 0x2, true, false}, {1, 0, true, true},   {0, 0x2, false, true},
                {0, 0x4, true, false}, {0, 0x8, true, false}, {0, 0x10, true, true}, {3, 0xF, true, true}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.kind) + " " + std::to_string(r.bits));
        EXPECT_EQ(h->allows_gesture_kind(r.kind, r.bits), r.horizontal);
        EXPECT_EQ(v->allows_gesture_kind(r.kind, r.bits), r.vertical);
    }
    gui_gesture_recognizer own;
    own.m_widget = h.get();
    EXPECT_TRUE(h->allows_gesture(&own));
}

// The last constructor argument says whether the slider owns its provider: true deletes it with
// the slider, while make passes false and leaves the fixture's provider alive.
TEST_F(SliderTest, OwnedProviderIsDeletedWithTheSlider) {
    bool deleted = false;
    auto* owned = new recording_provider;
    owned->deleted = &deleted;
    { gui_slider s(1, owned, "thumb", "track", "", "", "", "", false, 0, 0.4f, false, nullptr, true); }
    EXPECT_TRUE(deleted);
    bool kept = false;
    p.deleted = &kept;
    { auto s = make(false); }
    EXPECT_FALSE(kept);
    // Cleared because kept dies with this test body, before the fixture's provider is destroyed
    // and would write through the pointer.
    p.deleted = nullptr;
}

// Over a 100-pixel rect with a 6-pixel bar: plain meters run from 0 to the clamped value but stay
// at least 6 wide; centred meters, chosen when the second provider's value is 1, run from the
// middle, never narrower than 47..53, so 25 gives 25..53 and 49 stays 47..53.
TEST_F(SliderTest, BarMeterExtent) {
    recording_provider centred;
    struct row {
        bool centre;
        float value;
        float x0, x1;
    } rows[] = {
        {false, 50, 0, 50},  {false, 0, 0, 6},   {false, 100, 0, 100}, {false, 200, 0, 100},
        {true, 50, 47, 53},  {true, 25, 25, 53}, {true, 75, 47, 75},   {true, 49, 47, 53},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.centre) + " " + std::to_string(r.value));
        centred.value = r.centre ? 1 : 0;
        p.value = r.value;
        gui_graph_slider g(-1, &p, "bg", "bar", nullptr, &centred);
        float x0 = 0, x1 = 0;
        g.bar_extent(gui_rect{0, 0, 100, 14}, 6, x0, x1);
        EXPECT_FLOAT_EQ(x0, r.x0);
        EXPECT_FLOAT_EQ(x1, r.x1);
    }
    gui_graph_slider g(-1, &p, "bg", "bar", nullptr, nullptr);
    int w = 0, h = 0;
    g.min_width(w);
    g.min_height_for_width(0, h);
    // Width comes from the 30-pixel background; the height, 14, matches the bar image, which is
    // taller than the 12-pixel background.
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 14);
}

}  // namespace

namespace {

// With half width 2 each end point splits 2 pixels to either side, perpendicular to the segment;
// each vertex is 8 floats, fields 5 to 7 are checked against the fixed values shown with field 6
// alternating by side, and the two triangles index from the given base of 100.
TEST(SliderLine, QuadSpansTheHalfWidthEitherSideOfTheSegment) {
    const float rgba[4] = {0.1f, 0.2f, 0.3f, 0.5f};
    struct row {
        float ax, ay, bx, by;
        float x[4], y[4];
    } rows[] = {
        // Upward: the offset points right first.
        {10, 0, 10, 40, {12, 8, 12, 8}, {0, 0, 40, 40}},
        // Rightward: the offset points down first.
        {0, 5, 30, 5, {0, 0, 30, 30}, {3, 7, 3, 7}},
        // No length: the zero difference gives no offset.
        {4, 4, 4, 4, {4, 4, 4, 4}, {4, 4, 4, 4}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.bx) + " " + std::to_string(r.by));
        float v[32];
        uint32_t idx[6];
        gui_slider_line_quad(r.ax, r.ay, r.bx, r.by, 2.0f,
                             rgba, 100, v, idx);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(v[i * 8 + 0], r.x[i]);
            EXPECT_FLOAT_EQ(v[i * 8 + 1], r.y[i]);
            EXPECT_FLOAT_EQ(v[i * 8 + 5], 0.5f);
            EXPECT_FLOAT_EQ(v[i * 8 + 6], i % 2 ? 0.375f : -0.125f);
            EXPECT_FLOAT_EQ(v[i * 8 + 7], 0.25f);
        }
        EXPECT_EQ(std::vector<uint32_t>(idx, idx + 6), (std::vector<uint32_t>{100, 101, 103, 100, 103, 102}));
    }
}

}  // namespace

namespace {

// The hand cursor, 19, needs both the stored hover position and the queried point over the thumb;
// the rows put the thumb's right edge between 110.9 and 111, and a hover at 250 refuses even a
// point on the thumb.
TEST_F(SliderTest, HandCursorOnlyOverTheThumbWhileHovered) {
    auto s = make(false);
    p.value = 50;  // thumb 90..110 x 10..30
    input_state& in = get_input_state();
    struct row {
        float hover_x, x, y;
        bool hand;
    } rows[] = {{100, 100, 20, true}, {100, 110.9f, 30.5f, true}, {100, 111, 20, false},
                {100, 150, 20, false}, {250, 100, 20, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.hover_x) + " " + std::to_string(r.x));
        in.pointer_ui_x = r.hover_x, in.pointer_ui_y = 20;
        int cursor = -1;
        gui_event_result res = s->cursor_at(r.x, r.y, cursor);
        EXPECT_EQ(res, r.hand ? gui_handled : gui_not_handled);
        EXPECT_EQ(cursor, r.hand ? 19 : -1);
    }
    // The input state is global, so the pointer goes back to 0,0 for later tests.
    in.pointer_ui_x = in.pointer_ui_y = 0;
}

}  // namespace
