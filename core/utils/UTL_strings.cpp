#include "core/utils/UTL_strings.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/utils/UTL_utf8.h"
#include "core/utils/printf_string.h"

// --- Encoding ----------------------------------------------------------------

namespace {

void append_utf16(std::u16string& out, char32_t c) {
    if (c > 0xFFFF) {
        out += static_cast<char16_t>(0xD800 | (((c - 0x10000) >> 10) & 0x3FF));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

}  // namespace

void UTL_utf16_to_utf8(std::u16string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + (c - 0xD800) * 1024 + (text[i + 1] - 0xDC00);
            ++i;
        }
        // A lone surrogate has no UTF-8 form: it is appended as U+FFFD.
        UTL_utf8_append(out, c);
    }
}

void UTL_utf8_to_utf16(std::string_view text, std::u16string& out) {
    out.clear();
    out.reserve(text.size());
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const UTL_utf8_unit u = UTL_utf8_decode(p, end);
        append_utf16(out, u.code_point);
        p += u.length;
    }
}

std::u16string UTL_utf8_to_wstring(std::string_view text) {
    std::u16string out;
    UTL_utf8_to_utf16(text, out);
    return out;
}

// --- Paths -------------------------------------------------------------------

bool UTL_is_separator(char c) { return c == '/' || c == '\\'; }

const char* UTL_file_name_part(const char* path) {
    if (!path) return "";
    const char* last = path;
    for (const char* p = path; *p; ++p)
        if (UTL_is_separator(*p)) last = p + 1;
    return last;
}

void UTL_split_extension(const std::string& text, std::string& name, std::string& extension) {
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos) {
        name = text;
        extension.clear();
    } else {
        name = text.substr(0, dot);
        extension = text.substr(dot + 1);
    }
}

void UTL_remove_dot_dot(std::string& path) {
    size_t from = 1;
    while (from < path.size()) {
        const size_t at = path.find("/..", from);
        // A "/.." at the very start (left there by a removal) has no component before it.
        if (at == std::string::npos || at == 0) return;
        const size_t before = path.rfind('/', at - 1);
        if (before == std::string::npos) return;
        path.erase(before, at + 3 - before);
        from = before;
    }
}

// --- Comparison and search ---------------------------------------------------

namespace {
inline unsigned char upper_c(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }
}  // namespace

bool UTL_equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper_c(static_cast<unsigned char>(a[i])) != upper_c(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

size_t UTL_find_nocase(const char* haystack, const char* needle) {
    if (!haystack || !needle) return std::string::npos;
    const size_t hn = std::strlen(haystack), nn = std::strlen(needle);
    if (nn > hn) return std::string::npos;
    for (size_t i = 0; i + nn <= hn; ++i)
        if (UTL_equal_nocase(std::string_view(haystack + i, nn), std::string_view(needle, nn))) return i;
    return std::string::npos;
}

bool UTL_contains_nocase(const std::string& text, const std::string& needle) {
    return UTL_find_nocase(text.c_str(), needle.c_str()) != std::string::npos;
}

bool UTL_contains_nocase(const std::string& text, const char* needle) {
    return UTL_find_nocase(text.c_str(), needle) != std::string::npos;
}

bool UTL_starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool UTL_starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    for (std::string_view p : prefixes)
        if (UTL_starts_with(text, p)) return true;
    return false;
}

bool UTL_starts_with_any(std::string_view text, const std::vector<std::string>& prefixes) {
    for (const std::string& p : prefixes)
        if (UTL_starts_with(text, p)) return true;
    return false;
}

// --- Number texts ------------------------------------------------------------

std::string UTL_format_int(int value, int width, int mode, bool minus_zero) {
    std::string s;
    switch (mode) {
        case 1: s = printf_string("%.*d", width > 1 ? width : 1, value); break;
        case 2: s = printf_string("%*d", width, value); break;
        case 3: s = printf_string("%+.*d", width > 1 ? width : 1, value); break;
        default: s = printf_string("%d", value); break;
    }
    if (minus_zero && s == "0") s = "-0";
    return s;
}

std::string UTL_format_float(float value, int width, int decimals, int mode) {
    // Values no int can hold (and NaN and infinities) would make the integer
    // conversions below undefined; they get their plain printf form.
    if (!std::isfinite(value)) return printf_string("%f", static_cast<double>(value));
    if (decimals > 9) decimals = 9;
    if (decimals > 0) {
        long long scale = 1;
        for (int i = 0; i < decimals; ++i) scale *= 10;
        const float scaled = value * static_cast<float>(scale);
        if (std::fabs(value) < 2.0e9f) {
            const long long n = std::llround(scaled);  // halves away from zero
            const int whole = static_cast<int>(n / scale);
            const int fraction = static_cast<int>(std::llabs(n % scale));
            return UTL_format_int(whole, width - decimals, mode, value < 0) + "." + UTL_format_int(fraction, decimals, 1);
        }
        decimals = 0;
    }
    const float magnitude = std::fabs(value);
    bool fits = magnitude < 2.0e9f;
    float limit = 10.0f;
    for (int k = 1; k <= 8 && fits; ++k, limit *= 10.0f)
        if (magnitude > limit - 0.5f && width <= k) fits = false;
    if (fits) return UTL_format_int(static_cast<int>(value), width, mode);
    int e = 0;
    float mantissa = value;
    while (std::fabs(mantissa) >= 10.0f) {
        mantissa /= 10.0f;
        ++e;
    }
    const int w = width >= 4 ? width - 2 : 2;
    return UTL_format_float(mantissa, w, w - 1, mode) + "x" + std::to_string(e);
}

