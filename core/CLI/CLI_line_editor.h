#pragma once
// The console's line editor: one line edited in place with a cursor, a history of
// entered lines recalled with the arrow keys, and Tab completion. It prints only
// through its output interface, so it works the same over any pipe.
#include <cstddef>
#include <list>
#include <string>
#include <vector>

class CLI_line_editor_io {
public:
    // Text as a command would print it (the pipe converts line ends).
    virtual void print(const std::string& text) = 0;
    // Redraws the edit line: the old text is erased, the new one written.
    virtual void replace_text(const std::string& old_text, const std::string& new_text) = 0;
    virtual void bell() = 0;
    // The completions of a partly typed line (empty when nothing fits).
    virtual std::vector<std::string> completions(const std::string& line) = 0;
    // A finished, non-empty line.
    virtual void dispatch(const std::string& line) = 0;

protected:
    ~CLI_line_editor_io() = default;
};

// The editing state, wherever it is kept: the last history entry is the line being
// typed; line is the entry shown and edited; cursor is an index within it.
struct CLI_line_state {
    std::list<std::string>& history;
    std::list<std::string>::iterator& line;
    size_t& cursor;
};

// Entries the history keeps, the line being typed included; the oldest go first.
inline constexpr size_t CLI_line_history_cap = 100;

// One key: printable bytes are typed; 1 and 5 go to the start and the end, 8 and
// 127 erase, 9 completes, 13 enters, 28 to 31 are left, right, up and down.
void CLI_edit_line(const CLI_line_state& state, unsigned char key, CLI_line_editor_io& io);

// A line editor with its own state.
class CLI_line_editor {
public:
    CLI_line_editor() = default;
    CLI_line_editor(const CLI_line_editor&) = delete;
    CLI_line_editor& operator=(const CLI_line_editor&) = delete;

    void handle_key(unsigned char key, CLI_line_editor_io& io) { CLI_edit_line({m_history, m_line, m_cursor}, key, io); }
    const std::string& line() const { return *m_line; }
    size_t cursor() const { return m_cursor; }
    std::vector<std::string> history() const { return {m_history.begin(), m_history.end()}; }

private:
    std::list<std::string> m_history{std::string()};
    std::list<std::string>::iterator m_line = m_history.begin();
    size_t m_cursor = 0;
};
