// exit() while an install or a check runs, from the thread that runs it, from
// another one and from a stage's worker inside its record (a library's handler may
// call it anywhere): the process ends within seconds and no stage touches what
// exit() destroys. Each case runs in a fresh child of this program, so that the
// order in which its static objects are built is that of a real run and not what
// earlier tests left.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/Installer-f/utils/ins_utils.h"
#include "tests/engine/install_run_fixture.h"

namespace {

constexpr const char* mode_variable = "KT_EXIT_DURING_RUN";
constexpr const char* mark_variable = "KT_EXIT_DURING_RUN_MARK";
// Not 1: an AddressSanitizer report ends the process with 1.
constexpr int child_status = 42;

// ---------------------------------------------------------------- the child

struct exit_during_run : kt::install_run_fixture<> {
    exit_during_run() : install_run_fixture(3) {}
};

// Notes the moment for the parent, then calls exit() on this thread or on a new one
// while this one waits, as a thread that has handed the call on would.
[[noreturn]] void exit_now(const char* mark, bool other_thread) {
    kt::write_file(mark, "exiting\n");
    std::fflush(nullptr);
    if (!other_thread) std::exit(child_status);
    std::thread([] { std::exit(child_status); }).join();
    std::abort();  // not reached: the process ends under the join
}

// A stage of two workers for the row in which a worker calls exit() inside its
// record, as a library's handler that it calls may, while the other worker is inside
// one that reads the file table, as the checksum stages do.
enum class exit_role { reads_the_table, exits };
struct exit_rec {
    exit_role role;
};

class exiting_stage : public UTL_fifo_processor<exit_rec, exit_rec> {
public:
    exiting_stage(fifo_queue<exit_rec>* in, fifo_queue<exit_rec>* out, const char* mark)
        : UTL_fifo_processor("Exiting", in, out), m_mark(mark) {
        start_workers(2);
    }
    ~exiting_stage() override { shutdown_workers(); }

    float process(exit_rec** input, exit_rec** output) override {
        if ((*input)->role == exit_role::exits) {
            exiting = true;
            exit_now(m_mark, false);
        }
        reading = true;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!exiting && std::chrono::steady_clock::now() < limit) usleep(1000);
        // A while into the exit: long enough for it to destroy the table unless it
        // waits for this record.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        size_t sum = 0;
        while (std::chrono::steady_clock::now() < until)
            for (const auto& e : ins_get_directory().files) sum += e.current().path.size();
        table_bytes = sum;
        *output = *input;
        *input = nullptr;
        return 0;
    }

    std::atomic<bool> reading{false}, exiting{false};
    std::atomic<size_t> table_bytes{0};  // keeps the reads

private:
    const char* m_mark;
};

