/*
 * Tests a bounded queue of record pointers and the worker stage that pops records from one queue,
 * calls process() on each and pushes the result to another. The queue tests cover timed push and
 * pop, order across wrap-around, blocking at capacity, wait_ready and many producers. The stage
 * tests use subclasses whose process() takes and frees each input record. They check order, the
 * end markers that stop() or the destructor put in the input, sit-outs, workers that end inside a
 * record, and the report printed on destruction. Holding every stage lasts until the process ends,
 * so those cases run in child processes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/thread/UTL_fifo_processor.h"
#include "core/thread/fifo_queue.h"
#include "test_util.h"

namespace {

// sit_out is what test_stage::process returns, the time its worker then sits out; end_thread makes
// the worker end its thread inside the record.
struct in_rec {
    int v;
    float sit_out = 0;
    bool end_thread = false;
};
struct out_rec {
    int v;
};

// A timeout of 0 tries once and -1 waits without limit, while a positive one waits and then fails.
// So with capacity 2 the third push fails whether it waits or not.
TEST(FifoQueue, TimedPushAndPopOnFullAndEmpty) {
    fifo_queue<in_rec> q(2);
    in_rec a{1}, b{2}, c{3};
    in_rec* out = nullptr;
    EXPECT_FALSE(q.pop(0, &out));
    EXPECT_FALSE(q.pop(3, &out));
    EXPECT_TRUE(q.push(&a, 0));
    EXPECT_TRUE(q.push(&b, 5));
    EXPECT_FALSE(q.push(&c, 0));
    EXPECT_FALSE(q.push(&c, 3));
    // The failed pushes changed nothing.
    ASSERT_TRUE(q.pop(0, &out));
    EXPECT_EQ(out, &a);
    ASSERT_TRUE(q.pop(-1, &out));
    EXPECT_EQ(out, &b);
    EXPECT_FALSE(q.pop(0, &out));
}

TEST(FifoQueue, OrderKeptAcrossWrapAround) {
    fifo_queue<in_rec> q(3);
    std::vector<in_rec> recs(40);
    size_t next_in = 0, next_out = 0;
    for (int round = 0; next_in < recs.size(); ++round) {
        // Round r pushes 1 + r % 3 records and then empties the queue. With capacity 3 the pushes
        // never overflow while the positions keep moving round the ring, and each pop must return
        // the next record of recs.
        for (int k = 0; k < 1 + round % 3 && next_in < recs.size(); ++k) ASSERT_TRUE(q.push(&recs[next_in++], 0));
        in_rec* out = nullptr;
        while (q.pop(0, &out)) ASSERT_EQ(out, &recs[next_out++]);
    }
    EXPECT_EQ(next_out, recs.size());
}

TEST(FifoQueue, CapacityOneMakesTheSecondPushWait) {
    fifo_queue<in_rec> q(1);
    in_rec a{1}, b{2};
    ASSERT_TRUE(q.push(&a, 0));
    std::atomic<bool> pushed{false};
    std::thread t([&] {
        q.push(&b, -1);
        pushed = true;
    });
    // Gives the thread time to run; its push must still be blocked on the full queue.
    for (int i = 0; i < 1000 && !pushed; ++i) std::this_thread::yield();
    EXPECT_FALSE(pushed.load());
    in_rec* out = nullptr;
    ASSERT_TRUE(q.pop(-1, &out));
    EXPECT_EQ(out, &a);
    // Taking a frees the single slot, which lets the waiting push finish, so b comes out next.
    ASSERT_TRUE(q.pop(-1, &out));
    EXPECT_EQ(out, &b);
    t.join();
    EXPECT_TRUE(pushed.load());
}

// The consumer waits for a record without taking it; the next pop takes it.
TEST(FifoQueue, WaitReadyLeavesTheRecordForThePop) {
    fifo_queue<in_rec> q(2);
    in_rec a{1};
    EXPECT_FALSE(q.wait_ready(0));
    EXPECT_FALSE(q.wait_ready(3));
    std::thread producer([&] { q.push(&a, -1); });
    // Returns once the producer's push lands, without removing the record.
    EXPECT_TRUE(q.wait_ready(-1));
    producer.join();
    EXPECT_TRUE(q.wait_ready(0)) << "still there";
    in_rec* out = nullptr;
    ASSERT_TRUE(q.pop(0, &out));
    EXPECT_EQ(out, &a);
    EXPECT_FALSE(q.wait_ready(0));
    EXPECT_FALSE(q.pop(0, &out));
}

TEST(FifoQueue, ManyProducersKeepTheirOwnOrder) {
    fifo_queue<in_rec> q(8);
    constexpr int producers = 3, per = 1500;
    std::vector<std::vector<in_rec>> recs(producers, std::vector<in_rec>(per));
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < per; ++i) {
                recs[p][i] = in_rec{p * per + i};
                q.push(&recs[p][i], -1);
            }
        });
    }
    std::vector<int> last(producers, -1);
    for (int n = 0; n < producers * per; ++n) {
        in_rec* out = nullptr;
        ASSERT_TRUE(q.pop(-1, &out));
        // Each v is producer * per + index, so 3001 decodes to producer 2, index 1. Indices from
        // one producer must rise, while producers may interleave.
        const int p = out->v / per, i = out->v % per;
        ASSERT_GT(i, last[p]);
        last[p] = i;
    }
    for (auto& t : threads) t.join();
    in_rec* out = nullptr;
    // All 4500 records were popped and nothing extra is left.
    EXPECT_FALSE(q.pop(0, &out));
}

// ---------------------------------------------------------------------------

class test_stage : public UTL_fifo_processor<in_rec, out_rec> {
public:
    using base = UTL_fifo_processor<in_rec, out_rec>;
    // Workers start in the constructor and are shut down in the destructor, so the stage's
    // lifetime bounds its threads.
    test_stage(const char* name, fifo_queue<in_rec>* in, fifo_queue<out_rec>* out, int workers) : base(name, in, out) {
        start_workers(workers);
    }
    ~test_stage() override { shutdown_workers(); }

    // Takes the input by nulling *input, builds an output of twice the value and frees the input.
    // sit and end_thread are read before the delete. The returned float is the sit-out the record
    // asks for.
    float process(in_rec** input, out_rec** output) override {
        in_rec* r = *input;
        *input = nullptr;
        const float sit = r->sit_out;
        const bool end_thread = r->end_thread;
        *output = new out_rec{r->v * 2};
        delete r;
        processed.fetch_add(1);
        // The output will never be pushed, so it is freed before the thread ends.
        if (end_thread) {
            // What a fatal alert on the worker does.
            delete *output;
            UTL_thread_exit(1);
        }
        return sit;
    }
    // Counts each worker leaving the normal way; a worker ended by UTL_thread_exit is not counted,
    // as WorkerEndedUnderTheStageIsCounted shows.
    void on_worker_exit() override { exits.fetch_add(1); }

    using base::add_totals;
    using base::shutdown_workers;
    std::atomic<int> processed{0}, exits{0};
};

// Drains a queue the test owns; the records are the test's to free.
template <class T>
int drain(fifo_queue<T>& q) {
    // Pops without waiting and deletes each record, end markers included, returning how many were
    // left.
    int n = 0;
    T* r = nullptr;
    while (q.pop(0, &r)) {
        delete r;
        ++n;
    }
    return n;
}

TEST(FifoStage, RecordsComeOutInOrderThroughOneWorker) {
    fifo_queue<in_rec> in(4);
    fifo_queue<out_rec> out(4);
    testing::internal::CaptureStdout();
    {
        test_stage stage("Single", &in, &out, 1);
        std::thread feeder([&] {
            for (int i = 0; i < 100; ++i) in.push(new in_rec{i}, -1);
        });
        for (int i = 0; i < 100; ++i) {
            out_rec* r = nullptr;
            ASSERT_TRUE(out.pop(-1, &r));
            EXPECT_EQ(r->v, 2 * i);
            delete r;
        }
        feeder.join();
        // stop() then shutdown_workers() ends the single worker the normal way, so exits is 1 and
        // no worker is lost.
        stage.stop();
        stage.shutdown_workers();
        EXPECT_EQ(stage.exits.load(), 1);
        EXPECT_EQ(stage.lost_workers(), 0);
    }
    const std::string report = testing::internal::GetCapturedStdout();
    // Destruction prints a report line starting with the stage name; with real totals no
    // percentage may come out as nan.
    EXPECT_EQ(report.rfind("Single: ", 0), 0u) << report;
    EXPECT_EQ(report.find("nan"), std::string::npos) << report;
    // The worker consumed the end marker that stop() sent.
    EXPECT_EQ(drain(in), 0);
}

// A stage that hands some records on itself, into a queue of its own choosing, and
// leaves its output empty for them; its time handing them on is not work.
class side_stage : public UTL_fifo_processor<in_rec, out_rec> {
public:
    using base = UTL_fifo_processor<in_rec, out_rec>;
    side_stage(fifo_queue<in_rec>* in, fifo_queue<out_rec>* out, fifo_queue<out_rec>* side, bool all)
        : base("Side", in, out), m_side(side), m_all(all) {
        start_workers(1);
    }
    ~side_stage() override { shutdown_workers(); }
    using base::shutdown_workers;
    // Records handed on go to m_side and *output stays null, so nothing is pushed to out for them;
    // the noted output wait turns the call's time into waiting.
    float process(in_rec** input, out_rec** output) override {
        std::unique_ptr<in_rec> r(*input);
        *input = nullptr;
        if (m_all || r->v % 2 == 1) {
            m_side->push(new out_rec{r->v}, -1);
            note_output_wait(UINT64_MAX / 2);  // more than the call took: all of it
            return 0;
        }
        *output = new out_rec{r->v};
        return 0;
    }

private:
    fifo_queue<out_rec>* m_side;
    bool m_all;
};

TEST(FifoStage, RecordsHandedOnByTheStageSkipItsOutput) {
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "every record handed on" : "the odd ones handed on");
        fifo_queue<in_rec> in(4);
        fifo_queue<out_rec> out(64), side(64);
        testing::internal::CaptureStdout();
        int work_ms = -1;
        {
            side_stage stage(&in, &out, &side, all);
            // Pushes may block once the 4-slot input is full, until the single worker takes
            // records.
            for (int i = 0; i < 40; ++i) in.push(new in_rec{i}, -1);
            stage.stop();
            stage.shutdown_workers();
            // Read after shutdown, so the totals are final.
            work_ms = stage.work_ms();
        }
        testing::internal::GetCapturedStdout();
        std::vector<int> got_out, got_side;
        for (auto* q : {&out, &side}) {
            out_rec* r = nullptr;
            while (q->pop(0, &r)) {
                (q == &out ? got_out : got_side).push_back(r->v);
                delete r;
            }
        }
        std::vector<int> want_out, want_side;
        // With all false, even values go to out and odd ones to side (0, 2, …, 38 and 1, 3, …,
        // 39); with all true every value goes to side, in order since one worker handles them.
        for (int i = 0; i < 40; ++i) (all || i % 2 == 1 ? want_side : want_out).push_back(i);
        EXPECT_EQ(got_out, want_out);
        EXPECT_EQ(got_side, want_side);
        if (all) { EXPECT_EQ(work_ms, 0) << "handing on is waiting for output, not work"; }
    }
}

// Two stages pop one queue and push one queue; stopped both, then destroyed:
// every record passes once and no end marker is left behind or missing.
TEST(FifoStage, StagesSharingQueuesEndOnceEach) {
    struct row {
        bool stop_twice;
    };
    // The stop_twice row checks that a second stop() leaves no extra markers in in.
    for (const row r : {row{false}, row{true}}) {
        fifo_queue<in_rec> in(16);
        fifo_queue<out_rec> out(400);
        testing::internal::CaptureStdout();
        {
            // Five workers in all share in and out; each of the 300 values must come out once, and
            // after both destructors no end marker may remain in in.
            auto a = std::make_unique<test_stage>("A", &in, &out, 2);
            auto b = std::make_unique<test_stage>("B", &in, &out, 3);
            for (int i = 0; i < 300; ++i) in.push(new in_rec{i}, -1);
            a->stop();
            b->stop();
            if (r.stop_twice) {
                a->stop();
                b->stop();
            }
            a.reset();
            b.reset();
        }
        testing::internal::GetCapturedStdout();
        std::set<int> seen;
        out_rec* o = nullptr;
        while (out.pop(0, &o)) {
            EXPECT_TRUE(seen.insert(o->v).second) << o->v;
            delete o;
        }
        EXPECT_EQ(seen.size(), 300u);
        EXPECT_EQ(drain(in), 0) << "markers left in the input";
    }
}

TEST(FifoStage, DestroyedWithoutStopSendsItsOwnMarkers) {
    fifo_queue<in_rec> in(8);
    fifo_queue<out_rec> out(8);
    testing::internal::CaptureStdout();
    {
        // Without stop(), the destructor alone must give all three workers their markers and leave
        // none behind.
        test_stage stage("Unstopped", &in, &out, 3);
        in.push(new in_rec{1}, -1);
        out_rec* o = nullptr;
        ASSERT_TRUE(out.pop(-1, &o));
        delete o;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(drain(in), 0);
}

// One worker sits out for ten minutes; the other goes on, never sitting out
// itself; destruction wakes the one in the box at once (a wait would run into
// the test's time limit).
TEST(FifoStage, OneWorkerAtATimeSitsOutAndDestructionWakesIt) {
    fifo_queue<in_rec> in(8);
    fifo_queue<out_rec> out(8);
    testing::internal::CaptureStdout();
    {
        test_stage stage("Backoff", &in, &out, 2);
        in.push(new in_rec{1, 600.0f}, -1);
        out_rec* o = nullptr;
        ASSERT_TRUE(out.pop(-1, &o));
        delete o;
        while (!stage.sitting_out()) std::this_thread::yield();
        // Values 2 and 4 ask for sit-outs too, yet the other worker handles 2, 3 and 4 in turn
        // (outputs 4, 6, 8), since only one worker sits out at a time.
        in.push(new in_rec{2, 600.0f}, -1);
        in.push(new in_rec{3}, -1);
        in.push(new in_rec{4, 600.0f}, -1);
        for (int v : {4, 6, 8}) {
            ASSERT_TRUE(out.pop(-1, &o));
            EXPECT_EQ(o->v, v);
            delete o;
        }
        // The first worker is still sitting out as destruction begins, so the destructor has to
        // wake it.
        EXPECT_TRUE(stage.sitting_out());
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(drain(in), 0);
}

// Destruction right after the record that asks for a sit-out: whether the
// worker has entered the box yet or not, it must not wait out its time.
TEST(FifoStage, DestructionRacingEntryToTheBoxNeverWaits) {
    fifo_queue<in_rec> in(4);
    fifo_queue<out_rec> out(256);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 200; ++i) {
        test_stage stage("Race", &in, &out, 1);
        in.push(new in_rec{i, 600.0f}, -1);
        // Destruction comes after i % 13 yields, 0 to 12, so it lands at different points of the
        // worker's entry to the sit-out; any real 600-second wait would run past the test's limit.
        for (int spin = 0; spin < i % 13; ++spin) std::this_thread::yield();
        // Destroyed here, before or after the worker takes its place in the box.
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(drain(in), 0);
    // Each stage's one record came out before its stage ended, giving exactly 200 outputs.
    EXPECT_EQ(drain(out), 200);
}

TEST(FifoStage, WorkerEndedUnderTheStageIsCounted) {
    fifo_queue<in_rec> in(4);
    fifo_queue<out_rec> out(4);
    testing::internal::CaptureStdout();
    {
        test_stage stage("Lost", &in, &out, 2);
        // Value 1 ends one worker's thread inside process(); value 2 goes to the other worker and
        // comes out as 4.
        in.push(new in_rec{1, 0.0f, true}, -1);
        in.push(new in_rec{2}, -1);
        out_rec* o = nullptr;
        ASSERT_TRUE(out.pop(-1, &o));
        EXPECT_EQ(o->v, 4);
        delete o;
        stage.shutdown_workers();
        // One worker lost and one normal exit; both records count as processed, since processed is
        // bumped before the thread ends.
        EXPECT_EQ(stage.lost_workers(), 1);
        EXPECT_EQ(stage.exits.load(), 1);
        EXPECT_EQ(stage.processed.load(), 2);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(drain(in), 1);  // the marker meant for the lost worker
}

TEST(FifoStage, ReportLine) {
    struct row {
        const char* name;
        int in, work, out;
        const char* want;
    };
    const row rows[] = {
        {"Decompress", 300, 100, 100, "Decompress: 60.0% wait input, 20.0% work, 20.0% wait output.\n"},
        {"Net Read", 0, 0, 0, "Net Read: 0.0% wait input, 0.0% work, 0.0% wait output.\n"},
        {"HDD Writer", 1, 2, 0, "HDD Writer: 33.3% wait input, 66.7% work, 0.0% wait output.\n"},
    };
    // Each total is divided by their sum: 300, 100 and 100 of 500 give 60, 20 and 20; 1 and 2 of 3
    // give 33.3 and 66.7; all zeros print 0.0.
    for (const row& r : rows) EXPECT_EQ(UTL_fifo_report_line(r.name, r.in, r.work, r.out), r.want);

    // The stage prints it when destroyed, from its workers' totals.
    fifo_queue<in_rec> in(1);
    fifo_queue<out_rec> out(1);
    testing::internal::CaptureStdout();
    {
        // No workers, so only the totals from add_totals reach the report.
        test_stage stage("Decompress", &in, &out, 0);
        stage.add_totals(300, 100, 100);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), rows[0].want);
}

// ---------------------------------------------------------------------------
// Holding every stage for the process's end lasts for good: each case runs in a
// child of its own.

constexpr const char* hold_variable = "KT_FIFO_HOLD_CHILD";

// A stage whose records say what its worker does inside process().
enum held_record { waits_for_release = 1, hands_on_into_a_full_queue, holds_from_inside, ends_its_thread, plain };

// Set by the wake callback the child passes to UTL_fifo_hold_every_stage; global so a lambda
// without captures can reach it.
std::atomic<bool> woken{false};

class held_stage : public UTL_fifo_processor<in_rec, out_rec> {
public:
    using base = UTL_fifo_processor<in_rec, out_rec>;
    held_stage(fifo_queue<in_rec>* in, fifo_queue<out_rec>* out, fifo_queue<out_rec>* side)
        : base("Held", in, out), m_side(side) {
        start_workers(2);
    }
    ~held_stage() override { shutdown_workers(); }
    using base::shutdown_workers;

    // The record value picks the behaviour. waits_for_release spins until release is set, and
    // hands_on_into_a_full_queue blocks in hand_on because side is full. holds_from_inside calls
    // the hold from the worker itself, and ends_its_thread ends the worker inside the record.
    float process(in_rec** input, out_rec** output) override {
        std::unique_ptr<in_rec> r(*input);
        *input = nullptr;
        switch (r->v) {
            case waits_for_release:
                in_record = true;
                while (!release) usleep(1000);
                finished = true;
                break;
            case hands_on_into_a_full_queue:
                handing_on = true;
                hand_on(m_side, new out_rec{r->v});
                break;
            case holds_from_inside:
                UTL_fifo_hold_every_stage(nullptr);
                held_from_inside = true;
                break;
            case ends_its_thread:
                UTL_thread_exit(1);  // what a fatal alert on the worker does
        }
        processed.fetch_add(1);
        *output = new out_rec{r->v};
        return 0;
    }

    std::atomic<bool> in_record{false}, release{false}, finished{false}, handing_on{false}, held_from_inside{false};
    std::atomic<int> processed{0};

private:
    fifo_queue<out_rec>* m_side;
};

// Waits up to five seconds for the condition.
template <class F>
bool within_seconds(F f) {
    // Polls every millisecond and gives up after five seconds, so a broken case fails instead of
    // hanging.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!f()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        usleep(1000);
    }
    return true;
}

// Disabled so that it runs only as the child that FifoStage.HoldingEveryStage starts.
// It never destroys its stage (held workers are never joined) and ends at once.
TEST(FifoStageHoldChild, DISABLED_Run) {
    const char* mode_text = std::getenv(hold_variable);
    if (!mode_text) GTEST_SKIP() << "runs as a child of FifoStage.HoldingEveryStage";
    // The parent test passes the mode through the environment.
    const int mode = std::atoi(mode_text);
    // Allocated and never freed: the held workers are never joined, and the process ends with
    // _exit below.
    auto* in = new fifo_queue<in_rec>(8);
    auto* out = new fifo_queue<out_rec>(8);
    auto* side = new fifo_queue<out_rec>(1);
    ASSERT_TRUE(side->push(new out_rec{0}, 0));  // full, and nobody takes from it
    auto* stage = new held_stage(in, out, side);
    std::atomic<bool> hold_returned{false}, finished_at_return{false};
    // The hold runs on a detached thread so the test can watch whether it has returned;
    // finished_at_return records whether the record in hand was done by then.
    auto hold_elsewhere = [&] {
        std::thread([&] {
            UTL_fifo_hold_every_stage([] { woken = true; });
            finished_at_return = stage->finished.load();
            hold_returned = true;
        }).detach();
    };
    in->push(new in_rec{mode}, -1);
    switch (mode) {
        case waits_for_release:
            ASSERT_TRUE(within_seconds([&] { return stage->in_record.load(); }));
            hold_elsewhere();
            ASSERT_TRUE(within_seconds([&] { return woken.load(); })) << "the waits inside records are woken";
            // Gives the hold 200 ms in which an early return would show.
            usleep(200 * 1000);
            EXPECT_FALSE(hold_returned.load()) << "the hold waits for the record in hand";
            stage->release = true;
            EXPECT_TRUE(within_seconds([&] { return hold_returned.load(); }));
            EXPECT_TRUE(finished_at_return.load()) << "returned before the record in hand was done";
            EXPECT_TRUE(UTL_fifo_stages_held());
            // Neither worker (one done, one idle) takes another record.
            in->push(new in_rec{plain}, -1);
            in->push(new in_rec{plain}, -1);
            usleep(200 * 1000);
            // Only the waits_for_release record was processed; the two plain records stay in in.
            EXPECT_EQ(stage->processed.load(), 1);
            break;
        case hands_on_into_a_full_queue:
            ASSERT_TRUE(within_seconds([&] { return stage->handing_on.load(); }));
            // A short pause so the worker is inside hand_on when the hold starts.
            usleep(50 * 1000);
            hold_elsewhere();
            EXPECT_TRUE(within_seconds([&] { return hold_returned.load(); })) << "a hand-off is no record in hand";
            break;
        case holds_from_inside:
            EXPECT_TRUE(within_seconds([&] { return stage->held_from_inside.load(); }))
                << "a worker that holds the stages waits for its own record";
            break;
        case ends_its_thread:
            ASSERT_TRUE(within_seconds([&] { return stage->lost_workers() == 1; }));
            stage->shutdown_workers();  // both threads gone, and joined
            hold_elsewhere();
            EXPECT_TRUE(within_seconds([&] { return hold_returned.load(); }))
                << "a worker ended inside a record is waited for";
            break;
    }
    // _exit skips exit-time flushing, so output is flushed first for the parent to see; exit code
    // 1 reports a failure.
    std::fflush(nullptr);
    _exit(HasFailure() ? 1 : 0);
}

TEST(FifoStage, HoldingEveryStage) {
    struct row {
        const char* name;
        held_record mode;
    };
    const row rows[] = {
        {"a record in hand is finished first; no record is taken after", waits_for_release},
        {"a worker waiting to hand a record on holds none", hands_on_into_a_full_queue},
        {"a worker that holds the stages from inside a record", holds_from_inside},
        {"a worker that ended inside a record", ends_its_thread},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Runs this binary again, limited to the disabled child test, with the mode in its
        // environment; a nonzero exit fails the row and shows the child's output.
        const auto env = kt::environment_with({}, {std::string(hold_variable) + "=" + std::to_string(r.mode)});
        const kt::run_result res = kt::run_program(
            {"/proc/self/exe", "--gtest_filter=FifoStageHoldChild.DISABLED_Run", "--gtest_also_run_disabled_tests"}, &env);
        EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
    }
}

}  // namespace
