#pragma once
// The log block of a failed transfer: three lines under "NET" at the error level,
// without a frame, from the failure's record.
#include <string>

#include "core/utils/error_info.h"

class UTL_http_request;

// headline_format holds one %s for the code's text. The place shown is the one the
// transfer reported (where its file write failed); without a reported file the
// record's own file, and for a negative reported line the record's own line.
void ins_log_transfer_failure(const char* headline_format, const error_info& failure, const std::string& reported_file,
                              int reported_line);

// A failed request as a record (its code, its URL, kind 1, the caller's place),
// logged as above.
error_info ins_transfer_failure(const char* headline_format, const UTL_http_request& request, const char* file,
                                int line);
