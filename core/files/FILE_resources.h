#pragma once
// Resources built into the executable ("RESOURCE:" paths): a name-to-bytes table
// generated at build time from the resources/ folder.
#include <cstddef>
#include <string_view>

struct FILE_resource_entry {
    const char* name;  // upper-case file name, no folders
    const unsigned char* begin;
    const unsigned char* end;
};

// The generated table, ended by an entry whose name is null.
extern const FILE_resource_entry FILE_resource_table[];

struct FILE_resource_bytes {
    const unsigned char* data = nullptr;
    size_t size = 0;
    explicit operator bool() const { return data != nullptr; }
};

// Finds a resource by name, ignoring letter case; any folder part of the name is
// ignored too, since resources are stored by file name alone.
FILE_resource_bytes FILE_find_resource(std::string_view name);

// The prefix that marks a path as a resource.
inline constexpr std::string_view FILE_resource_prefix = "RESOURCE:";
