/*
 * Reads and writes preference files made of "key value" lines and "P key name value" pair lines.
 * Single values are held in m_values, and pairs are held in m_lists in file order. load replaces
 * both maps and sets m_may_write to say whether save may later overwrite the file. set_value marks
 * a change only when a value really differs, and save rewrites the whole file only after a change.
 * get_sim_prefs holds the one store that saves without force; it is built for kind 8 on first use
 * and never freed.
 */
#include "core/utils/sim_prefs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <llvm/ADT/Hashing.h>

#include "core/files/FILE_utils.h"
#include "core/files/xmap.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "core/utils/product_identity.h"
#include "core/utils/UTL_strings.h"

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\r' || c == '\n' || c == '\0'; }
const int accepted_versions[] = {1100, 0};
}  // namespace

unsigned string_map_info::getHashValue(const std::string& s) {
    return static_cast<unsigned>(llvm::hash_combine_range(s.begin(), s.end()));
}

std::string sim_prefs_file::path_of_kind(int kind) {
    static const char* const names[] = {"Freeflight",        "Achievements",      "Key Bindings",
                                        "Screen Resolution", "Screen Resolution", "Rendering Options",
                                        "Joysticks",         "Miscellaneous"};
    // Kind 8 lives in a system folder rather than under preferences_folder.
    if (kind == 8) {
        std::string folder;
        FILE_get_system_dir(4, folder);
        return folder + "Kestrion 11 Preferences.prf";
    }
    // Kinds 0 to 7 index names, so kinds 3 and 4 share "Screen Resolution.prf". Kind 6 gives
    // "Output/preferences/Joysticks.prf", and any other kind gives an empty path.
    if (kind < 0 || kind > 7) return "";
    return get_product_identity().preferences_folder + names[kind] + ".prf";
}

bool sim_prefs_file::is_storable_key(const std::string& key) {
    // save writes a key before a space, and load reads it back as one word, so a key with a blank
    // or a line end cannot round-trip; "Key Bindings" is refused. The tombstone key is refused
    // too.
    if (key.empty() || key == string_map_tombstone_key) return false;
    for (char c : key)
        if (is_blank(c) || is_line_end(c)) return false;
    return true;
}

sim_prefs_file::sim_prefs_file(int kind, bool skip_loading) : m_path(path_of_kind(kind)) {
    if (!skip_loading) load();
}

void sim_prefs_file::load() {
    // Clearing first makes a reload replace the content instead of merging into it; pointers
    // returned by get_list do not survive this.
    m_values.clear();
    m_lists.clear();
    m_changed = false;
    data_file file;
    if (!file.open(0, m_path, header_text, accepted_versions, &FILE_bound_preferences)) {
        // A missing or empty file holds nothing to lose; anything else stays untouched.
        struct stat st {};
        // The file counts as absent when stat fails with ENOENT or finds it empty. Any other stat
        // failure, or a non-empty file that failed to open, sets m_may_write to false, so save
        // leaves the file alone.
        bool absent = stat(FILE_path_to_wide(m_path).c_str(), &st) != 0 ? errno == ENOENT : st.st_size == 0;
        m_may_write = absent;
        // A file over its bound has had its line already.
        if (!absent && !file.map.over_bound)
            log_printf(log_warning, "PRF", "Preferences file %s could not be read; it will not be rewritten.",
                       log_escaped(m_path).c_str());
        return;
    }
    m_may_write = true;
    xmap& in = file.map;
    while (in.cursor < in.end) {
        while (in.cursor < in.end && is_blank(*in.cursor)) ++in.cursor;
        if (in.cursor >= in.end) break;
        if (*in.cursor == '#' || is_line_end(*in.cursor)) {
            in.read_line_rest(nullptr);
            continue;
        }
        std::string key, value;
        // The rest of the line after key and name is the value, blanks included. Repeated key and
        // name pairs are all kept, in order.
        if (in.match_word("P", false, 0)) {
            std::string name;
            in.read_word(&key);
            in.read_word(&name);
            in.read_line_rest(&value);
            if (!is_storable_key(key)) continue;
            UTL_unescape_pref_value(value);
            m_lists[key].emplace_back(std::move(name), std::move(value));
            continue;
        }
        in.read_word(&key);
        in.read_line_rest(&value);
        // A bare "P" is a pair line without its pair; kept as a value it would be
        // written back as a pair line and lost.
        if (!is_storable_key(key) || key == "P") continue;
        UTL_unescape_pref_value(value);
        if (value.empty()) std::printf("Value for key %s empty\n", key.c_str());
        // A key given twice keeps its later value; an empty value is kept and reported on standard
        // output.
        m_values[key] = std::move(value);
    }
    file.close();
    if (file.stream.fail()) {
        // The previous file stays as it was; the changes stay pending.
        log_printf(log_error, "PRF", "Could not write %s: %s", log_escaped(m_path).c_str(),
                   std::strerror(errno ? errno : EIO));
        return;
    }
    m_changed = false;
}

std::string sim_prefs_file::get_value(const std::string& key, const std::string& default_value) const {
    if (!is_storable_key(key)) return default_value;
    auto it = m_values.find(key);
    return it == m_values.end() ? default_value : it->second;
}

const sim_prefs_pairs* sim_prefs_file::get_list(const std::string& key) const {
    if (!is_storable_key(key)) return nullptr;
    auto it = m_lists.find(key);
    return it == m_lists.end() ? nullptr : &it->second;
}

void sim_prefs_file::set_value(const std::string& key, const std::string& value) {
    // "P" is refused because a line starting with it reads back as a pair line.
    if (!is_storable_key(key) || key == "P") {
        log_printf(log_error, "PRF",
                   "Refused preference key \"%s\": a key is one word without line breaks, other than \"P\".",
                   log_escaped(key).c_str());
        return;
    }
    auto it = m_values.find(key);
    if (it != m_values.end() && it->second == value) return;
    m_values[key] = value;
    m_changed = true;
}

void sim_prefs_file::save(bool force) {
    // Only the store from get_sim_prefs saves without force. If the file cannot be opened,
    // m_changed stays set, so a later save tries again.
    if (!m_changed || !(force || this == &get_sim_prefs())) return;
    if (!m_may_write) {
        log_printf(log_warning, "PRF", "Not saving %s: its content was not loaded from it.",
                   log_escaped(m_path).c_str());
        return;
    }
    data_file file;
    if (!file.open(1, m_path, header_text, accepted_versions)) return;
    windows_ofstream& out = file.stream;
    for (const auto& kv : m_values) {
        std::string value = kv.second;
        UTL_escape_pref_value(value);
        out << kv.first << ' ' << value << '\n';
        out.flush();
    }
    for (const auto& kv : m_lists) {
        for (const auto& [name, v] : kv.second) {
            if (name.empty()) continue;
            std::string value = v;
            UTL_escape_pref_value(value);
            out << "P " << kv.first << ' ' << name << ' ' << value << '\n';
        }
    }
    file.close();
    if (file.stream.fail()) {
        // The previous file stays as it was; the changes stay pending.
        log_printf(log_error, "PRF", "Could not write %s: %s", log_escaped(m_path).c_str(),
                   std::strerror(errno ? errno : EIO));
        return;
    }
    m_changed = false;
}

sim_prefs_file& get_sim_prefs() {
    // Both options are checked only on this first call; with either one present, the store starts
    // empty instead of loading the file.
    static sim_prefs_file* store =
        new sim_prefs_file(8, cmd_line_has_option("--no_prefs") || cmd_line_has_option("--fps_test"));
    return *store;
}

sim_prefs_file& get_sim_prefs_map() { return get_sim_prefs(); }
