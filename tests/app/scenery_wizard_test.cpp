// The add/remove scenery wizard: its steps and what it hands the shared steps, the
// welcome page's folder and log line, the map page's gate on disk space, the
// long-installation question in a real window (Xvfb), the finished page's texts and
// its follow-on update wizard, and the whole road over a real installation from a
// product served on 127.0.0.1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Installer-f/ins_common/any_checksum.h"
#include "app/Installer-f/ins_common/any_get_install_info_net.h"
#include "app/Installer-f/ins_common/any_run_install.h"
#include "app/Installer-f/ins_disk_space_screen.h"
#include "app/Installer-f/ins_net_update_wizard.h"
#include "app/Installer-f/ins_scenery_regions.h"
#include "app/Installer-f/ins_scenery_wizard.h"
#include "app/Installer-f/ins_support_screen.h"
#include "app/Installer-f/ins_tasks/ins_install.h"
#include "app/Installer-f/ins_tasks/ins_pipeline.h"
#include "app/Installer-f/ins_ui_scenery_picker.h"
#include "app/Installer-f/ins_ui_world_map.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_text_helpers.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/sockets/UTL_http.h"
#include "core/utils/MD5.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "core/utils/result_code.h"
#include "app/Installer-f/ins_tasks/ins_check.h"
#include "http_test_server.h"
#include "product_gen.h"
#include "http_client_setup.h"
#include "net_product_fixture.h"
#include "test_util.h"
#include "tests/app/app_ui_fixture.h"
#include "tests/app/app_window_fixture.h"

namespace {

// Counts non-overlapping occurrences, because each search resumes just past the end of the
// previous match. For example, "aaaa" holds "aa" twice, not three times.
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Returns the first step whose dynamic type is T or derives from it, or nullptr when no step
// matches. The tests use it to reach a shared step without relying on its position.
template <class T>
T* step_of(const wizard_collection& w) {
    for (wizard_func* s : w.steps)
        if (auto* t = dynamic_cast<T*>(s)) return t;
    return nullptr;
}

// What the wizard's steps read and write, put back after each test; the log in a file.
struct saved_installer {
    // Each member is copied when the object is built, which happens after the fixture's own SetUp.
    // The destructor therefore returns the globals to their state at the start of the test.
    installer_state state = ins_state();
    std::string folder = install_folder();
    known_installs known = known_install_list();
    float rate = directory_download_rate();
    ~saved_installer() {
        ins_state() = state;
        install_folder() = folder;
        known_install_list() = known;
        directory_download_rate() = rate;
        // The directory is not snapshotted. It is replaced with a default-constructed one, so the
        // next test never sees entries that this test downloaded or added.
        ins_get_directory() = ins_directory();
    }
};

class SceneryWizard : public apptest::app_ui_fixture {
protected:
    // The snapshot is taken only after the base fixture has set up. Restoring it then undoes this
    // test's changes and leaves the base fixture's values alone.
    void SetUp() override {
        app_ui_fixture::SetUp();
        saved = std::make_unique<saved_installer>();
        log_init_buffers();
        // The stream is closed before it is reopened, because opening a file stream that is
        // already open fails. Truncating the file means log_text sees only lines written by this
        // test.
        log_stream().close();
        log_stream().open(dir / "log.txt", std::ios_base::out | std::ios_base::trunc);
    }
    void TearDown() override {
        // The log file is closed first, then the globals are restored, and only then does the base
        // fixture tear down. This runs in the reverse order of SetUp.
        log_stream().close();
        saved.reset();
        app_ui_fixture::TearDown();
    }
    std::string log_text() {
        // The log is synced before the file is read. Lines still held in a buffer would otherwise
        // be missing from the text that is checked.
        log_sync();
        return kt::read_file(dir / "log.txt");
    }

