// The network update wizard's own steps and its step list: which installation the
// welcome page makes current, the disk page's three outcomes (also on a 1000 KiB
// tmpfs in a private mount namespace), the finished page's texts, and the
// configuration it hands to the shared steps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Installer-f/ins_common/any_checksum.h"
#include "app/Installer-f/ins_common/any_get_install_info_net.h"
#include "app/Installer-f/ins_common/any_run_install.h"
#include "app/Installer-f/ins_disk_space_screen.h"
#include "app/Installer-f/ins_net_update_wizard.h"
#include "app/Installer-f/ins_support_screen.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_text_helpers.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/files/FILE_utils.h"
#include "core/utils/TRN_translate.h"
#include "core/GUI/gui_button.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/sockets/UTL_http.h"
#include "core/utils/log.h"
#include "core/utils/result_code.h"
#include "test_util.h"
#include "tests/app/app_ui_fixture.h"

namespace {

using apptest::lines;

// Counts matches that do not overlap, because each search starts just past the previous match. For
// example, "aaaa" searched for "aa" gives 2, not 3.
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Everything the wizard's steps read and write, put back after each test.
class NetUpdateWizard : public apptest::app_ui_fixture {
protected:
    // Saves every global the wizard steps read or write before the test changes them. It also
    // points shell_open at opened(), so a clicked link records its URL and nothing is launched.
    void SetUp() override {
        app_ui_fixture::SetUp();
        saved_state = ins_state();
        saved_folder = install_folder();
        saved_known = known_install_list();
        saved_hooks = ins_get_hooks();
        saved_rate = directory_download_rate();
        ins_get_hooks().shell_open = [](const std::string& url) { opened().push_back(url); };
        opened().clear();
        log_init_buffers();
        // Closing and reopening the log with truncation makes log_text() show only what this test
        // logged.
        log_stream().close();
        log_stream().open(dir / "log.txt", std::ios_base::out | std::ios_base::trunc);
    }
    // The directory is not restored from a saved copy. It is reset to a default-constructed
    // ins_directory, because tests such as the disk page ones overwrite its release folder.
    void TearDown() override {
        log_stream().close();
        ins_state() = saved_state;
        install_folder() = saved_folder;
        known_install_list() = saved_known;
        ins_get_hooks() = saved_hooks;
        directory_download_rate() = saved_rate;
        ins_get_directory() = ins_directory();
        app_ui_fixture::TearDown();
    }
    // log_sync runs first, so the file read back holds everything logged up to this call.
    std::string log_text() {
        log_sync();
        return kt::read_file(dir / "log.txt");
    }
    // This is a function-local static so that the lambda installed as shell_open can reach it
    // without capturing the fixture. It outlives each test, which is why SetUp clears it.
    static std::vector<std::string>& opened() {
        static std::vector<std::string> v;
        return v;
    }

