#pragma once
#include <string>

// The program's entry point.
int ins_main(int argc, char** argv);

// The command line's installation-folder text (the items that are not options).
std::string& ins_command_line_folder_text();