    kt::temp_dir dir;
    std::unique_ptr<saved_installer> saved;
};

TEST_F(SceneryWizard, TheStepsAndWhatTheSharedStepsAreTold) {
    // Both modes build the same first five steps. Only the last step's title and label depend on
    // the upgrade flag, so a single expected list with one conditional entry covers both.
    for (bool upgrade : {false, true}) {
        SCOPED_TRACE(upgrade ? "upgrade" : "scenery");
        add_remove_scenery_wizard w("/data/K/", upgrade, nullptr);
        std::vector<std::string> titles, labels;
        for (wizard_func* s : w.steps) {
            titles.push_back(s->title);
            labels.push_back(s->label);
        }
        EXPECT_EQ(titles, (std::vector<std::string>{"Welcome", "Check Servers", "Scan Existing Files",
                                                    "Select New Scenery", "Install",
                                                    upgrade ? "Upgrade Demo" : "Finish"}));
        EXPECT_EQ(labels[0], "Main Menu - Add or Remove Scenery");
        EXPECT_EQ(labels[3], "Select Scenery to Add or Remove");
        EXPECT_EQ(labels[5], upgrade ? "Scenery Installation Complete - Upgrade Your Demo"
                                     : "Scenery Installation Complete");
        EXPECT_NE(dynamic_cast<add_remove_scenery_standalone_start*>(w.steps[0]), nullptr);
        EXPECT_NE(dynamic_cast<dvd_edit_scenery*>(w.steps[3]), nullptr);
        EXPECT_NE(dynamic_cast<dvd_done_scenery*>(w.steps[5]), nullptr);
        EXPECT_EQ(w.folder(), "/data/K/");

        auto* net = dynamic_cast<any_get_install_info_net*>(w.steps[1]);
        ASSERT_NE(net, nullptr);
        // The server check is set up for the full product, not the demo, and without betas. The
        // finished page's follow-on update wizard is expected to allow betas instead.
        EXPECT_TRUE(net->full_product);
        EXPECT_FALSE(net->demo);
        EXPECT_FALSE(net->betas_allowed);
        ASSERT_EQ(net->texts.size(), 4u);
        EXPECT_EQ(net->texts[2], "Downloading patch info from %1:server name%.");
        EXPECT_EQ(net->texts[3], "Downloading product information... %1:progress%% done checking.");

        auto* scan = dynamic_cast<any_checksum*>(w.steps[2]);
        ASSERT_NE(scan, nullptr);
        EXPECT_FALSE(scan->program_files);
        EXPECT_TRUE(scan->scenery_files);
        EXPECT_TRUE(scan->optional_groups);
        EXPECT_TRUE(scan->quick_check);
        EXPECT_EQ(scan->texts,
                  (std::vector<std::string>{
                      "Scanning Kestrion for Installed Scenery",
                      "Scanning %1:install folder% to see what scenery you already have installed.\n\nNote: The "
                      "installer will only check for the scenery that comes with Kestrion. This scan will not show "
                      "any custom scenery add-ons that you have installed."}));

        auto* run = dynamic_cast<any_run_install*>(w.steps[4]);
        ASSERT_NE(run, nullptr);
        // The install step runs on an existing installation. Its texts cover the stop question,
        // the disc change and the error question, in the order that the step reads them.
        EXPECT_FALSE(run->new_install);
        EXPECT_EQ(run->mode, 2);
        EXPECT_EQ(run->texts,
                  (std::vector<std::string>{
                      "Are you sure you want to stop scenery installation? You can add or remove more scenery later.",
                      "Stop", "the scenery install.", "Continue", "the scenery install.", "Installing New Scenery",
                      "Installing Scenery: Please Change DVDs", "An error occurred during scenery installation:",
                      "You can continue with the installation and attempt to reinstall the damaged files later, or "
                      "you can stop the installation.",
                      "Stop", "the scenery install.", "Continue", "the scenery install."}));
    }
}

TEST_F(SceneryWizard, TheTextsAreTranslatedWhenTheWizardIsBuilt) {
    // The language is switched only around the constructor and reset straight after. The texts
    // still being translated afterwards shows that they are captured when the wizard is built, not
    // when a page is shown.
    TRN_load_language(2);  // German
    add_remove_scenery_wizard w("/data/K/", false, nullptr);
    TRN_load_language(0);
    EXPECT_NE(w.steps[3]->title, "Select New Scenery");
    auto* run = step_of<any_run_install>(w);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->texts[0].find("Are you sure"), std::string::npos) << run->texts[0];
    EXPECT_NE(run->texts[0].find("Szenerie"), std::string::npos) << run->texts[0];
}

// The welcome page makes the wizard's folder current and logs that once, however
// many frames it is shown.
TEST_F(SceneryWizard, TheWelcomePageMakesTheFolderCurrentAndLogsItOnce) {
    // The three rows cover an empty current folder, a different folder, and the wizard's own
    // folder already being current. Only the last row expects no log line.
    const struct {
        bool upgrade;
        std::string before;
        const char* sentence;
    } rows[] = {
        {false, "", "This installer will guide you through the process of adding and removing scenery."},
        {true, "/other/",
         "This installer will guide you through the process of upgrading your Kestrion 11 demo to a full installation "
         "of Kestrion."},
        {false, "/data/K/", "This installer will guide you through the process of adding and removing scenery."},
    };
    // The menu wizard supplies a step to act as the owner. In upgrade mode, the welcome page's
    // Back button is expected to lead to that step.
    add_remove_scenery_wizard menu("/menu/", false, nullptr);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.before + (r.upgrade ? " upgrade" : ""));
        log_stream().close();
        log_stream().open(dir / "log.txt", std::ios_base::out | std::ios_base::trunc);
        install_folder() = r.before;
        add_remove_scenery_wizard w("/data/K/", r.upgrade, r.upgrade ? menu.steps.front() : nullptr);
        // The page is shown for three frames to prove that making the folder current and logging
        // it happen once, not once per frame.
        for (int frame = 0; frame < 3; ++frame) {
            wizard_page page;
            EXPECT_EQ(w.steps[0]->go(page).step(), w.steps[0]);
            EXPECT_EQ(page.title, "Kestrion 11 Installer");
            EXPECT_EQ(page.text, std::string("Welcome to the Kestrion 11 Installer/Updater. ") + r.sentence);
            EXPECT_TRUE(page.shows_settings());
            EXPECT_EQ(page.back.step(), r.upgrade ? menu.steps.front() : nullptr);
            EXPECT_EQ(page.next.step(), w.steps[1]);
        }
        EXPECT_EQ(install_folder(), "/data/K/");
        // The row whose folder was already /data/K/ before the wizard ran expects zero log lines.
        // The other rows each expect exactly one.
        EXPECT_EQ(count_of(log_text(), "DST: Adding/removing scenery for /data/K/\n"), r.before == "/data/K/" ? 0u : 1u)
            << log_text();
    }
}

