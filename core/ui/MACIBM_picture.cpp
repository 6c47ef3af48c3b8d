/*
 * Keeps the draw-or-skip state of each frame: a changed-picture flag, the earliest due redraw time
 * and the current frame's still mark. MACIBM_picture_needed reads and clears the first two once
 * per frame.
 */
#include "core/ui/MACIBM_picture.h"

#include <limits>

#include "core/ui/ktim.h"
#include "core/ui/qtim.h"
#include "core/utils/cmd_line.h"

namespace {
// Infinity means no running time ever reaches it, so no timed redraw is pending.
constexpr double never = std::numeric_limits<double>::infinity();
// The first frame has nothing on screen yet.
bool invalidated = true;
double redraw_time = never;
bool still_frame = false;
}  // namespace

void MACIBM_invalidate_picture() { invalidated = true; }

void MACIBM_redraw_at(double running_time) {
    // Keeps the earliest request: asking for 5.0 then 3.0 leaves 3.0.
    if (running_time < redraw_time) redraw_time = running_time;
}

bool MACIBM_picture_needed() {
    const bool needed = invalidated || qtim().m_screenshot_requested ||
                        ktim().running_time.load() >= redraw_time || cmd_line_has_option("--fps_test");
    // Clearing only on true takes the requests, so later changes count for the next frame.
    if (needed) {
        invalidated = false;
        redraw_time = never;
    }
    return needed;
}

void MACIBM_mark_still_frame() { still_frame = true; }
bool MACIBM_frame_is_still() { return still_frame; }
void MACIBM_begin_frame_picture() { still_frame = false; }

void MACIBM_reset_picture_state() {
    invalidated = true;
    redraw_time = never;
    still_frame = false;
}
