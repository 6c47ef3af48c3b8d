/*
 * Holds the current language and translates English texts through it. The loaded tables sit behind
 * a shared pointer guarded by a mutex and are replaced whole. TRN_load_language_file reads a file
 * into fresh tables and installs them, and TRN_use_english installs empty ones. TRN_translate and
 * TRN_translate_plural copy the pointer on each call, so a concurrent switch never changes a table
 * they are reading. Placeholders %N:name% are filled by TRN_substitute_list and listed by
 * TRN_placeholder_numbers. The list of offered languages is built once and may be narrowed by a
 * marker file.
 */
#include "core/utils/TRN_translate.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "core/files/windows_ofstream.h"
#include "core/files/xmap.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "core/utils/product_identity.h"
#include "core/utils/tunables.h"
#include "core/utils/TRN_file.h"
#include "core/utils/UTL_strings.h"

namespace {

// One row per language. The row's index in language_table is the language number used throughout
// this file, with 0 being English.
struct language_row {
    const char* display_name;  // stored after one leading bar
    const char* resource;      // null: built in
    const char* iso_code;
    const char* locale;
    int primary_language_id;
    // Chooses the rule in TRN_translate_plural. Class 0 takes the singular for counts up to 1,
    // class 2 may use the genitive plural, and any other value takes the singular only for exactly
    // 1.
    int plural_class;
};

// The leading bar of each display name is removed by TRN_get_language_name and skipped with +1 in
// TRN_load_language_file.
const language_row language_table[TRN_language_count] = {
    {"|English", nullptr, "en", "en_US", 0x09, 1},
    {"|Français", "RESOURCE:French.txt", "fr", "fr_FR", 0x0C, 0},
    {"|Deutsch", "RESOURCE:German.txt", "de", "de_DE", 0x07, 1},
    {"|Русский", "RESOURCE:Russian.txt", "ru", "ru_RU", 0x19, 2},
    {"|Italiano", "RESOURCE:Italian.txt", "it", "it_IT", 0x10, 1},
    {"|Español", "RESOURCE:Spanish.txt", "es", "es_ES", 0x0A, 1},
    {"|Português", "RESOURCE:Portuguese.txt", "pt", "pt_PT", 0x16, 1},
    {"|日本語", "RESOURCE:Japanese.txt", "ja", "ja_JP", 0x11, 1},
    {"|中文", "RESOURCE:Chinese.txt", "zh", "zh_CN", 0x04, 1},
};

bool valid_index(int i) { return i >= 0 && i < TRN_language_count; }

// What a translating thread reads: replaced whole on a language change, never
// changed in place, so a reader holds either the old or the new table.
struct trn_tables {
    std::unordered_map<std::string, std::string> plain;
    std::unordered_map<std::string, std::string> genitive;
    bool loaded = false;
    int plural_class = 1;
};

std::mutex& tables_lock() {
    static std::mutex m;
    return m;
}
// Allocated once and never deleted, so the slot is never destroyed at exit.
std::shared_ptr<const trn_tables>& tables_slot() {
    static auto* slot = new std::shared_ptr<const trn_tables>(std::make_shared<trn_tables>());
    return *slot;
}
// Copying the pointer under the lock keeps that table alive for as long as the caller holds the
// copy.
std::shared_ptr<const trn_tables> current_tables() {
    std::lock_guard<std::mutex> g(tables_lock());
    return tables_slot();
}
void install_tables(std::shared_ptr<const trn_tables> t) {
    std::shared_ptr<const trn_tables> old;
    {
        std::lock_guard<std::mutex> g(tables_lock());
        old = std::move(tables_slot());
        tables_slot() = std::move(t);
    }
    // old is released outside the lock; a reader may still hold it.
}

// The index of the language whose tables are installed. TRN_use_english sets it to 0; otherwise it
// changes only after a file has loaded successfully.
std::atomic<int> current_language{0};
// Set by --translate_test and kept until TRN_reset_for_tests.
std::atomic<bool> test_flag_forced{false};
// Set after a successful load when --missing_strings is given. From then on, each text that is not
// found is written to the missing-strings file.
std::atomic<bool> missing_strings_flag{false};

// Either the forced flag or a non-zero tunable turns translation into masking with X.
bool test_mode() { return test_flag_forced.load() || tv_translate_debug_hard_coded.value() != 0.0f; }

// The missing-strings record: texts may be asked from several threads at once.
struct missing_record {
    std::mutex lock;
    // Texts already written since the last language change, so that each one is written only once.
    std::unordered_set<std::string> written;
    // Opened when the first missing text arrives, and kept open.
    windows_ofstream* file = nullptr;
};
missing_record& missing() {
    static auto* m = new missing_record;
    return *m;
}
// Called on each language change, so texts missing in the new language are written again.
void forget_written() {
    auto& m = missing();
    std::lock_guard<std::mutex> g(m.lock);
    m.written.clear();
}

std::mutex& available_lock() {
    static std::mutex m;
    return m;
}
std::vector<int>& available_list() {
    static auto* v = new std::vector<int>;
    return *v;
}
// Whether available_list has been filled. It is read and written only under available_lock.
bool available_built = false;

// The chosen language is kept here when no get or set hook is installed; it is -1 until one is
// set.
int chosen_language_stand_in = -1;

// Reads N as strtol would (blanks, sign, digits), clamped to int.
long long read_placeholder_number(const std::string& t, size_t pos) {
    while (pos < t.size() && (t[pos] == ' ' || t[pos] == '\t' || t[pos] == '\n' || t[pos] == '\r' || t[pos] == '\v' ||
                              t[pos] == '\f'))
        ++pos;
    bool negative = false;
    if (pos < t.size() && (t[pos] == '-' || t[pos] == '+')) negative = t[pos++] == '-';
    long long v = 0;
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
        // Digits stop accumulating once v reaches INT_MAX, so a long digit string cannot overflow:
        // "99999999999" reads as INT_MAX.
        if (v < INT_MAX) v = v * 10 + (t[pos] - '0');
        ++pos;
    }
    if (v > INT_MAX) v = INT_MAX;
    // A minus sign gives a negative number, which both callers skip as not a placeholder.
    return negative ? -v : v;
}

