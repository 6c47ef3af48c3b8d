// The main menus and the run-simulator wizard, driven frame by frame: what each
// menu offers and where each choice leads, Back from every follow-on wizard, the
// existing-copy menu reading a disc put in while it shows, and "Run Kestrion Now"
// with one copy, several copies and a copy whose simulator cannot start.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/Installer-f/ins_demo_wizard.h"
#include "app/Installer-f/ins_eula.h"
#include "app/Installer-f/ins_full_install_wizard.h"
#include "app/Installer-f/ins_main.h"
#include "app/Installer-f/ins_main_menus.h"
#include "app/Installer-f/ins_net_update_wizard.h"
#include "app/Installer-f/ins_pick_dest.h"
#include "app/Installer-f/ins_scenery_wizard.h"
#include "app/Installer-f/ins_ui_main.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/files/FILE_utils.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/ui/MACIBM_init.h"
#include "core/utils/TRN_translate.h"
#include "net_product_fixture.h"
#include "http_test_server.h"
#include "product_gen.h"
#include "test_util.h"

namespace {

// Counts matches of what in text, letting them overlap because each search restarts one character
// past the last hit: "aa" in "aaa" counts 2. The tests use it to check that a log line was written
// exactly N times.
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Counts calls to the exit hook set in SetUp, so a test can see whether a successful start would
// have ended the installer. It is a namespace-level variable because a lambda without captures can
// only reach state like this.
int launch_exits = 0;

class MainMenus : public apptest::net_product_fixture {
protected:
    void SetUp() override {
        net_product_fixture::SetUp();
        TRN_use_english();
        // Each variable's old value, or nullopt when it was unset, is kept so TearDown can set it
        // back or unset it again.
        for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "KESTRION_OPTICAL_ROOTS"}) {
            const char* old = std::getenv(v);
            saved_env.push_back({v, old ? std::optional<std::string>(old) : std::nullopt});
        }
        ::setenv("HOME", (t / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (t / "home/.local/share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (t / "home/.config").c_str(), 1);
        // The drive path stays missing until a test links a product disc folder there, which
        // stands for putting a disc in.
        drive = t / "drive";
        ::setenv("KESTRION_OPTICAL_ROOTS", drive.c_str(), 1);
        // Only the data home is created up front; the other folders come into being only if
        // something writes there.
        std::filesystem::create_directories(t / "home/.local/share");
        // Nothing answers here: a follow-on step that fetches fails without waiting on a name lookup.
        cmd_line_store().options["--lookup_host"] = kt::http_test_server::closed_host();
        // Copies registered by earlier tests are set aside, so each test sees only the copies it
        // adds itself.
        saved_known = known_install_list();
        known_install_list().clear();
        install_folder().clear();
        saved_name = sim_executable_name();
        sim_executable_name() = kt::gen_simulator_path;
        saved_ui_hooks = ins_get_ui_main_hooks();
        // The hook reads the name again on every call, so it follows any later change to
        // sim_executable_name.
        ins_get_ui_main_hooks().sim_executable_name = [] { return sim_executable_name(); };
        ins_get_ui_main_hooks().launch = nullptr;
        saved_launch = FILE_get_launch_hooks();
        // With this hook in place a successful launch bumps launch_exits instead of ending the
        // test process.
        FILE_get_launch_hooks().shutdown = nullptr;
        FILE_get_launch_hooks().exit_process = [](int) { ++launch_exits; };
        launch_exits = 0;
        // A raised flag left from an earlier test would make the first frames act as if a disc had
        // just arrived.
        MACIBM_media_arrived_flag = 0;
    }
    // Restores everything in the reverse order of SetUp, and the base fixture last.
    void TearDown() override {
        MACIBM_media_arrived_flag = 0;
        FILE_get_launch_hooks() = saved_launch;
        ins_get_ui_main_hooks() = saved_ui_hooks;
        sim_executable_name() = saved_name;
        known_install_list() = saved_known;
        // Walking backwards restores each variable even if it was saved twice. Variables that were
        // unset before are unset again rather than set to an empty string.
        for (auto it = saved_env.rbegin(); it != saved_env.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
        net_product_fixture::TearDown();
    }

    // A registered copy: the folders every installation has, and the simulator
    // stand-in unless told otherwise.
    std::string add_copy(const std::string& name, bool with_simulator = true) {
        // The folder ends in a slash, so plain concatenation gives ".../first/Resources" and the
        // like, matching the form used by install_folder().
        const std::string folder = t / (name + "/");
        for (const char* d : {"Resources", "Aircraft", "Custom Scenery", "Output"})
            std::filesystem::create_directories(folder + d);
        // Passing false leaves no executable behind. The start then fails with ENOENT, which the
        // broken-copy test expects in the page text.
        if (with_simulator) {
            kt::write_file(folder + kt::gen_simulator_path, kt::gen_simulator_script);
            ::chmod((folder + kt::gen_simulator_path).c_str(), 0755);
        }
        // Registration alone does not update known_install_list(); the menu reads the known
        // installations only when it is entered.
        UTL_register_install(folder);
        return folder;
    }

    // What the main window does for target 3: start the simulator of install_folder.
    static int carry_out(wizard_move m) { return m == wizard_move::run_sim ? ins_launch_simulator() : 1; }

    // The stand-in's record (it runs on its own after the start).
    static std::string launched(const std::string& folder) { return kt::gen_launched_record(folder); }

    // The link point the fixture names in KESTRION_OPTICAL_ROOTS.
    std::string drive;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env;
    known_installs saved_known;
    std::string saved_name;
    ins_ui_main_hooks saved_ui_hooks;
    FILE_launch_hooks saved_launch;
};

// Labels of every step in w, in order, for comparing with a literal list.
std::vector<std::string> step_labels(const wizard_collection& w) {
    std::vector<std::string> out;
    for (const wizard_func* s : w.steps) out.push_back(s->label);
    return out;
}

// The menu is one step that owns both follow-on wizards. Here it is driven through two rounds to
// show that each choice leads to the same wizard object each time.
TEST_F(MainMenus, BrandNewMenuOffersTheDemoAndThePurchaseAndBackReturnsToIt) {
    main_menu_brand_new_wizard menu;
    ASSERT_EQ(menu.steps.size(), 1u);
    wizard_func* step = menu.steps.front();
    EXPECT_EQ(menu.owner, nullptr);
    EXPECT_EQ(step->title, "Welcome");
    EXPECT_EQ(step->label, "Main Menu - No Existing Installation");
    ASSERT_TRUE(menu.demo && menu.full);
    EXPECT_EQ(menu.demo->owner, step);
    EXPECT_EQ(menu.full->owner, step);
    // A full wizard built from a menu starts past the welcome page, so its first step is not a
    // dvd_start.
    EXPECT_EQ(dynamic_cast<dvd_start*>(menu.full->steps.front()), nullptr) << "built as from a menu: no welcome";

    // The driver starts at the step that resolving the menu's only step gives.
    ins_wizard_driver d(wizard_resolve_at_startup(step));
    EXPECT_EQ(d.frame(), wizard_move::none);
    const wizard_page& page = d.page();
    EXPECT_EQ(page.title, "Kestrion 11 Installer");
    EXPECT_EQ(page.text,
              "Welcome to Kestrion 11. This installer will guide you through the process of installing Kestrion.\n\n"
              "What would you like to install?");
    EXPECT_FALSE(page.back_enabled());
    EXPECT_FALSE(page.next_enabled());
    EXPECT_TRUE(page.shows_settings());
    EXPECT_EQ(page.choice_labels,
              (std::vector<std::string>{"Install a Free Demo of Kestrion", "Install an Kestrion Product Purchase"}));
    ASSERT_EQ(page.choice_targets.size(), 2u);
    EXPECT_EQ(page.choice_targets[0].step(), menu.demo->steps.front());
    EXPECT_EQ(page.choice_targets[1].step(), menu.full->steps.front());

    // Each choice enters its wizard's first step; Back from it comes home, and the
    // same wizard object is entered again the next time.
    for (int round = 0; round < 2; ++round) {
        // i picks the follow-on wizard: 0 is the demo and 1 is the purchase, matching the order of
        // the choice labels.
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            // Both unique_ptrs are cast to the common base so the two branches of the conditional
            // have the same type.
            const wizard_collection* follow = i == 0 ? static_cast<wizard_collection*>(menu.demo.get())
                                                     : static_cast<wizard_collection*>(menu.full.get());
            // Choosing a choice must move to the first step of the follow-on wizard. The frame
            // after it must not move on by itself.
            ASSERT_EQ(d.choose(i), wizard_move::moved);
            EXPECT_EQ(d.current(), follow->steps.front());
            d.frame();
            EXPECT_EQ(d.current(), follow->steps.front());
            EXPECT_EQ(d.page().back.step(), step);
            EXPECT_EQ(d.back(), wizard_move::moved);
            EXPECT_EQ(d.current(), step);
            EXPECT_EQ(d.frame(), wizard_move::none);
            // After Back the menu's target is still the same first step, so the second round
            // enters the wizard object that was already built.
            EXPECT_EQ(d.page().choice_targets[static_cast<size_t>(i)].step(), follow->steps.front());
        }
    }
}

// Two copies are registered so that "Run Kestrion Now" waits for a pick instead of starting at
// once.
TEST_F(MainMenus, ExistingCopyMenuOffersFiveChoicesInOrderAndBackFromEachReturnsToIt) {
    add_copy("first");
    add_copy("second");
    main_menu_existing_install_wizard menu;
    ASSERT_EQ(menu.steps.size(), 1u);
    wizard_func* step = menu.steps.front();
    EXPECT_EQ(step->title, "Welcome");
    EXPECT_EQ(step->label, "Main Menu - Existing Full Installation");
    for (const wizard_collection* w : std::vector<const wizard_collection*>{
             menu.update.get(), menu.update_scenery.get(), menu.run.get(), menu.scenery.get(), menu.full.get()}) {
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->owner, step);
    }
    // The update wizards start with no folder; one is chosen later on.
    EXPECT_EQ(menu.update->folder(), "");
    EXPECT_EQ(menu.update_scenery->folder(), "");
    EXPECT_EQ(step_labels(*menu.run), (std::vector<std::string>{"Run Kestrion"}));
    EXPECT_NE(dynamic_cast<pick_run_sim*>(menu.run->steps.front()), nullptr);
    ASSERT_GE(menu.scenery->steps.size(), 2u);
    // The scenery wizard was built without a folder, so its second step is a picker.
    EXPECT_NE(dynamic_cast<dvd_pick_scenery*>(menu.scenery->steps[1]), nullptr) << "no folder: a picker step";
    EXPECT_NE(dynamic_cast<net_start*>(menu.update->steps.front()), nullptr);
    EXPECT_NE(dynamic_cast<net_start*>(menu.update_scenery->steps.front()), nullptr);

    ins_wizard_driver d(wizard_resolve_at_startup(step));
    // Resolving the menu step is what loads the two copies registered above.
    EXPECT_EQ(known_install_list().size(), 2u) << "entering the menu reads the known installations";
    EXPECT_EQ(d.frame(), wizard_move::none);
    EXPECT_EQ(d.page().title, "Kestrion 11 Installer/Updater");
    EXPECT_EQ(d.page().text,
              "You already have Kestrion 11 installed on this computer. What would you like to do?");
    EXPECT_FALSE(d.page().back_enabled());
    EXPECT_FALSE(d.page().next_enabled());
    EXPECT_TRUE(d.page().shows_settings());
    EXPECT_EQ(d.page().choice_labels,
              (std::vector<std::string>{"Run Kestrion Now", "Add or Remove Scenery", "Update Kestrion",
                                        "Update Scenery Online", "Install a Second Copy of Kestrion"}));
    // This order must follow the order of the choice labels above, since choice i is checked
    // against follow[i].
    const std::vector<wizard_collection*> follow = {menu.run.get(), menu.scenery.get(), menu.update.get(),
                                                    menu.update_scenery.get(), menu.full.get()};
    ASSERT_EQ(d.page().choice_targets.size(), follow.size());
    for (size_t i = 0; i < follow.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.page().choice_targets[i].step(), follow[i]->steps.front());
        ASSERT_EQ(d.choose(static_cast<int>(i)), wizard_move::moved);
        EXPECT_EQ(d.current(), follow[i]->steps.front());
        // With two copies even the run wizard stays on its first step until a copy is picked.
        EXPECT_EQ(d.frame(), wizard_move::none) << "two copies: nothing starts or moves on by itself";
        EXPECT_EQ(d.current(), follow[i]->steps.front());
        EXPECT_EQ(d.page().back.step(), step);
        EXPECT_EQ(d.back(), wizard_move::moved);
        EXPECT_EQ(d.current(), step);
        EXPECT_EQ(d.frame(), wizard_move::none);
    }
    // No choice or Back may start the simulator.
    EXPECT_EQ(launch_exits, 0);

