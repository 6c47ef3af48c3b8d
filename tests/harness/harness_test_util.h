#pragma once
// What the harness tests share: a pipe that keeps what it is given, and a scope
// that gives a test its own registry, typed slots and command-line options.
#include <string>
#include <utility>
#include <vector>

#include "core/CLI/CLI_registry.h"
#include "core/utils/cmd_line.h"
#include "core/utils/printf_string.h"

namespace harnesstest {

class recording_pipe : public CLI_output_pipe {
public:
    void vprintf(const char* format, va_list args) override { text += vprintf_string(format, args); }
    void replace_text(const std::string& old_text, const std::string& new_text) override {
        text += "[replace '" + old_text + "' by '" + new_text + "']";
    }
    void bell() override { text += "[bell]"; }
    void flush() override { ++flushes; }
    // What arrived since the last call.
    std::string take() { return std::exchange(text, std::string()); }

    std::string text;
    int flushes = 0;
};

// The registry and the typed slots are process-wide: each test starts from empty
// ones and leaves them as it found them.
class registry_scope {
public:
    registry_scope() {
        saved_registry.swap(CLI_command_registry());
        saved_handlers.swap(CLI_token_handler_map());
        saved_options = cmd_line_store();
    }
    ~registry_scope() {
        CLI_command_registry().swap(saved_registry);
        CLI_token_handler_map().swap(saved_handlers);
        cmd_line_store() = saved_options;
    }

private:
    std::vector<CLI_command_entry> saved_registry;
    std::map<std::string, CLI_token_handler*> saved_handlers;
    cmd_line_options saved_options;
};

}  // namespace harnesstest
