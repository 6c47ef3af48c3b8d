#pragma once
// The event record of the per-thread trace, and the hook through which the
// worker pool records its task events. The trace itself lives with the host,
// which installs the hook at start-up; without it nothing is recorded.
#include <cstdint>

union UTL_trace_value {
    double number;
    const void* pointer;
};

struct UTL_trace_event_rec {
    int64_t timestamp;  // performance-counter value
    uint8_t kind;
    uint8_t flag;
    UTL_trace_value value;
    const char* name;
};
static_assert(sizeof(UTL_trace_event_rec) == 32, "trace events are 32 bytes");

using UTL_trace_event_fn = UTL_trace_event_rec* (*)(uint8_t kind, uint8_t flag, const char* name, UTL_trace_value value);
void UTL_set_trace_event_hook(UTL_trace_event_fn fn);
