// The clock read by logging threads while the frame advances it. The core-only
// sanitizer builds compile this file with the clock's source alone, so that
// ThreadSanitizer watches the two sides.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ui/ktim.h"
#include "core/utils/log.h"
#include "test_util.h"

namespace {

double stamp_seconds(const std::string& line) {
    int h = 0, m = 0;
    double s = 0;
    if (std::sscanf(line.c_str(), "%d:%d:%lf", &h, &m, &s) != 3) return -1;
    return h * 3600.0 + m * 60.0 + s;
}

TEST(ClockAcrossThreads, LoggersReadTheRunningTimeWhileTheFrameAdvancesIt) {
    kt::temp_dir dir;
    const std::string path = dir / "log.txt";
    log_init_buffers();
    log_stream().open(path, std::ios::out | std::ios::trunc);
    ktim_get_hooks() = ktim_hooks{};
    ktim_install_log_clock();
    constexpr int loggers = 4, lines_each = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < loggers; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < lines_each; ++i) log_printf(log_info, "TST", "logger %d line %d", t, i);
        });
    for (int i = 0; i < 3000; ++i) ktim().update();  // the main thread's frames
    for (std::thread& t : threads) t.join();
    log_set_time_source(nullptr);
    log_flush();
    log_stream().close();

    std::istringstream text(kt::read_file(path));
    std::string line;
    int count = 0;
    double previous = 0;
    while (std::getline(text, line)) {
        if (line.find(" I/TST: logger ") == std::string::npos) continue;
        ++count;
        const double t = stamp_seconds(line);
        ASSERT_GE(t, 0) << line;
        // Lines are stamped under the log's lock from a clock that only grows.
        EXPECT_GE(t, previous) << line;
        previous = t;
    }
    EXPECT_EQ(count, loggers * lines_each);
}

}  // namespace
