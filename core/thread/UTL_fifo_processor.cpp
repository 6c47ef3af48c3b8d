#include "core/thread/UTL_fifo_processor.h"

#include "core/utils/printf_string.h"

std::string UTL_fifo_report_line(const char* name, int wait_input_ms, int work_ms, int wait_output_ms) {
    const float total = static_cast<float>(wait_input_ms) + static_cast<float>(work_ms) + static_cast<float>(wait_output_ms);
    // A stage that lived less than a millisecond measured nothing: no shares, not 0/0.
    auto share = [total](int ms) { return total > 0.0f ? static_cast<float>(ms) * 100.0f / total : 0.0f; };
    return printf_string("%s: %.1f%% wait input, %.1f%% work, %.1f%% wait output.\n", name, static_cast<double>(share(wait_input_ms)),
                         static_cast<double>(share(work_ms)), static_cast<double>(share(wait_output_ms)));
}
