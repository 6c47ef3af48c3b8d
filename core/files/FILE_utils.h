#pragma once
// The file layer: the one path form of the program (UTF-8, "/" between components,
// folders ending in "/"), whole-file read and write, folder operations, listings,
// system folders, free space, eject, launching another program and the resources
// built into the executable. Operations answer a result_code and show nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/utils/result_code.h"

// ---- Paths ----  (UTL_is_separator lives in core/utils/UTL_strings.h)
// Every byte below 0x80 passes; lead bytes must have their continuation bytes.
bool UTL_is_valid_utf8(const char* begin, const char* end);
// Brings a path to the internal form. Linux paths are already in it and are taken
// byte for byte (":", backslashes and non-UTF-8 bytes are legal in names), so the
// path is left as it is.
void FILE_normalize_path(std::string& path);
// The form shown to the user, which on Linux is the internal one ("/" stays);
// answers the length.
size_t FILE_to_native_path(std::string& path);
bool FILE_is_absolute(const std::string& path);
// Prefixes the application folder of the product identity when not absolute.
void FILE_make_absolute(std::string& path);
// The path handed to the system: the application folder in front of a relative path.
// (Linux takes UTF-8 paths directly, so nothing is converted.)
std::string FILE_path_to_wide(const std::string& path);
// fopen on the path as given (no application-folder prefix).
FILE* FILE_fopen_utf8(const std::string& path, const char* mode);
// The name without / < > : | ? * ~ \ and double quotes.
std::string FILE_strip_bad_chars(const std::string& name);

// ---- Names given by commands ----
// Opens a relative path beneath the working folder without following a symbolic
// link anywhere on the way: each folder with O_NOFOLLOW (made with mode 0755 when it
// is missing and make_folders is set), then the last component with flags plus
// O_NOFOLLOW and O_CLOEXEC. Answers the descriptor, or -1 with errno set (ELOOP or
// ENOTDIR where a link stands in the way; EINVAL for an absolute path or an empty,
// "." or ".." component).
int FILE_open_beneath(const std::string& relative_path, int flags, unsigned mode, bool make_folders);
// A path that opens the file of an open descriptor again ("/proc/self/fd/N"), for
// readers and writers that take a path.
std::string FILE_descriptor_path(int fd);

// ---- System folders ----
// 0 the executable's folder, 1 the executable, 2 the desktop, 3 the private
// temporary folder of this process, 4 the user's data folder, 5 (and any other) the
// default installation root. Folders end in "/".
void FILE_get_system_dir(int kind, std::string& out);
// Removes the private temporary folder (kind 3) now, for exits that skip the exit
// handlers; the normal exit removes it by itself.
void FILE_remove_private_temp_folder();

// ---- Whole files ----
// Failures answer a domain-4 code with the source file and line of the failing step
// (both outputs optional; "" and -1 until a step fails). The open never waits: what
// is neither a regular file nor a folder (a pipe, a device) fails with ESPIPE.
result_code FILE_read_file(const std::string& path, std::vector<char>& out, std::string* source_file = nullptr,
                           int* line = nullptr);
// The same read into memory that the caller provides: `place` is given the file's
// size and answers where that many bytes go (null is fine for 0). The memory need not
// be cleared, so a caller can reuse its buffers. `*size` receives the byte count, 0 on
// failure.
result_code FILE_read_file_into(const std::string& path, const std::function<char*(size_t)>& place, size_t* size,
                                std::string* source_file = nullptr, int* line = nullptr);
result_code FILE_write_file(const std::string& path, const std::vector<char>& bytes, std::string* source_file = nullptr,
                            int* line = nullptr);
// Writes all of bytes to fd, again after a partial write or an interruption. Answers 0,
// or the errno of the failure (EIO for a write that took nothing).
int FILE_write_all(int fd, const void* bytes, size_t size);

// ---- Tests ----
bool FILE_exists(const std::string& path);  // exists and is not a folder
bool FILE_is_dir(const std::string& path);  // one trailing "/" allowed
// Not 0 and not "already exists" (183 in domain 3, EEXIST in domain 4).
bool FILE_is_real_error(result_code code);

// The "already exists" answer of FILE_make_dir.
inline constexpr result_code FILE_already_exists = make_error_code(rc_domain_system, 183);

