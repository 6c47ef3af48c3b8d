/*
 * Random-operation tests of the engine against fixed_owner. One test feeds arbitrary bytes and
 * operations to each stepping mode, predicts the text each operation should leave with
 * random_operation and expect_key, compares it in check_text, then checks the structural rules in
 * check. The other keeps the text valid UTF-8, edits only at code-point boundaries, and also
 * requires the text to stay valid and the selection's ends to stay on boundaries. Both run 3000
 * steps from fixed seeds, so a failure repeats on every run, and cut text longer than 200 bytes to
 * its last 100.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ogle_owner.h"

namespace {

// Bytes that matter to the engine and its owner, then anything.
unsigned char random_byte(std::mt19937& rng) {
    // Spaces, line breaks, the command bytes 8, 127 and 28 and high bytes are drawn often, so
    // wrapping, key handling and code-point stepping are hit on most steps.
    static const unsigned char picks[] = {' ', ' ', '\n', '\r', '\t', 'a', 'b', 0xC3, 0xA9, 0xE2, 0x82,
                                          0xAC, 0xF0, 0x9F, 0x98, 0x80, 0xFF, 0xC0, 0x00, 8, 127, 28};
    // One draw in four is any byte at all.
    if (rng() % 4 == 0) return static_cast<unsigned char>(rng());
    return picks[rng() % sizeof(picks)];
}

// The length is uniform over 0..max_length, so empty strings occur.
std::string random_bytes(std::mt19937& rng, int max_length) {
    std::string s(rng() % (max_length + 1), '\0');
    for (char& c : s) c = static_cast<char>(random_byte(rng));
    return s;
}

// Inclusive at both ends: random_in(rng, -2, 300) can return -2 or 300.
int random_in(std::mt19937& rng, int lo, int hi) { return lo + static_cast<int>(rng() % (hi - lo + 1)); }

// What must hold after every operation: the selection lies in the text, no call
// left the text, and the lines cover the text exactly, none empty but the last
// of an empty text or after a line break.
void check(fixed_owner& o, int step) {
    auto [s, e] = o.selection();
    ASSERT_TRUE(0 <= s && s <= e && e <= o.size()) << "step " << step << ": " << s << ".." << e << " of " << o.size();
    ASSERT_EQ(o.misuse, 0) << "step " << step;
    std::vector<std::string> lines = o.lines();
    // At least one line is required, even for an empty text.
    ASSERT_FALSE(lines.empty()) << "step " << step;
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        joined += lines[i];
        // Only the last line may be empty.
        if (i + 1 < lines.size()) {
            ASSERT_FALSE(lines[i].empty()) << "step " << step << " line " << i;
        }
    }
    ASSERT_EQ(joined, o.str()) << "step " << step;
    // An empty last line after others must follow a line-break byte.
    if (lines.back().empty() && lines.size() > 1) {
        char before = lines[lines.size() - 2].back();
        ASSERT_TRUE(before == '\n' || before == '\r') << "step " << step;
    }
    // content_height must equal 20 per drawn line.
    ASSERT_EQ(o.content_height, lines.size() * fixed_owner::line) << "step " << step;
    ASSERT_EQ(o.misuse, 0) << "step " << step;
}

// What an operation must leave of the text, worked out from the text and the
// selection before it. Deleting one code point is checked by its shape instead:
// how far it reaches depends on the owner's stepping.
struct text_expectation {
    std::string text;
    int one_code_point = 0;  // 8 or 127: a short range before or after `at` goes
    int at = 0;
};

// Predicts a key on text t with selection s..e: codes outside 0..255 and the move codes 1, 4 and
// 28..31 leave t; 8 and 127 remove a selection, do nothing at their edge, and otherwise remove one
// code point, returned for a shape check; any other byte replaces the selection. Example: 'x' on
// 'abc' with 1..2 gives 'axc'.
text_expectation expect_key(const std::string& t, int s, int e, int code) {
    auto splice = [&](const std::string& with) { return t.substr(0, s) + with + t.substr(e); };
    if (code < 0 || code > 255) return {t};
    if (code == 1 || code == 4 || (code >= 28 && code <= 31)) return {t};
    if (code == 8 || code == 127) {
        if (s < e) return {splice("")};
        if ((code == 8 && s == 0) || (code == 127 && s == static_cast<int>(t.size()))) return {t};
        return {t, code, s};
    }
    return {splice(std::string(1, static_cast<char>(code)))};
}

// Performs one random operation and returns the text it must leave; operations that never change
// text fall through to return t.
text_expectation random_operation(fixed_owner& o, std::mt19937& rng) {
    static const int commands[] = {1, 4, 8, 28, 29, 30, 31, 127};
    const std::string t = o.str();
    const int length = o.size();
    const auto [s, e] = o.selection();
    bool shift = rng() % 2;
    // Keeps texts short by deleting all but the last 100 bytes through null pointers, in place of
    // this step's random operation, so the expectation is exactly those bytes.
    if (length > 200) {
        o.replace_range(0, length - 100, nullptr, nullptr);
        return {t.substr(length - 100)};
    }
    switch (rng() % 11) {
        case 0:
        case 1: {
            // Two times in three a real command; otherwise any code from -2 to 300, which covers
            // negative, byte and above-byte codes.
            int code = rng() % 3 ? commands[rng() % 8] : random_in(rng, -2, 300);
            o.key_command(code, shift);
            return expect_key(t, s, e, code);
        }
        case 2: {
            std::string b = random_bytes(rng, 6);
            o.type_text(static_cast<int>(b.size()), b.data(), shift);
            // A one-byte string acts as that key; longer strings are inserted as they are, command
            // bytes included.
            if (b.empty()) return {t};
            if (b.size() == 1) return expect_key(t, s, e, static_cast<unsigned char>(b[0]));
            return {t.substr(0, s) + b + t.substr(e)};
        }
        case 3: o.click(static_cast<float>(random_in(rng, -30, 130)), static_cast<float>(random_in(rng, -200, 100)), shift); break;
        case 4: o.drag(static_cast<float>(random_in(rng, -30, 130)), static_cast<float>(random_in(rng, -200, 100))); break;
        case 5: o.set_selection(random_in(rng, -5, length + 5), random_in(rng, -5, length + 5)); break;
        case 6: {
            std::string b = random_bytes(rng, 5);
            int a = random_in(rng, -3, length + 3), z = random_in(rng, -3, length + 3);
            // One replacement in five passes null pointers, which must delete the range.
            if (rng() % 5 == 0) {
                o.replace_range(a, z, nullptr, nullptr);
                b.clear();
            } else {
                o.replace_range(a, z, b.data(), b.data() + b.size());
            }
            // The expectation orders the range and cuts it to the text as the engine must.
            // Example: a = 12, z = -3 on 10 bytes gives 0..10.
            int lo = std::clamp(std::min(a, z), 0, length), hi = std::clamp(std::max(a, z), 0, length);
            return {t.substr(0, lo) + b + t.substr(hi)};
        }
        case 7:
            o.wrap_width = static_cast<float>(random_in(rng, 0, 120));
            o.relayout();
            break;
        case 8: {  // the owner changes its text itself, then asks for a new layout
            std::string b = random_bytes(rng, 30);
            o.set_text(b);
            o.relayout();
            return {b};
        }
        case 9: o.scroll_to(static_cast<float>(random_in(rng, -50, 50)), static_cast<float>(random_in(rng, -100, 100))); break;
        // shift doubles as whether the caret is drawn.
        case 10: o.draw(shift); break;
    }
    return {t};
}

// Compares the exact text or, for a one-code-point delete, its shape: 1 to 4 bytes gone next to
// the caret and the caret left where they began. Example: backspace at 3 removing 2 bytes gives
// from = 1, so the text must be before[0,1) + before[3,..) and the selection 1..1.
void check_text(fixed_owner& o, const std::string& before, const text_expectation& want, int step) {
    const std::string now = o.str();
    if (!want.one_code_point) {
        ASSERT_EQ(now, want.text) << "step " << step;
        return;
    }
    int gone = static_cast<int>(before.size()) - static_cast<int>(now.size());
    ASSERT_TRUE(gone >= 1 && gone <= 4) << "step " << step << ": " << gone << " bytes deleted";
    int from = want.one_code_point == 8 ? want.at - gone : want.at;
    ASSERT_GE(from, 0) << "step " << step;
    ASSERT_EQ(now, before.substr(0, from) + before.substr(from + gone)) << "step " << step;
    ASSERT_EQ(o.selection(), std::make_pair(from, from)) << "step " << step;
}

TEST(OgleFuzz, RandomBytesAndEditsKeepEveryInvariant) {
    for (auto mode : {fixed_owner::stepping::bounded, fixed_owner::stepping::overshoot, fixed_owner::stepping::stuck}) {
        // Each mode gets its own seed and one owner that lives through all 3000 steps.
        std::mt19937 rng(0x0615u + static_cast<unsigned>(mode));
        fixed_owner o(random_bytes(rng, 40));
        o.mode = mode;
        o.wrap_width = 50;
        o.relayout();
        for (int step = 0; step < 3000; ++step) {
            const std::string before = o.str();
            text_expectation want = random_operation(o, rng);
            check_text(o, before, want, step);
            check(o, step);
            // ASSERTs in the helpers return only from them, so the loop checks for a fatal failure
            // and stops here.
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

// Accepts the text when the top bits of each lead byte announce 1 to 4 bytes, the sequence fits,
// and the bytes after it are continuation bytes; a stray continuation byte or a lead byte from
// 0xF8 up makes it invalid.
bool valid_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if (!fixed_owner::continuation(s[i + k])) return false;
        i += n;
    }
    return true;
}

// Joins up to max_code_points pieces, each one code point or two spaces, so every piece edge is a
// code-point boundary.
std::string random_utf8(std::mt19937& rng, int max_code_points) {
    static const char* pieces[] = {"a", "b", " ", "\n", "\r", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "  "};
    std::string s;
    for (int n = rng() % (max_code_points + 1); n > 0; --n) s += pieces[rng() % (sizeof(pieces) / sizeof(*pieces))];
    return s;
}

// A code-point boundary at or before p.
int boundary(const std::string& s, int p) {
    // Clamps p into 0..size, then walks back over continuation bytes; p equal to size is returned
    // as it is.
    p = std::max(0, std::min(p, static_cast<int>(s.size())));
    while (p > 0 && p < static_cast<int>(s.size()) && fixed_owner::continuation(s[p])) --p;
    return p;
}

// Valid text edited with whole code points stays valid, and the selection's ends
// stay on code-point boundaries.
TEST(OgleFuzz, ValidTextStaysValid) {
    // Besides move and delete codes, 'x', ' ' and '\r' insert single bytes.
    static const int commands[] = {1, 4, 8, 28, 29, 30, 31, 127, 'x', ' ', '\r'};
    std::mt19937 rng(0x0EDu);
    fixed_owner o(random_utf8(rng, 20));
    o.wrap_width = 40;
    o.relayout();
    for (int step = 0; step < 3000; ++step) {
        std::string t = o.str();
        int length = o.size();
        bool shift = rng() % 2;
        int kind = rng() % 7;
        auto before = o.selection();
        switch (kind) {
            case 0:
            case 1: o.key_command(commands[rng() % (sizeof(commands) / sizeof(*commands))], shift); break;
            case 2: {
                std::string b = random_utf8(rng, 3);
                o.type_text(static_cast<int>(b.size()), b.data(), shift);
                break;
            }
            case 3: o.click(static_cast<float>(random_in(rng, -10, 60)), static_cast<float>(random_in(rng, -300, 80)), shift); break;
            case 4: o.drag(static_cast<float>(random_in(rng, -10, 60)), static_cast<float>(random_in(rng, -300, 80))); break;
            // Both ends are snapped to boundaries, so the selection starts valid.
            case 5: o.set_selection(boundary(t, random_in(rng, 0, length)), boundary(t, random_in(rng, 0, length))); break;
            case 6: {
                // Where an end inside the replaced bytes lands in the new ones is not
                // defined by code points: ranges here hold no end strictly inside.
                std::string b = random_utf8(rng, 3);
                int a = boundary(t, random_in(rng, 0, length)), z = boundary(t, random_in(rng, 0, length));
                if (z < a) std::swap(a, z);
                // The step is skipped, not resized, when either selection end lies strictly inside
                // the range; ends on its edges are allowed.
                if ((a < before.first && before.first < z) || (a < before.second && before.second < z)) break;
                o.replace_range(a, z, b.data(), b.data() + b.size());
                break;
            }
        }
        // The cut is snapped to a boundary, so the kept text begins on a whole code point.
        if (o.size() > 200) o.replace_range(0, boundary(o.str(), o.size() - 100), nullptr, nullptr);
        check(o, step);
        std::string now = o.str();
        ASSERT_TRUE(valid_utf8(now)) << "step " << step;
        auto [s, e] = o.selection();
        // Both ends must sit on boundaries of the new text.
        ASSERT_EQ(boundary(now, s), s) << "step " << step;
        ASSERT_EQ(boundary(now, e), e) << "step " << step << " op " << kind << " from " << before.first << ".." << before.second << " in '" << t << "' to '" << now << "'";
    }
}

}  // namespace
