#pragma once
// The install directory of one release: every file of the product with its
// versions, and the table on which the check, the plan and the install work.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/files/FILE_path_parts.h"

// How a file travels (ins_file_version::packing): bits 6-7 of its record's flags,
// kept in place. The numbers are the directory file's own.
namespace ins_packing {
inline constexpr int plain = 0;         // as it is installed
inline constexpr int zip = 64;          // a zip archive of the file, fetched as its name + ".zip"
inline constexpr int seven_zip = 128;   // fetched under its name + ".7z"
inline constexpr int folder_zip = 192;  // one zip archive holding the file's whole folder
}  // namespace ins_packing

// Where the files come from (ins_directory::source).
namespace ins_source {
inline constexpr int none = 0;
inline constexpr int network = 1;  // the download servers
inline constexpr int disc = 2;     // the product disc
}  // namespace ins_source

// One FILE record of the directory.
struct ins_file_version {
    int platform = 0;        // flags bits 0-1: 0 every platform, else the one it is for
    int group = 0;           // flags bits 4-5 in place: 0x10, 0x20
    int packing = 0;         // an ins_packing code
    int reserved = 0;
    double download_kb = 0;  // rounded to single precision
    double disk_kb = 0;      // whole 4 KiB clusters
    std::string sig_want;    // 32 hex digits, or "GONE"
    std::string path;        // relative to the installation folder
    int disc = -1;           // -1 from the network
    int has_tiles = 0;       // flags bit 3: scenery, the tile range applies
    int x_first = 0, y_first = 0, x_last = 0, y_last = 0;
    std::string sig_have;    // "" unchecked, "NONE" missing, else 32 hex digits
    int matches = 0;
    int needs_download = 0;
    int needs_delete = 0;
    float progress_start = 0;
};

// The versions of one path, in directory order; the last is current.
struct ins_file_entry {
    std::vector<ins_file_version> versions;
    ins_file_version& current() { return versions.back(); }
    const ins_file_version& current() const { return versions.back(); }
};

using ins_file_table = std::vector<ins_file_entry>;

struct ins_directory {
    int version = 0;                 // accepted header version; 0 refused; -1 while fetching
    int source = 0;                  // an ins_source
    int marker_version = 0;          // the disc marker's format version; 0 none, -1 network
    std::string disc_root;           // root of the product disc ("" when none)
    std::string release_folder;      // the release's folder name (the disc's VERSION)
    std::vector<std::string> disc_lines;
    int product = 0;                 // the PRODUCT_KEY line
    ins_file_table files;

    // Empties the directory: no files, disc lines, disc root or release folder; the
    // header result, product, marker version and source mode 0 (a source kept from a
    // disc would let the download step pass over an empty table). Every caller
    // (start-up, the menus, the disc steps, the directory download) uses this one.
    void clear();
};

// The process-wide directory.
ins_directory& ins_get_directory();

// Tile grid of 10-degree cells: x the longitude column 0-35, y the latitude row 0-17.
inline constexpr int ins_tile_columns = 36;
inline constexpr int ins_tile_rows = 18;

// The largest size in kilobytes a FILE record may give (a pebibyte): the caps on what
// a download holds and what an archive unpacks to are counted in 64-bit bytes.
inline constexpr double ins_max_file_kb = 1024.0 * 1024 * 1024 * 1024;

// What a directory may hold, far beyond any release: a larger one is refused before
// its table is built, so that a small download cannot make the reader hold
// gigabytes. Tests lower them; nothing else changes them.
struct ins_directory_limits {
    uint64_t max_bytes = uint64_t{64} << 20;  // the unpacked "directory.txt", and its paths together
    size_t max_records = 500000;              // FILE records
};
ins_directory_limits& ins_get_directory_limits();

// Results of UTL_read_directory besides 0, 3 and 5: a directory over its limits, or a
// record refused (a path that could leave the installation folder, holds a control
// character or is longer than a file system takes, a tile outside the grid, or a size
// that is not a finite number from 0 to ins_max_file_kb). Nothing of the directory is
// kept; UTL_directory_refusal() tells why.
inline constexpr int ins_directory_refused = 9;

// Reads "directory.txt" (type "INSTALLER", version 1100). source ins_source::network or
// ins_source::disc.
// 0 read, 3 not opened, 5 header refused, 9 a record refused.
int UTL_read_directory(const std::string& path, ins_directory& dir, int source);
// Why the last read answered 9 ("" otherwise).
const std::string& UTL_directory_refusal();

