/*
 * Builds and runs the installer's two modal dialogs. Each constructor lays out its window with
 * ins_layout_builder, where every begin call is matched by an end call before attach_root.
 * run_command and answer_quit set result and then m_done. show_alert and ins_ask_file_modified
 * create a dialog, run it with run_modal, copy result, and only then hand the dialog to
 * delete_later.
 */
#include "app/Installer-f/ins_modal_dialogs.h"

#include "app/Installer-f/ins_layout_builder.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/GUI/gui_layout.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/log.h"

namespace {

// Text style ids passed to add_static_text: body sentences, and the file path set apart from them.
enum : int { style_body = 7, style_path = 3 };

// One button beside its sentence.
void button_row(ins_layout_builder& b, bool minor, const std::string& label, int id, const std::string& text) {
    // Three begins and three ends: the outer filled row, then the button frame weighted 1 and the
    // message frame weighted 2.
    b.begin_filled_row(gui_align_fill, "Btn container");
    b.set_margins_and_spacing(0, 0, 0, 0, 8);
    b.set_weight(1.0f);
    b.begin_row(gui_align_fill, gui_align_center, "Btn frame");
    // The continue row gets the minor button and the abort row the tertiary one, as the calls
    // below pass minor.
    if (minor)
        b.add_minor_button(label, id, 200, 10);
    else
        b.add_tertiary_button(label, id, 200, 12);
    b.end_container();
    b.set_weight(2.0f);
    b.begin_row(gui_align_fill, gui_align_center, "Msg frame");
    b.add_static_text(text, style_body);
    b.end_container();
    b.end_container();
}

}  // namespace

abort_dialog::abort_dialog(const std::string& title, const std::string& message, const std::string& abort_label,
                           const std::string& abort_text, const std::string& continue_label,
                           const std::string& continue_text)
    : gui_synchronous_widget_controller("Abort dialog") {
    ins_layout_builder b(this);
    b.begin_centered_window(title, "", -1, "", -1, "", -1, 70);
    b.begin_packer("Cancel installation inner container");
    // The button column is packed at the bottom, and the message then fills what remains above it.
    b.pack_bottom();
    b.begin_column(gui_align_fill, gui_align_fill, "Buttons");
    b.set_margins_and_spacing(0, 0, 0, 0, 8);
    // Ids: continue is 1 and abort is 0; run_command maps them to the result.
    button_row(b, true, continue_label, 1, continue_text);
    button_row(b, false, abort_label, 0, abort_text);
    b.end_container();
    b.pack_fill();
    b.add_static_text(message, style_body);
    b.end_container();
    b.end_centered_window();
    b.attach_root();
}

void abort_dialog::run_command(int id) {
    // Example: the abort button (id 0) gives result 1, and continue (id 1) gives 0.
    result = id == 0 ? 1 : 0;
    m_done = true;
}

void abort_dialog::answer_quit() {
    result = 1;
    m_done = true;
}

file_modified_dialog::file_modified_dialog(const std::string& path, int gone)
    : gui_synchronous_widget_controller("File modified dialog") {
    // gone picks the deletion wording for all three texts; zero picks the installation wording.
    const std::string lead = TRN_translate(gone ? "The installer is about to delete the file:"
                                                : "The installer is about to install the file:");
    const std::string reason =
        TRN_translate(gone ? "because we no longer use this file, but it appears you have modified it."
                           : "but it appears you have modified this file.");
    const std::string action = TRN_translate(gone ? "Delete the Old File" : "Overwrite the Old File");

    ins_layout_builder b(this);
    // The window's three buttons carry the ids that run_command accepts.
    b.begin_centered_window(TRN_translate("FILE CHANGES DETECTED"), action, cmd_replace,
                            TRN_translate("Keep the Old File"), cmd_keep, TRN_translate("Cancel the Installation"),
                            cmd_cancel, 70);
    b.begin_packer("File modified dialog inner container");
    b.pack_bottom();
    // The box writes file_modified_apply_to_folder(), which run_command reads when a button is
    // pressed.
    b.add_bound_checkbox_row(TRN_translate("Do this for all files in this directory"),
                             bind_bool(&file_modified_apply_to_folder()), "", true, -1);
    b.pack_fill();
    b.begin_column(gui_align_fill, gui_align_fill, "Text content");
    b.set_margins_and_spacing(0, 0, 0, 8, 8);
    b.add_static_text(lead, style_body);
    b.add_static_text(path, style_path);
    b.add_static_text(reason, style_body);
    b.add_static_text(TRN_translate("What would you like to do?"), style_body);
    b.end_container();
    b.end_container();
    b.end_centered_window();
    b.attach_root();
}

void file_modified_dialog::run_command(int id) {
    // Only the three buttons answer: any other value would read as "replace" to the
    // engine and overwrite the user's file.
    if (id != cmd_replace && id != cmd_keep && id != cmd_cancel) return;
    result = id;
    // Example: with the box ticked, keep (1) becomes 3 and replace (0) becomes 2. Cancel stays 4
    // whether or not the box is ticked.
    if (file_modified_apply_to_folder() && id != cmd_cancel) result = id == cmd_replace ? 2 : 3;
    m_done = true;
}

void file_modified_dialog::answer_quit() {
    result = cmd_cancel;
    m_done = true;
}

int show_alert(const std::string& title, const std::string& message, const std::string& abort_label,
               const std::string& abort_text, const std::string& continue_label, const std::string& continue_text) {
    log_printf(log_info, "DLG", "Displaying alert:");
    log_printf(log_info, "DLG", "\t%s", title.c_str());
    log_printf(log_info, "DLG", "\t%s", message.c_str());
    auto* dialog = new abort_dialog(title, message, abort_label, abort_text, continue_label, continue_text);
    run_modal(dialog);
    // The result is copied out before delete_later takes the dialog.
    const int result = dialog->result;
    gui_widget_controller::delete_later(dialog);
    // Any nonzero result is logged as abort.
    log_printf(log_info, "DLG", "\tUser decided to %s.", result ? "abort" : "continue");
    return result;
}

int ins_ask_file_modified(const std::string& full_path, int gone) {
    auto* dialog = new file_modified_dialog(full_path, gone);
    run_modal(dialog);
    const int result = dialog->result;
    gui_widget_controller::delete_later(dialog);
    return result;
}
