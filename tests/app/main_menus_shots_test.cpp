// Both main menus in the main window on the real renderer (kept under
// build/menu_shots/ to be looked at).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Installer-f/ins_main.h"
#include "app/Installer-f/ins_main_menus.h"
#include "app/Installer-f/ins_ui_main.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/qtim.h"
#include "test_util.h"
#include "tests/app/shot_child.h"

namespace {

// The parent sets this for the child process, and the child test skips when it is absent.
const char* const shots_env = "KESTRION_MENU_SHOTS_DIR";

// State shared between the child test and the per-frame callback.
int frames = 0;
ins_ui_main* shot_main = nullptr;
main_menu_existing_install_wizard* existing = nullptr;
std::string shots_dir;

// The page as the window shows it: title, message and the choice buttons' labels.
void note_page(const char* name) {
    // Writes the title, the text and each choice label on its own line to name.txt, then requests
    // the screenshot that the capture step saves as name_1.png.
    const wizard_page& page = shot_main->driver().page();
    std::string text = page.title + "\n" + page.text + "\n";
    for (const std::string& c : page.choice_labels) text += c + "\n";
    kt::write_file(shots_dir + "/" + name + ".txt", text);
    qtim().m_screenshot_name = name;
    qtim().m_screenshot_requested = 1;
}

// Frame schedule: note the brand-new menu at frame 12, move to the existing-install wizard's first
// step at 14, note that page at 24, and quit at 26.
void shot_frame() {
    ++frames;
    ins_clear_and_draw_frame();
    if (frames == 12) note_page("menu_brand_new");
    if (frames == 14) shot_main->navigate(existing->steps.front(), wizard_cause_next);
    if (frames == 24) note_page("menu_existing");
    if (frames == 26) MACIBM_quit();
}

TEST(MenuShots, Child) {
    const char* dir = std::getenv(shots_env);
    if (!dir) GTEST_SKIP() << "run by MenuShots.BothMenus";
    shots_dir = dir;
    ::setenv("KESTRION_OPTICAL_ROOTS", (shots_dir + "/no-drive").c_str(), 1);
    apptest::start_shot_child(dir, shot_frame);
    if (HasFatalFailure()) return;
    main_menu_brand_new_wizard fresh;
    main_menu_existing_install_wizard known;
    // These locals outlive the run loop, which returns before _exit.
    existing = &known;
    shot_main = ins_open_main_window(wizard_resolve_at_startup(fresh.steps.front()));
    MACIBM_run_loop(MACIBM_pre_frame, MACIBM_frame);
    std::fflush(nullptr);
    // Flushes first because _exit skips stdio flushing. The exit code tells the parent whether any
    // check failed.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(MenuShots, BothMenus) {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    std::string dir;
    // Runs the child test in its own process and collects its exit code and output.
    kt::run_result r = apptest::run_shot_child("menu_shots", shots_env, "MenuShots.Child", dir);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const char* shot : {"menu_brand_new_1.png", "menu_existing_1.png"}) {
        SCOPED_TRACE(shot);
        const std::string bytes = kt::read_file(dir + "/" + shot);
        // Each file must be longer than 24 bytes, and its bytes 1 to 3 must spell PNG.
        ASSERT_GT(bytes.size(), 24u);
        EXPECT_EQ(bytes.compare(1, 3, "PNG"), 0);
    }
    EXPECT_EQ(kt::read_file(dir + "/menu_brand_new.txt"),
              "Kestrion 11 Installer\nWelcome to Kestrion 11. This installer will guide you through the process of "
              "installing Kestrion.\n\nWhat would you like to install?\nInstall a Free Demo of Kestrion\nInstall an "
              "Kestrion Product Purchase\n");
    EXPECT_EQ(kt::read_file(dir + "/menu_existing.txt"),
              "Kestrion 11 Installer/Updater\nYou already have Kestrion 11 installed on this computer. What would you "
              "like to do?\nRun Kestrion Now\nAdd or Remove Scenery\nUpdate Kestrion\nUpdate Scenery Online\nInstall a "
              "Second Copy of Kestrion\n");
}

}  // namespace
