/*
 * Turns a result_code into user text: it splits the code into domain and value, searches the table
 * of that domain and translates the text it finds. Lookups are linear scans that return null on a
 * miss. translated maps null to an empty string, and any empty result ends at the "Error
 * domain:value" fallback, so every nonzero code yields some text. errno and libcurl codes can also
 * take their text from the C library or from libcurl when the tables lack them, and system texts
 * are used as written, untranslated.
 */
#include <curl/curl.h>

#include <cerrno>
#include <cstring>

#include "core/utils/TRN_translate.h"
#include "core/utils/printf_string.h"
#include "core/utils/result_code.h"

namespace {

struct code_text {
    int value;
    const char* text;
};

// N is deduced from the array, so a table may grow or shrink with no count to update; the first
// entry with a matching value wins.
template <size_t N>
const char* find_text(const code_text (&table)[N], int value) {
    for (const code_text& e : table)
        if (e.value == value) return e.text;
    return nullptr;
}

const code_text own_texts[] = {
    {20001, "Unable to open a .zip file. It may be missing or damaged"},
    {20002, "Unable to read from a .zip file (short-read error). It may be missing or damaged"},
    {20003, "Unable to create a .zip file"},
    {20004, "Unable to write to a .zip file. It may be missing or damaged"},
    {20005, "Kestrion cannot compress a .zip file because its source file resource fork is more than 2 GB. The source file is probably damaged"},
    {20006, "Kestrion could not open a file to read from it"},
    {20007, "Unable to connect to the network due to an internal reconnect error"},
    {20008, "Unable to connect to the network due to a bad state error"},
    {20009, "Could not allocate a connection to the network"},
    {20010, "Could not write the incoming file to disk"},
    {20011, "Could not find the server over the network"},
    {20012, "Part of the downloaded .zip file is corrupted. The resource fork header is bad"},
    {20016, "The downloaded file has corrupt contents"},
    {20017, "The downloaded file cannot be read"},
    {20018, "The server list names no download server"},
};

// Negative values survive the 28-bit packing. make_error_code(rc_domain_unzip, -103) keeps
// 0x0FFFFF99, whose bit 27 is set, and result_code_value reads it back as 0x0FFFFF99 minus 2^28,
// which is -103.
const code_text unzip_texts[] = {
    {-100, "End of zip archive"}, {-102, "zlib Param error"}, {-103, "Bad zip file"},
    {-104, "zlib internal error"}, {-105, "zip CRC error"},
};

const code_text sevenzip_texts[] = {
    {1, "7-Zip data error"},      {3, "7-Zip CRC error"},          {6, "7-Zip archive error"},
    {16385, "7-Zip unimplemented operation"}, {16389, "7-Zip failure"}, {458766, "7-Zip is out of memory"},
    {458839, "7-Zip internal invalid argument"},
};

// Keyed by this platform's errno constants: the texts go by meaning, not by number.
const code_text errno_texts[] = {
    {EPERM, "Operation not permitted. Perhaps you do not have access to a directory or file system"},
    {ENOENT, "No such file or directory"},
    {ESRCH, "No such process"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {ENXIO, "Device not configured"},
    {E2BIG, "Argument list too long"},
    {ENOEXEC, "Exec format error"},
    {EBADF, "Bad file descriptor"},
    {ECHILD, "No child processes"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOMEM, "Out of memory"},
    {EACCES, "Permission denied. Perhaps you do not have access to a directory or file system"},
    {EFAULT, "Bad address"},
    {EBUSY, "Device busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Cross-device link"},
    {ENODEV, "Operation not supported by device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {ENFILE, "Too many open files in system"},
    {EMFILE, "Too many open files"},
    {ENOTTY, "Inappropriate ioctl for device"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device. Perhaps your hard drive is full"},
    {ESPIPE, "Illegal seek"},
    {EROFS, "The destination file system is read-only"},
    {EMLINK, "Too many links"},
    {EPIPE, "Broken pipe"},
    {EDOM, "Numerical argument out of domain"},
    {ERANGE, "Result too large"},
    {EDEADLK, "Resource deadlock avoided"},
    {ENAMETOOLONG, "File name too long"},
    {ENOLCK, "No locks available"},
    {ENOSYS, "Function not implemented"},
    {ENOTEMPTY, "Directory not empty"},
    {EILSEQ, "Wide character encoding error"},
};

// The Windows error numbers the file layer produces from an errno of the same
// meaning, with the texts the system gives for them.
const code_text system_texts[] = {
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {32, "The process cannot access the file because it is being used by another process."},
    {80, "The file exists."},
    {112, "There is not enough space on the disk."},
    {145, "The directory is not empty."},
    {183, "Cannot create a file when that file already exists."},
    {206, "The filename or extension is too long."},
};

const code_text http_phrases[] = {
    {200, "OK"},
    {301, "Moved Permanently"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "File Not Found"},
    {408, "Request Timeout"},
    {410, "Gone"},
    {426, "Upgrade Required"},
    {429, "Too Many Requests"},
    {500, "Internal Server Error"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
};

// Null, meaning the value is missing from its table, becomes an empty string, so result_code_text
// takes the fallback.
std::string translated(const char* text) { return text ? TRN_translate(text) : std::string(); }

}  // namespace

std::string result_code_text(result_code code) {
    // 0 is success and gives an empty string rather than the fallback.
    if (code == 0) return std::string();
    const uint32_t domain = result_code_domain(code);
    const int32_t value = result_code_value(code);
    std::string text;
    // A failure made with the number 0 has no table entry in any domain (libcurl
    // would call it "No error", errno 0 "Success"): it falls to "Error %d:%d".
    if (value != 0) {
        switch (domain) {
            case rc_domain_own: text = translated(find_text(own_texts, value)); break;
            case rc_domain_7zip: text = translated(find_text(sevenzip_texts, value)); break;
            case rc_domain_unzip: text = translated(find_text(unzip_texts, value)); break;
            case rc_domain_errno:
                if (const char* t = find_text(errno_texts, value)) {
                    text = TRN_translate(t);
                } else if (value > 0) {
                    // strerrordesc_np is a GNU C library call, and its text is not passed through
                    // TRN_translate. Negative numbers skip it and fall to "Error 4:<value>".
                    if (const char* d = strerrordesc_np(value)) text = d;  // null for numbers it does not know
                }
                break;
            case rc_domain_http:
                // A code missing from http_phrases still goes through the template, with an empty
                // explanation as the second argument.
                text = TRN_substitute(TRN_translate("HTTP Error %1:cryptic error number% (%2:explanation%)"),
                                      std::to_string(value), translated(find_text(http_phrases, value)));
                break;
            case rc_domain_curl:
                // The range check keeps curl_easy_strerror to numbers this libcurl defines.
                // Numbers outside the range, and in-range ones it calls "Unknown error", take the
                // fallback.
                if (value > 0 && value < CURL_LAST) {
                    text = curl_easy_strerror(static_cast<CURLcode>(value));
                    if (text == "Unknown error") text.clear();  // retired numbers
                }
                break;
            // The table is searched twice, once to test and once to read, and its texts are used
            // untranslated.
            case rc_domain_system: text = find_text(system_texts, value) ? find_text(system_texts, value) : ""; break;
            default: break;
        }
    }
    // For example, make_error_code(rc_domain_own, 99999) has no table entry and gives "Error
    // 7:99999". A domain outside 1 to 7 always ends here, as does make_failure_code with value 0,
    // which gives "Error 7:0".
    if (text.empty()) text = printf_string("Error %d:%d", static_cast<int>(domain), static_cast<int>(value));
    return text;
}
