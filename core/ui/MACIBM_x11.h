#pragma once
// Watches the X display under SDL's windows. Left to Xlib, a connection that fails
// or a window of ours that another client destroys ends the process inside Xlib
// (exit(1) from its default handlers), in the middle of whatever runs. Here both
// are reported once through `lost`, and Xlib carries on: the calls on a failed
// connection fail at once, the errors about the destroyed window are dropped, and
// the program leaves its work and ends by its own road. Without an X display
// (another video driver) nothing is watched. Every connection the process opens,
// SDL's second one for wake-ups too, is watched alike.
struct SDL_Window;

// Before SDL's video starts: where a connection that fails is reported, from the
// first connection on (the I/O error handler is set here; each connection's exit
// handler is ours as it opens).
void MACIBM_x11_report_to(void (*lost)(const char* why));
// After SDL's video has started: the error handlers and the event filter.
void MACIBM_x11_start(void (*lost)(const char* why));
// After SDL's video has stopped (its connections closed: a failure while they close
// is still handled here): the handlers that were there before.
void MACIBM_x11_stop();
// A window the program made, from its creation until it destroys it itself.
void MACIBM_x11_watch(SDL_Window* window);
void MACIBM_x11_forget(SDL_Window* window);
// One round trip that names the first window watched: a display gone since the
// last events is reported here, in a call of the program's own.
void MACIBM_x11_probe();
// Whether the server hung up on one of the process's X connections (their sockets'
// peer is gone), asked of the sockets alone: safe in a signal handler, and nothing
// is sent to the display.
bool MACIBM_x11_hung_up();
// While set (during start-up, and from the shutdown on), a connection that fails ends
// the process through `end`, which does not return: an Xlib call that waits for an
// event (a window's unmapping, say) never returns on a dead connection, so the call
// cannot be left to finish. With `window_gone_too` (start-up, before the window is
// watched), a window of ours destroyed under the program ends it the same way, once
// reported. nullptr: a failed connection is only reported.
void MACIBM_x11_set_ending(void (*end)(), bool window_gone_too = false);