    // A copy added while a follow-on wizard shows is known when the menu is entered again.
    add_copy("third");
    // Choice 1 is the scenery wizard. Going Back enters the menu again, which reads the list again
    // and now finds three copies.
    ASSERT_EQ(d.choose(1), wizard_move::moved);
    d.frame();
    EXPECT_EQ(d.back(), wizard_move::moved);
    EXPECT_EQ(known_install_list().size(), 3u);
}

TEST_F(MainMenus, ExistingCopyMenuReadsADiscPutInWhileItShowsAndLogsItOnce) {
    kt::gen_options o;
    o.files = 20;
    o.size_bytes = 40000;
    // A product of 20 files and 40000 bytes, written out under product/ with a folder for each
    // disc.
    p = kt::gen_build(o);
    kt::gen_write_servers(p, t / "product/");
    add_copy("first");
    main_menu_existing_install_wizard menu;
    ins_wizard_driver d(wizard_resolve_at_startup(menu.steps.front()));
    // Three frames with nothing at the drive path load no directory.
    for (int i = 0; i < 3; ++i) d.frame();
    EXPECT_EQ(ins_get_directory().source, 0) << "no disc yet";

    // Linking disc1 at the drive path stands for putting the disc in while the menu shows.
    std::filesystem::create_directory_symlink(t / "product/disc1", drive);
    for (int i = 0; i < 5; ++i) d.frame();
    EXPECT_EQ(ins_get_directory().source, 2) << "read within a frame";
    const std::string found = "Found Kestrion DVD at path " + drive + "/";
    // Five frames pass while the disc stays in, yet the find is logged only once.
    EXPECT_EQ(count_of(log_text(), found), 1u) << log_text();

    // A media arrival drops the loaded directory; the same disc is read again, and a
    // foreign disc swapped in is logged once too.
    std::filesystem::remove(drive);
    // A disc whose version file the reader does not take for Kestrion, as the log check below
    // shows.
    kt::write_file(t / "foreign/dvd_version.txt", "I\n1000 Version\nDVD\nVERSION other\n");
    std::filesystem::create_directory_symlink(t / "foreign", drive);
    // Raising the flag stands for the window system reporting new media. The frames must clear it
    // and drop the directory they had loaded.
    MACIBM_media_arrived_flag = 1;
    for (int i = 0; i < 5; ++i) d.frame();
    EXPECT_EQ(MACIBM_media_arrived_flag, 0);
    EXPECT_EQ(ins_get_directory().source, 0);
    EXPECT_EQ(count_of(log_text(), "Found a non-Kestrion DVD at path " + drive + "/"), 1u) << log_text();
    // A disc change never moves the driver off the menu.
    EXPECT_EQ(d.current(), menu.steps.front());
}

