#pragma once
// The record that carries a failure to the user, the log and analytics.
#include <string>

#include "core/utils/result_code.h"

struct error_info {
    result_code code = 0;   // 0: no failure
    std::string message;    // the URL, path or text concerned
    int kind = 0;           // which step failed (0 disc read, 1 download, 2 unpack or verify, 3 disk write)
    std::string file;       // source file where the failure was noted
    int line = 0;

    void set(result_code c, const std::string& msg, int k, const char* source_file, int source_line) {
        code = c;
        message = msg;
        kind = k;
        file = source_file ? source_file : "";
        line = source_line;
    }
};
