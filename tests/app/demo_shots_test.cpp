// The demo wizard's finished page in the main window on the real renderer (kept
// under build/demo_shots/ to be looked at): after a successful installation, and
// after a failure with the support screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Installer-f/ins_demo_wizard.h"
#include "app/Installer-f/ins_main.h"
#include "app/Installer-f/ins_ui_main.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/installer/UTL_installer.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/qtim.h"
#include "core/utils/result_code.h"
#include "test_util.h"
#include "tests/app/shot_child.h"

namespace {

// The child test reads its output folder from this variable. When the variable is unset, Child
// knows that TheFinishedPage did not start it.
const char* const shots_env = "KESTRION_DEMO_SHOTS_DIR";

int frames = 0;
ins_ui_main* shot_main = nullptr;
demo_install_wizard* failed_wizard = nullptr;
std::string shots_dir;

// Runs once per frame of the main loop. At frame 12 it records the finished page and asks for a
// screenshot. At 14 it moves to the failed wizard's finished page, at 24 it asks for the second
// screenshot, and at 26 it quits the loop.
void shot_frame() {
    ++frames;
    ins_clear_and_draw_frame();
    if (frames == 12) {
        const wizard_page& page = shot_main->driver().page();
        // done.txt holds three lines: the title, the text, and the first choice label, or an empty
        // line when the page has no choices. The parent compares the whole file.
        kt::write_file(shots_dir + "/done.txt", page.title + "\n" + page.text + "\n" +
                                                    (page.choice_labels.empty() ? "" : page.choice_labels[0]) + "\n");
        qtim().m_screenshot_name = "demo_done";
        qtim().m_screenshot_requested = 1;
    }
    // Going Next into the failed wizard's last step shows the finished page as it looks after a
    // failure, with the support screen.
    if (frames == 14) shot_main->navigate(failed_wizard->last_step(), wizard_cause_next);
    if (frames == 24) {
        qtim().m_screenshot_name = "demo_failed";
        qtim().m_screenshot_requested = 1;
    }
    if (frames == 26) MACIBM_quit();
}

// Runs only inside the process that run_shot_child starts. The install folder is set before the
// wizard is built, so the finished text names a folder under the shots directory.
TEST(DemoShots, Child) {
    const char* dir = std::getenv(shots_env);
    if (!dir) GTEST_SKIP() << "run by DemoShots.TheFinishedPage";
    shots_dir = dir;
    apptest::start_shot_child(dir, shot_frame);
    if (HasFatalFailure()) return;
    install_folder() = std::string(dir) + "/Kestrion 11/";
    demo_install_wizard w(nullptr);
    demo_install_wizard failed(nullptr);
    // The failed wizard carries an error code and its text, so its finished page takes the failure
    // branch.
    failed.error_code = make_error_code(1, 7);
    failed.error_text = result_code_text(failed.error_code);
    failed_wizard = &failed;
    shot_main = ins_open_main_window(w.last_step()->resolve());
    MACIBM_run_loop(MACIBM_pre_frame, MACIBM_frame);
    std::fflush(nullptr);
    // _exit ends the process without flushing stdio, hence the fflush above. The exit code is how
    // the parent learns whether any check failed here.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(DemoShots, TheFinishedPage) {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    std::string dir;
    // run_shot_child runs DemoShots.Child in a new process with shots_env set, and passes back the
    // folder it chose in dir.
    kt::run_result r = apptest::run_shot_child("demo_shots", shots_env, "DemoShots.Child", dir);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // Bytes 1 to 3 of a PNG file spell PNG, and a real image is longer than its 24-byte opening.
    for (const char* shot : {"demo_done_1.png", "demo_failed_1.png"}) {
        SCOPED_TRACE(shot);
        const std::string bytes = kt::read_file(dir + "/" + shot);
        ASSERT_GT(bytes.size(), 24u);
        EXPECT_EQ(bytes.compare(1, 3, "PNG"), 0);
    }
    EXPECT_EQ(kt::read_file(dir + "/done.txt"), "Finished Web Demo Install\nThe Kestrion 11 Demo has finished installing at: " +
                                                    dir + "/Kestrion 11/.\nFly Kestrion 11 Now\n");
}

}  // namespace