void write_log_raw(const std::string& text) {
    // Pending log output is flushed first, so this text comes after it.
    log_flush();
    log_stream() << text;
    log_stream().flush();
}

void set_missing_flag_from_command_line() {
    if (cmd_line_has_option("--missing_strings")) missing_strings_flag.store(true);
}

// Each line uses the translation file's entry format, with the English on both sides.
void record_missing(const std::string& t) {
    auto& m = missing();
    std::lock_guard<std::mutex> g(m.lock);
    if (m.written.count(t)) return;
    if (!m.file) {
        m.file = new windows_ofstream;
        // The file is truncated when opened, so it holds only this run's missing texts.
        m.file->open(get_product_identity().application_folder + "Untranslated Strings.txt",
                     std::ios_base::out | std::ios_base::trunc);
    }
    std::string escaped = t;
    UTL_escape_line_breaks(escaped);
    *m.file << "STRING " << escaped << "====" << escaped << "\n";
    m.file->flush();
    m.written.insert(t);
}

}  // namespace

// ---------------------------------------------------------------- translating

std::string TRN_translate(const std::string& english, int form) {
    // Every byte becomes X except '%', the byte after an opening '%', and the marks checked below.
    // "Save file" becomes "XXXX XXXX", and "%1:name%" becomes "%1:XXXX%".
    if (test_mode()) {
        std::string out = english;
        bool in_placeholder = false;
        for (size_t i = 0; i < out.size(); ++i) {
            char c = out[i];
            if (c == '%') {
                // An opening mark keeps the byte after it (the placeholder's number).
                if (!in_placeholder && i + 1 < out.size()) ++i;
                in_placeholder = !in_placeholder;
                continue;
            }
            if (c == '-' || c == ':' || c == '|' || c == '{' || c == '}' || c == ' ') continue;
            out[i] = 'X';
        }
        return out;
    }
    std::shared_ptr<const trn_tables> t = current_tables();
    // Before any file has loaded, or after TRN_use_english, texts come back unchanged and nothing
    // is recorded as missing.
    if (!t->loaded) return english;
    // Form 1 reads the genitive table; any other form reads the plain one.
    const auto& table = form == 1 ? t->genitive : t->plain;
    auto it = table.find(english);
    if (it != table.end()) return it->second;
    // When a text is not found, it is recorded if the flag is on, and the English is returned.
    if (missing_strings_flag.load()) record_missing(english);
    return english;
}

