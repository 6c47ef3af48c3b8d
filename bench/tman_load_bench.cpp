// Time of tman::load_file for a 1024 x 1024 RGBA PNG on a real GL context (a
// hidden window; Mesa's software renderer under Xvfb on the development machine):
// decode, software mip chain and upload of every level, until the driver is done
// (glFinish). Each round loads the file fresh (the texture is released between
// rounds). Prints the best and the median of the rounds, with mips and without.
// Usage: tman_load_bench [rounds] (default 7). Needs DISPLAY.
#include <png.h>
#include <unistd.h>

#include "bench_png.h"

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



struct times {
    double best = 0, median = 0;
};

times measure(const std::string& path, tman_flags flags, int rounds) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        TEX_obj* o = tman::load_file(tman_kind::warn, flags, path, 1);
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
    const std::string png = bench_photo_png(1024, 7, 1.0);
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
