// The installed-file check: a reader stage lists and reads the directory's files on
// disk, a checksum stage hashes them, and the main thread collects the results.
#include "app/Installer-f/ins_tasks/ins_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/files/FILE_utils.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/thread/UTL_fifo_processor.h"
#include "core/thread/UTL_thread.h"
#include "core/utils/MD5.h"
#include "core/utils/log.h"
#include "app/Installer-f/ins_tasks/ins_pipeline.h"
#include "app/Installer-f/ins_tasks/ins_pipeline_internal.h"
#include "app/Installer-f/utils/ins_state.h"

ins_scope& ins_get_scope() {
    static ins_scope s;
    return s;
}

void set_install_scope(int base, int scenery, int groups) {
    ins_scope& s = ins_get_scope();
    s.base = base;
    s.scenery = scenery;
    s.group_10 = s.group_20 = groups ? 1 : 0;
}

bool ins_in_scope(const ins_file_version& v) {
    const ins_scope& s = ins_get_scope();
    if ((v.group & 0x10) && !s.group_10) return false;
    if ((v.group & 0x20) && !s.group_20) return false;
    if (v.has_tiles ? !s.scenery : !s.base) return false;
    return v.platform == 0 || v.platform == ins_state().target_os;
}

std::vector<int> ins_last_entries(const ins_file_table& files) {
    std::unordered_map<std::string_view, int> last;
    last.reserve(files.size());
    bool twice = false;
    for (size_t i = 0; i < files.size(); ++i) {
        const ins_file_version& v = files[i].current();
        if (!ins_in_scope(v)) continue;
        const auto [at, fresh] = last.try_emplace(v.path, static_cast<int>(i));
        if (!fresh) {
            at->second = static_cast<int>(i);
            twice = true;
        }
    }
    std::vector<int> later;
    if (!twice) return later;
    later.assign(files.size(), -1);
    for (size_t i = 0; i < files.size(); ++i) {
        const ins_file_version& v = files[i].current();
        if (!ins_in_scope(v)) continue;
        const int l = last.find(v.path)->second;
        if (l != static_cast<int>(i)) later[i] = l;
    }
    return later;
}

void log_error_info(const error_info& e) {
    if (e.code == 0 || e.code == ins_pipeline_detail::cancel_code) return;
    log_printf(log_error, "INS", "Error processing %s: %s (%s:%d)", log_escaped(e.message).c_str(),
               result_code_text(e.code).c_str(), e.file.c_str(), e.line);
    log_flush();
}

namespace {

result_code errno_failure(int e) { return make_error_code(rc_domain_errno, e ? e : EIO); }

using ins_pipeline_detail::cancel_code;

// Once the check is left (or the process ends under its stages) a record comes back
// unchecked, and a file being hashed stops at its next chunk.
bool check_left(const std::atomic<int32_t>& left) {
    return left.load(std::memory_order_relaxed) != 0 || UTL_fifo_stages_held();
}

// Closes a descriptor when it goes out of scope.
struct fd_closer {
    int fd;
    ~fd_closer() {
        if (fd >= 0) ::close(fd);
    }
};

// The memory a checksum worker reads files through, one buffer a thread, kept for the
// thread's life: a fixed size whatever the files, and no fresh pages per file.
constexpr size_t chunk_bytes = size_t{1} << 20;
char* chunk_buffer() {
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer) buffer.reset(new char[chunk_bytes]);
    return buffer.get();
}

// What digest_file answers for a pipe, a socket or a device at a file's path, or a
// link that leads to no regular file, as the file layer's whole-file read answers it:
// not the product's file.
const result_code not_a_file = make_error_code(rc_domain_errno, ESPIPE);

enum class installed_kind { absent, file, folder, other };

// What stands at a file's path, without opening it. A link the user made counts as
// what it leads to only when that is a regular file; a link that leads nowhere, in a
// loop, to a folder, a device, a pipe or a socket is the user's link, not a file.
installed_kind kind_at(const std::string& path, bool* link = nullptr) {
    struct stat st {};
    if (link) *link = false;
    if (::lstat(path.c_str(), &st) != 0) return installed_kind::absent;
    if (S_ISLNK(st.st_mode)) {
        if (link) *link = true;
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? installed_kind::file : installed_kind::other;
    }
    if (S_ISREG(st.st_mode)) return installed_kind::file;
    return S_ISDIR(st.st_mode) ? installed_kind::folder : installed_kind::other;
}

