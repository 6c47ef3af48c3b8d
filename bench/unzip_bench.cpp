// Unpacking speed against "unzip -q" and "bsdtar -xf".
//   unzip_bench make <shape> <folder>   writes the files of one archive shape:
//       current  about 200 MiB in 2,000 files of 5 to 205 KB (a third random bytes)
//       large    4 entries of 256 MiB (two of text, two of random bytes)
//       tiny     20,000 entries of 1 KiB in 100 folders
//   unzip_bench run <label> <archive> <work>
//       unpacks the archive with FILE_unzip_file, "unzip -q" and "bsdtar -xf",
//       alternating, three rounds, into empty folders under <work>; checks that
//       the three trees agree; prints the best times, the ratios and one line
//       "RESULT <label> <ours> <unzip> <bsdtar>" for the script.
// bench/unzip_bench.sh makes the archives with zip and runs all three shapes.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/files/FILE_zip.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const words[] = {"runway ", "altitude ", "heading ", "throttle ", "flaps ", "scenery ", "tile ", "vector ",
                             "0.25 ", "1100 ", "\n", "texture ", "-17.5 ", "object ", "airport "};

// Text that packs like the product's tables, or random bytes that do not pack.
void fill(std::string& data, size_t size, bool random, std::mt19937_64& rng) {
    data.clear();
    data.reserve(size + 16);
    if (random) {
        while (data.size() < size) {
            uint64_t v = rng();
            data.append(reinterpret_cast<const char*>(&v), 8);
        }
    } else {
        while (data.size() < size) data += words[rng() % (sizeof words / sizeof *words)];
    }
    data.resize(size);
}

bool write_file(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
    return static_cast<bool>(f);
}

int make_files(const std::string& shape, const std::string& folder) {
    std::mt19937_64 rng(42);
    std::string data;
    size_t total = 0, count = 0;
    auto put = [&](const std::string& rel, size_t size, bool random) {
        const fs::path p = fs::path(folder) / rel;
        fs::create_directories(p.parent_path());
        fill(data, size, random, rng);
        if (!write_file(p.string(), data)) return false;
        total += size;
        ++count;
        return true;
    };
    bool ok = true;
    if (shape == "current") {
        for (int i = 0; i < 2000 && ok; ++i) {
            // Sizes from 5 KB to about 205 KB, averaging about 105 KB.
            const size_t size = 5000 + rng() % 200000;
            ok = put("d" + std::to_string(i / 100) + "/f" + std::to_string(i) + (i % 3 == 0 ? ".png" : ".txt"), size, i % 3 == 0);
        }
    } else if (shape == "large") {
        for (int i = 0; i < 4 && ok; ++i) ok = put("big" + std::to_string(i) + (i % 2 ? ".bin" : ".txt"), 256u << 20, i % 2 == 1);
    } else if (shape == "tiny") {
        for (int i = 0; i < 20000 && ok; ++i)
            ok = put("t" + std::to_string(i / 200) + "/s" + std::to_string(i) + ".txt", 1024, false);
    } else {
        std::fprintf(stderr, "unknown shape %s (current, large or tiny)\n", shape.c_str());
        return 2;
    }
    if (!ok) {
        std::fprintf(stderr, "writing under %s failed\n", folder.c_str());
        return 1;
    }
    std::printf("%s: wrote %zu bytes in %zu files\n", shape.c_str(), total, count);
    return 0;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Empties the folder. Removing the previous tree also drops its pages not yet
// written back, so no run pays for the write-back of the one before.
void fresh_folder(const std::string& out) {
    fs::remove_all(out);
    fs::create_directories(out);
}

double time_tool(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    double t = seconds_since(t0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

double time_ours(const std::string& archive, const std::string& out) {
    auto t0 = std::chrono::steady_clock::now();
    result_code rc = FILE_unzip_file(archive, out + "/", nullptr);
    double t = seconds_since(t0);
    return rc == 0 ? t : -1;
}

// Every file below root with its size.
std::map<std::string, uintmax_t> listing(const std::string& root) {
    std::map<std::string, uintmax_t> out;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = e.file_size();
    return out;
}

struct peer {
    const char* name;
    double best = 1e9;
};

int run(const std::string& label, const std::string& archive, const std::string& work) {
    const std::string outs[3] = {work + "/ours", work + "/unzip", work + "/bsdtar"};
    peer peers[3] = {{"FILE_unzip_file"}, {"unzip -q"}, {"bsdtar -xf"}};
    for (int round = 0; round < 3; ++round) {
        double t[3];
        // The order turns each round, so that no tool always follows the same one.
        for (int k = 0; k < 3; ++k) {
            const int i = (k + round) % 3;
            fresh_folder(outs[i]);
            if (i == 0) t[i] = time_ours(archive, outs[i]);
            else if (i == 1) t[i] = time_tool({"unzip", "-q", "-o", archive, "-d", outs[i]});
            else t[i] = time_tool({"bsdtar", "-xf", archive, "-C", outs[i]});
            if (t[i] < 0) {
                std::fprintf(stderr, "%s: %s failed\n", label.c_str(), peers[i].name);
                return 1;
            }
            peers[i].best = std::min(peers[i].best, t[i]);
        }
        if (round == 0) {
            const auto ours = listing(outs[0]);
            if (ours.empty() || ours != listing(outs[1]) || ours != listing(outs[2])) {
                std::fprintf(stderr, "%s: the three trees differ\n", label.c_str());
                return 1;
            }
        }
        std::printf("%s round %d: ours %.3f s, unzip -q %.3f s, bsdtar -xf %.3f s\n", label.c_str(), round + 1, t[0], t[1], t[2]);
    }
    for (auto& o : outs) fs::remove_all(o);
    std::printf("%s best: ours %.3f s, unzip -q %.3f s (ratio %.2f, goal at most 1.00), bsdtar -xf %.3f s (ratio %.2f, goal at most 1.30)\n",
                label.c_str(), peers[0].best, peers[1].best, peers[0].best / peers[1].best, peers[2].best,
                peers[0].best / peers[2].best);
    std::printf("RESULT %s %.4f %.4f %.4f\n", label.c_str(), peers[0].best, peers[1].best, peers[2].best);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "make") return make_files(argv[2], argv[3]);
    if (argc == 5 && std::string(argv[1]) == "run") return run(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: %s make current|large|tiny <folder> | run <label> <archive> <work folder>\n", argv[0]);
    return 2;
}
