#pragma once
// Zip extraction from archive files and from memory buffers.
#include <cstddef>
#include <string>

#include "core/utils/result_code.h"

// Extracts every entry of the archive (a path, or else the buffer) into out_folder
// (ending in "/"); first_entry, when given, receives the first entry's name.
result_code FILE_unzip_archive(const std::string* archive_path, const void* buffer, size_t length,
                               const std::string& out_folder, std::string* first_entry);
result_code FILE_unzip_file(const std::string& archive_path, const std::string& out_folder, std::string* first_entry);
result_code FILE_unzip_memory(const void* buffer, size_t length, const std::string& out_folder, std::string* first_entry);
