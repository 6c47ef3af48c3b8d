#pragma once
// The installer's user texts for counts, durations, rates and sizes, and a scope
// timer that reports slow scopes on standard output. The path helpers and
// printf_string come from core and are re-exported here for the screens.
#include <cstdint>
#include <string>

#include "core/files/FILE_path_parts.h"
#include "core/thread/UTL_thread_pool.h"
#include "core/utils/printf_string.h"

// Measures the scope it lives in; when the scope took more than the threshold,
// its destructor prints "<label>: <n> usec" on standard output.
class scoped_usec_timer {
public:
    // label must outlive the timer (a string literal, normally the function's name).
    scoped_usec_timer(const char* label, int threshold_usec);
    ~scoped_usec_timer();
    scoped_usec_timer(const scoped_usec_timer&) = delete;
    scoped_usec_timer& operator=(const scoped_usec_timer&) = delete;

private:
    uint64_t m_start;
    const char* m_label;
    int m_threshold;
};

// The microsecond tick counter the timers read (now_usec unless replaced); null
// restores now_usec. Tests install a settable clock.
void scoped_usec_timer_set_clock(UTL_usec_clock clock);

// "%d".
std::string number_text(int n);
// "12 seconds", "5 minutes", "3 hours", translated, with the plural form that the
// current language's plural rule picks for the count.
std::string duration_text(double seconds);
// "640 kilobytes/second", translated the same way.
std::string rate_text(double kilobytes_per_second);
// "1.5 GB", "12 MB" or "800 KB"; not translated.
std::string size_text(double kilobytes);
// Two translated sentences as one text: joined by a space, except after a Chinese or
// Japanese full stop, question or exclamation mark, which already holds its own space.
std::string sentences_text(const std::string& first, const std::string& second);
