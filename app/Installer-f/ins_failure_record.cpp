/*
 * Writes the three-line error-log block for a failed download and builds the error record for it.
 * ins_transfer_failure fills the record from the request, then hands it to
 * ins_log_transfer_failure.
 */
#include "app/Installer-f/ins_failure_record.h"

#include "core/sockets/UTL_http.h"
#include "core/utils/log.h"
#include "core/utils/result_code.h"

void ins_log_transfer_failure(const char* headline_format, const error_info& failure, const std::string& reported_file,
                              int reported_line) {
    // An empty reported file and a negative reported line each fall back separately, so a log can
    // pair the record's file with a reported line.
    const std::string& file = reported_file.empty() ? failure.file : reported_file;
    const int line = reported_line < 0 ? failure.line : reported_line;
    log_printf(log_error, "NET", headline_format, result_code_text(failure.code).c_str());
    log_printf(log_error, "NET", "Getting URL: %s", log_escaped(failure.message).c_str());
    log_printf(log_error, "NET", "At: %s:%d", file.c_str(), line);
    log_flush();
}

error_info ins_transfer_failure(const char* headline_format, const UTL_http_request& request, const char* file,
                                int line) {
    error_info failure;
    // The record keeps the caller's place; only the log shows the request's reported one.
    failure.set(request.get_result(), request.get_url(), error_kind::download, file, line);
    ins_log_transfer_failure(headline_format, failure, request.get_error_file(), request.get_error_line());
    return failure;
}
