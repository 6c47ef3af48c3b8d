/*
 * Builds the program's command table from a fixed list of definitions and runs commands through
 * begin, continue and end calls. These calls keep a hold count and a start time per command and
 * forward to the handler set on the entry. key_bindings_io turns each command's default key into a
 * key binding. cmnd_key_press begins or ends the bound commands from key flags, cmnd_continue_held
 * drives the held ones, and cmnd_release_all ends whatever is still held. The file also converts
 * key codes to display names and characters to key codes.
 */
#include "core/ui/cmnd.h"

#include "core/ui/MACIBM_init.h"
#include "core/ui/ktim.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/cmd_line.h"
#include "core/utils/printf_string.h"

namespace {

// A key of 0 means no default binding, and key_bindings_io skips such rows.
struct cmnd_def {
    const char* identifier;
    const char* path;
    const char* description;
    int key, modifiers;
};

// The cmnd_table constructor copies these rows in order, so a row's position is its command index.
// Read against key_table and the modifier bits, quit defaults to Alt+F4 (115 with flag 2),
// screenshot to Shift+Space, and the menu to Escape.
const cmnd_def definitions[] = {
    {"cmnd_nothing", "sim/none/none", "Do nothing.", 0, 0},
    {"cmnd_quit", "sim/operation/quit", "Quit Kestrion.", 115, 2},
    {"cmnd_scrshot", "sim/operation/screenshot", "Take a screenshot.", 32, 1},
    {"cmnd_menu", "sim/operation/show_menu", "Show the in-sim menu.", 27, 0},
    {"cmnd_make_icons", "sim/operation/make_current_aircraft_icons",
     "(Re)generate all icons for the current aircraft.", 0, 0},
    {"cmnd_make_single_icon", "sim/operation/make_single_icon",
     "(Re)generate the icon for the current aircraft & livery.", 0, 0},
    {"cmnd_make_all_missing_icons", "sim/operation/make_missing_icons",
     "Generate all missing aircraft & livery icons.", 0, 0},
};

std::vector<std::pair<std::string, std::string>> list_commands() {
    std::vector<std::pair<std::string, std::string>> v;
    for (const auto& d : definitions) v.emplace_back(d.path, d.description);
    return v;
}

// "--cmnds" lists the table; the lister is in place before start-up.
const bool lister_installed = [] {
    // This runs during static initialization of this file, before main, so "--cmnds" can list the
    // commands before anything else starts.
    cmd_line_set_command_lister(list_commands);
    return true;
}();

struct key_row {
    int code;
    const char* name;
};

const std::vector<key_row>& key_table() {
    static const std::vector<key_row> rows = [] {
        std::vector<key_row> r = {{8, "Backspace"}, {9, "Tab"},     {12, "Clear"},    {13, "Return"},
                                  {27, "Escape"},   {32, "Space"},  {33, "PageUp"},   {34, "PageDown"},
                                  {35, "End"},      {36, "Home"},   {37, "Left"},     {38, "Up"},
                                  {39, "Right"},    {40, "Down"},   {41, "Select"},   {42, "Print"},
                                  {43, "Execute"},  {44, "Snapshot"}, {45, "Insert"}, {46, "Delete"},
                                  {47, "Help"}};
        static const char* digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
        // Digit and letter codes equal the ASCII codes of '0'–'9' and 'A'–'Z', which char_to_key
        // relies on.
        for (int i = 0; i < 10; ++i) r.push_back({48 + i, digits[i]});
        static const char* letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                        "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
        for (int i = 0; i < 26; ++i) r.push_back({65 + i, letters[i]});
        static const char* pad[] = {"Numpad-0", "Numpad-1", "Numpad-2", "Numpad-3", "Numpad-4",
                                    "Numpad-5", "Numpad-6", "Numpad-7", "Numpad-8", "Numpad-9"};
        for (int i = 0; i < 10; ++i) r.push_back({96 + i, pad[i]});
        r.insert(r.end(), {{106, "Numpad-*"}, {107, "Numpad-+"}, {109, "Numpad--"}, {110, "Numpad-."}, {111, "Numpad-/"}});
        static const char* fkeys[] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                      "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                      "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
        for (int i = 0; i < 24; ++i) r.push_back({112 + i, fkeys[i]});
        r.insert(r.end(), {{176, "="}, {177, "-"}, {178, "]"}, {179, "["}, {180, "'"}, {181, ";"}, {182, "\\"},
                           {183, ","}, {184, "/"}, {185, "."}, {186, "`"}, {187, "Enter"}, {188, "Numpad-Enter"},
                           {189, "Numpad-="}});
        return r;
    }();
    return rows;
}

// The start time is set only when the hold count goes from 0 to 1, so repeated begins keep the
// first start. The owner's begin is still called every time.
void begin_unchecked(cmnd_table::entry& e, int index) {
    if (e.hold_count == 0) e.start_time = static_cast<float>(ktim().running_time);
    ++e.hold_count;
    if (e.owner) e.owner->begin(index);
}

}  // namespace

