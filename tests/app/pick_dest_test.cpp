// Picking an existing installation: the rows and sentences for no, one and several
// known copies, the first choice made for a single copy, Find It climbing from a
// folder inside a copy (a recording zenity first on PATH), the Steam refusal and the
// "Program Files" warning, and the pages of the update and scenery wizards' pickers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/Installer-f/ins_common/any_get_install_info_net.h"
#include "app/Installer-f/ins_net_update_wizard.h"
#include "app/Installer-f/ins_pick_dest.h"
#include "app/Installer-f/ins_scenery_wizard.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/GUI/gui_button.h"
#include "core/installer/UTL_installer.h"
#include "core/utils/alert.h"
#include "core/utils/log.h"
#include "test_util.h"
#include "tests/app/app_ui_fixture.h"
#include "tests/app/plain_step.h"

namespace {

// Each modal alert raised by the code under test is appended here as one string, so tests can
// compare both the order and the exact text of alerts. SetUp clears it before every test.
std::vector<std::string> alerts;

// Joins the alert type and four text fields with "|". A null field becomes empty but keeps its
// place, so type 1 with only text1 "a" and text2 "b" gives "1|a|b||".
void record_alert(const macibm_alert_content& c, unsigned type) {
    alerts.push_back(std::to_string(type) + "|" + (c.text1 ? *c.text1 : "") + "|" + (c.text2 ? *c.text2 : "") + "|" +
                     (c.text3 ? *c.text3 : "") + "|" + (c.plain4 ? *c.plain4 : ""));
}

// Appends each name straight onto root, so root must end with a separator. The empty first name
// creates root itself. mkdir is not recursive and its errors are ignored, which is why callers
// create the parent (such as "Games") first.
void make_copy(const std::string& root) {
    for (const char* sub : {"", "Airfoils", "Instructions", "Output", "Resources", "Resources/bitmaps"})
        mkdir((root + sub).c_str(), 0755);
}

// Points alerts, PATH, XDG_DATA_HOME, the install folder, the known list and the log at the temp
// dir or at empty values. TearDown puts each of them back.
class PickDest : public apptest::app_ui_fixture {
protected:
    void SetUp() override {
        app_ui_fixture::SetUp();
        add_pattern("dg_radiobutton.png", 20, 20);
        add_pattern("focus_res_radio.png", 24, 24);
        // The hooks are copied before they are replaced so that TearDown can restore them.
        saved_alerts = MACIBM_alert_hooks();
        // Starting from default-constructed hooks means no hook from elsewhere stays active. Only
        // the recording alert and a ready check that always answers true are installed.
        MACIBM_alert_hooks() = alert_hooks{};
        MACIBM_alert_hooks().run_modal_alert = record_alert;
        MACIBM_alert_hooks().alerts_ready = [] { return true; };
        alerts.clear();
        // The order is fixed: saved_env[0] is PATH and saved_env[1] is XDG_DATA_HOME, and both
        // SetUp and TearDown index by it. An unset variable is saved as "", so TearDown sets it to
        // empty instead of unsetting it.
        for (const char* v : {"PATH", "XDG_DATA_HOME"}) saved_env.push_back(std::getenv(v) ? std::getenv(v) : "");
        mkdir((dir / "bin").c_str(), 0755);
        mkdir((dir / "data").c_str(), 0755);
        // The temp bin goes ahead of the saved PATH so that fake_zenity's script is found first.
        // dir.path() ends with a separator, which is why "bin:" is appended directly.
        setenv("PATH", (dir.path() + "bin:" + saved_env[0]).c_str(), 1);
        // The registration file (data/kestrion_install_11.txt) then lands inside the temp dir,
        // where the Find It tests read it back.
        setenv("XDG_DATA_HOME", (dir / "data/").c_str(), 1);
        // The global folder and known list are saved and then cleared, so each test starts with no
        // target and no known copies.
        saved_folder = install_folder();
        saved_known = known_install_list();
        install_folder().clear();
        known_install_list().clear();
        // The log is reopened with truncation into log.txt, so count() sees only lines written by
        // this test.
        log_init_buffers();
        log_stream().close();
        log_stream().open(dir / "log.txt", std::ios_base::out | std::ios_base::trunc);
    }
    void TearDown() override {
        log_stream().close();
        install_folder() = saved_folder;
        known_install_list() = saved_known;
        setenv("PATH", saved_env[0].c_str(), 1);
        setenv("XDG_DATA_HOME", saved_env[1].c_str(), 1);
        MACIBM_alert_hooks() = saved_alerts;
        app_ui_fixture::TearDown();
    }
    // log_sync runs before the read so that buffered lines reach the file.
    std::string log_text() {
        log_sync();
        return kt::read_file(dir / "log.txt");
    }
    // Each search restarts one character after the last hit, so overlapping hits are counted: "aa"
    // in "aaa" gives 2.
    size_t count(const std::string& what) {
        const std::string log = log_text();
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return n;
    }
    // Writes a shell script that stores each argument on its own line in args.txt, prints answer
    // and exits with code. The answer and the path sit inside single quotes, so neither may
    // contain one. An empty answer with code 1 is how tests stand for a cancelled picker.
    void fake_zenity(const std::string& answer, int code) {
        kt::write_file(dir / "bin/zenity", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                               dir.path() + "args.txt'\nprintf '%s\\n' '" + answer + "'\nexit " +
                                               std::to_string(code) + "\n");
        // The script must be executable to be found through PATH.
        chmod((dir / "bin/zenity").c_str(), 0755);
    }
    // The screen is handed the global install_folder(), so row choices write directly into the
    // value the tests check.
    std::unique_ptr<ins_ui_pick_dest> screen() {
        return std::make_unique<ins_ui_pick_dest>("One copy.", "Pick one.", &install_folder());
    }

