#pragma once
// The one clock of the program: running time, frame duration and step, smoothed
// frame duration, simulated time and the one-second flag.
#include <atomic>
#include <cstdint>

class ktim_class {
public:
    ktim_class();
    void update();
    void reset();
    float frame_step(double duration) const;

    bool reset_pending = true;
    double start = 0;
    double previous_reading = 0;
    // Written by the main thread's frame, read on any thread (the log's clock).
    std::atomic<double> running_time{0};
    double frame_duration = 0.02;
    float step = 0.02f;
    float smoothed_frame_duration = 0;
    double simulated_time = 0;
    int one_second_flag = 0;
    double one_second_mark = 0;
    double swap_wait_seconds = 0;
    double busy_frame_time = 0;
    float caret_blink = 0;
    float seen_ui_x = 0, seen_ui_y = 0;  // pointer position at the previous update
};

ktim_class& ktim();

// Microseconds since the first call in the process.
uint64_t ktim_usec_clock();

// The interaction recorder and the colour table live in higher layers; they hand
// the clock what it needs through these hooks.
struct ktim_hooks {
    float (*fixed_frame_rate)() = nullptr;      // > 0 while the recorder sets the pace
    bool (*recorder_active)() = nullptr;        // recording, or playing back outside a modal frame
    int (*recorder_frame)() = nullptr;          // the recorder's frame counter
    void (*set_color)(int index, float r, float g, float b) = nullptr;
    void (*set_caret_blink)(float value) = nullptr;  // 1.0 or 0.0, after each update
};
ktim_hooks& ktim_get_hooks();

// Installs the running time as the log's clock.
void ktim_install_log_clock();
