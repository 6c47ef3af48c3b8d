/*
 * Runs scripts of harness commands and reports their checks. A script file is opened and checked:
 * it must be a regular file, must not already be loading in the chain of scripts that asked for
 * it, must be within its size bound and must have a header. A label line naming its path is
 * dispatched first, then every line of the file onto the one script session. Test, subtest, end
 * and label set test state kept in function-local statics. Each expectation builds an expected and
 * a found text for CLI_report_expectation, which counts failures, prints, raises an alert, and
 * hands the script session a screenshot and the prefixes of lines to skip.
 */
#include "core/CLI/CLI_scripts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/CLI/CLI_commands.h"
#include "core/CLI/CLI_telnet.h"
#include "core/CLI/CLI_ui_commands.h"
#include "core/CLI/sim_banner.h"
#include "core/GUI/gui_button.h"
#include "core/GUI/gui_desktop.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/files/FILE_utils.h"
#include "core/files/FILE_bounds.h"
#include "core/files/xmap.h"
#include "core/files/FILE_path_parts.h"
#include "core/ui/ktim.h"
#include "core/utils/UTL_strings.h"
#include "core/utils/alert.h"
#include "core/utils/log.h"

namespace {

// Label end times and is_done both compare against this running time, so a label's seconds are
// measured on the frame clock.
double frame_clock() { return ktim().running_time.load(); }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

gui_floating_window_mgr* window_manager() { return &gui_floating_windows(); }

// The first controller of that name, or the floating window that holds it.
gui_widget_controller* named_window_controller(const std::string& name) {
    // Only the first controller of that name is used; another controller with the same name has no
    // effect on an expectation.
    const std::vector<gui_widget_controller*> found = CLI_find_controllers_by_name(name);
    return found.empty() ? nullptr : CLI_floating_ancestor(found.front());
}

const char* const script_rule = "+-------------------------------------------------------------------------------";

}  // namespace

// --- State ------------------------------------------------------------------------------

CLI_session*& CLI_script_session() {
    // Created by the first queue_script call, with that call's pipe; every later script queues on
    // this same session.
    static CLI_session* session = nullptr;
    return session;
}

std::string& CLI_test_name() {
    static std::string name;
    return name;
}

std::string& CLI_subtest_name() {
    static std::string name;
    return name;
}

std::string& CLI_current_label() {
    static std::string label;
    return label;
}

// Raised once by each failed CLI_report_expectation; a succeeded check leaves it unchanged.
int& CLI_failed_check_count() {
    static int count = 0;
    return count;
}

int CLI_run_exit_code() { return CLI_failed_check_count() > 0 ? 1 : 0; }

// Prints nothing when no check failed; otherwise it prints the count on standard output and logs
// the same count as an error.
void CLI_report_run_result() {
    const int n = CLI_failed_check_count();
    if (n == 0) return;
    std::printf("Test run failed: %d check(s) failed.\n", n);
    std::fflush(stdout);
    log_printf(log_error, "CLI", "Test run failed: %d check(s) failed.", n);
}

// --- Tables --------------------------------------------------------------------------------

void CLI_register_expect_commands() {
    // The pattern without a state word shares the callback, which treats any word count other than
    // four as "visible".
    CLI_register_callback("expect ui <string>", CLI_expect_ui, "");
    CLI_register_callback("expect ui <string> visible", CLI_expect_ui,
                          "Fails if there is no visible widget controller with the specified debug name");
    CLI_register_callback("expect ui <string> hidden", CLI_expect_ui,
                          "Succeeds if there is no visible widget controller in the hierarchy with the specified debug name");
    CLI_register_callback("expect ui <string> popped_out", CLI_expect_popped_out,
                          "Succeeds if there is a popout window that has a widget controller with the specified debug name");
    CLI_register_callback("expect text <string> visible", CLI_expect_text,
                          "Fails if the specified text is not found in the widget hierarchy");
    CLI_register_callback("expect text <string>", CLI_expect_text, "Shorthand for 'expect text visible'");
    CLI_register_callback("expect text <string> hidden", CLI_expect_text,
                          "Succeeds if the specified text is not found in the widget hierarchy");
}

