// The full-product install wizard: its steps and what it hands the shared steps,
// the welcome page with the disc probe and media arrival, the scenery page, the
// finished page with its follow-on update wizard and its failure texts, and the
// whole road into an empty folder, over the network from a product served on
// 127.0.0.1 and from two simulated product discs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Installer-f/ins_common/any_get_install_info_net.h"
#include "app/Installer-f/ins_common/any_run_install.h"
#include "app/Installer-f/ins_disc.h"
#include "app/Installer-f/ins_eula.h"
#include "app/Installer-f/ins_full_install_wizard.h"
#include "app/Installer-f/ins_net_update_wizard.h"
#include "app/Installer-f/ins_pick_install.h"
#include "app/Installer-f/ins_support_screen.h"
#include "app/Installer-f/ins_tasks/ins_check.h"
#include "app/Installer-f/ins_tasks/ins_install.h"
#include "app/Installer-f/ins_tasks/ins_pipeline.h"
#include "app/Installer-f/ins_ui_scenery_picker.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/sockets/UTL_http.h"
#include "core/ui/MACIBM_init.h"
#include "core/utils/MD5.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "core/utils/result_code.h"
#include "net_product_fixture.h"
#include "product_gen.h"
#include "test_util.h"
#include "tests/app/app_ui_fixture.h"
#include "tests/app/app_window_fixture.h"