// The menu's own poll can read a disc in the frame before the window system reports
// its arrival: the late report of that same disc reads nothing again, while a disc
// put in its place is read anew.
TEST_F(MainMenus, ALateArrivalOfTheDiscAlreadyReadDoesNotReadItAgain) {
    kt::gen_options o;
    o.files = 20;
    o.size_bytes = 40000;
    p = kt::gen_build(o);
    kt::gen_write_servers(p, t / "product/");
    add_copy("first");
    // The disc is in before the menu is built, so the menu's own poll reads it within the first
    // frames.
    std::filesystem::create_directory_symlink(t / "product/disc1", drive);
    main_menu_existing_install_wizard menu;
    ins_wizard_driver d(wizard_resolve_at_startup(menu.steps.front()));
    for (int i = 0; i < 3; ++i) d.frame();
    const std::string found = "Found Kestrion DVD at path " + drive + "/";
    ASSERT_EQ(ins_get_directory().source, 2);
    ASSERT_EQ(count_of(log_text(), found), 1u) << log_text();

    // A late report of that same disc leaves the directory loaded and adds no second "Found" line.
    MACIBM_media_arrived_flag = 1;
    for (int i = 0; i < 3; ++i) d.frame();
    EXPECT_EQ(MACIBM_media_arrived_flag, 0);
    EXPECT_EQ(ins_get_directory().source, 2);
    EXPECT_EQ(count_of(log_text(), found), 1u) << log_text();

    std::filesystem::remove(drive);
    // A different disc at the same path, then an arrival. It is read anew, and the "Found" line
    // count rises to 2.
    std::filesystem::create_directory_symlink(t / "product/disc2", drive);
    MACIBM_media_arrived_flag = 1;
    for (int i = 0; i < 3; ++i) d.frame();
    EXPECT_EQ(ins_get_directory().source, 2);
    EXPECT_EQ(count_of(log_text(), found), 2u) << log_text();
    EXPECT_EQ(d.current(), menu.steps.front());
}

