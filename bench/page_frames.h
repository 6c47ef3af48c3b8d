#pragma once
// What the page frame benchmarks share: the installer's host started for real
// (Mesa's software renderer under the display in DISPLAY) in a fresh temporary
// account, a recording of the page's input written and replayed through the
// harness, and each frame's work timed from the host's timing checkpoints ("epr1"
// to "epr4": harness step, clock, drawing, capture and buffer swap, run-loop tasks)
// less the pacing sleep inside the drawing step, plus the pre-frame step that plays
// the recorded input. A frame counts as busy when the benchmark's probe, asked at
// "epr1" (after the input was played), says the page is being worked; the others
// are the page's idle frames. The report gives the busy frames' mean, median, 95th
// percentile and largest as a share of the 33 ms frame; goal: a mean of at most 50%.
// PAGE_BENCH_SERIES=1 prints every busy frame; PAGE_BENCH_KEEP=1 keeps the account.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/Installer-f/ins_layout_builder.h"
#include "app/Installer-f/ins_main.h"
#include "app/Installer-f/ins_wizard.h"
#include "core/CLI/CLI_registry.h"
#include "core/CLI/interaction_recorder.h"
#include "core/GUI/gui_app_frame.h"
#include "core/GUI/gui_root_switch.h"
#include "core/OGL/OGL_host.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/qtim.h"
#include "core/ui/window_mgr.h"
#include "core/ui_modal/key_routing.h"

namespace page_frames {

using clock_type = std::chrono::steady_clock;

inline double ms_between(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

struct run_state {
    std::string work, shot_path;
    bool (*busy)() = nullptr;
    // This frame: its start at "epr1", the sleep inside it, whether it was busy,
    // and the replayed input handled before it.
    clock_type::time_point frame_start, mark2, mark3;
    double frame_sleep_ms = 0, input_ms = 0;
    bool frame_busy = false;
    std::vector<double> busy_ms, idle_ms;
    // The busy frames' parts: input, harness and clock; drawing less the sleep; capture to the end.
    double part_ms[3] = {};
    void (*real_sleep)(int) = nullptr;
    void (*real_advance)() = nullptr;
};

inline run_state& state() {
    static run_state s;
    return s;
}

inline void timed_advance() {
    run_state& s = state();
    const auto t0 = clock_type::now();
    if (s.real_advance) s.real_advance();
    s.input_ms = ms_between(t0, clock_type::now());
}

inline void timed_sleep(int ms) {
    run_state& s = state();
    const auto t0 = clock_type::now();
    if (s.real_sleep) s.real_sleep(ms);
    s.frame_sleep_ms += ms_between(t0, clock_type::now());
}

inline void on_checkpoint(const char* name) {
    run_state& s = state();
    const auto now = clock_type::now();
    if (std::strcmp(name, "epr1") == 0) {
        s.frame_start = now;
        s.frame_sleep_ms = 0;
        s.frame_busy = s.busy && s.busy();
    } else if (std::strcmp(name, "epr2") == 0) {
        s.mark2 = now;
    } else if (std::strcmp(name, "epr3") == 0) {
        s.mark3 = now;
    } else if (std::strcmp(name, "epr4") == 0) {
        const double work = ms_between(s.frame_start, now) - s.frame_sleep_ms + s.input_ms;
        if (!s.frame_busy) {
            s.idle_ms.push_back(work);
            return;
        }
        s.part_ms[0] += s.input_ms + ms_between(s.frame_start, s.mark2);
        s.part_ms[1] += ms_between(s.mark2, s.mark3) - s.frame_sleep_ms;
        s.part_ms[2] += ms_between(s.mark3, now);
        s.busy_ms.push_back(work);
    }
}

// Parses --shot, makes the temporary account and starts the host with the timing
// hooks in place. False (with the reason printed) when it cannot run.
inline bool start_host(int argc, char** argv, const char* name, bool (*busy)()) {
    run_state& s = state();
    s.busy = busy;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--shot") s.shot_path = argv[i + 1];
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "DISPLAY is not set: run under Xvfb\n");
        return false;
    }
    std::string tmpl = std::string("/tmp/") + name + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) return false;
    s.work = tmpl;
    // A fresh account: the window opens at its default size.
    setenv("HOME", s.work.c_str(), 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // A known language, so that no language window asks at start-up.
    setenv("LANG", "en_US.UTF-8", 1);
    for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(v);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    if (chdir(s.work.c_str()) != 0) return false;

    OGL_install_host_hooks();
    gui_install_root_switch();
    host_gui_install();
    ins_install_layout_hooks();
    CLI_install_host_hooks();
    // The program's own frame, which skips the drawing of still frames.
    MACIBM_hooks().draw_frame = ins_draw_changed_frame;
    const std::string options = "--testing --telnet_port=0 --log_path=" + s.work + "/log.txt";
    MACIBM_init(1, options.c_str());
    MACIBM_hooks().perf_checkpoint = on_checkpoint;
    s.real_advance = MACIBM_hooks().recorder_advance_frame;
    MACIBM_hooks().recorder_advance_frame = timed_advance;
    s.real_sleep = gui_get_app_frame_hooks().sleep_ms;
    gui_get_app_frame_hooks().sleep_ms = timed_sleep;
    return true;
}

// A wizard whose only step, the page measured, is a Step made for it.
template <class Step>
class one_step_wizard : public wizard_collection {
public:
    one_step_wizard() { steps.push_back(new Step(this)); }
    ~one_step_wizard() override {
        for (wizard_func* s : steps) delete s;
    }
};