namespace {

// Counts matches that do not overlap, since each search resumes after the previous match: "aa"
// occurs once in "aaa".
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Hashes the whole file read into memory, as a hex string, so it can be compared with the model's
// md5.
std::string md5_of_file(const std::string& path) {
    const std::string bytes = kt::read_file(path);
    MD5_ctx ctx;
    MD5_init(&ctx);
    MD5_update_large(&ctx, bytes.data(), static_cast<uint32_t>(bytes.size()));
    MD5_final(&ctx);
    return MD5_digest_hex(ctx);
}

// The welcome text shown when no release is known.
const std::string plain_welcome =
    "Welcome to the Kestrion 11 Installer. This installer will guide you through the process of installing "
    "Kestrion 11.";

// The welcome text once a release folder is known, with that name in place of the product name.
std::string named_welcome(const std::string& release) {
    return "Welcome to the Kestrion 11 Installer. This installer will guide you through the process of installing " +
           release + ".";
}

// The install page's text when it asks for a disc by number.
std::string disc_prompt(int number) {
    return "Please insert DVD number " + std::to_string(number) +
           ", then wait a few moments for the DVD to be recognized by your computer.";
}

// A served product (also written as two discs), a home of the test's own for the
// known installations and the preference files, and one optical drive: a link the
// test points at a disc folder, or nothing.
class FullWizard : public apptest::net_product_fixture {
protected:
    // Saves each environment variable, recording absent ones as nullopt, so TearDown can restore
    // or unset it. HOME and the XDG folders are then moved into the test folder, and the drive
    // link becomes the only optical root.
    void SetUp() override {
        net_product_fixture::SetUp();
        for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "KESTRION_OPTICAL_ROOTS"}) {
            const char* old = std::getenv(v);
            saved_env.push_back({v, old ? std::optional<std::string>(old) : std::nullopt});
        }
        std::filesystem::create_directories(t / "home");
        std::filesystem::create_directories(t / "data");
        ::setenv("HOME", (t / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (t / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (t / "config").c_str(), 1);
        ::setenv("KESTRION_OPTICAL_ROOTS", drive.c_str(), 1);
        // Without this option, known installations are read, which the welcome-page test depends
        // on.
        cmd_line_store().options.erase("--no_known_installs");
        // The known list and the current disc are global, so both are saved, and the disc is set
        // to -2 for the test.
        saved_known = known_install_list();
        saved_disc = current_disc();
        current_disc() = -2;
        // Clears any media arrival left over from an earlier test.
        MACIBM_media_arrived_flag = 0;
        // Scales down the pipeline timing; TearDown puts the default timing back.
        ins_get_pipeline_timing().time_scale = 0.001f;
        serve_product(31, 40, 200000);
    }
    void TearDown() override {
        // Any install still running is aborted before the global state it uses is restored.
        abort_install();
        ins_get_pipeline_timing() = ins_pipeline_timing{};
        MACIBM_media_arrived_flag = 0;
        current_disc() = saved_disc;
        known_install_list() = saved_known;
        // Variables that existed are set back; those that were absent are removed again.
        for (auto& [name, value] : saved_env) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        net_product_fixture::TearDown();
    }

    // Puts a folder of the test (null: nothing) into the drive.
    void insert(const char* disc) {
        // Removing the link leaves the folder it pointed at untouched, and it is harmless when no
        // link exists yet.
        std::filesystem::remove(drive);
        if (disc) std::filesystem::create_directory_symlink(t / disc, drive);
    }
    // Frames until the wizard stays on a page for which done holds, or a minute passes.
    static bool run_until(ins_wizard_driver& d, const std::function<bool()>& done) {
        // A page counts only after a frame that did not move, so done() is judged on a settled
        // page. It gives up after a minute, sleeping 1 ms between frames.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const bool stayed = d.frame() == wizard_move::none;
            if (stayed && done()) return true;
            if (std::chrono::steady_clock::now() > limit) return false;
            usleep(1000);
        }
    }
    static bool run_to(ins_wizard_driver& d, wizard_func* step) {
        return run_until(d, [&] { return d.current() == step; });
    }
    // Every file of the product (all scenery selected) as the model holds it.
    void expect_product_installed(const std::string& dest) {
        // Only files the default scope wants are checked. More than ten must match, so a nearly
        // empty product cannot pass.
        int checked = 0;
        for (const kt::gen_file& f : p.first.files) {
            const kt::gen_version& c = f.cur();
            if (!kt::gen_scope{}.wanted(c)) continue;
            SCOPED_TRACE(f.path);
            ASSERT_TRUE(kt::file_exists(dest + f.path));
            EXPECT_EQ(md5_of_file(dest + f.path), c.md5);
            ++checked;
        }
        EXPECT_GT(checked, 10);
    }
    // From the location page: the destination set as the automation command sets it,
    // Next, the agreement ticked (Next only then), Next, then every scenery cell the
    // directory offers selected on the map page.
    void pick_location_and_all_scenery(ins_wizard_driver& d, full_install_wizard& w, const std::string& dest) {
        // Indexes are for the start-up wizard, where Welcome is step 0.
        wizard_func* pick = w.steps[2];
        auto* eula = dynamic_cast<see_eula*>(w.steps[3]);
        wizard_func* map = w.steps[4];
        ASSERT_EQ(d.current(), pick) << d.page().text << " " << w.error_text;
        // An empty string means the destination was accepted.
        ASSERT_EQ(ins_set_installer_destination(dest), "");
        // A frame lets the page take in the new destination before Next is checked.
        d.frame();
        ASSERT_TRUE(d.page().next_enabled()) << d.page().text;
        ASSERT_EQ(d.next(), wizard_move::moved);
        ASSERT_EQ(d.current(), eula);
        d.frame();
        EXPECT_FALSE(d.page().next_enabled()) << "not before the agreement is ticked";
        eula->m_agreed = true;
        d.frame();
        ASSERT_TRUE(d.page().next_enabled());
        ASSERT_EQ(d.next(), wizard_move::moved);
        ASSERT_EQ(d.current(), map);
        // The install folder is the destination plus the product's own subfolder.
        EXPECT_EQ(install_folder(), dest + "Kestrion 11/");
        // Selecting every tile needs the totals recomputed, or files_to_download would stay at its
        // old value.
        for (int& c : ins_state().selected_tiles) c = 1;
        update_install_totals();
        EXPECT_GT(ins_state().files_to_download, 0);
        d.frame();
        ASSERT_TRUE(d.page().next_enabled());
    }

    // A path in the test folder where insert() places a symlink; KESTRION_OPTICAL_ROOTS points
    // here.
    std::string drive = t / "drive";
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env;
    known_installs saved_known;
    int saved_disc = 0;
};

