/*
 * Assembles and drives the network update. The wizard's constructor lists the steps in order:
 * welcome, a destination picker only when no folder was given, the server directory, the file
 * check, disk space, the run, and the outcome. The steps share install_folder() and ins_state().
 * net_start decides the folder, net_check_disk totals the work and skips ahead when there is none,
 * and net_done reports either the error held by the wizard or the result. Which files the check
 * scans depends on the demo and scenery_online flags.
 */
#include "app/Installer-f/ins_net_update_wizard.h"

#include "app/Installer-f/ins_common/any_checksum.h"
#include "app/Installer-f/ins_common/any_get_install_info_net.h"
#include "app/Installer-f/ins_common/any_run_install.h"
#include "app/Installer-f/ins_disk_space_screen.h"
#include "app/Installer-f/ins_layout_builder.h"
#include "app/Installer-f/ins_pick_dest.h"
#include "app/Installer-f/ins_support_screen.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_text_helpers.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/GUI/gui_layout.h"
#include "core/files/FILE_utils.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/sockets/UTL_http.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/log.h"

namespace {
enum : int { style_body = 7 };
}

// ---- net_start ----

net_start::net_start(net_update_wizard* wizard)
    : wizard_func(wizard, "Welcome", "Main Menu - Web Update"), m_wizard(wizard) {}

// Re-reads the known installations on every entry, since another wizard may have added one.
wizard_func* net_start::resolve() {
    UTL_read_known_installs(known_install_list());
    return this;
}

gui_widget_controller* net_start::create_screen() { return new ins_ui_net_start(); }

wizard_target net_start::go(wizard_page& page) {
    // Kept so the choice is logged only when it changes.
    const std::string before = install_folder();
    const known_installs& known = known_install_list();
    // Precedence: the wizard's own folder, then the only known copy, otherwise none. Example: with
    // two known copies and no folder, the folder is cleared and the picker must choose.
    if (!m_wizard->folder().empty())
        install_folder() = m_wizard->folder();
    else if (known.size() == 1)
        install_folder() = known.front();
    else
        install_folder().clear();
    if (install_folder() != before)
        log_printf(log_info, "DST", "Updater selected installation %s", log_escaped(install_folder()).c_str());

    page.title = TRN_translate("Kestrion 11 Web Updater");
    page.show_settings = 1;
    page.text = TRN_translate(
        "This installer will guide you through the process of updating your copy of Kestrion 11 to the latest version.");
    page.back = previous();
    page.next = next();
    return this;
}

// ---- net_check_disk ----

net_check_disk::net_check_disk(wizard_collection* wizard)
    : wizard_func(wizard, "Check Disk Space", "Check Disk Space for Update") {}

gui_widget_controller* net_check_disk::create_screen() {
    return new ins_ui_show_disk_space(TRN_translate("You have enough free disk space to update Kestrion 11."),
                                      TRN_translate("You do not have enough free disk space to update Kestrion 11."));
}

wizard_func* net_check_disk::resolve() {
    // The update keeps the scenery that is installed and adds none.
    scenery_folder_names(0);
    // Recomputed after the scenery selection above, so the totals cover only the update.
    update_install_totals();
    return this;
}

wizard_target net_check_disk::go(wizard_page& page) {
    const installer_state& st = ins_state();
    page.title = TRN_translate("Check Disk Space");
    page.back = previous();
    page.next = next();
    // Nothing to download or delete: the step jumps to the wizard's last step instead of showing a
    // page.
    if (st.files_to_download == 0 && st.files_to_delete == 0) return owner->last_step();
    if (enough_disk_space()) {
        page.text = TRN_substitute(
            TRN_translate("You are about to download %1:download size% of compressed data to update to %2:install name%."),
            size_text(st.download_kb), ins_get_directory().release_folder);
    } else {
        // Without enough space, Next is removed and only Back stays open.
        page.next = nullptr;
        page.text = TRN_translate("There is a newer version of Kestrion 11 available, but you do not have enough free "
                                  "disk space to download and install the update.") +
                    "\n\n" + TRN_translate("Please free some space on your hard drive.");
    }
    return this;
}

// ---- net_done ----

net_done::net_done(wizard_collection* wizard) : wizard_finished_step(wizard, "Finish", "Update Complete") {}

