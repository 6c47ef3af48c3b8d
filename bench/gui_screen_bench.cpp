// One frame of the toolkit over a busy screen on a real context (Mesa's software
// renderer under the display in DISPLAY), 800 x 600: a column of rows of packers
// with nine-slice backgrounds, each packer holding two text widgets that draw styled
// text, about 500 widgets in all. Every frame the controller changes the text of a
// tenth of the labels (so their minimum sizes and the layout above them are redone),
// then the frame runs the update and layout pass, draws the tree through the draw
// list and waits for the driver (glFinish).
// Prints milliseconds a frame (best of five runs) for the whole frame and its parts,
// and checks that the frame drew text and backgrounds. Goal: at most 10 ms a frame.
// Usage: gui_screen_bench [frames a run] [rows] [packers a row] (defaults 200, 20, 8).
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_png.h"
#include "core/GUI/gui_draw.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_layout.h"
#include "core/GUI/gui_text_styles.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_shader.h"
#include "core/OGL/OGL_stream.h"
#include "core/OGL/OGL_transform.h"
#include "core/TEX/TEX_delete_queue.h"
#include "core/TEX/tman.h"
#include "core/files/FILE_resources.h"
#include "core/ui/MACIBM_gl.h"
#include "core/ui/MACIBM_window.h"

namespace {

constexpr int W = 800, H = 600;

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Styled text at its widget's bottom-left, measured by its font, cut to its width.
class label : public gui_widget {
public:
    label(gui_widget* parent, int style, std::string text) : gui_widget(parent, 0), m_text(std::move(text)) {
        gui_get_text_style(style, &m_style);
    }
    void set_text(std::string text) {
        m_text = std::move(text);
        gui_invalidate(this, gui_dirty_min_width | gui_dirty_min_height);
    }
    void min_width(int& out) override {
        OGL_font* f = m_style.get_font();
        out = f ? static_cast<int>(f->measure(m_text.data(), m_text.data() + m_text.size())) : 0;
    }
    void min_height_for_width(int, int& out) override {
        OGL_font* f = m_style.get_font();
        out = f ? static_cast<int>(f->line_height()) : 0;
    }
    void draw(OGL_draw_list&, const gui_rect& b, const gui_rect&) override {
        gui_draw_styled_text_fitted(m_style, static_cast<float>(b.left), static_cast<float>(b.bottom) + 3.0f, m_text,
                                    0.0f, static_cast<float>(b.right - b.left), 0, gui_effective_visibility(this));
    }

