/*
 * Runs the program's windows on SDL's video layer: video start and stop, GL windows and their
 * contexts, and the event pump that turns SDL events into window callbacks. It also covers key
 * translation into the program's key codes and characters, monitors, cursors, the clipboard, and
 * optical media arriving or leaving. All state is file-wide: the live window list routes events by
 * SDL window id, and display_lost, set from the X11 handlers, makes most calls stop touching SDL.
 * MACIBM_video_start must succeed before any window is made. MACIBM_dispatch_messages, run once a
 * frame, polls devices, dispatches every queued event and, after a loss, lets go of GL.
 */
#include "core/ui/MACIBM_window.h"

#include <SDL.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <cstdlib>
#include <cstring>
#include <map>

#include "core/files/FILE_utils.h"
#include "core/ui/MACIBM_gl.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_picture.h"
#include "core/ui/MACIBM_x11.h"
#include "core/utils/UTL_utf8.h"
#include "core/utils/log.h"

namespace {

// Set only by a successful MACIBM_video_start and cleared by MACIBM_video_stop. Most SDL calls
// here are skipped while it is false.
bool video_started = false;
// Once lost, nothing more is asked of the display: a failed connection leaves calls
// that wait for an answer waiting for ever, and a destroyed window has nothing to show.
bool display_lost = false;
bool lost_before_quit = false;  // the display went before any quit was asked
bool gl_let_go = false;  // no GL context current since the display was lost
int video_session = 0;  // counts starts: what was made in an earlier session is gone
// The level asked for by MACIBM_request_multisample, 0 to 4, used as an index into the sample
// table in MACIBM_create_window.
int multisample_request = 0;
// The level the last created window actually got, possibly below the request.
int multisample_level = 0;
// SDL's message for the last failed window creation. It keeps its text until the next failure.
std::string last_error;
// Only a resize or move event that arrives while no reshape is running calls back; nested ones are
// dropped.
int reshape_depth = 0;
// Holds every window made by MACIBM_create_window and not yet destroyed; events find their window
// here by SDL window id.
std::vector<MACIBM_window*> live_windows;
// A flat list of x, y, width and height quads. When it is non-empty, it replaces the real monitors
// in every monitor query.
std::vector<int> monitor_overrides;
// Nesting count of MACIBM_hide_cursor calls; the cursor shows again only when MACIBM_show_cursor
// brings it back to 0.
int cursor_hide_count = 0;
SDL_Cursor* arrow_cursor = nullptr;  // belongs to the video system that made it
// Frame offsets of captioned windows as the window manager reports them
// (left, top, right, bottom); 0 until a framed window has existed.
int frame_offsets[4] = {0, 0, 0, 0};

// Linear search. Returns null for an id no live window has, such as one from an event for a window
// already destroyed.
MACIBM_window* window_for_id(uint32_t id) {
    for (MACIBM_window* w : live_windows)
        if (w->window_id == id) return w;
    return nullptr;
}

// Every window is a shown GL window. The resizable mode adds resizing and the popup mode drops the
// frame; any other mode gets a fixed framed window.
uint32_t sdl_flags_for_mode(int mode) {
    uint32_t f = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (mode == MACIBM_mode_resizable) f |= SDL_WINDOW_RESIZABLE;
    if (mode == MACIBM_mode_popup) f |= SDL_WINDOW_BORDERLESS;
    return f;
}

// True when SDL_VIDEODRIVER (a comma-separated list) names the driver.
bool driver_requested(const char* driver) {
    // For example, with SDL_VIDEODRIVER=wayland,x11 and driver x11, the items are compared without
    // case and x11 matches. An unset variable gives false.
    const char* list = std::getenv("SDL_VIDEODRIVER");
    if (!list) return false;
    std::stringstream items(list);
    std::string item;
    while (std::getline(items, item, ','))
        if (SDL_strcasecmp(item.c_str(), driver) == 0) return true;
    return false;
}

// A lost display is a quit that asks nobody; the program ends with 1. Called from
// Xlib's handlers and SDL's event filter: nothing here talks to the display.
void lose_display(const char* why) {
    // Only the first loss counts; later reports neither log nor quit again.
    if (display_lost) return;
    display_lost = true;
    // Read before MACIBM_quit below, so it tells whether a quit had already been asked for.
    lost_before_quit = !MACIBM_quit_asked();
    log_printf(log_error, "SYS", "The display was lost: %s.", why);
    log_flush();
    MACIBM_quit();
}

// After a loss, outside Xlib: no GL context stays current, so GL calls do nothing.
// A context that stayed would ask the display for the window's size at its next
// draw after a swap, and the driver takes what a failed answer leaves (garbage) as
// the size of the buffers it makes and clears.
void let_go_of_gl() {
    // Runs once per loss and does nothing while the display is fine.
    if (!display_lost || gl_let_go) return;
    gl_let_go = true;
    SDL_GL_MakeCurrent(nullptr, nullptr);
}

}  // namespace

