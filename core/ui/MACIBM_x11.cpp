#include "core/ui/MACIBM_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include <X11/Xlibint.h>  // a connection's own range of resource ids

namespace {

void (*lost_hook)(const char* why) = nullptr;
bool watching = false;
// Once a window of ours is gone, every later error is an echo of the requests that
// still name it while the program winds down.
bool window_gone = false;
std::vector<Window> our_windows;
Display* window_display = nullptr;  // SDL's connection that holds our windows
void (*ending)() = nullptr;
bool end_on_window_gone = false;  // start-up: a window destroyed ends the process too
XErrorHandler previous_error_handler = nullptr;
XIOErrorHandler previous_io_handler = nullptr;
bool io_handler_set = false;
SDL_EventFilter previous_filter = nullptr;
void* previous_filter_data = nullptr;

const char* const window_destroyed = "the program's window was destroyed by another program";
const char* const connection_failed = "the connection to the X server failed";

// The sockets of the process's open X connections, for the crash guard below, which
// may read them at any moment: fixed slots holding the socket plus one, 0 when free.
constexpr int connection_slots = 16;
std::atomic<int> connection_fds[connection_slots] = {};

void note_connection(int fd) {
    for (auto& slot : connection_fds) {
        int none = 0;
        if (slot.compare_exchange_strong(none, fd + 1)) return;
    }
}

void forget_connection(int fd) {
    for (auto& slot : connection_fds) {
        int was = fd + 1;
        slot.compare_exchange_strong(was, 0);
    }
}

// While the window and its GL context are made, the GL driver talks to the server
// through its own calls, which never reach Xlib's error handlers: over a dead
// connection it takes the replies that never came as answers and crashes. A crash
// there, with a connection hung up, is the display lost; any other is left to the
// handler that was there before (the default: a core dump).
bool crash_guard_set = false;
struct sigaction previous_segv {};
struct sigaction previous_bus {};

void on_crash(int, siginfo_t*, void*) {
    if (ending && MACIBM_x11_hung_up()) {
        if (lost_hook) lost_hook(connection_failed);
        ending();
    }
    // Not the display's: the faulting instruction runs again under the handler
    // before ours.
    ::sigaction(SIGSEGV, &previous_segv, nullptr);
    ::sigaction(SIGBUS, &previous_bus, nullptr);
    crash_guard_set = false;
}

void set_crash_guard(bool on) {
    if (on == crash_guard_set) return;
    if (on) {
        struct sigaction a {};
        a.sa_sigaction = on_crash;
        a.sa_flags = SA_SIGINFO;
        sigemptyset(&a.sa_mask);
        ::sigaction(SIGSEGV, &a, &previous_segv);
        ::sigaction(SIGBUS, &a, &previous_bus);
    } else {
        ::sigaction(SIGSEGV, &previous_segv, nullptr);
        ::sigaction(SIGBUS, &previous_bus, nullptr);
    }
    crash_guard_set = on;
}

bool is_ours(XID id) { return std::find(our_windows.begin(), our_windows.end(), id) != our_windows.end(); }

void report_window_gone() {
    window_gone = true;
    if (lost_hook) lost_hook(window_destroyed);
    if (end_on_window_gone && ending) ending();
}

// A resource this connection made: while the window is being made, SDL names it
// before the program knows it.
bool made_here(Display* d, XID id) { return (id & ~d->resource_mask) == d->resource_base; }

// Errors that name a window of ours that no longer exists; any other goes to the
// handler that was there before (SDL's, which ends in Xlib's).
int on_error(Display* d, XErrorEvent* e) {
    const bool names_gone_window = (e->error_code == BadWindow || e->error_code == BadDrawable) &&
                                   (is_ours(e->resourceid) || (end_on_window_gone && made_here(d, e->resourceid)));
    if (names_gone_window || window_gone) {
        report_window_gone();
        return 0;
    }
    return previous_error_handler ? previous_error_handler(d, e) : 0;
}

// Xlib calls this for a connection that failed, then that connection's exit
// handler (below). Where an ending is set, the process ends here already: a
// connection that fails while it opens has no exit handler of ours yet.
int on_io_error(Display*) {
    if (lost_hook) lost_hook(connection_failed);
    if (ending) ending();
    return 0;
}

// Every connection's exit handler. While watched, it returns, and every later call
// on the connection fails at once, except one that waits for an event: during
// start-up and from the shutdown on, the process ends instead. Unwatched, it ends
// the process as Xlib's own handler would.
void on_io_exit(Display*, void*) {
    if (ending) ending();
    if (!watching) std::exit(1);
}

void set_io_handler() {
    if (io_handler_set) return;
    previous_io_handler = XSetIOErrorHandler(on_io_error);
    io_handler_set = true;
}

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
    window_display = nullptr;
    previous_error_handler = XSetErrorHandler(on_error);
    set_io_handler();
    if (!SDL_GetEventFilter(&previous_filter, &previous_filter_data)) previous_filter = nullptr;
    SDL_SetEventFilter(on_event, nullptr);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    watching = true;
}

