#pragma once
// The texture manager: the process-wide table of texture objects addressed by
// tman_id, the path-to-id map of shared file textures, reference counting, the
// built-in textures and the placeholder every texture binds until it has content.
// Ids 0 to 369 are fixed (callers name them); 370 and up are handed out, lowest
// free first. Operations that return an id return 0 for failure.
#include <cstddef>
#include <string>

#include "core/TEX/TEX_obj.h"

inline constexpr tman_id tman_first_dynamic_id = 370;
inline constexpr size_t TEX_scratch_array_bytes = 16u * 1024u * 1024u;

namespace tman {

void init();
TEX_obj* load_file(tman_kind kind, tman_flags flags, const std::string& path, int32_t depth);
TEX_obj* create_dynamic(tman_flags flags, unsigned char* pixels, int32_t width, int32_t height, int32_t depth,
                        int32_t has_mips, const std::string& name);
tman_id create_from_buffer(tman_id id, tman_flags flags, unsigned char* pixels, int32_t width, int32_t height,
                           int32_t depth, int32_t has_mips, const std::string& name);
tman_id load_file_at(tman_kind kind, tman_id id, tman_flags flags, const std::string& path, int32_t depth);
tman_id load_bitmap(tman_kind kind, tman_id manual_ref, tman_flags flags, int32_t load_time, const std::string& name);
void bind(tman_id id, int32_t unit);
TEX_obj* get(tman_id id);
TEX_obj* lookup(tman_id id);
float width(tman_id id);
float height(tman_id id);
bool is_loaded(tman_id id);
void release(TEX_obj* obj);
void unload(tman_id id);
void purge_unused();
float resolution_scale();

// The placeholder (id 4), white (id 3), black (id 1) and id 5 (always null), taken
// at the end of start-up.
extern TEX_obj* cached_textures[4];

// Makes the anti-aliased-line texture at id 7 during init; empty until the fixed-
// function code installs its maker.
extern void (*aa_line_texture_hook)();

// For tests: the table's size and whether a path is in the name map (and its id).
size_t table_size();
tman_id mapped_id(const std::string& key);
// For tests: deletes every object and empties the table and the map (GL names
// deleted on the calling thread), clears the cached pointers and the placeholder.
void reset_for_test();

}  // namespace tman

// The host's start-up hook: points TEX_scratch_array at the static 16 MiB buffer,
// then runs tman::init.
void TEX_host_tman_init();
// Installs the texture manager's start-up and per-frame hooks into the host's.
void TEX_install_host_hooks();