void log_not_a_file(const std::string& path) {
    log_printf(log_info, "DVD", "%s is not a regular file: it is not read.", log_escaped(path).c_str());
}

// The MD5 of an installed file, read in chunks. Exactly the size found on opening is
// read: a file that ends before it was cut short under us, a failure as a short read
// of the whole file was. Failures answer the errno code and note where they arose; a
// check left meanwhile answers the cancel code. Only a regular file is read, and
// nothing waits: a pipe with no writer would hold the open for ever, and opening a
// device may do more than read it, so what is neither a file nor a folder (nor a
// link to a file) is not opened at all; what is swapped in after that look is still
// opened without waiting, and a link that appeared is not followed.
result_code digest_file(const std::string& path, const std::atomic<int32_t>& left, std::string& hex, uint64_t& bytes,
                        std::string& file, int& line) {
    bool link = false;
    if (kind_at(path, &link) == installed_kind::other) {
        file = __FILE__;
        line = __LINE__;
        return not_a_file;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        const int e = errno;
        file = __FILE__;
        line = __LINE__;
        // A link swapped in after the look is not followed: it is no file of ours either.
        bool now_link = false;
        if (e == ELOOP && !link) kind_at(path, &now_link);
        return now_link ? not_a_file : errno_failure(e);
    }
    const fd_closer closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
        file = __FILE__;
        line = __LINE__;
        return errno_failure(e);
    }
    if (!S_ISREG(st.st_mode)) {
        file = __FILE__;
        line = __LINE__;
        return not_a_file;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    MD5_ctx ctx;
    MD5_init(&ctx);
    char* buffer = chunk_buffer();
    uint64_t done = 0;
    while (done < size) {
        if (check_left(left)) {
            file = __FILE__;
            line = __LINE__;
            return cancel_code;
        }
        const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk_bytes, size - done));
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int e = n < 0 ? errno : 0;
            file = __FILE__;
            line = __LINE__;
            return errno_failure(e);
        }
        MD5_update_large(&ctx, buffer, static_cast<uint32_t>(n));
        done += static_cast<uint64_t>(n);
    }
    MD5_final(&ctx);
    hex = MD5_digest_hex(ctx);
    bytes = size;
    return 0;
}

// Several checksum workers may fail at once: each failure's lines stay together.
void log_check_failure(result_code rc, const std::string& full, const std::string& file, int line) {
    static std::mutex lock;
    const std::lock_guard<std::mutex> hold(lock);
    log_error_rule("DVD");
    log_printf(log_error, "DVD", "Error checking files (%d - %d): %s", result_code_domain(rc), result_code_value(rc),
               result_code_text(rc).c_str());
    log_printf(log_error, "DVD", "Reading file: %s", log_escaped(full).c_str());
    log_printf(log_error, "DVD", "At: %s:%d", file.c_str(), line);
    log_error_rule("DVD");
}

// The records of a check, kept by the check in slots: a file's request, data and
// result share a slot, and the stages hand on pointers into the slots and free
// nothing, so no record is allocated on one thread and freed on another under the
// allocator's locks, and the paths' memory is reused. Only the polling thread takes a
// slot (for a request) and gives it back (when it took the result); records finish out
// of order, so a slot is reused only once its own result was taken. There are more
// slots than records can be in flight (every queue full and every worker holding one).
struct check_records {
    std::vector<ins_checksum_req> requests;
    std::vector<ins_checksum_data> data;
    std::vector<ins_checksum_result> results;
    std::vector<size_t> free_slots;

    void resize(size_t slots) {
        requests.resize(slots);
        data.resize(slots);
        results.resize(slots);
        free_slots.clear();
        for (size_t i = slots; i > 0; --i) free_slots.push_back(i - 1);
    }
    size_t slot_of(const ins_checksum_result* r) const { return static_cast<size_t>(r - results.data()); }
    size_t slot_of(const ins_checksum_req* r) const { return static_cast<size_t>(r - requests.data()); }
    size_t slot_of(const ins_checksum_data* d) const { return static_cast<size_t>(d - data.data()); }
};

