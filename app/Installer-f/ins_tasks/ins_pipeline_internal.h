#pragma once
// What the pipeline's stages share inside the engine: the directory lookups, the log's
// error blocks, the writer's file rules and the planning of a record's bytes.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/installer/UTL_installer_directory.h"
#include "core/utils/result_code.h"
#include "ins_tasks/ins_pipeline.h"

namespace ins_pipeline_detail {

// A transfer given up because the run was cancelled.
constexpr result_code cancel_code = make_error_code(rc_domain_errno, 105);

// The piece in which large files are copied, spooled and hashed.
constexpr size_t spool_chunk = size_t{1} << 20;

const ins_file_version& current_version(int index);

// A request for a file downloaded as it is installed, not in an archive.
bool is_plain(const std::vector<int>& file_indices);

// The DSK and DVD error blocks of the log.
void log_error_block(const char* tag, const char* headline, result_code code, const char* what_label,
                     const std::string& path, const std::string& file, int line);

// Files beginning with the ELF magic or "#!" are programs.
bool is_program(const char* bytes, size_t size);
bool is_program(const std::vector<char>& bytes);

// What kb kilobytes may become with slack for rounding and archive overhead; a sum
// too large for 64 bits is no limit at all rather than a wrapped, tiny one.
uint64_t byte_cap_for_kb(double kb);

// The folder a file of the installation is written into, opened, and the file's name
// in it. Folders the user replaced by links are followed (open_folder_of). A file the
// user replaced by a link is written where the link points, and the link stays; the
// temporary file goes beside that target, so the rename stays on its disk. *owned
// tells whether the caller closes the folder; one taken from or kept in the cache
// belongs to the cache.
result_code open_target_folder(const std::string& root, const std::string& rel, int* dir_out, bool* owned,
                               std::string* leaf_out, std::string* source_file, int* line,
                               ins_folder_cache* cache = nullptr);

// Creates the temporary file in dir, replacing whatever stands under its name.
int open_temp(int dir, const std::string& temp, mode_t mode);

// A temporary name in dir for leaf that no other write of this process uses until
// release_temp_name(*claim): the usual one, or, while that is in use (the same path
// listed again, or another name whose temporary name meets it), a numbered one of the
// same form. Two records written at once would otherwise truncate and rename one
// file between them. Release only once the name is renamed away or removed.
std::string claim_temp_name(int dir, const std::string& leaf, std::string* claim);
void release_temp_name(std::string* claim);

// How a request's bytes travel and what they take from the budget. A large plain
// file goes straight to its temporary name (*spool) and takes nothing; anything else
// takes its download and, for an archive, the files it unpacks into memory. An
// archive whose files would not fit beside it unpacks every file to its temporary
// name instead. A download stage hashes a plain file behind its writes and an archive,
// whose digest only a failure's log line needs, when asked.
uint64_t plan_record(const std::vector<int>& indices, uint64_t download_cap, ins_encoded_file* out,
                     std::unique_ptr<ins_spool_file>* spool, bool from_socket);

}  // namespace ins_pipeline_detail
