#pragma once
// The automation harness's frame: the switch, the registry of command patterns,
// line matching with completion, the contexts that run queued commands one frame
// at a time, and the walk over every live harness object. Main thread only.
#include <cstdarg>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CLI_command;
class CLI_line_editor_io;
// One loading of a script file (defined with the scripts); the lines it queued and
// the commands made from them hold it while they wait or run.
struct CLI_script_load;
using CLI_script_origin = std::shared_ptr<const CLI_script_load>;

// Where a session's commands print. A pipe that is destroyed hands every context
// still using it over to the fallback pipe, so nothing prints to a dead pipe.
class CLI_output_pipe {
public:
    virtual ~CLI_output_pipe();
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual void vprintf(const char* format, va_list args) = 0;
    // Redraws the line being edited: old text replaced by the new one.
    virtual void replace_text(const std::string& old_text, const std::string& new_text) = 0;
    virtual void bell() = 0;
    virtual void flush() = 0;
};

// The pipe that takes over from a destroyed one; standard output until replaced.
CLI_output_pipe* CLI_fallback_pipe();
void CLI_set_fallback_pipe(CLI_output_pipe* pipe);

// --- Typed slots --------------------------------------------------------------
class CLI_token_handler {
public:
    virtual ~CLI_token_handler() = default;
    virtual void complete(const std::string& pattern_word, const std::string& typed,
                          std::vector<std::string>& candidates) = 0;
    virtual bool validate(const std::string& pattern_word, const std::string& typed) = 0;
};

class CLI_simple_token_handler : public CLI_token_handler {
public:
    void complete(const std::string& pattern_word, const std::string& typed,
                  std::vector<std::string>& candidates) override;
};

class int_token_handler : public CLI_simple_token_handler {
public:
    bool validate(const std::string& pattern_word, const std::string& typed) override;
};
class float_token_handler : public CLI_simple_token_handler {
public:
    bool validate(const std::string& pattern_word, const std::string& typed) override;
};
class string_token_handler : public CLI_simple_token_handler {
public:
    bool validate(const std::string& pattern_word, const std::string& typed) override;
};

// --- Commands and factories ------------------------------------------------------
using CLI_words = std::vector<std::string>;
using CLI_callback = void (*)(CLI_output_pipe* pipe, const CLI_words& words);

class CLI_command {
public:
    CLI_command(CLI_output_pipe* pipe, const CLI_words& words);
    virtual ~CLI_command() = default;
    virtual void step() {}
    virtual bool is_done() = 0;

    // Frame-clock seconds since the command became current; 0 before that.
    double elapsed() const;

    std::string m_name;                 // the line's words joined by single spaces
    CLI_output_pipe* m_pipe = nullptr;  // not owned
    double m_start_time = -9000000000.0;
    CLI_script_origin m_origin;         // the script loading whose line made it, if any
};

class CLI_simple_command : public CLI_command {
public:
    CLI_simple_command(CLI_output_pipe* pipe, CLI_words words, CLI_callback function);
    void step() override;
    bool is_done() override { return true; }

    CLI_words m_words;
    CLI_callback m_function;
};

using CLI_command_list = std::vector<std::unique_ptr<CLI_command>>;

class CLI_command_factory {
public:
    virtual ~CLI_command_factory() = default;
    // The commands for one line, in running order; never empty.
    virtual CLI_command_list create(CLI_output_pipe* pipe, const CLI_words& words) = 0;
};

class CLI_simple_command_factory : public CLI_command_factory {
public:
    explicit CLI_simple_command_factory(CLI_callback function) : m_function(function) {}
    CLI_command_list create(CLI_output_pipe* pipe, const CLI_words& words) override;
    CLI_callback m_function;
};

template <class T>
class CLI_simple_factory : public CLI_command_factory {
public:
    CLI_command_list create(CLI_output_pipe* pipe, const CLI_words& words) override {
        CLI_command_list out;
        out.push_back(std::make_unique<T>(pipe, words));
        return out;
    }
};

