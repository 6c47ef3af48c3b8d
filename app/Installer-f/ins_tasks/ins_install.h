#pragma once
// The main-thread side of the install pipeline: builds the queues and stages,
// feeds them requests for every file the plan marked, drains their results,
// decides what to try again, asks for the next disc, reports progress and rates,
// and tears everything down at the end or on an abort. Nothing here blocks except
// the abort and the final teardown, which wait for the workers.
#include <string>
#include <utility>
#include <vector>

#include "core/utils/result_code.h"

struct ins_progress {
    int files = 0;
    int chunks = 0;
    float total_kbytes = 0;
    float dl_time = 0;
    float dl_rate = 0;
    float dl_deviation = 0;
    int retries = 0;
};

void build_install_pipeline();
// What one slice of the run found.
enum class ins_poll_answer : int {
    running = 0,
    finished = 1,        // every file is done; the pipeline is torn down
    needs_disc = 2,      // the next file lies on another disc (*next is that file)
    needs_user = 3,      // a failure that may not be tried again (see get_install_error)
    error_recorded = 4,  // a failure recorded while no server takes requests; the run goes on
};
// One slice of the run.
ins_poll_answer download_install_poll(int* next, int disc, int* done);
// Blocks up to timeout_ms (-1: no limit) until a result waits for the next poll, or
// returns at once when nothing is in flight: for a caller with nothing else to do
// between polls, instead of a pause of its own.
void wait_for_install_result(int timeout_ms);
bool abort_install();
result_code get_install_error(std::string& text, bool clear);
float get_server_rates(std::vector<std::pair<std::string, float>>& rates, float* kbytes_done, float* kbytes_total);
float get_install_progress(ins_progress* out);
void teardown_install_pipeline();

// True while a pipeline exists.
bool install_pipeline_exists();

// The statistics lines of a finished or stopped run, as the install step prints them.
std::string ins_statistics_text(const ins_progress& p, int source, int product, bool complete, int fatal_errors);

// Counters of the run, for tests and reports.
struct ins_run_counters {
    int requests_queued = 0;
    int results_received = 0;
    int files_done = 0;
    int bad_downloads = 0;
    int network_retries = 0;
    float kbytes_total = 0;
    float kbytes_done = 0;
};
ins_run_counters get_install_counters();
