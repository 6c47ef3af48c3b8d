// Frames that cost nothing while the page is still: the program's own frame in its
// real window (Xvfb, llvmpipe). A child of this test binary starts the host for
// real, opens the installer's main window over a page with a hover button, a text
// field and a progress bar, and runs the frame loop; what each frame did is noted
// and the parent compares the notes with what it expects. Buffer swaps are counted,
// never timed: a second of the application clock with the page still swaps none,
// and a hover, a typed key and a progress tick are each drawn in the very next
// frame. Every frame that skipped its drawing is drawn anyway into the back buffer
// (never swapped) and must show exactly the picture last swapped.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <GL/gl.h>
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Installer-f/ins_layout_builder.h"
#include "app/Installer-f/ins_main.h"
#include "app/Installer-f/ins_ui_main.h"
#include "app/Installer-f/ins_wizard.h"
#include "core/GUI/gui_app_frame.h"
#include "core/GUI/gui_layout.h"
#include "core/GUI/gui_widget.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_setup_2d.h"
#include "core/ui/MACIBM_gl.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_picture.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/ktim.h"
#include "core/ui/qtim.h"
#include "core/ui/window_mgr.h"
#include "window_child.h"

namespace {

const char* const still_env = "KESTRION_STILL_FRAMES_DIR";
constexpr int hover_button = 7, name_field = 8;

float page_progress = 0.25f;

class still_step : public wizard_func {
public:
    explicit still_step(wizard_collection* w) : wizard_func(w, "Still Page", "Still Page") {}
    wizard_target go(wizard_page& page) override {
        page.title = title;
        page.next = next();
        page.progress = page_progress;
        page.progress_text = "Reading";
        return this;
    }
    gui_widget_controller* create_screen() override;
};

class still_screen : public gui_layout_widget_controller {
public:
    still_screen() : gui_layout_widget_controller("Still screen") {
        ins_layout_builder b(this);
        b.begin_column(gui_align_center, gui_align_center, "Still column");
        b.add_tertiary_button("Hover Me", hover_button, 60, 20);
        b.add_editable_text("Name", "", name_field, 20, false, 1);
        b.end_container();
        b.attach_root();
    }
    void get_text(int id, std::string& out) override { out = id == name_field ? m_name : std::string(); }
    bool text_query(int id) override { return id == name_field; }
    bool set_text(int id, const std::string& text) override {
        if (id == name_field) m_name = text;
        return true;
    }
    std::string m_name;
};

gui_widget_controller* still_step::create_screen() { return new still_screen(); }

class still_wizard : public wizard_collection {
public:
    still_wizard() { steps.push_back(new still_step(this)); }
    ~still_wizard() override {
        for (wizard_func* s : steps) delete s;
    }
};

// --- the child's frame ---------------------------------------------------------------

using picture = std::vector<unsigned char>;

struct frame_log {
    ins_ui_main* main = nullptr;
    std::ofstream notes;
    int frames = 0, swaps = 0, still = 0;
    int still_mismatches = 0;
    picture on_screen;  // the picture last drawn (and so swapped)
    picture previous;   // the one drawn before it
    // Run after each frame's drawing; returns when it is done with this frame.
    std::vector<std::function<bool()>> phases;
    size_t phase = 0;
    bool drew = false;
} g;

picture read_window() {
    const kestrion_window* w = WMG_main_window_object();
    picture p(static_cast<size_t>(w->m_client_width) * static_cast<size_t>(w->m_client_height) * 3);
    MACIBM_gl().PixelStorei(GL_PACK_ALIGNMENT, 1);
    OGL_gl().ReadPixels(0, 0, w->m_client_width, w->m_client_height, GL_RGB, GL_UNSIGNED_BYTE, p.data());
    return p;
}

// The tree drawn as a drawn frame draws it, into the back buffer only.
picture draw_anyway() {
    OGL_reset_viewport();
    MACIBM_gl().ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    MACIBM_gl().Clear(GL_COLOR_BUFFER_BIT);
    const gui_app_frame_hooks& h = gui_get_app_frame_hooks();
    gui_rect main;
    h.main_window_bounds(main);
    gui_rect visible;
    h.visible_bounds(visible);
    h.push_matrices();
    h.ortho(main.left, main.right, main.bottom, main.top, -1.0, 1.0);
    h.load_identity();
    h.draw_tree(main, visible);
    h.pop_matrices();
    picture p = read_window();
    // As a swap would: the stream buffers' slots move on once a drawn frame is done.
    OGL_recycle_streams(OGL_current_context());
    return p;
}

void counted_swap() {
    ++g.swaps;
    OGL_swap_buffers();
}

void still_frame() {
    ins_draw_changed_frame();
    ++g.frames;
    g.drew = !MACIBM_frame_is_still();
    if (g.drew) {
        g.previous = std::move(g.on_screen);
        g.on_screen = read_window();
    } else {
        ++g.still;
        if (!g.on_screen.empty() && draw_anyway() != g.on_screen) ++g.still_mismatches;
    }
    while (g.phase < g.phases.size() && g.phases[g.phase]()) ++g.phase;
    if (g.phase == g.phases.size()) MACIBM_quit();
}

// The centre of a widget in the window's client pixels (rows counted from the top).
void client_centre(const gui_widget* w, int& x, int& y) {
    const kestrion_window* k = WMG_main_window_object();
    const gui_rect& b = k->m_ui_bounds;
    const float ux = (w->m_bounds.left + w->m_bounds.right) / 2.0f, uy = (w->m_bounds.bottom + w->m_bounds.top) / 2.0f;
    x = static_cast<int>((ux - b.left) * k->m_client_width / (b.right - b.left));
    y = static_cast<int>((b.top - uy) * k->m_client_height / (b.top - b.bottom));
}

gui_widget* find(int id) {
    gui_widget_controller* body = g.main ? g.main->body_screen() : nullptr;
    return body && body->m_root_widget ? body->m_root_widget->find_by_id(id) : nullptr;
}

uint32_t window_id() { return WMG_main_window()->m_platform->window_id; }

void push_motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window_id();
    e.motion.x = x, e.motion.y = y;
    SDL_PushEvent(&e);
}

