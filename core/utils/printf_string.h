#pragma once
#include <cstdarg>
#include <string>

// printf-style formatting into a new string.
std::string printf_string(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vprintf_string(const char* fmt, va_list ap);
