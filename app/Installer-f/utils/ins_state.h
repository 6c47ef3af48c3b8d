#pragma once
// The installer application's process-wide state that the engine reads and writes:
// its choices, the scenery grids, the download totals and its folders.
#include <string>

#include "core/installer/UTL_installer_directory.h"

struct installer_state {
    int target_os = 3;  // 0 "ALL", 1 "APL", 2 "IBM", 3 "LIN" (a Linux build installs LIN)
    int get_beta = 0;
    int send_analytics = 0;
    int server_index = 0;  // the server the directory comes from
    int files_to_download = 0;
    int files_to_delete = 0;
    double download_kb = 0;
    double disk_kb = 0;
    // [x * 18 + y]: x the longitude column 0-35, y the latitude row 0-17.
    int selected_tiles[ins_tile_columns * ins_tile_rows] = {};
    int available_tiles[ins_tile_columns * ins_tile_rows] = {};

    int& selected(int x, int y) { return selected_tiles[x * ins_tile_rows + y]; }
    int& available(int x, int y) { return available_tiles[x * ins_tile_rows + y]; }
};

installer_state& ins_state();

// The installation folder being installed or updated (ends in "/").
std::string& install_folder();
// The temporary folder of the run (ends in "/").
std::string& installer_temp_folder();

// The product disc in use (0-based): -1 while files come from the network, -2 at
// start-up.
int& current_disc();
// The file whose disc the install run waits for, and its path relative to a disc's
// root (the directory's VERSION text, "/" and the file's download name).
int& disc_wait_file();
std::string& disc_probe_path();

// "--os": "ALL" 0, "APL" 1, "IBM" 2, "LIN" 3; a Linux build without the option: 3.
int ins_target_os_from_options();

// Services of the layers above the engine, installed at start-up (tests install theirs).
struct ins_hooks {
    // The changed-file dialog: 0 replace/delete, 1 keep, 2/3 the same for the folder,
    // 4 cancel. Without a hook the old file is kept (1).
    int (*ask_file_modified)(const std::string& full_path, int gone) = nullptr;
    // The graphics driver's GL_VENDOR, GL_RENDERER and GL_VERSION strings; false when unknown.
    bool (*gl_strings)(std::string& vendor, std::string& renderer, std::string& version) = nullptr;
    // Opens a web page in the user's browser.
    void (*shell_open)(const std::string& url) = nullptr;
};
ins_hooks& ins_get_hooks();
