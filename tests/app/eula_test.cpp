// The agreement step and its screen: the page's Next following the agreement box
// both ways, the usage-data box over installer_state::send_analytics with its
// rounding, "Learn More" through a recording shell hook, and the widget tree with
// its texts, translated labels and English terms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/Installer-f/ins_eula.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/GUI/gui_scroll.h"
#include "core/utils/TRN_translate.h"
#include "tests/app/app_ui_fixture.h"
#include "tests/app/plain_step.h"

namespace {

using apptest::lines;

// URLs passed to the shell hook installed in SetUp. The hook's lambda captures nothing, so it
// records here. SetUp clears it, so each test sees only its own opens.
std::vector<std::string> opened;

// Before, the agreement, after; Back from the first step leads to owner_step.
class eula_wizard : public wizard_collection {
public:
    // The plain step before the agreement makes Back from the agreement lead to "Before", so only
    // a wizard whose first step is the agreement sends Back to owner_step.
    explicit eula_wizard(wizard_func* owner_step = nullptr) : wizard_collection(owner_step) {
        steps.push_back(new apptest::plain_step(this, "Before"));
        // The step is kept in two places: in steps for the collection, and in eula so tests can
        // reach its flag and screen directly.
        steps.push_back(eula = new see_eula(this));
        steps.push_back(new apptest::plain_step(this, "After"));
    }
    see_eula* eula;
};

class Eula : public apptest::app_ui_fixture {
protected:
    // The state and hooks are copied before any test body changes them. Every test replaces
    // shell_open with the recorder, so no test depends on a real shell.
    void SetUp() override {
        app_ui_fixture::SetUp();
        saved_state = ins_state();
        saved_hooks = ins_get_hooks();
        opened.clear();
        ins_get_hooks().shell_open = [](const std::string& url) { opened.push_back(url); };
    }
    void TearDown() override {
        // English is restored first, so a test that loaded French cannot change the labels and
        // titles seen by later tests.
        TRN_use_english();
        ins_get_hooks() = saved_hooks;
        ins_state() = saved_state;
        app_ui_fixture::TearDown();
    }

    // A full click (press and release inside) on the widget.
    static void click(gui_basic_button* b) {
        // This ASSERT only leaves click, not the calling test, so a missing button fails the test
        // but the code after the call still runs.
        ASSERT_NE(b, nullptr);
        // The bounds are forced to 200x30 so the press and release at (100,15) fall inside the
        // widget. The Learn More test relies on this when it releases at (900,900) to land
        // outside.
        b->m_bounds = {0, 0, 200, 30};
        b->mouse_down(100, 15, 0, 1);
        b->mouse_up(100, 15, 0);
    }
    static gui_toggle_button* find_box(gui_widget* root, const std::string& label) {
        // The result is null when no button has the label or when the button found is not a
        // toggle. Callers assert on it before use.
        return dynamic_cast<gui_toggle_button*>(apptest::find_button(root, label));
    }

