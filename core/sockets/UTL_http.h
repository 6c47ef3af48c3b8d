#pragma once
// Asynchronous HTTP transfers: each request runs on a thread of its own over a
// libcurl easy handle and is polled by its owner (or tells a subscriber when it
// ends). Also the process-wide proxy setting, the test for connection-class
// failures and two URL text helpers.
#include <atomic>
#include <cstdint>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "core/files/FILE_zip.h"
#include "core/utils/result_code.h"

// Told on the transfer's own thread when a request has ended; status, result and
// rate are final by then. Must not destroy the request from inside the call.
class UTL_http_subscriber {
public:
    virtual void on_request_done() = 0;

protected:
    ~UTL_http_subscriber() = default;
};

// Shared by requests whose disk writes and unpacking must not overlap.
using UTL_http_write_semaphore = std::counting_semaphore<>;

class UTL_http_request {
public:
    // Downloads url into the file dest_path (made absolute here), or, with unpack,
    // unpacks the received zip archive into the folder that holds dest_path.
    // max_bytes: the most the body may hold (0: UTL_http_max_body_bytes); a larger
    // one fails with libcurl code 63. Callers cap what they fetch by what it is.
    UTL_http_request(const std::string& url, const std::string& dest_path, bool unpack, UTL_http_subscriber* subscriber,
                     UTL_http_write_semaphore* write_semaphore, uint64_t max_bytes = 0);
    // Fetches url into memory: a POST of post_body (sent as JSON) when it is not
    // empty, else a GET.
    UTL_http_request(const std::string& url, const std::string& post_body, UTL_http_subscriber* subscriber,
                     uint64_t max_bytes = 0);
    // The same two with the name of a certificate resource, for callers that give
    // one (usually ""). It is not used: plain HTTP has no peer to check, and HTTPS
    // peers are checked against the system's authorities.
    UTL_http_request(const std::string& url, const std::string& dest_path, bool unpack, const std::string& certificate,
                     UTL_http_write_semaphore* write_semaphore, UTL_http_subscriber* subscriber, uint64_t max_bytes = 0);
    UTL_http_request(const std::string& url, const std::string& post_body, const std::string& certificate,
                     UTL_http_subscriber* subscriber, uint64_t max_bytes = 0);
    // Cancels a running transfer and waits for its thread.
    ~UTL_http_request();
    UTL_http_request(const UTL_http_request&) = delete;
    UTL_http_request& operator=(const UTL_http_request&) = delete;

    bool is_done() const { return m_status.load(std::memory_order_acquire) != 0; }
    bool succeeded() const { return m_status.load(std::memory_order_acquire) == 1; }
    float get_percent() const { return static_cast<float>(m_percent.load(std::memory_order_relaxed)); }
    float get_rate() const { return m_rate.load(std::memory_order_acquire); }
    result_code get_result() const { return m_result.load(std::memory_order_acquire); }
    // Where a file write failed: "" and -1 unless one did.
    std::string get_error_file() const;
    int get_error_line() const;
    std::string get_url() const { return m_url; }
    // Swaps the received bytes into data once the transfer has ended; while it
    // runs, data is left alone.
    void take_data(std::vector<char>& data);

private:
    void start();
    void thread_proc();
    void run_transfer();
    void finish(int status, result_code result);
    static int progress_cb(void* self, int64_t dl_total, int64_t dl_now, int64_t ul_total, int64_t ul_now);
    static size_t write_cb(char* ptr, size_t size, size_t count, void* self);

    std::atomic<int> m_percent{-1};
    std::atomic<int> m_status{0};  // 0 running, 1 done, 2 failed
    std::atomic<int> m_cancel{0};
    std::atomic<result_code> m_result{0};
    std::atomic<float> m_rate{0.0f};
    int m_failure_line = -1;
    std::string m_failure_file;
    std::thread m_thread;
    std::vector<char> m_data;
    std::string m_dest_path;
    UTL_http_write_semaphore* m_write_semaphore = nullptr;
    std::string m_url;
    bool m_unpack = false;
    std::string m_post_body;
    double m_last_received = 0;
    uint64_t m_last_progress_usec = 0;
    bool m_body_too_large = false;
    bool m_out_of_memory = false;
    uint64_t m_max_bytes = 0;  // 0: the process-wide cap
    UTL_http_subscriber* m_subscriber = nullptr;
};

