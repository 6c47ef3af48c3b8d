#pragma once
// End-to-end runs of the real installer: a display of its own (a private Xvfb when
// there is one), a generated product served on 127.0.0.1, installations written by
// engine-driver, the program started without a shell and keyed with xdotool, its log
// watched for the lines it writes, screenshots kept under <build>/e2e_shots.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "http_test_server.h"
#include "private_display.h"
#include "product_gen.h"
#include "test_util.h"

namespace e2e {

// The tests' scripts, recordings and products, in the source tree.
inline const std::string data_folder = std::string(KESTRION_SOURCE_DIR) + "/tests/e2e/data/";

// The full path of a program found on PATH, or "".
std::string find_program(const std::string& name);

// Text helpers the runs share: lines joined with a line end after each, every
// occurrence of `from` replaced, and how often `what` occurs.
std::string joined(const std::vector<std::string>& lines);
std::string replaced(std::string text, const std::string& from, const std::string& to);
int count_of(const std::string& text, const std::string& what);
// The request log of http-test-server ("--log"): the request line, the headers, an
// empty line, the body (as long as its Content-Length says) and a line end, for
// each request.
struct logged_request {
    std::string request_line;
    std::string body;
};
std::vector<logged_request> parse_request_log(const std::string& text);
// The decoded value of a form-encoded request body's field, or "<absent>".
std::string hit_field(const std::string& body, const std::string& key);
// What kind of usage hit a body is: "start", "ended <cd11> <cd13>" or "other: <body>".
std::string hit_kind(const std::string& body);

// build/http-test-server standing as the analytics host as in the sample run (an
// empty folder served, the posts answered by the server itself), writing its request
// log; each fault is one of its "--fault=" values. With a collect_answer, the folder
// serves it as "collect" (a fault that holds an answer back needs one).
class analytics_host {
public:
    explicit analytics_host(const std::vector<std::string>& faults = {}, const std::string& collect_answer = "");
    ~analytics_host();
    analytics_host(const analytics_host&) = delete;
    analytics_host& operator=(const analytics_host&) = delete;
    int port() const { return m_port; }
    std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string log_path() const { return m_dir / "requests.txt"; }
    // The usage hits (POST /collect) in the order they came.
    std::vector<logged_request> collect_hits() const;
    std::vector<std::string> kinds() const;

private:
    kt::temp_dir m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};

// Why end-to-end runs cannot happen here ("" when they can): no DISPLAY, no xdotool,
// or no ImageMagick to take pictures of the window.
std::string missing_requirement();

// An X display for one test: a private Xvfb when the program is installed (so that
// no other test's window takes the pointer or shows in a screenshot), else DISPLAY.
using x_display = kt::private_display;

class installer_run;
// Expects a "--ui_script" run to have ended with 0 and every check of its script passed.
void expect_script_passed(installer_run& run);
// Copies the first picture in `folder` whose name starts with `name` to the
// end-to-end pictures as prefix + name + ".png"; false when there is none.
bool keep_picture(const std::string& folder, const std::string& name, const std::string& prefix = "");

// A generated product served by a test server on 127.0.0.1.
struct served_product {
    explicit served_product(kt::gen_options opt);
    kt::temp_dir root;
    std::unique_ptr<kt::http_test_server> server;
    kt::gen_product product;
    std::string lookup_host() const;  // "127.0.0.1:PORT"
};

// A user account for one run: HOME with its data folder, a bin folder first on PATH
// holding a recording "xdg-open", and the environment the installer gets (a known
// language so that no chooser appears, the display, no proxy).
class user_home {
public:
    explicit user_home(const std::string& display);
    const std::string& path() const { return m_dir.path(); }
    std::string operator/(const std::string& rel) const { return m_dir / rel; }
    std::vector<std::string> environment() const;
    // What the recording xdg-open was given, one call a line ("" when never called).
    std::string opened_urls() const;
    // Puts a folder picker ("zenity") first on PATH: each call takes the first of the
    // answers left (an empty line cancels) and records its arguments, one call a line.
    void zenity_answers(const std::vector<std::string>& answers) const;
    std::string zenity_calls() const;
    // The one optical drive the program is told of (KESTRION_OPTICAL_ROOTS): nothing is
    // there until a test renames a disc folder onto this path.
    std::string optical_drive() const;

private:
    kt::temp_dir m_dir;
    std::string m_display;
};

// engine-driver with its arguments, run as that user; its output and exit code.
kt::run_result run_engine_driver(const user_home& home, const std::vector<std::string>& args);

// The program's window and what is done to it.
class installer_run {
public:
    // Starts the installer as the user with the arguments (the log path is added), in
    // the working folder when one is given, else in the test's. A wrapper (a program
    // with its arguments, which ends by executing the rest of its command line) goes
    // in front: it keeps the pid, so the window and the exit code are the program's.
    installer_run(const user_home& home, const std::string& display, const std::vector<std::string>& args,
                  const std::string& working_folder = "", const std::vector<std::string>& wrapper = {});
    ~installer_run();  // kills the program if it still runs
    installer_run(const installer_run&) = delete;
    installer_run& operator=(const installer_run&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }  // the program's process
    std::string log() const;
    std::string out() const;  // standard output so far
    std::string err() const;
    // Waits until the log holds the text `count` times; false when the bound runs out
    // or the program ended first. No timing is asserted: the bound only ends a hang.
    bool wait_log(const std::string& text, int count = 1, double seconds = 120) const;
    // How often the log holds the text.
    int log_count(const std::string& text) const;
    // Waits for the program's main window; false when none appears.
    bool wait_window(double seconds = 60);
    unsigned long window() const { return m_window; }
    bool running() const;