// Built from a menu, the wizard has no Welcome step, so o shifts every index by one in the
// start-up case.
TEST_F(FullWizard, TheStepsAndWhatTheSharedStepsAreTold) {
    full_install_wizard menu(nullptr, false);
    for (bool from_menu : {false, true}) {
        SCOPED_TRACE(from_menu ? "from a menu" : "start-up");
        full_install_wizard w(from_menu ? menu.steps.front() : nullptr, from_menu);
        std::vector<std::string> titles, labels;
        for (wizard_func* s : w.steps) {
            titles.push_back(s->title);
            labels.push_back(s->label);
        }
        std::vector<std::string> want_titles{"Check Servers", "Pick Destination", "License", "Select Scenery",
                                             "Install", "Finish"};
        std::vector<std::string> want_labels{"Get Installation Info from Internet", "Pick Installation", "EULA",
                                             "DVD Scenery Selection", "Run Install", "DVD Installation Complete"};
        if (!from_menu) {
            want_titles.insert(want_titles.begin(), "Welcome");
            want_labels.insert(want_labels.begin(), "Main Menu - DVD");
        }
        EXPECT_EQ(titles, want_titles);
        EXPECT_EQ(labels, want_labels);
        const size_t o = from_menu ? 0 : 1;
        if (!from_menu) {
            EXPECT_NE(dynamic_cast<dvd_start*>(w.steps[0]), nullptr);
        }
        // Back from the first step goes to the owner passed in, or to nothing when the owner is
        // null.
        EXPECT_EQ(w.previous_step(w.steps[0]), from_menu ? menu.steps.front() : nullptr)
            << "Back from the first step leads to the menu, or nowhere at start-up";

        auto* net = dynamic_cast<any_get_install_info_net*>(w.steps[o]);
        ASSERT_NE(net, nullptr);
        EXPECT_TRUE(net->full_product);
        EXPECT_FALSE(net->demo);
        EXPECT_FALSE(net->betas_allowed);
        EXPECT_EQ(net->texts, (std::vector<std::string>{
                                  "Product Information",
                                  "Contacting the Kestrion web site to get information about the product.",
                                  "Downloading patch info from %1:server name%.",
                                  "Downloading product information... %1:progress%% done checking."}));

        auto* pick = dynamic_cast<any_pick_install*>(w.steps[o + 1]);
        ASSERT_NE(pick, nullptr);
        EXPECT_FALSE(pick->require_space);
        EXPECT_FALSE(pick->base_files_only);
        EXPECT_EQ(pick->texts,
                  (std::array<std::string, 5>{
                      "Kestrion 11", "Please pick a name for your Kestrion 11 installation.",
                      "Pick a folder to install Kestrion 11 into.",
                      "You have enough free disk space to install Kestrion 11 at this location.",
                      "You do not have enough free disk space to install Kestrion 11 at this location.  You can "
                      "install to a different location, or save disk space by installing only some of the global "
                      "scenery."}));
        EXPECT_EQ(pick->install_name, "Kestrion 11");

        EXPECT_NE(dynamic_cast<see_eula*>(w.steps[o + 2]), nullptr);
        EXPECT_NE(dynamic_cast<dvd_scenery_install*>(w.steps[o + 3]), nullptr);

        auto* run = dynamic_cast<any_run_install*>(w.steps[o + 4]);
        ASSERT_NE(run, nullptr);
        EXPECT_TRUE(run->new_install);
        // A new install, with mode 0.
        EXPECT_EQ(run->mode, 0);
        EXPECT_EQ(run->texts,
                  (std::vector<std::string>{
                      "Are you sure you want to cancel the installation?  This will delete the partially installed "
                      "copy of Kestrion 11.",
                      "Cancel", "the installation and delete partial installation.", "Continue",
                      "the installation process.", "Installing Kestrion", "Installing Scenery: Please Change DVDs",
                      "An error occurred during installation:",
                      "You can continue with the installation and attempt to repair the damaged files later, or you "
                      "can cancel the installation.",
                      "Cancel", "the install.", "Continue", "the install."}));
        EXPECT_NE(dynamic_cast<dvd_done_install*>(w.last_step()), nullptr);
    }
}

// Texts are translated when the wizard is built. Switching back to language 0 right after building
// leaves them in German: step 5 is the run step because Welcome comes first.
TEST_F(FullWizard, TheTextsAreTranslatedWhenTheWizardIsBuilt) {
    TRN_load_language(2);  // German
    full_install_wizard w(nullptr, false);
    TRN_load_language(0);
    auto* run = dynamic_cast<any_run_install*>(w.steps[5]);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->texts[5], "Kestrion wird installiert");
    auto* pick = dynamic_cast<any_pick_install*>(w.steps[2]);
    EXPECT_EQ(pick->texts[0], "Kestrion 11") << "the default name is not translated";
    EXPECT_NE(pick->texts[1], "Please pick a name for your Kestrion 11 installation.");
}

