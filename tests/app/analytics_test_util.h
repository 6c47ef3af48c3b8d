#pragma once
// Shared by the analytics tests: a private client-id store, the collection host
// pointed at a local server, hits taken apart into their fields, the run loop
// pumped until a condition holds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/Installer-f/ins_analytics.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/thread/UTL_thread_pool.h"
#include "core/utils/cmd_line.h"
#include "core/utils/sim_prefs.h"
#include "http_test_server.h"
#include "test_util.h"

namespace analytics_test {

// "k=v" items of a hit, in order.
inline std::vector<std::string> fields(const std::string& payload) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t at = payload.find('&', start);
        out.push_back(payload.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

inline std::string decode(const std::string& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '%' && i + 2 < v.size()) {
            out += static_cast<char>(std::stoi(v.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

// The decoded value of the first field with that key, or "<absent>".
inline std::string field(const std::string& payload, const std::string& key) {
    for (const std::string& f : fields(payload))
        if (f.compare(0, key.size() + 1, key + "=") == 0) return decode(f.substr(key.size() + 1));
    return "<absent>";
}

inline int count_key(const std::string& payload, const std::string& key) {
    int n = 0;
    for (const std::string& f : fields(payload))
        if (f.compare(0, key.size() + 1, key + "=") == 0) ++n;
    return n;
}

// Pumps the run loop until done() holds; false when it never does (a hang bound,
// not a timing check).
inline bool pump_until(const std::function<bool()>& done, double seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        UTL_runloop_run(100, 1000000);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Waits without running the run loop, so that a posted completion stays queued.
inline bool wait_until(const std::function<bool()>& done, double seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A fresh data folder holding the client-id store, a local server as collection
// host and the usage flag set (all put back at the end).
class environment {
public:
    environment() {
        const char* old = std::getenv("XDG_DATA_HOME");
        m_had_data_home = old != nullptr;
        if (old) m_old_data_home = old;
        ::setenv("XDG_DATA_HOME", (m_dir / "data/").c_str(), 1);
        ::mkdir((m_dir / "data").c_str(), 0700);
        store = std::make_unique<sim_prefs_file>(8, false);
        google_analytics_desktop::set_prefs_store_for_tests(store.get());
        server = std::make_unique<kt::http_test_server>();
        server->set_body("/collect", "ok\n");
        auto& opts = cmd_line_store().options;
        m_had_host = opts.count("--analytics_host") != 0;
        if (m_had_host) m_old_host = opts["--analytics_host"];
        opts["--analytics_host"] = "127.0.0.1:" + std::to_string(server->port());
        m_flag = ins_state().send_analytics;
        ins_state().send_analytics = 1;
        UTL_runloop_create();
    }
    ~environment() {
        google_analytics_desktop::set_prefs_store_for_tests(nullptr);
        ins_state().send_analytics = m_flag;
        auto& opts = cmd_line_store().options;
        if (m_had_host) opts["--analytics_host"] = m_old_host;
        else opts.erase("--analytics_host");
        if (m_had_data_home) ::setenv("XDG_DATA_HOME", m_old_data_home.c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
        server.reset();
    }
    environment(const environment&) = delete;
    environment& operator=(const environment&) = delete;

    std::vector<kt::http_request_record> collect_requests() const {
        std::vector<kt::http_request_record> out;
        for (auto& r : server->requests())
            if (r.path == "/collect") out.push_back(r);
        return out;
    }

    kt::temp_dir m_dir;
    std::unique_ptr<sim_prefs_file> store;
    std::unique_ptr<kt::http_test_server> server;

private:
    bool m_had_data_home = false, m_had_host = false;
    std::string m_old_data_home, m_old_host;
    int m_flag = 0;
};

class fixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_env = std::make_unique<environment>();
        store = m_env->store.get();
        server = m_env->server.get();
    }
    void TearDown() override { m_env.reset(); }
    std::vector<kt::http_request_record> collect_requests() const { return m_env->collect_requests(); }

    std::unique_ptr<environment> m_env;
    sim_prefs_file* store = nullptr;
    kt::http_test_server* server = nullptr;
    const kt::temp_dir& m_dir_ref() const { return m_env->m_dir; }
};

}  // namespace analytics_test
