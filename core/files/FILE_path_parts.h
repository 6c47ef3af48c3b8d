#pragma once
#include <string>

// Replaces out by the parent folder of path, keeping its trailing separator; a
// drive root (or "/") comes back unchanged.
void FILE_get_parent_path(std::string& out, const std::string& path);
// The last component of a path ("/" and "\" separate); a single trailing
// separator stays with it.
std::string FILE_get_file_name_part(const std::string& path);
// The same last component (the form the installer's screens call).
std::string FILE_get_file_name(const std::string& path);

// True when a relative path stays inside the folder it is joined to: no empty, "."
// or ".." component, not absolute, no backslash, colon or NUL. A trailing "/" is
// allowed only when folder_ok is set (a folder prefix).
bool UTL_is_safe_relative_path(const std::string& path, bool folder_ok);