bool UTL_is_integer(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+')) return false;
    return true;
}

bool UTL_is_number(std::string_view text) {
    if (text.empty()) return false;
    int dots = 0;
    for (char c : text) {
        if (c == '.') {
            if (++dots > 1) return false;
        } else if (!((c >= '0' && c <= '9') || c == '-' || c == '+')) {
            return false;
        }
    }
    return true;
}

// --- Splitting, joining, replacing ------------------------------------------------

std::vector<std::string> UTL_tokenize(std::string_view text, std::string_view delimiters) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t start = text.find_first_not_of(delimiters, i);
        if (start == std::string_view::npos) break;
        size_t end = text.find_first_of(delimiters, start);
        if (end == std::string_view::npos) end = text.size();
        out.emplace_back(text.substr(start, end - start));
        i = end;
    }
    return out;
}

std::vector<std::string> UTL_split_lines(std::string_view text) { return UTL_tokenize(text, "\n"); }

llvm::SmallVector<std::string, 8> UTL_split_on(std::string_view text, std::string_view separator) {
    llvm::SmallVector<std::string, 8> out;
    if (separator.empty()) {  // nothing to split on: the whole text is the one piece
        if (!text.empty()) out.emplace_back(text);
        return out;
    }
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        const size_t end = at == std::string_view::npos ? text.size() : at;
        if (end > start) out.emplace_back(text.substr(start, end - start));
        if (at == std::string_view::npos) break;
        start = at + separator.size();
    }
    return out;
}

std::string UTL_join(const std::vector<std::string>& list, std::string_view separator) {
    std::string out;
    for (const std::string& s : list) {
        out += s;
        out += separator;
    }
    if (out.size() > separator.size()) out.resize(out.size() - separator.size());
    return out;
}

void UTL_replace_all(std::string& text, std::string_view search, std::string_view replacement) {
    if (search.empty()) return;
    size_t at = 0;
    while ((at = text.find(search, at)) != std::string::npos) {
        text.replace(at, search.size(), replacement);
        at += replacement.size();
    }
}

std::string UTL_trim_spaces(std::string_view text) {
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::string();
    const size_t end = text.find_last_not_of(' ');
    return std::string(text.substr(start, end - start + 1));
}

void UTL_escape_line_breaks(std::string& text) {
    UTL_replace_all(text, "\r", "\\r");
    UTL_replace_all(text, "\n", "\\n");
}

void UTL_unescape_line_breaks(std::string& text) {
    UTL_replace_all(text, "\\r", "\r");
    UTL_replace_all(text, "\\n", "\n");
}

void UTL_escape_pref_value(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    text.swap(out);
}

void UTL_unescape_pref_value(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : 0;
        if (text[i] == '\\' && (next == '\\' || next == 'r' || next == 'n')) {
            out += next == 'r' ? '\r' : next == 'n' ? '\n' : '\\';
            ++i;
        } else {
            out += text[i];
        }
    }
    text.swap(out);
}

// --- Upper case --------------------------------------------------------------

namespace {

const std::locale& default_locale() {
    static const std::locale loc = [] {
        try {
            return std::locale("C.UTF-8");
        } catch (const std::exception&) {
            return std::locale::classic();
        }
    }();
    return loc;
}

std::atomic<UTL_locale_source> locale_source{nullptr};

}  // namespace

void UTL_set_locale_source(UTL_locale_source source) { locale_source.store(source); }

const std::locale& UTL_current_locale() {
    UTL_locale_source s = locale_source.load();
    return s ? s() : default_locale();
}

std::string UTL_to_upper(std::string_view text) {
    const auto& ct = std::use_facet<std::ctype<wchar_t>>(UTL_current_locale());
    std::u16string units;
    UTL_utf8_to_utf16(text, units);
    for (char16_t& u : units) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;  // halves of a pair map to themselves
        const wchar_t up = ct.toupper(static_cast<wchar_t>(u));
        if (up >= 0 && up <= 0xFFFF && !(up >= 0xD800 && up <= 0xDFFF)) u = static_cast<char16_t>(up);
    }
    std::string out;
    UTL_utf16_to_utf8(units, out);
    return out;
}
