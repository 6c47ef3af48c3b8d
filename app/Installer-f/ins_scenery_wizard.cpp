/*
 * Builds the add-or-remove-scenery wizard and its pages. The constructor pushes the steps in the
 * order they run, and each step's go fills a wizard_page with title, text, Back and Next. The
 * welcome page is pushed only when a folder was given, and dvd_pick_scenery only when none was.
 * The map page blocks Next while disk space is short and asks long_install_warning before moving
 * forward. The finished page chooses its wording from the run's error code and the download and
 * delete counts in ins_state, and it may hand over to a follow-on update wizard.
 */
#include "app/Installer-f/ins_scenery_wizard.h"

#include "app/Installer-f/ins_common/any_checksum.h"
#include "app/Installer-f/ins_common/any_get_install_info_net.h"
#include "app/Installer-f/ins_common/any_run_install.h"
#include "app/Installer-f/ins_disk_space_screen.h"
#include "app/Installer-f/ins_modal_dialogs.h"
#include "app/Installer-f/ins_net_update_wizard.h"
#include "app/Installer-f/ins_pick_dest.h"
#include "app/Installer-f/ins_support_screen.h"
#include "app/Installer-f/ins_ui_scenery_picker.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_text_helpers.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/sockets/UTL_http.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/log.h"

namespace {
// 30 GiB in kilobytes.
constexpr double long_install_kb = 30.0 * 1024 * 1024;
}  // namespace

bool long_install_warning() {
    const installer_state& st = ins_state();
    // Returns true without asking for a disc directory or for less than 30 * 1024 * 1024 =
    // 31457280 KB of download. Both sides are in kilobytes, so 31457280 KB or more from the
    // network gets the alert.
    if (ins_get_directory().source != ins_source::network || st.download_kb < long_install_kb) return true;
    // No directory download measured a rate in this run: no time can be estimated.
    const float rate = directory_download_rate();
    // The time shown is the planned download divided by the measured rate. A rate of zero or less
    // means none was measured, so a translated phrase takes the place of a duration.
    const std::string time =
        rate > 0 ? duration_text(st.download_kb * 1000.0 / rate) : TRN_translate("an unknown time");
    const std::string message =
        TRN_translate("You have selected a very large amount of scenery to install.") + "\n\n" +
        TRN_substitute(TRN_translate("This will take approximately %1:time% to complete, and it will consume "
                                     "%2:disk space% on your hard drive."),
                       time, size_text(st.disk_kb));
    // Only an answer of 0 from show_alert returns true. Any other answer returns false, and
    // confirm_leave turns that into 0, which keeps the user on the map.
    return show_alert(TRN_translate("LONG INSTALLATION TIME EXPECTED"), message, TRN_translate("Change Scenery"),
                      TRN_translate("To select less scenery for a faster installation."),
                      TRN_translate("Continue Install"),
                      TRN_translate("To keep your current scenery selection (and corresponding long installation "
                                    "time).")) == 0;
}

// ---- add_remove_scenery_standalone_start ----

add_remove_scenery_standalone_start::add_remove_scenery_standalone_start(add_remove_scenery_wizard* wizard,
                                                                         bool upgrade)
    : wizard_func(wizard, "Welcome", "Main Menu - Add or Remove Scenery"), m_wizard(wizard), m_upgrade(upgrade) {}

wizard_target add_remove_scenery_standalone_start::go(wizard_page& page) {
    // Points the shared install_folder at this wizard's folder before any later step reads it. The
    // log line is written only when the folder actually changes, so going back to this page
    // repeats nothing.
    if (install_folder() != m_wizard->folder()) {
        install_folder() = m_wizard->folder();
        log_printf(log_info, "DST", "Adding/removing scenery for %s", log_escaped(install_folder()).c_str());
    }
    page.title = TRN_translate("Kestrion 11 Installer");
    page.show_settings = 1;
    page.text = sentences_text(
        TRN_translate("Welcome to the Kestrion 11 Installer/Updater."),
        m_upgrade ? TRN_translate("This installer will guide you through the process of upgrading your Kestrion 11 "
                                  "demo to a full installation of Kestrion.")
                  : TRN_translate("This installer will guide you through the process of adding and removing scenery."));
    page.back = previous();
    page.next = next();
    return this;
}

