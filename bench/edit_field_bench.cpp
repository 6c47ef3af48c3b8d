// Typing into a one-line text field on a real context (Mesa's software renderer
// under the display in DISPLAY): the field holds 1,000 characters, and 10,000
// characters are typed at its end through the toolkit's key entry, each key
// followed by one frame of the toolkit (update and layout, the drawing traversal
// with the frame image, the text and the caret, then the end of the frame),
// glFinish and the buffer allocators' step of the swap. Two ways: held at 1,000
// (a Backspace, untimed and without a frame, takes each typed character out
// again) and growing to 11,000. Prints, best of three runs each, the microseconds
// a key of the program's own work (the key and the frame's calls, which queue the
// drawing) and of the renderer's glFinish after it, over all keys and over the
// first and the last thousand keys, and the glFinish of a frame that only clears,
// as the renderer's floor. Goal: the program's own work at most 100 microseconds a
// key with the field held at 1,000 characters.
// Usage: edit_field_bench [keys] [initial characters] (defaults 10000 and 1000).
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
#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_draw.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_stream.h"
#include "core/OGL/OGL_transform.h"
#include "core/TEX/TEX_delete_queue.h"
#include "core/TEX/TEX_obj.h"
#include "core/TEX/tman.h"
#include "core/files/FILE_resources.h"
#include "core/ui/MACIBM_gl.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_window.h"

