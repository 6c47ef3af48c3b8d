#pragma once
// The command-line option store and the registries of named tunables and named
// functions, both filled before start-up by the initializers of global objects.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct cmd_line_options {
    std::map<std::string, std::string, std::less<>> options;  // name as written, with its dashes
};

// The one store of the process.
cmd_line_options& cmd_line_store();

// Fills the store from the command-line text, then runs the print-and-exit options.
void cmd_line_parse(cmd_line_options& store, const char* text);
// Only the parsing, without the print-and-exit step.
void cmd_line_parse_items(cmd_line_options& store, const char* text);

bool cmd_line_has_option(const cmd_line_options& store, std::string_view name);
std::string cmd_line_option_value(const cmd_line_options& store, std::string_view name);
inline bool cmd_line_has_option(std::string_view name) { return cmd_line_has_option(cmd_line_store(), name); }
inline std::string cmd_line_option_value(std::string_view name) { return cmd_line_option_value(cmd_line_store(), name); }

bool cmd_line_is_crash_report();
bool cmd_line_is_automated(const cmd_line_options& store);
bool cmd_line_skip_interaction(const cmd_line_options& store, int kind);
inline bool cmd_line_is_automated() { return cmd_line_is_automated(cmd_line_store()); }
inline bool cmd_line_skip_interaction(int kind) { return cmd_line_skip_interaction(cmd_line_store(), kind); }

// What the print-and-exit options would print; false when none applies.
bool cmd_line_info_text(const cmd_line_options& store, std::string& out);
// Prints that text and ends the process with exit code 0 when an option applies.
void handle_info_options(const cmd_line_options& store);
const char* cmd_line_usage_text();

// The process's argument vector as this program reads it: items that begin with
// "-" are options, turned into the option text that cmd_line_parse reads; the
// other items, joined by single blanks, are the installation-folder text. A value
// with blanks or double quotes is written as a quoted value in which a backslash
// escapes a quote or a backslash, which the parser undoes: every item comes back
// as one option with its value byte for byte.
void cmd_line_split_argv(int argc, const char* const* argv, std::string* option_text, std::string* folder_text);

// The command table lives above this library; it lists its (path, description)
// pairs for "--cmnds" through this hook, installed before start-up.
using cmd_line_command_lister = std::vector<std::pair<std::string, std::string>> (*)();
void cmd_line_set_command_lister(cmd_line_command_lister lister);

class tunable_var {
public:
    tunable_var(const char* name, int* target, int list);
    tunable_var(const char* name, float* target, int list);
    tunable_var(const char* name, int list, float default_value);

    float value() const;  // the current value, whatever the target's type
    void set_value(float v);  // writes the target (an int target takes the truncated value)
    const char* name() const { return m_name; }
    const tunable_var* next() const { return m_next; }

    static const tunable_var* list_head(int list);

private:
    void push();
    float m_own = 0.0f;
    int m_list = 0;
    tunable_var* m_next = nullptr;
    uintptr_t m_target = 0;  // low bit set: an int variable; clear: a float
    const char* m_name = nullptr;
};
void tunable_var_close_registry();

class static_cmnd {
public:
    static_cmnd(const char* name, void (*function)());
    const char* name() const { return m_name; }
    uint64_t serial() const { return m_serial; }
    const static_cmnd* next() const { return m_next; }
    void (*function() const)() { return m_function; }
    static const static_cmnd* list_head();

private:
    static_cmnd* m_next = nullptr;
    void (*m_function)() = nullptr;
    const char* m_name = nullptr;
    uint64_t m_serial = 0;
};
void static_cmnd_close_registry();
