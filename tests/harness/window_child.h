#pragma once
// Tests that need the program's host for real (its window, the frame loop, the
// harness) re-run their own binary in a child on a private display: the child starts
// the host in a folder of the parent's and writes its notes there, and the parent
// compares the notes with what it expects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/Installer-f/ins_layout_builder.h"
#include "core/CLI/CLI_registry.h"
#include "core/GUI/gui_root_switch.h"
#include "core/OGL/OGL_host.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui_modal/key_routing.h"
#include "private_display.h"
#include "test_util.h"

namespace harnesstest {

// Parent side: runs the child test `filter` with `dir` named in env_name, in a fresh
// home and a known language, on a display of its own; answers the run and leaves the
// child's "notes.txt" lines in notes.
inline kt::run_result run_window_child(const kt::temp_dir& dir, const char* env_name, const std::string& filter,
                                       std::vector<std::string>& notes) {
    std::filesystem::create_directories(dir / "home");
    const kt::private_display x;
    const auto env = kt::environment_with(
        {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "DISPLAY"},
        {"HOME=" + dir / "home", "LANG=en_US.UTF-8", "DISPLAY=" + x.name(), std::string(env_name) + "=" + dir.path(),
         "LIBGL_ALWAYS_SOFTWARE=1"});
    kt::run_result r = kt::run_program({"/proc/self/exe", "--gtest_filter=" + filter}, &env);
    notes.clear();
    std::istringstream in(kt::read_file(dir / "notes.txt"));
    for (std::string line; std::getline(in, line);) notes.push_back(line);
    return r;
}

// Child side: into the folder, the program's hooks installed, the host started with
// the harness on (console on a free port) and its log there, frames drawn by
// draw_frame.
inline void start_window_child(const std::string& dir, void (*draw_frame)()) {
    ASSERT_EQ(chdir(dir.c_str()), 0);
    OGL_install_host_hooks();
    gui_install_root_switch();
    host_gui_install();
    ins_install_layout_hooks();
    CLI_install_host_hooks();
    MACIBM_hooks().draw_frame = draw_frame;
    const std::string options = "--testing --telnet_port=0 --log_path=" + dir + "/log.txt";
    MACIBM_init(1, options.c_str());
}

}  // namespace harnesstest
