#pragma once
// The worker pool, which runs tasks off the main thread, and the main-thread run
// loop, the way back: tasks posted from any thread and run between frames.
#include <cstdint>
#include <vector>

#include "core/thread/UTL_thread.h"

class UTL_pool_task {
public:
    virtual ~UTL_pool_task() = default;
    // Runs on a worker (index counted from 1); non-zero: the worker destroys the task.
    virtual int run(int worker_index) = 0;
    virtual const char* name() = 0;
    // Marks the task's trace events.
    virtual bool is_marked() { return false; }
};

// How a worker thread is started. Core starts plain threads; the host installs
// its own start (trace buffer, GL context) at start-up.
using UTL_worker_start_fn = void (*)(UTL_thread_func job, void* arg, UTL_thread_handle* out_handle,
                                     UTL_thread_id* out_id, bool wants_gl);
void UTL_set_worker_start(UTL_worker_start_fn fn);

uint32_t UTL_pool_worker(void* start_record);

class UTL_thread_pool {
public:
    explicit UTL_thread_pool(int workers);
    ~UTL_thread_pool();
    UTL_thread_pool(const UTL_thread_pool&) = delete;
    UTL_thread_pool& operator=(const UTL_thread_pool&) = delete;

    void post(UTL_pool_task* task, bool at_front);
    int worker_count() const { return static_cast<int>(m_threads.size()); }
    // The tasks and stop markers waiting in the queue.
    int queued() const;
    // What the destructor does first: stop markers ahead of every queued task,
    // then join the workers. Tasks still queued stay with their owners.
    void stop_workers();

private:
    struct worker {
        UTL_thread_handle handle;
        UTL_thread_id id;
    };
    std::vector<worker> m_threads;
    UTL_locked_queue<UTL_pool_task>* m_queue;
    bool m_stopped = false;
    friend uint32_t UTL_pool_worker(void*);
};

// Made by the pool for each worker and freed by the worker once read.
struct UTL_pool_start_record {
    UTL_thread_pool* pool;
    int index;
};

class UTL_runloop_task {
public:
    virtual ~UTL_runloop_task() = default;
    virtual void run() = 0;
    virtual const char* name() = 0;
};

void UTL_runloop_create();
// Callable from any thread between create and destroy.
void UTL_runloop_post(UTL_runloop_task* task);
// Runs queued tasks on the calling (main) thread: at most max_tasks, and none
// after the one that brings the time spent above budget_usec. Returns how many ran.
int UTL_runloop_run(int max_tasks, int budget_usec);
void UTL_runloop_destroy();
bool UTL_runloop_exists();

// The clock the run loop times its tasks with (now_usec unless replaced); tests
// install a settable one.
using UTL_usec_clock = uint64_t (*)();
void UTL_runloop_set_clock(UTL_usec_clock clock);
