/*
 * Lets the user choose an existing installation as the target folder. Up to ten radio rows mirror
 * the known installations list, and Find It browses for another folder, then walks up from it
 * until a folder holds the expected entries. The screen writes the choice through a string
 * pointer; both wizard steps point it at install_folder, so their go methods see the pick and
 * enable Next only once it is non-empty. Paths containing "steam" in any case are refused with an
 * alert, and "Program Files" paths are taken after a warning. Two switchers pick singular or
 * plural wording from the size of the known list.
 */
#include "app/Installer-f/ins_pick_dest.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "app/Installer-f/ins_layout_builder.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/GUI/gui_button.h"
#include "core/GUI/gui_layout.h"
#include "core/files/FILE_path_parts.h"
#include "core/files/FILE_utils.h"
#include "core/installer/UTL_installer.h"
#include "core/ui/MACIBM_shell.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/alert.h"
#include "core/utils/log.h"

namespace {
// Styles and widget ids shared by the builder and the get_value and run_command callbacks.
// Squisher ids run from first_row_squisher to first_row_squisher + rows - 1 (12 to 21), one per
// row. id_single and id_several are set on the switchers' children, so get_value can return them
// directly as the choice.
enum : int {
    style_body = 7,
    style_radio = 3,
    rows = 10,
    first_row_squisher = 12,
    id_find_it = 23,
    id_sentence_switcher = 24,
    id_find_switcher = 25,
    id_several = 26,
    id_single = 27,
};

// tolower goes through unsigned char so path bytes above 127 are never passed as negative values.
// An empty what matches any non-empty text.
bool contains_any_case(const std::string& text, const std::string& what) {
    auto it = std::search(text.begin(), text.end(), what.begin(), what.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it != text.end();
}

// Takes the path by value so the native conversion works on a copy that is used only for display.
std::string native(std::string path) {
    FILE_to_native_path(path);
    return path;
}
}  // namespace

// Reads install_folder rather than a parameter, and needs entries whose names contain each of the
// four words. Entries of kind 0 are skipped, and names beyond the end of kinds are skipped too.
// This is substring matching, so "Old Output" also counts as Output.
bool looks_like_install_folder() {
    std::vector<std::string> names;
    std::vector<int> kinds;
    FILE_get_directory(install_folder(), 0, names, kinds);
    bool airfoils = false, instructions = false, output = false, resources = false;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i >= kinds.size() || kinds[i] == 0) continue;
        const std::string& n = names[i];
        airfoils = airfoils || n.find("Airfoils") != std::string::npos;
        instructions = instructions || n.find("Instructions") != std::string::npos;
        output = output || n.find("Output") != std::string::npos;
        resources = resources || n.find("Resources") != std::string::npos;
    }
    return airfoils && instructions && output && resources;
}

// "steam" is tested first, so a Steam folder under Program Files yields 2, not 1.
int is_steam_or_program_files(const std::string& folder) {
    if (contains_any_case(folder, "steam")) return 2;
    if (contains_any_case(folder, "Program Files")) return 1;
    return 0;
}

// Steam also wins here: a Steam path under Program Files gets only the refusal alert and returns
// false.
bool steam_copy_check(const std::string& folder) {
    if (contains_any_case(folder, "steam")) {
        MACIBM_alert(TRN_translate("The copy of Kestrion you selected appears to have been created by Steam."),
                     TRN_translate("Only Steam's built-in updater can be used on this copy of the simulator."), "", "",
                     1, __FILE__, __LINE__);
        return false;
    }
    if (contains_any_case(folder, "Program Files"))
        MACIBM_alert(TRN_translate("The path you selected may be protected by the operating system against writing."),
                     TRN_translate("This may cause problems when updating."),
                     TRN_translate("We recommend installing Kestrion only in locations that are user-writable (like "
                                   "your desktop or documents folder)."),
                     "", 1, __FILE__, __LINE__);
    // The Program Files warning does not reject the folder; it is still accepted.
    return true;
}

// ---- the picker screen ----

