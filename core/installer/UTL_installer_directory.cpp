#include "core/installer/UTL_installer_directory.h"

#include <sys/stat.h>

#include <cmath>
#include <string_view>

#include "core/files/FILE_zip.h"
#include "core/files/xmap.h"
#include "core/installer/UTL_installer_scan.h"
#include "core/utils/alert.h"
#include "core/utils/log.h"
#include "core/utils/printf_string.h"

namespace {
std::string g_refusal;

// Installed size in kilobytes, rounded up to whole 4096-byte clusters.
double cluster_kb(double kb) {
    float f = static_cast<float>(kb);
    float bytes = f * 1024.0f;
    double whole = std::ceil(static_cast<double>(bytes));
    if (whole < 0) whole = 0;
    double clusters = std::ceil(whole / 4096.0);
    return 4.0 * clusters;
}

bool size_is_usable(double kb) { return std::isfinite(kb) && kb >= 0 && kb <= ins_max_file_kb; }

bool tile_in_grid(int x, int y) { return x >= 0 && x < ins_tile_columns && y >= 0 && y < ins_tile_rows; }

// Why a path of `size` bytes that begins with `start` (all of it when it is within
// the length) is refused for its length. A path longer than any file system takes is
// quoted by its start only, so that a line of megabytes never reaches the log.
std::string too_long(const char* what, std::string_view start, size_t size) {
    if (size > FILE_path_max_bytes)
        return printf_string("%s of %zu bytes, longer than %zu bytes, beginning \"%s\"", what, size, FILE_path_max_bytes,
                             std::string(start.substr(0, 64)).c_str());
    return std::string(what) + " " + FILE_path_length_excess(start) + ": \"" + std::string(start) + "\"";
}

// The reason names what the directory listed; it is kept as the log shows it, escaped,
// since every line that gives it is a log line.
int refuse(ins_directory& dir, const std::string& why) {
    g_refusal = log_escaped(why);
    log_printf(log_error, "INS", "The install directory was refused: %s", g_refusal.c_str());
    dir.files.clear();
    dir.version = 0;
    return ins_directory_refused;
}
}  // namespace

void ins_directory::clear() {
    disc_lines.clear();
    files.clear();
    disc_root.clear();
    release_folder.clear();
    version = 0;
    product = 0;
    source = ins_source::none;
    // No disc directory is held any more: a marker version kept from one would make a
    // disc found next look like a product disc before its own marker was read.
    marker_version = 0;
}

ins_directory& ins_get_directory() {
    static ins_directory d;
    return d;
}

const std::string& UTL_directory_refusal() { return g_refusal; }

ins_directory_limits& ins_get_directory_limits() {
    static ins_directory_limits limits;
    return limits;
}

// The archive a directory comes in is unpacked within the same bound.
static_assert(ins_directory_limits{}.max_bytes == FILE_zip_small_archive_limit);

