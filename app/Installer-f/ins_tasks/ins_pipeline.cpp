#include "ins_tasks/ins_pipeline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include "core/files/FILE_path_parts.h"
#include "core/files/FILE_utils.h"
#include "core/files/FILE_zip.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/sockets/UTL_http.h"
#include "core/thread/now_usec.h"
#include "core/utils/MD5.h"
#include "core/utils/log.h"
#include "utils/ins_state.h"

namespace {

const char* const pipeline_source = "app/Installer-f/ins_tasks/ins_pipeline.cpp";
constexpr result_code cancel_code = make_error_code(rc_domain_errno, 105);

ins_elapsed_clock g_clock = nullptr;

double fallback_clock() {
    static const uint64_t origin = now_usec();
    return static_cast<double>(now_usec() - origin) / 1e6;
}

std::string digest_hex(const char* bytes, size_t size) {
    MD5_ctx ctx;
    MD5_init(&ctx);
    // The update takes at most 4 GiB at once.
    while (size > 0) {
        uint32_t n = size > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(size);
        MD5_update_large(&ctx, bytes, n);
        bytes += n;
        size -= n;
    }
    MD5_final(&ctx);
    return MD5_digest_hex(ctx);
}

const ins_file_version& current_version(int index) {
    return ins_get_directory().files[static_cast<size_t>(index)].current();
}

// A request for a file downloaded as it is installed, not in an archive.
bool is_plain(const std::vector<int>& file_indices) {
    for (int i : file_indices)
        if (current_version(i).packing == 0) return true;
    return false;
}

// The DSK and DVD error blocks of the log.
void log_error_block(const char* tag, const char* headline, result_code code, const char* what_label,
                     const std::string& path, const std::string& file, int line) {
    log_error_rule(tag);
    log_printf(log_error, tag, "%s (%d - %d): %s", headline, static_cast<int>(result_code_domain(code)),
               static_cast<int>(result_code_value(code)), result_code_text(code).c_str());
    log_printf(log_error, tag, "%s: %s", what_label, path.c_str());
    log_printf(log_error, tag, "At: %s:%d", file.c_str(), line);
    log_error_rule(tag);
    log_flush();
}

bool starts_with_http(const std::string& s) {
    if (s.size() < 4) return false;
    for (int i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(s[static_cast<size_t>(i)])) != "http"[i]) return false;
    return true;
}

void local_time_now(int date[6]) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    date[0] = tm.tm_sec;
    date[1] = tm.tm_min;
    date[2] = tm.tm_hour;
    date[3] = tm.tm_mday;
    date[4] = tm.tm_mon;
    date[5] = tm.tm_year + 1900;
}

bool is_program(const char* bytes, size_t size) {
    if (size >= 4 && std::memcmp(bytes, "\x7f" "ELF", 4) == 0) return true;
    return size >= 2 && bytes[0] == '#' && bytes[1] == '!';
}
bool is_program(const std::vector<char>& bytes) { return is_program(bytes.data(), bytes.size()); }

// What kb kilobytes may become with slack for rounding and archive overhead; a sum
// too large for 64 bits is no limit at all rather than a wrapped, tiny one.
uint64_t byte_cap_for_kb(double kb) {
    const double bytes = std::ceil(std::max(kb, 0.0) * 1024.0);
    const double cap = bytes + bytes / 8.0 + 65536.0;
    if (!(cap < 18446744073709549568.0)) return UINT64_MAX;  // the largest double below 2^64
    return static_cast<uint64_t>(cap);
}

}  // namespace

// ---------------------------------------------------------------- clock, limits

void ins_set_elapsed_clock(ins_elapsed_clock clock) { g_clock = clock; }

double ins_elapsed_time() { return g_clock ? g_clock() : fallback_clock(); }

ins_pipeline_timing& ins_get_pipeline_timing() {
    static ins_pipeline_timing t;
    return t;
}

uint64_t ins_download_byte_cap(const std::vector<int>& file_indices) {
    // A folder archive always comes whole, also when only some of its files are
    // requested: it counts what every file of that folder declares, which covers
    // files declaring their share as well as files each declaring the whole archive.
    const ins_file_table& files = ins_get_directory().files;
    auto folder_of = [](const std::string& path) { return path.substr(0, path.rfind('/') + 1); };
    double kb = 0;
    int counted_to = -1;  // files up to this index are counted already
    for (int i : file_indices) {
        const ins_file_version& v = current_version(i);
        if (v.packing != 192) {
            kb += std::max(v.download_kb, 0.0);
            continue;
        }
        if (i <= counted_to) continue;
        const std::string folder = folder_of(v.path);
        auto same_archive = [&](int k) {
            const ins_file_version& o = files[static_cast<size_t>(k)].current();
            return o.packing == 192 && folder_of(o.path) == folder;
        };
        int lo = i, hi = i;
        while (lo > 0 && same_archive(lo - 1)) --lo;
        while (hi + 1 < static_cast<int>(files.size()) && same_archive(hi + 1)) ++hi;
        for (int k = std::max(lo, counted_to + 1); k <= hi; ++k) kb += std::max(files[static_cast<size_t>(k)].current().download_kb, 0.0);
        counted_to = hi;
    }
    return byte_cap_for_kb(kb);
}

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

std::string ins_temp_name_for(const std::string& leaf) { return ".~" + leaf + ".kstmp"; }

void ins_folder_cache::keep(const std::string& key, int fd) {
    reset();
    m_key = key;
    m_fd = fd;
}

void ins_folder_cache::reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_key.clear();
}

