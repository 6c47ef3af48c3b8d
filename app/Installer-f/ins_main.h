#pragma once
#include <string>
#include <vector>

// The program's entry point.
int ins_main(int argc, char** argv);

// What start-up hands to the automation harness; null until the harness installs it.
struct ins_main_hooks {
    // Loads the scripts named by the value of "--ui_script".
    void (*queue_ui_scripts)(const std::string& value) = nullptr;
};
ins_main_hooks& ins_get_main_hooks();

// The command line's installation-folder text (the items that are not options).
std::string& ins_command_line_folder_text();

// The installation folder named on the command line (ends in "/", or empty).
std::string& command_line_folder();
// The file name of the simulator's executable in an installation folder.
std::string& sim_executable_name();
// Sets sim_executable_name to the product's executable name.
void form_sim_executable_name();

// What the installation-folder text asks for.
struct ins_startup_choice {
    bool scenery = false;
    bool upgrade = false;
    bool get_beta = false;
    std::string install_folder;  // ends in "/", or empty
    std::string sim_exe_name;
};
// Reads the folder text; get_beta is the wish read from the preferences and
// sim_exe_name the name formed before.
ins_startup_choice ins_parse_folder_text(std::string text, bool get_beta, const std::string& sim_exe_name);

// True when exactly one installation is known and its orbit-texture folder holds
// fewer than 50 entries (a demo copy; a missing folder holds none).
bool ins_is_partial_copy(const std::vector<std::string>& known);

// The wizard the user sees first.
enum class ins_first_wizard_kind {
    add_remove_scenery_wizard,
    net_update_wizard,
    full_install_wizard,
    main_menu_brand_new_wizard,
    main_menu_existing_install_wizard,
};
const char* ins_first_wizard_name(ins_first_wizard_kind kind);
struct ins_first_wizard {
    ins_first_wizard_kind kind = ins_first_wizard_kind::main_menu_brand_new_wizard;
    std::string folder;    // the installation the wizard works on; empty for the menus and the full install
    bool upgrade = false;  // the scenery wizard's upgrade mode
};
// folder: the command-line folder; disc: a product disc whose directory was read
// (looked for only when the folder is empty); partial: ins_is_partial_copy(known).
ins_first_wizard ins_choose_first_wizard(const std::string& folder, bool scenery, bool upgrade, bool disc,
                                         const std::vector<std::string>& known, bool partial);

// The installer's frame: the window cleared, then the toolkit's frame, which keeps
// about 30 frames a second.
void ins_clear_and_draw_frame();
// The program's frame: the same, but a frame whose picture would be the one on
// screen draws nothing and swaps no buffer.
void ins_draw_changed_frame();

// Starts install_folder() + sim_executable_name() in its installation folder and
// ends the installer. Answers only when the program could not be started (-1),
// after one log line with the reason; the caller stays where it was.
int ins_launch_simulator();
