#pragma once
// Hiding secrets before a text reaches the log.
#include <string>

// A proxy setting with its user name and password hidden: "http://user:secret@host:8080"
// gives "http://***:***@host:8080", "user@host" gives "***@host". A setting without
// them comes back unchanged.
std::string UTL_redact_proxy(const std::string& proxy);

// True when an option or preference name holds a proxy setting (it contains
// "proxy", in any case).
bool UTL_is_proxy_key(const std::string& name);

// The value as the log may show it: redacted when the name is a proxy's.
std::string UTL_redact_value(const std::string& name, const std::string& value);
