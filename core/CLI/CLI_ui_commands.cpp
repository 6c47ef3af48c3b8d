/*
 * Drives the toolkit from the command line. Tree searches find widgets by shown text, help text or
 * button image, controllers by name, and text boxes by label. Text, key names and random strings
 * become key events. Command objects are stepped once per frame until done: waits poll a search,
 * clicks press and later release a found widget, checkboxes click only boxes in the wrong state,
 * raw clicks hold the pointer for a time, and keyboard commands send each key as a down and then
 * an up. The rows at the end register all of these.
 */
#include "core/CLI/CLI_ui_commands.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "core/GUI/gui_button.h"
#include "core/GUI/gui_desktop.h"
#include "core/GUI/gui_dispatch.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/types/hl_math.h"
#include "core/ui/cmnd.h"
#include "core/ui/ktim.h"
#include "core/ui_modal/key_routing.h"
#include "core/utils/UTL_strings.h"

namespace {

// OR'ed into an event's own flags by cli_keyboard::step to mark which half of a keypress is being
// dispatched.
enum { key_flag_down = 8, key_flag_up = 16 };

// Preorder and depth first: a parent is visited before its children, and a null root visits
// nothing.
template <class F>
void walk_widgets(gui_widget* w, F&& visit) {
    if (!w) return;
    visit(w);
    for (gui_widget* child : w->m_children) walk_widgets(child, visit);
}

template <class F>
void walk_controllers(gui_widget_controller* c, F&& visit) {
    if (!c) return;
    visit(c);
    for (gui_widget_controller* child : c->m_children) walk_controllers(child, visit);
}

// Null when there is no root controller; the walkers accept null, so every search then comes back
// empty.
gui_widget* root_widget() {
    gui_widget_controller* c = gui_get_root_controller();
    return c ? c->m_root_widget : nullptr;
}

// Only the answer of get_visible_rect counts; the rectangle itself is thrown away.
bool visible(const gui_widget* w) {
    gui_rect r;
    return w->get_visible_rect(r);
}

std::string text_of(gui_widget* w) {
    std::string text;
    w->get_text(text);
    return text;
}

// cli_click_raw adds its duration directly to this clock, so both are measured in the same units.
double frame_clock() { return ktim().running_time.load(); }

void centre_of(gui_widget* w, double& x, double& y) {
    gui_rect r;
    w->get_bounds(r);
    x = static_cast<double>((r.left + r.right) / 2);
    y = static_cast<double>((r.bottom + r.top) / 2);
}

// Seconds of a timed wait: only a plain number is a time-out, else none (-1).
double wait_timeout(const CLI_words& words) {
    // "wait ui main 2.5" has four words and gives 2.5, while "wait ui main" gives -1. The value
    // passes through float, so it keeps only float precision.
    if (words.size() != 4 || !UTL_is_number(words[3])) return -1;
    return static_cast<double>(static_cast<float>(std::strtod(words[3].c_str(), nullptr)));
}

// Missing words read as one shared empty string, so constructors can read optional words without
// checking bounds first.
const std::string& word(const CLI_words& words, size_t i) {
    static const std::string empty;
    return i < words.size() ? words[i] : empty;
}

// Echoes the command as its words joined by spaces, then reports the failed expectation.
void echo_and_report(CLI_output_pipe* pipe, const CLI_words& words, const std::string& expected,
                     const std::string& found) {
    pipe->printf("%s\n", UTL_join(words, " ").c_str());
    CLI_report_expectation(pipe, expected, found, false, 0);
}

// The press rows make one command per key; each factory knows its key's full name,
// so a key name typed short ("press ent") presses the key its row names.
class special_key_factory : public CLI_command_factory {
public:
    // create swaps the typed key name for the row's full name: "press ent 3" becomes "press enter
    // 3" before cli_special_key parses it.
    explicit special_key_factory(std::string name) : m_name(std::move(name)) {}
    CLI_command_list create(CLI_output_pipe* pipe, const CLI_words& words) override {
        CLI_words full = words;
        if (full.size() > 1) full[1] = m_name;
        CLI_command_list out;
        out.push_back(std::make_unique<cli_special_key>(pipe, full));
        return out;
    }
    std::string m_name;
};

}  // namespace

