#include "core/ui/MACIBM_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

namespace {

void (*lost_hook)(const char* why) = nullptr;
bool watching = false;
// Once a window of ours is gone, every later error is an echo of the requests that
// still name it while the program winds down.
bool window_gone = false;
std::vector<Window> our_windows;
Display* exit_handled = nullptr;  // SDL's connection, whose exit handler is ours
XErrorHandler previous_error_handler = nullptr;
XIOErrorHandler previous_io_handler = nullptr;
SDL_EventFilter previous_filter = nullptr;
void* previous_filter_data = nullptr;

const char* const window_destroyed = "the program's window was destroyed by another program";
const char* const connection_failed = "the connection to the X server failed";

bool is_ours(XID id) { return std::find(our_windows.begin(), our_windows.end(), id) != our_windows.end(); }

void report_window_gone() {
    window_gone = true;
    if (lost_hook) lost_hook(window_destroyed);
}

// Errors that name a window of ours that no longer exists; any other goes to the
// handler that was there before (SDL's, which ends in Xlib's).
int on_error(Display* d, XErrorEvent* e) {
    const bool names_gone_window =
        (e->error_code == BadWindow || e->error_code == BadDrawable) && is_ours(e->resourceid);
    if (names_gone_window || window_gone) {
        report_window_gone();
        return 0;
    }
    return previous_error_handler ? previous_error_handler(d, e) : 0;
}

// Xlib calls this for a connection that failed, then that connection's exit
// handler: ours on SDL's connection returns, and every later call on it fails at
// once. On a connection we do not know (SDL keeps a second one for wake-ups) Xlib's
// own exit handler still ends the process, with the line logged.
int on_io_error(Display*) {
    if (lost_hook) lost_hook(connection_failed);
    return 0;
}

void on_io_exit(Display*, void*) {}

// The raw X events, asked for only to see a window of ours destroyed; none is queued.
int SDLCALL on_event(void*, SDL_Event* e) {
    if (e->type != SDL_SYSWMEVENT) return previous_filter ? previous_filter(previous_filter_data, e) : 1;
    const SDL_SysWMmsg* m = e->syswm.msg;
    if (m && m->subsystem == SDL_SYSWM_X11 && m->msg.x11.event.type == DestroyNotify &&
        is_ours(m->msg.x11.event.xdestroywindow.window))
        report_window_gone();
    return 0;
}

}  // namespace

void MACIBM_x11_start(void (*lost)(const char* why)) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (watching || !driver || SDL_strcmp(driver, "x11") != 0) return;
    lost_hook = lost;
    window_gone = false;
    our_windows.clear();
    exit_handled = nullptr;
    previous_error_handler = XSetErrorHandler(on_error);
    previous_io_handler = XSetIOErrorHandler(on_io_error);
    if (!SDL_GetEventFilter(&previous_filter, &previous_filter_data)) previous_filter = nullptr;
    SDL_SetEventFilter(on_event, nullptr);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    watching = true;
}

void MACIBM_x11_stop() {
    if (!watching) return;
    SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
    SDL_SetEventFilter(previous_filter, previous_filter_data);
    XSetIOErrorHandler(previous_io_handler);
    XSetErrorHandler(previous_error_handler);
    our_windows.clear();
    exit_handled = nullptr;
    watching = false;
}

void MACIBM_x11_watch(SDL_Window* window) {
    if (!watching || !window) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    our_windows.push_back(info.info.x11.window);
    if (info.info.x11.display != exit_handled) {
        exit_handled = info.info.x11.display;
        XSetIOErrorExitHandler(exit_handled, on_io_exit, nullptr);
    }
}

void MACIBM_x11_forget(SDL_Window* window) {
    if (!watching || !window) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    our_windows.erase(std::remove(our_windows.begin(), our_windows.end(), info.info.x11.window), our_windows.end());
}

void MACIBM_x11_probe() {
    if (!watching || !exit_handled || our_windows.empty()) return;
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(exit_handled, our_windows.front(), &root, &x, &y, &width, &height, &border, &depth);
}
