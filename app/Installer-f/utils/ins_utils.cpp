/*
 * Plans an install or update by comparing each file's wanted and present signatures, asking the
 * user through a hook about changed files, then sums the plan into ins_state() and sets each
 * file's progress start. Before files are written, create_install_folders makes the needed folders
 * and records each one its own mkdir made by device, inode and birth time. remove_new_installation
 * later removes only folders that still match those records. delete_unneeded_files acts on the
 * plan's delete flags. The rest maps scenery cells to folders, groups downloads into requests and
 * runs the start-up checks.
 */
#include "app/Installer-f/utils/ins_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <set>

#include "core/files/FILE_utils.h"
#include "core/files/FILE_path_parts.h"
#include "core/files/FILE_zip.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/alert.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "app/Installer-f/ins_tasks/ins_check.h"
#include "app/Installer-f/utils/ins_state.h"

namespace {

const char* const utils_source = "app/Installer-f/utils";

// A symbolic link (the user's: the installer makes none).
bool is_link(const std::string& path) {
    std::string p = path;
    // lstat on "link/" resolves the link, so the trailing slash is dropped to see the link itself;
    // "/" stays as it is.
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string parent_folder(const std::string& path) {
    size_t slash = path.rfind('/');
    // The slash is kept: "a/b/c.txt" gives "a/b/", and a name without a slash gives an empty
    // string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The folder without trailing slashes, with links resolved when it exists, so that
// "/home/u/" and "/home/u/../u" compare equal.
std::string comparable_folder(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    char buf[PATH_MAX];
    // realpath fails for a path that does not exist, which is then compared as written, without
    // trailing slashes.
    if (::realpath(path.c_str(), buf)) return buf;
    return path;
}

// Folders whose deletion would destroy the user's own files whatever the run did.
bool is_protected_folder(const std::string& folder) {
    const std::string f = comparable_folder(folder);
    // An empty path stays empty after comparable_folder, because realpath fails on it.
    if (f.empty() || f == "/") return true;
    std::string desktop;
    FILE_get_system_dir(2, desktop);
    if (f == comparable_folder(desktop)) return true;
    const char* home = std::getenv("HOME");
    // An unset or empty HOME is skipped, since an empty string would compare equal to an empty
    // folder path.
    if (home && *home && f == comparable_folder(home)) return true;
    return false;
}

bool any_cell_selected(const ins_file_version& v) {
    installer_state& st = ins_state();
    // The cell range is clamped to the grid, and a range whose first cell is past its last gives
    // false.
    for (int x = std::max(v.x_first, 0); x <= v.x_last && x < ins_tile_columns; ++x)
        for (int y = std::max(v.y_first, 0); y <= v.y_last && y < ins_tile_rows; ++y)
            if (st.selected(x, y)) return true;
    return false;
}

void folder_alert(result_code rc, const std::string& failed) {
    MACIBM_alert(TRN_translate("The installer is unable to install or update Kestrion. An error occurred while creating "
                               "new folders. Make sure the directory you are trying to install to is not set as "
                               "read-only in your operating system."),
                 TRN_translate("Error: ") + result_code_text(rc), TRN_translate("Install Location: ") + install_folder(),
                 TRN_translate("Install Path:") + failed, alert_normal, utils_source, __LINE__);
}

// The folder at the path (never through a link at its end), as ins_made_folder knows
// it; false when no folder is there.
bool folder_identity(const std::string& path, ins_made_folder* f) {
    struct statx sx {};
    // AT_SYMLINK_NOFOLLOW makes a link at the path report as a link, not a directory, so it is
    // never taken as a made folder.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0 ||
        !S_ISDIR(sx.stx_mode))
        return false;
    f->path = path;
    f->dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    f->ino = sx.stx_ino;
    // The file system may not return a birth time; stx_mask tells whether it did, and still_made
    // then compares the birth time only when both records have one.
    f->born_known = (sx.stx_mask & STATX_BTIME) != 0;
    f->born_sec = sx.stx_btime.tv_sec;
    f->born_nsec = sx.stx_btime.tv_nsec;
    return true;
}

// Creates one folder (its path without the final "/"), noted in made when this
// call's own mkdir made it.
result_code make_noted_dir(const std::string& path, std::vector<ins_made_folder>* made) {
    const result_code rc = FILE_make_dir(path + "/");
    ins_made_folder f;
    // The folder is noted only when mkdir returned 0; a folder that was already there is not
    // noted, and stays the user's.
    if (rc == 0 && made && folder_identity(path, &f)) made->push_back(std::move(f));
    return rc;
}

// Creates one folder below the installation folder. A folder the user replaced by a
// link to another place counts as that folder and is created into.
result_code make_install_dir(const std::string& rel, std::vector<ins_made_folder>* made) {
    return make_noted_dir(install_folder() + rel, made);
}

// The folder at the path is still the one the run made (a link is never it).
bool still_made(const ins_made_folder& f) {
    ins_made_folder now;
    if (!folder_identity(f.path, &now) || now.dev != f.dev || now.ino != f.ino) return false;
    // A folder deleted and recreated at the same path may reuse the inode number, and then only a
    // differing birth time tells it apart.
    return !(f.born_known && now.born_known) || (now.born_sec == f.born_sec && now.born_nsec == f.born_nsec);
}

void log_keeping_replaced(const std::string& path) {
    log_printf(log_info, "INS", "Keeping %s: it is not the folder the installation made.", log_escaped(path).c_str());
}

}  // namespace

bool is_gone(const std::string& path) {
    struct stat st;
    // ENOTDIR covers a path whose parent is a file; any other lstat error, such as EACCES, counts
    // as not gone.
    return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool& file_modified_apply_to_folder() {
    static bool flag = false;
    return flag;
}

int ask_file_modified(const std::string& full_path, int gone) {
    if (auto hook = ins_get_hooks().ask_file_modified) return hook(full_path, gone);
    return 1;  // nobody to ask: keep what the user changed
}

bool compute_update(int ask) {
    ins_file_table& files = ins_get_directory().files;
    std::set<std::string> act_folders, keep_folders;
    // An earlier entry of a path listed again is never fetched, asked about or summed:
    // the last entry decides for the file.
    const std::vector<int> later = ins_last_entries(files);
    for (size_t i = 0; i < files.size(); ++i) {
        ins_file_version& c = files[i].current();
        // Both flags are cleared first, so a file skipped below is never downloaded or deleted.
        c.needs_download = 0;
        c.needs_delete = 0;
        if (!ins_in_scope(c) || (!later.empty() && later[i] >= 0)) continue;
        const std::string full = install_folder() + c.path;
        bool gone = c.sig_want == "GONE";
        const bool present = c.sig_have != "NONE";
        // An empty sig_have means the file was never checked and never counts as the same.
        bool same = present && !c.sig_have.empty() && c.sig_want == c.sig_have;
        // A tiled file none of whose cells is selected is planned like a removed file and deleted
        // when present.
        if (c.has_tiles && !any_cell_selected(c)) {
            gone = true;
            same = false;
        }
        bool act;
        if (!present) {
            act = !gone;
        } else if (same) {
            act = false;
        } else {
            // An unchecked file (empty sig_have) matches no version.
            bool older = false;
            // A present file that matches one of the entry's listed versions is a known old copy
            // and is replaced without asking.
            for (const auto& v : files[i].versions)
                if (!c.sig_have.empty() && v.sig_want == c.sig_have) older = true;
            if (older) {
                act = true;
            } else if (!ask) {
                act = true;
            } else {
                const std::string folder = parent_folder(full);
                // A folder-wide answer from an earlier file is reused by every later file whose
                // parent folder is the same.
                if (act_folders.count(folder)) {
                    act = true;
                } else if (keep_folders.count(folder)) {
                    act = false;
                } else {
                    log_stream() << "File: " << log_escaped(full) << "  sig_want=" << log_escaped(c.sig_want)
                                 << "  sig_have=" << log_escaped(c.sig_have) << "\n";
                    log_stream().flush();
                    // The hook gets 1 when the file is to be deleted, so the dialog can say so;
                    // without a hook the answer is 1, keep.
                    switch (ask_file_modified(full, gone ? 1 : 0)) {
                        case 0: act = true; break;
                        case 1: act = false; break;
                        case 2:
                            act = true;
                            act_folders.insert(folder);
                            break;
                        case 3:
                            act = false;
                            keep_folders.insert(folder);
                            break;
                        // Cancelling returns at once, so files after this one keep their flags
                        // from before the call and the progress starts are not recomputed.
                        case 4: return false;
                        default: act = true; break;
                    }
                }
            }
        }
        c.needs_download = act && !gone ? 1 : 0;
        c.needs_delete = act && gone ? 1 : 0;
    }

    float total = 0;
    for (const auto& entry : files)
        if (entry.current().needs_download) total += static_cast<float>(entry.current().disk_kb);
    float running = 0;
    for (auto& entry : files) {
        ins_file_version& c = entry.current();
        // progress_start is the share of the total download disk size planned before this file:
        // downloads of 100, 300 and 600 KB start at 0, 0.1 and 0.4. With nothing to download every
        // file gets 0.5.
        c.progress_start = total > 0 ? running / total : 0.5f;
        if (c.needs_download) running += static_cast<float>(c.disk_kb);
    }
    return true;
}

void update_install_totals() {
    // Planning with ask 0 never opens the dialog and replaces every changed file, so the totals
    // show the largest plan.
    compute_update(0);
    installer_state& st = ins_state();
    st.download_kb = 0;
    st.disk_kb = 0;
    st.files_to_download = 0;
    st.files_to_delete = 0;
    for (const auto& entry : ins_get_directory().files) {
        const ins_file_version& c = entry.current();
        if (c.needs_download) {
            st.download_kb += c.download_kb;
            st.disk_kb += c.disk_kb;
            ++st.files_to_download;
        }
        if (c.needs_delete) ++st.files_to_delete;
    }
}

result_code create_install_folders(std::vector<ins_made_folder>* made) {
    const std::string& root = install_folder();
    // 1. The installation folder and the folders above it.
    if (root.size() > 1) {
        // The loop below reads root as ending in "/". "/a/b/c/" gives the levels "/a", "/a/b" and
        // "/a/b/c", outermost first, which is the order remove_new_installation reverses.
        const std::string whole = root.substr(0, root.size() - 1);
        std::vector<std::string> levels;
        for (size_t slash = whole.find('/', 1); slash != std::string::npos; slash = whole.find('/', slash + 1))
            levels.push_back(whole.substr(0, slash));
        levels.push_back(whole);
        for (const std::string& level : levels) {
            const result_code rc = make_noted_dir(level, made);
            if (FILE_is_real_error(rc)) {
                folder_alert(rc, level);
                return rc;
            }
        }
    }
    // 2. The folders the new files need, parents first.
    std::set<std::string> needed;
    for (const auto& entry : ins_get_directory().files) {
        const ins_file_version& c = entry.current();
        if (!c.needs_download || !ins_in_scope(c)) continue;
        std::string folder = c.path;
        // A path "x/y/f.dat" adds "x/y" and "x"; the std::set sorts "x" before "x/y", so parents
        // are made first. The slash > 0 test stops at a leading slash.
        for (size_t slash = folder.rfind('/'); slash != std::string::npos && slash > 0; slash = folder.rfind('/')) {
            folder.resize(slash);
            needed.insert(folder);
        }
    }
    for (const std::string& rel : needed) {
        result_code rc = make_install_dir(rel, made);
        if (FILE_is_real_error(rc)) {
            folder_alert(rc, root + rel);
            return rc;
        }
    }
    // 3. The named folders of an installation; each is tried.
    for (const char* named :
         {"Output/", "Output/FMS plans/", "Output/logbooks/", "Output/replays/", "Output/situations/", "Output/preferences/"}) {
        std::string rel = named;
        rel.pop_back();
        result_code rc = make_install_dir(rel, made);
        // A failure here shows an alert but does not stop the loop, and the call still returns 0.
        if (FILE_is_real_error(rc)) folder_alert(rc, root + named);
    }
    return 0;
}

void remove_new_installation(const std::string& folder, ins_new_install_marks& marks) {
    std::vector<ins_made_folder>& made = marks.folders;
    // With whole "/opt/K", the record "/opt" goes to above and "/opt/K/Output" to inside.
    // "/opt/Kx" goes to neither, because each prefix test includes the "/".
    const std::string whole = folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    // Only the folders of this folder's own path count; a list made for another folder
    // names nothing here.
    const ins_made_folder* own = nullptr;
    std::vector<ins_made_folder> above, inside;
    for (const ins_made_folder& f : made) {
        if (f.path == whole) own = &f;
        else if (whole.compare(0, f.path.size() + 1, f.path + "/") == 0) above.push_back(f);
        else if (f.path.compare(0, whole.size() + 1, whole + "/") == 0) inside.push_back(f);
    }
    const bool there = !is_gone(whole);
    bool removed = false;
    if (own && still_made(*own)) {
        if (is_protected_folder(folder)) {
            log_printf(log_warning, "INS", "Keeping %s: it is not a folder the installer may delete.",
                       log_escaped(folder).c_str());
            // A protected folder returns before the listing is dropped or the marks are cleared.
            return;
        }
        const result_code rc = FILE_delete_tree(folder);
        if (rc != 0) {
            log_printf(log_error, "INS", "Recursive delete on %s failed: %s", log_escaped(folder).c_str(),
                       result_code_text(rc).c_str());
            // A failed delete also returns early, leaving the listing and every mark in place.
            return;
        }
        removed = true;
    } else {
        if (there && own) log_keeping_replaced(folder);
        else if (there)
            log_printf(log_info, "INS", "Keeping %s: it existed before the installation.", log_escaped(folder).c_str());
        // The folders the run made in the user's folder go while empty, deepest first;
        // the product files it wrote there stay.
        std::stable_sort(inside.begin(), inside.end(),
                         [](const ins_made_folder& a, const ins_made_folder& b) { return a.path.size() > b.path.size(); });
        for (const ins_made_folder& f : inside) {
            if (still_made(f)) FILE_delete(f.path + "/");
            else if (!is_gone(f.path)) log_keeping_replaced(f.path + "/");
        }
    }
    // The list would offer a folder that is gone, or one the run did not make.
    if (marks.listed || removed) UTL_unregister_install(folder);
    marks.listed = false;
    // What is gone, or is no longer the run's, leaves the marks.
    std::erase_if(made, [&](const ins_made_folder& f) {
        // Every record at or below the folder is dropped, including inside folders that stayed
        // because they were replaced or not empty.
        return f.path == whole || f.path.compare(0, whole.size() + 1, whole + "/") == 0;
    });
    // The folders made above it go only while empty and still the run's: what else is
    // in them is not the run's.
    for (auto level = above.rbegin(); level != above.rend(); ++level) {
        if (!still_made(*level)) {
            if (!is_gone(level->path)) {
                log_keeping_replaced(level->path + "/");
                break;
            }
        } else if (FILE_delete(level->path + "/") != 0 && !is_gone(level->path)) {
            break;
        }
        // The path is copied because erase_if may move the element that level refers to.
        const std::string path = level->path;
        std::erase_if(made, [&](const ins_made_folder& f) { return f.path == path; });
    }
}

void delete_unneeded_files() {
    const std::string& root = install_folder();
    std::set<std::string> folders;
    for (auto& entry : ins_get_directory().files) {
        ins_file_version& c = entry.current();
        if (!c.needs_delete) continue;
        const std::string full = root + c.path;
        // Folders the user linked elsewhere are followed to the file; a file that is a
        // link goes as a link, and what it points at stays.
        if (!is_link(full)) FILE_clear_read_only(full);
        result_code rc = FILE_delete(full);
        log_printf(log_info, "INS", "Deleting file %s: %s\n", log_escaped(full).c_str(), result_code_text(rc).c_str());
        std::string folder = parent_folder(full);
        // Every folder between the file and the installation folder is gathered: root "/i/" and
        // file "a/b/f" give "/i/a/b/" and "/i/a/".
        while (folder.size() > root.size()) {
            folders.insert(folder);
            folder = parent_folder(folder.substr(0, folder.size() - 1));
        }
        c.matches = 0;
        // The file is now marked absent, so a later compute_update plans it as not present.
        c.sig_have = "NONE";
    }
    // A child path sorts after its parent in the set, so the reverse walk reaches the deepest
    // folders first and can empty the chain bottom-up.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        if (is_link(*it)) continue;  // the user's link stays, even to an emptied folder
        std::vector<std::string> names;
        std::vector<int> kinds;
        // A folder is deleted only when FILE_get_directory returns 0 for it.
        if (FILE_get_directory(*it, 0, names, kinds) == 0) {
            result_code rc = FILE_delete(*it);
            log_printf(log_info, "INS", "Deleting file %s: %s\n", log_escaped(*it).c_str(),
                       result_code_text(rc).c_str());
        }
    }
}

void mark_available_tiles() {
    installer_state& st = ins_state();
    st.download_kb = st.disk_kb = 0;
    st.files_to_download = st.files_to_delete = 0;
    // The totals and every availability mark are reset, then each cell covered by a tiled file's
    // range is set, clamped to the grid.
    for (int& c : st.available_tiles) c = 0;
    for (const auto& entry : ins_get_directory().files) {
        const ins_file_version& c = entry.current();
        if (!c.has_tiles) continue;
        for (int x = std::max(c.x_first, 0); x <= c.x_last && x < ins_tile_columns; ++x)
            for (int y = std::max(c.y_first, 0); y <= c.y_last && y < ins_tile_rows; ++y) st.available(x, y) = 1;
    }
}

void clear_tile_selection() {
    for (int& c : ins_state().selected_tiles) c = 0;
}

std::string ins_cell_folder_name(int x, int y) {
    char buf[32];
    // The cell's south-west corner in steps of 10: x 0, y 0 gives "-90-180/" and x 18, y 9 gives
    // "+00+000/".
    std::snprintf(buf, sizeof buf, "%+03d%+04d/", y * 10 - 90, x * 10 - 180);
    return buf;
}

void select_installed_tiles(int default_pattern) {
    installer_state& st = ins_state();
    clear_tile_selection();
    if (default_pattern) {
        for (int x = 0; x < ins_tile_columns; ++x)
            for (int y = 0; y < ins_tile_rows; ++y)
                st.selected(x, y) = (x >= 5 && x <= 12 && y >= 12 && y <= 16) || (x >= 17 && x <= 19 && y >= 13 && y <= 15) ||
                                    (x >= 29 && x <= 33 && y >= 5 && y <= 8);
        return;
    }
    const std::string gs = install_folder() + "Global Scenery/";
    std::vector<std::string> names, sub;
    std::vector<int> kinds, subkinds;
    FILE_get_directory(gs, 0, names, kinds);
    for (size_t i = 0; i < names.size(); ++i) {
        // A scenery folder the user moved elsewhere and linked back still counts.
        const bool folder = kinds[i] == 1 || (is_link(gs + names[i]) && FILE_is_dir(gs + names[i]));
        if (!folder || names[i] == "Kestrion 11 Demo Areas") continue;
        const std::string nav = gs + names[i] + "/Earth nav data/";
        for (int x = 0; x < ins_tile_columns; ++x)
            for (int y = 0; y < ins_tile_rows; ++y)
                if (FILE_get_directory(nav + ins_cell_folder_name(x, y), 0, sub, subkinds) > 0) st.selected(x, y) = 1;
    }
}

std::string download_name_for_file(const std::string& path, int file_index) {
    // file_index must be a valid index into the file table; path is used as given, and only the
    // packing comes from the table.
    const ins_file_version& c = ins_get_directory().files[static_cast<size_t>(file_index)].current();
    switch (c.packing) {
        case ins_packing::zip:
            return path + ".zip";
        case ins_packing::seven_zip:
            return path + ".7z";
        case ins_packing::folder_zip: {
            std::string parent = parent_folder(path);
            // With a folder, "a/b/f.dat" gives "a/b.zip", one archive for the whole folder.
            if (parent.empty()) return path + ".zip";  // no folder to pack: the file's own archive
            parent.pop_back();
            return parent + ".zip";
        }
        default: return path;
    }
}

int next_request_group(int first, std::vector<int>& indices) {
    indices.clear();
    const ins_file_table& files = ins_get_directory().files;
    const int count = static_cast<int>(files.size());
    const ins_file_version& f = files[static_cast<size_t>(first)].current();
    // Any packing other than folder_zip makes a request of one file.
    if (f.packing != ins_packing::folder_zip) {
        indices.push_back(first);
        return first + 1;
    }
    const std::string folder = parent_folder(f.path);
    int i = first;
    for (; i < count; ++i) {
        const ins_file_version& c = files[static_cast<size_t>(i)].current();
        if (!c.needs_download) continue;
        // Files not needing download are skipped, even the first; the group ends at the first
        // needed file that is packed otherwise or lies in another folder. With entries 4, 5 and 6
        // in one folder, 5 not needed and 7 elsewhere, indices become 4 and 6 and 7 is returned.
        if (c.packing != ins_packing::folder_zip || parent_folder(c.path) != folder) break;
        indices.push_back(i);
    }
    return i;
}

bool is_damaged_download_code(result_code code) {
    return code == rc_download_corrupt || code == FILE_zip_cannot_open || code == FILE_zip_short_read ||
           result_code_domain(code) == rc_domain_unzip;
}

std::string ins_lookup_host() {
    std::string h = cmd_line_option_value("--lookup_host");
    // An empty option value falls back to the default host.
    return h.empty() ? std::string("lookup.kestrion.invalid") : h;
}

void check_graphics_driver() {
    auto hook = ins_get_hooks().gl_strings;
    std::string vendor, renderer, version;
    // Without a hook, or when it can't give the strings, nothing is checked.
    if (!hook || !hook(vendor, renderer, version)) return;
    if (vendor != "Intel") return;
    if (renderer != "Intel(R) HD Graphics 520" && renderer != "Intel(R) HD Graphics 530") return;
    int n[7];
    // The seven numbers are three before " - ", then a word skipped by %*s, then four; any other
    // layout is skipped without an alert.
    if (std::sscanf(version.c_str(), "%d.%d.%d - %*s %d.%d.%d.%d", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6]) != 7)
        return;
    // Only driver versions whose seventh number is not above this limit get the alert.
    if (n[6] > 4541) return;
    MACIBM_alert(TRN_translate("Your computer's graphics driver is known to not work with the Kestrion 11 Installer."),
                 TRN_translate("You will probably not be able to complete the installation."),
                 TRN_translate("To correct this issue, install the latest version of your graphics driver, available "
                               "from either Intel or your computer's manufacturer."),
                 "http://" + ins_lookup_host() + "/_lookup_11_/installer_intel_gpus.html", alert_normal, utils_source,
                 __LINE__);
}

void check_installer_version(bool demo) {
    std::string first = demo ? TRN_translate("This demo installer is too old; a newer one is available for download from ")
                             : TRN_translate("This installer is too old; a newer one is available for download from ");
    MACIBM_alert(first + "www.kestrion.invalid.", "", TRN_translate("Click the button below to get the newest installer."),
                 TRN_translate("[ Download Now ]"), alert_normal, utils_source, __LINE__);
    // Opening the download page and quitting each happen only when their hook is set, after the
    // alert.
    if (auto open = ins_get_hooks().shell_open) open("http://" + ins_lookup_host() + "/_lookup_11_/new_full_installer_400.html");
    if (auto quit = MACIBM_alert_hooks().quit) quit();
}

