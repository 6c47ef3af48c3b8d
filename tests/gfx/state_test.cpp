// Cached blending and scissor: exact GL call sequences on the recording fake, and
// one scissor cutting a real glClear.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_gl.h"
#include "core/utils/alert.h"
#include "gl_fake.h"
#include "gl_fixture.h"

namespace {

using calls = std::vector<std::string>;
using kt::gl_call;

// An orthographic projection over the whole window and an identity modelview, as
// the 2D set-up leaves them.
void setup_2d(OGL_context* ctx, int w, int h) {
    // Column-major orthographic matrix. x = 0 maps to -1 and x = w maps to 2·w/w - 1 = 1, and
    // likewise for y with h.
    double* p = ctx->projection[0];
    for (int i = 0; i < 16; ++i) p[i] = 0.0;
    p[0] = 2.0 / w;
    p[5] = 2.0 / h;
    p[10] = -1.0;
    p[12] = -1.0;
    p[13] = -1.0;
    p[15] = 1.0;
    ctx->viewport[0] = 0;
    ctx->viewport[1] = 0;
    ctx->viewport[2] = w;
    ctx->viewport[3] = h;
}

// Each test runs on a fresh context made current, in an 800×600 2D set-up. The fake is cleared, so
// a test sees only its own calls.
class StateCache : public ::testing::Test {
protected:
    void SetUp() override {
        OGL_init_context(ctx.get());
        OGL_set_context(ctx.get());
        setup_2d(ctx.get(), 800, 600);
        fake.clear();
    }
    void TearDown() override {
        OGL_free_context_streams(ctx.get());
        OGL_set_context(nullptr);
    }
    // The recording fake with the llvmpipe profile.
    kt::gl_fake fake{kt::gl_profile_llvmpipe()};
    std::unique_ptr<OGL_context> ctx = std::make_unique<OGL_context>();
};

// Expected calls per target kind. Kind 0 uses BlendFunc, kind 1 uses BlendFuncSeparate with its
// own alpha factors, and kind 2 sends DrawBuffers before a BlendFunc.
const std::string add_0 = gl_call("BlendFunc", {GL_SRC_ALPHA, GL_ONE});
const std::string alpha_0 = gl_call("BlendFunc", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA});
const std::string premul = gl_call("BlendFunc", {GL_ONE, GL_ONE_MINUS_SRC_ALPHA});
const std::string add_1 = gl_call("BlendFuncSeparate", {GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE});
const std::string alpha_1 =
    gl_call("BlendFuncSeparate", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA});
const std::string one_attachment = gl_call("DrawBuffers", {1, GL_COLOR_ATTACHMENT3});
const std::string five_attachments =
    gl_call("DrawBuffers", {5, GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3,
                            GL_COLOR_ATTACHMENT4});

// Every kind and mode pair is tried from a known start. Kind 2 sends five attachments for modes 0
// and 2 but only attachment 3 for mode 1. Premultiplied is the same BlendFunc for every kind.
TEST_F(StateCache, EachModeIsRealisedByTheRowOfTheTargetKind) {
    struct row {
        int kind, mode;
        calls sent;
    } rows[] = {
        {0, 0, {alpha_0}},
        {0, 1, {add_0}},
        {0, 2, {premul}},
        {1, 0, {alpha_1}},
        {1, 1, {add_1}},
        {1, 2, {premul}},
        {2, 0, {five_attachments, premul}},
        {2, 1, {one_attachment, add_0}},
        {2, 2, {five_attachments, premul}},
    };
    for (const row& r : rows) {
        OGL_init_blend(ctx.get());
        // Mode 3 is set before the kind switch, so the switch sends nothing and the row's calls
        // come from OGL_set_blend_mode alone.
        ctx->blend_mode = 3;  // a function set directly: the kind switch sends nothing
        OGL_set_blend(r.kind);
        fake.clear();
        OGL_set_blend_mode(r.mode);
        EXPECT_EQ(fake.calls, r.sent) << "kind " << r.kind << " mode " << r.mode;
        fake.clear();
        OGL_set_blend_mode(r.mode);  // the mode is already in place
        EXPECT_TRUE(fake.calls.empty());
    }
}

// The context starts at kind 0, mode 0. Changing the kind resends the current mode in the new
// kind's form: mode 0 on kind 1 gives alpha_1, and mode 1 on kind 2 gives one_attachment then
// add_0.
TEST_F(StateCache, SwitchingTheKindReappliesTheCurrentMode) {
    OGL_set_blend(0);
    EXPECT_TRUE(fake.calls.empty()) << "the current kind sends nothing";
    OGL_set_blend(1);
    EXPECT_EQ(fake.calls, calls{alpha_1});
    fake.clear();
    OGL_set_blend_mode(1);
    OGL_set_blend(2);
    EXPECT_EQ(fake.calls, (calls{add_1, one_attachment, add_0}));
    // Mode 3 changes the setters but sends no blend function.
    ctx->blend_mode = 3;
    fake.clear();
    OGL_set_blend(0);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(ctx->blend_target_kind, 0);
    OGL_set_blend_mode(2);
    EXPECT_EQ(fake.calls, calls{premul});
}

