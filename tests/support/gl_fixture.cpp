/*
 * Gives tests a real GL context. SetUp starts video, points the program's GL table at the window
 * system's loader, makes a hidden window, runs the extension probe and routes GL debug messages
 * into test failures. TearDown requires no pending GL error and then undoes the setup in reverse
 * order.
 */
#include "gl_fixture.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <cstdlib>
#include <string>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_gl.h"
#include "core/ui/MACIBM_gl.h"
#include "core/ui/MACIBM_window.h"

namespace kt {

namespace {

void APIENTRY debug_message(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message, const void*) {
    // Only error-type or high-severity messages fail the test; other output is ignored.
    if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH)
        ADD_FAILURE() << "GL debug output: " << message;
}

}  // namespace

void gl_context_test::SetUp() {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    // Set before video starts, so the context made later uses the software renderer; the last
    // argument overwrites any existing value.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    std::string reason;
    ASSERT_TRUE(MACIBM_video_start(&reason)) << reason;
    // Clears any loader a gl_fake left behind and empties the table and caps before the real table
    // is filled.
    OGL_set_proc_loader(nullptr);
    OGL_gl() = OGL_gl_table{};
    OGL_get_caps() = OGL_caps{};
    MACIBM_gl_use_table(&OGL_gl(), OGL_gl_load_core);
    window = MACIBM_create_window(0, 0, width, height, 0, 0, 0, 0, MACIBM_mode_caption, nullptr, "gl test");
    ASSERT_NE(window, nullptr) << MACIBM_last_window_error();
    SDL_HideWindow(window->window);
    OGL_init_extensions(OGL_get_caps());
    OGL_gl_table& gl = OGL_gl();
    ASSERT_NE(gl.DebugMessageCallbackARB, nullptr);
    gl.Enable(GL_DEBUG_OUTPUT);
    // Synchronous output makes the callback run inside the GL call that raised the message, so the
    // failure is reported at that call.
    gl.Enable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    gl.DebugMessageCallbackARB(debug_message, nullptr);
    gl.Viewport(0, 0, width, height);
}

void gl_context_test::TearDown() {
    // Returns early when SetUp skipped or failed before the window existed.
    if (!window) return;
    OGL_gl_table& gl = OGL_gl();
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The callback is removed before the context goes, so no message arrives after the test.
    gl.DebugMessageCallbackARB(nullptr, nullptr);
    OGL_set_context(nullptr);
    MACIBM_destroy_window(window);
    window = nullptr;
    MACIBM_video_stop();
    MACIBM_gl_use_table(nullptr, nullptr);
    OGL_gl() = OGL_gl_table{};
    OGL_get_caps() = OGL_caps{};
}

std::vector<uint8_t> gl_context_test::read_pixels(int x, int y, int w, int h) {
    // Four bytes per pixel for RGBA unsigned bytes, so a 2 by 2 read returns 16 bytes.
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    OGL_gl().ReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

}  // namespace kt