// A point in the toolkit's window pixels (y up) as the main window's client pixels
// (y down), which recordings hold.
struct client_point {
    int x, y;
};
inline client_point to_client(int x, int y) {
    kestrion_window* w = WMG_main_window_object();
    return {x - w->m_ui_bounds.left, w->m_ui_bounds.top - y};
}

// Writes the page's recording at frame 30, replays it, and once it has played calls
// `done`, asks for a screenshot named `shot` (with --shot) and quits five frames later.
struct replay_driver : CLI_object {
    replay_driver(std::function<void(std::ostream&)> write, std::function<void()> done, std::string shot)
        : m_write(std::move(write)), m_done(std::move(done)), m_shot(std::move(shot)) {}
    void per_frame() override {
        ++frames;
        if (frames == 30) {
            {
                std::ofstream out(state().work + "/input.ixn");
                out << "I\n1 Version\n";
                m_write(out);
            }
            session = new CLI_session(&pipe);
            session->dispatch("replay input.ixn");
        }
        if (frames > 30 && !finished && session->m_ready.empty() && session->m_pending.empty()) {
            finished = frames;
            if (m_done) m_done();
            if (!state().shot_path.empty()) {
                qtim().m_screenshot_name = m_shot;
                qtim().m_screenshot_requested = 1;
            }
        }
        if (finished && frames > finished + 5) MACIBM_quit();
    }
    struct print_pipe : CLI_output_pipe {
        void vprintf(const char* format, va_list args) override { std::vprintf(format, args); }
        void replace_text(const std::string&, const std::string&) override {}
        void bell() override {}
        void flush() override {}
    } pipe;
    std::function<void(std::ostream&)> m_write;
    std::function<void()> m_done;
    std::string m_shot;
    CLI_session* session = nullptr;
    int frames = 0, finished = 0;
};

// Prints the busy frames' figures (`busy_what` names them) and the idle frames'
// median; true when the goal is met: a mean of at most `mean_goal` percent of the
// frame and, when `p95_goal` is above 0, a 95th percentile of at most that.
inline bool report(const char* busy_what, const char* idle_what, double mean_goal = 50, double p95_goal = 0) {
    run_state& s = state();
    if (std::getenv("PAGE_BENCH_SERIES"))
        for (size_t i = 0; i < s.busy_ms.size(); ++i) std::printf("busy frame %zu: %.2f ms\n", i, s.busy_ms[i]);
    std::vector<double> v = s.busy_ms;
    if (v.empty()) {
        std::printf("no busy frame was measured\n");
        return false;
    }
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double t : v) sum += t;
    const double frame = 1000.0 / 30.0, n = double(v.size());
    const double mean = sum / n, p50 = v[v.size() / 2], p95 = v[std::min(v.size() - 1, v.size() * 95 / 100)],
                 top = v.back();
    std::printf("%s: %zu frames; frame work mean %.2f ms (%.0f%%), median %.2f ms (%.0f%%), 95th percentile %.2f ms "
                "(%.0f%%), largest %.2f ms (%.0f%%) of the %.1f ms frame\n",
                busy_what, v.size(), mean, 100 * mean / frame, p50, 100 * p50 / frame, p95, 100 * p95 / frame, top,
                100 * top / frame, frame);
    std::printf("of which, on average: replayed input, harness step and clock %.2f ms, drawing %.2f ms, capture, swap "
                "and tasks %.2f ms\n",
                s.part_ms[0] / n, s.part_ms[1] / n, s.part_ms[2] / n);
    std::vector<double> idle = s.idle_ms;
    std::sort(idle.begin(), idle.end());
    if (!idle.empty())
        std::printf("%s: median %.2f ms (%.0f%%) over %zu frames\n", idle_what, idle[idle.size() / 2],
                    100 * idle[idle.size() / 2] / frame, idle.size());
    const bool mean_ok = 100 * mean / frame <= mean_goal, p95_ok = p95_goal <= 0 || 100 * p95 / frame <= p95_goal;
    std::printf("mean %.2f of its goal", 100 * mean / frame / mean_goal);
    if (p95_goal > 0) std::printf(", 95th percentile %.2f of its goal", 100 * p95 / frame / p95_goal);
    std::printf("\ngoal: the mean at most %.0f%%", mean_goal);
    if (p95_goal > 0) std::printf(" and the 95th percentile at most %.0f%%", p95_goal);
    std::printf(" of the frame: %s\n", mean_ok && p95_ok ? "met" : "MISSED");
    return mean_ok && p95_ok;
}

// Copies the screenshot named `shot` to --shot's file, shuts the host down, removes
// the account and exits: 0 when ok.
[[noreturn]] inline void finish(const char* shot, bool ok) {
    run_state& s = state();
    if (!s.shot_path.empty()) {
        std::ifstream in(s.work + "/" + shot + "_1.png", std::ios::binary);
        std::ofstream out(s.shot_path, std::ios::binary);
        out << in.rdbuf();
        std::printf("screenshot: %s\n", s.shot_path.c_str());
    }
    MACIBM_shutdown(0);
    std::error_code ec;
    if (!std::getenv("PAGE_BENCH_KEEP")) std::filesystem::remove_all(s.work, ec);
    std::fflush(nullptr);
    std::_Exit(ok ? 0 : 1);
}

}  // namespace page_frames
