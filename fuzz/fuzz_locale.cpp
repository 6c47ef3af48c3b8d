// The locale environment at start-up: LANGUAGE, LC_ALL, LC_MESSAGES and LANG, any
// bytes (the input's NUL bytes end each value), choosing the interface language and
// switching to it.
#include <cstdlib>
#include <string>

#include "core/utils/TRN_translate.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::init();
    static const char* const names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    size_t at = 0;
    for (const char* name : names) {
        std::string value;
        while (at < size && data[at] != 0) value += static_cast<char>(data[at++]);
        const bool present = at < size || !value.empty();
        ++at;
        if (present) setenv(name, value.c_str(), 1);
        else unsetenv(name);
    }
    const int language = TRN_get_startup_language();
    if (language >= 0) {
        TRN_set_chosen_language(language);
        (void)TRN_translate("Please pick a new installation location.");
    }
    TRN_use_english();
    return 0;
}