bool MACIBM_video_start(std::string* reason) {
    // A second call after a success does nothing and leaves the session count as it is.
    if (video_started) return true;
    // Without a display named in the environment, SDL's X11 driver would still try
    // ":0"; a program started without one must not land on some other screen.
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    // SDL_VIDEODRIVER alone is enough, so a run that asks for the offscreen or dummy driver can
    // start without a display.
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) {
        if (reason) *reason = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        return false;
    }
    // SDL installs no signal handlers of its own, and closing the last window does not turn into
    // SDL_QUIT.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // A busy X server refuses a connection now and then (its queue is full and
    // connect answers EAGAIN): a few tries tell that from a display that is not
    // there.
    std::string why;
    // The loss handler is installed before the first SDL_Init, and MACIBM_x11_start is given it
    // again once a driver is taken.
    MACIBM_x11_report_to(lose_display);
    // Makes up to five tries 50 ms apart, so at most 200 ms of waiting; why keeps only the last
    // failure's text.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) SDL_Delay(50);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            why = SDL_GetError();
            continue;
        }
        // When no server answers on the display named, SDL falls back to a driver
        // that shows nothing, and the program would run unseen for ever; those
        // drivers are taken only when SDL_VIDEODRIVER asks for them.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && (SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0) &&
            !driver_requested(driver)) {
            why = "no display server answers";
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
                if (set(name)) why += std::string(" on ") + name + "=" + std::getenv(name);
            why += std::string(" (SDL offered only its \"") + driver + "\" driver)";
            // SDL is shut down before the next try, so the next SDL_Init starts from nothing.
            SDL_Quit();
            continue;
        }
        video_started = true;
        // A new session starts with no loss recorded. The raised session count tells callers that
        // windows and resources from before are gone.
        display_lost = gl_let_go = lost_before_quit = false;
        ++video_session;
        MACIBM_x11_start(lose_display);
        return true;
    }
    // reason gets the last try's failure. On success it is never written.
    if (reason) *reason = why;
    return false;
}

void MACIBM_video_stop() {
    // Stopping twice, or stopping without a start, does nothing.
    if (!video_started) return;
    video_started = false;
    // The process ends next: what SDL holds goes with it.
    if (display_lost) return;
    // The arrow cursor is freed and forgotten before SDL_Quit, so a later session makes its own.
    if (arrow_cursor) SDL_FreeCursor(arrow_cursor);
    arrow_cursor = nullptr;
    SDL_Quit();
    MACIBM_x11_stop();
}

bool MACIBM_video_started() { return video_started; }
bool MACIBM_display_lost() { return display_lost; }
bool MACIBM_display_lost_before_quit() { return display_lost && lost_before_quit; }

bool MACIBM_display_ready() {
    // display_lost is read after the probe, so a loss the probe reports is returned at once.
    if (video_started && !display_lost) MACIBM_x11_probe();
    // Also lets go of GL once after a loss, whether the probe found it or an earlier handler did.
    let_go_of_gl();
    return !display_lost;
}
int MACIBM_video_session() { return video_session; }

void MACIBM_register_window_classes() {}
void MACIBM_unregister_window_classes() {}

const char* MACIBM_last_window_error() { return last_error.c_str(); }

// Levels above 4 become 4 and negative ones 0. For example, 7 gives 4, which the sample table
// turns into 16 samples.
void MACIBM_request_multisample(int level) { multisample_request = std::clamp(level, 0, 4); }
int MACIBM_multisample_level() { return multisample_level; }
void MACIBM_set_multisample_level(int level) { multisample_level = level; }

MACIBM_window* MACIBM_create_window(int x, int y, int width, int height, int min_width, int min_height, int max_width,
                                    int max_height, int mode, MACIBM_window* share, const char* title) {
    if (!video_started) {
        last_error = "the video system is not started";
        return nullptr;
    }
    // Attributes are reset each time, so sharing or multisampling from a previous window does not
    // carry over.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 1);
    // SDL shares with its current context, so the shared window's context is made current first.
    if (share) {
        MACIBM_make_current(share);
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    }
    const char* name = (title && *title) ? title : "Tarnwick";
    // Multisample levels are tried from the request downward; the last try has none.
    static const int samples_for_level[] = {0, 2, 4, 8, 16};
    SDL_Window* win = nullptr;
    int level = multisample_request;
    // For example, a request of 2 tries 4 samples, then 2, then level 0 with no multisample
    // buffer. multisample_level records the level whose try gave a window.
    for (; level >= 0 && !win; --level) {
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, level > 0 ? 1 : 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples_for_level[level]);
        win = SDL_CreateWindow(name, x, y, width, height, sdl_flags_for_mode(mode));
        if (win) multisample_level = level;
    }
    if (!win) {
        // A display without sRGB-capable visuals still gets a window; the check
        // after creation reports what was had.
        SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
        win = SDL_CreateWindow(name, x, y, width, height, sdl_flags_for_mode(mode));
        multisample_level = 0;
    }
    if (!win) {
        last_error = SDL_GetError();
        return nullptr;
    }
    // The context is made with the attributes of the try that gave the window. If it fails, the
    // window is destroyed so nothing is left half made.
    SDL_GLContext ctx = SDL_GL_CreateContext(win);
    if (!ctx) {
        last_error = SDL_GetError();
        SDL_DestroyWindow(win);
        return nullptr;
    }
    auto* w = new MACIBM_window;
    w->window = win;
    w->gl_context = ctx;
    w->window_id = SDL_GetWindowID(win);
    w->mode = mode;
    w->min_width = min_width;
    w->min_height = min_height;
    w->max_width = max_width;
    w->max_height = max_height;
    // A limit is set only when both of its dimensions are positive; 0 in either leaves that limit
    // off.
    if (min_width > 0 && min_height > 0) SDL_SetWindowMinimumSize(win, min_width, min_height);
    if (max_width > 0 && max_height > 0) SDL_SetWindowMaximumSize(win, max_width, max_height);
    // The new context is left current for the caller.
    SDL_GL_MakeCurrent(win, ctx);
    // GL entry points are loaded once, with the first context; later windows reuse them.
    if (!MACIBM_gl().GetString) MACIBM_gl_load(SDL_GL_GetProcAddress);
    int srgb = 0;
    // Reads what SDL reports for the current context, so srgb_capable tells what was had, not what
    // was asked for.
    SDL_GL_GetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, &srgb);
    w->srgb_capable = srgb != 0;
    // Border sizes come from framed windows only, and a failed query keeps the previous offsets.
    // All windows share one set of offsets.
    if (mode != MACIBM_mode_popup) {
        int t = 0, l = 0, b = 0, r = 0;
        if (SDL_GetWindowBordersSize(win, &t, &l, &b, &r) == 0) {
            frame_offsets[0] = l;
            frame_offsets[1] = t;
            frame_offsets[2] = r;
            frame_offsets[3] = b;
        }
    }
    // The window is registered only once it is complete, so events reach it only from then on.
    live_windows.push_back(w);
    MACIBM_x11_watch(win);
    return w;
}