    kt::temp_dir dir;
    alert_hooks saved_alerts;
    std::vector<std::string> saved_env;
    std::string saved_folder;
    known_installs saved_known;
};

TEST_F(PickDest, RowsAndSentencesForNoOneAndSeveralCopies) {
    struct row {
        known_installs known;
        int shown_rows;
        int sentence;  // the switchers' child: 27 one copy, 26 otherwise
        int selected;
        std::string target;
    };
    // Eleven copies, while the screen shows only ten rows, as the last table row expects.
    const known_installs nine_and_more = {"/k/1/", "/k/2/", "/k/3/", "/k/4/", "/k/5/", "/k/6/",
                                          "/k/7/", "/k/8/", "/k/9/", "/k/10/", "/k/11/"};
    const row rows[] = {
        {{}, 0, 26, 0, ""},
        {{"/games/K11/"}, 1, 27, 1, "/games/K11/"},
        {{"/games/A/", "/games/B/", "/games/C/"}, 3, 26, 0, ""},
        {nine_and_more, 10, 26, 0, ""},
    };
    // Each case rebuilds the screen from a fresh list with no target. Only the single-copy case
    // makes a first choice.
    for (const row& r : rows) {
        SCOPED_TRACE(r.known.size());
        known_install_list() = r.known;
        install_folder().clear();
        auto s = screen();
        EXPECT_EQ(s->m_name, "Net pick dest WC");
        // Ids 12 to 21 are the ten rows' visibility values, 1 for shown and 0 for hidden. Hidden
        // rows carry empty labels.
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(s->get_value(12 + i), i < r.shown_rows ? 1.0f : 0.0f) << "row " << i;
            std::string label;
            s->radio(i)->get_text(label);
            EXPECT_EQ(label, i < r.shown_rows ? r.known[static_cast<size_t>(i)] : "") << "row " << i;
        }
        // Ids 24 and 25 both report which sentence child is showing.
        EXPECT_EQ(s->get_value(24), r.sentence);
        EXPECT_EQ(s->get_value(25), r.sentence);
        // selected_radio counts from 1, and 0 means no row: the single copy gives 1, and all other
        // cases give 0.
        EXPECT_EQ(s->selected_radio(0), r.selected);
        EXPECT_EQ(install_folder(), r.target);
        // The switchers hold the right texts under those ids.
        gui_widget* root = s->m_root_widget;
        ASSERT_NE(root->find_by_id(26), nullptr);
        ASSERT_NE(root->find_by_id(27), nullptr);
    }
    // Across all four cases only the single copy sets a target, so the line appears exactly once.
    EXPECT_EQ(count("Set initial target to /games/K11/"), 1u);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(PickDest, ASingleSteamOrProgramFilesCopyIsNotChosenForTheUser) {
    for (const char* folder : {"/home/u/.local/share/Steam/steamapps/common/K11/", "/mnt/c/Program Files/K11/"}) {
        SCOPED_TRACE(folder);
        known_install_list() = {folder};
        install_folder().clear();
        auto s = screen();
        EXPECT_EQ(install_folder(), "");
        EXPECT_EQ(s->selected_radio(0), 0);
    }
    EXPECT_EQ(count("Set initial target"), 0u);
    EXPECT_TRUE(alerts.empty()) << "the first choice asks nothing";
    // As checked here, 2 means Steam appears anywhere in the path, in any case and even under
    // Program Files. 1 means Program Files only, and 0 means neither; "Programs" does not count.
    EXPECT_EQ(is_steam_or_program_files("/x/STEAM/"), 2);
    EXPECT_EQ(is_steam_or_program_files("/x/program files/steam/"), 2);
    EXPECT_EQ(is_steam_or_program_files("/x/PROGRAM FILES/"), 1);
    EXPECT_EQ(is_steam_or_program_files("/x/Programs/"), 0);
}

TEST_F(PickDest, ChoosingARowRefusesSteamAndWarnsForProgramFiles) {
    known_install_list() = {"/games/A/", "/games/Steam/K11/", "/opt/Program Files/K11/"};
    auto s = screen();
    // Row numbers count from 1, so row 1 is "/games/A/".
    s->select_radio(0, 1);
    EXPECT_EQ(install_folder(), "/games/A/");
    EXPECT_EQ(s->selected_radio(0), 1);
    EXPECT_TRUE(alerts.empty());

    // Row 2 is the Steam copy: the target stays where it was and one type-1 alert explains why.
    s->select_radio(0, 2);
    EXPECT_EQ(install_folder(), "/games/A/") << "a Steam copy is refused";
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0],
              "1|The copy of Kestrion you selected appears to have been created by Steam.|Only Steam's built-in "
              "updater can be used on this copy of the simulator.||");

    // Command 3 chooses row 3 through the command path. The copy is taken with a warning, and the
    // choice is logged twice.
    s->run_command(3);
    EXPECT_EQ(install_folder(), "/opt/Program Files/K11/") << "a copy under Program Files is taken";
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1],
              "1|The path you selected may be protected by the operating system against writing.|This may cause "
              "problems when updating.|We recommend installing Kestrion only in locations that are user-writable "
              "(like your desktop or documents folder).|");
    // Row 4 lies past the three copies and row 0 is no row, so neither changes the target.
    s->select_radio(0, 4);  // beyond the list
    s->select_radio(0, 0);
    EXPECT_EQ(install_folder(), "/opt/Program Files/K11/");
    EXPECT_EQ(count("Set target to /games/A/"), 1u);
    // The command logs a change as well as the choice itself.
    EXPECT_EQ(count("Set target to /opt/Program Files/K11/"), 2u);
}

