// The log block of a failed transfer: three NET lines at the error level without a
// frame, naming the code's text, the URL and the place of the failure, with the
// record's own place standing in where the transfer reports none.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "app/Installer-f/ins_failure_record.h"
#include "core/sockets/UTL_http.h"
#include "core/utils/log.h"
#include "core/utils/result_code.h"
#include "http_test_server.h"
#include "http_client_setup.h"
#include "test_util.h"

namespace {

// Splits text at each newline; a final newline adds no extra piece, but blank lines do: "a\n\nb"
// gives "a", "", "b", and "a\n\n" gives "a", "". This is why the tests drop trailing empty lines
// before counting.
std::vector<std::string> log_lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The size check comes first, so the offset s.size() - tail.size() can never wrap below zero.
bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Each test logs into its own file under a fresh temporary folder, opened in SetUp and read back
// through lines().
class FailureRecord : public ::testing::Test {
protected:
    // The HTTP client is set up once for the whole suite, before any test starts a transfer.
    static void SetUpTestSuite() { kt::http_client_setup(); }
    void SetUp() override {
        log_init_buffers();
        log_path = dir / "log.txt";
        // Truncation gives each test an empty log file to start from.
        log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
        ASSERT_TRUE(log_stream().is_open());
    }
    void TearDown() override {
        // The log is synced while the stream is still open, before it is closed.
        log_sync();
        log_stream().close();
    }
    std::vector<std::string> lines() {
        // The flush comes before the read, so lines still held in the log buffers reach the file
        // first.
        log_flush();
        return log_lines(kt::read_file(log_path));
    }

    kt::temp_dir dir;
    std::string log_path;
};

// Each row sets the record's own place and the place the transfer reports, then checks the third
// logged line. A reported file replaces the own file only when it is non-empty. A reported line
// replaces the own line only when it is not negative: "UTL_http.cpp" with -1 gives
// UTL_http.cpp:40, and "" with 0 gives ins_tasks.cpp:0.
TEST_F(FailureRecord, TheBlockIsThreeUnframedLinesWithTheReportedOrOwnPlace) {
    // One fixed errno-domain code serves for every row, so only the place varies between cases.
    const result_code refused = make_error_code(rc_domain_errno, EACCES);
    const struct {
        const char* name;
        const char* own_file;  // as given to set
        int own_line;
        std::string reported_file;
        int reported_line;
        std::string at;  // the third line's text
    } cases[] = {
        {"the transfer's place wins", "ins_tasks.cpp", 40, "UTL_http.cpp", 310, "At: UTL_http.cpp:310"},
        {"no reported place: the record's", "ins_tasks.cpp", 40, "", -1, "At: ins_tasks.cpp:40"},
        {"a reported file without a line", "ins_tasks.cpp", 40, "UTL_http.cpp", -1, "At: UTL_http.cpp:40"},
        {"a reported line without a file", "ins_tasks.cpp", 40, "", 0, "At: ins_tasks.cpp:0"},
        {"an empty own file shows nothing before the colon", "", 12, "", -1, "At: :12"},
        {"a null own file is empty too", nullptr, 7, "", -1, "At: :7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        error_info e;
        e.set(refused, "http://127.0.0.1:9/FINAL/directory.txt.zip", error_kind::download, c.own_file, c.own_line);
        // set stores a null own file as an empty string, which the last row depends on.
        EXPECT_EQ(e.file, c.own_file ? c.own_file : "");
        // The file is reopened with truncation, so each row reads back only its own block.
        log_stream().close();
        log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
        ins_log_transfer_failure("Error getting directory: %s", e, c.reported_file, c.reported_line);
        std::vector<std::string> got = lines();
        while (!got.empty() && got.back().empty()) got.pop_back();
        // Once trailing empty lines are dropped, the block must be exactly three lines.
        ASSERT_EQ(got.size(), 3u);
        // Only the line ends are compared, because each line starts with a prefix that the log
        // adds; the only part of that prefix checked is the NET tag, below.
        EXPECT_TRUE(ends_with(got[0], "Error getting directory: " + result_code_text(refused))) << got[0];
        EXPECT_TRUE(ends_with(got[1], "Getting URL: http://127.0.0.1:9/FINAL/directory.txt.zip")) << got[1];
        EXPECT_TRUE(ends_with(got[2], c.at)) << got[2];
        for (const std::string& l : got) {
            EXPECT_NE(l.find("NET"), std::string::npos) << l;
            // A block drawn inside a frame would carry "-----" lines; none are allowed here.
            EXPECT_EQ(l.find("-----"), std::string::npos) << "no frame: " << l;
        }
    }
}

// A real transfer from the local test server, which fails only when the download is written to
// disk.
TEST_F(FailureRecord, AFailedLocalWriteNamesTheUrlAndThePlaceTheTransferReported) {
    kt::http_test_server server;
    server.set_body("/FINAL/directory.txt.zip", "not really a zip");
    // The folder of the local file does not exist, so writing it fails.
    UTL_http_request r(server.url("/FINAL/directory.txt.zip"), dir / "missing-folder/directory.txt.zip", false,
                       nullptr, nullptr);
    // Polls every 2 ms for up to a minute, so a stuck request ends the test instead of hanging it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!r.is_done() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(r.is_done());
    ASSERT_FALSE(r.succeeded());
    // The request itself must report a place, so the third line can be checked against it.
    ASSERT_NE(r.get_error_file(), "");
    // Truncating here drops whatever the request logged while it ran, leaving only the failure
    // block.
    log_stream().close();
    log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);

    // Builds the record from the request's result and URL, and logs the block in the same call.
    const error_info e = ins_transfer_failure("Error getting server list: %s", r, "own_file.cpp", 99);
    EXPECT_EQ(e.code, r.get_result());
    EXPECT_NE(e.code, 0u);
    EXPECT_EQ(e.message, server.url("/FINAL/directory.txt.zip"));
    EXPECT_EQ(e.kind, 1);
    // The record keeps the caller's own place even though the log shows the place the transfer
    // reported.
    EXPECT_EQ(e.file, "own_file.cpp");
    EXPECT_EQ(e.line, 99);

    std::vector<std::string> got = lines();
    while (!got.empty() && got.back().empty()) got.pop_back();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(ends_with(got[0], "Error getting server list: " + result_code_text(r.get_result()))) << got[0];
    EXPECT_TRUE(ends_with(got[1], "Getting URL: " + server.url("/FINAL/directory.txt.zip"))) << got[1];
    // The reported place wins over own_file.cpp:99, as in the first row of the table test.
    EXPECT_TRUE(ends_with(got[2], "At: " + r.get_error_file() + ":" + std::to_string(r.get_error_line()))) << got[2];
}

}  // namespace