cmnd_hooks& get_cmnd_hooks() {
    static cmnd_hooks h;
    return h;
}

cmnd_table::cmnd_table() {
    for (const auto& d : definitions) {
        entry e;
        e.identifier = d.identifier;
        e.path = d.path;
        e.description = d.description;
        e.default_key = d.key;
        e.default_modifiers = d.modifiers;
        m_entries.push_back(e);
    }
}

cmnd_table& get_cmnd_table() {
    static cmnd_table t;
    return t;
}

// This is a linear search. An unknown path returns 0, the same as the first entry, so a missing
// path reads as "sim/none/none".
int cmnd_table::find(const std::string& path) const {
    for (int i = 0; i < count(); ++i)
        if (m_entries[i].path == path) return i;
    return 0;
}

std::string cmnd_table::path(int index) const {
    return index >= 0 && index < count() ? m_entries[index].path : std::string();
}

std::string cmnd_table::description(int index) const {
    // An empty description comes back empty without being passed to translation.
    if (index < 0 || index >= count() || m_entries[index].description.empty()) return {};
    return TRN_translate(m_entries[index].description);
}

// For prefix "sim/", the entry "sim/operation/quit" yields "operation/", with its trailing slash.
// For prefix "sim/operation/", it yields "quit". Paths equal to or shorter than the prefix are
// skipped, and each part appears once, in the order first seen.
void cmnd_table::list_children(const std::string& prefix, std::vector<std::string>& out) const {
    out.clear();
    for (const auto& e : m_entries) {
        if (e.path.size() <= prefix.size() || e.path.compare(0, prefix.size(), prefix) != 0) continue;
        size_t slash = e.path.find('/', prefix.size());
        std::string part = e.path.substr(prefix.size(), slash == std::string::npos ? std::string::npos
                                                                                   : slash + 1 - prefix.size());
        bool seen = false;
        for (const auto& o : out) seen = seen || o == part;
        if (!seen) out.push_back(part);
    }
}

void cmnd_table::set_handler(int index, cmnd_handler* handler) {
    if (index >= 0 && index < count()) m_entries[index].owner = handler;
}

void cmnd_begin(int index) {
    // During a modal frame, begins and continues are ignored, but cmnd_end is not. The hold count
    // stays balanced because it never drops below zero.
    if (MACIBM_modal_frame_flag()) return;
    cmnd_table& t = get_cmnd_table();
    if (index < 0 || index >= t.count()) return;
    begin_unchecked(t.at(index), index);
}

void cmnd_continue(int index) {
    if (MACIBM_modal_frame_flag()) return;
    cmnd_table& t = get_cmnd_table();
    if (index < 0 || index >= t.count()) return;
    cmnd_table::entry& e = t.at(index);
    // A continue with no begin before it starts the hold itself. held is the time since the first
    // begin: a start at 10.0 and a running time of 10.5 pass 0.5 along with the step.
    if (e.hold_count == 0) begin_unchecked(e, index);
    float held = static_cast<float>(ktim().running_time) - e.start_time;
    if (e.owner) e.owner->continue_cmnd(index, held, ktim().step);
}

void cmnd_end(int index) {
    cmnd_table& t = get_cmnd_table();
    if (index < 0 || index >= t.count()) return;
    cmnd_table::entry& e = t.at(index);
    // The hold count never goes below zero, but the owner's end is called even when nothing was
    // held.
    if (e.hold_count > 0) --e.hold_count;
    if (e.owner) e.owner->end(index);
}

// Runs a whole press of quit in one call. The four pointer arguments are ignored.
void cmnd_quit_trio(void*, void*, void*, void*) {
    cmnd_begin(cmnd_quit);
    cmnd_continue(cmnd_quit);
    cmnd_end(cmnd_quit);
}

key_binding_set& get_key_bindings() {
    static key_binding_set s;
    return s;
}

