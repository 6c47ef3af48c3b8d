#pragma once
// Update planning and folder operations: what an install or update must download
// and delete, the folders it needs, the scenery grids, and the installer checks.
#include <cstdint>
#include <string>
#include <vector>

#include "core/utils/result_code.h"

// Plans every file; false only when the user cancelled in the changed-file dialog.
bool compute_update(int ask);
// compute_update(0), then the four download totals of ins_state().
void update_install_totals();
// A folder a new installation's own mkdir made (its path without the final "/"),
// known by what the file system gave it: while the folder at that path is still this
// one it is the run's; anything else there (a folder the user put in its place, a
// link) is the user's. A deleted folder's inode number is soon given to the next new
// one, so its birth time is part of it where the file system keeps one.
struct ins_made_folder {
    std::string path;
    uint64_t dev = 0, ino = 0;
    bool born_known = false;
    int64_t born_sec = 0;
    uint32_t born_nsec = 0;
};
// What a new installation made, for its removal should it fail or be stopped.
struct ins_new_install_marks {
    std::vector<ins_made_folder> folders;  // in the order they were made
    bool listed = false;                   // the run added the folder to the known installations
};
// 0, or the code of the first folder that could not be created (after an alert).
// made, when given, gains every folder this call's own mkdir made: the installation
// folder and the levels above it, and the folders made inside it. A folder found
// there, or one that appeared meanwhile, is the user's.
result_code create_install_folders(std::vector<ins_made_folder>* made = nullptr);
// Removes what a new installation that failed or was stopped made, as `marks` notes
// it: the installation folder with its tree when it is still the one the run made,
// else the folders the run made inside it while they are empty; then the levels made
// above it, deepest first, while they are empty and still the run's. A folder that
// holds the user's own files whatever the run did (the root, the desktop, the home
// folder) is kept. The listing the run added among the known installations goes
// whenever the run's own folder is no longer there. What is gone, or was already gone
// or is no longer the run's, leaves `marks`; what could not be removed stays in it.
void remove_new_installation(const std::string& folder, ins_new_install_marks& marks);
// Nothing at the path, not even a link (a file where a folder of it should be included).
bool is_gone(const std::string& path);
// Deletes the files planned for deletion and the folders left empty.
void delete_unneeded_files();
// The changed-file dialog through its hook: 0 replace or delete, 1 keep, 2 and 3
// the same for every such file of the folder, 4 cancel.
int ask_file_modified(const std::string& full_path, int gone);
// The dialog's "Do this for all files in this directory" box; kept between dialogs.
bool& file_modified_apply_to_folder();

void mark_available_tiles();
void clear_tile_selection();
// 1: the default cells; 0: the cells whose scenery the installation folder holds.
void select_installed_tiles(int default_pattern);
inline void scenery_folder_names(int flag) { select_installed_tiles(flag); }
// "%+03d%+04d/" of a cell's south-west corner (x 5, y 12 gives "+30-130/").
std::string ins_cell_folder_name(int x, int y);

std::string download_name_for_file(const std::string& path, int file_index);
// The files one download request carries, and the index after them.
int next_request_group(int first, std::vector<int>& indices);
// A code that shows a damaged or incomplete download (checksum, archive, unzip).
bool is_damaged_download_code(result_code code);

// Installer checks.
void check_graphics_driver();
void check_installer_version(bool demo);
// The lookup server's host ("--lookup_host", default "lookup.kestrion.invalid").
std::string ins_lookup_host();
