#pragma once
// A small pool of off-screen frame buffers that the drawing traversal and the
// desktop borrow for one frame at a time. Seven targets at most, made on the first
// request; a borrower that asks every frame with the same key gets the same target
// back, and targets idle for more than five seconds give their storage up. Main
// thread only, GL context current.
class OGL_render_target;

// A free target, preferring the borrower's key, then the smallest one at least
// width x height; null when all seven are lent out. The caller sizes it.
OGL_render_target* gui_fbo_library_get(int width, int height, int key);
// Gives a target back, stamped with the application time; others are ignored.
void gui_fbo_library_release(OGL_render_target* target);
// Drops the storage of targets idle for more than five seconds (outermost frame's end).
void gui_fbo_library_nuke();

// For tests: forgets every target (their GL objects go with the test's context).
void gui_fbo_library_reset_for_test();
