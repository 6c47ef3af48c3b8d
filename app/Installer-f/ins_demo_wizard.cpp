/*
 * Builds the demo wizard and its closing page. The constructor adds five steps in order: the
 * agreement, the network directory fetch, the folder and name choice, the install run and the
 * finished page. The run step records any failure in the owner's error_code and error_text, and
 * demo_done reads them to pick its message. Back from the first step leads to the owner step given
 * to the constructor.
 */
#include "app/Installer-f/ins_demo_wizard.h"

#include <array>
#include <string>

#include "app/Installer-f/ins_common/any_get_install_info_net.h"
#include "app/Installer-f/ins_common/any_run_install.h"
#include "app/Installer-f/ins_eula.h"
#include "app/Installer-f/ins_pick_install.h"
#include "app/Installer-f/ins_support_screen.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/files/FILE_utils.h"
#include "core/sockets/UTL_http.h"
#include "core/utils/TRN_translate.h"

// ---- demo_done ----

demo_done::demo_done(wizard_collection* wizard) : wizard_finished_step(wizard, "Finish", "Finished Demo Installation") {}

wizard_target demo_done::go(wizard_page& page) {
    // This is the last page: there is no Back, and Next quits the installer.
    page.back = nullptr;
    page.next = wizard_target::quit();
    page.title = TRN_translate("Finished Web Demo Install");
    if (owner->error_code != 0) {
        // A network error gets advice about the connection, and any other error a suggestion to
        // try again later; both end with the engine's own error text.
        page.text = (UTL_http_is_network_error(owner->error_code)
                         ? TRN_translate("There was a problem installing the Kestrion 11 Demo. Please check your "
                                         "internet connection and try again, or contact Orvellan tech support for help.")
                         : TRN_translate("There was a problem installing the Kestrion 11 Demo. Please try the demo "
                                         "installer again later or contact Orvellan tech support for help.")) +
                    "\n\n" +
                    TRN_substitute(TRN_translate("(The technical problem was: %1:cryptic error message%.)"),
                                   owner->error_text);
        return this;
    }
    std::string folder = install_folder();
    // The path is converted to native separators before it is shown.
    FILE_to_native_path(folder);
    page.text = TRN_substitute(TRN_translate("The Kestrion 11 Demo has finished installing at: %1:file path%."), folder);
    page.choice_labels.push_back(TRN_translate("Fly Kestrion 11 Now"));
    // On success, a further choice starts the simulator.
    page.choice_targets.push_back(wizard_target::run_sim());
    return this;
}

// ---- the wizard ----

demo_install_wizard::demo_install_wizard(wizard_func* owner_step) : wizard_collection(owner_step) {
    steps.push_back(new see_eula(this));
    // Flags: not a full product, a demo, and no betas, so the beta line is never wanted. Texts:
    // title, opening, server sentence, progress sentence.
    steps.push_back(new any_get_install_info_net(
        this, false, true, false,
        {TRN_translate("Check Servers"),
         TRN_translate("Contacting the Kestrion web site to find a demo server."),
         TRN_translate("Downloading demo information from %1:server name%."),
         TRN_translate("Checking the net for the latest version of Kestrion 11 right now, and I am %1:progress%% done "
                       "checking.")}));
    steps.push_back(new any_pick_install(
        this, true, true,
        std::array<std::string, 5>{
            "Kestrion 11", TRN_translate("Please pick a name for your Kestrion 11 Demo installation. "),
            TRN_translate("Pick a folder to install the Kestrion 11 Demo into."),
            TRN_translate("You have enough free disk space to install the Kestrion 11 Demo at this location."),
            TRN_translate("You do not have enough free disk space to install the Kestrion 11 Demo at this location. "
                          "You can change the install location to a drive with more free disk space.")}));
    // The texts follow the run step's numbered positions; position 6, the title while a disc is
    // awaited, is left empty. new_install is true, so a stopped run deletes what it made, and mode
    // 0 marks a new installation.
    steps.push_back(new any_run_install(
        this, true,
        {TRN_translate("Are you sure you want to cancel the installation? This will delete the partially installed "
                       "copy of the Kestrion 11 Demo."),
         TRN_translate("Cancel"), TRN_translate("the demo installation and delete partial installation."),
         TRN_translate("Continue"), TRN_translate("the demo installation process."),
         TRN_translate("Installing Kestrion 11 Demo"), std::string(),
         TRN_translate("An error occurred during installation:"),
         TRN_translate("You can continue with the installation and attempt to repair the damaged files later, or you "
                       "can cancel the installation."),
         TRN_translate("Cancel"), TRN_translate("the install."), TRN_translate("Continue"),
         TRN_translate("the install.")},
        0));
    // Last in the list: the run step's next_step leads here both when it finishes and when the
    // user stops after an error.
    steps.push_back(new demo_done(this));
}