namespace {

result_code errno_failure_at(int e, int at, std::string* source_file, int* line) {
    if (source_file) *source_file = pipeline_source;
    if (line) *line = at;
    return make_failure_code(rc_domain_errno, e);
}

// The folder that holds rel below root_path (rel's leaf begins at leaf_at), opened,
// or taken from the cache, which keeps a folder it did not have. A folder the user
// replaced by a link (moved to another disk, say) is followed: the files belong where
// the user put them. *owned tells whether the caller closes the folder.
result_code open_folder_of(const std::string& root_path, const std::string& rel, size_t leaf_at, int* dir_out, bool* owned,
                           std::string* source_file, int* line, ins_folder_cache* cache) {
    std::string key;
    if (cache) {
        key.reserve(root_path.size() + 1 + leaf_at);
        key.append(root_path).push_back('\0');  // no path holds a NUL, so no two keys meet
        key.append(rel, 0, leaf_at);
        if (const int kept = cache->find(key); kept >= 0) {
            *dir_out = kept;
            *owned = false;
            return 0;
        }
    }
    int dir = ::open(root_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno_failure_at(errno, __LINE__, source_file, line);
    size_t start = 0;
    while (start < leaf_at) {
        const size_t slash = rel.find('/', start);
        const std::string comp = rel.substr(start, slash - start);
        const int next = ::openat(dir, comp.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int e = errno;
        ::close(dir);
        if (next < 0) return errno_failure_at(e, __LINE__, source_file, line);
        dir = next;
        start = slash + 1;
    }
    *owned = cache == nullptr;
    if (cache) cache->keep(key, dir);
    *dir_out = dir;
    return 0;
}

// The folder a file of the installation is written into, opened, and the file's name
// in it. Folders the user replaced by links are followed (open_folder_of). A file the
// user replaced by a link is written where the link points, and the link stays; the
// temporary file goes beside that target, so the rename stays on its disk. *owned
// tells whether the caller closes the folder; one taken from or kept in the cache
// belongs to the cache.
result_code open_target_folder(const std::string& root, const std::string& rel, int* dir_out, bool* owned,
                               std::string* leaf_out, std::string* source_file, int* line,
                               ins_folder_cache* cache = nullptr) {
    if (source_file) source_file->clear();
    if (line) *line = -1;
    if (!UTL_is_safe_relative_path(rel, false)) return errno_failure_at(EINVAL, __LINE__, source_file, line);
    const std::string root_path = root.empty() ? std::string(".") : root;
    const size_t last_slash = rel.rfind('/');
    const size_t leaf_at = last_slash == std::string::npos ? 0 : last_slash + 1;
    int dir = -1;
    bool mine = false;
    if (result_code rc = open_folder_of(root_path, rel, leaf_at, &dir, &mine, source_file, line, cache); rc != 0) return rc;
    std::string leaf = rel.substr(leaf_at);
    struct stat st;
    if (::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        char* real = ::realpath((root_path + "/" + rel).c_str(), nullptr);
        if (mine) ::close(dir);
        if (!real) return errno_failure_at(errno, __LINE__, source_file, line);
        const std::string target = real;
        std::free(real);
        const size_t cut = target.rfind('/');
        dir = ::open(cut == 0 ? "/" : target.substr(0, cut).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return errno_failure_at(errno, __LINE__, source_file, line);
        mine = true;
        leaf = target.substr(cut + 1);
    }
    *dir_out = dir;
    *owned = mine;
    *leaf_out = leaf;
    return 0;
}

// Writes all of bytes to fd; 0 or the errno of the failure.
int write_all(int fd, const char* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// A file that does not exist yet, written unnamed and linked in under its name once
// whole: nothing of it shows before that, and no temporary name has to be made and
// renamed in the folder. False when it cannot be done so (the name is taken, by a
// file or by a link the user made; the file system has no unnamed files; /proc is
// not there): nothing was made, and the caller writes the file the long way.
bool write_new_file(int dir, const std::string& leaf, const std::vector<char>& bytes, mode_t mode) {
    const int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) return false;
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    const bool done = write_all(fd, bytes.data(), bytes.size()) == 0 && ::fchmod(fd, mode) == 0 &&
                      ::linkat(AT_FDCWD, self, dir, leaf.c_str(), AT_SYMLINK_FOLLOW) == 0;
    ::close(fd);  // once linked the name holds the file; else it goes with the descriptor
    return done;
}

// Creates the temporary file in dir, replacing whatever stands under its name.
int open_temp(int dir, const std::string& temp, mode_t mode) {
    int fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno == ELOOP) {  // a link left under the temporary name: replace it
        ::unlinkat(dir, temp.c_str(), 0);
        fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    }
    return fd;
}

}  // namespace

result_code ins_write_file_replacing(const std::string& root, const std::string& rel, const std::vector<char>& bytes,
                                     std::string* source_file, int* line, ins_folder_cache* cache) {
    const mode_t mode = is_program(bytes) ? 0755 : 0644;
    int dir = -1;
    bool owned = true;
    if (cache && UTL_is_safe_relative_path(rel, false)) {
        // Most files of a run are new: first the short way.
        const size_t last_slash = rel.rfind('/');
        const size_t leaf_at = last_slash == std::string::npos ? 0 : last_slash + 1;
        if (open_folder_of(root.empty() ? std::string(".") : root, rel, leaf_at, &dir, &owned, source_file, line, cache) == 0) {
            const bool written = write_new_file(dir, rel.substr(leaf_at), bytes, mode);
            if (owned) ::close(dir);
            if (written) return 0;
        }
    }
    std::string leaf;
    if (result_code rc = open_target_folder(root, rel, &dir, &owned, &leaf, source_file, line, cache); rc != 0) return rc;
    auto fail = [&](int e, int at) -> result_code {
        if (owned) ::close(dir);
        return errno_failure_at(e, at, source_file, line);
    };
    const std::string temp = ins_temp_name_for(leaf);
    int fd = open_temp(dir, temp, mode);
    if (fd < 0) return fail(errno, __LINE__);
    if (const int e = write_all(fd, bytes.data(), bytes.size()); e != 0) {
        ::close(fd);
        ::unlinkat(dir, temp.c_str(), 0);
        return fail(e, __LINE__);
    }
    // An existing temporary file keeps its old mode through O_CREAT.
    int e = ::fchmod(fd, mode) != 0 ? errno : 0;
    if (::close(fd) != 0 && e == 0) e = errno;
    if (e == 0 && ::renameat(dir, temp.c_str(), dir, leaf.c_str()) != 0) e = errno;
    if (e != 0) {
        ::unlinkat(dir, temp.c_str(), 0);
        return fail(e, __LINE__);
    }
    if (owned) ::close(dir);
    return 0;
}

// ---------------------------------------------------------------- memory bounds

ins_memory_limits& ins_get_memory_limits() {
    static ins_memory_limits limits;
    return limits;
}

bool ins_byte_budget::acquire(uint64_t bytes, const std::atomic<int32_t>* cancelled) {
    std::unique_lock<std::mutex> g(m_lock);
    auto is_cancelled = [&] { return cancelled && cancelled->load() != 0; };
    if (is_cancelled()) return false;
    if (bytes > 0) {
        const uint64_t cap = ins_get_memory_limits().bytes_in_flight;
        m_changed.wait(g, [&] { return is_cancelled() || m_held == 0 || (m_held <= cap && bytes <= cap - m_held); });
        if (is_cancelled()) return false;
    }
    m_held += bytes;
    m_peak = std::max(m_peak, m_held);
    return true;
}

void ins_byte_budget::release(uint64_t bytes) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_held -= std::min(bytes, m_held);
    }
    m_changed.notify_all();
}

void ins_byte_budget::wake() {
    // Taken so that a waiter between its check and its sleep cannot miss the wake.
    { std::lock_guard<std::mutex> g(m_lock); }
    m_changed.notify_all();
}

uint64_t ins_byte_budget::held() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_held;
}

uint64_t ins_byte_budget::peak() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_peak;
}

void ins_byte_budget::reset_peak() {
    std::lock_guard<std::mutex> g(m_lock);
    m_peak = m_held;
}

ins_byte_budget& ins_get_byte_budget() {
    static ins_byte_budget budget;
    return budget;
}

ins_byte_hold& ins_byte_hold::operator=(ins_byte_hold&& o) noexcept {
    if (this != &o) {
        reduce_to(0);
        m_budget = o.m_budget;
        m_bytes = o.m_bytes;
        o.m_bytes = 0;
    }
    return *this;
}

void ins_byte_hold::reduce_to(uint64_t bytes) {
    if (!m_budget || bytes >= m_bytes) return;
    const uint64_t give = m_bytes - bytes;
    m_bytes = bytes;
    m_budget->release(give);
}

