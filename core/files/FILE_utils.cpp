/*
 * Linux forms of the file layer: path checks, opening files beneath a folder without following
 * links, whole-file reads and writes, filtered folder listings, tree deletion and copying, volume
 * and mount queries, optical eject, and launching another program before quitting. Failures come
 * back as result_code values in the errno domain. A private temporary folder is made on first
 * request and removed at exit by the process that made it. Listings from FILE_get_directory drive
 * both tree deletion and copying. Mountinfo text, parsed on each query, feeds mount lookup,
 * optical roots and eject.
 */
#include "core/files/FILE_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/files/FILE_bounds.h"
#include "core/files/FILE_path_parts.h"
#include "core/files/FILE_resources.h"
#include "core/files/xmap.h"
#include "core/utils/UTL_strings.h"
#include "core/utils/log.h"
#include "core/utils/product_identity.h"

// Passed to posix_spawn so the launched program gets this process's environment.
extern char** environ;

namespace {

// Turns an errno value into this layer's result_code in the errno domain.
result_code errno_code(int e) { return make_error_code(rc_domain_errno, e); }

// A failing step whose errno is 0 (a short read or write) is still a failure.
result_code errno_code_nonzero(int e) { return errno_code(e ? e : EIO); }

// Removes exactly one trailing '/', so "a//" becomes "a/". It is used before lstat, because a link
// named with a final slash would be followed.
std::string without_trailing_slash(const std::string& p) {
    if (!p.empty() && p.back() == '/') return p.substr(0, p.size() - 1);
    return p;
}

// Case-insensitive suffix test using tolower on each byte; a tail longer than s never matches.
bool ends_with_nocase(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != std::tolower(static_cast<unsigned char>(tail[i])))
            return false;
    return true;
}

bool starts_with_nocase(const std::string& s, const char* head) {
    size_t n = std::strlen(head);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(head[i]))) return false;
    return true;
}

// Equal length plus a case-insensitive prefix match gives case-insensitive equality.
bool equals_nocase(const std::string& s, const char* other) { return s.size() == std::strlen(other) && starts_with_nocase(s, other); }

// The home folder without a trailing "/", so that "/Desktop" and the like can follow.
std::string home_folder() {
    // HOME wins when it is set and nonempty; otherwise the password entry of the real user id is
    // used. Both can leave the result empty.
    std::string h;
    if (const char* e = std::getenv("HOME"); e && *e) h = e;
    else if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) h = pw->pw_dir;
    while (!h.empty() && h.back() == '/') h.pop_back();
    return h;
}