// The welcome page probes the drive while no directory is loaded, names the disc's
// release, and starts again from nothing when a medium arrives; each disc is logged
// once however many frames show the page.
TEST_F(FullWizard, TheWelcomePageFollowsTheDiscInTheDrive) {
    // A disc folder with no product marker, used to check that it is treated as no disc.
    std::filesystem::create_directories(t / "blank");  // a disc without the product marker
    // The exact log line expected for a product disc in the drive.
    const std::string found = "Found Kestrion DVD at path " + drive + "/: " + p.final_folder;
    full_install_wizard w(nullptr, false);
    wizard_func* welcome = w.steps[0];
    const struct {
        const char* name;
        const char* disc;
        bool arrival;
        std::string text;
        int source;
        size_t found_lines;  // in the log so far
    } rows[] = {
        {"no disc", nullptr, false, plain_welcome, 0, 0},
        {"the first disc arrives", "srv/disc1", true, named_welcome(p.final_folder), 2, 1},
        {"it stays in", "srv/disc1", false, named_welcome(p.final_folder), 2, 1},
        {"swapped for a disc without the marker", "blank", true, plain_welcome, 0, 1},
        {"the second disc", "srv/disc2", true, named_welcome(p.final_folder), 2, 2},
        {"taken out", nullptr, true, plain_welcome, 0, 2},
    };
    // Rows run in order against one drive. found_lines is a running total: a disc that stays in is
    // not logged again, and the marker-less folder logs neither line.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        insert(r.disc);
        if (r.arrival) MACIBM_media_arrived_flag = 1;
        // Three frames per row. The first frame consumes an arrival, and the flag must already
        // read 0 after it.
        for (int frame = 0; frame < 3; ++frame) {
            wizard_page page;
            EXPECT_EQ(welcome->go(page).step(), welcome);
            EXPECT_EQ(MACIBM_media_arrived_flag, 0);
            EXPECT_EQ(page.title, "Kestrion 11 Installer/Updater");
            EXPECT_EQ(page.text, r.text);
            EXPECT_TRUE(page.shows_settings());
            EXPECT_TRUE(page.back.is_null()) << "nothing before the wizard of start-up";
            EXPECT_EQ(page.next.step(), w.steps[1]);
        }
        // Source 2 means the directory came from the disc; 0 means nothing is loaded.
        EXPECT_EQ(ins_get_directory().source, r.source);
        EXPECT_EQ(count_of(log_text(), found), r.found_lines) << log_text();
        EXPECT_EQ(count_of(log_text(), "Found a non-Kestrion DVD"), 0u);
    }
}

// Entering the welcome page reads the known installations again and forgets the
// folder; a known copy without a release name keeps the plain sentence.
TEST_F(FullWizard, EnteringTheWelcomePageReadsTheKnownCopiesAndClearsTheFolder) {
    // The known-installation file in the test's data folder lists one existing copy.
    const std::string copy = t / "copy/";
    std::filesystem::create_directories(copy);
    kt::write_file(t / "data/kestrion_install_11.txt", copy + "\n");
    known_install_list().clear();
    install_folder() = "/somewhere/";
    full_install_wizard w(nullptr, false);
    // Resolving the welcome step returns the step itself, reloads the known list from the file and
    // empties the install folder.
    EXPECT_EQ(w.steps[0]->resolve(), w.steps[0]);
    EXPECT_EQ(known_install_list(), known_installs{copy});
    EXPECT_EQ(install_folder(), "");
    wizard_page page;
    w.steps[0]->go(page);
    EXPECT_EQ(page.text, plain_welcome);
    // With a directory loaded from the network, the copy's presence names the release.
    ins_get_directory().source = 1;
    ins_get_directory().release_folder = "kestrion11_full";
    page.reset();
    w.steps[0]->go(page);
    EXPECT_EQ(page.text, named_welcome("kestrion11_full"));
}

