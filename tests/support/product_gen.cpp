/*
 * Builds a seeded, repeatable test product of two releases and writes it out as server folders,
 * disc sets, installs and a manifest, together with the update a client should perform between the
 * releases. gen_build runs first and makes every gen_file and gen_version; the other functions all
 * read its gen_product. No file bytes are stored: gen_bytes regenerates each version from the seed
 * and the version's content number, so the checksum taken at build time matches every later write.
 * The write functions turn each release into download files plus a directory text, and for the
 * lone cell they replace real sizes with the declared kilobytes from gen_declared_download_kb.
 * gen_expected_update derives the downloads and deletions from the same scope rules that
 * gen_write_install uses.
 */
#include "product_gen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/utils/MD5.h"
#include "test_util.h"
#include "zip_fixture.h"

namespace kt {

namespace {

// ---------------------------------------------------------------- random numbers

struct rng {
    // Generator state; it moves by a fixed step on each next(), so one seed always yields one
    // sequence, and the generated sizes, names and bytes depend on that sequence.
    uint64_t s;
    explicit rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint64_t next() {  // splitmix64
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits and scales them by 2^-53, so the result lies in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // n must be positive; zero would divide by zero.
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

// Turns a column x (0-35) and row y (0-17) into signed tens, row first. For example (5, 12) gives
// "+30-130" and the lone cell (9, 12) gives "+30-090".
std::string cell_name(int x, int y) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%+03d%+04d", y * 10 - 90, x * 10 - 180);
    return buf;
}

// Keeps the trailing slash, and gives an empty string for a bare name: "a/b/c.dat" yields "a/b/".
std::string parent_of(const std::string& path) {
    size_t p = path.rfind('/');
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}
// Gives the whole string when there is no slash: "a/b/c.dat" yields "c.dat".
std::string name_of(const std::string& path) {
    size_t p = path.rfind('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

// Does nothing for a bare name, since its parent is empty.
void make_dirs(const std::string& file_path) {
    std::string parent = parent_of(file_path);
    if (!parent.empty()) std::filesystem::create_directories(parent);
}

// Loops because write may take only part of the buffer, and throws on any error or zero-length
// write. The mode applies only when open creates the file, so an existing file keeps its
// permissions while O_TRUNC replaces its contents.
void write_bytes(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    make_dirs(path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw std::runtime_error("cannot write " + path);
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("write failed: " + path);
        }
        off += static_cast<size_t>(n);
    }
    ::close(fd);
}

// Folders whose files travel as one folder archive (packing 192).
const char* const folder_archives[] = {"Resources/bitmaps/Earth Orbit Textures/", "Aircraft/Kestrel 200/liveries/Blue/"};

// gen_build caps this folder's share of base files at max_base_orbit_textures, then adds
// group_orbit_textures group files at the end. A whole copy therefore holds at least 50 files
// here, and a copy without groups holds at most 12.
const std::string orbit_textures = "Resources/bitmaps/Earth Orbit Textures/";
constexpr int max_base_orbit_textures = 12;
constexpr int group_orbit_textures = 50;

// Base files are spread evenly over these folders in order. The trailing empty entry puts files at
// the top level, and the last entry also takes the remainder.
const char* const base_folders[] = {
    "Aircraft/Kestrel 200/",          "Aircraft/Kestrel 200/objects/", "Aircraft/Kestrel 200/plugins/",
    "Aircraft/Heron/",                "Resources/bitmaps/",            "Resources/sounds/engine/",
    "Resources/default data/",        "Resources/shaders/",            "Custom Data/",
    "Resources/bitmaps/Earth Orbit Textures/", "Aircraft/Kestrel 200/liveries/Blue/", "",
};

// One of the eight is picked for each base file by r.below(8), so the list length must stay eight.
const char* const extensions[] = {".dat", ".png", ".txt", ".obj", ".wav", ".acf", ".dds", ".xml"};

// Scenery cells of the first release (x column 0-35, y row 0-17).
const int scenery_cells[][2] = {{5, 12}, {6, 12}, {6, 13}, {18, 14}, {30, 6}, {31, 7}, {2, 3}, {25, 10}};

// The lone cell's files: single-cell scenery, plain and zipped, of fixed small sizes.
struct lone_file {
    // Name inside the lone cell's folder; the folder itself comes from cell_name.
    const char* name;
    // Added to 8 for the file's flags: 0 gives a plain download and 64 a single-file zip.
    int packing;
    uint64_t size;
};
// Exactly three files, which makes lone_file_count 3 and the declared download limit 3 * 2^24 KB.
const lone_file lone_files[] = {{"+30-090.dat", 0, 4100}, {"+34-086.dat", 64, 9000}, {"+38-082.dat", 0, 2500}};
constexpr uint64_t lone_file_count = sizeof lone_files / sizeof lone_files[0];
// Every whole number up to 2^24 is exact in a float.
constexpr uint64_t exact_float_kb = uint64_t(1) << 24;

// The lone-cell folder path used by gen_build and gen_declared_download_kb must match, and both
// build it from this prefix.
const std::string global_scenery = "Global Scenery/Kestrion 11 Global Scenery/";

}  // namespace

// The same deflate choice applies to every entry, and each entry is marked as a plain file.
std::string product_zip(const std::vector<std::pair<std::string, std::string>>& entries, bool deflate) {
    std::vector<zip_entry> z;
    for (const auto& [name, data] : entries) z.push_back({name, data, deflate, zip_attr_file, false});
    return zip_build(z);
}

// Linear search that returns the first match, or nullptr when no file has that path.
const gen_file* gen_release::find(const std::string& path) const {
    for (const auto& f : files)
        if (f.path == path) return &f;
    return nullptr;
}

// A group version needs the groups switch. A tiled version needs scenery, and any other version
// needs base. Platform 0 passes for every target; any other platform must equal target_os.
bool gen_scope::in_scope(const gen_version& v) const {
    if (v.group() && !groups) return false;
    if (v.tiles() ? !scenery : !base) return false;
    return v.platform() == 0 || v.platform() == target_os;
}

// Adds two checks to in_scope: gone versions are never wanted, and when cells are chosen a tiled
// version must have its inclusive rectangle cover one of them. For example, a pack spanning
// (30,6)-(31,7) is wanted when cells holds (31,7). An empty cells list keeps all scenery.
bool gen_scope::wanted(const gen_version& v) const {
    if (!in_scope(v) || v.gone) return false;
    if (!v.tiles() || cells.empty()) return true;
    for (auto [x, y] : cells)
        if (x >= v.x0 && x <= v.x1 && y >= v.y0 && y <= v.y1) return true;
    return false;
}

// With three lone files of at most 2^24 KB each, the limit is 50331648 KB. gen_build rejects
// anything larger before it builds.
const uint64_t gen_max_declared_download_kb = lone_file_count * exact_float_kb;
// This cell is not among scenery_cells, so its files are the only ones gen_scenery_cells can leave
// out.
const std::pair<int, int> gen_lone_cell{9, 12};

// Top-level path of the script. gen_build adds it to both releases, and an install gives it mode
// 0755 because it starts with "#!".
const char* const gen_simulator_path = "Kestrion";
const char* const gen_simulator_script =
    "#!/bin/sh\n"
    "# Stands in for the simulator: notes how it was started. The record is written\n"
    "# under another name and renamed, so that a reader finds all of it or none.\n"
    "here=$(CDPATH= cd -P -- \"$(dirname -- \"$0\")\" && pwd -P) || exit 1\n"
    "mkdir -p \"$here/Output\" || exit 1\n"
    "{\n"
    "  printf 'cwd %s\\n' \"$(pwd -P)\"\n"
    "  printf 'folder %s\\n' \"$here\"\n"
    "  for a in \"$@\"; do printf 'arg %s\\n' \"$a\"; done\n"
    "} > \"$here/Output/launched.txt.$$\" && mv -f \"$here/Output/launched.txt.$$\" \"$here/Output/launched.txt\"\n";

// Polls every 25 ms for up to 1200 tries, about 30 seconds. Because the script renames a finished
// temporary file into place, an existing record is complete. Returns an empty string when no
// record appears.
std::string gen_launched_record(const std::string& folder) {
    const std::string path = folder + "Output/launched.txt";
    for (int i = 0; i < 1200; ++i) {  // the bound only ends a hang
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) return read_file(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return "";
}

// Deterministic: the seed and the content number fix the bytes, so a version written later matches
// the md5 taken in builder::version. Literal text versions are returned as they are. A gone
// version has size 0 and yields an empty string.
std::string gen_bytes(const gen_product& p, const gen_version& v) {
    if (v.text) return v.text;
    std::string out(v.size, '\0');
    // Mixes the product seed with the content number, so every version draws its own stream.
    rng r(p.opt.seed * 1000003ull + v.content);
    if (v.content % 3 == 0) {
        // Text-like content that compresses well.
        static const char* const words[] = {"runway ", "heading ", "altitude ", "0.25 ", "-120 ", "\n",
                                            "VERTEX ", "TRIS ", "kestrion ", "wind ", "flap ", "\t"};
        // Cycles random words until the size is reached; the last word may be cut short to fit
        // exactly.
        size_t i = 0;
        while (i < out.size()) {
            const char* w = words[r.next() % 12];
            for (; *w && i < out.size(); ++w) out[i++] = *w;
        }
    } else {
        size_t i = 0;
        for (; i + 8 <= out.size(); i += 8) {
            uint64_t x = r.next();
            std::memcpy(&out[i], &x, 8);
        }
        for (; i < out.size(); ++i) out[i] = static_cast<char>(r.next());
    }
    return out;
}

namespace {

std::string md5_of(const std::string& bytes) { return md5_hex(bytes); }

// Shares one rng with the rest of gen_build, and numbers content from 1 in creation order. Any
// file inserted earlier would shift later content numbers and draws, changing their bytes and
// checksums. This is why late additions are appended at the end.
struct builder {
    gen_product& p;
    rng r;
    uint32_t next_content = 1;
    explicit builder(gen_product& prod) : p(prod), r(prod.opt.seed) {}

    // Takes the next content number and computes the md5 at once from the generated bytes. The
    // caller sets the tile rectangle and the disc afterwards, and neither changes the bytes.
    gen_version version(int flags, uint64_t size) {
        gen_version v;
        v.flags = flags;
        v.size = size;
        v.content = next_content++;
        v.md5 = md5_of(gen_bytes(p, v));
        return v;
    }
    // Keeps the flags, rectangle and disc of like. It uses no content number, so it leaves the
    // numbering of later versions unchanged.
    gen_version gone_version(const gen_version& like) {
        gen_version v = like;
        v.gone = true;
        v.md5 = "GONE";
        v.size = 0;
        v.content = 0;
        return v;
    }
};

// Folder archives always get 192 and draw nothing. Every other folder makes one draw and gets 64
// with probability 4 in 10, else 0.
int packing_for(const std::string& folder, rng& r) {
    for (const char* f : folder_archives)
        if (folder == f) return 192;
    return r.below(10) < 4 ? 64 : 0;
}

}  // namespace

gen_product gen_build(const gen_options& opt) {
    // Checked first, so an oversized request fails before any files are made.
    if (opt.declared_download_kb > gen_max_declared_download_kb)
        throw std::invalid_argument("a declared download of " + std::to_string(opt.declared_download_kb) +
                                    " KB is more than the " + std::to_string(gen_max_declared_download_kb) +
                                    " KB the lone cell's files can declare");
    gen_product p;
    p.opt = opt;
    p.first.line = "final";
    p.first.folder = p.final_folder;
    builder b(p);
    rng& r = b.r;

    // Sizes: a spread from tiny to large files whose sum is the asked size.
    const int nbase = std::max(opt.files, 24);
    const int nscenery = std::max(6, nbase / 6);
    const int total = nbase + nscenery;
    std::vector<double> weight(static_cast<size_t>(total));
    double wsum = 0;
    for (auto& w : weight) {
        // Each weight is e raised to a value in [-3, 2), so the largest file can be about e^5
        // (roughly 150) times the smallest.
        w = std::exp(r.unit() * 5.0 - 3.0);
        wsum += w;
    }
    size_t wi = 0;
    // Uses the weights in turn, wrapping round after total calls. Each size is that weight's share
    // of size_bytes, truncated, plus 1, so no drawn size is zero.
    auto next_size = [&]() -> uint64_t {
        double w = weight[wi++ % weight.size()];
        return static_cast<uint64_t>(static_cast<double>(opt.size_bytes) * w / wsum) + 1;
    };

    auto& files = p.first.files;
    // Older versions come first. Each is sized size + 7i + 3, so it differs from the current
    // version, which is pushed last.
    auto add = [&](const std::string& path, int flags, uint64_t size, int older) {
        gen_file f;
        f.path = path;
        for (int i = 0; i < older; ++i) f.versions.push_back(b.version(flags, size + static_cast<uint64_t>(i) * 7 + 3));
        f.versions.push_back(b.version(flags, size));
        files.push_back(std::move(f));
    };

    // Executables and plugins of every platform: a Linux install takes platform 0 and 3.
    add("Kestrion 11", 3, next_size(), 0);
    add("Kestrion 11.exe", 2, next_size(), 0);
    add("Kestrion 11.app/Contents/MacOS/Kestrion 11", 1, next_size(), 0);
    // The Linux plugin gets one older version, so a directory lists two versions of it.
    add("Resources/plugins/lin.bin", 3, next_size(), 1);
    add("Resources/plugins/win.bin", 2, next_size(), 0);
    add("Resources/plugins/mac.bin", 1, next_size(), 0);
    // Size 0 gives an empty file through every path: no bytes, and a directory size of 0.000.
    add("Resources/default data/empty.txt", 0, 0, 0);
    // Optional groups.
    for (int i = 0; i < 3; ++i) add("Resources/extra/group_a/a" + std::to_string(i) + ".dat", 0x10 | 64, next_size(), 0);
    for (int i = 0; i < 3; ++i) add("Resources/extra/group_b/b" + std::to_string(i) + ".dat", 0x20, next_size(), 0);
    // A file this release no longer uses: an old copy of it is deleted.
    {
        // Listed already gone in the first release: installs skip it, while directories still list
        // both versions.
        gen_file f;
        f.path = "Resources/obsolete/old_panel.png";
        f.versions.push_back(b.version(64, 3000));
        f.versions.push_back(b.gone_version(f.versions.back()));
        files.push_back(std::move(f));
    }
    // Packing 128 gives a ".7z" download name.
    if (opt.with_7z) add("Resources/packed/archive_only.dat", 128, 5000, 0);
    // Names that a URL must escape: plain files, zipped files and a folder archive.
    if (opt.odd_names) {
        add("Resources/odd #1/a #hash.dat", 0, next_size(), 0);
        add("Resources/odd #1/what?.txt", 64, next_size(), 1);
        add("Resources/odd #1/100% sure.txt", 0, next_size(), 0);
        add("Resources/odd #1/a+b c.dat", 64, next_size(), 0);
        add("Resources/odd #1/literal%20name.dat", 0, next_size(), 0);
        // Packing 192 puts both files into one archive named "Resources/pack 50%+?#.zip".
        add("Resources/pack 50%+?#/x#1.dat", 192, next_size(), 0);
        add("Resources/pack 50%+?#/y?2+.dat", 192, next_size(), 0);
    }

    // Base files, folder by folder.
    const int nfolders = static_cast<int>(sizeof base_folders / sizeof base_folders[0]);
    // Counts the files already added toward nbase, so the folder loop makes only what remains.
    int made = static_cast<int>(files.size());
    for (int fi = 0; fi < nfolders; ++fi) {
        std::string folder = base_folders[fi];
        // Splits the remainder evenly over the remaining folders. For example, 18 left over 12
        // folders gives 1 here, with the last folder taking what is left.
        int count = (nbase - made) / (nfolders - fi);
        if (fi == nfolders - 1) count = nbase - made;
        // The orbit textures' base share stays small, so that a copy without the
        // optional groups holds fewer of them than a whole copy's minimum.
        if (folder == orbit_textures) count = std::min(count, max_base_orbit_textures);
        for (int i = 0; i < count; ++i) {
            char name[64];
            // made + i numbers files across all folders, so names never repeat.
            std::snprintf(name, sizeof name, "file%04d%s", made + i, extensions[r.below(8)]);
            int flags = packing_for(folder, r);
            // One file in ten gets one or two older versions.
            int older = r.below(10) == 0 ? 1 + r.below(2) : 0;
            add(folder + name, flags, next_size(), older);
        }
        made += count;
    }

    // Bulk files use a fixed size and no rng draws. They are made after the folder loop and are
    // not counted in nbase.
    for (int i = 0; i < opt.bulk_files; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "Resources/bulk/bulk%05d.dat", i);
        add(name, 0, opt.bulk_size, 0);
    }

    // Scenery: per-cell files under "Earth nav data", and texture packs that span cells.
    const std::string& gs = global_scenery;
    const int ncells = static_cast<int>(sizeof scenery_cells / sizeof scenery_cells[0]);
    // Cycles through the eight cells. Every fifth entry, i % 5 == 4, is a texture pack spanning a
    // 2x2 block clipped at column 35 and row 17; i = 4 spans (30,6)-(31,7). Every other entry is
    // one cell's file. For example, i = 13 falls in cell (31,7), giving
    // ".../-20+130/-17+131_13.dat".
    for (int i = 0; i < nscenery; ++i) {
        int c = i % ncells;
        int x = scenery_cells[c][0], y = scenery_cells[c][1];
        gen_file f;
        gen_version v;
        if (i % 5 == 4) {
            f.path = gs + "textures/pack_" + std::to_string(i) + ".dds";
            v = b.version(8 | 64, next_size());
            v.x0 = x;
            v.y0 = y;
            v.x1 = std::min(x + 1, 35);
            v.y1 = std::min(y + 1, 17);
        } else {
            char tile[32];
            std::snprintf(tile, sizeof tile, "%+03d%+04d", y * 10 - 90 + (i % 10), x * 10 - 180 + (i / 10) % 10);
            f.path = gs + "Earth nav data/" + cell_name(x, y) + "/" + tile + "_" + std::to_string(i) + ".dat";
            v = b.version(8 | (i % 2 ? 64 : 0), next_size());
            v.x0 = v.x1 = x;
            v.y0 = v.y1 = y;
        }
        f.versions.push_back(v);
        files.push_back(std::move(f));
    }
    // A demo-area file, installed with the program files whatever scenery is chosen:
    // the installed-scenery scan passes its folder over, so with a cell of its own it
    // would be removed as deselected scenery by every update.
    {
        gen_file f;
        // cell_name(3, 3) gives the folder "-60-150". The version has flags 0, so no tile
        // rectangle is set.
        f.path = "Global Scenery/Kestrion 11 Demo Areas/Earth nav data/" + cell_name(3, 3) + "/+00-150.dat";
        f.versions.push_back(b.version(0, 2048));
        files.push_back(std::move(f));
    }

    // Discs: the first half (ending at a folder boundary) on disc 0, the rest on disc 1.
    {
        // Starts at the middle and moves forward while the file still shares the previous file's
        // folder, so no folder is split across both discs. Every version of a file goes to the
        // same disc.
        size_t half = files.size() / 2;
        while (half < files.size() && half > 0 && parent_of(files[half].path) == parent_of(files[half - 1].path)) ++half;
        for (size_t i = 0; i < files.size(); ++i)
            for (auto& v : files[i].versions) v.disc = i < half ? 0 : 1;
    }

    // The second release: changes, additions and removals.
    p.second = p.first;
    p.second.line = "beta";
    p.second.folder = p.beta_folder;
    // Here the first release is the full line and the updated release is the final line;
    // gen_write_servers then serves the second release as final.
    if (opt.updated_final) {
        p.first.line = "full";
        p.first.folder = p.full_folder;
        p.second.line = "final";
        p.second.folder = p.final_folder;
    }
    // A folder archive comes whole: its files change (or go) together, so that an
    // update fetches an archive only when it needs every file of it, and the shares
    // its files declare add up to what it fetches.
    std::map<std::string, int> archive_rolls;
    for (auto& f : p.second.files) {
        gen_version cur = f.cur();
        if (cur.gone) continue;
        // Drawn for every live file even when overridden below, so the draw sequence for later
        // files stays the same.
        int roll = r.below(100);
        if (cur.packing() == 192) roll = archive_rolls.emplace(parent_of(f.path), roll).first->second;
        if (f.path.find("Kestrel 200/plugins/") != std::string::npos) roll = 95;  // the whole folder goes
        if (f.path == "Resources/default data/empty.txt") roll = 50;
        // A roll of 0-9 changes the file (6-in-100 odds are removed below); rolls in between leave
        // it unchanged. A changed version grows by 17 bytes and keeps the rectangle and disc.
        if (roll < 10) {  // changed
            gen_version v = b.version(cur.flags, cur.size + 17);
            v.x0 = cur.x0, v.y0 = cur.y0, v.x1 = cur.x1, v.y1 = cur.y1;
            v.disc = cur.disc;
            f.versions.push_back(v);
        } else if (roll >= 94) {  // removed
            f.versions.push_back(b.gone_version(cur));
        }
    }
    // At least three, or nbase / 20 when larger. These exist only in the second release, on disc
    // 1.
    for (int i = 0; i < std::max(3, nbase / 20); ++i) {
        gen_file f;
        f.path = "Resources/new stuff/deep/n" + std::to_string(i) + ".dat";
        gen_version v = b.version(i % 2 ? 64 : 0, next_size());
        v.disc = 1;
        f.versions.push_back(v);
        p.second.files.push_back(std::move(f));
    }

    // Files a launched simulator finds: added last, unchanged in the second release, so
    // every file above keeps its bytes and checksum.
    auto add_text = [&](const std::string& path, int flags, const char* text) {
        gen_file f;
        f.path = path;
        gen_version v;
        v.flags = flags;
        v.text = text;
        v.size = std::strlen(text);
        v.content = b.next_content++;
        v.md5 = md5_of(text);
        v.disc = 1;
        f.versions.push_back(v);
        p.first.files.push_back(f);
        p.second.files.push_back(std::move(f));
    };
    add_text(gen_simulator_path, 3, gen_simulator_script);
    add_text("Airfoils/NACA 2412.dat", 64,
             "NACA 2412\n1.0000 0.0013\n0.5000 0.0567\n0.0000 0.0000\n0.5000 -0.0237\n1.0000 -0.0013\n");
    add_text("Instructions/Read Me.txt", 0, "Kestrion 11\nRead the manual before your first flight.\n");
    add_text("Output/Output folder.txt", 0, "Logs, screenshots and recordings are written here.\n");

    // The lone cell's scenery, the same in both releases; added last so that every file
    // above keeps its bytes.
    for (const lone_file& l : lone_files) {
        gen_file f;
        f.path = gs + "Earth nav data/" + cell_name(gen_lone_cell.first, gen_lone_cell.second) + "/" + l.name;
        gen_version v = b.version(8 | l.packing, l.size);
        v.x0 = v.x1 = gen_lone_cell.first;
        v.y0 = v.y1 = gen_lone_cell.second;
        v.disc = 1;
        f.versions.push_back(v);
        p.first.files.push_back(f);
        p.second.files.push_back(std::move(f));
    }

    // Orbit textures of the first optional group, the same in both releases; added
    // last so that every file above keeps its bytes. A whole copy holds at least 50
    // files in their folder, a copy without the groups far fewer.
    for (int i = 0; i < group_orbit_textures; ++i) {
        gen_file f;
        char name[64];
        std::snprintf(name, sizeof name, "orbit%02d%s", i, i % 2 ? ".png" : ".dds");
        f.path = orbit_textures + name;
        gen_version v = b.version(0x10 | (i % 3 == 0 ? 64 : 0), 40 + static_cast<uint64_t>(i) * 3);
        v.disc = 1;
        f.versions.push_back(v);
        p.first.files.push_back(f);
        p.second.files.push_back(std::move(f));
    }
    return p;
}

// Empty when nothing is declared, so directories fall back to real sizes. For example, total 10
// gives share 3 with rest 1, so the files declare 4, 3 and 3 KB.
std::map<std::string, double> gen_declared_download_kb(const gen_product& p) {
    std::map<std::string, double> kb;
    const uint64_t total = p.opt.declared_download_kb;
    if (total == 0) return kb;
    const std::string folder =
        global_scenery + "Earth nav data/" + cell_name(gen_lone_cell.first, gen_lone_cell.second) + "/";
    // Whole kilobytes, the remainder one each on the first files; within the largest
    // total no share passes 2^24, so each stays exact in a float.
    const uint64_t share = total / lone_file_count, rest = total % lone_file_count;
    for (uint64_t i = 0; i < lone_file_count; ++i) {
        const uint64_t n = share + (i < rest ? 1 : 0);
        if (n > exact_float_kb) throw std::invalid_argument("a declared download too large for one file");
        kb[folder + lone_files[i].name] = static_cast<double>(n);
    }
    return kb;
}

// Uses current versions that are tiled and live, expands each rectangle into cells, and lets the
// set remove duplicates and sort. The lone cell is left out unless asked for.
std::vector<std::pair<int, int>> gen_scenery_cells(const gen_release& r, bool with_lone_cell) {
    std::set<std::pair<int, int>> cells;
    for (const auto& f : r.files) {
        const gen_version& v = f.cur();
        if (!v.tiles() || v.gone) continue;
        for (int x = v.x0; x <= v.x1; ++x)
            for (int y = v.y0; y <= v.y1; ++y)
                if (with_lone_cell || std::make_pair(x, y) != gen_lone_cell) cells.insert({x, y});
    }
    return {cells.begin(), cells.end()};
}

// A 192-packed file maps to its folder name plus ".zip". For example, "Aircraft/Kestrel
// 200/liveries/Blue/x.dds" becomes "Aircraft/Kestrel 200/liveries/Blue.zip". A top-level file
// would give just ".zip".
std::string gen_download_name(const gen_file& f) {
    switch (f.cur().packing()) {
        case 64: return f.path + ".zip";
        case 128: return f.path + ".7z";
        case 192: {
            std::string parent = parent_of(f.path);
            if (!parent.empty()) parent.pop_back();
            return parent + ".zip";
        }
        default: return f.path;
    }
}

// line_format receives one size_t, the record index, so it must consume exactly that. It throws on
// an encoding error or on a line of 256 characters or more. Unlike gen_directory_text, no product
// key line is written.
std::string gen_bulk_directory_text(size_t records, const char* line_format) {
    std::string text = "I\n1100 Version\nINSTALLER\n";
    char line[256];
    for (size_t i = 0; i < records; ++i) {
        const int n = std::snprintf(line, sizeof line, line_format, i);
        if (n < 0 || static_cast<size_t>(n) >= sizeof line) throw std::invalid_argument("line too long");
        text.append(line, static_cast<size_t>(n));
    }
    return text;
}

// Lists every version of every file in order, including older and gone ones. DISK is emitted only
// on a disc change, and DIR only when the folder differs from the previous file's. The starting
// "-" never matches a parent path, so the first file always opens a folder; top-level files give
// "DIR " with an empty name.
std::string gen_directory_text(const gen_release& r, bool disc_layout, const std::map<std::string, double>& download_kb) {
    std::string out = "I\n1100 Version\nINSTALLER\n";
    out += "PRODUCT_KEY 101\n";
    std::string dir = "-";
    int disc = -1;
    for (const auto& f : r.files) {
        for (const auto& v : f.versions) {
            if (disc_layout && v.disc != disc) {
                disc = v.disc;
                out += "DISK " + std::to_string(disc) + "\n";
            }
            std::string folder = parent_of(f.path);
            if (folder != dir) {
                dir = folder;
                out += "DIR " + dir + "\n";
            }
            // A declared size replaces the download size for every version of that path; otherwise
            // the installed size is used. For example, 4100 bytes prints as 4.004.
            auto it = download_kb.find(f.path);
            double dl = it != download_kb.end() ? it->second : static_cast<double>(v.size) / 1024.0;
            char buf[256];
            std::snprintf(buf, sizeof buf, "FILE %d 0 %d %d %d %d %.3f %.3f %s ", v.flags, v.x0, v.y0, v.x1, v.y1, dl,
                          static_cast<double>(v.size) / 1024.0, v.md5.c_str());
            out += buf;
            out += name_of(f.path);
            out += "\n";
        }
    }
    return out;
}

namespace {

// What each file of a folder archive declares as its download: its share of the
// archive's size, by its installed size (alike when every file is empty). The shares
// are whole thousandths of a kilobyte, as the directory writes them, and add up to
// the archive's size, so that a sum over the files fetched is what was fetched.
std::vector<double> archive_shares_kb(uint64_t archive_bytes, const std::vector<uint64_t>& sizes) {
    // The archive size in whole thousandths of a kilobyte: 2048 bytes gives 2000.
    const auto total = static_cast<uint64_t>(std::llround(static_cast<double>(archive_bytes) * 1000.0 / 1024.0));
    uint64_t weight = 0;
    for (uint64_t s : sizes) weight += s;
    const bool even = weight == 0;
    if (even) weight = sizes.size();
    std::vector<double> out;
    uint64_t before = 0, given = 0;
    // Cumulative cut points rounded down, with each share the difference from the last cut. The
    // final file always reaches the total exactly. For example, 2048 bytes with sizes {1, 3} gives
    // shares 0.5 and 1.5.
    for (uint64_t s : sizes) {
        before += even ? 1 : s;
        const uint64_t upto = before >= weight
                                  ? total
                                  : static_cast<uint64_t>(static_cast<double>(total) * static_cast<double>(before) /
                                                          static_cast<double>(weight));
        out.push_back(static_cast<double>(upto - given) / 1000.0);
        given = upto;
    }
    return out;
}

// Writes the download names of a release under base (ending in "/"); returns the
// download size of each path in kilobytes.
std::map<std::string, double> write_release_files(const gen_product& p, const gen_release& r, const std::string& base,
                                                  int only_disc) {
    // Skips gone versions and, when only_disc is 0 or more, files on other discs. Folder archives
    // are collected first and written after the loop, so each archive holds every selected file of
    // its folder.
    std::map<std::string, double> kb;
    std::map<std::string, std::vector<const gen_file*>> folder_zips;
    for (const auto& f : r.files) {
        const gen_version& v = f.cur();
        if (v.gone) continue;
        if (only_disc >= 0 && v.disc != only_disc) continue;
        std::string dl = gen_download_name(f);
        switch (v.packing()) {
            case 0: {
                write_bytes(base + dl, gen_bytes(p, v));
                kb[f.path] = static_cast<double>(v.size) / 1024.0;
                break;
            }
            case 64: {
                std::string z = product_zip({{name_of(f.path), gen_bytes(p, v)}});
                write_bytes(base + dl, z);
                kb[f.path] = static_cast<double>(z.size()) / 1024.0;
                break;
            }
            case 128: {
                std::string junk = "7z\xBC\xAF\x27\x1C" + gen_bytes(p, v).substr(0, 64);
                write_bytes(base + dl, junk);
                kb[f.path] = static_cast<double>(junk.size()) / 1024.0;
                break;
            }
            // Every other packing, which here means 192, is grouped by archive name.
            default: folder_zips[dl].push_back(&f); break;
        }
    }
    for (const auto& [dl, list] : folder_zips) {
        std::vector<std::pair<std::string, std::string>> entries;
        std::vector<uint64_t> sizes;
        for (const gen_file* f : list) {
            entries.emplace_back(name_of(f->path), gen_bytes(p, f->cur()));
            sizes.push_back(f->cur().size);
        }
        std::string z = product_zip(entries);
        write_bytes(base + dl, z);
        const std::vector<double> shares = archive_shares_kb(z.size(), sizes);
        for (size_t i = 0; i < list.size(); ++i) kb[list[i]->path] = shares[i];
    }
    return kb;
}

// Lists the release folders and then each server as three lines: host, path and label. The entry
// after ENDOFLIST is seen only by a reader that goes past that marker.
std::string server_list_text(const gen_product& p, const std::string& host, const std::string& path, int servers) {
    std::string s = "I\n1100 Version\nSERVERS\n";
    s += "BETA " + p.beta_folder + "\n";
    s += "FINAL " + p.final_folder + "\n";
    s += "FULL " + p.full_folder + "\n";
    s += "BETA_VERSION 1121\nFINAL_VERSION 1120\n";
    s += "BETA_INSTALLER_WIN kestrion_installer_beta.exe Kestrion Installer (beta)\n";
    s += "FINAL_INSTALLER_WIN kestrion_installer.exe Kestrion Installer\n";
    for (int i = 0; i < servers; ++i) {
        s += "SERVER " + host + "\n" + path + "\n";
        s += "Test server " + std::to_string(i + 1) + "\n";
    }
    s += "ENDOFLIST\n";
    s += "SERVER never.read.invalid\n/\nAfter the end\n";
    return s;
}

}  // namespace

void gen_write_server_list(const gen_product& p, const std::string& root, const std::string& host, int servers) {
    write_bytes(root + "_lookup_11_/server_list_11.txt", server_list_text(p, host, p.opt.server_path, servers));
}

// Drops one leading slash from server_path before joining it to root. The final folder serves the
// second release when updated_final is set; the full folder always serves the first. Only the full
// folder receives the declared lone-cell sizes.
void gen_write_servers(const gen_product& p, const std::string& root) {
    gen_write_server_list(p, root, p.opt.server_host, p.opt.servers);
    std::string srv = root + p.opt.server_path.substr(p.opt.server_path.front() == '/' ? 1 : 0);
    struct line {
        const gen_release* r;
        std::string folder;
    };
    const std::map<std::string, double> declared = gen_declared_download_kb(p);
    auto declare = [&](std::map<std::string, double>& kb) {
        for (const auto& [path, size] : declared) kb[path] = size;
    };
    const gen_release* final_release = p.opt.updated_final ? &p.second : &p.first;
    const line lines[] = {{final_release, p.final_folder}, {&p.first, p.full_folder}, {&p.second, p.beta_folder}};
    for (const line& l : lines) {
        std::string base = srv + l.folder + "/";
        auto kb = write_release_files(p, *l.r, base, -1);
        if (l.folder == p.full_folder) declare(kb);
        write_bytes(base + "directory.txt.zip", product_zip({{"directory.txt", gen_directory_text(*l.r, false, kb)}}));
    }
    // Two discs of the first release.
    std::map<std::string, double> kb;
    // Each disc writes only its own files into the final folder, and their sizes are merged so
    // that the shared directory has a download size for every file.
    for (int d = 0; d < 2; ++d) {
        std::string disc = root + "disc" + std::to_string(d + 1) + "/";
        auto part = write_release_files(p, p.first, disc + p.final_folder + "/", d);
        kb.insert(part.begin(), part.end());
        write_bytes(disc + "dvd_version.txt", "I\n1100 Version\nDVD\nVERSION " + p.final_folder +
                                                  "\nDISC " + std::to_string(d) + "\nLANG English\nLANG French\n");
    }
    declare(kb);
    // Every disc of the set carries the directory, so an install can start from either.
    const std::string directory = product_zip({{"directory.txt", gen_directory_text(p.first, true, kb)}});
    for (int d = 0; d < 2; ++d) write_bytes(root + "disc" + std::to_string(d + 1) + "/" + p.final_folder + "/directory.txt.zip", directory);
    write_bytes(root + "manifest.txt", gen_manifest_text(p, gen_scope{}));
}

// Writes only wanted current versions and returns their total bytes. The mode comes from
// write_bytes, so an existing file keeps its mode.
uint64_t gen_write_install(const gen_product& p, const gen_release& r, const gen_scope& s, const std::string& dest) {
    uint64_t total = 0;
    for (const auto& f : r.files) {
        if (!s.wanted(f.cur())) continue;
        std::string bytes = gen_bytes(p, f.cur());
        // As the installer does: a script keeps its executable bit.
        const bool program = bytes.size() >= 2 && bytes[0] == '#' && bytes[1] == '!';
        write_bytes(dest + f.path, bytes, program ? 0755 : 0644);
        total += bytes.size();
    }
    return total;
}

// Installed holds the wanted current md5s of the first release. A second-release file out of scope
// is ignored; one that is gone or no longer wanted counts as gone. A missing file is downloaded
// unless gone, and an unchanged md5 needs nothing. Otherwise the file is downloaded, or removed
// when gone: a removed plugin is deleted, a changed file fetched.
gen_update_plan gen_expected_update(const gen_product& p, const gen_scope& s) {
    gen_update_plan plan;
    std::map<std::string, std::string> installed;
    for (const auto& f : p.first.files)
        if (s.wanted(f.cur())) installed[f.path] = f.cur().md5;
    for (const auto& f : p.second.files) {
        const gen_version& c = f.cur();
        if (!s.in_scope(c)) continue;
        bool gone = c.gone || !s.wanted(c);
        auto it = installed.find(f.path);
        bool present = it != installed.end();
        bool same = present && !gone && it->second == c.md5;
        bool act;
        if (!present) act = !gone;
        else if (same) act = false;
        else act = true;  // an unmodified copy of some version, or (never here) a changed one answered "replace"
        if (act && !gone) plan.download.push_back(f.path);
        if (act && gone) plan.remove.push_back(f.path);
    }
    return plan;
}

// For each release it prints one F line per file's current version, then INSTALL lines for what
// the scope wants, and finally the expected update plan.
std::string gen_manifest_text(const gen_product& p, const gen_scope& s) {
    std::string out = "# Generated product: seed " + std::to_string(p.opt.seed) + "\n";
    out += "# F platform group packing tiles x0 y0 x1 y1 size md5 path (current versions)\n";
    for (const gen_release* r : {&p.first, &p.second}) {
        out += "RELEASE " + r->line + " " + r->folder + "\n";
        for (const auto& f : r->files) {
            const gen_version& v = f.cur();
            char buf[160];
            std::snprintf(buf, sizeof buf, "F %d %d %d %d %d %d %d %d %llu %s ", v.platform(), v.group(), v.packing(),
                          v.tiles() ? 1 : 0, v.x0, v.y0, v.x1, v.y1, static_cast<unsigned long long>(v.size),
                          v.md5.c_str());
            out += buf + f.path + "\n";
        }
        // The label reflects only target_os; the listed files follow every switch of s.
        out += "# An install for platform " + std::to_string(s.target_os) + " with every switch on writes:\n";
        for (const auto& f : r->files)
            if (s.wanted(f.cur())) out += "INSTALL " + f.cur().md5 + " " + f.path + "\n";
    }
    gen_update_plan plan = gen_expected_update(p, s);
    out += "# Updating a complete install of the first release to the second:\n";
    for (const auto& d : plan.download) out += "DOWNLOAD " + d + "\n";
    for (const auto& d : plan.remove) out += "DELETE " + d + "\n";
    return out;
}

}  // namespace kt

