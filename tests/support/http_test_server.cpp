/*
 * Serves HTTP/1.1 on the loopback interface from an acceptor thread that hands each accepted
 * socket to its own connection thread. A connection thread reads requests one after another from a
 * buffer that keeps any bytes past the current request. Under the single mutex it counts and
 * records each request and picks its fault, then lets respond write the answer, whose result
 * decides whether the connection stays open. Every wait polls the socket together with the read
 * end of a wake pipe, so one byte written by stop ends the acceptor and every connection, stalled
 * ones included.
 */
#include "http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kt {

namespace {

// A request head that grows past this without its blank line ends the connection with no answer;
// the check runs before each read, so the buffer can pass it by up to one read.
constexpr size_t max_head_bytes = 64 * 1024;
// Largest request body taken, by Content-Length or by the running total of chunks.
constexpr size_t max_body_bytes = 64u * 1024 * 1024;
// Size of the per-connection buffer for streaming a file, allocated on the first file that
// connection serves.
constexpr size_t stream_chunk_bytes = 1024 * 1024;
// Files up to this size are read into the same string as the head and go out in one send.
constexpr uint64_t small_file_bytes = 64 * 1024;

// Compares ASCII case-insensitively; the cast to unsigned char keeps tolower defined for bytes
// above 127.
bool iequals(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); });
}

// Strips only spaces and tabs; a string of nothing else gives "".
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Codes outside this table still get a phrase, "Status", so the status line always has three
// parts.
const char* reason_phrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// The value of one hex digit, or -1 for any other character, which makes decode_path reject the
// escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes a path; false when it is malformed or holds a NUL.
bool decode_path(const std::string& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%') {
            // Two characters must follow the percent sign: for "%4" at the end, i + 2 equals the
            // size and the path is rejected.
            if (i + 2 >= in.size()) return false;
            int h = hex_value(in[i + 1]), l = hex_value(in[i + 2]);
            if (h < 0 || l < 0) return false;
            char c = static_cast<char>(h * 16 + l);
            // Decoding happens before file_under checks the parts, so "%2E%2E" becomes ".." and is
            // refused there, while a NUL that would cut the path short at the system call is
            // refused here.
            if (c == 0) return false;
            out += c;
            i += 2;
        } else {
            out += in[i];
        }
    }
    return true;
}

// The path of a decoded request path inside the served folder, or "" when it
// would leave the folder.
std::string file_under(const std::string& root, const std::string& decoded) {
    // An empty root means no folder is served, and a path must start with a slash.
    if (root.empty() || decoded.empty() || decoded[0] != '/') return "";
    std::stringstream ss(decoded.substr(1));
    std::string part;
    while (std::getline(ss, part, '/')) {
        // Empty parts from "//" pass; only whole parts ".." and "." are refused, so "/a..b" is
        // allowed.
        if (part == ".." || part == ".") return "";
    }
    std::string r = root;
    if (r.back() == '/') r.pop_back();
    // With root "/srv/" and "/a/b" the result is "/srv/a/b"; the root's trailing slash is dropped
    // so none doubles.
    return r + decoded;
}

bool read_regular_file(const std::string& path, std::string& out) {
    struct stat st;
    // Missing files, folders and other non-regular entries give false, which the fault path treats
    // as nothing to serve.
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::stringstream ss;
    ss << f.rdbuf();
    out = ss.str();
    return true;
}

std::string path_of_target(const std::string& target) {
    std::string t = target;
    size_t scheme = t.find("://");
    // The t[0] check leaves an origin-form target whose query holds "://" to the plain cut below.
    if (scheme != std::string::npos && t[0] != '/') {
        size_t slash = t.find('/', scheme + 3);
        t = slash == std::string::npos ? "/" : t.substr(slash);
    }
    size_t q = t.find_first_of("?#");
    if (q != std::string::npos) t.resize(q);
    return t;
}

