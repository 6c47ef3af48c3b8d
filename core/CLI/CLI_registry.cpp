/*
 * Runs the harness's command machinery: output pipes, typed slots, pattern registration,
 * tokenizing and matching of typed lines, and the per-frame execution of queued commands. A
 * session's dispatch matches a line against the registry and queues the matching factory with its
 * words. Each frame CLI_per_frame walks every live CLI_object; an execution context expands
 * pending lines into commands only when nothing is ready, then steps the front command until it
 * reports done. Commands and pending lines hold raw pipe pointers, so a pipe's destructor
 * redirects them to the fallback pipe.
 */
#include "core/CLI/CLI_registry.h"
#include "core/CLI/interaction_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/CLI/CLI_commands.h"
#include "app/Installer-f/ins_main.h"
#include "app/Installer-f/ins_pick_install.h"
#include "core/CLI/CLI_scripts.h"
#include "core/CLI/CLI_telnet.h"
#include "core/files/FILE_utils.h"
#include "core/files/windows_ofstream.h"
#include "core/files/FILE_path_parts.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_picture.h"
#include "core/ui/ktim.h"
#include "core/utils/UTL_strings.h"
#include "core/utils/alert.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"

namespace {

// Standard output until the console installs its own pipe.
class plain_stdout_pipe : public CLI_output_pipe {
public:
    // Flushes after every print so each line appears at once, even when standard output is not a
    // terminal.
    void vprintf(const char* format, va_list args) override {
        std::vfprintf(stdout, format, args);
        std::fflush(stdout);
    }
    // Redraws and bells are ignored on plain standard output.
    void replace_text(const std::string&, const std::string&) override {}
    void bell() override {}
    void flush() override { std::fflush(stdout); }
};

plain_stdout_pipe& default_fallback() {
    static plain_stdout_pipe* pipe = new plain_stdout_pipe;  // outlives every other pipe
    return *pipe;
}

CLI_output_pipe*& fallback_slot() {
    // Null means the default standard-output pipe; CLI_fallback_pipe resolves that.
    static CLI_output_pipe* slot = nullptr;
    return slot;
}

// Position of the running frame walk, kept outside the loop so that an object destroyed during the
// walk can move it past itself.
struct walk_cursor {
    bool active = false;
    std::set<CLI_object*>::iterator position;
    bool current_removed = false;
};
walk_cursor& CLI_walk_cursor() {
    static walk_cursor c;
    return c;
}

}  // namespace

// --- Pipes ------------------------------------------------------------------------

CLI_output_pipe::~CLI_output_pipe() {
    // When this pipe is itself the fallback, its commands go to standard output; `to` is chosen
    // before the slot is cleared, and clearing it keeps later output off the destroyed pipe.
    CLI_output_pipe* to = CLI_fallback_pipe();
    if (to == this) to = &default_fallback();
    if (fallback_slot() == this) fallback_slot() = nullptr;
    CLI_retarget_pipe(this, to);
}

void CLI_output_pipe::printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

CLI_output_pipe* CLI_fallback_pipe() {
    CLI_output_pipe* p = fallback_slot();
    return p ? p : &default_fallback();
}

void CLI_set_fallback_pipe(CLI_output_pipe* pipe) { fallback_slot() = pipe; }

// --- Typed slots ------------------------------------------------------------------

void CLI_simple_token_handler::complete(const std::string& pattern_word, const std::string& typed,
                                        std::vector<std::string>& candidates) {
    // A typed slot offers at most one completion, the typed text itself when valid: "12" for
    // <int>, nothing for an empty or invalid word.
    candidates.clear();
    if (validate(pattern_word, typed)) candidates.push_back(typed);
}

bool int_token_handler::validate(const std::string&, const std::string& typed) {
    if (typed.empty()) return false;
    const char* begin = typed.c_str();
    char* end = nullptr;
    // Base 0 also accepts hexadecimal ("0x1f") and octal ("017"); errno is saved and restored so
    // the caller's value is left as it was.
    const int saved = errno;
    errno = 0;
    const long value = std::strtol(begin, &end, 0);
    const int after = errno;
    errno = saved;
    // Trailing text such as "12a" stops end short of the terminator and fails.
    if (*end != '\0') return false;
    // A zero value counts only when the conversion reported nothing: "0" itself,
    // not a text strtol gave up on.
    if (value == 0) return after == 0;
    return true;
}

