// The server list as a lookup server sends it, and the download stages an install
// builds from it.
#include <cstdio>
#include <cstdlib>
#include <dirent.h>

#include "app/Installer-f/ins_tasks/ins_install.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "fuzz_support.h"

namespace {
int thread_count() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// More threads than any install needs: a list that asks for more is a finding.
constexpr int max_pipeline_threads = 128;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::init();
    const std::string path = kfuzz::write_input("servers.txt", data, size);
    ins_server_list& list = ins_get_server_list();
    list = ins_server_list{};
    if (UTL_read_server_list(path, list) != 0) return 0;
    for (const ins_server_entry& s : list.servers) (void)s.host_and_path();

    ins_get_directory().clear();
    ins_get_directory().source = 1;
    const int before = thread_count();
    build_install_pipeline();
    const int started = thread_count() - before;
    teardown_install_pipeline();
    if (started > max_pipeline_threads) {
        std::fprintf(stderr, "a server list of %zu servers started %d threads\n", list.servers.size(), started);
        std::abort();
    }
    return 0;
}
