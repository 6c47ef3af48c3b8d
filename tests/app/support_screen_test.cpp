// The support screen: its widget tree as a table, and its button opening the
// support page through the shell hook (recorded here), with nothing else changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Installer-f/ins_support_screen.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/utils/TRN_translate.h"
#include "tests/app/app_ui_fixture.h"

namespace {

using apptest::lines;

// URLs handed to the shell hook, in call order; cleared in each SetUp.
std::vector<std::string> opened;

// Saves the installer hooks and swaps in a shell_open that only records; TearDown restores them
// and goes back to English, because one test loads French.
class SupportScreen : public apptest::app_ui_fixture {
protected:
    void SetUp() override {
        app_ui_fixture::SetUp();
        saved_hooks = ins_get_hooks();
        opened.clear();
        ins_get_hooks().shell_open = [](const std::string& url) { opened.push_back(url); };
    }
    void TearDown() override {
        TRN_use_english();
        ins_get_hooks() = saved_hooks;
        app_ui_fixture::TearDown();
    }
    ins_hooks saved_hooks;
};

// The screen is one framed row holding a single minor button, and its text for index 0 is empty.
TEST_F(SupportScreen, OneMinorButtonInAFramedRow) {
    auto* s = new ins_ui_get_support();
    EXPECT_EQ(s->m_name, "Support btn");
    EXPECT_EQ(apptest::describe_tree(s->m_root_widget),
              (lines{
                  "row \"Support btn frame\" align 0,0 margins left 0 bottom 8 right 0 top 8",
                  "  button button_minor.png \"Contact Support\" font 5, states 5 and 6 \"Contact Support\" font 3, "
                  "cells 3, padding 15x20, focus focus_res_minor.png id 0 help \"Click here to go to a web page with "
                  "contact information for Customer Support.\"",
              }));
    std::string text;
    s->get_text(0, text);
    EXPECT_EQ(text, "");
    delete s;
}

TEST_F(SupportScreen, TheLabelIsTranslatedAndTheHelpTextStaysEnglish) {
    TRN_load_language(1);  // French
    auto* s = new ins_ui_get_support();
    // The button is found by its translated label, while its help text must remain the English
    // one.
    gui_basic_button* b = apptest::find_button(s->m_root_widget, "Contacter l\xE2\x80\x99" "assistance");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_help_text, "Click here to go to a web page with contact information for Customer Support.");
    delete s;
}

TEST_F(SupportScreen, ThePressedButtonOpensTheSupportPageAndNothingElse) {
    auto* s = new ins_ui_get_support();
    gui_basic_button* b = apptest::find_button(s->m_root_widget, "Contact Support");
    ASSERT_NE(b, nullptr);
    // No layout has run, so the button is given 120x40 bounds at the origin: (60, 20) is its
    // centre and (500, 500) lies outside it.
    b->m_bounds = {0, 0, 120, 40};
    // Snapshots of state and install folder let the test check that opening the page changes
    // nothing else.
    const installer_state before = ins_state();
    const std::string folder = install_folder();
    EXPECT_TRUE(b->mouse_down(60, 20, 0, 1).handled());
    EXPECT_TRUE(opened.empty()) << "opens on release, not on press";
    b->mouse_up(60, 20, 0);
    EXPECT_EQ(opened, (std::vector<std::string>{"http://" + ins_lookup_host() +
                                                "/_lookup_11_/installer_support_400.html"}));
    EXPECT_EQ(install_folder(), folder);
    EXPECT_EQ(ins_state().send_analytics, before.send_analytics);
    // Released outside the button: nothing opens.
    b->mouse_down(60, 20, 0, 1);
    b->mouse_up(500, 500, 0);
    EXPECT_EQ(opened.size(), 1u);
    // Without a shell hook nothing happens and nothing breaks.
    ins_get_hooks().shell_open = nullptr;
    // Running command 0 directly with no shell hook must leave the record unchanged and must not
    // fail.
    s->run_command(0);
    EXPECT_EQ(opened.size(), 1u);
    delete s;
}

}  // namespace