// Tests (quick) or names the installed file of a request for the checksum stage.
class ins_checksum_reader : public UTL_fifo_processor<ins_checksum_req, ins_checksum_data> {
public:
    ins_checksum_reader(fifo_queue<ins_checksum_req>* in, fifo_queue<ins_checksum_data>* out, check_records* records,
                        const std::atomic<int32_t>* left)
        : UTL_fifo_processor("Checksum Reader", in, out), m_records(records), m_left(left) {
        start_workers(1);
    }
    ~ins_checksum_reader() override { shutdown_workers(); }

    float process(ins_checksum_req** input, ins_checksum_data** output) override {
        const ins_checksum_req* req = *input;
        *input = nullptr;
        ins_checksum_data* data = &m_records->data[m_records->slot_of(req)];
        data->file_index = req->file_index;
        data->quick = req->quick;
        data->exists = 0;
        data->error = error_info{};
        const ins_file_version& v = ins_get_directory().files[static_cast<size_t>(req->file_index)].current();
        std::string& full = data->path;
        full.assign(install_folder()).append(v.path);
        if (check_left(*m_left)) {
            data->error.set(cancel_code, full, error_kind::disk_write, __FILE__, __LINE__);
            *output = data;
            return 0;
        }
        // Files come folder by folder: only a change of folder needs the swept set.
        const size_t cut = full.rfind('/') + 1;
        if (cut != m_last_folder.size() || full.compare(0, cut, m_last_folder) != 0) {
            m_last_folder.assign(full, 0, cut);
            sweep_folder(m_last_folder);
        }
        if (req->quick) {
            // What is not a regular file (or a link to one) is not the product's file.
            const installed_kind kind = kind_at(full);
            if (kind == installed_kind::other) log_not_a_file(full);
            data->exists = kind == installed_kind::file ? 1 : 0;
            full.clear();
        }
        *output = data;
        return 0;
    }

private:
    // Removes what an interrupted run left under the writer's temporary names in the
    // folder of a file the check handles, once a folder. Any file that a later run
    // needs is written afresh; the others would stay for good.
    void sweep_folder(const std::string& folder) {
        if (!m_swept.insert(folder).second) return;
        DIR* d = ::opendir(folder.c_str());
        if (!d) return;
        static const std::string head = ins_temp_name_for(""), tail = head.substr(2);
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() <= head.size() || name.compare(0, 2, head, 0, 2) != 0 ||
                name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
                continue;
            struct stat st;
            if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
            const int rc = ::unlinkat(::dirfd(d), e->d_name, 0);
            log_printf(log_info, "INS", "Removing %s%s, left by an interrupted run: %s", log_escaped(folder).c_str(),
                       log_escaped(e->d_name).c_str(), rc == 0 ? "done" : std::strerror(errno));
        }
        ::closedir(d);
    }

    check_records* m_records;
    const std::atomic<int32_t>* m_left;
    std::set<std::string> m_swept;
    std::string m_last_folder;
};

// Checksums a file (or takes the reader's existence test) and notes it in the table.
class ins_checksum_calc : public UTL_fifo_processor<ins_checksum_data, ins_checksum_result> {
public:
    ins_checksum_calc(fifo_queue<ins_checksum_data>* in, fifo_queue<ins_checksum_result>* out, check_records* records,
                      int workers, std::atomic<uint64_t>* hashed, const std::atomic<int32_t>* left)
        : UTL_fifo_processor("Checksum calc", in, out), m_records(records), m_hashed(hashed), m_left(left) {
        start_workers(workers);
    }
    ~ins_checksum_calc() override { shutdown_workers(); }