// A pop that changes the kind resends the current mode for the restored kind. Here it goes back to
// kind 0 and sends alpha_0.
TEST_F(StateCache, PushSetPopReturnsToTheSavedKindAndItsFunction) {
    OGL_push_blend();
    OGL_set_blend(1);
    OGL_pop_blend();
    EXPECT_EQ(ctx->blend_target_kind, 0);
    EXPECT_EQ(ctx->blend_stack_depth, 0);
    EXPECT_EQ(fake.calls, (calls{alpha_1, alpha_0}));
    // Nested: each pop restores its own level.
    fake.clear();
    OGL_set_blend(2);
    OGL_push_blend();
    OGL_set_blend(1);
    OGL_push_blend();
    OGL_set_blend(0);
    OGL_pop_blend();
    EXPECT_EQ(ctx->blend_target_kind, 1);
    OGL_pop_blend();
    EXPECT_EQ(ctx->blend_target_kind, 2);
    // Trace: set 2 gives five/premul, set 1 gives alpha_1, set 0 gives alpha_0, the first pop to
    // kind 1 gives alpha_1, and the second pop to kind 2 gives five/premul.
    EXPECT_EQ(fake.calls, (calls{five_attachments, premul, alpha_1, alpha_0, alpha_1, five_attachments, premul}));
}

// The stack holds eight kinds: a ninth push, or a pop with none saved, is the
// caller's error and ends the program instead of writing past the stack.
TEST_F(StateCache, TheBlendStackHoldsEightKindsAndUnbalancedUseEndsTheProgram) {
    // Alerts go to stderr, so EXPECT_EXIT can match the alert type and the failed condition.
    MACIBM_alert_hooks().alerts_ready = [] { return true; };
    MACIBM_alert_hooks().run_modal_alert = [](const macibm_alert_content& c, unsigned type) {
        std::fprintf(stderr, "type %u: %s %s\n", type, c.text2->c_str(), c.text3->c_str());
    };
    EXPECT_EXIT(OGL_pop_blend(), testing::ExitedWithCode(1), "type 5: ctx->blend_stack_depth > 0 OGL_pop_blend");
    // Fills all eight levels, saving kinds 0,1,2,0,1,2,0,1. The pops below then return them in
    // reverse order.
    for (int i = 0; i < 8; ++i) {
        OGL_set_blend(i % 3);
        OGL_push_blend();
    }
    EXPECT_EQ(ctx->blend_stack_depth, 8);
    EXPECT_EXIT(OGL_push_blend(), testing::ExitedWithCode(1), "type 5: ctx->blend_stack_depth < 8 OGL_push_blend");
    for (int i = 7; i >= 0; --i) {
        OGL_pop_blend();
        EXPECT_EQ(ctx->blend_target_kind, i % 3) << i;
    }
    EXPECT_EQ(ctx->blend_stack_depth, 0);
    // Restores the default hooks so later tests do not print or assume alerts are ready.
    MACIBM_alert_hooks() = alert_hooks{};
}

// Scissor and scissor-test state are cached, and GL hears only about changes.
TEST_F(StateCache, ScissorRectanglesReachGlOnlyWhenTheyChange) {
    const std::string enable = gl_call("Enable", {GL_SCISSOR_TEST});
    // The first scissor always reaches GL, even an empty one at the origin.
    OGL_set_scissor(0, 0, 0, 0);
    EXPECT_EQ(fake.calls, (calls{gl_call("Scissor", {0, 0, 0, 0}), enable}));
    fake.clear();
    OGL_set_scissor(10.5f, 5.0f, 20.0f, 10.0f);
    EXPECT_EQ(fake.calls, calls{gl_call("Scissor", {10, 5, 21, 10})});  // left 10, right 31
    EXPECT_EQ(ctx->scissor[0], 10);
    EXPECT_EQ(ctx->scissor[2], 31);
    fake.clear();
    // Left 10.6 gives 10 and right 30.6 gives 31. Bottom 5.2 gives 5 and top 14.7 gives 15. These
    // are the same whole pixels as before.
    OGL_set_scissor(10.6f, 5.2f, 20.0f, 9.5f);  // the same whole pixels
    EXPECT_TRUE(fake.calls.empty());
    // Repeated disables or enables send one call each time the state actually flips.
    OGL_disable_scissor();
    OGL_disable_scissor();
    OGL_enable_scissor();
    OGL_enable_scissor();
    EXPECT_EQ(fake.calls, (calls{gl_call("Disable", {GL_SCISSOR_TEST}), enable}));
    // Rectangles reaching out of the window are clamped to it.
    fake.clear();
    // -50..950 by -50..950 clamps to the 800×600 window.
    OGL_set_scissor(-50, -50, 1000, 1000);
    EXPECT_EQ(fake.calls, calls{gl_call("Scissor", {0, 0, 800, 600})});
}