bool float_token_handler::validate(const std::string&, const std::string& typed) {
    if (typed.empty()) return false;
    const char* begin = typed.c_str();
    char* end = nullptr;
    // Accepts what strtod reads, such as "2", "0.5" or "1e3"; "inf" and "nan" fail the finiteness
    // test and "1e39" exceeds the largest float.
    const double value = std::strtod(begin, &end);
    if (*end != '\0') return false;
    // Commands keep their numbers in single precision: a value that is not a number,
    // or that a float cannot hold, would make a wait or a label that never ends.
    return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max();
}

// Any word fills a string slot, an empty quoted one included.
bool string_token_handler::validate(const std::string&, const std::string&) { return true; }

// --- Commands -----------------------------------------------------------------------

CLI_command::CLI_command(CLI_output_pipe* pipe, const CLI_words& words) : m_name(UTL_join(words, " ")), m_pipe(pipe) {}

double CLI_command::elapsed() const {
    // A negative m_start_time means the command has not reached the front yet; per_frame sets it
    // then.
    return m_start_time >= 0 ? ktim().running_time.load() - m_start_time : 0.0;
}

CLI_simple_command::CLI_simple_command(CLI_output_pipe* pipe, CLI_words words, CLI_callback function)
    : CLI_command(pipe, words), m_words(std::move(words)), m_function(function) {}

void CLI_simple_command::step() {
    // Each step calls the callback once with the words as tokenized.
    if (m_function) m_function(m_pipe, m_words);
}

CLI_command_list CLI_simple_command_factory::create(CLI_output_pipe* pipe, const CLI_words& words) {
    CLI_command_list out;
    out.push_back(std::make_unique<CLI_simple_command>(pipe, words, m_function));
    return out;
}

// --- Live objects and the walk ----------------------------------------------------------

std::set<CLI_object*>& CLI_live_objects() {
    // Never destroyed: pipes and objects with static lifetime leave it at exit.
    static auto* objects = new std::set<CLI_object*>;
    return *objects;
}

// The live set orders by address, so the frame walk visits objects in address order, not creation
// order.
CLI_object::CLI_object() { CLI_live_objects().insert(this); }

CLI_object::~CLI_object() {
    std::set<CLI_object*>& live = CLI_live_objects();
    walk_cursor& c = CLI_walk_cursor();
    auto it = live.find(this);
    if (it == live.end()) return;
    // Erasing the element the walk stands on would invalidate its iterator, so the walk is moved
    // to the next one first and told not to advance again; erasing any other element leaves the
    // walk's iterator valid.
    if (c.active && c.position == it) {
        c.position = std::next(it);
        c.current_removed = true;
    }
    live.erase(it);
}

void CLI_per_frame() {
    KSTR_ASSERT(CLI_allowed());
    std::set<CLI_object*>& live = CLI_live_objects();
    walk_cursor& c = CLI_walk_cursor();
    c.active = true;
    c.position = live.begin();
    // An object created during the walk is visited this frame only if its address sorts after the
    // current position.
    while (c.position != live.end()) {
        c.current_removed = false;
        (*c.position)->per_frame();
        // current_removed means position already names the next object; the end test keeps it from
        // being advanced past the end.
        if (!c.current_removed && c.position != live.end()) ++c.position;
    }
    c.active = false;
    c.current_removed = false;
}

void CLI_retarget_pipe(CLI_output_pipe* from, CLI_output_pipe* to) {
    // Only execution contexts among the live objects hold pipes to redirect.
    for (CLI_object* o : CLI_live_objects())
        if (auto* context = dynamic_cast<CLI_execution_context*>(o)) context->retarget_pipe(from, to);
}

// --- Execution contexts -------------------------------------------------------------------

