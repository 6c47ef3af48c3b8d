#include "core/ui/MACIBM_shell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "core/files/FILE_utils.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_window.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/alert.h"
#include "core/utils/log.h"
#include "core/utils/result_code.h"

extern char** environ;

namespace {

// A desktop program the shell services start, and the Debian package that has it.
struct desktop_helper {
    const char* program;
    const char* package;
};
const desktop_helper folder_dialog{"zenity", "zenity"};
const desktop_helper web_opener{"xdg-open", "xdg-utils"};
// xdg-open's exit code when it finds no program (a browser, mostly) for the page.
constexpr int xdg_open_no_tool = 3;

// Web openers not reaped yet, with the page each was given.
std::vector<std::pair<pid_t, std::string>> running_openers;

// Starts a helper found on PATH with an argument vector (no shell): standard input
// from /dev/null, standard output to out_fd unless it is -1, nothing else inherited.
// With own_session the helper leads a session (and so a process group) of its own, so
// that it can be ended together with whatever it started, and no terminal's job
// control stops it. 0, or the errno of the failed start.
int spawn_helper(const desktop_helper& h, std::vector<std::string> args, int out_fd, pid_t& pid,
                 bool own_session = false) {
    args.insert(args.begin(), h.program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (own_session) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    const int rc = posix_spawnp(&pid, h.program, &fa, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    return rc;
}

// A quit, a signal, or a display gone while the program waited here (a lost display
// is a quit): the round trip finds a dead connection or a destroyed window.
bool quit_asked() { return MACIBM_quit_asked() || !MACIBM_display_ready(); }

// Ends a helper that leads its own process group, and all it started: asked first,
// then made to. Reaps the helper.
void end_helper_group(pid_t pid) {
    ::kill(-pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        const pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            ::kill(-pid, SIGKILL);  // what it started and left behind
            return;
        }
        poll(nullptr, 0, 10);
    }
    ::kill(-pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// The helper's answer on fd and how it ended, waiting in short steps so that a quit
// (a signal, or a quit asked for before) is seen at once. False when the program
// quits: the helper and what it started are ended then.
bool read_helper_answer(int fd, pid_t pid, std::string& answer, int& status) {
    bool open = true;
    char buf[4096];
    for (;;) {
        if (quit_asked()) {
            end_helper_group(pid);
            return false;
        }
        if (open) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;  // a signal comes in as EINTR
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0)
                answer.append(buf, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                open = false;
            continue;
        }
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) {
            status = 0;
            return true;
        }
        poll(nullptr, 0, 20);
    }
}

// Tells the user in the window that a helper is missing or failed: start_error is
// the errno of a start that failed, else 0 and exit_status says how it ended. The
// alert waits in the queue that the main thread empties between frames, never
// inside another alert: the alert window's own "Learn More" opens pages too.
void report_helper(const desktop_helper& h, const std::string& what, int start_error, int exit_status,
                   const std::string& detail) {
    const std::string program = h.program;
    std::string cause, remedy, logged;
    if (start_error == ENOENT) {
        cause = TRN_substitute(TRN_translate("The program “%1:program%” is not installed."), program);
        remedy = TRN_substitute(TRN_translate("Install the package “%1:package%” and try again."), h.package);
        logged = "is not installed";
    } else if (start_error != 0) {
        cause = TRN_substitute(TRN_translate("The program “%1:program%” could not be started: %2:reason%."), program,
                               result_code_text(make_error_code(rc_domain_errno, start_error)));
        logged = std::string("could not be started: ") + std::strerror(start_error);
    } else if (WIFSIGNALED(exit_status)) {
        const std::string signal = std::to_string(WTERMSIG(exit_status));
        cause = TRN_substitute(TRN_translate("The program “%1:program%” was stopped by signal %2:signal%."), program,
                               signal);
        logged = "was stopped by signal " + signal;
    } else if (&h == &web_opener && WEXITSTATUS(exit_status) == xdg_open_no_tool) {
        cause = TRN_substitute(TRN_translate("The program “%1:program%” found no web browser to open the page with."),
                               program);
        remedy = TRN_translate("Install a web browser and try again.");
        logged = "found no web browser (exit code 3)";
    } else {
        const std::string code = std::to_string(WEXITSTATUS(exit_status));
        cause = TRN_substitute(TRN_translate("The program “%1:program%” ended with exit code %2:code%."), program, code);
        logged = "ended with exit code " + code;
    }
    log_printf(log_warning, "SYS", "The desktop helper %s %s.", h.program, logged.c_str());
    const std::vector<std::string> texts = {what, cause, remedy, detail};
    std::vector<std::string> shown;
    for (const std::string& t : texts)
        if (!t.empty()) shown.push_back(t);
    shown.resize(4);
    const exce_class alert(shown[0], shown[1], shown[2], shown[3], __FILE__, __LINE__, alert_normal);
    if (auto post = MACIBM_alert_hooks().post_exception) post(alert);
    else MACIBM_alert(alert.text1, alert.text2, alert.text3, alert.text4, alert_normal, alert.file, alert.line);
}

void report_page_failure(int start_error, int exit_status, const std::string& url) {
    report_helper(web_opener, TRN_translate("The web page could not be opened."), start_error, exit_status,
                  TRN_substitute(TRN_translate("Address: %1:address%"), url));
}

void report_dialog_failure(int start_error, int exit_status) {
    report_helper(folder_dialog, TRN_translate("The folder dialog could not be opened."), start_error, exit_status, "");
}

}  // namespace

bool MACIBM_shell_open(const std::string& url) {
    const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    if (!web || url.find_first_of("\r\n", 0) != std::string::npos) {
        log_printf(log_warning, "SYS", "Refused to open \"%s\": only http and https addresses are opened.",
                   log_escaped(url).c_str());
        return false;
    }
    // An address can be built from outside text (the lookup host, a page's link).
    log_printf(log_info, "SYS", "Opening: %s", log_escaped(url).c_str());
    pid_t pid = 0;
    if (const int rc = spawn_helper(web_opener, {url}, -1, pid); rc != 0) {
        report_page_failure(rc, 0, url);
        return false;
    }
    // The opener may wait for the browser it starts: the frames reap it.
    running_openers.emplace_back(pid, url);
    return true;
}

int MACIBM_shell_poll() {
    for (size_t i = 0; i < running_openers.size();) {
        int status = 0;
        const pid_t r = waitpid(running_openers[i].first, &status, WNOHANG);
        if (r == 0 || (r < 0 && errno == EINTR)) {
            ++i;
            continue;
        }
        const std::string url = std::move(running_openers[i].second);
        running_openers.erase(running_openers.begin() + static_cast<std::ptrdiff_t>(i));
        if (r > 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
            report_page_failure(0, status, url);
    }
    return static_cast<int>(running_openers.size());
}

bool MACIBM_shell_open_utf8(const std::string& url, const std::string* parameters) {
    if (parameters && !parameters->empty()) {
        log_printf(log_warning, "SYS", "Refused to open \"%s\" with parameters.", log_escaped(url).c_str());
        return false;
    }
    return MACIBM_shell_open(url);
}

std::string* MACIBM_browse_for_folder(const std::string& title, const std::string&, const std::string&,
                                      const std::string* initial_folder) {
    std::vector<std::string> args = {"--file-selection", "--directory", "--title=" + title};
    if (initial_folder && !initial_folder->empty()) {
        std::string start = *initial_folder;
        if (start.back() != '/') start += '/';
        args.push_back("--filename=" + start);
    }
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return nullptr;
    pid_t pid = 0;
    const int rc = spawn_helper(folder_dialog, args, out[1], pid, true);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        report_dialog_failure(rc, 0);
        return nullptr;
    }
    std::string picked;
    int status = 0;
    const bool ended = read_helper_answer(out[0], pid, picked, status);
    close(out[0]);
    if (!ended) {
        log_printf(log_info, "SYS", "The folder dialog was closed: the program is quitting.");
        return nullptr;
    }
    // 1 is the user's cancel; anything else but a choice is the dialog failing.
    const bool answered = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
    if (!answered) report_dialog_failure(0, status);
    while (!picked.empty() && (picked.back() == '\n' || picked.back() == '\r')) picked.pop_back();
    if (!answered || WEXITSTATUS(status) != 0 || picked.empty() || picked.find('\n') != std::string::npos)
        return nullptr;
    if (picked.back() != '/') picked += '/';
    FILE_normalize_path(picked);
    return new std::string(picked);
}
