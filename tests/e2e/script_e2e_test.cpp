// A script given with "--ui_script" drives the network update of the real program
// from its welcome page to the finished page, as a user would; the same script with
// a wrong expectation, or a click on text nothing shows, fails the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "e2e_fixture.h"

namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// PROXY is replaced by the site's own address: its server answers requests in
// proxy form too, so the update still works and shows that the proxy was taken.
const char* const update_script = R"(I
1000
CLI_SCRIPT
# The welcome page, its beta box and the settings popup.
test "web update"
wait ui "Net start WC"
wait ui "Installer UI main" 30
wait text "Kestrion 11 Web Updater" 60
expect ui "Installer UI main" visible
expect ui "Net start WC"
expect text "Check for new betas"
CHECK_LINE
label "Welcome page" 2
uncheck "Check for new betas"
check "Check for new betas"
check "Check for new betas"
click "Learn More"
click "Open the installer options"
wait text "INSTALLER SETTINGS" 10
click "Network proxy host text_box"
type "PROXY"
expect text "PROXY"
click at 5 5 for 0.1
click Done
wait 0.5
expect text "INSTALLER SETTINGS" hidden
click button_settings
wait text "INSTALLER SETTINGS"
# The field shows the proxy the program now holds.
expect text "PROXY"
click Done
wait 0.5
monitor fps update_fps
press enter
wait text "enough free disk space" 120
end monitor
# The page takes keys once it has been laid out.
wait 1
press return
wait text "Finished updating" 90
expect ui "Net start WC" hidden
screenshot finished_page
end
quit
)";

// The installation is already up to date: the finished page offers the flight at
// once. The test before it passes or fails as its check line says.
const char* const fly_script = R"(I
1000
CLI_SCRIPT
test "fly"
wait ui "Installer UI main" 30
wait text "Kestrion 11 Web Updater" 60
CHECK_LINE
end
wait 1
press enter
wait text "is already up to date" 120
wait 1
click "Fly Kestrion Now"
wait 30
quit
)";

class E2eScript : public e2e::product_test {
protected:
    E2eScript() : e2e::product_test(29, 30, 1u << 20) {}
    void SetUp() override {
        e2e::product_test::SetUp();
        if (IsSkipped()) return;
        kt::run_result d = e2e::run_engine_driver(
            *home, {"install", "--dest", dest, "--lookup_host", site->lookup_host(), "--log", *home / "driver log.txt"});
        ASSERT_EQ(d.exit_code, 0) << d.out << d.err;
    }

    // Writes the script with the line in place of CHECK_LINE and starts the program on it.
    std::unique_ptr<e2e::installer_run> start(const std::string& check_line, const char* script = update_script) {
        std::string text = replaced(script, "PROXY", site->lookup_host());
        text = replaced(text, "CHECK_LINE", check_line);
        std::ofstream(work.path() + "/update.txt") << text;
        return std::make_unique<e2e::installer_run>(
            *home, display->name(),
            std::vector<std::string>{"--ui_script=update.txt", dest, "--lookup_host=" + site->lookup_host()},
            work.path());
    }

    kt::temp_dir work;  // the program's working folder: pictures and .fps files land here
};

TEST_F(E2eScript, AScriptDrivesTheUpdateFromItsWelcomePageToTheFinishedPage) {
    auto run = start("# nothing more");
    ASSERT_TRUE(run->wait_window()) << run->log() << run->err();
    // The banner of the label with seconds, while its time runs.
    // The bound only ends a hang.
    for (int i = 0; i < 1200 && run->running() && run->out().find("LABEL: Welcome page") == std::string::npos; ++i)
        usleep(50000);
    ASSERT_NE(run->out().find("LABEL: Welcome page"), std::string::npos) << run->out();
    usleep(500000);  // the banner is drawn in the frames after the line
    run->screenshot("script_banner");
    ASSERT_EQ(run->wait_exit(600), 0) << run->out() << run->err() << run->log();
    const std::string out = run->out();
    const std::string log = run->log();

    EXPECT_NE(out.find("\n\nQueueing script update.txt\n\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Test failed"), std::string::npos) << out;
    EXPECT_EQ(log.find("Test run failed"), std::string::npos) << log;
    for (const char* line : {"expect ui Installer UI main visible\nTest succeeded: found \"Installer UI main\" visible\n",
                             "expect text Check for new betas\nTest succeeded: found \"Check for new betas\" in widget "
                             "hierarchy\n",
                             "expect text INSTALLER SETTINGS hidden\nTest succeeded: found \"INSTALLER SETTINGS\" not in "
                             "widget hierarchy\n",
                             "expect ui Net start WC hidden\nTest succeeded: found \"Net start WC\" "})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_TRUE(kt::file_exists(work / "finished_page_1.png") || kt::file_exists(work / "finished_page.png"));
    // The measured span ran frames: a number, not the empty measurement's NaN.
    ASSERT_TRUE(kt::file_exists(work / "update_fps.fps"));
    const std::string fps = kt::read_file(work / "update_fps.fps");
    EXPECT_GT(std::strtod(fps.c_str(), nullptr), 0.0) << fps;
    // The beta box was checked once: the beta line's directory was fetched.
    EXPECT_GE(site->server->hits("/dl/" + site->product.beta_folder + "/directory.txt.zip"), 1);
    // Learn More was clicked by its text.
    EXPECT_NE(home->opened_urls(), "");
    // The typed proxy was taken: requests came in proxy form.
    int proxied = 0;
    std::string targets;
    for (const kt::http_request_record& r : site->server->requests()) {
        proxied += r.target.rfind("http://", 0) == 0;
        targets += r.target + "\n";
    }
    EXPECT_GT(proxied, 0) << targets;
}

