#pragma once
// The 2D view of the current window (a viewport over the whole window, one unit a
// pixel from the lower-left corner, identity modelview) and the buffer swap that
// ends each frame, with its trace events, swap-wait time, allocator step and
// frame-end checkpoint.

// The matrices of the last 2D set-up, column-major; identity before the first.
struct OGL_2d_view_record {
    double projection[16];
    double modelview[16];
};
OGL_2d_view_record& OGL_2d_view();

// Resets the 2D view rectangle and scale from the window size, then sets up the
// view unless the screen mode is negative. The window is not used.
void OGL_setup_2d(void* window);
// Nothing while the calling thread has no context record.
void OGL_setup_2d_view();
void OGL_reset_viewport();
void OGL_swap_buffers();

// Puts the 2D set-up, the swap and the screenshot's pixel read, scratch buffer and
// PNG writer into the host's hooks (part of OGL_install_host_hooks).
void OGL_install_2d_host_hooks();
