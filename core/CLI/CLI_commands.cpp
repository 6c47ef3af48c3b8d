/*
 * Registers the harness's command patterns in three groups (base, UI and test) and implements the
 * commands behind them. Plain callbacks print straight to the pipe they are given. The command
 * classes are driven through step and is_done with elapsed time. Screenshot commands share qtim's
 * single request flag and name, so only one request is pending at a time. Text-box and button
 * dumps walk the root controller's widget tree.
 */
#include "core/CLI/CLI_commands.h"
#include "core/CLI/interaction_recorder.h"

#include "core/CLI/CLI_scripts.h"
#include "core/CLI/CLI_ui_commands.h"

#include <cstdlib>

#include "core/GUI/gui_button.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "app/Installer-f/ins_pick_install.h"
#include "core/files/FILE_path_parts.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/cmnd.h"
#include "core/ui/qtim.h"

namespace {

// Registered for lines that only need to parse: the monitor lines, whose text the execution
// context reacts to, and the "#" comment patterns.
void do_nothing(CLI_output_pipe*, const CLI_words&) {}

// Seconds as the waits keep them: single precision, widened back.
double seconds_word(const std::string& word) { return static_cast<double>(static_cast<float>(std::strtod(word.c_str(), nullptr))); }

// Visits every widget in the tree, parent before children, whether shown or not; the callers
// filter with is_visible themselves.
template <class F>
void walk_visible(gui_widget* w, F&& visit) {
    if (!w) return;
    visit(w);
    for (gui_widget* child : w->m_children) walk_visible(child, visit);
}

// Null when there is no root controller, in which case walk_visible visits nothing and the dumps
// print nothing.
gui_widget* root_widget() {
    gui_widget_controller* c = gui_get_root_controller();
    return c ? c->m_root_widget : nullptr;
}

// Only the returned flag matters; the rectangle is thrown away.
bool is_visible(const gui_widget* w) {
    gui_rect r;
    return w->get_visible_rect(r);
}

}  // namespace

// --- Tables -----------------------------------------------------------------------------

void CLI_register_base_commands() {
    CLI_register_callback("echo <string>", CLI_echo, "");
    CLI_register_command("wait <float>", new CLI_simple_factory<cli_wait>, "");
    // The execution context reacts to these lines' text; the commands do nothing.
    CLI_register_callback("monitor fps", do_nothing, "");
    // Both the bare form and the one-argument form are registered so that either line parses.
    CLI_register_callback("monitor fps <string>", do_nothing, "");
    CLI_register_callback("end monitor", do_nothing, "");
}

void CLI_register_ui_commands() {
    CLI_register_ui_wait_rows();
    CLI_register_expect_commands();
    CLI_register_ui_command_rows();
    CLI_register_callback("dump text_boxes", CLI_dump_text_boxes,
                          "Prints the IDs of all text boxes currently in the widget hierarchy");
    CLI_register_callback(
        "dump buttons", CLI_dump_buttons,
        "Prints the button text and help text (where applicable) of all buttons currently in the widget hierarchy");
}

void CLI_register_test_commands() {
    CLI_register_command("command <string> <float>", new CLI_simple_factory<cli_execute_command>,
                         "Execute the specified command for the specified duration, in seconds");
    CLI_register_command("command <string>", new CLI_simple_factory<cli_execute_command>,
                         "Execute the specified command instantly");
    CLI_register_command("screenshot", new CLI_simple_factory<cli_take_screenshot>, "");
    CLI_register_command("screenshot <string>", new CLI_simple_factory<cli_take_screenshot>,
                         "Take a screenshot and save it with the filename specified (no file extension needed)");
    CLI_register_test_block_commands();
    CLI_register_command("replay <string>", new CLI_simple_factory<cli_replay_interactions>,
                         "Run the recorded interactions (.ixn) file");
    CLI_register_callback("quit", CLI_quit, "Exit the app");
    CLI_register_script_command();
    CLI_register_callback("set_output_file <string>", CLI_set_output_file, "");
    CLI_register_callback("help", CLI_help, "Prints a list of all registered commands");
    CLI_register_callback("help <string>", CLI_help, "Prints a list of all registed commands matching <string>");
    std::string comment = "#";
    // Each pass adds one word slot before registering, so the patterns run from "# <string>" (k =
    // 1) to fifteen slots. A bare "#" or a comment of more than fifteen words matches none of
    // them.
    for (int k = 1; k <= 15; ++k) {
        comment += " <string>";
        CLI_register_callback(comment, do_nothing, "");
    }
}

// --- Callbacks ----------------------------------------------------------------------------

void CLI_echo(CLI_output_pipe* pipe, const CLI_words& words) {
    pipe->printf("%s\n", words.size() > 1 ? words[1].c_str() : "");
}

void CLI_quit(CLI_output_pipe*, const CLI_words&) { MACIBM_quit(); }

// No pipe of the harness writes to a file.
void CLI_set_output_file(CLI_output_pipe* pipe, const CLI_words&) {
    pipe->printf("ERROR: Tried to set an output file, but this session doesn't support file output.\n");
}

void CLI_help(CLI_output_pipe* pipe, const CLI_words& words) {
    // A missing or empty second word lists everything.
    const bool filtered = words.size() >= 2 && !words[1].empty();
    for (const auto& [pattern, help] : CLI_list_commands()) {
        std::string line;
        for (const std::string& w : pattern) line += w + " ";
        // Drops the "#" comment patterns from the listing.
        if (line.find('#') != std::string::npos) continue;
        // Substring match against the joined pattern, which ends in a space; for example "wait"
        // matches "wait <float> ".
        if (filtered && line.find(words[1]) == std::string::npos) continue;
        if (!help.empty()) pipe->printf("%s- %s\n", line.c_str(), help.c_str());
        else pipe->printf("%s\n", line.c_str());
    }
}

