/*
 * Tests the UTL string helpers. These are UTF-8/UTF-16 conversion that puts U+FFFD in place of bad
 * input, run on exact-size heap copies so that AddressSanitizer catches overreads, and the path
 * helpers. Also covered are case-insensitive comparison and search, integer and float formatting
 * modes, number checks, and splitting, joining, replacing and trimming. The last tests cover
 * line-break escaping and an uppercase conversion whose locale source can be swapped.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <locale>
#include <memory>
#include <string>
#include <vector>

#include "core/utils/UTL_strings.h"

namespace {

// Each int is cast to char, so bytes above 0x7F can be written as hex.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

std::u16string units(std::initializer_list<int> list) {
    std::u16string s;
    for (int u : list) s += static_cast<char16_t>(u);
    return s;
}

// The rows sit on the encoding boundaries: U+07FF, the last two-byte character, and U+FFFF, the
// last three-byte one. U+10000 and U+10FFFF are the first and last surrogate pairs. For example
// U+1F600 minus 0x10000 is 0xF600, giving high 0xD800 + 0x3D = 0xD83D and low 0xDC00 + 0x200 =
// 0xDE00.
TEST(Utf, WellFormedRoundTrips) {
    struct row {
        std::string utf8;
        std::u16string utf16;
    } rows[] = {
        {"", u""},
        {"plain ASCII", u"plain ASCII"},
        {bytes({0xC3, 0xA9}), units({0x00E9})},
        {bytes({0xDF, 0xBF}), units({0x07FF})},
        {bytes({0xE2, 0x82, 0xAC}), units({0x20AC})},
        {bytes({0xEF, 0xBF, 0xBF}), units({0xFFFF})},
        {bytes({0xF0, 0x9F, 0x98, 0x80}), units({0xD83D, 0xDE00})},
        {bytes({0xF0, 0x90, 0x80, 0x80}), units({0xD800, 0xDC00})},
        {bytes({0xF4, 0x8F, 0xBF, 0xBF}), units({0xDBFF, 0xDFFF})},
        {"a" + bytes({0xF0, 0x9F, 0x98, 0x80}) + "b" + bytes({0xE6, 0x97, 0xA5}), units({'a', 0xD83D, 0xDE00, 'b', 0x65E5})},
    };
    for (const row& r : rows) {
        std::u16string w;
        UTL_utf8_to_utf16(r.utf8, w);
        EXPECT_EQ(w, r.utf16) << r.utf8;
        EXPECT_EQ(UTL_utf8_to_wstring(r.utf8), r.utf16);
        // The output starts non-empty, so the test fails unless the conversion replaces it instead
        // of appending.
        std::string back = "stale";
        UTL_utf16_to_utf8(r.utf16, back);
        EXPECT_EQ(back, r.utf8);
    }
}

// Each input is copied into a heap block of exactly its size, so that a read past
// its end is caught by AddressSanitizer.
std::u16string to_utf16_exact(const std::string& in) {
    // At least one byte is allocated so that an empty input still has a real pointer. The view's
    // length stays 0.
    std::unique_ptr<char[]> exact(new char[in.size() ? in.size() : 1]);
    std::memcpy(exact.get(), in.data(), in.size());
    std::u16string out;
    UTL_utf8_to_utf16(std::string_view(exact.get(), in.size()), out);
    return out;
}

std::string to_utf8_exact(const std::u16string& in) {
    std::unique_ptr<char16_t[]> exact(new char16_t[in.size() ? in.size() : 1]);
    std::memcpy(exact.get(), in.data(), in.size() * sizeof(char16_t));
    std::string out;
    UTL_utf16_to_utf8(std::u16string_view(exact.get(), in.size()), out);
    return out;
}

// A stray continuation byte or a byte of 0xF8 or above gives one U+FFFD each. A sequence cut short
// gives one U+FFFD, and the byte that broke it is decoded again. F4 90 80 80 is above U+10FFFF and
// gives one U+FFFD per byte.
TEST(Utf, MalformedUtf8StaysInsideItsInput) {
    struct row {
        const char* what;
        std::string in;
        std::u16string out;
    } rows[] = {
        {"stray continuation byte", bytes({'a', 0x80, 'b'}), units({'a', 0xFFFD, 'b'})},
        {"stray continuations, one U+FFFD each", bytes({0xBF, 0x80, 0x80, 'z'}), units({0xFFFD, 0xFFFD, 0xFFFD, 'z'})},
        {"byte F8 and above", bytes({0xF8, 0x88, 'q', 0xFF}), units({0xFFFD, 0xFFFD, 'q', 0xFFFD})},
        {"two-byte lead at the end", bytes({'x', 0xC3}), units({'x', 0xFFFD})},
        {"three-byte lead cut after one", bytes({0xE2, 0x82}), units({0xFFFD})},
        {"four-byte lead cut after two", bytes({0xF0, 0x9F, 0x98}), units({0xFFFD})},
        {"lead followed by ASCII", bytes({0xC3, 'A', 'B'}), units({0xFFFD, 'A', 'B'})},
        {"lead followed by another lead", bytes({0xE2, 0xC3, 0xA9}), units({0xFFFD, 0xE9})},
        {"extra continuation after a sequence", bytes({0xC3, 0xA9, 0xA9, 'k'}), units({0xE9, 0xFFFD, 'k'})},
        {"above U+10FFFF", bytes({0xF4, 0x90, 0x80, 0x80}), units({0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD})},
        {"only a lead byte", bytes({0xF0}), units({0xFFFD})},
    };
    for (const row& r : rows) EXPECT_EQ(to_utf16_exact(r.in), r.out) << r.what;
}

// An unpaired surrogate becomes EF BF BD, U+FFFD in UTF-8. Of two high surrogates, only the first
// is replaced, and the second pairs with the low one that follows.
TEST(Utf, UnpairedSurrogatesStayInsideTheirInput) {
    struct row {
        const char* what;
        std::u16string in;
        std::string out;
    } rows[] = {
        {"high surrogate at the end", units({'a', 0xD83D}), "a" + bytes({0xEF, 0xBF, 0xBD})},
        {"high surrogate before ASCII", units({0xD83D, 'b'}), bytes({0xEF, 0xBF, 0xBD}) + "b"},
        {"two high surrogates then a low", units({0xD83D, 0xD83D, 0xDE00}), bytes({0xEF, 0xBF, 0xBD, 0xF0, 0x9F, 0x98, 0x80})},
        {"lone low surrogate", units({0xDE00}), bytes({0xEF, 0xBF, 0xBD})},
    };
    for (const row& r : rows) EXPECT_EQ(to_utf8_exact(r.in), r.out) << r.what;
}

// That is 256 one-byte inputs, 65536 two-byte inputs, and 16 three-byte inputs for each lead byte,
// since b % 17 == 0 holds for 16 values of b.
TEST(Utf, EveryShortByteStringConvertsWithinBounds) {
    // Exhaustive over all 1- and 2-byte inputs and a sweep of 3-byte ones: under
    // AddressSanitizer any read past the end fails the run.
    for (int a = 0; a < 256; ++a) {
        to_utf16_exact(bytes({a}));
        for (int b = 0; b < 256; ++b) {
            std::u16string w = to_utf16_exact(bytes({a, b}));
            // Two bytes never give more than two UTF-16 units.
            ASSERT_LE(w.size(), 2u);
            to_utf8_exact(w);
            // The third byte is always a continuation byte, 0x80 plus a value from 0 to 63.
            if (b % 17 == 0) to_utf16_exact(bytes({a, b, 0x80 | (a ^ b) % 64}));
        }
    }
}

TEST(Strings, Paths) {
    EXPECT_TRUE(UTL_is_separator('/'));
    EXPECT_TRUE(UTL_is_separator('\\'));
    EXPECT_FALSE(UTL_is_separator(':'));
    EXPECT_STREQ(UTL_file_name_part("core/utils/alert.cpp"), "alert.cpp");
    EXPECT_STREQ(UTL_file_name_part("C:\\src\\x.cpp"), "x.cpp");
    // The name begins after the last separator of either kind, so a path ending in a separator
    // gives "".
    EXPECT_STREQ(UTL_file_name_part("mixed\\a/b"), "b");
    EXPECT_STREQ(UTL_file_name_part("plain"), "plain");
    EXPECT_STREQ(UTL_file_name_part("folder/"), "");

    struct split_row {
        const char* in;
        const char* name;
        const char* ext;
    } splits[] = {{"file.txt", "file", "txt"}, {"a.tar.gz", "a.tar", "gz"}, {"noext", "noext", ""}, {".hidden", "", "hidden"}};
    for (const auto& r : splits) {
        std::string name = "x", ext = "y";
        UTL_split_extension(r.in, name, ext);
        EXPECT_EQ(name, r.name) << r.in;
        EXPECT_EQ(ext, r.ext) << r.in;
    }

    struct dot_row {
        const char* in;
        const char* out;
    } dots[] = {
        {"a/b/../c", "a/c"},
        {"a/b/c/../../d", "a/d"},
        {"x/../y", "x/../y"},
        {"a/b/../../c", "a/../c"},  // the second "/.." has no "/" before it: stop
        {"/a/b/../c", "/a/c"},
        {"a/b/..x/c", "ax/c"},     // "/.." matched whatever follows
        {"a/b/c", "a/b/c"},
        {"", ""},
        {"/..", "/.."},
        {"/a/../../x/y", "/../x/y"},  // after removing "/a/..": the "/.." at the start has nothing before it
        {"/a/../..", "/.."},
    };
    // Each "/.." removes the component before it back to the previous "/". When no "/" comes
    // before that component, nothing more is removed. For example "a/b/../../c" first becomes
    // "a/../c", and then stops because "a" has no "/" in front of it.
    for (const auto& r : dots) {
        std::string p = r.in;
        UTL_remove_dot_dot(p);
        EXPECT_EQ(p, r.out) << r.in;
    }
}

TEST(Strings, ComparisonAndSearch) {
    EXPECT_TRUE(UTL_equal_nocase("Kestrion", "kESTRION"));
    EXPECT_FALSE(UTL_equal_nocase("abc", "abcd"));
    // '[' and '{' differ by the same 0x20 bit as a letter's two cases, but they are not letters.
    EXPECT_FALSE(UTL_equal_nocase("a[", "A{"));  // only letters fold
    EXPECT_TRUE(UTL_equal_nocase("", ""));

    struct find_row {
        const char* hay;
        const char* needle;
        size_t at;
    } finds[] = {
        {"Hello World", "WORLD", 6},
        {"Hello World", "", 0},
        {"Hello", "hello!", std::string::npos},
        {"aaab", "AAB", 1},
        {"abc", "d", std::string::npos},
        {nullptr, "a", std::string::npos},
        {"abc", nullptr, std::string::npos},
        {"", "", 0},
    };
    // A null haystack or null needle gives npos, and an empty needle is found at 0.
    for (const auto& r : finds) EXPECT_EQ(UTL_find_nocase(r.hay, r.needle), r.at) << (r.hay ? r.hay : "null") << " / " << (r.needle ? r.needle : "null");
    EXPECT_TRUE(UTL_contains_nocase(std::string("Download Servers"), std::string("server")));
    EXPECT_TRUE(UTL_contains_nocase(std::string("Download Servers"), "LOAD"));
    EXPECT_FALSE(UTL_contains_nocase(std::string("abc"), "abd"));

    EXPECT_TRUE(UTL_starts_with("--script=x", "--script"));
    EXPECT_FALSE(UTL_starts_with("--s", "--script"));
    // UTL_starts_with compares case-sensitively, unlike the _nocase helpers.
    EXPECT_FALSE(UTL_starts_with("Abc", "abc"));
    EXPECT_TRUE(UTL_starts_with("abc", ""));
    EXPECT_TRUE(UTL_starts_with_any("https://x", {"http://", "https://"}));
    EXPECT_FALSE(UTL_starts_with_any("ftp://x", {"http://", "https://"}));
    EXPECT_FALSE(UTL_starts_with_any("ab", std::vector<std::string>{"abc"}));
    EXPECT_TRUE(UTL_starts_with_any("abc", std::vector<std::string>{"x", "ab"}));
    EXPECT_FALSE(UTL_starts_with_any("abc", std::vector<std::string>{}));
}

TEST(Strings, FormatInt) {
    struct row {
        int value, width, mode;
        bool minus_zero;
        const char* out;
    } rows[] = {
        {7, 3, 1, false, "007"},   {7, 3, 2, false, "  7"},  {7, 3, 3, false, "+007"}, {0, 1, 0, true, "-0"},
        {0, 3, 2, true, "  0"},    {-7, 3, 1, false, "-007"}, {7, 0, 1, false, "7"},   {-3, 0, 3, false, "-3"},
        {12345, 3, 2, false, "12345"}, {42, 5, 9, false, "42"}, {0, 0, 1, true, "-0"}, {5, -2, 2, false, "5 "},
    };
    for (const row& r : rows)
        EXPECT_EQ(UTL_format_int(r.value, r.width, r.mode, r.minus_zero), r.out) << r.value << " " << r.width << " " << r.mode;
}

TEST(Strings, FormatFloat) {
    struct row {
        float value;
        int width, decimals, mode;
        const char* out;
    } rows[] = {
        {-0.25f, 4, 1, 0, "-0.3"},
        {3.14159f, 0, 2, 1, "3.14"},
        {123456789.0f, 4, 0, 2, "1.2x8"},
        {99.0f, 2, 0, 2, "99"},
        {99.6f, 2, 0, 0, "10.0x1"},
        {1.5f, 6, 3, 2, "  1.500"},
        {-12.0625f, 6, 3, 2, "-12.063"},
        {0.004f, 6, 3, 2, "  0.004"},
        {-0.0004f, 5, 3, 0, "-0.000"},
        {2.25f, 4, 1, 1, "002.3"},
        {9.5f, 1, 0, 0, "9"},
        {12345.0f, 3, 0, 0, "1.2x4"},
        {0.0f, 0, 0, 0, "0"},
    };
    for (const row& r : rows)
        EXPECT_EQ(UTL_format_float(r.value, r.width, r.decimals, r.mode), r.out)
            << r.value << " w" << r.width << " d" << r.decimals << " m" << r.mode;
    // Values no int can hold never reach an undefined conversion.
    EXPECT_NE(UTL_format_float(3e9f, 12, 0, 0).find("x9"), std::string::npos);
    EXPECT_FALSE(UTL_format_float(1e30f, 6, 2, 2).empty());
    EXPECT_EQ(UTL_format_float(__builtin_inff(), 6, 0, 2), "inf");
}

TEST(Strings, NumberTests) {
    struct row {
        const char* text;
        bool integer, number;
    } rows[] = {
        {"123", true, true}, {"-5", true, true}, {"+-1", true, true}, {"1.2.3", false, false}, {"-.5", false, true},
        {"", false, false},  {"12a", false, false}, {".", false, true}, {"1-2", true, true}, {" 1", false, false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(UTL_is_integer(r.text), r.integer) << r.text;
        EXPECT_EQ(UTL_is_number(r.text), r.number) << r.text;
    }
}

TEST(Strings, SplitJoinReplaceTrim) {
    using V = std::vector<std::string>;
    // Runs of any delimiter character count as one, and no empty token is kept.
    EXPECT_EQ(UTL_tokenize("  a b  ", " "), (V{"a", "b"}));
    EXPECT_EQ(UTL_tokenize("a,b;;c", ",;"), (V{"a", "b", "c"}));
    EXPECT_EQ(UTL_tokenize("", " "), V{});
    EXPECT_EQ(UTL_tokenize("   ", " "), V{});
    EXPECT_EQ(UTL_split_lines("one\n\ntwo\nthree"), (V{"one", "two", "three"}));

    struct split_row {
        const char* text;
        const char* sep;
        V out;
    } splits[] = {
        {"a,,b,", ",", {"a", "b"}},
        {"a==b==", "==", {"a", "b"}},
        {"abc", "==", {"abc"}},
        {"", ",", {}},
        {"x::y:z", "::", {"x", "y:z"}},
        {"1,2,3,4,5,6,7,8,9,10", ",", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
    };
    for (const auto& r : splits) {
        auto got = UTL_split_on(r.text, r.sep);
        EXPECT_EQ(V(got.begin(), got.end()), r.out) << r.text;
    }

    EXPECT_EQ(UTL_join({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(UTL_join({""}, ","), ",");
    EXPECT_EQ(UTL_join({}, ","), "");
    EXPECT_EQ(UTL_join({"x"}, ","), "x");
    EXPECT_EQ(UTL_join({"a", ""}, "/"), "a/");

    struct replace_row {
        const char* text;
        const char* search;
        const char* repl;
        const char* out;
    } replaces[] = {
        {"aaa", "a", "aa", "aaaaaa"},
        {"a b c", " ", "%20", "a%20b%20c"},
        {"abc", "", "x", "abc"},
        {"abab", "ab", "", ""},
        {"xyz", "q", "r", "xyz"},
    };
    for (const auto& r : replaces) {
        std::string t = r.text;
        UTL_replace_all(t, r.search, r.repl);
        EXPECT_EQ(t, r.out) << r.text;
    }

    // Only spaces are trimmed, and a tab survives.
    EXPECT_EQ(UTL_trim_spaces("\tx "), "\tx");
    EXPECT_EQ(UTL_trim_spaces("   "), "");
    EXPECT_EQ(UTL_trim_spaces("  a b  "), "a b");
    EXPECT_EQ(UTL_trim_spaces(""), "");
}

TEST(Strings, LineBreakEscapes) {
    std::string t = "one\r\ntwo\nthree\\";
    UTL_escape_line_breaks(t);
    // Only CR and LF are escaped. Backslashes are not doubled, so the trailing one stays single,
    // unlike the escaping in the preferences file.
    EXPECT_EQ(t, "one\\r\\ntwo\\nthree\\");
    UTL_unescape_line_breaks(t);
    EXPECT_EQ(t, "one\r\ntwo\nthree\\");
}

const std::locale& test_locale() {
    // A function-local static, so the reference returned to the installed source stays valid on
    // every call.
    static const std::locale loc = std::locale::classic();
    return loc;
}

TEST(Strings, ToUpperUsesTheCurrentLocale) {
    // The default source is C.UTF-8, which knows letters beyond ASCII.
    EXPECT_EQ(UTL_to_upper("abc xyz 123"), "ABC XYZ 123");
    EXPECT_EQ(UTL_to_upper("caf" + bytes({0xC3, 0xA9})), "CAF" + bytes({0xC3, 0x89}));
    EXPECT_EQ(UTL_to_upper(bytes({0xD0, 0xB4})), bytes({0xD0, 0x94}));  // Cyrillic de
    EXPECT_EQ(UTL_to_upper(bytes({0xF0, 0x9F, 0x98, 0x80})), bytes({0xF0, 0x9F, 0x98, 0x80}));
    // A lead byte cut off at the end becomes EF BF BD, U+FFFD.
    EXPECT_EQ(UTL_to_upper(bytes({'a', 0xC3})), "A" + bytes({0xEF, 0xBF, 0xBD}));
    // An installed source replaces it: the classic locale folds ASCII only.
    UTL_set_locale_source(test_locale);
    EXPECT_EQ(UTL_to_upper("caf" + bytes({0xC3, 0xA9})), "CAF" + bytes({0xC3, 0xA9}));
    // Installing nullptr brings the default source back, shown by é again folding to É.
    UTL_set_locale_source(nullptr);
    EXPECT_EQ(UTL_to_upper(bytes({0xC3, 0xA9})), bytes({0xC3, 0x89}));
}

}  // namespace
