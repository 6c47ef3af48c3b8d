#pragma once
// What every fuzz target shares: a private working folder, the input written to a
// file in it, and alerts that neither block nor end the process.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/files/FILE_bounds.h"

namespace kfuzz {

// Runs once per process: makes the working folder (mode 0700, removed at exit),
// points HOME and XDG_DATA_HOME into it and installs the alert sink.
void init();

// The private working folder, ending in "/".
const std::string& work_dir();

// Writes the bytes to work_dir() + name (replacing it) and answers that path.
std::string write_input(const std::string& name, const uint8_t* data, size_t size);

// An empty folder work_dir() + name + "/" (emptied when it exists).
std::string fresh_folder(const std::string& name);

// The whole file, or "" when it cannot be read.
std::string read_file(const std::string& path);

// Lowers a reader's size bound to what the fuzzer's inputs reach (4096 bytes unless
// the corpus holds longer ones), so that files on both sides of it are tried; answers
// the bound. Reproducers of refusals are a little longer than it.
uint64_t lower_read_bound(FILE_read_bound& bound);

// Alerts raised so far, fatal ones among them.
int alert_count();
int fatal_alert_count();

}  // namespace kfuzz
