/*
 * Fakes the GL shader, program, uniform and texture entry points for tests: the constructor writes
 * its functions into the global GL table and makes itself the single active object. Each function
 * appends a call string to the wrapped gl_fake's call list and keeps just enough state to answer
 * queries: shader sources and types, attachments, compile results, uniform locations and program
 * parameters. A compile fails when the joined source holds `#include "` or FAKE_COMPILE_ERROR, and
 * a link status is 0 when any attached shader failed. Shader, program and texture names all come
 * from one counter.
 */
#include "shader_fake.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "core/OGL/OGL_gl.h"

namespace kt {

namespace {

// The constructor sets this and the destructor clears it; the functions use it unchecked, so they
// may only run while a shader_fake exists.
shader_fake* active = nullptr;

// The records go into the wrapped gl_fake's list, so they interleave with that fake's own records
// in call order.
void rec(const std::string& s) { active->gl.calls.push_back(s); }
std::string num(long long v) { return std::to_string(v); }

GLuint APIENTRY CreateShader(GLenum type) {
    // Shaders, programs and textures share next_name, so no two objects ever get the same name.
    const GLuint n = active->next_name++;
    active->shader_types[n] = type;
    rec("CreateShader(" + num(type) + ")");
    return n;
}
void APIENTRY ShaderSource(GLuint s, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
    std::vector<std::string>& v = active->shader_strings[s];
    v.clear();
    for (GLsizei i = 0; i < count; ++i)
        v.emplace_back(strings[i], lengths ? static_cast<size_t>(lengths[i]) : std::strlen(strings[i]));
    rec("ShaderSource(" + num(s) + ", " + num(count) + ")");
}
void APIENTRY CompileShader(GLuint s) {
    const std::string src = active->joined(s);
    // The result is stored per shader and read later by the status and link queries.
    active->compiled[s] = src.find("#include \"") == std::string::npos && src.find("FAKE_COMPILE_ERROR") == std::string::npos;
    rec("CompileShader(" + num(s) + ")");
}
void APIENTRY GetShaderiv(GLuint s, GLenum e, GLint* v) {
    if (e == GL_COMPILE_STATUS) *v = active->compiled[s] ? 1 : 0;
    // 12 is the length of "fake: error" (11 characters) plus its terminator.
    if (e == GL_INFO_LOG_LENGTH) *v = active->compiled[s] ? 0 : 12;
    // The + 1 counts the terminator, as GL does for source length.
    if (e == GL_SHADER_SOURCE_LENGTH) *v = static_cast<GLint>(active->joined(s).size() + 1);
}
void APIENTRY GetShaderInfoLog(GLuint, GLsizei n, GLsizei* got, GLchar* out) {
    const char text[] = "fake: error";
    // At most n - 1 characters are copied, so n must be at least 1; for example n = 5 gives "fake"
    // plus the terminator.
    const GLsizei k = std::min<GLsizei>(n - 1, static_cast<GLsizei>(sizeof text - 1));
    std::memcpy(out, text, static_cast<size_t>(k));
    out[k] = 0;
    *got = k;
}
void APIENTRY GetShaderSource(GLuint s, GLsizei n, GLsizei* got, GLchar* out) {
    const std::string src = active->joined(s);
    const GLsizei k = std::min<GLsizei>(n - 1, static_cast<GLsizei>(src.size()));
    std::memcpy(out, src.data(), static_cast<size_t>(k));
    out[k] = 0;
    *got = k;
}
void APIENTRY AttachShader(GLuint p, GLuint s) {
    // Attaching does not check for duplicates; a detach removes every copy.
    active->attached[p].push_back(s);
    rec("AttachShader(" + num(p) + ", " + num(s) + ")");
}
void APIENTRY DetachShader(GLuint p, GLuint s) {
    auto& v = active->attached[p];
    v.erase(std::remove(v.begin(), v.end(), s), v.end());
    rec("DetachShader(" + num(p) + ", " + num(s) + ")");
}
// Deletion is only recorded, so source_of still finds the shader afterwards.
void APIENTRY DeleteShader(GLuint s) { rec("DeleteShader(" + num(s) + ")"); }
GLuint APIENTRY CreateProgram() {
    const GLuint n = active->next_name++;
    rec("CreateProgram()");
    return n;
}
void APIENTRY DeleteProgram(GLuint p) { rec("DeleteProgram(" + num(p) + ")"); }
void APIENTRY BindAttribLocation(GLuint p, GLuint i, const GLchar* name) {
    rec("BindAttribLocation(" + num(p) + ", " + num(i) + ", " + name + ")");
}
void APIENTRY LinkProgram(GLuint p) { rec("LinkProgram(" + num(p) + ")"); }
void APIENTRY GetProgramiv(GLuint p, GLenum e, GLint* v) {
    bool ok = true;
    // Link status is worked out when it is queried; a program with no attached shaders counts as
    // linked, and operator[] enters an unknown shader as not compiled.
    for (GLuint s : active->attached[p]) ok = ok && active->compiled[s];
    if (e == GL_LINK_STATUS) *v = ok ? 1 : 0;
    if (e == GL_INFO_LOG_LENGTH) *v = ok ? 0 : 12;
    // A value stored by ProgramParameteriARB for the same enum is applied last, so it overrides
    // the computed one.
    auto it = active->program_parameters.find({p, e});
    if (it != active->program_parameters.end()) *v = it->second;
}
void APIENTRY GetProgramInfoLog(GLuint p, GLsizei n, GLsizei* got, GLchar* out) { GetShaderInfoLog(p, n, got, out); }
GLint APIENTRY GetUniformLocation(GLuint p, const GLchar* name) {
    rec(std::string("GetUniformLocation(") + num(p) + ", " + name + ")");
    bool found = false;
    // A uniform counts as present if its name appears anywhere in an attached source, even as part
    // of a longer word.
    for (GLuint s : active->attached[p]) found = found || active->joined(s).find(name) != std::string::npos;
    if (!found) return -1;
    auto it = active->locations.find(name);
    if (it != active->locations.end()) return it->second;
    // Locations are keyed by name alone across all programs: the first new name gets 1, the next
    // 2, and the same name in another program returns the same location.
    const GLint l = static_cast<GLint>(active->locations.size()) + 1;
    active->locations[name] = l;
    return l;
}
GLuint APIENTRY GetUniformBlockIndex(GLuint p, const GLchar* name) {
    rec(std::string("GetUniformBlockIndex(") + num(p) + ", " + name + ")");
    for (GLuint s : active->attached[p])
        if (active->joined(s).find(std::string("uniform ") + name + " {") != std::string::npos) return 0;
    return GL_INVALID_INDEX;
}
void APIENTRY UniformBlockBinding(GLuint p, GLuint i, GLuint b) {
    rec("UniformBlockBinding(" + num(p) + ", " + num(i) + ", " + num(b) + ")");
}
void APIENTRY UseProgram(GLuint p) { rec("UseProgram(" + num(p) + ")"); }
// Only Uniform1i records its value; the other uniform calls record just the location and count.
void APIENTRY Uniform1i(GLint l, GLint v) { rec("Uniform1i(" + num(l) + ", " + num(v) + ")"); }
void APIENTRY Uniform2f(GLint l, GLfloat, GLfloat) { rec("Uniform2f(" + num(l) + ")"); }
void APIENTRY Uniform1fv(GLint l, GLsizei n, const GLfloat*) { rec("Uniform1fv(" + num(l) + ", " + num(n) + ")"); }
void APIENTRY Uniform2fv(GLint l, GLsizei n, const GLfloat*) { rec("Uniform2fv(" + num(l) + ", " + num(n) + ")"); }
void APIENTRY Uniform3fv(GLint l, GLsizei n, const GLfloat*) { rec("Uniform3fv(" + num(l) + ", " + num(n) + ")"); }
void APIENTRY Uniform4fv(GLint l, GLsizei n, const GLfloat*) { rec("Uniform4fv(" + num(l) + ", " + num(n) + ")"); }
void APIENTRY Uniform1iv(GLint l, GLsizei n, const GLint*) { rec("Uniform1iv(" + num(l) + ", " + num(n) + ")"); }
void APIENTRY UniformMatrix4fv(GLint l, GLsizei n, GLboolean, const GLfloat*) {
    rec("UniformMatrix4fv(" + num(l) + ", " + num(n) + ")");
}
void APIENTRY BindBufferRange(GLenum t, GLuint i, GLuint b, GLintptr o, GLsizeiptr s) {
    rec(gl_call("BindBufferRange", {t, i, b, o, s}));
}
void APIENTRY ProgramParameteriARB(GLuint p, GLenum e, GLint v) {
    // The stored value is what GetProgramiv later reports for this program and enum.
    active->program_parameters[{p, e}] = v;
    rec(gl_call("ProgramParameteriARB", {p, e, v}));
}
void APIENTRY ActiveTexture(GLenum u) { rec(gl_call("ActiveTexture", {u})); }
void APIENTRY GenTextures(GLsizei n, GLuint* names) {
    // Texture names come from the same counter as shaders and programs.
    for (GLsizei i = 0; i < n; ++i) names[i] = active->next_name++;
    rec(gl_call("GenTextures", {n}));
}
void APIENTRY DeleteTextures(GLsizei n, const GLuint*) { rec(gl_call("DeleteTextures", {n})); }
void APIENTRY TexParameteri(GLenum t, GLenum e, GLint v) { rec(gl_call("TexParameteri", {t, e, v})); }
void APIENTRY TexImage2D(GLenum t, GLint l, GLint f, GLsizei w, GLsizei h, GLint b, GLenum fo, GLenum ty, const void*) {
    rec(gl_call("TexImage2D", {t, l, f, w, h, b, fo, ty}));
}
void APIENTRY TexSubImage2D(GLenum t, GLint l, GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum ty, const void*) {
    rec(gl_call("TexSubImage2D", {t, l, x, y, w, h, f, ty}));
}
void APIENTRY GetTexImage(GLenum, GLint, GLenum, GLenum, void*) { rec("GetTexImage"); }

}  // namespace

// active is set before the table is changed; the P macro writes the same-named fake function into
// each table entry, and entries not listed keep whatever they held.
shader_fake::shader_fake(gl_fake& fake) : gl(fake) {
    active = this;
    OGL_gl_table& t = OGL_gl();
#define P(n) t.n = n
    P(CreateShader), P(ShaderSource), P(CompileShader), P(GetShaderiv), P(GetShaderInfoLog), P(GetShaderSource);
    P(AttachShader), P(DetachShader), P(DeleteShader), P(CreateProgram), P(DeleteProgram), P(BindAttribLocation);
    P(LinkProgram), P(GetProgramiv), P(GetProgramInfoLog), P(GetUniformLocation), P(GetUniformBlockIndex);
    P(UniformBlockBinding), P(UseProgram), P(Uniform1i), P(Uniform2f), P(Uniform1fv), P(Uniform2fv), P(Uniform3fv);
    P(Uniform4fv), P(Uniform1iv), P(UniformMatrix4fv), P(BindBufferRange), P(ProgramParameteriARB), P(ActiveTexture);
    P(GenTextures), P(DeleteTextures), P(TexParameteri), P(TexImage2D), P(TexSubImage2D), P(GetTexImage);
#undef P
}

// Only the active pointer is cleared; the table entries still point at these functions.
shader_fake::~shader_fake() { active = nullptr; }

// The pieces are joined in order; an unknown shader gives an empty string.
std::string shader_fake::joined(GLuint s) const {
    std::string out;
    auto it = shader_strings.find(s);
    if (it != shader_strings.end())
        for (const std::string& part : it->second) out += part;
    return out;
}

// Returns the joined source of the first attached shader of the given type, or an empty string if
// there is none or the program is unknown.
std::string shader_fake::source_of(GLuint p, GLenum type) const {
    auto it = attached.find(p);
    if (it == attached.end()) return std::string();
    for (GLuint s : it->second) {
        auto ty = shader_types.find(s);
        if (ty != shader_types.end() && ty->second == type) return joined(s);
    }
    return std::string();
}

shader_fake* shader_fake::current() { return active; }

}  // namespace kt
