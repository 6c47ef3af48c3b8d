// Network reading: the Net Read stage, which fetches each request from its server
// over HTTP into memory or a spool file, with its back-off and its download rates.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "core/sockets/UTL_http.h"
#include "core/thread/now_usec.h"
#include "core/utils/log.h"
#include "ins_tasks/ins_pipeline.h"
#include "ins_tasks/ins_pipeline_internal.h"
#include "utils/ins_state.h"

namespace {

// The file name recorded with `__LINE__` in each error this stage sets itself, so that a failure
// points back here.
const char* const pipeline_source = "app/Installer-f/ins_tasks/ins_net_reader.cpp";

bool starts_with_http(const std::string& s) {
    if (s.size() < 4) return false;
    for (int i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(s[static_cast<size_t>(i)])) != "http"[i]) return false;
    return true;
}

}  // namespace

using namespace ins_pipeline_detail;

std::string ins_url_encode_path(const std::string& url) {
    static const char hex[] = "0123456789ABCDEF";
    const size_t scheme = url.find("://");
    const size_t path = scheme == std::string::npos ? 0 : std::min(url.find('/', scheme + 3), url.size());
    std::string out = url.substr(0, path);
    for (size_t i = path; i < url.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        const bool unreserved = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                                c == '.' || c == '_' || c == '~';
        if (unreserved || c == '/') out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// ---------------------------------------------------------------- rate tracker

download_rate_tracker::download_rate_tracker() {
    // Starts from one sample at (0, 0), so the first real sample already yields a rate measured
    // from time zero.
    for (auto& s : m_samples) s[0] = s[1] = 0;
    m_sample_count = 1;  // one sample (0, 0)
}

// Keeps the last 20 (seconds, kbytes) samples in a ring indexed by an ever-growing count. It also
// keeps a running mean and sum of squared deviations (Welford) of the rates between neighbouring
// samples. For example, rates 10 then 20 give mean 10 and m2 0, then mean 15 and m2 0 + (20-15)*10
// = 50.
void download_rate_tracker::add_sample(float a, float b) {
    UTL_scoped_lock g(&m_lock);
    if (m_sample_count == 0) {
        m_samples[0][0] = a;
        m_samples[0][1] = b;
        m_sample_count = 1;
        return;
    }
    // `(m_sample_count + 19) % 20` is `(m_sample_count - 1) % 20` kept non-negative: the slot
    // written last.
    const int newest = (m_sample_count + 19) % 20;
    const float a0 = m_samples[newest][0], b0 = m_samples[newest][1];
    // A sample at the same time as the newest would divide by zero, so it is dropped whole.
    if (a == a0) return;
    const float r = (b - b0) / (a - a0);
    m_rate_count += 1.0f;
    const float diff = r - m_rate_mean;
    m_rate_mean += diff / m_rate_count;
    m_rate_m2 += (r - m_rate_mean) * diff;
    m_samples[m_sample_count % 20][0] = a;
    m_samples[m_sample_count % 20][1] = b;
    ++m_sample_count;
}

// Returns -1 while fewer than two samples exist. Once more than 20 were taken, the oldest kept
// sample is the one the next add overwrites. For example, a count of 25 gives oldest slot 5 and
// newest slot 4.
float download_rate_tracker::recent_rate() {
    UTL_scoped_lock g(&m_lock);
    if (m_sample_count < 2) return -1.0f;
    // The kilobytes between the oldest and the newest sample kept over the time between
    // them. A mean of the rates between neighbours would let two samples close together
    // (a small file that came in one piece) outweigh every transfer around them.
    const float* oldest = m_samples[std::max(m_sample_count - 20, 0) % 20];
    const float* newest = m_samples[(m_sample_count - 1) % 20];
    return (newest[1] - oldest[1]) / (newest[0] - oldest[0]);
}

void download_rate_tracker::running_figures(float* count, float* mean, float* m2) {
    UTL_scoped_lock g(&m_lock);
    *count = m_rate_count;
    *mean = m_rate_mean;
    *m2 = m_rate_m2;
}

// ---------------------------------------------------------------- Net Read

ins_url_reader::ins_url_reader(fifo_queue<ins_req_file>* in, fifo_queue<ins_encoded_file>* out, const std::string& base_url,
                               fifo_queue<ins_decoded_file>* small_plain_out)
    : UTL_fifo_processor("Net Read", in, out), m_base_url(base_url), m_decoded(small_plain_out) {
    // One worker per server: the curl handle and every per-transfer field below are used by that
    // thread alone, without a lock.
    start_workers(1);
}

ins_url_reader::~ins_url_reader() {
    // Cancelling first makes a worker waiting for budget room, or inside a transfer, return soon,
    // so `shutdown_workers` does not wait out a whole download.
    cancel();
    shutdown_workers();
}

void ins_url_reader::on_worker_exit() {
    // The handle is created lazily by `process` on the worker thread and released here, on that
    // same thread.
    if (m_curl) curl_easy_cleanup(m_curl);
    m_curl = nullptr;
}

void ins_url_reader::cancel() {
    // The flag only goes from 0 to 1, so repeated calls change nothing.
    int32_t expected = 0;
    m_cancelled.compare_exchange_strong(expected, 1);
    ins_get_byte_budget().wake();  // a worker waiting for room gives up its request
    end_sitting_out();
}

float ins_url_reader::current_rate() {
    // 0 before any transfer time was counted; otherwise the windowed rate, or the overall average
    // while the tracker still holds fewer than two samples.
    if (m_total_seconds.load() == 0.0f) return 0.0f;
    float r = m_rates.recent_rate();
    return r < 0 ? m_total_kbytes.load() / m_total_seconds.load() : r;
}

// Returning less than n makes curl end with `CURLE_WRITE_ERROR`. The flags set here let `process`
// tell the cause apart: over the cap, a spool write failure, or, with neither flag set, running
// out of memory. A spool transfer counts against the cap with `m_received`; an in-memory one with
// the vector's size. With no target set, the bytes are accepted and dropped.
size_t ins_url_reader::write_cb(char* ptr, size_t size, size_t count, void* self) {
    auto* s = static_cast<ins_url_reader*>(self);
    const size_t n = size * count;
    if (s->m_spool_target) {
        if (s->m_received + n > s->m_write_cap) {
            s->m_over_cap = true;
            return 0;
        }
        if (result_code rc = s->m_spool_target->write(ptr, n, &s->m_spool_error_file, &s->m_spool_error_line); rc != 0) {
            s->m_spool_error = rc;
            return 0;
        }
        s->m_received += n;
        s->m_last_data_usec = now_usec();
        return n;
    }
    if (!s->m_write_target) return n;
    if (s->m_write_target->size() + n > s->m_write_cap) {
        // More than the directory declares: refuse the rest.
        s->m_over_cap = true;
        return 0;
    }
    try {
        // On the first chunk, a buffer as large as the declared length, but no more than the cap,
        // is taken from the pool. Replacing the still-empty vector loses nothing.
        if (s->m_write_target->empty()) {
            // Room for the whole body at once when the server tells its length.
            curl_off_t length = -1;
            if (curl_easy_getinfo(s->m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0) {
                const size_t want = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(length), s->m_write_cap));
                if (s->m_write_target->capacity() < want) *s->m_write_target = ins_pool_take(want);
            }
        }
        s->m_write_target->insert(s->m_write_target->end(), ptr, ptr + n);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    s->m_received += n;
    s->m_last_data_usec = now_usec();
    return n;
}

int ins_url_reader::progress_cb(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* s = static_cast<ins_url_reader*>(self);
    // Measured from the last data byte, or from the start of the transfer, so a slow connect
    // counts as well. `m_stalled` lets `process` report a timeout instead of a cancel.
    if (now_usec() - s->m_last_data_usec > ins_get_pipeline_timing().stall_usec) {
        s->m_stalled = 1;
        return 1;
    }
    return s->m_cancelled.load() || UTL_fifo_stages_held() ? 1 : 0;
}

// Always returns one record in *output, or none only when a small plain file went straight to the
// writer. A failure travels inside the record. The return value is the back-off delay in seconds,
// otherwise 0.
float ins_url_reader::process(ins_req_file** input, ins_encoded_file** output) {
    std::unique_ptr<ins_req_file> req(*input);
    *input = nullptr;
    auto* out = new ins_encoded_file;
    *output = out;
    // A request that failed upstream is passed on with its error and its files, without a
    // transfer.
    if (req->error.code != 0) {
        out->error = req->error;
        out->file_indices = req->file_indices;
        return 0;
    }
    const std::string url = ins_url_encode_path(starts_with_http(req->source) ? req->source : m_base_url + req->source);
    if (m_cancelled.load()) {
        out->error.set(cancel_code, url, error_kind::download, pipeline_source, __LINE__);
        return 0;
    }
    const ins_pipeline_timing& timing = ins_get_pipeline_timing();
    m_write_cap = ins_download_byte_cap(req->file_indices);
    std::unique_ptr<ins_spool_file> spool;
    // `plan_record` may open a spool file (claiming 0 bytes) or mark the record for streaming
    // entries. The claim is what the record's bytes may take from the shared budget.
    const uint64_t claim = plan_record(req->file_indices, m_write_cap, out, &spool, true);
    if (claim > 0 && !ins_get_byte_budget().acquire(claim, &m_cancelled)) {
        out->error.set(cancel_code, url, error_kind::download, pipeline_source, __LINE__);
        return 0;
    }
    // The hold travels with the record, and the bytes return to the budget when the hold ends
    // downstream.
    out->hold = ins_byte_hold(&ins_get_byte_budget(), claim);
    uint64_t t = now_usec();

    out->data.clear();
    // The handle is kept between requests, which lets libcurl reuse connections to the same
    // server.
    if (!m_curl) m_curl = curl_easy_init();
    CURLcode rc = CURLE_FAILED_INIT;
    long status = 0;
    if (m_curl) {
        curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &ins_url_reader::write_cb);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &ins_url_reader::progress_cb);
        curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
        UTL_http_transfer_limits limits;
        limits.connect_timeout_s = timing.connect_timeout_s;
        limits.stall_usec = timing.stall_usec;
        limits.max_bytes = m_write_cap;
        UTL_http_apply_policy(m_curl, limits);

        // The callbacks read these fields, so each must be reset before every transfer.
        m_stalled = 0;
        m_over_cap = false;
        m_received = 0;
        m_spool_error = 0;
        m_write_target = &out->data;
        m_spool_target = spool.get();
        m_last_data_usec = now_usec();
        rc = curl_easy_perform(m_curl);
        if (rc == CURLE_ABORTED_BY_CALLBACK && m_stalled) rc = CURLE_OPERATION_TIMEDOUT;
        if (rc == CURLE_WRITE_ERROR && m_over_cap) rc = CURLE_FILESIZE_EXCEEDED;
        m_write_target = nullptr;
        m_spool_target = nullptr;
        // The status is read only on success; a failed transfer leaves it 0.
        if (rc == CURLE_OK) curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
    }

    const uint64_t now = now_usec();
    // Totals count only time spent inside transfers, including failed ones, so idle time between
    // requests does not lower the rate. Kilobytes here are thousands of bytes.
    m_total_seconds.store(m_total_seconds.load() + static_cast<float>(static_cast<double>(now - t) / 1e6));
    t = now;
    m_total_kbytes.store(m_total_kbytes.load() + static_cast<float>(spool ? m_received : out->data.size()) / 1000.0f);
    m_rates.add_sample(m_total_seconds.load(), m_total_kbytes.load());

    // A spool not moved into the record is destroyed when `process` returns, which removes its
    // temporary file.
    if (spool && rc == CURLE_OK && status == 200) {
        if (result_code done = spool->finish(&m_spool_error_file, &m_spool_error_line); done != 0) {
            m_spool_error = done;
            rc = CURLE_WRITE_ERROR;
        }
    }
    // Reported as a disk write failure of the final path, not as a download failure of the URL.
    if (rc == CURLE_WRITE_ERROR && m_spool_error != 0) {
        // The file could not be put down under its temporary name: a write failure,
        // as the writer would have met it.
        const std::string full = install_folder() + current_version(req->file_indices.front()).path;
        out->error.set(m_spool_error, full, error_kind::disk_write, m_spool_error_file.c_str(), m_spool_error_line);
        log_error_block("DSK", "Error writing to disk", m_spool_error, "Writing file", full, m_spool_error_file,
                        m_spool_error_line);
        spool.reset();
    } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
        out->data.clear();
        out->error.set(cancel_code, url, error_kind::download, pipeline_source, __LINE__);
    } else if (rc == CURLE_PARTIAL_FILE) {
        out->data.clear();
        std::printf("  (will retry, tries = %d\n", 0);
        out->error.set(make_error_code(rc_domain_curl, CURLE_PARTIAL_FILE), url, error_kind::download, pipeline_source,
                       __LINE__);
    } else if (rc != CURLE_OK) {
        out->data.clear();
        out->error.set(make_failure_code(rc_domain_curl, rc), url, error_kind::download, pipeline_source, __LINE__);
    } else if (status == 200) {
        out->source = url;
        out->spool = std::move(spool);
    } else {
        // A status of 0 (no HTTP answer) is a failure too.
        out->error.set(make_failure_code(rc_domain_http, static_cast<int32_t>(status)), url, error_kind::download,
                       pipeline_source, __LINE__);
        out->data.clear();
    }
    out->file_indices = std::move(req->file_indices);
    req.reset();

    // `is_plain` is true when any of the files is plain. The decoded record goes to the writer's
    // queue, and *output is cleared so that nothing reaches Decompress.
    if (m_decoded && out->error.code == 0 && !out->spool && out->data.size() <= ins_small_plain_bytes &&
        is_plain(out->file_indices)) {
        std::unique_ptr<ins_encoded_file> enc(out);
        *output = nullptr;
        ins_decoded_file* dec = ins_decode_without_unpacking(*enc);
        enc.reset();
        hand_on(m_decoded, dec);
        return 0;
    }
    // Only network errors, and never a cancel, start a sit-out. The counter restarts once 300 s
    // (scaled) passed since the last sit-out ended. The delay is min(count, 5) * 60 + 10 seconds,
    // scaled: 10 s at count 0, 70 s at count 1, and 310 s from count 5 on.
    if (out->error.code != 0 && out->error.code != cancel_code && UTL_http_is_network_error(out->error.code)) {
        const double scale = timing.time_scale;
        const double elapsed = ins_elapsed_time();
        if (m_error_count.load() > 0 && elapsed - m_sit_out_end > 300.0 * scale) {
            log_printf(log_info, "INS", "Server %s had its last error %f seconds ago; resetting error counter.\n",
                       log_escaped(m_base_url).c_str(), elapsed - m_sit_out_end);
            m_error_count.store(0);
        }
        const double d = (std::min(m_error_count.load(), 5) * 60 + 10) * scale;
        const int count = m_error_count.fetch_add(1) + 1;
        m_sit_out_end = elapsed + d;
        log_printf(log_error, "INS", "Server %s hit error %s and will time out for %f seconds.  Error count is now %d.\n",
                   log_escaped(m_base_url).c_str(), result_code_text(out->error.code).c_str(), d, count);
        return static_cast<float>(d);
    }
    return 0;
}