std::string TRN_translate_plural(int count, const std::string& singular, const std::string& plural) {
    std::shared_ptr<const trn_tables> t = current_tables();
    switch (t->plural_class) {
        case 0:
            // Counts 0 and 1 take the singular.
            return TRN_translate(count <= 1 ? singular : plural);
        case 2: {
            // 21, 31, 101 ... take the singular as 1 does ("21 секунда", not "21 секунд");
            // 11 and 111 do not.
            int last = count % 10, last_two = count % 100;
            if (count == 1 || (last == 1 && last_two != 11)) return TRN_translate(singular);
            // Counts such as 22 to 24 and 32 to 34 use the genitive plural when the table has one.
            // Counts 12 to 14, and those ending in 5 to 9 or 0, use the plain plural.
            if ((last == 2 || last == 3 || last == 4) && !(last_two >= 10 && last_two <= 20) &&
                t->genitive.count(plural))
                return TRN_translate(plural, 1);
            return TRN_translate(plural);
        }
        default:
            // Only exactly 1 takes the singular; 0 takes the plural.
            return TRN_translate(count == 1 ? singular : plural);
    }
}

// ---------------------------------------------------------------- placeholders

std::string TRN_substitute_list(const std::string& text, const std::vector<std::string>& args) {
    // Replaces each %N:name% with args[N-1]: "%1:file% saved" with {"a.txt"} gives "a.txt saved".
    // A placeholder whose N is below 1 or beyond the number of arguments stays as it is.
    std::string out = text;
    size_t scan = 0;
    const long long k = static_cast<long long>(args.size());
    while (scan < out.size()) {
        size_t p = out.find('%', scan);
        if (p == std::string::npos) break;
        size_t colon = out.find(':', p + 1);
        // The closing % is the first one after the colon.
        size_t q = colon == std::string::npos ? std::string::npos : out.find('%', colon + 1);
        if (q == std::string::npos) {
            scan = p + 1;
            continue;
        }
        long long n = read_placeholder_number(out, p + 1);
        if (n < 1 || n > k) {
            scan = p + 1;
            continue;
        }
        const std::string& arg = args[static_cast<size_t>(n - 1)];
        out.replace(p, q - p + 1, arg);
        // Scanning resumes after the inserted text, so a % inside an argument is never read as a
        // placeholder.
        scan = p + arg.size();
    }
    return out;
}

// Returns the N of each well-formed placeholder, in order and with repeats. Numbers of 1 and above
// are all kept, since there is no argument count to limit them.
std::vector<int> TRN_placeholder_numbers(const std::string& text) {
    std::vector<int> numbers;
    size_t scan = 0;
    while (scan < text.size()) {
        size_t p = text.find('%', scan);
        if (p == std::string::npos) break;
        size_t colon = text.find(':', p + 1);
        size_t q = colon == std::string::npos ? std::string::npos : text.find('%', colon + 1);
        if (q == std::string::npos) {
            scan = p + 1;
            continue;
        }
        long long n = read_placeholder_number(text, p + 1);
        if (n < 1) {
            scan = p + 1;
            continue;
        }
        numbers.push_back(static_cast<int>(n));
        // Unlike substitution, scanning resumes just after the closing %.
        scan = q + 1;
    }
    return numbers;
}

std::string TRN_substitute(const std::string& t, const std::string& a1) { return TRN_substitute_list(t, {a1}); }
std::string TRN_substitute(const std::string& t, const std::string& a1, const std::string& a2) {
    return TRN_substitute_list(t, {a1, a2});
}
std::string TRN_substitute(const std::string& t, const std::string& a1, const std::string& a2, const std::string& a3) {
    return TRN_substitute_list(t, {a1, a2, a3});
}
std::string TRN_substitute(const std::string& t, const std::string& a1, const std::string& a2, const std::string& a3,
                           const std::string& a4) {
    return TRN_substitute_list(t, {a1, a2, a3, a4});
}
std::string TRN_substitute(const std::string& t, const std::string& a1, const std::string& a2, const std::string& a3,
                           const std::string& a4, const std::string& a5, const std::string& a6) {
    return TRN_substitute_list(t, {a1, a2, a3, a4, a5, a6});
}