void reset_and_close(int fd) {
    // Linger on with a zero timeout makes close send a reset instead of an orderly end, which the
    // reset faults rely on.
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
}

}  // namespace

// Returns the first match, so a repeated header gives its first value.
std::string http_request_record::header(const std::string& name) const {
    for (auto& h : headers)
        if (iequals(h.first, name)) return h.second;
    return "";
}

// Tells an absent header from one sent with an empty value, which header() alone cannot.
bool http_request_record::has_header(const std::string& name) const {
    for (auto& h : headers)
        if (iequals(h.first, name)) return true;
    return false;
}

struct http_test_server::impl {
    // A fault as set, plus how many requests of its path it has been applied to, compared with
    // first_n in serve.
    struct fault_state {
        http_fault_spec spec;
        int applied = 0;
    };
    // done is set by the connection thread after serve returns, so the acceptor can join it
    // without waiting on a live connection.
    struct connection {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    std::string root;
    int listen_fd = -1;
    int port = 0;
    // Every wait polls the read end; stop writes one byte that nobody reads, so it stays readable
    // and wakes every poller at once.
    int wake[2] = {-1, -1};
    // Set once by stop; the acceptor checks it between accepts.
    std::atomic<bool> stopping{false};
    std::thread acceptor;

    // Guards the maps, records, counters, the log and conns; root and port are fixed before the
    // acceptor starts.
    mutable std::mutex mu;
    std::map<std::string, std::string> bodies;
    std::map<std::string, fault_state> faults;
    std::map<std::string, int> hit_count;
    std::vector<http_request_record> records;
    std::ofstream request_log;
    // Owns each connection's thread until it is joined, by the acceptor once done or by stop.
    std::vector<std::unique_ptr<connection>> conns;
    // Counts accepted connections and numbers them from 1; it never decreases.
    int conn_serial = 0;
    // Requests read over all paths.
    int total = 0;

    // Waits until fd is ready for `events`; false when the server stops, the
    // time runs out (timeout_ms >= 0) or poll fails.
    bool wait_for(int fd, short events, int timeout_ms) {
        // A timeout_ms of -1 waits without limit; EINTR restarts the poll with the full timeout.
        for (;;) {
            pollfd p[2] = {{fd, events, 0}, {wake[0], POLLIN, 0}};
            int n = poll(p, 2, timeout_ms);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            // A readable wake pipe wins even when fd is also ready, so a stop is never missed.
            if (p[1].revents) return false;
            return true;
        }
    }

    // Sleeps for ms unless the server stops first; false when it stops.
    bool nap(int ms) {
        // Readiness of the wake pipe or a poll error both count as a stop; only a full timeout
        // returns true.
        pollfd p{wake[0], POLLIN, 0};
        int n;
        do n = poll(&p, 1, ms);
        while (n < 0 && errno == EINTR);
        return n == 0;
    }

    // The socket is non-blocking, so a full send buffer gives EAGAIN and the loop waits for room;
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
    bool send_all(int fd, const char* data, size_t len) {
        while (len > 0) {
            ssize_t n = send(fd, data, len, MSG_NOSIGNAL);
            if (n > 0) {
                data += n;
                len -= static_cast<size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!wait_for(fd, POLLOUT, -1)) return false;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                return false;
            }
        }
        return true;
    }
    bool send_all(int fd, const std::string& s) { return send_all(fd, s.data(), s.size()); }

    // Reads more bytes into buf; false at the end of the stream, an error or a stop.
    bool read_more(int fd, std::string& buf) {
        // Returns after one successful recv, appending whatever arrived; callers loop until they
        // have what they need.
        char tmp[16384];
        for (;;) {
            ssize_t n = recv(fd, tmp, sizeof tmp, 0);
            if (n > 0) {
                buf.append(tmp, static_cast<size_t>(n));
                return true;
            }
            // Zero means the peer closed its side.
            if (n == 0) return false;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
            if (!wait_for(fd, POLLIN, -1)) return false;
        }
    }

