// The install run on the main thread: it builds the pipeline's queues and stages,
// feeds them the planned requests, drains their results and keeps the statistics.
#include "ins_tasks/ins_install.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <thread>

#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/sockets/UTL_http.h"
#include "core/utils/log.h"
#include "core/utils/printf_string.h"
#include "ins_tasks/ins_check.h"
#include "ins_tasks/ins_pipeline.h"
#include "utils/ins_utils.h"

namespace {

// Everything one run shares between the main thread and the stages: the four queues joining the
// stages, raw stage pointers deleted only in teardown_install_pipeline, the requests waiting to be
// queued again, and the run's counters. Either dvd_stage or download_stages is filled, never both.
struct install_run {
    std::unique_ptr<fifo_queue<ins_req_file>> requests;
    std::unique_ptr<fifo_queue<ins_encoded_file>> downloads;
    std::unique_ptr<fifo_queue<ins_decoded_file>> decoded;
    std::unique_ptr<fifo_queue<ins_file_result>> results;
    std::vector<ins_url_reader*> download_stages;
    ins_dvd_reader* dvd_stage = nullptr;
    ins_decompressor* decompressor = nullptr;
    ins_hd_writer* writer = nullptr;
    // Requests made again after a network or damaged result that the full request queue refused.
    // The next poll queues them before any new request; abort_install deletes the ones still here.
    std::deque<ins_req_file*> retry_requests;
    ins_run_counters c;
    float run_start_time = 0;
};

// Never destroyed: stages held at the process's end (below) still wait on its queues.
install_run& g_run = *new install_run;
// Set by build_install_pipeline and checked by stop_install_at_exit to decide between tearing down
// and holding the stages.
std::thread::id g_run_owner;  // the thread that built the pipeline and joins it
result_code g_error_code = 0;
std::string g_error_text;
// Progress taken just before teardown, so get_install_progress still has figures once the stages
// are gone.
ins_progress g_last_progress;

// The decompressor is built on every run, whatever the source, and teardown nulls it, so it marks
// whether a run is live.
bool pipeline_exists() { return g_run.decompressor != nullptr; }

// However the process ends through exit() (a library's error handler among the
// ways), the stages stop before the static state they use is destroyed: registered
// when the first run was built, this runs before the destructors of what was built
// earlier, and what the stages wait on is never destroyed. A thread other than the
// owner cannot join them: they are held where they stand until the process's end.
void stop_install_at_exit() {
    // Joining the stages from any other thread is not possible, so they are held where they stand
    // instead.
    if (std::this_thread::get_id() != g_run_owner) {
        ins_hold_stages_at_exit();
        return;
    }
    if (pipeline_exists()) abort_install();
}

const ins_file_version& cur(int i) { return ins_get_directory().files[static_cast<size_t>(i)].current(); }
int file_count() { return static_cast<int>(ins_get_directory().files.size()); }

// A file whose disc is -1 is named by its release folder path alone; any other disc adds the disc
// root in front. For release folder "r" and name "a", that gives "r/a" or disc_root + "r/a".
std::string request_source(int i) {
    const ins_directory& dir = ins_get_directory();
    const ins_file_version& v = cur(i);
    const std::string name = download_name_for_file(v.path, i);
    if (v.disc == -1) return dir.release_folder + "/" + name;
    return dir.disc_root + dir.release_folder + "/" + name;
}

void set_install_error(result_code code) {
    g_error_code = code;
    g_error_text = result_code_text(code);
}

void log_result_errors(const ins_file_result& r) {
    // Logs the batch error first, then each file's own.
    log_error_info(r.error);
    for (const auto& f : r.results) log_error_info(f.error);
}

bool is_damaged(const ins_file_result& r) {
    if (is_damaged_download_code(r.error.code)) return true;
    for (const auto& f : r.results)
        if (is_damaged_download_code(f.error.code)) return true;
    return false;
}

// The result's failure: its batch error, else the first file's.
result_code result_failure(const ins_file_result& r) {
    if (r.error.code != 0) return r.error.code;
    for (const auto& f : r.results)
        if (f.error.code != 0) return f.error.code;
    return 0;
}

// True at once when there are no download stages, as in a disc run, so a result retried there also
// records the install error.
bool every_download_stage_sits_out() {
    for (ins_url_reader* s : g_run.download_stages)
        if (!s->sitting_out()) return false;
    return true;
}

}  // namespace