void CLI_register_test_block_commands() {
    // Both patterns build a cli_label; only the three-word form with a number gives it a banner
    // time.
    CLI_register_command("label <string>", new CLI_simple_factory<cli_label>,
                         "Applies a label in the output to all future expect statements for the remainder of the "
                         "(sub)test or until the next label");
    CLI_register_command("label <string> <float>", new CLI_simple_factory<cli_label>,
                         "Applies a label in the output, and also shows a big text version of the label onscreen for "
                         "the number of seconds you specify");
    // One callback serves both: CLI_begin_test looks for "sub" in the first word to tell a subtest
    // from a test.
    CLI_register_callback("test <string>", CLI_begin_test, "Start a 'test' block");
    CLI_register_callback("subtest <string>", CLI_begin_test, "Start a subtest with a test");
    CLI_register_callback("end", CLI_end_test, "End a test or subtest");
}

void CLI_register_script_command() {
    CLI_register_command("script <string>", new CLI_simple_factory<cli_load_script>, "");
}

// --- Loading ---------------------------------------------------------------------------------

namespace {

// Queues the script open on fd, as a loading asked for by loaded_by. Answers false
// with the reason when the script is refused; nothing is queued then.
bool queue_script(CLI_output_pipe* pipe, const std::string& path, int fd, const CLI_script_origin& loaded_by,
                  std::string& refusal) {
    // The session exists from here on, even when this script is then refused.
    CLI_session*& session = CLI_script_session();
    if (!session) session = new CLI_session(pipe);
    // fstat works on the opened descriptor, so the checks below apply to the file actually opened
    // and not to whatever the path names later.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        refusal = "it is not a regular file";
        return false;
    }
    // Its lines would queue behind themselves for ever, all within one frame.
    for (const CLI_script_load* l = loaded_by.get(); l; l = l->loaded_by.get())
        if (l->device == st.st_dev && l->inode == st.st_ino) {
            refusal = "it is loading already: a script cannot load itself";
            return false;
        }
    // Every line is queued at once: a script is refused whole beyond its bound.
    xmap in;
    in.open_bounded(FILE_descriptor_path(fd), FILE_bound_script, path);
    if (in.over_bound) {
        // The refusal names how far the file's size goes beyond the script bound.
        refusal = "it " + FILE_bound_excess(static_cast<uint64_t>(st.st_size), FILE_bound_script);
        return false;
    }
    // An empty file maps to nothing yet is a readable script with no lines.
    if (!in.base && st.st_size != 0) {
        MACIBM_alert("ERROR: unable to read command line script.", path, "", "", alert_assertion, __FILE__, __LINE__);
        return true;
    }
    if (in.base) {
        // Without its header the check would take the first command for it.
        const char* first = in.cursor;
        // A three-byte marker at the very start is stepped over before the first letter is looked
        // at.
        if (in.size() >= 3 && std::memcmp(first, "\xEF\xBB\xBF", 3) == 0) first += 3;
        // A file that holds only the marker reaches the end here and is refused as having no
        // header.
        if (first >= in.end || (*first != 'A' && *first != 'I')) {
            refusal = "it has no header: its first line must begin with \"A\" or \"I\"";
            return false;
        }
    }
    static const int versions[] = {1000, 0};
    // A bad header is not refused: reading goes on wherever the check stopped.
    check_file(in, header_text, versions, "CLI_SCRIPT", nullptr);
    // The lines dispatched below all hold this one loading. While any of them waits or runs, the
    // chain walk above sees this file.
    const CLI_script_origin load = std::make_shared<const CLI_script_load>(CLI_script_load{st.st_dev, st.st_ino, loaded_by});
    // The label comes first, so checks that fail before the script's own labels name the script's
    // path.
    session->dispatch("label \"" + path + "\"", load);
    // Comment lines and empty lines are skipped. At the first line that matches no command, a
    // framed message and a fatal alert end the loading; lines queued before it stay queued, and
    // true is still returned.
    while (in.cursor && in.cursor < in.end) {
        if (in.skip_line_starting_with("#")) continue;
        std::string line;
        in.read_line_rest(&line);
        if (line.empty()) continue;
        if (session->dispatch(line, load)) continue;
        std::printf("\n\n\n%s\n", script_rule);
        std::printf("Couldn't parse the line:\n%s\n\n", line.c_str());
        std::printf("From the file %s\n", path.c_str());
        std::printf("Check your syntax & try again\n%s\n\n", script_rule);
        std::fflush(stdout);
        MACIBM_alert("Couldn't parse the line:", line, "From the file " + path, "Check your syntax & try again",
                     alert_fatal, __FILE__, __LINE__);
        return true;
    }
    return true;
}