namespace {

struct buffer_pool {
    std::mutex lock;
    std::vector<std::vector<char>> idle;
    uint64_t bytes = 0;
};

buffer_pool& pool() {
    static buffer_pool* p = new buffer_pool;  // outlives every stage, also at exit
    return *p;
}

// A buffer that fits a claim without holding much more than it.
uint64_t fit_limit(size_t capacity) { return capacity + capacity / 4 + 65536; }

}  // namespace

std::vector<char> ins_pool_take(size_t capacity) {
    buffer_pool& p = pool();
    {
        std::lock_guard<std::mutex> g(p.lock);
        size_t best = p.idle.size();
        for (size_t i = 0; i < p.idle.size(); ++i) {
            const size_t c = p.idle[i].capacity();
            if (c >= capacity && c <= fit_limit(capacity) && (best == p.idle.size() || c < p.idle[best].capacity())) best = i;
        }
        if (best < p.idle.size()) {
            std::vector<char> out = std::move(p.idle[best]);
            p.idle[best] = std::move(p.idle.back());
            p.idle.pop_back();
            p.bytes -= out.capacity();
            return out;
        }
    }
    std::vector<char> out;
    out.reserve(capacity);
    return out;
}

void ins_pool_give(std::vector<char>&& buffer) {
    std::vector<char> b = std::move(buffer);
    buffer.clear();
    const size_t c = b.capacity();
    if (c < 65536) return;  // small ones cost little to make again
    const ins_memory_limits& limits = ins_get_memory_limits();
    buffer_pool& p = pool();
    std::lock_guard<std::mutex> g(p.lock);
    if (c > fit_limit(static_cast<size_t>(limits.stream_above)) || p.bytes + c > limits.pool_bytes) return;
    b.clear();
    p.bytes += c;
    p.idle.push_back(std::move(b));
}

void ins_pool_clear() {
    buffer_pool& p = pool();
    std::vector<std::vector<char>> idle;
    {
        std::lock_guard<std::mutex> g(p.lock);
        idle.swap(p.idle);
        p.bytes = 0;
    }
}

uint64_t ins_pool_bytes() {
    buffer_pool& p = pool();
    std::lock_guard<std::mutex> g(p.lock);
    return p.bytes;
}

namespace {
// A pooled buffer of the given capacity holding a copy of bytes.
std::vector<char> pooled_copy(std::vector<char>& bytes, size_t capacity) {
    std::vector<char> out = ins_pool_take(capacity);
    out.assign(bytes.begin(), bytes.end());
    ins_pool_give(std::move(bytes));
    return out;
}
}  // namespace

// ---------------------------------------------------------------- spooled files

namespace {
constexpr size_t spool_chunk = size_t{1} << 20;
}

ins_spool_file::~ins_spool_file() { discard(); }

void ins_spool_file::stop_hashing() {
    if (m_hasher) {
        m_give_up.store(true);
        UTL_semaphore_signal(m_more);
        UTL_thread_join(m_hasher);
        m_hasher = nullptr;
    }
    if (m_more) UTL_semaphore_close(m_more);
    m_more = nullptr;
    if (m_read_fd >= 0) ::close(m_read_fd);
    m_read_fd = -1;
}

void ins_spool_file::discard() {
    stop_hashing();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (m_dir >= 0) {
        if (!m_committed && !m_temp.empty()) ::unlinkat(m_dir, m_temp.c_str(), 0);
        ::close(m_dir);
    }
    m_dir = -1;
    if (m_buffer.capacity() > 0) ins_pool_give(std::move(m_buffer));
    m_buffer = std::vector<char>();
}

result_code ins_spool_file::open(const std::string& root, const std::string& rel, std::string* source_file, int* line,
                                 hashing how) {
    discard();
    m_committed = false;
    m_finished = false;
    m_size = 0;
    m_digest.clear();
    m_temp.clear();
    m_hashing = how;
    m_written.store(0);
    m_whole.store(false);
    m_give_up.store(false);
    std::memset(m_head, 0, sizeof m_head);
    bool owned = true;
    if (result_code rc = open_target_folder(root, rel, &m_dir, &owned, &m_leaf, source_file, line); rc != 0) return rc;
    m_temp = ins_temp_name_for(m_leaf);
    m_fd = open_temp(m_dir, m_temp, 0644);
    if (m_fd < 0) {
        const int e = errno;
        ::close(m_dir);
        m_dir = -1;
        m_temp.clear();
        if (source_file) *source_file = pipeline_source;
        if (line) *line = __LINE__;
        return make_failure_code(rc_domain_errno, e);
    }
    MD5_init(&m_md5);
    m_buffer = ins_pool_take(spool_chunk);
    if (how == hashing::behind) {
        // Without a descriptor to read back with, or a thread, the bytes are hashed as written.
        m_read_fd = open_for_reading();
        if (m_read_fd >= 0) {
            UTL_semaphore_create(&m_more, 0);
            UTL_thread_create(&ins_spool_file::hash_behind, this, &m_hasher, nullptr);
        }
        if (!m_hasher) {
            stop_hashing();
            m_hashing = hashing::as_written;
        }
    }
    return 0;
}

// The hashing thread: reads back what the writing thread has written out, from the
// page cache, until the file is whole.
uint32_t ins_spool_file::hash_behind(void* self) {
    auto* s = static_cast<ins_spool_file*>(self);
    std::vector<char> piece = ins_pool_take(spool_chunk);
    piece.resize(spool_chunk);
    MD5_ctx md5;
    MD5_init(&md5);
    uint64_t done = 0;
    bool failed = false;
    for (;;) {
        // Whole is read first: a file found whole has all of its bytes counted as written.
        const bool whole = s->m_whole.load(std::memory_order_acquire);
        const uint64_t written = s->m_written.load(std::memory_order_acquire);
        while (!failed && done < written && !s->m_give_up.load()) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(piece.size(), written - done));
            const ssize_t n = ::pread(s->m_read_fd, piece.data(), want, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) failed = true;
            else {
                MD5_update_large(&md5, piece.data(), static_cast<uint32_t>(n));
                done += static_cast<uint64_t>(n);
            }
        }
        if (failed || s->m_give_up.load() || (whole && done >= written)) break;
        UTL_semaphore_wait(s->m_more, -1);
    }
    ins_pool_give(std::move(piece));
    if (!failed && !s->m_give_up.load()) {
        MD5_final(&md5);
        s->m_digest = MD5_digest_hex(md5);
    }
    return 0;
}

result_code ins_spool_file::flush(std::string* source_file, int* line) {
    size_t done = 0;
    while (done < m_buffer.size()) {
        const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (source_file) *source_file = pipeline_source;
            if (line) *line = __LINE__;
            return make_failure_code(rc_domain_errno, n < 0 ? errno : EIO);
        }
        done += static_cast<size_t>(n);
    }
    if (m_hasher && !m_buffer.empty()) {
        m_written.fetch_add(m_buffer.size(), std::memory_order_release);
        UTL_semaphore_signal(m_more);
    }
    m_buffer.clear();
    return 0;
}

