/*
 * Records which thread is the main thread, sizes and starts the worker pool, and starts single
 * workers, optionally with a GL context that shares the main window's. It also carries alerts
 * raised on other threads to the main thread. MACIBM_main_thread_init must run before anything
 * posts, since it makes the two alert queues. Workers post through MACIBM_post_exception, and the
 * main thread shows ordinary alerts before fatal ones in MACIBM_drain_worker_alerts. All GL work
 * goes through the installed hooks, so without them workers start with no context.
 */
#include "core/ui/MACIBM_threads.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "core/ui/UTL_trace.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "core/utils/mem_reserve.h"

namespace {

// Stays 0 until MACIBM_main_thread_init; MACIBM_is_main_thread compares against it from any
// thread.
std::atomic<UTL_thread_id> main_thread_id{0};
std::atomic<int> threads_ready{0};
// Holds alerts below alert_fatal, while the next queue holds the fatal ones. Both are made once
// and kept for the rest of the process.
std::atomic<UTL_locked_queue<exce_class>*> alert_queue{nullptr};
std::atomic<UTL_locked_queue<exce_class>*> fatal_queue{nullptr};
UTL_thread_pool* worker_pool = nullptr;

// Lives on the starter's stack. The worker copies job and arg, then answers on started before the
// starter returns. It writes wants_gl back as 0 when it got no context.
struct worker_start_record {
    UTL_thread_func job;
    void* arg;
    UTL_locked_queue<int>* started;
    int wants_gl;
    void* share_context;
};

// Flushes the log's buffered lines first, so this text lands after them.
void log_line(const std::string& text) {
    log_flush();
    log_stream() << text;
    log_stream().flush();
}

bool threaded_loading() {
    const MACIBM_worker_gl_hooks& g = MACIBM_get_worker_gl_hooks();
    return g.threaded_loading && g.threaded_loading();
}

void report_threading_failure() {
    const MACIBM_worker_gl_hooks& g = MACIBM_get_worker_gl_hooks();
    if (g.report_threading_failure) g.report_threading_failure();
}

// The queues themselves stay: a thread outside the pool (an HTTP transfer, say)
// may still be posting to one while the pool stops.
void discard_queued(std::atomic<UTL_locked_queue<exce_class>*>& q) {
    UTL_locked_queue<exce_class>* queue = q.load();
    if (!queue) return;
    while (std::optional<exce_class*> e = UTL_locked_queue_try_pop(queue)) delete *e;
}

// Each entry is freed before its alert is shown, since a fatal alert ends the process. Null
// entries are skipped.
void show_queued(UTL_locked_queue<exce_class>* queue) {
    if (!queue) return;
    while (std::optional<exce_class*> e = UTL_locked_queue_try_pop(queue)) {
        if (!*e) continue;
        const exce_class copy = **e;
        delete *e;
        MACIBM_alert(copy.text1, copy.text2, copy.text3, copy.text4, static_cast<unsigned>(copy.type), copy.file, copy.line);
    }
}

}  // namespace

MACIBM_worker_gl_hooks& MACIBM_get_worker_gl_hooks() {
    static MACIBM_worker_gl_hooks hooks;
    return hooks;
}

void MACIBM_install_thread_hooks() {
    alert_hooks& h = MACIBM_alert_hooks();
    h.threads_ready = [] { return MACIBM_threads_ready() != 0; };
    h.is_main_thread = MACIBM_is_main_thread;
    h.post_exception = MACIBM_post_exception;
    UTL_set_worker_start(MACIBM_start_worker);
    UTL_set_trace_event_hook(UTL_trace_event);
}

// With --lock_main_thread, the thread is pinned to CPU 0. The affinity it had before is logged as
// a mask of its first 64 CPUs; for example, CPUs 0 to 3 log 15.
void MACIBM_main_thread_init() {
    if (cmd_line_has_option("--lock_main_thread")) {
        cpu_set_t before;
        CPU_ZERO(&before);
        pthread_getaffinity_np(pthread_self(), sizeof before, &before);
        unsigned long long mask = 0;
        for (int i = 0; i < 64; ++i)
            if (CPU_ISSET(i, &before)) mask |= 1ull << i;
        cpu_set_t first;
        CPU_ZERO(&first);
        CPU_SET(0, &first);
        pthread_setaffinity_np(pthread_self(), sizeof first, &first);
        log_line("Thread affinity was " + std::to_string(mask) + " is now 1.\n");
    }
    main_thread_id.store(UTL_thread_current_id());
    // The queues are made only on the first call, so a repeated init keeps whatever is already
    // queued.
    if (!alert_queue.load()) alert_queue.store(UTL_locked_queue_create<exce_class>());
    if (!fatal_queue.load()) fatal_queue.store(UTL_locked_queue_create<exce_class>());
    threads_ready.store(1);
    UTL_trace_init(8192);
}

int MACIBM_threads_ready() { return threads_ready.load(); }

bool MACIBM_is_main_thread() { return UTL_thread_current_id() == main_thread_id.load(); }

// n starts as the CPU count, or as the option's value plus one. Without threaded loading there are
// no workers; otherwise n - 1 is kept between 1 and 32. For example, 8 CPUs give 7 workers,
// --num_workers 3 gives 3, 0 or non-numeric text gives 1, and 64 CPUs give 32.
int MACIBM_pool_worker_count(int cpu_count, const char* num_workers, bool loading) {
    int n = cpu_count;
    if (num_workers) n = std::atoi(num_workers) + 1;
    if (!loading) return 0;
    return std::clamp(n - 1, 1, 32);
}

