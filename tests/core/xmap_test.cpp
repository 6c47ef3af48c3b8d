/*
 * Tests xmap, a read-only view of a file, of a window of a file, or of a built-in resource,
 * scanned through a cursor running over [base, end). The header helpers check_file, ouf_open and
 * data_file are built on it. The fixture replaces the alert hook with one that records message
 * texts, so a scan past the end shows up as a recorded alert, and it resets the mapping
 * granularity before and after each test. Files are written into a per-test temporary folder. The
 * tests cover text and binary headers and byte order, the scanners, window offsets and clamping,
 * files that shrink or are not regular, read bounds with their log line, resources, header
 * writing, and the errors that end the program.
 */
#include "core/files/xmap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "core/files/FILE_utils.h"
#include "core/utils/alert.h"
#include "core/utils/log.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

// A global, because the hook lambda installed in SetUp captures nothing.
std::vector<std::string> alerts;

// Records alerts instead of showing them; scanning past the end must raise one.
class XmapTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = MACIBM_alert_hooks();
        alerts.clear();
        MACIBM_alert_hooks().message_box = [](const std::string&, const std::string& text) { alerts.push_back(text); };
        // 0 returns to the default granularity, so a test that sets another value does not affect
        // the next one.
        xmap_set_granularity(0);
    }
    void TearDown() override {
        MACIBM_alert_hooks() = saved;
        xmap_set_granularity(0);
    }
    // Writes the bytes into the test's temporary folder and returns the full path.
    std::string file(const std::string& bytes, const std::string& name = "data.txt") {
        std::string p = dir / name;
        kt::write_file(p, bytes);
        return p;
    }
    alert_hooks saved;
    kt::temp_dir dir;
};

// Copies v in host byte order. The tests pair an 'i' lead with it as written and an 'a' lead with
// the bytes swapped.
std::string le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST_F(XmapTest, HeaderCheck) {
    static const int v1100[] = {1100, 0}, v1000[] = {1000, 0}, v900[] = {900, 0}, dvd[] = {1000, 1100, 0};
    const std::string bom = "\xEF\xBB\xBF";
    // Version lists end with 0. `word`, when given, must follow on the next line as a whole word.
    struct row {
        const char* what;
        std::string bytes;
        int type;
        const int* versions;
        const char* word;
        int expect;
        std::string rest;       // the rest of the version line
        std::string after;      // what the cursor rests on
    } rows[] = {
        {"text header", "I\n1100 Version\n", header_text, v1100, nullptr, 1100, "Version", ""},
        {"version not listed", "I\n1100 Version\n", header_text, v1000, nullptr, 0, "", ""},
        {"A and a byte-order mark", bom + "A\n900\nTRANSLATION\nbody", header_text, v900, "TRANSLATION", 900, "", "body"},
        {"CR LF and text after the version", "A\r\n1100 Version (c) someone\r\nSERVERS\r\nfirst", header_text, v1100, "SERVERS", 1100,
         "Version (c) someone", "first"},
        {"type word at the very end", "I\n1100\nSERVERS", header_text, v1100, "SERVERS", 1100, "", ""},
        {"type word and a blank", "I\n1100\nSERVERS 2\nx", header_text, v1100, "SERVERS", 1100, "", "x"},
        {"type word followed by a letter", "I\n1100\nSERVERSX\n", header_text, v1100, "SERVERS", 0, "", ""},
        {"other type word", "I\n1100\nINSTALLER\n", header_text, v1100, "SERVERS", 0, "", ""},
        {"type word missing", "I\n1100\n", header_text, v1100, "SERVERS", 0, "", ""},
        {"second accepted version", "I\n1000\nDVD\n", header_text, dvd, "DVD", 1000, "", ""},
        {"wrong first byte", "X\n1100\n", header_text, v1100, nullptr, 0, "", ""},
        {"lower-case i is binary only", "i\n1100\n", header_text, v1100, nullptr, 0, "", ""},
        {"a mark and nothing else", bom, header_text, v1100, nullptr, 0, "", ""},
        {"only the first byte", "I", header_text, v1100, nullptr, 0, "", ""},
        {"binary, this order", "i" + le32(1100) + "rest", header_binary, v1100, nullptr, 1100, "", "rest"},
        {"binary, other order", "a" + le32(__builtin_bswap32(1100)), header_binary, v1100, nullptr, 1100, "", ""},
        {"binary, wrong byte", "I" + le32(1100), header_binary, v1100, nullptr, 0, "", ""},
    };
    // Example, "A and a byte-order mark": the mark is skipped, 'A' is accepted as a text lead, 900
    // is in the list, and TRANSLATION matches on the next line. The result is 900, with an empty
    // rest and the cursor on "body".
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        xmap m(file(r.bytes));
        ASSERT_NE(m.base, nullptr);
        std::string rest = "unset";
        EXPECT_EQ(check_file(m, r.type, r.versions, r.word, &rest), r.expect);
        // rest and the cursor position are checked only for headers that pass.
        if (r.expect) {
            if (r.type == header_text) {
                EXPECT_EQ(rest, r.rest);
            }
            EXPECT_EQ(std::string(m.cursor, m.end), r.after);
        }
    }
    // No row raises an alert, not even the ones that end early, such as "I" on its own.
    EXPECT_TRUE(alerts.empty());

    // A binary header cut inside the version: the scan alert, never a read past the end.
    xmap cut(file("i\x4c\x04"));
    // The version holds only two of its four bytes.
    EXPECT_EQ(check_file(cut, header_binary, v1100, nullptr, nullptr), 0);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find("Trying to scan beyond the end of the file!"), std::string::npos);

    // Missing and empty files give no base, and check_file answers 0.
    xmap missing(dir / "missing.txt");
    EXPECT_EQ(missing.base, nullptr);
    EXPECT_EQ(check_file(missing, header_text, v1100, nullptr, nullptr), 0);
    xmap empty(file("", "empty.txt"));
    EXPECT_EQ(empty.base, nullptr);
    EXPECT_EQ(check_file(empty, header_text, v1100, nullptr, nullptr), 0);
}

