/*
 * Runs two kinds of queued work. The worker pool starts threads that pop tasks from one shared
 * locked queue until each meets a null stop marker. The run loop is a single process-wide queue
 * that the main thread drains in bounded batches. Worker start-up and task tracing go through
 * atomic hooks that the host may replace, and the pool reads its start hook only when it is built.
 * Posting to the run loop needs UTL_runloop_create first, and UTL_runloop_destroy ends it.
 */
#include "core/thread/UTL_thread_pool.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "core/thread/UTL_trace_event.h"
#include "core/thread/now_usec.h"
#include "core/utils/printf_string.h"

namespace {

// Null until the host installs a hook. Workers load it once per task, so a change takes effect
// from the next task.
std::atomic<UTL_trace_event_fn> trace_hook{nullptr};

// The default start function; it ignores the GL flag.
void plain_worker_start(UTL_thread_func job, void* arg, UTL_thread_handle* out_handle, UTL_thread_id* out_id, bool) {
    UTL_thread_create(job, arg, out_handle, out_id);
}

// Read once in the pool constructor, so replacing it later leaves running workers as they are.
std::atomic<UTL_worker_start_fn> worker_start{plain_worker_start};

// The pointer itself is read and written without a lock; only the queue's contents are guarded by
// its own mutex.
UTL_locked_queue<UTL_runloop_task>* runloop_queue = nullptr;
std::atomic<UTL_usec_clock> runloop_clock{now_usec};

}  // namespace

void UTL_set_trace_event_hook(UTL_trace_event_fn fn) { trace_hook.store(fn); }

// Null restores the plain start, so worker_start is never null.
void UTL_set_worker_start(UTL_worker_start_fn fn) { worker_start.store(fn ? fn : plain_worker_start); }

// Workers are numbered from 1, the same index that run later receives. Each gets its own heap
// start record, which UTL_pool_worker deletes. Handle and id start as null and 0, in case a start
// function writes neither.
UTL_thread_pool::UTL_thread_pool(int workers) : m_queue(UTL_locked_queue_create<UTL_pool_task>()) {
    const UTL_worker_start_fn start = worker_start.load();
    for (int i = 1; i <= workers; ++i) {
        worker w{nullptr, 0};
        start(UTL_pool_worker, new UTL_pool_start_record{this, i}, &w.handle, &w.id, true);
        m_threads.push_back(w);
    }
}

UTL_thread_pool::~UTL_thread_pool() {
    stop_workers();
    UTL_locked_queue_destroy(m_queue);
}

// Stop markers are counted too, so right after stop_workers this exceeds the real task count until
// each worker has taken its marker.
int UTL_thread_pool::queued() const {
    std::lock_guard<std::mutex> g(m_queue->lock);
    return static_cast<int>(m_queue->items.size());
}

void UTL_thread_pool::stop_workers() {
    // A second call returns at once, so the destructor may follow an explicit stop.
    if (m_stopped) return;
    m_stopped = true;
    // Stop markers go before every queued task, so workers stop before any of them starts.
    {
        // One null per worker goes to the front under a single lock. Each worker returns on the
        // first null it pops. Example: 3 workers and 5 queued tasks give N,N,N,t1..t5; each worker
        // takes one N and exits, and t1..t5 stay queued.
        std::lock_guard<std::mutex> g(m_queue->lock);
        for (size_t i = 0; i < m_threads.size(); ++i) m_queue->items.push_front(nullptr);
    }
    // One signal per marker, sent after the lock is released, as UTL_locked_queue_push does.
    for (size_t i = 0; i < m_threads.size(); ++i) UTL_semaphore_signal(m_queue->count);
    // A join releases the handle; m_stopped keeps these handles from being joined twice.
    for (worker& w : m_threads) UTL_thread_join(w.handle);
}

void UTL_thread_pool::post(UTL_pool_task* task, bool at_front) {
    if (at_front) UTL_locked_queue_push_front(m_queue, task);
    else UTL_locked_queue_push(m_queue, task);
}