TEST_F(SceneryWizard, TheMapPageOffersNextOnlyWhileTheSceneryFits) {
    // The wizard folder lies inside the temporary directory, and install_folder points at that
    // directory, so the disk-space gate is checked on the same file system as the test.
    add_remove_scenery_wizard w(dir / "K/", false, nullptr);
    install_folder() = dir.path();
    wizard_func* map = w.steps[3];
    const struct {
        double disk_kb;
        bool next;
    } rows[] = {{1, true}, {1e15, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.disk_kb);
        ins_state().disk_kb = r.disk_kb;
        wizard_page page;
        EXPECT_EQ(map->go(page).step(), map);
        EXPECT_EQ(page.title, "Select Scenery");
        EXPECT_EQ(page.text,
                  "Click on the world map to select the scenery you would like to install. Scenery that you deselect "
                  "will be removed; scenery that you select will be installed. If you fly into an area with no "
                  "scenery installed, you will see only ocean.");
        EXPECT_EQ(page.back.step(), w.steps[0]) << "Back passes over the scan and the directory download";
        EXPECT_EQ(page.next_enabled(), r.next);
        if (r.next) {
            EXPECT_EQ(page.next.step(), w.steps[4]);
        }
    }
    // The caller owns the screen that create_screen returns, which is why it is deleted here.
    gui_widget_controller* screen = map->create_screen();
    EXPECT_NE(dynamic_cast<ins_ui_scenery_picker*>(screen), nullptr);
    delete screen;
}

// Every entry of the map page starts from the scenery the folder holds: the grid
// is rebuilt from its folders and the totals follow it.
TEST_F(SceneryWizard, EnteringTheMapPageRescansTheInstalledScenery) {
    const std::string inst = dir / "K/";
    install_folder() = inst;
    ins_directory& d = ins_get_directory();
    d.clear();
    d.source = 1;
    const std::string folder = "Global Scenery/Kestrion 11 Global Scenery/Earth nav data/";
    // Only cell (5,12) receives a tile file. The empty folder for (30,6) checks that a folder with
    // no file does not mark its cell.
    std::filesystem::create_directories(inst + folder + ins_cell_folder_name(5, 12));
    kt::write_file(inst + folder + ins_cell_folder_name(5, 12) + "+30-130.dat", "tile");
    // An empty cell folder holds no scenery.
    std::filesystem::create_directories(inst + folder + ins_cell_folder_name(30, 6));
    add_remove_scenery_wizard w(inst, false, nullptr);
    // Every tile is preselected and a download count is planted before entry. The test then shows
    // that entering the page overwrites both from the scan, instead of adding to them.
    for (int& c : ins_state().selected_tiles) c = 1;
    ins_state().files_to_download = 7;
    // When resolve returns the step itself, the driver stays on the map page.
    EXPECT_EQ(w.steps[3]->resolve(), w.steps[3]);
    int marked = 0;
    for (int x = 0; x < ins_tile_columns; ++x)
        for (int y = 0; y < ins_tile_rows; ++y) marked += ins_state().selected(x, y) != 0;
    EXPECT_EQ(marked, 1);
    EXPECT_NE(ins_state().selected(5, 12), 0);
    EXPECT_EQ(ins_state().files_to_download, 0) << "an empty directory plans nothing";
}

TEST_F(SceneryWizard, TheFinishedPageSaysWhatTheRunDidAndOffersTheUpdateAndTheSimulator) {
    add_remove_scenery_wizard menu("/menu/", false, nullptr);
    add_remove_scenery_wizard w(dir / "K/", false, menu.steps.front());
    install_folder() = dir / "K/";
    // last_step is the finished page. Here its owner is the menu's first step, so its Back button
    // is expected to lead there.
    auto* done = dynamic_cast<dvd_done_scenery*>(w.last_step());
    ASSERT_NE(done, nullptr);
    const struct {
        int download, remove;
        const char* text;
    } rows[] = {
        {3, 2, "Scenery has been added/removed to match your choices on the map."},
        {3, 0, "New scenery has been installed to match your choices on the map."},
        {0, 2, "Scenery has been removed to match your choices on the map."},
        {0, 0, "Your scenery has been updated to match your choices on the map."},
    };
    // The update wizard does not exist until the page is entered; resolve is what builds it.
    EXPECT_EQ(done->follow_on(), nullptr);
    ASSERT_EQ(done->resolve(), done);
    ASSERT_NE(done->follow_on(), nullptr);
    EXPECT_EQ(done->follow_on()->folder(), dir / "K/");
    EXPECT_EQ(done->follow_on()->owner, menu.steps.front()) << "the update goes back where this wizard would";
    // betas_allowed is true here but false in the scenery wizard's own server check. This is how
    // the test tells an ordinary update wizard apart from this one.
    EXPECT_TRUE(step_of<any_get_install_info_net>(*done->follow_on())->betas_allowed)
        << "a plain update, not the online scenery one";
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        ins_state().files_to_download = r.download;
        ins_state().files_to_delete = r.remove;
        wizard_page page;
        EXPECT_EQ(done->go(page).step(), done);
        EXPECT_EQ(page.title, "Finished Adding/Removing Scenery");
        EXPECT_EQ(page.text, r.text);
        EXPECT_EQ(page.choice_labels, (std::vector<std::string>{"Check for Updates", "Run Kestrion Now"}));
        EXPECT_EQ(page.choice_target(0).step(), done->follow_on()->steps.front());
        EXPECT_TRUE(page.choice_target(1).is_run_sim());
        EXPECT_TRUE(page.next_quits());
        EXPECT_EQ(page.back.step(), menu.steps.front());
    }
    EXPECT_EQ(done->create_screen(), nullptr) << "no support button without a failure";
    // Entered again: a fresh update wizard, for the folder current now.
    install_folder() = dir / "L/";
    done->resolve();
    EXPECT_EQ(done->follow_on()->folder(), dir / "L/");
}

