/*
 * Compiles GLSL programs from resource files and caches variants of them. An OGL_program reads
 * each stage's file, expands its #include directives, prepends version, stage-switch, capability
 * and prefix text, links, then looks up uniform locations and block bindings; a failure raises an
 * alert and the build loops. Every program registers itself in a process-wide set, so
 * OGL_reload_programs can rebuild them all. OGL_program_family holds one shared description and
 * builds a program per variant key on first select, each with its own #define lines.
 * current_program records the bound program so use() and OGL_unbind_program skip redundant GL
 * calls.
 */
#include "core/OGL/OGL_shader.h"

#include <GL/glext.h>

#include <cstdio>
#include <set>
#include <stdexcept>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_transform.h"
#include "core/files/xmap.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/alert.h"
#include "core/utils/log.h"
#include "core/utils/tunables.h"

// Standard attribute names, ending in a null entry, the form names_of accepts.
const char* const OGL_standard_attributes[14] = {
    "a_vertex",      "a_normal",      "a_color",     "a_instance_x", "a_instance_y", "a_instance_z", "a_instance_tint",
    "a_lod_fade",    "a_night_level", "a_texcoord0", "a_texcoord1",  "a_texcoord2",  "a_texcoord3",  nullptr};

namespace {

// Left alive at exit: families destroyed by exit handlers still leave it.
std::set<OGL_program*>& registry() {
    static auto* r = new std::set<OGL_program*>;
    return *r;
}

// Shared by all programs; null after OGL_unbind_program.
OGL_program* current_program = nullptr;

// Each stage's text sets exactly one of VSHADER, GSHADER and FSHADER to 1, so shared source can
// test which stage is being compiled.
const char* const vertex_switches = "#define VSHADER 1\n#define GSHADER 0\n#define FSHADER 0\n#define TCSHADER 0\n#define TESHADER 0\n";
const char* const geometry_switches =
    "#extension GL_EXT_geometry_shader4 : enable\n#extension GL_EXT_bindable_uniform : enable\n"
    "#define VSHADER 0\n#define GSHADER 1\n#define FSHADER 0\n#define TCSHADER 0\n#define TESHADER 0\n";
const char* const fragment_switches = "#define VSHADER 0\n#define GSHADER 0\n#define FSHADER 1\n#define TCSHADER 0\n#define TESHADER 0\n";

// Flushes the log before the write and the stream after it.
void log_write(const std::string& s) {
    log_flush();
    log_stream() << s;
    log_stream().flush();
}

// Copies a null-terminated list of C strings; a null list gives an empty vector.
std::vector<std::string> names_of(const char* const* list) {
    std::vector<std::string> out;
    if (list)
        for (; *list; ++list) out.emplace_back(*list);
    return out;
}

// Keeps the tunable as a count of live programs: the constructor adds 1, the destructor subtracts
// 1.
void add_to_total(float d) { tv_shader_total_shaders.set_value(tv_shader_total_shaders.value() + d); }

std::string info_log(uint32_t object, bool program) {
    OGL_gl_table& gl = OGL_gl();
    GLint length = 0;
    if (program)
        gl.GetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        gl.GetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) return std::string();
    std::string text(static_cast<size_t>(length), '\0');
    GLsizei got = 0;
    if (program)
        gl.GetProgramInfoLog(object, length, &got, text.data());
    else
        gl.GetShaderInfoLog(object, length, &got, text.data());
    // The count GL reports leaves out the terminating null, so resizing to it drops that byte; a
    // count out of range gives an empty string.
    text.resize(got > 0 && got <= length ? static_cast<size_t>(got) : 0);
    return text;
}

void write_info(const std::string& name, const std::string& prefix, const std::string& log) {
    log_write("=====" + name + "=====\n" + "   (prefix:\n" + prefix + "end prefix)\n" + log + "\n");
    std::printf("%s: %s\n", name.c_str(), log.c_str());
    std::fflush(stdout);
}

}  // namespace