// The start record is copied and deleted first, so it never outlives thread start-up.
uint32_t UTL_pool_worker(void* p) {
    auto* record = static_cast<UTL_pool_start_record*>(p);
    UTL_thread_pool* pool = record->pool;
    const int index = record->index;
    delete record;
    UTL_thread_set_name(printf_string("Thread pool worker (%d)", index).c_str());
    for (;;) {
        UTL_pool_task* task = UTL_locked_queue_pop(pool->m_queue);
        // A null element is a stop marker; the worker ends with exit code 0.
        if (!task) return 0;
        // The name and flag are read before run and reused for the end event. Marked tasks get a
        // different flag value.
        const char* name = task->name();
        const uint8_t flags = task->is_marked() ? 6 : 2;
        // Loaded once, so the begin and end events go through the same hook even if it changes
        // during run.
        const UTL_trace_event_fn trace = trace_hook.load(std::memory_order_relaxed);
        UTL_trace_event_rec* begin = nullptr;
        if (trace) {
            UTL_trace_value v;
            v.pointer = task;
            // The begin event carries the task pointer. If the hook returns null, no end event is
            // recorded.
            begin = trace(2, flags, name, v);
        }
        const int destroy = task->run(index);
        if (begin) {
            UTL_trace_value v;
            v.pointer = nullptr;
            UTL_trace_event_rec* end = trace(3, flags, name, v);
            // The begin record's value is overwritten with the end record's address, which links
            // the pair.
            begin->value.pointer = end;
        }
        // Zero leaves the task with its owner; non-zero hands it to the worker to delete.
        if (destroy) delete task;
    }
}

// ---------------------------------------------------------------------------

void UTL_runloop_set_clock(UTL_usec_clock clock) { runloop_clock.store(clock ? clock : now_usec); }

// A second call keeps the existing queue and whatever is in it.
void UTL_runloop_create() {
    if (!runloop_queue) runloop_queue = UTL_locked_queue_create<UTL_runloop_task>();
}

bool UTL_runloop_exists() { return runloop_queue != nullptr; }

void UTL_runloop_post(UTL_runloop_task* task) { UTL_locked_queue_push(runloop_queue, task); }

// Uses try_pop, so it never blocks. A batch stops at an empty queue, at a null element (which is
// consumed), after max_tasks runs, or once the budget is passed.
int UTL_runloop_run(int max_tasks, int budget_usec) {
    if (!runloop_queue) return 0;
    const UTL_usec_clock clock = runloop_clock.load();
    uint64_t previous = clock();
    uint64_t spent = 0;
    unsigned ran = 0;
    // max_tasks is cast to unsigned: 0 runs nothing, and -1 becomes UINT_MAX, which in practice
    // means no count limit.
    while (ran < static_cast<unsigned>(max_tasks)) {
        std::optional<UTL_runloop_task*> t = UTL_locked_queue_try_pop(runloop_queue);
        if (!t || !*t) break;
        UTL_runloop_task* task = *t;
        // A one-shot task destroys itself in run, and its name with it: keep a copy.
        const std::string name = task->name();
        const uint64_t before = clock();
        task->run();
        // Tasks taking over 500 microseconds are printed with their time.
        const uint64_t elapsed = clock() - before;
        if (elapsed > 500) {
            std::printf("%s: %d usec\n", name.c_str(), static_cast<int>(elapsed));
            std::fflush(stdout);
        }
        const uint64_t now = clock();
        // spent is counted from the call's start and includes the time between tasks. Example:
        // with a budget of 2000, tasks of 1500 and 800 give spent ≈1500 (continue), then ≈2300
        // (stop), with 2 run.
        spent += now - previous;
        previous = now;
        ++ran;
        // A negative budget stops after the first task.
        if (budget_usec < 0 || spent > static_cast<uint64_t>(budget_usec)) break;
    }
    return static_cast<int>(ran);
}

void UTL_runloop_destroy() {
    if (!runloop_queue) return;
    // Only the front element is checked. The task taken for the check is neither run nor deleted,
    // and neither is any task behind it.
    std::optional<UTL_runloop_task*> t = UTL_locked_queue_try_pop(runloop_queue);
    if (t && *t) {
        std::printf("WARNING: runloop not empty.\n");
        std::fflush(stdout);
    }
    UTL_locked_queue_destroy(runloop_queue);
    // Reset so that UTL_runloop_exists reports false and a later create makes a new queue.
    runloop_queue = nullptr;
}
