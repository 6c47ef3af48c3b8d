// Unpacking speed against the system's unzip.
//   unzip_bench make <folder>         writes about 200 MiB in 2,000 files to unpack later
//   unzip_bench run <archive> <work>  unpacks the archive with FILE_unzip_file and with
//                                     "unzip -q", alternating, and prints the best times
//                                     and their ratio
// bench/unzip_bench.sh does both with an archive made by zip.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/files/FILE_zip.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

int make_files(const std::string& folder) {
    std::mt19937_64 rng(42);
    const char* words[] = {"runway ", "altitude ", "heading ", "throttle ", "flaps ", "scenery ", "tile ", "vector ",
                           "0.25 ", "1100 ", "\n", "texture ", "-17.5 ", "object ", "airport "};
    size_t total = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::string dir = folder + "/d" + std::to_string(i / 100) + "/";
        fs::create_directories(dir);
        // Sizes from 5 KB to about 205 KB, averaging about 105 KB.
        const size_t size = 5000 + rng() % 200000;
        std::string data;
        data.reserve(size);
        if (i % 3 == 0) {  // already compressed content (images, archives): random bytes
            while (data.size() < size) {
                uint64_t v = rng();
                data.append(reinterpret_cast<const char*>(&v), 8);
            }
        } else {  // text and tables
            while (data.size() < size) data += words[rng() % (sizeof words / sizeof *words)];
        }
        data.resize(size);
        std::ofstream(dir + "f" + std::to_string(i) + (i % 3 == 0 ? ".png" : ".txt"), std::ios::binary) << data;
        total += size;
    }
    std::printf("wrote %zu bytes in 2000 files\n", total);
    return 0;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double time_unzip_tool(const std::string& archive, const std::string& out) {
    fs::remove_all(out);
    fs::create_directories(out);
    std::vector<std::string> args = {"unzip", "-q", "-o", archive, "-d", out};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "unzip", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    double t = seconds_since(t0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

double time_ours(const std::string& archive, const std::string& out) {
    fs::remove_all(out);
    fs::create_directories(out);
    auto t0 = std::chrono::steady_clock::now();
    result_code rc = FILE_unzip_file(archive, out + "/", nullptr);
    double t = seconds_since(t0);
    return rc == 0 ? t : -1;
}

int run(const std::string& archive, const std::string& work) {
    double best_ours = 1e9, best_tool = 1e9;
    for (int round = 0; round < 3; ++round) {
        double tool = time_unzip_tool(archive, work + "/tool");
        double ours = time_ours(archive, work + "/ours");
        if (tool < 0 || ours < 0) {
            std::fprintf(stderr, "unpacking failed (unzip %s, ours %s)\n", tool < 0 ? "failed" : "ok", ours < 0 ? "failed" : "ok");
            return 1;
        }
        std::printf("round %d: unzip -q %.3f s, FILE_unzip_file %.3f s\n", round + 1, tool, ours);
        best_tool = std::min(best_tool, tool);
        best_ours = std::min(best_ours, ours);
    }
    fs::remove_all(work + "/tool");
    fs::remove_all(work + "/ours");
    std::printf("best: unzip -q %.3f s, FILE_unzip_file %.3f s, ratio %.2f (goal: at most 1.10)\n", best_tool, best_ours,
                best_ours / best_tool);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "make") return make_files(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "run") return run(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s make <folder> | run <archive> <work folder>\n", argv[0]);
    return 2;
}
