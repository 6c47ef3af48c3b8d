#pragma once
// The console's line editor: one line edited in place with a cursor, a history of
// entered lines recalled with the arrow keys, and Tab completion. It prints only
// through its output interface, so it works the same over any pipe.
#include <cstddef>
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

class CLI_line_editor {
public:
    void handle_key(unsigned char key, CLI_line_editor_io& io);

    const std::string& line() const { return m_history[m_line]; }
    size_t cursor() const { return m_cursor; }
    const std::vector<std::string>& history() const { return m_history; }

private:
    void complete(CLI_line_editor_io& io);

    // The last entry is the line being typed; m_line is the entry shown and edited.
    std::vector<std::string> m_history{std::string()};
    size_t m_line = 0;
    size_t m_cursor = 0;
};
