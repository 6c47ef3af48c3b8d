/*
 * Parses the command-line text into a map from option name to value, answers questions about it,
 * and builds the text for the options that print something and exit. cmd_line_split_argv writes
 * argv items in the form that cmd_line_parse_items reads back. cmd_line_parse runs the parsing and
 * then handle_info_options, so it can end the process. The file also keeps two registries of
 * global objects: each constructor pushes its object onto the head of a list, so walking a list
 * meets the newest object first.
 */
#include "core/utils/cmd_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "core/utils/product_identity.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Until a lister is installed, "--cmnds" prints nothing.
cmd_line_command_lister command_lister = nullptr;

// Zero before any initializer runs, so registration works in any order.
tunable_var* tunable_heads[6];
bool tunables_closed;
// Head of the command list. cmnd_serial counts constructions, so the first command registered has
// serial 0.
static_cmnd* cmnd_head;
uint64_t cmnd_serial;
bool cmnds_closed;

}  // namespace

cmd_line_options& cmd_line_store() {
    static cmd_line_options store;
    return store;
}

// Items are split on blanks. A name runs up to a blank or '='. An item that opens with a quote
// drops that quote from its name and reads its value up to the next quote. For example, `--a=1
// "--b=x y" --c="q\"r"` gives --a = 1, --b = `x y` and --c = `q"r`.
void cmd_line_parse_items(cmd_line_options& store, const char* text) {
    if (!text) return;
    const char* p = text;
    for (;;) {
        while (*p && is_space(*p)) ++p;
        if (!*p) break;
        const bool quoted = (*p == '"');
        const char* name_begin = quoted ? p + 1 : p;
        const char* q = p;
        while (*q && !is_space(*q) && *q != '=') ++q;
        std::string name(name_begin, static_cast<size_t>(q > name_begin ? q - name_begin : 0));
        std::string value;
        if (*q == '=') {
            const char* v = q + 1;
            if (*v == '"') {
                // A quoted value: a backslash makes the quote or backslash after it
                // part of the value, so any argv item can travel through this text.
                const char* e = v + 1;
                while (*e && *e != '"') {
                    // A backslash before any other character stays in the value, so `a\b` is kept
                    // as written.
                    if (*e == '\\' && (e[1] == '"' || e[1] == '\\')) ++e;
                    value += *e++;
                }
                // A quote that is never closed makes the value run to the end of the text.
                p = *e ? e + 1 : e;
            } else if (quoted) {
                const char* e = v;
                while (*e && *e != '"') ++e;
                value.assign(v, static_cast<size_t>(e - v));
                p = *e ? e + 1 : e;
            } else {
                const char* e = v;
                while (*e && !is_space(*e)) ++e;
                value.assign(v, static_cast<size_t>(e - v));
                p = e;
            }
        } else {
            // An item without '=' is stored with an empty value, so has_option finds it.
            p = q;
        }
        // When a name appears twice, the later value wins.
        if (!name.empty()) store.options[name] = value;
    }
}

void cmd_line_parse(cmd_line_options& store, const char* text) {
    cmd_line_parse_items(store, text);
    handle_info_options(store);
}

bool cmd_line_has_option(const cmd_line_options& store, std::string_view name) {
    return store.options.find(name) != store.options.end();
}

std::string cmd_line_option_value(const cmd_line_options& store, std::string_view name) {
    auto it = store.options.find(name);
    return it == store.options.end() ? std::string() : it->second;
}

bool cmd_line_is_crash_report() {
    return cmd_line_has_option("--report_crash") || cmd_line_has_option("--send_report");
}

namespace {
bool automated_options(const cmd_line_options& s) {
    for (const char* o : {"--fps_test", "--qa_script", "--script", "--ui_script", "--make_previews"})
        if (cmd_line_has_option(s, o)) return true;
    return false;
}
}  // namespace

bool cmd_line_is_automated(const cmd_line_options& store) {
    // "--prefs" makes an otherwise automated run count as not automated.
    return automated_options(store) && !cmd_line_has_option(store, "--prefs");
}

bool cmd_line_skip_interaction(const cmd_line_options& store, int kind) {
    // With "--ui_script", kinds 8 and 10 are still shown. The alert code passes 8 for texture and
    // graphics alerts. Every other kind is skipped in any automated run, even one with "--prefs".
    if ((kind == 8 || kind == 10) && cmd_line_has_option(store, "--ui_script")) return false;
    return automated_options(store);
}

void cmd_line_set_command_lister(cmd_line_command_lister lister) { command_lister = lister; }

