// The display lost while the real program starts: its X server killed, or its
// window destroyed by another client, at several moments of start-up (before the
// window exists, as the window is made and its GL context with it, as the first page
// appears). Each run ends promptly with 1, not by a signal, logs why once and leaves
// no temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "e2e_fixture.h"

// Last: their macros (None, Status) would rename what the others declare.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

#define NEED_E2E()                                                   \
    if (const std::string why = e2e::missing_requirement(); !why.empty()) GTEST_SKIP() << why

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The process that owns a window, as it names itself (_NET_WM_PID); 0 when unnamed.
long window_pid(Display* d, Window w, Atom pid_atom) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && count == 1)
        pid = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return pid;
}

// Watches the display closely for the first window the program makes, from the
// moment it exists (before it is shown, while its GL context is still to come). With
// `destroy`, destroys it at once from this client. False when the program ended, or
// the bound ran out, first. The connection is closed before this returns, so that the
// server may be ended afterwards.
bool catch_first_window(const std::string& display, const e2e::installer_run& run, bool destroy, double seconds = 60) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    XErrorHandler before = XSetErrorHandler(ignore_x_error);
    const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    const auto t0 = std::chrono::steady_clock::now();
    bool found = false;
    while (!found && run.running() &&
           std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() < seconds) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
            for (unsigned i = 0; i < n && !found; ++i)
                if (window_pid(d, children[i], pid_atom) == run.pid()) {
                    found = true;
                    if (destroy) XDestroyWindow(d, children[i]);
                }
            if (children) XFree(children);
        }
        XSync(d, False);
        if (!found) usleep(1000);
    }
    XSetErrorHandler(before);
    XCloseDisplay(d);
    return found;
}

enum class moment {
    before_window,  // the log's header is written; the window system has not started
    window_made,    // the window exists, its GL context is being made
    page_shown,     // the first page is on the screen
};

enum class loss { server_killed, window_destroyed };

struct row {
    const char* name;
    moment when;
    int delay_ms;  // after the moment
    loss what;
};

const row rows[] = {
    {"server killed once the log's header is written", moment::before_window, 0, loss::server_killed},
    {"server killed 20 ms after the log's header", moment::before_window, 20, loss::server_killed},
    {"server killed as the window is made", moment::window_made, 0, loss::server_killed},
    {"server killed 5 ms after the window is made", moment::window_made, 5, loss::server_killed},
    {"server killed 15 ms after the window is made", moment::window_made, 15, loss::server_killed},
    {"server killed 40 ms after the window is made", moment::window_made, 40, loss::server_killed},
    {"server killed 100 ms after the window is made", moment::window_made, 100, loss::server_killed},
    {"server killed as the first page appears", moment::page_shown, 0, loss::server_killed},
    {"window destroyed as it is made", moment::window_made, 0, loss::window_destroyed},
    {"window destroyed 10 ms after it is made", moment::window_made, 10, loss::window_destroyed},
    {"window destroyed 40 ms after it is made", moment::window_made, 40, loss::window_destroyed},
    {"window destroyed as the first page appears", moment::page_shown, 0, loss::window_destroyed},
};

// The private temporary folders of the programs that ran as this user, one a line.
std::string temp_folders(const e2e::user_home& home) {
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator(home / "tmp"))
        if (e.path().filename().string().rfind("kestrion-", 0) == 0) names += e.path().filename().string() + "\n";
    return names;
}

TEST(E2eStartDisplayLoss, TheDisplayLostWhileTheProgramStartsEndsItWithOneLineAndExitOne) {
    NEED_E2E();
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto display = std::make_unique<e2e::x_display>();
        e2e::user_home home(display->name());
        e2e::installer_run run(home, display->name(), {"--lookup_host=" + kt::http_test_server::closed_host(),
                                                       "--analytics_host=" + kt::http_test_server::closed_host()});
        ASSERT_TRUE(run.started());
        const bool destroy_now = r.what == loss::window_destroyed && r.delay_ms == 0;
        bool reached = false;
        switch (r.when) {
            case moment::before_window: reached = run.wait_log("Tarnwick folder:", 1, 60); break;
            case moment::window_made: reached = catch_first_window(display->name(), run, destroy_now); break;
            case moment::page_shown: reached = run.wait_window(); break;
        }
        ASSERT_TRUE(reached) << "the run never reached the moment\n" << run.log() << run.err();
        if (r.delay_ms) usleep(r.delay_ms * 1000);
        if (r.what == loss::server_killed) {
            ASSERT_TRUE(display->end_server());
        } else if (r.when == moment::page_shown) {
            ASSERT_TRUE(run.destroy_window());
        } else if (!destroy_now) {
            ASSERT_TRUE(catch_first_window(display->name(), run, true, 5)) << run.log() << run.err();
        }
        // -1: ended by a signal (a crash); -2: still running after 5 s.
        EXPECT_EQ(run.wait_exit(5), 1) << run.out() << run.err() << run.log();
        const std::string log = run.log();
        // A server gone before the program's first connection is a display that never
        // answered; afterwards it is a display lost.
        const int lines = e2e::count_of(log, "The display was lost: ") + e2e::count_of(log, "No display: ");
        EXPECT_EQ(lines, 1) << run.err() << log;
        if (r.what == loss::window_destroyed) {
            EXPECT_EQ(e2e::count_of(log, "The display was lost: the program's window was destroyed by another program.\n"), 1)
                << log;
        } else if (r.when != moment::before_window) {
            EXPECT_EQ(e2e::count_of(log, "The display was lost: the connection to the X server failed.\n"), 1) << log;
        }
        // Under AddressSanitizer: no memory error (a leak that a system library's
        // start leaves at an exit() is not the program's).
        EXPECT_EQ(run.err().find("ERROR: AddressSanitizer"), std::string::npos) << run.err();
        EXPECT_EQ(run.err().find("AddressSanitizer:DEADLYSIGNAL"), std::string::npos) << run.err();
        EXPECT_EQ(temp_folders(home), "") << "the run left its temporary folder";
    }
}

}  // namespace