    installer_state saved_state;
    ins_hooks saved_hooks;
};

TEST_F(Eula, TheStepsTitlesAndItsConstructionSwitchUsageDataOn) {
    // The flag is cleared first, so reading 1 afterwards proves that constructing the step set it.
    ins_state().send_analytics = 0;
    eula_wizard w;
    EXPECT_EQ(w.eula->title, "License");
    EXPECT_EQ(w.eula->label, "EULA");
    EXPECT_FALSE(w.eula->m_agreed);
    EXPECT_EQ(ins_state().send_analytics, 1);
    // Every agreement step built switches it on again.
    ins_state().send_analytics = 0;
    see_eula another(&w);
    EXPECT_EQ(ins_state().send_analytics, 1);
    EXPECT_FALSE(another.m_agreed);

    // The title follows the language of the moment the step was built.
    TRN_load_language(1);
    // This step is built after French is loaded, so it takes the French title. w.eula was built
    // earlier and keeps "License".
    see_eula french(&w);
    EXPECT_EQ(french.title, "Licence");
    EXPECT_EQ(w.eula->title, "License");
}

TEST_F(Eula, NextOnlyWhileTheAgreementBoxIsTicked) {
    apptest::plain_step outside(nullptr, "Menu");
    eula_wizard w(&outside);
    wizard_page page;
    // go fills the page and returns a target naming the step itself.
    EXPECT_EQ(w.eula->go(page), wizard_target(w.eula));
    EXPECT_EQ(page.title, "End User License Agreement");
    // Back points to steps[0] here, not to the outside owner, because the agreement is the second
    // step.
    EXPECT_EQ(page.back, wizard_target(w.steps[0]));
    EXPECT_FALSE(page.next_enabled());
    EXPECT_EQ(page.text, "");
    EXPECT_FALSE(page.shows_progress());
    EXPECT_TRUE(page.choice_labels.empty());

    // The screen's box writes the step's flag.
    gui_widget_controller* screen = w.eula->create_screen();
    ASSERT_NE(dynamic_cast<ins_ui_eula*>(screen), nullptr);
    gui_toggle_button* agree = find_box(screen->m_root_widget, "I agree to the terms of the EULA");
    ASSERT_NE(agree, nullptr);
    EXPECT_FALSE(agree->is_checked());
    click(agree);
    EXPECT_TRUE(w.eula->m_agreed);
    // The page is reset before go runs again, so a Next left by the earlier call cannot make the
    // check pass.
    page.reset();
    w.eula->go(page);
    EXPECT_EQ(page.next, wizard_target(w.steps[2]));
    EXPECT_EQ(page.back, wizard_target(w.steps[0]));
    // Unticking takes Next away again.
    click(agree);
    EXPECT_FALSE(w.eula->m_agreed);
    page.reset();
    w.eula->go(page);
    EXPECT_FALSE(page.next_enabled());
    delete screen;
}

TEST_F(Eula, BackAndNextAtTheEndsOfItsWizard) {
    apptest::plain_step outside(nullptr, "Menu");
    wizard_collection w(&outside);
    see_eula alone(&w);
    w.steps.push_back(&alone);
    wizard_page page;
    // With the agreement as the only step, Back falls through to the collection's owner.
    alone.go(page);
    EXPECT_EQ(page.back, wizard_target(&outside)) << "Back from the first step leads to the wizard's owner";
    EXPECT_FALSE(page.next_enabled());
    alone.m_agreed = true;
    page.reset();
    alone.go(page);
    // The agreement is also the last step, so once it is agreed, Next quits instead of naming a
    // step.
    EXPECT_TRUE(page.next_quits()) << "Next after the last step quits";
    // The step lives on the stack, so steps is emptied and the collection keeps no pointer to it
    // after the test.
    w.steps.clear();
}

TEST_F(Eula, TheAgreementBoxIsBoundBothWaysAndTheTickOutlivesTheScreen) {
    eula_wizard w;
    gui_widget_controller* screen = w.eula->create_screen();
    gui_toggle_button* agree = find_box(screen->m_root_widget, "I agree to the terms of the EULA");
    ASSERT_NE(agree, nullptr);
    // The step's flag shows in the box.
    w.eula->m_agreed = true;
    // The box reads the step's flag directly. The flag is written with no click and no poll in
    // between, and the box follows at once.
    EXPECT_TRUE(agree->is_checked());
    w.eula->m_agreed = false;
    EXPECT_FALSE(agree->is_checked());
    // The flag was false, so this click leaves it true before the screen is deleted. The next
    // screen must show that tick.
    click(agree);
    delete screen;
    // Back and forth: a new screen of the same step shows the tick it kept.
    screen = w.eula->create_screen();
    agree = find_box(screen->m_root_widget, "I agree to the terms of the EULA");
    ASSERT_NE(agree, nullptr);
    EXPECT_TRUE(agree->is_checked());
    delete screen;
    // A new wizard's step starts unticked.
    eula_wizard fresh;
    EXPECT_FALSE(fresh.eula->m_agreed);
}

TEST_F(Eula, TheUsageDataBoxShowsAndRoundsIntoTheFlag) {
    bool agreed = false;
    // The screen is built over a local flag with no step, so the test can check that the
    // usage-data box never writes the agreement.
    ins_ui_eula screen(&agreed);
    struct value_case {
        float value;
        int flag;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values round half away from zero: 0.5 gives 1, 2.5 gives 3, -0.5 gives -1, while -0.49 gives
    // 0. ±3e12 lands on ±1000000000.
    const value_case cases[] = {
        {1.0f, 1},   {0.0f, 0},    {0.5f, 1},   {0.49f, 0},   {1.5f, 2},  {2.5f, 3},   {-0.5f, -1},
        {-0.49f, 0}, {-1.5f, -2},  {7.0f, 7},   {0.0f, 0},    {3e12f, 1000000000},      {-3e12f, -1000000000},
    };
    for (const value_case& c : cases) {
        SCOPED_TRACE(c.value);
        // The control id is not looked at.
        screen.set_value(c.value == 7.0f ? 42 : 0, c.value);
        EXPECT_EQ(ins_state().send_analytics, c.flag);
        // get_value reports 1 for any nonzero flag, negative ones included. For example, a flag of
        // -2 reads back as 1.0, and id -5 reads back the same as id 0.
        EXPECT_EQ(screen.get_value(0), c.flag != 0 ? 1.0f : 0.0f);
        EXPECT_EQ(screen.get_value(-5), screen.get_value(0));
    }
    // Not a number: the flag stays as it was.
    ins_state().send_analytics = 1;
    // NaN is tried with the flag at both 1 and 0, so a NaN that mapped to either value would fail
    // one of the two checks.
    screen.set_value(0, nan);
    EXPECT_EQ(ins_state().send_analytics, 1);
    ins_state().send_analytics = 0;
    screen.set_value(0, nan);
    EXPECT_EQ(ins_state().send_analytics, 0);
    EXPECT_FALSE(agreed) << "the usage-data box never touches the agreement";
}

TEST_F(Eula, TheUsageDataBoxStartsTickedAndClicksToggleTheFlag) {
    eula_wizard w;
    gui_widget_controller* screen = w.eula->create_screen();
    gui_toggle_button* usage = find_box(screen->m_root_widget, "Send diagnostic and usage data to Orvellan");
    ASSERT_NE(usage, nullptr);
    // The box starts ticked because building the step in eula_wizard already set send_analytics to
    // 1.
    EXPECT_TRUE(usage->is_checked()) << "ticked when the step is first shown";
    click(usage);
    EXPECT_EQ(ins_state().send_analytics, 0);
    EXPECT_FALSE(usage->is_checked());
    click(usage);
    EXPECT_EQ(ins_state().send_analytics, 1);
    EXPECT_TRUE(usage->is_checked());
    EXPECT_FALSE(w.eula->m_agreed);
    // Only Learn More may open anything. The two toggling clicks must leave the recorder empty.
    EXPECT_TRUE(opened.empty());
    delete screen;
}

TEST_F(Eula, LearnMoreOpensTheAnalyticsPageAndChangesNothingElse) {
    eula_wizard w;
    gui_widget_controller* screen = w.eula->create_screen();
    gui_basic_button* more = apptest::find_button(screen->m_root_widget, "Learn More");
    ASSERT_NE(more, nullptr);
    // The flag is set to 0 first, so a click that wrongly toggled usage data would show as 1
    // against before.
    ins_state().send_analytics = 0;
    const installer_state before = ins_state();
    click(more);
    // The expected URL is built from ins_lookup_host, and the next check pins the full text, so a
    // change in the host breaks one of the two.
    EXPECT_EQ(opened, (std::vector<std::string>{"http://" + ins_lookup_host() +
                                                "/_lookup_11_/installer_about_analytics.html"}));
    EXPECT_EQ(opened[0], "http://lookup.kestrion.invalid/_lookup_11_/installer_about_analytics.html");
    EXPECT_EQ(ins_state().send_analytics, before.send_analytics);
    EXPECT_FALSE(w.eula->m_agreed);
    // Released outside: nothing opens.
    more->mouse_down(100, 15, 0, 1);
    // The release falls outside the 200x30 bounds set by click, so the press is abandoned and no
    // command runs.
    more->mouse_up(900, 900, 0);
    EXPECT_EQ(opened.size(), 1u);
    // No shell: nothing happens and nothing breaks.
    ins_get_hooks().shell_open = nullptr;
    // Command 1 is Learn More's id in the tree. With the hook null it must record nothing and must
    // not crash.
    screen->run_command(1);
    EXPECT_EQ(opened.size(), 1u);
    delete screen;
}

TEST_F(Eula, TheTermsHaveFifteenSectionsTheFirstWithSixParagraphs) {
    const ins_supplier_terms& t = ins_eula_supplier_terms();
    ASSERT_EQ(t.sections.size(), 15u);
    for (size_t i = 0; i < t.sections.size(); ++i)
        EXPECT_EQ(t.sections[i].rfind(std::to_string(i + 1) + ". ", 0), 0u) << t.sections[i];
    ASSERT_EQ(t.section_1_paragraphs.size(), 6u);
    for (size_t i = 0; i < t.section_1_paragraphs.size(); ++i)
        EXPECT_EQ(t.section_1_paragraphs[i].rfind(std::string(1, char('a' + i)) + ") ", 0), 0u)
            << t.section_1_paragraphs[i];
    EXPECT_FALSE(t.introduction.empty());
    EXPECT_NE(t.closing.find("I agree to the terms of the EULA"), std::string::npos);
    // The maker's contacts are the product's own.
    EXPECT_NE(t.sections[14].find("support@kestrion.invalid"), std::string::npos);
    EXPECT_NE(t.sections[14].find("www.kestrion.invalid"), std::string::npos);
    EXPECT_EQ(ins_bullet_prefix(), "\xE2\x80\xA2 ");
}

// The widget tree, the terms' texts in order inside the scroll area.
lines expected_tree() {
    // Each line is one widget from describe_tree, indented two spaces per depth. [top], [bottom],
    // [right] and [fill] name the packer slot the child sits in.
    lines out = {
        "packer \"EULA outer container\"",
        "  [top] column \"EULA body container\" align 3,3 margins left 0 bottom 8 right 0 top 8 spacing 8",
        "    text \"\xE2\x80\xA2 Kestrion is licensed to you, not sold: you may install it and use it on your own "
        "computers under the terms of this agreement.\" font 5 align 0 wrapped",
        "    text \"\xE2\x80\xA2 You may not make copies of Kestrion or of its discs, except one backup copy for your "
        "own use.\" font 5 align 0 wrapped",
        "    text \"\xE2\x80\xA2 You may not distribute the scenery, aircraft, images or any other artwork of Kestrion "
        "without written permission from Orvellan.\" font 5 align 0 wrapped",
        "    spacer 0x0",
        "    row \"Checkbox frame\" align 3,2",
        "      [w1] checkbox \"I agree to the terms of the EULA\" font 4 cells 5:0 6:1 wrapped focus "
        "focus_res_checkbox.png",
        "    spacer 0x0",
        "    text \"Additional Terms of the Navigation Data Supplier\" font 10 align 0 wrapped",
        "  [bottom] column \"Analytics container\" align 3,3 margins left 0 bottom 16 right 0 top 0",
        "    text \"Help make Kestrion better by allowing Kestrion to send us information about how you use it. We do "
        "not collect personally identifying information.\" font 5 align 0 wrapped",
        "    spacer 0x0",
        "    packer \"Checkbox and more btn\"",
        "      [right] button button_tertiary.png \"Learn More\" font 5, states 5 and 6 \"Learn More\" font 3, cells 3, "
        "padding 15x12, focus focus_res_tertiary.png id 1 help \"Click to learn more about how Orvellan collects "
        "diagnostic information\"",
        "      [fill] row \"Checkbox frame\" align 0,2",
        "        checkbox \"Send diagnostic and usage data to Orvellan\" font 4 cells 5:0 6:1 focus "
        "focus_res_checkbox.png id 0 help \"If you check this, Kestrion will send usage data to Orvellan so we can "
        "learn how you use Kestrion and make it better.\"",
        "  [fill] widget",  // the scroll area
        "    widget",        // its scroller
        "      column \"EULA terms\" align 3,3 margins left 8 bottom 8 right 8 top 16 spacing 16 +background 41/1",
    };
    // Untranslated: style 26 (font 15) for the introduction, style 3 (font 5) for the rest.
    const ins_supplier_terms& t = ins_eula_supplier_terms();
    // For example, depth 4 gives eight spaces, which places a text directly inside the "EULA
    // terms" column. Depth 5 nests it one level further, inside the section-1 paragraph column.
    const auto text = [](int depth, const std::string& s, int font) {
        return std::string(static_cast<size_t>(depth) * 2, ' ') + "text \"" + s + "\" font " + std::to_string(font) +
               " align 0 wrapped";
    };
    out.push_back(text(4, t.introduction, 15));
    for (size_t i = 0; i < t.sections.size(); ++i) {
        out.push_back(text(4, t.sections[i], 5));
        // Only section 1 is followed by its paragraph column. The order is therefore:
        // introduction, section 1, paragraphs a to f, sections 2 to 15, closing.
        if (i != 0) continue;
        out.push_back(
            "        column \"EULA section 1 paragraphs\" align 3,3 margins left 32 bottom 0 right 0 top 0 spacing 8");
        for (const std::string& p : t.section_1_paragraphs) out.push_back(text(5, p, 5));
    }
    out.push_back(text(4, t.closing, 5));
    out.push_back("    widget");  // the two scroll bars
    out.push_back("    widget");
    return out;
}

TEST_F(Eula, TheTreeHoldsTheSummaryTheBoxesAndTheTermsInOrder) {
    bool agreed = false;
    ins_ui_eula screen(&agreed);
    EXPECT_EQ(screen.m_name, "EULA WC");
    // text starts as "x", so a get_text that left the string untouched would fail the check for an
    // empty result.
    std::string text = "x";
    screen.get_text(3, text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(apptest::describe_tree(screen.m_root_widget), expected_tree());
    // The scroll area holds the terms.
    gui_widget* area = screen.m_root_widget->m_children.back();
    ASSERT_EQ(area->m_children.size(), 3u);
    EXPECT_NE(dynamic_cast<gui_scroller*>(area->m_children[0]), nullptr);
}

TEST_F(Eula, LabelsAreTranslatedAndTheTermsStayEnglish) {
    TRN_load_language(1);  // French
    eula_wizard w;
    wizard_page page;
    w.eula->go(page);
    EXPECT_EQ(page.title, "Contrat de licence utilisateur final");
    gui_widget_controller* screen = w.eula->create_screen();
    std::vector<std::string> texts;
    apptest::each_widget(screen->m_root_widget, [&](gui_widget* wd) {
        if (auto* tx = dynamic_cast<gui_text*>(wd)) {
            std::string s;
            tx->get_text(s);
            texts.push_back(s);
        }
    });
    const ins_supplier_terms& t = ins_eula_supplier_terms();
    // 3 summary statements, the heading, the consent; then the terms as they are.
    ASSERT_EQ(texts.size(), 5u + 1 + t.sections.size() + t.section_1_paragraphs.size() + 1);
    EXPECT_EQ(texts[1], "\xE2\x80\xA2 Vous ne pouvez pas faire de copies de Kestrion ni de ses disques, "
                        "\xC3\xA0 l\xE2\x80\x99" "exception d\xE2\x80\x99une copie de sauvegarde pour votre usage "
                        "personnel.");
    EXPECT_EQ(texts[3], "Conditions suppl\xC3\xA9mentaires du fournisseur des donn\xC3\xA9" "es de navigation");
    // Index 5 is the first terms text, after the 3 summary lines, the heading and the usage-data
    // paragraph. From here on, the texts must match the English terms exactly.
    EXPECT_EQ(texts[5], t.introduction);
    EXPECT_EQ(texts[6], t.sections[0]);
    EXPECT_EQ(texts.back(), t.closing);
    // The three buttons are found by their French labels, so an English label left on any of them
    // fails its own check.
    for (const char* label : {"J\xE2\x80\x99" "accepte les termes du CLUF",
                              "Envoyer les donn\xC3\xA9" "es de diagnostic et d\xE2\x80\x99usage \xC3\xA0 Orvellan",
                              "En savoir plus"})
        EXPECT_NE(apptest::find_button(screen->m_root_widget, label), nullptr) << label;
    delete screen;
}

}  // namespace
