#include "core/utils/UTL_redact.h"

#include <algorithm>
#include <cctype>

std::string UTL_redact_proxy(const std::string& proxy) {
    const size_t scheme = proxy.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    // The last "@" ends the user part: an unescaped "@" in a password must not
    // leave its tail in view. Hiding too much is the safe side.
    const size_t at = proxy.rfind('@');
    if (at == std::string::npos || at <= start) return proxy;
    const bool has_password = proxy.find(':', start) < at;
    return proxy.substr(0, start) + (has_password ? "***:***" : "***") + proxy.substr(at);
}

bool UTL_is_proxy_key(const std::string& name) {
    std::string lower(name.size(), '\0');
    std::transform(name.begin(), name.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("proxy") != std::string::npos;
}

std::string UTL_redact_value(const std::string& name, const std::string& value) {
    return UTL_is_proxy_key(name) ? UTL_redact_proxy(value) : value;
}