ins_ui_pick_dest::ins_ui_pick_dest(const std::string& single_copy, const std::string& several_copies,
                                   std::string* target)
    : gui_layout_widget_controller("Net pick dest WC"), m_target(target) {
    // Preselects the sole known installation only when the caller left the target empty and the
    // path has neither marker, so no alert can fire during construction.
    const known_installs& known = known_install_list();
    if (known.size() == 1 && m_target->empty() && !known.front().empty() &&
        is_steam_or_program_files(known.front()) == 0) {
        *m_target = known.front();
        log_printf(log_info, "DST", "Set initial target to %s", log_escaped(*m_target).c_str());
    }

    // Packs the sentence switcher at the top, the Find It block at the bottom, and a scroll area
    // of rows radio rows filling the space between them.
    ins_layout_builder b(this);
    b.begin_packer("Pick destination container");
    b.pack_top();
    b.add_vertical_spacer(8);
    b.pack_top();
    b.begin_switcher(id_sentence_switcher);
    b.add_static_text(single_copy, style_body);
    b.set_id(id_single);
    b.begin_column(gui_align_fill, gui_align_top, "Instructions for multiple installs")->set_id(id_several);
    b.add_static_text(TRN_translate("You have more than one copy of Kestrion 11 installed on this computer."),
                      style_body);
    b.add_vertical_spacer(8);
    b.add_static_text(several_copies, style_body);
    b.end_container();
    b.end_container();
    b.pack_top();
    b.add_vertical_spacer(8);

    b.pack_bottom();
    b.begin_column(gui_align_fill, gui_align_top, "Find other install");
    b.add_vertical_spacer(50);
    // The children here come in the order several, then single, which is the reverse of the top
    // switcher. The ids set on each child, not their order, tie them to get_value's answer.
    b.begin_switcher(id_find_switcher);
    b.add_static_text(TRN_translate("Is the copy of Kestrion 11 you’re looking for missing from this list?"),
                      style_body);
    b.set_id(id_several);
    b.add_static_text(TRN_translate("Are you looking for a different copy of Kestrion 11 on your computer?"),
                      style_body);
    b.set_id(id_single);
    b.end_container();
    b.add_vertical_spacer(8);
    b.begin_row_with_margins(0, 3, 0, 0, 0, 8, 0, "Radio btn packer");
    b.add_minor_button(TRN_translate("Find It"), id_find_it, 15, 20);
    b.end_container();
    b.end_container();

    b.pack_fill();
    b.begin_scroll_area();
    b.begin_column(gui_align_fill, gui_align_top, "Installations available");
    // Each row sits in a squisher with id first_row_squisher + i, which get_value reports as 0 for
    // rows past the end of the list. Radio ids are i + 1, so row 0 has id 1, matching the 1-based
    // index from selected_radio.
    for (int i = 0; i < rows; ++i) {
        b.begin_squisher(first_row_squisher + i);
        b.begin_row_with_margins(0, 3, 0, 0, 0, 8, 0, "Radio btn packer");
        // dynamic_cast yields null if the added widget is not a gui_basic_button; update skips
        // null entries.
        m_radios.push_back(
            dynamic_cast<gui_basic_button*>(b.add_radio_button("", 0, i + 1, style_radio, "focus_res_radio.png")));
        b.end_container();
        b.end_container();
    }
    b.end_container();
    b.end_container();
    b.end_container();
    b.attach_root();
    // Fills the row labels before the screen is first shown.
    update();
}

// Example: with 3 known installs, ids 12 to 14 return 1, ids 15 to 21 return 0, and both switchers
// return id_several (26).
float ins_ui_pick_dest::get_value(int id) {
    const size_t count = known_install_list().size();
    if (id >= first_row_squisher && id < first_row_squisher + rows)
        return static_cast<size_t>(id - first_row_squisher) < count ? 1.0f : 0.0f;
    if (id == id_sentence_switcher || id == id_find_switcher) return count == 1 ? id_single : id_several;
    return 0.0f;
}

// Gives the 1-based row holding the target, or 0 when the target is not listed (for example when
// it is empty), which leaves no radio selected.
int ins_ui_pick_dest::selected_radio(int) {
    const known_installs& known = known_install_list();
    auto it = std::find(known.begin(), known.end(), *m_target);
    return it == known.end() ? 0 : static_cast<int>(it - known.begin()) + 1;
}

// Ignores ids outside the list, a click on the current target, and Steam copies. A rejection
// leaves the target unchanged.
void ins_ui_pick_dest::pick_known(int id) {
    const known_installs& known = known_install_list();
    if (id < 1 || static_cast<size_t>(id) > known.size()) return;
    const std::string& folder = known[static_cast<size_t>(id - 1)];
    if (folder == *m_target || !steam_copy_check(folder)) return;
    *m_target = folder;
    log_printf(log_info, "DST", "Set target to %s", log_escaped(*m_target).c_str());
}

// There is one radio group, so the group argument is unused.
void ins_ui_pick_dest::select_radio(int, int id) { pick_known(id); }

// Row commands use the same 1..rows ids as the radios and go through the same pick_known checks.
void ins_ui_pick_dest::run_command(int id) {
    const std::string before = *m_target;
    if (id == id_find_it)
        find_it();
    else if (id >= 1 && id <= rows)
        pick_known(id);
    if (*m_target != before) log_printf(log_info, "DST", "Set target to %s", log_escaped(*m_target).c_str());
}

