// Time of tman::load_file for a 1024 x 1024 RGBA PNG on a real GL context (a
// hidden window; Mesa's software renderer under Xvfb on the development machine):
// decode, software mip chain and upload of every level, until the driver is done
// (glFinish). Each round loads the file fresh (the texture is released between
// rounds). Prints the best and the median of the rounds, with mips and without.
// Usage: tman_load_bench [rounds] (default 7). Needs DISPLAY.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_gl.h"
#include "core/TEX/tman.h"
#include "core/ui/MACIBM_gl.h"
#include "core/ui/MACIBM_window.h"

namespace {

void append(png_structp png, png_bytep data, png_size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

// A photo-like RGBA image: smooth gradients with a little noise, alpha never 0.
std::string photo_png(int side) {
    std::vector<unsigned char> px(size_t(side) * side * 4);
    std::mt19937 rng(7);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            unsigned char* p = &px[(size_t(y) * side + x) * 4];
            const double fx = double(x) / side, fy = double(y) / side;
            p[0] = static_cast<unsigned char>(127 + 120 * std::sin(fx * 9 + fy * 3) + (rng() & 7));
            p[1] = static_cast<unsigned char>(127 + 120 * std::cos(fy * 7) + (rng() & 7));
            p[2] = static_cast<unsigned char>(255 * fx * fy + (rng() & 3));
            p[3] = static_cast<unsigned char>(std::max(1.0, std::min(255.0, 400 * std::hypot(fx - 0.5, fy - 0.5))));
        }
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &out, append, nullptr);
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < side; ++y) png_write_row(png, &px[size_t(y) * side * 4]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct times {
    double best = 0, median = 0;
};

times measure(const std::string& path, tman_flags flags, int rounds) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        TEX_obj* o = tman::load_file(3, flags, path, 1);
        OGL_gl().Finish();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (!o || o->gpu_size == 0) {
            std::fprintf(stderr, "the texture did not load\n");
            std::exit(1);
        }
        tman::release(o);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::string reason;
    if (!MACIBM_video_start(&reason)) {
        std::fprintf(stderr, "tman_load_bench: no display: %s\n", reason.c_str());
        return 1;
    }
    MACIBM_gl_use_table(&OGL_gl(), OGL_gl_load_core);
    MACIBM_window* w = MACIBM_create_window(0, 0, 64, 64, 0, 0, 0, 0, MACIBM_mode_caption, nullptr, "tman bench");
    if (!w) {
        std::fprintf(stderr, "tman_load_bench: no window: %s\n", MACIBM_last_window_error());
        return 1;
    }
    OGL_init_extensions(OGL_get_caps());
    OGL_create_context();
    OGL_gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    std::vector<unsigned char> scratch(16);
    TEX_scratch_array = {scratch.data(), 0, 0};

    char folder[] = "/tmp/tman_bench_XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string path = std::string(folder) + "/photo.png";
    const std::string png = photo_png(1024);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(png.data(), 1, png.size(), f) != png.size()) return 1;
    std::fclose(f);

    const char* renderer = reinterpret_cast<const char*>(OGL_gl().GetString(GL_RENDERER));
    std::printf("tman::load_file of a 1024 x 1024 RGBA PNG (%zu bytes), %d rounds, renderer %s\n", png.size(), rounds,
                renderer ? renderer : "?");
    const tman_flags rgba = tman_color_rgba | tman_full_res;
    const times mips = measure(path, rgba | tman_mipmapped, rounds);
    const times plain = measure(path, rgba, rounds);
    std::printf("with mips:    best %.1f ms, median %.1f ms\n", mips.best, mips.median);
    std::printf("without mips: best %.1f ms, median %.1f ms\n", plain.best, plain.median);

    std::remove(path.c_str());
    rmdir(folder);
    MACIBM_destroy_window(w);
    MACIBM_video_stop();
    return 0;
}