// ---------------------------------------------------------------- help tips

namespace {
// Removes at most one space next to each mark, on the side given: "a  |b" loses one space and
// becomes "a |b".
void remove_space_around(std::string& s, char mark, bool before) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != mark) continue;
        if (before) {
            if (i > 0 && s[i - 1] == ' ') {
                s.erase(i - 1, 1);
                --i;
            }
        } else if (i + 1 < s.size() && s[i + 1] == ' ') {
            s.erase(i + 1, 1);
        }
    }
}
}  // namespace

// First removes one space on each side of every | and {. The text is then split at the last | and
// the last {: "Save | Writes it {x}" gives main "Save", tip "Writes it" and trailing "x}". With no
// |, everything before { is the main text. If { comes before |, the tip is empty.
void split_help_tip(const std::string& text, std::string& main_text, std::string& help_tip, std::string& trailing) {
    std::string s = text;
    remove_space_around(s, '|', true);
    remove_space_around(s, '|', false);
    remove_space_around(s, '{', true);
    remove_space_around(s, '{', false);
    size_t b = s.rfind('|');
    size_t brace = s.rfind('{');
    size_t a = brace == std::string::npos ? s.size() : brace;
    if (b != std::string::npos) {
        main_text = s.substr(0, b);
        help_tip = a > b ? s.substr(b + 1, a - b - 1) : std::string();
    } else {
        main_text = s.substr(0, a);
        help_tip.clear();
    }
    trailing = brace == std::string::npos ? std::string() : s.substr(a + 1);
}

// ---------------------------------------------------------------- the table

std::string TRN_get_language_code(int index) { return valid_index(index) ? language_table[index].iso_code : ""; }

// Every bar is removed, not just the leading one.
std::string TRN_get_language_name(int index) {
    if (!valid_index(index)) return "";
    std::string name = language_table[index].display_name;
    name.erase(std::remove(name.begin(), name.end(), '|'), name.end());
    return name;
}

// The "de" row gives "de_DE.UTF-8"; an index outside the table gives "C.UTF-8".
std::string TRN_get_locale_name(int index) {
    return valid_index(index) ? std::string(language_table[index].locale) + ".UTF-8" : "C.UTF-8";
}

int TRN_get_current_language() { return current_language.load(); }

// Hooks installed by the application. When they are left null, the chosen language is kept in this
// file and no saved language is read.
TRN_hooks& TRN_get_hooks() {
    static TRN_hooks h;
    return h;
}
int TRN_get_chosen_language() {
    auto get = TRN_get_hooks().get_chosen_language;
    return get ? get() : chosen_language_stand_in;
}
void TRN_set_chosen_language(int index) {
    auto set = TRN_get_hooks().set_chosen_language;
    if (set) set(index);
    else chosen_language_stand_in = index;
}

// The list is built on first use, under the lock: English (0) first, then each row with a resource
// file. English has no resource, so it appears only once. Callers get a copy.
std::vector<int> TRN_get_available_languages() {
    std::lock_guard<std::mutex> g(available_lock());
    auto& list = available_list();
    if (!available_built) {
        available_built = true;
        list.push_back(0);
        for (int i = 0; i < TRN_language_count; ++i)
            if (language_table[i].resource) list.push_back(i);
    }
    return list;
}

// The next call to TRN_get_available_languages rebuilds the full list, dropping any limit set from
// a marker file.
void TRN_reset_available_languages() {
    std::lock_guard<std::mutex> g(available_lock());
    available_list().clear();
    available_built = false;
}

namespace {
// The language code of one locale-style name ("de_DE.UTF-8" gives "de").
std::string code_of_locale_name(const std::string& name) {
    // "pt_BR@euro" and "pt.UTF-8" both give "pt". A name with none of _ . @ is returned whole.
    size_t end = name.find_first_of("_.@");
    return name.substr(0, end);
}
int first_available_with_code(const std::vector<int>& available, const std::string& code) {
    for (int i : available)
        if (valid_index(i) && code == language_table[i].iso_code) return i;
    return -1;
}
}  // namespace

