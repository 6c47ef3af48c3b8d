#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests, demos and benchmarks: serves a
// folder tree (and bodies set in memory) with keep-alive, can misbehave on chosen
// paths, counts hits and records every request it reads. A POST to a path with
// nothing to serve is answered 200 with an empty body, as a collection host answers.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kt {

enum class http_fault {
    none,
    status,               // answer with `status` (404, 500, ...) and a short text body
    refuse,               // the client's connection is refused (a redirect to a port nobody listens on)
    reset_before_headers, // read the request, then reset the connection without a byte
    reset_after_headers,  // send the headers (with the full length), then reset
    short_body,           // announce the full length, send `bytes` of it (default half), close
    stall,                // send the headers and `bytes` of the body, then nothing until the server stops
    slow_drip,            // send the body `bytes` at a time (default 1), `interval_ms` apart
    corrupt,              // send the body with the byte at `bytes` (default the middle) inverted
    redirect,             // answer `status` (default 302) with Location: `location`
    no_content_length,    // send the body without a length; its end is the connection's close
};

struct http_fault_spec {
    http_fault_spec(http_fault k = http_fault::none) : kind(k) {}
    http_fault_spec with_status(int v) const { auto c = *this; c.status = v; return c; }
    http_fault_spec with_location(const std::string& v) const { auto c = *this; c.location = v; return c; }
    http_fault_spec with_bytes(size_t v) const { auto c = *this; c.bytes = v; return c; }
    http_fault_spec with_interval_ms(int v) const { auto c = *this; c.interval_ms = v; return c; }
    http_fault_spec with_first_n(int v) const { auto c = *this; c.first_n = v; return c; }

    http_fault kind = http_fault::none;
    int status = 0;
    std::string location;
    size_t bytes = 0;
    int interval_ms = 100;
    int first_n = -1;  // only the first N requests of the path misbehave; -1: all of them
};

struct http_request_record {
    std::string request_line;  // as received, without the line end
    std::string method;
    std::string target;        // origin form "/a/b?q" or absolute form "http://host/a/b"
    std::string path;          // the path part of the target, still percent-encoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int connection = 0;        // serial number of the connection it came on, from 1

    // The first header of that name (case-insensitive), or "".
    std::string header(const std::string& name) const;
    bool has_header(const std::string& name) const;
};

class http_test_server {
public:
    // Starts listening on 127.0.0.1 (port 0: any free port) and serving the
    // folder `root` (may be empty: only bodies set with set_body are served).
    // Ready to accept when the constructor returns; throws when it cannot listen.
    explicit http_test_server(const std::string& root = "", int port = 0);
    ~http_test_server();
    http_test_server(const http_test_server&) = delete;
    http_test_server& operator=(const http_test_server&) = delete;

    int port() const;
    std::string base_url() const;                     // "http://127.0.0.1:PORT"
    std::string url(const std::string& path) const;   // base_url() + path

    // A body served at `path` (as requested, percent-encoded), before the folder.
    void set_body(const std::string& path, const std::string& bytes);
    void set_fault(const std::string& path, const http_fault_spec& fault);
    void clear_faults();

    int hits(const std::string& path) const;   // requests read for that path
    int total_hits() const;
    int connections() const;                   // connections accepted so far
    std::vector<http_request_record> requests() const;
    // Appends every request read from now on to the file: its request line, its
    // headers as received, an empty line, the body and one line end. False when the
    // file cannot be opened for appending.
    bool set_request_log(const std::string& path);

    // Stops accepting, ends every connection (stalled ones too) and joins.
    void stop();

    // A port on 127.0.0.1 on which nothing listens right now.
    static int closed_port();
    // "127.0.0.1:" and that port: a host option that every connection to is refused.
    static std::string closed_host();

private:
    struct impl;
    std::unique_ptr<impl> m;
};

// Unsets the proxy variables that libcurl reads, so that a test's transfers go
// where the test says. Call from the main thread before starting transfers.
void clear_proxy_environment();

}  // namespace kt
