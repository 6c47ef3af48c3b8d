/*
 * Parses a translation file into two tables and checks each entry as it goes.
 * trn_read_translation_file maps the file, accepts only header version 900, then walks it line by
 * line. A line starting with STRING or GENITIVE and one blank hands the rest of the line, through
 * TRN_read_entry_text, to check_and_store for the matching table; any other line is skipped.
 * check_and_store appends one ERROR line to report for each problem it finds. It stores the entry
 * unless the entry has no splitter, has no right side, or repeats an English text already stored.
 */
#include "core/utils/TRN_file.h"

#include <algorithm>
#include <vector>

#include "core/files/FILE_utils.h"
#include "core/files/xmap.h"
#include "core/utils/UTL_strings.h"
#include "core/utils/TRN_translate.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// A NUL byte ends a line, as CR and LF do.
bool is_line_end(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// Only spaces are counted, not tabs, here and in trailing_spaces.
size_t leading_spaces(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return i;
}
size_t trailing_spaces(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && s[s.size() - 1 - i] == ' ') ++i;
    return i;
}

void check_and_store(const std::string& raw, std::unordered_map<std::string, std::string>& table, std::string& report) {
    const std::string head = "ERROR: language file line '" + raw;
    // Raw text of three bytes or fewer is reported as missing the splitter. The first "====" is
    // where the entry splits, so any later one belongs to the translation.
    size_t split = raw.size() <= 3 ? std::string::npos : raw.find("====");
    if (split == std::string::npos) {
        report += head + "' missing ==== splitter.\n";
        return;
    }
    // A splitter at the very end, as in "Save====", leaves no translation.
    if (split + 4 >= raw.size()) {
        report += head + "' missing right side translation.\n";
        return;
    }
    std::string english = raw.substr(0, split);
    std::string translated = raw.substr(split + 4);
    UTL_unescape_line_breaks(english);
    UTL_unescape_line_breaks(translated);

    // Placeholders are compared as sorted lists. A translation may reorder them but must use each
    // number as often as the English does: %1 and %2 against %2 and %1 passes, while %1 against %1
    // and %1 fails.
    std::vector<int> pe = TRN_placeholder_numbers(english), pt = TRN_placeholder_numbers(translated);
    std::sort(pe.begin(), pe.end());
    std::sort(pt.begin(), pt.end());
    if (pe != pt) report += head + "' has incorrect translated parameters.\n";
    if (!UTL_is_valid_utf8(raw.data(), raw.data() + raw.size())) report += head + "' contains invalid UTF8 characters.\n";
    std::string em, et, ee, tm, tt, te;
    split_help_tip(english, em, et, ee);
    split_help_tip(translated, tm, tt, te);
    // Where the English has a main text, a help tip or a trailing part, the translation must have
    // a non-empty one of its own.
    if ((!em.empty() && tm.empty()) || (!et.empty() && tt.empty()) || (!ee.empty() && te.empty()))
        report += head + "' does not have its help tips correctly formatted.\n";
    if (leading_spaces(english) != leading_spaces(translated))
        report += head + "' does not have the same leading spaces.\n";
    if (trailing_spaces(english) != trailing_spaces(translated))
        report += head + "' does not have the same trailing spaces.\n";
    // The problems found above are only reported, and the entry is still stored. A repeated
    // English text keeps the first translation and drops the later one.
    auto it = table.find(english);
    if (it != table.end()) {
        report += head + "' is a second translation of " + it->first + "====" + it->second + "\n";
        return;
    }
    table.emplace(std::move(english), std::move(translated));
}

}  // namespace

std::string TRN_read_entry_text(const char*& cursor, const char* end) {
    const char* start = cursor;
    while (cursor < end && !is_line_end(*cursor)) ++cursor;
    return std::string(start, cursor);
}

trn_read_status trn_read_translation_file(const std::string& path, std::unordered_map<std::string, std::string>& plain,
                                          std::unordered_map<std::string, std::string>& genitive, bool check_genitive,
                                          std::string& report) {
    xmap map(path);
    if (!map.base) return trn_read_missing;
    // The result of check_file is compared with 900 alone, so any other version, or a bad header,
    // gives trn_read_bad_header.
    static const int versions[] = {900, 0};
    if (check_file(map, header_text, versions, "TRANSLATION", nullptr) != 900) return trn_read_bad_header;
    const char* p = map.cursor;
    const char* end = map.end;

    while (p < end) {
        while (p < end && (is_blank(*p) || is_line_end(*p))) ++p;
        if (p >= end) break;
        std::unordered_map<std::string, std::string>* table = nullptr;
        // A keyword must have at least one byte after it, and that byte must be a blank. "STRINGS
        // x", or "STRING" at the very end of the file, does not match.
        for (auto [word, t] : {std::pair<std::string_view, std::unordered_map<std::string, std::string>*>{"STRING", &plain},
                               {"GENITIVE", &genitive}}) {
            if (static_cast<size_t>(end - p) > word.size() && std::string_view(p, word.size()) == word &&
                is_blank(p[word.size()])) {
                p += word.size() + 1;  // the keyword and its one blank
                table = t;
                break;
            }
        }
        // A line with no known keyword is passed over to its end.
        if (!table) {
            while (p < end && !is_line_end(*p)) ++p;
            continue;
        }
        std::string raw = TRN_read_entry_text(p, end);
        check_and_store(raw, *table, report);
    }

    // Each genitive entry whose English text has no plain entry adds one WARNING line.
    if (check_genitive) {
        for (const auto& [english, translated] : genitive) {
            if (!plain.count(english))
                report += "WARNING: language file line " + english + "====" + translated +
                          " is provided in genitive but not plural case.\n";
        }
    }
    return trn_read_ok;
}