// 140 gives "#version 130"; below 120 no line is emitted and the compiler default applies.
std::string OGL_version_header(int v) {
    if (v >= 150) return "#version 150 compatibility\n";
    if (v >= 130) return "#version 130\n";
    if (v >= 120) return "#version 120\n";
    return std::string();
}

// The platform defines are fixed; each capability becomes a 0/1 define, e.g. a context with UBOs
// gives "#define HAS_UBO 1".
std::string OGL_capability_prefix() {
    const OGL_caps& c = OGL_get_caps();
    std::string s = "#define APL 0\n#define IBM 0\n#define LIN 1\n#define MOBILE 0\n";
    auto line = [&](const char* name, int32_t on) { s += std::string("#define ") + name + (on ? " 1\n" : " 0\n"); };
    line("HAS_SRGB", c.framebuffer_srgb);
    line("HAS_SHADER_LOD", c.shad_lod_avail);
    line("HAS_UBO", c.ubo_avail);
    line("HAS_ARRAY_TEX", c.array_tex_avail);
    line("HAS_TEX_RG", c.texture_rg);
    line("HAS_TESS", c.tess_avail);
    line("HAS_AMD_SHADER_VIEWPORT_LAYER_ARRAY", c.layer_select);
    return s;
}

// Replaces each #include "name" with the text of RESOURCE:name, itself expanded with one less
// budget and no block, so nesting is capped at budget levels. An unreadable file or an exhausted
// budget leaves the directive in place and the scan moves past it; a directive with no closing
// quote stops all further expansion.
std::string OGL_expand_includes(const std::string& text, const std::string& block, int budget) {
    static const std::string directive = "#include \"";
    std::string out = text;
    bool expanded_one = false;
    size_t p = out.find(directive);
    while (p != std::string::npos) {
        const size_t q = out.find('"', p + directive.size());
        if (q == std::string::npos) {
            log_write("Aborted #include directive because there was no closign quote.\n");
            break;
        }
        const std::string name = out.substr(p + directive.size(), q - p - directive.size());
        size_t next = q + 1;
        if (budget < 1) {
            log_write("Aborted #include directive because " + name +
                      " is part of an include-infinite loop, or at least too many includes.\n");
        } else {
            xmap in("RESOURCE:" + name);
            if (in.base && in.size() > 0) {
                const std::string inserted = OGL_expand_includes(std::string(in.base, in.size()), std::string(), budget - 1);
                out.replace(p, q + 1 - p, inserted);
                // Scanning resumes after the inserted text, whose own directives were already
                // handled, so they are not expanded twice.
                next = p + inserted.size();
                // The block goes after the first successful inclusion and after every prefix.glsl:
                // includes a.glsl then prefix.glsl get it twice, a.glsl then b.glsl only once.
                if (!block.empty() && (!expanded_one || name == "prefix.glsl")) {
                    out.insert(next, block);
                    next += block.size();
                }
                expanded_one = true;
            }
        }
        p = out.find(directive, next);
    }
    return out;
}

std::string OGL_get_shader_source(uint32_t shader) {
    OGL_gl_table& gl = OGL_gl();
    GLint length = 0;
    gl.GetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
    if (length <= 0) return std::string();
    std::string text(static_cast<size_t>(length), '\0');
    GLsizei got = 0;
    gl.GetShaderSource(shader, length, &got, text.data());
    text.resize(got > 0 && got <= length ? static_cast<size_t>(got) : 0);
    return text;
}

void OGL_log_shader_info(const std::string& name, const std::string& prefix, uint32_t shader) {
    write_info(name, prefix, info_log(shader, false));
}

void OGL_log_program_info(const std::string& name, const std::string& prefix, uint32_t program) {
    write_info(name, prefix, info_log(program, true));
}

