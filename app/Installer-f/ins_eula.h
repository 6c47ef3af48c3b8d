#pragma once
// The agreement step of the install wizards and its screen: the agreement's
// summary with the box that lets the user go on, the navigation-data supplier's
// additional terms (English in every language), and the usage-data consent.
#include <string>
#include <vector>

#include "app/Installer-f/ins_wizard.h"
#include "core/GUI/gui_widget_controller.h"

// Put in front of each summary statement: "• ".
std::string& ins_bullet_prefix();

// The supplier's additional terms, shown untranslated.
struct ins_supplier_terms {
    std::string introduction;
    std::vector<std::string> sections;            // "1. ..." to "15. ..."
    std::vector<std::string> section_1_paragraphs;  // "a) ..." to "f) ..."
    std::string closing;
};
const ins_supplier_terms& ins_eula_supplier_terms();

class see_eula : public wizard_func {
public:
    // Switches usage data on: every new agreement step starts with the box ticked.
    explicit see_eula(wizard_collection* owner);
    // Next only once the user has agreed.
    wizard_target go(wizard_page& page) override;
    gui_widget_controller* create_screen() override;

    // Written by the screen's agreement box; lives as long as the step.
    bool m_agreed = false;
};

class ins_ui_eula : public gui_layout_widget_controller {
public:
    explicit ins_ui_eula(bool* agreed);

    // The usage-data box (the only control answered here): ticked while
    // installer_state::send_analytics is nonzero; a new value is rounded, halves
    // away from zero, into the flag. A value that is not a number changes nothing.
    float get_value(int id) override;
    void set_value(int id, float value) override;
    // "Learn More": the maker's page about the data collected.
    void run_command(int id) override;
};
