/*
 * Builds the new-install wizard as a fixed list of steps and defines three of those steps. The
 * collection runs the steps in the order they are pushed. On entry each step's resolve prepares
 * shared state, and its go fills the page's title, text and Back/Next targets. Steps pass state
 * through process-wide pieces: the known-install list, install_folder, the product directory and
 * the install totals. After a run without error, the finished step builds a follow-on update
 * wizard.
 */
#include "app/Installer-f/ins_full_install_wizard.h"

#include "app/Installer-f/ins_common/any_get_install_info_net.h"
#include "app/Installer-f/ins_common/any_run_install.h"
#include "app/Installer-f/ins_disc.h"
#include "app/Installer-f/ins_disk_space_screen.h"
#include "app/Installer-f/ins_eula.h"
#include "app/Installer-f/ins_net_update_wizard.h"
#include "app/Installer-f/ins_pick_install.h"
#include "app/Installer-f/ins_scenery_wizard.h"
#include "app/Installer-f/ins_support_screen.h"
#include "app/Installer-f/ins_tasks/ins_check.h"
#include "app/Installer-f/ins_ui_scenery_picker.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_text_helpers.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/sockets/UTL_http.h"
#include "core/ui/MACIBM_init.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/log.h"

// ---- dvd_start ----

dvd_start::dvd_start(full_install_wizard* wizard) : wizard_func(wizard, "Welcome", "Main Menu - DVD") {}

wizard_func* dvd_start::resolve() {
    // Refreshes the shared known-install list, which go uses to pick its welcome sentence.
    UTL_read_known_installs(known_install_list());
    install_folder().clear();
    return this;
}

wizard_target dvd_start::go(wizard_page& page) {
    // Each call polls again, so a disc that arrives between calls can change the text.
    poll_product_dvd();
    const ins_directory& dir = ins_get_directory();
    page.title = TRN_translate("Kestrion 11 Installer/Updater");
    page.back = previous();
    page.show_settings = 1;
    // A disc counts only when it has both a root and a nonzero marker version.
    const bool disc = !dir.disc_root.empty() && dir.marker_version != 0;
    // Without a release name (no disc, a copy known) the sentence would end on nothing.
    if ((!known_install_list().empty() || disc) && !dir.release_folder.empty())
        page.text = TRN_substitute(TRN_translate("Welcome to the Kestrion 11 Installer. This installer will guide you "
                                                 "through the process of installing %1:install name%."),
                                   dir.release_folder);
    else
        page.text = TRN_translate(
            "Welcome to the Kestrion 11 Installer. This installer will guide you through the process of installing "
            "Kestrion 11.");
    page.next = next();
    return this;
}

// ---- dvd_scenery_install ----

dvd_scenery_install::dvd_scenery_install(wizard_collection* wizard)
    : wizard_func(wizard, "Select Scenery", "DVD Scenery Selection") {}

wizard_func* dvd_scenery_install::resolve() {
    int position = 0;
    float fraction = 0;
    ins_check_answer answer = ins_check_answer::running;
    // Spins until the check stops answering running; the poll fills position and fraction, which
    // are not read here.
    while ((answer = check_files_poll(position, 0, fraction)) == ins_check_answer::running) {
    }
    // A check ended by an error still has workers to wait for.
    if (answer != ins_check_answer::finished) finish_check_files();
    // Runs only after the check has ended, whichever way it ended.
    update_install_totals();
    return this;
}

gui_widget_controller* dvd_scenery_install::create_screen() {
    return new ins_ui_scenery_picker(
        TRN_translate("You have enough free disk space to install Kestrion 11 with the selected scenery."),
        TRN_translate("You do not have enough free disk space to install Kestrion 11 with the selected scenery; "
                      "change the install location to another hard drive or select less scenery."));
}

wizard_target dvd_scenery_install::go(wizard_page& page) {
    page.text = TRN_translate(
        "Click on the world map to select the scenery you would like to install. You can use this installer to add or "
        "remove scenery later. If you fly into an area with no scenery installed, you will see only ocean.");
    page.title = TRN_translate("Select Scenery");
    page.back = previous();
    // A default target means there is no Next until enough_disk_space answers true.
    page.next = enough_disk_space() ? next() : wizard_target();
    return this;
}

int dvd_scenery_install::confirm_leave(int cause) {
    // Back and every other cause leave at once; Next leaves only when long_install_warning answers
    // true, where 1 means leave and 0 means stay.
    if (cause != wizard_cause_next) return 1;
    return long_install_warning() ? 1 : 0;
}

// ---- dvd_done_install ----

