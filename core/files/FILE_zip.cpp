#include "core/files/FILE_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "core/files/FILE_path_parts.h"
#include "core/files/FILE_utils.h"
#include "core/utils/log.h"

namespace {

// Where one extraction noted its failure, for its own report lines.
struct failure_note {
    const char* file = "";
    int line = 0;
};
#define NOTE_FAILURE(note) ((note).file = __FILE__, (note).line = __LINE__)

result_code errno_code(int e) { return make_error_code(rc_domain_errno, e ? e : EIO); }

void log_raw(const std::string& text) {
    log_stream() << text;
    log_stream().flush();
}

// ---- File functions for archives on disk ----
//
// The library seeks before nearly every read and reads headers a few bytes at a
// time, so the archive is read with pread through two cached windows (one tends to
// hold the central directory, the other the entry being read); a seek only moves
// the position. Reads of a window or more go straight to the caller's buffer.

constexpr size_t disk_window = 128 * 1024;

}  // namespace

struct FILE_zip_disk_archive {
    int fd = -1;
    bool adopted = false;  // the caller's descriptor: never closed here
    uint64_t size = 0;
    uint64_t position = 0;
    int error = 0;
    struct window {
        uint64_t start = UINT64_MAX;
        size_t length = 0;
        uint64_t used = 0;
        char* data = nullptr;
    } windows[2];
    uint64_t clock = 0;
    std::unique_ptr<char[]> memory;
    ~FILE_zip_disk_archive() {
        if (fd >= 0 && !adopted) ::close(fd);
    }
};

namespace {

using disk_archive = FILE_zip_disk_archive;

ssize_t pread_all(int fd, char* dest, size_t size, uint64_t offset) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, dest + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done ? static_cast<ssize_t>(done) : -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

voidpf ZCALLBACK disk_open(voidpf opaque, const void* filename, int mode) {
    auto* a = static_cast<disk_archive*>(opaque);
    // The library only ever reads an archive it extracts.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    if (!a->adopted) {
        if (!filename) return nullptr;
        // Non-blocking, so that a FIFO at the path is refused instead of waited on.
        int fd = ::open(static_cast<const char*>(filename), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return nullptr;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return nullptr;
        }
        a->fd = fd;
        a->size = static_cast<uint64_t>(st.st_size);
    }
    a->memory.reset(new (std::nothrow) char[2 * disk_window]);
    if (!a->memory) {
        if (!a->adopted) ::close(a->fd);
        a->fd = -1;
        return nullptr;
    }
    a->position = 0;
    a->error = 0;
    for (int i = 0; i < 2; ++i) a->windows[i] = {UINT64_MAX, 0, 0, a->memory.get() + i * disk_window};
    return a;
}

uLong ZCALLBACK disk_read(voidpf, voidpf stream, void* dest, uLong size) {
    auto* a = static_cast<disk_archive*>(stream);
    char* out = static_cast<char*>(dest);
    size_t done = 0;
    while (done < size) {
        const uint64_t pos = a->position;
        disk_archive::window* w = nullptr;
        for (auto& c : a->windows)
            if (pos >= c.start && pos < c.start + c.length) w = &c;
        if (!w) {
            if (size - done >= disk_window) {
                ssize_t n = pread_all(a->fd, out + done, size - done, pos);
                if (n < 0) a->error = errno;
                if (n <= 0) break;
                a->position += static_cast<uint64_t>(n);
                done += static_cast<size_t>(n);
                continue;
            }
            w = a->windows[0].used <= a->windows[1].used ? &a->windows[0] : &a->windows[1];
            const uint64_t start = pos - pos % disk_window;
            ssize_t n = pread_all(a->fd, w->data, disk_window, start);
            if (n < 0) a->error = errno;
            w->start = n > 0 ? start : UINT64_MAX;
            w->length = n > 0 ? static_cast<size_t>(n) : 0;
            if (pos >= start + w->length) break;  // at or past the end
        }
        w->used = ++a->clock;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size - done, w->start + w->length - pos));
        std::memcpy(out + done, w->data + (pos - w->start), n);
        a->position += n;
        done += n;
    }
    return done;
}

uLong ZCALLBACK disk_write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK disk_tell(voidpf, voidpf stream) { return static_cast<disk_archive*>(stream)->position; }

long ZCALLBACK disk_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* a = static_cast<disk_archive*>(stream);
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: a->position = offset; break;
        case ZLIB_FILEFUNC_SEEK_CUR: a->position += offset; break;
        case ZLIB_FILEFUNC_SEEK_END: a->position = a->size + offset; break;
        default: return -1;
    }
    return 0;
}

