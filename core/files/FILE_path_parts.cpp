/*
 * Path string helpers that take both '/' and '\' as separators when splitting off a parent or a
 * file name, and '/' alone when tidying a path, finding "..", checking relative paths and
 * measuring length. They build temporary file names that stay within the name-length limit. They
 * work on strings only.
 */
#include "core/files/FILE_path_parts.h"

#include <algorithm>
#include <string_view>

#include "core/utils/MD5.h"

namespace {
bool is_sep(char c) { return c == '/' || c == '\\'; }
// True only for "C:", "C:/" or "C:\" with an ASCII letter; "C:x" fails.
bool is_drive_root(const std::string& p) {
    if (p.size() < 2 || p[1] != ':') return false;
    char d = p[0];
    if (!((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z'))) return false;
    return p.size() == 2 || (p.size() == 3 && is_sep(p[2]));
}
}  // namespace

// The trailing separator is dropped first: "a/b/" and "a/b" both give "a/", "/b" gives "/", and
// "b" or "" gives "".
void FILE_get_parent_path(std::string& out, const std::string& path) {
    if (is_drive_root(path) || path == "/") {
        out = path;
        return;
    }
    size_t end = path.size();
    if (end > 0 && is_sep(path[end - 1])) --end;  // a folder's own trailing separator
    size_t sep = end == 0 ? std::string::npos : path.find_last_of("/\\", end - 1);
    out = sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

// Empty and "." parts go, ".." stays and backslashes are kept inside parts: "a//./b/" gives
// "a/b/", "./" gives "./", and "/." gives "/".
std::string FILE_tidy_path(const std::string& path) {
    if (path.empty()) return path;
    std::string out = path[0] == '/' ? "/" : "";
    // Running to at == size visits the part after the last '/', which is empty when the path ends
    // in '/'.
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + at, end - at);
        if (!part.empty() && part != ".") {
            if (!out.empty() && out.back() != '/') out += '/';
            out.append(part);
        }
        at = end + 1;
    }
    if (out.empty()) out = ".";
    const bool folder = path.back() == '/' || path == "." || (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0);
    if (folder && out.back() != '/') out += '/';
    return out;
}

// Only whole parts count: "a/../b" is true, while "a..b" and "a\..\b" are false.
bool FILE_has_parent_level(const std::string& path) {
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (path.compare(at, end - at, "..") == 0) return true;
        at = end + 1;
    }
    return false;
}

// The trailing separator is dropped only for the search and stays in the result: "a/b/" gives
// "b/".
std::string FILE_get_file_name_part(const std::string& path) {
    if (path.empty()) return std::string();
    size_t end = path.size();
    if (is_sep(path[end - 1])) --end;
    if (end == 0) return std::string();  // a lone separator names nothing
    size_t sep = path.find_last_of("/\\", end - 1);
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string FILE_get_file_name(const std::string& path) { return FILE_get_file_name_part(path); }

// Bytes below 0x20 and DEL count; bytes from 0x80 up, as in UTF-8 text, pass.
bool FILE_has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// An empty path answers folder_ok. With folder_ok, one trailing '/' is allowed. A leading '/' or a
// doubled one makes an empty part and fails, as does any ".", "..", backslash, colon or control
// byte.
bool UTL_is_safe_relative_path(const std::string& path, bool folder_ok) {
    if (path.empty()) return folder_ok;
    std::string_view body(path);
    if (folder_ok && body.back() == '/') body.remove_suffix(1);
    if (body.empty()) return false;
    size_t start = 0;
    for (;;) {
        size_t slash = body.find('/', start);
        std::string_view c = body.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (c.empty() || c == "." || c == ".." || FILE_has_control_character(c)) return false;
        for (char ch : c)
            if (ch == '\\' || ch == ':') return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// Parts split on '/' alone; the last part is measured by clamping the missing slash to the path's
// end.
const char* FILE_path_length_excess(std::string_view path) {
    if (path.size() > FILE_path_max_bytes) return "longer than 4096 bytes";
    for (size_t start = 0; start <= path.size();) {
        const size_t slash = std::min(path.find('/', start), path.size());
        if (slash - start > FILE_name_max_bytes) return "with a name longer than 255 bytes";
        start = slash + 1;
    }
    return nullptr;
}

// A name that fits with ".~" before it and ".kstmp" after it keeps its full text. A longer one is
// cut to leave room for "~", the MD5 hex digest of the whole name and the tail, so two long names
// that share a prefix still differ.
std::string FILE_temp_name_for(const std::string& name) {
    static const std::string head = ".~", tail = ".kstmp";
    if (head.size() + name.size() + tail.size() <= FILE_name_max_bytes) return head + name + tail;
    const std::string digest = md5_hex(name);
    size_t keep = FILE_name_max_bytes - head.size() - 1 - digest.size() - tail.size();
    // Whole characters only: the name stays readable in a listing.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return head + name.substr(0, keep) + "~" + digest + tail;
}