// Push intersects the new rectangle with the current one while the test is on. (10,10)-(110,110)
// and (50,60)-(150,160) give (50,60) with size 60×50. A rectangle entirely outside the current one
// leaves an empty 0×0 at its corner. With the test off, the new rectangle is used unchanged and
// the test is enabled.
TEST_F(StateCache, PushNarrowsToTheIntersectionAndPopRestoresExactly) {
    struct row {
        bool outer_on;
        float x, y, w, h;
        calls on_push;
        calls on_pop;
    } rows[] = {
        {true, 50, 60, 100, 100, {gl_call("Scissor", {50, 60, 60, 50})}, {gl_call("Scissor", {10, 10, 100, 100})}},
        {true, 300, 300, 10, 10, {gl_call("Scissor", {300, 300, 0, 0})}, {gl_call("Scissor", {10, 10, 100, 100})}},
        {false, 50, 60, 100, 100,
         {gl_call("Scissor", {50, 60, 100, 100}), gl_call("Enable", {GL_SCISSOR_TEST})},
         {gl_call("Disable", {GL_SCISSOR_TEST})}},
    };
    for (const row& r : rows) {
        // Each row starts from the 10,10 100×100 rectangle, with the scissor test on or off as the
        // row asks.
        OGL_set_scissor(10, 10, 100, 100);
        if (!r.outer_on) OGL_disable_scissor();
        OGL_enable_scissor();
        if (!r.outer_on) OGL_disable_scissor();
        fake.clear();
        OGL_scissor_save s;
        OGL_scissor_push(s, r.x, r.y, r.w, r.h);
        EXPECT_EQ(fake.calls, r.on_push) << r.x << (r.outer_on ? " on" : " off");
        fake.clear();
        OGL_scissor_pop(s);
        EXPECT_EQ(fake.calls, r.on_pop) << r.x << (r.outer_on ? " on" : " off");
        // Pop restores the on/off flag saved by the push.
        EXPECT_EQ(ctx->scissor_on, r.outer_on);
    }
}

// Window coordinates come from modelview, projection and viewport. x = 10 becomes 110 after the
// translation and stays 110 under the 800-wide ortho, then adds the viewport's 8 to give 118. y =
// 20 gives 70 + 4 = 74.
TEST_F(StateCache, RectToWindowFollowsTheMatricesAndTheViewport) {
    // A modelview translated by (100, 50) and a viewport starting at (8, 4).
    ctx->modelview[12] = 100;
    ctx->modelview[13] = 50;
    ctx->viewport[0] = 8;
    ctx->viewport[1] = 4;
    OGL_rect w = OGL_rect_to_window(ctx.get(), {10, 20, 30, 40});
    EXPECT_FLOAT_EQ(w.x0, 118);
    EXPECT_FLOAT_EQ(w.y0, 74);
    EXPECT_FLOAT_EQ(w.x1, 138);
    EXPECT_FLOAT_EQ(w.y1, 94);
    // Corners are not reordered.
    w = OGL_rect_to_window(ctx.get(), {30, 40, 10, 20});
    EXPECT_FLOAT_EQ(w.x0, 138);
    EXPECT_FLOAT_EQ(w.x1, 118);
}

// A real scissor cutting a clear of the window.
using ScissorOnLlvmpipe = kt::gl_context_test;

// The scissor is applied on a real llvmpipe context. Only the second, white clear is cut by it, so
// pixels inside the rectangle are white and all others stay black.
TEST_F(ScissorOnLlvmpipe, AScissorOfTenAndAHalfAndWidthTwentyClearsColumnsTenToThirty) {
    auto ctx = std::make_unique<OGL_context>();
    OGL_init_context(ctx.get());
    OGL_set_context(ctx.get());
    setup_2d(ctx.get(), width, height);
    OGL_gl_table& gl = OGL_gl();
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    // x: 10.5 to 30.5 covers columns 10 to 30, hence x < 31. y: 20 to 29.25 covers rows 20 to 29.
    OGL_set_scissor(10.5f, 20.0f, 20.0f, 9.25f);  // columns 10 to 30, rows 20 to 29
    gl.ClearColor(1, 1, 1, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    OGL_disable_scissor();
    const std::vector<uint8_t> px = read_pixels(0, 0, width, height);
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool inside = x >= 10 && x < 31 && y >= 20 && y < 30;
            // Four bytes per pixel, rows of width pixels. Only the first five wrong pixels are
            // reported; the rest are counted.
            const uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 4];
            const uint8_t want = inside ? 255 : 0;
            if (p[0] != want || p[1] != want || p[2] != want) {
                if (wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(p[0]);
            }
        }
    EXPECT_EQ(wrong, 0);
    OGL_free_context_streams(ctx.get());
}

}  // namespace