// ---- dvd_edit_scenery ----

dvd_edit_scenery::dvd_edit_scenery(wizard_collection* wizard)
    : wizard_func(wizard, "Select New Scenery", "Select Scenery to Add or Remove") {}

wizard_func* dvd_edit_scenery::resolve() {
    // Runs each time the map step is entered, before go. scenery_folder_names(0) and
    // update_install_totals rebuild the selection and its totals, so the disk-space test in go
    // sees current figures.
    scenery_folder_names(0);
    update_install_totals();
    return this;
}

gui_widget_controller* dvd_edit_scenery::create_screen() {
    // The picker receives both disk-space messages and shows the one that fits.
    return new ins_ui_scenery_picker(TRN_translate("You have enough free disk space to install this scenery."),
                                     TRN_translate("You do not have enough free disk space to install this scenery."));
}

wizard_target dvd_edit_scenery::go(wizard_page& page) {
    page.title = TRN_translate("Select Scenery");
    page.text = TRN_translate(
        "Click on the world map to select the scenery you would like to install. Scenery that you deselect will be "
        "removed; scenery that you select will be installed. If you fly into an area with no scenery installed, you "
        "will see only ocean.");
    page.back = previous();
    // An empty wizard_target disables Next while free space is short. go runs again when the page
    // is refilled, so Next returns once space allows.
    page.next = enough_disk_space() ? next() : wizard_target();
    return this;
}

int dvd_edit_scenery::confirm_leave(int cause) {
    // Back and any other cause leave at once. Only Next goes through the large-install question,
    // where 0 keeps the page.
    if (cause != wizard_cause_next) return 1;
    return long_install_warning() ? 1 : 0;
}

// ---- dvd_done_scenery ----

dvd_done_scenery::dvd_done_scenery(wizard_collection* wizard, bool upgrade)
    : wizard_finished_step(wizard, upgrade ? "Upgrade Demo" : "Finish",
                           upgrade ? "Scenery Installation Complete - Upgrade Your Demo"
                                   : "Scenery Installation Complete"),
      m_upgrade(upgrade) {}

dvd_done_scenery::~dvd_done_scenery() = default;

wizard_func* dvd_done_scenery::resolve() {
    // After a failed run no update wizard is built, and m_update keeps whatever an earlier
    // successful entry built.
    if (owner->error_code != 0) return this;
    // The previous update wizard is destroyed before its replacement is constructed, so two never
    // exist at once.
    m_update.reset();
    m_update = std::make_unique<net_update_wizard>(install_folder(), owner->owner, false, false);
    // In upgrade mode, with a non-empty update wizard, the installer moves straight to its first
    // step and skips this page.
    if (m_upgrade && !m_update->steps.empty()) return m_update->steps.front();
    return this;
}