// Appends '/' only when it is missing; "" becomes "/".
std::string with_slash(std::string p) {
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

bool is_folder(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The desktop of user-dirs.dirs ($XDG_CONFIG_HOME or ~/.config), "" when not given.
std::string xdg_desktop(const std::string& home) {
    // XDG_CONFIG_HOME is used whenever it is set and nonempty, even when it is relative.
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    std::string file = (cfg && *cfg ? std::string(cfg) : home + "/.config") + "/user-dirs.dirs";
    // The user's own file: read only when it is a regular file within its bound (a
    // pipe would hold the start-up for ever, a huge file take its memory).
    xmap in;
    in.open_bounded(file, FILE_bound_user_dirs);
    std::string line;
    // A null base, as when nothing was mapped, skips the loop entirely.
    for (const char* at = in.base; at && at < in.end;) {
        const char* const line_end = std::find(at, in.end, '\n');
        line.assign(at, line_end);
        // The last line may lack a '\n'; at then lands on end and the loop stops.
        at = line_end == in.end ? line_end : line_end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t p = line.find_first_not_of(" \t");
        // Only the first XDG_DESKTOP_DIR line counts, after any leading blanks or tabs; 16 is the
        // length of that key with its '='.
        if (p == std::string::npos || line.compare(p, 16, "XDG_DESKTOP_DIR=") != 0) continue;
        std::string v = line.substr(p + 16);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        // Only a leading "$HOME" is expanded. With home "/h", "$HOME/Desk" gives "/h/Desk";
        // "${HOME}" is left alone and then refused as not absolute.
        if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
        if (v.empty() || v[0] != '/') return std::string();  // only absolute or $HOME-relative values count
        return v;
    }
    return std::string();
}

// The private temporary folder: made once per process, removed at exit by the
// process that made it.
std::string temp_folder;
// The creating pid is kept because a forked child inherits the exit handler; without this check
// the child's exit would delete the parent's folder.
pid_t temp_folder_owner = 0;

void remove_temp_folder() {
    if (!temp_folder.empty() && getpid() == temp_folder_owner) FILE_delete_tree(temp_folder);
}

// Guards against deleting twice when both the exit handler and FILE_remove_private_temp_folder
// run.
std::atomic<bool> temp_folder_removed{false};

void remove_temp_folder_once() {
    if (!temp_folder_removed.exchange(true)) remove_temp_folder();
}

const std::string& private_temp_folder() {
    static std::once_flag once;
    // call_once makes the folder only once, even when several callers arrive first at the same
    // time.
    std::call_once(once, [] {
        const char* t = std::getenv("TMPDIR");
        // TMPDIR is used only when it names an existing folder; otherwise "/tmp".
        std::string base = t && *t && is_folder(t) ? t : "/tmp";
        std::string templ = with_slash(base) + "kestrion-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back(0);
        if (::mkdtemp(buf.data())) {  // mkdtemp makes it with mode 0700
            temp_folder = with_slash(buf.data());
            temp_folder_owner = getpid();
            std::atexit(remove_temp_folder_once);
        } else {
            // When mkdtemp fails, the shared base folder itself is handed out. Nothing is removed
            // at exit, because no handler is registered and the owner stays 0.
            temp_folder = with_slash(base);
        }
    });
    return temp_folder;
}

// Which file kind a name's ending gives; -1 when none.
int kind_of_name(const std::string& n) {
    // ".inst" is tested before the table because its ending has five characters, not four.
    if (ends_with_nocase(n, ".inst")) return 16;
    // A name that is only ".KEYS" (size 5) has nothing before the dot and does not get kind 22.
    if (n.size() > 5 && ends_with_nocase(n, ".KEYS")) return 22;
    // Every table ending is a dot plus three characters, so a name without a dot fourth from the
    // end cannot match any of them.
    if (n.size() < 4 || n[n.size() - 4] != '.') return -1;
    static const struct {
        const char* ext;
        int kind;
    } table[] = {{".ACF", 3},  {".AFL", 4},  {".WPN", 5},  {".OBJ", 6},  {".WAV", 7},  {".SIT", 8},  {".REP", 9},
                 {".TXT", 10}, {".FMS", 11}, {".FDR", 12}, {".BMP", 13}, {".PNG", 13}, {".PSS", 17}, {".IXN", 20},
                 {".JOY", 21}, {".PRF", 23}, {".FLP", 24}, {".FML", 25}};
    // The first match wins; .BMP and .PNG share a kind.
    for (const auto& e : table)
        if (ends_with_nocase(n, e.ext)) return e.kind;
    return -1;
}

// "Global Scenery" and "custom scenery" are case-sensitive prefixes; the other four names match
// whole and in any case.
bool folder_excluded(const std::string& n) {
    return n.rfind("Global Scenery", 0) == 0 || n.rfind("custom scenery", 0) == 0 || equals_nocase(n, "resources") ||
           equals_nocase(n, "plugins") || equals_nocase(n, "liveries") || equals_nocase(n, "cockpit");
}

enum selection { keep, drop, stop };

// Decides for one listing entry whether to keep it, drop it, or abandon the whole listing.
selection select_entry(const std::string& folder, const std::string& name, int entry_kind, bool is_dir, int asked) {
    if (name == "." || name == "..") return drop;
    // Names with a leading '.' are dropped unless asked is 2, which keeps every entry except "."
    // and "..". Tree deletion and copying list with 2.
    if (asked != 2 && !name.empty() && name[0] == '.') return drop;
    // For asked 3 to 13, 24 or 25, a folder named "earth nav data", or a library.txt or
    // dont_search_here.txt file in a named folder, makes the caller discard everything. When
    // folder is "" (the working folder), the two file names do not stop the listing.
    bool stops_kind = (asked >= 3 && asked <= 13) || asked == 24 || asked == 25;
    if (stops_kind) {
        if (is_dir && equals_nocase(name, "earth nav data")) return stop;
        if (!is_dir && !folder.empty() && (equals_nocase(name, "library.txt") || equals_nocase(name, "dont_search_here.txt")))
            return stop;
    }
    // A folder is offered for browsing only when its name is not excluded.
    bool usable_dir = is_dir && !folder_excluded(name);
    switch (asked) {
        case 0:
        case 2: return keep;
        case 1: return usable_dir ? keep : drop;
        case 3:
        case 12:
        case 13:
        case 14:
        case 15:
        // These kinds keep usable folders plus entries of exactly that kind. For example, asked 13
        // keeps "x.png" and a folder "maps", but not "x.txt".
        case 17: return (usable_dir || entry_kind == asked) ? keep : drop;
        // A folder qualifies only when folder+name begins with "airfoils" in any case. Listing
        // "Airfoils/" keeps its subfolder "x", because "Airfoils/x" matches.
        case 4: return (entry_kind == 4 || (usable_dir && starts_with_nocase(folder + name, "airfoils"))) ? keep : drop;
        case 5: return (entry_kind == 5 || (usable_dir && starts_with_nocase(folder + name, "weapons"))) ? keep : drop;
        case 16: return (usable_dir || entry_kind == 16 || entry_kind == 3) ? keep : drop;
        // Any other asked value keeps only entries whose kind equals it exactly.
        default: return entry_kind == asked ? keep : drop;
    }
}

// The listing's name filter: "*" stands for any run of bytes and "?" for one,
// letters match without regard to case; "" and "*.*" let every name through.
bool name_matches(const std::string& filter, const std::string& name) {
    if (filter.empty() || filter == "*.*") return true;
    // Greedy wildcard matching with one backtrack point: star is the last '*' seen, and resume is
    // the name position from which it was last tried.
    size_t f = 0, n = 0, star = std::string::npos, resume = 0;
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    while (n < name.size()) {
        if (f < filter.size() && (filter[f] == '?' || (filter[f] != '*' && same(filter[f], name[n])))) {
            ++f;
            ++n;
        } else if (f < filter.size() && filter[f] == '*') {
            star = f++;
            resume = n;
        } else if (star != std::string::npos) {
            f = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (f < filter.size() && filter[f] == '*') ++f;
    return f == filter.size();
}

// Orders by lowercased bytes; a proper prefix sorts before the longer name.
bool less_nocase(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int ca = std::tolower(static_cast<unsigned char>(a[i])), cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
}

bool is_symlink(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Copies from the current offset of in to that of out, first with copy_file_range in chunks of up
// to 1 GiB. It falls back to read and write when the kernel cannot copy between these two files.
result_code copy_fd(int in, int out) {
    for (;;) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0) return 0;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        // These four errors mean the call is not possible for this pair, so the copy moves to the
        // buffered loop; any other error is returned.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno_code_nonzero(errno);
        break;
    }
    // A 1 MiB buffer for the fallback; FILE_write_all writes out each chunk whole.
    std::vector<char> buf(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno_code_nonzero(errno);
        if (n == 0) return 0;
        if (const int e = FILE_write_all(out, buf.data(), static_cast<size_t>(n)); e != 0) return errno_code_nonzero(e);
    }
}

}  // namespace

// ---- Paths ----

bool UTL_is_valid_utf8(const char* begin, const char* end) {
    // A lead byte allows 1 to 3 continuation bytes by its top bits, and each continuation must
    // match 10xxxxxx. A lead byte in 0x80-0xBF or 0xF8-0xFF fails, and so does a lead byte cut off
    // at the end.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(begin);
    const unsigned char* e = reinterpret_cast<const unsigned char*>(end);
    while (p < e) {
        unsigned char c = *p++;
        int more;
        if (c < 0x80) continue;
        if ((c & 0xE0) == 0xC0) more = 1;
        else if ((c & 0xF0) == 0xE0) more = 2;
        else if ((c & 0xF8) == 0xF0) more = 3;
        else return false;
        for (; more > 0; --more, ++p)
            if (p >= e || (*p & 0xC0) != 0x80) return false;
    }
    return true;
}

void FILE_normalize_path(std::string& path) {
    // Linux names may hold ":", backslashes and bytes that are not UTF-8; the
    // system hands back paths in the internal form already, so nothing is rewritten.
    (void)path;
}

// Paths are already native, so the length is returned unchanged.
size_t FILE_to_native_path(std::string& path) { return path.size(); }

bool FILE_is_absolute(const std::string& path) {
    // A drive form "X:\" or a leading '/' or '\' counts as absolute.
    if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') return true;
    return !path.empty() && (path[0] == '/' || path[0] == '\\');
}

void FILE_make_absolute(std::string& path) {
    // Relative paths are joined to the application folder, not to the working folder, and no
    // separator is added between them.
    if (!FILE_is_absolute(path)) path = get_product_identity().application_folder + path;
}

// Returns a narrow absolute path whatever the name says; most file calls below pass their path
// through it.
std::string FILE_path_to_wide(const std::string& path) {
    std::string p = path;
    FILE_make_absolute(p);
    return p;
}

FILE* FILE_fopen_utf8(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::string FILE_strip_bad_chars(const std::string& name) {
    std::string out;
    for (char c : name)
        if (!std::strchr("/<>:|?*~\\\"", c) || c == 0) out += c;
    return out;
}

// ---- Names given by commands ----

int FILE_open_beneath(const std::string& relative_path, int flags, unsigned mode, bool make_folders) {
    // Walks the path one component at a time with openat from the working folder. Each folder is
    // opened with O_NOFOLLOW and O_DIRECTORY, so no link and no ".." can lead outside it.
    if (relative_path.empty() || relative_path.front() == '/') {
        errno = EINVAL;
        return -1;
    }
    int folder = AT_FDCWD;
    // Closes the current folder descriptor without letting close change the errno the caller will
    // read.
    auto close_folder = [&folder] {
        if (folder != AT_FDCWD) {
            const int saved = errno;
            ::close(folder);
            errno = saved;
        }
    };
    size_t start = 0;
    for (;;) {
        const size_t slash = relative_path.find('/', start);
        const std::string part = relative_path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Empty parts also reject "a//b" and a trailing '/'; every refusal sets EINVAL and returns
        // -1.
        if (part.empty() || part == "." || part == "..") {
            close_folder();
            errno = EINVAL;
            return -1;
        }
        if (slash == std::string::npos) {
            // The last component is opened with the caller's flags; O_NOFOLLOW makes a link there
            // fail instead of being followed.
            const int fd = ::openat(folder, part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
            close_folder();
            return fd;
        }
        const int dir_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(folder, part.c_str(), dir_flags);
        // With make_folders set, a missing folder is made with mode 0755 and opened again; EEXIST
        // covers another process making it in between.
        if (next < 0 && errno == ENOENT && make_folders &&
            (::mkdirat(folder, part.c_str(), 0755) == 0 || errno == EEXIST))
            next = ::openat(folder, part.c_str(), dir_flags);
        close_folder();
        if (next < 0) return -1;
        folder = next;
        start = slash + 1;
    }
}

// A /proc path that reaches whatever fd refers to; deep tree deletion lists through it.
std::string FILE_descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// ---- System folders ----

void FILE_remove_private_temp_folder() { remove_temp_folder_once(); }

// Kind 0 gives the executable's folder, 1 the executable itself, 2 the desktop, 3 the private
// temporary folder, 4 the user data folder, and any other kind the home folder. Folders come back
// with a trailing '/'.
void FILE_get_system_dir(int kind, std::string& out) {
    switch (kind) {
        case 0:
        case 1: {
            std::vector<char> buf(4096);
            // readlink does not add a NUL; the returned length builds the string, and a failure
            // gives "".
            ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
            out = n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
            if (kind == 0) {
                std::string parent;
                FILE_get_parent_path(parent, out);
                out = parent;
            }
            break;
        }
        case 2: {
            std::string home = home_folder();
            std::string d = xdg_desktop(home);
            // The XDG desktop is used only when it exists; otherwise ~/Desktop, and then the home
            // folder itself.
            if (d.empty() || !is_folder(d)) d = is_folder(home + "/Desktop") ? home + "/Desktop" : home;
            out = with_slash(d);
            break;
        }
        case 3: out = private_temp_folder(); break;
        case 4: {
            const char* x = std::getenv("XDG_DATA_HOME");
            // A relative XDG_DATA_HOME is ignored in favour of ~/.local/share/.
            out = x && *x && x[0] == '/' ? with_slash(x) : home_folder() + "/.local/share/";
            break;
        }
        default: out = home_folder() + "/"; break;
    }
}

// ---- Whole files ----

#define FILE_NOTE_STEP()                        \
    do {                                        \
        if (source_file) *source_file = __FILE__; \
        if (line) *line = __LINE__;             \
    } while (0)

// Reads a whole regular file into memory handed out by place(size). On failure it returns an
// errno-domain code and, when asked, records the source file and line of the step that failed.
result_code FILE_read_file_into(const std::string& path, const std::function<char*(size_t)>& place, size_t* size,
                                std::string* source_file, int* line) {
    if (source_file) source_file->clear();
    // -1 means no failing step was noted, which is what a success leaves.
    if (line) *line = -1;
    *size = 0;
    std::string p = FILE_path_to_wide(path);
    // Without waiting: a pipe with no writer would hold the open for ever.
    int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        FILE_NOTE_STEP();
        return errno_code(e);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        FILE_NOTE_STEP();
        return errno_code_nonzero(e);
    }
    // A pipe, a socket or a device has no size to read up to: it fails as the seek to
    // its end would.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        FILE_NOTE_STEP();
        return errno_code(ESPIPE);
    }
    // The size is taken once from fstat; a file that grows afterwards is read only up to this
    // size.
    const size_t want = static_cast<size_t>(st.st_size);
    char* to = nullptr;
    try {
        // place may throw, as a vector resize can. The descriptor is closed before rethrowing so
        // it does not leak.
        to = place(want);
    } catch (...) {
        ::close(fd);
        throw;
    }
    size_t done = 0;
    while (done < want) {
        ssize_t n = ::read(fd, to + done, want - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int e = n < 0 ? errno : 0;
            ::close(fd);
            FILE_NOTE_STEP();
            return errno_code_nonzero(e);  // a file that shrank under us is a short read
        }
        done += static_cast<size_t>(n);
    }
    // A failed close counts as a failure even after every byte has arrived.
    if (::close(fd) != 0) {
        int e = errno;
        FILE_NOTE_STEP();
        return errno_code_nonzero(e);
    }
    *size = want;
    return 0;
}

// Sizes the vector to the file and clears it again on any failure, so out is never left partly
// filled.
result_code FILE_read_file(const std::string& path, std::vector<char>& out, std::string* source_file, int* line) {
    out.clear();
    size_t size = 0;
    result_code rc = FILE_read_file_into(
        path,
        [&out](size_t n) {
            out.resize(n);
            return out.data();
        },
        &size, source_file, line);
    if (rc != 0) out.clear();
    return rc;
}

// Writes until all size bytes are out, retrying on EINTR and going on after short writes. It
// returns 0 or an errno value, and EIO when write returns 0.
int FILE_write_all(int fd, const void* bytes, size_t size) {
    const char* at = static_cast<const char*>(bytes);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, at + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

result_code FILE_write_file(const std::string& path, const std::vector<char>& bytes, std::string* source_file, int* line) {
    if (source_file) source_file->clear();
    if (line) *line = -1;
    std::string p = FILE_path_to_wide(path);
    // The file is truncated and written in place, so a failure midway leaves a partial file under
    // path.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        int e = errno;
        FILE_NOTE_STEP();
        return errno_code_nonzero(e);
    }
    if (const int e = FILE_write_all(fd, bytes.data(), bytes.size()); e != 0) {
        ::close(fd);
        FILE_NOTE_STEP();
        return errno_code_nonzero(e);
    }
    if (::close(fd) != 0) {
        int e = errno;
        FILE_NOTE_STEP();
        return errno_code_nonzero(e);
    }
    return 0;
}

#undef FILE_NOTE_STEP

// ---- Tests ----

bool FILE_exists(const std::string& path) {
    struct stat st;
    // Follows links; a folder does not count as a file here, and a missing path gives false.
    return ::stat(FILE_path_to_wide(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FILE_is_dir(const std::string& path) {
    std::string p = path;
    // One trailing separator is dropped, but "/" alone is kept whole.
    if (!p.empty() && UTL_is_separator(p.back()) && p.size() > 1) p.pop_back();
    return is_folder(FILE_path_to_wide(p));
}

bool FILE_is_real_error(result_code code) {
    // Treats an existing target as no error, so callers that make folders can ignore it.
    return code != 0 && code != FILE_already_exists && code != make_error_code(rc_domain_errno, EEXIST);
}

// ---- Folders ----

result_code FILE_make_dir(const std::string& path) {
    std::string p = path;
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    // The 0777 mode is narrowed by the process umask.
    if (::mkdir(FILE_path_to_wide(p).c_str(), 0777) == 0) return 0;
    // Any existing entry, folder or not, reports FILE_already_exists.
    if (errno == EEXIST) return FILE_already_exists;
    return errno_code_nonzero(errno);
}

int FILE_get_directory(const std::string& folder_in, int kind, std::vector<std::string>& names, std::vector<int>& kinds,
                       const std::string& name_filter) {
    names.clear();
    kinds.clear();
    // Kinds 18 and 19 always list nothing.
    if (kind == 18 || kind == 19) return 0;
    // A folder named without its final "/" is listed as the same folder.
    const std::string folder = folder_in.empty() || UTL_is_separator(folder_in.back()) ? folder_in : folder_in + "/";
    std::string p = FILE_path_to_wide(folder);
    // An empty folder means the working folder. A folder that cannot be opened lists as empty with
    // a count of 0.
    DIR* d = ::opendir(p.empty() ? "." : p.c_str());
    if (!d) return 0;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        bool dir;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            // When readdir gives no type, fstatat without following links decides, so a link to a
            // folder is never taken as a folder.
            dir = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        } else {
            dir = e->d_type == DT_DIR;  // a link to a folder is not a folder of this tree
        }
        // The name filter runs before selection, so a stop-marker name that is filtered out never
        // stops the listing.
        if (!name_matches(name_filter, name)) continue;
        int entry_kind = dir ? 1 : 0;
        // A name's ending decides its kind even for folders: a folder "x.txt" gets the text kind,
        // while is_dir stays true for selection.
        if (int k = kind_of_name(name); k >= 0) entry_kind = k;
        selection s = select_entry(folder, name, entry_kind, dir, kind);
        // A stop empties both results, so the caller gets a count of 0.
        if (s == stop) {
            names.clear();
            kinds.clear();
            break;
        }
        if (s == keep) {
            names.push_back(std::move(name));
            kinds.push_back(entry_kind);
        }
    }
    ::closedir(d);
    // Sorts an index so names and kinds move together; stable_sort keeps readdir order for names
    // that differ only in case.
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return less_nocase(names[a], names[b]); });
    std::vector<std::string> sn;
    std::vector<int> sk;
    for (size_t i : order) {
        sn.push_back(std::move(names[i]));
        sk.push_back(kinds[i]);
    }
    names = std::move(sn);
    kinds = std::move(sk);
    return static_cast<int>(names.size());
}

result_code FILE_delete(const std::string& path) {
    if (path.empty()) return errno_code(ENOENT);
    std::string p = FILE_path_to_wide(path);
    // A trailing '/' means remove an empty folder with rmdir; otherwise unlink removes the name,
    // which for a link is the link itself.
    int r = p.back() == '/' ? ::rmdir(p.substr(0, p.size() - 1).c_str()) : ::unlink(p.c_str());
    return r == 0 ? 0 : errno_code_nonzero(errno);
}

namespace {

// Beyond this length the folders of a tree are reached through a descriptor of one on
// the way: a tree can be deeper than any path names (an archive's folders are made
// one inside another), and what it holds must still go.
constexpr size_t deep_folder_bytes = 2048;

// Deletes what the folder at `inside` (ending in "/") holds, in listing order; stops
// at the first failure.
result_code delete_entries(const std::string& inside) {
    // Listing kind 2 keeps hidden names and every entry, so nothing in the folder is skipped.
    std::vector<std::string> names;
    std::vector<int> kinds;
    FILE_get_directory(inside, 2, names, kinds);
    for (size_t i = 0; i < names.size(); ++i) {
        std::string child = inside + names[i];
        // Folder or file as the file system says: the listing's kind follows the name's
        // ending ("pack.txt/" lists as a text file). A link is a file here, never followed.
        struct stat st;
        const bool dir = ::lstat(FILE_path_to_wide(child).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        // Recursion goes through FILE_delete_tree, which switches to a descriptor path once a
        // child path passes deep_folder_bytes.
        result_code r = dir ? FILE_delete_tree(child + "/") : FILE_delete(child);
        if (r) return r;
    }
    return 0;
}

}  // namespace

result_code FILE_delete_tree(const std::string& folder) {
    // A link named as the tree is removed as a link; what it points at is not this tree.
    if (is_symlink(FILE_path_to_wide(without_trailing_slash(folder)))) return errno_code(ENOTDIR);
    result_code r = 0;
    // Short paths are listed directly. Longer ones are reached through /proc/self/fd/N/ of an
    // O_PATH descriptor, so a 3000-byte folder path gives its children paths of only a few dozen
    // bytes.
    if (folder.size() <= deep_folder_bytes) {
        r = delete_entries(folder);
    } else {
        const int anchor = ::open(FILE_path_to_wide(without_trailing_slash(folder)).c_str(),
                                  O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (anchor < 0) return errno_code_nonzero(errno);
        r = delete_entries(FILE_descriptor_path(anchor) + "/");
        ::close(anchor);
    }
    // The folder itself goes last, through FILE_delete, which calls rmdir only when folder ends in
    // '/'.
    return r ? r : FILE_delete(folder);
}

// Copies one non-folder file's bytes and permission bits, creating or truncating the target.
result_code FILE_copy_file(const std::string& from, const std::string& to) {
    std::string src = FILE_path_to_wide(from), dst = FILE_path_to_wide(to);
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno_code_nonzero(errno);
    struct stat st;
    if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(in);
        return errno_code_nonzero(e);
    }
    // The target opened for writing would be emptied before a byte of it is read.
    struct stat dt;
    // The same device and inode mean from and to are one file, which is refused with EINVAL.
    if (::lstat(dst.c_str(), &dt) == 0 && dt.st_dev == st.st_dev && dt.st_ino == st.st_ino) {
        ::close(in);
        return errno_code(EINVAL);
    }
    // A link at the target is replaced, not written through.
    if (is_symlink(dst)) ::unlink(dst.c_str());
    // O_NOFOLLOW makes the open fail if a link appears at the target between the unlink and the
    // open.
    int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        int e = errno;
        ::close(in);
        return errno_code_nonzero(e);
    }
    result_code r = copy_fd(in, out);
    ::fchmod(out, st.st_mode & 07777);
    // A failed close is reported only when the copy itself succeeded, so the first error is the
    // one returned.
    if (::close(out) != 0 && !r) r = errno_code_nonzero(errno);
    ::close(in);
    return r;
}

// Copies a link as a link, a file through FILE_copy_file, and a folder recursively, merging into a
// folder that already exists at the target.
result_code FILE_copy(const std::string& from, const std::string& to) {
    std::string src = FILE_path_to_wide(from), dst = FILE_path_to_wide(to);
    struct stat st;
    if (::lstat(src.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Copied as a link: its target is never read or written.
        std::vector<char> buf(4096);
        // Link targets up to 4095 bytes; the last byte of the buffer is left unused.
        ssize_t n = ::readlink(src.c_str(), buf.data(), buf.size() - 1);
        if (n < 0) return errno_code_nonzero(errno);
        struct stat dt;
        // An existing non-folder at the target is removed so symlink can take the name; an
        // existing folder there makes symlink fail.
        if (::lstat(dst.c_str(), &dt) == 0 && !S_ISDIR(dt.st_mode)) ::unlink(dst.c_str());
        if (::symlink(std::string(buf.data(), static_cast<size_t>(n)).c_str(), dst.c_str()) != 0) return errno_code_nonzero(errno);
        return 0;
    }
    if (!FILE_is_dir(from)) return FILE_copy_file(from, to);
    // The result is not checked here; the lstat below refuses anything at the target that is not a
    // real folder.
    FILE_make_dir(to + "/");
    if (::lstat(dst.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return errno_code(ENOTDIR);  // never merge through a link
    std::vector<std::string> names;
    std::vector<int> kinds;
    // Hidden entries are copied too (kind 2). The first failure stops the copy and leaves what was
    // already copied.
    FILE_get_directory(from + "/", 2, names, kinds);
    for (const std::string& n : names)
        if (result_code r = FILE_copy(from + "/" + n, to + "/" + n)) return r;
    return 0;
}

result_code FILE_clear_read_only(const std::string& path) {
    std::string p = FILE_path_to_wide(path);
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return errno_code_nonzero(errno);
    // Already writable by the owner, so nothing changes.
    if (st.st_mode & S_IWUSR) return 0;
    if (::chmod(p.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) return errno_code_nonzero(errno);
    return 0;
}

// ---- Volumes ----

result_code FILE_get_free_space(const std::string& path, uint64_t* total_bytes, uint64_t* free_bytes) {
    std::string parent;
    // Space is measured on the path's parent folder, so a file not yet made can be named; an empty
    // parent means the working folder.
    FILE_get_parent_path(parent, path);
    std::string p = FILE_path_to_wide(parent.empty() ? std::string("./") : parent);
    struct statvfs sv;
    if (::statvfs(p.c_str(), &sv) != 0) return errno_code_nonzero(errno);
    // Block counts are in units of f_frsize; f_bavail counts the blocks available to unprivileged
    // users, not every free block.
    if (total_bytes) *total_bytes = static_cast<uint64_t>(sv.f_blocks) * sv.f_frsize;
    if (free_bytes) *free_bytes = static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
    return 0;
}

std::vector<FILE_mount> FILE_parse_mountinfo(const std::string& mountinfo) {
    // mountinfo writes blanks, tabs, line feeds and backslashes as \ooo octal escapes.
    auto decode = [](const std::string& f) {
        std::string out;
        for (size_t i = 0; i < f.size(); ++i) {
            // Only a backslash followed by three octal digits, the first 0 to 3, is decoded, so
            // "\040" becomes a blank. Any other backslash passes through unchanged.
            if (f[i] == '\\' && i + 3 < f.size() && f[i + 1] >= '0' && f[i + 1] <= '3' && f[i + 2] >= '0' && f[i + 2] <= '7' &&
                f[i + 3] >= '0' && f[i + 3] <= '7') {
                out += static_cast<char>((f[i + 1] - '0') * 64 + (f[i + 2] - '0') * 8 + (f[i + 3] - '0'));
                i += 3;
            } else {
                out += f[i];
            }
        }
        return out;
    };
    std::vector<FILE_mount> mounts;
    size_t line_start = 0;
    while (line_start < mountinfo.size()) {
        size_t line_end = mountinfo.find('\n', line_start);
        if (line_end == std::string::npos) line_end = mountinfo.size();
        const std::string line = mountinfo.substr(line_start, line_end - line_start);
        line_start = line_end + 1;
        // id parent major:minor root mount-point options [optional...] - fstype source super-options
        std::vector<std::string> f;
        size_t pos = 0;
        while (pos < line.size()) {
            size_t e = line.find(' ', pos);
            if (e == std::string::npos) e = line.size();
            if (e > pos) f.push_back(line.substr(pos, e - pos));
            pos = e + 1;
        }
        // Fields are split on blanks, with empty runs skipped. The mount point is field 4, and the
        // optional fields end at a lone "-".
        if (f.size() < 5) continue;
        auto dash = std::find(f.begin() + 5, f.end(), "-");
        // Lines without the separator, or without two fields after it, are skipped.
        if (dash == f.end() || f.end() - dash < 3) continue;
        // Keeps the point, the filesystem type and the source, all decoded.
        mounts.push_back({decode(f[4]), decode(*(dash + 1)), decode(*(dash + 2))});
    }
    return mounts;
}

bool FILE_is_optical_mount(const FILE_mount& m) {
    return m.fs_type == "iso9660" || m.fs_type == "udf" || m.device.rfind("/dev/sr", 0) == 0;
}

bool FILE_mount_holding(const std::string& mountinfo, const std::string& path, std::string* device, std::string* fs_type) {
    // The longest mount point that holds the path (the mount point itself included).
    const std::string p = with_slash(path);
    size_t best = 0;
    bool found = false;
    for (const FILE_mount& m : FILE_parse_mountinfo(mountinfo)) {
        const std::string point = with_slash(m.point);
        // A plain prefix test on slash-ended strings: "/mnt/cd/" holds "/mnt/cd/x/" but not
        // "/mnt/cdrom/". For mount points of equal length, the earlier entry wins.
        if (p.rfind(point, 0) != 0 || (found && point.size() <= best)) continue;
        found = true;
        best = point.size();
        if (device) *device = m.device;
        if (fs_type) *fs_type = m.fs_type;
    }
    return found;
}

std::string FILE_read_mountinfo(int fd) {
    // With fd < 0, this process's own mountinfo is opened and closed here; a descriptor that is
    // passed in is read but left open.
    const int own = fd < 0 ? ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC) : -1;
    const int from = fd < 0 ? own : fd;
    std::string text;
    if (from < 0) return text;
    char buf[8192];
    for (off_t at = 0;;) {
        // pread from offset 0 so the position of a passed-in descriptor neither matters nor moves.
        const ssize_t n = ::pread(from, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
        at += n;
    }
    if (own >= 0) ::close(own);
    return text;
}

std::vector<std::string> UTL_optical_roots() {
    std::vector<std::string> roots;
    // When this environment variable is set it replaces the mount scan entirely. It is a
    // colon-separated list; empty items are skipped, and each item gets a trailing '/'.
    if (const char* env = std::getenv("KESTRION_OPTICAL_ROOTS")) {
        std::string all = env;
        size_t start = 0;
        // The test start <= size lets a trailing ':' produce one empty item, which is then
        // skipped.
        while (start <= all.size()) {
            size_t colon = all.find(':', start);
            std::string item = all.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (!item.empty()) roots.push_back(with_slash(item));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        return roots;
    }
    return UTL_optical_roots_from_mountinfo(FILE_read_mountinfo());
}

std::vector<std::string> UTL_optical_roots_from_mountinfo(const std::string& text) {
    std::vector<std::string> roots;
    for (const FILE_mount& m : FILE_parse_mountinfo(text))
        if (FILE_is_optical_mount(m)) roots.push_back(with_slash(m.point));
    return roots;
}

result_code FILE_eject_media(const std::string& path) {
    std::string best_device, best_fs;
    // Takes the device and type of the innermost mount holding the path; when no mount holds it,
    // both stay empty.
    FILE_mount_holding(FILE_read_mountinfo(), FILE_path_to_wide(path), &best_device, &best_fs);
    // Only optical media: the eject request also stops other SCSI disks.
    const bool optical = FILE_is_optical_mount({path, best_fs, best_device});
    // The device must be an absolute path, so a source such as "none" is refused with ENODEV.
    if (!optical || best_device.empty() || best_device[0] != '/') return errno_code(ENODEV);
    // O_NONBLOCK lets the optical device open even when no media is ready.
    int fd = ::open(best_device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno_code_nonzero(errno);
    int r = ::ioctl(fd, CDROMEJECT, 0);
    int e = errno;
    ::close(fd);
    return r == 0 ? 0 : errno_code_nonzero(e);
}

// ---- Programs ----

FILE_launch_hooks& FILE_get_launch_hooks() {
    // One shared set of hooks; when exit_process is unset, std::exit is used instead.
    static FILE_launch_hooks hooks;
    return hooks;
}

// Starts the program in a new session with the given arguments, then shuts this process down.
// Returns -1 when the program could not be started; otherwise it returns only if exit_process
// returns.
int FILE_launch_and_quit(const std::string& program, const std::vector<std::string>& arguments, bool save) {
    std::string path = program;
    if (!path.empty() && UTL_is_separator(path.back())) path.pop_back();
    FILE_make_absolute(path);
    std::string joined;
    // Joined only for the log line; each argument still goes into argv separately.
    for (const std::string& a : arguments) joined += (joined.empty() ? "" : " ") + a;
    log_stream() << "Launching: " << log_escaped(path) << " with " << log_escaped(joined) << "\n";
    log_stream().flush();

    struct stat st;
    // The program must be an existing regular file that this process may execute.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return -1;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors from 3 upward are closed in the child, so it inherits only standard input,
    // output and error.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // A program finds its files from its own folder: it starts there, and the
    // launcher's own working folder never changes.
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    // The folder keeps its '/'. For a path without any '/', npos + 1 wraps to 0, so the folder is
    // empty and no chdir is asked.
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);  // the program outlives us
    pid_t pid = 0;
    int r = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) return -1;

    FILE_launch_hooks& h = FILE_get_launch_hooks();
    // Taken before the shutdown, as the run loop's end takes it.
    const int code = h.exit_code ? h.exit_code() : 0;
    if (h.shutdown) h.shutdown(save);
    if (h.exit_process) h.exit_process(code);
    else std::exit(code);
    // Reached only when exit_process returns.
    return 0;
}

// The whole argument string becomes a single argument; it is not split at blanks.
int FILE_launch_and_quit(const std::string& program, const std::string& arguments, bool save) {
    std::vector<std::string> args;
    if (!arguments.empty()) args.push_back(arguments);
    return FILE_launch_and_quit(program, args, save);
}

// ---- Resources ----

bool FILE_strip_resource_prefix(std::string& path) {
    // Only the exact upper-case prefix is removed; the return value says whether it was there.
    if (path.size() >= FILE_resource_prefix.size() && path.compare(0, FILE_resource_prefix.size(), FILE_resource_prefix) == 0) {
        path.erase(0, FILE_resource_prefix.size());
        return true;
    }
    return false;
}

bool FILE_resource_exists(const std::string& name) { return static_cast<bool>(FILE_find_resource(name)); }

// Returns bytes owned by the table or by a live test resource. size is left untouched when the
// name is not found.
const void* FILE_get_resource(const std::string& name, size_t* size) {
    FILE_resource_bytes r = FILE_find_resource(name);
    if (!r) return nullptr;
    if (size) *size = r.size;
    return r.data;
}
