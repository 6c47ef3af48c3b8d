#include "core/utils/UTL_utf8.h"

namespace {

inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Where p lies inside a unit, that unit's first byte; otherwise p itself. A byte
// that is not a continuation byte always starts a unit, and a unit holds at most
// three continuation bytes, so the search looks no further back than that.
const char* unit_start(const char* p, const char* begin, const char* end) {
    if (!is_continuation(static_cast<unsigned char>(*p))) return p;
    for (const char* lead = p - 1; lead >= begin && p - lead <= 3; --lead) {
        if (is_continuation(static_cast<unsigned char>(*lead))) continue;
        return lead + UTL_utf8_decode(lead, end).length > p ? lead : p;
    }
    return p;
}

}  // namespace

UTL_utf8_unit UTL_utf8_decode(const char* p, const char* end) {
    if (!p || p >= end) return {};
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    const unsigned char lead = s[0];
    if (lead < 0x80) return {lead, 1, true};
    // The lead byte fixes the length and the second byte's range, which is what
    // keeps out overlong forms, surrogates and code points above U+10FFFF.
    int length;
    unsigned char low = 0x80, high = 0xBF;
    char32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {UTL_replacement_char, 1, false};
    }
    for (int i = 1; i < length; ++i) {
        if (end - p <= i || s[i] < low || s[i] > high) return {UTL_replacement_char, i, false};
        cp = (cp << 6) | (s[i] & 0x3F);
        low = 0x80, high = 0xBF;
    }
    return {cp, length, true};
}

int UTL_utf8_encode(char32_t cp, char* out) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (cp <= 0x7F) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp <= 0x7FF) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp <= 0xFFFF) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

void UTL_utf8_append(std::string& out, char32_t cp) {
    char bytes[4];
    int n = UTL_utf8_encode(cp, bytes);
    if (n == 0) n = UTL_utf8_encode(UTL_replacement_char, bytes);
    out.append(bytes, static_cast<size_t>(n));
}

const char* UTL_utf8_next(const char* p, const char* begin, const char* end) {
    if (p >= end) return end;
    if (p < begin) return begin;
    const char* start = unit_start(p, begin, end);
    return start + UTL_utf8_decode(start, end).length;
}

const char* UTL_utf8_prev(const char* p, const char* begin, const char* end) {
    if (p <= begin) return begin;
    // At the end there is no current unit to back over.
    p = p < end ? unit_start(p, begin, end) : end;
    if (p == begin) return begin;
    // The unit before p starts at its nearest lead byte when that unit reaches p;
    // otherwise the byte before p is a unit of its own.
    for (const char* lead = p - 1; lead >= begin && p - lead <= 4; --lead) {
        if (is_continuation(static_cast<unsigned char>(*lead))) continue;
        return lead + UTL_utf8_decode(lead, end).length == p ? lead : p - 1;
    }
    return p - 1;
}
