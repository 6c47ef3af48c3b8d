#include "core/installer/UTL_installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/files/FILE_path_parts.h"
#include "core/files/FILE_utils.h"
#include "core/files/FILE_zip.h"
#include "core/files/windows_ofstream.h"
#include "core/files/xmap.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/UTL_installer_scan.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/UTL_utf8.h"
#include "core/utils/alert.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"

ins_server_list& ins_get_server_list() {
    static ins_server_list l;
    return l;
}

known_installs& known_install_list() {
    static known_installs l;
    return l;
}

namespace {
// "host/path": the host up to the first "/", the path from it on.
ins_server_entry server_from_option(const std::string& v) {
    ins_server_entry e;
    size_t slash = v.find('/');
    e.host = slash == std::string::npos ? v : v.substr(0, slash);
    e.path = slash == std::string::npos ? std::string("/") : v.substr(slash);
    e.name = v;
    return e;
}

// The install page shows each server's name every frame: a name of megabytes would be
// laid out anew each time and cover the page. A cut is logged for the servers that can
// be used; the others are dropped later with their own line.
void bound_server_name(std::string& name, bool logged) {
    if (name.size() <= ins_max_server_name_bytes) return;
    const char* const begin = name.data();
    const char* const end = begin + name.size();
    const char* cut = begin;
    for (const char* next = UTL_utf8_next(cut, begin, end);
         next - begin <= static_cast<ptrdiff_t>(ins_max_server_name_bytes); next = UTL_utf8_next(cut, begin, end))
        cut = next;
    const size_t kept = static_cast<size_t>(cut - begin);
    if (logged)
        log_printf(log_warning, "INS",
                   "A server's name in the server list holds %zu bytes: only its first %zu are shown: \"%s\"",
                   name.size(), kept, log_escaped(std::string_view(name).substr(0, kept)).c_str());
    name.resize(kept);
    name.shrink_to_fit();
}
}  // namespace

int UTL_read_server_list(const std::string& path, ins_server_list& list) {
    list.servers.clear();
    xmap m(path, 0, 0);
    if (!ins_xmap_is_open(m)) {
        list.version = 0;
        return 3;
    }
    static const int versions[] = {1100, 0};
    list.version = check_file(m, 10001, versions, "SERVERS", nullptr);
    if (list.version == 0) return 5;

    while (!ins_xmap_at_end(m)) {
        if (m.match_word("BETA", false, 0)) {
            m.read_line_rest(&list.beta);
        } else if (m.match_word("FINAL", false, 0)) {
            m.read_line_rest(&list.final);
        } else if (m.match_word("FULL", false, 0)) {
            m.read_line_rest(&list.full);
        } else if (m.match_word("BETA_INSTALLER_WIN", true, 0)) {
            m.read_word(&list.beta_installer.first);
            m.read_line_rest(&list.beta_installer.second);
        } else if (m.match_word("FINAL_INSTALLER_WIN", true, 0)) {
            m.read_word(&list.final_installer.first);
            m.read_line_rest(&list.final_installer.second);
        } else if (m.match_word("BETA_VERSION", true, 0)) {
            list.beta_version = m.scan_int();
            m.read_line_rest(nullptr);
        } else if (m.match_word("FINAL_VERSION", true, 0)) {
            list.final_version = m.scan_int();
            m.read_line_rest(nullptr);
        } else if (m.match_word("ENDOFLIST", true, 0)) {
            break;
        } else if (m.match_word("SERVER", true, 0)) {
            ins_server_entry e;
            m.read_line_rest(&e.host);
            m.read_line_rest(&e.path);
            m.read_line_rest(&e.name);
            bound_server_name(e.name, list.servers.size() < ins_max_servers);
            list.servers.push_back(std::move(e));
        } else {
            m.read_line_rest(nullptr);
        }
    }

    if (cmd_line_has_option("--install_name")) {
        std::string n = cmd_line_option_value("--install_name");
        list.beta = list.final = list.full = n;
    }
    if (cmd_line_has_option("--server")) {
        list.servers.clear();
        list.servers.push_back(server_from_option(cmd_line_option_value("--server")));
    }
    if (cmd_line_has_option("--add_server")) list.servers.push_back(server_from_option(cmd_line_option_value("--add_server")));
    size_t clones_left_out = 0;
    if (cmd_line_has_option("--server_clone") && !list.servers.empty()) {
        long n = std::strtol(cmd_line_option_value("--server_clone").c_str(), nullptr, 10);
        const size_t wanted = n > 0 ? static_cast<size_t>(n) : 0;
        const size_t room = list.servers.size() < ins_max_servers ? ins_max_servers - list.servers.size() : 0;
        const ins_server_entry first = list.servers.front();
        list.servers.insert(list.servers.end(), std::min(wanted, room), first);
        clones_left_out = wanted - std::min(wanted, room);
    }
    // Each server gets a download thread of its own: a list of thousands would start thousands.
    const size_t named = list.servers.size() + clones_left_out;
    if (named > ins_max_servers) {
        log_printf(log_warning, "INS", "The server list names %zu servers: only the first %zu are used, %zu ignored.",
                   named, ins_max_servers, named - ins_max_servers);
        list.servers.resize(ins_max_servers);
    }
    return 0;
}