// --- Table ------------------------------------------------------------------------------

const std::vector<cli_special_key_entry>& cli_special_key_table() {
    // Built once on the first call and sorted by name, so the "press" rows are registered in
    // alphabetical order. "enter" and "return" map to the same character.
    static const std::vector<cli_special_key_entry> table = [] {
        std::vector<cli_special_key_entry> t = {
            {"backspace", 8, 0}, {"copy", 'C', 4},   {"cut", 'X', 4},        {"down", 31, 0},   {"enter", 13, 0},
            {"escape", 27, 0},   {"left", 28, 0},    {"paste", 'V', 4},      {"return", 13, 0}, {"right", 29, 0},
            {"select_all", 'A', 4}, {"tab", 9, 0},   {"up", 30, 0},
        };
        std::sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        return t;
    }();
    return table;
}

// --- Searches ----------------------------------------------------------------------------

std::vector<gui_widget*> CLI_find_widgets_by_text(const std::string& text) {
    // Three case-insensitive substring passes over visible widgets: shown text, then help text,
    // then button image names. Each later pass runs only when the earlier ones found nothing.
    std::vector<gui_widget*> out;
    gui_widget* root = root_widget();
    walk_widgets(root, [&](gui_widget* w) {
        if (visible(w) && UTL_contains_nocase(text_of(w), text)) out.push_back(w);
    });
    if (!out.empty()) return out;
    walk_widgets(root, [&](gui_widget* w) {
        if (visible(w) && UTL_contains_nocase(w->m_help_text, text)) out.push_back(w);
    });
    if (!out.empty()) return out;
    walk_widgets(root, [&](gui_widget* w) {
        auto* button = dynamic_cast<gui_basic_button*>(w);
        if (button && visible(w) && UTL_contains_nocase(button->image_name(), text)) out.push_back(w);
    });
    return out;
}

// Every controller whose name equals the given one, ignoring case, in preorder; the tree is walked
// from the root controller.
std::vector<gui_widget_controller*> CLI_find_controllers_by_name(const std::string& name) {
    std::vector<gui_widget_controller*> out;
    walk_controllers(gui_get_root_controller(), [&](gui_widget_controller* c) {
        if (UTL_equal_nocase(c->m_name, name)) out.push_back(c);
    });
    return out;
}

// Unlike the other searches, the label must match exactly, case included.
std::vector<gui_edit_text*> CLI_find_text_boxes_by_label(const std::string& text) {
    std::vector<gui_edit_text*> fields;
    CLI_find_text_boxes(fields);
    std::erase_if(fields, [&](gui_edit_text* f) { return f->get_debug_label() != text; });
    return fields;
}

// Starts with the controller itself and climbs through its parents; the first one registered as a
// floating window wins, and null is returned when none is.
gui_widget_controller* CLI_floating_ancestor(gui_widget_controller* controller) {
    gui_floating_window_mgr& windows = gui_floating_windows();
    for (gui_widget_controller* c = controller; c; c = c->m_parent)
        if (windows.has_window(c)) return c;
    return nullptr;
}

// Compares pointers against the live tree instead of dereferencing the widget, so a pointer to a
// destroyed widget just comes back false. The walk always covers the whole tree.
bool CLI_widget_is_live(const gui_widget* widget) {
    if (!widget) return false;
    bool found = false;
    walk_widgets(root_widget(), [&](gui_widget* w) { found = found || w == widget; });
    return found;
}

// --- Key events ------------------------------------------------------------------------------

cli_key_events CLI_text_key_events(const std::string& text, CLI_output_pipe* pipe) {
    // Each byte is read as a signed char. Bytes char_to_key cannot map are dropped, and one error
    // is printed after the loop, only when a pipe is given.
    cli_key_events out;
    bool skipped = false;
    for (const char byte : text) {
        const int ch = static_cast<signed char>(byte);
        int key = 0, shift = 0;
        if (char_to_key(ch, &key, &shift)) out.push_back({ch, key, shift});
        else skipped = true;
    }
    if (skipped && pipe) {
        pipe->printf("ERROR: Found one or more non-ASCII characters to type; these will be skipped!\n");
        pipe->printf("The problematic string was:\n\t%s\n", text.c_str());
    }
    return out;
}