bool install_pipeline_exists() { return pipeline_exists(); }

void build_install_pipeline() {
    // The run passes its files through short-lived buffers of up to tens of MB on a
    // dozen threads. Served from mappings of their own, each goes back to the
    // system when freed instead of lingering in a thread's heap.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // A function-local static, so the exit handler is registered once, however many runs are
    // built.
    static const bool stops_at_exit = std::atexit(stop_install_at_exit) == 0;
    (void)stops_at_exit;
    g_run_owner = std::this_thread::get_id();
    g_run.requests = std::make_unique<fifo_queue<ins_req_file>>(400);
    g_run.downloads = std::make_unique<fifo_queue<ins_encoded_file>>(400);
    g_run.decoded = std::make_unique<fifo_queue<ins_decoded_file>>(32);
    g_run.results = std::make_unique<fifo_queue<ins_file_result>>(32);
    const ins_directory& dir = ins_get_directory();
    // A disc run reads through one DVD stage. Otherwise each server gets its own URL stage, all
    // sharing the request queue and each also given the decoded queue.
    if (dir.source == ins_source::disc) {
        g_run.dvd_stage = new ins_dvd_reader(g_run.requests.get(), g_run.downloads.get());
    } else {
        for (const ins_server_entry& s : ins_get_server_list().servers)
            g_run.download_stages.push_back(new ins_url_reader(g_run.requests.get(), g_run.downloads.get(),
                                                               "http://" + s.host + s.path, g_run.decoded.get()));
    }
    g_run.decompressor = new ins_decompressor(g_run.downloads.get(), g_run.decoded.get());
    g_run.writer = new ins_hd_writer(g_run.decoded.get(), g_run.results.get());
    // Counters start over each run; the total counts only files that need downloading.
    g_run.c = ins_run_counters{};
    float total = 0;
    for (const auto& e : dir.files)
        if (e.current().needs_download) total += static_cast<float>(e.current().download_kb);
    g_run.c.kbytes_total = total;
    g_run.run_start_time = static_cast<float>(ins_elapsed_time());
}