// ------------------------------------------------------------ known installations

uint64_t& UTL_known_installs_max_bytes() {
    static uint64_t bound = 1024 * 1024;
    return bound;
}

std::string UTL_known_installs_path() {
    std::string folder;
    FILE_get_system_dir(4, folder);
    if (folder.empty()) return std::string();
    return folder + "kestrion_install_11.txt";
}

namespace {
// What the known-installations file holds, read without waiting on a pipe or a
// device: only a regular file is read, and at most its first UTL_known_installs_max_bytes().
struct known_file {
    bool present = false;   // a regular file was read
    bool refused = false;   // something else stands there (logged)
    bool cut = false;       // longer than what is read
    bool ends_open = false;  // the file's last byte is not a LF
    std::string text;        // whole lines only: a line cut by the bound is left out
};

known_file read_known_file(const std::string& path) {
    known_file k;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return k;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        k.refused = true;
        log_printf(log_warning, "INS", "The known installations file %s is not a regular file: it is not read.",
                   path.c_str());
        return k;
    }
    const uint64_t bound = UTL_known_installs_max_bytes();
    k.cut = static_cast<uint64_t>(st.st_size) > bound;
    if (k.cut)
        log_printf(log_warning, "INS",
                   "The known installations file %s holds %lld bytes: only the first %llu are read.", path.c_str(),
                   static_cast<long long>(st.st_size), static_cast<unsigned long long>(bound));
    k.present = true;
    char buf[65536];
    while (k.text.size() < bound) {
        const ssize_t n = ::read(fd, buf, std::min<size_t>(sizeof buf, bound - k.text.size()));
        if (n > 0) k.text.append(buf, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    char last = '\n';
    k.ends_open = st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
    ::close(fd);
    // The start of a path is no installation: the line the bound cut goes.
    if (k.cut) k.text.erase(k.text.rfind('\n') + 1);
    return k;
}

// The list is read in lines of at most this many bytes; a longer line comes in
// pieces, each taken as a line.
constexpr size_t known_line_max = 2047;

// Each line (or piece of a long one) up to and with its LF, cut at its first CR or
// LF; a last line without its end counts too.
template <typename F>
void for_each_line(const std::string& text, F&& fn) {
    for (size_t start = 0; start < text.size();) {
        const size_t room = std::min(known_line_max, text.size() - start);
        const void* lf = std::memchr(text.data() + start, '\n', room);
        const size_t length = lf ? static_cast<size_t>(static_cast<const char*>(lf) - (text.data() + start)) + 1 : room;
        const std::string piece = text.substr(start, length);
        fn(piece.substr(0, piece.find_first_of("\r\n")));
        start += length;
    }
}

// Creates a folder and the missing folders above it; new ones are private to the user.
void make_folders(const std::string& folder) {
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        ::mkdir(folder.substr(0, slash).c_str(), 0700);
}
}  // namespace

bool UTL_breaks_a_line(const std::string& text) { return FILE_has_control_character(text); }

void UTL_read_known_installs(known_installs& list) {
    list.clear();
    if (cmd_line_has_option("--no_known_installs")) return;
    std::string path = UTL_known_installs_path();
    if (path.empty()) {
        log_stream() << "WARNING: registration of this tarnwick folder failed!\n";
        log_stream().flush();
        return;
    }
    const known_file k = read_known_file(path);
    for_each_line(k.text, [&](const std::string& line) {
        if (!line.empty() && FILE_is_dir(line)) list.push_back(line);
    });
}

bool UTL_register_install(const std::string& folder) {
    if (cmd_line_has_option("--no_known_installs")) return false;
    // One folder a line: a name with a line break would come back as two bad lines.
    if (UTL_breaks_a_line(folder)) {
        log_printf(log_warning, "INS", "This installation is not registered: its folder name holds a line break or "
                   "another control character.");
        return false;
    }
    std::string path = UTL_known_installs_path();
    if (path.empty()) {
        log_stream() << "WARNING: The installer was unable to register this copy of Kestrion; the Kestrion updater "
                        "may not be able to find and update Kestrion! (The installer could not locate the user's "
                        "preferences folder.)\n";
        log_stream().flush();
        return false;
    }
    const known_file k = read_known_file(path);
    if (k.refused) return false;
    bool listed = false;
    for_each_line(k.text, [&](const std::string& line) { listed = listed || line == folder; });
    if (listed) return false;
    // A fresh account has no data folder yet.
    if (!k.present) make_folders(path.substr(0, path.rfind('/') + 1));
    // Never waits for a pipe's reader; only a regular file is written to.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    struct stat st {};
    const bool regular = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // A CR alone ends no line for the readers: an append after it would join the last line.
    const std::string line = (k.ends_open ? "\n" : "") + folder + "\n";
    const bool written = regular && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0) ::close(fd);
    if (!written) {
        log_stream() << "WARNING: The installer could not write to the file " << path
                     << " to register this copy of Kestrion for the Kestrion updater.\n";
        log_stream().flush();
    }
    return written;
}