// --- Objects stepped every frame ----------------------------------------------------
class CLI_object {
public:
    CLI_object();
    virtual ~CLI_object();
    CLI_object(const CLI_object&) = delete;
    CLI_object& operator=(const CLI_object&) = delete;
    virtual void per_frame() = 0;
};

struct CLI_pending_line {
    CLI_command_factory* factory = nullptr;  // not owned
    CLI_words words;
    CLI_output_pipe* pipe = nullptr;  // not owned
    CLI_script_origin origin;
};

class CLI_execution_context : public CLI_object {
public:
    void per_frame() override;
    void queue(CLI_command_factory* factory, CLI_output_pipe* pipe, const CLI_words& words,
               CLI_script_origin origin = nullptr);
    void expand_pending();
    // Writes the frame rate since the measurement started to <name>.fps.
    void end_fps_monitor();
    // Points every queued line and command that prints to `from` at `to`.
    virtual void retarget_pipe(CLI_output_pipe* from, CLI_output_pipe* to);

    bool m_monitoring = false;
    double m_monitor_start = 0;
    int m_monitor_frames = 0;
    std::string m_monitor_name;
    std::deque<std::unique_ptr<CLI_command>> m_ready;  // the first is the current command
    std::deque<CLI_pending_line> m_pending;
    CLI_command* m_current = nullptr;  // the command last announced
    std::vector<std::string> m_skip_prefixes;
    std::unique_ptr<CLI_command> m_front_command;
    bool m_stepping = false;  // the current command's step or test is running
};

class CLI_session : public CLI_execution_context {
public:
    explicit CLI_session(CLI_output_pipe* pipe);
    // Matches the line and queues it (true), or prints why it cannot (false). A script
    // loader gives the loading the line belongs to.
    bool dispatch(const std::string& line, CLI_script_origin origin = nullptr);
    void retarget_pipe(CLI_output_pipe* from, CLI_output_pipe* to) override;
    // The console's line editor (defined with the console).
    void handle_key(int key);
    void edit_key(unsigned char key, CLI_line_editor_io& io);

    CLI_output_pipe* m_pipe;  // not owned
    // Line-editing state of the console: the last history entry is the line being
    // typed; m_line is the entry shown and edited.
    std::list<std::string> m_history{std::string()};
    std::list<std::string>::iterator m_line = m_history.begin();
    size_t m_cursor = 0;
};

// Every context that prints to `from` prints to `to` from now on.
void CLI_retarget_pipe(CLI_output_pipe* from, CLI_output_pipe* to);

// --- Registry -------------------------------------------------------------------
struct CLI_command_entry {
    CLI_words words;
    std::string help;
    std::unique_ptr<CLI_command_factory> factory;
};

std::vector<CLI_command_entry>& CLI_command_registry();
std::map<std::string, CLI_token_handler*>& CLI_token_handler_map();
std::set<CLI_object*>& CLI_live_objects();

void CLI_register_command(const std::string& pattern, CLI_command_factory* factory, const std::string& help);
void CLI_register_callback(const std::string& pattern, CLI_callback function, const std::string& help);
void CLI_register_token_handler(const std::string& word, CLI_token_handler* handler);
void CLI_register_token_handlers();
std::vector<std::pair<CLI_words, std::string>> CLI_list_commands();

// Splits a command line into words (quotes group, backslash escapes outside
// quotes). ends_after_word: a word was produced and the line ended between words.
void CLI_tokenize(const std::string& line, CLI_words& words, bool* ends_after_word = nullptr);
bool CLI_token_matches(const std::string& pattern_word, const std::string& typed);
void CLI_token_completions(const std::string& pattern_word, const std::string& partial,
                           std::vector<std::string>& out);
// The factory of the one pattern the line matches fully, or null; completions of
// the line's last word (or of the next word) in any case.
CLI_command_factory* CLI_find_command(const std::string& line, std::vector<std::string>& completions);
void CLI_common_prefix(std::string& a, const std::string& b);

// --- Lifecycle (installed as the host's harness hooks) ------------------------------
bool CLI_allowed();
void CLI_init();
void CLI_per_frame();
void CLI_shutdown();
// Puts the four calls above into the host's hooks.
void CLI_install_host_hooks();