void MACIBM_destroy_window(MACIBM_window* w) {
    if (!w) return;
    // Removed from the list first, so no event is routed to it while it is torn down.
    live_windows.erase(std::remove(live_windows.begin(), live_windows.end(), w), live_windows.end());
    // After a loss, SDL is asked nothing more: GL is released and the record freed, but the SDL
    // window and context are not destroyed.
    if (display_lost) {
        let_go_of_gl();
        delete w;
        return;
    }
    MACIBM_x11_forget(w->window);
    // A context that is current is made not current before it is deleted.
    if (SDL_GL_GetCurrentContext() == w->gl_context) SDL_GL_MakeCurrent(nullptr, nullptr);
    if (w->gl_context) SDL_GL_DeleteContext(w->gl_context);
    if (w->window) SDL_DestroyWindow(w->window);
    delete w;
}

void MACIBM_make_current(MACIBM_window* w) {
    // Does nothing after a loss. A null window releases the current context, but only while video
    // runs.
    if (display_lost) return;
    if (w) SDL_GL_MakeCurrent(w->window, w->gl_context);
    else if (video_started) SDL_GL_MakeCurrent(nullptr, nullptr);
}

void MACIBM_swap_buffers(MACIBM_window* w) {
    if (w && !display_lost) SDL_GL_SwapWindow(w->window);
}

// The interval applies to the calling thread's current context, not to w; w only has to be
// non-null.
bool MACIBM_set_swap_interval(MACIBM_window* w, int interval) {
    if (!w) return false;
    return SDL_GL_SetSwapInterval(interval) == 0;
}

// The table is kept as a pointer, not copied, so it must outlive the window's events.
void MACIBM_set_window_callbacks(MACIBM_window* w, MACIBM_window_callbacks* table) { w->callbacks = table; }

// Grows a client rectangle to the framed window's outer rectangle with the stored offsets; popups
// have no frame. For example, offsets of left 2, top 30, right 2 and bottom 2 turn
// {100,100,900,700} into {98,70,902,702}.
void MACIBM_client_to_frame_rect(MACIBM_rect& r, int mode) {
    if (mode == MACIBM_mode_popup) return;
    r.left -= frame_offsets[0];
    r.top -= frame_offsets[1];
    r.right += frame_offsets[2];
    r.bottom += frame_offsets[3];
}

// The inverse of MACIBM_client_to_frame_rect: the same offsets taken back.
void MACIBM_frame_to_client_rect(MACIBM_rect& r, int mode) {
    if (mode == MACIBM_mode_popup) return;
    r.left += frame_offsets[0];
    r.top += frame_offsets[1];
    r.right -= frame_offsets[2];
    r.bottom -= frame_offsets[3];
}

// right and bottom are x plus width and y plus height. w must be a live window.
void MACIBM_get_client_rect(MACIBM_window* w, MACIBM_rect& out) {
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(w->window, &x, &y);
    SDL_GetWindowSize(w->window, &width, &height);
    out = {x, y, x + width, y + height};
}

void MACIBM_set_client_rect(MACIBM_window* w, const MACIBM_rect& r) {
    SDL_SetWindowPosition(w->window, r.left, r.top);
    SDL_SetWindowSize(w->window, r.right - r.left, r.bottom - r.top);
}

