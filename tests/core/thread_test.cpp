/*
 * Exercises the threading layer through its C-style calls: counting semaphores, the locked pointer
 * queue, threads with their exit codes, names and thread-local slots, CPU counting, the worker
 * pool and the run loop. Semaphore and queue tests pair single-thread checks with many-thread
 * stress runs in which units or elements must balance exactly. Pool tests hold workers on gate
 * tasks built from two semaphores, so the test can arrange the queue while no worker takes from
 * it. A recorded_task appends "label@worker" to a shared log under a mutex. Run-loop tests install
 * a fake microsecond clock that only tasks advance, which makes time budgets deterministic, and
 * capture stdout to check the printed lines.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/thread/UTL_thread.h"
#include "core/thread/UTL_thread_pool.h"
#include "core/thread/UTL_trace_event.h"

namespace {

// Ties a semaphore to a scope, so it is closed even when an ASSERT leaves the test early; the
// constructor argument is the initial count.
struct sem_holder {
    UTL_semaphore* s = nullptr;
    explicit sem_holder(int n) { UTL_semaphore_create(&s, n); }
    ~sem_holder() { UTL_semaphore_close(s); }
};

// A wait with timeout 0 acts as a try. On a zero count it fails at once and must leave the count
// at 0, not at -1. After two signals, the try and the wait of 5 take one unit each, and a third
// try finds nothing left.
TEST(Semaphore, TryWaitOnEmptyFailsAndLeavesCount) {
    sem_holder h(0);
    EXPECT_FALSE(UTL_semaphore_wait(h.s, 0));
    EXPECT_EQ(UTL_semaphore_count(h.s), 0);
    UTL_semaphore_signal(h.s);
    UTL_semaphore_signal(h.s);
    EXPECT_TRUE(UTL_semaphore_wait(h.s, 0));
    EXPECT_TRUE(UTL_semaphore_wait(h.s, 5));
    EXPECT_FALSE(UTL_semaphore_wait(h.s, 0));
    EXPECT_EQ(UTL_semaphore_count(h.s), 0);
}

// A name given at creation changes nothing: the count is the initial one.
TEST(Semaphore, NameIsAcceptedAndUnused) {
    // Initial counts 0, 2 and 3, paired with a null name, an empty name and an ordinary one.
    struct row {
        int initial;
        const char* name;
    } rows[] = {{0, nullptr}, {2, ""}, {3, "disk writes"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.initial);
        UTL_semaphore* s = nullptr;
        UTL_semaphore_create(&s, r.initial, r.name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(UTL_semaphore_count(s), r.initial);
        // Exactly `initial` tries succeed and the next one fails, which shows the count is neither
        // larger nor smaller than the one given.
        for (int i = 0; i < r.initial; ++i) EXPECT_TRUE(UTL_semaphore_wait(s, 0));
        EXPECT_FALSE(UTL_semaphore_wait(s, 0));
        UTL_semaphore_close(s);
    }
}

// No signal is ever given, so both timed waits expire. The count must stay at 0 afterwards. If an
// expired waiter left a claim behind, the signal below would go to that claim and the try would
// fail.
TEST(Semaphore, ExpiredTimedWaitsWithdrawTheirRegistration) {
    sem_holder h(0);
    std::atomic<int> taken{0};
    std::thread a([&] { taken += UTL_semaphore_wait(h.s, 3); });
    std::thread b([&] { taken += UTL_semaphore_wait(h.s, 7); });
    a.join();
    b.join();
    EXPECT_EQ(taken.load(), 0);
    EXPECT_EQ(UTL_semaphore_count(h.s), 0);
    // A later unit is still taken by a try.
    UTL_semaphore_signal(h.s);
    EXPECT_TRUE(UTL_semaphore_wait(h.s, 0));
}

// A signal racing an expiring wait: either the waiter got it, or it is still there.
TEST(Semaphore, SignalDuringExpiryIsNeitherLostNorCountedTwice) {
    sem_holder h(0);
    // The spin of (i % 7) * 300 yields, from 0 up to 1800 for round 6, moves the signal around the
    // moment the 1-unit wait expires.
    for (int i = 0; i < 300; ++i) {
        bool got = false;
        std::thread w([&] { got = UTL_semaphore_wait(h.s, 1); });
        for (int spin = 0; spin < (i % 7) * 300; ++spin) std::this_thread::yield();
        UTL_semaphore_signal(h.s);
        w.join();
        // If the waiter returned true the unit is gone, so the count is 0; otherwise the signal
        // must still be there as 1. The try below takes it back, so each round starts from zero.
        ASSERT_EQ(UTL_semaphore_count(h.s), got ? 0 : 1) << "round " << i;
        if (!got) {
            ASSERT_TRUE(UTL_semaphore_wait(h.s, 0));
        }
    }
}

// Producers give units while consumers take them with every kind of wait. Each
// consumer first claims one of the units it will take, so a lost unit leaves a
// consumer waiting for ever and a unit counted twice leaves the count below zero.
TEST(Semaphore, StressNoUnitLostOrCountedTwice) {
    sem_holder h(0);
    // 4 producers times 3000 signals give 12000 units in total.
    constexpr int producers = 4, per_producer = 3000, consumers = 6;
    constexpr int total = producers * per_producer;
    std::atomic<int> claims{0}, taken{0}, failed_waits{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < consumers; ++c) {
        threads.emplace_back([&, c] {
            // The waits rotate between a try (0), the blocking form -1 that gate_task also uses,
            // and short timeouts of 1 and 2. Starting at k = c gives each consumer a different
            // phase in that rotation.
            const int kinds[] = {0, -1, 1, 2};
            int k = c;
            // fetch_add returns the old value, so across all consumers exactly `total` claims (0
            // to 11999) succeed and every other claim ends that consumer. Each successful claim
            // must then be matched by exactly one unit.
            while (claims.fetch_add(1) < total) {
                for (;;) {
                    // A failed try or an expired wait is counted and retried; only a successful
                    // wait ends the inner loop.
                    if (UTL_semaphore_wait(h.s, kinds[k++ % 4])) break;
                    failed_waits.fetch_add(1);
                }
                taken.fetch_add(1);
            }
        });
    }
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < per_producer; ++i) {
                UTL_semaphore_signal(h.s);
                // Yields once every 64 signals; the offset p spreads the yields of the producers
                // over different iterations.
                if ((i + p) % 64 == 0) std::this_thread::yield();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(taken.load(), total);
    // With every thread joined, a count of 0 and a failing try show that no extra unit was left
    // over.
    EXPECT_EQ(UTL_semaphore_count(h.s), 0);
    EXPECT_FALSE(UTL_semaphore_wait(h.s, 0));
}

// The queue holds pointers, and a null pointer is a real element. An empty optional from try_pop
// means the queue is empty, while an optional holding nullptr is a popped null element. push_front
// puts c ahead of a, and pop_timed reports success through its bool and the value through `out`.
TEST(LockedQueue, OrderNullElementAndEmptyAreDistinct) {
    auto* q = UTL_locked_queue_create<int>();
    int a = 1, b = 2, c = 3;
    EXPECT_FALSE(UTL_locked_queue_try_pop(q).has_value());
    UTL_locked_queue_push(q, &a);
    // The explicit <int> is needed because T cannot be deduced from nullptr.
    UTL_locked_queue_push<int>(q, nullptr);
    UTL_locked_queue_push(q, &b);
    UTL_locked_queue_push_front(q, &c);
    EXPECT_EQ(UTL_locked_queue_pop(q), &c);
    EXPECT_EQ(UTL_locked_queue_pop(q), &a);
    std::optional<int*> n = UTL_locked_queue_try_pop(q);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(*n, nullptr);
    int* out = nullptr;
    EXPECT_TRUE(UTL_locked_queue_pop_timed(q, 5, &out));
    EXPECT_EQ(out, &b);
    EXPECT_FALSE(UTL_locked_queue_pop_timed(q, 2, &out));
    EXPECT_FALSE(UTL_locked_queue_try_pop(q).has_value());
    UTL_locked_queue_destroy(q);
}

// The same heap string is queued twice. After destroy its text must still be intact, and the test
// deletes it exactly once.
TEST(LockedQueue, DestroyWithElementsLeavesThemAlone) {
    auto* q = UTL_locked_queue_create<std::string>();
    auto* s = new std::string("still mine");
    UTL_locked_queue_push(q, s);
    UTL_locked_queue_push(q, s);
    UTL_locked_queue_destroy(q);
    EXPECT_EQ(*s, "still mine");
    delete s;
}

// An element is identified by its address in `values`, so v - values.data() indexes its counter in
// `seen`. Consumers use the blocking pop and stop at a null element.
TEST(LockedQueue, ManyProducersAndConsumersEachElementOnce) {
    auto* q = UTL_locked_queue_create<int>();
    constexpr int producers = 3, per = 2000, consumers = 3;
    std::vector<int> values(producers * per);
    std::vector<std::atomic<int>> seen(values.size());
    std::vector<std::thread> threads;
    for (int c = 0; c < consumers; ++c) {
        threads.emplace_back([&] {
            while (int* v = UTL_locked_queue_pop(q)) seen[static_cast<size_t>(v - values.data())].fetch_add(1);
        });
    }
    std::vector<std::thread> makers;
    for (int p = 0; p < producers; ++p) {
        makers.emplace_back([&, p] {
            for (int i = 0; i < per; ++i) UTL_locked_queue_push(q, &values[static_cast<size_t>(p * per + i)]);
        });
    }
    for (auto& t : makers) t.join();
    // One null element per consumer is pushed only after every maker has joined. The nulls
    // therefore sit behind all 6000 real elements, and each consumer drains real elements before
    // it meets one.
    for (int c = 0; c < consumers; ++c) UTL_locked_queue_push<int>(q, nullptr);
    for (auto& t : threads) t.join();
    // Every element must have been popped exactly once, neither lost nor handed to two consumers.
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << i;
    UTL_locked_queue_destroy(q);
}

// ---------------------------------------------------------------------------

uint32_t return_param(void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
// Leaves the thread through UTL_thread_exit rather than by returning; its code must reach join
// just as a returned value does.
uint32_t exit_early(void* p) {
    UTL_thread_exit(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
}

TEST(Thread, JoinReturnsTheExitCode) {
    struct row {
        UTL_thread_func f;
        uint32_t code;
    };
    // Codes 0 and 42 are returned from the thread function, and 7 is passed to UTL_thread_exit.
    for (const row& r : {row{return_param, 0}, row{return_param, 42}, row{exit_early, 7}}) {
        UTL_thread_handle h = nullptr;
        UTL_thread_id id = 0;
        // The exit code travels in the void* argument, cast through uintptr_t.
        UTL_thread_create(r.f, reinterpret_cast<void*>(static_cast<uintptr_t>(r.code)), &h, &id);
        ASSERT_NE(h, nullptr);
        EXPECT_NE(id, 0u);
        EXPECT_EQ(UTL_thread_join(h), r.code);
    }
}

// tls_seen starts as 1 rather than null, so finding null afterwards proves the thread really read
// its slot.
struct id_probe {
    UTL_thread_id seen = 0;
    std::string name;
    void* tls_seen = reinterpret_cast<void*>(1);
    UTL_tls_index slot = 0;
};

uint32_t probe_thread(void* p) {
    auto* probe = static_cast<id_probe*>(p);
    probe->seen = UTL_thread_current_id();
    probe->tls_seen = UTL_tls_get(probe->slot);  // a new thread starts with an empty slot
    UTL_tls_set(probe->slot, probe);
    // Linux thread names hold 15 bytes plus the terminator, so this name reads back as its first
    // 15 characters.
    UTL_thread_set_name("A name longer than fifteen bytes");
    char buf[64] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    probe->name = buf;
    return 0;
}

// The main thread stores &mine in the slot before the thread starts. The thread sees null and
// stores its own value, and after the join the main thread still reads &mine, which shows the slot
// holds one value per thread.
TEST(Thread, IdsNamesAndThreadLocalSlots) {
    id_probe probe;
    probe.slot = UTL_tls_allocate();
    int mine = 0;
    UTL_tls_set(probe.slot, &mine);
    UTL_thread_handle h = nullptr;
    UTL_thread_id id = 0;
    UTL_thread_create(probe_thread, &probe, &h, &id);
    UTL_thread_join(h);
    EXPECT_EQ(probe.seen, id);
    EXPECT_NE(id, UTL_thread_current_id());
    EXPECT_EQ(UTL_thread_current_id(), UTL_thread_current_id());
    EXPECT_EQ(probe.name, "A name longer t");
    EXPECT_EQ(probe.tls_seen, nullptr);
    EXPECT_EQ(UTL_tls_get(probe.slot), &mine);
    EXPECT_GE(UTL_cpu_count(), 1);
}

// The count follows the CPUs the caller may run on: a thread narrowed to some of its
// CPUs (as under taskset) counts only those.
TEST(Thread, CpuCountFollowsTheAffinityMask) {
    cpu_set_t all;
    CPU_ZERO(&all);
    // The caller's affinity mask gives the list of CPUs this process may use; UTL_cpu_count must
    // match its size.
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> allowed;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) allowed.push_back(c);
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(UTL_cpu_count(), static_cast<int>(allowed.size()));
    struct row {
        const char* name;
        size_t take;  // the first `take` allowed CPUs
    };
    const row rows[] = {{"one CPU", 1}, {"two CPUs", 2}, {"all but one", allowed.size() - 1}, {"all", allowed.size()}};
    for (const row& r : rows) {
        if (r.take == 0 || r.take > allowed.size()) continue;  // a machine too small for the row
        SCOPED_TRACE(r.name);
        int seen = -1;
        // On a thread of its own, so the test's own thread keeps its mask.
        std::thread t([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (size_t i = 0; i < r.take; ++i) CPU_SET(allowed[i], &some);
            // If sched_setaffinity fails, seen stays at -1 and the check below fails rather than
            // passing by chance.
            if (sched_setaffinity(0, sizeof some, &some) == 0) seen = UTL_cpu_count();
        });
        t.join();
        EXPECT_EQ(seen, static_cast<int>(r.take));
    }
}

// ---------------------------------------------------------------------------

struct recorded_task : UTL_pool_task {
    std::string label;
    std::vector<std::string>* log;
    std::mutex* log_lock;
    // The value run returns. In these tests 1 goes with a task that a worker deletes after running
    // it (see `a` in FrontPostRunsFirstAndWorkersDestroyWhenAsked), and 0 with tasks left alone.
    int destroy_after;
    // Set only by tests that want to see, through the destructor, whether the pool deleted the
    // task.
    std::atomic<bool>* destroyed = nullptr;
    bool marked = false;
    recorded_task(std::string l, std::vector<std::string>* lg, std::mutex* m, int d)
        : label(std::move(l)), log(lg), log_lock(m), destroy_after(d) {}
    ~recorded_task() override {
        if (destroyed) destroyed->store(true);
    }
    int run(int worker) override {
        std::lock_guard<std::mutex> g(*log_lock);
        log->push_back(label + "@" + std::to_string(worker));
        return destroy_after;
    }
    const char* name() override { return label.c_str(); }
    // The value returned here shows up in the flag of the task's trace events (see
    // TasksLeaveBeginAndEndTraceEvents).
    bool is_marked() override { return marked; }
};

// Signals `started` once a worker has picked it up, then blocks on `go`. This keeps that worker
// busy until the test releases it.
struct gate_task : UTL_pool_task {
    UTL_semaphore* started;
    UTL_semaphore* go;
    int run(int) override {
        UTL_semaphore_signal(started);
        UTL_semaphore_wait(go, -1);
        return 0;
    }
    const char* name() override { return "gate"; }
};

// With zero workers, posts to the front and to the back are both queued. The pool's destruction
// drops them: nothing is logged, and t is not deleted even though its run would return 1.
TEST(Pool, WithoutWorkersTakesPostsAndDropsThem) {
    std::vector<std::string> log;
    std::mutex m;
    std::atomic<bool> destroyed{false};
    recorded_task t("t", &log, &m, 1);
    t.destroyed = &destroyed;
    {
        UTL_thread_pool pool(0);
        EXPECT_EQ(pool.worker_count(), 0);
        pool.post(&t, false);
        pool.post(&t, true);
        EXPECT_EQ(pool.queued(), 2);
    }
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(destroyed.load());
}

// The single worker is held by the gate while a and b go to the back and c to the front. After
// release the log reads c, a, b, all on worker 1.
TEST(Pool, FrontPostRunsFirstAndWorkersDestroyWhenAsked) {
    sem_holder started(0), go(0);
    std::vector<std::string> log;
    std::mutex m;
    gate_task gate;
    gate.started = started.s;
    gate.go = go.s;
    std::atomic<bool> a_destroyed{false};
    auto* a = new recorded_task("a", &log, &m, 1);
    a->destroyed = &a_destroyed;
    recorded_task b("b", &log, &m, 0), c("c", &log, &m, 0);
    {
        UTL_thread_pool pool(1);
        pool.post(&gate, false);
        UTL_semaphore_wait(started.s, -1);  // the one worker is busy now
        pool.post(a, false);
        pool.post(&b, false);
        pool.post(&c, true);
        UTL_semaphore_signal(go.s);
        sem_holder done(0);
        // Posted behind a, b and c. The one worker runs in queue order, so once `done` is
        // signalled all three have run and the pool can be destroyed.
        struct last_task : UTL_pool_task {
            UTL_semaphore* done;
            int run(int) override {
                UTL_semaphore_signal(done);
                return 0;
            }
            const char* name() override { return "last"; }
        } last;
        last.done = done.s;
        pool.post(&last, false);
        UTL_semaphore_wait(done.s, -1);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"c@1", "a@1", "b@1"}));
    // a returned 1 and was deleted by the worker; b and c returned 0 and are stack objects.
    EXPECT_TRUE(a_destroyed.load());
}

TEST(Pool, StoppingPutsMarkersAheadOfQueuedTasks) {
    sem_holder started(0), go(0);
    std::vector<std::string> log;
    std::mutex m;
    gate_task g1, g2;
    g1.started = g2.started = started.s;
    g1.go = g2.go = go.s;
    recorded_task x("x", &log, &m, 0), y("y", &log, &m, 0);
    // Both workers are held by gates, so x and y wait in the queue. stop_workers adds one marker
    // per worker. The releaser frees the gates only once four entries are counted, so both markers
    // are already ahead of x and y. Each worker then takes a marker and stops, x and y never run,
    // and two entries remain.
    UTL_thread_pool pool(2);
    pool.post(&g1, false);
    pool.post(&g2, false);
    UTL_semaphore_wait(started.s, -1);
    UTL_semaphore_wait(started.s, -1);
    pool.post(&x, false);
    pool.post(&y, false);
    std::thread releaser([&] {
        while (pool.queued() < 4) std::this_thread::yield();  // x, y and two markers
        UTL_semaphore_signal(go.s);
        UTL_semaphore_signal(go.s);
    });
    pool.stop_workers();
    releaser.join();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(pool.queued(), 2);
}

// record_trace hands out the 16 records in order through an atomic counter and returns null once
// they are used up.
std::vector<UTL_trace_event_rec> trace_store(16);
std::atomic<int> trace_used{0};
UTL_trace_event_rec* record_trace(uint8_t kind, uint8_t flag, const char* name, UTL_trace_value value) {
    const int i = trace_used.fetch_add(1);
    if (i >= static_cast<int>(trace_store.size())) return nullptr;
    trace_store[static_cast<size_t>(i)] = UTL_trace_event_rec{0, kind, flag, value, name};
    return &trace_store[static_cast<size_t>(i)];
}

TEST(Pool, TasksLeaveBeginAndEndTraceEvents) {
    trace_used = 0;
    UTL_set_trace_event_hook(record_trace);
    std::vector<std::string> log;
    std::mutex m;
    recorded_task plain("plain", &log, &m, 0), marked("marked", &log, &m, 0);
    marked.marked = true;
    {
        UTL_thread_pool pool(1);
        pool.post(&plain, false);
        pool.post(&marked, false);
        // Spins under the log lock until both tasks have run; the pool is then destroyed at the
        // end of the block.
        while (true) {
            std::lock_guard<std::mutex> g(m);
            if (log.size() == 2) break;
        }
    }
    UTL_set_trace_event_hook(nullptr);
    // One worker runs the tasks in posting order, so the four records are begin then end for
    // plain, then begin then end for marked. The marked task's pair carries a different flag.
    ASSERT_EQ(trace_used.load(), 4);
    const struct {
        uint8_t kind, flag;
        const char* name;
    } want[] = {{2, 2, "plain"}, {3, 2, "plain"}, {2, 6, "marked"}, {3, 6, "marked"}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(trace_store[i].kind, want[i].kind) << i;
        EXPECT_EQ(trace_store[i].flag, want[i].flag) << i;
        EXPECT_STREQ(trace_store[i].name, want[i].name) << i;
    }
    // The value of each begin record points to its matching end record.
    EXPECT_EQ(trace_store[0].value.pointer, &trace_store[1]);
    EXPECT_EQ(trace_store[2].value.pointer, &trace_store[3]);
}

// ---------------------------------------------------------------------------

std::atomic<uint64_t> fake_now{1000000};
uint64_t fake_clock() { return fake_now.load(); }

struct timed_task : UTL_runloop_task {
    std::string label;
    uint64_t usec;
    int* runs;
    timed_task(std::string l, uint64_t u, int* r) : label(std::move(l)), usec(u), runs(r) {}
    void run() override {
        fake_now += usec;
        ++*runs;
    }
    const char* name() override { return label.c_str(); }
};

// Deletes itself at the end of its run, name and all.
struct one_shot_task : UTL_runloop_task {
    // A 49-character label, freed together with the task by `delete this`; SlowTaskLine still
    // expects this name in the printed line.
    std::string label = "one shot " + std::string(40, 'x');
    void run() override {
        fake_now += 900;
        delete this;
    }
    const char* name() override { return label.c_str(); }
};

class RunLoop : public ::testing::Test {
protected:
    // The fake clock is installed before the loop is created, and TearDown destroys the loop
    // before resetting the clock to the default with nullptr.
    void SetUp() override {
        UTL_runloop_set_clock(fake_clock);
        UTL_runloop_create();
    }
    void TearDown() override {
        UTL_runloop_destroy();
        UTL_runloop_set_clock(nullptr);
    }
};

TEST_F(RunLoop, BudgetOfTasksAndTime) {
    struct row {
        int queued;
        uint64_t usec_each;
        int max_tasks, budget;
        int expect_ran;
    };
    const row rows[] = {
        {0, 10, 15, 5000, 0},     // empty queue
        {3, 10, 0, 5000, 0},      // no task allowed
        {20, 10, 15, 5000, 15},   // count limit
        {5, 3000, 15, 5000, 2},   // 3000 + 3000 crosses 5000 after the second
        {5, 2500, 15, 5000, 3},   // 5000 is not above the budget
        {3, 9000, 15, 5000, 1},   // a long task is never cut short, but it is alone
        {2, 10, 15, 5000, 2},     // fewer queued than allowed
    };
    // A run stops at max_tasks, or after the task that takes the elapsed time above the budget.
    // With 2500 each, the totals are 2500, then 5000 (not above), then 7500 (above), so three
    // tasks run.
    for (const row& r : rows) {
        int runs = 0;
        std::vector<std::unique_ptr<timed_task>> tasks;
        for (int i = 0; i < r.queued; ++i) {
            tasks.push_back(std::make_unique<timed_task>("t", r.usec_each, &runs));
            UTL_runloop_post(tasks.back().get());
        }
        // Slow tasks print a line, so stdout is captured to keep the test output quiet.
        testing::internal::CaptureStdout();
        EXPECT_EQ(UTL_runloop_run(r.max_tasks, r.budget), r.expect_ran) << r.queued << " " << r.usec_each;
        EXPECT_EQ(runs, r.expect_ran);
        // The rest is still queued for the next frame.
        EXPECT_EQ(UTL_runloop_run(1000, 1 << 30), r.queued - r.expect_ran);
        testing::internal::GetCapturedStdout();
    }
}

// 500 usec prints nothing and 501 does, so only a time strictly above 500 is reported, as "name: N
// usec".
TEST_F(RunLoop, SlowTaskLine) {
    int runs = 0;
    timed_task at_limit("at limit", 500, &runs), over("over", 501, &runs);
    UTL_runloop_post(&at_limit);
    UTL_runloop_post(&over);
    UTL_runloop_post(new one_shot_task);
    testing::internal::CaptureStdout();
    EXPECT_EQ(UTL_runloop_run(15, 1 << 30), 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "over: 501 usec\none shot " + std::string(40, 'x') + ": 900 usec\n");
}

// Posts made from another thread reach the loop. The null task ends the first run after a, and the
// second run starts with b.
TEST_F(RunLoop, NullTaskStopsTheRunAndPostsFromOtherThreadsArrive) {
    int runs = 0;
    timed_task a("a", 1, &runs), b("b", 1, &runs);
    std::thread poster([&] {
        UTL_runloop_post(&a);
        UTL_runloop_post(nullptr);
        UTL_runloop_post(&b);
    });
    poster.join();
    EXPECT_EQ(UTL_runloop_run(15, 5000), 1);
    EXPECT_EQ(UTL_runloop_run(15, 5000), 1);
    EXPECT_EQ(runs, 2);
}

// Uses the default clock. Destroying a loop that still holds 1 or 3 tasks prints the warning once
// and runs none of them; an empty loop prints nothing. UTL_runloop_exists is false afterwards in
// every case.
TEST(RunLoopShutdown, WarnsOnceWhenTasksAreLeft) {
    for (int left : {0, 1, 3}) {
        UTL_runloop_create();
        int runs = 0;
        std::vector<std::unique_ptr<timed_task>> tasks;
        for (int i = 0; i < left; ++i) {
            tasks.push_back(std::make_unique<timed_task>("t", 1, &runs));
            UTL_runloop_post(tasks.back().get());
        }
        testing::internal::CaptureStdout();
        UTL_runloop_destroy();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), left ? "WARNING: runloop not empty.\n" : "") << left;
        EXPECT_EQ(runs, 0);
        EXPECT_FALSE(UTL_runloop_exists());
    }
}

}  // namespace
