/*
 * Reads a preference file whole into a tag-to-value map, or writes tag lines in the order the io
 * calls come, so one sequence of io calls serves both loading and saving. Keys gain the current
 * prefix, and in read mode a matching --pref: command-line option wins over the file.
 * pref_load_save applies this to the installer's file: the language, the beta wish and the proxy,
 * the last two through hooks that other layers install. A static object installs the start-up
 * language reader into the translation hooks.
 */
#include "core/ui/pref_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/files/FILE_utils.h"
#include "core/files/xmap.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/alert.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "core/utils/printf_string.h"
#include "core/utils/product_identity.h"
#include "core/utils/UTL_strings.h"

namespace {
constexpr int pref_version = 10;
}

pref_file::pref_file(const std::string& path, int mode, unsigned file_mode) : m_mode(mode) {
    if (mode == pref_write) {
        ouf_open(*this, path, header_text, pref_version, "no-copyright-string", file_mode);
        return;
    }
    xmap in;
    in.open_bounded(path, FILE_bound_preferences);
    static const int versions[] = {pref_version, 0};
    // Any version but the current one leaves the map empty, so reads then find only command-line
    // options and callers keep their values.
    if (check_file(in, header_text, versions, nullptr, nullptr) != pref_version) return;
    while (in.cursor < in.end) {
        std::string tag, value;
        in.read_word(&tag);
        // These tags are skipped along with the rest of their line and never enter the map.
        if (tag == "UNSAFE" || tag == "AUTO_UPDATE") {
            in.read_line_rest(nullptr);
            continue;
        }
        in.read_line_rest(&value);
        if (tag.empty()) continue;  // a line that starts with a line-end byte
        UTL_unescape_pref_value(value);
        auto [it, inserted] = m_entries.emplace(tag, value);
        // A repeated tag keeps its last value and raises an alert.
        if (!inserted) {
            it->second = value;
            MACIBM_alert("ERROR: A prefs tag is being read twice!", tag, value, value, alert_normal, __FILE__,
                         __LINE__);
        }
    }
}

pref_file::~pref_file() {
    if (m_mode == pref_write && is_open()) close();
}

void pref_file::push_prefix(const std::string& name) {
    m_prefix_stack.push_back(m_prefix);
    // Example: pushing "view" then "cam" makes the prefix "view/cam/", and one pop restores
    // "view/"; a pop with nothing pushed does nothing.
    m_prefix += name + "/";
}

void pref_file::pop_prefix() {
    if (m_prefix_stack.empty()) return;
    m_prefix = m_prefix_stack.back();
    m_prefix_stack.pop_back();
}

bool pref_file::lookup(const std::string& key, std::string& out) const {
    // The option is built from the bare key without the prefix, while the file lookup uses prefix
    // plus key.
    const std::string option = "--pref:" + key;
    if (cmd_line_has_option(option)) {
        out = cmd_line_option_value(option);
        return true;
    }
    auto it = m_entries.find(m_prefix + key);
    if (it == m_entries.end()) return false;
    out = it->second;
    return true;
}

void pref_file::write_line(const std::string& key, const std::string& value) {
    std::string escaped = value;
    UTL_escape_pref_value(escaped);
    *this << m_prefix << key << ' ' << escaped << '\n';
}

bool pref_file::io_string(std::string& value, const std::string& key) {
    if (m_mode == pref_write) {
        write_line(key, value);
        return false;
    }
    return lookup(key, value);
}

bool pref_file::io_int(int& value, const std::string& key) {
    if (m_mode == pref_write) {
        write_line(key, printf_string("%d", value));
        return false;
    }
    std::string text;
    if (!lookup(key, text)) return false;
    errno = 0;
    long v = std::strtol(text.c_str(), nullptr, 10);
    // strtol gives a long, which is clamped into int range; text with no digits reads as 0 yet
    // still counts as found.
    value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    return true;
}

bool pref_file::io_float(float& value, const std::string& key) {
    if (m_mode == pref_write) {
        // %f keeps six decimals, so a value smaller in magnitude than 0.0000005 is saved as
        // 0.000000.
        write_line(key, printf_string("%f", static_cast<double>(value)));
        return false;
    }
    std::string text;
    if (!lookup(key, text)) return false;
    value = static_cast<float>(std::strtod(text.c_str(), nullptr));
    return true;
}

bool pref_file::io_double(double& value, const std::string& key) {
    if (m_mode == pref_write) {
        write_line(key, printf_string("%lf", value));
        return false;
    }
    std::string text;
    if (!lookup(key, text)) return false;
    value = std::strtod(text.c_str(), nullptr);
    return true;
}

