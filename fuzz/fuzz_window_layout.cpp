// The window layout file read at start-up (a framework preference file): window
// records with their view grids. A file over its bound gives none.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ui/window_layout.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::init();
    static const uint64_t bound = kfuzz::lower_read_bound(FILE_bound_preferences);
    const std::string path = kfuzz::write_input("layout.prf", data, size);
    std::vector<window_layout_record> records;
    if (window_layout_reader) window_layout_reader(path, records);
    if (size > bound && !records.empty()) {
        std::fprintf(stderr, "a layout file of %zu bytes, over its bound, gave %zu records\n", size, records.size());
        std::abort();
    }
    return 0;
}
