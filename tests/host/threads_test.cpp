/*
 * Tests for the host thread layer: how many pool workers are chosen, starting and stopping the
 * worker pool, the GL context steps around each new worker, alerts raised on workers and queued
 * for the main thread, jobs that throw, per-thread trace buffers and perf checkpoints. The
 * HostThreads fixture resets the option store and the worker GL hooks, installs the thread hooks,
 * sends message boxes to `shown`, opens a log in a temp folder and marks the test thread as the
 * main thread. TearDown stops the pool if it is still running and puts every hook back to empty.
 * Thread entry points here are plain function pointers taking a void*, so the tests share state
 * through globals, statics and argument structs rather than lambda captures.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/thread/UTL_thread.h"
#include "core/thread/UTL_thread_pool.h"
#include "core/ui/MACIBM_threads.h"
#include "core/ui/UTL_trace.h"
#include "core/utils/alert.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "core/utils/mem_reserve.h"
#include "test_util.h"

namespace {

std::mutex shown_lock;
std::vector<std::string> shown;
// The vector is guarded by a lock because the message-box hook is shared by every thread that
// might show a box.
void record_box(const std::string&, const std::string& text) {
    std::lock_guard<std::mutex> g(shown_lock);
    shown.push_back(text);
}

// This threaded_loading hook always answers yes.
bool loading_on() { return true; }

// Each test starts with the hooks installed, the main thread noted and a log file.
class HostThreads : public ::testing::Test {
protected:
    void SetUp() override {
        cmd_line_store().options.clear();
        // The hooks are reset before they are installed, so functions left by an earlier test do
        // not stay in place.
        MACIBM_get_worker_gl_hooks() = MACIBM_worker_gl_hooks{};
        MACIBM_install_thread_hooks();
        MACIBM_alert_hooks().message_box = record_box;
        shown.clear();
        log_path = dir / "log.txt";
        log_stream().open(log_path);
        // This comes last, so MACIBM_is_main_thread is true on the test's own thread.
        MACIBM_main_thread_init();
    }
    void TearDown() override {
        if (MACIBM_threads_ready()) MACIBM_stop_worker_pool();
        log_stream().close();
        MACIBM_alert_hooks() = alert_hooks{};
        MACIBM_get_worker_gl_hooks() = MACIBM_worker_gl_hooks{};
        UTL_set_worker_start(nullptr);
        UTL_set_trace_event_hook(nullptr);
        cmd_line_store().options.clear();
    }
    std::string log_text() {
        log_stream().flush();
        return kt::read_file(log_path);
    }
    kt::temp_dir dir;
    std::string log_path;
};

// By default the count is cpus-1 (8 gives 7), at least 1 and at most 32 (64 gives 32). The option
// overrides it within 1..32: 5 gives 5, 64 gives 32, and 0 or -3 gives 1. Without threaded loading
// the count is always 0.
TEST(PoolSize, FromProcessorsOptionAndThreadedLoading) {
    struct row {
        int cpus;
        const char* option;
        bool loading;
        int workers;
    };
    const row rows[] = {
        {8, nullptr, true, 7}, {1, nullptr, true, 1},  {64, nullptr, true, 32}, {8, "0", true, 1},
        {8, "64", true, 32},   {8, "5", true, 5},      {8, "-3", true, 1},      {8, nullptr, false, 0},
        {8, "5", false, 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(MACIBM_pool_worker_count(r.cpus, r.option, r.loading), r.workers) << r.cpus << " " << (r.option ? r.option : "-");
}

// Each task adds 1 to on_main if it ran on the main thread, records its thread name under the
// shared lock, then counts itself done. The pointers lead to the test's locals.
struct where_task : UTL_pool_task {
    std::atomic<int>* on_main;
    std::atomic<int>* done;
    std::mutex* names_lock;
    std::vector<std::string>* names;
    int run(int) override {
        on_main->fetch_add(MACIBM_is_main_thread() ? 1 : 0);
        char buf[32] = {};
        // Linux keeps thread names to 15 characters plus the terminator, so only the prefix
        // "Thread pool wor" is checked.
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        {
            std::lock_guard<std::mutex> g(*names_lock);
            names->push_back(buf);
        }
        done->fetch_add(1);
        return 1;
    }
    const char* name() override { return "where"; }
};

TEST_F(HostThreads, PoolStartsWithTheAskedWorkersAndStopsCleanly) {
    cmd_line_parse_items(cmd_line_store(), "--num_workers=3");
    MACIBM_get_worker_gl_hooks().threaded_loading = loading_on;
    MACIBM_start_worker_pool();
    ASSERT_NE(MACIBM_worker_pool(), nullptr);
    EXPECT_EQ(MACIBM_worker_pool()->worker_count(), 3);
    EXPECT_TRUE(UTL_runloop_exists());
    EXPECT_TRUE(MACIBM_is_main_thread());

    std::atomic<int> on_main{0}, done{0};
    std::mutex m;
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        auto* t = new where_task;
        t->on_main = &on_main;
        t->done = &done;
        t->names_lock = &m;
        t->names = &names;
        MACIBM_worker_pool()->post(t, false);
    }
    while (done.load() < 12) UTL_sleep_ms(1);
    // None of the 12 tasks may run on the main thread.
    EXPECT_EQ(on_main.load(), 0);
    for (const std::string& n : names) EXPECT_EQ(n.rfind("Thread pool wor", 0), 0u) << n;

    MACIBM_stop_worker_pool();
    EXPECT_EQ(MACIBM_worker_pool(), nullptr);
    EXPECT_FALSE(UTL_runloop_exists());
    EXPECT_EQ(MACIBM_threads_ready(), 0);
    const std::string log = log_text();
    // The log must have the CPU count line before the clean-exit line.
    const size_t cpu = log.find("CPU count        : " + std::to_string(UTL_cpu_count()) + "\n");
    const size_t clean = log.find("Clean exit from threads.\n");
    EXPECT_NE(cpu, std::string::npos) << log;
    EXPECT_NE(clean, std::string::npos) << log;
    EXPECT_LT(cpu, clean);
}

TEST_F(HostThreads, WithoutThreadedLoadingThePoolHasNoWorkers) {
    cmd_line_parse_items(cmd_line_store(), "--num_workers=5");
    MACIBM_start_worker_pool();
    // The hook was reset in SetUp, so threaded loading is off and --num_workers=5 still gives 0
    // workers.
    EXPECT_EQ(MACIBM_worker_pool()->worker_count(), 0);
}

// These globals are here because the GL hooks are captureless.
std::vector<std::string> gl_calls;
void* fake_context = &gl_calls;
bool context_ok = false;
UTL_semaphore* job_go = nullptr;

TEST_F(HostThreads, WorkerGlContextFailuresAreReportedByTheStarter) {
    struct row {
        bool main_has_context;
        bool worker_context_ok;
        std::vector<std::string> calls;
    };
    // Without a main context the starter only reports. A failed worker context gives release,
    // create, record, report and then current main again, and success gives the same steps without
    // the report. "drop record" is added when the worker ends, and only when the main window had a
    // context.
    const row rows[] = {
        {false, true, {"report"}},
        {true, false, {"release", "create", "record", "report", "current main"}},
        {true, true, {"release", "create", "record", "current main"}},
    };
    auto& g = MACIBM_get_worker_gl_hooks();
    g.threaded_loading = loading_on;
    g.make_current = [](void* c) { gl_calls.push_back(c ? (c == fake_context ? "current main" : "current ?") : "release"); };
    g.create_worker_context = [](void* share) {
        gl_calls.push_back(share == fake_context ? "create" : "create ?");
        return context_ok;
    };
    g.create_context_record = [] { gl_calls.push_back("record"); };
    g.destroy_context_record = [] { gl_calls.push_back("drop record"); };
    g.report_threading_failure = [] { gl_calls.push_back("report"); };
    for (const row& r : rows) {
        gl_calls.clear();
        context_ok = r.worker_context_ok;
        g.main_window_context = r.main_has_context ? [] { return fake_context; } : [] { return static_cast<void*>(nullptr); };
        UTL_thread_handle h = nullptr;
        UTL_thread_id id = 0;
        UTL_semaphore_create(&job_go, 0);
        // The job waits on the semaphore, so every starter step is recorded before the job can
        // end. Returning 5 checks that join hands back the job's value.
        MACIBM_start_worker([](void*) -> uint32_t {
            UTL_semaphore_wait(job_go, -1);
            return 5;
        }, nullptr, &h, &id, true);
        EXPECT_EQ(gl_calls, r.calls);  // all done by the time the worker runs its job
        UTL_semaphore_signal(job_go);
        EXPECT_EQ(UTL_thread_join(h), 5u);
        UTL_semaphore_close(job_go);
        std::vector<std::string> want = r.calls;
        if (r.main_has_context) want.push_back("drop record");  // when the worker ends
        EXPECT_EQ(gl_calls, want);
    }
}

struct raise_args {
    int type;
    // The worker sets this after MACIBM_alert returns. It stays false when the alert ends the
    // worker.
    std::atomic<bool> went_on{false};
};

uint32_t raise_alert(void* p) {
    auto* a = static_cast<raise_args*>(p);
    MACIBM_alert("worker text", "second", "third", "", static_cast<unsigned>(a->type), "worker.cpp", 12);
    a->went_on = true;
    return 0;
}

TEST_F(HostThreads, WorkerAlertsAreQueuedAndShownByTheMainThread) {
    struct row {
        int type;
        bool goes_on;
        uint32_t exit_code;
        bool queued;
    };
    // Type 0 is not queued. Types 1 and 3 are queued and the worker goes on. Type 4 ends the
    // worker with MACIBM_thread_fatal_exit before went_on is set, and leaves its alert queued.
    const row rows[] = {
        {0, true, 0, false},
        {1, true, 0, true},
        {3, true, 0, true},
        {4, false, MACIBM_thread_fatal_exit, true},
    };
    for (const row& r : rows) {
        raise_args a;
        a.type = r.type;
        UTL_thread_handle h = nullptr;
        UTL_thread_id id = 0;
        MACIBM_start_worker(raise_alert, &a, &h, &id, false);
        EXPECT_EQ(UTL_thread_join(h), r.exit_code) << r.type;
        EXPECT_EQ(a.went_on.load(), r.goes_on) << r.type;
        EXPECT_TRUE(shown.empty()) << "shown on the worker";
        // Type 4 is not drained here, because showing it ends the process; the death test below
        // checks that.
        if (r.type < 4) {
            MACIBM_drain_worker_alerts();
            EXPECT_EQ(shown.size(), r.queued ? 1u : 0u) << r.type;
            if (!shown.empty()) {
                EXPECT_EQ(shown[0], "worker text\nsecond\nthird\n");
            }
            shown.clear();
        }
    }
    // The fatal one waits in its queue; shown, it ends the process as a failure.
    EXPECT_EXIT(MACIBM_drain_worker_alerts(), ::testing::ExitedWithCode(1), "");
    // On the main thread a fatal hand-over only queues.
    MACIBM_post_exception(exce_class("main", "", "", "", "f.cpp", 1, 4));
    // Reaching this line shows that posting a fatal alert on the main thread did not end the
    // process.
    EXPECT_TRUE(MACIBM_is_main_thread());
}

TEST_F(HostThreads, JobsThatThrowEndTheirWorker) {
    struct row {
        uint32_t (*job)(void*);
        uint32_t exit_code;
        size_t shown_after_drain;
        bool reserve_released;
    };
    // Every throwing job ends its worker with exit code 0. The type 2 alert is shown once after
    // the drain, type 6 shows nothing, and bad_alloc shows nothing but releases the memory
    // reserve, so mem_is_low answers 1.
    const row rows[] = {
        {[](void*) -> uint32_t { throw exce_class("thrown", "", "", "", "j.cpp", 3, 2); }, 0, 1, false},
        {[](void*) -> uint32_t { throw exce_class("thrown", "", "", "", "j.cpp", 3, 6); }, 0, 0, false},
        {[](void*) -> uint32_t { throw std::bad_alloc(); }, 0, 0, true},
    };
    for (const row& r : rows) {
        UTL_thread_handle h = nullptr;
        UTL_thread_id id = 0;
        MACIBM_start_worker(r.job, nullptr, &h, &id, false);
        EXPECT_EQ(UTL_thread_join(h), r.exit_code);
        MACIBM_drain_worker_alerts();
        EXPECT_EQ(shown.size(), r.shown_after_drain);
        shown.clear();
        if (r.reserve_released) {
            EXPECT_EQ(mem_is_low(), 1);
        }
    }
}

TEST_F(HostThreads, DrainOffTheMainThreadShowsNothing) {
    // The alert is posted on the main thread. The drain on the other thread shows nothing and
    // leaves it queued, so the later main-thread drain shows exactly one box.
    MACIBM_post_exception(exce_class("queued", "", "", "", "f.cpp", 1, 1));
    UTL_thread_handle h = nullptr;
    UTL_thread_id id = 0;
    UTL_thread_create([](void*) -> uint32_t {
        MACIBM_drain_worker_alerts();
        return 0;
    }, nullptr, &h, &id);
    UTL_thread_join(h);
    EXPECT_TRUE(shown.empty());
    MACIBM_drain_worker_alerts();
    EXPECT_EQ(shown.size(), 1u);
}

// ---------------------------------------------------------------------------

TEST_F(HostThreads, TraceRecordsOnlyWhenOnRegisteredAndNotFull) {
    UTL_trace_value v;
    v.number = 1.5;
    // Off: nothing, even on a registered thread.
    EXPECT_EQ(UTL_trace_event(2, 2, "x", v), nullptr);
    EXPECT_EQ(UTL_trace_frame(), nullptr);
    UTL_trace_set_switch(1);
    UTL_thread_handle h = nullptr;
    UTL_thread_id id = 0;
    // A thread that never registered.
    UTL_thread_create([](void*) -> uint32_t {
        UTL_trace_value w;
        w.number = 0;
        // This returns 1 when the unregistered thread's event is refused.
        return UTL_trace_event(2, 2, "y", w) == nullptr ? 1 : 0;
    }, nullptr, &h, &id);
    EXPECT_EQ(UTL_thread_join(h), 1u);
    // A registered one fills its buffer, then records nothing more.
    UTL_thread_create([](void*) -> uint32_t {
        UTL_trace_register_thread(2);
        UTL_trace_value w;
        w.number = 2.0;
        const UTL_trace_event_rec* f = UTL_trace_frame();
        const UTL_trace_event_rec* e = UTL_trace_event(3, 6, "task", w);
        // After two records, the frame and one task, this third call gets null.
        const UTL_trace_event_rec* full = UTL_trace_event(3, 6, "task", w);
        int count = 0;
        const UTL_trace_event_rec* all = UTL_trace_thread_events(&count);
        // The frame record has kind 1, flag 1, the name "frame" and value 0. The event keeps its
        // kind, flag and value, and timestamps do not go backwards.
        const bool ok = f == all && e == all + 1 && !full && count == 2 && f->kind == 1 && f->flag == 1 &&
                        std::string(f->name) == "frame" && f->value.number == 0.0 && e->kind == 3 && e->flag == 6 &&
                        e->value.number == 2.0 && e->timestamp >= f->timestamp;
        return ok ? 1 : 0;
    }, nullptr, &h, &id);
    EXPECT_EQ(UTL_thread_join(h), 1u);

    static int stops = 0;
    static int one = 1;
    stops = 0;
    // Two stops call the callback once, and afterwards tracing is off again.
    UTL_trace_set_stop_callback([](void* d) { stops += *static_cast<int*>(d); }, &one);
    UTL_trace_stop();
    UTL_trace_stop();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(UTL_trace_frame(), nullptr);
}

// With no memory for its buffer a thread goes on untraced instead of crashing.
void register_without_memory() {
    rlimit lim{};
    getrlimit(RLIMIT_AS, &lim);
    // 1<<34 bytes is 16 GiB. If the limit cannot be set the child exits with 10; if anything is
    // recorded it exits with 11.
    lim.rlim_cur = 1ull << 34;  // 16 GiB of address space in all: half of what is asked for
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(10);
    UTL_trace_init(1 << 30);  // 32 GiB of events
    UTL_trace_set_switch(1);
    UTL_trace_value v;
    v.number = 0;
    _exit(UTL_trace_event(2, 2, "x", v) == nullptr && UTL_trace_frame() == nullptr ? 0 : 11);
}

TEST(HostThreadsDeathTest, TraceBufferThatCannotBeAllocatedIsNone) {
    // This runs in a child process so the lowered address-space limit does not affect the other
    // tests.
    EXPECT_EXIT(register_without_memory(), ::testing::ExitedWithCode(0), "");
}

TEST_F(HostThreads, CheckpointsStayEmptyWhileOff) {
    // While the switch is off, checkpoints add nothing and a dump writes nothing. With it on, a
    // checkpoint is kept and the dump logs its name and number, here "epr2 11".
    perf_checkpoint_list list;
    perf_checkpoint(list, "epr1", 10);
    EXPECT_TRUE(list.empty());
    perf_checkpoint_dump(list);
    EXPECT_EQ(log_text(), "");
    perf_checkpoint_set_switch(1);
    perf_checkpoint(list, "epr2", 11);
    perf_checkpoint_set_switch(0);
    perf_checkpoint_dump(list);
    EXPECT_EQ(log_text(), "epr2 11\n");
}

}  // namespace
