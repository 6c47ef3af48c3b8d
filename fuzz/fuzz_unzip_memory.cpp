// Zip extraction from a buffer (a downloaded archive) into a folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/files/FILE_path_parts.h"
#include "core/files/FILE_zip.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::init();
    const std::string out = kfuzz::fresh_folder("unzip");
    std::string first;
    // Callers bound what an archive may expand to; a small bound keeps runs quick.
    constexpr uint64_t limit = 8u << 20;
    (void)FILE_unzip_memory(data, size, out, &first, limit);
    uintmax_t written = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out)) {
        if (e.is_regular_file()) written += e.file_size();
        // A name that would drive the terminal listing it is never written.
        if (FILE_has_control_character(e.path().filename().string())) {
            std::fprintf(stderr, "an entry named with a control character was written\n");
            std::abort();
        }
    }
    if (written > limit) {
        std::fprintf(stderr, "a %zu-byte archive wrote %ju bytes, past its limit\n", size, written);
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
