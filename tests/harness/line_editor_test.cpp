/*
 * Drives a CLI_line_editor one key byte at a time through a recording_io that stands in for the
 * console, collecting the bytes the editor sends, the lines it dispatches, its bells and canned
 * completions. Table rows compare those bytes, the edit line and the cursor with expected values.
 * Other tests cover enter and history with its cap, tab completion, and a one-row terminal model.
 * That model is fed the bytes after each key to confirm the screen agrees with line() and
 * cursor().
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/CLI/CLI_line_editor.h"

namespace {

// Writes what the editor sends as the console would: replace_text as backspaces,
// blanks, backspaces and the new text.
struct recording_io : CLI_line_editor_io {
    // Every byte the editor sends is appended here, so a test either compares the whole output or
    // clears it first to check only what later keys send.
    std::string sent;
    std::vector<std::string> dispatched;
    // Looked up by the exact whole line; a line with no entry gets an empty list, which the tab
    // rows expect to ring the bell.
    std::map<std::string, std::vector<std::string>> completion_table;
    int bells = 0;

    void print(const std::string& text) override { sent += text; }
    void replace_text(const std::string& old_text, const std::string& new_text) override {
        // Erasing n bytes costs 3n bytes: replacing "abc" by "ab" appends "\b\b\b   \b\b\bab",
        // which is BS3 followed by the new text, and the blanks clear old text when the new text
        // is shorter.
        const size_t n = old_text.size();
        sent += std::string(n, '\b') + std::string(n, ' ') + std::string(n, '\b') + new_text;
    }
    void bell() override {
        ++bells;
        // The bell is both counted and written into sent, so an expected string shows where in the
        // output it rang.
        sent += '\a';
    }
    std::vector<std::string> completions(const std::string& line) override {
        auto it = completion_table.find(line);
        return it == completion_table.end() ? std::vector<std::string>() : it->second;
    }
    void dispatch(const std::string& line) override { dispatched.push_back(line); }
};

// A one-row terminal: what the client's screen shows after the bytes, and where
// its cursor stands. A line feed starts a new row.
struct terminal {
    std::string row;
    size_t cursor = 0;
    // Backspace and ESC [ D step left and stop at column 0, ESC [ C steps right with no bound, a
    // line feed empties the row, a bell prints nothing, and any other byte overwrites at the
    // cursor or appends at the end.
    void feed(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c == '\b') {
                if (cursor > 0) --cursor;
            } else if (c == '\33' && bytes.compare(i, 3, "\33[D") == 0) {
                if (cursor > 0) --cursor;
                // Skips the '[' and the letter; the loop's own increment passes the ESC.
                i += 2;
            } else if (c == '\33' && bytes.compare(i, 3, "\33[C") == 0) {
                ++cursor;
                i += 2;
            } else if (c == '\n') {
                row.clear();
                cursor = 0;
            } else if (c != '\a') {
                if (cursor < row.size()) row[cursor] = c;
                else row += c;
                ++cursor;
            }
        }
    }
    std::string visible() const {  // trailing blanks are erased text
        // On an all-blank or empty row find_last_not_of gives npos, and npos + 1 wraps to 0, so
        // the result is an empty string.
        return row.substr(0, row.find_last_not_of(' ') + 1);
    }
};

void type(CLI_line_editor& e, recording_io& io, const std::string& keys) {
    for (unsigned char k : keys) e.handle_key(k, io);
}

// Erases a three-byte line in the form recording_io::replace_text writes.
const std::string BS3 = "\b\b\b   \b\b\b";

TEST(LineEditor, KeysSendTheBytesOfTheConsole) {
    struct row {
        const char* what;
        std::string keys;
        std::string sent;
        std::string line;
        size_t cursor;
    } rows[] = {
        {"letters echo", "abc", "abc", "abc", 3},
        {"backspace redraws the line", "abc\b", "abc" + BS3 + "ab", "ab", 2},
        {"delete does the same", "abc\x7f", "abc" + BS3 + "ab", "ab", 2},
        {"backspace at the start changes nothing", "abc\x01\b", "abc\33[D\33[D\33[D", "abc", 0},
        {"backspace on an empty line sends nothing", "\b\x7f", "", "", 0},
        {"left, right, left", std::string("ab\x1c\x1d\x1c", 5), "ab\33[D\33[C\33[D", "ab", 1},
        {"left and right stop at the ends", std::string("a\x1d\x1c\x1c", 4), "a\33[D", "a", 0},
        {"insert in the middle redraws and walks back", std::string("abc\x1c\x1cX", 6),
         "abc\33[D\33[D" + BS3 + "aXbc\33[D\33[D", "aXbc", 2},
        {"erase in the middle walks back", std::string("abc\x1c\b", 5), "abc\33[D" + BS3 + "ac\33[D", "ac", 1},
        {"Ctrl-A then Ctrl-E", "ab\x01\x05", "ab\33[D\33[D\33[C\33[C", "ab", 2},
        {"Ctrl-A on an empty line sends nothing", "\x01\x05", "", "", 0},
        {"line feed is ignored", "a\nb", "ab", "ab", 2},
        {"other control and high bytes are typed", "\x02\x03\xe9", "\x02\x03\xe9", "\x02\x03\xe9", 3},
        {"up at the first entry does nothing", "ab\x1e", "ab", "ab", 2},
        {"down at the last entry redraws the same text", "ab\x1f", "ab\b\b  \b\bab", "ab", 2},
    };
    // A fresh editor and io per row, so history or output from one row never reaches the next.
    for (const row& r : rows) {
        CLI_line_editor e;
        recording_io io;
        type(e, io, r.keys);
        EXPECT_EQ(io.sent, r.sent) << r.what;
        EXPECT_EQ(e.line(), r.line) << r.what;
        EXPECT_EQ(e.cursor(), r.cursor) << r.what;
        // No row presses enter, so nothing may be dispatched.
        EXPECT_TRUE(io.dispatched.empty()) << r.what;
    }
}

TEST(LineEditor, EnterDispatchesAndKeepsHistory) {
    CLI_line_editor e;
    recording_io io;
    // Three enters: "one", an empty line, "two"; each echoes only a line feed.
    type(e, io, "one\r\rtwo\r");
    EXPECT_EQ(io.dispatched, (std::vector<std::string>{"one", "two"}));  // the empty line is not sent
    // Each entered line is kept, the empty one too, followed by an empty entry for the line now
    // being typed.
    EXPECT_EQ(e.history(), (std::vector<std::string>{"one", "", "two", ""}));
    EXPECT_EQ(io.sent, "one\n\ntwo\n");

    // Up walks back through every entry, the empty one included, and stops at the first.
    io.sent.clear();
    type(e, io, "\x1e");
    EXPECT_EQ(e.line(), "two");
    // The first press reaches the empty entry, the second "one"; the last two find nothing older
    // and leave the line as it is.
    type(e, io, "\x1e\x1e\x1e\x1e");
    EXPECT_EQ(e.line(), "one");
    EXPECT_EQ(e.cursor(), 3u);
    // Down twice: the empty entry, then "two".
    type(e, io, "\x1f\x1f");
    EXPECT_EQ(e.line(), "two");

    // A recalled entry edited and entered runs as edited, keeps its edits and is
    // copied into the line that was being typed.
    type(e, io, "s\r");
    EXPECT_EQ(io.dispatched.back(), "twos");
    // The recalled slot keeps its edit "twos", a copy is appended as the newest entry, and a new
    // empty entry starts the next line.
    EXPECT_EQ(e.history(), (std::vector<std::string>{"one", "", "twos", "twos", ""}));
    EXPECT_EQ(e.line(), "");
    EXPECT_EQ(e.cursor(), 0u);
}

// A client entering lines without end must not grow the history without end.
TEST(LineEditor, TheHistoryKeepsItsNewestEntries) {
    CLI_line_editor e;
    recording_io io;
    // 250 enters, far past the cap, with distinct texts so the kept window can be read off.
    for (int i = 0; i < 250; ++i) type(e, io, "line " + std::to_string(i) + "\r");
    const std::vector<std::string> h = e.history();
    ASSERT_EQ(h.size(), CLI_line_history_cap);
    EXPECT_EQ(h.front(), "line 151");
    EXPECT_EQ(h[h.size() - 2], "line 249");
    EXPECT_EQ(h.back(), "");
    // Up still walks back to the oldest entry kept.
    for (size_t i = 0; i < 2 * CLI_line_history_cap; ++i) type(e, io, "\x1e");
    EXPECT_EQ(e.line(), "line 151");
    // Trimming the history never drops a dispatch.
    EXPECT_EQ(io.dispatched.size(), 250u);
}

TEST(LineEditor, HistoryRedrawsFromTheShownEntry) {
    CLI_line_editor e;
    recording_io io;
    type(e, io, "abc\r");
    type(e, io, "xy");
    io.sent.clear();
    type(e, io, "\x1e");  // the typed "xy" is erased and "abc" drawn
    // Up erases the two bytes "xy" really shown, not the length of any stored entry.
    EXPECT_EQ(io.sent, "\b\b  \b\babc");
    io.sent.clear();
    type(e, io, "\x1f");  // back to "xy", which is still there
    // Down erases the three shown bytes of "abc" and redraws the kept "xy".
    EXPECT_EQ(io.sent, BS3 + "xy");
    EXPECT_EQ(e.line(), "xy");
}

// Whatever is typed, the client's screen shows the edit line with its cursor where
// the editor has it.
TEST(LineEditor, TheScreenFollowsTheEditLine) {
    const std::vector<std::string> sequences = {
        "hello\x1c\x1c\x1cXY\b\x05Z",
        "abc\x01q\x1d\x1dr\x7f\x7f\x7f",
        "first\rsecond\x1e\x1e\x01>\x1f\x1e\x05!",
        "a\x1c\x1c\x1c\b\b\x1d\x1d\x1d" "bcd\x1c\x1c\x7f\x01\x7f\x05\x7f",
        "x\ry\rz\x1e\x1e\x1e\x1e\x1c\x1f\x1f\x1f\x1f\x1c\x1c\x1c",
    };
    for (const std::string& keys : sequences) {
        CLI_line_editor e;
        recording_io io;
        terminal t;
        for (unsigned char k : keys) {
            // Only the bytes this key added are fed, so a mismatch is reported at the key that
            // caused it.
            const size_t before = io.sent.size();
            e.handle_key(k, io);
            t.feed(io.sent.substr(before));
            EXPECT_EQ(t.visible(), e.line()) << keys << " after key " << int(k);
            EXPECT_EQ(t.cursor, e.cursor()) << keys << " after key " << int(k);
        }
    }
}

TEST(LineEditor, TabCompletes) {
    using list = std::vector<std::string>;
    struct row {
        const char* what;
        std::string typed;
        list completions;
        // Cleared after the typed echo, so this holds only what tab sends.
        std::string sent;  // after the typed text's echo
        std::string line;
        int bells;
    } rows[] = {
        {"nothing fits: the bell", "", {}, "\a", "", 1},
        {"nothing fits after text: the bell", "zz", {}, "\a", "zz", 1},
        {"one completion is taken whole", "ec", {"echo "}, "\b\b  \b\becho ", "echo ", 0},
        {"several are extended to their common part", "w", {"wait ", "wait ui ", "wait text "},
         "\b \bwait ", "wait ", 0},
        {"several sharing only the line are listed by next byte", "wait ",
         {"wait ui ", "wait ui ", "wait text ", "wait text ", "wait 1"},
         // "1" < "t" < "u"; each group shows its own common part.
         "\n  1\n  text \n  ui \nwait ", "wait ", 0},
        {"a completion of the line's own length rewrites it", "ab", {"ab", "abc"}, "\b\b  \b\bab", "ab", 0},
        {"quotes are dropped from the line", "click \"Inst", {"click Inst"},
         std::string(11, '\b') + std::string(11, ' ') + std::string(11, '\b') + "click Inst", "click Inst", 0},
        {"high bytes sort as signed chars", "s ", {"s \xc3\xa9t", "s a"}, "\n  \xc3\xa9t\n  a\ns ", "s ", 0},
    };
    for (const row& r : rows) {
        CLI_line_editor e;
        recording_io io;
        // Keyed by the typed text, so the editor must ask for completions of exactly what was
        // typed.
        io.completion_table[r.typed] = r.completions;
        type(e, io, r.typed);
        io.sent.clear();
        // Key 9 is tab.
        e.handle_key(9, io);
        EXPECT_EQ(io.sent, r.sent) << r.what;
        EXPECT_EQ(e.line(), r.line) << r.what;
        // After tab the cursor always stands at the end of the line.
        EXPECT_EQ(e.cursor(), r.line.size()) << r.what;
        EXPECT_EQ(io.bells, r.bells) << r.what;
        EXPECT_TRUE(io.dispatched.empty()) << r.what;
    }
}

}  // namespace