result_code ins_spool_file::write(const char* bytes, size_t size, std::string* source_file, int* line) {
    if (m_fd < 0) {
        if (source_file) *source_file = pipeline_source;
        if (line) *line = __LINE__;
        return make_failure_code(rc_domain_errno, EBADF);
    }
    for (size_t i = 0; i < size && m_size + i < sizeof m_head; ++i) m_head[m_size + i] = bytes[i];
    m_size += size;
    while (size > 0) {
        const size_t n = std::min(size, spool_chunk - m_buffer.size());
        // The digest is taken while the bytes are still in the cache.
        if (m_hashing == hashing::as_written) MD5_update_large(&m_md5, bytes, static_cast<uint32_t>(n));
        m_buffer.insert(m_buffer.end(), bytes, bytes + n);
        bytes += n;
        size -= n;
        if (m_buffer.size() == spool_chunk)
            if (result_code rc = flush(source_file, line); rc != 0) return rc;
    }
    return 0;
}

result_code ins_spool_file::finish(std::string* source_file, int* line) {
    auto fail = [&](int e, int at) -> result_code {
        if (source_file) *source_file = pipeline_source;
        if (line) *line = at;
        return make_failure_code(rc_domain_errno, e);
    };
    if (m_fd < 0) return fail(EBADF, __LINE__);
    if (result_code rc = flush(source_file, line); rc != 0) return rc;
    ins_pool_give(std::move(m_buffer));
    m_buffer = std::vector<char>();
    const mode_t mode = is_program(m_head, static_cast<size_t>(std::min<uint64_t>(m_size, sizeof m_head))) ? 0755 : 0644;
    // An existing temporary file keeps its old mode through O_CREAT.
    if (::fchmod(m_fd, mode) != 0) return fail(errno, __LINE__);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) return fail(errno, __LINE__);
    m_finished = true;
    if (m_hasher) {
        m_whole.store(true, std::memory_order_release);
        UTL_semaphore_signal(m_more);
    } else if (m_hashing == hashing::as_written) {
        MD5_final(&m_md5);
        m_digest = MD5_digest_hex(m_md5);
    }
    return 0;
}

const std::string& ins_spool_file::digest() {
    if (!m_finished) return m_digest;
    if (m_hasher) {
        UTL_thread_join(m_hasher);  // it ends by itself once the file is whole
        m_hasher = nullptr;
        stop_hashing();
    } else if (m_hashing == hashing::when_asked && m_digest.empty()) {
        const int fd = open_for_reading();
        if (fd >= 0) {
            std::vector<char> piece = ins_pool_take(spool_chunk);
            piece.resize(spool_chunk);
            MD5_ctx md5;
            MD5_init(&md5);
            uint64_t done = 0;
            ssize_t n = 0;
            while (done < m_size && ((n = ::read(fd, piece.data(), piece.size())) > 0 || (n < 0 && errno == EINTR))) {
                if (n < 0) continue;
                MD5_update_large(&md5, piece.data(), static_cast<uint32_t>(n));
                done += static_cast<uint64_t>(n);
            }
            ::close(fd);
            ins_pool_give(std::move(piece));
            MD5_final(&md5);
            if (done == m_size) m_digest = MD5_digest_hex(md5);
        }
    }
    return m_digest;
}

int ins_spool_file::open_for_reading() const {
    if (m_dir < 0 || m_temp.empty()) return -1;
    return ::openat(m_dir, m_temp.c_str(), O_RDONLY | O_CLOEXEC);
}

namespace {

// The unzip library's file functions over an open file, read with pread.
struct fd_archive {
    int fd = -1;
    uint64_t size = 0;
    uint64_t pos = 0;
    bool failed = false;
};

voidpf ZCALLBACK fd_open(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK fd_read(voidpf, voidpf stream, void* buf, uLong size) {
    auto* a = static_cast<fd_archive*>(stream);
    uLong done = 0;
    while (done < size) {
        const ssize_t n = ::pread(a->fd, static_cast<char*>(buf) + done, size - done, static_cast<off_t>(a->pos));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) a->failed = true;
        if (n <= 0) break;
        done += static_cast<uLong>(n);
        a->pos += static_cast<uint64_t>(n);
    }
    return done;
}

uLong ZCALLBACK fd_write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK fd_tell(voidpf, voidpf stream) { return static_cast<fd_archive*>(stream)->pos; }

long ZCALLBACK fd_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* a = static_cast<fd_archive*>(stream);
    uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = a->pos;
    else if (origin == ZLIB_FILEFUNC_SEEK_END) base = a->size;
    else if (origin != ZLIB_FILEFUNC_SEEK_SET) return -1;
    if (offset > a->size || base > a->size - offset) return -1;
    a->pos = base + offset;
    return 0;
}

int ZCALLBACK fd_close(voidpf, voidpf) { return 0; }

int ZCALLBACK fd_error(voidpf, voidpf stream) { return static_cast<fd_archive*>(stream)->failed ? 1 : 0; }

void fill_fd_filefunc(zlib_filefunc64_def& f, fd_archive& a) {
    f.zopen64_file = fd_open;
    f.zread_file = fd_read;
    f.zwrite_file = fd_write;
    f.ztell64_file = fd_tell;
    f.zseek64_file = fd_seek;
    f.zclose_file = fd_close;
    f.zerror_file = fd_error;
    f.opaque = &a;
}

}  // namespace

result_code ins_spool_file::commit(std::string* source_file, int* line) {
    if (m_dir < 0 || m_fd >= 0 || !m_finished) {
        if (source_file) *source_file = pipeline_source;
        if (line) *line = __LINE__;
        return make_failure_code(rc_domain_errno, EBADF);
    }
    if (::renameat(m_dir, m_temp.c_str(), m_dir, m_leaf.c_str()) != 0) {
        const int e = errno;
        if (source_file) *source_file = pipeline_source;
        if (line) *line = __LINE__;
        return make_failure_code(rc_domain_errno, e);  // the destructor removes the temporary file
    }
    m_committed = true;
    ::close(m_dir);
    m_dir = -1;
    return 0;
}

// ---------------------------------------------------------------- rate tracker

download_rate_tracker::download_rate_tracker() {
    for (auto& s : m_samples) s[0] = s[1] = 0;
    m_sample_count = 1;  // one sample (0, 0)
}

