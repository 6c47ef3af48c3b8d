/*
 * Reads input files into read-only private windows (anonymous pages filled with pread) or points
 * at built-in resources, then parses them with a cursor that moves between base and end: blanks,
 * words, line rests, decimal numbers, and binary bytes, int16 and int32 with optional byte
 * swapping. check_file checks a header (a binary 'a'/'i' byte and 32-bit version, or a text
 * 'A'/'I' line and version line) against a zero-terminated version list, and ouf_open writes the
 * matching header through a replacing stream. data_file joins the two: mode 0 reads through the
 * map, mode 1 writes through the stream, and close picks by mode. A window's start alignment comes
 * from the granularity stored by xmap_set_granularity.
 */
#include "core/files/xmap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/files/FILE_path_parts.h"
#include "core/files/FILE_utils.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/alert.h"
#include "core/utils/log.h"
#include "core/utils/mem_reserve.h"

namespace {

// 0 until xmap_set_granularity stores a value; relaxed ordering suffices for a lone value read
// without other shared state.
std::atomic<uint32_t> granularity{0};

// The alignment of a window's start: the granularity when the system can map at
// it, else the page size.
uint64_t window_alignment() {
    // Example: page 4096 and granularity 65536 give 65536; granularity 6000, not a multiple of the
    // page, falls back to 4096.
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    const uint64_t g = granularity.load(std::memory_order_relaxed);
    return (g != 0 && g % page == 0) ? g : page;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// A NUL byte counts as a line end, so it stops words, numbers and line reads.
bool is_line_end(char c) { return c == '\r' || c == '\n' || c == 0; }

void log_raw(const std::string& text) {
    log_stream() << text;
    log_stream().flush();
}

// The regular file behind a path, opened for reading, and its size: -1 when there is
// none, it is empty, or it is longer than the bound (over_bound then set). Nothing
// of the file is read.
int open_input_file(const std::string& p, const std::string& name, const FILE_read_bound* bound,
                    const std::string& name_in_log, uint64_t& size, bool& over_bound) {
    // Without waiting: a pipe with no writer would hold the open for ever.
    int fd = ::open(FILE_path_to_wide(name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        log_raw("GetFileSize failed for " + log_escaped(p) + "\n");
        ::close(fd);
        return -1;
    }
    // A pipe, a device or a folder is no input file: read as if missing.
    if (!S_ISREG(st.st_mode)) {
        log_printf(log_warning, "SYS", "%s is not a regular file: it is not read.", log_escaped(p).c_str());
        ::close(fd);
        return -1;
    }
    size = static_cast<uint64_t>(st.st_size);
    // An empty file is treated like a missing one, so xmap_has_data reports no data for it.
    if (size == 0) {
        ::close(fd);
        return -1;
    }
    // Refused before a byte is read: the reading alone of a huge file would take the
    // memory and the time.
    if (bound && !FILE_within_bound(name_in_log.empty() ? p : name_in_log, size, *bound)) {
        // Tells the caller the file was refused for its size, not missing.
        over_bound = true;
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void xmap_set_granularity(uint32_t value) { granularity.store(value, std::memory_order_relaxed); }

xmap::xmap(const std::string& p, uint64_t offset, uint64_t length) {
    // An empty path leaves the map closed, with base null.
    if (!p.empty()) open(p, offset, length);
}

xmap::~xmap() { close(); }

const char* xmap::open(const std::string& p, uint64_t offset, uint64_t length) {
    // Length 0 means up to the end of the file.
    return open_window(p, offset, length, nullptr, std::string());
}

const char* xmap::open_bounded(const std::string& p, const FILE_read_bound& bound, const std::string& name_in_log) {
    // A bounded open always takes the whole file from offset 0.
    return open_window(p, 0, 0, &bound, name_in_log);
}

bool xmap_has_data(const std::string& p, const FILE_read_bound* bound) {
    std::string name = p;
    // The bound is not applied to resources; one counts as data when it exists and is not empty.
    if (FILE_strip_resource_prefix(name)) {
        size_t size = 0;
        return FILE_get_resource(name, &size) != nullptr && size > 0;
    }
    uint64_t size = 0;
    bool over_bound = false;
    // The descriptor is only tested and closed; no byte is read.
    const int fd = open_input_file(p, name, bound, std::string(), size, over_bound);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

const char* xmap::open_window(const std::string& p, uint64_t offset, uint64_t length, const FILE_read_bound* bound,
                              const std::string& name_in_log) {
    // Example: alignment 4096 and offset 10000 give r 1808 and aligned 8192; length 500 becomes a
    // view of 2308, and the cursor later sits at base + 1808, so it points at offset 10000.
    const uint64_t align = window_alignment();
    const uint64_t r = offset % align;
    const uint64_t aligned = offset - r;
    uint64_t view_length = length ? length + r : 0;

    // Set before anything else so the alerts below name the path even when the open fails.
    path = p;
    std::string name = p;
    const bool resource = FILE_strip_resource_prefix(name);
    // A backslash or colon in a relative path raises an assertion alert, but the open still goes
    // on.
    if (!resource && !FILE_is_absolute(name)) {
        for (char c : name)
            if (c == '\\' || c == ':')
                MACIBM_alert("Kestrion received a bad directory character. Kestrion only uses '/'!", "The path in question is:", p,
                             "", alert_assertion, __FILE__, __LINE__);
    }
    // Releases any previous window before the new one replaces base, cursor and end.
    close();
    over_bound = false;

    if (resource) {
        size_t size = 0;
        const void* bytes = FILE_get_resource(name, &size);
        if (!bytes) return nullptr;
        base = cursor = static_cast<const char*>(bytes);
        end = base + size;
        // m_view stays null here, so close unmaps nothing for a resource.
        is_resource = 1;
        return base;
    }

    uint64_t size = 0;
    const int fd = open_input_file(p, name, bound, name_in_log, size, over_bound);
    if (fd < 0) return nullptr;
    // The view ends at the file's end whatever length was asked: bytes past the end
    // of a file are not readable through a mapping.
    const int64_t available = static_cast<int64_t>(size) - static_cast<int64_t>(aligned);
    // Example: a 5000-byte file with aligned 8192 gives -3192; the window would start past the
    // end.
    if (available < 1) {
        log_raw("Warning: remaining file space is " + std::to_string(available) + " and offset is " +
                std::to_string(aligned) + " for file " + log_escaped(p) + "\n");
        ::close(fd);
        return nullptr;
    }
    if (view_length == 0 || view_length > static_cast<uint64_t>(available)) view_length = static_cast<uint64_t>(available);
    // Example: size 9000, aligned 8192 and r 1808 clamp the view to 808 bytes, and r 1808 lies
    // past them, so nothing is returned.
    if (r >= view_length) {  // the requested offset is at or past the end
        ::close(fd);
        return nullptr;
    }
    // The window's bytes are read into private pages rather than mapped from the
    // file: a file that another process shortens while it is open would otherwise
    // make every access past its new end a bus error.
    void* view = ::mmap(nullptr, view_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Kept for the log in case the mapping itself failed.
    int err = errno;
    uint64_t got = 0;
    if (view != MAP_FAILED) {
        // pread may return fewer bytes than asked; the loop retries on EINTR and stops at end of
        // file or an error.
        while (got < view_length) {
            const ssize_t n = ::pread(fd, static_cast<char*>(view) + got, view_length - got, static_cast<off_t>(aligned + got));
            if (n > 0) got += static_cast<uint64_t>(n);
            else if (n < 0 && errno == EINTR) continue;
            else break;  // the file ended early (it shrank) or could not be read
        }
        // The errno left by the last pread, used only in the log line.
        err = errno;
        ::mprotect(view, view_length, PROT_READ);
    }
    ::close(fd);
    if (view == MAP_FAILED) {
        mem_release_reserve();
        log_raw("Mem file error.  Err=" + std::to_string(err) + ", file=" + log_escaped(p) + "\n");
        return nullptr;
    }
    // Fewer bytes arrived than the offset asked for, so no byte is available at the cursor; EIO is
    // logged when errno gave nothing.
    if (got <= r) {
        ::munmap(view, view_length);
        log_raw("Mem file error.  Err=" + std::to_string(err ? err : EIO) + ", file=" + log_escaped(p) + "\n");
        return nullptr;
    }
    // end uses the bytes read, not the view length, so a file that shrank yields a shorter window;
    // m_view_length keeps the full size for munmap.
    m_view = view;
    m_view_length = view_length;
    base = static_cast<const char*>(view);
    end = base + got;
    cursor = base + r;
    return base;
}

// Always returns 0; calling it again only resets the pointers.
int xmap::close() {
    if (m_view) ::munmap(m_view, m_view_length);
    m_view = nullptr;
    m_view_length = 0;
    base = cursor = end = nullptr;
    is_resource = 0;
    return 0;
}

void xmap::skip_blanks() {
    while (cursor < end && is_blank(*cursor)) ++cursor;
}

bool xmap::at_line_end() const { return cursor >= end || is_line_end(*cursor); }

bool xmap::at_blank() const { return cursor < end && is_blank(*cursor); }

// Stops at a blank or line end without consuming it; out may be null to skip the word.
void xmap::read_word(std::string* out) {
    skip_blanks();
    const char* start = cursor;
    while (cursor < end && !is_blank(*cursor) && !is_line_end(*cursor)) ++cursor;
    if (out) out->assign(start, cursor);
}

// Also consumes the line ends and blanks after the text, so empty lines and the next line's
// leading blanks are skipped.
void xmap::read_line_rest(std::string* out) {
    skip_blanks();
    const char* start = cursor;
    while (cursor < end && !is_line_end(*cursor)) ++cursor;
    if (out) out->assign(start, cursor);
    while (cursor < end && (is_line_end(*cursor) || is_blank(*cursor))) ++cursor;
}

// Each byte of the token contributes its value minus '0'; a leading '-' or '+' sets the sign.
int32_t xmap::scan_int() {
    skip_blanks();
    int32_t sign = 1;
    if (cursor < end && *cursor == '-') {
        sign = -1;
        ++cursor;
    }
    if (cursor < end && *cursor == '+') {
        sign = 1;
        ++cursor;
    }
    uint32_t value = 0;  // wraps like the 32-bit arithmetic it stands for
    while (cursor < end && !is_blank(*cursor) && !is_line_end(*cursor)) {
        value = value * 10u + static_cast<uint32_t>(static_cast<unsigned char>(*cursor) - '0');
        ++cursor;
    }
    // Example: "-12" gives value 12 and sign -1, cast to 4294967295; the product modulo 2^32 is
    // 4294967284, which as int32 is -12.
    return static_cast<int32_t>(static_cast<uint32_t>(sign) * value);
}

// A sign anywhere in the token applies to the whole; example "-3.25" gives value 325, divisor 100,
// sign -1, so -3.25.
double xmap::scan_double() {
    skip_blanks();
    double value = 0, divisor = 1, sign = 1;
    bool fraction = false;
    while (cursor < end && !is_blank(*cursor) && !is_line_end(*cursor)) {
        const char c = *cursor++;
        if (c == '-') sign = -1;
        else if (c == '+') sign = 1;
        else if (c == '.') fraction = true;
        else {
            value = value * 10 + (c - '0');
            if (fraction) divisor *= 10;
        }
    }
    return value / divisor * sign;
}

void xmap::scan_alert() {
    MACIBM_alert("Trying to scan beyond the end of the file!", path,
                 "Please report this to Kestrion technical support at support@kestrion.invalid.",
                 "Be sure to include the file you were trying to read.", alert_normal, __FILE__, __LINE__);
}

// Returns 0 after the alert when the map is unopened or at its end.
unsigned char xmap::scan_byte() {
    if (!cursor || cursor >= end) {
        scan_alert();
        return 0;
    }
    return static_cast<unsigned char>(*cursor++);
}

// Reads four bytes in host order through memcpy, so an unaligned cursor is fine; swap_bytes is set
// by check_file for 'a' files.
int32_t xmap::scan_int32() {
    if (!cursor || end - cursor < 4) {
        scan_alert();
        return 0;
    }
    uint32_t v;
    std::memcpy(&v, cursor, 4);
    cursor += 4;
    if (swap_bytes) v = __builtin_bswap32(v);
    return static_cast<int32_t>(v);
}

int16_t xmap::scan_int16() {
    if (!cursor || end - cursor < 2) {
        scan_alert();
        return 0;
    }
    uint16_t v;
    std::memcpy(&v, cursor, 2);
    cursor += 2;
    if (swap_bytes) v = __builtin_bswap16(v);
    return static_cast<int16_t>(v);
}

// On a mismatch the cursor returns to before the skipped blanks; on a match the rest of the line
// and the following line ends are consumed.
bool xmap::skip_line_starting_with(const char* text) {
    if (!cursor) return false;
    const char* start = cursor;
    skip_blanks();
    const size_t n = std::strlen(text);
    if (static_cast<size_t>(end - cursor) < n || std::memcmp(cursor, text, n) != 0) {
        cursor = start;
        return false;
    }
    cursor += n;
    read_line_rest(nullptr);
    return true;
}

// The stop character is consumed when found; a line end is not.
void xmap::read_up_to(char stop, std::string* out) {
    skip_blanks();
    const char* start = cursor;
    while (cursor < end && *cursor != stop && !is_line_end(*cursor)) ++cursor;
    if (out) out->assign(start, cursor);
    if (cursor < end && *cursor == stop) ++cursor;
}

// The word must be followed by a blank, by the terminator (0 for none), or, when line_end_ok, by a
// line end or the file's end. Example: "Version 2" matches "Version"; "Versions" does not, and the
// cursor goes back.
bool xmap::match_word(const char* word, bool line_end_ok, char terminator) {
    skip_blanks();
    const char* start = cursor;
    const char* w = word;
    while (*w && cursor < end && *cursor == *w) {
        ++cursor;
        ++w;
    }
    bool ok = false;
    if (!*w) {
        if (cursor >= end) ok = line_end_ok;
        else ok = is_blank(*cursor) || (line_end_ok && is_line_end(*cursor)) || (terminator && *cursor == terminator);
    }
    if (!ok) cursor = start;
    return ok;
}

// Returns the version found, or 0 when the header does not match; a version 0 cannot be listed,
// since 0 ends the list.
int check_file(xmap& map, int type, const int* versions, const char* type_word, std::string* rest_of_version_line) {
    if (type != header_binary && type != header_text)
        MACIBM_alert("Bad check_file type!", map.path, "", "", alert_assertion, __FILE__, __LINE__);
    // An unopened or empty map is no valid file.
    if (!map.base || map.base == map.end) return 0;
    map.cursor = map.base;
    int version;
    if (type == header_binary) {
        const unsigned char kind = map.scan_byte();
        if (kind != 'a' && kind != 'i') return 0;
        map.swap_bytes = kind == 'a';
        version = map.scan_int32();
    } else {
        // Skips a UTF-8 byte order mark before the kind byte.
        if (map.size() > 3 && std::memcmp(map.base, "\xEF\xBB\xBF", 3) == 0) map.cursor += 3;
        const unsigned char kind = map.scan_byte();
        map.read_line_rest(nullptr);
        if (kind != 'A' && kind != 'I') return 0;
        version = map.scan_int();
        map.read_line_rest(rest_of_version_line);
    }
    bool listed = false;
    // A null or empty list lists no version, so the file is refused.
    for (const int* v = versions; v && *v; ++v)
        if (*v == version) listed = true;
    if (!listed) return 0;
    if (type_word) {
        if (!map.match_word(type_word, true, 0)) return 0;
        map.read_line_rest(nullptr);
    }
    return version;
}

bool ouf_open(windows_ofstream& stream, const std::string& path, int type, int version, const char* copyright,
              unsigned file_mode) {
    if (type != header_binary && type != header_text)
        MACIBM_alert("Bad ouf_open type!", path, "", "", alert_assertion, __FILE__, __LINE__);
    std::string p = path;
    FILE_make_absolute(p);
    // Lowercases the last three characters of the absolute path, e.g. "DATA.TXT" becomes
    // "DATA.txt".
    if (p.size() > 3)
        for (size_t i = p.size() - 3; i < p.size(); ++i) p[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(p[i])));
    for (int attempt = 0; attempt < 2; ++attempt) {
        stream.clear();
        if (stream.is_open()) stream.close();
        stream.clear();
        if (type == header_binary) {
            stream.open_replacing(p, std::ios_base::out | std::ios_base::binary | std::ios_base::trunc, file_mode);
            const int32_t v = version;
            stream.put('i');
            stream.write(reinterpret_cast<const char*>(&v), 4);
        } else {
            stream.open_replacing(p, std::ios_base::out | std::ios_base::trunc, file_mode);
            stream.setf(std::ios_base::fixed, std::ios_base::floatfield);
            stream << "I\n" << version << " Version";
            if (copyright && std::strcmp(copyright, "no-copyright-string") != 0) stream << copyright;
            stream << "\n";
        }
        // The stream stays open; its close later renames the temporary file over the path.
        if (stream.is_open() && !stream.fail()) return true;
        if (attempt == 0) {
            std::string parent;
            // The parent is taken from the path as given, not from the lowercased absolute one.
            FILE_get_parent_path(parent, path);
            FILE_make_dir(parent);
        }
    }
    MACIBM_alert(TRN_translate("The file could not be saved. Check that the directory still exists and is not flagged read-only."), p,
                 TRN_translate("The file may be flagged as read-only."),
                 TRN_translate("Change the permission on the file so it's not read-only, or create the folder listed in the file path."),
                 alert_normal, __FILE__, __LINE__);
    return false;
}

data_file::~data_file() { map.close(); }

// Mode 1 writes a header with the first listed version (0 when versions is null), mode 0 maps the
// file and checks its header, any other mode fails.
bool data_file::open(int m, const std::string& path, int type, const int* versions, const FILE_read_bound* bound,
                     const std::string& name_in_log) {
    mode = m;
    if (mode == 1) return ouf_open(stream, path, type, versions ? versions[0] : 0, "no-copyright-string");
    if (mode != 0) return false;
    if (!(bound ? map.open_bounded(path, *bound, name_in_log) : map.open(path))) return false;
    return check_file(map, type, versions, nullptr, nullptr) != 0;
}

// Closes whichever side the mode of the last open used.
void data_file::close() {
    if (mode == 1) stream.close();
    else if (mode == 0) map.close();
}