void UTL_unregister_install(const std::string& folder) {
    if (cmd_line_has_option("--no_known_installs")) return;
    const std::string path = UTL_known_installs_path();
    if (path.empty()) return;
    const known_file k = read_known_file(path);
    // Rewritten from what was read: a list read only in part would lose its rest.
    if (!k.present || k.cut) return;
    const std::string& text = k.text;
    std::string kept;
    bool dropped = false;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, end - at);
        at = end;
        std::string bare = line;
        while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.pop_back();
        if (bare == folder) dropped = true;
        else kept += line;
    }
    if (!dropped) return;
    // Written whole under another name first: a failed write keeps the list as it was.
    windows_ofstream out;
    out.open_replacing(path, std::ios_base::out | std::ios_base::binary);
    out << kept;
    out.close();
    if (out.fail())
        log_printf(log_warning, "INS", "Could not take %s out of the known installations in %s.",
                   log_escaped(folder).c_str(), log_escaped(path).c_str());
}

// ------------------------------------------------------------ optical drives

std::string UTL_scan_optical_drives(const ins_drive_probe& probe) {
    for (const std::string& root : UTL_optical_roots())
        if (probe(root)) return root;
    return std::string();
}

std::string& UTL_dvd_marker_name() {
    static std::string name = "dvd_version.txt";
    return name;
}

