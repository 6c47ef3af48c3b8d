// The local HTTP test server as a program, for demos and benchmarks: serves a
// folder on 127.0.0.1 until SIGINT or SIGTERM; a POST to a path with nothing to
// serve is answered 200 with an empty body (the sample run's usage host).
//
//   http-test-server [--root=DIR] [--port=N] [--log=FILE] [--fault=PATH=KIND[:ARG[:ARG]]]...
//
// KIND: status:CODE[:FIRST_N]  redirect:LOCATION  stall:BYTES  short_body:BYTES
//       slow_drip:BYTES:INTERVAL_MS  corrupt:OFFSET  refuse  reset_before_headers
//       reset_after_headers  no_content_length
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The server's source is shared with the test helpers, which this program does
// not link.
#include "http_test_server.h"

namespace {

// Splits at sep into at most max_parts pieces, and the last piece keeps the rest unsplit:
// split("slow_drip:4:50", ':', 3) gives {"slow_drip", "4", "50"}, while split("a:b:c:d", ':', 3)
// gives {"a", "b", "c:d"}.
std::vector<std::string> split(const std::string& s, char sep, size_t max_parts) {
    std::vector<std::string> out;
    size_t start = 0;
    while (out.size() + 1 < max_parts) {
        size_t at = s.find(sep, start);
        if (at == std::string::npos) break;
        out.push_back(s.substr(start, at - start));
        start = at + 1;
    }
    out.push_back(s.substr(start));
    return out;
}

// Accepts only a base-10 number with nothing after it, so "12x" fails, as do overflow (errno set)
// and negative values.
bool parse_number(const std::string& s, long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtol(s.c_str(), &end, 10);
    return errno == 0 && *end == 0 && out >= 0;
}

// "PATH=KIND[:ARG[:ARG]]"; false with a message when it is not understood.
bool parse_fault(const std::string& text, std::string& path, kt::http_fault_spec& f, std::string& why) {
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || text[0] != '/') {
        why = "expected PATH=KIND with PATH beginning with /";
        return false;
    }
    path = text.substr(0, eq);
    std::string spec = text.substr(eq + 1);
    // The kind is the text before the first ':', or the whole spec when there is no ':'.
    std::string kind = spec.substr(0, spec.find(':'));
    if (kind == "redirect") {
        // There must be at least one character after "redirect:".
        if (spec.size() <= kind.size() + 1) {
            why = "redirect needs a location";
            return false;
        }
        f = kt::http_fault_spec(kt::http_fault::redirect).with_location(spec.substr(kind.size() + 1));
        return true;
    }
    // Three parts means the kind plus at most two numbers. A third argument stays joined to the
    // second, so "status:503:2:9" leaves "2:9" and fails as not a number.
    std::vector<std::string> parts = split(spec, ':', 3);
    std::vector<long> nums;
    for (size_t i = 1; i < parts.size(); ++i) {
        long v;
        if (!parse_number(parts[i], v)) {
            why = "not a number: \"" + parts[i] + "\"";
            return false;
        }
        nums.push_back(v);
    }
    // Gives the i-th number when one was given, else the default.
    auto arg = [&](size_t i, long def) { return i < nums.size() ? nums[i] : def; };
    struct simple {
        const char* name;
        kt::http_fault kind;
    } simple_kinds[] = {
        {"refuse", kt::http_fault::refuse},
        {"reset_before_headers", kt::http_fault::reset_before_headers},
        {"reset_after_headers", kt::http_fault::reset_after_headers},
        {"no_content_length", kt::http_fault::no_content_length},
        {"stall", kt::http_fault::stall},
        {"short_body", kt::http_fault::short_body},
        {"corrupt", kt::http_fault::corrupt},
    };
    for (auto& s : simple_kinds) {
        if (kind == s.name) {
            // Each of these kinds reads only its first number, as a byte count that defaults to 0.
            // A second number is parsed but not used.
            f = kt::http_fault_spec(s.kind).with_bytes(static_cast<size_t>(arg(0, 0)));
            return true;
        }
    }
    // Status needs its code. Without one it falls through to the unknown-fault message.
    // "status:503:2" gives code 503 with first_n 2, and first_n is -1 when it is left out.
    if (kind == "status" && !nums.empty()) {
        f = kt::http_fault_spec(kt::http_fault::status).with_status(static_cast<int>(nums[0])).with_first_n(static_cast<int>(arg(1, -1)));
        return true;
    }
    // With no numbers this drips 1 byte every 100 ms, and "slow_drip:64" drips 64 bytes every 100
    // ms.
    if (kind == "slow_drip") {
        f = kt::http_fault_spec(kt::http_fault::slow_drip).with_bytes(static_cast<size_t>(arg(0, 1))).with_interval_ms(static_cast<int>(arg(1, 100)));
        return true;
    }
    why = "unknown fault \"" + spec + "\"";
    return false;
}