TEST_F(PickDest, FindItClimbsFromInsideACopyAndRegistersIt) {
    const std::string copy = dir / "Games/Kestrion 11/";
    mkdir((dir / "Games").c_str(), 0755);
    make_copy(copy);
    known_install_list() = {"/games/A/", "/games/B/"};
    install_folder() = "/games/A/";
    auto s = screen();
    // The answer is a folder two levels inside the copy, so Find It has to climb parents to reach
    // the copy's root.
    fake_zenity(copy + "Resources/bitmaps", 0);
    // Command 23 is Find It. It runs zenity and then registers and selects what it finds.
    s->run_command(23);
    EXPECT_EQ(install_folder(), copy);
    // The picker opens at the current target, which is passed as --filename.
    EXPECT_EQ(kt::read_file(dir / "args.txt"),
              "--file-selection\n--directory\n--title=Select Kestrion 11\n--filename=/games/A/\n");
    EXPECT_EQ(kt::read_file(dir / "data/kestrion_install_11.txt"), copy + "\n");
    // The list is read again: only folders that exist stay.
    EXPECT_EQ(known_install_list(), known_installs{copy});
    // After the list is re-read only the found copy remains, so it sits in row 1.
    EXPECT_EQ(s->selected_radio(0), 1);
    EXPECT_EQ(count("Set target to " + copy), 1u);
    EXPECT_TRUE(alerts.empty());

    // A folder that is no copy, nor any of its parents: an alert, the choice stays.
    mkdir((dir / "Elsewhere").c_str(), 0755);
    // The answer has no trailing separator, and the alert shows the path with "/" added.
    fake_zenity(dir / "Elsewhere", 0);
    s->run_command(23);
    EXPECT_EQ(install_folder(), copy);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "1|You selected the folder path:|" + dir.path() +
                             "Elsewhere/|But it does not appear to be an installed copy of Kestrion 11.|Please be "
                             "sure to select the folder that contains the Kestrion application.");

    // Cancelled: nothing happens.
    fake_zenity("", 1);
    s->run_command(23);
    EXPECT_EQ(install_folder(), copy);
    EXPECT_EQ(alerts.size(), 1u);
}