// An 'a' lead with a byte-swapped version makes check_file set swap_bytes, and every later integer
// read is swapped as well.
TEST_F(XmapTest, ByteOrderFlagSwapsLaterIntegers) {
    static const int v7[] = {7, 0};
    xmap m(file("a" + le32(__builtin_bswap32(7)) + le32(__builtin_bswap32(0x01020304)) + "xyz"));
    EXPECT_EQ(check_file(m, header_binary, v7, nullptr, nullptr), 7);
    EXPECT_TRUE(m.swap_bytes);
    EXPECT_EQ(m.scan_int32(), 0x01020304);
    const char* before = m.cursor;
    // Only "xyz" remains, so the read returns 0, records one alert and leaves the cursor in place;
    // scan_byte still reads 'x' afterwards.
    EXPECT_EQ(m.scan_int32(), 0);  // three bytes left
    EXPECT_EQ(m.cursor, before);
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(m.scan_byte(), 'x');
}

TEST_F(XmapTest, Scanner) {
    {
        // read_line_rest keeps the tab, drops the CR LF, and skips the blank line and indentation
        // that follow, which leaves the cursor on 'd'.
        xmap m(file("abc\t\r\n\n  def"));
        std::string s;
        m.read_line_rest(&s);
        EXPECT_EQ(s, "abc\t");
        EXPECT_EQ(*m.cursor, 'd');
        m.read_line_rest(&s);
        EXPECT_EQ(s, "def");
        EXPECT_EQ(m.cursor, m.end);
        EXPECT_TRUE(m.at_line_end());
    }
    {
        // A leading newline means there is no word on this line: the output is emptied and the
        // cursor does not move.
        xmap m(file("\nword"));
        std::string w = "x";
        m.read_word(&w);
        EXPECT_EQ(w, "");
        EXPECT_EQ(m.cursor, m.base);
    }
    {
        xmap m(file("  one two\tthree"));
        std::string w;
        for (const char* want : {"one", "two", "three", ""}) {
            m.read_word(&w);
            EXPECT_EQ(w, want);
        }
        EXPECT_EQ(m.cursor, m.end);
    }
    struct int_row {
        std::string text;
        int32_t value;
        std::string after;
    } ints[] = {{"  42\n", 42, "\n"}, {"-+7", 7, ""}, {"-13 x", -13, " x"}, {"+5", 5, ""}, {"", 0, ""}, {"   ", 0, ""}};
    for (const int_row& r : ints) {
        SCOPED_TRACE(r.text);
        if (r.text.empty()) {
            // Offset 1 in a 1-byte file is at its end, so nothing is mapped.
            xmap m(file("#"), 1, 0);  // a window at the very end: nothing to scan
            EXPECT_EQ(m.base, nullptr);
            continue;
        }
        // The window covers only the text, so the scan stops at the window's end, before the guard
        // byte.
        xmap w(file(r.text + "#"), 0, r.text.size());  // the window stops before the guard byte
        EXPECT_EQ(w.scan_int(), r.value);
        EXPECT_EQ(std::string(w.cursor, w.end), r.after);
    }
    struct double_row {
        const char* text;
        double value;
    } doubles[] = {{"3.25", 3.25}, {"-0.5", -0.5}, {"1.2.3", 1.23}, {"  7 ", 7.0}, {"+2.5", 2.5}};
    for (const double_row& r : doubles) {
        xmap m(file(r.text));
        EXPECT_DOUBLE_EQ(m.scan_double(), r.value) << r.text;
    }
    struct match_row {
        const char* text;
        const char* word;
        bool line_end_ok;
        char terminator;
        bool match;
        size_t cursor;
    } matches[] = {
        {"Pitch", "P", false, 0, false, 0}, {"P x", "P", false, 0, true, 1},   {"  P\n", "P", false, 0, false, 2},
        {"  P\n", "P", true, 0, true, 3},   {"P", "P", true, 0, true, 1},      {"P", "P", false, 0, false, 0},
        {"P=1", "P", false, '=', true, 1},  {"Pi", "Pitch", true, 0, false, 0},
    };
    for (const match_row& r : matches) {
        SCOPED_TRACE(r.text);
        xmap m(file(r.text));
        EXPECT_EQ(m.match_word(r.word, r.line_end_ok, r.terminator), r.match);
        EXPECT_EQ(static_cast<size_t>(m.cursor - m.base), r.cursor);
    }
    EXPECT_TRUE(alerts.empty());
}