// Disabled so that it runs only as the child that ExitDuringRun starts.
TEST_F(exit_during_run, DISABLED_Child) {
    const char* mode = std::getenv(mode_variable);
    const char* mark = std::getenv(mark_variable);
    if (!mode || !mark) GTEST_SKIP() << "runs as a child of ExitDuringRun.TheProcessEndsWithinSeconds";
    const std::string m = mode;
    const bool other_thread = m.find("other thread") != std::string::npos;
    if (m.rfind("install", 0) == 0) {
        // Every download is held in memory and the budget holds less than one, so
        // the first one served keeps the other servers' stages waiting for room;
        // the served one trickles in for far longer than the test runs.
        ins_get_memory_limits().stream_above = uint64_t{1} << 40;
        ins_get_memory_limits().bytes_in_flight = 1024;
        load(p.final_folder);
        ASSERT_NO_FATAL_FAILURE(check_installed());
        ASSERT_TRUE(compute_update(0));
        ASSERT_EQ(create_install_folders(), 0u);
        for (const kt::gen_file& f : p.first.files) {
            const std::string path = "/dl/" + p.final_folder + "/" + kt::encode_spaces(kt::gen_download_name(f));
            for (auto& s : servers)
                s->set_fault(path, kt::http_fault_spec(kt::http_fault::slow_drip).with_bytes(16).with_interval_ms(20));
        }
        // The budget is first used by the run's stages, after the run was built.
        int next = 0, done = 0;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            ASSERT_EQ(download_install_poll(&next, -1, &done), ins_poll_answer::running);
            usleep(1000);
        } while (ins_get_byte_budget().held() == 0 && std::chrono::steady_clock::now() < limit);
        ASSERT_GT(ins_get_byte_budget().held(), 0u) << "no download was served";
        usleep(300 * 1000);  // the other stages reach their wait for room
        ASSERT_EQ(download_install_poll(&next, -1, &done), ins_poll_answer::running);
    } else if (m.find("stage worker") != std::string::npos) {
        // The check has run once: its at-exit stop is registered, after the table was
        // built, and the thread that exits is not the one that ran it.
        kt::gen_write_install(p, p.first, kt::gen_scope{}, install_folder());
        load(p.final_folder);
        ASSERT_NO_FATAL_FAILURE(check_installed());
        // Never destroyed: the process ends on the stage's worker.
        auto* in = new fifo_queue<exit_rec>(2);
        auto* stage = new exiting_stage(in, new fifo_queue<exit_rec>(2), mark);
        in->push(new exit_rec{exit_role::reads_the_table}, -1);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stage->reading && std::chrono::steady_clock::now() < limit) usleep(1000);
        ASSERT_TRUE(stage->reading);
        in->push(new exit_rec{exit_role::exits}, -1);
        for (;;) pause();
    } else {
        // Large files (sparse: no disk is spent) keep every checksum worker busy.
        kt::gen_write_install(p, p.first, kt::gen_scope{}, install_folder());
        for (const auto& e : std::filesystem::recursive_directory_iterator(install_folder()))
            if (e.is_regular_file()) std::filesystem::resize_file(e.path(), 2u << 20);
        load(p.final_folder);
        int cursor = 0;
        float progress = 0;
        ASSERT_EQ(check_files_poll(cursor, 0, progress), ins_check_answer::running);
    }
    exit_now(mark, other_thread);
}

// ---------------------------------------------------------------- the parent

struct child_end {
    bool reached_exit = false;  // the child said it calls exit() now
    bool ended = false;         // it ended within the time allowed after that
    int exit_code = -1;         // -1 when a signal ended it
    int signal = 0;
    std::string out, err;
};

child_end run_child(const std::string& mode, const kt::temp_dir& dir) {
    child_end c;
    const std::string mark = dir / "exiting", out = dir / "out.txt", err = dir / "err.txt";
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=exit_during_run.DISABLED_Child",
                                     "--gtest_also_run_disabled_tests"};
    // Under AddressSanitizer: what a library leaves allocated at exit is not what this
    // looks for; memory used after exit() freed it is.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options = (asan && *asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0";
    const std::vector<std::string> env = kt::environment_with(
        {}, {std::string(mode_variable) + "=" + mode, std::string(mark_variable) + "=" + mark, "ASAN_OPTIONS=" + asan_options});
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return c;

    // A minute for the child to build its product and start the run; then five
    // seconds from the moment it calls exit().
    using clock = std::chrono::steady_clock;
    auto limit = clock::now() + std::chrono::seconds(60);
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            c.reached_exit = kt::file_exists(mark);
            c.ended = true;
            break;
        }
        if (!c.reached_exit && kt::file_exists(mark)) {
            c.reached_exit = true;
            limit = clock::now() + std::chrono::seconds(5);
        }
        if (clock::now() > limit) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    c.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    c.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    c.out = kt::read_file(out);
    c.err = kt::read_file(err);
    return c;
}

TEST(ExitDuringRun, TheProcessEndsWithinSeconds) {
    const char* const modes[] = {
        "install, exit on the thread that runs it",
        "install, exit on another thread",
        "check, exit on the thread that runs it",
        "check, exit on another thread",
        "check, exit on a stage worker inside its record",
    };
    for (const char* mode : modes) {
        SCOPED_TRACE(mode);
        kt::temp_dir dir;
        const child_end c = run_child(mode, dir);
        ASSERT_TRUE(c.reached_exit) << "the child did not get as far as its exit()\n" << c.out << c.err;
        EXPECT_TRUE(c.ended) << "still running five seconds after exit()\n" << c.out << c.err;
        EXPECT_EQ(c.exit_code, child_status) << "signal " << c.signal << "\n" << c.out << c.err;
        EXPECT_EQ(c.err.find("Sanitizer"), std::string::npos) << c.err;
    }
}

}  // namespace
