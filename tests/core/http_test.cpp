#include <curl/curl.h>
#include <minizip/zip.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <chrono>
#include <memory>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/sockets/UTL_http.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "core/files/FILE_zip.h"
#include "http_test_server.h"
#include "http_client_setup.h"
#include "test_util.h"
#include "zip_fixture.h"

namespace {

std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

std::string as_string(const std::vector<char>& v) { return std::string(v.begin(), v.end()); }

int count_of(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

// Records what it is told, on the transfer thread. The test hands it the
// request right after constructing it; a quick transfer may end before that,
// so the call waits for it.
struct recording_subscriber : UTL_http_subscriber {
    std::atomic<int> calls{0};
    std::atomic<bool> saw_done{false};
    std::atomic<result_code> result{0};
    std::atomic<UTL_http_request*> request{nullptr};
    void on_request_done() override {
        UTL_http_request* r;
        while (!(r = request.load())) std::this_thread::yield();
        saw_done = r->is_done();
        result = r->get_result();
        ++calls;
    }
};

// Polls until cond holds; gives up after a minute so a broken transfer fails
// the test instead of hanging it (this is no time limit on the transfer).
template <class F>
bool eventually(F cond) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class HttpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kt::http_client_setup(); }
    void SetUp() override {
        log_init_buffers();
        log_path = dir / "log.txt";
        log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
        ASSERT_TRUE(log_stream().is_open());
        server = std::make_unique<kt::http_test_server>(dir.path() + "www");
    }
    void TearDown() override {
        server.reset();
        UTL_http_set_proxy("");
        UTL_http_set_stall_limit_for_tests(0);
        UTL_http_set_max_body_for_tests(0);
        UTL_http_set_agent_hooks({});
        log_sync();
        log_stream().close();
    }
    std::string log_text() {
        log_flush();
        return kt::read_file(log_path);
    }
    static void wait_done(const UTL_http_request& r) { ASSERT_TRUE(eventually([&] { return r.is_done(); })) << r.get_url(); }

    kt::temp_dir dir;
    std::string log_path;
    std::unique_ptr<kt::http_test_server> server;
};

TEST_F(HttpTest, FileDownloadIsWrittenByteForByteAndReplacesAnEarlierCopy) {
    const std::string big = random_bytes(3 * 1024 * 1024 + 17, 1);
    kt::write_file(dir / "www/data/big file.bin", big);
    const std::string dest = dir / "out/big.bin";
    kt::write_file(dest, "an older copy");

    recording_subscriber sub;
    UTL_http_request r(server->url("/data/big file.bin"), dest, false, &sub, nullptr);
    sub.request = &r;
    wait_done(r);
    EXPECT_TRUE(r.succeeded());
    EXPECT_EQ(r.get_result(), 0u);
    EXPECT_EQ(kt::read_file(dest), big);
    EXPECT_EQ(r.get_percent(), 100.0f);
    EXPECT_GT(r.get_rate(), 0.0f);
    EXPECT_EQ(r.get_error_line(), -1);
    EXPECT_EQ(r.get_error_file(), "");
    // The space went out as %20, and the URL kept says so.
    EXPECT_EQ(r.get_url(), server->url("/data/big%20file.bin"));
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0].request_line, "GET /data/big%20file.bin HTTP/1.1");
    EXPECT_TRUE(eventually([&] { return sub.calls.load() == 1; }));
    EXPECT_TRUE(sub.saw_done.load());
    // No temporary file is left beside the destination.
    EXPECT_FALSE(kt::file_exists(dest + ".part"));
    EXPECT_EQ(kt::run_program({"/bin/ls", dir / "out"}).out, "big.bin\n");
}

TEST_F(HttpTest, RelativeDestinationResolvesAgainstTheWorkingFolder) {
    server->set_body("/rel.txt", "relative");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    {
        UTL_http_request r(server->url("/rel.txt"), "rel.txt", false, nullptr, nullptr);
        wait_done(r);
        EXPECT_TRUE(r.succeeded()) << r.get_result();
    }
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(kt::read_file(dir / "rel.txt"), "relative");
}

TEST_F(HttpTest, FileWriteFailureNamesTheWriteAndKeepsTheBytes) {
    server->set_body("/f.txt", "payload");
    UTL_http_request r(server->url("/f.txt"), dir / "missing-folder/f.txt", false, nullptr, nullptr);
    wait_done(r);
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(r.get_result(), make_error_code(rc_domain_errno, ENOENT));
    EXPECT_NE(r.get_error_file(), "");
    EXPECT_GT(r.get_error_line(), 0);
    std::vector<char> data;
    r.take_data(data);
    EXPECT_EQ(as_string(data), "payload");
    EXPECT_EQ(count_of(log_text(), "Download failed"), 0);  // a write failure logs no download failure
}