TEST_F(SceneryWizard, AFailureEndsOnTheErrorTextsAndLeavingClearsIt) {
    add_remove_scenery_wizard w(dir / "K/", false, nullptr);
    auto* done = dynamic_cast<dvd_done_scenery*>(w.last_step());
    ASSERT_NE(done, nullptr);
    const std::string internet =
        "Some of your scenery may not be usable. Please check your internet connection and try again, or contact "
        "Orvellan tech support for help.";
    const std::string later =
        "Some of your scenery may not be usable. Please try the installer again later or contact Orvellan tech "
        "support for help.";
    // As on the success page, the headline follows the download and delete counts. The advice
    // follows the error's domain: the two curl-domain codes get the internet advice, and the HTTP
    // and errno codes get the try-again-later advice.
    const struct {
        int download, remove;
        result_code code;
        const char* headline;
        // advice refers to one of the two strings above. Those strings outlive the rows array
        // because both are in the same scope.
        const std::string& advice;
    } rows[] = {
        {3, 2, make_error_code(rc_domain_curl, 28), "There were errors while adding and removing your scenery.",
         internet},
        {3, 0, make_error_code(rc_domain_http, 404), "There were errors while installing your scenery.", later},
        {0, 2, make_error_code(rc_domain_curl, 7), "There were errors while removing your scenery.", internet},
        {0, 0, make_error_code(rc_domain_errno, 13), "There were errors while updating your scenery.", later},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.headline);
        ins_state().files_to_download = r.download;
        ins_state().files_to_delete = r.remove;
        // The error is set directly on the wizard. While it is set, resolve stays on the page but
        // builds no update wizard, and the page offers no choices.
        w.error_code = r.code;
        w.error_text = result_code_text(r.code);
        EXPECT_EQ(done->resolve(), done);
        EXPECT_EQ(done->follow_on(), nullptr) << "no update wizard after a failure";
        wizard_page page;
        EXPECT_EQ(done->go(page).step(), done);
        EXPECT_EQ(page.text, std::string(r.headline) + " " + r.advice + "\n\n(The technical problem was: " +
                                 result_code_text(r.code) + ".)");
        EXPECT_TRUE(page.choice_labels.empty());
        EXPECT_TRUE(page.next_quits());
        gui_widget_controller* screen = done->create_screen();
        EXPECT_NE(dynamic_cast<ins_ui_get_support*>(screen), nullptr);
        delete screen;
    }
    // Leaving the page clears the error code and text. The next resolve then behaves as it does
    // after a successful run and builds the update wizard again.
    done->on_leave();
    EXPECT_EQ(w.error_code, 0u);
    EXPECT_EQ(w.error_text, "");
    EXPECT_EQ(done->resolve(), done);
    EXPECT_NE(done->follow_on(), nullptr) << "a clean wizard builds its update again";
}

// After a successful run the upgrade goes straight on into updating the same
// folder; otherwise the finished page shows.
TEST_F(SceneryWizard, UpgradeModeGoesStraightIntoTheUpdateWizard) {
    install_folder() = dir / "K/";
    for (bool upgrade : {false, true}) {
        SCOPED_TRACE(upgrade ? "upgrade" : "scenery");
        log_stream().close();
        log_stream().open(dir / "log.txt", std::ios_base::out | std::ios_base::trunc);
        add_remove_scenery_wizard w(dir / "K/", upgrade, nullptr);
        auto* done = dynamic_cast<dvd_done_scenery*>(w.last_step());
        // The driver starts on the map page, and the finished page is reached through a
        // frame-caused move, the same way the install step hands over when it ends.
        ins_wizard_driver d(w.steps[3]);
        EXPECT_EQ(d.navigate(done, wizard_cause_frame), wizard_move::moved);
        ASSERT_NE(done->follow_on(), nullptr);
        if (upgrade) {
            // In upgrade mode, arriving at the finished page moves on at once to the update
            // wizard's first page. That page's frame keeps the wizard's folder as the install
            // folder.
            EXPECT_EQ(d.current(), done->follow_on()->steps.front());
            d.frame();
            EXPECT_EQ(d.page().title, "Kestrion 11 Web Updater");
            EXPECT_EQ(install_folder(), dir / "K/");
        } else {
            EXPECT_EQ(d.current(), done);
        }
    }
    // The same at start-up, as the log shows it.
    add_remove_scenery_wizard w(dir / "K/", true, nullptr);
    // Resolving the finished page at start-up follows the same path. The log must show the
    // finished page being opened before the web update step.
    wizard_func* first = wizard_resolve_at_startup(w.last_step());
    EXPECT_EQ(first, dynamic_cast<dvd_done_scenery*>(w.last_step())->follow_on()->steps.front());
    const std::string log = log_text();
    const size_t a = log.find("opening wizard step \"Scenery Installation Complete - Upgrade Your Demo\"");
    const size_t b = log.find("opening wizard step \"Main Menu - Web Update\"");
    ASSERT_NE(a, std::string::npos) << log;
    ASSERT_NE(b, std::string::npos) << log;
    EXPECT_LT(a, b);
}

