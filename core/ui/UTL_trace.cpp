/*
 * Keeps a fixed-size event buffer per thread and a list of text checkpoints, each gated by its own
 * atomic switch. UTL_trace_init allocates the thread-local slot once and then registers the
 * caller. Every other thread that wants events calls UTL_trace_register_thread, which hangs a
 * buffer in that slot and also adds it to a shared list under a lock. UTL_trace_event appends only
 * to the calling thread's own buffer, so the count needs no lock. UTL_trace_stop turns the switch
 * off and runs the stop callback once.
 */
#include "core/ui/UTL_trace.h"

#include <atomic>
#include <mutex>

#include "core/thread/UTL_thread.h"
#include "core/thread/now_usec.h"
#include "core/utils/log.h"
#include "core/utils/mem_reserve.h"
#include "core/utils/printf_string.h"

namespace {

struct trace_buffer {
    int capacity;
    int count;
    // The records sit directly after the header in the same allocation, so capacity and count
    // share one block with the events.
    UTL_trace_event_rec* events() { return reinterpret_cast<UTL_trace_event_rec*>(this + 1); }
};
static_assert(sizeof(trace_buffer) == 8, "events follow an 8-byte header");

std::atomic<int> trace_switch{0};
std::atomic<bool> slot_made{false};
UTL_tls_index trace_slot = 0;
std::mutex buffers_lock;
std::vector<trace_buffer*>& buffers() {
    // The list is allocated and never destroyed, so it stays usable however late a thread
    // registers.
    static auto* list = new std::vector<trace_buffer*>;  // kept until exit, like the buffers
    return *list;
}
std::mutex stop_lock;
void (*stop_callback)(void*) = nullptr;
void* stop_data = nullptr;

std::atomic<int> checkpoint_switch{0};

trace_buffer* this_thread_buffer() {
    // This acquire pairs with the release store in UTL_trace_init, so a thread that sees the flag
    // also sees the allocated trace_slot.
    if (!slot_made.load(std::memory_order_acquire)) return nullptr;
    return static_cast<trace_buffer*>(UTL_tls_get(trace_slot));
}

}  // namespace

void UTL_trace_init(int capacity) {
    if (!slot_made.load()) {
        trace_slot = UTL_tls_allocate();
        slot_made.store(true, std::memory_order_release);
    }
    UTL_trace_register_thread(capacity);
}

void UTL_trace_register_thread(int capacity) {
    if (!slot_made.load(std::memory_order_acquire) || capacity < 0) return;
    // The block holds the 8-byte header plus capacity records. A capacity of 0 gives a buffer that
    // accepts no events.
    auto* b = static_cast<trace_buffer*>(mem_alloc_retry(static_cast<size_t>(capacity) * sizeof(UTL_trace_event_rec) + sizeof(trace_buffer)));
    if (!b) {  // out of memory: the thread goes on without a buffer and records nothing
        UTL_tls_set(trace_slot, nullptr);
        return;
    }
    b->capacity = capacity;
    b->count = 0;
    UTL_tls_set(trace_slot, b);
    std::lock_guard<std::mutex> g(buffers_lock);
    buffers().push_back(b);
}

UTL_trace_event_rec* UTL_trace_event(uint8_t kind, uint8_t flag, const char* name, UTL_trace_value value) {
    if (!trace_switch.load(std::memory_order_relaxed)) return nullptr;
    trace_buffer* b = this_thread_buffer();
    if (!b || b->count >= b->capacity) return nullptr;
    // The count is checked before it grows. With capacity 2, the third call finds count 2 and
    // returns null, so a full buffer drops events instead of wrapping.
    UTL_trace_event_rec* e = b->events() + b->count++;
    *e = UTL_trace_event_rec{static_cast<int64_t>(now_usec()), kind, flag, value, name};
    return e;
}

UTL_trace_event_rec* UTL_trace_frame() {
    UTL_trace_value v;
    v.number = 0.0;
    return UTL_trace_event(1, 1, "frame", v);
}

void UTL_trace_stop() {
    // The switch is cleared before the callback runs, so any event asked for during or after the
    // callback returns null.
    trace_switch.exchange(0);
    std::lock_guard<std::mutex> g(stop_lock);
    if (stop_callback) stop_callback(stop_data);
    // The callback is forgotten after it runs, so a second stop only clears the switch.
    stop_callback = nullptr;
    stop_data = nullptr;
}

void UTL_trace_set_stop_callback(void (*callback)(void*), void* data) {
    std::lock_guard<std::mutex> g(stop_lock);
    stop_callback = callback;
    stop_data = data;
}

void UTL_trace_set_switch(int on) { trace_switch.store(on); }

const UTL_trace_event_rec* UTL_trace_thread_events(int* count) {
    trace_buffer* b = this_thread_buffer();
    if (count) *count = b ? b->count : 0;
    return b ? b->events() : nullptr;
}

perf_checkpoint_list& perf_checkpoints() {
    static perf_checkpoint_list list;
    return list;
}

void perf_checkpoint(perf_checkpoint_list& list, const char* name, int frame_line) {
    if (!checkpoint_switch.load(std::memory_order_relaxed)) return;
    // A row is the name and the line joined by a space. For example, ("draw", 12) gives "draw 12",
    // and a null name gives " 12".
    list.push_back(printf_string("%s %d", name ? name : "", frame_line));
}

void perf_checkpoint_dump(const perf_checkpoint_list& list) {
    if (list.empty()) return;
    // Pending log output is flushed first, so the checkpoint lines come after what was already
    // logged.
    log_flush();
    for (const std::string& line : list) log_stream() << line << '\n';
    log_stream().flush();
}

void perf_checkpoint_set_switch(int on) { checkpoint_switch.store(on); }