// Tries, in order: the only available language, then --lang, then each LANGUAGE entry, then the
// first non-empty of LC_ALL, LC_MESSAGES and LANG. Returns -1 when none of these matches an
// available language.
int TRN_pick_default_language() {
    std::vector<int> available = TRN_get_available_languages();
    if (available.empty()) {
        log_printf(log_error, "TRN", "No translatable languages found.");
        return -1;
    }
    if (available.size() == 1) return available[0];
    if (cmd_line_has_option("--lang")) {
        int i = first_available_with_code(available, cmd_line_option_value("--lang"));
        if (i >= 0) return i;
    }
    // The user's interface language: the priority list of LANGUAGE, then the
    // messages locale (LC_ALL over LC_MESSAGES over LANG).
    std::vector<std::string> candidates;
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string s = list;
        size_t start = 0;
        // Empty entries, as in "fr::de", are skipped. The loop runs once past the last colon so
        // that it takes the final entry.
        while (start <= s.size()) {
            size_t colon = s.find(':', start);
            if (colon == std::string::npos) colon = s.size();
            if (colon > start) candidates.push_back(s.substr(start, colon - start));
            start = colon + 1;
        }
    }
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        // An empty variable is passed over, so LANG is used when LC_ALL is set but empty.
        if (v && *v) {
            candidates.push_back(v);
            break;
        }
    }
    for (const std::string& c : candidates) {
        int i = first_available_with_code(available, code_of_locale_name(c));
        if (i >= 0) return i;
    }
    log_printf(log_debug, "TRN", "Unable to determine default language. May need to prompt the user to select.");
    return -1;
}

// The saved language, read through the hook with the default as its fallback, is used only while
// it is still available. Otherwise the default is returned, which may be -1.
int TRN_get_startup_language() {
    int d = TRN_pick_default_language();
    auto read_saved = TRN_get_hooks().read_saved_language;
    int v = read_saved ? read_saved(d) : d;
    std::vector<int> available = TRN_get_available_languages();
    if (std::find(available.begin(), available.end(), v) != available.end()) return v;
    log_printf(log_warning, "TRN", "Resetting language selection to %s",
               d >= 0 ? TRN_get_language_code(d).c_str() : "force user selection");
    return d;
}

// Reads "LANG code" lines from the marker file. If any code matches, the available list is
// narrowed to those languages in file order. If the chosen language is no longer offered, the
// default is chosen and loaded at once.
void TRN_limit_languages_from_file(const std::string& path) {
    std::vector<int> found;
    // The file is a disc's marker: one over its bound lists no languages.
    xmap map;
    map.open_bounded(path, FILE_bound_disc_marker);
    const char* p = map.base;
    const char* end = map.end;
    auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
    auto is_line_end = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    // With no mapped bytes (a null base), nothing is read and the full list stays.
    while (p && p < end) {
        while (p < end && (is_blank(*p) || is_line_end(*p))) ++p;
        if (p >= end) break;
        // LANG must be followed by a blank; any further blanks before the code are skipped.
        if (end - p > 4 && std::string_view(p, 4) == "LANG" && is_blank(p[4])) {
            p += 4;
            while (p < end && is_blank(*p)) ++p;
            const char* w = p;
            while (p < end && !is_blank(*p) && !is_line_end(*p)) ++p;
            std::string code(w, p);
            for (int i = 0; i < TRN_language_count; ++i)
                if (code == language_table[i].iso_code) found.push_back(i);
        }
        while (p < end && !is_line_end(*p)) ++p;
    }
    // When no code is recognised, the available list is left alone.
    if (found.empty()) return;
    {
        std::lock_guard<std::mutex> g(available_lock());
        available_list() = found;
        available_built = true;
    }
    if (std::find(found.begin(), found.end(), TRN_get_chosen_language()) != found.end()) return;
    int d = TRN_pick_default_language();
    // When no default can be picked (d is -1), the chosen language is left as it is.
    if (d >= 0 && d != TRN_get_chosen_language()) {
        TRN_set_chosen_language(d);
        if (d == 0) TRN_use_english();
        else TRN_load_language(d);
    }
}

// ---------------------------------------------------------------- switching