// Never blocks and is called again and again. *next is the next file to request, *done rises past
// files that are finished or need nothing, and disc is the disc now in the drive. The first call
// builds the pipeline.
ins_poll_answer download_install_poll(int* next, int disc, int* done) {
    if (!pipeline_exists()) {
        std::printf("Start time: %f\n", ins_elapsed_time());
        std::fflush(stdout);
        build_install_pipeline();
    }
    ins_run_counters& c = g_run.c;
    const int n = file_count();

    // 2. Requests made again go first.
    while (!g_run.retry_requests.empty()) {
        // A zero-wait push that is refused leaves this request and all after it for the next poll,
        // in the same order.
        if (!g_run.requests->push(g_run.retry_requests.front(), 0)) break;
        ++c.requests_queued;
        g_run.retry_requests.pop_front();
    }
    // 3.
    while (*next < n && !cur(*next).needs_download) ++*next;
    while (*done < n && !cur(*done).needs_download) ++*done;
    // 4. New requests, as many as fit.
    while (*next < n) {
        const ins_file_version& v = cur(*next);
        // New requests stop at the first file on another disc; the check below asks for that disc
        // once everything outstanding is back.
        if (v.disc != disc) break;
        if (!v.needs_download) {
            ++*next;
            continue;
        }
        auto* req = new ins_req_file;
        // Fills the request's file indices and returns the index just past its group, which
        // becomes *next once the request is queued.
        const int after = next_request_group(*next, req->file_indices);
        req->source = request_source(*next);
        // *next is left unchanged, so the same group is built again on the next poll.
        if (!g_run.requests->push(req, 0)) {
            delete req;
            break;
        }
        ++c.requests_queued;
        *next = after;
    }
    // 5. Results.
    ins_file_result* raw = nullptr;
    while (g_run.results->pop(0, &raw)) {
        std::unique_ptr<ins_file_result> r(raw);
        ++c.results_received;
        // The first five bad downloads are always retried. After that, one is retried only while
        // bad downloads stay under one in fifty results: with 6 bad, 300 results give 300 < 300,
        // false, and 301 results allow it.
        const bool retry_allowed = c.bad_downloads < 5 || c.bad_downloads * 50 < c.results_received;
        // Network failures are retried without limit and are never treated as damaged.
        const bool network = r->error.code != 0 && UTL_http_is_network_error(r->error.code);
        const bool damaged = !network && is_damaged(*r);
        if (network || (damaged && retry_allowed)) {
            log_result_errors(*r);
            if (damaged) {
                log_printf(log_error, "INS", "We will retry the file to see if we can get a clean download.");
                ++c.bad_downloads;
                log_printf(log_info, "INS", "%d bad DLs out of %d total DLs.\n", c.bad_downloads, c.results_received);
            } else {
                ++c.network_retries;
            }
            auto* again = new ins_req_file;
            again->file_indices = r->file_indices;
            // The source comes from the lowest index in the group, which is not always the first
            // one listed.
            int lowest = again->file_indices.empty() ? 0 : again->file_indices.front();
            for (int i : again->file_indices) lowest = std::min(lowest, i);
            again->source = request_source(lowest);
            // If the queue is full, the request waits in retry_requests, so it is neither lost nor
            // counted twice.
            if (g_run.requests->push(again, 0))
                ++c.requests_queued;
            else
                g_run.retry_requests.push_back(again);
            // When every download stage sits out, no stage is left to serve the retry, so the run
            // stops with the result's failure.
            if (every_download_stage_sits_out()) {
                // The batch code, or the failing file's when the batch itself is whole.
                set_install_error(result_failure(*r));
                return ins_poll_answer::error_recorded;
            }
            continue;
        }
        log_result_errors(*r);
        const result_code failure = result_failure(*r);
        // A failure that is not retried, including damage beyond the allowance above, stops the
        // run for the user.
        if (failure != 0) {
            if (damaged)
                log_printf(log_error, "INS", "Halting on our %d bad DL of %d tickets.\n", c.bad_downloads,
                           c.results_received);
            set_install_error(failure);
            return ins_poll_answer::needs_user;
        }
        // Only files that need downloading add to progress; *done moves to just past the highest
        // finished index and never goes back.
        for (const auto& f : r->results) {
            const ins_file_version& v = cur(f.file_index);
            if (!v.needs_download) continue;
            c.kbytes_done += static_cast<float>(v.download_kb);
            *done = std::max(*done, f.file_index + 1);
            ++c.files_done;
        }
    }
    // 6.
    while (*done < n && !cur(*done).needs_download) ++*done;
    // Idle means every queued request has its result and nothing is waiting to be queued again.
    const bool idle = c.requests_queued == c.results_received && g_run.retry_requests.empty();
    if (*next >= n && idle) {
        std::printf("end time: %f\n", ins_elapsed_time());
        std::fflush(stdout);
        teardown_install_pipeline();
        return ins_poll_answer::finished;
    }
    // The next file is on another disc and nothing is outstanding, so the user has to change
    // discs.
    if (*next < n && c.requests_queued == c.results_received && cur(*next).disc != disc && cur(*next).needs_download)
        return ins_poll_answer::needs_disc;
    return ins_poll_answer::running;
}

void wait_for_install_result(int timeout_ms) {
    // With nothing outstanding there is no result to wait for, so it returns at once.
    if (!pipeline_exists() || g_run.c.requests_queued == g_run.c.results_received) return;
    g_run.results->wait_ready(timeout_ms);
}

// Cancels the stages, then waits without limit until every queued request has its result, so
// teardown finds no work in flight. Requests never queued are deleted here.
bool abort_install() {
    if (!pipeline_exists()) return true;
    for (ins_url_reader* s : g_run.download_stages) s->cancel();
    if (g_run.dvd_stage) g_run.dvd_stage->cancel();
    ins_run_counters& c = g_run.c;
    while (c.results_received < c.requests_queued) {
        ins_file_result* raw = nullptr;
        g_run.results->pop(-1, &raw);
        std::unique_ptr<ins_file_result> r(raw);
        log_result_errors(*r);
        ++c.results_received;
    }
    for (ins_req_file* r : g_run.retry_requests) delete r;
    g_run.retry_requests.clear();
    teardown_install_pipeline();
    return true;
}

