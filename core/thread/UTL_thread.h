#pragma once
// Thread primitives: starting, naming and joining threads, thread-local slots,
// a light counting semaphore and an unbounded locked queue of pointers.
#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>

// ---------------------------------------------------------------------------
// Light semaphore: an atomic count; the blocking part is touched only when a
// thread must block or be woken. A positive count is the units free; a negative
// one is minus the number of registered waiters.
struct UTL_semaphore;

// The name is accepted for callers that give one and is not used.
void UTL_semaphore_create(UTL_semaphore** out, int initial_count, const char* name = nullptr);
// timeout_ms: 0 tries only, -1 waits forever, anything else is a limit in ms.
bool UTL_semaphore_wait(UTL_semaphore* sem, int timeout_ms);
void UTL_semaphore_signal(UTL_semaphore* sem);
// No thread may still wait on the semaphore.
void UTL_semaphore_close(UTL_semaphore* sem);
// The count as it is now (units free, or minus the waiters); for reports and tests.
int UTL_semaphore_count(const UTL_semaphore* sem);

// ---------------------------------------------------------------------------
// A critical section and its scoped holder. Like the system's, the section may be
// entered again by the thread that holds it.
using UTL_critical_section = std::recursive_mutex;

class UTL_scoped_lock {
public:
    explicit UTL_scoped_lock(UTL_critical_section* cs) : m_cs(cs) {
        if (m_cs) m_cs->lock();
    }
    ~UTL_scoped_lock() {
        if (m_cs) m_cs->unlock();
    }
    UTL_scoped_lock(const UTL_scoped_lock&) = delete;
    UTL_scoped_lock& operator=(const UTL_scoped_lock&) = delete;

private:
    UTL_critical_section* m_cs;
};

// ---------------------------------------------------------------------------
// Unbounded first-in, first-out queue of pointers. The semaphore counts the
// elements no consumer has claimed yet; a null element is legal and tells a
// consumer loop to stop. The queue owns its nodes, never the elements.
template <class T>
struct UTL_locked_queue {
    std::mutex lock;
    UTL_semaphore* count = nullptr;
    std::list<T*> items;
};

template <class T>
UTL_locked_queue<T>* UTL_locked_queue_create() {
    auto* q = new UTL_locked_queue<T>;
    UTL_semaphore_create(&q->count, 0);
    return q;
}

template <class T>
void UTL_locked_queue_push(UTL_locked_queue<T>* q, T* element) {
    {
        std::lock_guard<std::mutex> g(q->lock);
        q->items.push_back(element);
    }
    // Signalled after the lock is left, so a woken consumer never waits for it.
    UTL_semaphore_signal(q->count);
}

template <class T>
void UTL_locked_queue_push_front(UTL_locked_queue<T>* q, T* element) {
    {
        std::lock_guard<std::mutex> g(q->lock);
        q->items.push_front(element);
    }
    UTL_semaphore_signal(q->count);
}

// Blocks until an element is there; the element may be null.
template <class T>
T* UTL_locked_queue_pop(UTL_locked_queue<T>* q) {
    for (;;) {
        UTL_semaphore_wait(q->count, -1);
        std::lock_guard<std::mutex> g(q->lock);
        if (q->items.empty()) continue;  // a wake without an element: wait again
        T* e = q->items.front();
        q->items.pop_front();
        return e;
    }
}

// Returns at once: the front element (possibly null), or nothing when empty.
template <class T>
std::optional<T*> UTL_locked_queue_try_pop(UTL_locked_queue<T>* q) {
    if (!UTL_semaphore_wait(q->count, 0)) return std::nullopt;
    std::lock_guard<std::mutex> g(q->lock);
    if (q->items.empty()) return std::nullopt;
    T* e = q->items.front();
    q->items.pop_front();
    return e;
}

// Waits up to timeout_ms (-1: no limit) for an element.
template <class T>
bool UTL_locked_queue_pop_timed(UTL_locked_queue<T>* q, int timeout_ms, T** out) {
    for (;;) {
        if (!UTL_semaphore_wait(q->count, timeout_ms)) return false;
        std::lock_guard<std::mutex> g(q->lock);
        if (!q->items.empty()) {
            *out = q->items.front();
            q->items.pop_front();
            return true;
        }
        if (timeout_ms != -1) return false;
    }
}

// Elements still queued are neither run nor destroyed.
template <class T>
void UTL_locked_queue_destroy(UTL_locked_queue<T>* q) {
    if (!q) return;
    UTL_semaphore_close(q->count);
    delete q;
}

// ---------------------------------------------------------------------------
// Threads.
using UTL_thread_func = uint32_t (*)(void*);
struct UTL_thread_rec;
using UTL_thread_handle = UTL_thread_rec*;
// Small numbers given out once per thread, never reused; 0 is no thread.
using UTL_thread_id = uint64_t;

// Starts the thread at once. A failure to start is a failed assertion.
void UTL_thread_create(UTL_thread_func start, void* param, UTL_thread_handle* out_handle, UTL_thread_id* out_id);
// Waits for the thread to end, releases the handle and returns its exit code.
uint32_t UTL_thread_join(UTL_thread_handle handle);
[[noreturn]] void UTL_thread_exit(uint32_t exit_code);
// Names the calling thread (cut to the 15 bytes the system keeps).
void UTL_thread_set_name(const char* name);
UTL_thread_id UTL_thread_current_id();

using UTL_tls_index = unsigned;
UTL_tls_index UTL_tls_allocate();
void* UTL_tls_get(UTL_tls_index index);
void UTL_tls_set(UTL_tls_index index, void* value);

// Sleeps when ms > 0; returns at once otherwise.
void UTL_sleep_ms(int ms);
int UTL_cpu_count();
