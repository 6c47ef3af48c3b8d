#include "core/thread/UTL_thread.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>

#include "core/utils/alert.h"
#include "core/utils/log.h"
#include "core/utils/printf_string.h"

// The blocking part is a mutex, a condition variable and a count of releases
// made for registered waiters; only waiters that must block and signals that
// find one touch it.
struct UTL_semaphore {
    std::atomic<int> count{0};
    std::mutex m;
    std::condition_variable cv;
    int releases = 0;
};

namespace {

// About the cost of one block and wake-up: long enough to catch a record that is on
// its way, short enough that a waiter gives its CPU back soon when none is. A few
// yields among the rounds (four at most) let a producer that shares this CPU run.
constexpr int spin_rounds = 256;
constexpr int yield_every = 64;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

void sys_wait_forever(UTL_semaphore* s) {
    std::unique_lock<std::mutex> l(s->m);
    s->cv.wait(l, [s] { return s->releases > 0; });
    --s->releases;
}

bool sys_wait_for(UTL_semaphore* s, int ms) {
    std::unique_lock<std::mutex> l(s->m);
    if (!s->cv.wait_for(l, std::chrono::milliseconds(ms), [s] { return s->releases > 0; })) return false;
    --s->releases;
    return true;
}

// Notified under the lock: a woken waiter may close the semaphore as soon as it
// returns, and this thread touches nothing of it after the unlock.
void sys_release(UTL_semaphore* s) {
    std::lock_guard<std::mutex> l(s->m);
    ++s->releases;
    s->cv.notify_one();
}

}  // namespace

void UTL_semaphore_create(UTL_semaphore** out, int initial_count, const char*) {
    auto* s = new UTL_semaphore;
    s->count.store(initial_count, std::memory_order_relaxed);
    *out = s;
}

bool UTL_semaphore_wait(UTL_semaphore* s, int timeout_ms) {
    if (timeout_ms == 0) {
        int c = s->count.load(std::memory_order_relaxed);
        while (c > 0) {
            if (s->count.compare_exchange_weak(c, c - 1, std::memory_order_acq_rel, std::memory_order_relaxed)) return true;
        }
        return false;
    }
    // A short spin first: a queue's next record often comes within microseconds, and
    // a blocked waiter costs both sides a system call and a wake-up. The spin stays
    // short and yields only a few times: each yield is a system call of its own, and a
    // waiter whose producer is slow blocks soon and gives its CPU up that way.
    for (int spin = 1; spin <= spin_rounds; ++spin) {
        int c = s->count.load(std::memory_order_relaxed);
        if (c > 0 && s->count.compare_exchange_weak(c, c - 1, std::memory_order_acq_rel, std::memory_order_relaxed))
            return true;
        if (spin % yield_every == 0) sched_yield();
        else cpu_relax();
    }
    const int before = s->count.fetch_sub(1, std::memory_order_acq_rel);
    if (before >= 1) return true;
    // Registered as a waiter.
    if (timeout_ms < 0) {
        sys_wait_forever(s);
        return true;
    }
    if (sys_wait_for(s, timeout_ms)) return true;
    // Timed out: withdraw the registration, unless a signaller has already
    // counted this waiter and released for it; then consume that release.
    int c = s->count.load(std::memory_order_acquire);
    while (c < 0) {
        if (s->count.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_acquire)) return false;
    }
    sys_wait_forever(s);
    return true;
}

void UTL_semaphore_signal(UTL_semaphore* s) {
    const int after = s->count.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (after <= 0) sys_release(s);
}

void UTL_semaphore_close(UTL_semaphore* s) { delete s; }

int UTL_semaphore_count(const UTL_semaphore* s) { return s->count.load(std::memory_order_acquire); }

// ---------------------------------------------------------------------------

struct UTL_thread_rec {
    pthread_t thread;
};

namespace {

std::atomic<UTL_thread_id> next_thread_id{1};
thread_local UTL_thread_id this_thread_id = 0;

struct thread_start {
    UTL_thread_func start;
    void* param;
    UTL_thread_id id;
};

void* thread_trampoline(void* p) {
    thread_start s = *static_cast<thread_start*>(p);
    delete static_cast<thread_start*>(p);
    this_thread_id = s.id;
    const uint32_t code = s.start(s.param);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(code));
}

}  // namespace

UTL_thread_id UTL_thread_current_id() {
    if (this_thread_id == 0) this_thread_id = next_thread_id.fetch_add(1, std::memory_order_relaxed);
    return this_thread_id;
}

void UTL_thread_create(UTL_thread_func start, void* param, UTL_thread_handle* out_handle, UTL_thread_id* out_id) {
    const UTL_thread_id id = next_thread_id.fetch_add(1, std::memory_order_relaxed);
    auto* s = new thread_start{start, param, id};
    pthread_t t;
    const int err = pthread_create(&t, nullptr, thread_trampoline, s);
    if (err != 0) {
        delete s;
        if (out_handle) *out_handle = nullptr;
        if (out_id) *out_id = 0;
        MACIBM_alert("\"CreateThread\" OS error", printf_string("err=%f", static_cast<double>(err)), "", "",
                     alert_assertion, "core/thread/UTL_thread", __LINE__);
        return;
    }
    if (out_handle) *out_handle = new UTL_thread_rec{t};
    if (out_id) *out_id = id;  // the record belongs to the new thread now
}

uint32_t UTL_thread_join(UTL_thread_handle handle) {
    if (!handle) return 0;
    void* result = nullptr;
    const int rc = pthread_join(handle->thread, &result);
    if (rc != 0) {
        log_stream() << "Wait on thread for cleanup failed with " << rc << ".\n";
        log_stream().flush();
        result = nullptr;
    }
    delete handle;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(result));
}

void UTL_thread_exit(uint32_t exit_code) { pthread_exit(reinterpret_cast<void*>(static_cast<uintptr_t>(exit_code))); }

void UTL_thread_set_name(const char* name) {
    char cut[16];
    std::strncpy(cut, name ? name : "", sizeof cut - 1);
    cut[sizeof cut - 1] = '\0';
    pthread_setname_np(pthread_self(), cut);
}

UTL_tls_index UTL_tls_allocate() {
    pthread_key_t key;
    const int rc = pthread_key_create(&key, nullptr);
    KSTR_ASSERT(rc == 0);
    return static_cast<UTL_tls_index>(key);
}

void* UTL_tls_get(UTL_tls_index index) { return pthread_getspecific(static_cast<pthread_key_t>(index)); }

void UTL_tls_set(UTL_tls_index index, void* value) { pthread_setspecific(static_cast<pthread_key_t>(index), value); }

void UTL_sleep_ms(int ms) {
    if (ms <= 0) return;
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

// The CPUs this process may run on (its affinity, as set by taskset or a container),
// not those the machine has: more busy threads than that only take turns.
int UTL_cpu_count() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // The set is sized from the configured count, so machines of over 1024 CPUs fit.
    const long configured = sysconf(_SC_NPROCESSORS_CONF);
    const int slots = static_cast<int>(std::max({configured, online, 1024L}));
    if (cpu_set_t* set = CPU_ALLOC(slots)) {
        const size_t bytes = CPU_ALLOC_SIZE(slots);
        CPU_ZERO_S(bytes, set);
        int n = 0;
        if (sched_getaffinity(0, bytes, set) == 0) n = CPU_COUNT_S(bytes, set);
        CPU_FREE(set);
        if (n > 0) return n;
    }
    return online > 0 ? static_cast<int>(online) : 1;
}
