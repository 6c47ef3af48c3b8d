#pragma once
// The command language the harness offers at start-up, and the base commands that
// are not about widgets: echo, waits, application commands, screenshots, quit,
// help, the widget dumps and comments.
#include <functional>
#include <string>
#include <vector>

#include "core/CLI/CLI_registry.h"

class gui_edit_text;

// The three tables, in the order "help" lists them.
void CLI_register_base_commands();
void CLI_register_ui_commands();
void CLI_register_test_commands();

void CLI_echo(CLI_output_pipe* pipe, const CLI_words& words);
void CLI_quit(CLI_output_pipe* pipe, const CLI_words& words);
void CLI_set_output_file(CLI_output_pipe* pipe, const CLI_words& words);
void CLI_help(CLI_output_pipe* pipe, const CLI_words& words);
void CLI_dump_buttons(CLI_output_pipe* pipe, const CLI_words& words);
void CLI_dump_text_boxes(CLI_output_pipe* pipe, const CLI_words& words);
// "set_installer_destination <string>": the location of the install-location step
// entered last; registered when the first such step is built.
void CLI_set_installer_destination(CLI_output_pipe* pipe, const CLI_words& words);
void CLI_register_installer_destination();

// Every visible text field of the root controller's tree, parents before children.
void CLI_find_text_boxes(std::vector<gui_edit_text*>& out);

// The one report of a harness check (defined with the scripts): a failure prints
// its line, raises an alert, counts against the run and, on the script session,
// skips to the next test after a screenshot.
void CLI_report_expectation(CLI_output_pipe* pipe, const std::string& expected, const std::string& found,
                            bool succeeded, double seconds);

// "wait <float>": done once the frame clock has moved on by the given seconds.
class cli_wait : public CLI_command {
public:
    cli_wait(CLI_output_pipe* pipe, const CLI_words& words);
    bool is_done() override;
    double m_seconds = 0;
};

// Waits until the predicate holds or, with a time-out other than -1, until the
// time-out has passed (a failure).
class cli_await_predicate : public CLI_command {
public:
    cli_await_predicate(CLI_output_pipe* pipe, const CLI_words& words, std::function<bool()> predicate, double timeout,
                        const std::string& expected, const std::string& found);
    bool is_done() override;
    std::function<bool()> m_predicate;
    double m_timeout = -1;
    std::string m_expected, m_found;
};

// "command <string>" and "command <string> <float>": begins an application command,
// continues it every frame and ends it once the duration has passed.
class cli_execute_command : public CLI_command {
public:
    cli_execute_command(CLI_output_pipe* pipe, const CLI_words& words);
    void step() override;
    bool is_done() override;
    int m_command = 0;
    double m_duration = 0;
};

// "screenshot" and "screenshot <string>": asks the host's capture step for a picture
// and is done once it has been taken. A name that is not a plain relative path is
// refused with an error line and no picture.
class cli_take_screenshot : public CLI_command {
public:
    cli_take_screenshot(CLI_output_pipe* pipe, const CLI_words& words);
    cli_take_screenshot(CLI_output_pipe* pipe, const std::string& name);
    void step() override;
    bool is_done() override;
    std::string m_name;
    bool m_requested = false;
    bool m_refused = false;
};