int UTL_read_directory(const std::string& path, ins_directory& dir, int source) {
    dir.version = 0;
    dir.files.clear();
    dir.source = source;
    dir.product = 0;
    g_refusal.clear();

    // Bounded before it is read: its size first, then how many records it lists, so
    // that nothing of a directory over either bound is held.
    const ins_directory_limits& limits = ins_get_directory_limits();
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > limits.max_bytes)
        return refuse(dir, printf_string("%s holds %llu bytes, more than the limit of %llu bytes", path.c_str(),
                                         static_cast<unsigned long long>(st.st_size),
                                         static_cast<unsigned long long>(limits.max_bytes)));
    xmap m(path, 0, 0);
    if (!ins_xmap_is_open(m)) return 3;
    static const int versions[] = {1100, 0};
    dir.version = check_file(m, 10001, versions, "INSTALLER", nullptr);
    if (dir.version == 0) return 5;
    const char* const records_start = m.cursor;
    size_t records = 0;
    while (!ins_xmap_at_end(m)) {
        if (m.match_word("FILE", false, 0) && ++records > limits.max_records)
            return refuse(dir,
                          printf_string("%s lists more than the limit of %zu files", path.c_str(), limits.max_records));
        m.read_line_rest(nullptr);
    }
    m.cursor = records_start;

    std::string prefix;
    uint64_t path_bytes = 0;  // of every record's path
    int disc = source == ins_source::disc ? 0 : -1;
    std::string previous_path;
    std::string word, rest;
    while (!ins_xmap_at_end(m)) {
        if (m.match_word("FILE", false, 0)) {
            ins_file_version v;
            int flags = m.scan_int();
            v.reserved = m.scan_int();
            v.x_first = m.scan_int();
            v.y_first = m.scan_int();
            v.x_last = m.scan_int();
            v.y_last = m.scan_int();
            const double download_kb = m.scan_double();
            const double disk_kb = m.scan_double();
            m.read_word(&v.sig_want);
            m.read_line_rest(&rest);
            // Its length first: a path that no file system takes is never copied, and the
            // paths together stay within the directory's own bound.
            const size_t length = prefix.size() + rest.size();
            if (length > FILE_path_max_bytes) return refuse(dir, too_long("a path", prefix + rest.substr(0, 64), length));
            if ((path_bytes += length) > limits.max_bytes)
                return refuse(dir, printf_string("%s lists paths that together hold more than the limit of %llu bytes",
                                                 path.c_str(), static_cast<unsigned long long>(limits.max_bytes)));
            // Sizes feed the transfer and unpacking caps: a size those cannot hold is no size.
            for (double kb : {download_kb, disk_kb})
                if (!size_is_usable(kb))
                    return refuse(dir, printf_string("a size of %g kilobytes for \"%s\"", kb, (prefix + rest).c_str()));
            v.download_kb = static_cast<double>(static_cast<float>(download_kb));
            v.disk_kb = cluster_kb(disk_kb);
            v.platform = flags & 3;
            v.has_tiles = (flags & 8) ? 1 : 0;
            v.group = flags & 0x30;
            v.packing = flags & 0xC0;
            v.path.reserve(length);
            v.path.append(prefix).append(rest);
            if (FILE_path_length_excess(v.path)) return refuse(dir, too_long("a path", v.path, length));
            v.disc = disc;

            if (!v.path.empty() && v.path.back() == '/') {
                MACIBM_alert("While reading the directory text file, Kestrion found a path that has no file.",
                             "This cannot be used in the installer.",
                             "Please report this to Kestrion customer support at support@kestrion.invalid, and "
                             "include the path below:",
                             v.path, alert_fatal, "core/installer/UTL_installer_directory", __LINE__);
                return refuse(dir, "a path without a file: \"" + v.path + "\"");
            }
            if (FILE_has_control_character(v.path))
                return refuse(dir, "a path with a control character: \"" + v.path + "\"");
            if (!UTL_is_safe_relative_path(v.path, false))
                return refuse(dir, "a path that leaves the installation folder: \"" + v.path + "\"");
            if (v.has_tiles && (!tile_in_grid(v.x_first, v.y_first) || !tile_in_grid(v.x_last, v.y_last)))
                return refuse(dir, printf_string("tiles %d %d %d %d outside the grid for \"%s\"", v.x_first,
                                                 v.y_first, v.x_last, v.y_last, v.path.c_str()));

            if (dir.files.empty() || previous_path != v.path) dir.files.emplace_back();
            previous_path = v.path;
            dir.files.back().versions.push_back(std::move(v));
        } else if (m.match_word("DIR", false, 0)) {
            m.read_line_rest(&prefix);
            if (FILE_path_length_excess(prefix)) return refuse(dir, too_long("a folder", prefix, prefix.size()));
            if (FILE_has_control_character(prefix))
                return refuse(dir, "a folder with a control character: \"" + prefix + "\"");
            if (!UTL_is_safe_relative_path(prefix, true))
                return refuse(dir, "a folder that leaves the installation folder: \"" + prefix + "\"");
        } else if (m.match_word("DISK", false, 0)) {
            if (source == ins_source::disc) disc = m.scan_int();
            m.read_line_rest(nullptr);
        } else if (m.match_word("PRODUCT_KEY", false, 0)) {
            dir.product = m.scan_int();
            m.read_line_rest(nullptr);
        } else {
            m.read_line_rest(nullptr);
        }
    }
    return 0;
}

