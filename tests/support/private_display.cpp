/*
 * Starts a private Xvfb display server found on PATH and keeps the display name it reports,
 * falling back to the DISPLAY environment variable when there is no Xvfb or it reports nothing.
 * stop ends and reaps the server; end_server does so only when one was started.
 */
#include "private_display.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

extern char** environ;

namespace kt {

namespace {

// Returns the first directory in PATH holding an executable of that name, or ""; an unset PATH
// searches /usr/bin and /bin.
std::string program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(ss, dir, ':'))
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    return "";
}

}  // namespace

private_display::private_display() {
    const std::string xvfb = program_on_path("Xvfb");
    int fds[2];
    if (!xvfb.empty() && ::pipe(fds) == 0) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        // Xvfb writes the display number it took to descriptor 3.
        posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
        // -displayfd lets Xvfb choose a free display number instead of a fixed one.
        std::vector<std::string> args{xvfb, "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) m_pid = pid;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        // The parent's write end is closed first, so if Xvfb exits without writing, read sees the
        // end and the loop stops.
        std::string number;
        char c;
        while (m_pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) m_name = ":" + number;
    }
    // Also reached when the server started but wrote no number; stop ends it before the fallback.
    if (m_name.empty()) {
        stop();
        const char* d = std::getenv("DISPLAY");
        m_name = d ? d : "";
    }
}

private_display::~private_display() { stop(); }

bool private_display::end_server() {
    if (m_pid <= 0) return false;
    stop();
    return true;
}

// waitpid reaps the child after SIGTERM; m_pid 0 makes later calls do nothing.
void private_display::stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    m_pid = 0;
}

}  // namespace kt