TEST_F(FullWizard, TheSceneryPageChecksTheNewFolderAndOffersNextOnlyWhileTheSceneryFits) {
    insert("srv/disc1");
    // Loads the product directory from disc 1, so the scenery page sees a disc source.
    find_product_dvd();
    ASSERT_EQ(ins_get_directory().source, 2);
    full_install_wizard w(nullptr, false);
    wizard_func* map = w.steps[4];
    install_folder() = t / "new/Kestrion 11/";
    set_install_scope(1, 1, 1);
    // Stale signatures and no selected tiles, so any change to either must come from resolve.
    for (auto& e : ins_get_directory().files) e.current().sig_have = "stale";
    for (int& c : ins_state().selected_tiles) c = 0;
    // Resolving the map page checks the new folder: every in-scope file of a folder that does not
    // exist gets "NONE".
    EXPECT_EQ(map->resolve(), map);
    int in_scope = 0;
    for (auto& e : ins_get_directory().files) {
        if (!ins_in_scope(e.current())) continue;
        ++in_scope;
        EXPECT_EQ(e.current().sig_have, "NONE") << "every file of an empty folder is missing";
    }
    EXPECT_GT(in_scope, 0);
    EXPECT_GT(ins_state().files_to_download, 0) << "the totals follow the check";
    EXPECT_FALSE(std::filesystem::exists(install_folder())) << "the check creates nothing";

    // Next depends only on whether the selection fits: 1 KB free disables it only if the need
    // exceeds that, so the row expects it enabled because no tiles are selected; 1e15 KB must
    // always fit.
    const struct {
        double disk_kb;
        bool next;
    } rows[] = {{1, true}, {1e15, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.disk_kb);
        install_folder() = t.path();
        ins_state().disk_kb = r.disk_kb;
        wizard_page page;
        EXPECT_EQ(map->go(page).step(), map);
        EXPECT_EQ(page.title, "Select Scenery");
        EXPECT_EQ(page.text,
                  "Click on the world map to select the scenery you would like to install. You can use this installer "
                  "to add or remove scenery later. If you fly into an area with no scenery installed, you will see "
                  "only ocean.");
        EXPECT_EQ(page.back.step(), w.steps[3]) << "the agreement";
        EXPECT_EQ(page.next_enabled(), r.next);
        if (r.next) {
            EXPECT_EQ(page.next.step(), w.steps[5]);
        }
    }
    // A directory from a disc never asks about a long installation.
    ins_state().download_kb = 1e12;
    // With a disc directory, leaving is allowed (1) for every cause, even with a huge download
    // set.
    for (int cause : {wizard_cause_next, wizard_cause_back, wizard_cause_cancel}) EXPECT_EQ(map->confirm_leave(cause), 1);
    // The caller owns the screen that create_screen returns.
    std::unique_ptr<gui_widget_controller> screen(map->create_screen());
    EXPECT_NE(dynamic_cast<ins_ui_scenery_picker*>(screen.get()), nullptr);
}

TEST_F(FullWizard, TheFinishedPageOffersTheUpdateOnlyAfterADiscInstall) {
    full_install_wizard w(nullptr, false);
    auto* done = dynamic_cast<dvd_done_install*>(w.last_step());
    ASSERT_NE(done, nullptr);
    const std::string a = t / "A/", b = t / "B/";
    // No update wizard exists before the page has been entered.
    EXPECT_EQ(done->follow_on(), nullptr);
    const struct {
        int source;
        std::string folder;
        std::vector<std::string> labels;
    } rows[] = {
        {1, a, {"Run Kestrion Now"}},
        {2, b, {"Check for Updates", "Run Kestrion Now"}},
        {2, b, {"Check for Updates", "Run Kestrion Now"}},
    };
    // Each entry builds a fresh update wizard for the folder of the moment and says so.
    int entries = 0;
    // Every entry builds an update wizard and logs its start, but only a disc source (2) offers
    // "Check for Updates". The second entry with folder B logs again, so B's count is entries - 1:
    // 1, then 2.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.folder + " source " + std::to_string(r.source));
        ins_get_directory().source = r.source;
        install_folder() = r.folder;
        EXPECT_EQ(done->resolve(), done);
        ++entries;
        ASSERT_NE(done->follow_on(), nullptr);
        EXPECT_EQ(done->follow_on()->folder(), r.folder);
        EXPECT_EQ(done->follow_on()->owner, w.steps.front());
        auto* net = dynamic_cast<any_get_install_info_net*>(done->follow_on()->steps[1]);
        ASSERT_NE(net, nullptr) << "no picker step: the folder is given";
        EXPECT_TRUE(net->betas_allowed) << "a plain update, not the online scenery one";
        wizard_page page;
        EXPECT_EQ(done->go(page).step(), done);
        EXPECT_EQ(page.title, "Finished Installing Kestrion");
        EXPECT_EQ(page.text, "Installation was successful.");
        EXPECT_EQ(page.choice_labels, r.labels);
        if (r.source == 2) {
            EXPECT_EQ(page.choice_target(0).step(), done->follow_on()->steps.front());
        }
        // The last choice always runs the simulator.
        EXPECT_TRUE(page.choice_target(static_cast<int>(r.labels.size()) - 1).is_run_sim());
        EXPECT_TRUE(page.next_quits());
        EXPECT_EQ(page.back.step(), w.steps.front());
        EXPECT_EQ(done->create_screen(), nullptr);
        EXPECT_EQ(count_of(log_text(), "DST: Beginning update of " + r.folder + "\n"),
                  static_cast<size_t>(r.folder == a ? 1 : entries - 1));
    }
}