// When several of these options are given, the first one checked wins: --cmnds, --version,
// --version_numeric, the fps notice, then help.
bool cmd_line_info_text(const cmd_line_options& store, std::string& out) {
    out.clear();
    if (cmd_line_has_option(store, "--cmnds")) {
        std::string want = cmd_line_option_value(store, "--cmnds");
        std::vector<std::pair<std::string, std::string>> cmnds;
        if (command_lister) cmnds = command_lister();
        if (want == "all") {
            // Each line is cut at 1023 bytes by snprintf.
            char line[1024];
            for (auto& [path, desc] : cmnds) {
                std::snprintf(line, sizeof line, "%-50s %s\n", path.c_str(), desc.c_str());
                out += line;
            }
        } else {
            // Otherwise the text lists each distinct next path level under the prefix want, sorted
            // by the set. A level that goes deeper keeps its slash. For example, want "gfx/" with
            // paths gfx/a/x, gfx/a/y and gfx/b gives "a/" and "b". An empty want gives the top
            // levels.
            std::set<std::string> parts;
            for (auto& c : cmnds) {
                const std::string& path = c.first;
                if (path.compare(0, want.size(), want) != 0) continue;
                size_t slash = path.find('/', want.size());
                parts.insert(path.substr(want.size(), slash == std::string::npos ? std::string::npos : slash + 1 - want.size()));
            }
            for (auto& p : parts) out += p + "\n";
        }
        return true;
    }
    if (cmd_line_has_option(store, "--version")) {
        out = std::string(installer_name_and_version) + "\n";
        return true;
    }
    if (cmd_line_has_option(store, "--version_numeric")) {
        out = std::to_string(installer_numeric_version) + "\n";
        return true;
    }
    if (cmd_line_has_option(store, "--fps_test") && !cmd_line_has_option(store, "--load_smo")) {
        out =
            "FRAMERATE TEST\n"
            "A stationary framerate test is not meaningful. Therefore, an fps test must\n"
            "be done while using a replay file.\n"
            "Specify a replay the --load_smo=X option, where X is usually a file in\n"
            "Output/replays/ or Output/movies/\n";
        return true;
    }
    if (cmd_line_has_option(store, "-h") || cmd_line_has_option(store, "--help")) {
        out = cmd_line_usage_text();
        return true;
    }
    return false;
}

void handle_info_options(const cmd_line_options& store) {
    std::string text;
    if (!cmd_line_info_text(store, text)) return;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    std::exit(0);
}

void cmd_line_split_argv(int argc, const char* const* argv, std::string* option_text, std::string* folder_text) {
    option_text->clear();
    folder_text->clear();
    // argv[0] is skipped, and null or empty items are dropped.
    for (int i = 1; i < argc; ++i) {
        std::string item = argv[i] ? argv[i] : "";
        if (item.empty()) continue;
        if (item[0] == '-') {
            // The item arrives already split by the system: a value that holds blanks
            // or quotes is quoted, its quotes and backslashes escaped, so the text
            // parser gives back exactly this one option.
            size_t eq = item.find('=');
            if (!option_text->empty()) *option_text += ' ';
            // For example, `--n=a "b` is written as `--n="a \"b"`, which parses back to the value
            // `a "b`.
            const bool plain = eq == std::string::npos ||
                               std::none_of(item.begin() + static_cast<std::ptrdiff_t>(eq) + 1, item.end(),
                                            [](char c) { return is_space(c) || c == '"'; });
            if (plain) {
                *option_text += item;
            } else {
                *option_text += item.substr(0, eq + 1) + "\"";
                for (size_t k = eq + 1; k < item.size(); ++k) {
                    if (item[k] == '"' || item[k] == '\\') *option_text += '\\';
                    *option_text += item[k];
                }
                *option_text += "\"";
            }
        } else {
            if (!folder_text->empty()) *folder_text += ' ';
            *folder_text += item;
        }
    }
}

// ---- tunables ----

tunable_var::tunable_var(const char* name, int* target, int list)
    : m_list(list), m_target(reinterpret_cast<uintptr_t>(target) | 1u), m_name(name) {
    // An int target is marked by setting the pointer's low bit. That bit is always clear for an
    // aligned int, and value and set_value test it.
    push();
}

tunable_var::tunable_var(const char* name, float* target, int list)
    : m_list(list), m_target(reinterpret_cast<uintptr_t>(target)), m_name(name) {
    push();
}

tunable_var::tunable_var(const char* name, int list, float default_value)
    : m_own(default_value), m_list(list), m_target(reinterpret_cast<uintptr_t>(&m_own)), m_name(name) {
    push();
}

void tunable_var::push() {
    // A list number outside 0 to 5 is put in list 5.
    if (m_list < 0 || m_list > 5) m_list = 5;
    m_next = tunable_heads[m_list];
    // Prepending means a list reads newest first.
    tunable_heads[m_list] = this;
}

float tunable_var::value() const {
    // The tag bit is cleared before the pointer is dereferenced.
    if (m_target & 1u) return static_cast<float>(*reinterpret_cast<const int*>(m_target & ~uintptr_t(1)));
    return *reinterpret_cast<const float*>(m_target);
}

void tunable_var::set_value(float v) {
    if (m_target & 1u)
        *reinterpret_cast<int*>(m_target & ~uintptr_t(1)) = static_cast<int>(v);
    else
        *reinterpret_cast<float*>(m_target) = v;
}

// An out-of-range list number gives null here, while push puts it in list 5.
const tunable_var* tunable_var::list_head(int list) { return (list >= 0 && list < 6) ? tunable_heads[list] : nullptr; }

void tunable_var_close_registry() { tunables_closed = true; }

static_cmnd::static_cmnd(const char* name, void (*function)())
    : m_next(cmnd_head), m_function(function), m_name(name), m_serial(cmnd_serial++) {
    cmnd_head = this;
}

const static_cmnd* static_cmnd::list_head() { return cmnd_head; }
void static_cmnd_close_registry() { cmnds_closed = true; }