// Logs the source GL holds for each stage that exists, plus the geometry parameters read back from
// the program.
void OGL_dump_program_sources(const OGL_program& p) {
    const struct {
        uint32_t shader;
        const char* title;
        const std::string& path;
    } stages[3] = {{p.vertex_shader, "SHADER SOURCE FOR VERTEX SHADER: ", p.vertex_path},
                   {p.geometry_shader, "SHADER SOURCE FOR GEOMETRY SHADER: ", p.geometry_path},
                   {p.fragment_shader, "SHADER SOURCE FOR FRAGMENT SHADER: ", p.fragment_path}};
    std::string out;
    for (const auto& s : stages)
        if (s.shader) out += s.title + s.path + "\n" + OGL_get_shader_source(s.shader) + "\n";
    if (p.geometry_shader) {
        OGL_gl_table& gl = OGL_gl();
        GLint vertices = 0, input = 0, output = 0;
        gl.GetProgramiv(p.program, GL_GEOMETRY_VERTICES_OUT_EXT, &vertices);
        gl.GetProgramiv(p.program, GL_GEOMETRY_INPUT_TYPE_EXT, &input);
        gl.GetProgramiv(p.program, GL_GEOMETRY_OUTPUT_TYPE_EXT, &output);
        out += "Prog: " + std::to_string(p.program) + "\n" + "GL_GEOMETRY_VERTICES_OUT_EXT: " + std::to_string(vertices) +
               "\n" + "GL_GEOMETRY_INPUT_TYPE_EXT: " + OGL_enum_name(static_cast<GLenum>(input)) + "\n" +
               "GL_GEOMETRY_OUTPUT_TYPE_EXT: " + OGL_enum_name(static_cast<GLenum>(output)) + "\n";
    }
    log_write(out);
}

// ---- programs ----

OGL_program::OGL_program(const std::string& vertex, const std::string& geometry, const std::string& fragment,
                         const std::string& prefix_text, const std::vector<std::string>& uniforms,
                         const std::vector<OGL_block_record>& block_records, const std::vector<std::string>& attribute_names) {
    // Counted and registered before the first build, so OGL_reload_programs reaches it from then
    // on.
    add_to_total(1.0f);
    registry().insert(this);
    vertex_path = "RESOURCE:" + vertex;
    fragment_path = "RESOURCE:" + fragment;
    if (!geometry.empty()) geometry_path = "RESOURCE:" + geometry;
    // An empty prefix becomes a comment line, so the third source string is never empty.
    prefix = prefix_text.empty() ? "// no prefix\n" : prefix_text;
    program = OGL_gl().CreateProgram();
    uniform_names = uniforms;
    blocks = block_records;
    attributes = attribute_names;
    // One location and cache slot per uniform name, one stamp and table per block; indices follow
    // the order of the given lists.
    locations.assign(uniform_names.size(), -1);
    cache.assign(uniform_names.size(), cached_value{});
    stamps.assign(blocks.size(), 0);
    tables.resize(blocks.size());
    for (const OGL_block_record& b : blocks)
        if (b.declared) block_text += OGL_ubo_declaration(b);
    // Not a reload, so a failed first build raises a fatal alert.
    build(false);
}

OGL_program::~OGL_program() {
    add_to_total(-1.0f);
    registry().erase(this);
    OGL_gl_table& gl = OGL_gl();
    for (uint32_t s : {fragment_shader, geometry_shader, vertex_shader})
        if (s) gl.DeleteShader(s);
    gl.DeleteProgram(program);
}

