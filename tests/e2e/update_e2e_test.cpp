// The network update through the real program's screens: an installation of the
// first release written by engine-driver, brought to the beta release by the
// wizard keyed like a user, then opened again on the updated folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "e2e_fixture.h"

namespace {

// The log line of the wizard driver when the step of that title becomes current.
std::string entered(const std::string& title) { return "\" to \"" + title + "\"\n"; }

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// The finished page's one choice, "Fly Kestrion Now", from a picture of the window:
// the first band in the page's body column (right of the step list) as wide as a
// choice button and as high as a line of text, below the page's title.
// The page is drawn a frame after the step is entered: a few pictures are taken.
bool find_choice_button(const e2e::installer_run& run, e2e::box& button) {
    for (int attempt = 0; attempt < 50 && run.running(); ++attempt) {
        std::vector<unsigned char> rgb;
        int w = 0, h = 0;
        if (!run.grab(rgb, w, h)) return false;
        for (const e2e::box& b : e2e::find_wide_bands(rgb, w, h, w * 3 / 10 - 10, w, 150))
            if (b.h >= 12 && b.w >= 200 && b.w <= w / 2 && b.y > h / 6) {
                button = b;
                return true;
            }
        usleep(200000);
    }
    return false;
}

// Clicks the finished page's choice.
void click_fly(e2e::installer_run& run, const std::string& shot) {
    e2e::box fly;
    ASSERT_TRUE(find_choice_button(run, fly)) << "no choice button in the picture of the window";
    run.screenshot(shot);
    ASSERT_TRUE(run.click(fly.cx(), fly.cy()));
}

std::string real_folder(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

class E2eUpdate : public e2e::product_test {
protected:
    E2eUpdate() : e2e::product_test(27, 60, 3u << 20) {}
    void SetUp() override {
        e2e::product_test::SetUp();
        if (IsSkipped()) return;
        // An update keeps the scenery that is installed and adds none: the cells of the
        // first release's scenery folders (the demo areas are not among them).
        for (const kt::gen_file& f : site->product.first.files)
            if (f.cur().tiles() && f.path.find("/Earth nav data/") != std::string::npos &&
                f.path.rfind("Global Scenery/Kestrion 11 Demo Areas/", 0) != 0)
                update_scope.cells.emplace_back(f.cur().x0, f.cur().y0);
    }

    // The first release, as engine-driver installs it.
    void install_first_release() {
        kt::run_result d = e2e::run_engine_driver(
            *home, {"install", "--dest", dest, "--lookup_host", site->lookup_host(), "--log", *home / "driver log.txt"});
        ASSERT_EQ(d.exit_code, 0) << d.out << d.err;
        ASSERT_NE(d.out.find("Complete: yes\n"), std::string::npos) << d.out;
        ASSERT_EQ(joined(e2e::installation_differences(site->product.first, scope, dest, {})), "");
    }

    std::unique_ptr<e2e::installer_run> start() {
        auto run = std::make_unique<e2e::installer_run>(*home, display->name(),
                                                        std::vector<std::string>{"BTA" + dest, "--lookup_host=" + site->lookup_host()});
        EXPECT_TRUE(run->wait_window()) << run->log() << run->err();
        EXPECT_TRUE(run->wait_log("Updater selected installation " + dest + "\n")) << run->log();
        return run;
    }

    kt::gen_scope scope;         // the platform of this system, every part of the product
    kt::gen_scope update_scope;  // the same, with the cells of the installed scenery
};

TEST_F(E2eUpdate, TheBetaWishUpdatesTheInstallationToTheBetaRelease) {
    install_first_release();
    if (HasFatalFailure()) return;
    const kt::gen_update_plan plan = kt::gen_expected_update(site->product, update_scope);
    ASSERT_FALSE(plan.download.empty());
    ASSERT_FALSE(plan.remove.empty());
    const std::string final_directory = "/dl/" + site->product.final_folder + "/directory.txt.zip";
    const std::string beta_directory = "/dl/" + site->product.beta_folder + "/directory.txt.zip";
    const int final_fetches = site->server->hits(final_directory);

    auto run = start();
    run->screenshot("update_1_welcome");
    ASSERT_TRUE(run->key("Return"));
    // The directory download and the check go on by themselves to the disk page.
    ASSERT_TRUE(run->wait_log(entered("Check Disk Space"))) << run->log();
    EXPECT_EQ(run->log_count(entered("Install")), 0) << run->log();
    run->screenshot("update_2_disk_space");
    ASSERT_TRUE(run->key("Return"));
    ASSERT_TRUE(run->wait_log(entered("Finish"))) << run->log();
    run->screenshot("update_3_finished");
    const std::string log = run->log();
    size_t at = 0;
    for (const char* step : {"Check Servers", "Scan Existing Files", "Check Disk Space", "Install", "Finish"}) {
        at = log.find(entered(step), at);
        ASSERT_NE(at, std::string::npos) << step << " missing or out of order\n" << log;
    }

    // The beta line's directory was the one fetched.
    EXPECT_GE(site->server->hits(beta_directory), 1);
    EXPECT_EQ(site->server->hits(final_directory), final_fetches);
    EXPECT_EQ(joined(e2e::installation_differences(site->product.second, update_scope, dest, plan.remove)), "");

    // Next on the finished page ends the program.
    ASSERT_TRUE(run->key("Return"));
    EXPECT_EQ(run->wait_exit(), 0) << run->err() << run->log();
    const std::vector<std::string> stats = e2e::statistics_values(run->out());
    ASSERT_EQ(stats.size(), 11u) << run->out();
    EXPECT_EQ(stats[0], std::to_string(plan.download.size())) << run->out();  // Files
    EXPECT_EQ(stats[9], "yes") << run->out();                                 // Complete
    EXPECT_EQ(stats[10], "0") << run->out();                                  // Fatal Errors
    EXPECT_EQ(run->log_count("Updater selected installation "), 1) << run->log();
    const std::string prefs = kt::read_file(*home / ".local/share/Kestrion Installer.prf");
    EXPECT_NE(prefs.find("\n_get_beta 1\n"), std::string::npos) << prefs;

    // Again on the updated folder: nothing to do, so the disk page is passed by and
    // the finished page offers the flight at once.
    const size_t requests_before = site->server->requests().size();
    run = start();
    ASSERT_TRUE(run->key("Return"));
    ASSERT_TRUE(run->wait_log(entered("Finish"))) << run->log();
    EXPECT_EQ(run->log_count(entered("Install")), 0) << run->log();
    click_fly(*run, "update_4_already_up_to_date");
    EXPECT_EQ(run->wait_exit(), 0) << run->err() << run->log();
    EXPECT_EQ(run->log_count("Launching: " + dest + "Kestrion with \n"), 1) << run->log();
    EXPECT_EQ(kt::gen_launched_record(dest), "cwd " + real_folder(dest) + "\nfolder " + real_folder(dest) + "\n");
    // Nothing was fetched but the server list and the directory, and nothing changed.
    const std::vector<kt::http_request_record> requests = site->server->requests();
    for (size_t i = requests_before; i < requests.size(); ++i)
        EXPECT_TRUE(requests[i].path == "/_lookup_11_/server_list_11.txt" || requests[i].path == beta_directory)
            << requests[i].request_line;
    EXPECT_GT(requests.size(), requests_before);
    EXPECT_EQ(joined(e2e::installation_differences(site->product.second, update_scope, dest, plan.remove)), "");
}

TEST_F(E2eUpdate, ASimulatorThatCannotStartLeavesTheFinishedPageUpAfterOneAttempt) {
    // The installation as the update leaves it: the first release brought to the beta
    // release, keeping the installed scenery.
    install_first_release();
    if (HasFatalFailure()) return;
    kt::run_result d = e2e::run_engine_driver(*home, {"update", "--dest", dest, "--lookup_host", site->lookup_host(),
                                                      "--release", "beta", "--tiles", "installed", "--log",
                                                      *home / "driver update log.txt"});
    ASSERT_EQ(d.exit_code, 0) << d.out << d.err;
    const kt::gen_update_plan plan = kt::gen_expected_update(site->product, update_scope);
    ASSERT_EQ(joined(e2e::installation_differences(site->product.second, update_scope, dest, plan.remove)), "");
    ASSERT_EQ(::chmod((dest + "Kestrion").c_str(), 0644), 0);

    auto run = start();
    ASSERT_TRUE(run->key("Return"));
    ASSERT_TRUE(run->wait_log(entered("Finish"))) << run->log();
    click_fly(*run, "fly_cannot_start_before");
    ASSERT_TRUE(run->wait_log("The simulator could not be started: " + dest + "Kestrion")) << run->log();
    // The page stays: the program keeps running frames without trying again.
    e2e::box fly;
    EXPECT_TRUE(find_choice_button(*run, fly)) << "the finished page is gone";
    run->screenshot("fly_cannot_start_after");
    EXPECT_TRUE(run->running());
    EXPECT_EQ(run->log_count("Launching: " + dest + "Kestrion"), 1) << run->log();
    EXPECT_EQ(run->log_count("The simulator could not be started: "), 1) << run->log();
    EXPECT_FALSE(kt::file_exists(dest + "Output/launched.txt"));
    EXPECT_TRUE(run->request_close());
    EXPECT_EQ(run->wait_exit(), 0) << run->err() << run->log();
    EXPECT_EQ(run->log_count("Launching: "), 1) << run->log();
}

// The welcome page's "Learn More", an outlined button at the right above the bottom
// rule: in a picture of the window, its top and bottom edges are the first two thin
// bands in the right-hand fifth of the window's lower half.
bool find_learn_more(const e2e::installer_run& run, e2e::box& button) {
    for (int attempt = 0; attempt < 50 && run.running(); ++attempt) {
        std::vector<unsigned char> rgb;
        int w = 0, h = 0;
        if (!run.grab(rgb, w, h)) return false;
        std::vector<e2e::box> edges;
        for (const e2e::box& b : e2e::find_wide_bands(rgb, w, h, w * 4 / 5, w, 60))
            if (b.y > h / 2 && b.h <= 3 && b.w < w / 5) edges.push_back(b);
        if (edges.size() >= 2 && edges[1].y - edges[0].y >= 12) {
            button = e2e::box{edges[0].x, edges[0].y, edges[0].w, edges[1].y - edges[0].y};
            return true;
        }
        usleep(200000);
    }
    return false;
}

TEST_F(E2eUpdate, LearnMoreOpensTheBetaPageInTheBrowser) {
    auto run = start();
    e2e::box learn_more;
    ASSERT_TRUE(find_learn_more(*run, learn_more)) << "no Learn More button in the picture of the window";
    ASSERT_TRUE(run->click(learn_more.cx(), learn_more.cy()));
    const std::string expected = "http://" + site->lookup_host() + "/_lookup_11_/installer_betas.html\n";
    for (int i = 0; i < 400 && home->opened_urls() != expected; ++i) usleep(50000);  // the bound only ends a hang
    EXPECT_EQ(home->opened_urls(), expected) << run->log();
    // The page stays; nothing was fetched for it.
    EXPECT_TRUE(run->running());
    EXPECT_EQ(site->server->total_hits(), 0);
    EXPECT_TRUE(run->request_close());
    EXPECT_EQ(run->wait_exit(), 0) << run->err() << run->log();
}

}  // namespace
