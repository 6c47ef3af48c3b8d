/*
 * Describes std140 uniform blocks from static record descriptions and moves their data to GL. A
 * block's descriptor is built once from a c_type_desc, and its offsets are recomputed and checked
 * against the C layout. The descriptor then yields the block's byte size, its GLSL declaration
 * and, when uniform blocks are unavailable, a per-program table of uniform locations. Each
 * instance is filled by map(), which takes a fresh chunk from the allocator, and then commit(),
 * which records the offset and frame and issues a new stamp. Binding through OGL_bind_ubo_range or
 * uploading through OGL_uniform_table::upload uses what commit() recorded, and both skip GL calls
 * when nothing changed.
 */
#include "core/OGL/OGL_ubo.h"

#include <cstdio>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_gl.h"
#include "core/utils/alert.h"

namespace {

// The element types have no fields of their own, so each one points at this lone terminating
// record.
const c_field_desc no_fields[1] = {{nullptr, 0, 0, 0, 0, nullptr}};

const char* const assert_text = "rel_assert Error! Possibly an out of range vector! Attach the debugger and see who called this!";

[[noreturn]] void ubo_assert(const char* expression, const char* function, int line) {
    MACIBM_alert(assert_text, expression, function, "Please report this to Orvellan.", alert_assertion, __FILE__, line);
    MACIBM_fatal_exit(1);  // an assertion never returns; this keeps a replaced alert hook honest
}

// Starts at 1, so every committed instance carries a nonzero stamp that differs from the 0 of a
// buffer that was never committed.
uint64_t stamp_counter = 1;

// Rounds v up to a multiple of a, which must be positive: round_up(20, 16) = 35 / 16 * 16 = 32,
// and round_up(32, 16) stays 32.
int32_t round_up(int32_t v, int32_t a) { return (v + a - 1) / a * a; }

}  // namespace

const c_type_desc OGL_ubo_float_type{"ubo_float", 4, 0, no_fields};
const c_type_desc OGL_ubo_vec2_type{"ubo_vec2", 8, 0, no_fields};
const c_type_desc OGL_ubo_vec3_type{"__ubo_vec3", 12, 0, no_fields};
const c_type_desc OGL_ubo_vec4_type{"ubo_vec4", 16, 0, no_fields};
const c_type_desc OGL_ubo_int_type{"ubo_int", 4, 0, no_fields};
const c_type_desc OGL_ubo_mat4_type{"ubo_mat4", 64, 0, no_fields};

// Any array of two or more elements aligns to 16, whatever its type. A single vec3 also aligns to
// 16, while a single float or int aligns to 4. Index 0 of the table is never reached, because
// ubo_none is rejected first.
int32_t OGL_ubo_alignment(int32_t type, int32_t count) {
    if (type < ubo_float || type > ubo_mat4) ubo_assert("!\"Bad UBO type!\"", "OGL_ubo_alignment", __LINE__);
    if (count >= 2) return 16;
    static const int32_t a[7] = {0, 4, 8, 16, 16, 4, 16};
    return a[type];
}

// An array of two or more takes 16 bytes per element (64 for mat4), so float[3] is 48. A single
// vec3 is 12, which leaves its last 4 bytes free for a following scalar.
int32_t OGL_ubo_size(int32_t type, int32_t count) {
    if (type < ubo_float || type > ubo_mat4) ubo_assert("!\"Bad UBO type!\"", "OGL_ubo_size", __LINE__);
    if (count >= 2) return count * (type == ubo_mat4 ? 64 : 16);
    static const int32_t s[7] = {0, 4, 8, 12, 16, 4, 64};
    return s[type];
}

// An out-of-range code gives the empty name instead of asserting.
const char* OGL_ubo_type_name(int32_t type) {
    static const char* const n[7] = {"", "float", "vec2", "vec3", "vec4", "int", "mat4"};
    return type >= 0 && type <= ubo_mat4 ? n[type] : "";
}