// Replaces one stage: any existing shader is detached and deleted first. The source goes in as
// four strings in order: version and stage switches, capabilities, prefix, expanded file. A
// missing file raises a fatal alert and returns false with the new shader left unattached; a
// compile failure is logged, but the shader is still attached so the link runs and reports too.
bool OGL_program::build_stage(uint32_t& shader, uint32_t type, const std::string& path, const std::string& header,
                              const std::string& capabilities) {
    OGL_gl_table& gl = OGL_gl();
    if (shader) {
        gl.DetachShader(program, shader);
        gl.DeleteShader(shader);
    }
    shader = gl.CreateShader(type);
    xmap in(path);
    if (!in.base || in.size() == 0) {
        MACIBM_alert(TRN_translate("We were unable to load the shader file:"), path, "",
                     TRN_translate("Re-run the Kestrion installer/updater to correct this problem."), alert_fatal, __FILE__,
                     __LINE__);
        return false;
    }
    const std::string source = OGL_expand_includes(std::string(in.base, in.size()), block_text, 10);
    const GLchar* strings[4] = {header.c_str(), capabilities.c_str(), prefix.c_str(), source.c_str()};
    const GLint lengths[4] = {static_cast<GLint>(header.size()), static_cast<GLint>(capabilities.size()),
                              static_cast<GLint>(prefix.size()), static_cast<GLint>(source.size())};
    gl.ShaderSource(shader, 4, strings, lengths);
    in.close();
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) OGL_log_shader_info(path, capabilities + prefix, shader);
    gl.AttachShader(program, shader);
    return ok != 0;
}

void OGL_program::build(bool reload) {
    OGL_gl_table& gl = OGL_gl();
    // Forgets every cached uniform value, so the first set after a rebuild always reaches GL.
    for (cached_value& c : cache) c.kind = 0;
    const std::string capabilities =
        OGL_capability_prefix() + (geometry_path.empty() ? "#define HAS_GSHADER 0\n" : "#define HAS_GSHADER 1\n");
    const std::string version = OGL_version_header(OGL_get_caps().glsl_version);
    // Repeats compile and link until both succeed; each pass rereads the files, and with reload
    // the alert is a normal one.
    for (;;) {
        bool compiled = build_stage(vertex_shader, GL_VERTEX_SHADER, vertex_path, version + vertex_switches, capabilities);
        // The geometry shader is always dropped, then rebuilt only when a geometry path exists.
        if (geometry_shader) {
            gl.DetachShader(program, geometry_shader);
            gl.DeleteShader(geometry_shader);
            geometry_shader = 0;
        }
        if (!geometry_path.empty())
            compiled &= build_stage(geometry_shader, GL_GEOMETRY_SHADER, geometry_path, version + geometry_switches,
                                    capabilities);
        compiled &= build_stage(fragment_shader, GL_FRAGMENT_SHADER, fragment_path, version + fragment_switches,
                                capabilities);
        if (geometry_shader) {
            // Geometry programs are fixed at triangles in and a triangle strip of at most 3
            // vertices out.
            gl.ProgramParameteriARB(program, GL_GEOMETRY_VERTICES_OUT_EXT, 3);
            gl.ProgramParameteriARB(program, GL_GEOMETRY_INPUT_TYPE_EXT, GL_TRIANGLES);
            gl.ProgramParameteriARB(program, GL_GEOMETRY_OUTPUT_TYPE_EXT, GL_TRIANGLE_STRIP);
        }
        // Attribute i is bound to location i before the link, so list order sets the locations:
        // with the standard list a_vertex gets 0 and a_normal 1.
        for (size_t i = 0; i < attributes.size(); ++i)
            gl.BindAttribLocation(program, static_cast<GLuint>(i), attributes[i].c_str());
        gl.LinkProgram(program);
        GLint linked = 0;
        gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) OGL_log_program_info(vertex_path + "+" + fragment_path, capabilities + prefix, program);
        if (linked && compiled) break;
        OGL_dump_program_sources(*this);
        // Clears the error flag left by the failed build.
        gl.GetError();
        OGL_unbind_program();
        MACIBM_alert("There was a problem processing a GLSL pixel shader.",
                     "You may need to rerun the installer or update your graphics drivers.", vertex_path, fragment_path,
                     reload ? alert_normal : alert_fatal, __FILE__, __LINE__);
    }
    // A name the linked program lacks gets -1, and the setters then do nothing for it.
    for (size_t i = 0; i < uniform_names.size(); ++i) locations[i] = gl.GetUniformLocation(program, uniform_names[i].c_str());
    // With UBOs each block found in the program is tied to its binding point; without them, a
    // uniform table per block takes over the upload.
    if (OGL_get_caps().ubo_avail) {
        for (const OGL_block_record& b : blocks) {
            const GLuint index = gl.GetUniformBlockIndex(program, b.name.c_str());
            if (index != GL_INVALID_INDEX) gl.UniformBlockBinding(program, index, static_cast<GLuint>(b.binding));
        }
    } else {
        for (size_t i = 0; i < blocks.size(); ++i) tables[i].reset(OGL_make_uniform_table(program, *blocks[i].desc));
    }
    for (uint64_t& s : stamps) s = 0;
}

