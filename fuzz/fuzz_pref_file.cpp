// The framework's preference files ("tag value" lines): the typed reads of any tag,
// and the installer's own file as the start-up reads it. A file over its bound is
// not read.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ui/pref_file.h"
#include "core/utils/TRN_translate.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::init();
    static const uint64_t bound = kfuzz::lower_read_bound(FILE_bound_preferences);
    const std::string path = kfuzz::write_input("prefs.prf", data, size);
    {
        pref_file f(path, pref_read);
        if (size > bound && !f.entries().empty()) {
            std::fprintf(stderr, "a preference file of %zu bytes, over its bound, was read\n", size);
            std::abort();
        }
        static const pref_enum_pair names[] = {{"first", 1}, {"second", 2}, {"", 3}, {nullptr, 4}};
        int n = 0;
        for (const auto& [tag, value] : f.entries()) {
            if (++n > 256) break;
            int i = 0;
            float x = 0;
            double d = 0;
            std::string s;
            f.io_int(i, tag);
            f.io_float(x, tag);
            f.io_double(d, tag);
            f.io_string(s, tag);
            f.io_enum(i, names, 4, tag);
        }
        int ints[4] = {};
        float floats[4] = {};
        std::vector<float> vec(3);
        f.push_prefix("monitor");
        f.io_int_array(ints, 4, "0");
        f.io_float_array(floats, 4, "1");
        f.io_float_vector(vec, "2");
        f.pop_prefix();
        f.pop_prefix();
        (void)pref_any_nonzero({vec});
    }
    // The installer's file, which also chooses the language.
    std::filesystem::copy_file(path, pref_installer_path(), std::filesystem::copy_options::overwrite_existing);
    pref_load_save(pref_kind_installer, pref_read);
    TRN_set_chosen_language(0);
    TRN_use_english();
    return 0;
}
