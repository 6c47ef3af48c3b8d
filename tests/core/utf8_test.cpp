/*
 * Tests the UTF-8 helpers: decoding one unit from a [p, end) range into a code point, a byte
 * length and a validity flag; encoding and appending; and stepping forward and back with next and
 * prev. decode_all walks a text unit by unit from an exact-size heap copy, so any read past the
 * end is caught. Ill-formed input decodes to U+FFFD with valid false, and the table covers
 * overlongs, surrogates, values above U+10FFFF and sequences cut short, where the maximal valid
 * prefix becomes one unit. The stepping test checks that next and prev land on the same boundaries
 * the decoder produces.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/utils/UTL_utf8.h"

namespace {

// Builds a string from ints, so bytes such as 0x00 or 0xC0 can be written without escapes; each
// int is truncated to char.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

// A comparable, printable copy of a decoded unit, so that whole vectors can be checked with one
// EXPECT_EQ.
struct unit {
    char32_t code_point;
    int length;
    bool valid;
    bool operator==(const unit&) const = default;
};

std::ostream& operator<<(std::ostream& os, const unit& u) {
    return os << "{U+" << std::hex << static_cast<uint32_t>(u.code_point) << std::dec << ", " << u.length << ", "
              << (u.valid ? "valid" : "bad") << "}";
}

// Decodes the whole text from a heap block of exactly its size, so that a read
// past its end is caught by AddressSanitizer.
std::vector<unit> decode_all(const std::string& text) {
    // An empty text still gets a 1-byte block, so no zero-length array is allocated. Its end then
    // equals p, and nothing is read from it.
    std::unique_ptr<char[]> exact(new char[text.size() ? text.size() : 1]);
    std::memcpy(exact.get(), text.data(), text.size());
    const char* p = exact.get();
    const char* end = p + text.size();
    std::vector<unit> out;
    while (p < end) {
        const UTL_utf8_unit u = UTL_utf8_decode(p, end);
        // A length of zero or less would loop forever, so it is reported as a failure and the walk
        // stops.
        if (u.length <= 0) {
            ADD_FAILURE() << "no progress";
            break;
        }
        out.push_back({u.code_point, u.length, u.valid});
        p += u.length;
    }
    return out;
}

constexpr char32_t bad = 0xFFFD;

// Example trace, "cut by another lead": F0 9F is a valid start, but C3 cannot continue it. F0 9F
// becomes one U+FFFD of length 2, and decoding restarts at C3, reading C3 A9 as U+E9. In "overlong
// three bytes", E0 needs a second byte from A0 to BF, so E0 alone is bad, and 80 and AF are each a
// stray continuation.
TEST(Utf8Codec, DecodesEachInputAsTheTableSays) {
    struct row {
        const char* what;
        std::string in;
        std::vector<unit> out;
    } rows[] = {
        // Well-formed, each length at both ends of its range.
        {"one byte", bytes({0x00, 0x41, 0x7F}), {{0, 1, true}, {'A', 1, true}, {0x7F, 1, true}}},
        {"two bytes", bytes({0xC2, 0x80, 0xDF, 0xBF}), {{0x80, 2, true}, {0x7FF, 2, true}}},
        {"three bytes", bytes({0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}), {{0x800, 3, true}, {0xFFFF, 3, true}}},
        {"three bytes beside the surrogates",
         bytes({0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80}),
         {{0xD7FF, 3, true}, {0xE000, 3, true}}},
        {"four bytes",
         bytes({0xF0, 0x90, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF}),
         {{0x10000, 4, true}, {0x10FFFF, 4, true}}},
        {"U+FFFD itself", bytes({0xEF, 0xBF, 0xBD}), {{bad, 3, true}}},
        // Stray continuation bytes and bytes that begin nothing: one U+FFFD each.
        {"stray continuation", bytes({'a', 0x80, 'b'}), {{'a', 1, true}, {bad, 1, false}, {'b', 1, true}}},
        {"run of continuations", bytes({0xBF, 0x80}), {{bad, 1, false}, {bad, 1, false}}},
        {"continuation after a full sequence", bytes({0xC3, 0xA9, 0xA9}), {{0xE9, 2, true}, {bad, 1, false}}},
        {"F5 to FF", bytes({0xF5, 0xF8, 0xFF}), {{bad, 1, false}, {bad, 1, false}, {bad, 1, false}}},
        // Overlong forms: the lead (C0, C1) or the second byte already rules them out.
        {"overlong slash C0 AF", bytes({0xC0, 0xAF}), {{bad, 1, false}, {bad, 1, false}}},
        {"overlong C1 BF", bytes({0xC1, 0xBF}), {{bad, 1, false}, {bad, 1, false}}},
        {"overlong three bytes", bytes({0xE0, 0x80, 0xAF}), {{bad, 1, false}, {bad, 1, false}, {bad, 1, false}}},
        {"overlong four bytes",
         bytes({0xF0, 0x8F, 0xBF, 0xBF}),
         {{bad, 1, false}, {bad, 1, false}, {bad, 1, false}, {bad, 1, false}}},
        // Surrogates and code points above U+10FFFF.
        {"high surrogate", bytes({0xED, 0xA0, 0x80}), {{bad, 1, false}, {bad, 1, false}, {bad, 1, false}}},
        {"low surrogate", bytes({0xED, 0xBF, 0xBF}), {{bad, 1, false}, {bad, 1, false}, {bad, 1, false}}},
        {"U+110000",
         bytes({0xF4, 0x90, 0x80, 0x80}),
         {{bad, 1, false}, {bad, 1, false}, {bad, 1, false}, {bad, 1, false}}},
        // Cut short: the maximal subpart is one U+FFFD, the byte that stopped it starts anew.
        {"two-byte lead at the end", bytes({'x', 0xC3}), {{'x', 1, true}, {bad, 1, false}}},
        {"three-byte cut after two at the end", bytes({0xE2, 0x82}), {{bad, 2, false}}},
        {"four-byte cut after three at the end", bytes({0xF0, 0x9F, 0x98}), {{bad, 3, false}}},
        {"cut by ASCII", bytes({0xE2, 0x82, 'A'}), {{bad, 2, false}, {'A', 1, true}}},
        {"cut by another lead", bytes({0xF0, 0x9F, 0xC3, 0xA9}), {{bad, 2, false}, {0xE9, 2, true}}},
    };
    for (const row& r : rows) EXPECT_EQ(decode_all(r.in), r.out) << r.what;
}

// An empty range, null pointers included, yields length 0; callers such as decode_all must stop
// before p reaches end.
TEST(Utf8Codec, EmptyRangeReadsNothing) {
    const char c = 'a';
    EXPECT_EQ(UTL_utf8_decode(&c, &c).length, 0);
    EXPECT_EQ(UTL_utf8_decode(nullptr, nullptr).length, 0);
}

// An empty `out` means encode returns 0 bytes. append then writes the three bytes of U+FFFD in its
// place. Every encodable value must decode back to itself, with the same length.
TEST(Utf8Codec, EncodesEachLengthAndRefusesWhatHasNoForm) {
    struct row {
        char32_t code_point;
        std::string out;  // empty: no UTF-8 form
    } rows[] = {
        {0, std::string(1, '\0')},
        {0x7F, bytes({0x7F})},
        {0x80, bytes({0xC2, 0x80})},
        {0x7FF, bytes({0xDF, 0xBF})},
        {0x800, bytes({0xE0, 0xA0, 0x80})},
        {0xFFFF, bytes({0xEF, 0xBF, 0xBF})},
        {0x10000, bytes({0xF0, 0x90, 0x80, 0x80})},
        {0x10FFFF, bytes({0xF4, 0x8F, 0xBF, 0xBF})},
        {0xD800, ""},
        {0xDFFF, ""},
        {0x110000, ""},
        {0xFFFFFFFF, ""},
    };
    for (const row& r : rows) {
        // Four bytes is the longest UTF-8 form.
        char out[4];
        const int n = UTL_utf8_encode(r.code_point, out);
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), r.out) << static_cast<uint32_t>(r.code_point);
        std::string appended = "<";
        UTL_utf8_append(appended, r.code_point);
        EXPECT_EQ(appended, "<" + (r.out.empty() ? bytes({0xEF, 0xBF, 0xBD}) : r.out));
        if (n > 0) {
            EXPECT_EQ(decode_all(r.out), (std::vector<unit>{{r.code_point, n, true}}));
        }
    }
}

// Forward steps land where the decoder's units begin, backward steps retrace them,
// and a step from inside a unit leaves it: for every 1- and 2-byte text and a sweep
// of 3- and 4-byte ones, each in an exact heap block.
TEST(Utf8Codec, SteppingAgreesWithTheDecoderForShortTexts) {
    // Never called with an empty text, so the exact block always has at least one byte.
    auto check = [](const std::string& text) {
        std::unique_ptr<char[]> exact(new char[text.size()]);
        std::memcpy(exact.get(), text.data(), text.size());
        const char* b = exact.get();
        const char* e = b + text.size();
        std::vector<const char*> starts;
        for (const char* p = b; p < e; p += UTL_utf8_decode(p, e).length) starts.push_back(p);
        std::vector<const char*> forward;
        for (const char* p = b; p < e; p = UTL_utf8_next(p, b, e)) forward.push_back(p);
        ASSERT_EQ(forward, starts) << testing::PrintToString(text);
        std::vector<const char*> backward;
        // prev is stepped from the end and each result is put at the front, so `backward` ends up
        // in forward order for the comparison.
        for (const char* p = e; p > b;) backward.insert(backward.begin(), p = UTL_utf8_prev(p, b, e));
        ASSERT_EQ(backward, starts) << testing::PrintToString(text);
        for (size_t i = 0; i < starts.size(); ++i) {
            const char* unit_end = i + 1 < starts.size() ? starts[i + 1] : e;
            const char* before = i > 0 ? starts[i - 1] : b;
            // From any byte inside a unit, next goes to the end of that unit, and prev goes to the
            // start of the unit before it, or to b for the first unit.
            for (const char* p = starts[i] + 1; p < unit_end; ++p) {
                ASSERT_EQ(UTL_utf8_next(p, b, e), unit_end) << testing::PrintToString(text) << " from " << (p - b);
                ASSERT_EQ(UTL_utf8_prev(p, b, e), before) << testing::PrintToString(text) << " from " << (p - b);
            }
        }
    };
    // Bytes on either side of the range limits UTF-8 places on leads and on second bytes, for
    // example 8F/90 and 9F/A0 after F0, F4, E0 and ED.
    const int samples[] = {0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF,
                           0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    // All 256 single bytes, all 65536 pairs, and 256 × 19 × 19 triples whose last two bytes come
    // from the samples.
    for (int a = 0; a < 256; ++a) {
        check(bytes({a}));
        for (int c = 0; c < 256; ++c) check(bytes({a, c}));
        for (int c : samples)
            for (int d : samples) check(bytes({a, c, d}));
    }
    // 19^4 = 130321 four-byte texts built only from the samples.
    for (int a : samples)
        for (int c : samples)
            for (int d : samples)
                for (int f : samples) check(bytes({a, c, d, f}));
}

}  // namespace