int ZCALLBACK disk_close(voidpf, voidpf stream) {
    auto* a = static_cast<disk_archive*>(stream);
    if (a->fd >= 0 && !a->adopted) ::close(a->fd);
    a->fd = -1;
    a->memory.reset();
    return 0;
}

int ZCALLBACK disk_error(voidpf, voidpf stream) { return static_cast<disk_archive*>(stream)->error; }

// ---- File functions for archives in memory. ----

voidpf ZCALLBACK mem_open(voidpf opaque, const char*, int) { return opaque; }

uLong ZCALLBACK mem_read(voidpf opaque, voidpf, void* dest, uLong size) {
    auto* r = static_cast<FILE_memory_archive*>(opaque);
    if (r->position >= r->length) return 0;
    size_t n = r->length - r->position;
    if (size < n) n = size;
    std::memcpy(dest, r->buffer + r->position, n);
    r->position += n;
    return n;
}

uLong ZCALLBACK mem_write(voidpf, voidpf, const void*, uLong) { return 0; }

long ZCALLBACK mem_tell(voidpf opaque, voidpf) { return static_cast<long>(static_cast<FILE_memory_archive*>(opaque)->position); }

long ZCALLBACK mem_seek(voidpf opaque, voidpf, uLong offset, int origin) {
    auto* r = static_cast<FILE_memory_archive*>(opaque);
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: r->position = offset; break;
        case ZLIB_FILEFUNC_SEEK_CUR: r->position += offset; break;
        case ZLIB_FILEFUNC_SEEK_END: r->position = r->length + offset; break;
        default: return -1;
    }
    return 0;
}

int ZCALLBACK mem_close(voidpf, voidpf) { return 0; }
int ZCALLBACK mem_error(voidpf, voidpf) { return 0; }

// ---- Entry names ----

bool starts_with(const std::string& s, const char* head) { return s.rfind(head, 0) == 0; }

}  // namespace

