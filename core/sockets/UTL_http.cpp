/*
 * Runs one HTTP GET or JSON POST per request object on a thread of its own through libcurl,
 * holding the body in memory up to a cap and then, for a download, writing it to its destination
 * or unzipping it into the destination's folder. The constructor starts the thread; run_transfer
 * sets the handle up with UTL_http_apply_policy, the write and progress callbacks fill m_data and
 * watch for cancel and stalls, UTL_http_map_outcome turns libcurl's answer into status 1 or 2, and
 * finish records it once. Whichever way the request ends, finish comes first and the subscriber's
 * on_request_done after it. The proxy text, the agent hooks and the test overrides are
 * process-wide and read afresh by each transfer.
 */
#include "core/sockets/UTL_http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

#include "core/files/FILE_utils.h"
#include "core/files/FILE_zip.h"
#include "core/thread/now_usec.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "core/utils/printf_string.h"
#include "core/utils/product_identity.h"
#include "core/utils/result_code.h"

namespace {

// Guards proxy_text(), which UTL_http_set_proxy writes and every transfer thread reads through
// UTL_http_get_proxy.
std::mutex& proxy_lock() {
    static std::mutex m;
    return m;
}
std::string& proxy_text() {
    static std::string s;
    return s;
}

// Null until UTL_http_set_agent_hooks stores them; UTL_http_user_agent then writes "-final-" and
// no platform text. Atomic because transfer threads load them.
std::atomic<bool (*)()> agent_beta_wish{nullptr};
std::atomic<std::string (*)()> agent_platform_text{nullptr};

// 0 means no override, so stall_limit() and max_body() fall back to the header's constants. For
// example, with 5'000'000 set by a test, a transfer that receives nothing for over 5 s is aborted.
std::atomic<uint64_t> stall_limit_override{0};
std::atomic<uint64_t> max_body_override{0};

uint64_t stall_limit() {
    uint64_t v = stall_limit_override.load(std::memory_order_relaxed);
    return v ? v : UTL_http_stall_limit_usec;
}
uint64_t max_body() {
    uint64_t v = max_body_override.load(std::memory_order_relaxed);
    return v ? v : UTL_http_max_body_bytes;
}

void log_transfer_failure(result_code result, const std::string& url) {
    log_printf(log_error, "NET", "%s", UTL_http_failure_log_text(result, url).c_str());
}

// Keeps the trailing slash: "a/b/c.zip" gives "a/b/", and a name without any slash gives "".
std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The proxy's user name and password, as written and percent-decoded, so that
// the debug trace can hide them.
std::vector<std::string> proxy_secrets(const std::string& proxy) {
    std::vector<std::string> out;
    size_t start = proxy.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t at = proxy.rfind('@');
    if (at == std::string::npos || at < start) return out;
    std::string userinfo = proxy.substr(start, at - start);
    size_t colon = userinfo.find(':');
    for (const std::string& part : {userinfo.substr(0, colon), colon == std::string::npos ? std::string() : userinfo.substr(colon + 1)}) {
        if (part.empty()) continue;
        out.push_back(part);
        char* decoded = curl_unescape(part.c_str(), static_cast<int>(part.size()));
        if (decoded) {
            if (part != decoded && *decoded) out.push_back(decoded);
            curl_free(decoded);
        }
    }
    return out;
}

// Lives on run_transfer's stack for the whole perform, since libcurl hands its address to
// debug_cb.
struct debug_context {
    std::vector<std::string> secrets;
};

// libcurl's trace (only with "--debug_http"): text and headers, never data,
// with credentials blanked out.
int debug_cb(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    // Returning 0 lets the transfer go on; body data types are skipped, so no payload bytes reach
    // stderr.
    if (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return 0;
    auto* ctx = static_cast<debug_context*>(user);
    std::string text(data, size);
    for (const std::string& s : ctx->secrets) {
        // The search resumes past the "***" just written, so the replacement is never scanned
        // again.
        for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 3)) text.replace(at, s.size(), "***");
    }
    std::string out;
    size_t pos = 0;
    // Split into lines so that a header named authorization or proxy-authorization, compared
    // without case, keeps its name while its value is hidden; a last line without '\n' is kept as
    // it stands.
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        std::string line = text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos + 1);
        pos = eol == std::string::npos ? text.size() : eol + 1;
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (name == "authorization" || name == "proxy-authorization") line = line.substr(0, colon + 1) + " ***\n";
        }
        out += line;
    }
    const char* prefix = type == CURLINFO_TEXT ? "* " : type == CURLINFO_HEADER_IN ? "< " : "> ";
    std::fprintf(stderr, "%s%s", prefix, out.c_str());
    return 0;
}

}  // namespace