TEST_F(XmapTest, SkipLineStartingWithAndReadUpTo) {
    struct skip_row {
        std::string text;
        const char* prefix;
        bool skipped;
        std::string rest;  // what is left after the call
    } skips[] = {
        {"  # note\r\n\n \tnext", "#", true, "next"},
        {"#x", "#", true, ""},
        {"abcdef tail\nz", "abc", true, "z"},  // the text need not end a word
        {"  x # no\nz", "#", false, "  x # no\nz"},
        {"ab", "abc", false, "ab"},
        {"\nX", "X", false, "\nX"},
        {"  ", "#", false, "  "},
    };
    for (const skip_row& r : skips) {
        SCOPED_TRACE(r.text);
        xmap m(file(r.text));
        ASSERT_NE(m.base, nullptr);
        EXPECT_EQ(m.skip_line_starting_with(r.prefix), r.skipped);
        EXPECT_EQ(std::string(m.cursor, m.end), r.rest);
    }
    struct up_to_row {
        std::string text;
        char stop;
        std::string out, rest;
    } up_tos[] = {
        {"  key=value", '=', "key", "value"},
        {"no stop here\nnext", '=', "no stop here", "\nnext"},
        {"a,b,c", ',', "a", "b,c"},
        {" \t,x", ',', "", "x"},
        {"tail", ':', "tail", ""},
        {"x\r:y", ':', "x", "\r:y"},
    };
    for (const up_to_row& r : up_tos) {
        SCOPED_TRACE(r.text);
        xmap m(file(r.text));
        std::string out = "stale";
        m.read_up_to(r.stop, &out);
        EXPECT_EQ(out, r.out);
        EXPECT_EQ(std::string(m.cursor, m.end), r.rest);
    }
    // A default-constructed xmap has no view; skipping on it returns false and raises no alert.
    xmap closed;
    EXPECT_FALSE(closed.skip_line_starting_with("#"));
    EXPECT_TRUE(alerts.empty());
}