const char* FILE_zip_unsafe_name(const std::string& name) {
    if (name.empty()) return "empty name";
    if (name.find('\0') != std::string::npos) return "NUL in name";
    if (FILE_has_control_character(name)) return "control character in name";
    if (name.find('\\') != std::string::npos) return "backslash in name";
    if (name.find(':') != std::string::npos) return "colon in name";
    if (name[0] == '/') return "absolute name";
    // What Linux takes of a path: a longer one could be made only folder by folder and
    // named whole by nothing after, so nothing could remove it.
    if (name.size() > FILE_path_max_bytes) return "name longer than 4096 bytes";
    std::string body = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    size_t start = 0;
    for (;;) {
        size_t end = body.find('/', start);
        std::string comp = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (comp.empty()) return "empty component";
        if (comp == "." || comp == "..") return "dot component";
        if (comp.size() > FILE_name_max_bytes) return "component longer than 255 bytes";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return nullptr;
}

namespace {

// The longest name a zip header can hold (a 16-bit length), with room for the NUL
// the library adds, so that one call reads any whole name: a cut name would name
// another file.
constexpr size_t name_buffer_size = 65536 + 1;

// The unzip library cannot find an end record at offset 0, so it refuses an
// archive without entries; such an archive is the end record alone.
bool is_empty_archive(const unsigned char* p, size_t n) {
    if (n < 22 || p[0] != 'P' || p[1] != 'K' || p[2] != 5 || p[3] != 6) return false;
    const unsigned entries = p[10] | (p[11] << 8), comment = p[20] | (p[21] << 8);
    return entries == 0 && n == 22u + comment;
}

bool is_empty_archive_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    std::vector<unsigned char> buf(22 + 65535 + 1);
    ssize_t n = pread_all(fd, reinterpret_cast<char*>(buf.data()), buf.size(), 0);
    ::close(fd);
    return n > 0 && is_empty_archive(buf.data(), static_cast<size_t>(n));
}

bool is_symlink_entry(const unz_file_info64& info) { return (info.external_fa & 0xA0000000u) == 0xA0000000u; }

// ---- Writing under a folder without following links ----

class fd_holder {
public:
    explicit fd_holder(int fd = -1) : m_fd(fd) {}
    ~fd_holder() { reset(); }
    fd_holder(const fd_holder&) = delete;
    fd_holder& operator=(const fd_holder&) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// The folders of the entry being written, kept open from one entry to the next:
// archives list a folder's entries together, so most entries reuse the folder of
// the one before, and a new folder costs one openat per component not yet open.
// Each component is opened relative to its parent without following links.
class folder_walk {
public:
    explicit folder_walk(int root) : m_root(root) {}
    ~folder_walk() { pop_to(0); }
    folder_walk(const folder_walk&) = delete;
    folder_walk& operator=(const folder_walk&) = delete;

    // The folder that holds the last component of rel (a checked name), and that
    // component in leaf. Answers the folder's descriptor (owned here) or -errno.
    int parent_of(const std::string& rel, std::string& leaf) {
        std::string_view body(rel);
        if (!body.empty() && body.back() == '/') body.remove_suffix(1);
        size_t depth = 0, start = 0;
        for (;;) {
            const size_t slash = body.find('/', start);
            if (slash == std::string_view::npos) break;
            const std::string_view comp = body.substr(start, slash - start);
            if (depth < m_open.size() && m_open[depth].name != comp) pop_to(depth);
            if (depth == m_open.size()) {
                const std::string name(comp);
                int fd = ::openat(top(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0) return -errno;
                m_open.push_back({name, fd});
            }
            ++depth;
            start = slash + 1;
        }
        pop_to(depth);
        leaf.assign(body.substr(start));
        return top();
    }

private:
    struct folder {
        std::string name;
        int fd;
    };
    int top() const { return m_open.empty() ? m_root : m_open.back().fd; }
    void pop_to(size_t depth) {
        while (m_open.size() > depth) {
            ::close(m_open.back().fd);
            m_open.pop_back();
        }
    }
    int m_root;
    std::vector<folder> m_open;
};

std::atomic<unsigned> temp_counter{0};

// The most of an entry held in memory at once: entries are streamed through it, so
// a declared size is never what decides an allocation.
constexpr size_t read_chunk = 64 * 1024;

// The buffer an extraction streams its entries through, allocated once per
// archive and not cleared: it only ever holds bytes just read.
struct stream_buffer {
    std::unique_ptr<char[]> data;
    bool get() {
        if (!data) data.reset(new (std::nothrow) char[read_chunk]);
        return data != nullptr;
    }
};

// Creates a new temporary file in dir; answers its descriptor, or -errno.
int open_temp_file(int dir, int pid, std::string& temp) {
    char name[64];
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(name, sizeof name, ".kzip-%d-%u.tmp", pid, temp_counter.fetch_add(1, std::memory_order_relaxed));
        int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            temp = name;
            return fd;
        }
        if (errno != EEXIST) return -errno;
    }
    return -EEXIST;
}

// Creates the file an entry is written to in dir: the entry's own name when
// nothing has that name yet, else a temporary name to be renamed over it, so that
// what was there (a file or a link) stays whole until the entry is. Answers the
// descriptor or -errno; in_place tells which name was taken.
int open_output(int dir, const std::string& leaf, int pid, std::string& written, bool& in_place) {
    int fd = ::openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    in_place = fd >= 0;
    if (in_place) {
        written = leaf;
        return fd;
    }
    if (errno != EEXIST) return -errno;
    return open_temp_file(dir, pid, written);
}

// An entry's bytes written to a file through the extraction's buffer.
class file_sink : public FILE_zip_entry_sink {
public:
    file_sink(int fd, stream_buffer& buffer) : m_fd(fd), m_buffer(buffer) {}
    char* room(uint64_t most, size_t* size) override {
        *size = static_cast<size_t>(std::min<uint64_t>(most, read_chunk));
        return m_buffer.data.get();
    }
    bool took(size_t n) override { return (m_error = FILE_write_all(m_fd, m_buffer.data.get(), n)) == 0; }
    int error() const { return m_error; }

private:
    int m_fd;
    stream_buffer& m_buffer;
    int m_error = 0;
};

// Streams the current entry into a new file in dir and checks its CRC. On success
// written names the complete file (leaf itself, or a temporary name when leaf
// existed); on failure nothing of it is left.
result_code stream_entry(unzFile zf, uint64_t declared, int dir, const std::string& leaf, int pid,
                         stream_buffer& buffer, std::string& written, bool& in_place, failure_note& note) {
    int err = unzOpenCurrentFile(zf);
    if (err != UNZ_OK) {
        NOTE_FAILURE(note);
        return make_error_code(rc_domain_unzip, err);
    }
    if (!buffer.get()) {
        unzCloseCurrentFile(zf);
        NOTE_FAILURE(note);
        return make_error_code(rc_domain_errno, ENOMEM);
    }
    int fd = open_output(dir, leaf, pid, written, in_place);
    if (fd < 0) {
        unzCloseCurrentFile(zf);
        NOTE_FAILURE(note);
        return errno_code(-fd);
    }
    auto discard = [&](result_code code) {
        if (fd >= 0) ::close(fd);
        ::unlinkat(dir, written.c_str(), 0);
        written.clear();
        return code;
    };
    file_sink sink(fd, buffer);
    const FILE_zip_entry_read entry = FILE_zip_read_current(zf, declared, sink);
    using outcome = FILE_zip_entry_read::outcome;
    if (entry.how != outcome::whole) {
        NOTE_FAILURE(note);
        // Whatever cut the entry short, the library's failure included, it is short.
        if (entry.how == outcome::short_read) return discard(FILE_zip_short_read);
        if (entry.how == outcome::damaged) return discard(make_error_code(rc_domain_unzip, entry.unzip_code));
        return discard(errno_code(sink.error()));
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) {
        NOTE_FAILURE(note);
        return discard(errno_code(errno));
    }
    return 0;
}

void report_entry_failure(result_code code, const failure_note& note, const std::string& target) {
    log_raw("Zip to file failed with error " + std::to_string(static_cast<int32_t>(code)) + ". file = " + note.file +
            " line = " + std::to_string(note.line) + ". inFile=" + log_escaped(target) + ".\n");
}

// The current entry written as dir/leaf. A file or link already of that name is
// replaced by a rename once the entry is complete, never written through. target
// is the path for the log.
result_code extract_current(unzFile zf, uint64_t declared, int dir, int pid, stream_buffer& buffer,
                            const std::string& leaf, const std::string& target) {
    failure_note note;
    std::string written;
    bool in_place = false;
    result_code code = stream_entry(zf, declared, dir, leaf, pid, buffer, written, in_place, note);
    if (!code && !in_place && ::renameat(dir, written.c_str(), dir, leaf.c_str()) != 0) {
        NOTE_FAILURE(note);
        code = errno_code(errno);
        ::unlinkat(dir, written.c_str(), 0);
    }
    if (code) report_entry_failure(code, note, target);
    return code;
}

// Adds without wrapping round.
uint64_t add_capped(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// What the check of the central directory keeps of each entry for the extraction.
struct entry_record : FILE_zip_entry {
    bool skipped = false;
};

}  // namespace

FILE_zip_entry_read FILE_zip_read_current(unzFile archive, uint64_t declared, FILE_zip_entry_sink& sink) {
    // The library takes an unsigned count: no more than a gibibyte a call.
    constexpr uint64_t most_a_call = uint64_t{1} << 30;
    uint64_t got = 0;
    int n = 0;
    bool sink_failed = false;
    while (got < declared) {
        size_t size = 0;
        char* at = sink.room(declared - got, &size);
        if (!at) {
            sink_failed = true;
            break;
        }
        const uint64_t want = std::min<uint64_t>({size, declared - got, most_a_call});
        n = unzReadCurrentFile(archive, at, static_cast<unsigned>(want));
        if (n <= 0) break;
        got += static_cast<uint64_t>(n);
        if (!sink.took(static_cast<size_t>(n))) {
            sink_failed = true;
            break;
        }
    }
    const int closed = unzCloseCurrentFile(archive);  // checks the CRC
    if (sink_failed) return {FILE_zip_entry_read::outcome::sink_failed, 0};
    if (got < declared) return {FILE_zip_entry_read::outcome::short_read, n < 0 ? n : 0};
    if (closed != UNZ_OK) return {FILE_zip_entry_read::outcome::damaged, closed};
    return {FILE_zip_entry_read::outcome::whole, 0};
}

zlib_filefunc_def* FILE_fill_memory_filefunc(FILE_memory_archive& record, const void* buffer, size_t length) {
    record.funcs.zopen_file = mem_open;
    record.funcs.zread_file = mem_read;
    record.funcs.zwrite_file = mem_write;
    record.funcs.ztell_file = mem_tell;
    record.funcs.zseek_file = mem_seek;
    record.funcs.zclose_file = mem_close;
    record.funcs.zerror_file = mem_error;
    record.funcs.opaque = &record;
    record.buffer = static_cast<const unsigned char*>(buffer);
    record.length = buffer ? length : 0;
    record.position = 0;
    return &record.funcs;
}

result_code zip_to_file(unzFile archive, const std::string& target_path, const unz_file_info& info) {
    std::string target = target_path;
    FILE_make_absolute(target);
    std::string parent;
    FILE_get_parent_path(parent, target);
    std::string leaf = FILE_get_file_name_part(target);
    fd_holder dir(::open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        failure_note note;
        NOTE_FAILURE(note);
        result_code code = errno_code(errno);
        report_entry_failure(code, note, target);
        return code;
    }
    stream_buffer buffer;
    return extract_current(archive, info.uncompressed_size, dir.get(), static_cast<int>(::getpid()), buffer, leaf,
                           target);
}

FILE_zip_reader::FILE_zip_reader() = default;

FILE_zip_reader::~FILE_zip_reader() { close(); }

void FILE_zip_reader::close() {
    if (m_zf) unzClose(m_zf);
    m_zf = nullptr;
    m_disk.reset();
}

bool FILE_zip_reader::open_memory(const void* buffer, size_t length) {
    close();
    m_zf = unzOpen2("", FILE_fill_memory_filefunc(m_memory, buffer, length));
    return m_zf != nullptr;
}

namespace {

zlib_filefunc64_def disk_functions(disk_archive* archive) {
    zlib_filefunc64_def f{};
    f.zopen64_file = disk_open;
    f.zread_file = disk_read;
    f.zwrite_file = disk_write;
    f.ztell64_file = disk_tell;
    f.zseek64_file = disk_seek;
    f.zclose_file = disk_close;
    f.zerror_file = disk_error;
    f.opaque = archive;
    return f;
}

}  // namespace

bool FILE_zip_reader::open_file(const std::string& path) {
    close();
    m_disk = std::make_unique<disk_archive>();
    zlib_filefunc64_def f = disk_functions(m_disk.get());
    m_zf = unzOpen2_64(path.c_str(), &f);
    if (!m_zf) m_disk.reset();
    return m_zf != nullptr;
}

bool FILE_zip_reader::open_descriptor(int fd, uint64_t size) {
    close();
    if (fd < 0) return false;
    m_disk = std::make_unique<disk_archive>();
    m_disk->fd = fd;
    m_disk->adopted = true;
    m_disk->size = size;
    zlib_filefunc64_def f = disk_functions(m_disk.get());
    m_zf = unzOpen2_64("", &f);
    if (!m_zf) m_disk.reset();
    return m_zf != nullptr;
}

int FILE_zip_reader::read_entry(FILE_zip_entry& entry) {
    if (m_name.size() < name_buffer_size) m_name.resize(name_buffer_size);
    const int err = unzGetCurrentFileInfo64(m_zf, &entry.info, m_name.data(), static_cast<uLong>(m_name.size()),
                                            nullptr, 0, nullptr, 0);
    if (err != UNZ_OK) return err;
    entry.name.assign(m_name.data(), std::min<size_t>(entry.info.size_filename, m_name.size() - 1));
    return UNZ_OK;
}

result_code FILE_unzip_archive(const std::string* archive_path, const void* buffer, size_t length,
                               const std::string& out_folder, std::string* first_entry, uint64_t limit) {
    failure_note note;
    std::string path;
    if (archive_path) {
        path = *archive_path;
        FILE_make_absolute(path);
    }

    auto report = [&](result_code code) {
        log_raw("Zip to file failed with error err = " + std::to_string(static_cast<int32_t>(code)) +
                ". file = " + note.file + " line = " + std::to_string(note.line) + ". zip_file=" + log_escaped(path) +
                ", out_dir=" + log_escaped(out_folder) + ".\n");
        return code;
    };

    FILE_zip_reader reader;
    const bool opened = archive_path ? reader.open_file(path) : reader.open_memory(buffer, length);
    if (!opened && (archive_path ? is_empty_archive_file(path)
                                 : is_empty_archive(static_cast<const unsigned char*>(buffer), buffer ? length : 0)))
        return 0;
    if (!opened) {
        log_printf(log_error, "ZIP", "Unable to decompress a downloaded zip archive.  Archive length = %d bytes.\n",
                   archive_path ? 0 : static_cast<int>(length));
        NOTE_FAILURE(note);
        return report(FILE_zip_cannot_open);
    }

    unzFile zf = reader.handle();
    auto skipped_entry = [](const std::string& n, const unz_file_info64& i) {
        return starts_with(n, "__MACOSX") || (n.back() != '/' && is_symlink_entry(i));
    };
    // The central directory is read once: every name and the total size are
    // checked before anything is written, so that a hostile archive writes nothing
    // at all, and what was read is kept for the extraction. An entry never yields
    // more than its declared size (the reads ask for no more), so the declared
    // total bounds what is written.
    std::vector<entry_record> entries;
    {
        entry_record e;
        uint64_t total = 0;
        for (int err = reader.first(); err != UNZ_END_OF_LIST_OF_FILE; err = reader.next()) {
            if (err == UNZ_OK) {
                err = reader.read_entry(e);
                if (err != UNZ_OK) log_raw("unzGetCurrentFileInfo err != UNZ_OK! err=" + std::to_string(err) + "\n");
            }
            if (err != UNZ_OK) {
                NOTE_FAILURE(note);
                reader.close();
                return report(make_error_code(rc_domain_unzip, err));
            }
            if (const char* why = FILE_zip_unsafe_name(e.name)) {
                log_printf(log_error, "ZIP", "Refused zip entry \"%s\": %s.", log_escaped(e.name).c_str(), why);
                NOTE_FAILURE(note);
                reader.close();
                return report(FILE_zip_bad_archive);
            }
            e.skipped = skipped_entry(e.name, e.info);
            if (e.name.back() != '/' && !e.skipped) total = add_capped(total, e.info.uncompressed_size);
            entries.push_back(std::move(e));
        }
        if (total > limit) {
            log_printf(log_error, "ZIP", "Refused zip archive: it expands to %llu bytes, more than the limit of %llu bytes.",
                       static_cast<unsigned long long>(total), static_cast<unsigned long long>(limit));
            NOTE_FAILURE(note);
            reader.close();
            return report(FILE_zip_too_large);
        }
    }

    // The extraction takes each entry's name and information from the check above,
    // so what is written is exactly what was checked.
    if (first_entry && !entries.empty()) *first_entry = entries.front().name;
    fd_holder root;
    std::unique_ptr<folder_walk> folders;
    stream_buffer stream;
    const int pid = static_cast<int>(::getpid());
    result_code code = 0;
    int err = reader.first();
    for (size_t i = 0; err == UNZ_OK; ++i, err = reader.next()) {
        if (i >= entries.size()) {  // the archive changed under us
            err = UNZ_BADZIPFILE;
            break;
        }
        const entry_record& e = entries[i];
        if (e.skipped) continue;
        const bool is_folder = e.name.back() == '/';
        if (!folders) {
            root.reset(::open(out_folder.empty() ? "." : FILE_path_to_wide(out_folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (root.get() < 0) {
                NOTE_FAILURE(note);
                code = errno_code(errno);
            } else {
                folders = std::make_unique<folder_walk>(root.get());
            }
        }
        std::string leaf;
        int dir = -1;
        if (!code) {
            dir = folders->parent_of(e.name, leaf);
            if (dir < 0) {
                NOTE_FAILURE(note);
                code = errno_code(-dir);
            }
        }
        // A file whose folder cannot be opened fails as its own write would.
        if (code && !is_folder) report_entry_failure(code, note, out_folder + e.name);
        if (!code && is_folder) {
            if (::mkdirat(dir, leaf.c_str(), 0777) != 0 && errno != EEXIST) {
                NOTE_FAILURE(note);
                code = errno_code(errno);
            }
        } else if (!code) {
            code = extract_current(zf, e.info.uncompressed_size, dir, pid, stream, leaf, out_folder + e.name);
            if (code) NOTE_FAILURE(note);
        }
        if (code) {
            log_raw("UNZIP zip_to_file failed with err=" + std::to_string(static_cast<int32_t>(code)) + "\n");
            folders.reset();
            reader.close();
            return report(code);
        }
    }
    folders.reset();
    if (err == UNZ_END_OF_LIST_OF_FILE) {
        reader.close();
        return 0;
    }
    NOTE_FAILURE(note);
    reader.close();
    return report(make_error_code(rc_domain_unzip, err));
}

result_code FILE_unzip_file(const std::string& archive_path, const std::string& out_folder, std::string* first_entry,
                            uint64_t limit) {
    return FILE_unzip_archive(&archive_path, nullptr, 0, out_folder, first_entry, limit);
}

result_code FILE_unzip_memory(const void* buffer, size_t length, const std::string& out_folder, std::string* first_entry,
                              uint64_t limit) {
    return FILE_unzip_archive(nullptr, buffer, length, out_folder, first_entry, limit);
}