// An exact name match is tried first, then a unique beginning: "ent" gives enter and "s" gives
// select_all, but "r" fits return and right and "c" fits copy and cut, so both give nothing. The
// result is empty for an unknown name, an unmappable character, or a count outside 1 to
// CLI_max_key_events. Each event carries the table's flags, not the shift that char_to_key
// reports.
cli_key_events CLI_special_key_events(const std::string& name, int count) {
    cli_key_events out;
    const std::vector<cli_special_key_entry>& table = cli_special_key_table();
    const cli_special_key_entry* entry = nullptr;
    for (const cli_special_key_entry& e : table)
        if (UTL_equal_nocase(e.name, name)) {
            entry = &e;
            break;
        }
    if (!entry && !name.empty()) {
        // A beginning that fits one key only names that key; one that fits two names none.
        int fits = 0;
        for (const cli_special_key_entry& e : table)
            if (e.name.size() >= name.size() && UTL_equal_nocase(std::string_view(e.name).substr(0, name.size()), name))
                entry = &e, ++fits;
        if (fits != 1) entry = nullptr;
    }
    int key = 0, shift = 0;
    if (!entry || count < 1 || count > CLI_max_key_events || !char_to_key(entry->character, &key, &shift)) return out;
    for (int i = 0; i < count; ++i) out.push_back({entry->character, key, entry->flags});
    return out;
}

// A length above the cap gives no events. A length below 1 is replaced by a random one, and each
// character is printable ASCII from 32 to 126. The string is printed after it has been generated.
cli_key_events CLI_random_key_events(CLI_output_pipe* pipe, int length) {
    cli_key_events out;
    if (length > CLI_max_key_events) return out;
    if (length < 1) length = rand_int_range(4, 50);
    std::string typed;
    for (int i = 0; i < length; ++i) {
        const int ch = rand_int_range(32, 126);
        int key = 0, shift = 0;
        char_to_key(ch, &key, &shift);
        out.push_back({ch, key, shift});
        typed += static_cast<char>(ch);
    }
    if (pipe) {
        pipe->printf("Randomly generated string of length %d: ", length);
        for (const char c : typed) pipe->printf("%c", c);
        pipe->printf("\n");
    }
    return out;
}