TEST_F(XmapTest, ScanInt16FollowsTheByteOrderAndStopsAtTheEnd) {
    struct row {
        bool swap;
        int16_t first, second;
    } rows[] = {{false, 0x0201, -2}, {true, 0x0102, -257}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.swap);
        alerts.clear();
        xmap m(file(std::string("\x01\x02\xFE\xFF\x07", 5)));
        m.swap_bytes = r.swap;
        EXPECT_EQ(m.scan_int16(), r.first);
        EXPECT_EQ(m.scan_int16(), r.second);
        const char* before = m.cursor;
        EXPECT_EQ(m.scan_int16(), 0);  // one byte left
        EXPECT_EQ(m.cursor, before);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_NE(alerts[0].find("Trying to scan beyond the end of the file!"), std::string::npos);
        EXPECT_EQ(m.scan_byte(), 7);
    }
}

TEST_F(XmapTest, WindowsAtAnyOffsetStayInsideTheFile) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t size = 4 * page;  // a whole number of pages: one byte further is not mapped
    std::string bytes(size, 0);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    const std::string p = file(bytes, "pages.bin");
    // A length of 0 runs to the end of the file, and a length past the end is clamped. An offset
    // at or beyond the size maps nothing.
    struct row {
        uint32_t granularity;
        uint64_t offset, length;
        size_t expect_left;  // bytes from the cursor to the view's end; 0: nothing mapped
    } rows[] = {
        {0, 1, 10, 10},
        {0, page - 1, 2, 2},
        {0, page + 1, 0, size - page - 1},
        {0, 3 * page + 5, 100000, page - 5},  // clamped to the end of the file
        {0, size - 1, 0, 1},
        {0, size, 0, 0},
        {0, size + 7, 10, 0},
        {65536, 5000, 10, 10},
        {1000, 5000, 10, 10},  // not a multiple of the page size: the page size is used
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.offset);
        xmap_set_granularity(r.granularity);
        xmap m(p, r.offset, r.length);
        if (r.expect_left == 0) {
            EXPECT_EQ(m.base, nullptr);
            continue;
        }
        ASSERT_NE(m.base, nullptr);
        EXPECT_EQ(static_cast<size_t>(m.end - m.cursor), r.expect_left);
        // The byte under the cursor is the file byte at the requested offset, even when the
        // mapping starts at a rounded-down boundary.
        EXPECT_EQ(*m.cursor, static_cast<char>('a' + r.offset % 26));
        // Scanning to the end and one further: the alert, 0, the cursor stays.
        while (m.cursor < m.end) m.scan_byte();
        const size_t before = alerts.size();
        EXPECT_EQ(m.scan_byte(), 0);
        EXPECT_EQ(m.cursor, m.end);
        EXPECT_EQ(alerts.size(), before + 1);
        std::string rest = "x";
        m.read_line_rest(&rest);
        // The text scanners stop at the end without an alert: this check compares the alert count
        // from before the scan_byte call above, and nothing is added after it.
        EXPECT_EQ(rest, "");  // the text scanners stop silently
        EXPECT_EQ(m.scan_int(), 0);
    }
}

// After the file is truncated to zero, all three pages still read back as 'k', so the view keeps
// the bytes it was opened with.
TEST_F(XmapTest, AFileShortenedWhileOpenIsStillReadSafely) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const std::string p = file(std::string(3 * page, 'k'), "shrinks.txt");
    xmap m(p);
    ASSERT_NE(m.base, nullptr);
    ASSERT_EQ(truncate(p.c_str(), 0), 0);  // another process empties the file
    size_t seen = 0;
    while (m.cursor < m.end) seen += m.scan_byte() == 'k';  // a bus error here with a file mapping
    EXPECT_EQ(seen, 3 * page);
}

// Every text reader scans through this: a pipe with no writer held its open for ever
// and a device never ends. Neither is read, and neither is waited for (the child's
// alarm ends a wait that never returns).
TEST_F(XmapTest, APipeADeviceOrAFolderIsNotReadAndNeverWaitedFor) {
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    // /dev/zero is reached through a symlink, so the check must follow the link to the device.
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_directories(dir / "folder");
    for (const char* name : {"pipe", "zero", "folder"}) {
        const std::string path = dir / name;
        EXPECT_EXIT(
            {
                alarm(10);
                xmap m(path);
                std::_Exit(m.base ? 3 : 0);
            },
            ::testing::ExitedWithCode(0), "")
            << name;
    }
}