void CLI_execution_context::queue(CLI_command_factory* factory, CLI_output_pipe* pipe, const CLI_words& words,
                                  CLI_script_origin origin) {
    // The line is stored, not yet turned into commands; its origin goes to every command it
    // yields.
    m_pending.push_back(CLI_pending_line{factory, words, pipe, std::move(origin)});
}

void CLI_execution_context::expand_pending() {
    // Lines are expanded only when nothing is ready, so a factory creates its commands just before
    // they run, after all earlier work has finished; a factory yielding none uses up its line and
    // the next is tried.
    while (m_ready.empty() && !m_pending.empty()) {
        CLI_pending_line line = std::move(m_pending.front());
        m_pending.pop_front();
        for (auto& command : line.factory->create(line.pipe, line.words)) {
            command->m_origin = line.origin;
            m_ready.push_back(std::move(command));
        }
    }
}

void CLI_execution_context::end_fps_monitor() {
    // Without a running measurement there is nothing to write (and no name to
    // write it under).
    if (!m_monitoring) return;
    m_monitoring = false;
    const double now = ktim().simulated_time;
    const double elapsed = now - m_monitor_start;
    // Frames counted by per_frame over simulated seconds: 120 frames over 2.0 seconds give 60; a
    // zero span gives infinity, or NaN when no frame was counted.
    const double fps = m_monitor_frames / elapsed;
    if (std::isnan(fps))
        std::printf("Got NaN. Time was %f, total time was %f, and start time was %f, and FPS was %f", elapsed, now,
                    m_monitor_start, fps);
    const std::string path = m_monitor_name + ".fps";
    if (!UTL_is_safe_relative_path(path, false)) {
        log_printf(log_error, "CLI",
                   "Frame-rate file refused: \"%s\" is not a relative path inside the working folder.",
                   log_escaped(path).c_str());
        return;
    }
    // Made by a walk that follows no link, so that a link of the name writes nowhere else.
    const int fd = FILE_open_beneath(path, O_WRONLY | O_CREAT | O_TRUNC, 0644, false);
    if (fd < 0) {
        log_printf(log_error, "CLI", "Frame-rate file \"%s\" not written: %s.", log_escaped(path).c_str(),
                   std::strerror(errno));
        return;
    }
    windows_ofstream out;
    out.open(FILE_descriptor_path(fd), std::ios_base::out | std::ios_base::trunc, 1);
    ::close(fd);
    if (!out) return;
    out << fps;
    out.close();
}

void CLI_execution_context::retarget_pipe(CLI_output_pipe* from, CLI_output_pipe* to) {
    // Pending lines, queued commands and the front command each keep their own pipe pointer, so
    // all three are redirected.
    for (CLI_pending_line& line : m_pending)
        if (line.pipe == from) line.pipe = to;
    for (auto& command : m_ready)
        if (command->m_pipe == from) command->m_pipe = to;
    if (m_front_command && m_front_command->m_pipe == from) m_front_command->m_pipe = to;
}

