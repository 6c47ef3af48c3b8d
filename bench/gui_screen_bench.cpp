// One frame of the toolkit over a busy screen on a real context (Mesa's software
// renderer under the display in DISPLAY), 800 x 600: a column of rows of packers
// with nine-slice backgrounds, each packer holding two text widgets that draw styled
// text, about 500 widgets in all. Every frame the controller changes the text of a
// tenth of the labels (so their minimum sizes and the layout above them are redone),
// then the frame runs the update and layout pass, draws the tree through the draw
// list and waits for the driver (glFinish).
// Prints milliseconds a frame (best of five runs) for the whole frame and its parts,
// and checks that the frame drew text and backgrounds. Goal: at most 10 ms a frame.
// Then the same screen becomes a window on the desktop and a 320 x 200 modal dialog
// (a nine-slice panel with a few labels) keeps fading in over it by dissolving, so
// every frame draws the dialog into a pooled frame buffer and blends it over the
// dimmed screen. Prints the frame with and without the dialog and the difference,
// and checks that the dialog reached the picture. Goal: at most 4 ms more a frame.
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
#include "core/GUI/gui_desktop.h"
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
#include "core/OGL/OGL_render_target.h"
#include "core/OGL/OGL_shader.h"
#include "core/OGL/OGL_stream.h"
#include "core/OGL/OGL_transform.h"
#include "core/TEX/TEX_delete_queue.h"
#include "core/TEX/tman.h"
#include "core/files/FILE_resources.h"
#include "core/ui/MACIBM_gl.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/ktim.h"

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

// The dialog: a nine-slice panel with a title and a few lines stacked from its top,
// its lower part left as bare background.
gui_widget_controller* build_dialog(const gui_rect& r, int& widgets) {
    auto* c = new gui_widget_controller("bench dialog");
    auto* panel = new gui_packer("bench_dialog.png", 2, nullptr, "bench dialog panel");
    panel->m_h_spacing = panel->m_v_spacing = 4;
    panel->m_next_side = gui_side_top;
    new label(panel, 3, "Copying files");
    for (const char* line : {"1,204 files are being copied.", "Time left: about 2 minutes",
                             "Speed: 4,096 KB/s"})
        new label(panel, 1, line);
    widgets = 5;
    gui_set_bounds(panel, r);
    c->set_root_widget(panel);
    return c;
}

struct parts {
    double frame = 0, layout = 0, draw = 0, finish = 0;
};

// One frame of the root controller over the window, tick() first, added to t.
template <class Tick>
void run_frame(const gui_rect& window, parts& t, Tick tick) {
    OGL_gl_table& gl = OGL_gl();
    tick();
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
}

template <class Tick>
parts run(const gui_rect& window, int frames, Tick tick) {
    parts t;
    for (int f = 0; f < frames; ++f) run_frame(window, t, tick);
    return t;
}

void keep_best(parts& best, const parts& t) {
    if (t.frame < best.frame) best = t;
}

void print_parts(const parts& p, int frames) {
    std::printf("update + layout:    %7.3f ms a frame\n", p.layout / frames);
    std::printf("draw + end frame:   %7.3f ms a frame\n", p.draw / frames);
    std::printf("glFinish:           %7.3f ms a frame\n", p.finish / frames);
}

