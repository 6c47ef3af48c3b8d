/*
 * Looks up resource bytes by file name, first among in-memory test resources, then in the
 * generated table. Each FILE_test_resource adds itself to a shared list under a mutex when built
 * and removes itself when destroyed. An atomic count of live objects lets lookups skip the lock
 * when there are none. Stored names are upper-cased once at construction, so a lookup only
 * upper-cases the bytes of the query.
 */
#include "core/files/FILE_resources.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <vector>

namespace {
// Compares the query against a C string that is already upper case, upper-casing each query byte
// only; "abc" matches "ABC". Returns false when either side runs out first, so "AB" against "ABC"
// fails at the final check.
bool same_name_nocase(std::string_view a, const char* upper) {
    size_t i = 0;
    for (; i < a.size(); ++i) {
        if (upper[i] == 0) return false;
        if (std::toupper(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(upper[i])) return false;
    }
    return upper[i] == 0;
}

std::mutex test_mutex;
std::atomic<int> test_count{0};

std::vector<FILE_test_resource*>& test_resources() {
    // Allocated and never freed, so the list outlives static destruction and a test resource
    // destroyed late still finds it.
    static auto* v = new std::vector<FILE_test_resource*>;
    return *v;
}
}  // namespace

FILE_test_resource::FILE_test_resource(std::string name, std::string bytes) : m_bytes(std::move(bytes)) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    m_name = std::move(name);
    std::lock_guard<std::mutex> l(test_mutex);
    test_resources().push_back(this);
    test_count.fetch_add(1);
}

FILE_test_resource::~FILE_test_resource() {
    std::lock_guard<std::mutex> l(test_mutex);
    auto& v = test_resources();
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    test_count.fetch_sub(1);
}

void FILE_test_resource::set(std::string bytes) {
    std::lock_guard<std::mutex> l(test_mutex);
    m_bytes = std::move(bytes);
}

FILE_resource_bytes FILE_find_resource(std::string_view name) {
    if (name.substr(0, FILE_resource_prefix.size()) == FILE_resource_prefix) name.remove_prefix(FILE_resource_prefix.size());
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.empty()) return {};
    // The count is read without the lock; it only spares the locking when no test resource lives.
    if (test_count.load() > 0) {
        std::lock_guard<std::mutex> l(test_mutex);
        // Searched from the newest entry, so a later object with the same name hides an earlier
        // one.
        for (auto it = test_resources().rbegin(); it != test_resources().rend(); ++it)
            if (same_name_nocase(name, (*it)->m_name.c_str()))
                return {reinterpret_cast<const unsigned char*>((*it)->m_bytes.data()), (*it)->m_bytes.size()};
    }
    for (const FILE_resource_entry* e = FILE_resource_table; e->name; ++e) {
        if (same_name_nocase(name, e->name)) return {e->begin, static_cast<size_t>(e->end - e->begin)};
    }
    return {};
}
