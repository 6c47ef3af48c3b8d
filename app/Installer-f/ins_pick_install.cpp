/*
 * Lets the user place a new installation as a parent location plus a folder name, and validates
 * that combination. The screen edits the step's location and install_name through pointers; when
 * either changes it recomputes its disk-space report and sends a postcard. The step's receive sets
 * changed, and the next go revalidates, probing the place by creating and deleting the folder,
 * then on success reruns the file check and the scenery totals. validation chooses the page text,
 * and Next stays on only for 0, and only with enough space when space is required. A harness can
 * set the location of the step entered last through ins_set_installer_destination.
 */
#include "app/Installer-f/ins_pick_install.h"

#include <cerrno>

#include "app/Installer-f/ins_disk_space_screen.h"
#include "app/Installer-f/ins_layout_builder.h"
#include "app/Installer-f/ins_tasks/ins_check.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/files/FILE_path_parts.h"
#include "core/files/FILE_utils.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/ui/MACIBM_shell.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/UTL_strings.h"
#include "core/utils/log.h"
#include "core/utils/result_code.h"

namespace {
// id_name and id_location are the two text fields of the file-name field, and id_change is its
// button. text_query enables editing only for id 0.
enum : int { style_report = 7, id_name = 0, id_location = 1, id_change = 2 };

// Rejects names that would not be a single path component: separators of either platform, colon,
// control bytes and DEL, "." and "..", and names over 255 bytes. An empty name passes here, but go
// never validates an empty name.
bool bad_name(const std::string& name) {
    if (name == "." || name == ".." || name.size() > 255) return true;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F) return true;
    return false;
}

// The folder in one spelling, as the known installations will list it.
void set_install_folder(const std::string& given) {
    // The path is tidied before the comparison, so an unchanged folder neither reassigns nor logs.
    const std::string folder = FILE_tidy_path(given);
    if (install_folder() == folder) return;
    install_folder() = folder;
    log_printf(log_info, "DST", "Set installation destination to %s", log_escaped(folder).c_str());
}

std::string native(std::string path) {
    FILE_to_native_path(path);
    return path;
}
}  // namespace

// The checks run in order. Name and line-break checks touch nothing on disk, an existing folder
// answers 5 before the protected-place test, and only then is a trial folder created. Example: a
// missing "/Applications/Sim/" yields 2 without disk access; the prefix test is case-sensitive.
int validate_install_path(const std::string& name, const std::string& folder) {
    if (bad_name(name)) return 1;
    // The known installations hold one folder a line: such a folder would break it.
    if (UTL_breaks_a_line(folder)) {
        log_printf(log_error, "INS", "Refused the install path: it holds a line break or another control character.");
        return 7;
    }
    if (FILE_is_dir(folder)) return 5;
    if (UTL_starts_with(folder, "/Applications") || UTL_starts_with(folder, "C:\\Program Files")) return 2;
    // Creating and then deleting the folder is the real writability test. Success leaves nothing
    // behind, and a failed removal yields 6 even though the creation worked.
    const result_code made = FILE_make_dir(folder);
    if (made == 0) {
        const result_code removed = FILE_delete(folder);
        if (removed == 0) return 0;
        log_printf(log_error, "INS", "Attempting to post-validate the install path %s returned error %s.\n",
                   log_escaped(folder).c_str(), result_code_text(removed).c_str());
        return 6;
    }
    if (made == make_error_code(rc_domain_errno, EACCES) || made == make_error_code(rc_domain_system, 5)) return 3;
    if (made == make_error_code(rc_domain_errno, EROFS)) return 4;
    log_printf(log_error, "INS", "Attempting to validate the install path %s returned error %s.\n",
               log_escaped(folder).c_str(), result_code_text(made).c_str());
    return 6;
}

// A function-local static, so the pointer exists before any step is built. resolve sets it, and a
// step's destructor clears it only while it still points at that step.
any_pick_install*& live_pick_install() {
    static any_pick_install* live = nullptr;
    return live;
}

ins_pick_install_hooks& ins_get_pick_install_hooks() {
    static ins_pick_install_hooks hooks;
    return hooks;
}

