// The whole network update wizard driven frame by frame against a real HTTP server
// on 127.0.0.1 serving a generated product: the road to the beta release and the
// second run that finds nothing to do, then every failure ending on the finished
// page with its advice and the failure's own text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "app/Installer-f/ins_disk_space_screen.h"
#include "app/Installer-f/ins_net_update_wizard.h"
#include "app/Installer-f/ins_tasks/ins_check.h"
#include "app/Installer-f/ins_tasks/ins_install.h"
#include "app/Installer-f/ins_tasks/ins_pipeline.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/files/FILE_utils.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/sockets/UTL_http.h"
#include "core/utils/alert.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "core/utils/result_code.h"
#include "http_test_server.h"
#include "net_product_fixture.h"
#include "product_gen.h"
#include "test_util.h"

namespace {

const char* const internet_advice =
    "Please check your internet connection and try again, or contact Orvellan tech support for help.";
const char* const later_advice = "Please try the updater again later or contact Orvellan tech support for help.";

class NetUpdateRoad : public apptest::net_product_fixture {
protected:
    void SetUp() override {
        net_product_fixture::SetUp();
        serve_product(33, 50, 400000);
        cmd_line_store().options["--no_known_installs"] = "";
        dest = t / "K/";
        kt::gen_write_install(p, p.first, kt::gen_scope{}, dest);
        ins_get_pipeline_timing().time_scale = 0.001f;
    }

    void TearDown() override {
        abort_install();
        ins_get_pipeline_timing() = ins_pipeline_timing{};
        net_product_fixture::TearDown();
    }

    // Frames until the wizard shows a step other than the ones it passes by itself
    // (the directory download, the check and the run) and its page is written, or
    // the time runs out.
    static void run_to_a_page(ins_wizard_driver& d, net_update_wizard& w) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            // A frame that stays shows the current step's own page.
            const bool stayed = d.frame() == wizard_move::none;
            wizard_func* c = d.current();
            if (stayed && (c == w.steps[0] || c == w.steps[3] || c == w.last_step())) return;
            if (std::chrono::steady_clock::now() > limit) return;
            usleep(1000);
        }
    }

    // Welcome, Next, and on to the next page the user has to answer.
    void start(ins_wizard_driver& d, net_update_wizard& w) {
        d.frame();
        ASSERT_EQ(d.page().title, "Kestrion 11 Web Updater");
        d.next();
        run_to_a_page(d, w);
    }

    std::string dest;
};

TEST_F(NetUpdateRoad, TheBetaUpdateThenNothingLeftToDo) {
    ins_state().get_beta = 1;
    {
        net_update_wizard w(dest, nullptr, false, false);
        ins_wizard_driver d(wizard_resolve_at_startup(w.steps.front()));
        testing::internal::CaptureStdout();
        start(d, w);
        ASSERT_EQ(d.current(), w.steps[3]) << d.page().text;
        EXPECT_NE(d.page().text.find("of compressed data to update to " + p.beta_folder + "."), std::string::npos)
            << d.page().text;
        d.next();
        run_to_a_page(d, w);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(d.current(), w.last_step()) << d.page().text;
        std::string native = dest;
        FILE_to_native_path(native);
        EXPECT_EQ(d.page().text, "Finished updating " + native + ".");
        EXPECT_EQ(d.page().choice_labels, (std::vector<std::string>{"Fly Kestrion Now"}));
        EXPECT_NE(out.find("Complete: yes\n"), std::string::npos) << out;
    }
    // Every file of the beta release, none of those it dropped; scenery only in the
    // cells that were installed.
    const kt::gen_scope scope;
    for (const kt::gen_file& f : p.second.files) {
        SCOPED_TRACE(f.path);
        const kt::gen_version& c = f.cur();
        if (!scope.in_scope(c)) continue;
        if (c.gone) {
            EXPECT_FALSE(kt::file_exists(dest + f.path));
        } else if (!c.tiles() || kt::file_exists(dest + f.path)) {
            EXPECT_EQ(kt::read_file(dest + f.path), kt::gen_bytes(p, c));
        }
    }
    EXPECT_EQ(std::count(events().begin(), events().end(), "quit"), 0);

    // Again: nothing to fetch or delete, so the disk page is passed.
    const size_t log_before = log_text().size();
    net_update_wizard again(dest, nullptr, false, false);
    ins_wizard_driver d(wizard_resolve_at_startup(again.steps.front()));
    start(d, again);
    ASSERT_EQ(d.current(), again.last_step()) << d.page().text;
    EXPECT_NE(d.page().text.find(") is already up to date."), std::string::npos) << d.page().text;
    EXPECT_EQ(d.page().choice_labels, (std::vector<std::string>{"Fly Kestrion Now"}));
    // The disk page was entered and passed on by its first go.
    const std::string log = log_text().substr(log_before);
    EXPECT_NE(log.find("Advancing from wizard step \"Check Disk Space\" to \"Finish\""), std::string::npos) << log;
}