// Does nothing when the mode is unchanged or after a loss; otherwise it sets frame and resizing,
// then shows the window.
void MACIBM_set_window_style(MACIBM_window* w, int mode) {
    if (w->mode == mode || display_lost) return;
    SDL_SetWindowBordered(w->window, mode == MACIBM_mode_popup ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowResizable(w->window, mode == MACIBM_mode_resizable ? SDL_TRUE : SDL_FALSE);
    SDL_ShowWindow(w->window);
    w->mode = mode;
}

const std::vector<MACIBM_window*>& MACIBM_windows() { return live_windows; }

// --- device changes -----------------------------------------------------------

namespace {
// The record set by MACIBM_set_device_callbacks. While it is null, changes are still tracked but
// nobody is told.
MACIBM_device_callbacks* device_callbacks = nullptr;
// /proc/self/mountinfo, opened on the first poll and kept open, so the kernel can flag mount
// changes on it with POLLPRI.
int mountinfo_fd = -1;
// False until the first read. The first read only records mounts, so discs already present at
// start are not reported as arriving.
bool mounts_known = false;
// Mount points of the optical mounts seen at the last read.
std::vector<std::string> optical_now;

}  // namespace

void MACIBM_set_device_callbacks(MACIBM_device_callbacks* record) { device_callbacks = record; }

// Mount points of the optical mounts in a mountinfo text, in the text's order. An empty text gives
// none.
std::vector<std::string> MACIBM_optical_mounts(const std::string& mountinfo) {
    std::vector<std::string> out;
    for (const FILE_mount& m : FILE_parse_mountinfo(mountinfo))
        if (FILE_is_optical_mount(m)) out.push_back(m.point);
    return out;
}

namespace {
// With KESTRION_OPTICAL_ROOTS set, its folders stand for the drives: a folder
// that appears, or whose device and inode change (another folder renamed onto
// it), is a disc arriving; one that disappears, a disc leaving.
struct listed_root {
    std::string path;
    // True only when the path exists and is a directory; otherwise dev and ino stay 0.
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
};
std::string listed_roots_text;  // the variable's value the states belong to
std::vector<listed_root> listed_roots;
// False until the first poll of listed roots.
bool listed_roots_known = false;

// Compares each listed folder with its state at the previous poll, index by index. The paths come
// from UTL_optical_roots; text only tells whether the list changed. A changed value counts as a
// first poll, which records states without reporting.
void poll_listed_roots(const char* text) {
    std::vector<listed_root> now;
    for (const std::string& path : UTL_optical_roots()) {
        listed_root r;
        r.path = path;
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            r.present = true;
            r.dev = st.st_dev;
            r.ino = st.st_ino;
        }
        now.push_back(r);
    }
    const bool first = !listed_roots_known || listed_roots_text != text;
    listed_roots_known = true;
    listed_roots_text = text;
    std::vector<listed_root> before = std::move(listed_roots);
    listed_roots = now;
    if (first || !device_callbacks) return;
    // Only indexes present in both polls are compared, so a folder added to the list is recorded
    // silently. For example, a folder that was present with inode 12 and is now present with inode
    // 40 reports an arrival.
    for (size_t i = 0; i < now.size() && i < before.size(); ++i) {
        const listed_root &b = before[i], &n = now[i];
        if (n.present && (!b.present || b.dev != n.dev || b.ino != n.ino)) {
            if (device_callbacks->media_arrived) device_callbacks->media_arrived(device_callbacks->user_data, n.path.c_str());
        } else if (!n.present && b.present && device_callbacks->media_removed) {
            device_callbacks->media_removed(device_callbacks->user_data);
        }
    }
}
}  // namespace

// Polls without waiting; MACIBM_dispatch_messages calls it once a frame.
void MACIBM_poll_devices() {
    // When the variable is set, it replaces mountinfo watching entirely.
    if (const char* roots = std::getenv("KESTRION_OPTICAL_ROOTS")) {
        poll_listed_roots(roots);
        return;
    }
    if (mountinfo_fd < 0) {
        mountinfo_fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        // A failed open is tried again at the next poll.
        if (mountinfo_fd < 0) return;
    }
    // After the first read, mountinfo is read again only when the kernel flags a change; the zero
    // timeout keeps the poll from waiting.
    if (mounts_known) {
        pollfd p{mountinfo_fd, POLLPRI, 0};
        if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLPRI | POLLERR))) return;
    }
    std::vector<std::string> now = MACIBM_optical_mounts(FILE_read_mountinfo(mountinfo_fd));
    const bool first = !mounts_known;
    mounts_known = true;
    // Arrivals are mount points new since the last read, and removals are those gone. A mount
    // point that leaves and comes back between two polls reports nothing.
    std::vector<std::string> before = optical_now;
    optical_now = now;
    if (first || !device_callbacks) return;
    for (const std::string& m : now)
        if (std::find(before.begin(), before.end(), m) == before.end() && device_callbacks->media_arrived)
            device_callbacks->media_arrived(device_callbacks->user_data, m.c_str());
    for (const std::string& m : before)
        if (std::find(now.begin(), now.end(), m) == now.end() && device_callbacks->media_removed)
            device_callbacks->media_removed(device_callbacks->user_data);
}

// --- events -----------------------------------------------------------------

