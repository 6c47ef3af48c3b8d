// The marker file of a product disc ("dvd_version.txt") and what the disc probe
// does with it: the release folder it names, the languages it limits, and the
// directory archive of that folder. A marker over its bound is not read.
#include <minizip/zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/Installer-f/utils/ins_state.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/utils/TRN_translate.h"
#include "fuzz_support.h"

namespace {
// A release folder on the disc holding a small directory archive, so that a marker
// naming it reaches the directory reader.
void make_disc(const std::string& root) {
    std::filesystem::create_directories(root + "Kestrion_11");
    const std::string archive = root + "Kestrion_11/directory.txt.zip";
    zipFile z = zipOpen(archive.c_str(), APPEND_STATUS_CREATE);
    if (!z) std::abort();
    static const char text[] =
        "I\n1100 Version\nINSTALLER\n\nPRODUCT_KEY 11\nDISK 1\n"
        "FILE 0 0 0 0 0 0 1.5 2.0 0123456789abcdef0123456789abcdef Resources/a.txt\n"
        "DISK 2\nFILE 8 0 5 12 5 12 10 20 GONE Global Scenery/+30-130.dat\nENDOFLIST\n";
    zip_fileinfo info{};
    if (zipOpenNewFileInZip(z, "directory.txt", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6) != ZIP_OK ||
        zipWriteInFileInZip(z, text, sizeof text - 1) != ZIP_OK || zipCloseFileInZip(z) != ZIP_OK)
        std::abort();
    zipClose(z, nullptr);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::init();
    static const uint64_t bound = kfuzz::lower_read_bound(FILE_bound_disc_marker);
    static const std::string disc = [] {
        std::string d = kfuzz::fresh_folder("disc");
        make_disc(d);
        return d;
    }();
    installer_temp_folder() = kfuzz::fresh_folder("disc_temp");
    kfuzz::write_input("disc/dvd_version.txt", data, size);

    ins_directory dir;
    dir.disc_root = disc;
    const int fatal_before = kfuzz::fatal_alert_count();
    const int rc = UTL_probe_dvd(dir);
    if (kfuzz::fatal_alert_count() != fatal_before && rc == 0) {
        std::fprintf(stderr, "a fatal alert, yet the disc probe succeeded\n");
        std::abort();
    }
    if (size > bound && (rc != 8 || !dir.release_folder.empty() || !dir.disc_lines.empty())) {
        std::fprintf(stderr, "a disc marker of %zu bytes, over its bound, was read\n", size);
        std::abort();
    }
    if (rc == 0 && dir.files.empty()) {
        std::fprintf(stderr, "the disc probe read a directory without files\n");
        std::abort();
    }
    if (!dir.release_folder.empty() && !UTL_is_safe_relative_path(dir.release_folder, false)) {
        std::fprintf(stderr, "the disc probe kept an unsafe release folder: %s\n", dir.release_folder.c_str());
        std::abort();
    }
    // The marker may limit the languages; the next input starts from all of them.
    TRN_reset_available_languages();
    TRN_use_english();
    return 0;
}
