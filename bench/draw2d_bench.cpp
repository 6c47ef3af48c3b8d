// Filled rectangles a frame on a real context (Mesa's software renderer under the
// display in DISPLAY), the same rectangles two ways in one run:
// 1. OGL_fill_rect: the program's immediate mode over its client-memory stream;
// 2. the driver's own compatibility immediate mode (glBegin / glColor / glVertex /
//    glEnd with the fixed-function pipeline), as the yardstick.
// Both draw into the sRGB window with blending on; each frame ends with glFinish.
// Prints rectangles a second of each (best of five alternating runs) and the ratio,
// and checks that both ways drew the same picture. A third run draws ours with the
// legacy program's per-fragment sRGB decode switched off (a wrong picture), which
// tells the immediate path's own cost from the shader's.
// Usage: draw2d_bench [rectangles a frame] [frames] [largest side] (defaults 2000,
// 100 and 48 pixels; sides run from 8 to the largest).
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_shader.h"
#include "core/OGL/OGL_stream.h"
#include "core/OGL/OGL_transform.h"
#include "core/ui/MACIBM_gl.h"
#include "core/ui/MACIBM_window.h"

namespace {

constexpr int W = 800, H = 600;

struct rect {
    OGL_color_index color;
    float x, y, w, h;
};

// The driver's immediate mode, looked up here: the program itself never uses it.
struct compat_gl {
    void(APIENTRY* Begin)(GLenum);
    void(APIENTRY* End)();
    void(APIENTRY* Vertex2f)(GLfloat, GLfloat);
    void(APIENTRY* Color4f)(GLfloat, GLfloat, GLfloat, GLfloat);
    void(APIENTRY* MatrixMode)(GLenum);
    void(APIENTRY* LoadIdentity)();
    void(APIENTRY* Ortho)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble);
};