// Progress is saved first, while the counters and stages still exist.
void teardown_install_pipeline() {
    if (!pipeline_exists()) return;
    get_install_progress(&g_last_progress);
    delete g_run.dvd_stage;
    g_run.dvd_stage = nullptr;
    // Stages that share the request queue all get their end markers first.
    for (ins_url_reader* s : g_run.download_stages) s->stop();
    for (auto it = g_run.download_stages.rbegin(); it != g_run.download_stages.rend(); ++it) delete *it;
    g_run.download_stages.clear();
    delete g_run.decompressor;
    g_run.decompressor = nullptr;
    delete g_run.writer;
    g_run.writer = nullptr;
    g_run.requests.reset();
    g_run.downloads.reset();
    g_run.decoded.reset();
    g_run.results.reset();
    ins_pool_clear();  // the run's buffers are not kept past it
}

// Copies the text and returns the code; clear empties both so the same error is not reported
// twice.
result_code get_install_error(std::string& text, bool clear) {
    text = g_error_text;
    const result_code code = g_error_code;
    if (clear) {
        g_error_code = 0;
        g_error_text.clear();
    }
    return code;
}

// A stage with no matching server entry is named by its base URL, and -1 marks a stage that sits
// out. Returns kbytes done, which it also stores.
float get_server_rates(std::vector<std::pair<std::string, float>>& rates, float* kbytes_done, float* kbytes_total) {
    const auto& servers = ins_get_server_list().servers;
    for (size_t i = 0; i < g_run.download_stages.size(); ++i) {
        ins_url_reader* s = g_run.download_stages[i];
        const std::string name = i < servers.size() ? servers[i].name : s->base_url();
        rates.emplace_back(name, s->sitting_out() ? -1.0f : s->current_rate());
    }
    *kbytes_done = g_run.c.kbytes_done;
    *kbytes_total = g_run.c.kbytes_total;
    return g_run.c.kbytes_done;
}

float get_install_progress(ins_progress* out) {
    if (!pipeline_exists()) {
        *out = g_last_progress;
        return out->dl_deviation;
    }
    const ins_run_counters& c = g_run.c;
    out->files = c.files_done;
    out->chunks = c.results_received;
    out->total_kbytes = c.kbytes_done;
    out->retries = c.bad_downloads + c.network_retries;
    out->dl_time = static_cast<float>(ins_elapsed_time()) - g_run.run_start_time;
    // Per-stage figures are pooled: the rate is the count-weighted mean, so stages with n=3, mean
    // 10 and n=2, mean 20 give 70/5 = 14.
    float sum_n = 0, sum_mean = 0, sum_m2 = 0, sum_n1 = 0;
    for (ins_url_reader* s : g_run.download_stages) {
        float n = 0, mean = 0, m2 = 0;
        s->rates().running_figures(&n, &mean, &m2);
        sum_n += n;
        sum_mean += n * mean;
        sum_m2 += m2;
        sum_n1 += n - 1.0f;
    }
    // Too few rates for a figure (a disc run, or early on): 0 rather than not-a-number.
    out->dl_rate = sum_n > 0 ? sum_mean / sum_n : 0.0f;
    out->dl_deviation = sum_n1 > 0 ? std::sqrt(sum_m2 / sum_n1) : 0.0f;
    return out->dl_deviation;
}

ins_run_counters get_install_counters() { return g_run.c; }

// One "Name: value" line per figure, in a fixed order.
std::string ins_statistics_text(const ins_progress& p, int source, int product, bool complete, int fatal_errors) {
    std::string s;
    s += printf_string("Files: %d\n", p.files);
    s += printf_string("Chunks: %d\n", p.chunks);
    s += printf_string("Total kbytes: %f\n", static_cast<double>(p.total_kbytes));
    s += printf_string("DL Time: %f\n", static_cast<double>(p.dl_time));
    s += printf_string("DL Rate: %f\n", static_cast<double>(p.dl_rate));
    s += printf_string("DL deviation: %f\n", static_cast<double>(p.dl_deviation));
    s += printf_string("Retries: %d\n", p.retries);
    s += printf_string("Source: %d\n", source);
    s += printf_string("Product: %d\n", product);
    s += printf_string("Complete: %s\n", complete ? "yes" : "no");
    s += printf_string("Fatal Errors: %d\n", fatal_errors);
    return s;
}