void download_rate_tracker::add_sample(float a, float b) {
    UTL_scoped_lock g(&m_lock);
    if (m_sample_count == 0) {
        m_samples[0][0] = a;
        m_samples[0][1] = b;
        m_sample_count = 1;
        return;
    }
    const int newest = (m_sample_count + 19) % 20;
    const float a0 = m_samples[newest][0], b0 = m_samples[newest][1];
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

float download_rate_tracker::recent_rate() {
    UTL_scoped_lock g(&m_lock);
    if (m_sample_count < 2) return -1.0f;
    float sum = 0;
    int n = 0;
    for (int i = std::max(m_sample_count - 20, 0); i <= m_sample_count - 2; ++i) {
        const float* s0 = m_samples[i % 20];
        const float* s1 = m_samples[(i + 1) % 20];
        sum += (s1[1] - s0[1]) / (s1[0] - s0[0]);
        ++n;
    }
    return sum / static_cast<float>(n);
}

void download_rate_tracker::running_figures(float* count, float* mean, float* m2) {
    UTL_scoped_lock g(&m_lock);
    *count = m_rate_count;
    *mean = m_rate_mean;
    *m2 = m_rate_m2;
}

// ---------------------------------------------------------------- planning a record

namespace {

// How a request's bytes travel and what they take from the budget. A large plain
// file goes straight to its temporary name (*spool) and takes nothing; anything else
// takes its download and, for an archive, the files it unpacks into memory. An
// archive whose files would not fit beside it unpacks every file to its temporary
// name instead. A download stage hashes a plain file behind its writes and an archive,
// whose digest only a failure's log line needs, when asked.
uint64_t plan_record(const std::vector<int>& indices, uint64_t download_cap, ins_encoded_file* out,
                     std::unique_ptr<ins_spool_file>* spool, bool from_socket) {
    using hashing = ins_spool_file::hashing;
    const ins_memory_limits& limits = ins_get_memory_limits();
    if (indices.empty()) return download_cap;
    if (is_plain(indices)) {
        const double declared = std::max(current_version(indices.front()).download_kb, 0.0) * 1024.0;
        if (spool && declared > static_cast<double>(limits.stream_above)) {
            auto file = std::make_unique<ins_spool_file>();
            std::string where;
            int line = -1;
            // A folder the file cannot be written into is left to the writer to report.
            if (file->open(install_folder(), current_version(indices.front()).path, &where, &line,
                           from_socket ? hashing::behind : hashing::as_written) == 0) {
                *spool = std::move(file);
                return 0;
            }
        }
        return download_cap;
    }
    uint64_t in_memory = 0;
    for (int i : indices) {
        const double bytes = std::max(current_version(i).disk_kb, 0.0) * 1024.0;
        if (bytes <= static_cast<double>(limits.stream_above)) in_memory += static_cast<uint64_t>(bytes);
    }
    // An archive that would crowd the budget waits on disk, beside its first file,
    // under a name no file of the product has.
    uint64_t archive = download_cap;
    if (spool && download_cap > limits.bytes_in_flight / 4) {
        const std::string& first = current_version(indices.front()).path;
        auto file = std::make_unique<ins_spool_file>();
        std::string where;
        int line = -1;
        if (file->open(install_folder(), first + ".zip", &where, &line,
                       from_socket ? hashing::when_asked : hashing::as_written) == 0) {
            *spool = std::move(file);
            archive = 0;
        }
    }
    if (archive > limits.bytes_in_flight || in_memory > limits.bytes_in_flight - archive) {
        out->stream_entries = true;
        return archive;
    }
    return archive + in_memory;
}

}  // namespace

// ---------------------------------------------------------------- Net Read

ins_url_reader::ins_url_reader(fifo_queue<ins_req_file>* in, fifo_queue<ins_encoded_file>* out, const std::string& base_url,
                               fifo_queue<ins_decoded_file>* small_plain_out)
    : UTL_fifo_processor("Net Read", in, out), m_base_url(base_url), m_decoded(small_plain_out) {
    start_workers(1);
}

ins_url_reader::~ins_url_reader() {
    int32_t expected = 0;
    m_cancelled.compare_exchange_strong(expected, 1);
    ins_get_byte_budget().wake();
    shutdown_workers();
}

void ins_url_reader::on_worker_exit() {
    if (m_curl) curl_easy_cleanup(m_curl);
    m_curl = nullptr;
}

void ins_url_reader::cancel() {
    int32_t expected = 0;
    m_cancelled.compare_exchange_strong(expected, 1);
    ins_get_byte_budget().wake();  // a worker waiting for room gives up its request
    end_sitting_out();
}

float ins_url_reader::current_rate() {
    if (m_total_seconds.load() == 0.0f) return 0.0f;
    float r = m_rates.recent_rate();
    return r < 0 ? m_total_kbytes.load() / m_total_seconds.load() : r;
}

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
    if (now_usec() - s->m_last_data_usec > ins_get_pipeline_timing().stall_usec) {
        s->m_stalled = 1;
        return 1;
    }
    return s->m_cancelled.load() ? 1 : 0;
}

float ins_url_reader::process(ins_req_file** input, ins_encoded_file** output) {
    std::unique_ptr<ins_req_file> req(*input);
    *input = nullptr;
    auto* out = new ins_encoded_file;
    *output = out;
    if (req->error.code != 0) {
        out->error = req->error;
        out->file_indices = req->file_indices;
        return 0;
    }
    const std::string url = ins_url_encode_path(starts_with_http(req->source) ? req->source : m_base_url + req->source);
    if (m_cancelled.load()) {
        out->error.set(cancel_code, url, 1, pipeline_source, __LINE__);
        return 0;
    }
    const ins_pipeline_timing& timing = ins_get_pipeline_timing();
    m_write_cap = ins_download_byte_cap(req->file_indices);
    std::unique_ptr<ins_spool_file> spool;
    const uint64_t claim = plan_record(req->file_indices, m_write_cap, out, &spool, true);
    if (claim > 0 && !ins_get_byte_budget().acquire(claim, &m_cancelled)) {
        out->error.set(cancel_code, url, 1, pipeline_source, __LINE__);
        return 0;
    }
    out->hold = ins_byte_hold(&ins_get_byte_budget(), claim);
    uint64_t t = now_usec();

    out->data.clear();
    if (!m_curl) m_curl = curl_easy_init();
    CURLcode rc = CURLE_FAILED_INIT;
    long status = 0;
    if (m_curl) {
        curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(m_curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(m_curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &ins_url_reader::write_cb);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &ins_url_reader::progress_cb);
        curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, timing.connect_timeout_s);
        UTL_http_set_min_rate(m_curl, timing.stall_usec);
        curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_curl, CURLOPT_USERAGENT, UTL_http_user_agent().c_str());
        curl_easy_setopt(m_curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_write_cap));
        const std::string proxy = UTL_http_get_proxy();
        curl_easy_setopt(m_curl, CURLOPT_PROXY, proxy.empty() ? nullptr : proxy.c_str());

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
        if (rc == CURLE_OK) curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
    }

    const uint64_t now = now_usec();
    m_total_seconds.store(m_total_seconds.load() + static_cast<float>(static_cast<double>(now - t) / 1e6));
    t = now;
    m_total_kbytes.store(m_total_kbytes.load() + static_cast<float>(spool ? m_received : out->data.size()) / 1000.0f);
    m_rates.add_sample(m_total_seconds.load(), m_total_kbytes.load());

    if (spool && rc == CURLE_OK && status == 200) {
        if (result_code done = spool->finish(&m_spool_error_file, &m_spool_error_line); done != 0) {
            m_spool_error = done;
            rc = CURLE_WRITE_ERROR;
        }
    }
    if (rc == CURLE_WRITE_ERROR && m_spool_error != 0) {
        // The file could not be put down under its temporary name: a write failure,
        // as the writer would have met it.
        const std::string full = install_folder() + current_version(req->file_indices.front()).path;
        out->error.set(m_spool_error, full, 3, m_spool_error_file.c_str(), m_spool_error_line);
        log_error_block("DSK", "Error writing to disk", m_spool_error, "Writing file", full, m_spool_error_file,
                        m_spool_error_line);
        spool.reset();
    } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
        out->data.clear();
        out->error.set(cancel_code, url, 1, pipeline_source, __LINE__);
    } else if (rc == CURLE_PARTIAL_FILE) {
        out->data.clear();
        std::printf("  (will retry, tries = %d\n", 0);
        out->error.set(make_error_code(rc_domain_curl, CURLE_PARTIAL_FILE), url, 1, pipeline_source, __LINE__);
    } else if (rc != CURLE_OK) {
        out->data.clear();
        out->error.set(make_failure_code(rc_domain_curl, rc), url, 1, pipeline_source, __LINE__);
    } else if (status == 200) {
        out->source = url;
        out->spool = std::move(spool);
    } else {
        // A status of 0 (no HTTP answer) is a failure too.
        out->error.set(make_failure_code(rc_domain_http, static_cast<int32_t>(status)), url, 1, pipeline_source, __LINE__);
        out->data.clear();
    }
    out->file_indices = std::move(req->file_indices);
    req.reset();

    if (m_decoded && out->error.code == 0 && !out->spool && out->data.size() <= ins_small_plain_bytes &&
        is_plain(out->file_indices)) {
        std::unique_ptr<ins_encoded_file> enc(out);
        *output = nullptr;
        ins_decoded_file* dec = ins_decode_without_unpacking(*enc);
        enc.reset();
        const uint64_t pushed = now_usec();
        m_decoded->push(dec, -1);
        note_output_wait(now_usec() - pushed);
        return 0;
    }
    if (out->error.code != 0 && out->error.code != cancel_code && UTL_http_is_network_error(out->error.code)) {
        const double scale = timing.time_scale;
        const double elapsed = ins_elapsed_time();
        if (m_error_count.load() > 0 && elapsed - m_sit_out_end > 300.0 * scale) {
            log_printf(log_info, "INS", "Server %s had its last error %f seconds ago; resetting error counter.\n",
                       m_base_url.c_str(), elapsed - m_sit_out_end);
            m_error_count.store(0);
        }
        const double d = (std::min(m_error_count.load(), 5) * 60 + 10) * scale;
        const int count = m_error_count.fetch_add(1) + 1;
        m_sit_out_end = elapsed + d;
        log_printf(log_error, "INS", "Server %s hit error %s and will time out for %f seconds.  Error count is now %d.\n",
                   m_base_url.c_str(), result_code_text(out->error.code).c_str(), d, count);
        return static_cast<float>(d);
    }
    return 0;
}

