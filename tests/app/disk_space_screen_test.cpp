// The disk-space report, the test behind the Next buttons of the disk pages, and
// the screen that shows the report: its widget tree as a table, and the decisions
// on a 1000 KiB tmpfs mounted in a private mount namespace, where the free space
// is known to the kilobyte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "app/Installer-f/ins_disk_space_screen.h"
#include "app/Installer-f/ins_tasks/ins_check.h"
#include "app/Installer-f/utils/ins_text_helpers.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/installer/UTL_installer_directory.h"
#include "product_gen.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/files/FILE_utils.h"
#include "test_util.h"
#include "tests/app/app_ui_fixture.h"

namespace {

using apptest::lines;

// The totals, the folder and the rate, put back after each test.
class saved_disk_state {
public:
    saved_disk_state() : m_state(ins_state()), m_folder(install_folder()), m_rate(directory_download_rate()) {}
    ~saved_disk_state() {
        ins_state() = m_state;
        install_folder() = m_folder;
        directory_download_rate() = m_rate;
    }

private:
    installer_state m_state;
    std::string m_folder;
    float m_rate;
};

class DiskSpaceScreen : public apptest::app_ui_fixture {
protected:
    saved_disk_state saved;
    kt::temp_dir dir;
};

TEST_F(DiskSpaceScreen, TheTreeIsOneRowWithTheReportAndFollowsTheFolderEveryFrame) {
    ins_state().disk_kb = 5;
    directory_download_rate() = 0;
    install_folder() = "/no-such-kestrion-folder/deeper/Kestrion/";
    auto* screen = new ins_ui_show_disk_space("ENOUGH", "NOT ENOUGH");
    EXPECT_EQ(screen->m_name, "Support btn");
    screen->update();
    // The volume cannot be measured: an empty report.
    EXPECT_EQ(screen->report(), "");
    EXPECT_EQ(apptest::describe_tree(screen->m_root_widget),
              (lines{
                  "row \"Support btn frame\" align 3,1 margins left 0 bottom 8 right 0 top 0",
                  "  [w1] text \"\" font 5 align 0 wrapped",
              }));

    // A new installation's folder is measured on the volume of its parent.
    install_folder() = dir.path() + "/Kestrion/";
    screen->update();
    const std::string report = screen->report();
    EXPECT_EQ(report.rfind("Disk size: ", 0), 0u) << report;
    EXPECT_NE(report.find("\nDisk space needed to install: 5 KB\n\nENOUGH"), std::string::npos) << report;
    EXPECT_EQ(report.find("Download size"), std::string::npos) << report;
    // The text widget shows the report once the bindings are polled.
    screen->poll_changes();
    std::string shown;
    static_cast<gui_text*>(screen->m_root_widget->m_children[0])->get_text(shown);
    EXPECT_EQ(shown, report);
    delete screen;
}

TEST(DiskSpace, AVolumeThatCannotBeMeasuredCountsAsEnough) {
    saved_disk_state saved;
    install_folder() = "/no-such-kestrion-folder/deeper/Kestrion/";
    ins_state().disk_kb = 1e12;
    EXPECT_TRUE(enough_disk_space());
    EXPECT_EQ(disk_space_report(install_folder(), "ENOUGH", "NOT ENOUGH"), "");
}

TEST(DiskSpace, TotalsStillZeroAreComputedByTheReport) {
    saved_disk_state saved;
    kt::temp_dir t;
    kt::gen_options o;
    o.files = 40;
    o.size_bytes = 200000;
    kt::gen_product p = kt::gen_build(o);
    set_install_scope(1, 1, 1);
    ins_state().target_os = 3;
    for (int& c : ins_state().selected_tiles) c = 1;
    install_folder() = t / "inst/";
    kt::write_file(t / "directory.txt", kt::gen_directory_text(p.first, false, {}));
    ASSERT_EQ(UTL_read_directory(t / "directory.txt", ins_get_directory(), 1), 0);
    // Nothing installed yet: every file is to be fetched.
    int cursor = 0;
    ins_check_answer rc = ins_check_answer::running;
    float progress = -1;
    while ((rc = check_files_poll(cursor, 0, progress)) == ins_check_answer::running) usleep(200);
    finish_check_files();
    ASSERT_EQ(rc, ins_check_answer::finished);
    ins_state().disk_kb = 0;
    ins_state().download_kb = 0;
    const std::string report = disk_space_report(install_folder(), "ENOUGH", "NOT ENOUGH");
    ASSERT_GT(ins_state().disk_kb, 0);
    EXPECT_GT(ins_state().files_to_download, 0);
    EXPECT_NE(report.find("\nDisk space needed to install: " + size_text(ins_state().disk_kb) + "\n\nENOUGH"),
              std::string::npos)
        << report;
    ins_get_directory() = ins_directory();
}

const char* const small_disk_env = "KESTRION_SMALL_DISK";

// Runs inside the namespace, with the tmpfs at $KESTRION_SMALL_DISK.
TEST(DiskSpaceSmallDisk, Child) {
    const char* disk = std::getenv(small_disk_env);
    if (!disk) GTEST_SKIP() << "run by DiskSpace.DecisionsOnASmallDisk";
    saved_disk_state saved;
    uint64_t total = 0, free_bytes = 0;
    ASSERT_EQ(FILE_get_free_space(std::string(disk) + "/x", &total, &free_bytes), 0u);
    ASSERT_EQ(total, 1024000u);
    ASSERT_EQ(free_bytes, 1024000u);
    // Not created: a new installation is measured on its parent's volume.
    install_folder() = std::string(disk) + "/Kestrion/";
    const std::string head = "Disk size: 1024 KB\nFree disk space: 1024 KB\nDisk space needed to install: ";
    const struct {
        double disk_kb, download_kb;
        float rate;
        bool enough;
        std::string report;
    } cases[] = {
        {1023, 0, 0, true, head + "1023 KB\n\nENOUGH"},
        // Exactly the free space: the report says enough, the Next test does not.
        {1024, 0, 0, false, head + "1024 KB\n\nENOUGH"},
        {1025, 0, 0, false, head + "1 MB\n\nNOT ENOUGH"},
        {4096, 0, 0, false, head + "4 MB\n\nNOT ENOUGH"},
        // Nothing to fetch: computed on demand, still nothing.
        {0, 0, 0, true, head + "0 KB\n\nENOUGH"},
        // After a full-product directory download the size and time of the download.
        {500, 90, 3000, true, head + "500 KB\nDownload size: 90 KB (30 seconds)\n\nENOUGH"},
        {1500, 7200, 4000, false, head + "1 MB\nDownload size: 7 MB (30 minutes)\n\nNOT ENOUGH"},
        {500, 0, 3000, true, head + "500 KB\nDownload size: 0 KB (0 seconds)\n\nENOUGH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        ins_state().disk_kb = c.disk_kb;
        ins_state().download_kb = c.download_kb;
        directory_download_rate() = c.rate;
        EXPECT_EQ(enough_disk_space(), c.enough);
        EXPECT_EQ(disk_space_report(install_folder(), "ENOUGH", "NOT ENOUGH"), c.report);
    }
}

TEST(DiskSpace, DecisionsOnASmallDisk) {
    kt::temp_dir mount_point;
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto env = kt::environment_with({}, {std::string(small_disk_env) + "=" + mount_point.path()});
    kt::run_result r = kt::run_program(
        {"/usr/bin/unshare", "-rm", "sh", "-c",
         "mount -t tmpfs -o size=1000k tmpfs \"$0\" || exit 77; exec \"$1\" --gtest_filter=DiskSpaceSmallDisk.Child",
         mount_point.path(), exe},
        &env);
    if (r.exit_code == 77 || (r.exit_code != 0 && r.out.find("DiskSpaceSmallDisk") == std::string::npos))
        GTEST_SKIP() << "a private tmpfs cannot be mounted here: " << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

}  // namespace