TEST_F(PickDest, FindItRefusesASteamCopyAndWarnsForProgramFiles) {
    // "steamapps" contains "steam", so this copy counts as Steam.
    const std::string steam = dir / "steamapps/K11/";
    const std::string pf = dir / "Program Files/K11/";
    mkdir((dir / "steamapps").c_str(), 0755);
    mkdir((dir / "Program Files").c_str(), 0755);
    make_copy(steam);
    make_copy(pf);
    install_folder() = "/before/";
    auto s = screen();
    // Climbing from Output reaches the Steam copy, which is then refused without being registered.
    fake_zenity(steam + "Output", 0);
    s->run_command(23);
    EXPECT_EQ(install_folder(), "/before/");
    EXPECT_FALSE(kt::file_exists(dir / "data/kestrion_install_11.txt")) << "a Steam copy is never registered";
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find("created by Steam"), std::string::npos);

    // A Program Files copy is accepted and registered, and a warning alert follows.
    fake_zenity(pf, 0);
    s->run_command(23);
    EXPECT_EQ(install_folder(), pf);
    EXPECT_EQ(kt::read_file(dir / "data/kestrion_install_11.txt"), pf + "\n");
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_NE(alerts[1].find("protected by the operating system"), std::string::npos);
}

TEST_F(PickDest, LooksLikeAnInstallFolderNeedsAllFourFolders) {
    const std::string copy = dir / "K/";
    make_copy(copy);
    // looks_like_install_folder checks the global install_folder(), not an argument.
    install_folder() = copy;
    EXPECT_TRUE(looks_like_install_folder());
    rmdir((copy + "Instructions").c_str());
    // A plain file with the folder's name is not enough.
    kt::write_file(copy + "Instructions", "a file is not the folder");
    EXPECT_FALSE(looks_like_install_folder());
    install_folder() = dir / "nowhere/";
    EXPECT_FALSE(looks_like_install_folder());
}