    // Leaves any bytes past need in buf for the next step.
    bool read_exact(int fd, std::string& buf, size_t need) {
        while (buf.size() < need)
            if (!read_more(fd, buf)) return false;
        return true;
    }

    // Reads one request; false when the connection ends or the request is bad
    // (a bad request is answered 400 first).
    bool read_request(int fd, std::string& buf, http_request_record& rec) {
        // buf may already hold the start of this request from an earlier read; bytes after the
        // head stay in it for the body and any later request.
        size_t end;
        while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
            if (buf.size() > max_head_bytes) return false;
            if (!read_more(fd, buf)) return false;
        }
        std::string head = buf.substr(0, end);
        // Drops the head and its blank line, the four bytes CR LF CR LF.
        buf.erase(0, end + 4);
        std::stringstream ss(head);
        std::string line;
        std::getline(ss, line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        rec.request_line = line;
        std::stringstream rl(line);
        std::string version;
        rl >> rec.method >> rec.target >> version;
        // Method, target and a version starting with "HTTP/1." are required; anything else gets a
        // 400 and the connection closes.
        if (rec.method.empty() || rec.target.empty() || version.rfind("HTTP/1.", 0) != 0) {
            send_all(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return false;
        }
        // Header lines without a colon are skipped below.
        rec.path = path_of_target(rec.target);
        while (std::getline(ss, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            rec.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        }
        // The interim answer goes out before the body is read, so a client waiting for it sends
        // the body instead of pausing.
        if (iequals(rec.header("Expect"), "100-continue")) send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        // Chunked takes precedence over Content-Length. For the bytes 5, CRLF, hello, CRLF, 0,
        // CRLF, CRLF: size 5 is read, 7 bytes awaited, "hello" appended, then size 0 and its
        // closing CRLF end the loop.
        if (iequals(rec.header("Transfer-Encoding"), "chunked")) {
            for (;;) {
                size_t eol;
                while ((eol = buf.find("\r\n")) == std::string::npos)
                    if (!read_more(fd, buf)) return false;
                // The size is parsed as hex; strtoul stops at the first non-hex byte, so anything
                // after the digits on that line is ignored.
                size_t size = std::strtoul(buf.substr(0, eol).c_str(), nullptr, 16);
                buf.erase(0, eol + 2);
                // The running total is checked before reading, so an oversized body ends the
                // connection unanswered.
                if (rec.body.size() + size > max_body_bytes) return false;
                if (!read_exact(fd, buf, size + 2)) return false;
                rec.body.append(buf, 0, size);
                buf.erase(0, size + 2);
                if (size == 0) break;  // (trailers are not used by our clients)
            }
        } else if (rec.has_header("Content-Length")) {
            // Without either header the body stays empty.
            size_t len = std::strtoull(rec.header("Content-Length").c_str(), nullptr, 10);
            if (len > max_body_bytes) return false;
            if (!read_exact(fd, buf, len)) return false;
            rec.body = buf.substr(0, len);
            buf.erase(0, len);
        }
        return true;
    }

    // For (404, {"Content-Length: 14"}, true) it gives "HTTP/1.1 404 Not Found", that header,
    // "Connection: keep-alive" and an empty line, each ended by CRLF.
    static std::string head_text(int status, const std::vector<std::string>& extra, bool keep_alive) {
        std::string h = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
        for (auto& e : extra) h += e + "\r\n";
        h += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
        h += "\r\n";
        return h;
    }

    // Sends a served file's bytes from disk in chunks, so that a large file is
    // neither held whole nor copied whole before the first byte goes out.
    // False when the connection fails, the server stops or the file ends before
    // `size` bytes (the announced length can then no longer be kept).
    bool send_file(int fd, int file, uint64_t size, std::vector<char>& chunk) {
        // pread with an explicit offset does not touch the file position; each pass sends at most
        // one chunk, so memory stays at chunk.size() whatever the file size.
        uint64_t off = 0;
        while (off < size) {
            size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - off));
            ssize_t n = pread(file, chunk.data(), want, static_cast<off_t>(off));
            if (n < 0 && errno == EINTR) continue;
            // Zero before size bytes means the file shrank after fstat; the client was promised
            // size bytes, so the connection must end.
            if (n <= 0) return false;
            if (!send_all(fd, chunk.data(), static_cast<size_t>(n))) return false;
            off += static_cast<uint64_t>(n);
        }
        return true;
    }