TEST_F(E2eScript, AWrongExpectationOrAClickOnMissingTextFailsTheRun) {
    struct row {
        const char* check_line;
        const char* failure;
        const char* picture;
    };
    const row rows[] = {
        {"expect text \"No such words\"",
         "expect text No such words\nTest failed: expected \"No such words\" visible, but found \"No such words\" not in widget hierarchy\n",
         "Expected No such words visible"},
        {"click \"No such words\"",
         "click No such words\nTest failed: expected Text \"No such words\" in the widget hierarchy, but found it was "
         "missing\n",
         "Expected Text No such words in the widget hierarchy"},
    };
    for (const row& r : rows) {
        auto run = start(r.check_line);
        ASSERT_EQ(run->wait_exit(300), 1) << run->out() << run->err();
        const std::string out = run->out();
        EXPECT_NE(out.find(r.failure), std::string::npos) << r.check_line << "\n" << out;
        EXPECT_NE(out.find("E/SYS: | Test failed!"), std::string::npos) << out;
        EXPECT_NE(out.find("E/SYS: | In test: web update"), std::string::npos) << out;
        EXPECT_NE(out.find("Test run failed: 1 check(s) failed."), std::string::npos) << out;
        // The rest of the test was skipped up to its end.
        EXPECT_EQ(out.find("Executing:     label Welcome page"), std::string::npos) << out;
        EXPECT_NE(out.find("Executing:     end\n"), std::string::npos) << out;
        bool picture = false;
        for (const auto& e : std::filesystem::directory_iterator(work.path()))
            picture |= e.path().filename().string().rfind(r.picture, 0) == 0;
        EXPECT_TRUE(picture) << r.check_line;
        for (const auto& e : std::filesystem::directory_iterator(work.path()))
            if (e.path().extension() == ".png") std::filesystem::remove(e.path());
    }
}

// The launch of the simulator ends the program: with 1 when a check of the run
// failed, as any other end of that run would, and the simulator starts all the same.
TEST_F(E2eScript, TheLaunchOfTheSimulatorEndsTheRunWithTheRunsExitCode) {
    const struct {
        const char* check_line;
        int exit_code;
    } rows[] = {
        {"expect text \"Check for new betas\"", 0},
        {"expect text \"No such words\"", 1},
    };
    const std::string launched = dest + "Output/launched.txt";
    for (const auto& r : rows) {
        SCOPED_TRACE(r.check_line);
        std::filesystem::remove(launched);
        auto run = start(r.check_line, fly_script);
        EXPECT_EQ(run->wait_exit(300), r.exit_code) << "-2 is a hang\n" << run->out() << run->err() << run->log();
        const std::string out = run->out();
        EXPECT_EQ(e2e::count_of(out, "Test run failed: 1 check(s) failed."), r.exit_code) << out;
        EXPECT_EQ(run->log_count("Launching: " + dest + "Kestrion with \n"), 1) << run->log();
        EXPECT_NE(kt::gen_launched_record(dest), "") << "the simulator did not start";
        // The program ended in the launch, not at the script's quit.
        EXPECT_EQ(out.find("Executing:     quit"), std::string::npos) << out;
    }
}

TEST_F(E2eScript, AnUnparseableLineEndsTheRunBeforeAnythingRuns) {
    auto run = start("expect nothing here");
    EXPECT_EQ(run->wait_exit(120), 1) << run->out() << run->err();
    const std::string out = run->out();
    EXPECT_NE(out.find("Couldn't parse the line:\nexpect nothing here\n\nFrom the file update.txt\n"
                       "Check your syntax & try again\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Executing:"), std::string::npos) << out;
}

}  // namespace
