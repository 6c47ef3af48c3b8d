#pragma once
// Small helpers shared by the tests: temporary folders, files and child processes.
#include <sys/types.h>

#include <string>
#include <vector>

namespace kt {

// A fresh folder under $TMPDIR (or /tmp), removed with its contents at the end.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::string& path() const { return m_path; }  // ends in "/"
    std::string operator/(const std::string& rel) const { return m_path + rel; }

private:
    std::string m_path;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// The lines of a text (a log) holding a control byte other than the tab, or DEL,
// one a line with each such byte shown as "\xHH"; "" when there is none.
std::string lines_with_control_bytes(const std::string& text);

struct run_result {
    int exit_code = -1;   // -1 when killed by a signal
    int signal = 0;
    std::string out;      // standard output
    std::string err;      // standard error
};

// Runs a program with an argument vector (argv[0] is the program) and, when given,
// a replacement environment of "NAME=value" items; waits for it.
run_result run_program(const std::vector<std::string>& argv, const std::vector<std::string>* env = nullptr);
// The same command under timeout(1): a run still going after `seconds` is sent SIGTERM
// (exit 124), and one deaf to that SIGKILL 5 s later, timeout(1) with it (killed, -1).
// The bound only ends a hang.
std::vector<std::string> within_seconds(int seconds, std::vector<std::string> argv);

// The processes whose executable is the file at `exe`, as /proc names them.
std::vector<pid_t> processes_running(const std::string& exe);
// Those of them that lead a session of their own, as a program the installer launches
// does. A child such a program forks shows the same executable until its exec, but
// leads no session; with process numbers that wrap, it may even sort first.
std::vector<pid_t> session_leaders_running(const std::string& exe);

// In a child process of a test running as root: become an unprivileged user so
// that file permissions apply; does nothing for other users. False on failure.
bool drop_root_privileges();

// A relative path of `bytes` bytes made of names of at most `name_bytes`, as long as
// they can be, without a trailing "/": paths at and over what a file system takes.
std::string path_of(size_t bytes, size_t name_bytes);

// The lines of a program's output that begin with the word and a blank, without them.
std::vector<std::string> lines_after(const std::string& out, const std::string& word);

// The current environment with some variables removed and others set.
std::vector<std::string> environment_with(const std::vector<std::string>& unset, const std::vector<std::string>& set);

// The bytes the calling thread has asked the system to read so far (its "rchar" in
// /proc), or -1 where the system does not count them. A test takes it before and
// after a call to see what the call read, whatever other threads do meanwhile.
long long bytes_read_by_this_thread();

}  // namespace kt
