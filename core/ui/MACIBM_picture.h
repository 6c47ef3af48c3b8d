#pragma once
// Whether a frame draws. The frame loop runs every frame, but a frame whose picture
// would be the one already on screen draws nothing and swaps no buffer: an installer
// page read for minutes costs next to nothing on a machine without a GPU. Whatever
// changes what the window shows says so here; every drawn frame is drawn whole, so
// a skipped swap never leaves an older back buffer on screen.

// Something visible changed: the next frame draws.
void MACIBM_invalidate_picture();
// An animation's next step (a caret's blink) is due at that application time: the
// first frame at or after it draws.
void MACIBM_redraw_at(double running_time);
// This frame's answer, asked once by the frame's owner after its update and layout:
// true when something changed, a window was exposed or resized, or something asks
// for a picture (a screenshot, a frame-rate measurement, "--fps_test"). A true
// answer takes the request, so changes made while drawing carry to the next frame.
bool MACIBM_picture_needed();
// The frame drew nothing: the capture step swaps no buffer and takes no screenshot
// (a requested one waits for the next frame, which draws for it).
void MACIBM_mark_still_frame();
bool MACIBM_frame_is_still();
// The start of every frame: frames are drawn unless their owner says otherwise.
void MACIBM_begin_frame_picture();
// Back to the state at start-up (the first frame draws), for tests.
void MACIBM_reset_picture_state();
