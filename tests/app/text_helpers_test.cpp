/*
 * Checks the installer's text helpers against tables of inputs and the strings they must give:
 * durations, rates and sizes with their units and plural forms, integer and printf-style
 * formatting, file-name and parent-path splitting, the string map's reserved keys, and the scoped
 * microsecond timer. Each table test loops over its rows and tags a failure with the input that
 * caused it. The language tests go through the translation module, so a fixture puts English back
 * before and after each test. The timer tests swap in a clock that reads a global the test
 * advances, so every elapsed time is exact.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "app/Installer-f/utils/ins_text_helpers.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/sim_prefs.h"

namespace {

// Each test starts and ends in English (plural class 1: only 1 is singular).
class TextHelpers : public ::testing::Test {
protected:
    void SetUp() override { TRN_use_english(); }
    void TearDown() override { TRN_use_english(); }
};

// Unit boundaries: below 120 seconds the count is in seconds, from 120 in minutes, from 7200 in
// hours. Counts are cut toward zero, so 179.9 s is 179.9 / 60 = 2.99, which gives 2 minutes, and
// -5.5 gives -5. Infinity saturates to INT_MAX hours and NaN reads as 0.
TEST_F(TextHelpers, DurationPicksUnitAndCount) {
    const double inf = std::numeric_limits<double>::infinity();
    struct row {
        double seconds;
        const char* text;
    } rows[] = {
        {0, "0 seconds"},  // English is plural class 1: zero is plural
        {0.9, "0 seconds"},
        {1, "1 second"},
        {1.9, "1 second"},
        {2, "2 seconds"},
        {59.5, "59 seconds"},
        {119.9, "119 seconds"},
        {120, "2 minutes"},
        {179.9, "2 minutes"},
        {3600, "60 minutes"},
        {7199, "119 minutes"},
        {7200, "2 hours"},
        {10799, "2 hours"},
        {86400, "24 hours"},
        {-5.5, "-5 seconds"},
        // A time left at a rate of 0 is infinite; it still gives a number.
        {inf, "2147483647 hours"},
        {std::nan(""), "0 seconds"},
    };
    for (const row& r : rows) EXPECT_EQ(duration_text(r.seconds), r.text) << r.seconds;
}

// Counts are cut, never rounded: 1.9 reads as 1 and takes the singular. 1e12 does not fit an int
// and saturates to INT_MAX.
TEST_F(TextHelpers, RateTruncatesTheCount) {
    struct row {
        double kbps;
        const char* text;
    } rows[] = {
        {0, "0 kilobytes/second"},
        {1, "1 kilobyte/second"},
        {1.9, "1 kilobyte/second"},
        {2, "2 kilobytes/second"},
        {640.7, "640 kilobytes/second"},
        {1e12, "2147483647 kilobytes/second"},
    };
    for (const row& r : rows) EXPECT_EQ(rate_text(r.kbps), r.text) << r.kbps;
}

TEST_F(TextHelpers, CountsFollowTheLanguagesPluralRule) {
    // French counts 0 and 1 as singular (class 0); Russian takes the genitive after
    // 2, 3 and 4 except in the teens (class 2).
    struct row {
        int language;
        double seconds;
        const char* text;
    } rows[] = {
        {1, 0, "0 seconde"},
        {1, 1, "1 seconde"},
        {1, 2, "2 secondes"},
        {1, 600, "10 minutes"},
        {1, 7200, "2 heures"},
        {3, 1, "1 секунда"},
        {3, 5, "5 секунд"},
        {3, 12, "12 секунд"},
        {3, 22, "22 секунды"},
        {3, 180, "3 минуты"},
        {3, 7200, "2 часа"},
        {0, 0, "0 seconds"},
    };
    // Each row loads its own language first, so rows need not be grouped by language. The last row
    // loads language 0 and expects the English text.
    for (const row& r : rows) {
        TRN_load_language(r.language);
        EXPECT_EQ(duration_text(r.seconds), r.text) << r.language << " " << r.seconds;
    }
    // Rates follow the same plural rule, so in French a count of 0 also takes the singular unit.
    TRN_load_language(1);
    EXPECT_EQ(rate_text(1.9), "1 kilooctet/seconde");
    EXPECT_EQ(rate_text(0), "0 kilooctet/seconde");
    TRN_load_language(3);
    EXPECT_EQ(rate_text(3), "3 килобайта/с");
}

// The unit changes only above a boundary. 1024 KB stays in KB and 1025 becomes 1 MB. Gigabytes
// start only above 1000 MB (1024000 KB) and keep one decimal, so 1024001 KB, about 0.977 GB, reads
// 1.0 GB.
TEST_F(TextHelpers, SizeUnitBoundaries) {
    struct row {
        double kb;
        const char* text;
    } rows[] = {
        {0, "0 KB"},
        {1024, "1024 KB"},
        {1025, "1 MB"},
        {1535, "1 MB"},
        {1024000, "1000 MB"},  // not yet gigabytes
        {1024001, "1.0 GB"},
        {1048576, "1.0 GB"},
        {5 * 1048576.0, "5.0 GB"},
        {1.5 * 1048576, "1.5 GB"},
    };
    for (const row& r : rows) EXPECT_EQ(size_text(r.kb), r.text) << r.kb;
}

TEST_F(TextHelpers, NumberText) {
    EXPECT_EQ(number_text(0), "0");
    EXPECT_EQ(number_text(-7), "-7");
    // INT_MIN covers the one int whose magnitude does not fit an int.
    EXPECT_EQ(number_text(INT_MAX), "2147483647");
    EXPECT_EQ(number_text(INT_MIN), "-2147483648");
}

TEST(PrintfString, LengthsAroundTheFirstBuffer) {
    // Texts that fit the first formatting pass and texts that need a second one
    // come out the same.
    for (int n : {0, 1, 9, 10, 11, 511, 512, 513, 5000}) {
        const std::string want(static_cast<size_t>(n), 'x');
        EXPECT_EQ(printf_string("%s", want.c_str()), want) << n;
        EXPECT_EQ(printf_string("%.*s|%d", n, want.c_str(), 42), want + "|42") << n;
    }
}

// A slash or a backslash separates names; a colon does not. One trailing separator stays with the
// last name, so "a//" yields the second slash and "/" yields an empty name. Both name functions
// must agree on every row.
TEST(PathHelpers, FileNamePart) {
    struct row {
        const char* path;
        const char* name;
    } rows[] = {
        {"a/b/c.txt", "c.txt"},
        {"a/b/", "b/"},  // one trailing separator stays with the folder's name
        {"abc", "abc"},
        {"/", ""},
        {"\\", ""},
        {"a/", "a/"},
        {"", ""},
        {"a//", "/"},
        {"/a", "a"},
        {"C:\\Games\\Kestrion.exe", "Kestrion.exe"},
        {"/home/u/Kestrion 11/", "Kestrion 11/"},
        {"/home/u/x:y", "x:y"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(FILE_get_file_name_part(r.path), r.name) << r.path;
        EXPECT_EQ(FILE_get_file_name(r.path), r.name) << r.path;
    }
}

// The parent keeps its trailing separator. A path that ends in a separator climbs one level, so
// "/opt/x/" gives "/opt/". Roots such as "C:", "C:/" and "/" are their own parents, and a bare
// name has none. out starts as "stale" to show that the function overwrites it, even with an empty
// result.
TEST(PathHelpers, ParentPath) {
    struct row {
        const char* path;
        const char* parent;
    } rows[] = {
        {"C:/a/", "C:/"},
        {"C:/a/b.exe", "C:/a/"},
        {"C:", "C:"},
        {"C:/", "C:/"},
        {"name", ""},
        {"", ""},
        {"/", "/"},
        {"/opt/Kestrion 11/Kestrion", "/opt/Kestrion 11/"},
        {"/opt/Kestrion 11/", "/opt/"},
        {"a\\b\\c", "a\\b\\"},
    };
    for (const row& r : rows) {
        std::string out = "stale";
        FILE_get_parent_path(out, r.path);
        EXPECT_EQ(out, r.parent) << r.path;
    }
}

TEST(StringMapKeys, ReservedKeys) {
    // The two reserved keys must differ from each other. The byte count pins the encoded length of
    // the tombstone literal.
    EXPECT_EQ(string_map_empty_key, "");
    EXPECT_EQ(string_map_tombstone_key, "\u25D5 \u25E1 \u25D5");
    EXPECT_EQ(string_map_tombstone_key.size(), 11u);
}

// The timers read a clock the test sets.
uint64_t fake_now = 0;
uint64_t fake_clock() { return fake_now; }

class TimerTest : public ::testing::Test {
protected:
    // Each test adds its elapsed microseconds to this start value.
    void SetUp() override {
        fake_now = 1000000;
        scoped_usec_timer_set_clock(fake_clock);
    }
    // Removes the clock set in SetUp, so the timer stops reading fake_now after this test.
    void TearDown() override { scoped_usec_timer_set_clock(nullptr); }
};

// A line prints only when the elapsed time is strictly above the threshold: 500 over 500 is silent
// and 501 prints. A threshold of -1 prints even 10 µs, and 2^40 µs saturates to INT_MAX.
TEST_F(TimerTest, PrintsOnlyAboveTheThreshold) {
    struct row {
        uint64_t elapsed;
        int threshold;
        const char* out;
    } rows[] = {
        {0, 500, ""},
        {500, 500, ""},
        {501, 500, "scenery_picker_widget::get_hovered_region(): 501 usec\n"},
        {200, 200, ""},
        {201, 200, "scenery_picker_widget::get_hovered_region(): 201 usec\n"},
        {3000000, 500, "scenery_picker_widget::get_hovered_region(): 3000000 usec\n"},
        {10, -1, "scenery_picker_widget::get_hovered_region(): 10 usec\n"},
        // Longer than an int of microseconds: the count saturates.
        {uint64_t(1) << 40, 500, "scenery_picker_widget::get_hovered_region(): 2147483647 usec\n"},
    };
    for (const row& r : rows) {
        testing::internal::CaptureStdout();
        {
            // The timer reads the clock when it is made and again when its scope ends, so it
            // reports exactly the time added in between.
            scoped_usec_timer t("scenery_picker_widget::get_hovered_region()", r.threshold);
            fake_now += r.elapsed;
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.out) << r.elapsed << " over " << r.threshold;
    }
}

TEST_F(TimerTest, NestedTimersMeasureTheirOwnScopes) {
    testing::internal::CaptureStdout();
    {
        scoped_usec_timer outer("outer", 500);
        fake_now += 100;
        {
            scoped_usec_timer inner("inner", 500);
            fake_now += 600;
        }
        fake_now += 50;
    }
    // The inner timer ends first and reports its own 600. The outer one spans 100 + 600 + 50 =
    // 750.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "inner: 600 usec\nouter: 750 usec\n");
}

}  // namespace
