// A quit asked while the real program waits on an alert at start-up: SIGTERM,
// SIGINT or the window's close request, on one of the alerts that a damaged
// preference file raises one after another, and on the language chooser. The alert
// showing is left, every alert after it is logged and passed over, and the program
// ends at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace {

#define NEED_E2E()                                                   \
    if (const std::string why = e2e::missing_requirement(); !why.empty()) GTEST_SKIP() << why

enum class quit_by { sigterm, sigint, close_request };

struct quit_way {
    const char* name;
    quit_by how;
};

const quit_way quit_ways[] = {
    {"SIGTERM", quit_by::sigterm},
    {"SIGINT", quit_by::sigint},
    {"the window's close request", quit_by::close_request},
};

bool ask_quit(e2e::installer_run& run, quit_by how) {
    switch (how) {
        case quit_by::sigterm: return run.signal(SIGTERM);
        case quit_by::sigint: return run.signal(SIGINT);
        case quit_by::close_request: return run.request_close();
    }
    return false;
}

const std::string duplicate_alert = "ERROR: A prefs tag is being read twice!";
const std::string alert_passed_over = "I/SYS: A quit was asked: the alert is passed over unanswered.\n";
const std::string chooser_passed_over = "I/SYS: A quit was asked: the language chooser is passed over unanswered.\n";

// Arguments of a run with no server to reach.
std::vector<std::string> offline_run() {
    return {"--lookup_host=" + kt::http_test_server::closed_host(),
            "--analytics_host=" + kt::http_test_server::closed_host()};
}

// The installer's preference file with 300 lines of one tag: each line after the
// first raises an alert, once when start-up reads the language and once when the
// installer reads its preferences; the second round shows them one after another.
TEST(E2eQuitAlerts, AQuitWhileDuplicateAlertsFollowOneAnotherPassesOverTheRestAndEnds) {
    NEED_E2E();
    e2e::x_display display;
    const int duplicates = 299;
    for (const quit_way& q : quit_ways) {
        SCOPED_TRACE(q.name);
        e2e::user_home home(display.name());
        std::string prefs = "I\n10 Version\n";
        for (int i = 0; i <= duplicates; ++i) prefs += "_lang 0\n";
        kt::write_file(home / ".local/share/Kestrion Installer.prf", prefs);
        e2e::installer_run run(home, display.name(), offline_run());
        ASSERT_TRUE(run.wait_window()) << run.log() << run.err();
        // The first alert of the second round is answered as the user answers it; the
        // quit then comes while the next one waits. The bounds only end a hang.
        ASSERT_TRUE(run.wait_log("os_dir_prefs", 1, 60)) << run.log();
        ASSERT_TRUE(run.key("Return"));
        ASSERT_TRUE(run.wait_log(duplicate_alert, duplicates + 1, 60)) << run.log() << run.err();
        const int answered = run.log_count(duplicate_alert) - duplicates;
        ASSERT_TRUE(ask_quit(run, q.how));
        EXPECT_EQ(run.wait_exit(2), 0) << "-2: still running 2 s after the quit\n" << run.err() << run.log();
        const std::string log = run.log();
        // Still one alert per duplicate, each in the log; those after the quit were
        // passed over.
        EXPECT_EQ(e2e::count_of(log, duplicate_alert), 2 * duplicates);
        EXPECT_EQ(e2e::count_of(log, alert_passed_over), duplicates - answered) << log;
        EXPECT_NE(log.find("Run loop ended after "), std::string::npos) << log;
        EXPECT_EQ(run.err().find("AddressSanitizer"), std::string::npos) << run.err();
    }
}

// No saved language and a C locale: start-up asks for the language. A quit while
// it asks passes it over; the program does not go on to the menu.
TEST(E2eQuitAlerts, AQuitWhileTheLanguageChooserWaitsEndsTheProgram) {
    NEED_E2E();
    e2e::x_display display;
    for (const quit_way& q : quit_ways) {
        SCOPED_TRACE(q.name);
        e2e::user_home home(display.name());
        e2e::installer_run run(home, display.name(), offline_run(), "", {"/usr/bin/env", "LANG=C"});
        ASSERT_TRUE(run.wait_log("Resetting language selection to force user selection", 1, 60)) << run.log();
        ASSERT_TRUE(run.wait_window()) << run.log() << run.err();
        ASSERT_TRUE(ask_quit(run, q.how));
        EXPECT_EQ(run.wait_exit(2), 0) << "-2: still running 2 s after the quit\n" << run.err() << run.log();
        const std::string log = run.log();
        EXPECT_EQ(e2e::count_of(log, chooser_passed_over), 1) << log;
        EXPECT_NE(log.find("Run loop ended after 0 frames"), std::string::npos) << log;
        EXPECT_EQ(run.err().find("AddressSanitizer"), std::string::npos) << run.err();
    }
}

}  // namespace