// The advice depends on the code's domain, not its number: curl 28 gets the internet advice, while
// errno 28 gets "try again later".
TEST_F(FullWizard, AFailureShowsItsTextsAndLeavingClearsIt) {
    full_install_wizard w(nullptr, true);
    auto* done = dynamic_cast<dvd_done_install*>(w.last_step());
    ASSERT_NE(done, nullptr);
    const std::string internet =
        "Please check your internet connection and try again, or contact Orvellan tech support for help.";
    const std::string later = "Please try the installer again later or contact Orvellan tech support for help.";
    const struct {
        result_code code;
        const std::string& advice;
    } rows[] = {
        {make_error_code(rc_domain_curl, 7), internet},
        {make_error_code(rc_domain_curl, 28), internet},
        {make_error_code(rc_domain_http, 404), later},
        {make_error_code(rc_domain_errno, 28), later},
    };
    // A disc source, the one case that would otherwise build an update wizard.
    ins_get_directory().source = 2;
    for (const auto& r : rows) {
        SCOPED_TRACE(result_code_text(r.code));
        w.error_code = r.code;
        w.error_text = result_code_text(r.code);
        EXPECT_EQ(done->resolve(), done);
        EXPECT_EQ(done->follow_on(), nullptr) << "no update wizard after a failure";
        wizard_page page;
        EXPECT_EQ(done->go(page).step(), done);
        EXPECT_EQ(page.title, "Finished Installing Kestrion");
        EXPECT_EQ(page.text, "There was a problem installing Kestrion 11. " + r.advice +
                                 "\n\n(The technical problem was: " + result_code_text(r.code) + ".)");
        EXPECT_TRUE(page.choice_labels.empty());
        EXPECT_TRUE(page.next_quits());
        std::unique_ptr<gui_widget_controller> screen(done->create_screen());
        EXPECT_NE(dynamic_cast<ins_ui_get_support*>(screen.get()), nullptr);
    }
    EXPECT_EQ(count_of(log_text(), "Beginning update of"), 0u);
    // Leaving the page clears the wizard's error, so a later entry shows success again.
    done->on_leave();
    EXPECT_EQ(w.error_code, 0u);
    EXPECT_EQ(w.error_text, "");
}

// ---- the whole road ----

TEST_F(FullWizard, ANetworkInstallIntoAnEmptyFolder) {
    // An empty drive, so the directory has to come from the served product.
    insert(nullptr);
    full_install_wizard w(nullptr, false);
    ins_wizard_driver d(wizard_resolve_at_startup(w.steps.front()));
    d.frame();
    ASSERT_EQ(d.current(), w.steps[0]);
    EXPECT_EQ(d.page().text, plain_welcome);
    EXPECT_EQ(ins_get_directory().source, 0);
    ASSERT_EQ(d.next(), wizard_move::moved);
    // After Next, frames run until the directory has loaded and the wizard stands on the pick
    // step.
    ASSERT_TRUE(run_to(d, w.steps[2])) << d.page().text << " " << w.error_text;
    EXPECT_EQ(ins_get_directory().source, 1);
    // The full product's directory must have been fetched at least once.
    EXPECT_GE(srv->hits(p.opt.server_path + p.full_folder + "/directory.txt.zip"), 1) << "the full product's line";

    const std::string dest = t / "dest/";
    std::filesystem::create_directories(dest);
    ASSERT_NO_FATAL_FAILURE(pick_location_and_all_scenery(d, w, dest));
    const std::string inst = dest + "Kestrion 11/";
    // The run writes to stdout; the capture keeps that output out of the test log, and it is
    // thrown away.
    testing::internal::CaptureStdout();
    ASSERT_EQ(d.next(), wizard_move::moved);
    const bool finished = run_to(d, w.last_step());
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(finished) << d.page().text;
    EXPECT_EQ(w.error_code, 0u) << w.error_text;
    EXPECT_EQ(d.page().text, "Installation was successful.");
    EXPECT_EQ(d.page().choice_labels, std::vector<std::string>{"Run Kestrion Now"});
    EXPECT_TRUE(d.page().choice_target(0).is_run_sim());
    expect_product_installed(inst);
    const std::string known = kt::read_file(t / "data/kestrion_install_11.txt");
    // The new copy is registered exactly once in the known-installation file.
    EXPECT_EQ(count_of(known, inst + "\n"), 1u) << known;
    EXPECT_EQ(count_of(log_text(), "DST: Beginning update of " + inst + "\n"), 1u);
    // A clean run raises no alerts.
    EXPECT_EQ(alerts(), std::vector<std::string>{});
}

