// The window layout file read at start-up (a framework preference file): window
// records with their view grids.
#include <string>
#include <vector>

#include "core/ui/window_layout.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::init();
    const std::string path = kfuzz::write_input("layout.prf", data, size);
    std::vector<window_layout_record> records;
    if (window_layout_reader) window_layout_reader(path, records);
    return 0;
}
