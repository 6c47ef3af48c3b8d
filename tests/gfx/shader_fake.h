#pragma once
// Puts a small recording shader compiler, uniform and texture layer behind the GL
// fake's table: shaders keep the strings they were given, a compile fails when
// the joined source still holds an include directive or the marker
// "FAKE_COMPILE_ERROR", a link fails when an attached shader failed, a uniform
// has a location when its name occurs in the program's sources, and the block
// "u_transform" has index 0 when a source declares it as a block.
#include <GL/gl.h>

#include <map>
#include <utility>
#include <string>
#include <vector>

#include "gl_fake.h"

namespace kt {

class shader_fake {
public:
    explicit shader_fake(gl_fake& fake);
    ~shader_fake();
    shader_fake(const shader_fake&) = delete;
    shader_fake& operator=(const shader_fake&) = delete;

    gl_fake& gl;
    std::map<GLuint, std::vector<std::string>> shader_strings;  // the strings of glShaderSource
    std::map<GLuint, GLenum> shader_types;
    std::map<GLuint, std::vector<GLuint>> attached;
    std::map<GLuint, bool> compiled;
    std::map<std::string, GLint> locations;  // every name that got a location
    std::map<std::pair<GLuint, GLenum>, GLint> program_parameters;
    GLuint next_name = 100;

    std::string joined(GLuint shader) const;
    // The joined source of the program's shader of a type, empty when none.
    std::string source_of(GLuint program, GLenum type) const;

    static shader_fake* current();
};

}  // namespace kt
