/*
 * Turns single key codes into edits of a history-backed line, echoing each change through the
 * output interface so the terminal matches the state. Edits at the end of the line print just the
 * new byte or cursor move. Edits inside the line go through CLI_line_redraw, which snapshots the
 * text before the change and, when it leaves scope, redraws and moves the terminal cursor to the
 * new position. Enter hands the line to dispatch and opens a fresh history entry; Tab extends the
 * line from the interface's completions or lists them.
 */
#include "core/CLI/CLI_line_editor.h"

#include <iterator>
#include <map>

#include "core/CLI/CLI_registry.h"

namespace {

std::string repeat(const char* text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

void complete(const CLI_line_state& s, CLI_line_editor_io& io);

}  // namespace

// Redraws the edit line when it leaves scope (whatever entry is shown by then),
// then walks the terminal's cursor back from the end of the line to the target
// (-1: stay at the end).
class CLI_line_redraw {
public:
    CLI_line_redraw(const CLI_line_state& state, CLI_line_editor_io& io, long target)
        : m_state(state), m_old(*state.line), m_io(io), m_target(target) {}
    // Runs after the caller's change, so m_old and now differ by exactly that change. Example:
    // "abcd" with the cursor at 2 and Backspace gives target 1 and now "acd", so two left moves
    // from the end leave the terminal cursor on index 1, as in the state.
    ~CLI_line_redraw() {
        const std::string& now = *m_state.line;
        m_io.replace_text(m_old, now);
        if (m_target != -1 && now.size() > static_cast<size_t>(m_target))
            m_io.print(repeat("\33[D", now.size() - static_cast<size_t>(m_target)));
    }
    CLI_line_redraw(const CLI_line_redraw&) = delete;
    CLI_line_redraw& operator=(const CLI_line_redraw&) = delete;

private:
    const CLI_line_state& m_state;
    std::string m_old;
    CLI_line_editor_io& m_io;
    long m_target;
};

void CLI_edit_line(const CLI_line_state& s, unsigned char key, CLI_line_editor_io& io) {
    std::string& line = *s.line;
    size_t& cursor = s.cursor;
    switch (key) {
        case 1:
            if (cursor > 0) io.print(repeat("\33[D", cursor));
            cursor = 0;
            break;
        case 5:
            if (cursor < line.size()) io.print(repeat("\33[C", line.size() - cursor));
            cursor = line.size();
            break;
        case 8:
        case 127:
            if (!line.empty() && cursor > 0) {
                // Built before the erase so its snapshot holds the old text; its destructor at the
                // end of this block redraws.
                CLI_line_redraw redraw(s, io, static_cast<long>(cursor) - 1);
                --cursor;
                line.erase(cursor, 1);
            }
            break;
        case 9:
            complete(s, io);
            break;
        case 10:
            // A line feed does nothing, so a terminal sending carriage return then line feed
            // enters the line once.
            break;
        case 13: {
            io.print("\n");
            const std::string entered = line;
            if (!entered.empty()) io.dispatch(entered);
            // A recalled entry keeps its edits; the line typed last holds what ran.
            if (std::next(s.line) != s.history.end()) s.history.back() = entered;
            // Every Enter, on an empty or recalled line too, makes a new empty entry the one being
            // typed; the cap trims from the front and never reaches this newest entry.
            s.history.emplace_back();
            s.line = std::prev(s.history.end());
            cursor = 0;
            while (s.history.size() > CLI_line_history_cap) s.history.pop_front();
            break;
        }
        case 28:
            if (cursor > 0) {
                --cursor;
                io.print("\33[D");
            }
            break;
        case 29:
            if (cursor < line.size()) {
                ++cursor;
                io.print("\33[C");
            }
            break;
        case 30:
            if (s.line != s.history.begin()) {
                CLI_line_redraw redraw(s, io, -1);
                --s.line;
                cursor = s.line->size();
            }
            break;
        case 31: {
            // Down always redraws; at the newest entry the same text is written again.
            CLI_line_redraw redraw(s, io, -1);
            if (std::next(s.line) != s.history.end()) ++s.line;
            cursor = s.line->size();
            break;
        }
        default:
            if (cursor == line.size()) {
                io.print(std::string(1, static_cast<char>(key)));
                line += static_cast<char>(key);
            } else {
                CLI_line_redraw redraw(s, io, static_cast<long>(cursor) + 1);
                line.insert(cursor, 1, static_cast<char>(key));
            }
            ++cursor;
            break;
    }
}

namespace {

void complete(const CLI_line_state& s, CLI_line_editor_io& io) {
    const std::vector<std::string> list = io.completions(*s.line);
    if (list.empty()) {
        io.bell();
        return;
    }
    const size_t typed = s.line->size();
    std::string common = list.front();
    bool one_is_typed_length = false;
    for (const std::string& c : list) {
        CLI_common_prefix(common, c);
        if (c.size() == typed) one_is_typed_length = true;
    }
    // The line becomes the common prefix when that adds text, when there is one candidate, or when
    // a candidate is exactly as long as the line.
    if (common != *s.line || list.size() == 1 || one_is_typed_length) {
        CLI_line_redraw redraw(s, io, -1);
        *s.line = common;
        s.cursor = common.size();
        return;
    }
    // Several ways on: list each next word (grouped by its first byte) below the line.
    std::map<signed char, std::string> groups;
    for (const std::string& c : list) {
        // Every candidate is longer than the line here, so c[typed] exists; groups are ordered by
        // that byte as a signed char, each keeping the common prefix of its remainders. Example:
        // line "set " with "set alpha", "set apple" and "set beta" prints "a" and "beta".
        const signed char next = static_cast<signed char>(c[typed]);
        auto it = groups.find(next);
        if (it == groups.end()) groups.emplace(next, c.substr(typed));
        else CLI_common_prefix(it->second, c.substr(typed));
    }
    std::string out = "\n";
    for (auto& [next, text] : groups) out += "  " + text + "\n";
    io.print(out);
    io.print(*s.line);
}

}  // namespace
