/*
 * Drives fixed_owner through the engine's public calls and checks the text, selection, laid-out
 * lines, scroll requests and drawn rectangles it leaves behind. Each case builds a fresh owner,
 * sets wrap_width, calls relayout, then replays a list of op values through apply; run_rows does
 * this for table-driven edit cases and also requires that no callback was misused. Positions are
 * byte offsets, and with 10-wide glyphs and 20-high lines an x of 40 is the fourth code-point
 * boundary of a line. Separate suites cover layout, keys, mouse, replace_range, reveal scrolling,
 * drawing and owners whose stepping is careless.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ogle_owner.h"

namespace {

using lines_t = std::vector<std::string>;

// One thing the owner does to the engine.
struct op {
    // Selects the owner call apply makes and which fields it reads: a and shift for key, bytes and
    // shift for type, x, y and shift for click, x and y for drag, a and b for select, and a, b and
    // bytes for replace.
    enum kind_t { key, type, click, drag, select, replace } kind = key;
    int a = 0, b = 0;
    float x = 0.0f, y = 0.0f;
    bool shift = false;
    std::string bytes;
};

// Builds an op field by field; the helpers below fill only the fields their kind uses and leave
// the rest zero.
op make(op::kind_t k, int a, int b, float x, float y, bool shift, std::string bytes = {}) {
    op o;
    o.kind = k;
    o.a = a;
    o.b = b;
    o.x = x;
    o.y = y;
    o.shift = shift;
    o.bytes = std::move(bytes);
    return o;
}
// K and KS send a key code with shift up or held; T types bytes, C and CS click, D drags, S sets a
// selection and R replaces a byte range with given bytes.
op K(int code) { return make(op::key, code, 0, 0, 0, false); }
op KS(int code) { return make(op::key, code, 0, 0, 0, true); }
op T(std::string s) { return make(op::type, 0, 0, 0, 0, false, std::move(s)); }
op C(float x, float y) { return make(op::click, 0, 0, x, y, false); }
op CS(float x, float y) { return make(op::click, 0, 0, x, y, true); }
op D(float x, float y) { return make(op::drag, 0, 0, x, y, false); }
op S(int a, int b) { return make(op::select, a, b, 0, 0, false); }
op R(int a, int b, std::string s) { return make(op::replace, a, b, 0, 0, false, std::move(s)); }

// Maps an op onto the owner's public engine call. std::string::data() is never null, so an empty
// replace passes two equal non-null pointers rather than nulls.
void apply(fixed_owner& o, const op& p) {
    switch (p.kind) {
        case op::key: o.key_command(p.a, p.shift); break;
        case op::type: o.type_text(static_cast<int>(p.bytes.size()), p.bytes.data(), p.shift); break;
        case op::click: o.click(p.x, p.y, p.shift); break;
        case op::drag: o.drag(p.x, p.y); break;
        case op::select: o.set_selection(p.a, p.b); break;
        case op::replace: o.replace_range(p.a, p.b, p.bytes.data(), p.bytes.data() + p.bytes.size()); break;
    }
}

// One table row: the starting text, the ops to replay, and the text and ordered selection expected
// afterwards; what labels each failure.
struct edit_row {
    const char* what;
    std::string text;
    std::vector<op> ops;
    std::string want_text;
    int want_start, want_end;
};

// Every row runs on a fresh owner, so rows never share selection, remembered x or scroll state;
// the default wrap of 100 fits ten code points per line.
void run_rows(const std::vector<edit_row>& rows, float wrap = 100.0f) {
    for (const edit_row& r : rows) {
        fixed_owner o(r.text);
        o.wrap_width = wrap;
        o.relayout();
        for (const op& p : r.ops) apply(o, p);
        EXPECT_EQ(o.str(), r.want_text) << r.what;
        EXPECT_EQ(o.selection(), std::make_pair(r.want_start, r.want_end)) << r.what;
        // misuse counts owner callbacks that were given a range outside the text, so every row
        // also checks that the engine stayed inside it.
        EXPECT_EQ(o.misuse, 0) << r.what;
    }
}

// A two-byte code point, used to check that stepping, deleting and wrapping treat both of its
// bytes as one unit.
const std::string e_acute = "\xC3\xA9";

// Checks the lines the owner sees drawn after relayout and that content_height is 20 per line.
// Example: 'abcdef' at wrap 30 gives one code point per line until the remaining 'def', exactly 30
// wide, fits.
TEST(OgleLayout, WrapsWholeWordsAndBreaksAtLineEnds) {
    struct row {
        const char* what;
        std::string text;
        float wrap;
        lines_t want;
    } rows[] = {
        {"an empty text is one empty line", "", 100, {""}},
        {"a short text is one line", "abc", 100, {"abc"}},
        {"a text ending in LF has an empty last line", "abc\n", 100, {"abc\n", ""}},
        {"two line breaks make three lines", "a\nb\n", 100, {"a\n", "b\n", ""}},
        {"CR ends a line too", "a\rb", 100, {"a\r", "b"}},
        {"an empty line between breaks", "a\n\nb", 100, {"a\n", "\n", "b"}},
        {"the space before a wrapped word stays on its line", "hello world", 60, {"hello ", "world"}},
        {"a line exactly as wide as the wrap width", "hello world", 110, {"hello world"}},
        {"several words per line", "one two three", 80, {"one two ", "three"}},
        {"a word wider than the wrap width goes one code point per line until the rest fits", "abcdef", 30,
         {"a", "b", "c", "def"}},
        {"after a wrap the wide word is split too", "ab abcd", 30, {"ab ", "a", "bcd"}},
        {"code points are never split", e_acute + e_acute + "x", 10, {e_acute, e_acute, "x"}},
        {"trailing spaces stay on the last line", "a   ", 20, {"a   "}},
        {"spaces before a line break stay on its line", "a  \nb", 100, {"a  \n", "b"}},
    };
    for (const row& r : rows) {
        fixed_owner o(r.text);
        o.wrap_width = r.wrap;
        o.relayout();
        EXPECT_EQ(o.lines(), r.want) << r.what;
        // content_height reaches the owner only through set_content_height, so this ties the
        // reported height to the number of drawn lines.
        EXPECT_EQ(o.content_height, r.want.size() * fixed_owner::line) << r.what;
        EXPECT_EQ(o.misuse, 0) << r.what;
    }
}

// relayout reads the owner's current text and wrap_width every time: at 200 the 110-wide text is
// one line, at 40 only four glyphs fit, so each word keeps its trailing space on its own line, and
// after set_text one line resets the height to 20.
TEST(OgleLayout, RelayoutFollowsTheOwnersNewTextAndWidth) {
    fixed_owner o("aaa bbb ccc");
    o.wrap_width = 200;
    o.relayout();
    EXPECT_EQ(o.lines(), (lines_t{"aaa bbb ccc"}));
    o.wrap_width = 40;
    o.relayout();
    EXPECT_EQ(o.lines(), (lines_t{"aaa ", "bbb ", "ccc"}));
    o.set_text("x");
    o.relayout();
    EXPECT_EQ(o.lines(), (lines_t{"x"}));
    EXPECT_EQ(o.content_height, fixed_owner::line);
}

// Per the rows, code 8 deletes backwards and 127 forwards by a whole code point or the selection;
// codes above 255 change nothing, other single bytes are inserted, and a one-byte typed string
// acts exactly like that key.
TEST(OgleKeys, EditingCommands) {
    const std::string aeb = "a" + e_acute + "b";  // 'é' is bytes 1..3
    run_rows({
        {"backspace at 0 changes nothing", "abc", {S(0, 0), K(8)}, "abc", 0, 0},
        {"delete at the end changes nothing", "abc", {S(3, 3), K(127)}, "abc", 3, 3},
        {"backspace removes the whole code point before the caret", aeb, {S(3, 3), K(8)}, "ab", 1, 1},
        {"delete removes the whole code point after the caret", aeb, {S(1, 1), K(127)}, "ab", 1, 1},
        {"backspace removes a selection", "abcdef", {S(1, 4), K(8)}, "aef", 1, 1},
        {"shift+delete removes a selection", "abcdef", {S(1, 4), KS(127)}, "aef", 1, 1},
        {"typing one character replaces the whole selection", "abcdef", {S(1, 4), T("X")}, "aXef", 2, 2},
        {"typing a multi-byte character puts the caret after it", "abcdef", {S(1, 4), T(e_acute)}, "a" + e_acute + "ef", 3, 3},
        {"a byte that is no command is inserted", "ab", {S(1, 1), K('z')}, "azb", 2, 2},
        {"a typed control byte acts as its command", "abc", {S(2, 2), T("\x08")}, "ac", 1, 1},
        {"typing nothing changes nothing", "abc", {S(1, 2), T("")}, "abc", 1, 2},
        {"a code above a byte changes nothing", "abc", {S(1, 2), K(300)}, "abc", 1, 2},
        {"insertion into an empty text", "", {T("hi")}, "hi", 2, 2},
    });
}

// Codes 28 and 29 step left and right by code point, 1 and 4 go to the text's start and end, and
// shift moves only the active end. Example: from S(3,5), shift+left three times moves the active
// end 5 to 4, to 3, then past the anchor to 2, giving 2..3 with the start active.
TEST(OgleKeys, HorizontalMovesAndShiftSelection) {
    const std::string aeb = "a" + e_acute + "b";
    run_rows({
        {"shift+left from a caret at 5", "abcdefgh", {S(5, 5), KS(28)}, "abcdefgh", 4, 5},
        {"shift+left twice from a caret at 5", "abcdefgh", {S(5, 5), KS(28), KS(28)}, "abcdefgh", 3, 5},
        {"shift+right undoes shift+left", "abcdefgh", {S(5, 5), KS(28), KS(29)}, "abcdefgh", 5, 5},
        {"shift+left past the start swaps the ends", "abcdefgh", {S(3, 5), KS(28), KS(28), KS(28)}, "abcdefgh", 2, 3},
        {"then shift+right moves the new active start", "abcdefgh", {S(3, 5), KS(28), KS(28), KS(28), KS(29)}, "abcdefgh", 3, 3},
        {"left collapses a selection to its start", "abcdefgh", {S(2, 5), K(28)}, "abcdefgh", 2, 2},
        {"right collapses a selection to its end", "abcdefgh", {S(2, 5), K(29)}, "abcdefgh", 5, 5},
        {"left at 0 stays", "abc", {S(0, 0), K(28)}, "abc", 0, 0},
        {"right at the end stays", "abc", {S(3, 3), K(29)}, "abc", 3, 3},
        {"left steps over a whole code point", aeb, {S(3, 3), K(28)}, aeb, 1, 1},
        {"right steps over a whole code point", aeb, {S(1, 1), K(29)}, aeb, 3, 3},
        {"home acts on the whole text", "ab\ncd", {S(4, 4), K(1)}, "ab\ncd", 0, 0},
        {"end acts on the whole text", "ab\ncd", {S(1, 1), K(4)}, "ab\ncd", 5, 5},
        {"shift+home selects back to 0", "abcdef", {S(2, 4), KS(1)}, "abcdef", 0, 2},
        {"shift+end selects to the end", "abcdef", {S(2, 2), KS(4)}, "abcdef", 2, 6},
        {"a selection given backwards is put in order", "abcdef", {S(4, 1)}, "abcdef", 1, 4},
        {"a selection outside the text is clamped", "abcdef", {S(-3, 40)}, "abcdef", 0, 6},
    });
}

// Codes 30 and 31 move a laid-out line up or down and keep the x the move started from until a
// horizontal move clears it. Example: from 4 (x 40) down lands at 9, the end of the two-glyph line
// before its break, and down again returns to x 40 at 14.
TEST(OgleKeys, VerticalMoves) {
    // Lines: "abcdef\n" at 0, "ab\n" at 7, "abcdef" at 10; length 16.
    const std::string t = "abcdef\nab\nabcdef";
    run_rows({
        {"up on the first line goes to 0", t, {S(3, 3), K(30)}, t, 0, 0},
        {"down on the last line goes to the end", t, {S(12, 12), K(31)}, t, 16, 16},
        {"down through a short line keeps the starting x", t, {S(4, 4), K(31), K(31)}, t, 14, 14},
        {"up back through it returns to the same x", t, {S(14, 14), K(30), K(30)}, t, 4, 4},
        {"a short line takes the caret to its end, before its break", t, {S(4, 4), K(31)}, t, 9, 9},
        {"left forgets the remembered x", t, {S(4, 4), K(31), K(28), K(31)}, t, 11, 11},
        {"up collapses a selection to its start", t, {S(2, 9), K(30)}, t, 2, 2},
        {"down collapses a selection to its end", t, {S(2, 9), K(31)}, t, 9, 9},
        {"shift+down moves the active end a line", t, {S(2, 2), KS(31)}, t, 2, 9},
        {"shift+up from the first line selects to 0", t, {S(2, 4), KS(30)}, t, 0, 2},
        {"down onto the empty last line", "ab\n", {S(1, 1), K(31)}, "ab\n", 3, 3},
    });
    // At wrap 40 the lines are 'aaa ', 'bbb ' and 'ccc', starting at 0, 4 and 8, so two downs from
    // 1 reach 5 and then 9.
    run_rows({{"down across wrapped lines", "aaa bbb ccc", {S(1, 1), K(31), K(31)}, "aaa bbb ccc", 9, 9}}, 40);
}

// Clicks map a view point to an offset in the line whose 20-high band holds y, clamped to the
// layout on every side; shift+click and drag move only the active end.
TEST(OgleMouse, ClicksAndDrags) {
    // Lines: "abc\n" at 0, "abcdef\n" at 4, "xy" at 11; the layout's top is 60, lines 20 high.
    const std::string t = "abc\nabcdef\nxy";
    const float row0 = 50, row1 = 30, row2 = 10;
    run_rows({
        {"a click inside a line", t, {C(25, row0)}, t, 2, 2},
        {"a click right of a line's end stays before its break", t, {C(95, row0)}, t, 3, 3},
        {"a click on the second line", t, {C(15, row1)}, t, 5, 5},
        {"a click right of the last line", t, {C(95, row2)}, t, 13, 13},
        {"a click above the text", t, {C(20, 75)}, t, 0, 0},
        {"a click below the last line", t, {C(20, -10)}, t, 13, 13},
        {"a click left of the layout", t, {C(-40, row1)}, t, 4, 4},
        {"a click right of the layout", t, {C(500, row1)}, t, 10, 10},
        {"a click collapses a selection", t, {S(1, 8), C(15, row2)}, t, 12, 12},
        {"shift+click before the selection moves its start", t, {S(5, 8), CS(15, row0)}, t, 1, 8},
        {"and a drag then moves that start", t, {S(5, 8), CS(15, row0), D(65, row1)}, t, 8, 10},
        {"shift+click after the selection moves its end", t, {S(5, 5), CS(15, row2)}, t, 5, 12},
        {"click and drag selects", t, {C(15, row1), D(15, row2)}, t, 5, 12},
        {"dragging back across the click point", t, {C(45, row1), D(15, row0)}, t, 1, 8},
    });
}

TEST(OgleReplaceRange, SelectionsFollowTheEdit) {
    const std::string t = "0123456789";
    run_rows({
        {"a selection before the range stays", t, {S(0, 2), R(5, 7, "X")}, "01234X789", 0, 2},
        {"a selection ending where the range starts stays", t, {S(1, 5), R(5, 7, "X")}, "01234X789", 1, 5},
        {"a selection after the range moves", t, {S(8, 9), R(2, 4, "")}, "01456789", 6, 7},
        {"a caret at the range's end moves", t, {S(4, 4), R(2, 4, "XYZ")}, "01XYZ456789", 5, 5},
        {"a caret where bytes are inserted moves after them", t, {S(5, 5), R(5, 5, "AB")}, "01234AB56789", 7, 7},
        {"a caret before an insertion stays", t, {S(4, 4), R(5, 5, "AB")}, "01234AB56789", 4, 4},
        {"a selection around a deletion shrinks", t, {S(1, 8), R(3, 5, "")}, "01256789", 1, 6},
        {"a selection around a replacement keeps both ends on their bytes", t, {S(1, 8), R(3, 5, "ABCD")}, "012ABCD56789", 1, 10},
        {"a selection around a deletion to the end stays inside the text", t, {S(2, 10), R(5, 10, "")}, "01234", 2, 5},
        {"a selection starting before and ending inside the range", t, {S(1, 4), R(3, 6, "")}, "0126789", 1, 3},
        {"a selection starting inside the range keeps its start", t, {S(4, 8), R(3, 6, "XY")}, "012XY6789", 4, 7},
        {"a selection inside a deleted range collapses to its start", t, {S(4, 5), R(3, 6, "")}, "0126789", 3, 3},
        {"a caret inside a shrinking range moves back with it", t, {S(5, 5), R(3, 6, "X")}, "012X6789", 3, 3},
        {"a caret where a growing range starts stays a caret there", t, {S(3, 3), R(3, 5, "ABCD")}, "012ABCD56789", 3, 3},
        {"a caret inside a growing range stays a caret", t, {S(4, 4), R(3, 5, "ABCD")}, "012ABCD56789", 4, 4},
        {"replacing the whole text with the same bytes keeps a caret", t, {S(6, 6), R(0, 10, t)}, t, 6, 6},
        {"and keeps a selection", t, {S(2, 6), R(0, 10, t)}, t, 2, 6},
        {"replacing the whole text moves an end caret to the new end", t, {S(10, 10), R(0, 10, "abc")}, "abc", 3, 3},
        {"replacing the whole text with nothing", t, {S(3, 7), R(0, 10, "")}, "", 0, 0},
        {"a range past the end is cut to the text", t, {S(9, 9), R(8, 20, "")}, "01234567", 8, 8},
        {"a range given backwards is put in order", t, {S(0, 0), R(6, 2, "")}, "016789", 0, 0},
    });
}

// Null new pointers delete the range; lines() shows the new single line with no relayout call in
// between, and the caret at 5 shifts by -1 to 4.
TEST(OgleReplaceRange, NoNewBytesDeletesAndRelaysOut) {
    fixed_owner o("ab\ncd");
    o.relayout();
    o.set_selection(5, 5);
    o.replace_range(2, 3, nullptr, nullptr);
    EXPECT_EQ(o.str(), "abcd");
    EXPECT_EQ(o.selection(), std::make_pair(4, 4));
    EXPECT_EQ(o.lines(), (lines_t{"abcd"}));
}

// After set_text shrinks the text under a 2..6 selection, relayout pulls both ends back inside to
// 2..2, and backspace then removes 'b' with no misuse.
TEST(OgleSelection, TextShortenedByTheOwnerKeepsTheSelectionInside) {
    fixed_owner o("abcdef");
    o.relayout();
    o.set_selection(2, 6);
    o.set_text("ab");
    o.relayout();
    EXPECT_EQ(o.selection(), std::make_pair(2, 2));
    o.key_command(8, false);
    EXPECT_EQ(o.str(), "a");
    EXPECT_EQ(o.misuse, 0);
}

// The view shows 3 lines of 10 glyphs; the layout starts at the view's top-left.
TEST(OgleReveal, ScrollsHorizontallyToKeepTheCaretInView) {
    fixed_owner o("abcdefghij");
    o.wrap_width = 1000;  // one long line, as in a single-line field
    o.relayout();
    o.key_command(4, false);  // caret at x 100: on the view's right edge
    // A caret lying on the view's right edge counts as visible, so no scroll is requested.
    EXPECT_TRUE(o.scrolls.empty());
    // The layout is one line high at the view's top: its lower-left lies 40 above the view's.
    o.type_text(1, "k", false);  // x 110
    ASSERT_EQ(o.scrolls.size(), 1u);
    // Offset x 10 moves the layout 10 left so x 110 sits on the right edge; y -40 keeps the
    // one-line layout's bottom at 40, its top at the view's top.
    EXPECT_EQ(o.scrolls.back(), std::make_pair(10.0f, -40.0f));
    o.key_command(1, false);  // x -10 now, left of the view
    ASSERT_EQ(o.scrolls.size(), 2u);
    // Home brings the layout back to x 0 and keeps the same vertical offset.
    EXPECT_EQ(o.scrolls.back(), std::make_pair(0.0f, -40.0f));
}

TEST(OgleReveal, ScrollsVerticallyBothWays) {
    struct row {
        const char* what;
        std::vector<op> ops;  // from a caret at 0 on lines "a\n" .. "e"
        std::pair<float, float> want_last;
        size_t want_count;
    } rows[] = {
        // Content 100 high, view 60: offset y 40 shows lines 0-2, 20 shows 1-3, 0 shows 2-4.
        {"moving down within the view does not scroll", {K(31), K(31)}, {0, 0}, 0},
        {"down onto the line below the view scrolls by one line", {K(31), K(31), K(31)}, {0, 20}, 1},
        {"back up onto the line above the view scrolls it in", {K(31), K(31), K(31), K(30), K(30), K(30)}, {0, 40}, 2},
        {"a caret with its start active is revealed below the view too",
         {K(29), KS(28), K(31), K(31), K(31), K(31)}, {0, 20}, 1},
        {"end goes to the last line", {K(4)}, {0, 0}, 1},
    };
    for (const row& r : rows) {
        fixed_owner o("a\nb\nc\nd\ne");
        o.relayout();
        for (const op& p : r.ops) apply(o, p);
        // ASSERT ends the whole test on a wrong count, so back() is read only when the log has the
        // expected size.
        ASSERT_EQ(o.scrolls.size(), r.want_count) << r.what;
        if (r.want_count) {
            EXPECT_EQ(o.scrolls.back(), r.want_last) << r.what;
        }
    }
}

// A key that leaves the text as it was must not scroll even with the caret outside the view:
// backspace at 0 while the bottom three lines show, and delete at the end (9) while the top three
// show.
TEST(OgleReveal, CommandsThatDoNothingDoNotScroll) {
    struct row {
        int code, caret;
        float offset_y;  // 0 shows the last three lines, 40 the first three
    } rows[] = {{8, 0, 0}, {127, 9, 40}};
    for (const row& r : rows) {
        fixed_owner o("a\nb\nc\nd\ne");
        o.relayout();
        o.scroll_to(0, r.offset_y);  // the caret is outside the view
        // scroll_to logs its own call too, so the log is emptied before the key being measured.
        o.scrolls.clear();
        o.set_selection(r.caret, r.caret);
        o.key_command(r.code, false);
        EXPECT_EQ(o.str(), "a\nb\nc\nd\ne");
        EXPECT_TRUE(o.scrolls.empty()) << r.code;
    }
    // The same caret is revealed by a command that edits.
    fixed_owner o("a\nb\nc\nd\ne");
    o.relayout();
    o.scroll_to(0, 0);
    o.scrolls.clear();
    o.set_selection(0, 0);
    // Delete at 0 edits the text, so here the same caret out of view is revealed with one scroll
    // to offset y 40.
    o.key_command(127, false);
    ASSERT_EQ(o.scrolls.size(), 1u);
    EXPECT_EQ(o.scrolls.back(), std::make_pair(0.0f, 40.0f));
}

TEST(OgleDraw, LinesSelectionAndCaret) {
    auto rect = [](float l, float b, float r, float t) { return OGLE_rect{l, b, r, t}; };
    auto same = [](const OGLE_rect& a, const OGLE_rect& b) {
        return a.left == b.left && a.bottom == b.bottom && a.right == b.right && a.top == b.top;
    };
    struct row {
        const char* what;
        std::string text;
        int start, end;
        bool caret;
        std::vector<OGLE_rect> want;
    } rows[] = {
        {"a selection over a line break runs to the layout's right edge, then from its left edge",
         "abc\nabcdef\nxy", 2, 6, true, {rect(20, 40, 100, 60), rect(0, 20, 20, 40)}},
        {"a selection over a whole middle line", "abc\nabcdef\nxy", 2, 12, false,
         {rect(20, 40, 100, 60), rect(0, 20, 100, 40), rect(0, 0, 10, 20)}},
        {"a selection ending at the text end stops at its x", "ab", 1, 2, true, {rect(10, 40, 20, 60)}},
        {"a selection of the whole last line but its break", "ab\n", 0, 3, false, {rect(0, 40, 100, 60)}},
        {"a caret at a line's start belongs to that line", "abc\nabcdef\nxy", 4, 4, true, {rect(0, 20, 0, 40)}},
        {"a caret at the text end after a break is on the empty last line", "ab\n", 3, 3, true, {rect(0, 20, 0, 40)}},
        {"a caret inside a line", "abc\nabcdef\nxy", 7, 7, true, {rect(30, 20, 30, 40)}},
        {"no caret when it is not shown", "abc", 1, 1, false, {}},
    };
    for (const row& r : rows) {
        fixed_owner o(r.text);
        o.relayout();
        o.set_selection(r.start, r.end);
        o.draw(r.caret);
        // Count first, so the loop below never indexes past either vector.
        ASSERT_EQ(o.rects.size(), r.want.size()) << r.what;
        for (size_t i = 0; i < r.want.size(); ++i) {
            const OGLE_rect& g = o.rects[i];
            EXPECT_TRUE(same(g, r.want[i])) << r.what << " rect " << i << ": " << g.left << "," << g.bottom << ","
                                            << g.right << "," << g.top;
        }
    }
}

TEST(OgleDraw, OnlyVisibleLinesAreDrawnAtTheirBoxes) {
    struct row {
        const char* what;
        float offset_y;
        lines_t want;
        float first_y;
    } rows[] = {
        {"the top three lines", 40, {"a\n", "b\n", "c\n"}, 40},
        {"scrolled by one line", 20, {"b\n", "c\n", "d\n"}, 40},
        {"half a line shows four", 30, {"a\n", "b\n", "c\n", "d\n"}, 50},
        {"the bottom, with the last line", 0, {"c\n", "d\n", "e"}, 40},
    };
    for (const row& r : rows) {
        fixed_owner o("a\nb\nc\nd\ne");
        o.relayout();
        o.scroll_to(0, r.offset_y);
        // Cleared so only calls from the draw below are compared.
        o.texts.clear();
        o.draw(false);
        lines_t got;
        for (const auto& t : o.texts) got.push_back(t.bytes);
        EXPECT_EQ(got, r.want) << r.what;
        ASSERT_GE(o.texts.size(), 2u) << r.what;
        EXPECT_EQ(o.texts[0].x, 0.0f) << r.what;
        EXPECT_EQ(o.texts[0].y, r.first_y) << r.what;
        EXPECT_EQ(o.texts[1].y, r.first_y - 20) << r.what;
    }
}

// Owners whose code-point stepping is careless about the text's end, or does not
// move at all: the engine still never hands them a range outside the text.
TEST(OgleStepping, CarelessOwnersNeverGetARangeOutsideTheText) {
    const std::string texts[] = {"ab\xF0", "\xE2\x82", "a \xF0\x9F", "\xC3", "x\xF4\x80\x80", "\xE2\x82\xAC\xE2"};
    // Moves to both ends, deletes at both ends, vertical moves, a click, a drag and a typed
    // two-byte string reach every path that asks the owner to step.
    const std::vector<op> ops = {K(4), K(8), K(1), K(127), K(29), K(29), K(28), KS(4), K(31), K(30),
                                 C(95, 50), D(5, 10), T("\xF0\x9F"), K(28), K(127), K(8)};
    // Only the two careless modes run here; with them the owner's answers can leave the text or
    // not move.
    for (auto mode : {fixed_owner::stepping::overshoot, fixed_owner::stepping::stuck}) {
        for (const std::string& t : texts) {
            // With wrap 0, fit returns 0 for every line, since even one glyph is 10 wide.
            for (float wrap : {0.0f, 10.0f, 100.0f}) {
                fixed_owner o(t);
                o.mode = mode;
                o.wrap_width = wrap;
                o.relayout();
                for (const op& p : ops) {
                    apply(o, p);
                    auto [s, e] = o.selection();
                    // Checked after each op, so the first step that leaves the text is the one
                    // reported.
                    EXPECT_TRUE(0 <= s && s <= e && e <= o.size());
                }
                lines_t ls = o.lines();
                std::string joined;
                for (const auto& l : ls) joined += l;
                // The lines joined must reproduce the text, so no byte is dropped or drawn twice
                // however stepping misbehaves.
                EXPECT_EQ(joined, o.str());
                EXPECT_EQ(o.misuse, 0) << static_cast<int>(mode) << " wrap " << wrap;
            }
        }
    }
}

}  // namespace