// Closes the descriptor when it leaves scope, on every return path; a negative descriptor is left
// alone.
struct descriptor {
    int fd;
    ~descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// Runs the "script" command: checks the path, opens the file beneath the working folder and queues
// it through queue_script. A refused file is reported as a failed check of that command.
void CLI_load_script(CLI_output_pipe* pipe, const CLI_words& words, const CLI_script_origin& loaded_by) {
    const std::string path = words.size() > 1 ? words[1] : std::string();
    // This refusal only prints a message: no check is counted and no alert is raised.
    if (!UTL_is_safe_relative_path(path, false)) {
        pipe->printf("Script refused: '%s' is not a relative path inside the working folder.\n", path.c_str());
        return;
    }
    std::string refusal;
    // Opening without blocking means a pipe or device does not stall the frame; queue_script then
    // refuses it as not a regular file.
    const descriptor file{FILE_open_beneath(path, O_RDONLY | O_NONBLOCK, 0, false)};
    // These two errors come from opening without following a link, so they become a refusal
    // reported as a failed check.
    if (file.fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
        refusal = "it leads through a symbolic link";
    } else if (file.fd < 0) {
        // Any other open failure raises an alert and returns without counting a failed check.
        MACIBM_alert("ERROR: unable to read command line script.", path, "", "", alert_assertion, __FILE__, __LINE__);
        return;
    }
    if (refusal.empty() && queue_script(pipe, path, file.fd, loaded_by, refusal)) return;
    // The command is echoed first, then its failure is reported with the refusal as what was
    // found. That counts a failure and arms the screenshot and the skip.
    pipe->printf("%s\n", UTL_join(words, " ").c_str());
    CLI_report_expectation(pipe, "script " + quoted(path) + " loaded", refusal, false, 0);
}

void CLI_load_script_file(CLI_output_pipe* pipe, const std::string& path) {
    // The user's own path: a link the user made is followed. A pipe or a device is
    // opened without waiting for a writer, and then refused.
    const descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) {
        MACIBM_alert("ERROR: unable to read command line script.", path, "", "", alert_assertion, __FILE__, __LINE__);
        return;
    }
    std::string refusal;
    // A null loaded_by starts a new chain, so only the file itself is checked for loading twice.
    if (queue_script(pipe, path, file.fd, nullptr, refusal)) return;
    // Nothing of the run could follow: it ends here.
    std::printf("\n\n\n%s\n", script_rule);
    std::printf("Script refused: %s\n%s\n%s\n\n", path.c_str(), refusal.c_str(), script_rule);
    std::fflush(stdout);
    MACIBM_alert("Script refused:", path, refusal, "", alert_fatal, __FILE__, __LINE__);
}

// Each piece between "&&" is loaded in order and empty pieces are skipped. For example, "a&&b"
// queues a, then b on the same session.
void CLI_queue_ui_scripts(const std::string& value) {
    for (const std::string& piece : UTL_split_on(value, "&&")) {
        if (piece.empty()) continue;
        std::printf("\n\nQueueing script %s\n\n", piece.c_str());
        std::fflush(stdout);
        // Lives to the end of the process, like the session that prints to it.
        auto* pipe = new CLI_stdout_pipe;
        CLI_load_script_file(pipe, piece);
    }
}

