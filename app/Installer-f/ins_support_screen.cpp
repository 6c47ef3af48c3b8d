/*
 * Builds the one-button support screen that a finished page shows after a failure, and clears that
 * failure when the page is left. create_screen returns the screen only while owner->error_code is
 * nonzero, and on_leave zeroes both the code and its text.
 */
#include "app/Installer-f/ins_support_screen.h"

#include "app/Installer-f/ins_layout_builder.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/utils/TRN_translate.h"

ins_ui_get_support::ins_ui_get_support() : gui_widget_controller("Support btn") {
    ins_layout_builder b(this);
    b.begin_row_with_margins(0, 0, 0, 8, 0, 8, 0, "Support btn frame");
    b.add_minor_button(TRN_translate("Contact Support"), 0, 15, 20);
    // Stays English in every language.
    b.set_help_text("Click here to go to a web page with contact information for Customer Support.");
    b.end_container();
    b.attach_root();
}

void ins_ui_get_support::run_command(int) {
    // Does nothing when no shell_open hook is set. The address is built from ins_lookup_host at
    // each click.
    if (auto open = ins_get_hooks().shell_open) open("http://" + ins_lookup_host() + "/_lookup_11_/installer_support_400.html");
}

gui_widget_controller* wizard_finished_step::create_screen() {
    return owner->error_code != 0 ? new ins_ui_get_support() : nullptr;
}

void wizard_finished_step::on_leave() {
    owner->error_code = 0;
    owner->error_text.clear();
}