// ---- Folders ----
// Creates the last component only; an existing folder answers FILE_already_exists.
result_code FILE_make_dir(const std::string& path);
// Lists a folder (a path without its final "/" names the same folder) with the
// asked kind's filter, sorted without regard to case; answers the number of
// entries. A symbolic link lists as a file. name_filter, when not "", keeps only
// the names it matches: "*" any run of bytes, "?" one byte, letters without
// regard to case ("*.*" matches every name).
int FILE_get_directory(const std::string& folder, int kind, std::vector<std::string>& names, std::vector<int>& kinds,
                       const std::string& name_filter = std::string());
// "" gives ENOENT; a path ending in "/" removes that (empty) folder; else a file.
result_code FILE_delete(const std::string& path);
// Deletes a folder (path ending in "/") with everything in it; symbolic links inside
// are removed, never followed. Folders are told from files by the file system, not by
// the kinds a listing gives their names.
result_code FILE_delete_tree(const std::string& folder);
// Copies one file, replacing the target; a target that is the source itself (the
// same file under any name) is refused with EINVAL.
result_code FILE_copy_file(const std::string& from, const std::string& to);
// A file, or a folder tree merged into `to`; both without a trailing "/". Symbolic
// links inside the tree are copied as links, never followed.
result_code FILE_copy(const std::string& from, const std::string& to);
// Gives the owner write permission back when it is missing.
result_code FILE_clear_read_only(const std::string& path);

// ---- Volumes ----
// Total and free bytes of the volume holding the path's parent folder.
result_code FILE_get_free_space(const std::string& path, uint64_t* total_bytes, uint64_t* free_bytes);
// Ejects the optical medium whose mount holds the path (best effort); a path on any
// other kind of volume answers ENODEV and nothing is sent to its device.
result_code FILE_eject_media(const std::string& path);
// One line of /proc/self/mountinfo, with its octal escapes ("\040") decoded.
struct FILE_mount {
    std::string point;    // as listed, without a trailing "/" added
    std::string fs_type;
    std::string device;
};
std::vector<FILE_mount> FILE_parse_mountinfo(const std::string& mountinfo);
// Mounts of optical media: file system iso9660 or udf, or a /dev/sr* device.
bool FILE_is_optical_mount(const FILE_mount& m);

// The mount table's text (/proc/self/mountinfo), from an open descriptor of it read
// from its start (one kept open signals each change of the table), or opened for the
// call when fd is -1.
std::string FILE_read_mountinfo(int fd = -1);
// Optical drives: the roots (ending in "/") of the mounted CD/DVD file systems from
// the mount table, or the folders of KESTRION_OPTICAL_ROOTS (":"-separated).
std::vector<std::string> UTL_optical_roots();
// The optical mounts listed in a mountinfo text: iso9660, udf, or a /dev/sr* device.
std::vector<std::string> UTL_optical_roots_from_mountinfo(const std::string& text);
// The device and file-system type of the mount, in /proc/self/mountinfo text, that
// holds the path (the longest mount point that is the path or a folder above it);
// false when none does.
bool FILE_mount_holding(const std::string& mountinfo, const std::string& path, std::string* device, std::string* fs_type);

// ---- Programs ----
// What launching needs of the host: its orderly shutdown, the run's exit code and
// the process end.
struct FILE_launch_hooks {
    void (*shutdown)(bool save) = nullptr;       // MACIBM_shutdown; none installed: nothing to shut down
    int (*exit_code)() = nullptr;                // the run's own code; none installed: 0
    void (*exit_process)(int code) = nullptr;    // none installed: std::exit
};
FILE_launch_hooks& FILE_get_launch_hooks();
// Starts the program (posix_spawn, no shell, descriptors above 2 closed) with the
// given arguments, then shuts down and ends the process with the run's exit code
// (a run that failed still fails once the program started). Answers -1 when the
// program cannot be started. Returns 0 only when an installed exit hook returns.
int FILE_launch_and_quit(const std::string& program, const std::vector<std::string>& arguments, bool save);
// The argument text, when not empty, is passed as one argument.
int FILE_launch_and_quit(const std::string& program, const std::string& arguments, bool save);

// ---- Resources of the executable ----
bool FILE_strip_resource_prefix(std::string& path);
bool FILE_resource_exists(const std::string& name);
// The resource's bytes (read-only, valid for the whole run) or null; size untouched then.
const void* FILE_get_resource(const std::string& name, size_t* size);