int UTL_has_dvd_marker(const std::string& root) {
    // Asked of the file system: a marker over its bound is no marker, and is not read.
    return xmap_has_data(root + UTL_dvd_marker_name(), &FILE_bound_disc_marker) ? 1 : 0;
}

std::set<int>& ins_found_discs() {
    static std::set<int> discs;
    return discs;
}

int UTL_probe_disc_archives(const std::string& root) {
    const ins_directory& dir = ins_get_directory();
    if (dir.release_folder.empty() || !UTL_has_dvd_marker(root)) return 0;
    // The first file of each disc stands for that disc.
    std::map<int, int> first_of_disc;
    for (size_t i = 0; i < dir.files.size(); ++i) {
        const ins_file_version& v = dir.files[i].current();
        if (v.disc >= 0 && v.sig_want != "GONE") first_of_disc.emplace(v.disc, static_cast<int>(i));
    }
    for (const auto& [disc, index] : first_of_disc) {
        const std::string& path = dir.files[static_cast<size_t>(index)].current().path;
        if (FILE_exists(root + dir.release_folder + "/" + download_name_for_file(path, index)))
            ins_found_discs().insert(disc);
    }
    return 0;
}

void UTL_rescan_dvds(std::set<int>& discs) {
    ins_found_discs().clear();
    UTL_scan_optical_drives(UTL_probe_disc_archives);
    discs = ins_found_discs();
}

int UTL_probe_dvd(ins_directory& dir) {
    if (dir.disc_root.empty()) {
        UTL_dvd_marker_name() = "dvd_version.txt";
        dir.disc_root = UTL_scan_optical_drives(UTL_has_dvd_marker);
        if (dir.disc_root.empty()) return 6;
    }
    if (!dir.release_folder.empty()) return 1;

    const std::string marker = dir.disc_root + "dvd_version.txt";
    {
        xmap m;
        m.open_bounded(marker, FILE_bound_disc_marker);
        static const int versions[] = {1000, 1100, 0};
        int v = ins_xmap_is_open(m) ? check_file(m, 10001, versions, "DVD", nullptr) : 0;
        if (v == 0) return 8;
        if (v == 1000) return 7;
        dir.marker_version = v;
        std::string text;
        while (!ins_xmap_at_end(m)) {
            if (m.match_word("VERSION", true, 0)) {
                m.read_line_rest(&dir.release_folder);
            } else {
                m.read_line_rest(&text);
                if (!text.empty()) dir.disc_lines.push_back(text);
            }
        }
    }
    TRN_limit_languages_from_file(marker);
    if (dir.release_folder.empty()) return 1;
    // The release folder names a folder on the disc: it must stay on the disc.
    if (!UTL_is_safe_relative_path(dir.release_folder, false)) {
        log_printf(log_error, "DVD", "The disc marker names a bad release folder: \"%s\"",
                   log_escaped(dir.release_folder).c_str());
        dir.release_folder.clear();
        return 8;
    }

    const std::string archive = dir.disc_root + dir.release_folder + "/directory.txt.zip";
    const std::string& temp = installer_temp_folder();
    result_code rc = FILE_unzip_file(archive, temp, nullptr, FILE_zip_small_archive_limit);
    if (rc != 0) {
        MACIBM_alert(TRN_translate("Error during DVD scan: The installer cannot extract a file. Please report this to "
                                   "Kestrion techincal support at ") +
                         "support@kestrion.invalid" + TRN_translate(", and include the information below:"),
                     TRN_substitute(TRN_translate("Error: %1:message%."), result_code_text(rc)),
                     TRN_substitute(TRN_translate("Compressed File: %1:file%."), archive),
                     TRN_substitute(TRN_translate("Destination Path: %1:file%."), temp), alert_fatal,
                     "core/installer/UTL_installer", __LINE__);
        return 3;
    }
    return UTL_read_directory(temp + "directory.txt", dir, ins_source::disc);
}