void TRN_use_english() {
    // English needs no file, so this only installs empty tables and resets the missing-strings
    // record.
    if (cmd_line_has_option("--translate_test")) test_flag_forced.store(true);
    install_tables(std::make_shared<trn_tables>());
    forget_written();
    current_language.store(0);
}

void TRN_load_language(int index) {
    if (index == 0) {
        TRN_use_english();
        return;
    }
    // An index outside the table changes nothing.
    if (!valid_index(index)) {
        log_printf(log_error, "TRN", "Language index %d is not in the language table; keeping the current language.",
                   index);
        return;
    }
    TRN_load_language_file(index, language_table[index].resource);
}

// Any chosen index outside 1 up to the table's size, including -1, falls back to English.
void TRN_reload_language() {
    int chosen = TRN_get_chosen_language();
    if (chosen > 0 && chosen < TRN_language_count) TRN_load_language(chosen);
    else TRN_use_english();
}

void TRN_load_language_file(int index, const std::string& path) {
    if (!valid_index(index)) return;
    const language_row& row = language_table[index];
    if (cmd_line_has_option("--translate_test")) test_flag_forced.store(true);
    // The display name is logged without its leading bar.
    write_log_raw(std::string(" ==== CHANGING LANGUAGE TO: ") + (row.display_name + 1) + ". ====\n");

    // Until the file is read whole the texts are English, in the new plural class.
    auto empty = std::make_shared<trn_tables>();
    empty->plural_class = row.plural_class;
    install_tables(empty);
    forget_written();

    auto fresh = std::make_shared<trn_tables>();
    fresh->plural_class = row.plural_class;
    std::string report;
    // The genitive check runs only for plural class 2, the only class that reads genitive entries.
    int status = trn_read_translation_file(path, fresh->plain, fresh->genitive, fresh->plural_class == 2, report);
    if (!report.empty()) write_log_raw(report);
    // On a missing file or a bad header, the empty tables stay installed. Texts are then English,
    // in the new language's plural class, and current_language keeps its old value.
    if (status == trn_read_missing) {
        write_log_raw("Could not find translation file: " + path + "; using English.\n");
        return;
    }
    if (status == trn_read_bad_header) {
        write_log_raw("Translation file " + path + " is not version 900 or has a bad header.\n");
        return;
    }
    fresh->loaded = true;
    install_tables(std::move(fresh));
    current_language.store(index);
    // The missing-strings flag is switched on only after a successful load. With English
    // installed, TRN_translate returns before any text could be recorded.
    set_missing_flag_from_command_line();
}

// ---------------------------------------------------------------- locales

namespace {
// Upper-casing follows the current language.
struct locale_source_hook {
    // A namespace-scope object whose constructor registers TRN_get_locale as the locale source
    // during static initialisation.
    locale_source_hook() { UTL_set_locale_source(TRN_get_locale); }
} locale_source_hook_instance;
}  // namespace

const std::locale& TRN_get_locale() {
    // Built on the first call and never freed: one locale per table row. A locale not installed on
    // the system is replaced by C.UTF-8 or, failing that, by the classic locale.
    static const std::vector<std::locale>* locales = [] {
        auto* v = new std::vector<std::locale>;
        std::locale fallback = std::locale::classic();
        try {
            fallback = std::locale("C.UTF-8");
        } catch (const std::runtime_error&) {
        }
        for (int i = 0; i < TRN_language_count; ++i) {
            try {
                v->push_back(std::locale(TRN_get_locale_name(i)));
            } catch (const std::runtime_error&) {
                v->push_back(fallback);  // not installed on this system
            }
        }
        return v;
    }();
    int i = current_language.load();
    // The returned reference stays valid, because the vector never changes after it is built.
    return (*locales)[static_cast<size_t>(valid_index(i) ? i : 0)];
}

// Puts all the state back to its starting values: English, no forced test mode, no missing-strings
// flag or file, the full language list and no chosen language.
void TRN_reset_for_tests() {
    install_tables(std::make_shared<trn_tables>());
    current_language.store(0);
    test_flag_forced.store(false);
    missing_strings_flag.store(false);
    {
        auto& m = missing();
        std::lock_guard<std::mutex> g(m.lock);
        m.written.clear();
        delete m.file;
        m.file = nullptr;
    }
    TRN_reset_available_languages();
    chosen_language_stand_in = -1;
}
