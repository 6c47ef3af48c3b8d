#pragma once
// Text encoding conversions and the small string operations shared by every layer.
// All text inside the program is UTF-8; UTF-16 appears only at interfaces that need it.
#include <cstddef>
#include <initializer_list>
#include <locale>
#include <string>
#include <string_view>
#include <vector>

#include <llvm/ADT/SmallVector.h>

// --- Encoding ----------------------------------------------------------------
// Malformed input never makes the converters read outside their input:
//  - UTF-8: bad bytes give U+FFFD, as UTL_utf8_decode (UTL_utf8.h) reads them.
//  - UTF-16: a surrogate that is not half of a pair gives U+FFFD.
void UTL_utf16_to_utf8(std::u16string_view text, std::string& out);
void UTL_utf8_to_utf16(std::string_view text, std::u16string& out);
std::u16string UTL_utf8_to_wstring(std::string_view text);

// --- Paths -------------------------------------------------------------------
bool UTL_is_separator(char c);
// The part after the last "/" or "\" (the whole text when there is none).
const char* UTL_file_name_part(const char* path);
void UTL_split_extension(const std::string& text, std::string& name, std::string& extension);
// Removes each "/.." with the component in front of it; stops at a "/.." that has
// no "/" before it.
void UTL_remove_dot_dot(std::string& path);

// --- Comparison and search (ASCII letters ignore case) -----------------------------
bool UTL_equal_nocase(std::string_view a, std::string_view b);
// Position of the first occurrence of needle in haystack ignoring case, or npos
// (also when either is null or the needle is longer). An empty needle is at 0.
size_t UTL_find_nocase(const char* haystack, const char* needle);
bool UTL_contains_nocase(const std::string& text, const std::string& needle);
bool UTL_contains_nocase(const std::string& text, const char* needle);
bool UTL_starts_with(std::string_view text, std::string_view prefix);
bool UTL_starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes);
bool UTL_starts_with_any(std::string_view text, const std::vector<std::string>& prefixes);

// --- Number texts ------------------------------------------------------------
// mode 1: zero-padded to width digits; 2: right-aligned in width; 3: as 1 with a
// sign always; other: plain. With minus_zero, a result of exactly "0" is "-0".
std::string UTL_format_int(int value, int width, int mode, bool minus_zero = false);
// Fixed decimals; with 0 decimals a value too wide for the width is written as
// mantissa, "x" and power of ten ("1.2x8").
std::string UTL_format_float(float value, int width, int decimals, int mode);
bool UTL_is_integer(std::string_view text);
bool UTL_is_number(std::string_view text);

// --- Splitting, joining, replacing ------------------------------------------------
std::vector<std::string> UTL_tokenize(std::string_view text, std::string_view delimiters);
std::vector<std::string> UTL_split_lines(std::string_view text);
llvm::SmallVector<std::string, 8> UTL_split_on(std::string_view text, std::string_view separator);
std::string UTL_join(const std::vector<std::string>& list, std::string_view separator);
void UTL_replace_all(std::string& text, std::string_view search, std::string_view replacement);
std::string UTL_trim_spaces(std::string_view text);
void UTL_escape_line_breaks(std::string& text);
void UTL_unescape_line_breaks(std::string& text);
// The reversible form of a preference value on one line: a backslash becomes two,
// CR and LF become a backslash and "r" or "n". Reading undoes exactly that; a backslash before
// any other byte stays as it is, as files written before backslashes were escaped
// hold them.
void UTL_escape_pref_value(std::string& text);
void UTL_unescape_pref_value(std::string& text);

// --- Upper case under the current language --------------------------------------
// The locale of the current language. Until the translation layer installs its own
// source, the C.UTF-8 locale (the classic one when the system lacks it).
using UTL_locale_source = const std::locale& (*)();
void UTL_set_locale_source(UTL_locale_source source);  // null restores the default
const std::locale& UTL_current_locale();
std::string UTL_to_upper(std::string_view text);
