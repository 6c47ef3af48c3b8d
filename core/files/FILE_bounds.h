#pragma once
// How much of each kind of file from the user's side the program reads. A file
// longer than its bound is refused whole before anything of it is read, and handled
// as an unreadable one, with one log line naming it and the bound. The bounds lie
// far above any real file of their kind; they are variables so that tests and the
// fuzz targets can lower them.
#include <cstdint>
#include <string>

struct FILE_read_bound {
    const char* what;  // the kind of file, as the refusal's log line names it
    uint64_t max_bytes;
};

// The simulator's and the installer's preference files and the window layout file.
extern FILE_read_bound FILE_bound_preferences;
// The harness's script files: every line is queued when the file is loaded.
extern FILE_read_bound FILE_bound_script;
// Recordings played back by "replay".
extern FILE_read_bound FILE_bound_replay;
// Image files read from the file system (built-in images are not bounded).
extern FILE_read_bound FILE_bound_image;
// The user's folder settings ("user-dirs.dirs"), where the desktop is found.
extern FILE_read_bound FILE_bound_user_dirs;
// A product disc's marker ("dvd_version.txt"), which also lists the disc's languages.
extern FILE_read_bound FILE_bound_disc_marker;

// What a refusal says of a file of `size` bytes over the bound: "holds N bytes, more
// than the M bytes a <kind> may hold".
std::string FILE_bound_excess(uint64_t size, const FILE_read_bound& bound);

// True when a file of `size` bytes is within the bound. Otherwise the answer is false
// and one log line names the file (`name`, as the user gave it), its size and the
// bound; a file refused again unchanged (the same name and size) is not logged again.
bool FILE_within_bound(const std::string& name, uint64_t size, const FILE_read_bound& bound);
