// Translation files: the entry checker and the language switch that loads one.
#include <string>
#include <unordered_map>

#include "core/utils/TRN_file.h"
#include "core/utils/TRN_translate.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::init();
    const std::string path = kfuzz::write_input("language.txt", data, size);
    std::unordered_map<std::string, std::string> plain, genitive;
    std::string report;
    (void)trn_read_translation_file(path, plain, genitive, true, report);

    // Load it as a language of its own and translate with it.
    const int index = 1 + static_cast<int>(size % (TRN_language_count - 1));
    TRN_load_language_file(index, path);
    for (const auto& [english, text] : plain) {
        (void)TRN_translate(english);
        (void)TRN_translate(english, 1);
        (void)TRN_substitute(text, "a", "b", "c");
        (void)TRN_placeholder_numbers(text);
        if (plain.size() > 64) break;
    }
    (void)TRN_translate_plural(2, "%1:count% file", "%1:count% files");
    TRN_use_english();
    return 0;
}
