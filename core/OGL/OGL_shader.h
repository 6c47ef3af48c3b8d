#pragma once
// GLSL programs built from resource sources. A family is one set of stage sources
// with its uniforms, blocks, attributes and variant switches; each combination of
// switch values is built as its own program the first time it is selected.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/OGL/OGL_ubo.h"

struct OGL_variant_switch {
    const char* name;  // null ends a list
    int32_t count;
};

// The 13 standard attribute names, by location, then null.
extern const char* const OGL_standard_attributes[14];

class OGL_program {
public:
    OGL_program(const std::string& vertex, const std::string& geometry, const std::string& fragment,
                const std::string& prefix, const std::vector<std::string>& uniforms,
                const std::vector<OGL_block_record>& blocks, const std::vector<std::string>& attributes);
    ~OGL_program();
    OGL_program(const OGL_program&) = delete;
    OGL_program& operator=(const OGL_program&) = delete;

    bool use();
    void build(bool reload);
    void bind_ubo(int block_index, const OGL_ubo_buffer& instance);
    void set_uniform_int(size_t index, int value);
    void set_uniform_2f(size_t index, float x, float y);

    struct cached_value {
        int32_t kind = 0;  // 0 nothing sent since the build, 1 one integer, 6 two floats
        float v[4] = {0, 0, 0, 0};
    };

    uint32_t program = 0;
    uint32_t vertex_shader = 0, fragment_shader = 0, geometry_shader = 0, tess_control_shader = 0,
             tess_eval_shader = 0;
    std::string vertex_path, fragment_path, geometry_path;
    std::string prefix;
    std::string block_text;
    std::vector<std::string> uniform_names;
    std::vector<OGL_block_record> blocks;
    std::vector<std::string> attributes;
    std::vector<int32_t> locations;
    std::vector<cached_value> cache;
    std::vector<uint64_t> stamps;
    std::vector<std::unique_ptr<OGL_uniform_table>> tables;

private:
    bool build_stage(uint32_t& shader, uint32_t type, const std::string& path, const std::string& header,
                     const std::string& capabilities);
};

class OGL_program_family {
public:
    // Lists are C arrays ended by a null name (an empty name for blocks), or null.
    OGL_program_family(const char* vertex, const char* geometry, const char* fragment, const char* const* uniforms,
                       const OGL_block_record* blocks, const char* const* attributes, const OGL_variant_switch* variants,
                       const char* prefix);
    ~OGL_program_family();
    OGL_program_family(const OGL_program_family&) = delete;
    OGL_program_family& operator=(const OGL_program_family&) = delete;

    uint64_t variant_key(const int32_t* values) const;
    std::vector<int32_t> decode_key(uint64_t key) const;
    void select(uint64_t key);
    int32_t uniform_location(uint64_t key, size_t index) const;
    void set_uniform_int(uint64_t key, size_t index, int value);
    void set_uniform_2f(uint64_t key, size_t index, float x, float y);
    // The key's program, null when it was never selected.
    OGL_program* program(uint64_t key) const;

    std::string prefix;
    std::string vertex_name, geometry_name, fragment_name;
    std::vector<std::string> uniform_names;
    std::vector<OGL_block_record> blocks;
    std::vector<std::string> attributes;
    std::vector<std::string> variant_names;
    std::vector<int32_t> variant_counts;
    std::map<uint64_t, std::unique_ptr<OGL_program>> variants;

private:
    OGL_program* build_variant(uint64_t key);
    uint64_t m_last_key = ~uint64_t(0);
    OGL_program* m_last = nullptr;
};

// The program last made current, null when none.
OGL_program* OGL_current_program();
void OGL_unbind_program();
void OGL_reload_programs(bool reload);
// The live programs, in address order.
std::vector<OGL_program*> OGL_program_registry();

// Source preparation.
std::string OGL_expand_includes(const std::string& text, const std::string& block_text, int budget);
std::string OGL_capability_prefix();
std::string OGL_version_header(int glsl_version);
void OGL_log_shader_info(const std::string& name, const std::string& prefix, uint32_t shader);
void OGL_log_program_info(const std::string& name, const std::string& prefix, uint32_t program);
void OGL_dump_program_sources(const OGL_program& program);
std::string OGL_get_shader_source(uint32_t shader);

// The two named commands' functions.
void OGL_reload_programs_command();
void OGL_dump_shader_binaries_command();