void CLI_dump_buttons(CLI_output_pipe* pipe, const CLI_words&) {
    walk_visible(root_widget(), [pipe](gui_widget* w) {
        auto* button = dynamic_cast<gui_basic_button*>(w);
        if (!button || !is_visible(w)) return;
        std::string text;
        button->get_text(text);
        // Buttons with no text are listed by their image name.
        if (text.empty()) text = button->image_name();
        if (!w->m_help_text.empty()) pipe->printf("%s: %s\n", text.c_str(), w->m_help_text.c_str());
        else pipe->printf("%s\n", text.c_str());
    });
}

void CLI_find_text_boxes(std::vector<gui_edit_text*>& out) {
    out.clear();
    walk_visible(root_widget(), [&out](gui_widget* w) {
        if (auto* field = dynamic_cast<gui_edit_text*>(w); field && is_visible(w)) out.push_back(field);
    });
}

void CLI_dump_text_boxes(CLI_output_pipe* pipe, const CLI_words&) {
    std::vector<gui_edit_text*> fields;
    CLI_find_text_boxes(fields);
    int skipped = 0;
    for (gui_edit_text* f : fields) {
        // Fields without a debug label are counted, not printed.
        if (!f->get_debug_label().empty()) pipe->printf("%s\n", f->get_debug_label().c_str());
        else ++skipped;
    }
    if (skipped != 0) pipe->printf("Skipped %d text boxes due to missing debug labels\n", skipped);
}

// --- Command classes --------------------------------------------------------------------------

cli_wait::cli_wait(CLI_output_pipe* pipe, const CLI_words& words)
    : CLI_command(pipe, words), m_seconds(words.size() > 1 ? seconds_word(words[1]) : 0.0) {}

// With no argument m_seconds is 0, so the wait ends at its first poll.
bool cli_wait::is_done() { return elapsed() >= m_seconds; }

cli_await_predicate::cli_await_predicate(CLI_output_pipe* pipe, const CLI_words& words,
                                         std::function<bool()> predicate, double timeout,
                                         const std::string& expected, const std::string& found)
    : CLI_command(pipe, words), m_predicate(std::move(predicate)), m_timeout(timeout), m_expected(expected),
      m_found(found) {}

bool cli_await_predicate::is_done() {
    // A timeout of -1 waits forever. On a timeout the failure is reported only when both expected
    // and found texts were given, and the command still counts as done so the script moves on.
    if (m_timeout != -1 && elapsed() > m_timeout) {
        if (!m_expected.empty() && !m_found.empty()) {
            m_pipe->printf("%s\n", m_name.c_str());
            CLI_report_expectation(m_pipe, m_expected, m_found, false, m_timeout);
        }
        return true;
    }
    return m_predicate && m_predicate();
}

cli_execute_command::cli_execute_command(CLI_output_pipe* pipe, const CLI_words& words)
    : CLI_command(pipe, words),
      m_command(words.size() > 1 ? get_cmnd_table().find(words[1]) : 0),
      m_duration(words.size() > 2 ? seconds_word(words[2]) : 0.0) {}

void cli_execute_command::step() {
    // The first step, before a start time exists or while no time has passed, begins the command;
    // every later step continues it.
    if (m_start_time >= 0 && elapsed() != 0) cmnd_continue(m_command);
    else cmnd_begin(m_command);
}

bool cli_execute_command::is_done() {
    // The command is ended exactly once, when its duration is reached. With no duration given that
    // happens at the first poll, after the step that began it.
    if (elapsed() < m_duration) return false;
    cmnd_end(m_command);
    return true;
}

cli_take_screenshot::cli_take_screenshot(CLI_output_pipe* pipe, const CLI_words& words)
    : CLI_command(pipe, words), m_name(words.size() > 1 ? words[1] : std::string("cli_screenshot")) {}

cli_take_screenshot::cli_take_screenshot(CLI_output_pipe* pipe, const std::string& name)
    : cli_take_screenshot(pipe, CLI_words{"screenshot", name}) {}

void cli_take_screenshot::step() {
    // After one request or refusal, further steps do nothing.
    if (m_requested || m_refused) return;
    // Only relative paths inside the working folder are accepted; any other name refuses the
    // command at once, and is_done then reports it finished.
    if (!UTL_is_safe_relative_path(m_name, false)) {
        m_refused = true;
        m_pipe->printf("Screenshot refused: '%s' is not a relative path inside the working folder.\n", m_name.c_str());
        return;
    }
    qtim_class& q = qtim();
    // Another request is still pending, so this one retries on the next step instead of
    // overwriting that name.
    if (q.m_screenshot_requested) return;
    q.m_screenshot_requested = 1;
    q.m_screenshot_name = m_name;
    m_requested = true;
}

// Done once refused, or once this command's request has been taken and qtim has cleared the flag.
bool cli_take_screenshot::is_done() { return m_refused || (m_requested && !qtim().m_screenshot_requested); }

void CLI_set_installer_destination(CLI_output_pipe* pipe, const CLI_words& words) {
    // An empty string means success. A non-empty one is printed as given, with no newline added.
    const std::string error = ins_set_installer_destination(words.size() > 1 ? words[1] : std::string());
    if (!error.empty()) pipe->printf("%s", error.c_str());
}

void CLI_register_installer_destination() {
    CLI_register_callback("set_installer_destination <string>", CLI_set_installer_destination, "");
}
