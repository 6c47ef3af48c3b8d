/*
 * Keeps the program's single clock. Each update either advances running time by a fixed frame
 * while the recorder sets a frame rate, or reads the microsecond clock. From that it derives the
 * clamped step, a smoothed duration, simulated time and a flag raised about once a second. The
 * same update turns this frame's mouse presses and releases into held state and press times, notes
 * pointer movement, and pulses six colours and the caret through hooks. reset runs inside the next
 * update whenever reset_pending is set, as it is at construction.
 */
#include "core/ui/ktim.h"

#include <cmath>

#include "core/thread/now_usec.h"
#include "core/ui/input_state.h"
#include "core/utils/log.h"

namespace {
// These are the bounds frame_step clamps a raw duration into, so neither a stall nor a zero-length
// frame gives a huge or vanishing step.
constexpr double step_min = 0.001000100010001;
constexpr double step_max = 0.05025125628140704;
}  // namespace

input_state& get_input_state() {
    static input_state s;
    return s;
}

ktim_hooks& ktim_get_hooks() {
    static ktim_hooks h;
    return h;
}

ktim_class& ktim() {
    static ktim_class k;
    return k;
}

uint64_t ktim_usec_clock() {
    // The origin is taken at the first call, so that call returns about 0 and later calls count
    // from it.
    static const uint64_t origin = now_usec();
    return now_usec() - origin;
}

ktim_class::ktim_class() = default;

float ktim_class::frame_step(double duration) const {
    double d = duration < step_min ? step_min : (duration > step_max ? step_max : duration);
    return static_cast<float>(d);
}

void ktim_class::reset() {
    running_time = 0;
    simulated_time = 0;
    input_state& in = get_input_state();
    in.mouse_press_time[0] = in.mouse_press_time[1] = 0;
    in.pointer_activity_time = 0;
    reset_pending = false;
    // With previous_reading at 0, the next clock reading measures the first frame from this
    // moment.
    start = static_cast<double>(ktim_usec_clock()) / 1e6;
    previous_reading = 0;
    one_second_mark = 0;
}

void ktim_class::update() {
    if (reset_pending) reset();
    const ktim_hooks& h = ktim_get_hooks();
    const float r = h.fixed_frame_rate ? h.fixed_frame_rate() : -1.0f;
    const bool recorder_active = r > 0 && h.recorder_active && h.recorder_active();
    const int recorder_frame = (recorder_active && h.recorder_frame) ? h.recorder_frame() : 0;
    if (r > 0) {
        frame_duration = 1.0 / r;
        if (recorder_active) running_time = recorder_frame * frame_duration;
        else running_time += frame_duration;
    } else {
        double now = static_cast<double>(ktim_usec_clock()) / 1e6 - start;
        running_time = now;
        frame_duration = now - previous_reading;
        previous_reading = now;
    }
    step = frame_step(frame_duration);
    // Example: a smoothed 0.020 and a new duration of 0.036 give 0.875*0.020 + 0.125*0.036 =
    // 0.022.
    smoothed_frame_duration = r > 0 ? static_cast<float>(frame_duration)
                                    : 0.875f * smoothed_frame_duration + 0.125f * static_cast<float>(frame_duration);
    if (one_second_flag) {
        // This reads the flag set by the previous update, so the busy time is refreshed on the
        // frame after each one-second mark.
        busy_frame_time = (1.0 - swap_wait_seconds) * smoothed_frame_duration;
        swap_wait_seconds = 0;
    }
    // At 60 frames a second the step is 1/60, so recorder frame 120 gives a simulated time of 2.0
    // whatever the wall clock did.
    if (r > 0 && recorder_active) simulated_time = recorder_frame * static_cast<double>(step);
    else if (r > 0) simulated_time += frame_duration;
    else simulated_time += step;

    // The absolute difference also raises the flag when running time moves back by more than a
    // second.
    one_second_flag = std::fabs(running_time - one_second_mark) > 1.0;
    if (one_second_flag) one_second_mark = running_time;

    input_state& in = get_input_state();
    for (int b = 0; b < 2; ++b) {
        if (in.mouse_went_down[b]) {
            in.mouse_held[b] = true;
            in.mouse_press_time[b] = static_cast<float>(running_time);
            in.pointer_activity_time = static_cast<float>(running_time);
        }
        if (in.mouse_went_up[b]) in.mouse_held[b] = false;
    }
    if (std::fabs(in.pointer_ui_x - seen_ui_x) > 0.5f || std::fabs(in.pointer_ui_y - seen_ui_y) > 0.5f)
        in.pointer_activity_time = static_cast<float>(running_time);
    seen_ui_x = in.pointer_ui_x;
    seen_ui_y = in.pointer_ui_y;

    if (h.set_color) {
        const float L = 0.9f + 0.1f * static_cast<float>(std::sin(10.0 * running_time));
        h.set_color(87, L, L, L);
        h.set_color(88, L, 0.5f * L, 0);
        h.set_color(89, L, 0.3f * L, 0.3f * L);
        h.set_color(90, 0.3f * L, 0.3f * L, L);
        h.set_color(91, 0.2f * L, 0.8f * L, 0.2f * L);
        h.set_color(92, 0.7f * L, 0.7f * L, 0.2f * L);
    }
    // Truncating 2*t and taking it mod 2 gives 1.0 for t in [0.5,1) and 0.0 for [1,1.5), so the
    // caret toggles every half second.
    caret_blink = (static_cast<int64_t>(2.0 * running_time) % 2) ? 1.0f : 0.0f;
    if (h.set_caret_blink) h.set_caret_blink(caret_blink);
    reset_pending = false;
}

void ktim_install_log_clock() {
    log_set_time_source([]() { return ktim().running_time.load(); });
}
