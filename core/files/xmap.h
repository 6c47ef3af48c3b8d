#pragma once
// Read-only mapped input files (or built-in resources) with a bounded scanner, the
// versioned header of the program's data files, and the writer of that header.
#include <cstdint>
#include <string>

#include "core/files/FILE_bounds.h"
#include "core/files/windows_ofstream.h"

// Header types of check_file and ouf_open.
enum : int { header_binary = 10000, header_text = 10001 };

// Windows start at a multiple of this (and of the page size, which the system needs).
void xmap_set_granularity(uint32_t value);

class xmap {
public:
    xmap() = default;
    // Opens the path when it is not empty; success shows as a non-null base.
    explicit xmap(const std::string& path, uint64_t offset = 0, uint64_t length = 0);
    ~xmap();
    xmap(const xmap&) = delete;
    xmap& operator=(const xmap&) = delete;

    // Maps the file, or the window [offset, offset + length) of it (length 0: to the
    // end), or takes a "RESOURCE:" name's bytes. The view never reaches past the
    // file's end. Answers base, null when nothing could be opened; the cursor rests
    // on the requested offset.
    const char* open(const std::string& path, uint64_t offset = 0, uint64_t length = 0);
    // Opens a whole file of the user's side: one longer than the bound is refused
    // before anything of it is read (logged under name_in_log, the path when that is
    // empty), leaving the xmap empty with over_bound set. Resources are not bounded.
    const char* open_bounded(const std::string& path, const FILE_read_bound& bound,
                             const std::string& name_in_log = "");
    int close();

    // Scanner: blanks are tab and space; line ends are CR, LF and NUL.
    bool at_line_end() const;
    bool at_blank() const;
    void read_word(std::string* out);
    void read_line_rest(std::string* out);
    int32_t scan_int();
    double scan_double();
    unsigned char scan_byte();   // past the end: an alert, 0
    int32_t scan_int32();        // fewer than 4 bytes left: an alert, 0
    int16_t scan_int16();        // fewer than 2 bytes left: an alert, 0
    bool match_word(const char* word, bool line_end_ok, char terminator);
    // After blanks, when the line begins with text: skips the rest of the line and
    // the line ends and blanks after it, and answers true. Otherwise the cursor
    // goes back where it was and the answer is false.
    bool skip_line_starting_with(const char* text);
    // Skips blanks, then takes the bytes up to `stop` or a line end (or the end of
    // the data); a found `stop` is consumed, a line end is not.
    void read_up_to(char stop, std::string* out);

    uint64_t size() const { return static_cast<uint64_t>(end - base); }
    uint64_t remaining() const { return static_cast<uint64_t>(end - cursor); }

    bool swap_bytes = false;       // the file's integers are in the other byte order
    std::string path;
    const char* base = nullptr;    // null while nothing is open
    const char* cursor = nullptr;
    const char* end = nullptr;
    int is_resource = 0;
    bool over_bound = false;  // the last open refused a file longer than its bound

private:
    const char* open_window(const std::string& path, uint64_t offset, uint64_t length, const FILE_read_bound* bound,
                            const std::string& name_in_log);
    void skip_blanks();
    void scan_alert();
    void* m_view = nullptr;
    size_t m_view_length = 0;
};

// Whether the path names what an xmap opens with data (a regular file that is not
// empty, or a resource), asked of the file system: not a byte of it is read. With a
// bound, a longer file is refused as open_bounded refuses it.
bool xmap_has_data(const std::string& path, const FILE_read_bound* bound = nullptr);

// Checks the header of the opened data: answers the version found when it is in
// `versions` (a list ended by 0) and, when asked, the type word follows; else 0.
// On success the cursor rests on the first byte after the header. rest_of_version_line
// receives the text after the version number.
int check_file(xmap& map, int type, const int* versions, const char* type_word, std::string* rest_of_version_line);

// Opens the stream on the path and writes the header; on a first failure creates
// the parent folder (one level) and tries again. After a second failure an alert
// tells the user and the answer is false.
// file_mode, when not 0, is the file's permission bits (see open_replacing).
bool ouf_open(windows_ofstream& stream, const std::string& path, int type, int version, const char* copyright,
              unsigned file_mode = 0);

// One routine reads (mode 0) or writes (mode 1) a format through this.
class data_file {
public:
    data_file() = default;
    ~data_file();
    data_file(const data_file&) = delete;
    data_file& operator=(const data_file&) = delete;

    // A bound, when given, applies to reading (see xmap::open_bounded).
    bool open(int mode, const std::string& path, int type, const int* versions, const FILE_read_bound* bound = nullptr,
              const std::string& name_in_log = "");
    void close();

    xmap map;
    windows_ofstream stream;
    int mode = 0;
};
