#pragma once
// The installed-file check: which files of the directory are on disk and what
// their checksums are, through a reader stage and a checksum stage.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/utils/error_info.h"
#include "core/utils/result_code.h"

struct ins_directory;
struct ins_file_entry;
struct ins_file_version;

// The install scope: base files, scenery files, optional groups 0x10 and 0x20.
struct ins_scope {
    int base = 1, scenery = 1, group_10 = 1, group_20 = 1;
};
ins_scope& ins_get_scope();
void set_install_scope(int base, int scenery, int groups);
// The current version is in scope (the switches and the target platform).
bool ins_in_scope(const ins_file_version& v);
// A path the directory lists more than once is judged, fetched and sized by its
// last-listed entry in scope alone. For each entry, the index of that last entry when
// it is an earlier one of such a path, else -1; empty when no path in scope is listed
// twice.
std::vector<int> ins_last_entries(const std::vector<ins_file_entry>& files);

// Pipeline records.
struct ins_checksum_req {
    int file_index = 0;
    int quick = 0;
};
// The reader hands on the installed file by its full path, not its bytes: the checksum
// stage opens it and reads it in chunks, so memory does not follow the file's size and
// several files are opened and hashed at once.
struct ins_checksum_data {
    int file_index = 0;
    int quick = 0;
    int exists = 0;    // quick mode: the reader's existence test
    std::string path;  // the full path; empty in quick mode
    error_info error;
};
struct ins_checksum_result {
    int file_index = 0;
    int exists = 0;  // the file was found (and read whole, unless quick)
    error_info error;
};

// What one slice of the check found, in the numbers of every main-thread poll.
enum class ins_check_answer : int {
    running = 0,
    finished = 1,  // every file in scope is checked; the pipeline is gone
    failed = 2,    // an error ended the check (get_check_files_error)
};
// One slice of the check.
ins_check_answer check_files_poll(int& cursor, int quick, float& progress);
// Blocks up to timeout_ms (-1: no limit) until a result waits for the next poll, or
// returns at once when no check runs: for a caller with nothing else to do between
// polls, instead of a pause of its own.
void wait_for_check_result(int timeout_ms);
// Waits for what is outstanding and tears the pipeline down (nothing when none). The
// check is being left: what is outstanding comes back unchecked, a file being hashed
// at its next block, and the table keeps what it had for those files.
bool finish_check_files();
// The bytes the last check read from the files it hashed (0 in quick mode), so that a
// report need not ask the file system for their sizes again.
uint64_t check_files_bytes_hashed();
// The last error of a check: its text, and its code (0 when none).
result_code get_check_files_error(std::string& text);
// Logs an error record under "INS" unless it is 0 or the cancel code
// (ins_pipeline_detail::cancel_code).
void log_error_info(const error_info& e);