    gui_text_style m_style;
    std::string m_text;
};

class screen_controller : public gui_widget_controller {
public:
    screen_controller() : gui_widget_controller("bench screen") {}
    void update() override {
        // A tenth of the values change each frame, in turn.
        ++m_frame;
        for (size_t i = m_frame % 10; i < m_values.size(); i += 10)
            m_values[i]->set_text(std::to_string((m_frame * 7919 + i * 104729) % 100000) + " KB/s");
    }
    std::vector<label*> m_values;
    size_t m_frame = 0;
};

// The screen: a filled column of filled rows of packers, each packer a nine-slice
// panel holding a value on its right and a caption beside it.
int build_screen(screen_controller& c, int rows, int per_row) {
    auto* column = new gui_row_col(nullptr, 1, 1, gui_align_fill, gui_align_fill, "bench column");
    int widgets = 1;
    column->m_next_weight = 1.0f;
    for (int r = 0; r < rows; ++r) {
        auto* row = new gui_row_col(column, 0, 1, gui_align_fill, gui_align_fill, "bench row");
        row->m_next_weight = 1.0f;
        row->m_spacing = 2;
        ++widgets;
        for (int p = 0; p < per_row; ++p) {
            auto* panel = new gui_packer("bench_panel.png", 2, row, "bench panel");
            panel->m_h_spacing = panel->m_v_spacing = 2;
            // The value takes its width off the right; the caption fills the rest.
            panel->m_next_side = gui_side_right;
            c.m_values.push_back(new label(panel, 1, "0 KB/s"));
            panel->m_next_side = gui_side_fill;
            new label(panel, 3, "Server " + std::to_string(r * per_row + p + 1));
            widgets += 3;
        }
    }
    c.set_root_widget(column);
    return widgets;
}

struct parts {
    double frame = 0, layout = 0, draw = 0, finish = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int rows = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 200) : 20;
    const int per_row = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 50) : 8;
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    std::string reason;
    if (!MACIBM_video_start(&reason)) {
        std::fprintf(stderr, "gui_screen_bench: no display: %s\n", reason.c_str());
        return 1;
    }
    MACIBM_gl_use_table(&OGL_gl(), OGL_gl_load_core);
    MACIBM_window* w = MACIBM_create_window(0, 0, W, H, 0, 0, 0, 0, MACIBM_mode_caption, nullptr, "gui screen bench");
    if (!w) {
        std::fprintf(stderr, "gui_screen_bench: no window: %s\n", MACIBM_last_window_error());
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
    OGL_main_draw_list().init_buffers(1048576, 16384);
    TEX_set_delete_queue(TEX_delete_queue::create());
    TEX_host_tman_init();
    OGL_main_draw_list().context = ctx;

    // The panel image, made here: the built-in images are not needed.
    FILE_test_resource panel("bench_panel.png", bench_photo_png(24, 7, 255));
    int widgets = 0;
    {
        screen_controller screen;
        widgets = build_screen(screen, rows, per_row);
        gui_set_root_controller(&screen, 0);
        const gui_rect window{0, 0, W, H};
        parts last;
        auto frame = [&](parts& t) {
            const auto t0 = std::chrono::steady_clock::now();
            gui_do_frame(window);
            const double layout = ms_since(t0);
            OGL_viewport(0, 0, W, H);
            OGL_ortho(0, W, 0, H, -1, 1);
            OGL_load_identity();
            gl.ClearColor(0, 0, 0, 1);
            gl.Clear(GL_COLOR_BUFFER_BIT);
            const auto t1 = std::chrono::steady_clock::now();
            gui_draw_frame(window, window);
            gui_end_frame();
            const double draw = ms_since(t1);
            const auto t2 = std::chrono::steady_clock::now();
            gl.Finish();
            t.finish += ms_since(t2);
            t.layout += layout;
            t.draw += draw;
            t.frame += ms_since(t0);
        };
        parts warm;
        for (int i = 0; i < 20; ++i) frame(warm);  // programs built, glyphs cached
        parts best{1e30, 0, 0, 0};
        for (int run = 0; run < 5; ++run) {
            parts t;
            for (int f = 0; f < frames; ++f) frame(t);
            if (t.frame < best.frame) best = t;
        }

        // The last frame must show panels and text: pixels of many colours.
        std::vector<uint8_t> px(size_t(W) * H * 4);
        gl.ReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        size_t lit = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            if (px[i] || px[i + 1] || px[i + 2]) ++lit;
        const bool drawn = lit > size_t(W) * H / 2;

        std::printf("renderer: %s; %d widgets (%d rows of %d panels), %d x %d, %d frames a run\n",
                    OGL_get_caps().renderer, widgets, rows, per_row, W, H, frames);
        std::printf("update + layout:    %7.3f ms a frame\n", best.layout / frames);
        std::printf("draw + end frame:   %7.3f ms a frame\n", best.draw / frames);
        std::printf("glFinish:           %7.3f ms a frame\n", best.finish / frames);
        std::printf("whole frame: %.3f ms (goal: at most 10 ms); picture %s\n", best.frame / frames,
                    drawn ? "drawn" : "EMPTY");
        gui_set_root_controller(nullptr, 1);
        gui_end_frame();
        if (!drawn) return 1;
    }
    OGL_unbind_program();
    OGL_destroy_legacy_family();
    OGL_destroy_font_family();
    delete ctx->matrix_block;
    OGL_destroy_context();
    OGL_set_context(nullptr);
    MACIBM_destroy_window(w);
    MACIBM_video_stop();
    return 0;
}
