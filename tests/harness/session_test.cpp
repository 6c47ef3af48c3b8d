// Sessions run their queued lines frame by frame, create commands only when their
// turn comes, and the walk over live objects survives deletions made during it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include "core/CLI/CLI_registry.h"
#include "core/ui/ktim.h"
#include "test_util.h"
#include "tests/harness/harness_test_util.h"

using harnesstest::recording_pipe;

namespace {

// A command that is done once `frames` steps have been made; counts what it sees.
struct counted_command : CLI_command {
    counted_command(CLI_output_pipe* pipe, const CLI_words& words) : CLI_command(pipe, words) {
        ++created;
        frames = words.size() > 1 ? std::stoi(words[1]) : 1;
    }
    ~counted_command() override { ++destroyed; }
    void step() override {
        ++steps;
        m_pipe->printf("step %s\n", m_name.c_str());
    }
    bool is_done() override { return steps >= frames; }
    int frames = 1;
    int steps = 0;
    static inline int created = 0;
    static inline int destroyed = 0;
};

void echo_callback(CLI_output_pipe* pipe, const CLI_words& words) { pipe->printf("%s\n", words[1].c_str()); }

class CliSession : public ::testing::Test {
protected:
    harnesstest::registry_scope scope;
    double saved_clock = 0;
    double saved_total = 0;
    recording_pipe pipe;