// ---- the long-installation question, in the program's window ----

class SceneryWarning : public apptest::app_window_fixture {
protected:
    void SetUp() override {
        app_window_fixture::SetUp();
        // Without an X display, the test is skipped before any window or state is touched.
        // TearDown then still runs the base teardown.
        if (!have_display()) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
        ASSERT_NO_FATAL_FAILURE(open_window());
        // Modal dialogs are answered by the queued script entries, so no human input is needed.
        // Each answer call queues exactly one entry.
        answer_modals_by_script();
        gui_set_root_controller(&root_screen, 1);
        saved = std::make_unique<saved_installer>();
        // The install folder points at this test's temporary directory. It is restored when saved
        // is reset.
        install_folder() = t.path();
    }
    void TearDown() override {
        saved.reset();
        app_window_fixture::TearDown();
    }
    // Presses the dialog's button once the message has been read.
    void answer(const std::string& button) {
        // The queued entry first copies every text in the dialog into shown, then presses and
        // releases the mouse at the centre of the named button. The failed assertion fires when
        // the dialog has no button with that label.
        apptest::modal_script().push_back([this, button] {
            for (const std::string& s : dialog_texts()) shown.push_back(s);
            gui_basic_button* b = apptest::find_button(dialog_tree(), button);
            ASSERT_NE(b, nullptr) << button;
            float x, y;
            centre(b, x, y);
            const gui_pointer_event at{x, y, 0, 1, 0};
            gui_mouse_button(at, 1);
            gui_mouse_released(at);
        });
    }

    kt::temp_dir t;
    std::unique_ptr<saved_installer> saved;
    std::vector<std::string> shown;
};

TEST_F(SceneryWarning, OnlyAVeryLargeDownloadFromTheServersAsksAndTheAnswerDecides) {
    // The limit is 31457280 kB, which is 30 × 1048576. The rows probe one kilobyte below it,
    // exactly at it, and four times above it.
    const double at_limit = 31457280;
    const struct {
        const char* name;
        int source;
        double download_kb;
        float rate;
        int cause;
        const char* button;  // null: nothing is asked
        int allowed;
        std::string time;
    } rows[] = {
        {"one kilobyte below", 1, at_limit - 1, 0, wizard_cause_next, nullptr, 1, ""},
        {"at the limit, Change Scenery", 1, at_limit, 0, wizard_cause_next, "Change Scenery", 0, "an unknown time"},
        {"at the limit, Continue Install", 1, at_limit, 2e6f, wizard_cause_next, "Continue Install", 1,
         duration_text(at_limit * 1000 / 2e6)},
        {"far above from a disc", 2, at_limit * 4, 2e6f, wizard_cause_next, nullptr, 1, ""},
        {"far above, going back", 1, at_limit * 4, 0, wizard_cause_back, nullptr, 1, ""},
        {"far above, cancel", 1, at_limit * 4, 0, wizard_cause_cancel, nullptr, 1, ""},
    };
    add_remove_scenery_wizard w(install_folder(), false, nullptr);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        shown.clear();
        apptest::modal_steps_run() = 0;
        ins_get_directory().source = r.source;
        ins_state().download_kb = r.download_kb;
        // The disk figure is fixed for every row, so the expected message always states size_text
        // of 5 × 1048576 kB.
        ins_state().disk_kb = 5 * 1048576.0;
        directory_download_rate() = r.rate;
        if (r.button) answer(r.button);
        // confirm_leave returns 0 only when Change Scenery is pressed. Every other row, asked or
        // not, allows leaving the page.
        EXPECT_EQ(w.steps[3]->confirm_leave(r.cause), r.allowed);
        // The script being empty afterwards shows that the queued answer was used. In the rows
        // with no button, nothing was queued and nothing was consumed.
        EXPECT_TRUE(apptest::modal_script().empty());
        if (!r.button) {
            EXPECT_EQ(apptest::modal_steps_run(), 0) << "nothing was asked";
            continue;
        }
        const std::string message = "You have selected a very large amount of scenery to install.\n\nThis will take "
                                    "approximately " + r.time + " to complete, and it will consume " +
                                    size_text(5 * 1048576.0) + " on your hard drive.";
        auto has = [&](const std::string& s) { return std::find(shown.begin(), shown.end(), s) != shown.end(); };
        EXPECT_TRUE(has("LONG INSTALLATION TIME EXPECTED")) << testing::PrintToString(shown);
        EXPECT_TRUE(has(message)) << testing::PrintToString(shown);
        EXPECT_TRUE(has("To select less scenery for a faster installation.")) << testing::PrintToString(shown);
        EXPECT_TRUE(has("To keep your current scenery selection (and corresponding long installation time)."))
            << testing::PrintToString(shown);
    }
    EXPECT_EQ(duration_text(at_limit * 1000 / 2e6), "4 hours");
}

