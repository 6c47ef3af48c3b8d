#pragma once
// The store of one of the simulator's preference files: plain "key value" lines
// and named lists of "P key name value" pairs.
#include <string>
#include <utility>

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallVector.h>

// Text keys for the open-addressing maps. The empty text marks an empty bucket and
// "◕ ◡ ◕" a deleted one, so neither can be stored as a key.
inline const std::string string_map_empty_key;
inline const std::string string_map_tombstone_key = "\xE2\x97\x95 \xE2\x97\xA1 \xE2\x97\x95";

struct string_map_info {
    static std::string getEmptyKey() { return string_map_empty_key; }
    static std::string getTombstoneKey() { return string_map_tombstone_key; }
    static unsigned getHashValue(const std::string& s);
    static bool isEqual(const std::string& a, const std::string& b) { return a == b; }
};

using sim_prefs_pairs = llvm::SmallVector<std::pair<std::string, std::string>, 8>;

class sim_prefs_file {
public:
    sim_prefs_file(int kind, bool skip_loading);

    // Replaces the content by the file's; clears the changed flag.
    void load();
    std::string get_value(const std::string& key, const std::string& default_value) const;
    // Stores the value and marks the store changed when it differs. A key that
    // cannot be written back as one word (empty, reserved, with blanks or line
    // ends) is refused with a log line.
    void set_value(const std::string& key, const std::string& value);
    // Writes the file when changed and either forced or this is the main store.
    void save(bool force);
    void flush() { save(false); }

    const std::string& path() const { return m_path; }
    bool changed() const { return m_changed; }
    // False while the content did not come from the file (load skipped, or the
    // file there could not be read): saving would destroy it, so nothing is written.
    bool may_write() const { return m_may_write; }
    const sim_prefs_pairs* get_list(const std::string& key) const;
    size_t value_count() const { return m_values.size(); }

    static std::string path_of_kind(int kind);
    static bool is_storable_key(const std::string& key);

private:
    llvm::DenseMap<std::string, std::string, string_map_info> m_values;
    llvm::DenseMap<std::string, sim_prefs_pairs, string_map_info> m_lists;
    std::string m_path;
    bool m_changed = false;
    bool m_may_write = false;
};

// The simulator's main preference file (kind 8), created on first use; its load
// is skipped under "--no_prefs" and "--fps_test".
sim_prefs_file& get_sim_prefs();
sim_prefs_file& get_sim_prefs_map();
