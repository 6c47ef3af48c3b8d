// A new installation in the real program whose directory lists a path that does not
// fit under the destination: making its folders fails, and what was made goes again,
// whether the folder alert is answered or a quit comes while it waits.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/utils/MD5.h"
#include "e2e_fixture.h"

namespace {

const std::string new_install_script = R"(I
1000
CLI_SCRIPT
wait text "What would you like to install?" 60
click "Install an Kestrion Product Purchase"
wait text "Pick Install Destination for" 120
wait 1
set_installer_destination "PLACE"
click Continue
wait text "I agree to the terms of the EULA" 30
check "I agree to the terms of the EULA"
wait 0.5
press return
wait text "Click on the world map to select the scenery" 120
wait 1
press return
wait 600
)";

const std::string folder_alert = "An error occurred while creating new folders.";

class E2eLongPaths : public e2e::product_test {
protected:
    E2eLongPaths() : e2e::product_test(41, 40, 1u << 20) {}

    // Every line's directory also lists a file whose folders take `bytes` - 2 bytes.
    void list_long_path(size_t bytes) {
        const kt::gen_product& p = site->product;
        for (const kt::gen_release* r : {&p.first, &p.second}) {
            kt::gen_release with = *r;
            kt::gen_version v;
            v.text = "long";
            v.size = 4;
            v.md5 = md5_hex(v.text);
            with.files.push_back({kt::path_of(bytes - 2, 255) + "/f", {v}});
            const std::string zip = kt::product_zip({{"directory.txt", kt::gen_directory_text(with, false, {})}});
            const std::vector<std::string> folders = r == &p.first
                                                         ? std::vector<std::string>{p.final_folder, p.full_folder}
                                                         : std::vector<std::string>{p.beta_folder};
            for (const std::string& folder : folders) kt::write_file(site->root / ("dl/" + folder + "/directory.txt.zip"), zip);
        }
    }

    std::string known() const {
        const std::string f = *home / ".local/share/kestrion_install_11.txt";
        return kt::file_exists(f) ? kt::read_file(f) : "";
    }

    kt::temp_dir work;
};

TEST_F(E2eLongPaths, ANewInstallationWhoseFoldersCannotBeMadeLeavesNothing) {
    list_long_path(4096);
    const std::string place = *home / "apps/";
    std::filesystem::create_directories(place);
    const std::string inst = place + "Kestrion 11/";
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "the alert answered, then a quit" : "a quit while the alert waits");
        std::filesystem::remove_all(inst);
        std::ofstream(work / "install.txt") << e2e::replaced(new_install_script, "PLACE", place);
        e2e::installer_run run(*home, display->name(),
                               {"--ui_script=install.txt", "--lookup_host=" + site->lookup_host(),
                                "--analytics_host=" + kt::http_test_server::closed_host()},
                               work.path());
        ASSERT_TRUE(run.wait_window()) << run.log() << run.err();
        // The bounds only end a hang.
        ASSERT_TRUE(run.wait_log(folder_alert, 1, 180)) << run.log() << run.err();
        EXPECT_NE(run.log().find("Error: File name too long"), std::string::npos) << run.log();
        if (answered) {
            ASSERT_TRUE(run.key("Return"));
            // The step is left once the alert is answered; the bound only ends a hang.
            for (int i = 0; i < 300 && std::filesystem::exists(inst); ++i) usleep(100000);
        }
        ASSERT_TRUE(run.signal(SIGTERM));
        EXPECT_EQ(run.wait_exit(30), 0) << "-2 is a hang\n" << run.err() << run.log();
        EXPECT_FALSE(std::filesystem::exists(inst)) << "the failed installation's folders are still there\n" << run.log();
        EXPECT_TRUE(std::filesystem::exists(place));
        EXPECT_EQ(known(), "") << "the failed installation is listed";
        EXPECT_EQ(run.log().find("Recursive delete"), std::string::npos) << run.log();
    }
}

}  // namespace
