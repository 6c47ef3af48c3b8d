#include "core/CLI/CLI_registry.h"
#include "core/CLI/CLI_scripts.h"
#include "ins_main.h"

int main(int argc, char** argv) {
    CLI_install_host_hooks();
    const int code = ins_main(argc, argv);
    // A run whose checks failed fails.
    return code != 0 ? code : CLI_run_exit_code();
}
