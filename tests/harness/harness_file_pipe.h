#pragma once
// An output pipe that writes everything through to a file at once, so that the
// parent test reads what a child program's session printed.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/CLI/CLI_registry.h"

namespace kt {

class file_pipe : public CLI_output_pipe {
public:
    // mode is fopen's: "w" starts the file afresh, "a" adds to it.
    file_pipe(const std::string& path, const char* mode) : m_file(std::fopen(path.c_str(), mode)) {}
    void vprintf(const char* format, va_list args) override {
        if (!m_file) return;
        std::vfprintf(m_file, format, args);
        std::fflush(m_file);
    }
    void replace_text(const std::string&, const std::string&) override {}
    void bell() override {}
    void flush() override {
        if (m_file) std::fflush(m_file);
    }

private:
    std::FILE* m_file;
};

}  // namespace kt
