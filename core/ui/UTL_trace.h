#pragma once
// Timing instruments: a per-thread event trace in fixed buffers and named frame
// checkpoints. Both are switched off in this program: the calls return at once.
#include <cstdint>
#include <string>
#include <vector>

#include "core/thread/UTL_trace_event.h"

// Allocates the thread-local slot, then registers the calling thread.
void UTL_trace_init(int capacity);
// Gives the calling thread a buffer of capacity events; buffers are never freed.
void UTL_trace_register_thread(int capacity);
// Null while the switch is off, when the thread has no buffer, or when it is full.
UTL_trace_event_rec* UTL_trace_event(uint8_t kind, uint8_t flag, const char* name, UTL_trace_value value);
// The buffer-swap marker: kind 1, flag 1, value 0.0, "frame".
UTL_trace_event_rec* UTL_trace_frame();
// Clears the switch, then calls and forgets the stop callback.
void UTL_trace_stop();
void UTL_trace_set_stop_callback(void (*callback)(void*), void* data);
// Nothing in the program turns tracing on; tests do.
void UTL_trace_set_switch(int on);
// The calling thread's buffer (events and count), null when it has none.
const UTL_trace_event_rec* UTL_trace_thread_events(int* count);

using perf_checkpoint_list = std::vector<std::string>;
perf_checkpoint_list& perf_checkpoints();  // the one list of the program
void perf_checkpoint(perf_checkpoint_list& list, const char* name, int frame_line);
void perf_checkpoint_dump(const perf_checkpoint_list& list);
// Nothing in the program turns checkpoints on; tests do.
void perf_checkpoint_set_switch(int on);
