/*
 * Runs the wizard step that scans installed files. resolve resets the count and sets the install
 * scope from the switches. go polls check_files_poll once a frame and, by its answer, stays, moves
 * on or fails. A check that was polled is finished on leaving or destruction. running records that
 * go polled in this visit, so finish_check_files is called only after a poll.
 */
#include "app/Installer-f/ins_common/any_checksum.h"

#include "app/Installer-f/ins_tasks/ins_check.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/files/FILE_utils.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/utils/TRN_translate.h"

any_checksum::any_checksum(wizard_collection* owner_, const any_checksum_switches& s, std::vector<std::string> texts_)
    : wizard_func(owner_, "Scan Existing Files", "Scan Existing Files"),
      program_files(s.program_files != 0),
      scenery_files(s.scenery_files != 0),
      optional_groups(s.optional_groups != 0),
      quick_check(s.quick_check != 0),
      texts(std::move(texts_)) {}

// A wizard torn down while this step is current has not left it: the check's
// workers must not keep reading the file table past the step.
any_checksum::~any_checksum() {
    if (running) finish_check_files();
}

const std::string& any_checksum::text(size_t i) const {
    static const std::string none;
    // An index past the texts given returns an empty string, so a wizard handing fewer texts shows
    // blank fields.
    return i < texts.size() ? texts[i] : none;
}

wizard_func* any_checksum::resolve() {
    position = 0;
    running = 0;
    // The switches become 1 or 0 for the engine's scope call.
    set_install_scope(program_files ? 1 : 0, scenery_files ? 1 : 0, optional_groups ? 1 : 0);
    return this;
}

wizard_target any_checksum::go(wizard_page& page) {
    std::string folder = install_folder();
    FILE_to_native_path(folder);
    page.title = text(0);
    // The folder is put in native path form before it fills the page text.
    page.text = TRN_substitute(text(1), folder);
    page.back = previous();
    page.next = nullptr;

    // Set before the poll, so on_leave or the destructor finishes a check that this poll starts.
    running = 1;
    float fraction = 0;
    switch (check_files_poll(position, quick_check ? 1 : 0, fraction)) {
        case ins_check_answer::running:
            page.progress_text = TRN_substitute(TRN_translate("Scanning %1:number% of %2:total% files."),
                                                std::to_string(position),
                                                std::to_string(ins_get_directory().files.size()));
            page.progress = fraction;
            return this;
        case ins_check_answer::finished:
            // running stays 1, so on_leave finishes the check as the wizard moves on.
            return next();
        case ins_check_answer::failed: {
            std::string ignored;
            const result_code code = get_check_files_error(ignored);
            // The check is finished before fail so its workers stop, and running is cleared so
            // on_leave does not finish it again.
            finish_check_files();
            running = 0;
            return fail(code, result_code_text(code));
        }
        // Any other answer keeps the step current for another frame.
        default: return this;
    }
}

void any_checksum::on_leave() {
    if (running) finish_check_files();
    running = 0;
}
