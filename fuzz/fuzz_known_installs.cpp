// The list of known installations in the user's data folder, read and then extended
// by a registration. The file's bound is lowered so that small inputs reach it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/installer/UTL_installer.h"
#include "fuzz_support.h"

namespace {
constexpr uint64_t bound = 4096;
constexpr size_t longest_line = 2047;

// A listed installation is a line of the file (or a piece of a long one) whole: a
// line end follows it, or it is the last line of a file read whole.
bool stands_whole(const std::string& text, const std::string& entry) {
    if (entry.size() == longest_line) return true;
    if (text.size() <= bound && text.size() >= entry.size() &&
        text.compare(text.size() - entry.size(), entry.size(), entry) == 0)
        return true;
    return text.find(entry + "\n") != std::string::npos || text.find(entry + "\r") != std::string::npos;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::init();
    UTL_known_installs_max_bytes() = bound;
    static const std::string folder = kfuzz::fresh_folder("known_install");
    const std::string path = UTL_known_installs_path();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    kfuzz::write_input("known.txt", data, size);
    std::filesystem::copy_file(kfuzz::work_dir() + "known.txt", path, std::filesystem::copy_options::overwrite_existing);
    const std::string text(reinterpret_cast<const char*>(data), size);

    known_installs list;
    UTL_read_known_installs(list);
    for (const std::string& entry : list) {
        if (entry.size() > longest_line) {
            std::fprintf(stderr, "a listed installation of %zu bytes, longer than a line\n", entry.size());
            std::abort();
        }
        if (!stands_whole(text, entry)) {
            std::fprintf(stderr, "a listed installation is only part of a line: %s\n", entry.c_str());
            std::abort();
        }
    }
    UTL_register_install(folder);
    UTL_read_known_installs(list);
    // A registration past the bound is not read back.
    const bool within = size + folder.size() + 2 <= bound;
    if (within && std::find(list.begin(), list.end(), folder) == list.end()) {
        std::fprintf(stderr, "a registered installation is not known afterwards: %s\n", folder.c_str());
        std::abort();
    }
    return 0;
}