    float process(ins_checksum_data** input, ins_checksum_result** output) override {
        const ins_checksum_data* data = *input;
        *input = nullptr;
        ins_checksum_result* result = &m_records->results[m_records->slot_of(data)];
        result->file_index = data->file_index;
        result->exists = 0;
        result->error = data->error;
        if (data->error.code == 0) {
            ins_file_version& v = ins_get_directory().files[static_cast<size_t>(data->file_index)].current();
            std::string have = "NONE";
            if (data->quick) {
                if (data->exists) have = v.sig_want;
                result->exists = data->exists;
            } else {
                std::string file;
                int line = -1;
                uint64_t bytes = 0;
                const result_code rc = digest_file(data->path, *m_left, have, bytes, file, line);
                if (rc == 0) {
                    m_hashed->fetch_add(bytes, std::memory_order_relaxed);
                    result->exists = 1;
                }
                if (rc == make_error_code(rc_domain_errno, ENOENT)) {
                    have = "NONE";
                } else if (rc == not_a_file) {
                    // The product's file is not there: an update puts it in place of this.
                    have = "NONE";
                    log_not_a_file(data->path);
                } else if (rc != 0) {
                    // The table keeps what it had. A check left meanwhile failed nothing.
                    result->error.set(rc, data->path, error_kind::disk_write, file.c_str(), line);
                    if (rc != cancel_code) log_check_failure(rc, data->path, file, line);
                    *output = result;
                    return 0;
                }
            }
            v.sig_have = std::move(have);
            v.matches = v.sig_want == v.sig_have ? 1 : 0;
        }
        *output = result;
        return 0;
    }

private:
    check_records* m_records;
    std::atomic<uint64_t>* m_hashed;
    const std::atomic<int32_t>* m_left;
};

struct check_state {
    std::unique_ptr<fifo_queue<ins_checksum_req>> requests;
    std::unique_ptr<fifo_queue<ins_checksum_data>> data;
    std::unique_ptr<fifo_queue<ins_checksum_result>> results;
    std::unique_ptr<ins_checksum_reader> reader;
    std::unique_ptr<ins_checksum_calc> calc;
    check_records records;
    int queued = 0;
    int taken = 0;
    int quick = 0;
    std::atomic<uint64_t> hashed{0};
    std::atomic<int32_t> left{0};  // finish_check_files began: the stages give their records back
    // Entries that name a file a later entry of the check names too: the index of the
    // last such entry, whose record alone reads the file and whose answer they take;
    // empty when no file is named twice. What that entry's record found, and the
    // entries waiting for it.
    std::vector<int> reader_of;
    std::vector<uint8_t> answer;
    std::unordered_map<int, std::vector<int>> waiting;
    result_code last_error = 0;
    std::string last_error_text;
};

// Never destroyed: stages held at the process's end (below) still hold its records.
check_state& state() {
    static check_state* s = new check_state;
    return *s;
}

void destroy_pipeline(check_state& s) {
    // Stages first (each stops and joins its workers), then the queues they used.
    s.reader.reset();
    s.calc.reset();
    s.requests.reset();
    s.data.reset();
    s.results.reset();
    s.records = check_records{};
    s.reader_of = {};
    s.answer = {};
    s.waiting = {};
}

enum file_answer : uint8_t { answer_outstanding = 0, answer_taken, answer_unchecked };

// Which entries in scope name a file that a later one in scope names: a directory
// may list one file in many records apart, each file is read once a check, and the
// last entry listed alone judges it.
void find_shared_files(check_state& s, const ins_file_table& files) {
    s.reader_of = ins_last_entries(files);
    if (!s.reader_of.empty()) s.answer.assign(files.size(), answer_outstanding);
}

// An earlier entry of a file takes what the record of its last entry found.
void share_answer(int from, int to) {
    ins_file_table& files = ins_get_directory().files;
    const ins_file_version& src = files[static_cast<size_t>(from)].current();
    ins_file_version& dst = files[static_cast<size_t>(to)].current();
    dst.sig_have = src.sig_have;
    dst.matches = src.matches;
}

// An earlier entry of a file whose last entry is read: its answer now, or once it comes.
void take_shared(check_state& s, int reader, int entry) {
    switch (s.answer[static_cast<size_t>(reader)]) {
        case answer_outstanding: s.waiting[reader].push_back(entry); break;
        case answer_taken: share_answer(reader, entry); break;
        default: break;  // not checked: neither is this entry
    }
}

// A result taken on the main thread, for the entries that share its file.
void note_answer(check_state& s, const ins_checksum_result& r) {
    if (s.reader_of.empty()) return;
    const size_t i = static_cast<size_t>(r.file_index);
    s.answer[i] = r.error.code != 0 ? answer_unchecked : answer_taken;
    const auto at = s.waiting.find(r.file_index);
    if (at == s.waiting.end()) return;
    if (s.answer[i] != answer_unchecked)
        for (int entry : at->second) share_answer(r.file_index, entry);
    s.waiting.erase(at);
}

