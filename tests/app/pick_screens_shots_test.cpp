// The install-location and installation-picker screens as body screens of the main
// window on the real renderer (kept under build/pick_shots/ to be looked at): the
// location page with a valid name, and the picker with three known copies, the
// second chosen through the toolkit's pointer entry points.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Installer-f/ins_main.h"
#include "app/Installer-f/ins_pick_dest.h"
#include "app/Installer-f/ins_pick_install.h"
#include "app/Installer-f/ins_ui_main.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/GUI/gui_dispatch.h"
#include "core/installer/UTL_installer.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/ktim.h"
#include "core/ui/qtim.h"
#include "test_util.h"
#include "tests/app/app_ui_fixture.h"
#include "tests/app/shot_child.h"

namespace {

const char* const shots_env = "KESTRION_PICK_SHOTS_DIR";

class pick_wizard : public wizard_collection {
public:
    pick_wizard() {
        steps.push_back(new any_pick_install(this, false, false,
                                             {"Kestrion 11", "Please enter a name.", "Pick a place.",
                                              "You have enough free disk space to install Kestrion 11.",
                                              "You do not have enough free disk space to install Kestrion 11."}));
        steps.push_back(new net_pick_dest(this));
    }
};

int frames = 0;
ins_ui_main* shot_main = nullptr;
std::string shots_dir;

void shot_frame() {
    ++frames;
    ins_clear_and_draw_frame();
    if (frames == 15) {
        qtim().m_screenshot_name = "pick_install";
        qtim().m_screenshot_requested = 1;
    }
    if (frames == 16) shot_main->navigate(shot_main->driver().page().next, wizard_cause_next);
    if (frames == 24) {
        // The second copy's row, pressed and released where it is drawn.
        gui_basic_button* b = nullptr;
        apptest::each_widget(shot_main->m_root_widget, [&](gui_widget* w) {
            auto* r = dynamic_cast<gui_radio_button*>(w);
            std::string text;
            if (r) r->get_text(text);
            if (r && text == shots_dir + "/Copy B/") b = r;
        });
        if (b) {
            const float x = static_cast<float>(b->m_bounds.left + b->m_bounds.right) / 2.0f;
            const float y = static_cast<float>(b->m_bounds.bottom + b->m_bounds.top) / 2.0f;
            gui_mouse_button({x, y, 0, 1, ktim().running_time}, 1);
            gui_mouse_released({x, y, 0, 1, ktim().running_time});
        } else {
            ADD_FAILURE() << "no row for Copy B";
        }
    }
    if (frames == 30) {
        qtim().m_screenshot_name = "pick_dest";
        qtim().m_screenshot_requested = 1;
    }
    if (frames == 32) {
        kt::write_file(shots_dir + "/picked.txt", install_folder() + "\n" +
                                                      (shot_main->driver().page().next_enabled() ? "next" : "no next") +
                                                      "\n");
        MACIBM_quit();
    }
}

TEST(PickShots, Child) {
    const char* dir = std::getenv(shots_env);
    if (!dir) GTEST_SKIP() << "run by PickShots.LocationAndPicker";
    shots_dir = dir;
    apptest::start_shot_child(dir, shot_frame);
    if (HasFatalFailure()) return;
    known_install_list().clear();
    for (const char* c : {"Copy A", "Copy B", "Copy C"}) {
        const std::string folder = std::string(dir) + "/" + c + "/";
        mkdir(folder.c_str(), 0755);
        known_install_list().push_back(folder);
    }
    pick_wizard w;
    w.steps[0]->resolve();
    shot_main = ins_open_main_window(w.steps[0]);
    ins_set_installer_destination(std::string(dir) + "/");
    MACIBM_run_loop(MACIBM_pre_frame, MACIBM_frame);
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(PickShots, LocationAndPicker) {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    std::string dir;
    kt::run_result r = apptest::run_shot_child("pick_shots", shots_env, "PickShots.Child", dir);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const char* shot : {"pick_install_1.png", "pick_dest_1.png"}) {
        SCOPED_TRACE(shot);
        const std::string bytes = kt::read_file(dir + "/" + shot);
        ASSERT_GT(bytes.size(), 24u);
        EXPECT_EQ(bytes.compare(1, 3, "PNG"), 0);
    }
    // The press on the second row picked that copy, and Next came with it.
    EXPECT_EQ(kt::read_file(dir + "/picked.txt"), dir + "/Copy B/\nnext\n");
    const std::string log = kt::read_file(dir + "/log.txt");
    EXPECT_NE(log.find("Set installation destination to " + dir + "/Kestrion 11/"), std::string::npos);
    EXPECT_NE(log.find("Set target to " + dir + "/Copy B/"), std::string::npos);
}

}  // namespace