// "Change Scenery" keeps the map page; the map keeps its page record.
TEST_F(SceneryWarning, ChangeSceneryStaysOnTheMapPage) {
    add_remove_scenery_wizard w(install_folder(), false, nullptr);
    ins_get_directory().source = 1;
    // The download sits exactly at the limit, while a disk need of 1 kB keeps Next enabled.
    // Pressing Next therefore reaches the question instead of being blocked by the space gate.
    ins_state().download_kb = 31457280;
    ins_state().disk_kb = 1;
    ins_wizard_driver d(w.steps[3]);
    d.frame();
    ASSERT_TRUE(d.page().next_enabled());
    answer("Change Scenery");
    // After Change Scenery, the move is refused and the driver still holds the map page. The next
    // frame shows the map page's own title again.
    EXPECT_EQ(d.next(), wizard_move::none);
    EXPECT_EQ(d.current(), w.steps[3]);
    d.frame();
    EXPECT_EQ(d.page().title, "Select Scenery");
    // The long-installation question is a free function any wizard can ask.
    answer("Continue Install");
    // The directory source and download size are unchanged from above, so calling the question
    // directly asks again. Answering Continue Install makes it return true.
    EXPECT_TRUE(long_install_warning());
}

// ---- the whole road over a real installation ----

std::string md5_of_file(const std::string& path) {
    // Reads the whole file and returns its MD5 as hex, for comparison with the checksums that the
    // generated product records for each file version.
    const std::string bytes = kt::read_file(path);
    MD5_ctx ctx;
    MD5_init(&ctx);
    MD5_update_large(&ctx, bytes.data(), static_cast<uint32_t>(bytes.size()));
    MD5_final(&ctx);
    return MD5_digest_hex(ctx);
}

int region_of(int x, int y) {
    for (int r = 0; r < scenery_region_count; ++r)
        if (scenery_region_tiles()[size_t(r)].test(size_t(x * ins_tile_rows + y))) return r;
    return -1;
}

// Lists every cell of a region, ordered by x and then y. This gives the cell set that a generator
// scope installs or that the checks expect.
std::vector<std::pair<int, int>> cells_of(int region) {
    std::vector<std::pair<int, int>> out;
    for (int x = 0; x < ins_tile_columns; ++x)
        for (int y = 0; y < ins_tile_rows; ++y)
            if (scenery_region_tiles()[size_t(region)].test(size_t(x * ins_tile_rows + y))) out.emplace_back(x, y);
    return out;
}

// Frames until the wizard stays on a page the user answers (welcome, map, finished),
// or the time runs out.
void run_to_a_page(ins_wizard_driver& d, add_remove_scenery_wizard& w) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        // The loop stops only on a frame that makes no move while one of the three answerable
        // pages is current. Pages that move on by themselves, such as the server check, scan and
        // install, keep it running.
        const bool stayed = d.frame() == wizard_move::none;
        wizard_func* c = d.current();
        if (stayed && (c == w.steps[0] || c == w.steps[3] || c == w.last_step())) return;
        // After 60 seconds the loop gives up instead of hanging. The caller's assertion on the
        // current step then reports where the wizard stopped.
        if (std::chrono::steady_clock::now() > limit) return;
        usleep(1000);
    }
}

class SceneryRoad : public apptest::net_product_fixture {
protected:
    void SetUp() override {
        net_product_fixture::SetUp();
        serve_product(41, 60, 300000);
        cmd_line_store().options["--no_known_installs"] = "";
        // The region masks must be built before region_of is called. Both cells must lie in
        // regions, and in different regions, or the test's off-and-on change would be meaningless.
        build_region_tiles();
        // The product's scenery lies in cells of several regions: one of them is
        // installed, another one is not.
        installed = region_of(5, 12);
        added = region_of(30, 6);
        ASSERT_GE(installed, 0);
        ASSERT_GE(added, 0);
        ASSERT_NE(installed, added);
        dest = t / "K/";
        kt::gen_scope s;
        s.cells = cells_of(installed);
        // The installation holds the program files plus only the scenery of the installed region's
        // cells. This is the state the scan is expected to find.
        kt::gen_write_install(p, p.first, s, dest);
        // The pipeline's timing is scaled by 0.001 so that the install runs quickly. TearDown
        // restores the default timing.
        ins_get_pipeline_timing().time_scale = 0.001f;
    }
    void TearDown() override {
        // Any install that is still running is aborted before the product server and fixture go
        // away.
        abort_install();
        ins_get_pipeline_timing() = ins_pipeline_timing{};
        net_product_fixture::TearDown();
    }

    int installed = -1, added = -1;
    std::string dest;
};