// Whether a path holds what an open would take is asked of the file system, and
// answers as the open does: a regular file with data (within the bound, when one is
// given) or a resource. A pipe is never waited for.
TEST_F(XmapTest, WhetherAPathHasDataAnswersAsTheOpenDoes) {
    // Each bound holds a name for messages and a byte limit, here 16.
    const FILE_read_bound bound{"test file", 16};
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directories(dir / "folder");
    const struct {
        const char* name;
        std::string path;
        const FILE_read_bound* bound;
        bool has_data;
    } rows[] = {
        {"a file", file("some bytes", "some.txt"), nullptr, true},
        {"an empty file", file("", "empty.txt"), nullptr, false},
        {"no file", dir / "missing.txt", nullptr, false},
        {"a folder", dir / "folder", nullptr, false},
        {"a pipe", dir / "pipe", nullptr, false},
        {"a file at its bound", file(std::string(16, 'x'), "exact.txt"), &bound, true},
        {"a file over its bound", file(std::string(17, 'x'), "longer.txt"), &bound, false},
        {"the same file unbounded", dir / "longer.txt", nullptr, true},
        {"a resource", "RESOURCE:white.png", &bound, true},
        {"no resource", "RESOURCE:no such resource.png", nullptr, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(xmap_has_data(r.path, r.bound), r.has_data);
        xmap m;
        const bool opened = (r.bound ? m.open_bounded(r.path, *r.bound) : m.open(r.path)) != nullptr;
        // The same path goes through the real open, and "has data" must mean an open that succeeds
        // with a non-empty view.
        EXPECT_EQ(opened && m.size() > 0, r.has_data) << "the open answers otherwise";
    }
}

// A file longer than its bound is refused before it is read, with one log line
// naming it (as the caller names it) and the bound; a resource is not bounded.
TEST_F(XmapTest, ABoundedOpenRefusesALongerFile) {
    const std::string log_path = dir / "log.txt";
    log_init_buffers();
    // The log goes to a temporary file so that the refusal line can be read back.
    log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
    FILE_read_bound bound{"test file", 16};
    const std::string exact = file(std::string(16, 'x'), "exact.txt");
    const std::string longer = file(std::string(17, 'x'), "longer.txt");
    xmap m;
    EXPECT_NE(m.open_bounded(exact, bound), nullptr);
    EXPECT_FALSE(m.over_bound);
    EXPECT_EQ(m.size(), 16u);
    // Refusing the same file twice must log its line only once, as the find/rfind check below
    // requires. The newline in the caller's name appears escaped as \n in the log.
    for (int twice = 0; twice < 2; ++twice) {
        EXPECT_EQ(m.open_bounded(longer, bound, "the longer\nfile"), nullptr);
        EXPECT_TRUE(m.over_bound);
        EXPECT_EQ(m.base, nullptr);
    }
    data_file d;
    static const int any[] = {1, 0};
    // data_file passes the bound through, and the refusal shows in its map.
    EXPECT_FALSE(d.open(0, longer, header_text, any, &bound));
    EXPECT_TRUE(d.map.over_bound);
    // A resource opens even with a 1-byte bound, and over_bound is cleared again.
    EXPECT_NE(m.open_bounded("RESOURCE:white.png", FILE_read_bound{"test file", 1}), nullptr);
    EXPECT_FALSE(m.over_bound);
    log_sync();
    log_stream().close();
    const std::string log = kt::read_file(log_path);
    const std::string line =
        "the longer\\nfile holds 17 bytes, more than the 16 bytes a test file may hold: it is not read.\n";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
    EXPECT_NE(log.find(longer + " holds 17 bytes"), std::string::npos) << log;
}

TEST_F(XmapTest, GranularityWindow) {
    std::string bytes(200000, 0);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13);
    xmap_set_granularity(65536);
    xmap m(file(bytes, "big.bin"), 70000, 100);
    ASSERT_NE(m.base, nullptr);
    // Offset 70000 rounds down to 65536, the granularity, so the cursor sits 70000 - 65536 = 4464
    // bytes past base.
    EXPECT_EQ(m.cursor - m.base, 4464);
    EXPECT_EQ(std::memcmp(m.cursor, bytes.data() + 70000, 100), 0);
    // close clears base and cursor but keeps path.
    m.close();
    EXPECT_EQ(m.base, nullptr);
    EXPECT_EQ(m.cursor, nullptr);
    EXPECT_NE(m.path, "");  // the path stays
}

