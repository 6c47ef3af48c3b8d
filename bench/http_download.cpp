// Throughput of HTTP requests against the local test server: downloads into
// memory and into a file, and small POSTs, each timed over several rounds.
//
//   build/bench/http_download [MEGABYTES] [ROUNDS]
#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/sockets/UTL_http.h"
// The server's source is shared with the test helpers, which benchmarks do not link.
#include "tests/support/http_test_server.cpp"

namespace {

// Elapsed wall time in seconds since t0, read from the monotonic clock so that changes to the
// system clock cannot skew a round.
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Polls every 200 µs until the request reports done, then returns whether it succeeded; the poll
// interval is part of every measured time.
bool wait(UTL_http_request& r) {
    while (!r.is_done()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return r.succeeded();
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults are 64 MiB and 5 rounds; a non-numeric argument parses as 0 and is rejected below.
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 64;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (megabytes <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: http_download [MEGABYTES>0] [ROUNDS>0]\n");
        return 2;
    }
    curl_global_init(CURL_GLOBAL_ALL);
    UTL_http_init();
    kt::clear_proxy_environment();

    // mkdtemp rewrites the XXXXXX in place, so the string holds the created directory's name; dir
    // gets a trailing slash so file names can be appended.
    std::string tmpl = (std::filesystem::temp_directory_path() / "http-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    const std::string dir = tmpl + "/";

    kt::http_test_server server;
    // For example, 64 MiB gives 67108864 bytes, each derived from its index by a fixed multiply
    // and a 13-bit shift, so the body is not all zeros.
    std::string body(static_cast<size_t>(megabytes) * 1024 * 1024, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 2654435761u) >> 13);
    server.set_body("/big.bin", body);
    server.set_body("/collect", "{}");

    // best starts at 1e30 so the first round always replaces it; the POST case carries 0 bytes
    // because its rate is printed as requests per second.
    struct result {
        const char* name;
        double best = 1e30, total = 0;
        size_t bytes;
    } results[] = {{"to memory", 1e30, 0, body.size()}, {"to file", 1e30, 0, body.size()}, {"100 small POSTs", 1e30, 0, 0}};

    for (int round = 0; round < rounds; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        {
            UTL_http_request r(server.url("/big.bin"), std::string(), nullptr);
            // Any failed request ends the run with status 1, skipping the cleanup at the end.
            if (!wait(r)) return 1;
        }
        double s = seconds_since(t0);
        results[0].best = std::min(results[0].best, s);
        results[0].total += s;

        t0 = std::chrono::steady_clock::now();
        {
            UTL_http_request r(server.url("/big.bin"), dir + "big.bin", false, nullptr, nullptr);
            if (!wait(r)) return 1;
        }
        s = seconds_since(t0);
        results[1].best = std::min(results[1].best, s);
        results[1].total += s;

        t0 = std::chrono::steady_clock::now();
        // The 100 POSTs run one after another, each waited for before the next starts.
        for (int i = 0; i < 100; ++i) {
            UTL_http_request r(server.url("/collect"), std::string(64, 'p'), nullptr);
            if (!wait(r)) return 1;
        }
        s = seconds_since(t0);
        results[2].best = std::min(results[2].best, s);
        results[2].total += s;
    }
    std::printf("%-16s %10s %10s  %s\n", "case", "best s", "mean s", "best rate");
    // Only the two downloads get a byte rate; for example, 64 MiB at a best of 0.5 s prints 128.0
    // MB/s.
    for (int i = 0; i < 2; ++i)
        std::printf("%-16s %10.4f %10.4f  %.1f MB/s\n", results[i].name, results[i].best, results[i].total / rounds,
                    static_cast<double>(results[i].bytes) / (1024.0 * 1024.0) / results[i].best);
    std::printf("%-16s %10.4f %10.4f  %.0f requests/s\n", results[2].name, results[2].best, results[2].total / rounds, 100.0 / results[2].best);
    std::filesystem::remove_all(dir);
    server.stop();
    curl_global_cleanup();
    return 0;
}
