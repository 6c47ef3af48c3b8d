/*
 * Builds the two main menus and the wizard that runs the simulator. Each menu wizard holds a
 * single menu step and owns its follow-on wizards, built with that step as their owner, and the
 * menu's choices point at each follow-on's first step. The existing-install menu re-reads the
 * known installations each time it is resolved. pick_run_sim records in on_leave that a start was
 * asked for and for which copy, so that a launch that fails and leaves the step showing can
 * explain itself with ins_sim_start_problem.
 */
#include "app/Installer-f/ins_main_menus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/Installer-f/ins_demo_wizard.h"
#include "app/Installer-f/ins_disc.h"
#include "app/Installer-f/ins_full_install_wizard.h"
#include "app/Installer-f/ins_net_update_wizard.h"
#include "app/Installer-f/ins_pick_dest.h"
#include "app/Installer-f/ins_scenery_wizard.h"
#include "app/Installer-f/ins_ui_main.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/ui/MACIBM_init.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/log.h"
#include "core/utils/product_identity.h"

namespace {
// A null wizard, or one with no steps, yields a default target instead of a dereference, so the
// choice simply has no destination.
wizard_target first_step(const wizard_collection* w) {
    return w && !w->steps.empty() ? wizard_target(w->steps.front()) : wizard_target();
}

// The program the main window starts for target 3.
std::string sim_path() {
    const ins_ui_main_hooks& h = ins_get_ui_main_hooks();
    // Uses the harness's executable-name hook when one is installed and falls back to the product
    // name otherwise, appended directly to install_folder().
    return install_folder() + (h.sim_executable_name ? h.sim_executable_name() : get_product_identity().product_name);
}
}  // namespace

// Checks the launch's visible preconditions in order: the path must exist (a stat failure returns
// errno's text), be a regular file (a directory returns "not a regular file"), and be executable
// by this process according to access(X_OK).
std::string ins_sim_start_problem(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (::access(path.c_str(), X_OK) != 0) return std::strerror(errno);
    return std::string();
}

// ---- main_menu_brand_new ----

main_menu_brand_new::main_menu_brand_new(main_menu_brand_new_wizard* w)
    : wizard_func(w, "Welcome", "Main Menu - No Existing Installation"), wizard(w) {}

wizard_target main_menu_brand_new::go(wizard_page& page) {
    page.title = TRN_translate("Kestrion 11 Installer");
    page.show_settings = 1;
    page.text = TRN_translate(
                    "Welcome to Kestrion 11. This installer will guide you through the process of installing "
                    "Kestrion.") +
                "\n\n" + TRN_translate("What would you like to install?");
    page.choice_labels = {TRN_translate("Install a Free Demo of Kestrion"),
                          TRN_translate("Install an Kestrion Product Purchase")};
    // Same order as the labels: the demo comes first, then the purchased product.
    page.choice_targets = {first_step(wizard->demo.get()), first_step(wizard->full.get())};
    return this;
}

main_menu_brand_new_wizard::main_menu_brand_new_wizard() {
    // The menu step goes into steps before the follow-ons are built, because each follow-on takes
    // it as its owner.
    auto* menu = new main_menu_brand_new(this);
    steps.push_back(menu);
    full = std::make_unique<full_install_wizard>(menu, true);
    demo = std::make_unique<demo_install_wizard>(menu);
}

// Defaulted here, where the forward-declared follow-on types are complete, as std::unique_ptr's
// deleter needs.
main_menu_brand_new_wizard::~main_menu_brand_new_wizard() = default;

// ---- main_menu_existing_install ----

main_menu_existing_install::main_menu_existing_install(main_menu_existing_install_wizard* w)
    : wizard_func(w, "Welcome", "Main Menu - Existing Full Installation"), wizard(w) {}

wizard_func* main_menu_existing_install::resolve() {
    UTL_read_known_installs(known_install_list());
    return this;
}

wizard_target main_menu_existing_install::go(wizard_page& page) {
    poll_product_dvd();
    page.title = TRN_translate("Kestrion 11 Installer/Updater");
    page.show_settings = 1;
    page.text = TRN_translate("You already have Kestrion 11 installed on this computer. What would you like to do?");
    page.choice_labels = {TRN_translate("Run Kestrion Now"), TRN_translate("Add or Remove Scenery"),
                          TRN_translate("Update Kestrion"), TRN_translate("Update Scenery Online"),
                          TRN_translate("Install a Second Copy of Kestrion")};
    page.choice_targets = {first_step(wizard->run.get()), first_step(wizard->scenery.get()),
                           first_step(wizard->update.get()), first_step(wizard->update_scenery.get()),
                           first_step(wizard->full.get())};
    return this;
}

main_menu_existing_install_wizard::main_menu_existing_install_wizard() {
    auto* menu = new main_menu_existing_install(this);
    steps.push_back(menu);
    // Both update wizards get an empty folder, so each adds its own destination picker; the second
    // passes scenery_online to update only the scenery.
    update = std::make_unique<net_update_wizard>(std::string(), menu, false, false);
    update_scenery = std::make_unique<net_update_wizard>(std::string(), menu, false, true);
    run = std::make_unique<run_sim_wizard>(menu);
    scenery = std::make_unique<add_remove_scenery_wizard>(std::string(), false, menu);
    full = std::make_unique<full_install_wizard>(menu, true);
}

main_menu_existing_install_wizard::~main_menu_existing_install_wizard() = default;

// ---- pick_run_sim ----

pick_run_sim::pick_run_sim(wizard_collection* w) : wizard_func(w, "Run Kestrion", "Run Kestrion") {}

gui_widget_controller* pick_run_sim::create_screen() {
    const std::string sentence = TRN_translate("Please pick which copy of Kestrion 11 you would like to run.");
    return new ins_ui_pick_dest(sentence, sentence, &install_folder());
}

wizard_func* pick_run_sim::resolve() {
    // Entering the step afresh clears the last attempt, so a single known copy starts again at
    // once.
    m_started = false;
    m_tried.clear();
    return this;
}

// Every way out of the step, the start of the simulator included, passes here.
void pick_run_sim::on_leave() {
    m_started = true;
    m_tried = install_folder();
}

wizard_target pick_run_sim::go(wizard_page& page) {
    page.title = TRN_translate("Run Kestrion");
    page.back = previous();
    const known_installs& known = known_install_list();
    // With one known copy, the first pass returns run_sim directly. If that launch fails, on_leave
    // has already set m_started, so the next pass falls through and builds the page.
    if (known.size() == 1) {
        install_folder() = known.front();
        // Once per entry: a start that failed leaves the page up, and Next tries again.
        if (!m_started) return wizard_target::run_sim();
    }
    // Next can start a copy only after one has been picked.
    page.next = install_folder().empty() ? wizard_target() : wizard_target::run_sim();
    // The explanation appears only while the picked copy is the one just tried, so picking another
    // copy hides it.
    if (m_started && !install_folder().empty() && install_folder() == m_tried) {
        const std::string path = sim_path();
        std::string why = ins_sim_start_problem(path);
        // stat and access can both pass while the start still fails, so a generic reason fills the
        // gap.
        if (why.empty()) why = "the program could not be started";
        page.text = TRN_translate("Kestrion 11 could not be started.") + "\n\n" + path + ": " + why;
    }
    return this;
}

run_sim_wizard::run_sim_wizard(wizard_func* owner) : wizard_collection(owner) {
    steps.push_back(new pick_run_sim(this));
}
