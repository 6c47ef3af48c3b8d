// The test server itself: what the HTTP tests of every library stand on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "http_test_server.h"
#include "test_util.h"

namespace {

// A raw client connection, so the test sees exactly what goes over the wire.
class raw_client {
public:
    // Connects once to the loopback address at `port`, with no retry; a refused or failed connect
    // only leaves `connected` false, which ClosedPortRefuses relies on.
    explicit raw_client(int port) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        // `fd` can still be open when connect fails; the destructor closes it either way.
        connected = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~raw_client() {
        if (fd >= 0) close(fd);
    }
    // A short write counts as failure, with no retry loop, and MSG_NOSIGNAL keeps a peer that has
    // closed from raising SIGPIPE; the fatal assertion returns only from send_text, so the calling
    // test keeps running.
    void send_text(const std::string& s) { ASSERT_EQ(send(fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size())); }
    // Reads until `want` bytes have come or the peer closes.
    std::string read_up_to(size_t want) {
        std::string out;
        char buf[4096];
        while (out.size() < want) {
            pollfd p{fd, POLLIN, 0};
            // Each wait is capped at 20 seconds; on timeout or poll error the bytes received so
            // far are returned.
            if (poll(&p, 1, 20000) <= 0) break;
            // A single recv may return more than is still wanted, so the result can exceed `want`;
            // tests pass a large `want` to read until the server closes.
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            // Zero means the peer closed and a negative value is an error; both end the read.
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    int fd = -1;
    bool connected = false;
};

// Each header in `extra` must end in CRLF, and the final CRLF ends the header block, e.g.
// get("/b", "Connection: close\r\n").
std::string get(const std::string& target, const std::string& extra = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// One connection carries a file from the folder, an in-memory body and a path-escape attempt, and
// the server's counters and request records are checked afterwards.
TEST(HttpTestServer, ServesTheFolderWithKeepAliveAndRecordsRequests) {
    kt::temp_dir dir;
    kt::write_file(dir / "www/a.txt", "alpha");
    kt::write_file(dir / "secret.txt", "outside");
    // The root is dir/www, so secret.txt lies outside what may be served.
    kt::http_test_server server(dir / "www");
    EXPECT_EQ(server.base_url(), "http://127.0.0.1:" + std::to_string(server.port()));
    server.set_body("/mem", "in memory");

    raw_client c(server.port());
    ASSERT_TRUE(c.connected);
    // Three requests on one connection, the second with a body, sent at once.
    c.send_text(get("/a.txt") + "POST /mem HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nX-Test: yes\r\n\r\nbody" + get("/%2E%2E/secret.txt"));
    const std::string r1 = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: application/octet-stream\r\nConnection: keep-alive\r\n\r\nalpha";
    const std::string r2 = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nContent-Type: application/octet-stream\r\nConnection: keep-alive\r\n\r\nin memory";
    // Content-Length 14 is the 13 characters of "404 Not Found" plus the newline.
    const std::string r3 = "HTTP/1.1 404 Not Found\r\nContent-Length: 14\r\nContent-Type: text/plain\r\nConnection: keep-alive\r\n\r\n404 Not Found\n";
    EXPECT_EQ(c.read_up_to(r1.size() + r2.size() + r3.size()), r1 + r2 + r3);
    // Three requests counted on a single connection show that keep-alive held across all of them.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.hits("/a.txt"), 1);
    EXPECT_EQ(server.hits("/mem"), 1);
    // The total includes the 404 for the escape attempt, which no per-path count above covers.
    EXPECT_EQ(server.total_hits(), 3);
    auto recs = server.requests();
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[1].request_line, "POST /mem HTTP/1.1");
    EXPECT_EQ(recs[1].body, "body");
    // The lookup uses a lower-case name for the header sent as X-Test.
    EXPECT_EQ(recs[1].header("x-test"), "yes");
    EXPECT_EQ(recs[1].connection, recs[0].connection);
}

// A post to a path with nothing to serve is taken as a collection host takes a usage
// hit: recorded, and answered 200 with an empty body on the same connection; a get of
// that path still finds nothing, and a fault set on it still applies.
TEST(HttpTestServer, APostWithNothingToServeIsRecordedAndAnsweredWithAnEmptyOk) {
    kt::temp_dir dir;
    kt::http_test_server server(dir / "www");
    ASSERT_TRUE(server.set_request_log(dir / "requests.txt"));
    raw_client c(server.port());
    ASSERT_TRUE(c.connected);
    // The body "v=1&t=e" is exactly the 7 bytes declared, so the GET that follows is parsed as a
    // separate request.
    c.send_text("POST /collect HTTP/1.1\r\nHost: x\r\nContent-Length: 7\r\n\r\nv=1&t=e" + get("/collect"));
    // Unlike the file answers, the empty OK carries no Content-Type line.
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n";
    const std::string missing =
        "HTTP/1.1 404 Not Found\r\nContent-Length: 14\r\nContent-Type: text/plain\r\nConnection: "
        "keep-alive\r\n\r\n404 Not Found\n";
    EXPECT_EQ(c.read_up_to(ok.size() + missing.size()), ok + missing);
    const auto recs = server.requests();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].request_line, "POST /collect HTTP/1.1");
    EXPECT_EQ(recs[0].body, "v=1&t=e");
    EXPECT_NE(
        kt::read_file(dir / "requests.txt").find("POST /collect HTTP/1.1\nHost: x\nContent-Length: 7\n\nv=1&t=e\n"),
        std::string::npos);

