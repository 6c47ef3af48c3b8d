// Zip extraction from a buffer (a downloaded archive) into a folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/files/FILE_zip.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::init();
    const std::string out = kfuzz::fresh_folder("unzip");
    std::string first;
    (void)FILE_unzip_memory(data, size, out, &first);
    // Deflate gives at most 1032 bytes for one: more than that out of an archive
    // means entries share their data (a zip bomb), which extraction must refuse.
    uintmax_t written = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out))
        if (e.is_regular_file()) written += e.file_size();
    if (written > 1032 * static_cast<uintmax_t>(size) + 65536) {
        std::fprintf(stderr, "a %zu-byte archive wrote %ju bytes\n", size, written);
        std::abort();
    }
    // Nothing may be written beside the output folder.
    for (const auto& e : std::filesystem::directory_iterator(kfuzz::work_dir())) {
        const std::string name = e.path().filename().string();
        if (name != "unzip" && name != "home" && name != "data") {
            std::fprintf(stderr, "the extraction wrote outside its folder: %s\n", name.c_str());
            std::abort();
        }
    }
    return 0;
}
