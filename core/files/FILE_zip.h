#pragma once
// Zip extraction from archive files and from memory buffers.
//
// Entry names are relative paths checked component by component before anything
// is written: no empty, "." or ".." component, no leading "/", no backslash, colon
// or control character (NUL to 0x1F, DEL), no more than 4096 bytes and 255 bytes a
// component. An archive holding such a name is refused as a bad zip file (domain 5,
// -103) and nothing of it is written. Writes never follow a symbolic link. A file
// that replaces another (or a link) is written under a temporary name and renamed
// into place, and a new file is removed again when its entry fails, so an entry that
// fails leaves the folder as it was. Entries are streamed through one bounded buffer,
// so memory never follows the size an entry declares. An archive on disk is read with
// pread, never mapped, so a file shortened meanwhile cannot fault.
#include <minizip/unzip.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/utils/result_code.h"

// Own codes of the extraction.
inline constexpr result_code FILE_zip_cannot_open = make_error_code(rc_domain_own, 20001);
inline constexpr result_code FILE_zip_short_read = make_error_code(rc_domain_own, 20002);
inline constexpr result_code FILE_zip_bad_archive = make_error_code(rc_domain_unzip, UNZ_BADZIPFILE);
inline constexpr result_code FILE_zip_crc_error = make_error_code(rc_domain_unzip, UNZ_CRCERROR);
// The archive would expand to more than the caller's limit ("File too large").
inline constexpr result_code FILE_zip_too_large = make_error_code(rc_domain_errno, EFBIG);

inline constexpr uint64_t FILE_zip_no_limit = UINT64_MAX;
// What a small archive ("directory.txt.zip" from a server or a disc) may expand to:
// the most a directory may hold, far beyond any release.
inline constexpr uint64_t FILE_zip_small_archive_limit = 64ull * 1024 * 1024;

// Extracts every entry of the archive (a path, or else the buffer) into out_folder
// (ending in "/"); first_entry, when given, receives the first entry's name. An
// archive whose files add up to more than limit bytes is refused with
// FILE_zip_too_large and a log line before anything is written.
result_code FILE_unzip_archive(const std::string* archive_path, const void* buffer, size_t length,
                               const std::string& out_folder, std::string* first_entry, uint64_t limit = FILE_zip_no_limit);
result_code FILE_unzip_file(const std::string& archive_path, const std::string& out_folder, std::string* first_entry,
                            uint64_t limit = FILE_zip_no_limit);
result_code FILE_unzip_memory(const void* buffer, size_t length, const std::string& out_folder, std::string* first_entry,
                              uint64_t limit = FILE_zip_no_limit);

// The unzip library's file functions over an archive held in memory. The record is
// its own opaque pointer; it must outlive the archive opened with it.
struct FILE_memory_archive {
    zlib_filefunc_def funcs;
    const unsigned char* buffer;
    size_t length;
    size_t position;
};
zlib_filefunc_def* FILE_fill_memory_filefunc(FILE_memory_archive& record, const void* buffer, size_t length);

// One entry of an archive as its central directory describes it.
struct FILE_zip_entry {
    std::string name;  // whole: a cut name would name another file
    unz_file_info64 info{};
};

struct FILE_zip_disk_archive;

// Reads the entries of a zip archive held in memory, in a file named by its path, or
// in a file already open (read with pread, never mapped, and not closed here). The
// one place that opens archives and reads their entries' names.
class FILE_zip_reader {
public:
    FILE_zip_reader();
    ~FILE_zip_reader();
    FILE_zip_reader(const FILE_zip_reader&) = delete;
    FILE_zip_reader& operator=(const FILE_zip_reader&) = delete;

    // Each false when the archive cannot be opened (also an archive without entries).
    bool open_memory(const void* buffer, size_t length);
    // A FIFO or other file that is not a regular one is refused, not waited on.
    bool open_file(const std::string& path);
    bool open_descriptor(int fd, uint64_t size);
    void close();

    // The open archive, for reading the current entry's bytes; null when none is open.
    unzFile handle() const { return m_zf; }
    int first() { return unzGoToFirstFile(m_zf); }
    int next() { return unzGoToNextFile(m_zf); }
    // The current entry's information and its whole name; an unzip code.
    int read_entry(FILE_zip_entry& entry);

private:
    unzFile m_zf = nullptr;
    FILE_memory_archive m_memory{};
    std::unique_ptr<FILE_zip_disk_archive> m_disk;
    std::vector<char> m_name;
};

// Where the bytes of an entry go as FILE_zip_read_current reads them.
class FILE_zip_entry_sink {
public:
    virtual ~FILE_zip_entry_sink() = default;
    // Where the next bytes go: at most `most` (what the entry still owes), *size
    // receiving how many fit there. Null ends the reading as the sink's own failure.
    virtual char* room(uint64_t most, size_t* size) = 0;
    // n bytes were put at the start of the last room; false ends the reading as the
    // sink's own failure.
    virtual bool took(size_t n) = 0;
};

// How the reading of an entry ended.
struct FILE_zip_entry_read {
    enum class outcome {
        whole,        // every declared byte, and the CRC matched
        sink_failed,  // the sink refused; the sink knows why
        short_read,   // fewer bytes than declared
        damaged,      // every declared byte, but the close refused the entry (its CRC above all)
    };
    outcome how = outcome::whole;
    // short_read: the library's negative answer that ended the reading, 0 when the
    // entry just ended early; damaged: the close's answer.
    int unzip_code = 0;
};

// Reads the current entry, opened with unzOpenCurrentFile, into the sink and closes
// it, whatever happens. It never asks for more than declared bytes, so an entry
// yields at most that; fewer is a short read, and only a whole entry has its CRC
// checked. The one reading of entries, for the extraction and the pipeline.
FILE_zip_entry_read FILE_zip_read_current(unzFile archive, uint64_t declared, FILE_zip_entry_sink& sink);

// Why an entry's name may not be written below a folder: an empty, "." or ".."
// component, a leading "/", a backslash, colon or control character, more than 4096
// bytes or a component of more than 255. Null when it may.
const char* FILE_zip_unsafe_name(const std::string& name);

// Extracts the current entry of an open archive into one file. An entry that is
// damaged (short, or its CRC wrong) leaves no file and any previous one whole.
result_code zip_to_file(unzFile archive, const std::string& target_path, const unz_file_info& info);