TEST_F(SceneryRoad, OneRegionOffAnotherOnDeletesTheFirstAndInstallsTheSecond) {
    add_remove_scenery_wizard w(dest, false, nullptr);
    ins_wizard_driver d(wizard_resolve_at_startup(w.steps.front()));
    d.frame();
    ASSERT_EQ(d.page().title, "Kestrion 11 Installer");
    d.next();
    run_to_a_page(d, w);
    ASSERT_EQ(d.current(), w.steps[3]) << d.page().text;
    EXPECT_EQ(ins_get_directory().source, 1);
    // The directory must come from the full product's folder on the served host, fetched at least
    // once during the server check.
    EXPECT_GE(srv->hits(p.opt.server_path + p.full_folder + "/directory.txt.zip"), 1) << "the full product's directory";

    // The scan found the installed region's cells and nothing else; the map starts
    // from the cover of those cells.
    for (int x = 0; x < ins_tile_columns; ++x)
        for (int y = scenery_first_region_row; y < ins_tile_rows; ++y)
            if (ins_state().selected(x, y)) {
                EXPECT_EQ(region_of(x, y), installed) << x << "," << y;
            }
    EXPECT_NE(ins_state().selected(5, 12), 0);
    // The map page's screen preselects what the scan found, and logs it.
    std::unique_ptr<gui_widget_controller> screen(w.steps[3]->create_screen());
    auto* picker = dynamic_cast<ins_ui_scenery_picker*>(screen.get());
    ASSERT_NE(picker, nullptr);
    ins_ui_world_map* map = picker->world_map();
    ASSERT_NE(map, nullptr);
    for (int r = 0; r < scenery_region_count; ++r) EXPECT_EQ(map->selection()[r], r == installed) << r;
    const std::string log = log_text();
    const size_t found = log.find("SCN: Found some or all of the DSFs in the following 10x10 regions:");
    const size_t mapped = log.find("SCN: Mapped those DSFs to the following regions:");
    ASSERT_NE(found, std::string::npos) << log;
    ASSERT_NE(mapped, std::string::npos) << log;
    // The region name is searched for only after the "Mapped" heading, so a matching line in the
    // "Found" list cannot satisfy the check.
    EXPECT_NE(log.find(std::string("SCN: \t") + scenery_region_names[installed] + "\n", mapped), std::string::npos)
        << log;

    // The user's change: one region off, another on, handed over as a click on the
    // map ends; the frame then writes the grid.
    map->selection()[installed] = false;
    map->selection()[added] = true;
    // Calling the change callback and then updating the map acts like a finished click. Both
    // counts are planned before the frame copies the selection to the grid.
    map->picker()->m_on_change();
    map->update();
    EXPECT_GT(ins_state().files_to_download, 0);
    EXPECT_GT(ins_state().files_to_delete, 0);
    d.frame();
    ASSERT_TRUE(d.page().next_enabled());
    d.next();
    // The install run's standard output is captured only to keep it out of the test output; the
    // captured text is discarded.
    testing::internal::CaptureStdout();
    run_to_a_page(d, w);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(d.current(), w.last_step()) << d.page().text << " " << w.error_text;
    EXPECT_EQ(w.error_code, 0u) << w.error_text;
    EXPECT_EQ(d.page().text, "Scenery has been added/removed to match your choices on the map.");
    EXPECT_EQ(d.page().choice_labels, (std::vector<std::string>{"Check for Updates", "Run Kestrion Now"}));

    // Scenery: exactly the added region's, each file as the product holds it; the
    // program files are as they were.
    kt::gen_scope now;
    now.cells = cells_of(added);
    kt::gen_scope before;
    before.cells = cells_of(installed);
    int kept = 0, removed = 0, brought = 0;
    for (const kt::gen_file& f : p.first.files) {
        SCOPED_TRACE(f.path);
        const kt::gen_version& c = f.cur();
        // Files without tiles are program files. Those the original install held must still match
        // their checksum.
        if (!c.tiles()) {
            if (before.wanted(c)) {
                EXPECT_EQ(md5_of_file(dest + f.path), c.md5);
                ++kept;
            }
            continue;
        }
        // A tile file wanted now must exist with the product's checksum, and it counts as brought
        // if the installed region did not hold it. A tile file not wanted now must be gone, and it
        // counts as removed if the installed region held it.
        if (now.wanted(c)) {
            ASSERT_TRUE(kt::file_exists(dest + f.path));
            EXPECT_EQ(md5_of_file(dest + f.path), c.md5);
            brought += !before.wanted(c);
        } else {
            EXPECT_FALSE(kt::file_exists(dest + f.path));
            removed += before.wanted(c);
        }
    }
    // All three counts must be above zero, which shows that the run kept program files, deleted
    // old scenery and added new scenery.
    EXPECT_GT(kept, 0);
    EXPECT_GT(removed, 0);
    EXPECT_GT(brought, 0);

    // "Check for Updates" opens the update of the same folder.
    auto* done = dynamic_cast<dvd_done_scenery*>(w.last_step());
    ASSERT_NE(done->follow_on(), nullptr);
    // The first choice opens the update wizard. Its first frame keeps the install folder at the
    // destination.
    EXPECT_EQ(d.choose(0), wizard_move::moved);
    EXPECT_EQ(d.current(), done->follow_on()->steps.front());
    d.frame();
    EXPECT_EQ(d.page().title, "Kestrion 11 Web Updater");
    EXPECT_EQ(install_folder(), dest);
    // The fixture's recorded event list must stay empty over the whole run.
    EXPECT_EQ(events(), std::vector<std::string>{});
}

// The long-installation question on the road: a served full product whose lone
// region declares a download of exactly the limit, or one kilobyte less, over an
// installation that lacks that region, in the program's window.
class SceneryLongRoad : public SceneryWarning {
protected:
    // The HTTP client is set up once for the suite, before any test's SetUp.
    static void SetUpTestSuite() { kt::http_client_setup(); }
    void SetUp() override {
        SceneryWarning::SetUp();
        // In a skipped run nothing is saved. TearDown also checks IsSkipped and restores only what
        // SetUp changed.
        if (IsSkipped()) return;
        saved_temp = installer_temp_folder();
        saved_options = cmd_line_store().options;
        installer_temp_folder() = t / "tmp/";
        std::filesystem::create_directories(installer_temp_folder());
        ins_get_directory().clear();
        ins_get_server_list() = ins_server_list{};
        cmd_line_store().options["--no_known_installs"] = "";
        ins_get_pipeline_timing().time_scale = 0.001f;
        build_region_tiles();
    }
    void TearDown() override {
        if (!IsSkipped()) {
            abort_install();
            finish_check_files();
            srv.reset();
            ins_get_pipeline_timing() = ins_pipeline_timing{};
            ins_get_server_list() = ins_server_list{};
            // Besides the saved options and temporary folder, the server list, timing and install
            // scope are reset to fixed values, so later tests start from the same settings.
            set_install_scope(1, 1, 1);
            cmd_line_store().options = saved_options;
            installer_temp_folder() = saved_temp;
        }
        SceneryWarning::TearDown();
    }

