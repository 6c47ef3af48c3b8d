// The list of known installations in the user's data folder, read and then extended
// by a registration.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/installer/UTL_installer.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::init();
    static const std::string folder = kfuzz::fresh_folder("known_install");
    const std::string path = UTL_known_installs_path();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    kfuzz::write_input("known.txt", data, size);
    std::filesystem::copy_file(kfuzz::work_dir() + "known.txt", path, std::filesystem::copy_options::overwrite_existing);

    known_installs list;
    UTL_read_known_installs(list);
    UTL_register_install(folder);
    UTL_read_known_installs(list);
    if (std::find(list.begin(), list.end(), folder) == list.end()) {
        std::fprintf(stderr, "a registered installation is not known afterwards: %s\n", folder.c_str());
        std::abort();
    }
    return 0;
}