    // Answers one request; false when the connection must end.
    bool respond(int fd, const http_request_record& rec, http_fault_spec fault, bool keep_alive, std::vector<char>& chunk) {
        // True only when the answer went out and keep_alive holds, which tells serve to read the
        // next request.
        std::string content;
        bool found = false;
        {
            std::lock_guard<std::mutex> g(mu);
            // In-memory bodies are looked up by the raw, still-encoded path and win over the
            // folder.
            auto b = bodies.find(rec.path);
            if (b != bodies.end()) {
                content = b->second;
                found = true;
            }
        }
        if (!found) {
            std::string decoded;
            // A malformed or escaping path leaves file empty, which then counts as nothing found.
            std::string file = decode_path(rec.path, decoded) ? file_under(root, decoded) : "";
            if (fault.kind == http_fault::none) {
                // The plain answer streams from disk; the faults below shape the
                // bytes and keep reading the file whole.
                int ffd = file.empty() ? -1 : open(file.c_str(), O_RDONLY | O_CLOEXEC);
                struct stat st;
                if (ffd >= 0 && fstat(ffd, &st) == 0 && S_ISREG(st.st_mode)) {
                    // The buffer lives in serve and is reused by every request on this connection,
                    // so it is allocated once.
                    if (chunk.empty()) chunk.resize(stream_chunk_bytes);
                    const uint64_t size = static_cast<uint64_t>(st.st_size);
                    std::string head = head_text(200, {"Content-Length: " + std::to_string(size), "Content-Type: application/octet-stream"}, keep_alive);
                    bool ok;
                    // HEAD gets the same head, length included, and no body.
                    if (rec.method == "HEAD") {
                        ok = send_all(fd, head);
                    } else if (size <= small_file_bytes) {
                        // One send for the head and a small body, as before streaming.
                        head.resize(head.size() + size);
                        // The body is read straight into the tail of the head string, after its
                        // blank line.
                        char* at = head.data() + head.size() - size;
                        uint64_t got = 0;
                        while (got < size) {
                            ssize_t n = pread(ffd, at + got, size - got, static_cast<off_t>(got));
                            if (n < 0 && errno == EINTR) continue;
                            if (n <= 0) break;
                            got += static_cast<uint64_t>(n);
                        }
                        // A short read sends nothing and ends the connection, since the head's
                        // length could not be kept.
                        ok = got == size && send_all(fd, head);
                    } else {
                        ok = send_all(fd, head) && send_file(fd, ffd, size, chunk);
                    }
                    close(ffd);
                    return ok && keep_alive;
                }
                // An open descriptor that is not a regular file, such as a folder, is closed and
                // the request falls through as not found.
                if (ffd >= 0) close(ffd);
            } else {
                // Faults need the bytes in memory to cut, drip or alter them; a missing file
                // leaves content empty and found false.
                found = read_regular_file(file, content);
            }
        }
        const bool head_only = rec.method == "HEAD";
        const std::string length = "Content-Length: " + std::to_string(content.size());
        const std::string type = "Content-Type: application/octet-stream";

        // Faults that return answer on their own; none and corrupt fall through to the plain
        // answer below.
        switch (fault.kind) {
            case http_fault::none:
                break;
            case http_fault::status: {
                std::string body = std::to_string(fault.status) + " " + reason_phrase(fault.status) + "\n";
                return send_all(fd, head_text(fault.status, {"Content-Length: " + std::to_string(body.size()), "Content-Type: text/plain"}, keep_alive) +
                                        (head_only ? "" : body)) &&
                       keep_alive;
            }
            case http_fault::refuse:
                // Points the client at the closed port, whose connection is refused; this
                // connection closes either way.
                send_all(fd, head_text(302, {"Location: http://127.0.0.1:" + std::to_string(closed_port()) + rec.path, "Content-Length: 0"}, false));
                return false;
            case http_fault::redirect:
                return send_all(fd, head_text(fault.status ? fault.status : 302, {"Location: " + fault.location, "Content-Length: 0"}, keep_alive)) &&
                       keep_alive;
            case http_fault::reset_before_headers:
                // serve marked reset before calling, so the close sends a reset with no bytes.
                return false;  // the caller resets
            case http_fault::reset_after_headers:
                // The head promises keep-alive and the full length, then serve's reset cuts the
                // connection.
                send_all(fd, head_text(200, {length, type}, true));
                return false;
            case http_fault::short_body: {
                // With 1000 bytes and bytes 0, 500 go out; bytes 300 sends 300, and a value over
                // the size sends all of it.
                size_t n = fault.bytes ? std::min(fault.bytes, content.size()) : content.size() / 2;
                send_all(fd, head_text(200, {length, type}, false) + content.substr(0, n));
                // Half-closes the write side so the client sees the stream end short of the
                // announced length.
                shutdown(fd, SHUT_WR);
                return false;
            }
            case http_fault::stall: {
                size_t n = std::min(fault.bytes, content.size());
                send_all(fd, head_text(200, {length, type}, false) + content.substr(0, n));
                // Returns when the client closes or sends anything, since both make the socket
                // readable, or when the server stops.
                wait_for(fd, POLLIN, -1);  // until the client gives up or the server stops
                return false;
            }
            case http_fault::slow_drip: {
                // With 10 bytes of content, bytes 4 and interval 100, it sends 4, waits 100 ms,
                // sends 4, waits, then sends the last 2; no wait comes before the first piece.
                size_t step = fault.bytes ? fault.bytes : 1;
                if (!send_all(fd, head_text(200, {length, type}, keep_alive))) return false;
                for (size_t i = 0; i < content.size(); i += step) {
                    if (i > 0 && !nap(fault.interval_ms)) return false;
                    if (!send_all(fd, content.data() + i, std::min(step, content.size() - i))) return false;
                }
                return keep_alive;
            }
            case http_fault::corrupt:
                if (!content.empty()) {
                    // With bytes 0 and 10 bytes of content, index 5 is inverted; an index past the
                    // end is pulled back to the last byte.
                    size_t at = fault.bytes ? std::min(fault.bytes, content.size() - 1) : content.size() / 2;
                    content[at] = static_cast<char>(~content[at]);
                }
                break;
            case http_fault::no_content_length:
                // The body ends at the close, so the head says close and the write side is shut
                // after sending.
                send_all(fd, head_text(200, {type}, false) + (head_only ? "" : content));
                shutdown(fd, SHUT_WR);
                return false;
        }
        // Only a request that found nothing reaches here as POST; a POST to a set body or an
        // existing file gets that body.
        if (!found && rec.method == "POST") {
            // A post is recorded (the usage hits of a demo run, say) and taken as a
            // collection host takes it: with an empty answer.
            return send_all(fd, head_text(200, {"Content-Length: 0"}, keep_alive)) && keep_alive;
        }
        if (!found) {
            std::string body = "404 Not Found\n";
            return send_all(fd, head_text(404, {"Content-Length: " + std::to_string(body.size()), "Content-Type: text/plain"}, keep_alive) +
                                    (head_only ? "" : body)) &&
                   keep_alive;
        }
        // Also reached by corrupt, whose content now holds the inverted byte at an unchanged
        // length.
        return send_all(fd, head_text(200, {length, type}, keep_alive) + (head_only ? "" : content)) && keep_alive;
    }

