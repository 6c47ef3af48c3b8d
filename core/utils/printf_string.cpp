/*
 * Formats into a 512-byte stack buffer from a copy of the va_list, keeping the original for a
 * second pass into an exactly sized string when the output is 512 bytes or longer. An encoding
 * error gives an empty string.
 */
#include "core/utils/printf_string.h"

#include <cstdio>

std::string vprintf_string(const char* fmt, va_list ap) {
    char small[512];
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n), '\0');
    std::vsnprintf(out.data(), out.size() + 1, fmt, ap);
    return out;
}

std::string printf_string(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vprintf_string(fmt, ap);
    va_end(ap);
    return s;
}
