// Textures on a real context (Mesa's software renderer): what the manager uploads
// reads back texel for texel, the generated palette gives its eight colours, a
// same-size reload replaces the content under the same name, and a build on a
// second thread with a shared context swaps in a fresh name.
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/OGL/OGL_gl.h"
#include "core/TEX/TEX_delete_queue.h"
#include "core/TEX/tman.h"
#include "core/ui/MACIBM_threads.h"
#include "core/ui/MACIBM_window.h"
#include "gl_fixture.h"
#include "tman_fixture.h"

namespace {

using tmantest::bytes;

// The fixture runs each test on the real context and puts a fresh delete queue, an emptied manager
// and a temporary folder around it. The state member is built before SetUp and destroyed after
// TearDown, and its destructor destroys the queue installed here.
class TexGl : public kt::gl_context_test {
protected:
    void SetUp() override {
        kt::gl_context_test::SetUp();
        // With the base fixture skipped or failed there is no current context, so every GL call
        // below would have nothing to act on.
        if (IsSkipped() || HasFatalFailure()) return;
        // As the program's windows set it: rows of any width are tightly packed.
        OGL_gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Packing at 1 lets GetTexImage write exactly w·h·channels bytes, which is the size
        // read_texture allocates; a 4-byte pack alignment could write past the buffer.
        OGL_gl().PixelStorei(GL_PACK_ALIGNMENT, 1);
        // The manager hands deleted names to this queue. manager_state's destructor destroys
        // whatever queue is current at that time.
        TEX_set_delete_queue(TEX_delete_queue::create());
    }
    void TearDown() override {
        // The manager's GL names must be deleted while the test context still exists, so this runs
        // before the base TearDown releases the context; with no window there is no context to
        // delete them in.
        if (window) tman::reset_for_test();  // while the context is current
        kt::gl_context_test::TearDown();
    }
    // Level 0 of a 2D texture as GL holds it.
    static bytes read_texture(uint32_t name, GLenum format, int w, int h, int channels) {
        // Binding through the manager keeps its binding cache in step with GL. GetTexImage reads
        // whatever is bound to GL_TEXTURE_2D on the active unit.
        TEX_bind_texture(GL_TEXTURE_2D, name, 0);
        // The size_t cast keeps w·h·channels from overflowing int for large textures.
        bytes out(size_t(w) * h * channels);
        OGL_gl().GetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
    std::string file(const std::string& name, const std::string& bytes_of_file) {
        // The file is written under the fixture's temporary folder, and the full path is returned
        // for the loaders.
        kt::write_file(dir / name, bytes_of_file);
        return dir / name;
    }

    tmantest::manager_state state;
    kt::temp_dir dir;
};

// Without tman_keep_size, the 300x200 image is placed in a 512x256 texture, the next powers of
// two. With the flag, or when the sides are already powers of two as in 16x8, the texture keeps
// the image's size.
TEST_F(TexGl, UploadedPngsReadBackTexelForTexel) {
    struct row {
        int w, h, channels;
        tman_flags flags;
        int tex_w, tex_h;  // as uploaded: the image bottom-left, zeros around it
    } rows[] = {
        {16, 8, 4, tman_color_rgba, 16, 8},
        {300, 200, 3, tman_color_rgb, 512, 256},
        {300, 200, 3, tman_color_rgb | tman_keep_size, 300, 200},
        {5, 3, 4, tman_color_rgba | tman_keep_size, 5, 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " flags " << r.flags);
        const std::string path = file("p" + std::to_string(r.w) + "_" + std::to_string(r.flags) + ".png",
                                      tmantest::pattern_png(r.w, r.h, r.channels));
        TEX_obj* o = tman::load_file(tman_kind::warn, r.flags | tman_full_res | tman_quiet_npot, path, 1);
        ASSERT_TRUE(o->loaded.load());
        ASSERT_GT(o->gpu_size, 0);
        // width and height report the texture's size as uploaded, not the image's.
        EXPECT_EQ(tman::width(o->id), static_cast<float>(r.tex_w));
        EXPECT_EQ(tman::height(o->id), static_cast<float>(r.tex_h));
        const GLenum format = r.channels == 4 ? GL_RGBA : GL_RGB;
        const bytes got = read_texture(o->gl_name.load(), format, r.tex_w, r.tex_h, r.channels);
        for (int y = 0; y < r.tex_h; ++y)
            for (int x = 0; x < r.tex_w; ++x)
                for (int c = 0; c < r.channels; ++c) {
                    unsigned char expected = 0;
                    if (x < r.w && y < r.h) {
                        // GL row y is counted from the bottom, while the file's rows start at the
                        // top, so texture row y holds file row h−1−y. For the 16x8 case, GL row 0
                        // holds file row 7.
                        expected = tmantest::pattern(x, r.h - 1 - y, c);
                        // pattern_png sets the low bit of every alpha byte so alpha is never zero;
                        // the expected value must match that.
                        if (c == 3) expected |= 1;
                    }
                    // The readback is tightly packed, and texels outside the w×h image must be
                    // zero.
                    ASSERT_EQ(got[(size_t(y) * r.tex_w + x) * r.channels + c], expected) << x << "," << y << " channel " << c;
                }
    }
}

TEST_F(TexGl, ThePaletteGivesItsEightColours) {
    TEX_obj* o =
        tman::load_file(tman_kind::warn, tman_color_rgb | tman_full_res | tman_nearest, "RESOURCE:palette.png", 1);
    ASSERT_EQ(tman::width(o->id), 64.0f);
    ASSERT_EQ(tman::height(o->id), 128.0f);
    const bytes got = read_texture(o->gl_name.load(), GL_RGB, 64, 128, 3);
    const bytes colours[8] = {{22, 120, 181}, {255, 177, 36}, {43, 29, 4},  {255, 255, 255},
                              {113, 120, 128}, {215, 138, 1}, {255, 177, 36}, {255, 255, 255}};
    // Strip j of the sheet, counted from the bottom, sampled in its middle row.
    for (int j = 0; j < 8; ++j) {
        // Strip j spans rows 16j to 16j+15, and row 8+16j lies in its middle. For j = 2 the texel
        // is at row 40, column 62, which is byte offset (40·64+62)·3 = 7866.
        const unsigned char* t = &got[(size_t(8 + j * 16) * 64 + 62) * 3];
        EXPECT_EQ(bytes(t, t + 3), colours[j]) << "colour " << j;
    }
}

TEST_F(TexGl, ASameSizeReloadReplacesTheContentUnderTheSameName) {
    const std::string a = file("a.png", tmantest::pattern_png(8, 8, 4));
    textest::png_recipe flat;
    flat.width = flat.height = 8;
    flat.color_type = PNG_COLOR_TYPE_RGBA;
    // All 256 bytes of the 8x8 RGBA image are 200, so any texel left from a.png would show up in
    // the comparison.
    flat.rows.assign(8 * 8 * 4, 200);
    const std::string b = file("b.png", textest::png(flat));
    ASSERT_EQ(tman::load_file_at(tman_kind::warn, 40, tman_color_rgba | tman_full_res, a, 1), 40);
    const uint32_t name = tman::get(40)->gl_name.load();
    // Both files are 8x8, so the second load at the same fixed id keeps the object and its GL
    // name.
    ASSERT_EQ(tman::load_file_at(tman_kind::warn, 40, tman_color_rgba | tman_full_res, b, 1), 40);
    EXPECT_EQ(tman::get(40)->gl_name.load(), name);
    // Reading through the old name returns b's content, so the upload went into the same texture.
    EXPECT_EQ(read_texture(name, GL_RGBA, 8, 8, 4), bytes(8 * 8 * 4, 200));
}

TEST_F(TexGl, ABuildOnASharedContextThreadSwapsInAFreshName) {
    const std::string a = file("a.png", tmantest::pattern_png(8, 8, 4));
    textest::png_recipe flat;
    flat.width = flat.height = 8;
    flat.color_type = PNG_COLOR_TYPE_RGBA;
    flat.rows.assign(8 * 8 * 4, 90);
    const std::string b = file("b.png", textest::png(flat));
    // Fixed id 41 holds a.png's 8x8 pattern; its name is saved so the worker's build can be
    // compared against it.
    ASSERT_EQ(tman::load_file_at(tman_kind::warn, 41, tman_color_rgba | tman_full_res, a, 1), 41);
    TEX_obj* o = tman::get(41);
    const uint32_t old_name = o->gl_name.load();

    // The worker's context shares the main window's names (SDL_GL_SHARE_WITH_CURRENT_CONTEXT).
    MACIBM_window* worker_window = MACIBM_create_window(0, 0, 16, 16, 0, 0, 0, 0, MACIBM_mode_caption, window, "worker");
    ASSERT_NE(worker_window, nullptr) << MACIBM_last_window_error();
    // The window is only needed for its context, so it is hidden.
    SDL_HideWindow(worker_window->window);
    // The main thread works in the main window's context again before the worker takes the other
    // one.
    MACIBM_make_current(window);
    // Marking this thread as the main thread makes a name freed on another thread go to the delete
    // queue rather than be deleted there.
    MACIBM_main_thread_init();
    // The object now points at b.png, so the worker's build uploads the flat 90 image.
    o->set_path(b, tman_kind::warn);
    GLenum worker_error = GL_NO_ERROR;
    std::thread worker([&] {
        // A context can be current on only one thread at a time, so the worker makes the hidden
        // window's context current on its own thread.
        SDL_GL_MakeCurrent(worker_window->window, worker_window->gl_context);
        OGL_context record;
        // The worker has its own context record, set current before build and freed after it, so
        // that it does not share the main thread's record.
        OGL_init_context(&record);
        OGL_set_context(&record);
        o->build();
        // GL errors belong to the context that raised them, so they are read on the worker before
        // its context is released.
        worker_error = OGL_gl().GetError();
        OGL_set_context(nullptr);
        OGL_free_context_streams(&record);
        // The context is released on the worker before join, so no thread is left holding it.
        SDL_GL_MakeCurrent(worker_window->window, nullptr);
    });
    worker.join();
    EXPECT_EQ(worker_error, static_cast<GLenum>(GL_NO_ERROR));
    const uint32_t fresh = o->gl_name.load();
    // A build on the worker makes a new texture and swaps its name in, rather than uploading into
    // the name the main thread may be using.
    EXPECT_NE(fresh, old_name);
    EXPECT_EQ(read_texture(fresh, GL_RGBA, 8, 8, 4), bytes(8 * 8 * 4, 90)) << "the worker's upload, seen here";

    // glIsTexture is fetched straight from SDL, so the check goes around the program's GL table.
    auto is_texture = reinterpret_cast<GLboolean(APIENTRY*)(GLuint)>(SDL_GL_GetProcAddress("glIsTexture"));
    ASSERT_NE(is_texture, nullptr);
    // The worker's swap queued the old name instead of deleting it, so it is still a texture until
    // the main thread drains the queue.
    EXPECT_TRUE(is_texture(old_name)) << "the old name waits for the main thread";
    TEX_flush_deferred_deletes();
    EXPECT_FALSE(is_texture(old_name));
    EXPECT_TRUE(is_texture(fresh));
    // The worker pool is shut down before the worker window is destroyed.
    MACIBM_stop_worker_pool();
    MACIBM_destroy_window(worker_window);
    // The main window is made current again for TearDown's reset, which needs it.
    MACIBM_make_current(window);
}

}  // namespace