void ins_ui_pick_dest::find_it() {
    const std::string before = *m_target;
    // The browser starts at the current target. A null result returns at once and leaves the
    // target as it was.
    std::unique_ptr<std::string> chosen(MACIBM_browse_for_folder(TRN_translate("Select Kestrion 11"),
                                                                 TRN_translate("Select Your Copy of Kestrion 11."),
                                                                 TRN_translate("Select"), m_target));
    if (!chosen) return;
    // One spelling, as the known installations list it.
    *m_target = FILE_tidy_path(*chosen);
    // Walks up from the chosen folder. Example: picking /Games/Sim/Resources fails the test, then
    // /Games/Sim passes and becomes the target.
    for (;;) {
        // The test reads install_folder, which is the target on every road that
        // builds this screen.
        const std::string saved_folder = install_folder();
        // looks_like_install_folder reads install_folder, so the candidate is swapped in and the
        // saved value is put back before either branch runs.
        install_folder() = *m_target;
        const bool found = looks_like_install_folder();
        install_folder() = saved_folder;
        if (found) {
            // A passing folder is registered and the known list is reread so it gets a row. A
            // Steam copy instead restores the target from before the browse.
            if (steam_copy_check(*m_target)) {
                UTL_register_install(*m_target);
                UTL_read_known_installs(known_install_list());
            } else {
                *m_target = before;
            }
            return;
        }
        std::string parent;
        FILE_get_parent_path(parent, *m_target);
        // The walk stops at the root, where the parent is empty or equal to the path. The alert
        // then shows the folder as chosen, not the last parent tried.
        if (parent.empty() || parent == *m_target) {
            MACIBM_alert(TRN_translate("You selected the folder path:"), *chosen,
                         TRN_translate("But it does not appear to be an installed copy of Kestrion 11."),
                         TRN_translate("Please be sure to select the folder that contains the Kestrion application."), 1,
                         __FILE__, __LINE__);
            *m_target = before;
            return;
        }
        *m_target = parent;
    }
}

// A label is set only when it differs from the current one. Rows past the end of the list get an
// empty label, and get_value collapses their squishers.
void ins_ui_pick_dest::update() {
    const known_installs& known = known_install_list();
    for (int i = 0; i < rows; ++i) {
        gui_basic_button* r = m_radios[static_cast<size_t>(i)];
        if (!r) continue;
        const std::string label = static_cast<size_t>(i) < known.size() ? native(known[static_cast<size_t>(i)]) : "";
        if (r->m_labels[0] != label) r->set_all_labels(label);
    }
}

// ---- the steps ----

net_pick_dest::net_pick_dest(wizard_collection* wizard)
    : wizard_func(wizard, "Pick Destination", "Choose Copy of Kestrion to Update") {}

// Points the screen at install_folder, so a pick changes the wizard's destination directly.
gui_widget_controller* net_pick_dest::create_screen() {
    return new ins_ui_pick_dest(TRN_translate("The installer found the following copy of Kestrion 11 to update."),
                                TRN_translate("Please select which copy of Kestrion 11 you would like to update."),
                                &install_folder());
}

wizard_target net_pick_dest::go(wizard_page& page) {
    page.title = TRN_translate("Pick Destination");
    page.show_settings = 1;
    page.back = previous();
    // A default wizard_target leaves Next unset until some folder is chosen.
    page.next = install_folder().empty() ? wizard_target() : next();
    return this;
}

dvd_pick_scenery::dvd_pick_scenery(wizard_collection* wizard)
    : wizard_func(wizard, "Select an Kestrion Installation", "Select an Installation to Add or Remove Scenery") {}

gui_widget_controller* dvd_pick_scenery::create_screen() {
    return new ins_ui_pick_dest(
        TRN_translate("The installer found the following copy of Kestrion 11 to add scenery to."),
        TRN_translate("Please select the copy of Kestrion you would like to add scenery to."), &install_folder());
}

wizard_target dvd_pick_scenery::go(wizard_page& page) {
    page.title = TRN_translate("Select an Kestrion Installation to Add or Remove Scenery");
    page.back = previous();
    page.next = next();
    const known_installs& known = known_install_list();
    // Unlike the screen's constructor, this replaces any differing folder and does so even for
    // Steam or Program Files copies.
    if (known.size() == 1 && install_folder() != known.front()) {
        install_folder() = known.front();
        log_printf(log_info, "DST", "Defaulting to adding/removing scenery for %s",
                   log_escaped(install_folder()).c_str());
    }
    // Next is cleared when there is still no folder after the default.
    if (install_folder().empty()) page.next = nullptr;
    return this;
}