// Maps each field to a type code: kind 0 is int, kind 1 is float, and kind 3 is found by the
// address of its element descriptor, so a copy of OGL_ubo_vec3_type would not match. It then
// recomputes the std140 offset and ends the process if that offset differs from the C offset. This
// check is what keeps the CPU struct and the GLSL block in agreement.
OGL_ubo_desc OGL_create_ubo_desc_for_c_type(const c_type_desc& t) {
    OGL_ubo_desc d;
    int32_t offset_so_far = 0;
    for (uint64_t i = 0; i < t.field_count; ++i) {
        const c_field_desc& f = t.fields[i];
        int32_t type = ubo_none;
        if (f.kind == 0) {
            type = ubo_int;
        } else if (f.kind == 1) {
            type = ubo_float;
        } else if (f.kind == 3) {
            const c_type_desc* e = f.element;
            type = e == &OGL_ubo_float_type  ? ubo_float
                   : e == &OGL_ubo_vec2_type ? ubo_vec2
                   : e == &OGL_ubo_vec3_type ? ubo_vec3
                   : e == &OGL_ubo_vec4_type ? ubo_vec4
                   : e == &OGL_ubo_int_type  ? ubo_int
                   : e == &OGL_ubo_mat4_type ? ubo_mat4
                                             : ubo_none;
        }
        if (type == ubo_none) ubo_assert("!\"Bad struct type in UBO!\"", "OGL_create_ubo_desc_for_c_type", __LINE__);
        // An array_count of 0 marks a plain field, which counts as one element.
        const int32_t count = f.array_count < 1 ? 1 : f.array_count;
        // Skinny block: three ints end at 12, and u_mv_offset aligns to 16, matching pad0. It ends
        // at 28, and modelview_matrix then aligns to 32, matching pad1.
        offset_so_far = round_up(offset_so_far, OGL_ubo_alignment(type, count));
        if (static_cast<uint64_t>(offset_so_far) != f.offset)
            ubo_assert("offset_so_far == t->fields[i].offset", "OGL_create_ubo_desc_for_c_type", __LINE__);
        d.entries.push_back({type, count, f.name});
        offset_so_far += OGL_ubo_size(type, count);
    }
    // The null-named entry is the terminator that every reader of entries stops at.
    d.entries.push_back({ubo_none, 0, nullptr});
    return d;
}

// Uses the same recurrence as OGL_ubo_desc_size, and stops at the null entry.
std::vector<int32_t> OGL_ubo_desc_offsets(const OGL_ubo_desc& d) {
    std::vector<int32_t> out;
    int32_t offset = 0;
    for (const OGL_ubo_entry& e : d.entries) {
        if (!e.name) break;
        offset = round_up(offset, OGL_ubo_alignment(e.type, e.count));
        out.push_back(offset);
        offset += OGL_ubo_size(e.type, e.count);
    }
    return out;
}

// Gives the end of the last entry, without rounding it up to 16. For the skinny block, the mat4s
// sit at 32, 96, 160 and 224, which gives 288.
int32_t OGL_ubo_desc_size(const OGL_ubo_desc& d) {
    int32_t offset = 0;
    for (const OGL_ubo_entry& e : d.entries) {
        if (!e.name) break;
        offset = round_up(offset, OGL_ubo_alignment(e.type, e.count)) + OGL_ubo_size(e.type, e.count);
    }
    return offset;
}

// With uniform blocks it emits a std140 block whose members are indented. Without them it emits
// one plain uniform per entry, bracketed by two comment lines, so that OGL_make_uniform_table can
// find each field by its own name.
std::string OGL_ubo_declaration(const OGL_block_record& b) {
    const bool blocks = OGL_get_caps().ubo_avail != 0;
    std::string s = blocks ? "layout(std140) uniform " + b.name + " {\n" : "// UBO: " + b.name + "\n";
    for (const OGL_ubo_entry& e : b.desc->entries) {
        if (!e.name) break;
        s += blocks ? "   " : "  uniform ";
        s += OGL_ubo_type_name(e.type);
        s += " ";
        s += e.name;
        if (e.count >= 2) {
            char n[24];
            // 24 bytes hold "[", any int32 value, "];" and a newline.
            std::snprintf(n, sizeof n, "[%d];\n", e.count);
            s += n;
        } else {
            s += ";\n";
        }
    }
    s += blocks ? "};\n" : "// UBO: " + b.name + "\n";
    return s;
}

// Only the size is set here, and memory arrives with map(). The caller owns the object returned by
// new.
OGL_ubo_buffer* OGL_create_ubo_buffer(const OGL_ubo_desc& desc) {
    auto* b = new OGL_ubo_buffer;
    b->size = OGL_ubo_desc_size(desc);
    return b;
}

// Each call takes a new chunk, so data written earlier is not overwritten. commit() must follow
// before the instance is bound or uploaded.
uint8_t* OGL_ubo_buffer::map(OGL_buffer_allocator* from) {
    range = from->allocate_chunk(static_cast<uint64_t>(size));
    name = range.name;
    allocator = from;
    written = true;
    return range.write;
}

