/*
 * Holds the installer's process-wide values as function-local statics, each built on its first
 * call and shared by every caller through the returned reference.
 */
#include "app/Installer-f/utils/ins_state.h"

#include "core/utils/cmd_line.h"

installer_state& ins_state() {
    static installer_state s;
    return s;
}

std::string& install_folder() {
    static std::string s;
    return s;
}

std::string& installer_temp_folder() {
    static std::string s;
    return s;
}

int& current_disc() {
    static int d = -2;
    return d;
}

int& disc_wait_file() {
    static int f = 0;
    return f;
}

std::string& disc_probe_path() {
    static std::string s;
    return s;
}

int ins_target_os_from_options() {
    // A missing option and an unrecognised value both give 3; the comparison is case-sensitive, so
    // "all" also gives 3.
    if (!cmd_line_has_option("--os")) return 3;
    std::string v = cmd_line_option_value("--os");
    if (v == "ALL") return 0;
    if (v == "APL") return 1;
    if (v == "IBM") return 2;
    return 3;
}

ins_hooks& ins_get_hooks() {
    static ins_hooks h;
    return h;
}
