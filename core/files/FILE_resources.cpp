#include "core/files/FILE_resources.h"

#include <cctype>

namespace {
bool same_name_nocase(std::string_view a, const char* upper) {
    size_t i = 0;
    for (; i < a.size(); ++i) {
        if (upper[i] == 0) return false;
        if (std::toupper(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(upper[i])) return false;
    }
    return upper[i] == 0;
}
}  // namespace

FILE_resource_bytes FILE_find_resource(std::string_view name) {
    if (name.substr(0, FILE_resource_prefix.size()) == FILE_resource_prefix) name.remove_prefix(FILE_resource_prefix.size());
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.empty()) return {};
    for (const FILE_resource_entry* e = FILE_resource_table; e->name; ++e) {
        if (same_name_nocase(name, e->name)) return {e->begin, static_cast<size_t>(e->end - e->begin)};
    }
    return {};
}