// Example: "/Users/me/Games" passes and is stored as "/Users/me/Games/". "/a//b", "/a/./b",
// "/a/../b" and "rel/x" are refused. A lone "/" has no components and passes.
std::string ins_set_installer_destination(const std::string& location) {
    any_pick_install* step = live_pick_install();
    if (!step) return "ERROR: destination being set but there is no live pick-destination wizard.\n";
    // A relative path would land wherever the process happens to run.
    bool plain = !location.empty() && location[0] == '/' && location.find('\0') == std::string::npos;
    for (size_t at = 1; plain && at < location.size();) {
        size_t end = location.find('/', at);
        if (end == std::string::npos) end = location.size();
        const std::string part = location.substr(at, end - at);
        plain = !part.empty() && part != "." && part != "..";
        at = end + 1;
    }
    if (!plain)
        return "ERROR: the destination must be an absolute folder path without empty, \".\" or \"..\" components: " +
               location + "\n";
    // Setting changed makes the next go revalidate. The screen picks up the new location on its
    // next update by comparing it with its seen copy.
    step->location = location.back() == '/' ? location : location + "/";
    step->changed = true;
    return std::string();
}

// ---- the step ----

any_pick_install::any_pick_install(wizard_collection* wizard, bool require_space_, bool base_files_only_,
                                   std::array<std::string, 5> texts_)
    : wizard_func(wizard, "Pick Destination", "Pick Installation"),
      base_files_only(base_files_only_),
      require_space(require_space_),
      texts(std::move(texts_)) {
    // desktop_folder is used only to add the desktop note in go when location equals it.
    FILE_get_system_dir(2, desktop_folder);
    FILE_get_system_dir(5, location);
    install_name = texts[0];
    // The static flag registers once per process, on the first step built after the hook is set.
    // Steps built while the hook is still null do not use up the flag.
    static bool registered = false;
    if (!registered && ins_get_pick_install_hooks().register_command) {
        ins_get_pick_install_hooks().register_command();
        registered = true;
    }
}

any_pick_install::~any_pick_install() {
    if (live_pick_install() == this) live_pick_install() = nullptr;
}

// Entering the step makes it the live step and forces validation on the next go.
wizard_func* any_pick_install::resolve() {
    live_pick_install() = this;
    changed = true;
    return this;
}

gui_widget_controller* any_pick_install::create_screen() {
    return new ins_ui_pick_install(&location, &install_name, texts, this);
}

wizard_target any_pick_install::go(wizard_page& page) {
    page.title = TRN_substitute(TRN_translate("Pick Install Destination for %1:install%."),
                                ins_get_directory().release_folder);
    page.back = previous();
    page.next = next();
    // With an empty name the destination is just the location, and Next is off while the
    // empty-name text is shown.
    if (install_name.empty()) {
        set_install_folder(location);
        page.next = nullptr;
        page.text = texts[1];
        return this;
    }
    // location ends in "/", so "/Users/me/Desktop/" with name "Sim" gives
    // "/Users/me/Desktop/Sim/".
    set_install_folder(location + install_name + "/");
    // Validation runs only after a change, because it creates and deletes a folder; otherwise the
    // stored result is reused. validation starts at 6 until the first run.
    if (changed) {
        changed = false;
        validation = validate_install_path(install_name, install_folder());
        if (validation == 0) {
            // The scope's flags follow base_files_only before the check runs.
            set_install_scope(1, !base_files_only, !base_files_only);
            // The folder does not exist, so the first call marks every file missing;
            // any answer but "running" ends the loop.
            int position = 0;
            float fraction = 0;
            while (check_files_poll(position, 0, fraction) == ins_check_answer::running) {
            }
            // These run only for a folder that validated, so the selection and totals are rebuilt
            // for an install at this new place.
            clear_tile_selection();
            scenery_folder_names(1);
            update_install_totals();
        }
    }
    // Messages show the parent location in native form, not the full install folder.
    const std::string folder = native(location);
    const std::string pick_new = TRN_translate("Please pick a new installation location.");
    switch (validation) {
    case 0:
        page.text = TRN_substitute(
            TRN_translate("The installer will create the folder “%1:install name%” inside the folder “%2:parent folder%.”"),
            install_name, folder);
        if (location == desktop_folder)
            page.text += "\n\n" + TRN_substitute(TRN_translate("(The folder %1:install name% will appear on your desktop.)"),
                                                 install_name);
        // Only case 0 can leave Next on, and it returns early so the reset after the switch is
        // skipped.
        if (require_space && !enough_disk_space()) page.next = nullptr;
        return this;
    case 1:
        page.text = TRN_translate(
            "Please pick a name for your Kestrion folder that does not contain slashes or the ‘:’ character.");
        break;
    case 2:
        page.text = TRN_substitute(TRN_translate("Kestrion cannot be installed to the location “%1:parent folder%,” "
                                                 "because this location is known to cause problems with Kestrion."),
                                   folder) +
                    "\n\n" + pick_new;
        break;
    case 3:
        page.text = TRN_substitute(TRN_translate("You do not have permission to install Kestrion to the location "
                                                 "“%1:parent folder%.”"),
                                   folder) +
                    " " + pick_new;
        break;
    case 4:
        page.text = TRN_substitute(TRN_translate("The location “%1:parent folder%” is on a read-only DVD-ROM or drive."),
                                   folder) +
                    " " + pick_new;
        break;
    case 5:
        page.text = TRN_substitute(TRN_translate("The folder “%1:install name%” already exists inside the folder "
                                                 "“%2:parent folder%.”"),
                                   install_name, folder) +
                    " " + TRN_translate("Please change the install name or destination.");
        break;
    // default covers 6 and 7, so a path with a line break reads as a general failure.
    default:
        page.text = TRN_substitute(TRN_translate("Kestrion cannot be installed to the location “%1:parent folder%.”"),
                                   folder) +
                    " " + pick_new;
        break;
    }
    page.next = nullptr;
    return this;
}