// --- Tests and labels --------------------------------------------------------------------------

void CLI_begin_test(CLI_output_pipe*, const CLI_words& words) {
    const std::string name = words.size() > 1 ? words[1] : std::string();
    // Any first word containing "sub" sets the subtest name; any other first word sets the test
    // name. The label is cleared either way.
    if (!words.empty() && words[0].find("sub") != std::string::npos) CLI_subtest_name() = name;
    else CLI_test_name() = name;
    CLI_current_label().clear();
}

void CLI_end_test(CLI_output_pipe*, const CLI_words&) {
    // An end closes the innermost open block. After "test A", "subtest B", the first end clears B
    // and a second end clears A.
    if (!CLI_subtest_name().empty()) {
        CLI_subtest_name().clear();
    } else {
        CLI_test_name().clear();
        CLI_subtest_name().clear();
    }
    CLI_current_label().clear();
}

cli_label::cli_label(CLI_output_pipe* pipe, const CLI_words& words) : CLI_command(pipe, words) {
    m_text = words.size() > 1 ? words[1] : std::string();
    // Without a number, seconds stays at -1, so the end time is already past and is_done succeeds
    // at its first check.
    double seconds = -1;
    if (words.size() == 3 && UTL_is_number(words[2]))
        seconds = static_cast<double>(static_cast<float>(std::strtod(words[2].c_str(), nullptr)));
    m_end_time = frame_clock() + seconds;
}

void cli_label::step() {
    // step runs every frame until is_done, so the label is set and printed only once.
    if (!m_announced) {
        m_announced = true;
        CLI_current_label() = m_text;
        std::printf("LABEL: %s\n", m_text.c_str());
        std::fflush(stdout);
    }
    // A banner that something else closed before its time is opened again.
    gui_floating_window_mgr* mgr = window_manager();
    // A banner is shown only while time remains, a window manager exists, and there is no banner
    // or the manager no longer has it.
    if (m_end_time >= frame_clock() && mgr && !(m_banner && mgr->has_window(m_banner))) {
        m_banner = new sim_banner_window_controller;
        sim_banner_show(m_banner, CLI_current_label());
    }
}

bool cli_label::is_done() {
    // The command stays current until the frame clock passes the end time, which keeps later lines
    // waiting.
    if (frame_clock() <= m_end_time) return false;
    gui_floating_window_mgr* mgr = window_manager();
    if (m_banner && mgr && mgr->has_window(m_banner)) sim_banner_hide(m_banner);
    m_banner = nullptr;
    return true;
}

// --- Expectations --------------------------------------------------------------------------------

void CLI_echo_and_report(CLI_output_pipe* pipe, const CLI_words& words, const std::string& expected,
                         const std::string& found, bool succeeded, double seconds) {
    std::string line;
    // Rebuilds the command line by joining its words with single spaces.
    for (size_t i = 0; i < words.size(); ++i) line += (i ? " " : "") + words[i];
    pipe->printf("%s\n", line.c_str());
    CLI_report_expectation(pipe, expected, found, succeeded, seconds);
}

void CLI_expect_ui(CLI_output_pipe* pipe, const CLI_words& words) {
    const std::string name = words.size() > 2 ? words[2] : std::string();
    // A fourth word other than "visible" asks for hidden. A controller that is not found counts as
    // not visible, so "hidden" then succeeds.
    const std::string state = words.size() != 4 || words[3] == "visible" ? "visible" : "hidden";
    gui_widget_controller* c = named_window_controller(name);
    gui_floating_window_mgr* mgr = window_manager();
    const bool visible = c && mgr && mgr->is_window_visible(c);
    const std::string found =
        quoted(name) + " " + (c ? (visible ? "visible" : "hidden") : "not in WC hierarchy");
    CLI_echo_and_report(pipe, words, quoted(name) + " " + state, found, (state == "visible") == visible, 0);
}