template <typename F>
void load(F& f, const char* name) {
    f = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
    if (!f) {
        std::fprintf(stderr, "draw2d_bench: the driver has no %s\n", name);
        std::exit(1);
    }
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void draw_ours(const std::vector<rect>& rects) {
    for (const rect& r : rects) OGL_fill_rect(r.color, 1.0f, r.x, r.y, r.w, r.h);
}

// The fixed-function pipeline writes its colour as linear light into the encoding
// window: it is given the table's colours decoded, so both ways show the same bytes.
float decoded[OGL_color_count][3];

float decode(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

void draw_compat(const compat_gl& c, const std::vector<rect>& rects) {
    for (const rect& r : rects) {
        const float* e = decoded[r.color];
        c.Color4f(e[0], e[1], e[2], 1.0f);
        c.Begin(GL_QUADS);
        c.Vertex2f(r.x, r.y);
        c.Vertex2f(r.x, r.y + r.h);
        c.Vertex2f(r.x + r.w, r.y + r.h);
        c.Vertex2f(r.x + r.w, r.y);
        c.End();
    }
}

// Leaves the program's state for the fixed-function pipeline, and back.
void enter_compat(const compat_gl& c, OGL_context* ctx) {
    OGL_gl_table& gl = OGL_gl();
    OGL_unbind_program();
    for (GLuint a : {0u, 1u, 2u, 9u, 10u}) gl.DisableVertexAttribArray(a);
    ctx->attrib_mask = 0;
    ctx->layout_source = nullptr;
    c.MatrixMode(GL_PROJECTION);
    c.LoadIdentity();
    c.Ortho(0, W, 0, H, -1, 1);
    c.MatrixMode(GL_MODELVIEW);
    c.LoadIdentity();
    gl.Enable(GL_BLEND);
    ctx->blend_on = true;
}

void leave_compat() { OGL_gl().EnableVertexAttribArraySlot(0); }

std::vector<uint8_t> frame_pixels() {
    std::vector<uint8_t> px(size_t(W) * H * 4);
    OGL_gl().ReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    const int side = argc > 3 ? std::clamp(std::atoi(argv[3]), 8, 200) : 48;
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    std::string reason;
    if (!MACIBM_video_start(&reason)) {
        std::fprintf(stderr, "draw2d_bench: no display: %s\n", reason.c_str());
        return 1;
    }
    MACIBM_gl_use_table(&OGL_gl(), OGL_gl_load_core);
    MACIBM_window* w = MACIBM_create_window(0, 0, W, H, 0, 0, 0, 0, MACIBM_mode_caption, nullptr, "draw2d bench");
    if (!w) {
        std::fprintf(stderr, "draw2d_bench: no window: %s\n", MACIBM_last_window_error());
        return 1;
    }
    OGL_init_extensions(OGL_get_caps());
    OGL_context* ctx = OGL_create_context();
    OGL_gl_table& gl = OGL_gl();
    // As the program's windows start.
    gl.EnableVertexAttribArray(0);
    gl.Enable(GL_FRAMEBUFFER_SRGB);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    OGL_immediate_stream().init_buffers(131072, 32768);
    compat_gl c{};
    load(c.Begin, "glBegin");
    load(c.End, "glEnd");
    load(c.Vertex2f, "glVertex2f");
    load(c.Color4f, "glColor4f");
    load(c.MatrixMode, "glMatrixMode");
    load(c.LoadIdentity, "glLoadIdentity");
    load(c.Ortho, "glOrtho");

    for (int i = 0; i < OGL_color_count; ++i)
        for (int k = 0; k < 3; ++k) decoded[i][k] = decode(OGL_color_table[i][k]);
    // Widget-sized rectangles in the table's colours, the same every run.
    std::vector<rect> rects;
    uint32_t seed = 12345;
    auto next = [&seed](int m) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % uint32_t(m));
    };
    for (int i = 0; i < n; ++i)
        rects.push_back({33 + next(20), float(next(W - side)), float(next(H - side)), float(8 + next(side - 7)),
                         float(8 + next(side - 7))});

    std::printf("renderer: %s; %d rectangles a frame, %d frames a run\n", OGL_get_caps().renderer, n, frames);
    auto run = [&](bool ours) {
        if (ours) {
            OGL_viewport(0, 0, W, H);
            OGL_ortho(0, W, 0, H, -1, 1);
            OGL_load_identity();
        } else {
            enter_compat(c, ctx);
        }
        const auto t0 = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f) {
            gl.ClearColor(0, 0, 0, 1);
            gl.Clear(GL_COLOR_BUFFER_BIT);
            if (ours)
                draw_ours(rects);
            else
                draw_compat(c, rects);
            gl.Finish();
        }
        const double s = seconds_since(t0);
        if (!ours) leave_compat();
        return double(n) * frames / s;
    };
    // Ours once more with the legacy program's sRGB decode switched off (the picture
    // is then wrong): what the immediate path costs without the per-fragment decode.
    bool (*const gamma)() = OGL_gamma_wanted;
    auto run_undecoded = [&] {
        OGL_gamma_wanted = [] { return false; };
        const double r = run(true);
        OGL_gamma_wanted = gamma;
        return r;
    };
    run(true), run(false), run_undecoded();  // warm up: programs built, driver caches filled
    double best_ours = 0, best_compat = 0, best_undecoded = 0;
    for (int i = 0; i < 5; ++i) {
        best_ours = std::max(best_ours, run(true));
        best_compat = std::max(best_compat, run(false));
        best_undecoded = std::max(best_undecoded, run_undecoded());
    }
    // The two ways must draw the same picture.
    run(true);
    const std::vector<uint8_t> a = frame_pixels();
    run(false);
    const std::vector<uint8_t> b = frame_pixels();
    int differ = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3 && std::abs(int(a[i]) - int(b[i])) > 1) ++differ;

    std::printf("OGL_fill_rect:                      %10.0f rectangles/s\n", best_ours);
    std::printf("glBegin/glEnd (driver):             %10.0f rectangles/s\n", best_compat);
    std::printf("OGL_fill_rect without sRGB decode:  %10.0f rectangles/s\n", best_undecoded);
    const bool met = best_ours / best_compat >= 0.8;
    std::printf("ratio ours / driver's: %.2f (goal: at least 0.8: %s); frames %s\n", best_ours / best_compat,
                met ? "met" : "missed", differ == 0 ? "agree" : "DIFFER");
    std::printf("ratio without the shader's sRGB decode: %.2f\n", best_undecoded / best_compat);
    OGL_unbind_program();
    OGL_destroy_legacy_family();
    delete ctx->matrix_block;
    OGL_destroy_context();
    OGL_set_context(nullptr);
    MACIBM_destroy_window(w);
    MACIBM_video_stop();
    return differ == 0 && met ? 0 : 1;
}