void push_button(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = window_id();
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x, e.button.y = y;
    SDL_PushEvent(&e);
}

void push_typed(const char* text, SDL_Scancode code, SDL_Keycode key) {
    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.windowID = window_id();
    down.key.state = SDL_PRESSED;
    down.key.keysym.scancode = code;
    down.key.keysym.sym = key;
    SDL_PushEvent(&down);
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    t.text.windowID = window_id();
    SDL_strlcpy(t.text.text, text, sizeof t.text.text);
    SDL_PushEvent(&t);
    SDL_Event up = down;
    up.type = SDL_KEYUP;
    up.key.state = SDL_RELEASED;
    SDL_PushEvent(&up);
}

// Phases --------------------------------------------------------------------------

// Waits for the first frame that draws nothing, up to a limit.
std::function<bool()> settle(const char* name) {
    auto start = std::make_shared<int>(-1);
    return [=] {
        if (*start < 0) *start = g.frames;
        if (!g.drew) {
            g.notes << name << ": still after " << (g.frames - *start > 30 ? "more than 30" : "at most 30")
                    << " frames" << std::endl;
            return true;
        }
        if (g.frames - *start > 300) {
            g.notes << name << ": never still" << std::endl;
            g.phase = g.phases.size() - 1;  // the closing note
            return true;
        }
        return false;
    };
}

// A second of the application clock with nothing happening: the frames run, no swap.
std::function<bool()> still_second(const char* name) {
    struct state {
        double t0 = -1;
        int frames0 = 0, swaps0 = 0;
    };
    auto s = std::make_shared<state>();
    return [=] {
        if (s->t0 < 0) {
            s->t0 = ktim().running_time.load();
            s->frames0 = g.frames;
            s->swaps0 = g.swaps;
            return false;
        }
        if (ktim().running_time.load() < s->t0 + 1.0) return false;
        g.notes << name << ": " << (g.frames - s->frames0 >= 10 ? "frames ran" : "too few frames") << ", "
                << g.swaps - s->swaps0 << " swaps" << std::endl;
        return true;
    };
}

// Does `act` at the end of one frame, then notes whether the next frame drew, what
// it showed and how many buffers were swapped (the frame after it counts the swap,
// which follows the drawing).
std::function<bool()> next_frame_after(const char* name, std::function<void()> act,
                                       std::function<std::string()> extra = nullptr) {
    struct state {
        int acted_frame = -1, swaps0 = 0;
        picture before;
        std::string seen;
    };
    auto s = std::make_shared<state>();
    return [=] {
        if (s->acted_frame < 0) {
            s->acted_frame = g.frames;
            s->before = g.on_screen;
            act();
            return false;
        }
        if (g.frames == s->acted_frame + 1) {
            // This frame's swap comes after its drawing; the one before it has come.
            s->swaps0 = g.swaps;
            s->seen = std::string(g.drew ? "drawn" : "still") + ", " +
                      (g.on_screen != s->before ? "picture changed" : "picture unchanged") +
                      (extra ? extra() : std::string());
            return false;
        }
        const int swaps = g.swaps - s->swaps0;
        g.notes << name << ": next frame " << s->seen << ", " << (swaps == 1 ? "one swap" : std::to_string(swaps) + " swaps")
                << std::endl;
        return true;
    };
}

