// The full-product install wizard in the main window on the real renderer, with a
// simulated product disc in the drive (kept under build/full_install_shots/ to be
// looked at): the welcome page naming the disc's release, the scenery page on the
// world map, and the finished page of a disc installation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/Installer-f/ins_full_install_wizard.h"
#include "app/Installer-f/ins_main.h"
#include "app/Installer-f/ins_tasks/ins_check.h"
#include "app/Installer-f/ins_ui_main.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/qtim.h"
#include "product_gen.h"
#include "test_util.h"
#include "tests/app/shot_child.h"

namespace {

// When this variable is set, the child run is active and its value is the output folder; the
// parent sets it.
const char* const shots_env = "KESTRION_FULL_INSTALL_SHOTS_DIR";

// These globals are shared between the child test body and the per-frame callback, which takes no
// arguments.
int frames = 0;
ins_ui_main* shot_main = nullptr;
full_install_wizard* wizard = nullptr;
std::string shots_dir;
std::string pages;

// Appends one line per page: title, text and each choice label, joined with "|" and ";". The
// parent searches this text for whole lines.
void note_page() {
    const wizard_page& page = shot_main->driver().page();
    pages += page.title + "|" + page.text + "|";
    for (const std::string& c : page.choice_labels) pages += c + ";";
    pages += "\n";
}

// Only records a request; the parent looks for the picture under the name with "_1.png" added.
void shot(const char* name) {
    qtim().m_screenshot_name = name;
    qtim().m_screenshot_requested = 1;
}

// A script keyed on the frame count. It shoots the welcome page at 15, fills in a folder and scope
// at 16 and jumps to step 4, shoots at 30, jumps to the last step at 31, shoots at 40, then writes
// the page notes and quits at 42. Each page is noted before its picture is requested.
void shot_frame() {
    ++frames;
    ins_clear_and_draw_frame();
    if (frames == 15) {
        note_page();
        shot("full_welcome");
    }
    if (frames == 16) {
        install_folder() = shots_dir + "/new/Kestrion 11/";
        set_install_scope(1, 1, 1);
        shot_main->navigate(wizard->steps[4], wizard_cause_frame);
    }
    if (frames == 30) {
        note_page();
        shot("full_scenery");
    }
    if (frames == 31) shot_main->navigate(wizard->last_step(), wizard_cause_frame);
    if (frames == 40) {
        note_page();
        shot("full_done");
    }
    if (frames == 42) {
        kt::write_file(shots_dir + "/pages.txt", pages);
        MACIBM_quit();
    }
}

// Runs only in the child process. It builds a small product (30 files), writes its server and disc
// folders, and points the optical drive at disc 1 before the window opens.
TEST(FullInstallShots, Child) {
    const char* dir = std::getenv(shots_env);
    if (!dir) GTEST_SKIP() << "run by FullInstallShots.WelcomeSceneryAndFinish";
    shots_dir = dir;
    kt::gen_options o;
    o.files = 30;
    o.size_bytes = 60000;
    const kt::gen_product p = kt::gen_build(o);
    kt::gen_write_servers(p, shots_dir + "/product/");
    ::setenv("KESTRION_OPTICAL_ROOTS", (shots_dir + "/product/disc1").c_str(), 1);
    apptest::start_shot_child(dir, shot_frame);
    // start_shot_child can fail with a fatal assertion; the loop must not run in that case.
    if (HasFatalFailure()) return;
    ins_get_directory().clear();
    // Static, so the wizard outlives this block for the frame callback; _exit means its destructor
    // never runs.
    static full_install_wizard w(nullptr, false);
    wizard = &w;
    shot_main = ins_open_main_window(wizard_resolve_at_startup(w.steps.front()));
    MACIBM_run_loop(MACIBM_pre_frame, MACIBM_frame);
    std::fflush(nullptr);
    // _exit skips stdio flushing, which is why the streams are flushed just before; the exit code
    // carries the child's failures to the parent.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
}

// The parent run: it needs an X display, starts this binary again as the child, and gets back the
// child's output folder in dir.
TEST(FullInstallShots, WelcomeSceneryAndFinish) {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    std::string dir;
    kt::run_result r = apptest::run_shot_child("full_install_shots", shots_env, "FullInstallShots.Child", dir);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const char* name : {"full_welcome_1.png", "full_scenery_1.png", "full_done_1.png"}) {
        SCOPED_TRACE(name);
        const std::string bytes = kt::read_file(dir + "/" + name);
        // Each file must be longer than a PNG header, and bytes 1 to 3 of a PNG signature spell
        // "PNG".
        ASSERT_GT(bytes.size(), 24u);
        EXPECT_EQ(bytes.compare(1, 3, "PNG"), 0);
    }
    // What the three pictures show, as the pages said it.
    const std::string pages_text = kt::read_file(dir + "/pages.txt");
    // The welcome line names the disc's release, which proves that the drive probe read disc 1.
    EXPECT_NE(pages_text.find("Kestrion 11 Installer/Updater|Welcome to the Kestrion 11 Installer. This installer "
                              "will guide you through the process of installing kestrion11_final.|\n"),
              std::string::npos)
        << pages_text;
    EXPECT_NE(pages_text.find("Select Scenery|Click on the world map"), std::string::npos) << pages_text;
    EXPECT_NE(pages_text.find("Finished Installing Kestrion|Installation was successful.|Check for Updates;Run "
                              "Kestrion Now;\n"),
              std::string::npos)
        << pages_text;
    // The child's log must show that the disc was found at the path given in
    // KESTRION_OPTICAL_ROOTS.
    const std::string log = kt::read_file(dir + "/log.txt");
    EXPECT_NE(log.find("Found Kestrion DVD at path " + dir + "/product/disc1/: kestrion11_final"), std::string::npos)
        << log;
}

}  // namespace
