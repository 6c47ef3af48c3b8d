/*
 * These tests cover the frame clock, the time split into hours, minutes and seconds, and a bounded
 * random integer. The fixture points the clock's hooks at lambdas that read namespace globals, so
 * each test sets those globals and calls update to drive a clock independent of the wall clock.
 * Colours set through the colour hook are captured per index for inspection. The default hooks are
 * restored after each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "core/types/hl_math.h"
#include "core/types/hl_time.h"
#include "core/ui/input_state.h"
#include "core/ui/ktim.h"
#include "core/utils/alert.h"
#include "core/utils/cmd_line.h"

namespace {

// These globals are the answers of the installed hooks, and SetUp resets them before every test.
float rate = -1;
bool active = false;
int frame = 0;
// The colour hook stores the red component under each index it is called with.
std::map<int, float> colors;

class KtimTest : public ::testing::Test {
protected:
    void SetUp() override {
        rate = -1;
        active = false;
        frame = 0;
        auto& h = ktim_get_hooks();
        h.fixed_frame_rate = [] { return rate; };
        h.recorder_active = [] { return active; };
        h.recorder_frame = [] { return frame; };
        h.set_color = [](int i, float r, float, float) { colors[i] = r; };
        // The input state is reset because update reads and writes the shared mouse and pointer
        // fields.
        get_input_state() = input_state{};
    }
    // The default hooks are restored so no later test calls lambdas that read this file's globals.
    void TearDown() override { ktim_get_hooks() = ktim_hooks{}; }
};

// Both a long step and a tiny step are brought into bounds, while 0.02 s passes through unchanged.
TEST_F(KtimTest, FrameStepIsClamped) {
    ktim_class k;
    EXPECT_FLOAT_EQ(k.frame_step(0.5), 0.05025125628140704f);
    EXPECT_FLOAT_EQ(k.frame_step(0.0001), 0.001000100010001f);
    EXPECT_FLOAT_EQ(k.frame_step(0.02), 0.02f);
}

// While recording at 30 frames a second, the time is the recorder's frame divided by the rate: 90
// / 30 = 3.0 s. When not recording, each update advances by exactly 1/30 s.
TEST_F(KtimTest, RecorderPacesTheClock) {
    ktim_class k;
    rate = 30;
    active = true;
    frame = 90;
    k.update();
    EXPECT_DOUBLE_EQ(k.running_time, 3.0);
    EXPECT_FLOAT_EQ(k.smoothed_frame_duration, 1.0f / 30);
    active = false;  // paced but not recording: fixed steps
    k.update();
    EXPECT_NEAR(k.running_time, 3.0 + 1.0 / 30, 1e-12);
}

// At 4 frames a second, update i (from 0) gives 0.25 × (i + 1) s. The flag fires at 1.25 s and
// again at 2.5 s.
TEST_F(KtimTest, OneSecondFlagBlinkAndPulse) {
    ktim_class k;
    rate = 4;  // 0.25 s a frame, driven by the hook, independent of the wall clock
    std::vector<int> flags;
    std::vector<float> blink;
    for (int i = 0; i < 12; ++i) {
        k.update();
        flags.push_back(k.one_second_flag);
        blink.push_back(k.caret_blink);
    }
    // running times 0.25 ... 3.0: the flag fires once the time is more than 1 s past the mark
    EXPECT_EQ(flags, (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}));
    // 2.25 -> trunc(4.5)=4 even -> 0; 2.75 -> 5 odd -> 1
    EXPECT_EQ(blink[8], 0.0f);
    EXPECT_EQ(blink[10], 1.0f);
    // Update must have set colours 87 and 92 through the hook.
    EXPECT_EQ(colors.count(87), 1u);
    EXPECT_EQ(colors.count(92), 1u);
    EXPECT_NEAR(colors[87], 0.9f + 0.1f * std::sin(30.0f), 1e-5);
}

// A press reported by "went down" becomes held and is stamped with the current running time. A
// "went up" clears the held state.
TEST_F(KtimTest, MousePressesBecomeHeldState) {
    ktim_class k;
    rate = 10;
    input_state& in = get_input_state();
    k.update();
    in.mouse_went_down[0] = true;
    k.update();
    EXPECT_TRUE(in.mouse_held[0]);
    EXPECT_FLOAT_EQ(in.mouse_press_time[0], static_cast<float>(k.running_time));
    in.mouse_went_down[0] = false;
    in.mouse_went_up[0] = true;
    k.update();
    EXPECT_FALSE(in.mouse_held[0]);
    in.mouse_went_up[0] = false;
    in.pointer_ui_x = 10;
    // A pointer jump of 10 units counts as activity and is stamped with the running time.
    k.update();
    EXPECT_FLOAT_EQ(in.pointer_activity_time, static_cast<float>(k.running_time));
}

// Activity is a move of more than half a unit since the previous update; a pointer
// creeping by less than that every frame is not active.
TEST_F(KtimTest, PointerCreepIsNoActivity) {
    ktim_class k;
    rate = 10;
    input_state& in = get_input_state();
    k.update();
    const float before = in.pointer_activity_time;
    for (int i = 1; i <= 4; ++i) {
        in.pointer_ui_x = 0.3f * i;
        in.pointer_ui_y = 0.3f * i;
        k.update();
        EXPECT_FLOAT_EQ(in.pointer_activity_time, before) << "update " << i;
    }
    // A single step of 0.6 exceeds the half-unit threshold, so the activity time moves.
    in.pointer_ui_x += 0.6f;
    k.update();
    EXPECT_FLOAT_EQ(in.pointer_activity_time, static_cast<float>(k.running_time));
}

// 3725.5 s is 3600 + 120 + 5.5, so the split is 1 h, 2 min and 5.5 s.
TEST(KtimSplit, HoursMinutesSeconds) {
    float h, m, s;
    ktim_seconds_to_hms(3725.5, &h, &m, &s);
    EXPECT_EQ(h, 1.0f);
    EXPECT_EQ(m, 2.0f);
    EXPECT_FLOAT_EQ(s, 5.5f);
}

// Equal bounds return that value without drawing a number, so the generator's sequence stays where
// it was. Otherwise the result stays within both bounds, inclusive.
TEST(RandIntRange, EqualBoundsAndRange) {
    std::srand(7);
    int before = std::rand();
    std::srand(7);
    EXPECT_EQ(rand_int_range(5, 5), 5);
    EXPECT_EQ(std::rand(), before);  // no number consumed
    for (int i = 0; i < 1000; ++i) {
        int v = rand_int_range(-3, 4);
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 4);
    }
}

// With "--script=x" on the parsed command line, a high bound below the low bound must end the
// process with exit code 1.
TEST(RandIntRangeDeathTest, HighBelowLowIsAnAssertion) {
    cmd_line_parse_items(cmd_line_store(), "--script=x");
    EXPECT_EXIT(rand_int_range(3, 2), ::testing::ExitedWithCode(1), "");
}

}  // namespace