// INT_MIN is the failure answer: for empty text, for a first character that is not a sign or digit
// (so the leading spaces strtol would skip are refused), for a bare sign, and for trailing
// characters. Values out of range clamp, so "99999999999" gives INT_MAX and is later refused as
// too many keys.
int CLI_parse_int(const std::string& text) {
    if (text.empty()) return INT_MIN;
    const char first = text[0];
    if (!(first == '+' || first == '-' || (first >= '0' && first <= '9'))) return INT_MIN;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0') return INT_MIN;
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

// --- Waits ---------------------------------------------------------------------------------------

cli_wait_screen::cli_wait_screen(CLI_output_pipe* pipe, const CLI_words& words)
    : cli_await_predicate(
          pipe, words, [name = word(words, 2)] { return !CLI_find_controllers_by_name(name).empty(); },
          wait_timeout(words), "Screen \"" + word(words, 2) + "\" visible", "it was missing") {}

// The predicate captures the text by value and repeats the full search each time it is evaluated;
// with three words there is no time-out.
cli_wait_text::cli_wait_text(CLI_output_pipe* pipe, const CLI_words& words)
    : cli_await_predicate(
          pipe, words, [text = word(words, 2)] { return !CLI_find_widgets_by_text(text).empty(); },
          wait_timeout(words), "text \"" + word(words, 2) + "\" in the widget hierarchy", "it was missing") {}

// --- Clicks ----------------------------------------------------------------------------------------

cli_click::cli_click(CLI_output_pipe* pipe, const CLI_words& words) : CLI_command(pipe, words), m_text(word(words, 1)) {}

// Clears every state field so is_done turns true; one failure report ends the command.
void cli_click::report_gone() {
    m_candidates.clear();
    m_target = nullptr;
    m_released = m_settling = false;
    m_pipe->printf("%s\n", m_name.c_str());
    CLI_report_expectation(m_pipe, "Widget with text \"" + m_text + "\" to stay in the widget hierarchy",
                           "it was gone", false, 0);
}

// Runs one phase per frame. First the candidates are found; the next frame presses one; the frame
// after that posts the release; then one frame checks whether the release was delivered and one
// more frame settles. Checks run newest phase first, so a posted release is dealt with before
// anything else.
void cli_click::step() {
    if (m_released) {
        // The deferred release ran during the previous frame; a set flag means the widget was
        // destroyed before it could be released.
        if (m_release_lost && *m_release_lost) {
            report_gone();
            return;
        }
        m_settling = true;
        m_released = false;
        return;
    }
    if (m_settling) {
        m_settling = false;
        return;
    }
    if (m_target) {
        if (!CLI_widget_is_live(m_target)) {
            report_gone();
            return;
        }
        // The release runs after this frame's toolkit frame, which may destroy the
        // widget first: it is looked up again right before it is delivered.
        gui_widget* target = m_target;
        const float x = static_cast<float>(m_point[0]), y = static_cast<float>(m_point[1]);
        // Shared ownership lets the deferred callback record a lost release without pointing into
        // this command.
        auto lost = std::make_shared<bool>(false);
        m_release_lost = lost;
        gui_post_deferred([target, x, y, lost] {
            if (CLI_widget_is_live(target)) target->mouse_up(x, y, 0);
            else *lost = true;
        });
        m_target = nullptr;
        m_released = true;
        return;
    }
    if (m_candidates.empty()) {
        find_targets();
        return;
    }
    // Candidates are taken from the back, so the last one found is tried first; it is checked
    // again because the tree may have changed since the search.
    gui_widget* candidate = m_candidates.pop_back_val();
    if (!CLI_widget_is_live(candidate)) {
        report_gone();
        return;
    }
    m_target = candidate;
    click_point(candidate, m_point[0], m_point[1]);
    const gui_event_result r =
        candidate->mouse_down(static_cast<float>(m_point[0]), static_cast<float>(m_point[1]), 0, 1);
    // An unhandled press drops the target; the next step takes another candidate, or searches
    // again when none is left.
    if (!r.handled()) {
        m_target = nullptr;
        return;
    }
    // Only one widget is clicked per command; the other matches are listed and then dropped.
    if (!m_candidates.empty()) {
        m_pipe->printf("Skipping clicking on widgets with text:\n");
        for (gui_widget* w : m_candidates)
            m_pipe->printf("\t%s\n", CLI_widget_is_live(w) ? text_of(w).c_str() : "");
    }
    m_candidates.clear();
}

bool cli_click::is_done() { return !m_released && !m_settling && m_candidates.empty() && !m_target; }

cli_click_text::cli_click_text(CLI_output_pipe* pipe, const CLI_words& words) : cli_click(pipe, words) {}

// Falls back to text boxes whose debug label matches exactly. When nothing is found, the report
// leaves the candidates empty, so the command ends.
void cli_click_text::find_targets() {
    for (gui_widget* w : CLI_find_widgets_by_text(m_text)) m_candidates.push_back(w);
    if (m_candidates.empty())
        for (gui_edit_text* f : CLI_find_text_boxes_by_label(m_text)) m_candidates.push_back(f);
    if (!m_candidates.empty()) return;
    m_pipe->printf("%s\n", m_name.c_str());
    CLI_report_expectation(m_pipe, "Text \"" + m_text + "\" in the widget hierarchy", "it was missing", false, 0);
}

void cli_click_text::click_point(gui_widget* target, double& x, double& y) { centre_of(target, x, y); }

// The matcher accepts any beginning of a literal word: only "uncheck" begins with u.
cli_checkbox::cli_checkbox(CLI_output_pipe* pipe, const CLI_words& words)
    : cli_click(pipe, words), m_check(word(words, 0).empty() || word(words, 0)[0] != 'u') {}

// Visible toggle buttons whose text contains the word are collected. Only boxes in the other state
// become candidates, so "check Sound" on a box that is already checked ends without a click or a
// report.
void cli_checkbox::find_targets() {
    llvm::SmallVector<gui_widget*, 2> boxes;
    walk_widgets(root_widget(), [&](gui_widget* w) {
        if (dynamic_cast<gui_toggle_button*>(w) && visible(w) && UTL_contains_nocase(text_of(w), m_text))
            boxes.push_back(w);
    });
    if (boxes.empty()) {
        m_pipe->printf("%s\n", m_name.c_str());
        CLI_report_expectation(m_pipe, "checkbox with text \"" + m_text + "\"", "it was missing", false, 0);
        return;
    }
    for (gui_widget* w : boxes)
        if ((static_cast<gui_toggle_button*>(w)->is_checked() != 0) != m_check) m_candidates.push_back(w);
}

void cli_checkbox::click_point(gui_widget* target, double& x, double& y) { centre_of(target, x, y); }

namespace {
// The "<int>" slot takes integers of any length; a point far beyond every window is
// as good as any other there, and it stays a valid float and int.
double pointer_coordinate(const std::string& text) {
    // Text atof cannot read gives 0, "1e400" gives infinity and clamps to 1e9, and NaN becomes 0.
    const double v = std::atof(text.c_str());
    return std::isnan(v) ? 0.0 : std::clamp(v, -1e9, 1e9);
}
}  // namespace

// In "click at X Y for D", the coordinates are words 2 and 3 and the duration is word 5.
cli_click_raw::cli_click_raw(CLI_output_pipe* pipe, const CLI_words& words)
    : CLI_command(pipe, words),
      m_x(pointer_coordinate(word(words, 2))),
      m_y(pointer_coordinate(word(words, 3))),
      m_duration(std::atof(word(words, 5).c_str())) {}

// A release time of -1 marks a press not yet made. The first step presses and sets release time to
// now plus duration; later steps send drags at the same point while the button stays down.
void cli_click_raw::step() {
    const double now = frame_clock();
    const gui_pointer_event e{static_cast<float>(m_x), static_cast<float>(m_y), 0, 1, now};
    if (m_release_time == -1) {
        m_release_time = now + m_duration;
        gui_mouse_button(e, 1);
    } else {
        gui_mouse_dragged(e);
    }
}

// Releases on the first check after the clock passes the release time: pressed at 10.0 for 0.5,
// the release comes once the clock is above 10.5.
bool cli_click_raw::is_done() {
    const double now = frame_clock();
    if (now <= m_release_time) return false;
    gui_mouse_released(gui_pointer_event{static_cast<float>(m_x), static_cast<float>(m_y), 0, 1, now});
    return true;
}

// --- Keyboard ----------------------------------------------------------------------------------------

void cli_keyboard::refuse_count(const std::string& typed) {
    // With no events left, step reports the refused count instead of typing.
    m_events.clear();
    m_refused_count = typed;
}

// A refused count is reported once and ends the command. Otherwise each event takes two steps,
// down and then up, and m_next advances only after the up: "type ab" dispatches over four steps
// and ends on the fifth.
void cli_keyboard::step() {
    if (!m_refused_count.empty()) {
        m_done = true;
        m_pipe->printf("%s\n", m_name.c_str());
        CLI_report_expectation(m_pipe, "a count of at most " + std::to_string(CLI_max_key_events) + " keys",
                               m_refused_count, false, 0);
        return;
    }
    if (m_next >= m_events.size()) {
        m_done = true;
        return;
    }
    const cli_key_event& e = m_events[m_next];
    key_dispatch(e.character, e.key_code, e.flags | (m_key_down ? key_flag_up : key_flag_down));
    m_key_down = !m_key_down;
    if (!m_key_down) ++m_next;
}

cli_type::cli_type(CLI_output_pipe* pipe, const CLI_words& words) : cli_keyboard(pipe, words) {
    m_events = CLI_text_key_events(word(words, 1), pipe);
}

// The third word is parsed only when it is an integer, else the count is 1. Counts above the cap
// are refused with a report; counts below 1 give no events, so the command ends silently.
cli_special_key::cli_special_key(CLI_output_pipe* pipe, const CLI_words& words) : cli_keyboard(pipe, words) {
    const int count = words.size() >= 3 && UTL_is_integer(words[2]) ? CLI_parse_int(words[2]) : 1;
    if (count > CLI_max_key_events) refuse_count(words[2]);
    else m_events = CLI_special_key_events(word(words, 1), count);
}

cli_mash_keyboard::cli_mash_keyboard(CLI_output_pipe* pipe, const CLI_words& words) : cli_keyboard(pipe, words) {
    // "mash keyboard" has two words and gets length 0, so the length is random; a parsed value of
    // 0 or below, INT_MIN included, also leads to a random length.
    const int length = words.size() == 3 ? CLI_parse_int(words[2]) : 0;
    if (length > CLI_max_key_events) refuse_count(words[2]);
    else m_events = CLI_random_key_events(pipe, length);
}

// --- pop_out ---------------------------------------------------------------------------------------------

void CLI_pop_out(CLI_output_pipe* pipe, const CLI_words& words) {
    // Takes the first controller with the name. When that controller is not itself a floating
    // window, the search moves to its nearest floating ancestor, starting from its parent. Only a
    // visible window has its state changed; any other outcome is reported as missing.
    const std::string& name = word(words, 1);
    const std::vector<gui_widget_controller*> found = CLI_find_controllers_by_name(name);
    gui_widget_controller* c = found.empty() ? nullptr : found.front();
    gui_floating_window_mgr& windows = gui_floating_windows();
    if (c && !windows.has_window(c)) c = c->m_parent ? CLI_floating_ancestor(c->m_parent) : nullptr;
    if (c && windows.is_window_visible(c)) {
        windows.set_window_state(c, 4, -1);
        return;
    }
    echo_and_report(pipe, words, "\"" + name + "\" visible", "\"" + name + "\" missing from the widget hierarchy");
}

// --- Rows ---------------------------------------------------------------------------------------------------

void CLI_register_ui_wait_rows() {
    // The timed and untimed rows share a factory; wait_timeout tells them apart by the number of
    // words.
    CLI_register_command(
        "wait ui <string>", new CLI_simple_factory<cli_wait_screen>,
        "Waits indefinitely for a screen with the given debug name to exist in the widget hierarchy");
    CLI_register_command("wait ui <string> <float>", new CLI_simple_factory<cli_wait_screen>,
                         "Waits up to the specified amount of time (in seconds) for a screen with the given debug "
                         "name to exist in the widget hierarchy");
    CLI_register_command("wait text <string>", new CLI_simple_factory<cli_wait_text>,
                         "Waits indefinitely for the given text to exist in the widget hierarchy");
    CLI_register_command(
        "wait text <string> <float>", new CLI_simple_factory<cli_wait_text>,
        "Waits up to the specified amount of time (in seconds) for the given text to exist in the widget hierarchy");
}

// Each table key gets two rows, one with a count, and each row's factory carries the key's full
// name for shortened spellings.
void CLI_register_ui_command_rows() {
    CLI_register_command("click <string>", new CLI_simple_factory<cli_click_text>,
                         "Clicks the UI element with the specified text; if no UI element matches, we fall back to "
                         "searching the help (a.k.a. hover/mouseover/popover) text");
    CLI_register_command("click at <int> <int> for <float>", new CLI_simple_factory<cli_click_raw>,
                         "Clicks the UI at a given location for a given amount of time.");
    CLI_register_command("check <string>", new CLI_simple_factory<cli_checkbox>,
                         "Checks the checkbox with the specified text if and only if that box was previously "
                         "un-checked");
    CLI_register_command("uncheck <string>", new CLI_simple_factory<cli_checkbox>,
                         "Un-checks the checkbox with the specified text if and only if that box was previously "
                         "checked");
    CLI_register_command("type <string>", new CLI_simple_factory<cli_type>,
                         "Simulates typing the indicated text, one keypress every other frame");
    CLI_register_command(
        "mash keyboard", new CLI_simple_factory<cli_mash_keyboard>,
        "Simulates typing a random string of ASCII characters, between 4 and 50 characters long (inclusive)");
    CLI_register_command("mash keyboard <int>", new CLI_simple_factory<cli_mash_keyboard>,
                         "Simulates typing a random string of a fixed number of ASCII characters");
    CLI_register_callback("pop_out <string>", CLI_pop_out, "Pops out the specified window, if supported");
    for (const cli_special_key_entry& e : cli_special_key_table()) {
        CLI_register_command("press " + e.name, new special_key_factory(e.name),
                             "Simulates pressing the " + e.name + " key/shortcut");
        CLI_register_command("press " + e.name + " <int>", new special_key_factory(e.name),
                             "Simulates pressing the " + e.name + " key/shortcut a number of times");
    }
}