const char* usage =
    "usage: http-test-server [--root=DIR] [--port=N] [--log=FILE] [--fault=PATH=KIND[:ARG[:ARG]]]...\n"
    "Serves DIR (default: the working folder) on 127.0.0.1 until interrupted.\n"
    "--log=FILE appends each request to FILE: request line, headers, empty line, body.\n"
    "A POST to a path with nothing to serve is answered 200 with an empty body.\n"
    "KIND: status:CODE[:FIRST_N] redirect:LOCATION stall:BYTES short_body:BYTES\n"
    "      slow_drip:BYTES:INTERVAL_MS corrupt:OFFSET refuse reset_before_headers\n"
    "      reset_after_headers no_content_length\n";

}  // namespace

// Argument errors exit with 2 before any server exists. Failures once the server is being set up
// exit with 1.
int main(int argc, char** argv) {
    std::string root = ".";
    long port = 0;
    std::string log_path;
    std::vector<std::pair<std::string, kt::http_fault_spec>> faults;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (a.rfind("--root=", 0) == 0) {
            root = a.substr(7);
        } else if (a.rfind("--port=", 0) == 0) {
            // The port must be a plain number from 0 to 65535. Without --port it stays 0 and is
            // passed on like that.
            if (!parse_number(a.substr(7), port) || port > 65535) {
                std::fprintf(stderr, "http-test-server: bad port \"%s\"\n", a.c_str() + 7);
                return 2;
            }
        } else if (a.rfind("--log=", 0) == 0) {
            log_path = a.substr(6);
            if (log_path.empty()) {
                std::fprintf(stderr, "http-test-server: --log needs a file name\n");
                return 2;
            }
        } else if (a.rfind("--fault=", 0) == 0) {
            std::string path, why;
            kt::http_fault_spec f;
            if (!parse_fault(a.substr(8), path, f, why)) {
                std::fprintf(stderr, "http-test-server: bad fault \"%s\": %s\n", a.c_str() + 8, why.c_str());
                return 2;
            }
            // Faults are kept in command-line order and handed to the server in that order once it
            // exists.
            faults.emplace_back(path, f);
        } else {
            std::fprintf(stderr, "http-test-server: unknown argument \"%s\"\n%s", a.c_str(), usage);
            return 2;
        }
    }

    // Block the stop signals before any thread starts, then wait for one.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Threads the server starts later inherit this mask, so a stop signal stays pending until the
    // sigwait below takes it instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Without this, writing to a connection the client has already closed would raise SIGPIPE and
    // end the process.
    signal(SIGPIPE, SIG_IGN);

    try {
        kt::http_test_server server(root, static_cast<int>(port));
        for (auto& f : faults) server.set_fault(f.first, f.second);
        if (!log_path.empty() && !server.set_request_log(log_path)) {
            std::fprintf(stderr, "http-test-server: cannot open the log \"%s\": %s\n", log_path.c_str(), std::strerror(errno));
            return 1;
        }
        // The flush matters when stdout is a pipe and therefore fully buffered. Without it, a
        // process reading this line would not see the address until exit.
        std::printf("listening on %s/ serving %s\n", server.base_url().c_str(), root.c_str());
        std::fflush(stdout);
        int sig = 0;
        sigwait(&stop_signals, &sig);
        // The counts are printed only after stop returns.
        server.stop();
        std::printf("served %d requests on %d connections\n", server.total_hits(), server.connections());
    } catch (const std::exception& e) {
        // Any std::exception thrown while the server is built or configured is reported here and
        // ends with exit code 1.
        std::fprintf(stderr, "http-test-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
