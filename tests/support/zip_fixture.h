#pragma once
// Builds zip archives byte by byte for the tests, so that names, attributes and
// checksums can be anything, hostile ones included.
#include <cstdint>
#include <string>
#include <vector>

namespace kt {

struct zip_entry {
    std::string name;
    std::string data;
    bool deflate = false;
    uint32_t external_attr = 0;  // high 16 bits: the Unix mode
    bool wrong_crc = false;      // store a CRC that does not match the data
    int64_t declared_size = -1;  // the uncompressed size the headers state; -1: the data's
    bool bad_stream = false;     // deflated: the stream opens with a block of the reserved type
};

// Regular file and folder modes in the external attributes (made on Unix).
inline constexpr uint32_t zip_attr_file = 0100644u << 16;
inline constexpr uint32_t zip_attr_dir = (040755u << 16) | 0x10;
inline constexpr uint32_t zip_attr_symlink = 0120777u << 16;

std::string zip_build(const std::vector<zip_entry>& entries);

// The entries, each after a folder entry for every folder on its way that no entry
// before it names: the extraction makes only the folders an archive lists.
std::vector<zip_entry> zip_with_folders(const std::vector<zip_entry>& entries);

}  // namespace kt