// ---------------------------------------------------------------- DVD Read

ins_dvd_reader::ins_dvd_reader(fifo_queue<ins_req_file>* in, fifo_queue<ins_encoded_file>* out)
    : UTL_fifo_processor("DVD Read", in, out) {
    start_workers(1);
}

ins_dvd_reader::~ins_dvd_reader() {
    int32_t expected = 0;
    m_cancelled.compare_exchange_strong(expected, 1);
    ins_get_byte_budget().wake();
    shutdown_workers();
}

void ins_dvd_reader::cancel() {
    int32_t expected = 0;
    m_cancelled.compare_exchange_strong(expected, 1);
    ins_get_byte_budget().wake();
}

float ins_dvd_reader::process(ins_req_file** input, ins_encoded_file** output) {
    std::unique_ptr<ins_req_file> req(*input);
    *input = nullptr;
    auto* out = new ins_encoded_file;
    *output = out;
    if (m_cancelled.load()) {
        out->error.set(cancel_code, req->source, 0, pipeline_source, __LINE__);
        return 0;
    }
    std::unique_ptr<ins_spool_file> spool;
    const uint64_t claim = plan_record(req->file_indices, ins_download_byte_cap(req->file_indices), out, &spool, false);
    if (claim > 0 && !ins_get_byte_budget().acquire(claim, &m_cancelled)) {
        out->error.set(cancel_code, req->source, 0, pipeline_source, __LINE__);
        return 0;
    }
    out->hold = ins_byte_hold(&ins_get_byte_budget(), claim);
    std::string file;
    int line = -1;
    result_code rc = 0;
    const int fd = spool ? ::open(req->source.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd >= 0) {
        // A large file is copied in pieces to its temporary name.
        std::vector<char> piece = ins_pool_take(spool_chunk);
        piece.resize(spool_chunk);
        result_code write_rc = 0;
        for (;;) {
            const ssize_t n = ::read(fd, piece.data(), piece.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                rc = make_failure_code(rc_domain_errno, errno);
                file = pipeline_source;
                line = __LINE__;
                break;
            }
            if (n == 0) break;
            if ((write_rc = spool->write(piece.data(), static_cast<size_t>(n), &file, &line)) != 0) break;
        }
        ::close(fd);
        ins_pool_give(std::move(piece));
        if (rc == 0 && write_rc == 0) write_rc = spool->finish(&file, &line);
        if (write_rc != 0) {
            const std::string full = install_folder() + current_version(req->file_indices.front()).path;
            out->error.set(write_rc, full, 3, file.c_str(), line);
            log_error_block("DSK", "Error writing to disk", write_rc, "Writing file", full, file, line);
            out->file_indices = std::move(req->file_indices);
            return 0;
        }
    } else {
        spool.reset();
        rc = FILE_read_file(req->source, out->data, &file, &line);
    }
    if (rc != 0) {
        out->error.set(rc, req->source, 0, file.c_str(), line);
        out->data.clear();
        log_error_block("DVD", "Error reading DVD", rc, "Reading file", req->source, file, line);
    } else {
        out->source = req->source;
        out->spool = std::move(spool);
    }
    out->file_indices = std::move(req->file_indices);
    return 0;
}

// ---------------------------------------------------------------- Decompress

int ins_decompressor_workers() { return std::clamp(UTL_cpu_count(), 1, 8); }

ins_decompressor::ins_decompressor(fifo_queue<ins_encoded_file>* in, fifo_queue<ins_decoded_file>* out)
    : UTL_fifo_processor("Decompress", in, out) {
    start_workers(ins_decompressor_workers());
}

ins_decompressor::~ins_decompressor() { shutdown_workers(); }

