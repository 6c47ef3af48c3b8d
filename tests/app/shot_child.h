#pragma once
// Screenshots of real screens: the test re-runs its own program in a child that
// starts the host for real (MACIBM_init under the display), draws through a frame
// callback that asks the host's capture step for pictures, and quits; the parent
// then reads the pictures from a folder under the build, kept to be looked at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/Installer-f/ins_layout_builder.h"
#include "core/GUI/gui_root_switch.h"
#include "core/OGL/OGL_host.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui_modal/key_routing.h"
#include "test_util.h"

namespace apptest {

// Parent side: runs the child test `filter` with the folder named in env_name, in a
// known language and a fresh home; answers the run and the folder.
inline kt::run_result run_shot_child(const std::string& folder, const char* env_name, const std::string& filter,
                                     std::string& dir) {
    dir = std::string(KESTRION_BINARY_DIR) + "/" + folder;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    kt::temp_dir home;
    const auto env = kt::environment_with({"XDG_DATA_HOME", "XDG_CONFIG_HOME", "LANGUAGE", "LC_ALL", "LC_MESSAGES"},
                                          {"HOME=" + home.path(), "LANG=en_US.UTF-8",
                                           std::string(env_name) + "=" + dir, "LIBGL_ALWAYS_SOFTWARE=1"});
    return kt::run_program({"/proc/self/exe", "--gtest_filter=" + filter}, &env);
}

// Child side: into the folder, the program's hooks installed, the host started with
// its log there and frame drawing given to draw_frame.
inline void start_shot_child(const char* dir, void (*draw_frame)()) {
    ASSERT_EQ(chdir(dir), 0);
    OGL_install_host_hooks();
    gui_install_root_switch();
    host_gui_install();
    ins_install_layout_hooks();
    MACIBM_hooks().draw_frame = draw_frame;
    const std::string options = std::string("--log_path=") + dir + "/log.txt";
    MACIBM_init(1, options.c_str());
}

}  // namespace apptest
