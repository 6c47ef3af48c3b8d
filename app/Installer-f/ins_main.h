#pragma once
#include <string>

// The program's entry point.
int ins_main(int argc, char** argv);

// The command line's installation-folder text (the items that are not options).
std::string& ins_command_line_folder_text();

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