bool OGL_program::use() {
    // Already bound: no GL call, and false tells the caller no switch happened.
    if (current_program == this) return false;
    OGL_context* ctx = OGL_current_context();
    ctx->dirty |= 2;
    ctx->tessellation = (tess_control_shader || tess_eval_shader) ? 1 : 0;
    OGL_gl().UseProgram(program);
    current_program = this;
    // Passes the last block's index; for programs built by a family that is the u_transform block.
    OGL_attach_transform_upload(this, static_cast<int32_t>(blocks.size()) - 1);
    return true;
}

// Binds the buffer range at the block's binding point, or, without UBOs, uploads through the
// block's table when one was made.
void OGL_program::bind_ubo(int i, const OGL_ubo_buffer& instance) {
    if (OGL_get_caps().ubo_avail)
        OGL_bind_ubo_range(blocks[static_cast<size_t>(i)].binding, instance);
    else if (tables[static_cast<size_t>(i)])
        tables[static_cast<size_t>(i)]->upload(instance, stamps[static_cast<size_t>(i)]);
}

void OGL_program::set_uniform_int(size_t index, int v) {
    // at() throws for an index past the uniform list.
    const int32_t location = locations.at(index);
    if (location == -1) return;
    cached_value& c = cache[index];
    // Kind 1 caches the int as a float; sending the same value again makes no GL call.
    if (c.kind == 1 && c.v[0] == static_cast<float>(v)) return;
    c.kind = 1;
    c.v[0] = static_cast<float>(v);
    OGL_gl().Uniform1i(location, v);
}

void OGL_program::set_uniform_2f(size_t index, float x, float y) {
    const int32_t location = locations.at(index);
    if (location == -1) return;
    cached_value& c = cache[index];
    // Kind 6 is a pair of floats; a value cached under another kind always gets sent.
    if (c.kind == 6 && c.v[0] == x && c.v[1] == y) return;
    c.kind = 6;
    c.v[0] = x;
    c.v[1] = y;
    OGL_gl().Uniform2f(location, x, y);
}

OGL_program* OGL_current_program() { return current_program; }

void OGL_unbind_program() {
    if (!current_program) return;
    OGL_gl().UseProgram(0);
    current_program = nullptr;
}

// A copy of the set, ordered by pointer value.
std::vector<OGL_program*> OGL_program_registry() { return {registry().begin(), registry().end()}; }

void OGL_reload_programs(bool reload) {
    for (OGL_program* p : OGL_program_registry()) p->build(reload);
}

void OGL_reload_programs_command() { OGL_reload_programs(true); }

// Programs are always built from source: there is no binary to dump.
void OGL_dump_shader_binaries_command() {}

// ---- families ----

OGL_program_family::OGL_program_family(const char* vertex, const char* geometry, const char* fragment,
                                       const char* const* uniforms, const OGL_block_record* block_list,
                                       const char* const* attribute_list, const OGL_variant_switch* variant_list,
                                       const char* prefix_text) {
    // Null names become empty; an empty geometry name means the programs get no geometry stage.
    prefix = prefix_text ? prefix_text : "";
    vertex_name = vertex ? vertex : "";
    geometry_name = geometry ? geometry : "";
    fragment_name = fragment ? fragment : "";
    uniform_names = names_of(uniforms);
    // The given list ends at an entry with an empty name; u_transform is appended last with
    // binding equal to its index, so two given blocks give it binding 2.
    if (block_list)
        for (; !block_list->name.empty(); ++block_list) blocks.push_back(*block_list);
    OGL_block_record transform;
    transform.name = "u_transform";
    transform.binding = static_cast<int32_t>(blocks.size());
    transform.declared = 1;
    transform.desc = OGL_transform_block_desc();
    blocks.push_back(transform);
    attributes = names_of(attribute_list);
    // The switch list ends at a null name; each switch keeps its count of values.
    if (variant_list)
        for (; variant_list->name; ++variant_list) {
            variant_names.emplace_back(variant_list->name);
            variant_counts.push_back(variant_list->count);
        }
}