namespace {

// The unpacked record made from a download: its batch error, its files and the bytes
// it holds taken over; no entries yet.
ins_decoded_file* new_decoded_for(ins_encoded_file& enc) {
    auto* dec = new ins_decoded_file;
    dec->error = enc.error;
    dec->file_indices = enc.file_indices;
    dec->hold = std::move(enc.hold);
    return dec;
}

// Puts an entry's bytes down under its file's temporary name, hashed as they go, so
// that the writer only renames it into place: large files are written by the
// unpacking workers, several at once, not one by one by the writer. A folder the file
// cannot be opened in leaves the bytes in memory for the writer, which reports it;
// a failed write is the entry's error. True when the bytes left memory.
bool write_ahead(decoded_file_entry& e) {
    const std::string& rel = current_version(e.file_index).path;
    auto file = std::make_unique<ins_spool_file>();
    std::string where;
    int at = -1;
    if (file->open(install_folder(), rel, &where, &at) != 0) return false;
    result_code rc = file->write(e.data.data(), e.data.size(), &where, &at);
    if (rc == 0) rc = file->finish(&where, &at);
    ins_pool_give(std::move(e.data));
    e.data = std::vector<char>();
    if (rc != 0) {
        const std::string full = install_folder() + rel;
        e.error.set(rc, full, 3, where.c_str(), at);
        log_error_block("DSK", "Error writing to disk", rc, "Writing file", full, where, at);
        return true;
    }
    e.spool = std::move(file);
    return true;
}

// Empties the data of every entry that does not match the checksum the directory
// wants for its file, and marks it damaged.
void verify_decoded(ins_decoded_file* dec) {
    if (dec->error.code != 0) return;
    for (auto& e : dec->files) {
        if (e.error.code != 0) continue;
        const ins_file_version& v = current_version(e.file_index);
        const std::string digest = e.spool ? e.spool->digest() : digest_hex(e.data.data(), e.data.size());
        if (digest != v.sig_want) {
            e.data.clear();
            e.spool.reset();  // the temporary file goes: nothing reaches the final name
            e.error.set(make_error_code(rc_domain_own, 20016), v.path + "-" + digest, 2, pipeline_source, __LINE__);
        }
    }
}

}  // namespace

ins_decoded_file* ins_decode_without_unpacking(ins_encoded_file& enc) {
    if (enc.error.code != 0) {
        ins_decoded_file* dec = new_decoded_for(enc);
        for (int i : dec->file_indices) {
            decoded_file_entry e;
            e.file_index = i;
            dec->files.push_back(std::move(e));
        }
        return dec;
    }
    if (!is_plain(enc.file_indices) || enc.file_indices.empty()) return nullptr;
    ins_decoded_file* dec = new_decoded_for(enc);
    decoded_file_entry e;
    e.file_index = dec->file_indices.front();
    e.data = std::move(enc.data);
    e.spool = std::move(enc.spool);
    local_time_now(e.date);
    if (!e.spool && e.data.size() > ins_get_memory_limits().write_ahead_above && write_ahead(e)) dec->hold.reduce_to(0);
    dec->files.push_back(std::move(e));
    verify_decoded(dec);
    return dec;
}

