// The real program started on an installation folder, under a display of its own:
// it opens the network update on that folder and ends cleanly however the user
// closes it.
#include <gtest/gtest.h>

#include "e2e_fixture.h"

namespace {

#define NEED_E2E()                                                   \
    if (const std::string why = e2e::missing_requirement(); !why.empty()) GTEST_SKIP() << why

TEST(E2eStartup, AFolderOpensTheUpdateAndEveryWayOfClosingEndsCleanly) {
    NEED_E2E();
    e2e::x_display display;
    struct row {
        const char* name;
        const char* folder_prefix;  // before the folder on the command line
        int beta;                   // the beta wish the log reports
    } rows[] = {
        {"close request", "BTA", 1},
        {"alt+F4", "", 0},
    };
    for (const row& r : rows) {
        e2e::user_home home(display.name());
        const std::string dest = home / "Kestrion 11/";
        e2e::installer_run run(home, display.name(), {r.folder_prefix + dest, "--lookup_host=" + kt::http_test_server::closed_host()});
        ASSERT_TRUE(run.started()) << r.name;
        ASSERT_TRUE(run.wait_log("I/WIZ: First wizard: ")) << r.name << "\n" << run.log() << run.err();
        EXPECT_NE(run.log().find("I/WIZ: First wizard: net_update_wizard ('" + dest + "', upgrade 0;"), std::string::npos)
            << r.name << "\n" << run.log();
        EXPECT_NE(run.log().find("Installation folder: '" + dest + "' (scenery 0, upgrade 0, beta " +
                                 std::to_string(r.beta) + ")"),
                  std::string::npos)
            << r.name << "\n" << run.log();
        ASSERT_TRUE(run.wait_window()) << r.name << "\n" << run.log() << run.err();
        run.screenshot(std::string("startup_") + (r.beta ? "beta" : "plain"));
        if (std::string(r.name) == "close request") {
            EXPECT_TRUE(run.request_close());
        } else {
            EXPECT_TRUE(run.key(r.name));
        }
        EXPECT_EQ(run.wait_exit(), 0) << r.name << "\n" << run.log() << run.err();
        const std::string log = run.log();
        EXPECT_NE(log.find("Run loop ended after "), std::string::npos) << r.name << "\n" << log;
        EXPECT_TRUE(log.ends_with("Clean exit from threads.\n")) << r.name << "\n" << log;
        // Nothing was installed or downloaded on the way out.
        EXPECT_FALSE(kt::file_exists(dest)) << r.name;
    }
}

}  // namespace