// The destination is made absolute and the URL's spaces escaped before the thread starts, since
// the thread reads both. A max_bytes of 0 means the default cap, looked up when the transfer runs.
UTL_http_request::UTL_http_request(const std::string& url, const std::string& dest_path, bool unpack,
                                   UTL_http_subscriber* subscriber, UTL_http_write_semaphore* write_semaphore,
                                   uint64_t max_bytes)
    : m_dest_path(dest_path), m_write_semaphore(write_semaphore), m_url(url), m_unpack(unpack),
      m_max_bytes(max_bytes), m_subscriber(subscriber) {
    FILE_make_absolute(m_dest_path);
    UTL_url_escape_spaces(m_url);
    start();
}

// No destination path, so a successful POST ends with its answer held in m_data for take_data.
UTL_http_request::UTL_http_request(const std::string& url, const std::string& post_body, UTL_http_subscriber* subscriber,
                                   uint64_t max_bytes)
    : m_url(url), m_post_body(post_body), m_max_bytes(max_bytes), m_subscriber(subscriber) {
    UTL_url_escape_spaces(m_url);
    start();
}

// The unnamed string is not used; this form only forwards to the one above.
UTL_http_request::UTL_http_request(const std::string& url, const std::string& dest_path, bool unpack, const std::string&,
                                   UTL_http_write_semaphore* write_semaphore, UTL_http_subscriber* subscriber,
                                   uint64_t max_bytes)
    : UTL_http_request(url, dest_path, unpack, subscriber, write_semaphore, max_bytes) {}

UTL_http_request::UTL_http_request(const std::string& url, const std::string& post_body, const std::string&,
                                   UTL_http_subscriber* subscriber, uint64_t max_bytes)
    : UTL_http_request(url, post_body, subscriber, max_bytes) {}

// Setting the cancel flag makes progress_cb abort the perform at its next call, so the join waits
// only that long and not for the whole transfer.
UTL_http_request::~UTL_http_request() {
    m_cancel.store(1);
    if (m_thread.joinable()) m_thread.join();
}

// When no thread can be made, the request ends on the caller's thread and the subscriber is told
// before the constructor returns.
void UTL_http_request::start() {
    try {
        m_thread = std::thread([this] { thread_proc(); });
    } catch (const std::system_error&) {
        // No thread for the transfer: it ends at once, failed, and is told so here.
        log_transfer_failure(make_error_code(rc_domain_curl, CURLE_FAILED_INIT), m_url);
        finish(2, make_error_code(rc_domain_curl, CURLE_FAILED_INIT));
        if (m_subscriber) m_subscriber->on_request_done();
    }
}

// The file and line come from FILE_write_file; until the request is done they read "" and -1,
// since the thread may still set them.
std::string UTL_http_request::get_error_file() const { return is_done() ? m_failure_file : std::string(); }
int UTL_http_request::get_error_line() const { return is_done() ? m_failure_line : -1; }

// A swap: once done, the caller receives the body and the request keeps whatever the caller's
// vector held; before that, the vector is left untouched.
void UTL_http_request::take_data(std::vector<char>& data) {
    if (is_done()) m_data.swap(data);
}

// The result is stored before the status, release then acq_rel, so a reader that sees the status
// also sees its result. The status leaves 0 only once; a later call leaves it as it is.
void UTL_http_request::finish(int status, result_code result) {
    m_result.store(result, std::memory_order_release);
    int expected = 0;
    m_status.compare_exchange_strong(expected, status, std::memory_order_acq_rel);
}

