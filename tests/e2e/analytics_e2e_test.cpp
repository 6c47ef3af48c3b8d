// The real program's usage hits, as the local test server standing as analytics
// host records them in its request log: a demo install from the brand-new menu
// sends the session start and then one "Ended Download", which the host takes
// without an error in the log; the agreement's usage box
// unticked keeps the report back and ticked again starts a second session; a hit
// answered 500 is dropped while the next one goes; a start on an installation
// folder sends nothing yet writes the client id, which the next start keeps; and
// quitting while a hit stalls cancels the transfer and joins its thread.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"

extern char** environ;

namespace {

using e2e::hit_field;
using e2e::logged_request;
using e2e::parse_request_log;
using e2e::replaced;

std::string uuid_line(const e2e::user_home& home) {
    const std::string path = home / ".local/share/Kestrion 11 Preferences.prf";
    if (!kt::file_exists(path)) return "";
    const std::string text = kt::read_file(path);
    const size_t at = text.find("\nuuid ");
    if (at == std::string::npos) return "";
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// The demo from the brand-new menu: the agreement (with the usage box lines put in
// at USAGE_LINES), the name and folder page, the run and the finished page.
const char* const demo_script = R"(I
1000
CLI_SCRIPT
test "demo with analytics"
wait text "What would you like to install?" 60
click "Install a Free Demo of Kestrion"
wait text "I agree to the terms of the EULA" 30
wait 1
check "I agree to the terms of the EULA"
USAGE_LINES
press return
wait ui "Installation location picker WC" 120
wait 1
press return
wait text "The Kestrion 11 Demo has finished installing at" 300
end
)";

class E2eAnalytics : public e2e::product_test {
protected:
    E2eAnalytics() : e2e::product_test(41, 24, 200000) {}
};

TEST_F(E2eAnalytics, ADemoInstallReportsItsSessionAndItsEndUnlessTheUserSaysNo) {
    const struct row {
        const char* name;
        const char* usage_lines;
        std::vector<std::string> faults;
        std::vector<std::string> expected;
    } rows[] = {
        {"usage allowed", "", {}, {"start", "ended Complete New Install"}},
        {"usage box unticked", "uncheck \"Send diagnostic and usage data to Orvellan\"", {}, {"start"}},
        {"unticked, ticked again; the first hit answered 500",
         "uncheck \"Send diagnostic and usage data to Orvellan\"\ncheck \"Send diagnostic and usage data to Orvellan\"",
         {"/collect=status:500:1"},
         {"start", "start", "ended Complete New Install"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        e2e::user_home user(display->name());
        e2e::analytics_host analytics(r.faults);
        ASSERT_GT(analytics.port(), 0);
        kt::temp_dir work;
        std::ofstream(work / "demo.txt") << replaced(demo_script, "USAGE_LINES", r.usage_lines);
        e2e::installer_run run(user, display->name(),
                               {"--ui_script=demo.txt", "--lookup_host=" + site->lookup_host(),
                                "--analytics_host=" + analytics.host()},
                               work.path());
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.wait_window()) << run.log() << run.err();
        // The user closes the window once the hits went out: hits still queued at the
        // end are dropped, by design. The bounds only end a hang.
        ASSERT_TRUE(run.wait_log("Executing:     end\n", 1, 600)) << run.out() << run.err() << run.log();
        for (int i = 0; i < 1200 && analytics.kinds() != r.expected; ++i) usleep(50000);
        EXPECT_TRUE(run.request_close());
        ASSERT_EQ(run.wait_exit(60), 0) << run.out() << run.err() << run.log();
        EXPECT_EQ(run.out().find("Test failed"), std::string::npos) << run.out();
        EXPECT_NE(run.log().find("Analytics stopped: 0 unsent hits dropped"), std::string::npos) << run.log();
        // The host took every hit: nothing failed.
        if (r.faults.empty()) {
            EXPECT_EQ(e2e::error_lines(run.log()), "");
        }

        const std::vector<logged_request> hits = analytics.collect_hits();
        EXPECT_EQ(analytics.kinds(), r.expected);
        for (const logged_request& h : hits) {
            EXPECT_EQ(hit_field(h.body, "tid"), "KS-41300001-01");
            EXPECT_EQ(hit_field(h.body, "an"), "Kestrion");
            EXPECT_EQ(hit_field(h.body, "av"), "Kestrion Installer 4.13r1");
            EXPECT_EQ(hit_field(h.body, "cid").size(), 32u) << h.body;
            for (const char* cd : {"cd16", "cd17", "cd18", "cd19"}) EXPECT_NE(hit_field(h.body, cd), "<absent>") << cd;
            if (e2e::hit_kind(h.body) == "start") {
                EXPECT_EQ(hit_field(h.body, "cd1"), "<absent>") << h.body;
            } else {
                // The demo comes from the served directories, which declare product 101.
                EXPECT_EQ(hit_field(h.body, "cd8"), "Global") << h.body;
                EXPECT_EQ(hit_field(h.body, "cd9"), "Net") << h.body;
                EXPECT_EQ(hit_field(h.body, "cd12"), "0") << h.body;
                // The file count printed with the run's statistics lies in the reported band.
                const std::vector<std::string> stats = e2e::statistics_values(run.out());
                ASSERT_EQ(stats.size(), 11u) << run.out();
                const long files = std::atol(stats[0].c_str());
                long low = -1, high = -1;
                ASSERT_EQ(std::sscanf(hit_field(h.body, "cd1").c_str(), "%ld - %ld", &low, &high), 2) << h.body;
                EXPECT_LE(low, files);
                EXPECT_GE(high, files);
                EXPECT_GT(files, 0);
            }
        }
        EXPECT_EQ(uuid_line(user), "uuid " + (hits.empty() ? std::string("?") : hit_field(hits[0].body, "cid")));
    }
}

TEST_F(E2eAnalytics, AStartOnAFolderSendsNothingYetKeepsOneClientId) {
    e2e::analytics_host analytics;
    ASSERT_GT(analytics.port(), 0);
    std::string first;
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        e2e::installer_run run(*home, display->name(),
                               {dest, "--lookup_host=" + kt::http_test_server::closed_host(), "--analytics_host=" + analytics.host()});
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.wait_window()) << run.log() << run.err();
        // Once the window has drawn, it takes the close request.
        run.screenshot("analytics_folder_start_" + std::to_string(start));
        EXPECT_TRUE(run.request_close());
        ASSERT_EQ(run.wait_exit(), 0) << run.log() << run.err();
        const std::string line = uuid_line(*home);
        ASSERT_EQ(line.size(), 5u + 32u) << line;
        if (start == 1) first = line;
        EXPECT_EQ(line, first) << "the next start keeps the id";
    }
    EXPECT_TRUE(analytics.collect_hits().empty());
}

TEST_F(E2eAnalytics, QuittingWhileAHitStallsCancelsTheTransferAndJoinsItsThread) {
    e2e::analytics_host analytics({"/collect=stall:0"}, "ok\n");
    ASSERT_GT(analytics.port(), 0);
    e2e::installer_run run(*home, display->name(),
                           {"--lookup_host=" + kt::http_test_server::closed_host(), "--analytics_host=" + analytics.host()});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_window()) << run.log() << run.err();
    // The bound only ends a hang.
    for (int i = 0; i < 1200 && analytics.collect_hits().empty(); ++i) usleep(50000);
    ASSERT_EQ(analytics.kinds(), std::vector<std::string>{"start"});
    EXPECT_TRUE(run.request_close());
    ASSERT_EQ(run.wait_exit(), 0) << run.log() << run.err();
    const std::string log = run.log();
    EXPECT_NE(log.find("I/NET: Analytics stopped: 1 unsent hits dropped, the transfer in flight cancelled and its "
                       "thread joined."),
              std::string::npos)
        << log;
    EXPECT_TRUE(log.ends_with("Clean exit from threads.\n")) << log;
}

}  // namespace
