// The simulator's preference file (key value lines and named lists): read, then
// written back and read again without losing a value. A file over its bound is not
// read and never rewritten.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/utils/sim_prefs.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::init();
    static const uint64_t bound = kfuzz::lower_read_bound(FILE_bound_preferences);
    const std::string path = sim_prefs_file::path_of_kind(8);
    kfuzz::write_input("prefs.prf", data, size);
    std::filesystem::copy_file(kfuzz::work_dir() + "prefs.prf", path, std::filesystem::copy_options::overwrite_existing);

    sim_prefs_file first(8, false);
    if (size > bound) {
        first.set_value("fuzz_round_trip", "1");
        first.save(true);
        if (first.value_count() != 1 || first.may_write() ||
            kfuzz::read_file(path) != std::string(reinterpret_cast<const char*>(data), size)) {
            std::fprintf(stderr, "a preference file of %zu bytes, over its bound, was read or rewritten\n", size);
            std::abort();
        }
        return 0;
    }
    (void)first.get_value("uuid", "");
    (void)first.get_list("joy");
    if (!first.may_write()) return 0;
    first.set_value("fuzz_round_trip", "1");
    first.save(true);

    sim_prefs_file second(8, false);
    if (second.value_count() != first.value_count()) {
        std::fprintf(stderr, "a preference file read back holds %zu values, not %zu\n", second.value_count(),
                     first.value_count());
        std::abort();
    }
    std::filesystem::remove(path);
    return 0;
}
