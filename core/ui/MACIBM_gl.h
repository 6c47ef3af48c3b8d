#pragma once
// The OpenGL entry points the host calls, loaded by name once a context exists.
// Every GL call of the host goes through this table, so that tests can put a
// recording fake in its place. Once the graphics layer is installed this table is
// the first part of the program's one GL table, and the host uses it as a view.
#include <GL/gl.h>

struct MACIBM_gl_table {
    const GLubyte*(APIENTRY* GetString)(GLenum) = nullptr;
    void(APIENTRY* GetIntegerv)(GLenum, GLint*) = nullptr;
    GLenum(APIENTRY* GetError)() = nullptr;
    void(APIENTRY* ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
    void(APIENTRY* Clear)(GLbitfield) = nullptr;
    void(APIENTRY* Viewport)(GLint, GLint, GLsizei, GLsizei) = nullptr;
    void(APIENTRY* Enable)(GLenum) = nullptr;
    void(APIENTRY* Disable)(GLenum) = nullptr;
    void(APIENTRY* PixelStorei)(GLenum, GLint) = nullptr;
    void(APIENTRY* LightModelfv)(GLenum, const GLfloat*) = nullptr;
    void(APIENTRY* LightModeli)(GLenum, GLint) = nullptr;
    void(APIENTRY* AlphaFunc)(GLenum, GLfloat) = nullptr;
    void(APIENTRY* ShadeModel)(GLenum) = nullptr;
    void(APIENTRY* ColorMaterial)(GLenum, GLenum) = nullptr;
    void(APIENTRY* Fogi)(GLenum, GLint) = nullptr;
    void(APIENTRY* Hint)(GLenum, GLenum) = nullptr;
    void(APIENTRY* BlendFunc)(GLenum, GLenum) = nullptr;
    void(APIENTRY* DepthFunc)(GLenum) = nullptr;
    void(APIENTRY* FrontFace)(GLenum) = nullptr;
    void(APIENTRY* CullFace)(GLenum) = nullptr;
    void(APIENTRY* DepthMask)(GLboolean) = nullptr;
    void(APIENTRY* Flush)() = nullptr;
    void(APIENTRY* Finish)() = nullptr;
    void(APIENTRY* EnableVertexAttribArray)(GLuint) = nullptr;
    void(APIENTRY* GenQueries)(GLsizei, GLuint*) = nullptr;
    void(APIENTRY* BindFramebuffer)(GLenum, GLuint) = nullptr;
    void(APIENTRY* GetFramebufferAttachmentParameteriv)(GLenum, GLenum, GLenum, GLint*) = nullptr;
    void(APIENTRY* GetFloatv)(GLenum, GLfloat*) = nullptr;
};

// The process's table; empty until MACIBM_gl_load has run.
MACIBM_gl_table& MACIBM_gl();

// Fills the table through a loader (SDL_GL_GetProcAddress in the program).
// Returns false when one of the OpenGL 1.1 entry points is missing.
bool MACIBM_gl_load(void* (*loader)(const char* name));
bool MACIBM_gl_load_into(MACIBM_gl_table& table, void* (*loader)(const char* name));

// Makes MACIBM_gl a view of a larger table (the graphics layer's) that load fills
// whole; null goes back to the host's own table.
void MACIBM_gl_use_table(MACIBM_gl_table* table, bool (*load)(void* (*loader)(const char* name)));