std::thread::id check_owner;  // the thread that built the pipeline and joins it

// However the process ends through exit(), the stages stop before the static state
// they use is destroyed: registered when the first check was built, this runs before
// the destructors of what was built earlier (the file table among it), and the
// check's own state is never destroyed. A thread other than the owner cannot join
// them: they are held where they stand until the process's end.
void stop_check_at_exit() {
    if (std::this_thread::get_id() != check_owner) {
        ins_hold_stages_at_exit();
        return;
    }
    finish_check_files();
}

}  // namespace

ins_check_answer check_files_poll(int& cursor, int quick, float& progress) {
    ins_file_table& files = ins_get_directory().files;
    const int count = static_cast<int>(files.size());
    check_state& s = state();

    if (!FILE_is_dir(install_folder())) {
        for (auto& e : files) {
            ins_file_version& v = e.current();
            v.sig_have = "NONE";
            v.matches = v.sig_want == v.sig_have ? 1 : 0;
        }
        return ins_check_answer::finished;
    }

    if (!s.reader) {
        static const bool stops_at_exit = std::atexit(stop_check_at_exit) == 0;
        (void)stops_at_exit;
        check_owner = std::this_thread::get_id();
        s.requests = std::make_unique<fifo_queue<ins_checksum_req>>(128);
        s.data = std::make_unique<fifo_queue<ins_checksum_data>>(128);
        s.results = std::make_unique<fifo_queue<ins_checksum_result>>(128);
        // The slots are made before any worker starts and never move while they run.
        const int workers = std::clamp(UTL_cpu_count(), 1, 8);
        s.records.resize(static_cast<size_t>(s.requests->capacity() + s.data->capacity() + s.results->capacity() + 1 + workers + 1));
        s.left.store(0);
        s.reader = std::make_unique<ins_checksum_reader>(s.requests.get(), s.data.get(), &s.records, &s.left);
        s.calc = std::make_unique<ins_checksum_calc>(s.data.get(), s.results.get(), &s.records, workers, &s.hashed,
                                                     &s.left);
        s.queued = 0;
        s.taken = 0;
        s.quick = quick;
        s.hashed.store(0);
        find_shared_files(s, files);
    }

    while (cursor < count) {
        if (ins_in_scope(files[static_cast<size_t>(cursor)].current())) {
            const int reader = s.reader_of.empty() ? -1 : s.reader_of[static_cast<size_t>(cursor)];
            if (reader >= 0) {
                take_shared(s, reader, cursor);
                ++cursor;
                continue;
            }
            if (s.records.free_slots.empty()) break;
            ins_checksum_req* req = &s.records.requests[s.records.free_slots.back()];
            *req = ins_checksum_req{cursor, quick};
            if (!s.requests->push(req, 0)) break;
            s.records.free_slots.pop_back();
            ++s.queued;
        }
        ++cursor;
    }

    progress = count > 0 ? static_cast<float>(cursor) / static_cast<float>(count) : 0.0f;

    ins_checksum_result* r = nullptr;
    while (s.results->pop(0, &r)) {
        ++s.taken;
        log_error_info(r->error);
        note_answer(s, *r);
        result_code code = r->error.code;
        if (code != 0) {
            s.last_error = code;
            s.last_error_text = r->error.message;
        }
        s.records.free_slots.push_back(s.records.slot_of(r));
        if (code != 0) return ins_check_answer::failed;
    }

    if (cursor >= count && s.taken == s.queued) {
        destroy_pipeline(s);
        return ins_check_answer::finished;
    }
    return ins_check_answer::running;
}

void wait_for_check_result(int timeout_ms) {
    check_state& s = state();
    if (!s.reader || s.taken == s.queued) return;
    s.results->wait_ready(timeout_ms);
}

bool finish_check_files() {
    check_state& s = state();
    if (!s.reader) return true;
    s.left.store(1);
    while (s.taken < s.queued) {
        ins_checksum_result* r = nullptr;
        if (!s.results->pop(-1, &r)) continue;
        ++s.taken;
        log_error_info(r->error);
        note_answer(s, *r);
    }
    destroy_pipeline(s);
    return true;
}

uint64_t check_files_bytes_hashed() { return state().hashed.load(); }

result_code get_check_files_error(std::string& text) {
    text = state().last_error_text;
    return state().last_error;
}