// The new stamp is what makes OGL_uniform_table::upload resend the values.
void OGL_ubo_buffer::commit() {
    allocator->commit(range, 0);
    committed_offset = static_cast<int64_t>(range.offset);
    allocator_frame = static_cast<int64_t>(allocator->frame_counter);
    stamp = stamp_counter++;
}

// The instance counts as current only when the allocator's frame counter still equals the value
// recorded at the last commit.
bool OGL_ubo_buffer::is_current() const {
    return written && allocator && static_cast<int64_t>(allocator->frame_counter) == allocator_frame;
}

// Fields that the linked program does not use (location -1) are dropped, and each kept entry keeps
// its std140 offset within the instance's bytes.
OGL_uniform_table* OGL_make_uniform_table(uint32_t program, const OGL_ubo_desc& d) {
    auto* t = new OGL_uniform_table;
    t->program = program;
    const std::vector<int32_t> offsets = OGL_ubo_desc_offsets(d);
    for (size_t i = 0; i < offsets.size(); ++i) {
        const OGL_ubo_entry& e = d.entries[i];
        const GLint location = OGL_gl().GetUniformLocation(program, e.name);
        if (location != -1) t->entries.push_back({e.type, offsets[i], e.count, location});
    }
    t->count = static_cast<uint32_t>(t->entries.size());
    return t;
}

// slot belongs to the caller and holds the last stamp uploaded, so an instance that has not been
// committed again since then costs no GL calls.
void OGL_uniform_table::upload(const OGL_ubo_buffer& instance, uint64_t& slot) const {
    if (instance.stamp == slot) return;
    slot = instance.stamp;
    OGL_gl_table& gl = OGL_gl();
    // Arrays are sent as packed as glUniform*v reads them; std140 pads arrays of
    // elements smaller than 16 bytes, so such an array would need its own copy.
    // The blocks of this program hold arrays of mat4 only, whose stride agrees.
    for (const entry& e : entries) {
        // Reads the values from the mapped write pointer of the committed range, at the entry's
        // std140 offset.
        const void* p = instance.range.write + e.offset;
        const auto* f = static_cast<const GLfloat*>(p);
        switch (e.type) {
            case ubo_float: gl.Uniform1fv(e.location, e.count, f); break;
            case ubo_vec2: gl.Uniform2fv(e.location, e.count, f); break;
            case ubo_vec3: gl.Uniform3fv(e.location, e.count, f); break;
            case ubo_vec4: gl.Uniform4fv(e.location, e.count, f); break;
            case ubo_int: gl.Uniform1iv(e.location, e.count, static_cast<const GLint*>(p)); break;
            case ubo_mat4: gl.UniformMatrix4fv(e.location, e.count, GL_FALSE, f); break;
            default: break;
        }
    }
}

// Cache layout: uniform binding points occupy indices 0 to 23, the array buffer sits at 24, the
// element buffer at 28, and the pixel-pack buffer at 32.
int OGL_buffer_binding_index(GLenum target) {
    switch (target) {
        case GL_UNIFORM_BUFFER: return 0;
        case GL_ARRAY_BUFFER: return OGL_uniform_binding_points;
        case GL_ELEMENT_ARRAY_BUFFER: return OGL_uniform_binding_points + 4;
        case GL_PIXEL_PACK_BUFFER: return OGL_uniform_binding_points + 8;
        default: return -1;
    }
}

// A whole-buffer binding is cached as offset 0 and size -1, so rebinding the same buffer makes no
// GL call. An unknown target ends the process.
void OGL_bind_buffer(GLenum target, uint32_t buffer) {
    const int i = OGL_buffer_binding_index(target);
    if (i < 0) ubo_assert("!\"Unknown buffer target!\"", "OGL_bind_buffer", __LINE__);
    OGL_buffer_binding& b = OGL_current_context()->buffer_bindings[i];
    if (b.buffer == buffer && b.offset == 0 && b.size == -1) return;
    b = {buffer, 0, -1};
    OGL_gl().BindBuffer(target, buffer);
}

// point must lie in 0 to 23. The cache compares name, committed offset and size, so the buffer is
// rebound after each commit that moved the range.
void OGL_bind_ubo_range(int point, const OGL_ubo_buffer& u) {
    KSTR_ASSERT(point >= 0 && point < OGL_uniform_binding_points);
    OGL_buffer_binding& b = OGL_current_context()->buffer_bindings[point];
    if (b.buffer == u.name && b.offset == u.committed_offset && b.size == u.size) return;
    b = {u.name, u.committed_offset, u.size};
    OGL_gl().BindBufferRange(GL_UNIFORM_BUFFER, static_cast<GLuint>(point), u.name, static_cast<GLintptr>(u.committed_offset),
                             static_cast<GLsizeiptr>(u.size));
}

