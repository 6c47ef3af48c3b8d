#pragma once
// The stages of the install pipeline and the records they hand on:
//   requests -> Net Read (one per server) or DVD Read -> downloads -> Decompress
//   -> decoded files -> HDD Writer -> results.
// Every stage turns each record it takes into exactly one record for the next,
// also when something failed: the failure travels inside the record.
#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/thread/UTL_fifo_processor.h"
#include "core/thread/UTL_thread.h"
#include "core/utils/error_info.h"
#include "core/utils/result_code.h"

// ---- Records ----

struct ins_req_file {
    std::vector<int> file_indices;  // table order
    std::string source;             // relative to the server's base URL, a whole URL, or a disc path
    error_info error;
};

struct ins_encoded_file {
    std::vector<int> file_indices;
    std::vector<char> data;  // the whole download (a plain file or a zip archive)
    std::string source;      // the URL or disc path that answered; "" after a failure
    error_info error;
};

struct decoded_file_entry {
    int file_index = 0;
    std::vector<char> data;
    int date[6] = {};  // seconds, minutes, hours, day, month 0-11, year
    int mode = 0;      // the entry's external attributes >> 16
    error_info error;
};

struct ins_decoded_file {
    std::vector<int> file_indices;
    std::vector<decoded_file_entry> files;
    error_info error;  // the batch error
};

struct file_result_entry {
    int file_index = 0;
    error_info error;
};

struct ins_file_result {
    std::vector<file_result_entry> results;
    error_info error;  // the batch error
    std::vector<int> file_indices;
};

// ---- Clock and limits ----

// The elapsed time in seconds (the program's running time). The host installs its
// clock; until then a monotonic clock counted from the first reading stands in.
using ins_elapsed_clock = double (*)();
void ins_set_elapsed_clock(ins_elapsed_clock clock);
double ins_elapsed_time();

// The download stage's waits. Tests shorten them; nothing else changes them.
struct ins_pipeline_timing {
    float time_scale = 1.0f;                 // applies to the back-off and its 300 s reset window
    uint64_t stall_usec = 60'000'000;        // no data for this long aborts a transfer
    long connect_timeout_s = 60;
};
ins_pipeline_timing& ins_get_pipeline_timing();

// Bytes a download may hold: what the directory declares for its files, with slack
// for rounding and archive overhead.
uint64_t ins_download_byte_cap(const std::vector<int>& file_indices);

// Writes bytes as root + rel: a temporary file in the same folder, renamed into
// place. Links the user made below root are followed: a linked folder is written
// into, a linked file is replaced where it points and the link stays. Files beginning
// with the ELF magic or "#!" get mode 0755, others 0644. A failure leaves any previous
// file.
result_code ins_write_file_replacing(const std::string& root, const std::string& rel, const std::vector<char>& bytes,
                                     std::string* source_file, int* line);
// A download URL as it goes out: the scheme and host as they are, and every byte of
// the path outside the letters, digits, "-", ".", "_", "~" and "/" percent-encoded, so
// that names holding "#", "?", "%" or "+" reach the server as they are named.
std::string ins_url_encode_path(const std::string& url);
// The temporary name the writer uses for a file's leaf name.
std::string ins_temp_name_for(const std::string& leaf);

// ---- Download rates ----

class download_rate_tracker {
public:
    download_rate_tracker();
    void add_sample(float seconds, float kbytes);
    float recent_rate();
    // The running figures, read together under the lock.
    void running_figures(float* count, float* mean, float* m2);

private:
    UTL_critical_section m_lock;
    float m_samples[20][2];
    int32_t m_sample_count = 0;
    float m_rate_count = 0;
    float m_rate_mean = 0;
    float m_rate_m2 = 0;
};

// ---- Stages ----

class ins_url_reader : public UTL_fifo_processor<ins_req_file, ins_encoded_file> {
public:
    ins_url_reader(fifo_queue<ins_req_file>* in, fifo_queue<ins_encoded_file>* out, const std::string& base_url);
    ~ins_url_reader() override;

    float process(ins_req_file** input, ins_encoded_file** output) override;
    void on_worker_exit() override;

    void cancel();
    float current_rate();
    const std::string& base_url() const { return m_base_url; }
    download_rate_tracker& rates() { return m_rates; }
    int error_count() const { return m_error_count.load(); }

private:
    static size_t write_cb(char* ptr, size_t size, size_t count, void* self);
    static int progress_cb(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    std::atomic<int32_t> m_cancelled{0};
    std::string m_base_url;
    CURL* m_curl = nullptr;
    download_rate_tracker m_rates;
    std::atomic<float> m_total_kbytes{0};
    std::atomic<float> m_total_seconds{0};
    std::vector<char>* m_write_target = nullptr;
    uint64_t m_write_cap = 0;
    bool m_over_cap = false;
    uint64_t m_last_data_usec = 0;
    int32_t m_stalled = 0;
    std::atomic<int32_t> m_error_count{0};
    double m_sit_out_end = -1;
};

class ins_dvd_reader : public UTL_fifo_processor<ins_req_file, ins_encoded_file> {
public:
    ins_dvd_reader(fifo_queue<ins_req_file>* in, fifo_queue<ins_encoded_file>* out);
    ~ins_dvd_reader() override;
    float process(ins_req_file** input, ins_encoded_file** output) override;
    void cancel();

private:
    std::atomic<int32_t> m_cancelled{0};
};

class ins_decompressor : public UTL_fifo_processor<ins_encoded_file, ins_decoded_file> {
public:
    ins_decompressor(fifo_queue<ins_encoded_file>* in, fifo_queue<ins_decoded_file>* out);
    ~ins_decompressor() override;
    float process(ins_encoded_file** input, ins_decoded_file** output) override;
};

class ins_hd_writer : public UTL_fifo_processor<ins_decoded_file, ins_file_result> {
public:
    ins_hd_writer(fifo_queue<ins_decoded_file>* in, fifo_queue<ins_file_result>* out);
    ~ins_hd_writer() override;
    float process(ins_decoded_file** input, ins_file_result** output) override;
};

// The decompressor's worker count: the CPU count clamped to 1..8.
int ins_decompressor_workers();
