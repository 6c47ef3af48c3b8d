#pragma once
// Resources built into the executable ("RESOURCE:" paths): a name-to-bytes table
// generated at build time from the resources/ folder.
#include <cstddef>
#include <string>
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

// Test seam: an in-memory resource found before the built-in table while the
// object lives (it may also replace a built-in one). Its bytes stay valid until
// the next set or the object's end.
class FILE_test_resource {
public:
    FILE_test_resource(std::string name, std::string bytes);
    ~FILE_test_resource();
    FILE_test_resource(const FILE_test_resource&) = delete;
    FILE_test_resource& operator=(const FILE_test_resource&) = delete;
    void set(std::string bytes);

private:
    std::string m_name;  // upper-case
    std::string m_bytes;
    friend FILE_resource_bytes FILE_find_resource(std::string_view name);
};
