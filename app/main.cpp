#include "core/CLI/CLI_registry.h"
#include "ins_main.h"

int main(int argc, char** argv) {
    CLI_install_host_hooks();
    return ins_main(argc, argv);
}
