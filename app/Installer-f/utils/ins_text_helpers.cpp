/*
 * Turns counts, durations, transfer rates and sizes into display texts: counts, durations and
 * rates use the plural form TRN_translate_plural picks, with the number put in by TRN_substitute,
 * while sizes are plain printf output. The scope timer reads a replaceable microsecond clock held
 * in an atomic, so the clock can be swapped while timers start and end.
 */
#include "app/Installer-f/utils/ins_text_helpers.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>

#include "core/thread/now_usec.h"
#include "core/utils/TRN_translate.h"

namespace {

std::atomic<UTL_usec_clock> timer_clock{now_usec};

// A remaining time of x / 0 is infinite and a failed measurement NaN: both must
// still give a number to show rather than an undefined conversion.
int truncate_to_int(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    // The cast truncates toward zero, so 2.9 gives 2 and -2.9 gives -2; INT_MAX and INT_MIN
    // convert to double exactly, so the two comparisons also catch both infinities.
    return static_cast<int>(v);
}

std::string counted(int n, const char* singular, const char* plural) {
    return TRN_substitute(TRN_translate_plural(n, singular, plural), number_text(n));
}

}  // namespace

// A null clock puts now_usec back, so the stored clock is never null when a timer calls it.
void scoped_usec_timer_set_clock(UTL_usec_clock clock) { timer_clock.store(clock ? clock : now_usec); }

scoped_usec_timer::scoped_usec_timer(const char* label, int threshold_usec)
    : m_start(timer_clock.load()()), m_label(label), m_threshold(threshold_usec) {}

scoped_usec_timer::~scoped_usec_timer() {
    const uint64_t now = timer_clock.load()();
    // The difference is unsigned, so a clock that stepped backwards gives a huge value, which
    // clamps to INT_MAX and is printed.
    const int elapsed = truncate_to_int(static_cast<double>(now - m_start));
    m_start = now;
    if (elapsed > m_threshold) std::printf("%s: %d usec\n", m_label ? m_label : "", elapsed);
}

std::string number_text(int n) { return printf_string("%d", n); }

std::string duration_text(double t) {
    if (std::isnan(t)) t = 0;
    // Worked cases: 90 gives "90 seconds"; 150 gives 150 / 60 = 2.5, truncated to "2 minutes";
    // 7200 gives "2 hours"; an infinite time reaches the hours branch and shows INT_MAX hours.
    if (t < 120) return counted(truncate_to_int(t), "%1:seconds% second", "%1:seconds% seconds");
    if (t < 7200) return counted(truncate_to_int(t / 60), "%1:minutes% minute", "%1:minutes% minutes");
    return counted(truncate_to_int(t / 3600), "%1:hours% hour", "%1:hours% hours");
}

std::string rate_text(double r) {
    return counted(truncate_to_int(r), "%1:rate% kilobyte/second", "%1:rate% kilobytes/second");
}

std::string size_text(double k) {
    // 1536000 KB gives 1536000 / 1048576 = 1.46, printed as "1.5 GB"; a value just above 1024000
    // already shows "1.0 GB"; 2048 gives "2 MB".
    if (k > 1024000) return printf_string("%.1f GB", k / 1048576);
    if (k > 1024) return printf_string("%.0f MB", k / 1024);
    return printf_string("%.0f KB", k);
}

std::string sentences_text(const std::string& first, const std::string& second) {
    // U+3002, U+FF01 and U+FF1F in UTF-8.
    for (const char* mark : {"\xE3\x80\x82", "\xEF\xBC\x81", "\xEF\xBC\x9F"})
        if (first.ends_with(mark)) return first + second;
    return first + " " + second;
}
