#pragma once
// Finding the product disc in the optical drives, and the program's move off the
// disc at start-up.
#include <string>

// The root (ending in "/") of the first optical drive, in the system's drive order,
// that holds a regular file of that name; "" when none does.
std::string find_drive_with_file(const std::string& name);

// Probes the drives for a product disc and reads its install directory into the
// process-wide directory. Logs what it found once per change of disc, not once per call.
void find_product_dvd();

// Once a frame on the pages that follow the drives: a volume that appeared clears
// the directory, and while none is loaded the drives are searched (logged only
// when the disc changes).
void poll_product_dvd();

// Where a program started from a product disc copies itself: the cache folder
// "kestrion-installer/" under $XDG_CACHE_HOME (an absolute path), else under
// $HOME/.cache/. "" when neither gives a folder.
std::string ins_self_copy_folder();

// When own_path lies on the disc whose root is disc_root (ending in "/"), copies the
// program into ins_self_copy_folder() (made with mode 0700) and starts the copy,
// which ends this process with exit code 0. Answers false, having done nothing the
// caller must undo, when the program is not on the disc or the copy or its start
// fails: start-up then goes on from the disc. Answers true only when an installed
// exit hook returns.
bool ins_relaunch_from_disc(const std::string& own_path, const std::string& disc_root);