TEST_F(PickDest, TheUpdateWizardsPickerPage) {
    {
        // When a folder is given, no step is a picker.
        net_update_wizard given("/games/A/", nullptr, false, false);
        for (wizard_func* st : given.steps) EXPECT_EQ(dynamic_cast<net_pick_dest*>(st), nullptr);
    }
    net_update_wizard w("", nullptr, false, false);
    // With no folder, step 1 is the picker and step 2 the install-info step it leads to.
    auto* pick = dynamic_cast<net_pick_dest*>(w.steps[1]);
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->title, "Pick Destination");
    EXPECT_EQ(pick->label, "Choose Copy of Kestrion to Update");
    EXPECT_NE(dynamic_cast<any_get_install_info_net*>(w.steps[2]), nullptr);
    known_install_list() = {"/games/A/", "/games/B/"};
    wizard_page p;
    // go returns the picker's own target, so the wizard stays on this page.
    EXPECT_EQ(pick->go(p), wizard_target(pick));
    EXPECT_EQ(p.title, "Pick Destination");
    EXPECT_TRUE(p.shows_settings());
    EXPECT_EQ(p.back, wizard_target(w.steps[0]));
    EXPECT_FALSE(p.next_enabled()) << "no Next until a copy is picked";
    std::unique_ptr<gui_widget_controller> body(pick->create_screen());
    auto* s = dynamic_cast<ins_ui_pick_dest*>(body.get());
    ASSERT_NE(s, nullptr);
    // Choosing row 2 through the step's own screen sets the global target. The next go then
    // enables Next toward step 2.
    s->select_radio(0, 2);
    // reset clears the page so the second go fills it from scratch.
    p.reset();
    pick->go(p);
    EXPECT_EQ(p.next, wizard_target(w.steps[2]));
    EXPECT_EQ(install_folder(), "/games/B/");
}

TEST_F(PickDest, TheSceneryWizardsPickerPage) {
    {
        // When a folder is given, the wizard starts at the standalone start step and has no
        // picker.
        add_remove_scenery_wizard given("/games/A/", false, nullptr);
        for (wizard_func* st : given.steps) EXPECT_EQ(dynamic_cast<dvd_pick_scenery*>(st), nullptr);
        EXPECT_NE(dynamic_cast<add_remove_scenery_standalone_start*>(given.steps[0]), nullptr);
    }
    wizard_collection menu;
    // menu_step is passed as the owner, which is the step that Back from the picker should reach.
    auto* menu_step = new apptest::plain_step(&menu, "Menu");
    menu.steps.push_back(menu_step);
    add_remove_scenery_wizard w("", false, menu_step);
    EXPECT_NE(dynamic_cast<any_get_install_info_net*>(w.steps[0]), nullptr) << "no welcome page without a folder";
    auto* pick = dynamic_cast<dvd_pick_scenery*>(w.steps[1]);
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->title, "Select an Kestrion Installation");
    EXPECT_EQ(pick->label, "Select an Installation to Add or Remove Scenery");
    EXPECT_EQ(w.steps.size(), 6u);

    wizard_page p;
    pick->go(p);
    // The page title is longer than the step's title.
    EXPECT_EQ(p.title, "Select an Kestrion Installation to Add or Remove Scenery");
    EXPECT_FALSE(p.next_enabled()) << "nothing known, nothing picked";

    known_install_list() = {"/games/Only/"};
    // Three frames with one known copy still log the default only once.
    for (int frame = 0; frame < 3; ++frame) {
        p.reset();
        EXPECT_EQ(pick->go(p), wizard_target(pick));
    }
    EXPECT_EQ(install_folder(), "/games/Only/");
    EXPECT_EQ(p.next, wizard_target(w.steps[2]));
    // Back passes over the directory step (run again on the way forward) to the owner.
    EXPECT_EQ(p.back, wizard_target(menu_step));
    EXPECT_EQ(count("Defaulting to adding/removing scenery for /games/Only/"), 1u);
    std::unique_ptr<gui_widget_controller> body(pick->create_screen());
    auto* s = dynamic_cast<ins_ui_pick_dest*>(body.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->selected_radio(0), 1);
    // 27 is the one-copy sentence.
    EXPECT_EQ(s->get_value(24), 27);
}

}  // namespace