float ins_decompressor::process(ins_encoded_file** input, ins_decoded_file** output) {
    std::unique_ptr<ins_encoded_file> enc(*input);
    *input = nullptr;
    if (ins_decoded_file* done = ins_decode_without_unpacking(*enc)) {
        *output = done;
        return 0;
    }
    ins_decoded_file* dec = new_decoded_for(*enc);
    *output = dec;
    {
        auto batch_fail = [&](result_code code, int line) {
            dec->error.set(code, enc->source, 2, pipeline_source, line);
            const uint64_t size = enc->spool ? enc->spool->size() : enc->data.size();
            log_printf(log_error, "INS", "%s: Original DL blob size: %zd", enc->source.c_str(), static_cast<ssize_t>(size));
            if (size > 0)
                log_printf(log_error, "INS", "Raw file checksum: %s\n",
                           (enc->spool ? enc->spool->digest() : digest_hex(enc->data.data(), enc->data.size())).c_str());
        };
        std::map<std::string, int> names;
        double installed_kb = 0;
        for (int i : dec->file_indices) {
            names[FILE_get_file_name_part(current_version(i).path)] = i;
            installed_kb += std::max(current_version(i).disk_kb, 0.0);
        }
        // What the archive may unpack to: what its requested files install to, with the
        // download's slack. A few bytes of deflate can claim gigabytes.
        const uint64_t expansion_cap = byte_cap_for_kb(installed_kb);
        uint64_t expanded = 0;
        const ins_memory_limits& limits = ins_get_memory_limits();
        const std::string root = install_folder();
        std::vector<char> piece;  // one reading buffer for every file that goes to disk
        uint64_t in_memory = 0;

        FILE_memory_archive memory;
        fd_archive on_disk;
        zlib_filefunc64_def disk_funcs{};
        unzFile zf = nullptr;
        if (enc->spool) {
            on_disk.fd = enc->spool->open_for_reading();
            on_disk.size = enc->spool->size();
            fill_fd_filefunc(disk_funcs, on_disk);
            if (on_disk.fd >= 0 && on_disk.size > 0) zf = unzOpen2_64("", &disk_funcs);
        } else {
            FILE_fill_memory_filefunc(memory, enc->data.data(), enc->data.size());
            if (!enc->data.empty()) zf = unzOpen2("", &memory.funcs);
        }
        if (!zf) {
            batch_fail(FILE_zip_cannot_open, __LINE__);
        } else {
            std::vector<char> name_bytes;
            int err = unzGoToFirstFile(zf);
            while (err == UNZ_OK) {
                unz_file_info64 info;
                // The name's length first, so that a name of any length is read whole.
                err = unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0);
                if (err == UNZ_OK) {
                    name_bytes.assign(info.size_filename + 1, '\0');
                    err = unzGetCurrentFileInfo64(zf, &info, name_bytes.data(), static_cast<uLong>(name_bytes.size()),
                                                  nullptr, 0, nullptr, 0);
                }
                if (err != UNZ_OK) {
                    batch_fail(make_failure_code(rc_domain_unzip, err), __LINE__);
                    break;
                }
                const std::string name(name_bytes.data(), info.size_filename);
                auto found = names.find(name);
                if (found != names.end()) {
                    decoded_file_entry e;
                    e.file_index = found->second;
                    e.date[0] = static_cast<int>(info.tmu_date.tm_sec);
                    e.date[1] = static_cast<int>(info.tmu_date.tm_min);
                    e.date[2] = static_cast<int>(info.tmu_date.tm_hour);
                    e.date[3] = static_cast<int>(info.tmu_date.tm_mday);
                    e.date[4] = static_cast<int>(info.tmu_date.tm_mon);
                    e.date[5] = static_cast<int>(info.tmu_date.tm_year);
                    e.mode = static_cast<int>(info.external_fa >> 16);
                    const ins_file_version& v = current_version(found->second);
                    const double installed = std::max(v.disk_kb, 0.0) * 1024.0;
                    if (static_cast<double>(info.uncompressed_size) > installed) {
                        // Larger than the file it claims to be: never unpacked.
                        e.error.set(make_error_code(rc_domain_unzip, UNZ_BADZIPFILE), v.path, 2, pipeline_source, __LINE__);
                        log_printf(log_error, "INS", "%s: entry %s declares %llu bytes, more than the %.0f installed",
                                   enc->source.c_str(), name.c_str(), static_cast<unsigned long long>(info.uncompressed_size),
                                   installed);
                        dec->files.push_back(std::move(e));
                        err = unzGoToNextFile(zf);
                        continue;
                    }
                    if (info.uncompressed_size > expansion_cap - std::min(expanded, expansion_cap)) {
                        log_printf(log_error, "INS",
                                   "%s: unpacking %s would take the archive past %llu bytes, more than its files install to",
                                   enc->source.c_str(), name.c_str(), static_cast<unsigned long long>(expansion_cap));
                        batch_fail(FILE_zip_bad_archive, __LINE__);
                        break;
                    }
                    expanded += info.uncompressed_size;
                    const size_t declared = static_cast<size_t>(info.uncompressed_size);
                    // A large file goes to its temporary name; should that fail, it comes
                    // into memory and the writer reports the folder.
                    if (enc->stream_entries || info.uncompressed_size > limits.stream_above ||
                        info.uncompressed_size > limits.write_ahead_above) {
                        auto file = std::make_unique<ins_spool_file>();
                        std::string where;
                        int at = -1;
                        if (file->open(root, v.path, &where, &at) == 0) e.spool = std::move(file);
                    }
                    if ((err = unzOpenCurrentFile(zf)) != UNZ_OK) {
                        batch_fail(make_failure_code(rc_domain_unzip, err), __LINE__);
                        e.spool.reset();
                    } else if (e.spool) {
                        if (piece.empty()) {
                            piece = ins_pool_take(spool_chunk);
                            piece.resize(spool_chunk);
                        }
                        size_t got = 0;
                        int n = 1;
                        std::string where;
                        int at = -1;
                        result_code write_rc = 0;
                        while (got < declared) {
                            const size_t want = std::min(declared - got, piece.size());
                            n = unzReadCurrentFile(zf, piece.data(), static_cast<unsigned>(want));
                            if (n <= 0) break;
                            got += static_cast<size_t>(n);
                            if ((write_rc = e.spool->write(piece.data(), static_cast<size_t>(n), &where, &at)) != 0) break;
                        }
                        const bool whole = write_rc == 0 && got >= declared;
                        if (write_rc == 0 && !whole)
                            batch_fail(n < 0 ? make_failure_code(rc_domain_unzip, n) : FILE_zip_short_read, __LINE__);
                        const int close_err = unzCloseCurrentFile(zf);  // checks the CRC
                        if (whole && close_err != UNZ_OK) batch_fail(make_failure_code(rc_domain_unzip, close_err), __LINE__);
                        if (whole && close_err == UNZ_OK) write_rc = e.spool->finish(&where, &at);
                        if (write_rc != 0) {
                            const std::string full = root + v.path;
                            e.error.set(write_rc, full, 3, where.c_str(), at);
                            log_error_block("DSK", "Error writing to disk", write_rc, "Writing file", full, where, at);
                        }
                        if (write_rc != 0 || !whole || close_err != UNZ_OK) e.spool.reset();
                    } else {
                        // The declared size is trusted for memory only once a first bounded
                        // piece of the entry has really come out of it.
                        constexpr size_t first_piece = size_t{1} << 20;
                        bool read_ok = true;
                        size_t got = 0;
                        int n = 1;
                        try {
                            while (got < declared) {
                                if (got == first_piece && e.data.capacity() < declared) e.data = pooled_copy(e.data, declared);
                                if (got == 0 && declared <= first_piece) e.data = ins_pool_take(declared);
                                const size_t want = std::min(declared - got, got < first_piece ? first_piece - got : first_piece);
                                e.data.resize(got + want);
                                n = unzReadCurrentFile(zf, e.data.data() + got, static_cast<unsigned>(want));
                                if (n <= 0) break;
                                got += static_cast<size_t>(n);
                                e.data.resize(got);
                            }
                        } catch (const std::bad_alloc&) {
                            read_ok = false;
                            e.data.clear();
                            batch_fail(make_error_code(rc_domain_errno, ENOMEM), __LINE__);
                        }
                        if (read_ok && got < declared) {
                            read_ok = false;
                            batch_fail(n < 0 ? make_failure_code(rc_domain_unzip, n) : FILE_zip_short_read, __LINE__);
                            e.data.clear();
                        }
                        int close_err = unzCloseCurrentFile(zf);  // checks the CRC
                        if (read_ok && close_err != UNZ_OK) {
                            batch_fail(make_failure_code(rc_domain_unzip, close_err), __LINE__);
                            e.data.clear();
                        }
                        in_memory += e.data.size();
                    }
                    dec->files.push_back(std::move(e));
                }
                err = unzGoToNextFile(zf);
            }
            unzClose(zf);
        }
        if (on_disk.fd >= 0) ::close(on_disk.fd);
        enc->spool.reset();  // the archive's temporary file goes
        if (!piece.empty()) ins_pool_give(std::move(piece));
        // A failed batch keeps no bytes and no temporary files: the writer writes none of it.
        if (dec->error.code != 0) {
            for (auto& e : dec->files) {
                std::vector<char>().swap(e.data);
                e.spool.reset();
            }
            in_memory = 0;
        }
        // Unpacked: the archive's bytes are no longer needed, and the record holds only
        // what it keeps in memory.
        ins_pool_give(std::move(enc->data));
        enc->data = std::vector<char>();
        dec->hold.reduce_to(in_memory);
        // A requested file that the archive does not hold is damaged, never a success.
        if (dec->error.code == 0) {
            for (int i : dec->file_indices) {
                bool have = false;
                for (const auto& e : dec->files) have = have || e.file_index == i;
                if (have) continue;
                decoded_file_entry e;
                e.file_index = i;
                e.error.set(make_error_code(rc_domain_unzip, UNZ_END_OF_LIST_OF_FILE), current_version(i).path, 2,
                            pipeline_source, __LINE__);
                log_printf(log_error, "INS", "%s does not hold %s", enc->source.c_str(), current_version(i).path.c_str());
                dec->files.push_back(std::move(e));
            }
        }
    }

    // Verify every file that came out whole.
    verify_decoded(dec);
    return 0;
}

// ---------------------------------------------------------------- HDD Writer

ins_hd_writer::ins_hd_writer(fifo_queue<ins_decoded_file>* in, fifo_queue<ins_file_result>* out)
    : UTL_fifo_processor("HDD Writer", in, out) {
    start_workers(1);
}

ins_hd_writer::~ins_hd_writer() { shutdown_workers(); }

float ins_hd_writer::process(ins_decoded_file** input, ins_file_result** output) {
    std::unique_ptr<ins_decoded_file> dec(*input);
    *input = nullptr;
    auto* res = new ins_file_result;
    *output = res;
    res->error = dec->error;
    res->file_indices = dec->file_indices;
    if (dec->error.code != 0) return 0;
    res->results.reserve(dec->files.size());
    const std::string root = install_folder();
    for (auto& e : dec->files) {
        file_result_entry r;
        r.file_index = e.file_index;
        r.error = e.error;
        if (r.error.code == 0) {
            ins_file_version& v = ins_get_directory().files[static_cast<size_t>(e.file_index)].current();
            std::string file;
            int line = -1;
            // A file under its temporary name already only needs its rename.
            result_code rc = e.spool ? e.spool->commit(&file, &line)
                                     : ins_write_file_replacing(root, v.path, e.data, &file, &line, &m_folders);
            if (rc != 0) {
                const std::string full = root + v.path;
                r.error.set(rc, full, 3, file.c_str(), line);
                log_error_block("DSK", "Error writing to disk", rc, "Writing file", full, file, line);
            } else {
                v.sig_have = v.sig_want;
                v.matches = 1;
            }
        }
        // Let go of the bytes as soon as they are on disk; the buffer serves a later record.
        ins_pool_give(std::move(e.data));
        e.data = std::vector<char>();
        e.spool.reset();
        res->results.push_back(std::move(r));
    }
    return 0;
}