// Bits 1, 2 and 4 of flags are the modifiers, 8 is down and 16 is up. A begin needs an exact
// modifier match. An end needs only the up bit on a held binding, so releasing Alt before F4 still
// ends quit. Alt+F4 down (2|8 = 10) begins quit.
void key_binding_set::cmnd_key_press(int key_code, int flags) {
    if (MACIBM_modal_frame_flag()) return;
    last_key = key_code;
    last_modifiers = flags & ~(8 | 16);
    for (size_t i = 0; i < bindings.size(); ++i) {
        key_binding& b = bindings[i];
        if (b.key != key_code) continue;
        if ((flags & 7) == b.modifiers && (flags & 8)) {
            cmnd_begin(b.command);
            b.held = 1;
        }
        if (b.held && (flags & 16)) {
            cmnd_end(b.command);
            b.held = 0;
        }
    }
}

void cmnd_release_all() {
    // Nothing is released while the recorder is playing back. Otherwise, each binding whose
    // command still has a hold gets one end.
    if (get_cmnd_hooks().recorder_playing_back && get_cmnd_hooks().recorder_playing_back()) return;
    cmnd_table& t = get_cmnd_table();
    for (key_binding& b : get_key_bindings().bindings) {
        if (b.command < 0 || b.command >= t.count() || t.at(b.command).hold_count <= 0) continue;
        b.held = 0;
        cmnd_end(b.command);
    }
}

// Existing bindings are discarded and rebuilt from the table's defaults: one unheld binding for
// each command whose default key is non-zero.
void key_bindings_io() {
    key_binding_set& s = get_key_bindings();
    s.bindings.clear();
    for (int i = 0; i < get_cmnd_table().count(); ++i) {
        const auto& e = get_cmnd_table().at(i);
        if (e.default_key) s.bindings.push_back({e.default_key, e.default_modifiers, i, 0});
    }
}

// A command bound to two held keys is continued twice.
void cmnd_continue_held() {
    for (size_t i = 0; i < get_key_bindings().bindings.size(); ++i) {
        const key_binding& b = get_key_bindings().bindings[i];
        if (b.held) cmnd_continue(b.command);
    }
}

std::string key_display_name(int code) {
    // Code 0 gives "<NONE>". A code that is not in the table, such as 200, gives "KEY200".
    if (code == 0) return "<NONE>";
    for (const auto& r : key_table())
        if (r.code == code) return r.name;
    return printf_string("KEY%d", code);
}

std::string modifier_display_text(int flags) {
    std::string s;
    auto add = [&](const std::string& part) { s += (s.empty() ? "" : "+") + part; };
    if (flags & 1) add(TRN_translate("Shift"));
    if (flags & 2) add("Alt");
    if (flags & 4) add(TRN_translate("Ctrl"));
    return s.empty() ? "<none>" : s;
}

// 'a' and 'A' both give 65, with shift set only for 'A'. Characters 28–31 map to the arrow keys
// Left, Right, Up and Down.
bool char_to_key(int ch, int* key_code, int* shift) {
    int k = 0, sh = 0;
    if (ch == ' ') k = 32;
    else if (ch >= 'a' && ch <= 'z') k = 65 + (ch - 'a');
    else if (ch >= 'A' && ch <= 'Z') k = 65 + (ch - 'A'), sh = 1;
    else if (ch >= '0' && ch <= '9') k = ch;
    else if (ch == 13 || ch == 27 || ch == 9 || ch == 8) k = ch;
    else if (ch == 28) k = 37;
    else if (ch == 29) k = 39;
    else if (ch == 30) k = 38;
    else if (ch == 31) k = 40;
    else {
        static const struct { char c; int key; int shift; } rows[] = {
            {'!', 49, 1},  {'@', 50, 1},  {'#', 51, 1},  {'$', 52, 1},  {'%', 53, 1},  {'^', 54, 1},
            {'&', 55, 1},  {'*', 56, 1},  {'(', 57, 1},  {')', 48, 1},  {'\'', 180, 0}, {'"', 180, 1},
            {',', 183, 0}, {'<', 183, 1}, {'-', 177, 0}, {'_', 177, 1}, {'.', 185, 0}, {'>', 185, 1},
            {'/', 184, 0}, {'?', 184, 1}, {';', 181, 0}, {':', 181, 1}, {'=', 176, 0}, {'+', 176, 1},
            {'[', 179, 0}, {'{', 179, 1}, {']', 178, 0}, {'}', 178, 1}, {'\\', 182, 0}, {'|', 182, 1},
            {'`', 186, 0}, {'~', 186, 1},
        };
        // Punctuation follows the key that carries it: '?' gives 184 with shift and '/' gives 184
        // without. A character not in the list leaves the key at 0, so the result is false and
        // shift is 0.
        for (const auto& r : rows)
            if (r.c == ch) k = r.key, sh = r.shift;
    }
    *key_code = k;
    *shift = k ? sh : 0;
    return k != 0;
}