void CLI_expect_popped_out(CLI_output_pipe* pipe, const CLI_words& words) {
    const std::string name = words.size() > 2 ? words[2] : std::string();
    gui_widget_controller* c = named_window_controller(name);
    gui_floating_window_mgr* mgr = window_manager();
    const bool visible = c && mgr && mgr->is_window_visible(c);
    // A window counts as popped out only when it is also visible.
    const bool popped = visible && mgr->is_window_popped_out(c);
    const std::string found = quoted(name) + (popped ? " popped out" : visible ? " visible, but not popped out" : " not visible");
    CLI_echo_and_report(pipe, words, quoted(name) + " popped out", found, popped, 0);
}

void CLI_expect_text(CLI_output_pipe* pipe, const CLI_words& words) {
    const std::string text = words.size() > 2 ? words[2] : std::string();
    const std::string state = words.size() < 4 ? std::string("visible") : words[3];
    const std::vector<gui_widget*> found_widgets = CLI_find_widgets_by_text(text);
    // Any state word other than "visible" is treated as hidden, which succeeds only when no widget
    // has the text.
    const bool succeeded = state == "visible" ? !found_widgets.empty() : found_widgets.empty();
    if (!succeeded) {
        // On failure, the number of matching widgets and their addresses go to standard output.
        std::printf("Found %zu matching widgets\n", found_widgets.size());
        for (gui_widget* w : found_widgets) std::printf("%p\n", static_cast<void*>(w));
        std::fflush(stdout);
    }
    const std::string found = quoted(text) + (found_widgets.empty() ? " not" : "") + " in widget hierarchy";
    CLI_echo_and_report(pipe, words, quoted(text) + " " + state, found, succeeded, 0);
}

void CLI_report_expectation(CLI_output_pipe* pipe, const std::string& expected, const std::string& found,
                            bool succeeded, double seconds) {
    // A success prints one line and changes no test state.
    if (succeeded) {
        pipe->printf("Test succeeded: found %s\n", found.c_str());
        return;
    }
    ++CLI_failed_check_count();
    const std::string& label = CLI_current_label();
    if (!label.empty()) {
        // A nonzero seconds value selects the timed wording, for example "after 2.5 seconds".
        if (seconds != 0)
            pipe->printf("Test failed: during \"%s\", expected %s, but found %s after %.1f seconds.\n", label.c_str(),
                         expected.c_str(), found.c_str(), seconds);
        else
            pipe->printf("Test failed: during \"%s\", expected %s, but found %s\n", label.c_str(), expected.c_str(),
                         found.c_str());
    } else if (seconds != 0) {
        pipe->printf("Test failed: expected %s, but found %s after %.1f seconds\n", expected.c_str(), found.c_str(),
                     seconds);
    } else {
        pipe->printf("Test failed: expected %s, but found %s\n", expected.c_str(), found.c_str());
    }
    pipe->flush();

    // Names the test and subtest for the alert, for example "In test: A > B"; it stays empty
    // outside a test.
    std::string in_test;
    if (!CLI_test_name().empty()) {
        in_test = "In test: " + CLI_test_name();
        if (!CLI_subtest_name().empty()) in_test += " > " + CLI_subtest_name();
    }
    MACIBM_alert(label.empty() ? std::string("Test failed!") : "Test failed during \"" + label + "\"!",
                 "Expected " + expected, "But found " + found, in_test, alert_normal, __FILE__, __LINE__);

    // A failure on any pipe arms the script session if one exists. A screenshot named after the
    // expected text becomes its front command, and these prefixes set the skip to the next test.
    CLI_session* session = CLI_script_session();
    if (!session) return;
    session->m_front_command = std::make_unique<cli_take_screenshot>(pipe, FILE_strip_bad_chars("Expected " + expected));
    session->m_skip_prefixes = {"test", "subtest", "end", "quit"};
}
