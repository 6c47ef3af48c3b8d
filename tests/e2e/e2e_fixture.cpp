/*
 * Helpers for end-to-end tests that start the installer as a child process on an X display, drive
 * its window with xdotool and ImageMagick's import, and check what it did. A local server serves a
 * generated product (served_product), and a separate test-server process logs analytics posts
 * (analytics_host), whose log parse_request_log splits into requests. user_home builds a private
 * home with stub xdg-open and zenity scripts and an environment that each child gets.
 * installer_run spawns the program in that home; its window methods need wait_window to have set
 * m_window first. The remaining checks compare installed files with the release, add up downloaded
 * bytes from the server's request records, and pull statistics and error lines out of the output
 * and the log.
 */
#include "e2e_fixture.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "core/sockets/UTL_http.h"
#include "core/utils/MD5.h"

extern char** environ;

namespace e2e {

namespace {

using clock_type = std::chrono::steady_clock;

// Seconds since t0, as a fraction, read on the monotonic clock so that a wall-clock change cannot
// stretch or cut short a timeout.
double since(clock_type::time_point t0) { return std::chrono::duration<double>(clock_type::now() - t0).count(); }

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The pointers point into v's own strings, and the list ends with nullptr as argv and envp need.
// They stay valid only while v is alive and unchanged, which is why v is a non-const reference the
// caller keeps.
std::vector<char*> c_strings(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Starts a program without a shell; standard output and error go to the files
// (or /dev/null when ""), in the folder when one is given. Returns its pid, or -1.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, const std::string& out_path,
            const std::string& err_path, const std::string& folder = "") {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
    // Standard input comes from /dev/null, so the child never reads the test's terminal.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // O_TRUNC gives each run an empty output file, so earlier runs leave no text in it.
    posix_spawn_file_actions_addopen(&fa, 1, out_path.empty() ? "/dev/null" : out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.empty() ? "/dev/null" : err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Only what a user's session would give it: no descriptor of the test process.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    // args and envp point into the by-value parameters argv and env, which outlive the posix_spawn
    // call below.
    auto args = c_strings(argv);
    auto envp = c_strings(env);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a usable path. A nonzero rc is an error
    // number, and it is reported only as -1.
    const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// mkdir's result is ignored, so a folder that already exists is fine.
std::string shots_folder() {
    const std::string dir = std::string(KESTRION_BINARY_DIR) + "/e2e_shots/";
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

}  // namespace

// Every line gets its own newline, the last one too, so {"a",""} gives "a\n\n" and an empty vector
// gives "".
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. For example, replaced("aa","a","ab") finds 0 and gives "aba", then searches from
// 2, finds 2 and gives "abab", then finds nothing.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Counts matches that do not overlap: count_of("aaa","aa") is 1, because the next search starts at
// 2.
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Each record is a request line, header lines, a blank line, then Content-Length bytes of body and
// one separator byte. For example, "POST /collect HTTP/1.1\nContent-Length: 3\n\nabc\n" yields the
// body "abc". Parsing stops at the first incomplete record, so a log still being written yields
// only the records it has finished.
std::vector<logged_request> parse_request_log(const std::string& text) {
    std::vector<logged_request> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t line_end = text.find('\n', at);
        if (line_end == std::string::npos) break;
        logged_request r;
        r.request_line = text.substr(at, line_end - at);
        at = line_end + 1;
        size_t length = 0;
        for (;;) {
            const size_t e = text.find('\n', at);
            // A header block with no blank line yet drops this record and returns the ones already
            // complete.
            if (e == std::string::npos) return out;
            const std::string h = text.substr(at, e - at);
            at = e + 1;
            if (h.empty()) break;
            // The header name matches in any letter case. A request without the header keeps
            // length 0 and an empty body.
            if (h.size() > 16 && strncasecmp(h.c_str(), "Content-Length: ", 16) == 0)
                length = std::strtoul(h.c_str() + 16, nullptr, 10);
        }
        // The +1 is the separator byte after the body, which must already be present.
        if (at + length + 1 > text.size()) break;
        r.body = text.substr(at, length);
        at += length + 1;
        out.push_back(r);
    }
    return out;
}

// Prefixing "&" lets the first key match the same "&key=" pattern, and it keeps "xea=" from
// matching "ea". "<absent>" lets a test tell a missing field from an empty one. '+' becomes a
// space and %XX becomes its byte: with "ea=x&cd11=a%20b", key cd11 gives "a b".
std::string hit_field(const std::string& body, const std::string& key) {
    const std::string amp = "&" + body;
    const size_t at = amp.find("&" + key + "=");
    if (at == std::string::npos) return "<absent>";
    const size_t start = at + key.size() + 2;
    const size_t end = amp.find('&', start);
    const std::string v = amp.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // A '%' without two more characters after it is kept as it is.
        if (v[i] == '%' && i + 2 < v.size()) {
            out += static_cast<char>(std::strtol(v.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += v[i] == '+' ? ' ' : v[i];
        }
    }
    return out;
}

// Any missing cd11 or cd13 shows as "<absent>" in the "ended" string. Unknown hits carry their
// whole body, so a failing comparison shows what was posted.
std::string hit_kind(const std::string& body) {
    if (hit_field(body, "ea") == "Start_Session") return "start";
    if (hit_field(body, "ec") == "Ended Download")
        return "ended " + hit_field(body, "cd11") + " " + hit_field(body, "cd13");
    return "other: " + body;
}

// Port 0 lets the system choose a free port, which is then read back from the server's output.
// Each fault becomes its own --fault= argument.
analytics_host::analytics_host(const std::vector<std::string>& faults, const std::string& collect_answer) {
    // An empty folder, as the sample run's usage host serves: the server takes the posts.
    std::filesystem::create_directories(m_dir / "root");
    // When collect_answer is given, it becomes the file root/collect under the served folder.
    if (!collect_answer.empty()) kt::write_file(m_dir / "root/collect", collect_answer);
    const std::string out = m_dir / "out.txt";
    std::vector<std::string> args{std::string(KESTRION_BINARY_DIR) + "/http-test-server", "--root=" + (m_dir / "root"),
                                  "--port=0", "--log=" + log_path()};
    for (const auto& f : faults) args.push_back("--fault=" + f);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Unlike spawn(), this child inherits the test's environment, standard input and error; only
    // standard output goes to out.txt, the file read for the port.
    if (posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The bound only ends a hang.
    for (int i = 0; i < 600 && m_pid > 0 && m_port == 0; ++i) {
        const std::string text = kt::file_exists(out) ? kt::read_file(out) : "";
        const size_t at = text.find("listening on http://127.0.0.1:");
        if (at != std::string::npos && text.find('/', at + 30) != std::string::npos)
            m_port = std::atoi(text.c_str() + at + 30);
        else
            usleep(20000);
    }
}

// SIGTERM followed by a blocking wait, so the server has exited and is reaped before the object
// goes away.
analytics_host::~analytics_host() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int st = 0;
        waitpid(m_pid, &st, 0);
    }
}

// Re-reads the whole log on each call and keeps only the POST /collect requests, in log order.
// Before the log exists the result is empty.
std::vector<logged_request> analytics_host::collect_hits() const {
    std::vector<logged_request> out;
    if (!kt::file_exists(log_path())) return out;
    for (auto& r : parse_request_log(kt::read_file(log_path())))
        if (r.request_line.rfind("POST /collect ", 0) == 0) out.push_back(r);
    return out;
}

std::vector<std::string> analytics_host::kinds() const {
    std::vector<std::string> out;
    for (const logged_request& r : collect_hits()) out.push_back(hit_kind(r.body));
    return out;
}

// Allows up to 900 s for exit code 0. The output must lack "Test failed" and contain the
// "Executing:     end" line, and the log must lack "Test run failed". EXPECT lets the test go on,
// and each failure prints the output and log.
void expect_script_passed(installer_run& run) {
    EXPECT_EQ(run.wait_exit(900), 0) << run.out() << run.err() << run.log();
    const std::string out = run.out();
    EXPECT_EQ(out.find("Test failed"), std::string::npos) << out;
    EXPECT_NE(out.find("Executing:     end\n"), std::string::npos) << out;
    EXPECT_EQ(run.log().find("Test run failed"), std::string::npos) << run.log();
}

// Copies the first .png in directory order whose name starts with `name` to
// e2e_shots/<prefix><name>.png, overwriting an older copy. With several matches, which one is
// copied follows the directory's order. Returns false when none match.
bool keep_picture(const std::string& folder, const std::string& name, const std::string& prefix) {
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string file = e.path().filename().string();
        if (file.rfind(name, 0) != 0 || e.path().extension() != ".png") continue;
        const std::string shots = std::string(KESTRION_BINARY_DIR) + "/e2e_shots/";
        std::filesystem::create_directories(shots);
        std::filesystem::copy_file(e.path(), shots + prefix + name + ".png",
                                   std::filesystem::copy_options::overwrite_existing);
        return true;
    }
    return false;
}

// Returns the first PATH entry holding an executable `name`, skipping empty entries. An unset PATH
// falls back to /usr/bin:/bin; "" means not found.
std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (dir.empty()) continue;
        const std::string full = dir + "/" + name;
        if (::access(full.c_str(), X_OK) == 0) return full;
    }
    return "";
}

