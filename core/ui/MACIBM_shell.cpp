#include "core/ui/MACIBM_shell.h"

#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/files/FILE_utils.h"
#include "core/utils/log.h"

extern char** environ;

bool MACIBM_shell_open(const std::string& url) {
    const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    if (!web || url.find_first_of("\r\n", 0) != std::string::npos) {
        log_printf(log_warning, "SYS", "Refused to open \"%s\": only http and https addresses are opened.", url.c_str());
        return false;
    }
    log_printf(log_info, "SYS", "Opening: %s", url.c_str());
    if (SDL_OpenURL(url.c_str()) != 0) {
        log_printf(log_error, "SYS", "Could not open %s: %s", url.c_str(), SDL_GetError());
        return false;
    }
    return true;
}

bool MACIBM_shell_open_utf8(const std::string& url, const std::string* parameters) {
    if (parameters && !parameters->empty()) {
        log_printf(log_warning, "SYS", "Refused to open \"%s\" with parameters.", url.c_str());
        return false;
    }
    return MACIBM_shell_open(url);
}

std::string* MACIBM_browse_for_folder(const std::string& title, const std::string&, const std::string&,
                                      const std::string* initial_folder) {
    std::vector<std::string> args = {"zenity", "--file-selection", "--directory", "--title=" + title};
    if (initial_folder && !initial_folder->empty()) {
        std::string start = *initial_folder;
        if (start.back() != '/') start += '/';
        args.push_back("--filename=" + start);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return nullptr;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "zenity", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        log_printf(log_warning, "SYS", "No folder dialog is available (zenity: %s).", strerror(rc));
        return nullptr;
    }
    std::string picked;
    char buf[4096];
    for (;;) {
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n > 0) picked.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    while (!picked.empty() && (picked.back() == '\n' || picked.back() == '\r')) picked.pop_back();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || picked.empty() || picked.find('\n') != std::string::npos)
        return nullptr;
    if (picked.back() != '/') picked += '/';
    FILE_normalize_path(picked);
    return new std::string(picked);
}
