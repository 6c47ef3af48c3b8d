#pragma once
// The program's real main window under Xvfb for fixtures that need the screens:
// the video started, the host hooks and the screen record kept and put back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/window_mgr.h"

struct real_main_window {
    // Skips the test without a display; fails it when the video does not start.
    void start_video() {
        const char* d = std::getenv("DISPLAY");
        if (!d || !*d) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
        std::string reason;
        ASSERT_TRUE(MACIBM_video_start(&reason)) << reason;
        saved_hooks = MACIBM_hooks();
        saved_screen = MACIBM_screen();
        started = true;
    }
    // The main window at {100, 100, 900, 700} on the screen; its bounds, read back,
    // go to bounds.
    void create_main(gui_rect& bounds) {
        main = WMG_create_window(wmgr_mode_window, wmgr_usage_normal_visuals, MACIBM_rect{100, 100, 900, 700}, 0,
                                 nullptr, 0, 0, 0, 0, 0, true, "main");
        WMG_window_bounds(main, bounds);
    }
    // Closes every window and stops the video; what start_video kept goes back.
    void stop_video() {
        while (WMG_window_count() > 1) delete WMG_window_at(WMG_window_count() - 1);
        if (WMG_window_count() == 1) delete WMG_main_window();
        MACIBM_video_stop();
        MACIBM_hooks() = saved_hooks;
        MACIBM_screen() = saved_screen;
        MACIBM_reset_quit_for_tests();
    }

    bool started = false;
    kestrion_window* main = nullptr;
    MACIBM_host_hooks saved_hooks;
    MACIBM_screen_record saved_screen;
};
