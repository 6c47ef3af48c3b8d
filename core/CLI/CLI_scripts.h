#pragma once
// Scripts of harness commands: loading a script file onto the one script session,
// the test structure (label, test, subtest, end), the expectations on the user
// interface and the report every check makes, with its alert, its screenshot and
// the skip to the next test. Main thread only.
#include <sys/types.h>

#include <string>

#include "core/CLI/CLI_registry.h"

class sim_banner_window_controller;

// The session every script is queued on; null until the first script is loaded.
CLI_session*& CLI_script_session();

// Test state; all empty at start-up.
std::string& CLI_test_name();
std::string& CLI_subtest_name();
std::string& CLI_current_label();

// Checks that failed in this run (expectations, timed waits, click searches).
int& CLI_failed_check_count();
// 1 once a check has failed, else 0: the process's exit code after a clean end.
int CLI_run_exit_code();
// Logs and prints how many checks failed, when any did.
void CLI_report_run_result();

// One loading of a script file: the file, and the loading whose "script" line asked
// for it (null for the scripts of "--ui_script" and of the console).
struct CLI_script_load {
    dev_t device = 0;
    ino_t inode = 0;
    CLI_script_origin loaded_by;
};

// "script <string>": the path must be a plain relative path (the script was named
// by a command, not by the user who started the program), opened without following
// a link. A script that is loading already (the one whose line this is, or one that
// loaded it), one without its header and one that is not a regular file are refused:
// the command's check fails and nothing is queued.
void CLI_load_script(CLI_output_pipe* pipe, const CLI_words& words, const CLI_script_origin& loaded_by = nullptr);
// Queues the file on the script session, whatever the path. An unreadable file, a
// refused one (as above) or a line that is no command ends the program.
void CLI_load_script_file(CLI_output_pipe* pipe, const std::string& path);
// The value of "--ui_script": paths joined by "&&", each loaded in order.
void CLI_queue_ui_scripts(const std::string& value);

void CLI_begin_test(CLI_output_pipe* pipe, const CLI_words& words);
void CLI_end_test(CLI_output_pipe* pipe, const CLI_words& words);
void CLI_expect_ui(CLI_output_pipe* pipe, const CLI_words& words);
void CLI_expect_popped_out(CLI_output_pipe* pipe, const CLI_words& words);
void CLI_expect_text(CLI_output_pipe* pipe, const CLI_words& words);
void CLI_echo_and_report(CLI_output_pipe* pipe, const CLI_words& words, const std::string& expected,
                         const std::string& found, bool succeeded, double seconds);

// Rows of the interface table (the expectations) and of the test table (label,
// test, subtest, end; and "script").
void CLI_register_expect_commands();
void CLI_register_test_block_commands();
void CLI_register_script_command();

// "script <string>": loads the script as the script line of the loading it came from.
class cli_load_script : public CLI_command {
public:
    cli_load_script(CLI_output_pipe* pipe, const CLI_words& words) : CLI_command(pipe, words), m_words(words) {}
    void step() override { CLI_load_script(m_pipe, m_words, m_origin); }
    bool is_done() override { return true; }
    CLI_words m_words;
};

// "label <string>" and "label <string> <float>": makes the text the current label;
// with seconds, shows it as a banner and keeps the session busy until they pass.
class cli_label : public CLI_command {
public:
    cli_label(CLI_output_pipe* pipe, const CLI_words& words);
    void step() override;
    bool is_done() override;

    std::string m_text;
    double m_end_time = 0;
    bool m_announced = false;
    sim_banner_window_controller* m_banner = nullptr;
};