void MACIBM_dispatch_event(const SDL_Event& e, const char* following_text) {
    // Input, an exposed or resized window: what the window shows may change.
    MACIBM_invalidate_picture();
    switch (e.type) {
        // SDL's quit request becomes the program's quit; no window is told.
        case SDL_QUIT:
            MACIBM_quit();
            return;
        case SDL_WINDOWEVENT: {
            MACIBM_window* w = window_for_id(e.window.windowID);
            // Events for unregistered windows, or windows without a callback table, are dropped.
            if (!w || !w->callbacks) return;
            MACIBM_window_callbacks* cb = w->callbacks;
            switch (e.window.event) {
                case SDL_WINDOWEVENT_MOVED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    // Moves and resizes are ignored while the program quits.
                    if (MACIBM_is_quitting()) return;
                    // A move and a size change both report the whole client rectangle. A zero
                    // width or height is not passed on.
                    if (reshape_depth++ == 0 && cb->reshape) {
                        MACIBM_rect r;
                        MACIBM_get_client_rect(w, r);
                        if (r.right - r.left > 0 && r.bottom - r.top > 0)
                            cb->reshape(cb->user_data, r.left, r.top, r.right - r.left, r.bottom - r.top);
                    }
                    --reshape_depth;
                    return;
                case SDL_WINDOWEVENT_EXPOSED:
                    if (cb->draw) cb->draw(cb->user_data);
                    return;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    if (cb->deactivate) cb->deactivate(cb->user_data);
                    return;
                case SDL_WINDOWEVENT_CLOSE:
                    if (cb->close) cb->close(cb->user_data);
                    return;
                default:
                    return;
            }
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            MACIBM_window* w = window_for_id(e.key.windowID);
            // A key event whose window id matches no window still reaches the program when exactly
            // one window exists.
            if (!w && live_windows.size() == 1) w = live_windows[0];
            if (!w || !w->callbacks) return;
            uint32_t ch = 0;
            if (following_text && *following_text) {
                // First code point of the UTF-8 text; bad bytes type nothing.
                const UTL_utf8_unit u = UTL_utf8_decode(following_text, following_text + std::strlen(following_text));
                if (u.valid) ch = u.code_point;
            }
            int c = 0, k = 0, f = 0;
            // Keys the translation rejects, such as lone modifiers or keys giving nothing, are not
            // dispatched.
            if (!MACIBM_translate_key(e.key, ch, &c, &k, &f)) return;
            MACIBM_window_callbacks* cb = w->callbacks;
            if (e.type == SDL_KEYDOWN) {
                if (cb->key_down) cb->key_down(cb->user_data, c, k, f);
            } else if (cb->key_up) {
                cb->key_up(cb->user_data, c, k, f);
            }
            return;
        }
        case SDL_MOUSEMOTION: {
            MACIBM_window* w = window_for_id(e.motion.windowID);
            if (w && w->callbacks && w->callbacks->mouse_move)
                w->callbacks->mouse_move(w->callbacks->user_data, e.motion.x, e.motion.y);
            return;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // Only the left and right buttons are passed on; the last argument is 1 for right and
            // 0 for left.
            if (e.button.button != SDL_BUTTON_LEFT && e.button.button != SDL_BUTTON_RIGHT) return;
            MACIBM_window* w = window_for_id(e.button.windowID);
            if (!w || !w->callbacks) return;
            int right = e.button.button == SDL_BUTTON_RIGHT ? 1 : 0;
            auto fn = e.type == SDL_MOUSEBUTTONDOWN ? w->callbacks->mouse_down : w->callbacks->mouse_up;
            if (fn) fn(w->callbacks->user_data, e.button.x, e.button.y, right);
            return;
        }
        case SDL_MOUSEWHEEL: {
            MACIBM_window* w = window_for_id(e.wheel.windowID);
            if (!w || !w->callbacks || !w->callbacks->wheel) return;
            int x = 0, y = 0;
            // The wheel callback gets the pointer position read from SDL at dispatch time, not
            // from the event.
            SDL_GetMouseState(&x, &y);
            int clicks = e.wheel.y;
            // Flipped wheels are turned back so one direction keeps one sign. Horizontal scrolling
            // and zero vertical clicks reach nobody.
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) clicks = -clicks;
            if (clicks) w->callbacks->wheel(w->callbacks->user_data, x, y, 0, clicks);
            return;
        }
        default:
            return;
    }
}

// Returns how many events were taken; a text event joined to its key-down counts as two. With
// video stopped, only devices are polled and 0 is returned.
int MACIBM_dispatch_messages() {
    MACIBM_poll_devices();
    if (!video_started) return 0;
    int n = 0;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        ++n;
        if (e.type == SDL_KEYDOWN) {
            // The text that a key-down produced arrives as the next event.
            SDL_Event next;
            // Only the very next event is looked at. When it is text, it goes with the key-down
            // and is taken off the queue, so it is never dispatched on its own.
            if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
                next.type == SDL_TEXTINPUT) {
                SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
                ++n;
                MACIBM_dispatch_event(e, next.text.text);
                continue;
            }
        }
        MACIBM_dispatch_event(e, nullptr);
    }
    // Runs after the events, because a loss handled during them still leaves GL to let go of.
    let_go_of_gl();
    return n;
}

