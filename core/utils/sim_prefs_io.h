#pragma once
// The text data files of the preference stores: a scanner over a file's bytes
// with the header check, and the header-writing open of an output file.
#include <initializer_list>
#include <string>

#include "core/files/windows_ofstream.h"
#include "core/utils/TRN_file.h"

class prefs_scanner {
public:
    explicit prefs_scanner(const std::string& path) : m_bytes(path), m_cursor(m_bytes.begin()) {}
    // True when the file exists and has bytes.
    bool opened() const { return !m_bytes.empty(); }
    // The text header (byte-order mark, "A" or "I", a version of the list); the
    // cursor then rests on the first content byte.
    bool check_text_header(std::initializer_list<int> versions);

    bool at_end() const { return m_cursor >= m_bytes.end(); }
    char peek() const { return *m_cursor; }
    static bool is_blank(char c) { return c == ' ' || c == '\t'; }
    static bool is_line_end(char c) { return c == '\r' || c == '\n' || c == '\0'; }
    void skip_blanks();
    // Skips blanks, then the bytes up to a blank, a line end or the end.
    std::string read_word();
    // Skips blanks, takes the rest of the line, then skips line ends and blanks.
    std::string read_line_rest();
    // The word followed by a blank; the cursor then rests on the blank.
    bool match_word(const char* word);

private:
    trn_file_bytes m_bytes;
    const char* m_cursor;
};

// Opens out on path and writes the text header "I" / version " Version"; creates
// the missing parent folder (one level) and retries once; after a second failure
// alerts the user and answers false.
bool prefs_open_output(windows_ofstream& out, const std::string& path, int version);

// The user's local application-data folder, ending in "/".
std::string prefs_local_data_folder();
