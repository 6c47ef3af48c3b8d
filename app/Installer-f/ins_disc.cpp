#include "ins_disc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <vector>

#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/files/FILE_utils.h"
#include "core/files/xmap.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/ui/MACIBM_init.h"
#include "core/utils/log.h"

std::string find_drive_with_file(const std::string& name) {
    return UTL_scan_optical_drives([&name](const std::string& root) {
        // Without waiting: a pipe with no writer would hold the open, before any
        // window, for ever. Only a regular file marks a disc.
        const int fd = ::open((root + name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return 0;
        struct stat st;
        const bool file = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        ::close(fd);
        return file ? 1 : 0;
    });
}

namespace {

// The medium a directory was read from: its drive's root and marker file. A drive
// answers the same root for another disc, so the marker's bytes tell discs apart.
struct disc_identity {
    std::string root;
    dev_t device = 0;
    ino_t inode = 0;
    std::string marker;
    bool operator==(const disc_identity&) const = default;
};

disc_identity identity_of(const std::string& root) {
    disc_identity id;
    struct stat st;
    if (root.empty() || ::stat(root.c_str(), &st) != 0) return id;
    id.root = root;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    // A marker over its bound is not read: no product disc has one.
    xmap in;
    if (in.open_bounded(root + "dvd_version.txt", FILE_bound_disc_marker)) id.marker.assign(in.base, in.end);
    return id;
}

disc_identity& directory_disc() {
    static disc_identity id;
    return id;
}

}  // namespace

void find_product_dvd() {
    ins_directory& dir = ins_get_directory();
    const int old_source = dir.source;
    const std::string old_root = dir.disc_root;
    const std::string old_version_text = dir.release_folder;
    const int old_marker = dir.marker_version;

    const int rc = UTL_probe_dvd(dir);
    const bool disc_changed = dir.source != old_source || dir.disc_root != old_root || dir.marker_version != old_marker;
    directory_disc() = rc == 0 ? identity_of(dir.disc_root) : disc_identity();
    if (rc == 0) {
        current_disc() = 0;
        mark_available_tiles();
        std::set<int> discs;
        UTL_rescan_dvds(discs);
        if (disc_changed || dir.release_folder != old_version_text)
            log_printf(log_info, "DVD", "Found Kestrion DVD at path %s: %s, version %d",
                       log_escaped(dir.disc_root).c_str(), log_escaped(dir.release_folder).c_str(), dir.marker_version);
    } else if (rc == 5 || rc == 7 || rc == 8 || rc == ins_directory_refused) {
        if (disc_changed) {
            log_printf(log_info, "DVD", "Found a non-Kestrion DVD at path %s", log_escaped(dir.disc_root).c_str());
            if (rc == ins_directory_refused)
                log_printf(log_info, "DVD", "Its install directory was refused: %s", UTL_directory_refusal().c_str());
        }
        if (rc == 5 || rc == ins_directory_refused) {
            // The reader left the disc's source mode and marker behind: no directory
            // is held, and the disc must not pass for a product disc. The release
            // folder stays, so the same disc is not read again every frame; a media
            // change clears it.
            dir.source = ins_source::none;
            dir.version = 0;
            dir.marker_version = 0;
            dir.files.clear();
        }
    }
}

std::string ins_self_copy_folder() {
    std::string base;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') {
        base = cache;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = home;
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        base += "/.cache";
    } else {
        return std::string();
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base == "/") base.clear();
    return base + "/kestrion-installer/";
}

namespace {

// Makes the folder and any missing parents (mode 0700). The folder itself must be a
// real folder of this user, never a link, and it is left private.
bool make_private_folder(const std::string& folder) {
    for (size_t i = 1; i < folder.size(); ++i)
        if (folder[i] == '/') ::mkdir(folder.substr(0, i).c_str(), 0700);
    // Without its trailing "/", so that a link in its place is seen, not followed.
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    return (st.st_mode & 07777) == 0700 || ::chmod(path.c_str(), 0700) == 0;
}

bool begins_with(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The executable's own path has its links resolved; the drive's root may not.
bool lies_on(const std::string& own_path, const std::string& root) {
    if (root.empty()) return false;
    std::string r = root;
    if (r.back() != '/') r += '/';
    if (begins_with(own_path, r)) return true;
    char resolved[PATH_MAX];
    if (!::realpath(r.c_str(), resolved)) return false;
    std::string real = resolved;
    if (real.back() != '/') real += '/';
    return begins_with(own_path, real);
}

}  // namespace

bool ins_relaunch_from_disc(const std::string& own_path, const std::string& disc_root) {
    if (!lies_on(own_path, disc_root)) return false;
    const std::string folder = ins_self_copy_folder();
    const size_t slash = own_path.rfind('/');
    if (folder.empty() || slash == std::string::npos || slash + 1 == own_path.size()) return false;
    const std::string copy = folder + own_path.substr(slash + 1);
    // A cache folder on the disc itself would start the same program over and over.
    if (copy == own_path || lies_on(copy, disc_root)) return false;
    if (!make_private_folder(folder)) return false;

    // Written beside its final name and renamed into place: a copy from an earlier
    // run that is still running is not overwritten, and a failed write never leaves
    // a broken program to be started next time.
    const std::string part = folder + "." + own_path.substr(slash + 1) + ".part" + std::to_string(::getpid());
    if (FILE_copy_file(own_path, part) != 0 || FILE_clear_read_only(part) != 0 || ::chmod(part.c_str(), 0700) != 0 ||
        ::rename(part.c_str(), copy.c_str()) != 0) {
        ::unlink(part.c_str());
        return false;
    }
    return FILE_launch_and_quit(copy, std::vector<std::string>{}, false) == 0;
}

void poll_product_dvd() {
    ins_directory& dir = ins_get_directory();
    if (MACIBM_media_arrived_flag) {
        MACIBM_media_arrived_flag = 0;
        // The poll below may have read a disc in the frame before the window system
        // reported its arrival: that same disc, still in, is not read twice.
        const bool same_disc = dir.source == ins_source::disc && !dir.disc_root.empty() &&
                               directory_disc().root == dir.disc_root && identity_of(dir.disc_root) == directory_disc();
        if (!same_disc) dir.clear();
    }
    if (dir.source == ins_source::none) find_product_dvd();
}