// Pumps first, so events not yet collected from the system count; nothing is removed.
bool MACIBM_message_queued() {
    if (!video_started) return false;
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

// Waits up to ms for an event, or with no video sleeps the full ms.
void MACIBM_wait_message(int ms) {
    if (!video_started) {
        SDL_Delay(static_cast<uint32_t>(ms));
        return;
    }
    SDL_WaitEventTimeout(nullptr, ms);  // leaves the event queued
}

// --- keys ---------------------------------------------------------------------

int MACIBM_virtual_key(int sc) {
    // Maps SDL scancodes into the program's key numbering: letters to 'A' to 'Z' and digits to '0'
    // to '9'. Function keys start at 112, so F3 gives 112 + 2 = 114 and F13 gives 124.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
    if (sc == SDL_SCANCODE_0) return '0';
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return 112 + (sc - SDL_SCANCODE_F1);
    if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24) return 124 + (sc - SDL_SCANCODE_F13);
    // Keypad 1 to 9 give 97 to 105, and keypad 0 gives 96 through the table below.
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return 97 + (sc - SDL_SCANCODE_KP_1);
    static const std::map<int, int> table = {
        {SDL_SCANCODE_KP_0, 96},          {SDL_SCANCODE_KP_MULTIPLY, 106}, {SDL_SCANCODE_KP_PLUS, 107},
        {SDL_SCANCODE_KP_MINUS, 109},     {SDL_SCANCODE_KP_PERIOD, 110},   {SDL_SCANCODE_KP_DIVIDE, 111},
        {SDL_SCANCODE_KP_ENTER, 13},      {SDL_SCANCODE_BACKSPACE, 8},     {SDL_SCANCODE_TAB, 9},
        {SDL_SCANCODE_CLEAR, 12},         {SDL_SCANCODE_RETURN, 13},       {SDL_SCANCODE_LSHIFT, 16},
        {SDL_SCANCODE_RSHIFT, 16},        {SDL_SCANCODE_LCTRL, 17},        {SDL_SCANCODE_RCTRL, 17},
        {SDL_SCANCODE_LALT, 18},          {SDL_SCANCODE_RALT, 18},         {SDL_SCANCODE_PAUSE, 19},
        {SDL_SCANCODE_CAPSLOCK, 20},      {SDL_SCANCODE_ESCAPE, 27},       {SDL_SCANCODE_SPACE, 32},
        {SDL_SCANCODE_PAGEUP, 33},        {SDL_SCANCODE_PAGEDOWN, 34},     {SDL_SCANCODE_END, 35},
        {SDL_SCANCODE_HOME, 36},          {SDL_SCANCODE_LEFT, 37},         {SDL_SCANCODE_UP, 38},
        {SDL_SCANCODE_RIGHT, 39},         {SDL_SCANCODE_DOWN, 40},         {SDL_SCANCODE_SELECT, 41},
        {SDL_SCANCODE_EXECUTE, 43},       {SDL_SCANCODE_PRINTSCREEN, 44},  {SDL_SCANCODE_INSERT, 45},
        {SDL_SCANCODE_DELETE, 46},        {SDL_SCANCODE_HELP, 47},         {SDL_SCANCODE_LGUI, 91},
        {SDL_SCANCODE_RGUI, 92},          {SDL_SCANCODE_APPLICATION, 93},  {SDL_SCANCODE_NUMLOCKCLEAR, 144},
        {SDL_SCANCODE_SCROLLLOCK, 145},   {SDL_SCANCODE_MUTE, 173},        {SDL_SCANCODE_VOLUMEDOWN, 174},
        {SDL_SCANCODE_VOLUMEUP, 175},     {SDL_SCANCODE_AUDIONEXT, 176},   {SDL_SCANCODE_AUDIOPREV, 177},
        {SDL_SCANCODE_AUDIOSTOP, 178},    {SDL_SCANCODE_AUDIOPLAY, 179},   {SDL_SCANCODE_SEMICOLON, 186},
        {SDL_SCANCODE_EQUALS, 187},       {SDL_SCANCODE_COMMA, 188},       {SDL_SCANCODE_MINUS, 189},
        {SDL_SCANCODE_PERIOD, 190},       {SDL_SCANCODE_SLASH, 191},       {SDL_SCANCODE_GRAVE, 192},
        {SDL_SCANCODE_LEFTBRACKET, 219},  {SDL_SCANCODE_BACKSLASH, 220},   {SDL_SCANCODE_RIGHTBRACKET, 221},
        {SDL_SCANCODE_APOSTROPHE, 222},   {SDL_SCANCODE_NONUSBACKSLASH, 226},
    };
    auto it = table.find(sc);
    // A scancode s found by no rule becomes 256 + s, above every code the table gives, so each
    // keeps a number of its own.
    return it == table.end() ? 0x100 + sc : it->second;
}

namespace {

// The learned map: codes handed out on first sight, kept for the run.
std::map<int, int> learned_codes;
// Index of the next unused entry of free_codes(). Once all are handed out, further unknown keys
// get 0.
size_t next_free_code = 0;
// Key code and character of the last key-down, given back to the matching key-up.
int remembered_code = 0, remembered_char = 0;

// The codes handed out, in this order, to keys that have no fixed code; the list is built once.
const std::vector<int>& free_codes() {
    static const std::vector<int> list = [] {
        std::vector<int> v;
        for (int c = 1; c <= 7; ++c) v.push_back(c);
        v.push_back(10);
        v.push_back(11);
        for (int c = 14; c <= 26; ++c) v.push_back(c);
        for (int c = 28; c <= 31; ++c) v.push_back(c);
        for (int c = 58; c <= 64; ++c) v.push_back(c);
        for (int c = 91; c <= 95; ++c) v.push_back(c);
        v.push_back(108);
        for (int c = 136; c <= 175; ++c) v.push_back(c);
        return v;
    }();
    return list;
}

// Fixed key code for a character a key types: 'c' gives 65 + 2 = 67 and '7' gives 55. Characters
// not listed give 0.
int char_table_code(unsigned char c) {
    if (c >= 'a' && c <= 'z') return 65 + (c - 'a');
    if (c >= '0' && c <= '9') return 48 + (c - '0');
    switch (c) {
        case '.': return 185;
        case ' ': return 32;
        case '=': return 176;
        case '-': return 177;
        case ']': return 178;
        case '[': return 179;
        case '\'': return 180;
        case ';': return 181;
        case '\\': return 182;
        case ',': return 183;
        case '/': return 184;
        case '`': return 186;
        default: return 0;
    }
}

// What Shift gives on a United States layout.
int us_shifted(int p) {
    if (p >= 'a' && p <= 'z') return p - 'a' + 'A';
    static const char from[] = "1234567890-=[]\\;',./`";
    static const char to[] = "!@#$%^&*()_+{}|:\"<>?~";
    // For example, '5' gives '%' and ';' gives ':'. A character not listed comes back unchanged.
    for (int i = 0; from[i]; ++i)
        if (from[i] == p) return to[i];
    return p;
}

}  // namespace

// Forgets every learned code, so the next unknown keys are numbered from the start of free_codes()
// again.
void MACIBM_reset_key_map() {
    learned_codes.clear();
    next_free_code = 0;
    remembered_code = remembered_char = 0;
}