// A frame drawn by the caret's blink alone: the next blink is half a second away.
std::function<bool()> after_blink() {
    auto stills = std::make_shared<int>(0);
    auto frames = std::make_shared<int>(0);
    return [=] {
        if (++*frames > 150) {
            g.notes << "the caret never blinked" << std::endl;
            return true;
        }
        if (!g.drew) {
            ++*stills;
            return false;
        }
        return *stills >= 3;
    };
}

std::function<bool()> screenshot_of_still_page() {
    auto asked = std::make_shared<bool>(false);
    return [=] {
        if (!*asked) {
            qtim().m_screenshot_name = "still";
            qtim().m_screenshot_requested = 1;
            *asked = true;
            return false;
        }
        if (qtim().m_screenshot_requested) return false;
        // The picture on screen before the request, against the PNG the request wrote.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        std::string verdict = "unreadable";
        if (png_image_begin_read_from_file(&image, "still_1.png")) {
            image.format = PNG_FORMAT_RGB;
            picture rows(PNG_IMAGE_SIZE(image));
            if (png_image_finish_read(&image, nullptr, rows.data(), 0, nullptr)) {
                // The window was read bottom row first; the picture is upright.
                const size_t stride = PNG_IMAGE_ROW_STRIDE(image);
                picture upright(rows.size());
                for (size_t r = 0; r < image.height; ++r)
                    std::copy_n(rows.begin() + static_cast<long>(r * stride), stride,
                                upright.end() - static_cast<long>((r + 1) * stride));
                verdict = rows == g.previous || upright == g.previous ? "the page as on screen" : "another picture";
            }
        }
        g.notes << "screenshot: " << verdict << std::endl;
        return true;
    };
}

}  // namespace

TEST(StillFramesChild, Run) {
    const char* dir = std::getenv(still_env);
    if (!dir) GTEST_SKIP() << "run by StillFrames.AStillPageSwapsNothingAndAChangeIsDrawnInTheNextFrame";
    alarm(120);
    harnesstest::start_window_child(dir, still_frame);
    qtim_get_hooks().swap_buffers = counted_swap;
    g.notes.open(std::string(dir) + "/notes.txt");

    int bx = 0, by = 0, fx = 0, fy = 0;
    g.phases = {
        settle("opened"),
        still_second("still page"),
        [&] {
            client_centre(find(hover_button), bx, by);
            client_centre(find(name_field), fx, fy);
            return true;
        },
        next_frame_after("hover", [&] { push_motion(bx, by); }),
        settle("hovered"),
        still_second("hovered page"),
        next_frame_after("progress tick", [] { page_progress = 0.5f; }),
        settle("ticked"),
        screenshot_of_still_page(),
        settle("after the screenshot"),
        // Into the field: from now on its caret blinks.
        [&] {
            push_button(SDL_MOUSEBUTTONDOWN, fx, fy);
            push_button(SDL_MOUSEBUTTONUP, fx, fy);
            return true;
        },
        after_blink(),
        next_frame_after("typed key", [] { push_typed("x", SDL_SCANCODE_X, SDLK_x); },
                         [] {
                             auto* s = dynamic_cast<still_screen*>(g.main->body_screen());
                             return std::string(", field \"") + (s ? s->m_name : "?") + "\"";
                         }),
        [] {
            g.notes << "still frames drawn anyway: " << (g.still > 0 ? "some" : "none") << ", "
                    << g.still_mismatches << " differed" << std::endl;
            return true;
        },
    };

    still_wizard wizard;
    g.main = ins_open_main_window(wizard.steps[0]);
    MACIBM_run_loop(MACIBM_pre_frame, MACIBM_frame);
    g.notes.close();
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(StillFrames, AStillPageSwapsNothingAndAChangeIsDrawnInTheNextFrame) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    kt::temp_dir dir;
    std::vector<std::string> notes;
    const kt::run_result r = harnesstest::run_window_child(dir, still_env, "StillFramesChild.Run", notes);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::vector<std::string> expected = {
        "opened: still after at most 30 frames",
        "still page: frames ran, 0 swaps",
        "hover: next frame drawn, picture changed, one swap",
        "hovered: still after at most 30 frames",
        "hovered page: frames ran, 0 swaps",
        "progress tick: next frame drawn, picture changed, one swap",
        "ticked: still after at most 30 frames",
        "screenshot: the page as on screen",
        "after the screenshot: still after at most 30 frames",
        "typed key: next frame drawn, picture changed, field \"x\", one swap",
        "still frames drawn anyway: some, 0 differed",
    };
    EXPECT_EQ(notes, expected);
}
