// A screenshot of the program's own main window on Mesa's software renderer: known
// rectangles drawn, the screenshot requested, the capture step run, and the PNG
// read back. Skipped without DISPLAY.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_host.h"
#include "core/TEX/TEX_obj.h"
#include "core/ui/MACIBM_gl.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_threads.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/ktim.h"
#include "core/ui/qtim.h"
#include "core/ui/window_layout.h"
#include "core/ui/window_mgr.h"
#include "test_util.h"

namespace {

// A half-open pixel rectangle in window coordinates with its origin at the lower left, as
// glScissor takes it, plus its 8-bit colour; contains accepts x through x + w - 1.
struct rect {
    int x, y, w, h;
    unsigned char rgb[3];
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

class ScreenshotGl : public ::testing::Test {
protected:
    void SetUp() override {
        const char* d = std::getenv("DISPLAY");
        if (!d || !*d) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
        // This is set before the video start, so the context is created on Mesa's software
        // renderer.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        saved_cwd = cwd;
        // The screenshot name is relative, so after this change the PNG lands in the temporary
        // directory.
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        // Each global the test changes is copied here and written back in TearDown.
        saved_hooks = MACIBM_hooks();
        saved_worker = MACIBM_get_worker_gl_hooks();
        saved_capture = qtim_get_hooks();
        saved_screen = MACIBM_screen();
        saved_scratch = TEX_scratch_array;
        std::string reason;
        // started becomes true only after a successful start, so TearDown never tears down video
        // that did not come up.
        ASSERT_TRUE(MACIBM_video_start(&reason)) << reason;
        started = true;
        OGL_install_host_hooks();
        // The fixture owns the scratch memory; TearDown restores the old record before this vector
        // member is destroyed.
        TEX_scratch_array.pixels = scratch.data();
        MACIBM_screen().ui_scale = 1.0f;
        WMG_create_windows_from_layout();
        ASSERT_EQ(WMG_window_count(), 1);
        MACIBM_dispatch_messages();
    }
    void TearDown() override {
        if (started) {
            while (WMG_window_count() > 0) delete WMG_window_at(WMG_window_count() - 1);
            OGL_destroy_context();
            // The record is freed: the next test of this process must not find it.
            OGL_set_context(nullptr);
            MACIBM_video_stop();
        }
        MACIBM_gl_use_table(nullptr, nullptr);
        OGL_gl() = OGL_gl_table{};
        OGL_get_caps() = OGL_caps{};
        MACIBM_hooks() = saved_hooks;
        MACIBM_get_worker_gl_hooks() = saved_worker;
        qtim_get_hooks() = saved_capture;
        MACIBM_screen() = saved_screen;
        TEX_scratch_array = saved_scratch;
        // The request is cleared so a later test in this process does not capture a picture.
        qtim().m_screenshot_requested = 0;
        if (!saved_cwd.empty()) {
            EXPECT_EQ(chdir(saved_cwd.c_str()), 0);
        }
    }

    kt::temp_dir dir;
    std::string saved_cwd;
    bool started = false;
    MACIBM_host_hooks saved_hooks;
    MACIBM_worker_gl_hooks saved_worker;
    qtim_hooks saved_capture;
    MACIBM_screen_record saved_screen;
    TEX_scratch saved_scratch;
    std::vector<unsigned char> scratch = std::vector<unsigned char>(qtim_scratch_bytes);
};

TEST_F(ScreenshotGl, ThePngHoldsTheRectanglesDrawn) {
    const int w = MACIBM_screen().window_width, h = MACIBM_screen().window_height;
    // The shapes reach x = 100 + 123 = 223 and y = 90 + 200 = 290, so a window over 300 pixels
    // holds them all.
    ASSERT_GT(w, 300);
    ASSERT_GT(h, 300);
    OGL_gl_table& gl = OGL_gl();
    MACIBM_set_screen_mode(0);
    GLint viewport[4] = {};
    gl.GetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], w);
    EXPECT_EQ(viewport[3], h);

    // Bytes straight into the framebuffer: no sRGB encoding on the way.
    gl.Disable(GL_FRAMEBUFFER_SRGB);
    const rect background{0, 0, w, h, {10, 20, 30}};
    // Later entries are drawn over earlier ones, and the lookup below also keeps the last
    // rectangle that contains a pixel, so both follow the same order.
    const rect shapes[] = {
        {0, 0, 40, 30, {200, 40, 60}},           // the lower-left corner: the file's last rows
        {w - 25, h - 15, 25, 15, {30, 180, 90}},  // the upper-right corner: the file's first rows
        {100, 50, 123, 77, {255, 255, 255}},
        {150, 90, 60, 200, {1, 2, 254}},          // over the white one
    };
    // Each byte becomes byte / 255 as a float, and the clear turns it back into 8 bits; the
    // comparison below allows for rounding by 1.
    gl.ClearColor(background.rgb[0] / 255.0f, background.rgb[1] / 255.0f, background.rgb[2] / 255.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Enable(GL_SCISSOR_TEST);
    for (const rect& r : shapes) {
        // The scissor box limits each clear to its own rectangle.
        gl.Scissor(r.x, r.y, r.w, r.h);
        gl.ClearColor(r.rgb[0] / 255.0f, r.rgb[1] / 255.0f, r.rgb[2] / 255.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
    }
    gl.Disable(GL_SCISSOR_TEST);
    // sRGB encoding is turned back on for the program's own capture path.
    gl.Enable(GL_FRAMEBUFFER_SRGB);

    qtim().m_screenshot_name = "shots/window";
    qtim().m_screenshot_requested = 1;
    const double waited = ktim().swap_wait_seconds;
    // Three frames are run for one request; the cleared flag and the missing _2 file check that
    // only one picture was written.
    for (int frame = 0; frame < 3; ++frame) MACIBM_hooks().capture_frame();
    EXPECT_GT(ktim().swap_wait_seconds, waited) << "the swaps' time is added to the clock";
    EXPECT_EQ(qtim().m_screenshot_requested, 0);

    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, "shots/window_1.png"));
    // libpng is asked for packed 8-bit RGB, so each pixel is 3 bytes and PNG_IMAGE_SIZE gives
    // width * height * 3.
    img.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> got(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, got.data(), 0, nullptr));
    ASSERT_EQ(img.width, static_cast<png_uint_32>(w));
    ASSERT_EQ(img.height, static_cast<png_uint_32>(h));
    int wrong = 0;
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) {
            const rect* want = &background;
            for (const rect& r : shapes)
                if (r.contains(px, py)) want = &r;
            // The file's rows run from the top of the window down.
            const unsigned char* p = &got[(static_cast<size_t>(h - 1 - py) * w + px) * 3];
            for (int c = 0; c < 3; ++c)
                if (std::abs(p[c] - want->rgb[c]) > 1 && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << px << "," << py << " channel " << c << " is " << int(p[c])
                                  << ", want " << int(want->rgb[c]);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(kt::file_exists(dir / "shots/window_2.png")) << "one request, one picture";
}

}  // namespace
