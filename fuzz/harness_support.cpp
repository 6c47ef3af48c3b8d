/*
 * init_harness keeps a function-local flag, so later fuzz iterations register nothing twice.
 * make_commands repeats expand_pending and discards m_ready until both queues are empty, so each
 * command is built but never stepped.
 */
#include "harness_support.h"

#include "core/CLI/CLI_commands.h"
#include "core/utils/cmd_line.h"

namespace kfuzz {

void init_harness() {
    static bool done = false;
    if (done) return;
    done = true;
    cmd_line_store().options["--testing"] = "";
    CLI_register_token_handlers();
    CLI_register_base_commands();
    CLI_register_ui_commands();
    CLI_register_test_commands();
    CLI_register_installer_destination();
}

void make_commands(CLI_execution_context& context) {
    while (!context.m_pending.empty() || !context.m_ready.empty()) {
        context.expand_pending();
        context.m_ready.clear();
    }
}

}  // namespace kfuzz