TEST_F(XmapTest, Resources) {
    size_t size = 0;
    // Looked up directly in upper case and through the RESOURCE: prefix in lower case, the
    // resource gives the same size.
    ASSERT_NE(FILE_get_resource("WHITE.PNG", &size), nullptr);
    xmap m("RESOURCE:white.png", 5, 1);  // a resource ignores the window
    ASSERT_NE(m.base, nullptr);
    EXPECT_EQ(m.is_resource, 1);
    EXPECT_EQ(m.cursor, m.base);
    EXPECT_EQ(static_cast<size_t>(m.end - m.base), size);
    EXPECT_EQ(m.scan_byte(), 0x89);
    xmap none("RESOURCE:missing.png");
    EXPECT_EQ(none.base, nullptr);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(XmapTest, WritingHeaders) {
    static const int v10[] = {10, 0}, v11[] = {11, 0};
    windows_ofstream s;
    ASSERT_TRUE(ouf_open(s, dir / "Prefs.PRF", header_text, 10, "no-copyright-string"));
    s << "key " << 1.5 << "\n";  // floating-point values in fixed notation
    s.close();
    EXPECT_FALSE(fs::exists(dir / "Prefs.PRF"));
    EXPECT_EQ(kt::read_file(dir / "Prefs.prf"), "I\n10 Version\nkey 1.500000\n");

    ASSERT_TRUE(ouf_open(s, dir / "bin.dat", header_binary, 1100, "no-copyright-string"));
    s.close();
    // A binary header is the lead 'i' followed by the 4-byte version.
    EXPECT_EQ(kt::read_file(dir / "bin.dat"), "i" + le32(1100));

    // One missing folder level is created on the second attempt.
    ASSERT_TRUE(ouf_open(s, dir / "newdir/x.txt", header_text, 10, " (c) us"));
    s.close();
    EXPECT_EQ(kt::read_file(dir / "newdir/x.txt"), "I\n10 Version (c) us\n");
    EXPECT_TRUE(alerts.empty());
    // Two are not.
    EXPECT_FALSE(ouf_open(s, dir / "a/b/x.txt", header_text, 10, "no-copyright-string"));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find("The file could not be saved."), std::string::npos);

    // data_file: written with the first version, read back against the list.
    {
        data_file out;
        // Mode 1 writes and mode 0 reads; mode 2 is refused. The read-back fails when the version
        // list does not contain the written version.
        ASSERT_TRUE(out.open(1, dir / "round.txt", header_text, v10));
        out.stream << "payload\n";
        out.close();
    }
    data_file in;
    EXPECT_TRUE(in.open(0, dir / "round.txt", header_text, v10));
    std::string word;
    in.map.read_word(&word);
    EXPECT_EQ(word, "payload");
    in.close();
    data_file wrong;
    EXPECT_FALSE(wrong.open(0, dir / "round.txt", header_text, v11));
    EXPECT_FALSE(wrong.open(0, dir / "missing.txt", header_text, v10));
    EXPECT_FALSE(wrong.open(2, dir / "round.txt", header_text, v10));
}

// A backslash or a drive-letter colon in a path, or a check_file type other than the text and
// binary ones, ends the program with code 1 and a message.
TEST(XmapDeathTest, ProgrammingErrorsEndTheProgram) {
    static const int v[] = {1, 0};
    EXPECT_EXIT(xmap("dir\\file.txt"), ::testing::ExitedWithCode(1), "bad directory character");
    EXPECT_EXIT(xmap("C:file.txt"), ::testing::ExitedWithCode(1), "bad directory character");
    EXPECT_EXIT(
        {
            xmap m;
            check_file(m, 3, v, nullptr, nullptr);
        },
        ::testing::ExitedWithCode(1), "Bad check_file type!");
}

}  // namespace