// Each failure ends the run on the finished page, with the advice that fits the kind
// of failure and the failure's own text, and the support button.
TEST_F(NetUpdateRoad, FailuresEndOnTheFinishedPageWithAdviceAndTheirText) {
    const std::string dir = p.opt.server_path + p.final_folder + "/directory.txt.zip";
    kt::gen_release refused = p.first;
    refused.files.front().path = "../outside.txt";
    const std::string refused_zip = kt::product_zip({{"directory.txt", kt::gen_directory_text(refused, false, {})}});
    const struct row {
        const char* name;
        std::function<void()> arrange;
        const char* advice;
        std::function<void(result_code)> check_code;
    } rows[] = {
        {"nobody listens on the lookup host",
         [&] {
             cmd_line_store().options["--lookup_host"] =
                 kt::http_test_server::closed_host();
         },
         internet_advice, [](result_code c) { EXPECT_TRUE(UTL_http_is_network_error(c)); }},
        {"the directory is not found",
         [&] { srv->set_fault(dir, kt::http_fault_spec(kt::http_fault::status).with_status(404)); }, later_advice,
         [](result_code c) { EXPECT_EQ(c, make_error_code(rc_domain_http, 404)); }},
        {"the directory has a refused record", [&] { srv->set_body(dir, refused_zip); }, later_advice,
         [](result_code c) { EXPECT_EQ(c, rc_downloaded_file_unreadable); }},
        {"the temporary folder cannot be written",
         [&] {
             kt::write_file(t / "blocker", "a file where a folder should be");
             installer_temp_folder() = t / "blocker/tmp/";
         },
         later_advice, [](result_code c) { EXPECT_EQ(result_code_domain(c), static_cast<uint32_t>(rc_domain_errno)); }},
        {"an installed file cannot be read",
         [&] {
             const std::string victim = dest + p.first.files.front().path;
             std::filesystem::remove(victim);
             std::filesystem::create_directory(victim);
         },
         later_advice, [](result_code c) { EXPECT_EQ(result_code_domain(c), static_cast<uint32_t>(rc_domain_errno)); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        r.arrange();
        net_update_wizard w(dest, nullptr, false, false);
        ins_wizard_driver d(wizard_resolve_at_startup(w.steps.front()));
        start(d, w);
        ASSERT_EQ(d.current(), w.last_step()) << d.page().text;
        ASSERT_NE(w.error_code, 0u);
        r.check_code(w.error_code);
        EXPECT_EQ(d.page().text, std::string("There was a problem updating Kestrion. ") + r.advice +
                                     "\n\n(The technical problem was: " + result_code_text(w.error_code) + ".)");
        EXPECT_TRUE(d.page().choice_labels.empty());
        EXPECT_TRUE(d.page().next_quits());
        EXPECT_TRUE(events().empty());

        // Put things back for the next row.
        srv->clear_faults();
        srv->set_body(dir, kt::read_file(srv_root + "dl/" + p.final_folder + "/directory.txt.zip"));
        cmd_line_store().options["--lookup_host"] = host;
        installer_temp_folder() = t / "tmp/";
        std::filesystem::remove_all(dest);
        kt::gen_write_install(p, p.first, kt::gen_scope{}, dest);
    }
}

TEST_F(NetUpdateRoad, AServerListInANewerFormatSaysTheInstallerIsTooOldAndQuits) {
    std::string list = kt::read_file(srv_root + "_lookup_11_/server_list_11.txt");
    const size_t v = list.find("1100");
    ASSERT_NE(v, std::string::npos) << list;
    list.replace(v, 4, "1200");
    srv->set_body("/_lookup_11_/server_list_11.txt", list);
    net_update_wizard w(dest, nullptr, false, false);
    ins_wizard_driver d(wizard_resolve_at_startup(w.steps.front()));
    d.frame();
    d.next();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::count(events().begin(), events().end(), "quit") == 0 && std::chrono::steady_clock::now() < limit) {
        d.frame();
        usleep(1000);
    }
    ASSERT_EQ(events().size(), 3u);
    EXPECT_EQ(events()[0].rfind("alert This installer is too old", 0), 0u) << events()[0];
    EXPECT_EQ(events()[1], "open http://" + host + "/_lookup_11_/new_full_installer_400.html");
    EXPECT_EQ(events()[2], "quit");
    EXPECT_EQ(w.error_code, 0u) << "no failure is recorded";
    EXPECT_EQ(srv->hits(p.opt.server_path + p.final_folder + "/directory.txt.zip"), 0);
}

}  // namespace