void UTL_http_request::thread_proc() {
    try {
        run_transfer();
    } catch (...) {
        // Only an allocation can fail here; report it as libcurl would.
        log_transfer_failure(make_error_code(rc_domain_curl, CURLE_OUT_OF_MEMORY), m_url);
        finish(2, make_error_code(rc_domain_curl, CURLE_OUT_OF_MEMORY));
    }
    // Whatever happened above, the request has ended: tell the subscriber.
    if (m_subscriber) m_subscriber->on_request_done();
}

void UTL_http_request::run_transfer() {
    m_last_progress_usec = now_usec();
    std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, curl_slist_free_all);
    CURL* curl = handle.get();
    if (!curl) {
        log_transfer_failure(make_error_code(rc_domain_curl, CURLE_FAILED_INIT), m_url);
        finish(2, make_error_code(rc_domain_curl, CURLE_FAILED_INIT));
        return;
    }
    // Resolved here rather than in the constructor, so a test override set after construction
    // still applies.
    if (m_max_bytes == 0) m_max_bytes = max_body();
    const uint64_t cap = m_max_bytes;
    debug_context debug;
    const bool trace = cmd_line_has_option("--debug_http");
    curl_easy_setopt(curl, CURLOPT_VERBOSE, trace ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &UTL_http_request::write_cb);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &UTL_http_request::progress_cb);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    UTL_http_transfer_limits limits;
    limits.stall_usec = stall_limit();
    limits.max_bytes = cap;
    // The proxy actually used is returned so that the trace can hide its credentials.
    const std::string proxy = UTL_http_apply_policy(curl, limits);
    if (trace) {
        debug.secrets = proxy_secrets(proxy);
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &debug_cb);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &debug);
    }
    // A non-empty body makes the request a POST; libcurl does not copy POSTFIELDS, so the body
    // must stay alive through the perform, which as a member it does.
    if (!m_post_body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_post_body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, m_post_body.data());
        headers.reset(curl_slist_append(nullptr, "Content-Type: application/json"));
        // A null list means curl_slist_append could not allocate; thread_proc turns the throw into
        // an out-of-memory failure.
        if (!headers) throw std::bad_alloc();
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    }

    uint64_t t0 = now_usec();
    CURLcode code = curl_easy_perform(curl);
    uint64_t t1 = now_usec();
    // Bytes per second over the whole perform, connecting included: 2'000'000 bytes in 4'000'000
    // µs gives 500'000. Skipped when no time passed, which would divide by zero.
    if (t1 != t0) m_rate.store(static_cast<float>(static_cast<double>(m_data.size()) * 1'000'000.0 / static_cast<double>(t1 - t0)), std::memory_order_release);

    long response = 0;
    // Asked only on success; otherwise it stays 0 and UTL_http_map_outcome decides by the libcurl
    // code first.
    if (code == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
    headers.reset();
    // The handle is freed before the write, so its connection is not held while the file is
    // written or unpacked.
    handle.reset();

    UTL_http_outcome out = UTL_http_map_outcome(code, response, m_body_too_large, m_out_of_memory);
    if (out.status != 1) {
        log_transfer_failure(out.result, m_url);
        finish(2, out.result);
        return;
    }
    // No destination (a POST, or a download wanted in memory): the body stays in m_data for
    // take_data.
    if (m_dest_path.empty()) {
        finish(1, 0);
        return;
    }
    result_code rc;
    {
        // Held for the write only, and given back however the write ends.
        struct semaphore_hold {
            UTL_http_write_semaphore* s;
            explicit semaphore_hold(UTL_http_write_semaphore* sem) : s(sem) {
                if (s) s->acquire();
            }
            ~semaphore_hold() {
                if (s) s->release();
            }
        } hold(m_write_semaphore);
        // Unpacking goes into the destination's folder, bounded by UTL_http_unzip_limit_bytes; a
        // plain write records where it failed in m_failure_file and m_failure_line.
        if (m_unpack) rc = FILE_unzip_memory(m_data.data(), m_data.size(), folder_of(m_dest_path), nullptr, UTL_http_unzip_limit_bytes);
        else rc = FILE_write_file(m_dest_path, m_data, &m_failure_file, &m_failure_line);
    }
    // Only unpacking failures are logged here; a failed write is told by its result and
    // get_error_file/get_error_line.
    if (m_unpack && rc != 0) log_printf(log_error, "NET", "Decompression error: %s for URL %s", result_code_text(rc).c_str(),
                                     log_escaped(m_url).c_str());
    finish(rc != 0 ? 2 : 1, rc);
}

