#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/utils/log.h"
#include "test_util.h"

namespace {

double fake_now = 0;
double fake_clock() { return fake_now; }

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        log_init_buffers();
        path = dir / "log.txt";
        log_stream().open(path, std::ios_base::out | std::ios_base::trunc);
        ASSERT_TRUE(log_stream().is_open());
        fake_now = 0;
        log_set_time_source(fake_clock);
    }
    void TearDown() override {
        log_sync();
        log_stream().close();
        log_set_time_source(nullptr);
    }
    std::string contents() {
        log_flush();
        return kt::read_file(path);
    }
    kt::temp_dir dir;
    std::string path;
};

TEST_F(LogTest, PrefixAndLineEnds) {
    struct row {
        double t;
        int level;
        const char* tag;
        const char* msg;
        const char* expected;
    } rows[] = {
        {0, 1, "SYS", "before the first frame", "0:00:00.000 I/SYS: before the first frame\n"},
        {5405.25, 1, "WIZ", "step", "1:30:05.250 I/WIZ: step\n"},
        {61.5, 0, "NET", "ends in newline\n", "0:01:01.500 D/NET: ends in newline\n"},
        {2, 2, "INS", "", "0:00:02.000 W/INS: \n"},
        {3, 3, "DSK", "two\nlines", "0:00:03.000 E/DSK: two\nlines\n"},
    };
    std::string expected;
    for (auto& r : rows) {
        fake_now = r.t;
        log_printf(r.level, r.tag, "%s", r.msg);
        expected += r.expected;
    }
    EXPECT_EQ(contents(), expected);
}

// Outside text keeps to one line: its control characters are shown, everything else
// (a tab, a backslash, UTF-8) stays as it is.
TEST(LogEscaped, ControlCharactersAreShownEscaped) {
    struct row {
        std::string text, shown;
    } rows[] = {
        {"plain /path/é\\x", "plain /path/é\\x"},
        {"a\nb\r\nc\td", "a\\nb\\r\\nc\td"},
        {"\x1B[31mred\x07", "\\x1B[31mred\\x07"},
        {std::string("nul\0del\x7F", 8), "nul\\x00del\\x7F"},
        {"", ""},
    };
    for (const row& r : rows) EXPECT_EQ(log_escaped(r.text), r.shown) << r.shown;
}

TEST_F(LogTest, LongLineIsCutTo8192BytesEndingInLineFeed) {
    std::string big(10000, 'x');
    log_printf(log_info, "SYS", "%s", big.c_str());
    std::string exact(8191 - std::string("0:00:00.000 I/SYS: ").size(), 'y');  // header + text = 8191: LF appended
    log_printf(log_info, "SYS", "%s", exact.c_str());
    std::string c = contents();
    size_t first = c.find('\n');
    ASSERT_EQ(first + 1, 8192u);
    EXPECT_EQ(c.substr(first + 1).size(), 8192u);
    EXPECT_EQ(c.back(), '\n');
    EXPECT_EQ(c.substr(0, 19), "0:00:00.000 I/SYS: ");
}

TEST_F(LogTest, ManyLinesFromManyThreadsStayWholeAndInOrderPerThread) {
    constexpr int threads = 8, lines = 2000;  // well past the 64 KB of staging
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t] {
            for (int i = 0; i < lines; ++i) log_printf(log_info, "T", "thread %d line %d %s", t, i, "payload-payload-payload");
        });
    for (auto& th : pool) th.join();
    std::string c = contents();
    std::vector<int> next(threads, 0);
    size_t pos = 0;
    int count = 0;
    while (pos < c.size()) {
        size_t e = c.find('\n', pos);
        ASSERT_NE(e, std::string::npos);
        std::string line = c.substr(pos, e - pos);
        int t = -1, i = -1;
        char tail[64] = {0};
        ASSERT_EQ(std::sscanf(line.c_str(), "0:00:00.000 I/T: thread %d line %d %63s", &t, &i, tail), 3) << line;
        ASSERT_STREQ(tail, "payload-payload-payload");
        ASSERT_EQ(i, next[t]++) << "thread " << t;
        pos = e + 1;
        ++count;
    }
    EXPECT_EQ(count, threads * lines);
}

TEST_F(LogTest, ErrorRuleIs61Dashes) {
    log_error_rule("INS");
    EXPECT_EQ(contents(), "0:00:00.000 E/INS: " + std::string(61, '-') + "\n");
}

}  // namespace
