#pragma once
// Picking an existing installation: the known copies as radio rows, "Find It" to
// browse for another one, and the steps of the update and scenery wizards that use
// the screen. Copies made by Steam are refused; copies under "Program Files" are
// taken after a warning.
#include <string>
#include <vector>

#include "app/Installer-f/ins_wizard.h"
#include "core/GUI/gui_widget_controller.h"

class gui_basic_button;

// install_folder holds the folders every installation has.
bool looks_like_install_folder();
// 2 when the path holds "steam", 1 when it holds "Program Files" (any case), else 0.
int is_steam_or_program_files(const std::string& folder);
// false (after an alert) for a Steam copy; true otherwise, after a warning for a
// copy under "Program Files".
bool steam_copy_check(const std::string& folder);

class ins_ui_pick_dest : public gui_layout_widget_controller {
public:
    // Both sentences already translated; target: the folder the user picks.
    ins_ui_pick_dest(const std::string& single_copy, const std::string& several_copies, std::string* target);

    float get_value(int id) override;
    int selected_radio(int group) override;
    void select_radio(int group, int id) override;
    bool is_radio_enabled(int, int) override { return true; }
    void run_command(int id) override;
    bool is_command_enabled(int) override { return true; }
    void update() override;

    // The radio button of row i (0 to 9).
    gui_basic_button* radio(int i) const { return m_radios[static_cast<size_t>(i)]; }

private:
    void pick_known(int id);
    void find_it();

    std::string* m_target;
    std::vector<gui_basic_button*> m_radios;
};

// The update wizard's choice of the copy to update (only when no folder was given).
class net_pick_dest : public wizard_func {
public:
    explicit net_pick_dest(wizard_collection* wizard);
    wizard_target go(wizard_page& page) override;
    gui_widget_controller* create_screen() override;
};

// The scenery wizard's choice of the copy to change (only when no folder was given).
class dvd_pick_scenery : public wizard_func {
public:
    explicit dvd_pick_scenery(wizard_collection* wizard);
    wizard_target go(wizard_page& page) override;
    gui_widget_controller* create_screen() override;
};