void CLI_execution_context::per_frame() {
    if (m_stepping) {
        // A command's step opened a modal screen, whose frames step the harness again:
        // the busy command stays parked (it is still running further up the stack)
        // while the lines behind it run, so that they can answer the modal screen.
        std::unique_ptr<CLI_command> busy = std::move(m_ready.front());
        m_ready.pop_front();
        CLI_command* const busy_current = m_current;
        m_current = nullptr;
        m_stepping = false;
        per_frame();
        m_stepping = true;
        // Put back at the front so that, when its outer step returns, the check after is_done
        // finds and removes it; m_stepping is restored because that step is still running.
        m_ready.push_front(std::move(busy));
        m_current = busy_current;
        return;
    }
    // A skip discards queued commands, expanding pending lines as it goes, up to the first whose
    // name starts with a skip prefix; that command runs next.
    if (!m_skip_prefixes.empty()) {
        for (;;) {
            expand_pending();
            // "end monitor" belongs to the test being abandoned; only its "end" closes it.
            if (m_ready.empty()) break;
            const std::string& name = m_ready.front()->m_name;
            if (UTL_starts_with_any(name, m_skip_prefixes) && name.rfind("end monitor", 0) != 0) break;
            // Clearing m_current keeps a later command allocated at the same address from being
            // taken for one already started.
            if (m_ready.front().get() == m_current) m_current = nullptr;
            m_ready.pop_front();
        }
        m_skip_prefixes.clear();
        // m_front_command, when set, runs ahead of the command the skip stopped at.
        if (m_front_command) m_ready.push_front(std::move(m_front_command));
    }
    while (!m_ready.empty() || !m_pending.empty()) {
        expand_pending();
        if (m_ready.empty()) continue;  // a factory that made nothing used up its line
        CLI_command* s = m_ready.front().get();
        // A command that began during a modal screen's frames (see above) goes on
        // with the start it had.
        if (s != m_current && s->m_start_time < 0) {
            s->m_start_time = ktim().running_time.load();
            // The line as the script or the console gave it: its control characters are
            // shown, so that it stays one line.
            const std::string shown = log_escaped(s->m_name);
            s->m_pipe->printf("Executing:     %s\n", shown.c_str());
            std::fprintf(stderr, "Executing:     %s\n", shown.c_str());
        }
        m_current = s;
        // A name containing "monitor fps" starts a measurement; the text after its first twelve
        // characters names the file, so "monitor fps menu" writes "menu.fps" and a bare "monitor
        // fps" uses "fps_test".
        if (s->m_name.find("monitor fps") != std::string::npos) {
            m_monitoring = true;
            m_monitor_name = s->m_name.size() > 12 ? s->m_name.substr(12) : std::string("fps_test");
            m_monitor_start = ktim().simulated_time;
            m_monitor_frames = 0;
        } else if (s->m_name.find("end monitor") != std::string::npos) {
            end_fps_monitor();
        }
        // A command of the harness may change anything on screen.
        MACIBM_invalidate_picture();
        // m_stepping marks a step in progress, so a nested per_frame call from inside it takes the
        // branch at the top.
        m_stepping = true;
        s->step();
        const bool done = s->is_done();
        m_stepping = false;
        // An unfinished command holds the queue until a later frame; finished ones let the next
        // start in the same frame, so several instant commands can run in one frame.
        if (!done) break;
        // A command may have been discarded by a skip it asked for during its step.
        if (!m_ready.empty() && m_ready.front().get() == s) m_ready.pop_front();
        m_current = nullptr;
        // A requested skip is carried out at the start of the next call.
        if (!m_skip_prefixes.empty()) break;
    }
    if (m_monitoring) {
        // A measured frame rate counts drawn frames.
        MACIBM_invalidate_picture();
        ++m_monitor_frames;
    }
}

CLI_session::CLI_session(CLI_output_pipe* pipe) : m_pipe(pipe) {}

void CLI_session::retarget_pipe(CLI_output_pipe* from, CLI_output_pipe* to) {
    CLI_execution_context::retarget_pipe(from, to);
    // The session's own pipe, given to lines dispatched later, is redirected too.
    if (m_pipe == from) m_pipe = to;
}

bool CLI_session::dispatch(const std::string& line, CLI_script_origin origin) {
    std::vector<std::string> completions;
    // The line is matched trimmed, because a trailing space would make find_command look for one
    // more word and find no full match.
    CLI_command_factory* factory = CLI_find_command(UTL_trim_spaces(line), completions);
    if (factory) {
        CLI_words words;
        CLI_tokenize(line, words);
        queue(factory, m_pipe, words, std::move(origin));
        return true;
    }
    // The reply goes to the client as it typed the line; a pipe that copies it into
    // the log escapes it there.
    if (completions.empty()) m_pipe->printf("Command not found: '%s'.\n", line.c_str());
    else m_pipe->printf("Command incomplete: '%s'.\n", line.c_str());
    return false;
}

// --- Registry -------------------------------------------------------------------------------

std::vector<CLI_command_entry>& CLI_command_registry() {
    static std::vector<CLI_command_entry> registry;
    return registry;
}

