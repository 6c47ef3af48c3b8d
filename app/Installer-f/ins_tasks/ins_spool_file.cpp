// The spool file: a file written under its temporary name beside its final place,
// hashed as it goes, and renamed into place only on commit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/files/FILE_utils.h"
#include "ins_tasks/ins_pipeline.h"
#include "ins_tasks/ins_pipeline_internal.h"

namespace {
// Each failure this file reports names this path as its source file, together with the __LINE__
// where it was detected.
const char* const pipeline_source = "app/Installer-f/ins_tasks/ins_spool_file.cpp";
}  // namespace

using namespace ins_pipeline_detail;

// Destruction discards the file. An uncommitted temporary file is unlinked, and the hashing
// thread, the descriptors and the buffer are released.
ins_spool_file::~ins_spool_file() { discard(); }

// The thread stops before its semaphore and descriptor close. Setting m_give_up and signalling
// wakes a hasher blocked in UTL_semaphore_wait, which then breaks out. Only after the join do
// m_more and m_read_fd close. Each handle is reset, so repeated calls do nothing more.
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

// The temporary name is unlinked only while it was not committed. After commit, m_dir is already
// -1, so the renamed file is never touched. The claim is released after the unlink, so no other
// writer reuses the name while the file still stands.
void ins_spool_file::discard() {
    stop_hashing();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (m_dir >= 0) {
        if (!m_committed && !m_temp.empty()) ::unlinkat(m_dir, m_temp.c_str(), 0);
        ::close(m_dir);
    }
    m_dir = -1;
    release_temp_name(&m_claim);
    // Only a buffer that holds storage goes back to the pool, and the moved-from vector is then
    // reset to empty.
    if (m_buffer.capacity() > 0) ins_pool_give(std::move(m_buffer));
    m_buffer = std::vector<char>();
}

