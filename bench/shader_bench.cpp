// Two measurements of the program layer on a real context (Mesa's software
// renderer under the display in DISPLAY):
// 1. every variant of "legacy.glsl" built from source (compile and link of both
//    stages), one after the other: the time of each and their median;
// 2. OGL_set_state with unchanged arguments, which sends no GL call: calls a second.
// Usage: shader_bench [million calls] (default 20).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_shader.h"
#include "core/ui/MACIBM_gl.h"
#include "core/ui/MACIBM_window.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    const long millions = argc > 1 ? std::atol(argv[1]) : 20;
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // Every build really compiles: the driver's own on-disk cache would answer repeats.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    std::string reason;
    if (!MACIBM_video_start(&reason)) {
        std::fprintf(stderr, "shader_bench: no display: %s\n", reason.c_str());
        return 1;
    }
    MACIBM_gl_use_table(&OGL_gl(), OGL_gl_load_core);
    MACIBM_window* w = MACIBM_create_window(0, 0, 64, 64, 0, 0, 0, 0, MACIBM_mode_caption, nullptr, "shader bench");
    if (!w) {
        std::fprintf(stderr, "shader_bench: no window: %s\n", MACIBM_last_window_error());
        return 1;
    }
    OGL_init_extensions(OGL_get_caps());
    OGL_context* ctx = OGL_create_context();

    std::printf("renderer: %s, GLSL %d\n", OGL_get_caps().renderer, OGL_get_caps().glsl_version);
    OGL_program_family& f = OGL_legacy_family();
    std::vector<double> ms;
    for (uint64_t key = 0; key < OGL_legacy_variant_count; ++key) {
        const auto t0 = std::chrono::steady_clock::now();
        f.select(key);
        ms.push_back(seconds_since(t0) * 1000.0);
        std::printf("variant %3llu: %7.2f ms\n", static_cast<unsigned long long>(key), ms.back());
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const double median = (sorted[71] + sorted[72]) / 2.0;
    const bool built_in_time = median <= 25;
    std::printf("legacy variants built: %zu, median %.2f ms, slowest %.2f ms (goal: median at most 25 ms: %s)\n",
                ms.size(), median, sorted.back(), built_in_time ? "met" : "missed");

    OGL_set_state(1, 1, 1, 1, 1, 1);
    const long n = millions * 1000000L;
    const auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i) OGL_set_state(1, 1, 1, 1, 1, 1);
    const double s = seconds_since(t0);
    const bool fast_enough = n / s / 1e6 >= 10;
    std::printf("OGL_set_state unchanged: %.1f million calls/s (goal: at least 10: %s)\n", n / s / 1e6,
                fast_enough ? "met" : "missed");

    OGL_unbind_program();
    OGL_destroy_legacy_family();
    delete ctx->matrix_block;
    OGL_destroy_context();
    OGL_set_context(nullptr);
    MACIBM_destroy_window(w);
    MACIBM_video_stop();
    return built_in_time && fast_enough ? 0 : 1;
}
