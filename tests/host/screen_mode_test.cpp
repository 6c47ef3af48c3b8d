// Screen modes: the panel's size and centring, the hooks a switch goes through,
// and the refresh that waits for the alert windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/input_state.h"

namespace {

std::vector<std::string> seen;

class ScreenModes : public ::testing::Test {
protected:
    void SetUp() override {
        saved_hooks = MACIBM_hooks();
        saved_screen = MACIBM_screen();
        saved_alerts_ready = MACIBM_system_info().alerts_ready;
        seen.clear();
        MACIBM_hooks().setup_2d_view = [] { seen.push_back("setup_2d_view"); };
        MACIBM_root_switch_hook = [](int mode, int root_switch) {
            seen.push_back("root " + std::to_string(mode) + " " + std::to_string(root_switch) + " from " +
                           std::to_string(MACIBM_screen().screen_mode));
        };
    }
    void TearDown() override {
        MACIBM_hooks() = saved_hooks;
        MACIBM_screen() = saved_screen;
        MACIBM_system_info().alerts_ready = saved_alerts_ready;
        MACIBM_root_switch_hook = nullptr;
    }
    static void window(int w, int h, float scale = 1.0f) {
        MACIBM_screen().window_width = w;
        MACIBM_screen().window_height = h;
        MACIBM_screen().scale_x = MACIBM_screen().scale_y = scale;
    }
    MACIBM_host_hooks saved_hooks;
    MACIBM_screen_record saved_screen;
    bool saved_alerts_ready = false;
};

TEST_F(ScreenModes, PanelSizeAndCentring) {
    struct row {
        int width, height;
        float scale;
        int mode;
        float panel_w, panel_h, x, y;
    } rows[] = {
        {1920, 1080, 1, 994, 420, 260, 750, 410},
        {1919, 1080, 1, 994, 420, 260, 750, 410},   // 749.5 rounds away from zero
        {2560, 1080, 1, 994, 420, 260, 430, 410},   // two to three screens wide: the left half
        {3840, 1080, 1, 994, 420, 260, 1710, 410},  // wider than three: the whole width
        {400, 200, 1, 994, 420, 260, 0, 0},         // a panel larger than the window
        {400, 1080, 1, 994, 420, 260, 0, 410},      // larger on one axis only
        {1920, 1080, 1, 0, 1920, 1080, 0, 0},
        {2560, 1080, 1, 0, 2560, 1080, 0, 0},       // the halved width is smaller than the panel
        {1920, 1080, 1, 4242, 1920, 1080, 0, 0},    // not in the table: the whole window
        {1920, 1080, 1, -1, 1024, 768, 448, 156},
        {1920, 1080, 1, 1006, 550, 300, 685, 390},
        {1920, 1080, 2, 994, 420, 260, 270, 140},   // offsets in UI units: (1920 - 840) / 2 / 2
        {1921, 1080, 2, 994, 420, 260, 270, 140},   // 540.5 rounds to 541, then truncates to 270
    };
    for (const row& r : rows) {
        window(r.width, r.height, r.scale);
        MACIBM_set_screen_mode(r.mode);
        const MACIBM_screen_record& s = MACIBM_screen();
        const std::string where = std::to_string(r.width) + "x" + std::to_string(r.height) + " mode " +
                                  std::to_string(r.mode) + " scale " + std::to_string(r.scale);
        EXPECT_EQ(s.screen_mode, r.mode) << where;
        EXPECT_EQ(s.panel_width, r.panel_w) << where;
        EXPECT_EQ(s.panel_height, r.panel_h) << where;
        EXPECT_EQ(s.panel_offset_x, r.x) << where;
        EXPECT_EQ(s.panel_offset_y, r.y) << where;
    }
}

TEST_F(ScreenModes, BeforeTheFirstSetupTheScaleCountsAsOne) {
    window(1920, 1080, 0.0f);
    MACIBM_set_screen_mode(994);
    EXPECT_EQ(MACIBM_screen().panel_offset_x, 750);
    EXPECT_EQ(MACIBM_screen().panel_offset_y, 410);
}

TEST_F(ScreenModes, ASwitchGoesThroughTheRootHookThenTheViewAndClearsTheClicks) {
    window(1024, 768);
    MACIBM_screen().screen_mode = 0;
    input_state& in = get_input_state();
    in.mouse_went_down[0] = in.mouse_went_down[1] = true;
    in.mouse_went_up[0] = in.mouse_went_up[1] = true;
    in.mouse_held[0] = true;
    MACIBM_set_screen_mode(994, 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"root 994 2 from 0", "setup_2d_view"}));
    EXPECT_TRUE(MACIBM_screen_mode_was_set());
    for (int b = 0; b < 2; ++b) {
        EXPECT_FALSE(in.mouse_went_down[b]) << b;
        EXPECT_FALSE(in.mouse_went_up[b]) << b;
    }
    EXPECT_TRUE(in.mouse_held[0]) << "the time update owns the held flags";
    in.mouse_held[0] = false;
}

TEST_F(ScreenModes, RefreshWaitsForTheAlertWindows) {
    window(1920, 1080);
    MACIBM_screen().screen_mode = 994;
    MACIBM_screen().panel_offset_x = MACIBM_screen().panel_offset_y = 0;
    MACIBM_system_info().alerts_ready = false;
    MACIBM_refresh_screen_mode();
    MACIBM_hooks().refresh_screen_mode(nullptr);  // a repaint of a window
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(MACIBM_screen().panel_offset_x, 0);
    MACIBM_system_info().alerts_ready = true;
    MACIBM_hooks().refresh_screen_mode(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"root 994 0 from 994", "setup_2d_view"}));
    EXPECT_EQ(MACIBM_screen().screen_mode, 994);
    EXPECT_EQ(MACIBM_screen().panel_offset_x, 750);
}

TEST_F(ScreenModes, ApplicationModes) {
    struct row {
        int mode;
        bool app;
    } rows[] = {{0, false},    {-1, true},    {993, true},   {994, false}, {997, false}, {998, true},
                {999, false},  {1004, false}, {1006, false}, {1007, true}, {991, true}};
    for (const row& r : rows) {
        MACIBM_screen().screen_mode = r.mode;
        EXPECT_EQ(MACIBM_screen_mode_is_app(), r.app) << r.mode;
    }
}

}  // namespace
