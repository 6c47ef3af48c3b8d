#pragma once
// A recording stand-in for the OpenGL driver: it answers the program's GL table
// lookups with its own functions, plays a named driver profile (identity texts,
// extensions, limits, entry points it lacks) and records every call and lookup.
#include <GL/gl.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kt {

struct gl_profile {
    std::string vendor, renderer, version;
    const char* glsl = nullptr;        // GL_SHADING_LANGUAGE_VERSION; null: the driver has none
    const char* extensions = nullptr;  // GL_EXTENSIONS; null: the driver has none
    std::map<GLenum, GLint> ints;      // what GetIntegerv answers; others stay unchanged
    GLfloat max_anisotropy = 16.0f;
    GLfloat point_size_range[2] = {1.0f, 255.0f};
    std::set<std::string> missing;     // names the lookup answers null for
    bool map_fails = false;            // glMapBufferRange answers null
};

// The named profiles.
gl_profile gl_profile_llvmpipe();      // a 4.5 compatibility context like Mesa's software renderer
gl_profile gl_profile_gl30_no_instancing();
gl_profile gl_profile_gdi_generic();   // the 4.5 profile, but the renderer text "GDI Generic"
gl_profile gl_profile_ati();           // a 4.6 driver whose vendor text holds "ATI"
gl_profile gl_profile_gl212();

// Formats a call as the fake records it: name(arg, arg, ...), integers in decimal.
std::string gl_call(const std::string& name, const std::vector<long long>& args = {});

class gl_fake {
public:
    // Puts the fake's lookup in place and fills the program's GL table from it; the
    // capability record is reset.
    explicit gl_fake(const gl_profile& profile);
    ~gl_fake();
    gl_fake(const gl_fake&) = delete;
    gl_fake& operator=(const gl_fake&) = delete;

    gl_profile profile;
    std::vector<std::string> calls;    // every call, in order
    std::vector<std::string> lookups;  // every name asked of the lookup, in order
    std::map<GLuint, std::vector<unsigned char>> buffers;  // storage of each live buffer
    std::map<GLenum, GLuint> bound;    // buffer bound on each target
    GLuint next_buffer = 1;
    // Textures: names handed out, and the texels of every TexImage2D and
    // TexSubImage2D that carried pixels (empty for formats the fake cannot size).
    struct upload {
        std::string call;
        std::vector<unsigned char> bytes;
    };
    std::vector<upload> uploads;
    GLuint next_texture = 1;
    GLint compressed_size = 0;  // imageSize of the last level-0 CompressedTexImage2D
    // Draws: the index values of every glDrawElements (and instanced form), in
    // order, and the client pointer last given to each vertex attribute.
    std::vector<std::vector<unsigned>> drawn_indices;
    std::map<GLuint, const void*> attrib_pointers;
    // Per indexed draw, x and y of each indexed vertex read at the draw through
    // attribute 0 (float positions), as a driver reads client memory.
    std::vector<std::vector<std::pair<float, float>>> drawn_positions;
    std::map<GLuint, GLsizei> attrib_strides;

    void clear() { calls.clear(); }
    // The calls whose name starts with the prefix.
    std::vector<std::string> calls_named(const std::string& prefix) const;

    static gl_fake* current();
};

}  // namespace kt