    kt::temp_dir dir;
    installer_state saved_state;
    std::string saved_folder;
    known_installs saved_known;
    ins_hooks saved_hooks;
    float saved_rate = 0;
};

// Collects the step titles in step order, so the whole list can be compared in one assertion.
std::vector<std::string> titles(const wizard_collection& w) {
    std::vector<std::string> out;
    for (wizard_func* s : w.steps) out.push_back(s->title);
    return out;
}

// Returns the first step whose dynamic type is T, or nullptr. This lets a test find a shared step
// without depending on its position in the list.
template <class T>
T* step_of(const wizard_collection& w) {
    for (wizard_func* s : w.steps)
        if (auto* t = dynamic_cast<T*>(s)) return t;
    return nullptr;
}

// Going by the rows, the scenery flag turns on full_product and turns off betas_allowed and
// program files. The demo flag turns off scenery files and optional groups. The network step's own
// demo stays false in every row.
TEST_F(NetUpdateWizard, TheStepListAndWhatEachSharedStepIsToldByTheWizardsFlags) {
    const struct {
        bool demo, scenery;
        bool full_product, betas_allowed;
        int program_files, scenery_files, optional_groups;
    } rows[] = {
        {false, false, false, true, 1, 1, 1},
        {true, false, false, true, 1, 0, 0},
        {false, true, true, false, 0, 1, 1},
        {true, true, true, false, 0, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "demo " << r.demo << " scenery " << r.scenery);
        // The folder is only passed to the constructor. Nothing in this test reads or writes it.
        net_update_wizard w("/tmp/K/", nullptr, r.demo, r.scenery);
        EXPECT_EQ(titles(w), (std::vector<std::string>{"Welcome", "Check Servers", "Scan Existing Files",
                                                       "Check Disk Space", "Install", "Finish"}));
        std::vector<std::string> labels;
        for (wizard_func* s : w.steps) labels.push_back(s->label);
        EXPECT_EQ(labels[0], "Main Menu - Web Update");
        EXPECT_EQ(labels[3], "Check Disk Space for Update");
        EXPECT_EQ(labels[5], "Update Complete");

        auto* net = step_of<any_get_install_info_net>(w);
        ASSERT_NE(net, nullptr);
        EXPECT_EQ(net->full_product, r.full_product);
        EXPECT_FALSE(net->demo);
        EXPECT_EQ(net->betas_allowed, r.betas_allowed);
        // Only texts 0 and 2 are pinned here. The size check keeps an added or dropped text from
        // shifting them unnoticed.
        ASSERT_EQ(net->texts.size(), 4u);
        EXPECT_EQ(net->texts[0], "Search for Updates");
        EXPECT_EQ(net->texts[2], "Downloading patch info from %1:server name%.");

        auto* check = step_of<any_checksum>(w);
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->program_files, r.program_files);
        EXPECT_EQ(check->scenery_files, r.scenery_files);
        EXPECT_EQ(check->optional_groups, r.optional_groups);
        EXPECT_FALSE(check->quick_check);
        EXPECT_EQ(check->texts, (std::vector<std::string>{
                                    "Checking Installed Files",
                                    "Scanning %1:folder path% to see what files need updating."}));

        auto* run = step_of<any_run_install>(w);
        ASSERT_NE(run, nullptr);
        EXPECT_FALSE(run->new_install);
        EXPECT_EQ(run->mode, 1);
        // Text 6 is expected to be empty, so an empty slot in the list is intended and must not be
        // filled.
        ASSERT_EQ(run->texts.size(), 13u);
        EXPECT_EQ(run->texts[1], "Stop");
        EXPECT_EQ(run->texts[5], "Updating");
        EXPECT_EQ(run->texts[6], "");
        EXPECT_EQ(run->texts[12], "the update.");
    }
}

TEST_F(NetUpdateWizard, TheWizardsTextsAreTranslatedWhenItIsBuilt) {
    // The language is loaded only around construction and then switched back. Texts that are still
    // translated afterwards show they were fixed when the wizard was built, not when it was shown.
    TRN_load_language(2);  // German
    net_update_wizard w("/tmp/K/", nullptr, false, false);
    TRN_load_language(0);
    EXPECT_NE(w.steps.front()->title, "Welcome");
    auto* run = step_of<any_run_install>(w);
    ASSERT_NE(run, nullptr);
    // The translated confirmation keeps the product name but must not still hold the English
    // question.
    EXPECT_NE(run->texts[0].find("Kestrion 11"), std::string::npos);
    EXPECT_EQ(run->texts[0].find("Are you sure"), std::string::npos) << run->texts[0];
}