// With a single copy, choosing Run selects it and asks for the start without showing a page.
TEST_F(MainMenus, RunNowWithOneCopyStartsItAtOnce) {
    const std::string copy = add_copy("only");
    main_menu_existing_install_wizard menu;
    ins_wizard_driver d(wizard_resolve_at_startup(menu.steps.front()));
    d.frame();
    ASSERT_EQ(d.choose(0), wizard_move::moved);
    // The first frame of the run page asks for the start; the page never shows.
    const wizard_move m = d.frame();
    ASSERT_EQ(m, wizard_move::run_sim);
    EXPECT_EQ(install_folder(), copy);
    // carry_out hands back what ins_launch_simulator returns; 0 here, and the exit hook runs once.
    EXPECT_EQ(carry_out(m), 0);
    EXPECT_EQ(launch_exits, 1) << "the installer ends after the start";
    const std::string record = launched(copy);
    EXPECT_NE(record.find("folder " + std::filesystem::canonical(copy).string()), std::string::npos) << record;
    EXPECT_NE(record.find("cwd " + std::filesystem::canonical(copy).string()), std::string::npos) << record;
}

TEST_F(MainMenus, RunNowWithSeveralCopiesWaitsForAPickThenStartsIt) {
    add_copy("first");
    const std::string second = add_copy("second");
    main_menu_existing_install_wizard menu;
    ins_wizard_driver d(wizard_resolve_at_startup(menu.steps.front()));
    d.frame();
    ASSERT_EQ(d.choose(0), wizard_move::moved);
    // Until a copy is picked, frames only show the page with Next disabled. Nothing is tried and
    // the text stays empty.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d.frame(), wizard_move::none);
        EXPECT_FALSE(d.page().next_enabled()) << "no copy picked";
    }
    EXPECT_EQ(d.page().title, "Run Kestrion");
    EXPECT_EQ(d.page().text, "") << "nothing was tried";
    EXPECT_EQ(d.step_titles(), (std::vector<std::string>{"Run Kestrion"}));

    // Setting the folder directly does what the picker's radio row does. The next frame turns Next
    // into the run target.
    install_folder() = second;  // what the picker's radio row sets
    EXPECT_EQ(d.frame(), wizard_move::none);
    ASSERT_TRUE(d.page().next.is_run_sim());
    EXPECT_FALSE(std::filesystem::exists(second + "Output/launched.txt"));
    const wizard_move m = d.next();
    ASSERT_EQ(m, wizard_move::run_sim);
    EXPECT_EQ(carry_out(m), 0);
    EXPECT_EQ(launch_exits, 1);
    EXPECT_NE(launched(second).find("folder " + std::filesystem::canonical(second).string()), std::string::npos);
    // Only the picked copy was started.
    EXPECT_FALSE(std::filesystem::exists(t / "first/Output/launched.txt"));
}

