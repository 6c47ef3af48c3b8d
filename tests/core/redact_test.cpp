// Proxy settings with their user and password hidden for the log.
#include <gtest/gtest.h>

#include <string>

#include "core/utils/UTL_redact.h"

namespace {

TEST(Redact, ProxyUserAndPassword) {
    struct row {
        const char* in;
        const char* out;
    } rows[] = {
        {"http://user:secret@host:3128", "http://***:***@host:3128"},
        {"https://user:secret@host", "https://***:***@host"},
        {"user:secret@host:8080", "***:***@host:8080"},
        {"user@host:8080", "***@host:8080"},
        {"socks5h://user@host", "socks5h://***@host"},
        {"http://user:p@ss:w@rd@host:1", "http://***:***@host:1"},  // "@" left unescaped in the password
        {"http://user:pa%40ss@host/", "http://***:***@host/"},
        {"http://user:secret@", "http://***:***@"},
        {"http://host:3128", "http://host:3128"},
        {"host:3128", "host:3128"},
        {"http://@host", "http://@host"},  // nothing to hide
        {"@host", "@host"},
        {"", ""},
    };
    for (const row& r : rows) EXPECT_EQ(UTL_redact_proxy(r.in), r.out) << r.in;
}

TEST(Redact, OnlyProxyValuesAreTouched) {
    struct row {
        const char* name;
        const char* value;
        const char* shown;
    } rows[] = {
        {"--pref:_proxy_host", "http://u:s@h:1", "http://***:***@h:1"},
        {"--HTTPS_PROXY", "u:s@h", "***:***@h"},
        {"--log_path", "/home/u:s@h/log.txt", "/home/u:s@h/log.txt"},
        {"--lookup_host", "u@h", "u@h"},
    };
    for (const row& r : rows) EXPECT_EQ(UTL_redact_value(r.name, r.value), r.shown) << r.name;
}

}  // namespace