// A product disc swapped for a foreign one while the welcome page shows: the
// directory read from the disc is dropped, and the full product comes from the
// network instead.
TEST_F(FullWizard, ADiscSwappedForAForeignOneOnTheWelcomePageLeadsToTheNetwork) {
    // A disc that has a version file but is not this product.
    kt::write_file(t / "foreign/dvd_version.txt", "I\n1000 Version\nDVD\nVERSION other\n");
    insert("srv/disc1");
    full_install_wizard w(nullptr, false);
    ins_wizard_driver d(wizard_resolve_at_startup(w.steps.front()));
    d.frame();
    ASSERT_EQ(d.page().text, named_welcome(p.final_folder));
    ASSERT_EQ(ins_get_directory().source, 2);
    insert("foreign");
    MACIBM_media_arrived_flag = 1;
    d.frame();
    EXPECT_EQ(d.page().text, plain_welcome);
    EXPECT_EQ(ins_get_directory().source, 0);
    EXPECT_TRUE(ins_get_directory().files.empty());
    // The foreign disc is logged once, and the directory read from disc 1 is emptied.
    EXPECT_EQ(count_of(log_text(), "Found a non-Kestrion DVD at path " + drive + "/\n"), 1u) << log_text();
    const std::string directory = p.opt.server_path + p.full_folder + "/directory.txt.zip";
    // Nothing has been fetched from the network yet.
    EXPECT_EQ(srv->hits(directory), 0);
    ASSERT_EQ(d.next(), wizard_move::moved);
    // With an empty directory table, Next stops on the directory step instead of passing over it.
    EXPECT_EQ(d.current(), w.steps[1]) << "the directory step does not pass over an empty table";
    ASSERT_TRUE(run_to(d, w.steps[2])) << d.page().text << " " << w.error_text;
    EXPECT_EQ(ins_get_directory().source, 1);
    EXPECT_EQ(srv->hits(directory), 1);
    EXPECT_FALSE(ins_get_directory().files.empty());
}

TEST_F(FullWizard, ADiscInstallAsksForTheSecondDiscAndOffersTheUpdate) {
    insert("srv/disc1");
    full_install_wizard w(nullptr, false);
    ins_wizard_driver d(wizard_resolve_at_startup(w.steps.front()));
    d.frame();
    ASSERT_EQ(d.current(), w.steps[0]);
    EXPECT_EQ(d.page().text, named_welcome(p.final_folder));
    EXPECT_EQ(ins_get_directory().source, 2);
    // With a disc directory, the directory step must not touch the server; the hit count proves
    // it.
    const int hits_before = srv->hits(p.opt.server_path + p.full_folder + "/directory.txt.zip");
    ASSERT_EQ(d.next(), wizard_move::moved);
    EXPECT_EQ(d.current(), w.steps[2]) << "the directory step passes by itself";
    EXPECT_EQ(srv->hits(p.opt.server_path + p.full_folder + "/directory.txt.zip"), hits_before);

    const std::string dest = t / "dest/";
    std::filesystem::create_directories(dest);
    ASSERT_NO_FATAL_FAILURE(pick_location_and_all_scenery(d, w, dest));
    const std::string inst = dest + "Kestrion 11/";
    testing::internal::CaptureStdout();
    ASSERT_EQ(d.next(), wizard_move::moved);
    // The capture has to be ended on the failing path as well, since the ASSERT below returns
    // before the later read.
    const bool asked = run_until(d, [&] { return d.page().text == disc_prompt(2); });
    if (!asked) testing::internal::GetCapturedStdout();
    ASSERT_TRUE(asked) << d.page().text << " " << w.error_text;
    EXPECT_EQ(d.current(), w.steps[5]);
    EXPECT_EQ(d.page().title, "Installing Scenery: Please Change DVDs");
    // Inserting disc 2 and raising the arrival flag lets the run continue.
    insert("srv/disc2");
    MACIBM_media_arrived_flag = 1;
    const bool finished = run_to(d, w.last_step());
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(finished) << d.page().text;
    EXPECT_EQ(w.error_code, 0u) << w.error_text;
    // Statistics lines start with "Files: "; a disc run must print none of them.
    EXPECT_EQ(out.find("Files: "), std::string::npos) << "a disc run prints no statistics";
    EXPECT_EQ(d.page().text, "Installation was successful.");
    EXPECT_EQ(d.page().choice_labels, (std::vector<std::string>{"Check for Updates", "Run Kestrion Now"}));
    expect_product_installed(inst);
    EXPECT_EQ(count_of(kt::read_file(t / "data/kestrion_install_11.txt"), inst + "\n"), 1u);

    // "Check for Updates" opens the update of the new copy.
    auto* done = dynamic_cast<dvd_done_install*>(w.last_step());
    ASSERT_NE(done->follow_on(), nullptr);
    // Choice 0 is "Check for Updates", which moves to the update wizard's first step for the new
    // copy.
    EXPECT_EQ(d.choose(0), wizard_move::moved);
    EXPECT_EQ(d.current(), done->follow_on()->steps.front());
    d.frame();
    EXPECT_EQ(d.page().title, "Kestrion 11 Web Updater");
    EXPECT_EQ(install_folder(), inst);
    EXPECT_EQ(alerts(), std::vector<std::string>{});
}

