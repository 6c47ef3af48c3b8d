// The installation-folder text of the command line ("SCN", "UPG" and "BTA" before a
// folder or the simulator's path), and what start-up and the pages make of the folder
// it names: its parent and native forms, the page sentences that quote it, the
// demo-copy test and its registration among the known installations, which must
// stay one folder a line.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/Installer-f/ins_main.h"
#include "core/files/FILE_path_parts.h"
#include "core/files/FILE_utils.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/utils/TRN_translate.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::init();
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const bool beta : {false, true}) {
        const ins_startup_choice c = ins_parse_folder_text(text, beta, "Kestrion");
        std::string folder = c.install_folder;
        std::string parent;
        FILE_get_parent_path(parent, folder);
        FILE_to_native_path(folder);
        (void)UTL_breaks_a_line(folder);
        (void)UTL_is_safe_relative_path(folder, true);
        (void)TRN_substitute(
            TRN_translate("The installer will create the folder “%1:install name%” inside the folder “%2:parent folder%.”"),
            c.sim_exe_name, folder);
        (void)TRN_substitute(TRN_translate("Kestrion cannot be installed to the location “%1:parent folder%.”"), parent);
        if (c.install_folder.empty()) continue;
        (void)ins_is_partial_copy({c.install_folder});
        const std::string known = UTL_known_installs_path();
        std::error_code ec;
        std::filesystem::remove(known, ec);
        UTL_register_install(c.install_folder);
        const std::string written = kfuzz::read_file(known);
        const auto breaks = std::count_if(written.begin(), written.end(), [](char ch) { return ch == '\n' || ch == '\r'; });
        if (UTL_breaks_a_line(c.install_folder) ? !written.empty() : breaks > 1) {
            std::fprintf(stderr, "the known installations got %ld line ends for one folder\n", static_cast<long>(breaks));
            std::abort();
        }
    }
    return 0;
}