std::map<std::string, CLI_token_handler*>& CLI_token_handler_map() {
    static std::map<std::string, CLI_token_handler*> handlers;
    return handlers;
}

void CLI_register_command(const std::string& pattern, CLI_command_factory* factory, const std::string& help) {
    CLI_command_entry e;
    CLI_tokenize(pattern, e.words);
    e.help = help;
    // The entry owns the factory from here on; patterns are tokenized like typed lines, so slot
    // words and literal words split at spaces.
    e.factory.reset(factory);
    CLI_command_registry().push_back(std::move(e));
}

void CLI_register_callback(const std::string& pattern, CLI_callback function, const std::string& help) {
    CLI_register_command(pattern, new CLI_simple_command_factory(function), help);
}

void CLI_register_token_handler(const std::string& word, CLI_token_handler* handler) {
    // A later handler for the same slot word replaces the earlier one; the map does not own its
    // handlers.
    CLI_token_handler_map()[word] = handler;
}

void CLI_register_token_handlers() {
    // Function statics, so the handlers outlive every lookup through the map.
    static int_token_handler int_handler;
    static float_token_handler float_handler;
    static string_token_handler string_handler;
    CLI_register_token_handler("<int>", &int_handler);
    CLI_register_token_handler("<float>", &float_handler);
    CLI_register_token_handler("<string>", &string_handler);
}

std::vector<std::pair<CLI_words, std::string>> CLI_list_commands() {
    std::vector<std::pair<CLI_words, std::string>> out;
    for (const CLI_command_entry& e : CLI_command_registry()) out.emplace_back(e.words, e.help);
    return out;
}

// --- Tokenizer and matching ---------------------------------------------------------------------

void CLI_tokenize(const std::string& line, CLI_words& words, bool* ends_after_word) {
    // Words split at unquoted whitespace; quotes may open and close anywhere in a word, and a
    // backslash takes the next character, with n, r and t giving control characters. Example: ab"c
    // d"e\n x gives "abc de" plus a newline, then "x".
    words.clear();
    enum { between, plain, quoted, escaped } state = between;
    for (const char ch : line) {
        const bool space = std::isspace(static_cast<unsigned char>(ch)) != 0;
        switch (state) {
        case between:
            if (space) break;
            if (ch == '\\') {
                words.emplace_back();
                state = escaped;
            } else if (ch == '"') {
                // An opening quote starts a word even if nothing follows before the closing quote,
                // so "" is one empty word.
                words.emplace_back();
                state = quoted;
            } else {
                words.emplace_back(1, ch);
                state = plain;
            }
            break;
        case plain:
            if (space) state = between;
            else if (ch == '\\') state = escaped;
            else if (ch == '"') state = quoted;
            else words.back() += ch;
            break;
        case quoted:
            if (ch == '"') state = plain;
            else words.back() += ch;
            break;
        case escaped:
            words.back() += ch == 'n' ? '\n' : ch == 'r' ? '\r' : ch == 't' ? '\t' : ch;
            state = plain;
            break;
        }
    }
    // True only when whitespace outside quotes followed the last word: "wait " gives true, "wait"
    // or an unclosed quote false.
    if (ends_after_word) *ends_after_word = !words.empty() && state == between;
}

bool CLI_token_matches(const std::string& pattern_word, const std::string& typed) {
    // A slot word is checked by its handler and an unregistered slot never matches; a literal
    // matches any non-empty prefix of itself, so "scr" matches "screenshot".
    if (pattern_word.empty()) return false;
    if (pattern_word[0] == '<') {
        auto& handlers = CLI_token_handler_map();
        auto it = handlers.find(pattern_word);
        return it != handlers.end() && it->second->validate(pattern_word, typed);
    }
    return !typed.empty() && typed.size() <= pattern_word.size() &&
           pattern_word.compare(0, typed.size(), typed) == 0;
}