void MACIBM_start_worker_pool() {
    const int cpus = UTL_cpu_count();
    log_line("CPU count        : " + std::to_string(cpus) + "\n");
    std::string option;
    const bool given = cmd_line_has_option("--num_workers");
    if (given) option = cmd_line_option_value("--num_workers");
    const int workers = MACIBM_pool_worker_count(cpus, given ? option.c_str() : nullptr, threaded_loading());
    worker_pool = new UTL_thread_pool(workers);
    UTL_runloop_create();
}

UTL_thread_pool* MACIBM_worker_pool() { return worker_pool; }

// The pool is deleted first, then the run loop. Queued alerts are freed unshown, and threads_ready
// drops to 0, so the alert hooks then see threads as stopped.
void MACIBM_stop_worker_pool() {
    if (worker_pool) {
        delete worker_pool;
        worker_pool = nullptr;
    }
    UTL_runloop_destroy();
    discard_queued(alert_queue);
    discard_queued(fatal_queue);
    threads_ready.store(0);
    log_line("Clean exit from threads.\n");
}

// With wants_gl and threaded loading, the worker gets a context that shares lists with the main
// window's. This thread lets go of the main context while the worker starts and takes it back
// afterwards. With no main context, the worker starts without GL and the failure is reported.
void MACIBM_start_worker(UTL_thread_func job, void* arg, UTL_thread_handle* out_handle, UTL_thread_id* out_id, bool wants_gl) {
    const MACIBM_worker_gl_hooks& g = MACIBM_get_worker_gl_hooks();
    bool gl = wants_gl && threaded_loading();
    void* share = nullptr;
    if (gl) {
        share = g.main_window_context ? g.main_window_context() : nullptr;
        if (!share) {
            gl = false;
            report_threading_failure();
        }
    }
    worker_start_record record{job, arg, UTL_locked_queue_create<int>(), gl ? 1 : 0, share};
    if (gl && g.make_current) g.make_current(nullptr);  // a context is current on one thread only
    UTL_thread_handle handle = nullptr;
    // The record is on this stack, so the call must not return before the worker answers. With no
    // handle, no thread runs and nothing is awaited.
    UTL_thread_create(MACIBM_worker_entry, &record, &handle, out_id);
    if (out_handle) *out_handle = handle;
    if (handle) delete UTL_locked_queue_pop(record.started);  // the record is read once this arrives
    UTL_locked_queue_destroy(record.started);
    // The worker cleared wants_gl because its context could not be made.
    if (gl && !record.wants_gl) report_threading_failure();
    if (gl && g.make_current) g.make_current(share);
}

// Registers the thread for tracing, sets up GL as asked, and copies job and arg before answering
// the starter, then runs the job. An exce_class escaping the job is posted to the main thread, and
// a bad_alloc releases the memory reserve. Either way the thread returns 0.
uint32_t MACIBM_worker_entry(void* p) {
    auto* record = static_cast<worker_start_record*>(p);
    const MACIBM_worker_gl_hooks& g = MACIBM_get_worker_gl_hooks();
    UTL_trace_register_thread(2048);
    bool owns_context_record = false;
    if (record->wants_gl) {
        // The context record is made whenever a context was asked for, even when making the
        // context failed.
        if (!(g.create_worker_context && g.create_worker_context(record->share_context))) record->wants_gl = 0;
        if (g.create_context_record) {
            g.create_context_record();
            owns_context_record = true;
        }
    }
    const UTL_thread_func job = record->job;
    void* const arg = record->arg;
    UTL_locked_queue_push(record->started, new int(1));  // record is the starter's again from here

    // Frees the context record however the thread ends, a fatal alert included.
    struct context_guard {
        bool owns;
        void (*destroy)();
        ~context_guard() {
            if (owns && destroy) destroy();
        }
    } guard{owns_context_record, g.destroy_context_record};
    try {
        return job(arg);
    } catch (const exce_class& e) {
        MACIBM_post_exception(e);
    } catch (const std::bad_alloc&) {
        mem_release_reserve();
    }
    return 0;
}

void MACIBM_post_exception(const exce_class& e) {
    // Types outside 1 to alert_assertion are dropped. Types below alert_fatal go to the alert
    // queue and the rest to the fatal queue. After a fatal post, a worker ends with
    // MACIBM_thread_fatal_exit, while the main thread returns.
    if (e.type <= 0 || e.type > static_cast<int>(alert_assertion)) return;
    if (e.type < static_cast<int>(alert_fatal)) {
        if (UTL_locked_queue<exce_class>* q = alert_queue.load()) UTL_locked_queue_push(q, new exce_class(e));
        return;
    }
    if (UTL_locked_queue<exce_class>* q = fatal_queue.load()) UTL_locked_queue_push(q, new exce_class(e));
    if (!MACIBM_is_main_thread()) UTL_thread_exit(MACIBM_thread_fatal_exit);
}

void MACIBM_drain_worker_alerts() {
    // Only the main thread empties the queues; called on any other thread it does nothing.
    if (!MACIBM_is_main_thread()) return;
    show_queued(alert_queue.load());
    show_queued(fatal_queue.load());
}