// Chooses the key code and may replace the character. Codes in the kept ranges pass through.
// Otherwise the first character of key_text with a fixed code wins, and failing that the key gets
// a learned code, the same one each time within a run.
void MACIBM_map_key(int vk, const char* key_text, bool down, bool up, int* key_code, int* character) {
    int k = 0;
    if (vk == 8 || vk == 9 || vk == 12 || vk == 13 || vk == 27 || (vk >= 32 && vk <= 47) || (vk >= 96 && vk <= 135)) {
        k = vk;
    } else {
        for (const char* t = key_text; t && *t && !k; ++t) k = char_table_code(static_cast<unsigned char>(*t));
        if (!k) {
            auto it = learned_codes.find(vk);
            if (it != learned_codes.end()) {
                k = it->second;
            } else if (next_free_code < free_codes().size()) {
                k = free_codes()[next_free_code++];
                learned_codes[vk] = k;
            }
        }
    }
    int c = *character;
    // Backspace, tab, return and escape type their own code, and the arrows type 28 to 31,
    // whatever text came with them. Keypad digits and point type their characters; for example, k
    // 99 gives '3'.
    if (k == 8 || k == 9 || k == 13 || k == 27) c = k;
    else if (k == 37) c = 28;
    else if (k == 38) c = 30;
    else if (k == 39) c = 29;
    else if (k == 40) c = 31;
    else if (k >= 96 && k <= 105) c = '0' + (k - 96);
    else if (k == 110) c = '.';
    // A key-up of the key last pressed repeats that press's character, even when modifiers changed
    // in between.
    if (down) {
        remembered_code = k;
        remembered_char = c;
    } else if (up && k == remembered_code) {
        c = remembered_char;
    }
    *key_code = k;
    *character = c;
}

// Builds flags from the modifiers and the press state, the key's plain and shifted characters as
// key_text, and a character from the event's text or, without text, from the key. MACIBM_map_key
// then settles the key code and character. Returns false for lone modifier and lock keys and for
// events giving no flags, code or character.
bool MACIBM_translate_key(const SDL_KeyboardEvent& e, uint32_t text_char, int* character, int* key_code, int* flags) {
    const int vk = MACIBM_virtual_key(e.keysym.scancode);
    // MACIBM_virtual_key gives these numbers for shift, control, alt, caps lock, num lock and
    // scroll lock; such keys pressed alone report nothing.
    if (vk == 16 || vk == 17 || vk == 18 || vk == 20 || vk == 144 || vk == 145) return false;
    const bool down = e.type == SDL_KEYDOWN;
    int f = 0;
    if (e.keysym.mod & KMOD_SHIFT) f |= kstr_ShiftFlag;
    if (e.keysym.mod & KMOD_ALT) f |= kstr_OptionAltFlag;
    if (e.keysym.mod & KMOD_CTRL) f |= kstr_ControlFlag;
    // An auto-repeat of a held key carries neither the down nor the up flag.
    if (down && !e.repeat) f |= kstr_DownFlag;
    if (!down) f |= kstr_UpFlag;
    // Plain and shifted characters of the key, as the layout names them.
    const int sym = e.keysym.sym;
    // Only printable ASCII plus backspace, tab, return and escape count. Letters are lowered, so
    // 'A' and 'a' both give p 'a' and s 'A'.
    int p = (sym >= 32 && sym <= 126) || sym == 8 || sym == 9 || sym == 13 || sym == 27 ? sym : 0;
    if (p >= 'A' && p <= 'Z') p = p - 'A' + 'a';
    const int s = p ? us_shifted(p) : 0;
    char key_text[3] = {0, 0, 0};
    int n = 0;
    if (p >= 1 && p <= 127) key_text[n++] = static_cast<char>(p);
    if (s >= 1 && s <= 127 && s != p) key_text[n++] = static_cast<char>(s);
    // Text from SDL wins. Without it, Control with c gives 'c' - 'a' + 1 = 3, and Alt with any key
    // gives 0.
    int c = static_cast<int>(text_char);
    if (!c && p) {
        // No text came with it: what the key types by itself.
        if ((f & kstr_ControlFlag) && p >= 'a' && p <= 'z') c = p - 'a' + 1;
        else if (!(f & (kstr_ControlFlag | kstr_OptionAltFlag))) c = (f & kstr_ShiftFlag) ? s : p;
    }
    int k = 0;
    MACIBM_map_key(vk, key_text, (f & kstr_DownFlag) != 0, (f & kstr_UpFlag) != 0, &k, &c);
    // f is 0 only for an auto-repeat with no modifiers; such a repeat is dropped when it also
    // gives no code and no character.
    if (!f && !k && !c) return false;
    *character = c;
    *key_code = k;
    *flags = f;
    return true;
}

bool MACIBM_shift_down() {
    if (!video_started) return false;
    return (SDL_GetModState() & KMOD_SHIFT) != 0;
}

// A fixed half second; the desktop's own setting is not read.
float MACIBM_double_click_time() { return 0.5f; }

// --- monitors -----------------------------------------------------------------

void MACIBM_set_monitor_overrides(int count, const int* quads) {
    // count is the number of four-int quads. 0 clears the overrides and brings the real monitors
    // back.
    monitor_overrides.assign(quads, quads + 4 * count);
}

int MACIBM_monitor_count() {
    if (!monitor_overrides.empty()) return static_cast<int>(monitor_overrides.size() / 4);
    if (!video_started) return 0;
    int n = SDL_GetNumVideoDisplays();
    return n < 0 ? 0 : n;
}

