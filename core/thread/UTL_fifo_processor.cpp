#include "core/thread/UTL_fifo_processor.h"

#include <unistd.h>

#include "core/utils/printf_string.h"

namespace {

// Trivially destructible: workers read them until the process's very end.
std::atomic<bool> stages_held{false};
std::atomic<int> records_in_hand{0};

// Whether this thread holds a record. Without a destructor: exit() runs the calling
// thread's thread_local destructors before the exit handlers, so the hold that those
// run must find the mark, and the count, of a record that the thread still holds.
constinit thread_local bool in_record = false;

}  // namespace

void UTL_fifo_record_begin() {
    // Counted before the hold is read, and the hold set before the count is read (both
    // sequentially consistent): a worker either sees the hold or is waited for.
    records_in_hand.fetch_add(1);
    if (stages_held.load()) {
        records_in_hand.fetch_sub(1);
        for (;;) ::pause();  // held for the rest of the process
    }
    in_record = true;
}

void UTL_fifo_record_end() {
    if (!in_record) return;
    in_record = false;
    records_in_hand.fetch_sub(1);
}

bool UTL_fifo_stages_held() { return stages_held.load(); }

void UTL_fifo_hold_every_stage(void (*wake)()) {
    stages_held.store(true);
    if (wake) wake();
    // A worker that calls exit() itself holds a record of its own.
    const int own = in_record ? 1 : 0;
    while (records_in_hand.load() > own) ::usleep(1000);
}

std::string UTL_fifo_report_line(const char* name, int wait_input_ms, int work_ms, int wait_output_ms) {
    const float total = static_cast<float>(wait_input_ms) + static_cast<float>(work_ms) + static_cast<float>(wait_output_ms);
    // A stage that lived less than a millisecond measured nothing: no shares, not 0/0.
    auto share = [total](int ms) { return total > 0.0f ? static_cast<float>(ms) * 100.0f / total : 0.0f; };
    return printf_string("%s: %.1f%% wait input, %.1f%% work, %.1f%% wait output.\n", name, static_cast<double>(share(wait_input_ms)),
                         static_cast<double>(share(work_ms)), static_cast<double>(share(wait_output_ms)));
}