void MACIBM_x11_stop() {
    if (!watching) return;
    // SDL's event state went with its video; only the filter is a plain setting.
    SDL_SetEventFilter(previous_filter, previous_filter_data);
    if (io_handler_set) XSetIOErrorHandler(previous_io_handler);
    io_handler_set = false;
    XSetErrorHandler(previous_error_handler);
    our_windows.clear();
    window_display = nullptr;
    ending = nullptr;
    end_on_window_gone = false;
    set_crash_guard(false);
    watching = false;
}

bool MACIBM_x11_hung_up() {
    for (const auto& slot : connection_fds) {
        const int fd = slot.load() - 1;
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        pollfd p{fd, POLLRDHUP, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return true;
    }
    return false;
}

void MACIBM_x11_report_to(void (*lost)(const char* why)) {
    lost_hook = lost;
    set_io_handler();
}

void MACIBM_x11_set_ending(void (*end)(), bool window_gone_too) {
    ending = end;
    end_on_window_gone = end && window_gone_too;
    set_crash_guard(end_on_window_gone);
}

// SDL opens its connections itself and keeps its second one (for wake-ups) to
// itself: each connection of the process gets the exit handler as it opens, so
// that none ends the process from inside Xlib, whichever fails first.
extern "C" Display* XOpenDisplay(const char* name) {
    using open_fn = Display* (*)(const char*);
    static const open_fn xlib_open = reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, "XOpenDisplay"));
    Display* d = xlib_open ? xlib_open(name) : nullptr;
    if (d) {
        XSetIOErrorExitHandler(d, on_io_exit, nullptr);
        note_connection(ConnectionNumber(d));
    }
    return d;
}

extern "C" int XCloseDisplay(Display* d) {
    using close_fn = int (*)(Display*);
    static const close_fn xlib_close = reinterpret_cast<close_fn>(dlsym(RTLD_NEXT, "XCloseDisplay"));
    if (d) forget_connection(ConnectionNumber(d));
    return xlib_close ? xlib_close(d) : 0;
}

namespace {
// While the window and its GL context are made, SDL and the GL driver ask for the
// window's attributes and size under error handlers of their own and go on with
// what a failed answer leaves (garbage: a visual, a size to clear). A failed answer
// about a window this connection made is a window destroyed under the program.
void note_failed_answer(Display* d, XID id) {
    if (end_on_window_gone && ending && made_here(d, id)) report_window_gone();
}
}  // namespace

extern "C" Status XGetWindowAttributes(Display* d, Window w, XWindowAttributes* out) {
    using fn = Status (*)(Display*, Window, XWindowAttributes*);
    static const fn xlib = reinterpret_cast<fn>(dlsym(RTLD_NEXT, "XGetWindowAttributes"));
    const Status s = xlib ? xlib(d, w, out) : 0;
    if (!s) note_failed_answer(d, w);
    return s;
}

extern "C" Status XGetGeometry(Display* d, Drawable w, Window* root, int* x, int* y, unsigned* width,
                               unsigned* height, unsigned* border, unsigned* depth) {
    using fn = Status (*)(Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*);
    static const fn xlib = reinterpret_cast<fn>(dlsym(RTLD_NEXT, "XGetGeometry"));
    const Status s = xlib ? xlib(d, w, root, x, y, width, height, border, depth) : 0;
    if (!s) note_failed_answer(d, w);
    return s;
}

void MACIBM_x11_watch(SDL_Window* window) {
    if (!watching || !window) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    our_windows.push_back(info.info.x11.window);
    window_display = info.info.x11.display;
}

void MACIBM_x11_forget(SDL_Window* window) {
    if (!watching || !window) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    our_windows.erase(std::remove(our_windows.begin(), our_windows.end(), info.info.x11.window), our_windows.end());
}

void MACIBM_x11_probe() {
    if (!watching || !window_display || our_windows.empty()) return;
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(window_display, our_windows.front(), &root, &x, &y, &width, &height, &border, &depth);
}
