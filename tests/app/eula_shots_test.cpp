// The agreement page in the main window on the real renderer: the program's own
// start-up runs in a child process of this test binary, which shows the agreement
// step, checks that the summary and the consent stay whole while the long terms
// scroll between them, takes screenshots at the top and at the end of the terms
// (kept under build/eula_shots/ to be looked at), and ticks the agreement and
// presses "Learn More" through the toolkit's pointer entry points.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Installer-f/ins_eula.h"
#include "app/Installer-f/ins_main.h"
#include "app/Installer-f/ins_ui_main.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/GUI/gui_dispatch.h"
#include "core/GUI/gui_scroll.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/ktim.h"
#include "core/ui/qtim.h"
#include "test_util.h"
#include "tests/app/app_ui_fixture.h"
#include "tests/app/plain_step.h"
#include "tests/app/shot_child.h"

namespace {

const char* const shots_env = "KESTRION_EULA_SHOTS_DIR";

class eula_shot_wizard : public wizard_collection {
public:
    eula_shot_wizard() {
        steps.push_back(new apptest::plain_step(this, "Welcome"));
        steps.push_back(new see_eula(this));
        steps.push_back(new apptest::plain_step(this, "Pick Destination"));
    }
};

int frames = 0;
ins_ui_main* shot_main = nullptr;
std::string shots_dir;

gui_text* find_text(const std::string& wanted) {
    gui_text* found = nullptr;
    apptest::each_widget(shot_main->m_root_widget, [&](gui_widget* w) {
        auto* t = dynamic_cast<gui_text*>(w);
        if (!t || found) return;
        std::string s;
        t->get_text(s);
        if (s == wanted) found = t;
    });
    return found;
}

gui_scroller* find_scroller() {
    gui_scroller* found = nullptr;
    apptest::each_widget(shot_main->m_root_widget, [&](gui_widget* w) {
        if (!found) found = dynamic_cast<gui_scroller*>(w);
    });
    return found;
}

// Whole: the widget's bounds are all visible through its ancestors.
bool wholly_visible(gui_widget* w) {
    gui_rect r;
    return w && w->get_visible_rect(r) && r.left == w->m_bounds.left && r.right == w->m_bounds.right &&
           r.bottom == w->m_bounds.bottom && r.top == w->m_bounds.top;
}

void press(gui_basic_button* b) {
    if (!b) {
        ADD_FAILURE() << "no such button";
        return;
    }
    const float x = static_cast<float>(b->m_bounds.left + b->m_bounds.right) / 2.0f;
    const float y = static_cast<float>(b->m_bounds.bottom + b->m_bounds.top) / 2.0f;
    gui_mouse_button({x, y, 0, 1, ktim().running_time}, 1);
    gui_mouse_released({x, y, 0, 1, ktim().running_time});
}

void shot_frame() {
    ++frames;
    ins_clear_and_draw_frame();
    const ins_supplier_terms& terms = ins_eula_supplier_terms();
    if (frames == 15) {
        // The summary, the agreement box and the consent are whole; the terms start
        // at the top of their area and run on below it.
        for (const char* label : {"I agree to the terms of the EULA", "Send diagnostic and usage data to Orvellan",
                                  "Learn More"})
            EXPECT_TRUE(wholly_visible(apptest::find_button(shot_main->m_root_widget, label))) << label;
        EXPECT_TRUE(wholly_visible(find_text(ins_bullet_prefix() +
                                             "You may not make copies of Kestrion or of its discs, except one "
                                             "backup copy for your own use.")));
        EXPECT_TRUE(wholly_visible(find_text("Additional Terms of the Navigation Data Supplier")));
        EXPECT_TRUE(wholly_visible(find_text(terms.introduction)));
        EXPECT_FALSE(wholly_visible(find_text(terms.closing))) << "the terms are longer than their area";
        gui_scroller* s = find_scroller();
        if (s) EXPECT_GT(s->range(1), 0.0f);
        else ADD_FAILURE() << "no scroll area";
        EXPECT_FALSE(shot_main->driver().page().next_enabled());
        qtim().m_screenshot_name = "eula_top";
        qtim().m_screenshot_requested = 1;
    }
    if (frames == 17) {
        if (gui_scroller* s = find_scroller()) s->scroll_to(0, s->range(1));
    }
    if (frames == 22) {
        EXPECT_TRUE(wholly_visible(find_text(terms.closing))) << "scrolled to the end of the terms";
        EXPECT_FALSE(wholly_visible(find_text(terms.introduction)));
        qtim().m_screenshot_name = "eula_end";
        qtim().m_screenshot_requested = 1;
    }
    if (frames == 24) press(apptest::find_button(shot_main->m_root_widget, "I agree to the terms of the EULA"));
    if (frames == 26) press(apptest::find_button(shot_main->m_root_widget, "Learn More"));
    if (frames == 28) {
        const wizard_page& page = shot_main->driver().page();
        kt::write_file(shots_dir + "/next.txt", page.next_enabled() && page.next.step()
                                                    ? page.next.step()->title + "\n"
                                                    : std::string("none\n"));
        qtim().m_screenshot_name = "eula_agreed";
        qtim().m_screenshot_requested = 1;
    }
    if (frames == 30) MACIBM_quit();
}

TEST(EulaShots, Child) {
    const char* dir = std::getenv(shots_env);
    if (!dir) GTEST_SKIP() << "run by EulaShots.TheAgreementPage";
    shots_dir = dir;
    apptest::start_shot_child(dir, shot_frame);
    if (HasFatalFailure()) return;
    ins_get_hooks().shell_open = [](const std::string& url) {
        kt::write_file(shots_dir + "/opened.txt", url + "\n");
    };
    eula_shot_wizard w;
    shot_main = ins_open_main_window(w.steps[1]);
    MACIBM_run_loop(MACIBM_pre_frame, MACIBM_frame);
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(EulaShots, TheAgreementPage) {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    std::string dir;
    kt::run_result r = apptest::run_shot_child("eula_shots", shots_env, "EulaShots.Child", dir);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const char* shot : {"eula_top_1.png", "eula_end_1.png", "eula_agreed_1.png"}) {
        SCOPED_TRACE(shot);
        const std::string bytes = kt::read_file(dir + "/" + shot);
        ASSERT_GT(bytes.size(), 24u);
        EXPECT_EQ(bytes.compare(1, 3, "PNG"), 0);
    }
    // The pointer ticked the agreement (Next leads on) and opened the analytics page.
    EXPECT_EQ(kt::read_file(dir + "/next.txt"), "Pick Destination\n");
    EXPECT_EQ(kt::read_file(dir + "/opened.txt"),
              "http://lookup.kestrion.invalid/_lookup_11_/installer_about_analytics.html\n");
}

}  // namespace