    // The fault is set only after the first exchange; a new connection then checks that it
    // overrides the empty-OK answer for a POST.
    server.set_fault("/collect", kt::http_fault_spec(kt::http_fault::status).with_status(500));
    raw_client again(server.port());
    ASSERT_TRUE(again.connected);
    again.send_text("POST /collect HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // rfind with position 0 tests only that the reply starts with the 500 status line.
    EXPECT_EQ(again.read_up_to(4096).rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0u);
}

TEST(HttpTestServer, FaultsOnTheWire) {
    kt::http_test_server server;
    server.set_body("/b", "0123456789");
    // The corrupt row splits its literal after "\xCE" so the hex escape cannot absorb the digits
    // that follow; the refuse row expects a redirect to closed_port() rather than a refused
    // connection.
    struct row {
        kt::http_fault_spec fault;
        std::string expect;  // everything the client receives before the close
    } rows[] = {
        {kt::http_fault_spec(kt::http_fault::status).with_status(500),
         "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 26\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n500 Internal Server Error\n"},
        {kt::http_fault_spec(kt::http_fault::short_body).with_bytes(4),
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n0123"},
        {kt::http_fault_spec(kt::http_fault::corrupt).with_bytes(1),
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n0\xCE" "23456789"},
        {kt::http_fault_spec(kt::http_fault::no_content_length),
         "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n0123456789"},
        {kt::http_fault_spec(kt::http_fault::redirect).with_status(307).with_location("/elsewhere"),
         "HTTP/1.1 307 Temporary Redirect\r\nLocation: /elsewhere\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        {kt::http_fault_spec(kt::http_fault::slow_drip).with_bytes(3).with_interval_ms(1),
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n0123456789"},
        {kt::http_fault_spec(kt::http_fault::refuse),
         "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(kt::http_test_server::closed_port()) +
             "/b\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        {kt::http_fault_spec(kt::http_fault::reset_before_headers), ""},
    };
    // Every row reuses the same server and path, so each set_fault replaces the previous fault;
    // "Connection: close" lets read_up_to run until the server hangs up.
    for (auto& r : rows) {
        server.set_fault("/b", r.fault);
        raw_client c(server.port());
        ASSERT_TRUE(c.connected);
        c.send_text(get("/b", "Connection: close\r\n"));
        // On failure, the fault kind is printed to identify the row.
        EXPECT_EQ(c.read_up_to(100000), r.expect) << static_cast<int>(r.fault.kind);
    }
}

TEST(HttpTestServer, FailsOnlyTheFirstNRequestsAndStopsWhileStalled) {
    // The server is held by pointer so it can be destroyed while a stalled connection is still
    // open.
    auto server = std::make_unique<kt::http_test_server>();
    server->set_body("/n", "ok");
    // With first_n 2, only the first two requests get the 503; later ones are served normally.
    server->set_fault("/n", kt::http_fault_spec(kt::http_fault::status).with_status(503).with_first_n(2));
    std::string codes;
    for (int i = 0; i < 4; ++i) {
        raw_client c(server->port());
        c.send_text(get("/n", "Connection: close\r\n"));
        // substr(9, 3) skips "HTTP/1.1 " (9 characters) to take the status code, e.g. "503".
        codes += c.read_up_to(100000).substr(9, 3) + " ";
    }
    EXPECT_EQ(codes, "503 503 200 200 ");

    server->set_body("/s", "abcdef");
    server->set_fault("/s", kt::http_fault_spec(kt::http_fault::stall).with_bytes(2));
    raw_client c(server->port());
    // No "Connection: close" is sent, yet the expected head says close, so the stall fault itself
    // sets it.
    c.send_text(get("/s"));
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(c.read_up_to(head.size() + 2), head + "ab");
    server.reset();  // returns although the connection is still open and stalled
    // Once the server is gone the socket reads end-of-stream, so nothing more arrives.
    EXPECT_EQ(c.read_up_to(100), "");
}

// Files from the folder come from disk in pieces: every size around the piece
// boundaries arrives whole and exact, one after another on a kept-alive connection,
// and HEAD, a folder and a fault on a large file answer as for a small one.
TEST(HttpTestServer, ServesFilesOfEverySizeWhole) {
    kt::temp_dir dir;
    // The sizes sit on either side of 65536 and 1048576, plus empty, one byte and a file spanning
    // several megabytes.
    const size_t sizes[] = {0, 1, 65535, 65536, 65537, 1048576, 1048577, 3 * 1048576 + 5};
    std::string wire, want;
    for (size_t size : sizes) {
        std::string bytes(size, '\0');
        // The byte pattern depends on both index and size, so each file is distinct and a
        // misplaced or repeated piece breaks equality.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + size) >> 3);
        const std::string name = "/f" + std::to_string(size);
        kt::write_file(dir / ("www" + name), bytes);
        wire += get(name);
        want += "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) +
                "\r\nContent-Type: application/octet-stream\r\nConnection: keep-alive\r\n\r\n" + bytes;
    }
    // A file inside sub makes /sub a directory, which the expected reply shows is answered 404.
    kt::write_file(dir / "www/sub/inner", "x");
    // HEAD is expected to give the full Content-Length but no body.
    wire += "HEAD /f1048577 HTTP/1.1\r\nHost: x\r\n\r\n" + get("/sub");
    want += "HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\nContent-Type: application/octet-stream\r\nConnection: keep-alive\r\n\r\n"
            "HTTP/1.1 404 Not Found\r\nContent-Length: 14\r\nContent-Type: text/plain\r\nConnection: keep-alive\r\n\r\n404 Not Found\n";
    kt::http_test_server server(dir / "www");
    {
        raw_client c(server.port());
        ASSERT_TRUE(c.connected);
        c.send_text(wire);
        const std::string got = c.read_up_to(want.size());
        EXPECT_EQ(got.size(), want.size());
        // EXPECT_TRUE is used so that a failure does not print both multi-megabyte strings.
        EXPECT_TRUE(got == want) << "the answers differ from the files";
    }
    EXPECT_EQ(server.connections(), 1);
    // The count is the eight files plus the HEAD and the /sub request, 10 in all.
    EXPECT_EQ(server.total_hits(), static_cast<int>(std::size(sizes)) + 2);

    // A fault still shapes a large file's bytes.
    server.set_fault("/f1048577", kt::http_fault_spec(kt::http_fault::short_body).with_bytes(70000));
    raw_client c(server.port());
    ASSERT_TRUE(c.connected);
    c.send_text(get("/f1048577"));
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
    const std::string got = c.read_up_to(2000000);
    EXPECT_EQ(got.size(), head.size() + 70000);
    EXPECT_EQ(got.substr(0, head.size()), head);
    EXPECT_EQ(got.substr(head.size()), kt::read_file(dir / "www/f1048577").substr(0, 70000));
}

// Connecting to closed_port() is expected to fail outright.
TEST(HttpTestServer, ClosedPortRefuses) {
    raw_client c(kt::http_test_server::closed_port());
    EXPECT_FALSE(c.connected);
}

}  // namespace