    // Runs on its own thread for one socket; serial is the connection number stored in each
    // record.
    void serve(int fd, int serial) {
        std::string buf;
        std::vector<char> chunk;  // the connection's file buffer, made on its first file
        // Set once any request here chose a reset fault, so the final close sends a reset.
        bool reset = false;
        for (;;) {
            http_request_record rec;
            rec.connection = serial;
            // Ends on a closed connection or a bad request.
            if (!read_request(fd, buf, rec)) break;
            http_fault_spec fault;
            {
                std::lock_guard<std::mutex> g(mu);
                // Every request is counted and recorded before its fault is chosen, those answered
                // by a fault included.
                ++hit_count[rec.path];
                ++total;
                records.push_back(rec);
                if (request_log.is_open()) {
                    request_log << rec.request_line << "\n";
                    for (const auto& h : rec.headers) request_log << h.first << ": " << h.second << "\n";
                    request_log << "\n" << rec.body << "\n";
                    request_log.flush();
                }
                auto f = faults.find(rec.path);
                // first_n -1 applies every time; first_n 2 applies to the first two requests of
                // the path, which then answers normally. Setting the fault again restarts the
                // count.
                if (f != faults.end() && (f->second.spec.first_n < 0 || f->second.applied < f->second.spec.first_n)) {
                    ++f->second.applied;
                    fault = f->second.spec;
                }
            }
            // Only a request line ending in HTTP/1.1 keeps the connection, and only without
            // Connection: close; HTTP/1.0 always closes.
            bool keep_alive = rec.request_line.size() > 8 && rec.request_line.compare(rec.request_line.size() - 8, 8, "HTTP/1.1") == 0 &&
                              !iequals(rec.header("Connection"), "close");
            if (fault.kind == http_fault::reset_before_headers || fault.kind == http_fault::reset_after_headers) reset = true;
            if (!respond(fd, rec, fault, keep_alive, chunk)) break;
        }
        if (reset) reset_and_close(fd);
        else close(fd);
    }