// For example, libcurl OK with response 404 gives {2, http 404}; a write error with body_too_large
// gives a file-size failure, checked before out_of_memory.
UTL_http_outcome UTL_http_map_outcome(int curl_code, long response_code, bool body_too_large, bool out_of_memory) {
    // The progress callback aborts cancels and stalls; both count as a time-out.
    if (curl_code == CURLE_ABORTED_BY_CALLBACK) curl_code = CURLE_OPERATION_TIMEDOUT;
    // The write callback refuses a body over the memory cap, or one it has no
    // memory for; say which rather than a bare write error.
    if (curl_code == CURLE_WRITE_ERROR && body_too_large) curl_code = CURLE_FILESIZE_EXCEEDED;
    else if (curl_code == CURLE_WRITE_ERROR && out_of_memory) curl_code = CURLE_OUT_OF_MEMORY;
    if (curl_code != CURLE_OK) return {2, make_error_code(rc_domain_curl, curl_code)};
    // No response code is no answer at all: a failure, never a success.
    if (response_code == 0) return {2, make_error_code(rc_domain_curl, CURLE_WEIRD_SERVER_REPLY)};
    if (response_code != 200) return {2, make_error_code(rc_domain_http, static_cast<int32_t>(response_code))};
    return {1, 0};
}

std::string UTL_http_failure_log_text(result_code result, const std::string& address) {
    // The line names the failure that is recorded, so a response code of 0 (recorded
    // as a libcurl failure) is not logged as an HTTP status. The address comes from the
    // command line or a server's list: shown escaped, it stays on its line.
    const std::string url = log_escaped(address);
    if (result_code_domain(result) == rc_domain_http)
        return printf_string("Download failed with http error: %ld for URL %s", static_cast<long>(result_code_value(result)), url.c_str());
    return printf_string("Download failed with error: %d for URL %s", result_code_value(result), url.c_str());
}

// A nonzero return aborts the perform. Progress is only a rise in dl_now, and the stall limit is
// read on each call so that an override applies at once. With 300 of 1200 bytes, m_percent is 25;
// with no announced size it is left alone.
int UTL_http_request::progress_cb(void* self, int64_t dl_total, int64_t dl_now, int64_t, int64_t) {
    auto* r = static_cast<UTL_http_request*>(self);
    if (r->m_cancel.load(std::memory_order_relaxed) == 1) return 1;
    uint64_t now = now_usec();
    if (static_cast<double>(dl_now) > r->m_last_received) {
        r->m_last_received = static_cast<double>(dl_now);
        r->m_last_progress_usec = now;
    } else if (now - r->m_last_progress_usec > stall_limit()) {
        return 1;
    }
    if (dl_total > 0) {
        // The announced size is only a hint: never reserve past the cap.
        uint64_t want = std::min<uint64_t>(static_cast<uint64_t>(dl_total), r->m_max_bytes);
        if (r->m_data.capacity() < want) {
            try {
                r->m_data.reserve(want);
            } catch (const std::bad_alloc&) {
                // Not fatal: the buffer grows chunk by chunk instead.
            }
        }
        r->m_percent.store(static_cast<int>(static_cast<uint64_t>(dl_now) * 100 / static_cast<uint64_t>(dl_total)), std::memory_order_relaxed);
    }
    return 0;
}