// ---- the screen ----

ins_ui_pick_install::ins_ui_pick_install(std::string* location, std::string* name,
                                         const std::array<std::string, 5>& texts, UTL_listener* step)
    : gui_layout_widget_controller("Installation location picker WC"),
      m_location(location),
      m_install_name(name),
      m_seen_install_name(*name),
      m_seen_location(*location),
      m_texts(texts),
      m_notifier(step, 0, 0) {
    // refresh runs before building, so the bound report text has a value at the first layout.
    refresh();
    ins_layout_builder b(this);
    b.begin_packer("Installation location packer");
    b.pack_bottom();
    b.add_provided_text(bind_string(&m_report, false), style_report);
    b.pack_fill();
    b.add_file_name_field(TRN_translate("Installation Name"), id_name, id_location,
                          TRN_translate("Change Destination"), id_change, 1);
    b.end_container();
    b.attach_root();
}

void ins_ui_pick_install::get_text(int id, std::string& out) {
    if (id == id_name)
        out = native(*m_install_name);
    else if (id == id_location)
        out = native(*m_location);
    else
        out.clear();
}

// Only the name field is editable; the location changes only through the browser in run_command.
bool ins_ui_pick_install::set_text(int id, const std::string& text) {
    if (id != id_name) return false;
    std::string name = text;
    FILE_normalize_path(name);
    *m_install_name = name;
    return true;
}

// Every command id opens the browser, since Change Destination is the only button.
void ins_ui_pick_install::run_command(int) {
    std::unique_ptr<std::string> chosen(MACIBM_browse_for_folder(TRN_translate("Select Destination"), m_texts[2],
                                                                 TRN_translate("Select"), m_location));
    if (!chosen) return;
    *m_location = *chosen;
    refresh();
    m_notifier.send();
    // The seen location is recorded after the send, so update does not refresh and notify a second
    // time for the same pick.
    m_seen_location = *m_location;
}

void ins_ui_pick_install::update() {
    // set_text changes the name without notifying, so this comparison is what tells the step about
    // edits.
    if (*m_install_name == m_seen_install_name && *m_location == m_seen_location) return;
    m_seen_install_name = *m_install_name;
    m_seen_location = *m_location;
    refresh();
    m_notifier.send();
}

// The report covers the full destination. Because location ends in "/", the join gives, for
// example, "/Users/me/Desktop/Sim". m_texts[3] and m_texts[4] are the statuses for enough and too
// little space.
void ins_ui_pick_install::refresh() { m_report = disk_space_report(*m_location + *m_install_name, m_texts[3], m_texts[4]); }
