#pragma once
// The record that carries a failure to the user, the log and analytics.
#include <string>

#include "core/utils/result_code.h"

// Which step of an install or a check failed, as error_info::kind keeps it.
enum class error_kind : int {
    disc_read = 0,
    download = 1,
    unpack_or_verify = 2,
    disk_write = 3,  // also a file the checksum reader cannot read
};

struct error_info {
    result_code code = 0;   // 0: no failure
    std::string message;    // the URL, path or text concerned
    int kind = 0;           // which step failed: an error_kind
    std::string file;       // source file where the failure was noted
    int line = 0;

    void set(result_code c, const std::string& msg, error_kind k, const char* source_file, int source_line) {
        code = c;
        message = msg;
        kind = static_cast<int>(k);
        file = source_file ? source_file : "";
        line = source_line;
    }
};