// Returning fewer than n bytes makes libcurl end with a write error, and the flags set here tell
// UTL_http_map_outcome why. With a cap of 1000, 900 held and a 200-byte chunk, need is 1100 and
// the chunk is refused.
size_t UTL_http_request::write_cb(char* ptr, size_t size, size_t count, void* self) {
    auto* r = static_cast<UTL_http_request*>(self);
    size_t n = size * count;
    const size_t need = r->m_data.size() + n;
    if (need > r->m_max_bytes) {
        r->m_body_too_large = true;
        return 0;
    }
    try {
        // Grown by doubling, but never past the cap: a body just under it must not
        // make the buffer nearly twice its size.
        if (need > r->m_data.capacity())
            r->m_data.reserve(static_cast<size_t>(std::min<uint64_t>(std::max(need, 2 * r->m_data.capacity()), r->m_max_bytes)));
        r->m_data.insert(r->m_data.end(), ptr, ptr + n);
    } catch (const std::bad_alloc&) {
        r->m_out_of_memory = true;
        return 0;
    }
    // Each chunk received also counts as progress for the stall check.
    r->m_last_progress_usec = now_usec();
    return n;
}

std::string UTL_http_apply_policy(void* curl, const UTL_http_transfer_limits& limits) {
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_s);
    // A server that sends a byte now and then would otherwise hold a transfer for hours.
    const long seconds = static_cast<long>(std::max<uint64_t>(1, (limits.stall_usec + 999'999) / 1'000'000));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, UTL_http_min_bytes_per_second);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Lets libcurl refuse a body whose announced size is over the cap before any of it is kept;
    // write_cb still checks what actually arrives.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
    // libcurl copies the strings; a handle used before loses its earlier proxy.
    std::string proxy = UTL_http_get_proxy();
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.empty() ? nullptr : proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, UTL_http_user_agent().c_str());
    return proxy;
}

void UTL_http_init() {
    // The proxy lock is a function-local static; touch it here so that it exists
    // before the first transfer thread starts.
    std::lock_guard<std::mutex> g(proxy_lock());
    (void)proxy_text();
}

void UTL_http_set_proxy(const std::string& proxy) {
    std::lock_guard<std::mutex> g(proxy_lock());
    proxy_text() = proxy;
}

std::string UTL_http_get_proxy() {
    std::lock_guard<std::mutex> g(proxy_lock());
    return proxy_text();
}

// Only libcurl-domain codes count, and time-outs include cancels and stalls as
// UTL_http_map_outcome maps them; HTTP status failures never count as network errors.
bool UTL_http_is_network_error(result_code code) {
    if (result_code_domain(code) != rc_domain_curl) return false;
    switch (result_code_value(code)) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_PARTIAL_FILE:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return true;
        default:
            return false;
    }
}

// Only unreserved characters stay; each other byte becomes three, hence the reserve: "a b" gives
// "a%20b", and byte 0xC3 gives "%C3".
std::string UTL_url_encode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Only spaces are changed; '%' and every other character stay, so an already escaped URL is left
// as it was.
void UTL_url_escape_spaces(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ' ') out += "%20";
        else out += c;
    }
    text.swap(out);
}

void UTL_http_set_agent_hooks(const UTL_http_agent_hooks& hooks) {
    agent_beta_wish.store(hooks.beta_wish);
    agent_platform_text.store(hooks.platform_text);
}

// With the beta hook answering true and a platform hook answering P, the agent is
// installer_name_and_version followed by "-beta-P".
std::string UTL_http_user_agent() {
    auto beta = agent_beta_wish.load();
    auto platform = agent_platform_text.load();
    std::string agent = installer_name_and_version;
    agent += beta && beta() ? "-beta-" : "-final-";
    if (platform) agent += platform();
    return agent;
}

// A value of 0 restores the header's defaults.
void UTL_http_set_stall_limit_for_tests(uint64_t usec) { stall_limit_override.store(usec); }
void UTL_http_set_max_body_for_tests(uint64_t bytes) { max_body_override.store(bytes); }