namespace {

constexpr int W = 640, H = 64;

// The screen: one field whose text the controller holds.
class screen : public gui_widget_controller {
public:
    screen() : gui_widget_controller("Edit field bench") {}
    void get_text(int, std::string& out) override { out = m_text; }
    bool set_text(int, const std::string& t) override {
        m_text = t;
        return true;
    }
    bool text_query(int) override { return true; }
    std::string m_text;
};

const char sample[] = "the quick brown fox jumps over the lazy dog ";

double now_us() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct run_result {
    double per_key = 0, first = 0, last = 0;  // the program's own work
    double finish = 0;                        // the renderer's, after it
    size_t length = 0;
    int scroll = 0;
};

// hold: after each timed key and frame a Backspace (untimed, no frame) takes the
// character out again, so the field keeps its initial length.
run_result run(int keys, int initial, bool hold) {
    auto s = std::make_unique<screen>();
    for (int i = 0; i < initial; ++i) s->m_text += sample[i % (sizeof sample - 1)];
    auto* root = new gui_widget(1, nullptr, 0);
    root->m_bounds = {0, 0, W, H};
    auto* field = new gui_edit_text(2, s.get(), gui_get_font(0), root, 0, 0, 594, 3, "bench_fill_box_text.png");
    field->m_bounds = {20, 20, 620, 44};
    s->set_root_widget(root);
    gui_set_root_controller(s.get(), 2);
    gui_take_focus(field);
    field->key_command(4, false);  // the caret at the end, as a click there would put it

    const gui_rect window{0, 0, W, H};
    std::vector<double> times(static_cast<size_t>(keys));
    double finish = 0;
    OGL_gl_table& gl = OGL_gl();
    for (int i = 0; i < keys; ++i) {
        const char c = sample[i % (sizeof sample - 1)];
        const double t0 = now_us();
        gui_key_char(c, c == ' ' ? 32 : c - 'a' + 'A', gui_mod_key_down);
        gui_key_char(c, c == ' ' ? 32 : c - 'a' + 'A', gui_mod_key_up);
        gui_do_frame(window);
        OGL_viewport(0, 0, W, H);
        OGL_ortho(0, W, 0, H, -1, 1);
        OGL_load_identity();
        gl.Clear(GL_COLOR_BUFFER_BIT);
        gui_draw_frame(window, window);
        gui_end_frame();
        const double t1 = now_us();
        gl.Finish();
        // The allocator step that the buffer swap makes (no swap: nothing is shown).
        OGL_recycle_streams(OGL_current_context());
        times[static_cast<size_t>(i)] = t1 - t0;
        finish += now_us() - t1;
        if (hold) {
            gui_key_char(8, 8, gui_mod_key_down);
            gui_key_char(8, 8, gui_mod_key_up);
        }
    }
    run_result r;
    double sum = 0;
    for (double t : times) sum += t;
    r.per_key = sum / keys;
    r.finish = finish / keys;
    const int k = std::min(keys, 1000);
    for (int i = 0; i < k; ++i) {
        r.first += times[static_cast<size_t>(i)] / k;
        r.last += times[static_cast<size_t>(keys - k + i)] / k;
    }
    r.length = field->text().size();
    r.scroll = field->m_scroll_offset;
    gui_set_root_controller(nullptr, 1);
    s.reset();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int keys = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int initial = argc > 2 ? std::max(0, std::atoi(argv[2])) : 1000;
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    std::string reason;
    if (!MACIBM_video_start(&reason)) {
        std::fprintf(stderr, "edit_field_bench: no display: %s\n", reason.c_str());
        return 1;
    }
    MACIBM_gl_use_table(&OGL_gl(), OGL_gl_load_core);
    MACIBM_window* w = MACIBM_create_window(0, 0, W, H, 0, 0, 0, 0, MACIBM_mode_caption, nullptr, "edit field bench");
    if (!w) {
        std::fprintf(stderr, "edit_field_bench: no window: %s\n", MACIBM_last_window_error());
        return 1;
    }
    OGL_init_extensions(OGL_get_caps());
    OGL_context* ctx = OGL_create_context();
    OGL_gl_table& gl = OGL_gl();
    // As the program's windows start.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.EnableVertexAttribArray(0);
    gl.Enable(GL_FRAMEBUFFER_SRGB);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.ClearColor(0.2f, 0.2f, 0.2f, 1.0f);
    std::vector<unsigned char> scratch(TEX_scratch_array_bytes);
    TEX_scratch_array = {scratch.data(), 0, 0};
    TEX_set_delete_queue(TEX_delete_queue::create());
    tman::init();
    OGL_immediate_stream().init_buffers(131072, 32768);
    OGL_main_draw_list().init_buffers(1048576, 16384);
    MACIBM_screen().ui_scale = 1.0f;
    // The frame image: one 48 x 24 cell over another.
    FILE_test_resource frame("bench_fill_box_text.png", bench_photo_png(48, 7, 255));

    std::printf("renderer: %s; a %d x %d window, %d characters at the start, %d keys typed at the end\n",
                OGL_get_caps().renderer, W, H, initial, keys);
    // The renderer's floor: frames that only clear.
    double floor = 0;
    for (int i = 0; i < 1000; ++i) {
        gl.Clear(GL_COLOR_BUFFER_BIT);
        const double t0 = now_us();
        gl.Finish();
        floor += (now_us() - t0) / 1000;
    }
    const char* const names[2] = {"held at its length", "growing"};
    run_result best[2];
    for (int round = 0; round < 3; ++round)
        for (int grow = 0; grow < 2; ++grow) {
            const run_result r = run(keys, initial, grow == 0);
            std::printf("run %d, %s: %7.1f us a key (first thousand %.1f, last thousand %.1f), then glFinish "
                        "%.1f us; %zu bytes, scrolled %d pixels\n",
                        round + 1, names[grow], r.per_key, r.first, r.last, r.finish, r.length, r.scroll);
            if (round == 0 || r.per_key < best[grow].per_key) best[grow] = r;
        }
    std::printf("glFinish of a frame that only clears: %.1f us\n", floor);
    // The goal is on the field held at its length.
    const bool met = best[0].per_key <= 100;
    const char* const goals[2] = {met ? " (goal: at most 100: met)" : " (goal: at most 100: missed)", ""};
    for (int grow = 0; grow < 2; ++grow)
        std::printf("%s, key and frame, the program's work: %.1f us a key%s; with the renderer's glFinish: %.1f us\n",
                    names[grow], best[grow].per_key, goals[grow], best[grow].per_key + best[grow].finish);

    OGL_main_draw_list().free_buffers();
    OGL_destroy_context();
    OGL_set_context(nullptr);
    MACIBM_destroy_window(w);
    MACIBM_video_stop();
    (void)ctx;
    return met ? 0 : 1;
}
