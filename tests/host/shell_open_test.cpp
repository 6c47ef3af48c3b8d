#include <gtest/gtest.h>

#include "core/ui/MACIBM_shell.h"

namespace {

TEST(ShellOpen, OnlyWebAddressesAreOpened) {
    for (const char* url : {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "ftp://example.invalid/x",
                            "HTTP:/x", "", "http://example.invalid/\nfile:///etc/passwd"}) {
        EXPECT_FALSE(MACIBM_shell_open(url)) << url;
    }
}

}  // namespace
