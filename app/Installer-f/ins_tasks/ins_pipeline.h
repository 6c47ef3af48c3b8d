#pragma once
// The stages of the install pipeline and the records they hand on:
//   requests -> Net Read (one per server) or DVD Read -> downloads -> Decompress
//   -> decoded files -> HDD Writer -> results.
// Every stage turns each record it takes into exactly one record for the next,
// also when something failed: the failure travels inside the record.
#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/thread/UTL_fifo_processor.h"
#include "core/thread/UTL_thread.h"
#include "core/utils/MD5.h"
#include "core/utils/error_info.h"
#include "core/utils/result_code.h"

// ---- Memory bounds ----

// What the run may hold in memory. Tests lower them; nothing else changes them.
struct ins_memory_limits {
    uint64_t bytes_in_flight = uint64_t{256} << 20;  // downloads and unpacked files held at once
    uint64_t stream_above = uint64_t{8} << 20;       // larger files go to their temporary name, not to memory
    // Larger unpacked files are written to their temporary names by Decompress, several
    // at once, and the writer only renames them into place.
    uint64_t write_ahead_above = uint64_t{256} << 10;
    uint64_t pool_bytes = uint64_t{64} << 20;        // idle buffers kept for reuse
};
ins_memory_limits& ins_get_memory_limits();

// The bytes the records of a run hold. A stage that would take bytes waits while
// what is held would pass the cap; a claim larger than the cap waits until nothing
// else is held, so every claim is served in the end.
class ins_byte_budget {
public:
    // False, taking nothing, once *cancelled reads non-zero or the stages are held for
    // the process's end (checked again on wake()).
    bool acquire(uint64_t bytes, const std::atomic<int32_t>* cancelled);
    void release(uint64_t bytes);
    void wake();
    uint64_t held();
    uint64_t peak();
    void reset_peak();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_held = 0;
    uint64_t m_peak = 0;
};
ins_byte_budget& ins_get_byte_budget();

// exit() on a thread other than the one that runs the install or the check: every
// stage is held before its next record (waits for room and transfers given up), so
// that none touches the state that exit() destroys after.
void ins_hold_stages_at_exit();

// Bytes taken from the budget, given back when the hold ends.
class ins_byte_hold {
public:
    ins_byte_hold() = default;
    ins_byte_hold(ins_byte_budget* budget, uint64_t bytes) : m_budget(budget), m_bytes(bytes) {}
    ins_byte_hold(ins_byte_hold&& o) noexcept : m_budget(o.m_budget), m_bytes(o.m_bytes) { o.m_bytes = 0; }
    ins_byte_hold& operator=(ins_byte_hold&& o) noexcept;
    ins_byte_hold(const ins_byte_hold&) = delete;
    ins_byte_hold& operator=(const ins_byte_hold&) = delete;
    ~ins_byte_hold() { reduce_to(0); }
    void reduce_to(uint64_t bytes);
    uint64_t bytes() const { return m_bytes; }

private:
    ins_byte_budget* m_budget = nullptr;
    uint64_t m_bytes = 0;
};

// Byte buffers handed back by the stages for the next record, so that large
// buffers do not come as fresh pages each time. Keeps at most
// ins_memory_limits::pool_bytes of capacity.
std::vector<char> ins_pool_take(size_t capacity);
void ins_pool_give(std::vector<char>&& buffer);
uint64_t ins_pool_bytes();
// Lets every idle buffer go (at the end of a run).
void ins_pool_clear();

// A file being written under its temporary name beside its final place (the
// writer's rules: links the user made are followed, programs get mode 0755) and
// hashed. Only commit() renames it into place; a spool destroyed without a commit
// removes its temporary file.
class ins_spool_file {
public:
    // When the digest is taken: as the bytes are written; behind them, on a thread of
    // the spool's own that reads back what was written, so that the writing thread
    // (one that reads a socket) only receives and writes; or only when asked for.
    enum class hashing { as_written, behind, when_asked };

    ins_spool_file() = default;
    ~ins_spool_file();
    ins_spool_file(const ins_spool_file&) = delete;
    ins_spool_file& operator=(const ins_spool_file&) = delete;

    result_code open(const std::string& root, const std::string& rel, std::string* source_file, int* line,
                     hashing how = hashing::as_written);
    result_code write(const char* bytes, size_t size, std::string* source_file, int* line);
    // Writes out what is buffered and closes the file; the digest follows (digest()).
    result_code finish(std::string* source_file, int* line);
    result_code commit(std::string* source_file, int* line);
    void discard();

    // The temporary file opened again for reading (after finish()); -1 on failure.
    int open_for_reading() const;