std::vector<uint8_t> read_back(int x, int y, int w, int h) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    OGL_gl().ReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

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
    OGL_install_render_target_hooks();
    OGL_main_draw_list().context = ctx;
    // One interface unit a pixel, so the dialog's frame buffer matches its rect.
    MACIBM_screen().ui_scale = 1.0f;

    // The panel images, made here: the built-in images are not needed.
    FILE_test_resource panel("bench_panel.png", bench_photo_png(24, 7, 255));
    FILE_test_resource dialog_panel("bench_dialog.png", bench_photo_png(32, 11, 255));
    int widgets = 0;
    bool ok = true;
    bool met = true;  // the goals; ok is whether the pictures were right
    {
        screen_controller screen;
        widgets = build_screen(screen, rows, per_row);
        gui_set_root_controller(&screen, 0);
        const gui_rect window{0, 0, W, H};
        auto no_tick = [] {};
        run(window, 20, no_tick);  // programs built, glyphs cached
        parts best{1e30, 0, 0, 0};
        for (int r = 0; r < 5; ++r) keep_best(best, run(window, frames, no_tick));

        // The last frame must show panels and text: pixels of many colours.
        const std::vector<uint8_t> px = read_back(0, 0, W, H);
        size_t lit = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            if (px[i] || px[i + 1] || px[i + 2]) ++lit;
        const bool drawn = lit > size_t(W) * H / 2;

        std::printf("renderer: %s; %d widgets (%d rows of %d panels), %d x %d, %d frames a run\n",
                    OGL_get_caps().renderer, widgets, rows, per_row, W, H, frames);
        print_parts(best, frames);
        met = best.frame / frames <= 10;
        std::printf("whole frame: %.3f ms (goal: at most 10 ms: %s); picture %s\n", best.frame / frames,
                    met ? "met" : "missed", drawn ? "drawn" : "EMPTY");
        gui_set_root_controller(nullptr, 1);
        gui_end_frame();
        ok = ok && drawn;
    }
    if (ok) {
        // The same screen as a window on the desktop, alone and under a dialog that
        // never stops fading in. The clock steps 1/60 s a frame.
        constexpr double step = 1.0 / 60.0;
        constexpr float fade = 0.5f;
        const double saved_time = ktim().running_time.load();
        ktim().running_time = 100.0;
        auto tick = [&] { ktim().running_time = ktim().running_time.load() + step; };
        gui_floating_window_mgr& mgr = gui_floating_windows();
        gui_desktop_widget* desktop = mgr.m_desktop;
        screen_controller screen;
        build_screen(screen, rows, per_row);
        mgr.add_window(&screen, 0, gui_window_framed, true);
        mgr.set_window_rect(&screen, {0, 0, W, H});
        gui_set_root_controller(&mgr, 0);
        const gui_rect window{0, 0, W, H};
        const gui_rect dr{240, 200, 560, 400};
        int dialog_widgets = 0;
        std::unique_ptr<gui_widget_controller> dialog(build_dialog(dr, dialog_widgets));
        mgr.add_window(dialog.get(), gui_modal_layer, gui_window_framed, false);
        gui_floating_window_frame* frame = mgr.window_of(dialog.get())->m_frame;
        // The fade starts again one step back whenever it would end by this frame,
        // so the frame drawn next always has an alpha strictly between 0 and 1.
        auto restart = [&](double at) {
            const float now = static_cast<float>(at);
            desktop->m_fades[frame] = gui_window_fade{now, 0.0f, now + fade, 1.0f, gui_fade_dissolve};
        };
        size_t partial = 0, counted = 0;
        auto fading_tick = [&] {
            tick();
            const double now = ktim().running_time.load();
            auto it = desktop->m_fades.find(frame);
            if (it == desktop->m_fades.end() || static_cast<float>(now) >= it->second.end_time) restart(now - step);
            int style = 0;
            const float a = desktop->window_alpha(mgr.window_of(dialog.get()), &style);
            ++counted;
            if (a > 0.0f && a < 1.0f && style == gui_fade_dissolve) ++partial;
        };
        // Without the dialog it is hidden; the runs alternate so that other load on
        // the machine falls on both alike.
        auto show_dialog = [&](bool shown) {
            if (shown) mgr.show_window(dialog.get(), true, gui_fade_dissolve, fade);
            else mgr.show_window(dialog.get(), false, gui_fade_plain, 0.0f);
        };
        run(window, 20, tick);  // programs built, glyphs cached
        show_dialog(true);
        run(window, 20, fading_tick);
        parts alone{1e30, 0, 0, 0}, fading{1e30, 0, 0, 0};
        for (int r = 0; r < 5; ++r) {
            show_dialog(false);
            keep_best(alone, run(window, frames, tick));
            show_dialog(true);
            keep_best(fading, run(window, frames, fading_tick));
        }

        // Half way through a fade, the dialog's middle near its foot (bare panel) must
        // differ both from the same frame with the dialog's content hidden and from
        // the dialog drawn opaque: it was blended, not skipped nor drawn plainly.
        restart(ktim().running_time.load() - fade / 2);
        gui_do_frame(window);
        auto draw_now = [&] {
            gl.ClearColor(0, 0, 0, 1);
            gl.Clear(GL_COLOR_BUFFER_BIT);
            gui_draw_frame(window, window);
            gl.Finish();
        };
        constexpr int S = 16;
        const int sx = (dr.left + dr.right) / 2 - S / 2, sy = dr.bottom + 8;
        draw_now();
        const std::vector<uint8_t> with = read_back(sx, sy, S, S), with_out = read_back(40, 40, 1, 1);
        dialog->m_root_widget->m_visibility = 0.0f;
        draw_now();
        const std::vector<uint8_t> without = read_back(sx, sy, S, S), without_out = read_back(40, 40, 1, 1);
        const std::vector<uint8_t> whole = read_back(0, 0, W, H);
        size_t lit = 0;
        for (size_t i = 0; i < whole.size(); i += 4)
            if (whole[i] || whole[i + 1] || whole[i + 2]) ++lit;
        const bool screen_drawn = lit > size_t(W) * H / 2;
        dialog->m_root_widget->m_visibility = 1.0f;
        desktop->m_fades.erase(frame);
        draw_now();
        const std::vector<uint8_t> opaque = read_back(sx, sy, S, S);
        gui_end_frame();
        auto differing = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
            int n = 0;
            for (size_t i = 0; i < a.size(); i += 4) {
                int d = 0;
                for (size_t ch = 0; ch < 3; ++ch) d += std::abs(int(a[i + ch]) - int(b[i + ch]));
                if (d > 6) ++n;
            }
            return n;
        };
        const int changed = std::min(differing(with, without), differing(with, opaque));
        int outside = 0;
        for (size_t ch = 0; ch < 3; ++ch) outside += std::abs(int(with_out[ch]) - int(without_out[ch]));
        const bool dialog_drawn = changed > S * S / 2 && outside <= 3 && partial == counted;

        std::printf("desktop, screen alone (%d widgets), runs alternating with the next:\n", widgets);
        print_parts(alone, frames);
        std::printf("whole frame: %.3f ms; picture %s\n", alone.frame / frames, screen_drawn ? "drawn" : "EMPTY");
        std::printf("desktop, %d x %d dialog (%d widgets) fading in over it (style %d, %.2f s a fade):\n",
                    dr.right - dr.left, dr.top - dr.bottom, dialog_widgets, gui_fade_dissolve, double(fade));
        print_parts(fading, frames);
        std::printf("whole frame: %.3f ms; %zu of %zu frames partly faded\n", fading.frame / frames, partial,
                    counted);
        const bool dialog_met = (fading.frame - alone.frame) / frames <= 4;
        met = met && dialog_met;
        std::printf("dialog: %.3f ms without, %.3f ms with, %+.3f ms a frame (goal: at most 4 ms more: %s)\n",
                    alone.frame / frames, fading.frame / frames, (fading.frame - alone.frame) / frames,
                    dialog_met ? "met" : "missed");
        std::printf("dialog %s (%d of %d pixels in it blended, the rest of the screen %s)\n",
                    dialog_drawn ? "drawn" : "MISSING", changed, S * S, outside <= 3 ? "unchanged" : "CHANGED");

        mgr.close_window(dialog.get(), 0);
        mgr.close_window(&screen, 0);
        gui_set_root_controller(nullptr, 1);
        gui_end_frame();
        ktim().running_time = saved_time;
        ok = dialog_drawn && screen_drawn;
    }
    OGL_unbind_program();
    OGL_destroy_legacy_family();
    OGL_destroy_font_family();
    delete ctx->matrix_block;
    OGL_destroy_context();
    OGL_set_context(nullptr);
    MACIBM_destroy_window(w);
    MACIBM_video_stop();
    return ok && met ? 0 : 1;
}
