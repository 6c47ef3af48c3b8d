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

// ---- File functions for archives on disk: the standard ones, opened on UTF-8 paths. ----

voidpf ZCALLBACK disk_open(voidpf, const char* filename, int mode) {
    const char* m = nullptr;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) m = "rb";
    else if (mode & ZLIB_FILEFUNC_MODE_EXISTING) m = "r+b";
    else if (mode & ZLIB_FILEFUNC_MODE_CREATE) m = "wb";
    if (!m || !filename) return nullptr;
    return FILE_fopen_utf8(filename, m);
}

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

// Why a name may not be written under the output folder; null when it may.
const char* unsafe_name_reason(const std::string& name) {
    if (name.empty()) return "empty name";
    if (name.find('\0') != std::string::npos) return "NUL in name";
    if (name.find('\\') != std::string::npos) return "backslash in name";
    if (name.find(':') != std::string::npos) return "colon in name";
    if (name[0] == '/') return "absolute name";
    std::string body = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    size_t start = 0;
    for (;;) {
        size_t end = body.find('/', start);
        std::string comp = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (comp.empty()) return "empty component";
        if (comp == "." || comp == "..") return "dot component";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return nullptr;
}

// Reads the current entry's information and its whole name (the name field may be
// longer than any fixed buffer; a cut name would name another file).
int current_entry(unzFile zf, unz_file_info& info, std::string& name) {
    int err = unzGetCurrentFileInfo(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (err != UNZ_OK) return err;
    std::vector<char> buf(info.size_filename + 1);
    err = unzGetCurrentFileInfo(zf, &info, buf.data(), buf.size(), nullptr, 0, nullptr, 0);
    if (err != UNZ_OK) return err;
    name.assign(buf.data(), info.size_filename);
    return UNZ_OK;
}

// The unzip library cannot find an end record at offset 0, so it refuses an
// archive without entries; such an archive is the end record alone.
bool is_empty_archive(const unsigned char* p, size_t n) {
    if (n < 22 || p[0] != 'P' || p[1] != 'K' || p[2] != 5 || p[3] != 6) return false;
    const unsigned entries = p[10] | (p[11] << 8), comment = p[20] | (p[21] << 8);
    return entries == 0 && n == 22u + comment;
}

bool is_empty_archive_file(const std::string& path) {
    FILE* f = FILE_fopen_utf8(path, "rb");
    if (!f) return false;
    std::vector<unsigned char> buf(22 + 65535 + 1);
    size_t n = std::fread(buf.data(), 1, buf.size(), f);
    std::fclose(f);
    return is_empty_archive(buf.data(), n);
}

bool is_symlink_entry(const unz_file_info& info) { return (info.external_fa & 0xA0000000u) == 0xA0000000u; }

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

// Opens the folder that holds the last component of rel (a checked name) below
// root, refusing links on the way. Answers the folder's descriptor or -errno.
int open_parent(int root, const std::string& rel, std::string& leaf) {
    std::string body = !rel.empty() && rel.back() == '/' ? rel.substr(0, rel.size() - 1) : rel;
    int cur = ::dup(root);
    if (cur < 0) return -errno;
    size_t start = 0;
    for (;;) {
        size_t slash = body.find('/', start);
        if (slash == std::string::npos) break;
        std::string comp = body.substr(start, slash - start);
        int next = ::openat(cur, comp.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int e = errno;
        ::close(cur);
        if (next < 0) return -e;
        cur = next;
        start = slash + 1;
    }
    leaf = body.substr(start);
    return cur;
}

std::atomic<unsigned> temp_counter{0};

// The most of an entry held in memory at once: entries are streamed through it, so
// a declared size is never what decides an allocation.
constexpr size_t read_chunk = 256 * 1024;

// Creates a new temporary file in dir; answers its descriptor, or -errno.
int open_temp_file(int dir, std::string& temp) {
    char name[64];
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(name, sizeof name, ".kzip-%d-%u.tmp", static_cast<int>(::getpid()), temp_counter.fetch_add(1));
        int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            temp = name;
            return fd;
        }
        if (errno != EEXIST) return -errno;
    }
    return -EEXIST;
}

int write_all(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Streams the current entry into a new temporary file in dir and checks its CRC.
// On success temp names the complete file, still under its temporary name; on
// failure nothing of it is left.
result_code stream_entry(unzFile zf, const unz_file_info& info, int dir, std::string& temp, failure_note& note) {
    int err = unzOpenCurrentFile(zf);
    if (err != UNZ_OK) {
        NOTE_FAILURE(note);
        return make_error_code(rc_domain_unzip, err);
    }
    int fd = open_temp_file(dir, temp);
    if (fd < 0) {
        unzCloseCurrentFile(zf);
        NOTE_FAILURE(note);
        return errno_code(-fd);
    }
    auto discard = [&](result_code code) {
        if (fd >= 0) ::close(fd);
        ::unlinkat(dir, temp.c_str(), 0);
        temp.clear();
        return code;
    };
    std::vector<char> buffer;
    try {
        buffer.resize(read_chunk);
    } catch (const std::bad_alloc&) {
        unzCloseCurrentFile(zf);
        NOTE_FAILURE(note);
        return discard(make_error_code(rc_domain_errno, ENOMEM));
    }
    // Never asks for more than the declared size, so an entry yields at most that.
    const uint64_t declared = info.uncompressed_size;
    uint64_t got = 0;
    while (got < declared) {
        const unsigned want = static_cast<unsigned>(std::min<uint64_t>(declared - got, buffer.size()));
        int n = unzReadCurrentFile(zf, buffer.data(), want);
        if (n <= 0) break;
        if (int e = write_all(fd, buffer.data(), static_cast<size_t>(n))) {
            unzCloseCurrentFile(zf);
            NOTE_FAILURE(note);
            return discard(errno_code(e));
        }
        got += static_cast<uint64_t>(n);
    }
    if (got != declared) {
        unzCloseCurrentFile(zf);
        NOTE_FAILURE(note);
        return discard(FILE_zip_short_read);
    }
    err = unzCloseCurrentFile(zf);  // checks the CRC
    if (err != UNZ_OK) {
        NOTE_FAILURE(note);
        return discard(make_error_code(rc_domain_unzip, err));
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
            " line = " + std::to_string(note.line) + ". inFile=" + target + ".\n");
}

// The current entry written as dir/leaf: streamed to a temporary name in the same
// folder, then renamed into place, which replaces a link of that name instead of
// writing through it. target is the path for the log.
result_code extract_current(unzFile zf, const unz_file_info& info, int dir, const std::string& leaf, const std::string& target) {
    failure_note note;
    std::string temp;
    result_code code = stream_entry(zf, info, dir, temp, note);
    if (!code && ::renameat(dir, temp.c_str(), dir, leaf.c_str()) != 0) {
        NOTE_FAILURE(note);
        code = errno_code(errno);
        ::unlinkat(dir, temp.c_str(), 0);
    }
    if (code) report_entry_failure(code, note, target);
    return code;
}

// Adds without wrapping round.
uint64_t add_capped(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

}  // namespace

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
    return extract_current(archive, info, dir.get(), leaf, target);
}

result_code FILE_unzip_archive(const std::string* archive_path, const void* buffer, size_t length,
                               const std::string& out_folder, std::string* first_entry, uint64_t limit) {
    failure_note note;
    std::string path;
    if (archive_path) {
        path = *archive_path;
        FILE_make_absolute(path);
    }
    FILE_memory_archive memory;
    FILE_fill_memory_filefunc(memory, buffer, length);
    zlib_filefunc_def disk;
    fill_fopen_filefunc(&disk);
    disk.zopen_file = disk_open;

    auto report = [&](result_code code) {
        log_raw("Zip to file failed with error err = " + std::to_string(static_cast<int32_t>(code)) + ". file = " + note.file +
                " line = " + std::to_string(note.line) + ". zip_file=" + path + ", out_dir=" + out_folder + ".\n");
        return code;
    };

    unzFile zf = archive_path ? unzOpen2(path.c_str(), &disk) : unzOpen2("", &memory.funcs);
    if (!zf && (archive_path ? is_empty_archive_file(path) : is_empty_archive(memory.buffer, memory.length))) return 0;
    if (!zf) {
        log_printf(log_error, "ZIP", "Unable to decompress a downloaded zip archive.  Archive length = %d bytes.\n",
                   archive_path ? 0 : static_cast<int>(length));
        NOTE_FAILURE(note);
        return report(FILE_zip_cannot_open);
    }

    unz_file_info info;
    std::string name;
    auto skipped_entry = [](const std::string& n, const unz_file_info& i) {
        return starts_with(n, "__MACOSX") || (n.back() != '/' && is_symlink_entry(i));
    };
    // First every name and the total size are checked, so that a hostile archive
    // writes nothing at all. An entry never yields more than its declared size (the
    // reads ask for no more), so the declared total bounds what is written.
    uint64_t total = 0;
    for (int err = unzGoToFirstFile(zf); err != UNZ_END_OF_LIST_OF_FILE; err = unzGoToNextFile(zf)) {
        if (err == UNZ_OK) err = current_entry(zf, info, name);
        if (err != UNZ_OK) {
            NOTE_FAILURE(note);
            unzClose(zf);
            return report(make_error_code(rc_domain_unzip, err));
        }
        if (const char* why = unsafe_name_reason(name)) {
            log_printf(log_error, "ZIP", "Refused zip entry \"%s\": %s.", name.c_str(), why);
            NOTE_FAILURE(note);
            unzClose(zf);
            return report(FILE_zip_bad_archive);
        }
        if (name.back() != '/' && !skipped_entry(name, info)) total = add_capped(total, info.uncompressed_size);
    }
    if (total > limit) {
        log_printf(log_error, "ZIP", "Refused zip archive: it expands to %llu bytes, more than the limit of %llu bytes.",
                   static_cast<unsigned long long>(total), static_cast<unsigned long long>(limit));
        NOTE_FAILURE(note);
        unzClose(zf);
        return report(FILE_zip_too_large);
    }

    fd_holder root;
    result_code code = 0;
    bool first_noted = false;
    int err = unzGoToFirstFile(zf);
    while (err == UNZ_OK) {
        err = current_entry(zf, info, name);
        if (err != UNZ_OK) {
            log_raw("unzGetCurrentFileInfo err != UNZ_OK! err=" + std::to_string(err) + "\n");
            break;
        }
        if (first_entry && !first_noted) *first_entry = name;
        first_noted = true;
        const bool skipped = skipped_entry(name, info);
        if (!skipped) {
            if (root.get() < 0) {
                root.reset(::open(out_folder.empty() ? "." : FILE_path_to_wide(out_folder).c_str(),
                                  O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (root.get() < 0) {
                    NOTE_FAILURE(note);
                    code = errno_code(errno);
                }
            }
            std::string leaf;
            fd_holder dir;
            if (!code) {
                int fd = open_parent(root.get(), name, leaf);
                if (fd < 0) {
                    NOTE_FAILURE(note);
                    code = errno_code(-fd);
                } else {
                    dir.reset(fd);
                }
            }
            // A file whose folder cannot be opened fails as its own write would.
            if (code && name.back() != '/') report_entry_failure(code, note, out_folder + name);
            if (!code && name.back() == '/') {
                if (::mkdirat(dir.get(), leaf.c_str(), 0777) != 0 && errno != EEXIST) {
                    NOTE_FAILURE(note);
                    code = errno_code(errno);
                }
            } else if (!code) {
                code = extract_current(zf, info, dir.get(), leaf, out_folder + name);
                if (code) NOTE_FAILURE(note);
            }
            if (code) {
                log_raw("UNZIP zip_to_file failed with err=" + std::to_string(static_cast<int32_t>(code)) + "\n");
                unzClose(zf);
                return report(code);
            }
        }
        err = unzGoToNextFile(zf);
    }
    if (err == UNZ_END_OF_LIST_OF_FILE) {
        unzClose(zf);
        return 0;
    }
    NOTE_FAILURE(note);
    unzClose(zf);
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