// Returns why the tests cannot run, or "" when DISPLAY is set and non-empty and both xdotool and
// import are on PATH.
std::string missing_requirement() {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) return "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    if (find_program("xdotool").empty()) return "xdotool is not installed (bash scripts/deps.sh installs it)";
    // Buttons without a key are found in pictures of the window.
    if (find_program("import").empty()) return "ImageMagick's import is not installed (bash scripts/deps.sh installs it)";
    return "";
}

// ---------------------------------------------------------------- product

served_product::served_product(kt::gen_options opt) {
    kt::clear_proxy_environment();
    server = std::make_unique<kt::http_test_server>(root.path());
    // The server must exist before this, because the host string carries its port. opt is a copy,
    // so the caller's options never receive the host.
    opt.server_host = lookup_host();
    product = kt::gen_build(opt);
    kt::gen_write_servers(product, root.path());
}

std::string served_product::lookup_host() const { return "127.0.0.1:" + std::to_string(server->port()); }

// ---------------------------------------------------------------- user

user_home::user_home(const std::string& display) : m_display(display) {
    // mkdir errors such as an existing folder are ignored.
    for (const char* sub : {".local", ".local/share", "bin", "tmp"}) ::mkdir((m_dir / sub).c_str(), 0755);
    // The stub appends its arguments, as one line, to xdg-open.txt and opens nothing.
    // environment() puts bin first on PATH, so the stub is found before the real program.
    kt::write_file(m_dir / "bin/xdg-open",
                   "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (m_dir / "xdg-open.txt") + "'\n");
    ::chmod((m_dir / "bin/xdg-open").c_str(), 0755);
}

// Values are given here only for HOME, PATH, DISPLAY, TMPDIR, LANG and KESTRION_OPTICAL_ROOTS; the
// other names listed, such as WAYLAND_DISPLAY and the proxy variables, get no value from this
// list. PATH puts the home's bin ahead of the test's own search path.
std::vector<std::string> user_home::environment() const {
    const char* search = std::getenv("PATH");
    return kt::environment_with(
        {"HOME", "PATH", "DISPLAY", "WAYLAND_DISPLAY", "TMPDIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
         "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "SDL_VIDEODRIVER", "KESTRION_OPTICAL_ROOTS", "http_proxy",
         "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"},
        {"HOME=" + path(), "PATH=" + (m_dir / "bin") + ":" + (search ? search : "/usr/bin:/bin"), "DISPLAY=" + m_display,
         "TMPDIR=" + (m_dir / "tmp"), "LANG=en_US.UTF-8",
         // No drive to probe: an empty folder stands in for the optical drives.
         "KESTRION_OPTICAL_ROOTS=" + optical_drive()});
}

// This folder is not among those the constructor creates.
std::string user_home::optical_drive() const { return m_dir / "no-disc"; }

// Each zenity call logs its arguments to zenity.txt, takes the first line of zenity-answers.txt,
// rewrites the file without it, and prints that line. An empty line, or no lines left, exits 1 the
// way a cancelled dialog does. With {"yes",""}, the first call prints yes and every later call
// exits 1.
void user_home::zenity_answers(const std::vector<std::string>& answers) const {
    kt::write_file(*this / "zenity-answers.txt", joined(answers));
    const std::string stub = "#!/bin/sh\n"
                             "dir='" + path() + "'\n"
                             "printf '%s\\n' \"$*\" >> \"$dir/zenity.txt\"\n"
                             "IFS= read -r answer < \"$dir/zenity-answers.txt\"\n"
                             "tail -n +2 \"$dir/zenity-answers.txt\" > \"$dir/zenity-left.txt\"\n"
                             "mv \"$dir/zenity-left.txt\" \"$dir/zenity-answers.txt\"\n"
                             "[ -n \"$answer\" ] || exit 1\n"
                             "printf '%s\\n' \"$answer\"\n";
    kt::write_file(*this / "bin/zenity", stub);
    ::chmod((*this / "bin/zenity").c_str(), 0755);
}

// One line per zenity call so far, or "" before the first.
std::string user_home::zenity_calls() const {
    return kt::file_exists(*this / "zenity.txt") ? kt::read_file(*this / "zenity.txt") : "";
}

std::string user_home::opened_urls() const {
    const std::string f = m_dir / "xdg-open.txt";
    return kt::file_exists(f) ? kt::read_file(f) : "";
}

// Runs engine-driver from the build folder with the extra arguments after it, in the home's
// environment.
kt::run_result run_engine_driver(const user_home& home, const std::vector<std::string>& args) {
    std::vector<std::string> argv{std::string(KESTRION_BINARY_DIR) + "/engine-driver"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto env = home.environment();
    return kt::run_program(argv, &env);
}

// ---------------------------------------------------------------- the program

installer_run::installer_run(const user_home& home, const std::string& display, const std::vector<std::string>& args,
                             const std::string& working_folder, const std::vector<std::string>& wrapper)
    : m_display(display), m_log(home / "installer log.txt"), m_out(home / "stdout.txt"), m_err(home / "stderr.txt") {
    // Wrapper words come first, followed by the installer path and --log_path, so the wrapper is
    // what starts the installer.
    std::vector<std::string> argv = wrapper;
    argv.insert(argv.end(), {KESTRION_INSTALLER_PATH, "--log_path=" + m_log});
    // A harness console, when the run has one, never takes the default port from
    // another run or from the user: a free one unless the test names one.
    if (std::none_of(args.begin(), args.end(), [](const std::string& a) { return a.starts_with("--telnet_port"); }))
        argv.push_back("--telnet_port=0");
    argv.insert(argv.end(), args.begin(), args.end());
    auto env = home.environment();
    // The run may use a display other than the home's, so any DISPLAY entry is replaced with this
    // run's display.
    for (auto& e : env)
        if (e.rfind("DISPLAY=", 0) == 0) e = "DISPLAY=" + display;
    // -1 when the spawn fails; running(), wait_exit and the destructor all treat that as no
    // process.
    m_pid = spawn(argv, env, m_out, m_err, working_folder);
}

// Kills and reaps only a process not yet reaped by wait_exit, since after reaping the pid may
// belong to another process.
installer_run::~installer_run() {
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

// Each of these reads the file fresh and gives "" until it exists.
std::string installer_run::log() const { return kt::file_exists(m_log) ? kt::read_file(m_log) : ""; }
std::string installer_run::out() const { return kt::file_exists(m_out) ? kt::read_file(m_out) : ""; }
std::string installer_run::err() const { return kt::file_exists(m_err) ? kt::read_file(m_err) : ""; }
// Counts non-overlapping matches in the log as it is now.
int installer_run::log_count(const std::string& text) const { return count_of(log(), text); }

// /proc/<pid>/stat reads "pid (name) state ..."; the state is the character two after the last
// ')', found from the end because the name may itself hold ')'. For "12 (a) b) S 1", the state is
// S, so the process is running.
bool installer_run::running() const {
    if (m_pid <= 0 || m_reaped) return false;
    // A zombie still answers kill(0); its state tells.
    const std::string stat = kt::file_exists("/proc/" + std::to_string(m_pid) + "/stat")
                                 ? kt::read_file("/proc/" + std::to_string(m_pid) + "/stat")
                                 : "";
    const size_t p = stat.rfind(')');
    return p != std::string::npos && p + 2 < stat.size() && stat[p + 2] != 'Z';
}

// Polls every 50 ms. After the process stops, the count is checked once more so that lines written
// just before exit still count. A met count wins over the time limit.
bool installer_run::wait_log(const std::string& text, int count, double seconds) const {
    const auto t0 = clock_type::now();
    for (;;) {
        if (log_count(text) >= count) return true;
        if (!running()) return log_count(text) >= count;
        if (since(t0) > seconds) return false;
        pause_ms(50);
    }
}

// Gives the xdotool and import calls this run's display.
std::vector<std::string> installer_run::tool_env() const {
    return kt::environment_with({"DISPLAY"}, {"DISPLAY=" + m_display});
}

// Each pass lists the pid's visible windows and keeps the one with the largest area, so with a
// 200x50 and a 640x480 window, the 640x480 one is taken. Gives up when time runs out or the
// process stops.
bool installer_run::wait_window(double seconds) {
    static const std::string xdotool = find_program("xdotool");
    const auto t0 = clock_type::now();
    const auto env = tool_env();
    while (since(t0) < seconds && running()) {
        kt::run_result r = kt::run_program({xdotool, "search", "--onlyvisible", "--pid", std::to_string(m_pid)}, &env);
        std::stringstream ss(r.out);
        std::string id;
        int best_area = 0;
        while (std::getline(ss, id)) {
            if (id.empty()) continue;
            kt::run_result g = kt::run_program({xdotool, "getwindowgeometry", id}, &env);
            int w = 0, h = 0;
            const size_t at = g.out.find("Geometry: ");
            // Reads "Geometry: WxH" from xdotool's output.
            if (at != std::string::npos && std::sscanf(g.out.c_str() + at, "Geometry: %dx%d", &w, &h) == 2 &&
                w * h > best_area) {
                best_area = w * h;
                m_window = std::strtoul(id.c_str(), nullptr, 10);
            }
        }
        if (m_window) return true;
        pause_ms(100);
    }
    return false;
}

// Focuses the window, then sends keys in xdotool's key syntax; true only when both commands exit
// 0.
bool installer_run::key(const std::string& keys) {
    static const std::string xdotool = find_program("xdotool");
    if (!m_window) return false;
    const auto env = tool_env();
    // Keys through the server's input (as typed), to the window that has the focus.
    kt::run_result f = kt::run_program({xdotool, "windowfocus", "--sync", std::to_string(m_window)}, &env);
    kt::run_result r = kt::run_program({xdotool, "key", "--clearmodifiers", keys}, &env);
    return f.exit_code == 0 && r.exit_code == 0;
}

// x and y are relative to the window (--window), and button 1 is the left button; true only when
// both commands succeed.
bool installer_run::click(int x, int y) {
    static const std::string xdotool = find_program("xdotool");
    if (!m_window) return false;
    const auto env = tool_env();
    const std::string w = std::to_string(m_window);
    // Once the server has the pointer there (--sync), the press follows the move in the
    // order the program reads its events: it sees the pointer arrive first.
    kt::run_result m =
        kt::run_program({xdotool, "mousemove", "--sync", "--window", w, std::to_string(x), std::to_string(y)}, &env);
    kt::run_result c = kt::run_program({xdotool, "click", "1"}, &env);
    return m.exit_code == 0 && c.exit_code == 0;
}

// Sends the WM_PROTOCOLS/WM_DELETE_WINDOW client message a window manager sends for its close
// button, so the program decides what to do. It uses its own display connection, and XSync sends
// the event before that connection closes. The result is only whether the event was sent.
bool installer_run::request_close() {
    if (!m_window) return false;
    Display* d = XOpenDisplay(m_display.c_str());
    if (!d) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = m_window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const Status s = XSendEvent(d, m_window, False, NoEventMask, &e);
    XSync(d, False);
    XCloseDisplay(d);
    return s != 0;
}

// Unlike request_close, xdotool windowclose destroys the window itself without asking the program.
bool installer_run::destroy_window() {
    static const std::string xdotool = find_program("xdotool");
    if (!m_window) return false;
    const auto env = tool_env();
    return kt::run_program({xdotool, "windowclose", std::to_string(m_window)}, &env).exit_code == 0;
}

// Expects wait_window to have found the window first.
bool installer_run::window_size(int& w, int& h) const {
    static const std::string xdotool = find_program("xdotool");
    const auto env = tool_env();
    kt::run_result g = kt::run_program({xdotool, "getwindowgeometry", std::to_string(m_window)}, &env);
    const size_t at = g.out.find("Geometry: ");
    return at != std::string::npos && std::sscanf(g.out.c_str() + at, "Geometry: %dx%d", &w, &h) == 2;
}

// import writes the window as binary PPM to standard output; -depth 8 yields the maxval 255 that
// parse_ppm requires.
bool installer_run::grab(std::vector<unsigned char>& rgb, int& w, int& h) const {
    static const std::string import = find_program("import");
    if (import.empty() || !m_window) return false;
    const auto env = tool_env();
    kt::run_result r = kt::run_program({import, "-window", std::to_string(m_window), "-depth", "8", "ppm:-"}, &env);
    if (r.exit_code != 0) return false;
    return parse_ppm(r.out, rgb, w, h);
}

// The window counts as blank when every pixel matches the first pixel, byte by byte per channel.
// Retries every 100 ms for up to 10 s while the program runs. Then the whole root window is saved
// to e2e_shots/<name>.png, so dialogs outside the window are captured as well.
void installer_run::screenshot(const std::string& name) const {
    static const std::string import = find_program("import");
    if (import.empty()) return;
    const auto env = tool_env();
    // A window that has not drawn its first frame yet is one colour: wait a little for it.
    const auto t0 = clock_type::now();
    for (std::vector<unsigned char> rgb; since(t0) < 10 && running();) {
        int w = 0, h = 0;
        if (!grab(rgb, w, h)) break;
        bool uniform = true;
        for (size_t i = 3; uniform && i < rgb.size(); ++i) uniform = rgb[i] == rgb[i % 3];
        if (!uniform) break;
        pause_ms(100);
    }
    kt::run_program({import, "-window", "root", shots_folder() + name + ".png"}, &env);
}

// False after reaping, because the pid may have been reused.
bool installer_run::signal(int sig) const { return m_pid > 0 && !m_reaped && ::kill(m_pid, sig) == 0; }

// Returns the exit code, -1 for a signal death, and -2 when no process started or the time ran
// out; on a timeout the program is killed first. Memory is sampled on each pass, while
// /proc/<pid>/status still exists. Once reaped, later calls return the saved status at once.
int installer_run::wait_exit(double seconds) {
    if (m_pid <= 0) return -2;
    if (!m_reaped) {
        const auto t0 = clock_type::now();
        for (;;) {
            note_peak_memory();
            if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) break;
            if (since(t0) > seconds) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
                m_reaped = true;
                return -2;
            }
            pause_ms(50);
        }
        m_reaped = true;
    }
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

// The VmHWM line is the process's peak resident size in kB: "VmHWM:\t 51234 kB" gives 51234.
// Taking the max keeps the last reading from before the process is reaped.
void installer_run::note_peak_memory() const {
    // The peak of the program's own memory (its resource use after exec would also
    // count the memory of the test that started it).
    if (m_pid <= 0 || m_reaped) return;
    const std::string status_path = "/proc/" + std::to_string(m_pid) + "/status";
    const std::string status = kt::file_exists(status_path) ? kt::read_file(status_path) : "";
    const size_t at = status.find("VmHWM:");
    if (at != std::string::npos) m_peak_kib = std::max(m_peak_kib, std::strtol(status.c_str() + at + 6, nullptr, 10));
}

// After reaping this is the last sample taken.
long installer_run::peak_memory_kib() const {
    note_peak_memory();
    return m_peak_kib;
}

// For each wanted file, reports a missing file or one whose MD5 differs. For each removed path,
// reports the file if it is still present, and reports each existing parent folder that holds no
// wanted file. kept_folders has every ancestor of a wanted file: "a/b/c.txt" adds "a" and "a/b".
std::vector<std::string> installation_differences(const kt::gen_release& r, const kt::gen_scope& s,
                                                  const std::string& dest, const std::vector<std::string>& removed) {
    std::vector<std::string> out;
    std::set<std::string> kept_folders;  // every folder that holds a wanted file, "" the root
    for (const kt::gen_file& f : r.files) {
        if (!s.wanted(f.cur())) continue;
        for (size_t at = f.path.find('/'); at != std::string::npos; at = f.path.find('/', at + 1))
            kept_folders.insert(f.path.substr(0, at));
        const std::string full = dest + f.path;
        if (!kt::file_exists(full)) {
            out.push_back("missing: " + f.path);
            continue;
        }
        if (md5_hex(kt::read_file(full)) != f.cur().md5) out.push_back("differs: " + f.path);
    }
    for (const std::string& path : removed) {
        if (kt::file_exists(dest + path)) out.push_back("still present: " + path);
        // Walks the parents from the innermost: for "a/b/c.txt" it checks "a/b", then "a". at > 0
        // stops before a leading slash.
        for (size_t at = path.rfind('/'); at != std::string::npos && at > 0; at = path.rfind('/', at - 1)) {
            const std::string folder = path.substr(0, at);
            struct stat st;
            if (!kept_folders.count(folder) && ::stat((dest + folder).c_str(), &st) == 0)
                out.push_back("folder not pruned: " + folder);
        }
    }
    // Sorting and dropping duplicates keeps a folder reported by several removed files only once,
    // and gives a stable order to compare.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Each segment between slashes is encoded on its own and the slashes are kept, so "/dl/x y/z"
// keeps its four parts and only the segment text changes.
std::string request_path(const std::string& path) {
    std::string out;
    for (size_t from = 0;;) {
        const size_t slash = path.find('/', from);
        out += UTL_url_encode(path.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
        if (slash == std::string::npos) return out;
        out += '/';
        from = slash + 1;
    }
}

// Maps each file under dl/<folder>/ to its size, keyed by the encoded path the program requests.
// The sum covers GETs from index `from` onward, skipping directory.txt.zip. A repeated request
// counts every time. A GET with no file behind it records a test failure and adds nothing.
uint64_t sent_bytes(const served_product& site, const std::string& folder, size_t from) {
    const std::string base = site.root / "dl/" + folder + "/";
    std::map<std::string, uint64_t> sizes;  // by the path the program asks for
    for (const auto& e : std::filesystem::recursive_directory_iterator(base))
        if (e.is_regular_file())
            sizes[request_path("/dl/" + folder + "/" + e.path().string().substr(base.size()))] = e.file_size();
    uint64_t bytes = 0;
    const std::vector<kt::http_request_record> requests = site.server->requests();
    for (size_t i = from; i < requests.size(); ++i) {
        const std::string& path = requests[i].path;
        if (requests[i].method != "GET" || path.rfind("/dl/" + folder + "/", 0) != 0 ||
            path.ends_with("/directory.txt.zip"))
            continue;
        const auto it = sizes.find(path);
        if (it == sizes.end()) {
            ADD_FAILURE() << "not served: " << path;
            continue;
        }
        bytes += it->second;
    }
    return bytes;
}

// Keeps lines that start with "E/" or whose text after the first space starts with "E/": "12:00
// E/net: x" is kept. Each kept line ends in a newline.
std::string error_lines(const std::string& log) {
    std::string out;
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(at, end - at);
        const size_t space = line.find(' ');
        if (line.rfind("E/", 0) == 0 || (space != std::string::npos && line.compare(space + 1, 2, "E/") == 0))
            out += line + "\n";
        at = end + 1;
    }
    return out;
}

// One regex requires all eleven lines, in this order and with nothing between them, starting at
// the beginning of the text or just after a newline. The result is the eleven values in order, or
// empty when the block is not complete.
std::vector<std::string> statistics_values(const std::string& out) {
    static const char* const names[] = {"Files",        "Chunks",  "Total kbytes", "DL Time", "DL Rate", "DL deviation",
                                        "Retries",      "Source",  "Product",      "Complete", "Fatal Errors"};
    std::smatch m;
    std::vector<std::string> values;
    // The lines stand together, one after the other, each a whole line.
    std::string block_pattern = "(?:^|\n)Files: ([^\n]*)\n";
    for (size_t i = 1; i < std::size(names); ++i) block_pattern += std::string(names[i]) + ": ([^\n]*)\n";
    if (!std::regex_search(out, m, std::regex(block_pattern))) return values;
    for (size_t i = 1; i < m.size(); ++i) values.push_back(m[i]);
    return values;
}

// The background is the most common colour in the whole image; on a tie, the lowest colour value
// wins because the map is ordered. A pixel differs from it when the summed channel difference
// exceeds 12. Each row takes its longest differing run inside [x0,x1). Adjacent rows whose runs
// reach min_run merge into one box spanning all their runs. For example, rows 10–19 with 100-pixel
// runs starting at x=50 give box{50,10,100,10}.
std::vector<box> find_wide_bands(const std::vector<unsigned char>& rgb, int w, int h, int x0, int x1, int min_run) {
    std::vector<box> out;
    if (w <= 0 || h <= 0 || rgb.size() < static_cast<size_t>(w) * static_cast<size_t>(h) * 3) return out;
    x0 = std::max(0, x0);
    x1 = std::min(w, x1);
    auto at = [&](int x, int y) { return &rgb[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3]; };
    std::map<uint32_t, size_t> counts;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = at(x, y);
            ++counts[(uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]];
        }
    uint32_t face = 0;
    size_t most = 0;
    for (const auto& [colour, n] : counts)
        if (n > most) most = n, face = colour;
    const int fr = int(face >> 16), fg = int((face >> 8) & 255), fb = int(face & 255);
    auto unlike = [&](int x, int y) {
        const unsigned char* p = at(x, y);
        return std::abs(p[0] - fr) + std::abs(p[1] - fg) + std::abs(p[2] - fb) > 12;
    };
    bool open = false;
    box b;
    // Running to y == h adds an empty row, which closes a band that touches the bottom edge.
    for (int y = 0; y <= h; ++y) {
        int best_start = 0, best_len = 0;
        for (int x = x0; y < h && x < x1;) {
            if (!unlike(x, y)) {
                ++x;
                continue;
            }
            int start = x;
            while (x < x1 && unlike(x, y)) ++x;
            if (x - start > best_len) best_start = start, best_len = x - start;
        }
        if (best_len >= min_run) {
            if (!open) {
                b = box{best_start, y, best_len, 1};
                open = true;
            } else {
                const int right = std::max(b.x + b.w, best_start + best_len);
                b.x = std::min(b.x, best_start);
                b.w = right - b.x;
                b.h = y - b.y + 1;
            }
        } else if (open) {
            out.push_back(b);
            open = false;
        }
    }
    return out;
}

// Waits for the console's log line, then reads its port; 0 when the line never appears or the
// regex does not match.
int console_port(const installer_run& run) {
    if (!run.wait_log("Telnet console listening on 127.0.0.1:")) return 0;
    std::smatch m;
    const std::string log = run.log();
    return std::regex_search(log, m, std::regex("Telnet console listening on 127\\.0\\.0\\.1:(\\d+)\n"))
               ? std::stoi(m[1])
               : 0;
}

bool parse_ppm(const std::string& bytes, std::vector<unsigned char>& rgb, int& w, int& h) {
    // "P6\n<w> <h>\n255\n" then the pixels.
    int maxval = 0, consumed = 0;
    // Whitespace in the format matches any whitespace, and %n records where maxval ends. The +1
    // skips the single byte before the pixels. Only maxval 255, one byte per sample, is accepted.
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &consumed) != 3 || maxval != 255) return false;
    const size_t start = static_cast<size_t>(consumed) + 1;
    const size_t size = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
    // A 2x1 image needs 6 pixel bytes after the header; shorter input fails and leaves rgb
    // unchanged.
    if (bytes.size() < start + size) return false;
    rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
               bytes.begin() + static_cast<std::ptrdiff_t>(start + size));
    return true;
}

// Only fills the options; SetUp builds the served product from them.
product_test::product_test(uint64_t seed, int files, uint64_t size_bytes) {
    options.seed = seed;
    options.files = files;
    options.size_bytes = size_bytes;
}

void product_test::SetUp() {
    // Skips before anything starts. The display is created before the home, because the home takes
    // its name. dest ends in '/' so that installation_differences can append relative file paths.
    if (const std::string why = missing_requirement(); !why.empty()) GTEST_SKIP() << why;
    display = std::make_unique<x_display>();
    site = std::make_unique<served_product>(options);
    home = std::make_unique<user_home>(display->name());
    dest = *home / "Kestrion 11/";
}

}  // namespace e2e