result_code ins_spool_file::open(const std::string& root, const std::string& rel, std::string* source_file, int* line,
                                 hashing how) {
    // Whatever file this object held before is discarded first, so one object can be opened again
    // for another file. The resets below start every counter and flag afresh.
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
    // m_head keeps the file's first bytes so that finish can test for a program without reading
    // the file back.
    std::memset(m_head, 0, sizeof m_head);
    bool owned = true;
    if (result_code rc = open_target_folder(root, rel, &m_dir, &owned, &m_leaf, source_file, line); rc != 0) return rc;
    // The claim keeps the temporary name from other writers of this process until commit or
    // discard releases it.
    m_temp = claim_temp_name(m_dir, m_leaf, &m_claim);
    m_fd = open_temp(m_dir, m_temp, 0644);
    if (m_fd < 0) {
        // errno is taken before close, which may change it. The folder and claim are then given
        // back, so a failed open holds nothing.
        const int e = errno;
        ::close(m_dir);
        m_dir = -1;
        m_temp.clear();
        release_temp_name(&m_claim);
        if (source_file) *source_file = pipeline_source;
        if (line) *line = __LINE__;
        return make_failure_code(rc_domain_errno, e);
    }
    MD5_init(&m_md5);
    // Bytes collect here up to spool_chunk (1 MiB) before each write to disk.
    m_buffer = ins_pool_take(spool_chunk);
    // With hashing behind, a second thread reads the file back through its own descriptor while
    // writing goes on. The semaphore starts at 0, so the thread waits until the first flush
    // signals.
    if (how == hashing::behind) {
        // Without a descriptor to read back with, or a thread, the bytes are hashed as written.
        m_read_fd = open_for_reading();
        if (m_read_fd >= 0) {
            UTL_semaphore_create(&m_more, 0);
            UTL_thread_create(&ins_spool_file::hash_behind, this, &m_hasher, nullptr);
        }
        // If the descriptor or the thread could not be made, stop_hashing closes what was opened,
        // and the file falls back to hashing as written. m_md5 is already initialised above.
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
    // done counts bytes hashed. pread at offset done reads independently of the writer's file
    // position.
    uint64_t done = 0;
    bool failed = false;
    for (;;) {
        // Whole is read first: a file found whole has all of its bytes counted as written.
        const bool whole = s->m_whole.load(std::memory_order_acquire);
        const uint64_t written = s->m_written.load(std::memory_order_acquire);
        while (!failed && done < written && !s->m_give_up.load()) {
            // For example, with written at 3 MiB and done at 1 MiB, want is 1 MiB, and two reads
            // catch up.
            const size_t want = static_cast<size_t>(std::min<uint64_t>(piece.size(), written - done));
            const ssize_t n = ::pread(s->m_read_fd, piece.data(), want, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            // A zero or negative read means bytes counted as written could not be read back.
            // Hashing then fails, and no digest is set.
            if (n <= 0) failed = true;
            else {
                MD5_update_large(&md5, piece.data(), static_cast<uint32_t>(n));
                done += static_cast<uint64_t>(n);
            }
        }
        // A pass ends on failure, on give-up, or when the file is whole and fully hashed;
        // otherwise it waits for the next flush or finish. Because whole was loaded before
        // written, a whole file's written already includes the last flush.
        if (failed || s->m_give_up.load() || (whole && done >= written)) break;
        UTL_semaphore_wait(s->m_more, -1);
    }
    ins_pool_give(std::move(piece));
    // A failed or abandoned pass leaves m_digest empty, and digest() returns it as such.
    if (!failed && !s->m_give_up.load()) {
        MD5_final(&md5);
        s->m_digest = MD5_digest_hex(md5);
    }
    return 0;
}

result_code ins_spool_file::flush(std::string* source_file, int* line) {
    // m_written grows only after the bytes reach the file, so the hasher never reads past them.
    // The release store pairs with the hasher's acquire load.
    if (const int e = FILE_write_all(m_fd, m_buffer.data(), m_buffer.size()); e != 0) {
        if (source_file) *source_file = pipeline_source;
        if (line) *line = __LINE__;
        return make_failure_code(rc_domain_errno, e);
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
    // m_head gets only the bytes that fall within its size, counted from the file's start by
    // m_size. A call that begins past the head copies nothing.
    for (size_t i = 0; i < size && m_size + i < sizeof m_head; ++i) m_head[m_size + i] = bytes[i];
    m_size += size;
    while (size > 0) {
        // n fills the buffer exactly to spool_chunk. For example, with the buffer at 1,000,000 and
        // 100,000 bytes given: n = 48,576, the full buffer flushes, and the other 51,424 bytes
        // start the next buffer.
        const size_t n = std::min(size, spool_chunk - m_buffer.size());
        // The digest is taken while the bytes are still in the cache.
        if (m_hashing == hashing::as_written) MD5_update_large(&m_md5, bytes, static_cast<uint32_t>(n));
        m_buffer.insert(m_buffer.end(), bytes, bytes + n);
        bytes += n;
        size -= n;
        // Disk writes happen only in whole chunks here; the remainder waits for finish.
        if (m_buffer.size() == spool_chunk)
            if (result_code rc = flush(source_file, line); rc != 0) return rc;
    }
    return 0;
}

// finish flushes the tail, sets the mode from the head, closes the file and marks it finished. The
// digest is then completed here, left to the hasher, or left to digest().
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
    // Only up to sizeof m_head bytes were kept, so a shorter file passes its own size.
    const mode_t mode = is_program(m_head, static_cast<size_t>(std::min<uint64_t>(m_size, sizeof m_head))) ? 0755 : 0644;
    // An existing temporary file keeps its old mode through O_CREAT.
    if (::fchmod(m_fd, mode) != 0) return fail(errno, __LINE__);
    const int fd = m_fd;
    // m_fd is cleared before close, so that discard never closes a descriptor whose close already
    // failed.
    m_fd = -1;
    if (::close(fd) != 0) return fail(errno, __LINE__);
    m_finished = true;
    if (m_hasher) {
        // whole is stored after the final flush's count, and the signal wakes the hasher to read
        // the rest and end.
        m_whole.store(true, std::memory_order_release);
        UTL_semaphore_signal(m_more);
    } else if (m_hashing == hashing::as_written) {
        MD5_final(&m_md5);
        m_digest = MD5_digest_hex(m_md5);
    }
    return 0;
}

const std::string& ins_spool_file::digest() {
    // Before finish, this returns m_digest as it stands, which open left empty.
    if (!m_finished) return m_digest;
    if (m_hasher) {
        // After the join, stop_hashing only closes the semaphore and the read descriptor, since
        // m_hasher is already null.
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
            // The loop stops at m_size bytes, at end of file or at an error, and retries reads
            // interrupted by EINTR.
            while (done < m_size && ((n = ::read(fd, piece.data(), piece.size())) > 0 || (n < 0 && errno == EINTR))) {
                if (n < 0) continue;
                MD5_update_large(&md5, piece.data(), static_cast<uint32_t>(n));
                done += static_cast<uint64_t>(n);
            }
            ::close(fd);
            ins_pool_give(std::move(piece));
            MD5_final(&md5);
            // A short read leaves the digest empty, so a later call reads the file again.
            if (done == m_size) m_digest = MD5_digest_hex(md5);
        }
    }
    return m_digest;
}

int ins_spool_file::open_for_reading() const {
    // Gives -1 when no folder is open or no temporary name is held.
    if (m_dir < 0 || m_temp.empty()) return -1;
    return ::openat(m_dir, m_temp.c_str(), O_RDONLY | O_CLOEXEC);
}

result_code ins_spool_file::commit(std::string* source_file, int* line) {
    // A commit needs a finished, closed file whose folder is still open.
    if (m_dir < 0 || m_fd >= 0 || !m_finished) {
        if (source_file) *source_file = pipeline_source;
        if (line) *line = __LINE__;
        return make_failure_code(rc_domain_errno, EBADF);
    }
    // The rename stays within one folder, so the finished file replaces m_leaf in a single step.
    if (::renameat(m_dir, m_temp.c_str(), m_dir, m_leaf.c_str()) != 0) {
        const int e = errno;
        if (source_file) *source_file = pipeline_source;
        if (line) *line = __LINE__;
        return make_failure_code(rc_domain_errno, e);  // the destructor removes the temporary file
    }
    // Once committed, discard no longer unlinks anything, and the folder and the claim are given
    // up here.
    m_committed = true;
    ::close(m_dir);
    m_dir = -1;
    release_temp_name(&m_claim);
    return 0;
}
