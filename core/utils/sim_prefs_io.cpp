/*
 * Reads and writes the header of the preference stores' text files. prefs_scanner moves a
 * forward-only cursor over a file's bytes held in memory. check_text_header sets that cursor just
 * past the header, and the word and line readers then take the content, each stopping at the end
 * of the bytes. prefs_open_output truncates an output file and writes the matching header.
 */
#include "core/utils/sim_prefs_io.h"

#include <sys/stat.h>

#include <cstdlib>

#include "core/files/FILE_path_parts.h"
#include "core/files/FILE_utils.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/alert.h"

bool prefs_scanner::check_text_header(std::initializer_list<int> versions) {
    const char* begin = m_bytes.begin();
    const char* end = m_bytes.end();
    if (!begin || begin == end) return false;
    m_cursor = begin;
    // A UTF-8 byte-order mark is skipped only when more bytes follow it, so the read of the type
    // letter below stays inside the buffer, which the empty check above already requires to be
    // non-empty.
    if (end - begin > 3 && static_cast<unsigned char>(begin[0]) == 0xEF && static_cast<unsigned char>(begin[1]) == 0xBB &&
        static_cast<unsigned char>(begin[2]) == 0xBF)
        m_cursor += 3;
    char first = *m_cursor++;
    // The type letter's line is consumed whatever else it holds, so the version must start the
    // next line: "I\n1100 Version\n" gives 'I', then 1100, and the final read_line_rest takes "
    // Version" and the line end, leaving the cursor on the first content byte.
    read_line_rest();
    if (first != 'A' && first != 'I') return false;
    skip_blanks();
    int sign = 1;
    if (!at_end() && *m_cursor == '-') sign = -1, ++m_cursor;
    if (!at_end() && *m_cursor == '+') sign = 1, ++m_cursor;
    int v = 0;
    while (!at_end() && !is_blank(*m_cursor) && !is_line_end(*m_cursor))
        v = static_cast<int>(static_cast<unsigned>(v) * 10u + static_cast<unsigned>(*m_cursor++ - '0'));
    read_line_rest();
    for (int accepted : versions)
        if (sign * v == accepted) return true;
    return false;
}

void prefs_scanner::skip_blanks() {
    while (!at_end() && is_blank(*m_cursor)) ++m_cursor;
}

std::string prefs_scanner::read_word() {
    skip_blanks();
    const char* start = m_cursor;
    while (!at_end() && !is_blank(*m_cursor) && !is_line_end(*m_cursor)) ++m_cursor;
    return std::string(start, m_cursor);
}

std::string prefs_scanner::read_line_rest() {
    skip_blanks();
    const char* start = m_cursor;
    while (!at_end() && !is_line_end(*m_cursor)) ++m_cursor;
    std::string rest(start, m_cursor);
    while (!at_end() && (is_line_end(*m_cursor) || is_blank(*m_cursor))) ++m_cursor;
    return rest;
}

bool prefs_scanner::match_word(const char* word) {
    skip_blanks();
    const char* p = m_cursor;
    while (*word && p < m_bytes.end() && *p == *word) ++p, ++word;
    // Succeeds only when the whole word matches and a blank follows inside the buffer, so "FILE"
    // matches neither "FILES" nor a word that ends its line or the file; on a miss the cursor
    // stays after the leading blanks.
    if (*word || p >= m_bytes.end() || !is_blank(*p)) return false;
    m_cursor = p;
    return true;
}

bool prefs_open_output(windows_ofstream& out, const std::string& path, int version) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The flags are cleared around the close because a failed first attempt leaves them set;
        // otherwise the retry's fail() check would still see the first failure.
        out.clear();
        if (out.is_open()) out.close();
        out.clear();
        out.open(path, std::ios_base::out | std::ios_base::trunc);
        out.setf(std::ios_base::fixed, std::ios_base::floatfield);
        // The header is written before the check, so one fail() test catches both a failed open
        // and a failed write.
        out << "I\n" << version << " Version\n";
        if (!out.fail()) return true;
        if (attempt == 0) {
            std::string parent;
            FILE_get_parent_path(parent, path);
            // Only the immediate parent is created and mkdir's result is ignored; the retry's own
            // check decides.
            if (!parent.empty()) mkdir(parent.c_str(), 0755);
        }
    }
    MACIBM_alert(TRN_translate("The file could not be saved. Check that the directory still exists and is not flagged "
                               "read-only."),
                 path, TRN_translate("The file may be flagged as read-only."),
                 TRN_translate("Change the permission on the file so it's not read-only, or create the folder listed "
                               "in the file path."),
                 alert_normal, __FILE__, __LINE__);
    return false;
}

std::string prefs_local_data_folder() {
    std::string folder;
    FILE_get_system_dir(4, folder);
    return folder;
}
