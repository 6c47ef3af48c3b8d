#pragma once
// The main thread's identity, the worker pool's start and stop, the start of
// each worker thread, and the queues that carry alerts raised on other threads
// to the main thread.
#include <cstdint>

#include "core/thread/UTL_thread.h"
#include "core/thread/UTL_thread_pool.h"
#include "core/utils/alert.h"

// What a thread ended by a fatal alert returns to whoever joins it.
inline constexpr uint32_t MACIBM_thread_fatal_exit = 0xFA7A1u;

// The GL services a worker thread needs; the window manager installs them. Until
// then threaded loading is off and no worker asks for a context.
struct MACIBM_worker_gl_hooks {
    bool (*threaded_loading)() = nullptr;          // the capability record's flag
    void* (*main_window_context)() = nullptr;      // null when the main window has none
    void (*make_current)(void* context) = nullptr;  // on the calling thread; null releases
    // Makes the worker's context sharing lists with share, current, with the
    // worker's GL state set; false when it cannot.
    bool (*create_worker_context)(void* share) = nullptr;
    void (*create_context_record)() = nullptr;     // the thread's GL context record
    void (*destroy_context_record)() = nullptr;
    void (*report_threading_failure)() = nullptr;
};
MACIBM_worker_gl_hooks& MACIBM_get_worker_gl_hooks();

// Plugs the main-thread test, the alert hand-over, the worker start and the
// trace into the core library. Start-up calls it first; tests call it themselves.
void MACIBM_install_thread_hooks();

void MACIBM_main_thread_init();
int MACIBM_threads_ready();
bool MACIBM_is_main_thread();

void MACIBM_start_worker_pool();
void MACIBM_stop_worker_pool();
UTL_thread_pool* MACIBM_worker_pool();
// Pool size from the processor count and "--num_workers" (null when not given).
int MACIBM_pool_worker_count(int cpu_count, const char* num_workers, bool threaded_loading);

// Starts a thread running job(arg) and returns once it runs.
void MACIBM_start_worker(UTL_thread_func job, void* arg, UTL_thread_handle* out_handle, UTL_thread_id* out_id, bool wants_gl);
uint32_t MACIBM_worker_entry(void* start_record);

// Hands an alert raised off the main thread to the main thread's queues; a fatal
// one then ends the calling thread (unless it is the main thread).
void MACIBM_post_exception(const exce_class& e);

// Called by the frame on the main thread: shows the alerts that other threads
// queued, then the fatal ones (which end the process like any fatal alert).
void MACIBM_drain_worker_alerts();
