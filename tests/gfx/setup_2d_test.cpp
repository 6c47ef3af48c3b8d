// The 2D view of the current window and the frame's buffer swap, on the recording
// fake; the screenshot hooks of the graphics layer with a fake driver.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/OGL/OGL_buffer_allocator.h"
#include "core/OGL/OGL_setup_2d.h"
#include "core/OGL/OGL_transform.h"
#include "core/TEX/TEX_obj.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/UTL_trace.h"
#include "core/ui/ktim.h"
#include "core/ui/qtim.h"
#include "gfx_test_util.h"
#include "test_util.h"

namespace {

using kt::gl_call;

// Where a column-major matrix takes (x, y, 0, 1), after the perspective divide.
void project(const double* m, double x, double y, double& ox, double& oy) {
    // Element (row r, column c) sits at m[c * 4 + r]; z is 0, so the third column drops out. For
    // an orthographic matrix with m[0] = 2/1024 and m[12] = -1, x = 0 gives -1 and x = 1024 gives
    // 1.
    const double w = m[3] * x + m[7] * y + m[15];
    ox = (m[0] * x + m[4] * y + m[12]) / w;
    oy = (m[1] * x + m[5] * y + m[13]) / w;
}

class Setup2d : public kt::fake_gl_test {
protected:
    void SetUp() override {
        // The base fixture comes first so the fake driver is in place; then the screen is saved
        // and set to 1024 by 768 in mode 0.
        kt::fake_gl_test::SetUp();
        saved_screen = MACIBM_screen();
        MACIBM_screen().window_width = 1024;
        MACIBM_screen().window_height = 768;
        MACIBM_screen().screen_mode = 0;
    }
    void TearDown() override {
        // Teardown runs in the reverse order of SetUp: the screen and the trace state are reset
        // before the base fixture goes.
        MACIBM_screen() = saved_screen;
        UTL_trace_set_switch(0);
        perf_checkpoint_set_switch(0);
        perf_checkpoints().clear();
        kt::fake_gl_test::TearDown();
    }
    MACIBM_screen_record saved_screen;
};

TEST_F(Setup2d, AWindowOfPixelsWithTheOriginAtTheLowerLeft) {
    // The scales start at 3 to show that setup resets them to 1.
    MACIBM_screen().scale_x = MACIBM_screen().scale_y = 3.0f;
    OGL_setup_2d(nullptr);
    // Exactly one GL call is made: a viewport covering the whole window.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{gl_call("Viewport", {0, 0, 1024, 768})}));
    const MACIBM_screen_record& s = MACIBM_screen();
    EXPECT_EQ(s.scale_x, 1.0f);
    EXPECT_EQ(s.scale_y, 1.0f);
    EXPECT_EQ(s.view_left, 0.0f);
    EXPECT_EQ(s.view_bottom, 0.0f);
    EXPECT_EQ(s.view_width, 1024.0f);
    EXPECT_EQ(s.view_height, 768.0f);
    struct corner {
        double x, y, nx, ny;
    } corners[] = {{0, 0, -1, -1}, {1024, 768, 1, 1}, {1024, 0, 1, -1}, {512, 384, 0, 0}};
    // The context's first projection matrix and the 2D view record must both hold this mapping.
    for (const double* m : {static_cast<const double*>(ctx->projection[0]), static_cast<const double*>(OGL_2d_view().projection)})
        for (const corner& c : corners) {
            double x, y;
            project(m, c.x, c.y, x, y);
            EXPECT_NEAR(x, c.nx, 1e-12) << c.x << "," << c.y;
            EXPECT_NEAR(y, c.ny, 1e-12) << c.x << "," << c.y;
        }
    double identity[16];
    OGL_mat_identity(identity);
    EXPECT_EQ(std::memcmp(ctx->modelview, identity, sizeof identity), 0);
    EXPECT_EQ(std::memcmp(OGL_2d_view().modelview, identity, sizeof identity), 0);
}

TEST_F(Setup2d, ASecondSetupSendsNoViewportButLoadsTheMatricesAgain) {
    OGL_setup_2d(nullptr);
    // The matrices are spoiled and the dirty bits cleared, so the second setup shows that it
    // reloads both and sets the bits again.
    ctx->modelview[12] = 77;
    ctx->projection[0][0] = 5;
    ctx->dirty = 0;
    fake.clear();
    OGL_setup_2d(nullptr);
    // The viewport for 1024 by 768 was already sent, so a second setup of the same size sends no
    // GL call.
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(ctx->modelview[12], 0.0);
    // 2 / 1024 = 0.001953125 is the x scale that maps 1024 pixels onto the width of 2.
    EXPECT_DOUBLE_EQ(ctx->projection[0][0], 2.0 / 1024);
    EXPECT_NE(ctx->dirty & 8, 0);
}

TEST_F(Setup2d, ANegativeScreenModeOnlyResetsTheViewRectangleAndScale) {
    OGL_setup_2d(nullptr);
    MACIBM_screen().screen_mode = -1;
    MACIBM_screen().window_width = 640;
    MACIBM_screen().window_height = 480;
    MACIBM_screen().view_left = 9;
    MACIBM_screen().scale_y = 2;
    // This value shows that mode -1 leaves the matrices as they were.
    const double before = ctx->projection[0][0];
    fake.clear();
    OGL_setup_2d(nullptr);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(ctx->projection[0][0], before);
    EXPECT_EQ(MACIBM_screen().view_left, 0.0f);
    EXPECT_EQ(MACIBM_screen().view_width, 640.0f);
    EXPECT_EQ(MACIBM_screen().view_height, 480.0f);
    EXPECT_EQ(MACIBM_screen().scale_y, 1.0f);
    // The reset viewport of the alert screens covers the window whatever the mode.
    OGL_reset_viewport();
    // The viewport uses the new 640 by 480 size, even though the 2D setup skipped it in this mode.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{gl_call("Viewport", {0, 0, 640, 480})}));
}

TEST_F(Setup2d, TheSwapStepsTheAllocatorsAndClosesTheFrameLine) {
    // The test runs once with tracing off and once with it on, resetting the trace and checkpoint
    // state each time.
    for (bool tracing : {false, true}) {
        UTL_trace_init(8);  // a fresh buffer for this thread
        UTL_trace_set_switch(tracing);
        perf_checkpoint_set_switch(1);
        perf_checkpoints().clear();
        // All three allocators are expected at frames + 1, which assumes their counters started
        // out equal.
        const uint64_t frames = ctx->uniform_alloc->frame_counter;
        const double waited = ktim().swap_wait_seconds;
        // The colour is changed so the swap's reset to white shows, both in the context and as the
        // one attribute-2 call.
        ctx->color[0] = ctx->color[3] = 0.25f;
        fake.clear();
        OGL_swap_buffers();
        EXPECT_EQ(ctx->uniform_alloc->frame_counter, frames + 1) << tracing;
        EXPECT_EQ(ctx->vertex_alloc->frame_counter, frames + 1) << tracing;
        EXPECT_EQ(ctx->index_alloc->frame_counter, frames + 1) << tracing;
        EXPECT_EQ(perf_checkpoints(), (perf_checkpoint_list{" 1"})) << tracing;
        for (float c : ctx->color) EXPECT_EQ(c, 1.0f) << tracing;
        EXPECT_EQ(fake.calls_named("VertexAttrib4f"), (std::vector<std::string>{"VertexAttrib4f(2, 1, 1, 1, 1)"}));
        // GE rather than GT, since a swap on the fake may add no wait.
        EXPECT_GE(ktim().swap_wait_seconds, waited);
        int count = 0;
        const UTL_trace_event_rec* e = UTL_trace_thread_events(&count);
        if (!tracing) {
            EXPECT_EQ(count, 0);
            continue;
        }
        // The three events are the swap's begin and end, then the frame line; the begin points at
        // its end.
        ASSERT_EQ(count, 3);
        EXPECT_EQ(e[0].kind, 2);
        EXPECT_EQ(e[0].flag, 4);
        EXPECT_STREQ(e[0].name, "swap");
        EXPECT_EQ(e[0].value.pointer, &e[1]) << "the begin event points at its end";
        EXPECT_EQ(e[1].kind, 3);
        EXPECT_EQ(e[1].flag, 4);
        EXPECT_STREQ(e[1].name, "swap");
        EXPECT_EQ(e[1].value.pointer, nullptr);
        EXPECT_EQ(e[2].kind, 1);
        EXPECT_STREQ(e[2].name, "frame");
    }
}

// The graphics layer's screenshot hooks: the pixels go through the GL table into
// the texture manager's scratch buffer, and from there into the PNG file.
TEST(ScreenshotHooks, ReadIntoTheScratchBufferAndWrittenAsPng) {
    kt::gl_fake fake{kt::gl_profile_llvmpipe()};
    kt::temp_dir dir;
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The PNG name is relative, so it is written into the temporary directory.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const MACIBM_host_hooks saved_host = MACIBM_hooks();
    const qtim_hooks saved_capture = qtim_get_hooks();
    const MACIBM_screen_record saved_screen = MACIBM_screen();
    const TEX_scratch saved_scratch = TEX_scratch_array;
    // After this call, capture reads through the GL table into TEX_scratch_array and writes the
    // file.
    OGL_install_2d_host_hooks();
    // The fake driver reads nothing: the picture is what the scratch buffer held.
    std::vector<unsigned char> scratch(qtim_scratch_bytes);
    const int w = 5, h = 3;
    // 5 * 3 * 3 = 45 bytes get distinct values, truncated to a byte; for example i = 40 gives 280,
    // stored as 24.
    for (int i = 0; i < w * h * 3; ++i) scratch[i] = static_cast<unsigned char>(i * 7);
    TEX_scratch_array.pixels = scratch.data();
    // The window size sets both the read size and the PNG's size.
    MACIBM_screen().window_width = w;
    MACIBM_screen().window_height = h;
    qtim().m_screenshot_name = "hooked";
    qtim().m_screenshot_requested = 1;
    qtim().capture_frame();
    // A pack alignment of 1 keeps 15-byte rows (5 pixels * 3) from being padded to 16, so the
    // buffer is tightly packed.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{gl_call("PixelStorei", {GL_PACK_ALIGNMENT, 1}), gl_call("ReadPixels")}));
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, "hooked_1.png"));
    img.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> got(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, got.data(), 0, nullptr));
    EXPECT_EQ(img.width, static_cast<png_uint_32>(w));
    EXPECT_EQ(img.height, static_cast<png_uint_32>(h));
    // The file's first row is the buffer's last (the buffer holds rows bottom first).
    for (int row = 0; row < h; ++row)
        EXPECT_EQ(std::memcmp(&got[row * w * 3], &scratch[(h - 1 - row) * w * 3], w * 3), 0) << row;
    TEX_scratch_array = saved_scratch;
    MACIBM_screen() = saved_screen;
    qtim_get_hooks() = saved_capture;
    MACIBM_hooks() = saved_host;
    EXPECT_EQ(chdir(cwd), 0);
}

}  // namespace