// Clearing the map destroys every built variant, which removes each from the registry.
OGL_program_family::~OGL_program_family() { variants.clear(); }

// Packs the switch values as a mixed-radix number, first switch lowest: counts {2,3} and values
// {1,2} give 1 + 2*2 = 5. values needs one entry per switch, each below its count; decode_key
// reverses this (5%2 = 1, 5/2 = 2, 2%3 = 2).
uint64_t OGL_program_family::variant_key(const int32_t* values) const {
    uint64_t key = 0, scale = 1;
    for (size_t i = 0; i < variant_counts.size(); ++i) {
        key += static_cast<uint64_t>(static_cast<int64_t>(values[i])) * scale;
        scale *= static_cast<uint64_t>(variant_counts[i]);
    }
    return key;
}

std::vector<int32_t> OGL_program_family::decode_key(uint64_t key) const {
    std::vector<int32_t> values;
    for (int32_t count : variant_counts) {
        values.push_back(static_cast<int32_t>(key % static_cast<uint64_t>(count)));
        key /= static_cast<uint64_t>(count);
    }
    return values;
}

// The program's prefix is the family prefix plus one define per switch, e.g. a switch named X with
// value 2 adds "#define X 2"; the whole text must stay under 2048 bytes.
OGL_program* OGL_program_family::build_variant(uint64_t key) {
    const std::vector<int32_t> values = decode_key(key);
    std::string text = prefix;
    char line[256];
    for (size_t i = 0; i < values.size(); ++i) {
        std::snprintf(line, sizeof line, "#define %s %d\n", variant_names[i].c_str(), values[i]);
        text += line;
    }
    KSTR_ASSERT(text.size() < 2048);
    auto p = std::make_unique<OGL_program>(vertex_name, geometry_name, fragment_name, text, uniform_names, blocks,
                                           attributes);
    OGL_program* raw = p.get();
    // The family owns the program; select calls this only for a key not yet stored.
    variants[key] = std::move(p);
    return raw;
}

OGL_program* OGL_program_family::program(uint64_t key) const {
    // Fast path for the key select last used; otherwise a map lookup, with null for an unbuilt
    // variant.
    if (key == m_last_key) return m_last;
    auto it = variants.find(key);
    return it == variants.end() ? nullptr : it->second.get();
}

// Builds the variant on first use, remembers it for program(), then binds it.
void OGL_program_family::select(uint64_t key) {
    OGL_program* p = program(key);
    if (!p) p = build_variant(key);
    m_last_key = key;
    m_last = p;
    p->use();
}

int32_t OGL_program_family::uniform_location(uint64_t key, size_t index) const {
    // Throws for an index past the uniform list; an unbuilt variant answers -1.
    if (index >= uniform_names.size()) throw std::out_of_range("OGL_program_family::uniform_location");
    const OGL_program* p = program(key);
    return p ? p->locations[index] : -1;
}

void OGL_program_family::set_uniform_int(uint64_t key, size_t index, int value) {
    // Only a variant already built is touched; otherwise the call does nothing.
    if (OGL_program* p = program(key)) p->set_uniform_int(index, value);
}

void OGL_program_family::set_uniform_2f(uint64_t key, size_t index, float x, float y) {
    if (OGL_program* p = program(key)) p->set_uniform_2f(index, x, y);
}