    // Keys by xdotool name ("Return", "Escape", "alt+F4") to the window.
    bool key(const std::string& keys);
    // A left click at window-relative pixel coordinates.
    bool click(int x, int y);
    // The window manager's close request (WM_DELETE_WINDOW), as the title bar's close box sends it.
    bool request_close();
    // Destroys the window from another X client (xdotool windowclose), under the program.
    bool destroy_window();
    // The window's size in pixels.
    bool window_size(int& w, int& h) const;
    // The window's pixels as rows of RGB bytes (width*3 a row); false when they cannot be taken.
    bool grab(std::vector<unsigned char>& rgb, int& w, int& h) const;
    // Saves the screen as <build>/e2e_shots/<name>.png, once the window has drawn.
    void screenshot(const std::string& name) const;

    // Waits for the program to end; its exit code, -1 when killed by a signal, -2 when
    // still running at the bound (it is then killed).
    int wait_exit(double seconds = 60);
    // Sends the program a signal (SIGTERM as a session's end sends it).
    bool signal(int sig) const;
    // The most memory the program has been seen to hold, in KiB: looked at now while it
    // runs, and at each look of wait_exit until it ended; 0 when unknown.
    long peak_memory_kib() const;

private:
    std::vector<std::string> tool_env() const;
    std::string m_display, m_log, m_out, m_err;
    pid_t m_pid = -1;
    int m_status = 0;
    mutable long m_peak_kib = 0;
    void note_peak_memory() const;
    bool m_reaped = false;
    unsigned long m_window = 0;
};

// What differs between the installation in dest and the release within the scope,
// one line each: a wanted file missing or with other bytes, a file the release no
// longer holds still present (only files the update had to remove are looked at),
// a folder left empty by those removals still there. Empty when it matches.
std::vector<std::string> installation_differences(const kt::gen_release& r, const kt::gen_scope& s,
                                                  const std::string& dest, const std::vector<std::string>& removed);

// A path as the program requests it: every byte outside the letters, digits, "-",
// ".", "_", "~" and "/" percent-encoded.
std::string request_path(const std::string& path);
// The bytes of the release folder's files that the site's server sent from its
// request `from` on: the directory left out, each answer the whole served file.
uint64_t sent_bytes(const served_product& site, const std::string& folder, size_t from);

// The log's error lines (level "E/" after the time), one a line.
std::string error_lines(const std::string& log);

// The values of the run statistics' eleven lines in standard output, in their order
// ("Files" ... "Fatal Errors"); empty when the block is not there whole and in order.
std::vector<std::string> statistics_values(const std::string& out);

// A rectangle in window pixels.
struct box {
    int x = 0, y = 0, w = 0, h = 0;
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
};

// Horizontal bands of a window picture (rows of RGB bytes, w by h) standing out from
// its commonest colour, the page's face: each row's longest run of pixels unlike the
// face within columns [x0, x1) that is at least min_run long; consecutive such rows
// form one band, whose box spans the union of their runs. From the top, in order. A
// button's face is such a band; a line of text, broken by the spaces between letters
// and words, is not.
std::vector<box> find_wide_bands(const std::vector<unsigned char>& rgb, int w, int h, int x0, int x1, int min_run);

// The harness console's port from the log of a run started with --telnet_port=0;
// 0 when the console never says it listens.
int console_port(const installer_run& run);

// Reads a binary PPM (maxval 255) into rows of RGB bytes; false on anything else.
bool parse_ppm(const std::string& bytes, std::vector<unsigned char>& rgb, int& w, int& h);

// A test on a private display with a generated product served on 127.0.0.1, a home
// on that display and the folder the program installs to in it; skipped where
// end-to-end runs cannot happen.
class product_test : public ::testing::Test {
protected:
    product_test(uint64_t seed, int files, uint64_t size_bytes);
    void SetUp() override;

    kt::gen_options options;
    std::unique_ptr<x_display> display;
    std::unique_ptr<served_product> site;
    std::unique_ptr<user_home> home;
    std::string dest;
};

}  // namespace e2e
