// The root controller that each screen mode leaves the widget tree with, through
// the host's root-switch hook.
#include "core/GUI/gui_root_switch.h"

#include "core/GUI/gui_desktop.h"
#include "core/ui/MACIBM_screen.h"
#include "tests/gui/gui_test_util.h"

namespace {

class RootSwitch : public gui_fixture {
protected:
    void SetUp() override {
        saved_screen = MACIBM_screen();
        gui_install_root_switch();
    }
    void TearDown() override {
        MACIBM_root_switch_hook = nullptr;
        MACIBM_screen() = saved_screen;
        gui_fixture::TearDown();
    }
    MACIBM_screen_record saved_screen;
};

TEST_F(RootSwitch, ByMode) {
    event_log log;
    test_controller app("app", &log);
    gui_widget_controller* windows = &gui_floating_windows();
    struct row {
        int mode, root_switch;
        bool root_before;  // the application's controller is root before the switch
        gui_widget_controller* root_after;
        event_log expected;
    } rows[] = {
        {994, 0, true, &app, {}},  // the alert panel keeps the root
        // The application mode's root is the floating-window manager.
        {0, 0, true, windows, {"deactivated app", "focus_lost app"}},
        {0, 0, false, windows, {}},
        {-1, 0, true, nullptr, {"deactivated app", "focus_lost app"}},
        {993, 0, true, nullptr, {"deactivated app", "focus_lost app"}},
        {1006, 0, true, nullptr, {"deactivated app", "focus_lost app"}},
        {994, 2, false, nullptr, {}},
    };
    for (const row& r : rows) {
        gui_set_root_controller(r.root_before ? &app : nullptr, 1);
        log.clear();
        MACIBM_set_screen_mode(r.mode, r.root_switch);
        EXPECT_EQ(gui_get_root_controller(), r.root_after) << r.mode;
        EXPECT_EQ(log, r.expected) << r.mode;
    }
    gui_set_root_controller(nullptr, 1);
}

}  // namespace