// The welcome page: which installation it makes current, and the log line only when
// that changes.
TEST_F(NetUpdateWizard, TheWelcomePageMakesTheInstallationCurrentAndLogsOnlyChanges) {
    // Each row gives the folder handed to the constructor, the known installations, and
    // install_folder before and after the welcome page runs.
    const struct {
        const char* name;
        std::string folder;
        known_installs known;
        std::string before;
        std::string after;
    } rows[] = {
        {"a given folder wins over the known ones", "/data/K/", {"/a/", "/b/"}, "", "/data/K/"},
        {"one known installation", "", {"/only/"}, "", "/only/"},
        {"several known: cleared, also after a pick", "", {"/a/", "/b/"}, "/a/", ""},
        {"none known", "", {}, "/old/", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        log_stream().close();
        log_stream().open(dir / "log.txt", std::ios_base::out | std::ios_base::trunc);
        // The known list and the current folder are set after construction, so the welcome step
        // has to read them when it runs rather than when it is built.
        net_update_wizard w(r.folder, nullptr, false, false);
        known_install_list() = r.known;
        install_folder() = r.before;
        wizard_func* first = w.steps.front();
        // The step runs three times to show that repeated frames give the same page. They also log
        // a selection at most once, which the count below checks.
        for (int frame = 0; frame < 3; ++frame) {
            wizard_page page;
            EXPECT_EQ(first->go(page).step(), first);
            EXPECT_EQ(page.title, "Kestrion 11 Web Updater");
            EXPECT_EQ(page.text,
                      "This installer will guide you through the process of updating your copy of Kestrion 11 to the "
                      "latest version.");
            EXPECT_TRUE(page.shows_settings());
            EXPECT_FALSE(page.back_enabled()) << "a start-up wizard has nothing before its first step";
            // Next goes straight to the second step, Check Servers.
            EXPECT_EQ(page.next.step(), w.steps[1]);
        }
        EXPECT_EQ(install_folder(), r.after);
        // Every row changes the folder, so each expects exactly one log line across the three
        // frames. In the third row "/a/" becomes "", which logs the prefix followed directly by a
        // newline.
        EXPECT_EQ(count_of(log_text(), "Updater selected installation"), r.before == r.after ? 0u : 1u);
        if (r.before != r.after) {
            EXPECT_NE(log_text().find("Updater selected installation " + r.after + "\n"), std::string::npos)
                << log_text();
        }
    }
}

// A non-null owner enables Back and points it at the owner's first step. The other welcome test
// shows that with nullptr, Back stays disabled.
TEST_F(NetUpdateWizard, BackFromTheWelcomePageLeadsToTheOwner) {
    net_update_wizard menu("/m/", nullptr, false, false);
    net_update_wizard w("/data/K/", menu.steps.front(), false, false);
    wizard_page page;
    w.steps.front()->go(page);
    EXPECT_EQ(page.back.step(), menu.steps.front());
}

TEST_F(NetUpdateWizard, TheWelcomeBodyBindsTheBetaWishAndLearnMoreOpensTheBetaPage) {
    // The screen is built directly, with no wizard around it, and deleted by hand at the end of
    // the test.
    auto* s = new ins_ui_net_start();
    EXPECT_EQ(s->m_name, "Net start WC");
    const lines tree = apptest::describe_tree(s->m_root_widget);
    ASSERT_GE(tree.size(), 5u);
    EXPECT_NE(tree[0].find("packer \"Net start outer container\""), std::string::npos) << tree[0];
    std::string all;
    for (const auto& l : tree) all += l + "\n";
    EXPECT_NE(all.find("\"Betas container\""), std::string::npos) << all;
    EXPECT_NE(all.find("packer \"Warning and more info btn\""), std::string::npos) << all;
    EXPECT_NE(all.find("\"Check for new betas as well as updates\""), std::string::npos) << all;
    EXPECT_NE(all.find("spacer 0x8"), std::string::npos) << all;
    EXPECT_NE(all.find("Leave this off unless you understand the risks of using Kestrion betas!"), std::string::npos)
        << all;
    // The Learn More button sits right of the check box row, in the same packer.
    EXPECT_LT(all.find("\"Learn More\""), all.find("\"Check for new betas as well as updates\"")) << all;

    gui_basic_button* box = apptest::find_button(s->m_root_widget, "Check for new betas as well as updates");
    ASSERT_NE(box, nullptr);
    // The button is given an area that contains the click point (10,15); otherwise the press could
    // miss it.
    box->m_bounds = {0, 0, 200, 30};
    ins_state().get_beta = 0;
    // update runs before and after each click so the screen and get_beta are synced both ways. Two
    // full press-and-release pairs take get_beta from 0 to 1 and back to 0.
    s->update();
    box->mouse_down(10, 15, 0, 1);
    box->mouse_up(10, 15, 0);
    s->update();
    EXPECT_EQ(ins_state().get_beta, 1);
    box->mouse_down(10, 15, 0, 1);
    box->mouse_up(10, 15, 0);
    s->update();
    EXPECT_EQ(ins_state().get_beta, 0);

    gui_basic_button* more = apptest::find_button(s->m_root_widget, "Learn More");
    ASSERT_NE(more, nullptr);
    more->m_bounds = {0, 0, 100, 30};
    more->mouse_down(50, 15, 0, 1);
    more->mouse_up(50, 15, 0);
    // The beta page address is built from the current lookup host, so it follows --lookup_host.
    EXPECT_EQ(opened(), (std::vector<std::string>{"http://" + ins_lookup_host() + "/_lookup_11_/installer_betas.html"}));
    delete s;
}

// Nothing to fetch or delete: the disk page is passed in the frame it is entered and
// the finished page says the copy is up to date, offering to fly.
TEST_F(NetUpdateWizard, NothingToUpdateSkipsTheDiskPageToTheUpToDatePage) {
    // The driver starts right at the disk step, with a default directory and nothing recorded to
    // download or delete.
    net_update_wizard w((dir / "K/"), nullptr, false, false);
    install_folder() = dir / "K/";
    ins_get_directory() = ins_directory();
    wizard_func* disk = w.steps[3];
    ins_wizard_driver driver(wizard_resolve_at_startup(disk));
    // The disk step passes itself on in the very frame it is entered, so the first frame already
    // reports a move to the finish step.
    EXPECT_EQ(driver.frame(), wizard_move::moved);
    EXPECT_EQ(driver.current(), w.last_step());
    // A second frame is needed to write the finished page.
    driver.frame();
    const wizard_page& page = driver.page();
    EXPECT_EQ(page.title, "Finished Web Update");
    std::string native = dir / "K/";
    FILE_to_native_path(native);
    EXPECT_EQ(page.text, "This copy of Kestrion (" + native + ") is already up to date.");
    EXPECT_EQ(page.choice_labels, (std::vector<std::string>{"Fly Kestrion Now"}));
    EXPECT_TRUE(page.choice_target(0).is_run_sim());
    EXPECT_TRUE(page.next_quits());
    EXPECT_EQ(w.last_step()->create_screen(), nullptr) << "no support button without a failure";
}

TEST_F(NetUpdateWizard, TheDiskPageWithEnoughSpaceNamesTheDownloadAndTheRelease) {
    net_update_wizard w((dir / "K/"), nullptr, false, false);
    install_folder() = dir / "K/";
    // disk_kb is 1 so the space check always passes and only the wording is tested.
    ins_get_directory().release_folder = "kestrion11_beta";
    installer_state& st = ins_state();
    st.files_to_download = 3;
    st.files_to_delete = 0;
    st.download_kb = 2500;
    st.disk_kb = 1;  // any volume has a kilobyte
    wizard_page page;
    EXPECT_EQ(w.steps[3]->go(page).step(), w.steps[3]);
    EXPECT_EQ(page.title, "Check Disk Space");
    EXPECT_EQ(page.text, "You are about to download " + size_text(2500) +
                             " of compressed data to update to kestrion11_beta.");
    EXPECT_EQ(page.next.step(), w.steps[4]);
    EXPECT_EQ(page.back.step(), w.steps[0]) << "Back passes over the check and the directory download";
    // Only deletions still make an update.
    st.files_to_download = 0;
    st.files_to_delete = 2;
    page.reset();
    EXPECT_EQ(w.steps[3]->go(page).step(), w.steps[3]);
}

TEST_F(NetUpdateWizard, TheFinishedPageAfterAFailureGivesAdviceByTheKindOfFailure) {
    net_update_wizard w((dir / "K/"), nullptr, false, false);
    const struct {
        result_code code;
        const char* advice;
    } rows[] = {
        {make_error_code(1, 7) /* libcurl: could not connect */,
         "Please check your internet connection and try again, or contact Orvellan tech support for help."},
        {make_error_code(2, 404), "Please try the updater again later or contact Orvellan tech support for help."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.advice);
        // This guards the table itself. After "Please " (7 characters), index 7 is 'c' only in the
        // internet advice, so a row whose code disagrees with its advice fails here.
        ASSERT_EQ(UTL_http_is_network_error(r.code), r.advice[7] == 'c');
        w.error_code = r.code;
        w.error_text = result_code_text(r.code);
        wizard_page page;
        EXPECT_EQ(w.last_step()->go(page).step(), w.last_step());
        EXPECT_EQ(page.text, std::string("There was a problem updating Kestrion. ") + r.advice +
                                 "\n\n(The technical problem was: " + result_code_text(r.code) + ".)");
        EXPECT_TRUE(page.choice_labels.empty());
        EXPECT_TRUE(page.next_quits());
        // After a failure the finish step supplies the support screen. The caller deletes it, so
        // the caller owns it.
        gui_widget_controller* screen = w.last_step()->create_screen();
        EXPECT_NE(dynamic_cast<ins_ui_get_support*>(screen), nullptr);
        delete screen;
    }
    // Leaving the page forgets the failure, so that the wizard can run again.
    w.last_step()->on_leave();
    EXPECT_EQ(w.error_code, 0u);
    EXPECT_EQ(w.error_text, "");
    // With four files downloaded and no failure, the success text is "Finished updating", not
    // "already up to date".
    ins_state().files_to_download = 4;
    install_folder() = dir / "K/";
    wizard_page page;
    w.last_step()->go(page);
    std::string native = dir / "K/";
    FILE_to_native_path(native);
    EXPECT_EQ(page.text, "Finished updating " + native + ".");
    EXPECT_EQ(page.choice_labels, (std::vector<std::string>{"Fly Kestrion Now"}));
}

// If this variable is set, the process is the child run inside the private mount namespace.
const char* const small_disk_env = "KESTRION_SMALL_DISK";

// Runs inside the namespace, with a 1000 KiB tmpfs at $KESTRION_SMALL_DISK.
TEST_F(NetUpdateWizard, SmallDiskChild) {
    // Ordinary runs skip this test; only the parent test below sets the variable.
    const char* disk = std::getenv(small_disk_env);
    if (!disk) GTEST_SKIP() << "run by NetUpdateWizard.TheDiskPageOnASmallDisk";
    install_folder() = std::string(disk) + "/Kestrion/";
    net_update_wizard w(install_folder(), nullptr, false, false);
    ins_get_directory().release_folder = "kestrion11_final";
    installer_state& st = ins_state();
    st.files_to_download = 1;
    st.download_kb = 900;
    const std::string no_room =
        "There is a newer version of Kestrion 11 available, but you do not have enough free disk space to download "
        "and install the update.\n\nPlease free some space on your hard drive.";
    // 1024000 free bytes: 1024 kilobytes of 1000 bytes.
    const struct {
        double disk_kb;
        bool enough;
    } rows[] = {{1023, true}, {1024, false}, {1025, false}, {0, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.disk_kb);
        st.disk_kb = r.disk_kb;
        wizard_page page;
        EXPECT_EQ(w.steps[3]->go(page).step(), w.steps[3]);
        EXPECT_EQ(page.next_enabled(), r.enough);
        if (r.enough)
            EXPECT_EQ(page.text.rfind("You are about to download ", 0), 0u) << page.text;
        else
            EXPECT_EQ(page.text, no_room);
    }
    // The body screen says the same with its own sentence.
    st.disk_kb = 4096;
    auto* screen = dynamic_cast<ins_ui_show_disk_space*>(w.steps[3]->create_screen());
    ASSERT_NE(screen, nullptr);
    screen->update();
    EXPECT_NE(screen->report().find("You do not have enough free disk space to update Kestrion 11."),
              std::string::npos)
        << screen->report();
    delete screen;
}

// The test runs this same binary again under unshare -rm, which gives it its own user and mount
// namespaces. That lets it mount a private tmpfs without real privileges. sh receives the mount
// point as $0 and the binary as $1.
TEST(NetUpdateWizardDisk, TheDiskPageOnASmallDisk) {
    kt::temp_dir mount_point;
    // /proc/self/exe gives the path of the running test binary; this is specific to Linux.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto env = kt::environment_with({}, {std::string(small_disk_env) + "=" + mount_point.path()});
    kt::run_result r = kt::run_program(
        {"/usr/bin/unshare", "-rm", "sh", "-c",
         "mount -t tmpfs -o size=1000k tmpfs \"$0\" || exit 77; exec \"$1\" "
         "--gtest_filter=NetUpdateWizard.SmallDiskChild",
         mount_point.path(), exe},
        &env);
    // Exit 77 means the mount failed. A failure whose output never names the child test means the
    // child never started. Both count as an environment that cannot mount, not as a test failure.
    if (r.exit_code == 77 || (r.exit_code != 0 && r.out.find("SmallDiskChild") == std::string::npos))
        GTEST_SKIP() << "a private tmpfs cannot be mounted here: " << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // A skipped child also exits 0, so the output must show that exactly one test passed.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

}  // namespace
