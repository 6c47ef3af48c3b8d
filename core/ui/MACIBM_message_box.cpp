// The system message box. SDL shows it in a process of its own (a dialog program it
// starts) and waits for that process: a quit or a lost display would not be seen
// until the user answers, and the box would outlive the program. So SDL waits on a
// thread of its own, while the calling thread watches for a quit and for the
// display going, and ends the box's process when either comes.
#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/MACIBM_x11.h"

// Last: its macros (None, Status) would rename what the others declare.
#include <X11/Xlib.h>

namespace {

// Shared with the thread that shows the box, which may outlive the call (see below).
struct box_state {
    std::string text;
    std::atomic<bool> done{false};
    int result = 0;
};

// A small file of /proc, or "" when it cannot be read: a task or process may end
// between its listing and the read, which then fails (and a stream would throw).
std::string read_proc(const std::string& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

// The processes that this process's threads started and that were not reaped yet.
std::set<pid_t> own_children() {
    std::set<pid_t> out;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return out;
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        std::istringstream list(read_proc(std::string("/proc/self/task/") + task->d_name + "/children"));
        for (pid_t p = 0; list >> p;) out.insert(p);
    }
    ::closedir(tasks);
    return out;
}

bool ended(pid_t pid) {
    const std::string stat = read_proc("/proc/" + std::to_string(pid) + "/stat");
    const size_t p = stat.rfind(')');
    return p == std::string::npos || p + 2 >= stat.size() || stat[p + 2] == 'Z';
}

// Ends the processes the box started (every child that came since `before`): asked
// first, then made to.
void end_box_processes(const std::set<pid_t>& before, const box_state& box) {
    std::set<pid_t> box_processes;
    for (pid_t p : own_children())
        if (!before.count(p)) box_processes.insert(p);
    for (pid_t p : box_processes) ::kill(p, SIGTERM);
    for (int i = 0; i < 50 && !box.done; ++i) {
        bool all_ended = true;
        for (pid_t p : box_processes) all_ended = all_ended && ended(p);
        if (all_ended) break;
        poll(nullptr, 0, 10);
    }
    for (pid_t p : box_processes)
        if (!ended(p)) ::kill(p, SIGKILL);
}

// A connection of its own to the display, only to learn that the server went: its
// socket hangs up. Nothing is asked of the display on it while the box shows.
Display* open_watch_connection() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || SDL_strcmp(driver, "x11") != 0) return nullptr;
    return XOpenDisplay(nullptr);
}

}  // namespace

void MACIBM_message_box(const std::string& text) {
    auto box = std::make_shared<box_state>();
    box->text = text;
    Display* const watch = open_watch_connection();
    const std::set<pid_t> before = own_children();
    std::thread shower([box] {
        box->result = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "Tarnwick Message", box->text.c_str(), nullptr);
        box->done = true;
    });
    bool display_gone = false;
    while (!box->done) {
        display_gone = watch && MACIBM_x11_hung_up();
        if (display_gone || MACIBM_quit_asked()) break;
        poll(nullptr, 0, 20);
    }
    // A signal that reached the box's thread ends SDL's wait there and leaves the
    // process behind: it goes too.
    if (display_gone || MACIBM_quit_asked()) end_box_processes(before, *box);
    for (int i = 0; i < 100 && !box->done; ++i) poll(nullptr, 0, 10);
    // SDL does not come back without its process; a thread still waiting is left to
    // the process's end.
    if (box->done) shower.join();
    else shower.detach();
    // On a connection that failed, the close reports the lost display as every
    // connection of the program does.
    if (watch) XCloseDisplay(watch);
    if (box->done && box->result != 0) std::fprintf(stderr, "Tarnwick Message: %s\n", text.c_str());
}
