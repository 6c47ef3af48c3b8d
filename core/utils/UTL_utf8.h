#pragma once
// The program's one UTF-8 codec: every layer that decodes, encodes or steps through
// UTF-8 text does it here, so bad bytes mean the same thing everywhere.
//
// Bad bytes: where the bytes at a position are not a well-formed sequence (a stray
// continuation byte, C0, C1 or F5 to FF, an overlong form, a surrogate, a code point
// above U+10FFFF, a sequence cut short by another byte or by the end of the range),
// the decoder gives one U+FFFD for their maximal subpart, the longest start of a
// well-formed sequence found there but at least one byte, as the Unicode standard
// recommends. So "E2 82 41" is U+FFFD then "A", and "80 80" is two U+FFFD. Nothing
// outside [p, end) is ever read.
#include <cstdint>
#include <string>

inline constexpr char32_t UTL_replacement_char = 0xFFFD;

struct UTL_utf8_unit {
    char32_t code_point = 0;  // U+FFFD for bad bytes
    int length = 0;           // bytes taken; 0 only for an empty range
    bool valid = false;       // a well-formed sequence
};

// The code point at p; p >= end (or a null p) gives length 0 and reads nothing.
UTL_utf8_unit UTL_utf8_decode(const char* p, const char* end);

// The code point's UTF-8 bytes into out (room for 4); answers their count, 0 for a
// surrogate or a code point above U+10FFFF, which have no UTF-8 form.
int UTL_utf8_encode(char32_t code_point, char* out);
// Appends the code point's bytes, U+FFFD's for one without a UTF-8 form.
void UTL_utf8_append(std::string& out, char32_t code_point);

// Stepping over [begin, end) in the decoder's units. From inside a sequence, next
// goes to the unit after it and prev to the unit before it; at or past end, next
// answers end; at or before begin, prev answers begin.
const char* UTL_utf8_next(const char* p, const char* begin, const char* end);
const char* UTL_utf8_prev(const char* p, const char* begin, const char* end);