    // The product on a server of its own, which is also the lookup host.
    void serve(uint64_t declared_kb) {
        kt::gen_options o;
        o.files = 40;
        o.size_bytes = 200000;
        o.declared_download_kb = declared_kb;
        // The previous server is stopped before a new product is built. Each declared size gets
        // its own root folder and port, so runs never share files.
        srv.reset();
        p = kt::gen_build(o);
        const std::string root = t / ("srv" + std::to_string(declared_kb) + "/");
        kt::gen_write_servers(p, root);
        srv = std::make_unique<kt::http_test_server>(root);
        const std::string host = "127.0.0.1:" + std::to_string(srv->port());
        // The server list names this server's own host, and the lookup host option points at the
        // same address. The wizard's server check therefore reaches only this server.
        kt::gen_write_server_list(p, root, host, 1);
        cmd_line_store().options["--lookup_host"] = host;
    }

    kt::gen_product p;
    std::unique_ptr<kt::http_test_server> srv;
    std::string saved_temp;
    decltype(cmd_line_store().options) saved_options;
};

TEST_F(SceneryLongRoad, AtTheLimitTheQuestionDecidesBelowItNothingIsAsked) {
    const uint64_t limit_kb = 31457280;
    for (uint64_t declared : {limit_kb - 1, limit_kb}) {
        SCOPED_TRACE(declared);
        serve(declared);
        const std::string dest = t / ("K" + std::to_string(declared) + "/");
        kt::gen_scope without;
        without.cells = kt::gen_scenery_cells(p.first, false);
        // The installation is written without the product's scenery cells, so selecting the lone
        // region adds files and deletes none.
        kt::gen_write_install(p, p.first, without, dest);

        add_remove_scenery_wizard w(dest, false, nullptr);
        ins_wizard_driver d(wizard_resolve_at_startup(w.steps.front()));
        d.frame();
        d.next();
        run_to_a_page(d, w);
        ASSERT_EQ(d.current(), w.steps[3]) << d.page().text << " " << w.error_text;
        // The directory download must leave a positive rate; otherwise the question would show "an
        // unknown time" instead of a computed duration.
        ASSERT_GT(directory_download_rate(), 0.0f);

        // The lone region added on the map to what the scan found.
        std::unique_ptr<gui_widget_controller> screen(w.steps[3]->create_screen());
        ins_ui_world_map* map = dynamic_cast<ins_ui_scenery_picker&>(*screen).world_map();
        map->selection()[region_of(kt::gen_lone_cell.first, kt::gen_lone_cell.second)] = true;
        map->picker()->m_on_change();
        map->update();
        // Selecting the lone cell's region must plan exactly the declared amount. This is what
        // places the run below or at the limit.
        ASSERT_EQ(ins_state().download_kb, double(declared));
        EXPECT_EQ(ins_state().files_to_delete, 0);
        d.frame();
        ASSERT_TRUE(d.page().next_enabled());

        apptest::modal_steps_run() = 0;
        shown.clear();
        // At the limit, the first Next asks the question and Change Scenery keeps the map page.
        // The second Next asks again, Continue Install lets it move on, and the question has then
        // been shown twice. Below the limit, neither Next shows a dialog.
        if (declared >= limit_kb) {
            answer("Change Scenery");
            EXPECT_EQ(d.next(), wizard_move::none);
            EXPECT_EQ(d.current(), w.steps[3]);
            EXPECT_EQ(apptest::modal_steps_run(), 1);
            // The expected time uses the same arithmetic as the earlier table: the declared
            // kilobytes × 1000 divided by the rate measured during the directory download.
            const std::string time = duration_text(double(declared) * 1000 / directory_download_rate());
            const std::string sentence = "This will take approximately " + time + " to complete, and it will consume " +
                                         size_text(ins_state().disk_kb) + " on your hard drive.";
            bool found = false;
            for (const std::string& text : shown) found |= text.find(sentence) != std::string::npos;
            EXPECT_TRUE(found) << sentence << "\n" << testing::PrintToString(shown);
            answer("Continue Install");
        }
        EXPECT_EQ(d.next(), wizard_move::moved);
        EXPECT_EQ(apptest::modal_steps_run(), declared >= limit_kb ? 2 : 0);
        testing::internal::CaptureStdout();
        run_to_a_page(d, w);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(d.current(), w.last_step()) << d.page().text << " " << w.error_text;
        EXPECT_EQ(d.page().text, "New scenery has been installed to match your choices on the map.");
        // The small files behind the large declaration are installed with their checksums.
        int lone = 0;
        for (const kt::gen_file& f : p.first.files) {
            const kt::gen_version& c = f.cur();
            // Only tile files at the lone cell that the original install lacked are counted. There
            // must be three, each matching the product's checksum even though the declared size is
            // far larger.
            if (!c.tiles() || without.wanted(c) || c.x0 != kt::gen_lone_cell.first || c.y0 != kt::gen_lone_cell.second)
                continue;
            ++lone;
            EXPECT_EQ(md5_of_file(dest + f.path), c.md5) << f.path;
        }
        EXPECT_EQ(lone, 3);
    }
}

}  // namespace
