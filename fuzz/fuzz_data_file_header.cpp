// The versioned header of the program's data files and the bounded scanner that
// reads what follows it, in text and binary form.
#include <string>

#include "core/files/xmap.h"
#include "fuzz_support.h"

namespace {
void scan_text(xmap& m) {
    std::string word, rest;
    for (int guard = 0; m.cursor < m.end && guard < 4096; ++guard) {
        if (m.match_word("FILE", false, 0) || m.match_word("SERVER", true, 0) || m.match_word("K", false, ':')) {
            (void)m.scan_int();
            (void)m.scan_double();
            m.read_word(&word);
        } else if (m.at_blank() || m.at_line_end()) {
            m.read_line_rest(&rest);
        } else {
            m.read_word(&word);
            (void)m.scan_int();
            m.read_line_rest(nullptr);
        }
    }
}

void scan_binary(xmap& m) {
    for (int guard = 0; guard < 4096 && m.remaining() > 0; ++guard) {
        if (m.scan_byte() & 1) (void)m.scan_int32();
    }
    (void)m.scan_int32();  // past the end: an alert and 0
    (void)m.scan_byte();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::init();
    const std::string path = kfuzz::write_input("data.txt", data, size);
    static const int text_versions[] = {1100, 1000, 10, 0};
    static const int binary_versions[] = {1, 2, 1100, 0};
    {
        xmap m(path);
        std::string rest;
        for (const char* type_word : {"INSTALLER", "SERVERS", "DVD", static_cast<const char*>(nullptr)}) {
            if (check_file(m, header_text, text_versions, type_word, &rest)) scan_text(m);
        }
        if (check_file(m, header_binary, binary_versions, nullptr, nullptr)) scan_binary(m);
    }
    {
        // A window into the file, as the readers of large files take them.
        xmap m(path, size / 3, size / 2);
        if (m.base && (m.cursor < m.base || m.end < m.cursor || m.size() > size)) __builtin_trap();
        scan_text(m);
    }
    {
        data_file f;
        if (f.open(0, path, header_text, text_versions)) scan_text(f.map);
        f.close();
    }
    return 0;
}
