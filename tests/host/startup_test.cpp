// The framework's start-up helpers, its frame and its run loop.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/cmnd.h"
#include "core/ui/reno.h"
#include "core/utils/cmd_line.h"
#include "test_util.h"

namespace {

// The expected rows show how cpu_text is built: "(R)" and "(TM)" are dropped, and the name is cut
// at "@". The speed shows as a range: 3401 MHz gives 3.2-3.6 GHz, 3800 gives 3.6-4.0, 400 gives
// 0.4-0.8 and 0 gives 0.0-0.4. The count from hardware_concurrency is always appended.
TEST(SystemInfo, CpuDescription) {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    struct row {
        const char* name;
        int mhz;
        std::string want;
    } rows[] = {
        {"Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz", 3401, "Intel Core i7-4770 CPU - Speed: 3.2-3.6 GHz"},
        {"Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz", 0, "Intel Core i7-4770 CPU - Speed: 0.0-0.4 GHz"},
        {"AMD Ryzen 7 5800X 8-Core Processor", 3800, "AMD Ryzen 7 5800X 8-Core Processor - Speed: 3.6-4.0 GHz"},
        {"@ first", 400, " - Speed: 0.4-0.8 GHz"},
    };
    for (const row& r : rows) {
        MACIBM_cpu_description(r.name, r.mhz);
        EXPECT_EQ(std::string(MACIBM_system_info().cpu_text), r.want + " - Cores: " + std::to_string(cores)) << r.name;
    }
}

// memory_class is set from the row's megabytes: up to 1024 gives 1, 1025 gives 2, 4096 gives 4,
// 4097 gives 6 and 131072 gives 128. Above 131072 the earlier value is kept, 0 in one row and 8 in
// the other.
TEST(SystemInfo, MemoryClass) {
    struct row {
        int mb, before, want;
    } rows[] = {{512, 0, 1},    {1024, 0, 1},     {1025, 0, 2},       {4096, 0, 4},     {4097, 0, 6},
                {16384, 0, 16}, {131072, 0, 128}, {131073, 0, 0},     {200000, 8, 8}};
    for (const row& r : rows) {
        MACIBM_system_info().memory_class = r.before;
        MACIBM_memory_class(r.mb);
        EXPECT_EQ(MACIBM_system_info().memory_class, r.want) << r.mb;
    }
}

// With no options stored, the header has no options block. It shows an empty Tarnwick folder with
// case sensitivity 0.
TEST(SystemInfo, LogHeaderWithAndWithoutOptions) {
    cmd_line_store().options.clear();
    std::ostringstream plain;
    MACIBM_write_log_header(plain);
    EXPECT_EQ(plain.str().find("command line options"), std::string::npos);
    EXPECT_NE(plain.str().find("\nTarnwick folder:'', case sensitive=0\n\n"), std::string::npos);
    EXPECT_TRUE(MACIBM_system_info().is_64_bit);
    EXPECT_EQ(std::string(MACIBM_system_info().platform_text).rfind("LIN", 0), 0u);
    EXPECT_TRUE(std::string(MACIBM_system_info().platform_text).ends_with("_64_64bit"));
    // --b is given twice. The header lists --a before --b and shows only the last value of --b, 3,
    // between two rules of 67 dashes.
    cmd_line_parse_items(cmd_line_store(), "--b=2 --a --b=3");
    std::ostringstream with;
    MACIBM_write_log_header(with);
    const std::string rule(67, '-');
    EXPECT_NE(with.str().find(rule + "\nApplication was launched with the following command line options...\n\t'--a'\n\t'--b'='3'\n" +
                              rule + "\n\n"),
              std::string::npos)
        << with.str();
    // The store is cleared again so that tests run after this one in the same process see no
    // options.
    cmd_line_store().options.clear();
}

// Without a value, each call advances a counter. The first call gives 0.02 and call n gives n/18,
// capped at 0.9; for example the 18th call would be 17/18 ≈ 0.944, which becomes 0.9. A given
// value is clamped to 0.02..1: 5 gives 1, -1 gives 0.02 and 0.5 stays 0.5.
TEST(Loading, FractionsWithoutAndWithAValue) {
    MACIBM_reset_loading_counter();
    std::vector<float> got;
    for (int i = 0; i < 20; ++i) got.push_back(MACIBM_loading_fraction(nullptr));
    EXPECT_FLOAT_EQ(got[0], 0.02f);
    EXPECT_FLOAT_EQ(got[1], 1.0f / 18);
    EXPECT_FLOAT_EQ(got[2], 2.0f / 18);
    EXPECT_FLOAT_EQ(got[16], 16.0f / 18);
    EXPECT_FLOAT_EQ(got[17], 0.9f);
    EXPECT_FLOAT_EQ(got[19], 0.9f);
    float f = 5;
    EXPECT_FLOAT_EQ(MACIBM_loading_fraction(&f), 1.0f);
    f = -1;
    EXPECT_FLOAT_EQ(MACIBM_loading_fraction(&f), 0.02f);
    f = 0.5f;
    EXPECT_FLOAT_EQ(MACIBM_loading_fraction(&f), 0.5f);
}

// The driver's maximum becomes aniso_filter: 16 gives 4, 3.9 gives 3 and 0 gives 1. So it is
// capped at 4, truncated, and at least 1.
TEST(RenderingSettings, AnisotropyAndDefaults) {
    struct row {
        float driver;
        int want;
    } rows[] = {{16.0f, 4}, {2.0f, 2}, {1.0f, 1}, {3.9f, 3}, {0.0f, 1}};
    for (const row& r : rows) {
        reno().set_defaults(r.driver);
        EXPECT_EQ(reno().aniso_filter, r.want) << r.driver;
    }
    EXPECT_EQ(reno().default_view, 2);
    EXPECT_EQ(reno().compress_textures, 1);
    EXPECT_FLOAT_EQ(reno().lod_bias_ratio, 1.0f);
    int names = 0;
    // The walk starts from list_head(5) and counts every variable whose name begins with "reno/";
    // 25 are expected.
    for (const tunable_var* t = tunable_var::list_head(5); t; t = t->next())
        if (std::string(t->name()).rfind("reno/", 0) == 0) ++names;
    EXPECT_EQ(names, 25);
}

// The frame's steps as the hooks see them.
std::vector<std::string> calls;

class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        // The hooks are saved here and restored in TearDown. Every hook is replaced with one that
        // appends its step to `calls`, so a test can compare whole frames.
        saved = MACIBM_hooks();
        calls.clear();
        auto& h = MACIBM_hooks();
        h.cli_allowed = [] { return true; };
        h.cli_per_frame = [] { calls.push_back("cli"); };
        h.draw_frame = [] { calls.push_back("draw"); };
        h.capture_frame = [] { calls.push_back("capture"); };
        // The run-loop step records its two arguments; a normal frame passes 15 and 5000.
        h.runloop_run = [](int n, int us) { calls.push_back("tasks " + std::to_string(n) + " " + std::to_string(us)); };
        h.flush_deferred_deletes = [] { calls.push_back("deletes"); };
        h.recorder_advance_frame = [] { calls.push_back("recorder"); };
        h.perf_checkpoint = [](const char* n) { calls.push_back(n); };
        MACIBM_set_modal_frame_flag(false);
        MACIBM_screen().screen_mode = 0;
    }
    void TearDown() override {
        MACIBM_hooks() = saved;
        MACIBM_set_modal_frame_flag(false);
        MACIBM_screen().screen_mode = 0;
    }
    MACIBM_host_hooks saved;
};