dvd_done_install::dvd_done_install(wizard_collection* wizard)
    : wizard_finished_step(wizard, "Finish", "DVD Installation Complete") {}

// Defined here, where net_update_wizard is a complete type, because the unique_ptr's deleter needs
// it and the header only declares the class.
dvd_done_install::~dvd_done_install() = default;

wizard_func* dvd_done_install::resolve() {
    // After a failed run no update wizard is built, and any earlier one is kept.
    if (owner->error_code != 0) return this;
    // Reset first so the previous update wizard is destroyed before the new one is built; only one
    // exists at a time.
    m_update.reset();
    log_printf(log_info, "DST", "Beginning update of %s", log_escaped(install_folder()).c_str());
    // Passed this wizard's first step as its owner step.
    m_update = std::make_unique<net_update_wizard>(install_folder(), owner->steps.front(), false, false);
    return this;
}

wizard_target dvd_done_install::go(wizard_page& page) {
    page.back = owner->steps.front();
    page.next = wizard_target::quit();
    page.title = TRN_translate("Finished Installing Kestrion");
    if (owner->error_code != 0) {
        // Network errors get the connection advice and every other code gets the try-later advice;
        // the raw error text follows in parentheses.
        const std::string advice =
            UTL_http_is_network_error(owner->error_code)
                ? TRN_translate("Please check your internet connection and try again, or contact Orvellan tech "
                                "support for help.")
                : TRN_translate("Please try the installer again later or contact Orvellan tech support for help.");
        page.text = sentences_text(TRN_translate("There was a problem installing Kestrion 11."), advice) + "\n\n" +
                    TRN_substitute(TRN_translate("(The technical problem was: %1:cryptic error message%.)"),
                                   owner->error_text);
        return this;
    }
    page.text = TRN_translate("Installation was successful.");
    // Only a copy installed from disc is offered the update check.
    if (ins_get_directory().source == ins_source::disc) {
        page.choice_labels.push_back(TRN_translate("Check for Updates"));
        // Labels and targets are pushed in pairs so that index i of one matches index i of the
        // other; with no update steps, this choice has a null target.
        page.choice_targets.push_back(m_update && !m_update->steps.empty() ? m_update->steps.front() : nullptr);
    }
    page.choice_labels.push_back(TRN_translate("Run Kestrion Now"));
    page.choice_targets.push_back(wizard_target::run_sim());
    return this;
}

// ---- the wizard ----

full_install_wizard::full_install_wizard(wizard_func* owner_step, bool from_menu) : wizard_collection(owner_step) {
    // Started from a menu, the list has no welcome step and begins with the directory step.
    if (!from_menu) steps.push_back(new dvd_start(this));
    // Step order matters: the location is chosen before the agreement and the scenery, and
    // dvd_scenery_install checks that folder.
    steps.push_back(new any_get_install_info_net(
        this, true, false, false,
        {TRN_translate("Product Information"),
         TRN_translate("Contacting the Kestrion web site to get information about the product."),
         TRN_translate("Downloading patch info from %1:server name%."),
         TRN_translate("Downloading product information... %1:progress%% done checking.")}));
    steps.push_back(new any_pick_install(
        this, false, false,
        {"Kestrion 11", TRN_translate("Please pick a name for your Kestrion 11 installation."),
         TRN_translate("Pick a folder to install Kestrion 11 into."),
         TRN_translate("You have enough free disk space to install Kestrion 11 at this location."),
         TRN_translate("You do not have enough free disk space to install Kestrion 11 at this location.  You can "
                       "install to a different location, or save disk space by installing only some of the global "
                       "scenery.")}));
    steps.push_back(new see_eula(this));
    steps.push_back(new dvd_scenery_install(this));
    steps.push_back(new any_run_install(
        this, true,
        {TRN_translate("Are you sure you want to cancel the installation?  This will delete the partially installed "
                       "copy of Kestrion 11."),
         TRN_translate("Cancel"), TRN_translate("the installation and delete partial installation."),
         TRN_translate("Continue"), TRN_translate("the installation process."), TRN_translate("Installing Kestrion"),
         TRN_translate("Installing Scenery: Please Change DVDs"),
         TRN_translate("An error occurred during installation:"),
         TRN_translate("You can continue with the installation and attempt to repair the damaged files later, or you "
                       "can cancel the installation."),
         TRN_translate("Cancel"), TRN_translate("the install."), TRN_translate("Continue"),
         TRN_translate("the install.")},
        0));
    // Last in the list; its Back goes to steps.front(), whichever step that is for this
    // constructor.
    steps.push_back(new dvd_done_install(this));
}