// The two record types of the standard-uniform block.
namespace {

// Builds a field record: name text, kind, C offset, C size, array count and element descriptor.
#define OGL_FIELD(T, name, kind, element, count) \
    {#name, kind, offsetof(T, name), sizeof(T::name), count, element}

// Eight fields, then the terminating record. The count of 8 passed to the type descriptor leaves
// the terminator out.
const c_field_desc skinny_fields[9] = {
    OGL_FIELD(OGL_transform_block_skinny_t, u_viewport_count, 0, nullptr, 0),
    OGL_FIELD(OGL_transform_block_skinny_t, u_layer_count, 0, nullptr, 0),
    OGL_FIELD(OGL_transform_block_skinny_t, u_transform_count, 0, nullptr, 0),
    OGL_FIELD(OGL_transform_block_skinny_t, u_mv_offset, 3, &OGL_ubo_vec3_type, 0),
    OGL_FIELD(OGL_transform_block_skinny_t, modelview_matrix, 3, &OGL_ubo_mat4_type, 0),
    OGL_FIELD(OGL_transform_block_skinny_t, modelview_inverse, 3, &OGL_ubo_mat4_type, 0),
    OGL_FIELD(OGL_transform_block_skinny_t, projection_matrix, 3, &OGL_ubo_mat4_type, 0),
    OGL_FIELD(OGL_transform_block_skinny_t, mvp_matrix, 3, &OGL_ubo_mat4_type, 0),
    {nullptr, 0, 0, 0, 0, nullptr},
};

const c_field_desc fat_fields[9] = {
    OGL_FIELD(OGL_transform_block_fat_t, u_viewport_count, 0, nullptr, 0),
    OGL_FIELD(OGL_transform_block_fat_t, u_layer_count, 0, nullptr, 0),
    OGL_FIELD(OGL_transform_block_fat_t, u_transform_count, 0, nullptr, 0),
    OGL_FIELD(OGL_transform_block_fat_t, u_mv_offset, 3, &OGL_ubo_vec3_type, 0),
    OGL_FIELD(OGL_transform_block_fat_t, modelview_matrix, 3, &OGL_ubo_mat4_type, 6),
    OGL_FIELD(OGL_transform_block_fat_t, modelview_inverse, 3, &OGL_ubo_mat4_type, 6),
    OGL_FIELD(OGL_transform_block_fat_t, projection_matrix, 3, &OGL_ubo_mat4_type, 6),
    OGL_FIELD(OGL_transform_block_fat_t, mvp_matrix, 3, &OGL_ubo_mat4_type, 6),
    {nullptr, 0, 0, 0, 0, nullptr},
};

#undef OGL_FIELD

// These pin the layout that start-up checks field by field. Fat block: each mat4[6] takes 384
// bytes, at 32, 416, 800 and 1184, so it ends at 1568.
static_assert(sizeof(OGL_transform_block_fat_t) == 1568 && offsetof(OGL_transform_block_fat_t, mvp_matrix) == 1184);
static_assert(sizeof(OGL_transform_block_skinny_t) == 288 && offsetof(OGL_transform_block_skinny_t, mvp_matrix) == 224);

}  // namespace

const c_type_desc OGL_transform_block_fat_type{"OGL_transform_block_fat_t", sizeof(OGL_transform_block_fat_t), 8,
                                               fat_fields};
const c_type_desc OGL_transform_block_skinny_type{"OGL_transform_block_skinny_t", sizeof(OGL_transform_block_skinny_t),
                                                  8, skinny_fields};

namespace {
// Start-up builds the fat descriptor first, then the skinny one.
const OGL_ubo_desc fat_desc = OGL_create_ubo_desc_for_c_type(OGL_transform_block_fat_type);
// Built during static initialisation, so a layout mismatch ends the process before any caller can
// use the descriptors.
const OGL_ubo_desc skinny_desc = OGL_create_ubo_desc_for_c_type(OGL_transform_block_skinny_type);
}  // namespace

// Point at the file-local descriptors, which live as long as the process.
const OGL_ubo_desc* OGL_fat_transform_block = &fat_desc;
const OGL_ubo_desc* OGL_skinny_transform_block = &skinny_desc;