TEST_F(Frame, StepsInOrder) {
    EXPECT_EQ(MACIBM_pre_frame(), 1);
    MACIBM_frame();
    // The expected order: the recorder first, the checkpoints epr1 to epr4 between the steps, then
    // capture, the run-loop tasks and the deferred deletes at the end.
    EXPECT_EQ(calls, (std::vector<std::string>{"recorder", "epr1", "cli", "epr2", "draw", "epr3", "capture",
                                               "tasks 15 5000", "deletes", "epr4"}));
}

TEST_F(Frame, ModalFrameSkipsHarnessDrawAndRecorder) {
    // With the modal flag set, the recorder, cli and draw steps are absent. The checkpoints,
    // capture, tasks and deletes still run.
    MACIBM_set_modal_frame_flag(true);
    MACIBM_pre_frame();
    MACIBM_frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"epr1", "epr2", "epr3", "capture", "tasks 15 5000", "deletes", "epr4"}));
}

TEST_F(Frame, ScreenModes) {
    struct row {
        int mode;
        bool draws, tasks;
    } rows[] = {{0, true, true}, {994, false, false}, {991, false, true}, {1007, false, true}, {1008, true, true}};
    for (const row& r : rows) {
        calls.clear();
        MACIBM_screen().screen_mode = r.mode;
        MACIBM_frame();
        auto has = [](const std::string& s) {
            for (auto& c : calls)
                if (c.rfind(s, 0) == 0) return true;
            return false;
        };
        EXPECT_EQ(has("draw"), r.draws) << r.mode;
        EXPECT_EQ(has("tasks"), r.tasks) << r.mode;
    }
}

TEST_F(Frame, PreFrameLeavesTheStartupScreenMode) {
    // Start-up mode -1 is replaced by 0 in pre_frame.
    MACIBM_screen().screen_mode = -1;
    MACIBM_pre_frame();
    EXPECT_EQ(MACIBM_screen().screen_mode, 0);
}