bool pref_file::io_enum(int& value, const pref_enum_pair* table, int count, const std::string& key) {
    if (!table) return false;
    if (m_mode == pref_write) {
        // A value missing from the table, or one whose name is null or empty, writes no line.
        for (int i = 0; i < count; ++i) {
            if (table[i].value != value) continue;
            if (table[i].name && *table[i].name) write_line(key, table[i].name);
            break;
        }
        return false;
    }
    std::string text;
    if (!lookup(key, text)) return false;
    for (int i = 0; i < count; ++i) {
        if (table[i].name && text == table[i].name) {
            value = table[i].value;
            return true;
        }
    }
    // An unknown name leaves value untouched and answers false.
    return false;
}

void pref_file::io_int_array(int* values, int count, const std::string& name) {
    push_prefix(name);
    // Each element gets its index as key under the name; for example io_int_array(v, 3, "keys")
    // uses keys/0, keys/1 and keys/2 after the current prefix.
    for (int i = 0; i < count; ++i) io_int(values[i], printf_string("%d", i));
    pop_prefix();
}

void pref_file::io_float_array(float* values, int count, const std::string& name) {
    push_prefix(name);
    for (int i = 0; i < count; ++i) io_float(values[i], printf_string("%d", i));
    pop_prefix();
}

void pref_file::io_float_vector(std::vector<float>& values, const std::string& name) {
    push_prefix(name);
    // Only the vector's present elements are read or written and its size never changes, so on
    // read any indices beyond its size are ignored.
    for (size_t i = 0; i < values.size(); ++i) io_float(values[i], printf_string("%d", static_cast<int>(i)));
    pop_prefix();
}

bool pref_any_nonzero(const std::vector<std::vector<float>>& lists) {
    for (const auto& list : lists)
        for (float v : list)
            if (!(std::fabs(v) < 0.01f)) return true;
    return false;
}

std::string pref_installer_path() {
    std::string folder;
    FILE_get_system_dir(4, folder);
    return folder + "Kestrion Installer.prf";
}

std::string pref_sim_path() { return get_product_identity().preferences_folder + "Kestrion.prf"; }

pref_installer_hooks& pref_get_installer_hooks() {
    static pref_installer_hooks h;
    return h;
}

void pref_load_save(int kind, int mode) {
    if (kind != pref_kind_installer) return;
    pref_installer_hooks& h = pref_get_installer_hooks();
    // The file may hold the proxy, with its user and password: only its owner reads it.
    pref_file f(pref_installer_path(), mode, 0600);

    // Only a language of the table is taken or kept: a saved index outside it is
    // neither read back nor written again.
    const std::vector<int> available = TRN_get_available_languages();
    auto is_language = [&](int i) { return std::find(available.begin(), available.end(), i) != available.end(); };
    int language = TRN_get_chosen_language();
    const int before = language;
    if (mode == pref_read) {
        // A language that is read but not in the table is logged and replaced by the chosen one,
        // so an invalid saved index changes nothing.
        if (f.io_int(language, "_lang") && !is_language(language)) {
            log_printf(log_warning, "PRF", "Ignoring the saved language %d: it is not in the language table.", language);
            language = before;
        }
        // The translation is reloaded only when the language actually changes.
        if (language != before) {
            TRN_set_chosen_language(language);
            TRN_reload_language();
        }
    } else if (is_language(language)) {
        f.io_int(language, "_lang");
    }

    static int beta_stand_in = 0;
    f.io_int(h.get_beta ? *h.get_beta : beta_stand_in, "_get_beta");

    std::string proxy = h.get_proxy ? h.get_proxy() : std::string();
    if (mode == pref_read) {
        // When the tag is missing, proxy keeps the hook's current value, so set_proxy still runs
        // but with what was already set.
        f.io_string(proxy, "_proxy_host");
        if (h.set_proxy) h.set_proxy(proxy);
    } else if (!proxy.empty()) {
        f.io_string(proxy, "_proxy_host");
    }
}

namespace {
// The start-up language choice reads "_lang" from the installer's file.
int read_saved_language(int fallback) {
    pref_file f(pref_installer_path(), pref_read);
    int v = fallback;
    f.io_int(v, "_lang");
    return v;
}
struct saved_language_hook {
    // Constructed during this file's static initialisation, this object installs the reader. The
    // reader returns the fallback when the file or tag is absent, unless a --pref:_lang option
    // gives a value.
    saved_language_hook() { TRN_get_hooks().read_saved_language = read_saved_language; }
} saved_language_hook_instance;
}  // namespace