    // The MD5 of what was written, once finish() succeeded; waits for the hashing
    // thread, or reads the file, as the spool hashes. Empty when the file could not
    // be read back.
    const std::string& digest();
    uint64_t size() const { return m_size; }
    const std::string& temp_name() const { return m_temp; }

private:
    result_code flush(std::string* source_file, int* line);
    static uint32_t hash_behind(void* self);
    void stop_hashing();

    int m_dir = -1;
    int m_fd = -1;
    std::string m_leaf;
    std::string m_temp;
    std::string m_claim;  // keeps m_temp this spool's alone until it is renamed or removed
    std::vector<char> m_buffer;
    uint64_t m_size = 0;
    char m_head[4] = {};
    hashing m_hashing = hashing::as_written;
    MD5_ctx m_md5{};
    std::string m_digest;
    bool m_finished = false;
    bool m_committed = false;
    // Hashing behind: the thread, what it may read (written out so far), whether the
    // file is whole, and whether to give up.
    UTL_thread_handle m_hasher = nullptr;
    int m_read_fd = -1;
    UTL_semaphore* m_more = nullptr;
    std::atomic<uint64_t> m_written{0};
    std::atomic<bool> m_whole{false};
    std::atomic<bool> m_give_up{false};
};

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
    // A large download comes already on disk instead of in data: a plain file under
    // its temporary name, an archive under a temporary name beside its first file.
    std::unique_ptr<ins_spool_file> spool;
    // Unpack every entry to its temporary name: in memory the record would not fit.
    bool stream_entries = false;
    ins_byte_hold hold;
};

struct decoded_file_entry {
    int file_index = 0;
    std::vector<char> data;
    int date[6] = {};  // seconds, minutes, hours, day, month 0-11, year
    int mode = 0;      // the entry's external attributes >> 16
    error_info error;
    // A large file is under its temporary name instead of in data.
    std::unique_ptr<ins_spool_file> spool;
};

struct ins_decoded_file {
    std::vector<int> file_indices;
    std::vector<decoded_file_entry> files;
    error_info error;  // the batch error
    ins_byte_hold hold;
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

// The folder a writer wrote into last, kept open: files come folder by folder, and
// each path's folders need not be opened one by one again. One thread uses it.
class ins_folder_cache {
public:
    ins_folder_cache() = default;
    ~ins_folder_cache() { reset(); }
    ins_folder_cache(const ins_folder_cache&) = delete;
    ins_folder_cache& operator=(const ins_folder_cache&) = delete;
    // The open folder kept under key, or -1.
    int find(const std::string& key) const { return key == m_key ? m_fd : -1; }
    // Keeps fd (the cache closes it) under key, in place of the folder kept before.
    void keep(const std::string& key, int fd);
    void reset();

private:
    std::string m_key;
    int m_fd = -1;
};

// Writes bytes as root + rel: a temporary file in the same folder, renamed into
// place. Links the user made below root are followed: a linked folder is written
// into, a linked file is replaced where it points and the link stays. Files beginning
// with the ELF magic or "#!" get mode 0755, others 0644. A failure leaves any previous
// file. With a cache, the file's folder is taken from it when it is the one kept, and
// kept there otherwise.
result_code ins_write_file_replacing(const std::string& root, const std::string& rel, const std::vector<char>& bytes,
                                     std::string* source_file, int* line, ins_folder_cache* cache = nullptr);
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

// Decompress's work on a download that needs no unpacking: a failed one (an empty
// entry a file) or a plain file (its one entry, checked against the checksum the
// directory wants). Null for an archive, which is left as it was.
ins_decoded_file* ins_decode_without_unpacking(ins_encoded_file& enc);

// A plain download up to this size is checked by the stage that received it and
// handed straight to the writer, when the stage is given the writer's queue: its
// checksum costs less than handing it to another thread.
constexpr size_t ins_small_plain_bytes = size_t{16} << 10;

class ins_url_reader : public UTL_fifo_processor<ins_req_file, ins_encoded_file> {
public:
    // With the writer's queue, small plain files go there, checked, instead of to out.
    ins_url_reader(fifo_queue<ins_req_file>* in, fifo_queue<ins_encoded_file>* out, const std::string& base_url,
                   fifo_queue<ins_decoded_file>* small_plain_out = nullptr);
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
    fifo_queue<ins_decoded_file>* const m_decoded;
    CURL* m_curl = nullptr;
    download_rate_tracker m_rates;
    std::atomic<float> m_total_kbytes{0};
    std::atomic<float> m_total_seconds{0};
    std::vector<char>* m_write_target = nullptr;
    ins_spool_file* m_spool_target = nullptr;
    result_code m_spool_error = 0;
    std::string m_spool_error_file;
    int m_spool_error_line = -1;
    uint64_t m_received = 0;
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

private:
    ins_folder_cache m_folders;  // the worker's alone
};

// The decompressor's worker count: the CPU count clamped to 1..8.
int ins_decompressor_workers();
