#pragma once
// The installed-file check: which files of the directory are on disk and what
// their checksums are, through a reader stage and a checksum stage.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/utils/error_info.h"
#include "core/utils/result_code.h"

struct ins_directory;
struct ins_file_version;

// The install scope: base files, scenery files, optional groups 0x10 and 0x20.
struct ins_scope {
    int base = 1, scenery = 1, group_10 = 1, group_20 = 1;
};
ins_scope& ins_get_scope();
void set_install_scope(int base, int scenery, int groups);
// The current version is in scope (the switches and the target platform).
bool ins_in_scope(const ins_file_version& v);

// Pipeline records.
struct ins_checksum_req {
    int file_index = 0;
    int quick = 0;
};
// An installed file opened for its checksum: the reader hands the open file on and the
// checksum stage reads it in chunks, so memory does not follow the file's size.
// Closes the file when destroyed.
struct ins_open_file {
    int fd = -1;
    uint64_t size = 0;  // as found when opened; exactly this many bytes are read
    ins_open_file() = default;
    ins_open_file(ins_open_file&& o) noexcept : fd(o.fd), size(o.size) { o.fd = -1; }
    ins_open_file& operator=(ins_open_file&& o) noexcept;
    ins_open_file(const ins_open_file&) = delete;
    ins_open_file& operator=(const ins_open_file&) = delete;
    ~ins_open_file() { close(); }
    void close();
};
struct ins_checksum_data {
    int file_index = 0;
    int quick = 0;
    int exists = 0;
    ins_open_file file;  // not open in quick mode, for a missing file or after an error
    error_info error;
};
struct ins_checksum_result {
    int file_index = 0;
    error_info error;
};

// One slice of the check: 0 running, 1 finished, 2 an error ended it.
int check_files_poll(int& cursor, int quick, float& progress);
// Waits for what is outstanding and tears the pipeline down (nothing when none).
bool finish_check_files();
// The last error of a check: its text, and its code (0 when none).
result_code get_check_files_error(std::string& text);
// Logs an error record under "INS" unless it is 0 or the cancel code.
void log_error_info(const error_info& e);

inline constexpr result_code ins_cancel_code = make_error_code(4, 105);