// A copy without a simulator: one start for the entry, then the page explains, and
// every Next is one more attempt; frames alone never try again.
TEST_F(MainMenus, RunNowWithoutASimulatorShowsWhyAndTriesOncePerClick) {
    // This copy has folders but no simulator, so every start fails.
    const std::string copy = add_copy("broken", false);
    main_menu_existing_install_wizard menu;
    ins_wizard_driver d(wizard_resolve_at_startup(menu.steps.front()));
    d.frame();
    const std::string failure = "The simulator could not be started: ";
    int attempts = 0;
    // Two entries from the menu; attempts keeps the running total of failure lines across both.
    for (int entry = 0; entry < 2; ++entry) {
        SCOPED_TRACE(entry);
        ASSERT_EQ(d.choose(0), wizard_move::moved);
        wizard_move m = d.frame();
        ASSERT_EQ(m, wizard_move::run_sim) << "entering starts the only copy";
        // A failed start returns nonzero and does not call the exit hook.
        EXPECT_NE(carry_out(m), 0);
        ++attempts;
        for (int i = 0; i < 5; ++i) EXPECT_EQ(d.frame(), wizard_move::none);
        // One failure line per attempt: the five idle frames did not try again.
        EXPECT_EQ(count_of(log_text(), failure), static_cast<size_t>(attempts));
        // The page gives the simulator path inside the copy, followed by the system message for
        // ENOENT.
        EXPECT_EQ(d.page().text, "Kestrion 11 could not be started.\n\n" + copy + "Kestrion: " +
                                     std::strerror(ENOENT));
        ASSERT_TRUE(d.page().next.is_run_sim()) << "Next tries again";
        EXPECT_EQ(d.page().back.step(), menu.steps.front());

        m = d.next();
        ASSERT_EQ(m, wizard_move::run_sim);
        EXPECT_NE(carry_out(m), 0);
        ++attempts;
        for (int i = 0; i < 5; ++i) EXPECT_EQ(d.frame(), wizard_move::none);
        EXPECT_EQ(count_of(log_text(), failure), static_cast<size_t>(attempts));

        // Back and a new entry: one more start.
        ASSERT_EQ(d.back(), wizard_move::moved);
        EXPECT_EQ(d.current(), menu.steps.front());
        EXPECT_EQ(d.frame(), wizard_move::none);
    }
    // Four failed starts, and the installer never exits.
    EXPECT_EQ(launch_exits, 0) << "the installer goes on";
}

// For each of languages 1 to 8, the menu labels, the menu text and the run step title must differ
// from the English ones. The brand-new menu text must still hold a blank line.
TEST_F(MainMenus, MenusAreTranslated) {
    for (int lang = 1; lang <= 8; ++lang) {
        SCOPED_TRACE(lang);
        TRN_load_language(lang);
        main_menu_brand_new_wizard fresh;
        main_menu_existing_install_wizard existing;
        // One page is filled by each menu's step in turn and reset in between, so no label carries
        // over from the first menu.
        wizard_page page;
        fresh.steps.front()->go(page);
        EXPECT_NE(page.choice_labels[0], "Install a Free Demo of Kestrion");
        EXPECT_NE(page.text.find("\n\n"), std::string::npos);
        page.reset();
        existing.steps.front()->go(page);
        EXPECT_NE(page.choice_labels[1], "Add or Remove Scenery");
        EXPECT_NE(page.text, "You already have Kestrion 11 installed on this computer. What would you like to do?");
        EXPECT_NE(existing.run->steps.front()->title, "Run Kestrion");
    }
    // Later tests expect English strings.
    TRN_use_english();
}

}  // namespace