// Called once at start-up, right after curl_global_init(CURL_GLOBAL_ALL).
void UTL_http_init();

// The proxy of every later transfer ("host:port", a URL, or "" for none).
void UTL_http_set_proxy(const std::string& proxy);
std::string UTL_http_get_proxy();

// True for the connection-class libcurl failures (domain 1: 5, 6, 7, 18, 28, 52,
// 55, 56); cancels and stalls end with 28, so they count too.
bool UTL_http_is_network_error(result_code code);

// Every byte other than ASCII letters, digits and "-._~" written as "%XX".
std::string UTL_url_encode(const std::string& text);
// Every space replaced by "%20".
void UTL_url_escape_spaces(std::string& text);

// The user agent: the installer's name and version, "-beta-" or "-final-", then
// the platform text. The layers above tell the beta wish and the platform text
// through these hooks at start-up; until then the agent says "-final-" and no
// platform.
struct UTL_http_agent_hooks {
    bool (*beta_wish)() = nullptr;
    std::string (*platform_text)() = nullptr;
};
void UTL_http_set_agent_hooks(const UTL_http_agent_hooks& hooks);
std::string UTL_http_user_agent();

// A transfer that receives nothing for this long is abandoned (result 28).
inline constexpr uint64_t UTL_http_stall_limit_usec = 30'000'000;
// The least a transfer must move over a whole stall time, in bytes a second: a server
// that sends a byte now and then would otherwise hold a transfer for hours.
inline constexpr long UTL_http_min_bytes_per_second = 256;
// The most a request holds in memory; a larger body fails with libcurl code 63.
inline constexpr uint64_t UTL_http_max_body_bytes = 256ull * 1024 * 1024;

// What each caller of the transfer policy chooses for its own transfers.
struct UTL_http_transfer_limits {
    long connect_timeout_s = 60;
    // A transfer below the minimum rate for this long (in whole seconds, at least one)
    // ends as timed out (28), as a stalled one does.
    uint64_t stall_usec = UTL_http_stall_limit_usec;
    uint64_t max_bytes = UTL_http_max_body_bytes;  // a larger body fails with libcurl code 63
};
// The transfer policy of every HTTP transfer, set on a libcurl easy handle: HTTP and
// HTTPS only, for redirects too, at most ten redirects, the process-wide proxy (none
// when unset) and user agent, the caller's timeout, minimum rate and body cap, no
// signals. Answers the proxy it set.
std::string UTL_http_apply_policy(void* curl, const UTL_http_transfer_limits& limits);
// The most the server list and "directory.txt.zip" may be: a hostile lookup or
// download server cannot make the installer hold more for them.
inline constexpr uint64_t UTL_http_list_max_bytes = 8ull * 1024 * 1024;
// The most an unpacked download ("directory.txt.zip" and other small archives)
// may expand to; a larger archive fails as too large and nothing of it is kept.
inline constexpr uint64_t UTL_http_unzip_limit_bytes = FILE_zip_small_archive_limit;

// How a finished transfer's libcurl code and response code become its result:
// the mapping of the transfer thread, before any file is written.
struct UTL_http_outcome {
    int status;          // 1 done (a file may still be written), 2 failed
    result_code result;
};
UTL_http_outcome UTL_http_map_outcome(int curl_code, long response_code, bool body_too_large, bool out_of_memory);
// The log line of a failed transfer with that result: "http error" for an HTTP
// status (domain 2), the libcurl form for everything else; the address escaped as
// all outside text in the log.
std::string UTL_http_failure_log_text(result_code result, const std::string& url);

// Test seams: shorter limits so that no test waits half a minute or fills
// memory. Zero restores the constant.
void UTL_http_set_stall_limit_for_tests(uint64_t usec);
void UTL_http_set_max_body_for_tests(uint64_t bytes);