void CLI_token_completions(const std::string& pattern_word, const std::string& partial,
                           std::vector<std::string>& out) {
    out.clear();
    if (!pattern_word.empty() && pattern_word[0] == '<') {
        auto& handlers = CLI_token_handler_map();
        auto it = handlers.find(pattern_word);
        if (it != handlers.end()) it->second->complete(pattern_word, partial, out);
        return;
    }
    // A literal offers the whole pattern word when the partial is a prefix of it, the empty
    // partial included.
    if (pattern_word.compare(0, partial.size(), partial) == 0 && partial.size() <= pattern_word.size())
        out.push_back(pattern_word);
}

CLI_command_factory* CLI_find_command(const std::string& line, std::vector<std::string>& completions) {
    completions.clear();
    CLI_words typed;
    bool ends_after_word = false;
    CLI_tokenize(line, typed, &ends_after_word);
    if (typed.empty()) return nullptr;
    // c counts typed words and n those taken as finished; the unfinished one is the partial.
    // Example: "wait 2" gives n 1, prefix "wait " and partial "2"; "wait " gives n 1 and an empty
    // partial.
    const size_t c = typed.size();
    const size_t n = ends_after_word ? c : c - 1;
    std::string prefix;
    for (size_t i = 0; i < n; ++i) prefix += typed[i] + " ";
    const std::string partial = n < c ? typed[n] : std::string();

    CLI_command_factory* found = nullptr;
    int full_matches = 0;
    std::vector<std::string> candidates;
    for (const CLI_command_entry& e : CLI_command_registry()) {
        const CLI_words& p = e.words;
        // A pattern needs at least as many words as were typed and more than the finished ones,
        // and each finished word must match its pattern word.
        if (p.size() < c) continue;
        bool ok = true;
        for (size_t i = 0; i < n && ok; ++i) ok = CLI_token_matches(p[i], typed[i]);
        if (!ok || p.size() <= n) continue;
        CLI_token_completions(p[n], partial, candidates);
        if (candidates.empty()) continue;
        for (const std::string& candidate : candidates) completions.push_back(prefix + candidate);
        // One candidate that matches its pattern word settles it: on the last pattern word the
        // command is found, otherwise a space marks more words to come. With "wait <float>", "wait
        // 2" finds the command and "wait" completes to "wait ".
        if (candidates.size() == 1 && CLI_token_matches(p[n], candidates[0])) {
            if (p.size() == c) {
                found = e.factory.get();
                ++full_matches;
            } else {
                completions.back() += ' ';
            }
        }
    }
    // Two patterns matching in full give no single command, and the caller sees only completions.
    return full_matches == 1 ? found : nullptr;
}

void CLI_common_prefix(std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    a.resize(i);
}

// --- Lifecycle --------------------------------------------------------------------------------------

namespace {
CLI_telnet_server*& telnet_server() {
    static CLI_telnet_server* server = nullptr;
    return server;
}
}  // namespace

bool CLI_allowed() {
    // Any of the three options turns the harness on; CLI_init and CLI_per_frame assert it.
    return cmd_line_has_option("--testing") || cmd_line_has_option("--script") || cmd_line_has_option("--ui_script");
}

void CLI_init() {
    KSTR_ASSERT(CLI_allowed());
    CLI_register_token_handlers();
    telnet_server() = new CLI_telnet_server;
    CLI_register_base_commands();
    CLI_register_ui_commands();
    CLI_register_test_commands();
}

void CLI_shutdown() {
    CLI_report_run_result();
    delete telnet_server();
    telnet_server() = nullptr;
}

void CLI_install_host_hooks() {
    // Only stores the entry points in the host and installer hook tables; the host decides when
    // each runs.
    MACIBM_host_hooks& h = MACIBM_hooks();
    h.cli_allowed = CLI_allowed;
    h.cli_init = CLI_init;
    h.cli_per_frame = CLI_per_frame;
    h.cli_shutdown = CLI_shutdown;
    h.cli_exit_code = CLI_run_exit_code;
    ins_get_pick_install_hooks().register_command = CLI_register_installer_destination;
    ins_get_main_hooks().queue_ui_scripts = CLI_queue_ui_scripts;
    interaction_recorder_install_host_hooks();
}