    void accept_loop() {
        while (!stopping.load()) {
            // False here means the server is stopping or poll failed.
            if (!wait_for(listen_fd, POLLIN, -1)) break;
            int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            // A failed accept is skipped and the loop waits again.
            if (fd < 0) continue;
            int one = 1;
            // Turns off batching of small writes so slow_drip pieces and separate sends go out
            // without delay.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // Held to the end of the iteration, covering the join sweep, the serial and the push.
            std::lock_guard<std::mutex> g(mu);
            // Join the connections that have ended, so a long run does not pile them up.
            for (auto it = conns.begin(); it != conns.end();) {
                if ((*it)->done.load()) {
                    (*it)->thread.join();
                    it = conns.erase(it);
                } else {
                    ++it;
                }
            }
            // Taken under the lock, so connections() counts this one before its thread starts.
            int serial = ++conn_serial;
            auto c = std::make_unique<connection>();
            // The raw pointer stays valid because the unique_ptr stays in conns until the thread
            // is joined.
            connection* raw = c.get();
            c->thread = std::thread([this, fd, serial, raw] {
                serve(fd, serial);
                raw->done.store(true);
            });
            conns.push_back(std::move(c));
        }
    }
};

// Only the loopback address is bound; port 0 asks the system for a free port, read back by
// getsockname.
http_test_server::http_test_server(const std::string& root, int port) : m(std::make_unique<impl>()) {
    m->root = root;
    // The wake pipe comes first so every poll has it; non-blocking so stop's write cannot block.
    if (pipe2(m->wake, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
    m->listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m->listen_fd < 0) throw std::runtime_error("socket failed");
    int one = 1;
    // Lets a fixed port be bound again while old connections to it linger in TIME_WAIT.
    setsockopt(m->listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof a;
    if (bind(m->listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m->listen_fd, 128) != 0 ||
        getsockname(m->listen_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        int e = errno;
        close(m->listen_fd);
        close(m->wake[0]);
        close(m->wake[1]);
        throw std::runtime_error(std::string("cannot listen on 127.0.0.1: ") + std::strerror(e));
    }
    // The port is known before the acceptor starts, so port() and url() are usable as soon as the
    // constructor returns.
    m->port = ntohs(a.sin_port);
    m->acceptor = std::thread([this] { m->accept_loop(); });
}

http_test_server::~http_test_server() {
    stop();
    // The pipe is closed only after stop has joined every thread that polls it.
    close(m->wake[0]);
    close(m->wake[1]);
}

void http_test_server::stop() {
    // A second call, such as the destructor's after an explicit stop, returns at once.
    if (m->stopping.exchange(true)) return;
    char c = 1;
    (void)!write(m->wake[1], &c, 1);
    // The acceptor is joined first, so no connection can be added after conns is taken.
    m->acceptor.join();
    std::vector<std::unique_ptr<impl::connection>> conns;
    {
        std::lock_guard<std::mutex> g(m->mu);
        // Joined outside the lock: connection threads take mu while serving, so joining under it
        // could deadlock.
        conns.swap(m->conns);
    }
    for (auto& c : conns) c->thread.join();
    // Closed after the joins, so no thread is still polling it.
    close(m->listen_fd);
    m->listen_fd = -1;
}

int http_test_server::port() const { return m->port; }
std::string http_test_server::base_url() const { return "http://127.0.0.1:" + std::to_string(m->port); }
std::string http_test_server::url(const std::string& path) const { return base_url() + path; }

// Takes effect from the next request read for the path; a later call replaces the body.
void http_test_server::set_body(const std::string& path, const std::string& bytes) {
    std::lock_guard<std::mutex> g(m->mu);
    m->bodies[path] = bytes;
}

void http_test_server::set_fault(const std::string& path, const http_fault_spec& fault) {
    std::lock_guard<std::mutex> g(m->mu);
    // Replacing a fault restarts its applied count at 0.
    m->faults[path] = impl::fault_state{fault, 0};
}

void http_test_server::clear_faults() {
    std::lock_guard<std::mutex> g(m->mu);
    m->faults.clear();
}

int http_test_server::hits(const std::string& path) const {
    std::lock_guard<std::mutex> g(m->mu);
    auto it = m->hit_count.find(path);
    return it == m->hit_count.end() ? 0 : it->second;
}

int http_test_server::total_hits() const {
    std::lock_guard<std::mutex> g(m->mu);
    return m->total;
}

// Connections accepted, whether still open or not.
int http_test_server::connections() const {
    std::lock_guard<std::mutex> g(m->mu);
    return m->conn_serial;
}

bool http_test_server::set_request_log(const std::string& path) {
    std::lock_guard<std::mutex> g(m->mu);
    if (m->request_log.is_open()) m->request_log.close();
    m->request_log.clear();
    // Appends, so a file already holding requests grows instead of being replaced.
    m->request_log.open(path, std::ios::binary | std::ios::app);
    return m->request_log.is_open();
}

// Returns a copy, so callers can read it while the server keeps recording.
std::vector<http_request_record> http_test_server::requests() const {
    std::lock_guard<std::mutex> g(m->mu);
    return m->records;
}

std::string http_test_server::closed_host() { return "127.0.0.1:" + std::to_string(closed_port()); }

int http_test_server::closed_port() {
    // Bound but never listening, and kept open for the life of the process: a
    // connection to it is refused, and no other program can take the port.
    static const int port = [] {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("cannot reserve a closed port");
        // Later calls return this same port without making another socket.
        return static_cast<int>(ntohs(a.sin_port));
    }();
    return port;
}

void clear_proxy_environment() {
    // Both lower and upper case spellings are unset.
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        unsetenv(v);
}

}  // namespace kt