TEST_F(Frame, HeldBindingsContinueEveryFrame) {
    struct counting : cmnd_handler {
        int begins = 0, continues = 0;
        void begin(int) override { ++begins; }
        void continue_cmnd(int, float, float) override { ++continues; }
    } owner;
    key_bindings_io();
    get_cmnd_table().set_handler(cmnd_scrshot, &owner);
    // The first press begins the command once. Each of the next two frames calls continue_cmnd.
    // After the press with 16, the third frame adds no continue, so the counts are 1 and 2.
    get_key_bindings().cmnd_key_press(32, 1 | 8);
    MACIBM_frame();
    MACIBM_frame();
    get_key_bindings().cmnd_key_press(32, 16);
    MACIBM_frame();
    // The handler is unset because `owner` lives on this test's stack.
    get_cmnd_table().set_handler(cmnd_scrshot, nullptr);
    EXPECT_EQ(owner.begins, 1);
    EXPECT_EQ(owner.continues, 2);
}

// These are globals because run_loop is given captureless lambdas.
int pre_count = 0, frame_count = 0;

// The quit flag is never cleared in a run; each test starts and leaves it clear so
// that the tests after it in the same process see a running program.
class RunLoop : public ::testing::Test {
protected:
    void SetUp() override { MACIBM_reset_quit_for_tests(); }
    void TearDown() override {
        MACIBM_reset_quit_for_tests();
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
    }
};

TEST_F(RunLoop, RunsPreAndFrameUntilQuit) {
    pre_count = frame_count = 0;
    // The comma makes pre count and answer 1. The third frame sets quit, so the loop stops with 3
    // pre calls and 3 frames.
    MACIBM_run_loop([] { return ++pre_count, 1; },
                    [] {
                        if (++frame_count == 3) MACIBM_quit();
                    });
    EXPECT_EQ(pre_count, 3);
    EXPECT_EQ(frame_count, 3);
    EXPECT_TRUE(MACIBM_is_quitting());
    // The quit flag is still set, so no pre call runs and pre_count stays 3.
    MACIBM_run_loop([] { return ++pre_count, 1; }, [] { ++frame_count; });  // the flag is never cleared
    EXPECT_EQ(pre_count, 3);
}

TEST_F(RunLoop, SigtermEndsTheLoop) {
    MACIBM_install_signal_handlers();
    int frames = 0;
    // This is static so the captureless frame lambda can reach the local counter.
    static int* fp = &frames;
    // SIGTERM is raised from another thread, and the handler sets the flag before the loop starts.
    // The loop then ends at once or after at most one frame.
    std::thread killer([] { raise(SIGTERM); });
    killer.join();
    EXPECT_TRUE(MACIBM_signal_received());
    MACIBM_run_loop([] { return 1; }, [] { ++*fp; });
    EXPECT_TRUE(MACIBM_is_quitting());
    EXPECT_LE(frames, 1);
}

// The start-up steps around the colour table, as the hooks see them. Runs the
// whole start-up, so in a child process of its own; exits 0 when the order is
// right, after printing it otherwise.
std::vector<std::string> startup_calls;

// This runs only in the child of EXPECT_EXIT, because the whole start-up runs. The hooks are
// captureless, so the calls go to the global startup_calls.
int startup_order_child() {
    kt::temp_dir dir;
    MACIBM_host_hooks& h = MACIBM_hooks();
    h.setup_2d = [] { startup_calls.push_back("setup_2d"); };
    h.tman_init = [] { startup_calls.push_back("tman_init"); };
    h.start_worker_pool = [] { startup_calls.push_back("start_worker_pool"); };
    h.init_color_table = [] { startup_calls.push_back("init_color_table"); };
    MACIBM_root_switch_hook = [](int mode, int) { startup_calls.push_back("screen_mode " + std::to_string(mode)); };
    // The log goes into the temp folder.
    const std::string line = "--log_path=" + (dir / "log.txt");
    MACIBM_init(1, line.c_str());
    // The colour table comes after the worker pool and before the switch to screen mode -1;
    // setup_2d runs a second time after that switch.
    const std::vector<std::string> want{"setup_2d",         "tman_init",     "start_worker_pool", "init_color_table",
                                        "screen_mode -1",   "setup_2d"};
    const bool right = startup_calls == want;
    if (!right)
        for (const std::string& c : startup_calls) std::fprintf(stderr, "%s\n", c.c_str());
    std::fflush(stderr);
    return right ? 0 : 1;
}

TEST(Startup, ColourTableAfterTheWorkerPoolBeforeTheStartupScreenMode) {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    // _Exit ends the child with the order result and runs no destructors or exit handlers; exit
    // code 0 means the order was right.
    EXPECT_EXIT(std::_Exit(startup_order_child()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