wizard_target net_done::go(wizard_page& page) {
    // Back leads to the step that owns this wizard, such as the main menu.
    page.back = owner->owner;
    page.next = wizard_target::quit();
    page.title = TRN_translate("Finished Web Update");
    if (owner->error_code != 0) {
        // Network errors get connection advice; any other code gets "try again later". Both show
        // the technical text.
        const std::string advice =
            UTL_http_is_network_error(owner->error_code)
                ? TRN_translate("Please check your internet connection and try again, or contact Orvellan tech support "
                                "for help.")
                : TRN_translate("Please try the updater again later or contact Orvellan tech support for help.");
        page.text = sentences_text(TRN_translate("There was a problem updating Kestrion."), advice) + "\n\n" +
                    TRN_substitute(TRN_translate("(The technical problem was: %1:cryptic error message%.)"),
                                   owner->error_text);
        return this;
    }
    std::string folder = install_folder();
    // Shows the folder in the platform's native path form.
    FILE_to_native_path(folder);
    const installer_state& st = ins_state();
    // Same test as net_check_disk: no files moved means the copy was already current.
    if (st.files_to_download != 0 || st.files_to_delete != 0)
        page.text = TRN_substitute(TRN_translate("Finished updating %1:install path%."), folder);
    else
        page.text = TRN_substitute(TRN_translate("This copy of Kestrion (%1:install path%) is already up to date."),
                                   folder);
    // Offered only after success; the error path returned above.
    page.choice_labels.push_back(TRN_translate("Fly Kestrion Now"));
    page.choice_targets.push_back(wizard_target::run_sim());
    return this;
}

// ---- the wizard ----

net_update_wizard::net_update_wizard(const std::string& folder, wizard_func* owner_step, bool demo,
                                     bool scenery_online)
    : wizard_collection(owner_step), m_folder(folder) {
    steps.push_back(new net_start(this));
    // A folder given by the caller skips the picker, and net_start then uses that folder.
    if (folder.empty()) steps.push_back(new net_pick_dest(this));
    steps.push_back(new any_get_install_info_net(
        this, scenery_online, false, !scenery_online,
        {TRN_translate("Search for Updates"),
         TRN_translate("Contacting the Kestrion web site to find an update server."),
         TRN_translate("Downloading patch info from %1:server name%."),
         TRN_translate("Checking the internet for the latest version of Kestrion 11. %1:progress%% done checking.")}));
    // Example: the main menu's scenery update (demo false, scenery_online true) checks scenery and
    // optional groups but not program files. The demo's update skips scenery and optional groups.
    any_checksum_switches scope;
    scope.program_files = scenery_online ? 0 : 1;
    scope.scenery_files = demo ? 0 : 1;
    scope.optional_groups = demo ? 0 : 1;
    scope.quick_check = 0;
    steps.push_back(new any_checksum(this, scope,
                                     {TRN_translate("Checking Installed Files"),
                                      TRN_translate("Scanning %1:folder path% to see what files need updating.")}));
    steps.push_back(new net_check_disk(this));
    steps.push_back(new any_run_install(
        this, false,
        {TRN_translate("Are you sure you want to stop the update? Kestrion 11 will not be usable until the update is "
                       "finished. You can resume the update later."),
         TRN_translate("Stop"), TRN_translate("the update."), TRN_translate("Continue"),
         TRN_translate("the update process."), TRN_translate("Updating"), std::string(),
         TRN_translate("An error occurred during update:"),
         TRN_translate("You can continue with the update and attempt to repair the damaged files later, or you can "
                       "stop the update and try again later."),
         TRN_translate("Cancel"), TRN_translate("the update."), TRN_translate("Continue"), TRN_translate("the update.")},
        1));
    steps.push_back(new net_done(this));
}

// ---- the welcome page's body ----

ins_ui_net_start::ins_ui_net_start() : gui_layout_widget_controller("Net start WC") {
    ins_layout_builder b(this);
    b.begin_packer("Net start outer container");
    b.pack_bottom();
    b.begin_column(gui_align_fill, gui_align_fill, "Betas container");
    b.begin_packer("Warning and more info btn");
    b.pack_right();
    // The only command button, with id 0; run_command ignores the id.
    b.add_tertiary_button(TRN_translate("Learn More"), 0, 15, 12);
    b.pack_fill();
    b.add_bound_checkbox_row(TRN_translate("Check for new betas as well as updates"),
                             bind_int(&ins_state().get_beta, 0, 1), "", true, -1);
    b.end_container();
    b.add_vertical_spacer(8);
    b.add_static_text(TRN_translate("Leave this off unless you understand the risks of using Kestrion betas!"),
                      style_body);
    b.end_container();
    b.end_container();
    b.attach_root();
}

void ins_ui_net_start::run_command(int) {
    // Does nothing unless the harness installed a shell_open hook; the page's address is built
    // from ins_lookup_host().
    if (auto open = ins_get_hooks().shell_open) open("http://" + ins_lookup_host() + "/_lookup_11_/installer_betas.html");
}
