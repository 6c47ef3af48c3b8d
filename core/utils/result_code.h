#pragma once
// The result of every fallible operation: 0 is success; the top 4 bits name the
// domain, the low 28 bits hold the value, read back sign-extended from bit 27.
#include <cstdint>
#include <string>

using result_code = uint32_t;

enum result_domain : uint32_t {
    rc_domain_curl = 1,
    rc_domain_http = 2,
    rc_domain_system = 3,
    rc_domain_errno = 4,
    rc_domain_unzip = 5,
    rc_domain_7zip = 6,
    rc_domain_own = 7,
};

constexpr result_code make_error_code(uint32_t domain, int32_t value) {
    if (value == 0) return 0;
    return (domain << 28) | (static_cast<uint32_t>(value) & 0x0FFFFFFFu);
}

// For a step that failed: like make_error_code, except that a value of 0 (a short
// read, a response code of 0) still gives a failure, the domain with value 0, so a
// failure can never look like success.
constexpr result_code make_failure_code(uint32_t domain, int32_t value) {
    result_code c = (domain << 28) | (static_cast<uint32_t>(value) & 0x0FFFFFFFu);
    return c ? c : (static_cast<uint32_t>(rc_domain_own) << 28);
}

constexpr uint32_t result_code_domain(result_code c) { return c >> 28; }

constexpr int32_t result_code_value(result_code c) {
    uint32_t v = c & 0x0FFFFFFFu;
    return (v & 0x08000000u) ? static_cast<int32_t>(v) - (1 << 28) : static_cast<int32_t>(v);
}

// The installer's own failures that callers name (domain 7).
// A file whose checksum is not the one the install directory wants for it.
inline constexpr result_code rc_download_corrupt = make_error_code(rc_domain_own, 20016);
// A downloaded server list or directory that arrived but cannot be read.
inline constexpr result_code rc_downloaded_file_unreadable = make_error_code(rc_domain_own, 20017);
// A server list that was read but offers no server to fetch from.
inline constexpr result_code rc_no_download_server = make_error_code(rc_domain_own, 20018);

// The user text of any code; "" for 0 and "Error %d:%d" when no table knows it.
std::string result_code_text(result_code code);