TEST_F(HttpTest, SharedWriteSemaphoreHoldsTheWriteUntilSignalled) {
    server->set_body("/w.txt", "written later");
    UTL_http_write_semaphore sem(0);
    UTL_http_request r(server->url("/w.txt"), dir / "w.txt", false, nullptr, &sem);
    ASSERT_TRUE(eventually([&] { return r.get_percent() == 100.0f; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(r.is_done());  // received, but the write waits for the semaphore
    EXPECT_FALSE(kt::file_exists(dir / "w.txt"));
    sem.release();
    wait_done(r);
    EXPECT_TRUE(r.succeeded());
    EXPECT_EQ(kt::read_file(dir / "w.txt"), "written later");
    EXPECT_TRUE(sem.try_acquire());  // given back after the write
}

TEST_F(HttpTest, MemoryGetAndJsonPost) {
    const std::string body = random_bytes(200000, 2);
    server->set_body("/mem", body);
    server->set_body("/collect", "{\"ok\":true}");
    UTL_http_set_agent_hooks({[] { return true; }, [] { return std::string("LIN6.1_64_64bit"); }});

    UTL_http_request get(server->url("/mem"), std::string(), nullptr);
    const std::string json = "{\"v\":1,\"t\":\"event\",\"pad\":\"" + std::string(100000, 'x') + "\"}";
    UTL_http_request post(server->url("/collect"), json, nullptr);
    wait_done(get);
    wait_done(post);
    ASSERT_TRUE(get.succeeded());
    ASSERT_TRUE(post.succeeded());
    std::vector<char> got, answer;
    get.take_data(got);
    post.take_data(answer);
    EXPECT_EQ(as_string(got), body);
    EXPECT_EQ(as_string(answer), "{\"ok\":true}");

    bool saw_get = false, saw_post = false;
    for (auto& rec : server->requests()) {
        EXPECT_EQ(rec.header("User-Agent"), "Kestrion Installer 4.13r1-beta-LIN6.1_64_64bit");
        if (rec.path == "/mem") {
            saw_get = true;
            EXPECT_EQ(rec.method, "GET");
            EXPECT_FALSE(rec.has_header("Content-Type"));
            EXPECT_EQ(rec.body, "");
        } else if (rec.path == "/collect") {
            saw_post = true;
            EXPECT_EQ(rec.method, "POST");
            EXPECT_EQ(rec.body, json);
            int types = 0;
            for (auto& h : rec.headers) types += h.first == "Content-Type";
            EXPECT_EQ(types, 1);
            EXPECT_EQ(rec.header("Content-Type"), "application/json");
        }
    }
    EXPECT_TRUE(saw_get);
    EXPECT_TRUE(saw_post);
}

// The forms with a certificate name behave as the forms without: the name is
// accepted and, over plain HTTP, unused.
TEST_F(HttpTest, CertificateNameIsAcceptedAndUnused) {
    server->set_body("/mem", "memory body");
    kt::write_file(dir / "www/file.txt", "file body");
    std::filesystem::create_directories(dir / "out");
    for (const char* certificate : {"", "SERVER_CERT.PEM", "missing.pem"}) {
        SCOPED_TRACE(certificate);
        recording_subscriber sub;
        UTL_http_request get(server->url("/mem"), std::string(), certificate, &sub);
        sub.request = &get;
        const std::string dest = dir / "out/file.txt";
        std::remove(dest.c_str());
        UTL_http_write_semaphore sem(1);
        UTL_http_request file(server->url("/file.txt"), dest, false, certificate, &sem, nullptr);
        wait_done(get);
        wait_done(file);
        EXPECT_TRUE(get.succeeded());
        EXPECT_TRUE(file.succeeded());
        std::vector<char> got;
        get.take_data(got);
        EXPECT_EQ(as_string(got), "memory body");
        EXPECT_EQ(kt::read_file(dest), "file body");
        EXPECT_TRUE(eventually([&] { return sub.calls.load() == 1; }));
        EXPECT_TRUE(sem.try_acquire());
    }
}

TEST_F(HttpTest, UserAgentFollowsTheHooks) {
    EXPECT_EQ(UTL_http_user_agent(), "Kestrion Installer 4.13r1-final-");
    static bool beta = false;
    UTL_http_set_agent_hooks({[] { return beta; }, [] { return std::string("LIN6.1_64_64bit"); }});
    EXPECT_EQ(UTL_http_user_agent(), "Kestrion Installer 4.13r1-final-LIN6.1_64_64bit");
    beta = true;
    EXPECT_EQ(UTL_http_user_agent(), "Kestrion Installer 4.13r1-beta-LIN6.1_64_64bit");
}

TEST_F(HttpTest, PercentIsMinusOneUntilTheSizeIsKnown) {
    const std::string body = random_bytes(10000, 3);
    server->set_body("/sized", body);
    server->set_body("/unsized", body);
    server->set_fault("/sized", kt::http_fault_spec(kt::http_fault::stall).with_bytes(5000));
    server->set_fault("/unsized", kt::http_fault_spec(kt::http_fault::no_content_length));

    {
        // Half the announced body has come, then nothing: percent says 50.
        UTL_http_request r(server->url("/sized"), std::string(), nullptr);
        EXPECT_TRUE(eventually([&] { return r.get_percent() == 50.0f; }));
        EXPECT_FALSE(r.is_done());
    }
    UTL_http_request r(server->url("/unsized"), std::string(), nullptr);
    wait_done(r);
    EXPECT_TRUE(r.succeeded());
    EXPECT_EQ(r.get_percent(), -1.0f);
    std::vector<char> data;
    r.take_data(data);
    EXPECT_EQ(as_string(data), body);
}

TEST_F(HttpTest, DestroyingARunningRequestCancelsItWithCode28) {
    UTL_http_set_stall_limit_for_tests(3600ull * 1000000);  // only the cancel can end it
    server->set_body("/slow", std::string(1000, 'a'));
    server->set_fault("/slow", kt::http_fault_spec(kt::http_fault::stall).with_bytes(10));
    recording_subscriber sub;
    auto r = std::make_unique<UTL_http_request>(server->url("/slow"), std::string(), &sub);
    sub.request = r.get();
    ASSERT_TRUE(eventually([&] { return r->get_percent() >= 0.0f; }));
    EXPECT_FALSE(r->is_done());
    r.reset();
    EXPECT_EQ(sub.calls.load(), 1);  // told before the destructor returned
    EXPECT_TRUE(sub.saw_done.load());
    EXPECT_EQ(sub.result.load(), make_error_code(rc_domain_curl, 28));
    EXPECT_TRUE(UTL_http_is_network_error(sub.result.load()));
    const std::string log = log_text();
    EXPECT_EQ(count_of(log, "E/NET: Download failed with error: 28 for URL " + server->url("/slow") + "\n"), 1) << log;
    EXPECT_EQ(count_of(log, "error: 42"), 0);
}

// A stall aborts; so does a drip below the minimum rate over the stall time (every
// byte used to restart the stall timer, so a server sending one now and then held a
// transfer for hours); a drip above it arrives whole.
TEST_F(HttpTest, AStallAndADripBelowTheMinimumRateAbortButAFasterDripDoesNot) {
    UTL_http_set_stall_limit_for_tests(1'000'000);
    const std::string body = random_bytes(12, 4);
    const std::string big = random_bytes(20000, 6);
    server->set_body("/stall", body);
    server->set_body("/trickle", random_bytes(40, 5));
    server->set_body("/drip", big);
    server->set_fault("/stall", kt::http_fault_spec(kt::http_fault::stall).with_bytes(3));
    server->set_fault("/trickle", kt::http_fault_spec(kt::http_fault::slow_drip).with_bytes(1).with_interval_ms(250));
    server->set_fault("/drip", kt::http_fault_spec(kt::http_fault::slow_drip).with_bytes(2000).with_interval_ms(100));

    UTL_http_request stalled(server->url("/stall"), std::string(), nullptr);
    UTL_http_request trickle(server->url("/trickle"), std::string(), nullptr);
    UTL_http_request drip(server->url("/drip"), std::string(), nullptr);
    wait_done(stalled);
    wait_done(trickle);
    wait_done(drip);
    EXPECT_FALSE(stalled.succeeded());
    EXPECT_EQ(stalled.get_result(), make_error_code(rc_domain_curl, 28));
    EXPECT_FALSE(trickle.succeeded());
    EXPECT_EQ(trickle.get_result(), make_error_code(rc_domain_curl, 28));
    EXPECT_TRUE(UTL_http_is_network_error(trickle.get_result()));
    EXPECT_TRUE(drip.succeeded()) << drip.get_result();
    std::vector<char> data;
    drip.take_data(data);
    EXPECT_EQ(as_string(data), big);
    const std::string log = log_text();
    EXPECT_EQ(count_of(log, "E/NET: Download failed with error: 28 for URL " + server->url("/stall") + "\n"), 1) << log;
    EXPECT_EQ(count_of(log, "E/NET: Download failed with error: 28 for URL " + server->url("/trickle") + "\n"), 1) << log;
    EXPECT_EQ(count_of(log, server->url("/drip")), 0);
}

TEST_F(HttpTest, NotFoundIsAnHttpErrorWithOneLogLine) {
    UTL_http_request r(server->url("/nothing here"), dir / "x.txt", false, nullptr, nullptr);
    wait_done(r);
    EXPECT_TRUE(r.is_done());
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(result_code_domain(r.get_result()), 2u);
    EXPECT_EQ(result_code_value(r.get_result()), 404);
    EXPECT_FALSE(UTL_http_is_network_error(r.get_result()));
    EXPECT_FALSE(kt::file_exists(dir / "x.txt"));
    const std::string log = log_text();
    EXPECT_EQ(count_of(log, "Download failed"), 1);
    EXPECT_EQ(count_of(log, "E/NET: Download failed with http error: 404 for URL " + server->url("/nothing%20here") + "\n"), 1) << log;
}

// A host from the command line or a server's list with control bytes in it: the
// request fails, and its one log line shows them escaped.
TEST_F(HttpTest, AnAddressWithControlBytesIsLoggedEscaped) {
    const std::string host = "127.0.0.1\n0:00:00.000\tE/SYS:forged\x1b[31m\x07\r";
    UTL_http_request r("http://" + host + "/x.txt", dir / "x.txt", false, nullptr, nullptr);
    wait_done(r);
    EXPECT_FALSE(r.succeeded());
    const std::string log = log_text();
    EXPECT_EQ(count_of(log, "Download failed"), 1) << log;
    EXPECT_NE(log.find(" for URL http://127.0.0.1\\n0:00:00.000\tE/SYS:forged\\x1B[31m\\x07\\r/x.txt\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("\n0:00:00.000\tE/SYS:forged"), std::string::npos) << log;
    EXPECT_EQ(kt::lines_with_control_bytes(log), "") << log;
}

// Every misbehaviour of the server, and what a request makes of it.
TEST_F(HttpTest, EveryServerFaultMapsToTheRequestsResult) {
    UTL_http_set_stall_limit_for_tests(500'000);
    const std::string body = random_bytes(40000, 5);
    const int closed = kt::http_test_server::closed_port();
    struct row {
        const char* name;
        kt::http_fault_spec fault;
        std::string url_override;  // else the row's own path
        int tries;                 // the row is requested this many times; the last one is checked
        result_code expect;
        bool network;
        bool same_bytes;           // on success: the body arrives unchanged
    } rows[] = {
        {"ok", kt::http_fault_spec(), "", 1, 0, false, true},
        {"status404", kt::http_fault_spec(kt::http_fault::status).with_status(404), "", 1, make_error_code(2, 404), false, false},
        {"status500", kt::http_fault_spec(kt::http_fault::status).with_status(500), "", 1, make_error_code(2, 500), false, false},
        {"refuse", kt::http_fault_spec(kt::http_fault::refuse), "", 1, make_error_code(1, 7), true, false},
        {"closedport", kt::http_fault_spec(), "http://127.0.0.1:" + std::to_string(closed) + "/x", 1, make_error_code(1, 7), true, false},
        {"resetbefore", kt::http_fault_spec(kt::http_fault::reset_before_headers), "", 1, make_error_code(1, 56), true, false},
        {"resetafter", kt::http_fault_spec(kt::http_fault::reset_after_headers), "", 1, make_error_code(1, 56), true, false},
        {"short", kt::http_fault_spec(kt::http_fault::short_body), "", 1, make_error_code(1, 18), true, false},
        {"stall", kt::http_fault_spec(kt::http_fault::stall).with_bytes(100), "", 1, make_error_code(1, 28), true, false},
        {"drip", kt::http_fault_spec(kt::http_fault::slow_drip).with_bytes(10000).with_interval_ms(20), "", 1, 0, false, true},
        {"corrupt", kt::http_fault_spec(kt::http_fault::corrupt), "", 1, 0, false, false},
        {"redirect", kt::http_fault_spec(kt::http_fault::redirect).with_location("/ok"), "", 1, 0, false, true},
        {"redirect301", kt::http_fault_spec(kt::http_fault::redirect).with_status(301).with_location("/ok"), "", 1, 0, false, true},
        {"loop", kt::http_fault_spec(kt::http_fault::redirect).with_location("/loop"), "", 1, make_error_code(1, 47), false, false},
        {"tofile", kt::http_fault_spec(kt::http_fault::redirect).with_location("file:///etc/hostname"), "", 1, make_error_code(1, 1), false, false},
        {"toftp", kt::http_fault_spec(kt::http_fault::redirect).with_location("ftp://127.0.0.1/x"), "", 1, make_error_code(1, 1), false, false},
        {"nolength", kt::http_fault_spec(kt::http_fault::no_content_length), "", 1, 0, false, true},
        {"firsttwo", kt::http_fault_spec(kt::http_fault::status).with_status(500).with_first_n(2), "", 2, make_error_code(2, 500), false, false},
        {"thenok", kt::http_fault_spec(kt::http_fault::status).with_status(500).with_first_n(2), "", 3, 0, false, true},
        {"fileurl", kt::http_fault_spec(), "file:///etc/hostname", 1, make_error_code(1, 1), false, false},
    };
    for (auto& r : rows) {
        const std::string path = std::string("/") + r.name;
        server->set_body(path, body);
        server->set_fault(path, r.fault);
    }
    server->set_body("/ok", body);
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string url = r.url_override.empty() ? server->url(std::string("/") + r.name) : r.url_override;
        for (int i = 0; i < r.tries; ++i) {
            recording_subscriber sub;
            UTL_http_request req(url, std::string(), &sub);
            sub.request = &req;
            wait_done(req);
            EXPECT_TRUE(eventually([&] { return sub.calls.load() == 1; }));
            if (i + 1 < r.tries) continue;
            EXPECT_EQ(req.get_result(), r.expect) << result_code_domain(req.get_result()) << ":" << result_code_value(req.get_result());
            EXPECT_EQ(req.succeeded(), r.expect == 0);
            EXPECT_EQ(sub.result.load(), r.expect);
            EXPECT_EQ(UTL_http_is_network_error(req.get_result()), r.network);
            if (r.expect == 0) {
                std::vector<char> data;
                req.take_data(data);
                EXPECT_EQ(as_string(data) == body, r.same_bytes);
                EXPECT_EQ(data.size(), body.size());
            }
        }
    }
    EXPECT_EQ(server->hits("/loop"), 11);  // the first request and ten redirects
    EXPECT_EQ(server->hits("/firsttwo"), 2);
    EXPECT_EQ(server->hits("/thenok"), 3);
}

TEST_F(HttpTest, BodiesOverTheMemoryCapFailWhetherAnnouncedOrNot) {
    UTL_http_set_max_body_for_tests(4096);
    server->set_body("/announced", std::string(5000, 'a'));
    server->set_body("/unannounced", std::string(5000, 'b'));
    server->set_body("/fits", std::string(4096, 'c'));
    server->set_fault("/unannounced", kt::http_fault_spec(kt::http_fault::no_content_length));
    struct row {
        const char* path;
        result_code expect;
    } rows[] = {
        {"/announced", make_error_code(1, 63)},
        {"/unannounced", make_error_code(1, 63)},
        {"/fits", 0},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.path);
        UTL_http_request req(server->url(r.path), dir / "capped.bin", false, nullptr, nullptr);
        wait_done(req);
        EXPECT_EQ(req.get_result(), r.expect);
    }
    EXPECT_EQ(kt::read_file(dir / "capped.bin"), std::string(4096, 'c'));
}

// A request is capped by what it fetches, and its buffer grows by doubling only up to
// that cap: a body just under it used to make the buffer nearly twice the cap.
TEST_F(HttpTest, EachRequestHasItsOwnCapAndItsBufferNeverGrowsPastIt) {
    const uint64_t cap = 3 * 1024 * 1024;
    UTL_http_set_max_body_for_tests(cap);
    server->set_body("/under", std::string(cap - 1000, 'u'));
    server->set_fault("/under", kt::http_fault_spec(kt::http_fault::no_content_length));
    {
        UTL_http_request req(server->url("/under"), std::string(), nullptr);
        wait_done(req);
        ASSERT_TRUE(req.succeeded()) << req.get_result();
        std::vector<char> data;
        req.take_data(data);
        EXPECT_EQ(data.size(), cap - 1000);
        EXPECT_LE(data.capacity(), cap);
    }
    UTL_http_set_max_body_for_tests(0);
    server->set_body("/five", std::string(5000, 'f'));
    struct row {
        uint64_t max_bytes;
        result_code expect;
    } rows[] = {{4096, make_error_code(1, 63)}, {5000, 0}, {0, 0}};
    for (const row& r : rows) {
        UTL_http_request req(server->url("/five"), std::string(), nullptr, r.max_bytes);
        wait_done(req);
        EXPECT_EQ(req.get_result(), r.expect) << r.max_bytes;
    }
}

TEST(HttpOutcome, CurlAndResponseCodesMapToTheResult) {
    struct row {
        int curl;
        long response;
        bool too_large, oom;
        int status;
        result_code result;
    } rows[] = {
        {0, 200, false, false, 1, 0},
        {0, 404, false, false, 2, make_error_code(2, 404)},
        {0, 206, false, false, 2, make_error_code(2, 206)},
        {0, 0, false, false, 2, make_error_code(1, CURLE_WEIRD_SERVER_REPLY)},  // never success
        {CURLE_ABORTED_BY_CALLBACK, 0, false, false, 2, make_error_code(1, 28)},
        {CURLE_ABORTED_BY_CALLBACK, 200, false, false, 2, make_error_code(1, 28)},
        {CURLE_WRITE_ERROR, 200, true, false, 2, make_error_code(1, 63)},
        {CURLE_WRITE_ERROR, 200, false, true, 2, make_error_code(1, 27)},
        {CURLE_WRITE_ERROR, 200, false, false, 2, make_error_code(1, 23)},
        {CURLE_COULDNT_CONNECT, 0, false, false, 2, make_error_code(1, 7)},
    };
    for (auto& r : rows) {
        UTL_http_outcome o = UTL_http_map_outcome(r.curl, r.response, r.too_large, r.oom);
        EXPECT_EQ(o.status, r.status) << r.curl << " " << r.response;
        EXPECT_EQ(o.result, r.result) << r.curl << " " << r.response;
        EXPECT_EQ(o.status == 1, o.result == 0);
    }
}

// The failure line names what was recorded: a response code of 0 is recorded as
// libcurl's code 8 and logged as such, not as "http error: 0".
TEST(HttpOutcome, FailureLineNamesTheRecordedResult) {
    struct row {
        int curl;
        long response;
        const char* line;
    } rows[] = {
        {0, 0, "Download failed with error: 8 for URL http://h/x"},
        {0, 404, "Download failed with http error: 404 for URL http://h/x"},
        {0, 500, "Download failed with http error: 500 for URL http://h/x"},
        {CURLE_COULDNT_CONNECT, 0, "Download failed with error: 7 for URL http://h/x"},
        {CURLE_ABORTED_BY_CALLBACK, 200, "Download failed with error: 28 for URL http://h/x"},
    };
    for (const row& r : rows) {
        UTL_http_outcome o = UTL_http_map_outcome(r.curl, r.response, false, false);
        EXPECT_EQ(UTL_http_failure_log_text(o.result, "http://h/x"), r.line) << r.curl << " " << r.response;
    }
    // An address from the command line or a server's list stays on its line.
    EXPECT_EQ(UTL_http_failure_log_text(make_error_code(rc_domain_curl, CURLE_URL_MALFORMAT),
                                        "http://h\n0:00:00.000 E/SYS: forged\x1b[31m\x07\r/x\x7f"),
              "Download failed with error: 3 for URL http://h\\n0:00:00.000 E/SYS: forged\\x1B[31m\\x07\\r/x\\x7F");
}

TEST(HttpNetworkError, OnlyConnectionClassCurlCodes) {
    for (int code = 0; code < 100; ++code) {
        bool expected = code == 5 || code == 6 || code == 7 || code == 18 || code == 28 || code == 52 || code == 55 || code == 56;
        EXPECT_EQ(UTL_http_is_network_error(make_error_code(rc_domain_curl, code)), expected) << code;
    }
    for (uint32_t domain : {0u, 2u, 3u, 4u, 5u, 7u})
        for (int v : {5, 6, 7, 18, 28, 52, 55, 56, 404})
            EXPECT_FALSE(UTL_http_is_network_error(make_error_code(domain, v))) << domain << ":" << v;
}

TEST(UrlText, EncodeAndEscapeSpaces) {
    struct row {
        std::string in, encoded, spaces;
    } rows[] = {
        {"", "", ""},
        {"AZaz09-._~", "AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b", "a%20b"},
        {"  ", "%20%20", "%20%20"},
        {"a/b?c=d&e", "a%2Fb%3Fc%3Dd%26e", "a/b?c=d&e"},
        {"\xC3\xBC", "%C3%BC", "\xC3\xBC"},
        {"100%", "100%25", "100%"},
        {std::string("\0\x7F\xFF", 3), "%00%7F%FF", std::string("\0\x7F\xFF", 3)},
        {"+!*'()", "%2B%21%2A%27%28%29", "+!*'()"},
        {"http://h/a b/c d.zip", "http%3A%2F%2Fh%2Fa%20b%2Fc%20d.zip", "http://h/a%20b/c%20d.zip"},
    };
    for (auto& r : rows) {
        EXPECT_EQ(UTL_url_encode(r.in), r.encoded) << r.in;
        std::string s = r.in;
        UTL_url_escape_spaces(s);
        EXPECT_EQ(s, r.spaces) << r.in;
    }
}

TEST_F(HttpTest, ProxySettingIsHonouredAndNothingElseIs) {
    kt::http_test_server proxy;
    proxy.set_body("/via/proxy.txt", "from the proxy");
    server->set_body("/via/proxy.txt", "direct");

    // A proxy in the environment is cleared by the tests and never reaches them.
    setenv("http_proxy", proxy.base_url().c_str(), 1);
    kt::clear_proxy_environment();
    {
        UTL_http_request r(server->url("/via/proxy.txt"), std::string(), nullptr);
        wait_done(r);
        std::vector<char> data;
        r.take_data(data);
        EXPECT_EQ(as_string(data), "direct");
    }
    EXPECT_EQ(proxy.total_hits(), 0);
    EXPECT_EQ(server->requests().back().request_line, "GET /via/proxy.txt HTTP/1.1");

    // With the setting, the proxy is asked for the absolute URL.
    UTL_http_set_proxy("127.0.0.1:" + std::to_string(proxy.port()));
    EXPECT_EQ(UTL_http_get_proxy(), "127.0.0.1:" + std::to_string(proxy.port()));
    {
        UTL_http_request r("http://origin.invalid/via/proxy.txt", std::string(), nullptr);
        wait_done(r);
        EXPECT_TRUE(r.succeeded()) << r.get_result();
        std::vector<char> data;
        r.take_data(data);
        EXPECT_EQ(as_string(data), "from the proxy");
    }
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].request_line, "GET http://origin.invalid/via/proxy.txt HTTP/1.1");
    EXPECT_EQ(proxy.requests()[0].header("Host"), "origin.invalid");

    // Cleared again, requests go direct.
    UTL_http_set_proxy("");
    {
        UTL_http_request r(server->url("/via/proxy.txt"), std::string(), nullptr);
        wait_done(r);
        EXPECT_TRUE(r.succeeded());
    }
    EXPECT_EQ(proxy.total_hits(), 1);
}

TEST_F(HttpTest, ProxyCredentialsReachTheProxyButNeverTheTraceOrLog) {
    kt::http_test_server proxy;
    proxy.set_body("/p", "ok");
    cmd_line_parse_items(cmd_line_store(), "--debug_http");
    UTL_http_set_proxy("http://kuser:s%65cretpw@127.0.0.1:" + std::to_string(proxy.port()));
    testing::internal::CaptureStderr();
    {
        UTL_http_request r("http://origin.invalid/p", std::string(), nullptr);
        wait_done(r);
        EXPECT_TRUE(r.succeeded()) << r.get_result();
    }
    const std::string trace = testing::internal::GetCapturedStderr();
    cmd_line_store().options.erase("--debug_http");
    ASSERT_EQ(proxy.requests().size(), 1u);
    const std::string auth = proxy.requests()[0].header("Proxy-Authorization");
    EXPECT_EQ(auth, "Basic a3VzZXI6c2VjcmV0cHc=");  // kuser:secretpw
    EXPECT_NE(trace.find("> GET http://origin.invalid/p HTTP/1.1"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Proxy-Authorization: ***"), std::string::npos) << trace;
    for (const std::string& secret : {std::string("kuser"), std::string("secretpw"), std::string("s%65cretpw"), std::string("a3VzZXI6c2VjcmV0cHc=")}) {
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret << "\n" << trace;
        EXPECT_EQ(log_text().find(secret), std::string::npos) << secret;
    }
}

TEST_F(HttpTest, NoTraceWithoutTheDebugOption) {
    server->set_body("/quiet", "q");
    testing::internal::CaptureStderr();
    {
        UTL_http_request r(server->url("/quiet"), std::string(), nullptr);
        wait_done(r);
        EXPECT_TRUE(r.succeeded());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace

namespace {

// Writes a zip archive of (name, bytes) entries, deflated.
void make_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    zipFile z = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(z, nullptr);
    for (auto& e : entries) {
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip(z, e.first.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION), ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(z, e.second.data(), static_cast<unsigned>(e.second.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(z), ZIP_OK);
    }
    ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
}

TEST_F(HttpTest, UnpackingDownloadsFillTheDestinationsFolder) {
    const std::string inner = random_bytes(300000, 6);
    const std::string listing = "I\r\n1100 Version\r\nINSTALLER\r\n";
    make_zip(dir / "www/directory.txt.zip", {{"directory.txt", listing}, {"sub/", ""}, {"sub/inner.bin", inner}});
    make_zip(dir / "www/second.zip", {{"second.txt", "second"}});
    kt::write_file(dir / "www/not-a-zip.zip", "this is not an archive");
    kt::write_file(dir / "out/.keep", "");

    UTL_http_write_semaphore sem(1);
    UTL_http_request a(server->url("/directory.txt.zip"), dir / "out/directory.txt", true, nullptr, &sem);
    UTL_http_request b(server->url("/second.zip"), dir / "out/second.txt", true, nullptr, &sem);
    UTL_http_request bad(server->url("/not-a-zip.zip"), dir / "out/bad.txt", true, nullptr, &sem);
    wait_done(a);
    wait_done(b);
    wait_done(bad);
    EXPECT_TRUE(a.succeeded()) << a.get_result();
    EXPECT_TRUE(b.succeeded()) << b.get_result();
    EXPECT_EQ(kt::read_file(dir / "out/directory.txt"), listing);
    EXPECT_TRUE(kt::read_file(dir / "out/sub/inner.bin") == inner);
    EXPECT_EQ(kt::read_file(dir / "out/second.txt"), "second");
    EXPECT_TRUE(sem.try_acquire());

    EXPECT_FALSE(bad.succeeded());
    EXPECT_EQ(bad.get_result(), make_error_code(rc_domain_own, 20001));
    EXPECT_FALSE(kt::file_exists(dir / "out/bad.txt"));
    std::vector<char> kept;
    bad.take_data(kept);
    EXPECT_EQ(as_string(kept), "this is not an archive");
    const std::string log = log_text();
    EXPECT_EQ(count_of(log, "E/NET: Decompression error: " + result_code_text(bad.get_result()) + " for URL " + server->url("/not-a-zip.zip") + "\n"), 1) << log;
    EXPECT_EQ(count_of(log, "Decompression error"), 1);
}

// An unpacked download may expand to 64 MiB at most: an archive of a few bytes
// that declares more is refused and leaves nothing in the folder.
TEST_F(HttpTest, UnpackingStopsAtTheFixedCap) {
    std::string zip = kt::zip_build({{"directory.txt", "x"}});
    static_assert(UTL_http_unzip_limit_bytes == 64u << 20);
    const uint32_t declared = static_cast<uint32_t>(UTL_http_unzip_limit_bytes) + 1;
    std::memcpy(&zip[zip.find(std::string("PK\x03\x04", 4)) + 22], &declared, 4);
    std::memcpy(&zip[zip.find(std::string("PK\x01\x02", 4)) + 24], &declared, 4);
    kt::write_file(dir / "www/directory.txt.zip", zip);
    kt::write_file(dir / "out/.keep", "");
    UTL_http_request r(server->url("/directory.txt.zip"), dir / "out/directory.txt", true, nullptr, nullptr);
    wait_done(r);
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(r.get_result(), FILE_zip_too_large);
    EXPECT_EQ(kt::run_program({"/bin/ls", "-A", dir / "out"}).out, ".keep\n");
    const std::string log = log_text();
    EXPECT_EQ(count_of(log, "E/NET: Decompression error: File too large for URL " + server->url("/directory.txt.zip") + "\n"), 1) << log;
}

}  // namespace