// The long-installation question of the scenery page, in the program's window: a
// very large download from the servers asks before the run, and "Change Scenery"
// keeps the map page.
class FullWizardWarning : public apptest::app_window_fixture {
protected:
    // Needs a real window. The installer state and the directory source are saved only once SetUp
    // gets past the skip.
    void SetUp() override {
        app_window_fixture::SetUp();
        if (!have_display()) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
        ASSERT_NO_FATAL_FAILURE(open_window());
        answer_modals_by_script();
        gui_set_root_controller(&root_screen, 1);
        saved_state = ins_state();
        saved_source = ins_get_directory().source;
    }
    void TearDown() override {
        // A skipped test never saved the state, so only a test that ran restores it.
        if (!IsSkipped()) {
            ins_state() = saved_state;
            ins_get_directory().source = saved_source;
        }
        app_window_fixture::TearDown();
    }
    // Queues one script step for the next modal dialog: it finds the named button and presses and
    // releases the mouse at its centre.
    void answer(const std::string& button) {
        apptest::modal_script().push_back([this, button] {
            gui_basic_button* b = apptest::find_button(dialog_tree(), button);
            ASSERT_NE(b, nullptr) << button;
            float x, y;
            centre(b, x, y);
            const gui_pointer_event at{x, y, 0, 1, 0};
            gui_mouse_button(at, 1);
            gui_mouse_released(at);
        });
    }

    installer_state saved_state;
    int saved_source = 0;
};

TEST_F(FullWizardWarning, AVeryLargeDownloadAsksBeforeTheRun) {
    // Built from a menu, so there is no Welcome step and the map page is step 3.
    full_install_wizard w(nullptr, true);
    wizard_func* map = w.steps[3];
    ASSERT_NE(dynamic_cast<dvd_scenery_install*>(map), nullptr);
    // A server source with a very large download and 1 KB of space needed, so only the size
    // question can block leaving.
    ins_get_directory().source = 1;
    ins_state().download_kb = 31457280 * 2.0;
    ins_state().disk_kb = 1;
    const struct {
        const char* button;
        int allowed;
    } rows[] = {{"Change Scenery", 0}, {"Continue Install", 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.button);
        // The step counter is reset per row, so each row proves that exactly one question was
        // answered.
        apptest::modal_steps_run() = 0;
        answer(r.button);
        // "Change Scenery" refuses to leave (0) and keeps the map page; "Continue Install" allows
        // it (1).
        EXPECT_EQ(map->confirm_leave(wizard_cause_next), r.allowed);
        EXPECT_TRUE(apptest::modal_script().empty()) << "the question was put";
        EXPECT_EQ(apptest::modal_steps_run(), 1);
    }
    apptest::modal_steps_run() = 0;
    // Going back is allowed without putting the question.
    EXPECT_EQ(map->confirm_leave(wizard_cause_back), 1);
    EXPECT_EQ(apptest::modal_steps_run(), 0) << "going back asks nothing";
}

}  // namespace
