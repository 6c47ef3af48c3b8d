// The install directory as it comes from a server or a disc, then the update plan
// made from it: what to download and delete, the request groups and their size caps.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/Installer-f/ins_tasks/ins_pipeline.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/files/FILE_path_parts.h"
#include "core/installer/UTL_installer_directory.h"
#include "fuzz_support.h"

namespace {
// What a directory read whole breaks: a bound (lowered so that small inputs reach
// it), or a path whose name would drive the terminal that lists it.
const char* broken_by(const ins_directory& dir, size_t size) {
    const ins_directory_limits& limits = ins_get_directory_limits();
    if (size > limits.max_bytes) return "more bytes than its bound";
    size_t records = 0;
    for (const ins_file_entry& e : dir.files) {
        records += e.versions.size();
        for (const ins_file_version& v : e.versions)
            if (FILE_has_control_character(v.path)) return "a path with a control character";
    }
    return records > limits.max_records ? "more records than its bound" : nullptr;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::init();
    ins_get_directory_limits() = {8192, 100};
    static const std::string root = kfuzz::fresh_folder("install");  // an empty installation
    install_folder() = root;
    ins_state().target_os = 3;
    const std::string path = kfuzz::write_input("directory.txt", data, size);

    ins_directory& dir = ins_get_directory();
    for (int source : {2, 1}) {
        dir.clear();
        const int fatal_before = kfuzz::fatal_alert_count();
        const int rc = UTL_read_directory(path, dir, source);
        // A fatal alert ends the program; where it returns (on a worker) nothing may be kept.
        if (kfuzz::fatal_alert_count() != fatal_before && rc != ins_directory_refused) {
            std::fprintf(stderr, "a fatal alert, yet the directory was answered %d\n", rc);
            std::abort();
        }
        if (rc == ins_directory_refused && !dir.files.empty()) {
            std::fprintf(stderr, "a refused directory kept %zu files\n", dir.files.size());
            std::abort();
        }
        if (const char* why = rc == 0 ? broken_by(dir, size) : nullptr) {
            std::fprintf(stderr, "a directory with %s was read\n", why);
            std::abort();
        }
    }
    if (dir.version == 0) return 0;

    // As a check of an empty installation leaves it, with every other file holding
    // an older version, so that both download and delete plans are made.
    size_t k = 0;
    for (ins_file_entry& e : dir.files) e.current().sig_have = (k++ % 2 == 0) ? "NONE" : e.versions.front().sig_want;
    mark_available_tiles();
    select_installed_tiles(1);
    compute_update(0);
    update_install_totals();

    std::vector<int> group;
    const int n = static_cast<int>(dir.files.size());
    for (int i = 0; i < n;) {
        if (!dir.files[static_cast<size_t>(i)].current().needs_download) {
            ++i;
            continue;
        }
        const int after = next_request_group(i, group);
        if (!group.empty()) {
            (void)ins_download_byte_cap(group);
            (void)download_name_for_file(dir.files[static_cast<size_t>(group.front())].current().path, group.front());
        }
        i = after > i ? after : i + 1;
    }
    return 0;
}