    void SetUp() override {
        saved_clock = ktim().running_time;
        saved_total = ktim().simulated_time;
        ktim().running_time = 50.0;
        counted_command::created = counted_command::destroyed = 0;
        CLI_register_token_handlers();
        CLI_register_callback("echo <string>", echo_callback, "");
        CLI_register_command("hold <int>", new CLI_simple_factory<counted_command>, "");
        CLI_register_callback("monitor fps", nullptr, "");
        CLI_register_callback("monitor fps <string>", nullptr, "");
        CLI_register_callback("end monitor", nullptr, "");
        CLI_register_callback("test <string>", echo_callback, "");
    }
    void TearDown() override {
        ktim().running_time = saved_clock;
        ktim().simulated_time = saved_total;
    }
};

TEST_F(CliSession, CommandsThatFinishAtOnceRunBackToBackInOneFrame) {
    CLI_session s(&pipe);
    ASSERT_TRUE(s.dispatch("echo one"));
    ASSERT_TRUE(s.dispatch("ech \"two words\""));
    EXPECT_EQ(pipe.take(), "") << "nothing runs before the session's step";
    s.per_frame();
    EXPECT_EQ(pipe.take(), "Executing:     echo one\none\nExecuting:     ech two words\ntwo words\n");
    EXPECT_TRUE(s.m_ready.empty());
    EXPECT_TRUE(s.m_pending.empty());
    EXPECT_EQ(s.m_current, nullptr);
    s.per_frame();
    EXPECT_EQ(pipe.take(), "") << "an empty queue does nothing";
}

TEST_F(CliSession, ACommandHoldsItsContextAndLaterLinesAreCreatedOnlyWhenItsTurnComes) {
    CLI_session s(&pipe);
    ASSERT_TRUE(s.dispatch("hold 3"));
    ASSERT_TRUE(s.dispatch("hold 1"));
    ASSERT_TRUE(s.dispatch("echo after"));
    const char* expected[] = {
        "Executing:     hold 3\nstep hold 3\n",
        "step hold 3\n",
        "step hold 3\nExecuting:     hold 1\nstep hold 1\nExecuting:     echo after\nafter\n",
    };
    const int created_after[] = {1, 1, 2};
    for (int frame = 0; frame < 3; ++frame) {
        ktim().running_time = 50.0 + frame;
        s.per_frame();
        EXPECT_EQ(pipe.take(), expected[frame]) << "frame " << frame + 1;
        EXPECT_EQ(counted_command::created, created_after[frame]) << "frame " << frame + 1;
    }
    EXPECT_EQ(counted_command::destroyed, 2);
}

// Makes as many commands as its line's second word says, each done at once.
struct several_factory : CLI_command_factory {
    CLI_command_list create(CLI_output_pipe* pipe, const CLI_words& words) override {
        CLI_command_list out;
        for (int i = 0; i < std::stoi(words[1]); ++i)
            out.push_back(std::make_unique<counted_command>(pipe, CLI_words{"part", std::to_string(i + 1) + "0"}));
        for (auto& c : out) static_cast<counted_command&>(*c).frames = 1;
        return out;
    }
};

TEST_F(CliSession, EveryCommandAFactoryMakesRunsInOrderAndAnEmptyResultIsPassedOver) {
    CLI_register_command("make <int>", new several_factory, "");
    CLI_session s(&pipe);
    for (const char* line : {"make 2", "make 0", "echo end", "make 0"}) ASSERT_TRUE(s.dispatch(line));
    s.per_frame();
    EXPECT_EQ(pipe.take(),
              "Executing:     part 10\nstep part 10\nExecuting:     part 20\nstep part 20\n"
              "Executing:     echo end\nend\n");
    EXPECT_TRUE(s.m_pending.empty());
    EXPECT_TRUE(s.m_ready.empty());
}

TEST_F(CliSession, TheStartTimeIsTheFrameClockOfTheFrameTheCommandBecameCurrent) {
    CLI_session s(&pipe);
    ASSERT_TRUE(s.dispatch("hold 2"));
    ASSERT_TRUE(s.dispatch("hold 5"));
    ktim().running_time = 10.0;
    s.per_frame();
    ASSERT_EQ(s.m_ready.size(), 1u);
    EXPECT_EQ(s.m_ready.front()->m_start_time, 10.0);
    EXPECT_EQ(s.m_pending.size(), 1u);
    ktim().running_time = 10.5;
    s.per_frame();
    ASSERT_EQ(s.m_ready.size(), 1u);
    EXPECT_EQ(s.m_ready.front()->m_name, "hold 5");
    EXPECT_EQ(s.m_ready.front()->m_start_time, 10.5);
    EXPECT_EQ(s.m_ready.front()->elapsed(), 0.0);
    ktim().running_time = 11.75;
    EXPECT_EQ(s.m_ready.front()->elapsed(), 1.25);
}

TEST_F(CliSession, ACommandNotYetCurrentHasNoStartTimeAndNoElapsedTime) {
    counted_command c(&pipe, {"hold", "1"});
    EXPECT_LT(c.m_start_time, 0);
    EXPECT_EQ(c.elapsed(), 0.0);
    EXPECT_EQ(c.m_name, "hold 1");
    counted_command empty(&pipe, {});
    EXPECT_EQ(empty.m_name, "");
}

TEST_F(CliSession, ASkipDiscardsQueuedCommandsUpToAMatchingOneAndRunsTheFrontCommandFirst) {
    CLI_session s(&pipe);
    for (const char* line : {"hold 1", "echo dropped", "hold 4", "test next", "echo kept"}) ASSERT_TRUE(s.dispatch(line));
    s.m_skip_prefixes = {"test", "subtest", "end", "quit"};
    s.m_front_command = std::make_unique<counted_command>(&pipe, CLI_words{"front", "1"});
    s.per_frame();
    EXPECT_EQ(pipe.take(),
              "Executing:     front 1\nstep front 1\nExecuting:     test next\nnext\nExecuting:     echo kept\nkept\n");
    EXPECT_TRUE(s.m_skip_prefixes.empty());
    EXPECT_EQ(s.m_front_command, nullptr);
    EXPECT_EQ(counted_command::destroyed, counted_command::created);
}

TEST_F(CliSession, ASkipWithNothingMatchingEmptiesTheQueue) {
    CLI_session s(&pipe);
    for (const char* line : {"echo a", "hold 2"}) ASSERT_TRUE(s.dispatch(line));
    s.m_skip_prefixes = {"test"};
    s.per_frame();
    EXPECT_EQ(pipe.take(), "");
    EXPECT_TRUE(s.m_ready.empty());
    EXPECT_TRUE(s.m_pending.empty());
}

TEST_F(CliSession, ACommandThatAsksForASkipEndsTheStepAndTheSkipComesNextFrame) {
    static CLI_session* session = nullptr;
    CLI_session s(&pipe);
    session = &s;
    CLI_register_callback("fail", [](CLI_output_pipe* p, const CLI_words&) {
        p->printf("failing\n");
        session->m_skip_prefixes = {"test"};
    }, "");
    for (const char* line : {"fail", "echo skipped", "test resumed"}) ASSERT_TRUE(s.dispatch(line));
    s.per_frame();
    EXPECT_EQ(pipe.take(), "Executing:     fail\nfailing\n");
    s.per_frame();
    EXPECT_EQ(pipe.take(), "Executing:     test resumed\nresumed\n");
    session = nullptr;
}

// Runs the test in a folder of its own, where the frame-rate files go.
class CliMonitor : public CliSession {
protected:
    kt::temp_dir dir;
    std::string saved_cwd = std::filesystem::current_path();
    void SetUp() override {
        CliSession::SetUp();
        std::filesystem::current_path(dir.path());
    }
    void TearDown() override {
        std::filesystem::current_path(saved_cwd);
        CliSession::TearDown();
    }
    std::vector<std::string> files() {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(CliMonitor, MonitoringStartsOnTheTypedTextAndCountsEveryFrame) {
    struct row {
        const char* line;
        bool starts;
        const char* name;
    };
    const row rows[] = {{"monitor fps", true, "fps_test"},
                        {"monitor fps \"install page\"", true, "install page"},
                        {"mon fps", false, ""},
                        {"echo \"monitor fps x\"", true, " fps x"}};
    for (const row& r : rows) {
        CLI_session s(&pipe);
        ktim().simulated_time = 7.0;
        ASSERT_TRUE(s.dispatch(r.line)) << r.line;
        for (int i = 0; i < 3; ++i) s.per_frame();
        EXPECT_EQ(s.m_monitoring, r.starts) << r.line;
        if (!r.starts) continue;
        EXPECT_EQ(s.m_monitor_name, r.name) << r.line;
        EXPECT_EQ(s.m_monitor_start, 7.0) << r.line;
        EXPECT_EQ(s.m_monitor_frames, 3) << "the queue empties in frame 1; frames go on counting: " << r.line;
        ASSERT_TRUE(s.dispatch("end monitor"));
        s.per_frame();
        EXPECT_FALSE(s.m_monitoring) << r.line;
    }
    EXPECT_EQ(files(), (std::vector<std::string>{" fps x.fps", "fps_test.fps", "install page.fps"}));
}

TEST_F(CliMonitor, EndingAMeasurementWritesFramesPerSecondOfTotalTime) {
    struct row {
        double start, end;  // total simulated time
        int frames;         // frames stepped from the start, the starting one included
        const char* text;
    };
    const row rows[] = {{7.0, 8.0, 3, "3"}, {10.0, 10.5, 16, "32"}, {1.0, 4.0, 1, "0.333333"}, {2.0, 2.0, 2, "inf"}};
    for (const row& r : rows) {
        CLI_session s(&pipe);
        ktim().simulated_time = r.start;
        ASSERT_TRUE(s.dispatch("monitor fps rate"));
        for (int i = 0; i < r.frames; ++i) s.per_frame();
        ktim().simulated_time = r.end;
        ASSERT_TRUE(s.dispatch("end monitor"));
        s.per_frame();
        EXPECT_EQ(kt::read_file(dir / "rate.fps"), r.text) << r.frames << " frames in " << r.end - r.start;
        EXPECT_EQ(s.m_monitor_frames, r.frames) << "the ending frame is not counted";
    }
}

TEST_F(CliMonitor, AMeasurementEndedInItsOwnFrameIsNotANumber) {
    CLI_session s(&pipe);
    ASSERT_TRUE(s.dispatch("monitor fps same"));
    ASSERT_TRUE(s.dispatch("end monitor"));
    testing::internal::CaptureStdout();
    s.per_frame();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Got NaN. Time was 0.000000, total time was ", 0), 0u) << out;
    EXPECT_TRUE(std::isnan(std::strtod(kt::read_file(dir / "same.fps").c_str(), nullptr)));
}

TEST_F(CliMonitor, NoFileWithoutAMeasurementOrOutsideTheFolder) {
    for (const char* first : {"echo nothing", "monitor fps ../up", "monitor fps /tmp/kestrion_cli_abs"}) {
        CLI_session s(&pipe);
        ASSERT_TRUE(s.dispatch(first));
        s.per_frame();
        ASSERT_TRUE(s.dispatch("end monitor"));
        s.per_frame();
        EXPECT_FALSE(s.m_monitoring) << first;
    }
    EXPECT_EQ(files(), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(dir / "../up.fps"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/kestrion_cli_abs.fps"));
}

TEST_F(CliSession, ADestroyedPipeHandsItsQueuedCommandsToTheFallbackPipe) {
    recording_pipe fallback;
    CLI_set_fallback_pipe(&fallback);
    auto* connection = new recording_pipe;
    CLI_session other(&pipe);  // a session created by a command typed on the connection keeps its pipe
    ASSERT_TRUE(other.dispatch("hold 2"));
    other.queue(CLI_command_registry()[0].factory.get(), connection, {"echo", "late"});
    other.per_frame();
    ASSERT_EQ(other.m_ready.size(), 1u);
    other.m_ready.front()->m_pipe = connection;
    CLI_session on_connection(connection);
    delete connection;
    EXPECT_EQ(on_connection.m_pipe, &fallback);
    other.per_frame();
    EXPECT_EQ(fallback.take(), "step hold 2\nExecuting:     echo late\nlate\n");
    EXPECT_FALSE(on_connection.dispatch("nonsense"));
    EXPECT_EQ(fallback.take(), "Command not found: 'nonsense'.\n");
    CLI_set_fallback_pipe(nullptr);
}

// --- The walk ---------------------------------------------------------------------

struct walker : CLI_object {
    std::function<void(walker*)> on_step;
    std::vector<walker*>* log = nullptr;
    void per_frame() override {
        if (log) log->push_back(this);
        if (on_step) on_step(this);
    }
};

class CliWalk : public ::testing::Test {
protected:
    harnesstest::registry_scope scope;
    void SetUp() override { cmd_line_store().options["--testing"] = ""; }
};

// Three objects in walk (address) order.
std::vector<walker*> three_walkers(std::vector<walker*>& log) {
    std::vector<walker*> w{new walker, new walker, new walker};
    std::sort(w.begin(), w.end());
    for (walker* x : w) x->log = &log;
    return w;
}

TEST_F(CliWalk, DeletionsDuringTheWalkLeaveEveryOtherObjectSteppedOnce) {
    struct row {
        const char* what;
        int actor;   // the object that deletes, during its step
        int victim;  // the object it deletes
        std::vector<int> stepped;
    };
    const row rows[] = {
        {"itself, first", 0, 0, {0, 1, 2}},
        {"itself, in the middle", 1, 1, {0, 1, 2}},
        {"itself, last", 2, 2, {0, 1, 2}},
        {"the next object", 0, 1, {0, 2}},
        {"the last object from the first", 0, 2, {0, 1}},
        {"an object already stepped", 2, 0, {0, 1, 2}},
    };
    for (const row& r : rows) {
        std::vector<walker*> log;
        std::vector<walker*> w = three_walkers(log);
        walker* victim = w[r.victim];
        w[r.actor]->on_step = [victim](walker*) { delete victim; };
        CLI_per_frame();
        std::vector<walker*> expected;
        for (int i : r.stepped) expected.push_back(w[i]);
        EXPECT_EQ(log, expected) << r.what;
        EXPECT_EQ(CLI_live_objects().count(victim), 0u) << r.what;
        log.clear();
        for (int i = 0; i < 3; ++i)
            if (i != r.victim) w[i]->on_step = nullptr;
        CLI_per_frame();
        EXPECT_EQ(log.size(), 2u) << "the next frame steps the two left: " << r.what;
        for (int i = 0; i < 3; ++i)
            if (i != r.victim) delete w[i];
    }
}

TEST_F(CliWalk, AnObjectMayDeleteItselfAndTheNextOneInOneStep) {
    std::vector<walker*> log;
    std::vector<walker*> w = three_walkers(log);
    walker* next = w[1];
    w[0]->on_step = [next](walker* self) {
        delete next;
        delete self;
    };
    CLI_per_frame();
    EXPECT_EQ(log, (std::vector<walker*>{w[0], w[2]}));
    delete w[2];
}

TEST_F(CliWalk, ALineReceivedInAFrameStartsRunningInThatFrame) {
    // The connection's input part lies before its own session in memory.
    struct connection : recording_pipe, CLI_object {
        connection() : session(this) {}
        void per_frame() override {
            if (!line.empty()) session.dispatch(std::exchange(line, std::string()));
        }
        std::string line;
        CLI_session session;
    };
    CLI_register_token_handlers();
    CLI_register_callback("echo <string>", echo_callback, "");
    connection c;
    c.line = "echo now";
    CLI_per_frame();
    EXPECT_EQ(c.take(), "Executing:     echo now\nnow\n");
}

TEST(CliAllowed, AskedOfTheThreeOptions) {
    harnesstest::registry_scope scope;
    struct row {
        const char* option;
        bool allowed;
    };
    const row rows[] = {{"--testing", true}, {"--script", true}, {"--ui_script", true},
                        {"--test", false},   {"--scripts", false}, {"", false}};
    for (const row& r : rows) {
        cmd_line_store().options.clear();
        if (*r.option) cmd_line_store().options[r.option] = "x";
        EXPECT_EQ(CLI_allowed(), r.allowed) << r.option;
    }
}

TEST(CliAllowedDeathTest, InitAndTheFrameStepWithoutTheSwitchAreFailedAssertions) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    harnesstest::registry_scope scope;
    cmd_line_store().options.clear();
    EXPECT_EXIT(CLI_per_frame(), ::testing::ExitedWithCode(1), "CLI_allowed\\(\\)\n.*CLI_per_frame");
    EXPECT_EXIT(CLI_init(), ::testing::ExitedWithCode(1), "CLI_allowed\\(\\)\n.*CLI_init");
}

}  // namespace
