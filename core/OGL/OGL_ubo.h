#pragma once
// Uniform blocks: a std140 layout described once from a record type's static
// description, declared in the GLSL sources, written into a fresh range of the
// per-frame uniform allocator and bound before each draw, as a buffer range when
// the driver has uniform blocks, otherwise field by field as plain uniforms.
#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/OGL/OGL_buffer_allocator.h"

// The static description of a record type of the program.
struct c_type_desc;
struct c_field_desc {
    const char* name;
    int32_t kind;  // 0 a 32-bit int, 1 a 32-bit float, 3 a value of a described type
    uint64_t offset;
    uint64_t size;
    int32_t array_count;  // 0: not an array
    const c_type_desc* element;
};
struct c_type_desc {
    const char* name;
    uint64_t size;
    uint64_t field_count;
    const c_field_desc* fields;  // field_count fields, then an empty record
};

// The element types a uniform block accepts, recognised by identity.
extern const c_type_desc OGL_ubo_float_type, OGL_ubo_vec2_type, OGL_ubo_vec3_type, OGL_ubo_vec4_type,
    OGL_ubo_int_type, OGL_ubo_mat4_type;

// Field type codes.
enum : int32_t { ubo_none = 0, ubo_float = 1, ubo_vec2 = 2, ubo_vec3 = 3, ubo_vec4 = 4, ubo_int = 5, ubo_mat4 = 6 };

struct OGL_ubo_entry {
    int32_t type;
    int32_t count;     // at least 1
    const char* name;  // null ends the descriptor
};
struct OGL_ubo_desc {
    std::vector<OGL_ubo_entry> entries;  // ends with the null entry
};

// std140 alignment and size of (type, count); type 0 ends the process.
int32_t OGL_ubo_alignment(int32_t type, int32_t count);
int32_t OGL_ubo_size(int32_t type, int32_t count);
const char* OGL_ubo_type_name(int32_t type);

OGL_ubo_desc OGL_create_ubo_desc_for_c_type(const c_type_desc& type);
int32_t OGL_ubo_desc_size(const OGL_ubo_desc& desc);
// std140 offset of each entry, in entry order (the null entry excluded).
std::vector<int32_t> OGL_ubo_desc_offsets(const OGL_ubo_desc& desc);

// One uniform block of a program family.
struct OGL_block_record {
    std::string name;
    int32_t binding = 0;
    int32_t declared = 1;  // the program system declares it in the sources
    const OGL_ubo_desc* desc = nullptr;
};

// The GLSL declaration of the block: a std140 block with uniform blocks, plain
// uniforms named like the fields without.
std::string OGL_ubo_declaration(const OGL_block_record& block);

// One instance of a block's data.
struct OGL_ubo_buffer {
    uint64_t stamp = 0;
    int64_t allocator_frame = -1;
    bool written = false;
    uint32_t name = 0;
    OGL_buffer_range range;
    int64_t committed_offset = 0;
    OGL_buffer_allocator* allocator = nullptr;
    int32_t size = 0;

    uint8_t* map(OGL_buffer_allocator* from);
    void commit();
    bool is_current() const;
};
OGL_ubo_buffer* OGL_create_ubo_buffer(const OGL_ubo_desc& desc);

// The fields of a block that a linked program has, for the path without uniform blocks.
struct OGL_uniform_table {
    struct entry {
        int32_t type, offset, count, location;
    };
    uint32_t program = 0;
    uint32_t count = 0;
    std::vector<entry> entries;

    void upload(const OGL_ubo_buffer& instance, uint64_t& stamp_slot) const;
};
OGL_uniform_table* OGL_make_uniform_table(uint32_t program, const OGL_ubo_desc& desc);

// The binding cache of the calling thread's context record.
int OGL_buffer_binding_index(GLenum target);  // -1 for a target the cache does not keep
void OGL_bind_buffer(GLenum target, uint32_t buffer);
void OGL_bind_ubo_range(int point, const OGL_ubo_buffer& instance);
inline constexpr int OGL_uniform_binding_points = 24;

// The standard-uniform block, as the CPU writes it.
struct OGL_transform_block_skinny_t {
    int32_t u_viewport_count, u_layer_count, u_transform_count, pad0;
    float u_mv_offset[3], pad1;
    float modelview_matrix[16];
    float modelview_inverse[16];
    float projection_matrix[16];
    float mvp_matrix[16];
};
struct OGL_transform_block_fat_t {
    int32_t u_viewport_count, u_layer_count, u_transform_count, pad0;
    float u_mv_offset[3], pad1;
    float modelview_matrix[6][16];
    float modelview_inverse[6][16];
    float projection_matrix[6][16];
    float mvp_matrix[6][16];
};
extern const c_type_desc OGL_transform_block_fat_type, OGL_transform_block_skinny_type;

// Built at start-up from the two record types; live for the whole process.
extern const OGL_ubo_desc* OGL_fat_transform_block;
extern const OGL_ubo_desc* OGL_skinny_transform_block;
