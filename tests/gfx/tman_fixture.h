#pragma once
// What the texture-manager tests share: image files written into a temporary
// folder, the log captured into a file, and the manager emptied around each test.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_extensions.h"
#include "core/TEX/TEX_delete_queue.h"
#include "core/TEX/tman.h"
#include "core/ui/reno.h"
#include "core/utils/log.h"
#include "test_util.h"
#include "tests/tex/tex_fixture.h"

namespace tmantest {

using textest::bytes;

// Texel (x, y) of the test pattern, y counted from the top row of the file.
inline unsigned char pattern(int x, int y, int c) { return static_cast<unsigned char>((x * 7 + y * 13 + c * 61) & 0xFF); }

// A PNG of the pattern with 3 or 4 channels; alpha, when present, is never 0.
inline std::string pattern_png(int w, int h, int channels) {
    textest::png_recipe s;
    s.width = w;
    s.height = h;
    s.color_type = channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) s.rows.push_back(c == 3 ? static_cast<unsigned char>(pattern(x, y, c) | 1) : pattern(x, y, c));
    return textest::png(s);
}

// A PNG whose 4 x 4 blocks are each one colour: the block's colour.
inline unsigned char block_value(int bx, int by, int c) { return static_cast<unsigned char>((bx * 37 + by * 11 + c * 90) & 0xFF); }
inline std::string block_png(int side) {
    textest::png_recipe s;
    s.width = s.height = side;
    s.color_type = PNG_COLOR_TYPE_RGB;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            for (int c = 0; c < 3; ++c) s.rows.push_back(block_value(x / 4, (side - 1 - y) / 4, c));
    return textest::png(s);
}

// Everything the log stream receives while it lives.
class log_capture {
public:
    log_capture() { log_stream().open(dir / "log.txt", std::ios_base::out | std::ios_base::trunc); }
    ~log_capture() { log_stream().close(); }
    std::string text() {
        log_stream().flush();
        return kt::read_file(dir / "log.txt");
    }

private:
    kt::temp_dir dir;
};

// The manager empty, a context record current, the driver's limits in the
// capability record, the texture-resolution setting as start-up leaves it.
class manager_state {
public:
    manager_state() {
        tman::reset_for_test();
        OGL_init_context(ctx.get());
        OGL_set_context(ctx.get());
        OGL_get_caps().max_texture_size = 16384;
        OGL_get_caps().sub_texture = 1;
        saved_resolution = reno().texture_resolution;
        saved_compress = reno().compress_textures;
        reno().texture_resolution = 5;
        reno().compress_textures = 0;
        TEX_scratch_array = {scratch.data(), 0, 0};
    }
    ~manager_state() {
        tman::reset_for_test();
        tman::aa_line_texture_hook = nullptr;
        OGL_free_context_streams(ctx.get());
        OGL_set_context(nullptr);
        reno().texture_resolution = saved_resolution;
        reno().compress_textures = saved_compress;
        TEX_scratch_array = {};
        TEX_delete_queue::destroy(TEX_get_delete_queue());
        TEX_set_delete_queue(nullptr);
    }
    manager_state(const manager_state&) = delete;
    manager_state& operator=(const manager_state&) = delete;

    std::unique_ptr<OGL_context> ctx = std::make_unique<OGL_context>();
    std::vector<unsigned char> scratch = std::vector<unsigned char>(1 << 16);
    int saved_resolution = 0, saved_compress = 0;
};

}  // namespace tmantest
