/*
 * Implements the shared test helpers: a self-removing temporary folder, whole-file reads and
 * writes, a scan of logs for control bytes, and running a child program with its standard output
 * and error captured through two pipes. run_program spawns the child, reads standard error on a
 * second thread while reading standard output on the calling one, and reaps the child only after
 * both pipes reach end of file. The remaining helpers build argument vectors and environments for
 * such runs, drop root in child processes, shape long paths and inspect /proc for read counts and
 * running processes.
 */
#include "test_util.h"

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Declared here because run_program passes it when no replacement environment is given, and
// environment_with copies from it.
extern char** environ;

namespace kt {

temp_dir::temp_dir() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the trailing six X's in place, so the template is copied into a writable,
    // NUL-terminated buffer.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kestrion-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    // The trailing "/" lets path() and operator/ join a relative name by plain concatenation.
    m_path = std::string(buf.data()) + "/";
}

temp_dir::~temp_dir() {
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is simply left behind.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string read_file(const std::string& path) {
    // A file that cannot be opened yields an empty string rather than an error.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    // Parent folders are made first, so a test can write at any depth inside a fresh temp_dir.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) {
    struct stat st;
    // lstat rather than stat: a symbolic link counts as existing even when its target does not.
    return lstat(path.c_str(), &st) == 0;
}

std::string lines_with_control_bytes(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // A last line without "\n" is still checked; at = end + 1 then passes text.size() and ends the
    // loop.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        bool found = false;
        std::string shown;
        for (size_t i = at; i < end; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            // Example: byte 0x1B is shown as "\x1B", the high nibble and then the low nibble
            // picked from hex.
            if ((c < 0x20 && c != '\t') || c == 0x7F) {
                found = true;
                shown += "\\x";
                shown += hex[c >> 4];
                shown += hex[c & 15];
            } else {
                shown += static_cast<char>(c);
            }
        }
        if (found) out += shown + "\n";
        at = end + 1;
    }
    return out;
}

namespace {
// Reads until end of file, which comes only once every write end is closed; a read interrupted by
// a signal is retried, and any other error returns what was read so far.
std::string drain(int fd) {
    std::string s;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) s.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    return s;
}
// The pointers borrow each string's storage, so v must outlive the result; the trailing null ends
// the list as the spawn call needs.
std::vector<char*> c_vector(const std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}
}  // namespace

run_result run_program(const std::vector<std::string>& argv, const std::vector<std::string>* env) {
    int out_pipe[2], err_pipe[2];
    // O_CLOEXEC keeps the pipe ends out of the child except as its descriptors 1 and 2, so no
    // stray write end in the child delays end of file.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
    // Standard input reads /dev/null, so a child that reads input gets end of file instead of
    // waiting.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    auto args = c_vector(argv);
    std::vector<char*> envp;
    if (env) envp = c_vector(*env);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must name the program by its path.
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), env ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's write ends must close here, or drain would never see end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    run_result r;
    // On a failed spawn exit_code stays -1 and there is no child to wait for.
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        r.err = "spawn failed";
        return r;
    }
    std::string err_text;
    // Both pipes are read at once: a child blocked on a full error pipe while the parent waits on
    // the output pipe would otherwise stall them both.
    std::thread err_reader([&] { err_text = drain(err_pipe[0]); });
    r.out = drain(out_pipe[0]);
    err_reader.join();
    r.err = err_text;
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    // Retried when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    return r;
}

std::vector<std::string> within_seconds(int seconds, std::vector<std::string> argv) {
    const std::string timeout = file_exists("/usr/bin/timeout") ? "/usr/bin/timeout" : "/bin/timeout";
    // Example: within_seconds(30, {"/bin/x", "-v"}) gives {timeout, "--kill-after=5", "30",
    // "/bin/x", "-v"}.
    argv.insert(argv.begin(), {timeout, "--kill-after=5", std::to_string(seconds)});
    return argv;
}

bool drop_root_privileges() {
    if (geteuid() != 0) return true;
    const gid_t nobody_group = 65534;
    const uid_t nobody = 65534;
    // Groups are dropped before the user id, since once the process is no longer root setgroups
    // and setgid would be refused; the last check confirms the switch took hold.
    return setgroups(0, nullptr) == 0 && setgid(nobody_group) == 0 && setuid(nobody) == 0 && geteuid() == nobody;
}

std::string path_of(size_t bytes, size_t name_bytes) {
    std::string path;
    // Example: path_of(10, 4) appends "nnnn/", then, with 5 left, "nnn/", then "n", giving
    // "nnnn/nnn/n"; without the shortened name it would end in "/".
    for (;;) {
        const size_t left = bytes - path.size();
        if (left <= name_bytes) return path.append(left, 'n');
        // A name, a "/" and no room left for the next name: one byte goes to it.
        path.append(left == name_bytes + 1 ? name_bytes - 1 : name_bytes, 'n') += '/';
    }
}

std::vector<std::string> lines_after(const std::string& out, const std::string& word) {
    std::vector<std::string> v;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(word + " ", 0) == 0) v.push_back(line.substr(word.size() + 1));
    return v;
}

std::vector<std::string> environment_with(const std::vector<std::string>& unset, const std::vector<std::string>& set) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        std::string item = *e;
        std::string name = item.substr(0, item.find('='));
        bool drop = false;
        // A variable is dropped when unset or about to be set, so each set item appears once,
        // after the inherited ones.
        for (auto& u : unset) drop |= (u == name);
        for (auto& s : set) drop |= (s.substr(0, s.find('=')) == name);
        if (!drop) out.push_back(item);
    }
    for (auto& s : set) out.push_back(s);
    return out;
}

long long bytes_read_by_this_thread() {
    std::ifstream in("/proc/thread-self/io");
    std::string name;
    long long value = 0;
    // The file holds "name: value" pairs; when it cannot be read the loop never runs and -1 comes
    // back.
    while (in >> name >> value)
        if (name == "rchar:") return value;
    return -1;
}

std::vector<pid_t> processes_running(const std::string& exe) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        // Only all-digit names under /proc are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code link_ec;
        // A process whose link cannot be read gives an empty path and never matches.
        if (std::filesystem::read_symlink(e.path() / "exe", link_ec) == exe)
            out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

std::vector<pid_t> session_leaders_running(const std::string& exe) {
    std::vector<pid_t> out;
    for (const pid_t pid : processes_running(exe))
        if (::getsid(pid) == pid) out.push_back(pid);
    return out;
}

}  // namespace kt
