// The modal-screen helpers: the panel offset taken and given back, the mode, root
// controller and dismissed flag restored on leaving, and a modal frame that runs
// the toolkit's frame and leaves the cursor and the modal flag as it found them.
#include <gtest/gtest.h>

#include "core/GUI/gui_frame.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui_modal/modal_screen.h"
#include "tests/gui/gui_test_util.h"

namespace {

class ModalScreen : public gui_fixture {
protected:
    void SetUp() override { saved = MACIBM_screen(); }
    void TearDown() override {
        MACIBM_screen() = saved;
        MACIBM_alert_dismissed() = 0;
        gui_fixture::TearDown();
    }
    MACIBM_screen_record saved;
};

TEST_F(ModalScreen, TakingTheStateZeroesTheOffsetAndLeavingRestoresOffsetModeRootAndFlag) {
    test_controller before("before"), dialog("dialog");
    gui_set_root_controller(&before, 1);
    MACIBM_screen().panel_offset_x = 12.5f;
    MACIBM_screen().panel_offset_y = -3.0f;
    const auto taken = MACIBM_modal_take_state();
    EXPECT_EQ(taken, std::make_pair(12.5f, -3.0f));
    EXPECT_EQ(MACIBM_screen().panel_offset_x, 0.0f);
    EXPECT_EQ(MACIBM_screen().panel_offset_y, 0.0f);
    gui_set_root_controller(&dialog, 1);
    MACIBM_alert_dismissed() = 1;
    MACIBM_screen().screen_mode = 994;
    MACIBM_modal_leave(0, taken, &before);
    // The offset comes back, then the mode switch centres the panel anew: a whole
    // window's panel lies at 0.
    EXPECT_EQ(MACIBM_screen().panel_offset_x, 0.0f);
    EXPECT_EQ(MACIBM_screen().panel_offset_y, 0.0f);
    EXPECT_EQ(MACIBM_screen().screen_mode, 0);
    EXPECT_EQ(MACIBM_alert_dismissed(), 0);
    EXPECT_EQ(gui_get_root_controller(), &before);
    // Without a root to give back, the current one stays.
    MACIBM_modal_leave(0, taken, nullptr);
    EXPECT_EQ(gui_get_root_controller(), &before);
}

TEST_F(ModalScreen, AModalFrameRunsTheToolkitsFrameAndRestoresCursorAndFlag) {
    event_log log;
    test_controller root("root", &log);
    gui_set_root_controller(&root, 1);
    log.clear();
    for (int hidden : {0, 2}) {
        SCOPED_TRACE(hidden);
        for (int i = 0; i < hidden; ++i) MACIBM_hide_cursor();
        MACIBM_modal_draw_frame();
        EXPECT_FALSE(MACIBM_modal_frame_flag());
        // Hidden as before: one more show reaches the visible state only after `hidden` calls.
        int shows = 0;
        for (; !MACIBM_cursor_hidden(); ++shows) MACIBM_show_cursor();
        EXPECT_EQ(shows, hidden);
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), "update root"), 2);
    EXPECT_EQ(gui_frame_nesting(), 0);
}

}  // namespace