wizard_target dvd_done_scenery::go(wizard_page& page) {
    const installer_state& st = ins_state();
    // The two counts choose the wording. For example, 3 downloads and 0 deletes gives the
    // "installed" text, and 0 of each gives the "updated" text.
    const bool installed = st.files_to_download > 0;
    const bool deleted = st.files_to_delete > 0;
    page.title = TRN_translate("Finished Adding/Removing Scenery");
    page.back = owner->owner;
    page.next = wizard_target::quit();
    // On failure the page names what was attempted, picks its advice by whether the code is a
    // network error, and quotes error_text. It adds no follow-on choices; Back and Quit stay as
    // set above.
    if (owner->error_code != 0) {
        const std::string headline =
            installed && deleted ? TRN_translate("There were errors while adding and removing your scenery.")
            : installed          ? TRN_translate("There were errors while installing your scenery.")
            : deleted            ? TRN_translate("There were errors while removing your scenery.")
                                 : TRN_translate("There were errors while updating your scenery.");
        const std::string advice =
            UTL_http_is_network_error(owner->error_code)
                ? TRN_translate("Some of your scenery may not be usable. Please check your internet connection and "
                                "try again, or contact Orvellan tech support for help.")
                : TRN_translate("Some of your scenery may not be usable. Please try the installer again later or "
                                "contact Orvellan tech support for help.");
        page.text = sentences_text(headline, advice) + "\n\n" +
                    TRN_substitute(TRN_translate("(The technical problem was: %1:cryptic error message%.)"),
                                   owner->error_text);
        return this;
    }
    page.text = installed && deleted
                    ? TRN_translate("Scenery has been added/removed to match your choices on the map.")
                : installed ? TRN_translate("New scenery has been installed to match your choices on the map.")
                : deleted   ? TRN_translate("Scenery has been removed to match your choices on the map.")
                            : TRN_translate("Your scenery has been updated to match your choices on the map.");
    page.choice_labels.push_back(TRN_translate("Check for Updates"));
    // Check for Updates targets the update wizard's first step, or null when resolve built none or
    // the wizard has no steps.
    page.choice_targets.push_back(m_update && !m_update->steps.empty() ? m_update->steps.front() : nullptr);
    page.choice_labels.push_back(TRN_translate("Run Kestrion Now"));
    page.choice_targets.push_back(wizard_target::run_sim());
    return this;
}

// ---- the wizard ----

add_remove_scenery_wizard::add_remove_scenery_wizard(const std::string& folder, bool upgrade, wizard_func* owner_step)
    : wizard_collection(owner_step), m_folder(folder) {
    // A given folder starts with the welcome page. Without one, the user chooses through
    // dvd_pick_scenery after the product information is fetched.
    if (!folder.empty()) steps.push_back(new add_remove_scenery_standalone_start(this, upgrade));
    steps.push_back(new any_get_install_info_net(
        this, true, false, false,
        {TRN_translate("Search for Scenery"),
         TRN_translate("Contacting the Kestrion web site to find a scenery server."),
         TRN_translate("Downloading patch info from %1:server name%."),
         TRN_translate("Downloading product information... %1:progress%% done checking.")}));
    if (folder.empty()) steps.push_back(new dvd_pick_scenery(this));
    // The scan covers scenery files and optional groups but leaves program files out. quick_check
    // is set so any_checksum uses its quick mode.
    any_checksum_switches scope;
    scope.program_files = 0;
    scope.scenery_files = 1;
    scope.optional_groups = 1;
    scope.quick_check = 1;
    steps.push_back(new any_checksum(
        this, scope,
        {TRN_translate("Scanning Kestrion for Installed Scenery"),
         TRN_translate("Scanning %1:install folder% to see what scenery you already have installed.") + "\n\n" +
             sentences_text(
                 TRN_translate("Note: The installer will only check for the scenery that comes with Kestrion."),
                 TRN_translate("This scan will not show any custom scenery add-ons that you have installed."))}));
    // The map page comes after the scan, so its resolve can rebuild the selection from what the
    // scan found.
    steps.push_back(new dvd_edit_scenery(this));
    steps.push_back(new any_run_install(
        this, false,
        {TRN_translate("Are you sure you want to stop scenery installation? You can add or remove more scenery later."),
         TRN_translate("Stop"), TRN_translate("the scenery install."), TRN_translate("Continue"),
         TRN_translate("the scenery install."), TRN_translate("Installing New Scenery"),
         TRN_translate("Installing Scenery: Please Change DVDs"),
         TRN_translate("An error occurred during scenery installation:"),
         TRN_translate("You can continue with the installation and attempt to reinstall the damaged files later, or "
                       "you can stop the installation."),
         TRN_translate("Stop"), TRN_translate("the scenery install."), TRN_translate("Continue"),
         TRN_translate("the scenery install.")},
        2));
    // The finished page is pushed last. Its Back leads to the collection's owner, and its Next
    // quits.
    steps.push_back(new dvd_done_scenery(this, upgrade));
}
