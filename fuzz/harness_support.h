#pragma once
// What the fuzz targets of the automation harness share: the command tables
// registered once, a pipe that drops what it is given, and the commands of queued
// lines made and dropped unrun.
#include <cstdarg>
#include <string>

#include "core/CLI/CLI_registry.h"

namespace kfuzz {

// Registers the typed slots and the three command tables once, and turns the
// harness on ("--testing").
void init_harness();

class discard_pipe : public CLI_output_pipe {
public:
    void vprintf(const char*, va_list) override {}
    void replace_text(const std::string&, const std::string&) override {}
    void bell() override {}
    void flush() override {}
};

// Makes the commands of every line queued on the context, in order, and drops them
// (their constructors run, their steps do not).
void make_commands(CLI_execution_context& context);

}  // namespace kfuzz
