#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Replaces out by the parent folder of path, keeping its trailing separator; a
// drive root (or "/") comes back unchanged.
void FILE_get_parent_path(std::string& out, const std::string& path);
// The last component of a path ("/" and "\" separate); a single trailing
// separator stays with it.
std::string FILE_get_file_name_part(const std::string& path);
// The same last component (the form the installer's screens call).
std::string FILE_get_file_name(const std::string& path);

// A path in one spelling: repeated "/" as one, "." levels dropped, a final "/" kept
// when it had one. ".." levels stay as they are: what they lead to depends on the
// links before them. A relative path stays relative ("." when nothing is left).
std::string FILE_tidy_path(const std::string& path);
// True when one of the path's levels is "..".
bool FILE_has_parent_level(const std::string& path);

// True when the text holds a C0 control character (NUL to 0x1F) or DEL. A name
// holding one, once listed, would break a line or drive the terminal.
bool FILE_has_control_character(std::string_view text);

// True when a relative path stays inside the folder it is joined to: no empty, "."
// or ".." component, not absolute, no backslash, colon, control character or DEL.
// Other bytes, not valid UTF-8 ones too, are legal. A trailing "/" is allowed only
// when folder_ok is set (a folder prefix).
bool UTL_is_safe_relative_path(const std::string& path, bool folder_ok);

// What Linux takes of a path and of one name in it ("/" separates names): a longer
// path cannot be opened or created, so one given from outside is refused whole
// before anything of it is made.
inline constexpr size_t FILE_path_max_bytes = 4096;
inline constexpr size_t FILE_name_max_bytes = 255;
static_assert(FILE_path_max_bytes == 4096 && FILE_name_max_bytes == 255, "the refusals' texts name both");
// Why a path is longer than Linux takes: "longer than 4096 bytes", or "with a name
// longer than 255 bytes"; null when it is not.
const char* FILE_path_length_excess(std::string_view path);

// The name under which a file is written beside `name`, in the same folder, before it
// replaces it: ".~" + name + ".kstmp". When that is longer than a name may be, the
// name is cut and a digest of the whole name put after it, so that every name a
// folder can hold has a temporary name that fits, and different names keep different
// temporary names.
std::string FILE_temp_name_for(const std::string& name);
