#pragma once
// The one log of a run: time-stamped, tagged lines staged in four blocks and
// flushed to the log stream at once.
#include <cstdarg>
#include <string>
#include <string_view>

#include "core/files/windows_ofstream.h"

enum log_level { log_debug = 0, log_info = 1, log_warning = 2, log_error = 3 };

// The log stream; start-up opens it, shutdown closes it. Direct writers must call
// log_flush (or the stream's flush) after writing.
windows_ofstream& log_stream();

void log_init_buffers();
void log_printf(int level, const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void log_vprintf(int level, const char* tag, const char* fmt, va_list ap);
void log_flush();
void log_sync();

// Text from outside the program (a path, an argument, a script's line) as it goes
// into a log line: control characters are shown escaped, line ends as "\r" and "\n"
// (as the one-line files write them), any other but the tab as "\x" and two hex
// digits, so that such text never starts a line of the log of its own nor drives
// the terminal that shows it.
std::string log_escaped(std::string_view text);

// Prints the error-block frame line (61 "-") at level 3 under a tag.
void log_error_rule(const char* tag);

// The clock of the line prefix: seconds since start. The host installs the running
// time of its simulated-time object; until then every line carries 0:00:00.000.
using log_time_source = double (*)();
void log_set_time_source(log_time_source source);

inline constexpr int log_line_max = 8192;