int MACIBM_monitor_mode(int m, int* x, int* y, int* width, int* height, int* bits, int* refresh) {
    if (!monitor_overrides.empty()) {
        // Override monitors report 32 bits and 60 Hz. An index outside the list returns 0 and
        // leaves the outputs untouched.
        if (m < 0 || m >= MACIBM_monitor_count()) return 0;
        const int* q = &monitor_overrides[4 * m];
        if (x) *x = q[0];
        if (y) *y = q[1];
        if (width) *width = q[2];
        if (height) *height = q[3];
        if (bits) *bits = 32;
        if (refresh) *refresh = 60;
        return 1;
    }
    if (!video_started) return 0;
    SDL_DisplayMode mode;
    SDL_Rect bounds;
    // Position comes from the display bounds and size from the current mode. Returns 1 on success,
    // 0 when either query fails.
    if (SDL_GetCurrentDisplayMode(m, &mode) != 0 || SDL_GetDisplayBounds(m, &bounds) != 0) return 0;
    if (x) *x = bounds.x;
    if (y) *y = bounds.y;
    if (width) *width = mode.w;
    if (height) *height = mode.h;
    // Four bytes a pixel is what the rest of the system calls a 32-bit mode.
    if (bits) *bits = SDL_BYTESPERPIXEL(mode.format) * 8;
    if (refresh) *refresh = mode.refresh_rate;
    return 1;
}

// Calls back once for each mode SDL lists for monitor m, stopping at the first failed query. With
// overrides, it calls back once with the override's size.
void MACIBM_enum_monitor_modes(int m, void (*callback)(int, int, int, int, void*), void* ud) {
    if (!monitor_overrides.empty()) {
        if (m < 0 || m >= MACIBM_monitor_count()) return;
        callback(monitor_overrides[4 * m + 2], monitor_overrides[4 * m + 3], 32, 60, ud);
        return;
    }
    if (!video_started) return;
    int n = SDL_GetNumDisplayModes(m);
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(m, i, &mode) != 0) break;
        callback(mode.w, mode.h, SDL_BYTESPERPIXEL(mode.format) * 8, mode.refresh_rate, ud);
    }
}

// Mode changes are never made; the call always returns false.
bool MACIBM_set_monitor_mode(int, int, int, int, int) { return false; }

// Steps: up to 108 dpi gives 1, up to 132 gives 1.25, up to 168 gives 1.5, and above that 2. For
// example, 144 dpi gives 1.5; zero or negative gives 1.
float MACIBM_dpi_to_scale(float dpi) {
    if (dpi <= 0) return 1.0f;
    if (dpi <= 108) return 1.0f;
    if (dpi <= 132) return 1.25f;
    if (dpi <= 168) return 1.5f;
    return 2.0f;
}

float MACIBM_dpi_scale() {
    if (!video_started) return 1.0f;
    float h = 0;
    // Uses the first display's vertical dpi. A failed query, or no video, gives 1.
    if (SDL_GetDisplayDPI(0, nullptr, &h, nullptr) != 0) return 1.0f;
    return MACIBM_dpi_to_scale(h);
}

void MACIBM_restore_mouse_trails() {}

// --- desktop services ---------------------------------------------------------

void MACIBM_hide_cursor() {
    if (video_started) SDL_ShowCursor(SDL_DISABLE);
    // The count rises even without video, so hide and show stay paired across a video start.
    ++cursor_hide_count;
}

int MACIBM_show_cursor() {
    // Never goes below 0. Returns the count left, which is 0 once the cursor is shown again.
    if (cursor_hide_count > 0) --cursor_hide_count;
    if (video_started && cursor_hide_count == 0) SDL_ShowCursor(SDL_ENABLE);
    return cursor_hide_count;
}

bool MACIBM_cursor_hidden() { return cursor_hide_count == 0; }

void MACIBM_set_arrow_cursor() {
    if (!video_started) return;
    // The system arrow is made once per video session and reused.
    if (!arrow_cursor) arrow_cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    if (arrow_cursor) SDL_SetCursor(arrow_cursor);
}

SDL_Cursor* MACIBM_create_cursor(int width, int height, int extra_row_bytes, const unsigned char* pixels, int hot_x,
                                 int hot_y) {
    // Rejects empty sizes, negative padding and missing pixels.
    if (width <= 0 || height <= 0 || extra_row_bytes < 0 || !pixels) return nullptr;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) {
        std::printf("ERROR: Out of memory\n");
        return nullptr;
    }
    // Source rows are width times 4 bytes of pixels followed by extra_row_bytes of padding. For
    // example, width 32 with 16 extra bytes gives a stride of 144.
    const size_t row = static_cast<size_t>(width) * 4;
    const size_t stride = row + static_cast<size_t>(extra_row_bytes);
    auto* dst = static_cast<unsigned char*>(surface->pixels);
    // The source lists its bottom row first; the surface wants the top row first.
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + static_cast<size_t>(y) * surface->pitch, pixels + static_cast<size_t>(height - 1 - y) * stride, row);
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, hot_x, hot_y);
    // The surface is freed once the cursor exists. The cursor belongs to the caller, who frees it
    // with MACIBM_destroy_cursor.
    SDL_FreeSurface(surface);
    if (!cursor) std::printf("Error in SDL_CreateColorCursor(): %s\n", SDL_GetError());
    return cursor;
}

void MACIBM_destroy_cursor(SDL_Cursor* cursor) {
    if (cursor) SDL_FreeCursor(cursor);
}

void MACIBM_set_cursor(SDL_Cursor* cursor) {
    // Null means the system arrow.
    if (!cursor) {
        MACIBM_set_arrow_cursor();
        return;
    }
    if (video_started) SDL_SetCursor(cursor);
}

void MACIBM_clipboard_read(void (*callback)(const std::string&, void*), void* ud) {
    if (!video_started || !SDL_HasClipboardText()) return;
    char* t = SDL_GetClipboardText();
    // The callback runs only for non-empty text. The string it gets lasts only for the call, and
    // SDL's copy is freed afterwards.
    if (t && *t) callback(t, ud);
    SDL_free(t);
}

void MACIBM_clipboard_write(const std::string& text) {
    if (video_started) SDL_SetClipboardText(text.c_str());
}

