// The disk-space and support screens as body screens of the main window on the
// real renderer: the program's own start-up runs in a child process of this test
// binary, which shows a step with each screen, has the host's capture step take a
// screenshot of each (kept under build/screen_shots/ to be looked at) and presses
// "Contact Support" through the toolkit's pointer entry points.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/Installer-f/ins_disk_space_screen.h"
#include "app/Installer-f/ins_layout_builder.h"
#include "app/Installer-f/ins_support_screen.h"
#include "app/Installer-f/ins_main.h"
#include "app/Installer-f/ins_ui_main.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/GUI/gui_app_frame.h"
#include "core/GUI/gui_dispatch.h"
#include "core/GUI/gui_root_switch.h"
#include "core/OGL/OGL_host.h"
#include "core/OGL/OGL_setup_2d.h"
#include "core/ui/MACIBM_gl.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/ktim.h"
#include "core/ui/qtim.h"
#include "core/ui/window_mgr.h"
#include "core/ui_modal/key_routing.h"
#include "core/utils/TRN_translate.h"
#include "test_util.h"
#include "tests/app/app_ui_fixture.h"
#include "tests/app/shot_child.h"

namespace {

const char* const shots_env = "KESTRION_SCREEN_SHOTS_DIR";

class screen_step : public wizard_func {
public:
    screen_step(wizard_collection* w, const std::string& title, int kind) : wizard_func(w, title, title), m_kind(kind) {}
    wizard_target go(wizard_page& page) override {
        page.title = title;
        page.back = previous();
        page.next = m_kind == 0 ? wizard_target(enough_disk_space() ? next() : nullptr) : wizard_target::quit();
        if (m_kind == 0) page.text = "The update is ready to be downloaded.";
        else page.text = "The update could not be completed. The technical details are in the log file.";
        return this;
    }
    gui_widget_controller* create_screen() override {
        if (m_kind == 0)
            return new ins_ui_show_disk_space("You have enough free disk space to continue.",
                                              "You do not have enough free disk space to continue.");
        return new ins_ui_get_support();
    }
    int m_kind;
};

class screens_wizard : public wizard_collection {
public:
    screens_wizard() {
        steps.push_back(new screen_step(this, "Check disk space", 0));
        steps.push_back(new screen_step(this, "Done", 1));
    }
    ~screens_wizard() override {
        for (wizard_func* s : steps) delete s;
    }
};

int frames = 0;
ins_ui_main* shot_main = nullptr;
std::string shots_dir;

void shot_frame() {
    ++frames;
    ins_clear_and_draw_frame();
    if (frames == 15) {
        qtim().m_screenshot_name = "disk_space";
        qtim().m_screenshot_requested = 1;
    }
    if (frames == 16) shot_main->navigate(shot_main->driver().page().next, wizard_cause_next);
    if (frames == 30) {
        qtim().m_screenshot_name = "support";
        qtim().m_screenshot_requested = 1;
    }
    if (frames == 32) {
        gui_basic_button* b = apptest::find_button(shot_main->m_root_widget, "Contact Support");
        if (b) {
            const float x = static_cast<float>(b->m_bounds.left + b->m_bounds.right) / 2.0f;
            const float y = static_cast<float>(b->m_bounds.bottom + b->m_bounds.top) / 2.0f;
            gui_mouse_button({x, y, 0, 1, ktim().running_time}, 1);
            gui_mouse_released({x, y, 0, 1, ktim().running_time});
        } else {
            ADD_FAILURE() << "no Contact Support button";
        }
    }
    if (frames == 34) MACIBM_quit();
}

TEST(ScreenShots, Child) {
    const char* dir = std::getenv(shots_env);
    if (!dir) GTEST_SKIP() << "run by ScreenShots.DiskSpaceAndSupport";
    shots_dir = dir;
    apptest::start_shot_child(dir, shot_frame);
    if (HasFatalFailure()) return;
    ins_get_hooks().shell_open = [](const std::string& url) {
        kt::write_file(shots_dir + "/opened.txt", url + "\n");
    };
    // A new installation on the disk of the shots folder, needing 2 MB.
    install_folder() = std::string(dir) + "/Kestrion/";
    ins_state().disk_kb = 2048;
    ins_state().download_kb = 1500;
    directory_download_rate() = 250000;

    screens_wizard w;
    shot_main = ins_open_main_window(w.steps[0]);
    MACIBM_run_loop(MACIBM_pre_frame, MACIBM_frame);
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(ScreenShots, DiskSpaceAndSupport) {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    // Kept under the build folder, to be looked at.
    std::string dir;
    kt::run_result r = apptest::run_shot_child("screen_shots", shots_env, "ScreenShots.Child", dir);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const char* shot : {"disk_space_1.png", "support_1.png"}) {
        SCOPED_TRACE(shot);
        const std::string bytes = kt::read_file(dir + "/" + shot);
        ASSERT_GT(bytes.size(), 24u);
        EXPECT_EQ(bytes.compare(1, 3, "PNG"), 0);
    }
    // The pointer's press on the button opened the support page through the hook.
    EXPECT_EQ(kt::read_file(dir + "/opened.txt"),
              "http://lookup.kestrion.invalid/_lookup_11_/installer_support_400.html\n");
}

}  // namespace
