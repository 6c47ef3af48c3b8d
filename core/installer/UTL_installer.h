#pragma once
// Where the product can come from and where it already is: the server list, the
// known installations and the product disc.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/files/FILE_utils.h"

struct ins_directory;

struct ins_server_entry {
    std::string host;  // host name (and ":port") of a download server
    std::string path;  // the path under which the release folders lie
    std::string name;  // shown on the install screens
    std::string host_and_path() const { return host + path; }
};

struct ins_server_list {
    int version = 0;  // accepted header version (1100), 0 when refused
    std::string beta, final, full;  // release folder names
    int beta_version = 0, final_version = 0;
    std::pair<std::string, std::string> beta_installer, final_installer;
    std::vector<ins_server_entry> servers;
};

// The most servers a list may bring into use; the others are ignored.
inline constexpr size_t ins_max_servers = 32;

// The most bytes of a server's name that are kept: about what a line of the install
// page holds. A longer name is cut, never within a character.
inline constexpr size_t ins_max_server_name_bytes = 128;

// The process-wide server list.
ins_server_list& ins_get_server_list();

// 0 read, 3 not opened, 5 header refused. Applies the server options after a read.
int UTL_read_server_list(const std::string& path, ins_server_list& list);

using known_installs = std::vector<std::string>;
// The process-wide list of known installations.
known_installs& known_install_list();
// "kestrion_install_11.txt" in the local application-data folder.
std::string UTL_known_installs_path();
// The most of the known-installations file that is read (1 MiB): a longer file is
// read up to the last line end within it. Tests lower it; nothing else changes it.
uint64_t& UTL_known_installs_max_bytes();
// Reads the folders listed one a line that exist. A file that is not a regular file
// (a pipe, a device, a folder) is not read and the list is empty, with a log line.
void UTL_read_known_installs(known_installs& list);
// True when the text holds a line break or another control character: such a text
// cannot stand as one line of a line-based file.
bool UTL_breaks_a_line(const std::string& text);
// Appends the folder as one line unless it is listed already. A folder whose name
// breaks a line, and a file that is not a regular one, are left out with a log line.
// True when this call added the line.
bool UTL_register_install(const std::string& folder);
// Takes the folder's lines out of the list (a stopped new installation that was
// deleted again); every other line stays as it was.
void UTL_unregister_install(const std::string& folder);

// Optical drives: UTL_optical_roots (core/files/FILE_utils.h) walked with a probe.
using ins_drive_probe = std::function<int(const std::string& root)>;
std::string UTL_scan_optical_drives(const ins_drive_probe& probe);
int UTL_has_dvd_marker(const std::string& root);
// The file name the marker probe looks for ("dvd_version.txt").
std::string& UTL_dvd_marker_name();

// The engine's set of the product discs found in the drives, by disc number.
std::set<int>& ins_found_discs();
// The archive probe: records in ins_found_discs() the number of every disc of the
// loaded directory whose first download the drive at root holds under the release
// folder, when root also holds the disc marker. Answers 0, so a walk visits every drive.
int UTL_probe_disc_archives(const std::string& root);
// Empties ins_found_discs(), walks the optical drives with the archive probe and
// copies the set found into discs.
void UTL_rescan_dvds(std::set<int>& discs);

// 0 the disc's directory was read; 1 nothing done (release folder known, or no
// VERSION line); 6 no disc; 7 marker version 1000; 8 marker unreadable or refused;
// else the directory reader's result.
int UTL_probe_dvd(ins_directory& dir);
