#pragma once
// A generator of what the maker's servers hold, for tests, demos and benchmarks:
// from a seed and a size it builds two releases of a product, writes the lookup
// server's list, the release folders with their zipped directories and the files
// under their download names, a two-disc layout, an installed copy, and a manifest
// of what an install and an update must produce. Every product holds at least 50
// files in "Resources/bitmaps/Earth Orbit Textures/", all but at most 12 in the
// first optional group, so a copy without the groups counts as a partial copy.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kt {

// A zip archive of the given (name, bytes) entries, deflated (or stored).
std::string product_zip(const std::vector<std::pair<std::string, std::string>>& entries, bool deflate = true);

struct gen_options {
    uint64_t seed = 1;
    uint64_t size_bytes = 4u << 20;  // installed bytes of the first release, roughly
    int files = 150;                 // base files of the first release, roughly
    std::string server_host = "127.0.0.1";  // host[:port] of the SERVER records
    std::string server_path = "/dl/";
    int servers = 1;                 // SERVER records, all naming that host
    bool with_7z = false;            // add one file packed as 128 (a download nobody can unpack)
    bool odd_names = false;          // add files and folders whose names hold "#", "?", "%", "+" and blanks
    // Above 0: the full product's directories (the "full" line and the discs) declare
    // the lone cell's scenery downloads as this many kilobytes in all, whole kilobytes
    // a file, so that the totals read exactly this sum; the bytes served stay small.
    // At most gen_max_declared_download_kb.
    uint64_t declared_download_kb = 0;
    // Besides the product above: bulk_files plain files of bulk_size bytes each,
    // under "Resources/bulk/", for the benchmarks' large products.
    int bulk_files = 0;
    uint64_t bulk_size = 0;
    // The final line serves the second release, as once an update went out; the full
    // line and the discs keep the first. A copy of the full line then finds a real
    // update (downloads, changes and deletions) on the final line.
    bool updated_final = false;
};

// The largest declared_download_kb: each of the lone cell's three files can declare
// up to 2^24 kilobytes, within which the reader's single precision keeps every whole
// number.
extern const uint64_t gen_max_declared_download_kb;

// The scenery cell (x, y) of the first release that lies in a scenery region holding
// no other scenery of the product (the "Eastern United States"; only single-cell
// files lie there), so an installation made without it lacks that whole region.
extern const std::pair<int, int> gen_lone_cell;

// One FILE record of a directory.
struct gen_version {
    int flags = 0;        // platform | has_tiles 8 | group 0x10/0x20 | packing 64/128/192
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint64_t size = 0;    // installed bytes
    uint32_t content = 0; // which bytes (see gen_bytes)
    bool gone = false;    // sig "GONE"
    std::string md5;      // of the bytes; "GONE" when gone
    int disc = 0;         // disc number on the two-disc layout
    const char* text = nullptr;  // fixed bytes instead of generated ones (size is their length)
    int platform() const { return flags & 3; }
    int group() const { return flags & 0x30; }
    int packing() const { return flags & 0xC0; }
    bool tiles() const { return (flags & 8) != 0; }
};

struct gen_file {
    std::string path;                  // relative, "/"-separated
    std::vector<gen_version> versions; // directory order; the last is current
    const gen_version& cur() const { return versions.back(); }
};

struct gen_release {
    std::string line;    // "final", "beta" or "full"
    std::string folder;  // the release folder on the servers
    std::vector<gen_file> files;
    const gen_file* find(const std::string& path) const;
};

struct gen_product {
    gen_options opt;
    gen_release first;   // served as the final and the full line (only the full line with updated_final)
    gen_release second;  // served as the beta line (and the final line with updated_final): changes, adds and removes files
    std::string final_folder = "kestrion11_final";
    std::string full_folder = "kestrion11_full";
    std::string beta_folder = "kestrion11_beta";
};

// Which files an installation holds: target platform (0 all, 1 APL, 2 IBM, 3 LIN),
// the scope switches, and the selected 10-degree cells (empty: all).
struct gen_scope {
    int target_os = 3;
    bool base = true, scenery = true, groups = true;
    std::vector<std::pair<int, int>> cells;  // (x, y); empty selects every cell
    bool in_scope(const gen_version& v) const;
    bool wanted(const gen_version& v) const;  // in scope, not gone, and a selected cell when scenery
};

// The LIN simulator stand-in "Kestrion" (a "#!/bin/sh" script) writes
// "Output/launched.txt" beside itself: "cwd " + working folder, "folder " + its own
// folder (both with symbolic links resolved), then "arg " + each argument, one a line.
extern const char* const gen_simulator_path;
extern const char* const gen_simulator_script;
// The stand-in's record in the installation `folder` (ending in "/"), once it is
// there (the stand-in renames it into place whole); "" when none comes. The stand-in
// runs on its own, so a program that started it may have ended before it writes.
std::string gen_launched_record(const std::string& folder);

// Builds the model of both releases (checksums included) from the options; throws
// std::invalid_argument for a declared_download_kb above the largest.
gen_product gen_build(const gen_options& opt);

// The bytes of a version (deterministic from the seed, the content id and the size).
std::string gen_bytes(const gen_product& p, const gen_version& v);

// The text of a directory of a release (type "INSTALLER", version 1100); disc_layout
// adds DISK lines. download_kb gives each path's download size in kilobytes; as
// gen_write_servers writes them, a file declares the size of its own download, and
// each file of a folder archive its share of the archive's, the shares adding up to it.
std::string gen_directory_text(const gen_release& r, bool disc_layout,
                               const std::map<std::string, double>& download_kb);

// A directory of `records` lines made by `line_format`, a printf format taking the
// line's number (a size_t): a hostile one, far larger than any release.
std::string gen_bulk_directory_text(size_t records, const char* line_format);

// The download sizes in kilobytes, by path, that the full product's directories
// declare instead of the real ones: the lone cell's files when declared_download_kb
// is set, else none.
std::map<std::string, double> gen_declared_download_kb(const gen_product& p);

// The cells (x, y) that the current scenery versions of a release cover, ascending by
// column, then row; the lone cell left out unless asked for. With the lone cell left
// out, a gen_scope of these cells installs every scenery file but the lone cell's.
std::vector<std::pair<int, int>> gen_scenery_cells(const gen_release& r, bool with_lone_cell);

// The name under which a file is fetched, by its packing.
std::string gen_download_name(const gen_file& f);

// Writes everything under root (ending in "/"):
//   _lookup_11_/server_list_11.txt
//   <server path>/<folder>/directory.txt.zip and the download names, for each line
//   disc1/, disc2/: dvd_version.txt, <final folder>/directory.txt.zip and each disc's files
//   manifest.txt
void gen_write_servers(const gen_product& p, const std::string& root);

// Rewrites only the server list (to point its SERVER records at another host).
void gen_write_server_list(const gen_product& p, const std::string& root, const std::string& host, int servers);

// Writes the files that an installation of the release within the scope holds into
// dest (ending in "/"), as an install would leave them. Returns the bytes written.
uint64_t gen_write_install(const gen_product& p, const gen_release& r, const gen_scope& s, const std::string& dest);

// The manifest text: every file of each release, and the downloads and deletions
// of an update from the first release (installed whole in the scope) to the second.
std::string gen_manifest_text(const gen_product& p, const gen_scope& s);

// What an update from the first release (installed within scope s) to the second must do.
struct gen_update_plan {
    std::vector<std::string> download;  // paths, table order
    std::vector<std::string> remove;    // paths, table order
};
gen_update_plan gen_expected_update(const gen_product& p, const gen_scope& s);

}  // namespace kt
