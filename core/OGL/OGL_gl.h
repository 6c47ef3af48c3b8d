/*
 * Each of the three lists is an X-macro of (type, member, name) triples, and one expansion turns
 * every triple into a null-initialised pointer member of OGL_gl_table, so the lists fix both the
 * members and their order. After the MACIBM_gl_table base come the GL 1.1 members, the 237 listed
 * slots, two untyped placeholders, slot 239 with its own declared type, and the loose pointers.
 * Slot access by number depends on the slot members forming one unbroken run of pointer-sized
 * fields from DrawBuffers onward. OGL_gl_load_core fills only the host part and the GL 1.1 list,
 * leaving slots and loose pointers null.
 */
#pragma once
// The program's one table of OpenGL entry points. The host's table is its first
// part (the GL 1.1 calls of the window system); then the other GL 1.1 calls of the
// graphics code; then the capability probe's 240 numbered slots and its five loose
// pointers. Every GL call of the program goes through it, so a test can put a
// recording fake in its place.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>
#include <type_traits>

#include "core/ui/MACIBM_gl.h"

// GL 1.1 calls of the graphics code beyond the host's: (type, member, name).
#define OGL_GL11_FUNCS(X)                                                                            \
    X(void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei), Scissor, "glScissor")                         \
    X(void(APIENTRY*)(GLenum, GLuint), BindTexture, "glBindTexture")                                 \
    X(void(APIENTRY*)(GLsizei, GLuint*), GenTextures, "glGenTextures")                               \
    X(void(APIENTRY*)(GLsizei, const GLuint*), DeleteTextures, "glDeleteTextures")                   \
    X(void(APIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*),   \
      TexImage2D, "glTexImage2D")                                                                    \
    X(void(APIENTRY*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*),   \
      TexSubImage2D, "glTexSubImage2D")                                                              \
    X(void(APIENTRY*)(GLenum, GLenum, GLint), TexParameteri, "glTexParameteri")                      \
    X(void(APIENTRY*)(GLenum, GLenum, GLfloat), TexParameterf, "glTexParameterf")                    \
    X(void(APIENTRY*)(GLenum, GLint, GLenum, GLint*), GetTexLevelParameteriv, "glGetTexLevelParameteriv") \
    X(void(APIENTRY*)(GLenum, GLint, GLenum, GLenum, void*), GetTexImage, "glGetTexImage")           \
    X(void(APIENTRY*)(GLenum, GLboolean*), GetBooleanv, "glGetBooleanv")                             \
    X(GLboolean(APIENTRY*)(GLenum), IsEnabled, "glIsEnabled")                                        \
    X(void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*), ReadPixels, "glReadPixels")      \
    X(void(APIENTRY*)(GLenum, GLint, GLsizei), DrawArrays, "glDrawArrays")                           \
    X(void(APIENTRY*)(GLenum, GLsizei, GLenum, const void*), DrawElements, "glDrawElements")         \
    X(void(APIENTRY*)(GLenum), DrawBuffer, "glDrawBuffer")                                           \
    X(void(APIENTRY*)(GLenum), ReadBuffer, "glReadBuffer")                                           \
    X(void(APIENTRY*)(GLdouble), ClearDepth, "glClearDepth")                                         \
    X(GLboolean(APIENTRY*)(GLuint), IsTexture, "glIsTexture")

// The probe's slots 0 to 236, in slot order: (type, member, name).
#define OGL_SLOT_FUNCS(X)                                                                            \
    X(PFNGLDRAWBUFFERSPROC, DrawBuffers, "glDrawBuffers")                                            \
    X(PFNGLVERTEXATTRIB1DPROC, VertexAttrib1d, "glVertexAttrib1d")                                   \
    X(PFNGLVERTEXATTRIB1DVPROC, VertexAttrib1dv, "glVertexAttrib1dv")                                \
    X(PFNGLVERTEXATTRIB1FPROC, VertexAttrib1f, "glVertexAttrib1f")                                   \
    X(PFNGLVERTEXATTRIB1FVPROC, VertexAttrib1fv, "glVertexAttrib1fv")                                \
    X(PFNGLVERTEXATTRIB1SPROC, VertexAttrib1s, "glVertexAttrib1s")                                   \
    X(PFNGLVERTEXATTRIB1SVPROC, VertexAttrib1sv, "glVertexAttrib1sv")                                \
    X(PFNGLVERTEXATTRIB2DPROC, VertexAttrib2d, "glVertexAttrib2d")                                   \
    X(PFNGLVERTEXATTRIB2DVPROC, VertexAttrib2dv, "glVertexAttrib2dv")                                \
    X(PFNGLVERTEXATTRIB2FPROC, VertexAttrib2f, "glVertexAttrib2f")                                   \
    X(PFNGLVERTEXATTRIB2FVPROC, VertexAttrib2fv, "glVertexAttrib2fv")                                \
    X(PFNGLVERTEXATTRIB2SPROC, VertexAttrib2s, "glVertexAttrib2s")                                   \
    X(PFNGLVERTEXATTRIB2SVPROC, VertexAttrib2sv, "glVertexAttrib2sv")                                \
    X(PFNGLVERTEXATTRIB3DPROC, VertexAttrib3d, "glVertexAttrib3d")                                   \
    X(PFNGLVERTEXATTRIB3DVPROC, VertexAttrib3dv, "glVertexAttrib3dv")                                \
    X(PFNGLVERTEXATTRIB3FPROC, VertexAttrib3f, "glVertexAttrib3f")                                   \
    X(PFNGLVERTEXATTRIB3FVPROC, VertexAttrib3fv, "glVertexAttrib3fv")                                \
    X(PFNGLVERTEXATTRIB3SPROC, VertexAttrib3s, "glVertexAttrib3s")                                   \
    X(PFNGLVERTEXATTRIB3SVPROC, VertexAttrib3sv, "glVertexAttrib3sv")                                \
    X(PFNGLVERTEXATTRIB4NBVPROC, VertexAttrib4Nbv, "glVertexAttrib4Nbv")                             \
    X(PFNGLVERTEXATTRIB4NIVPROC, VertexAttrib4Niv, "glVertexAttrib4Niv")                             \
    X(PFNGLVERTEXATTRIB4NSVPROC, VertexAttrib4Nsv, "glVertexAttrib4Nsv")                             \
    X(PFNGLVERTEXATTRIB4NUBPROC, VertexAttrib4Nub, "glVertexAttrib4Nub")                             \
    X(PFNGLVERTEXATTRIB4NUBVPROC, VertexAttrib4Nubv, "glVertexAttrib4Nubv")                          \
    X(PFNGLVERTEXATTRIB4NUIVPROC, VertexAttrib4Nuiv, "glVertexAttrib4Nuiv")                          \
    X(PFNGLVERTEXATTRIB4NUSVPROC, VertexAttrib4Nusv, "glVertexAttrib4Nusv")                          \
    X(PFNGLVERTEXATTRIB4BVPROC, VertexAttrib4bv, "glVertexAttrib4bv")                                \
    X(PFNGLVERTEXATTRIB4DPROC, VertexAttrib4d, "glVertexAttrib4d")                                   \
    X(PFNGLVERTEXATTRIB4DVPROC, VertexAttrib4dv, "glVertexAttrib4dv")                                \
    X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f, "glVertexAttrib4f")                                   \
    X(PFNGLVERTEXATTRIB4FVPROC, VertexAttrib4fv, "glVertexAttrib4fv")                                \
    X(PFNGLVERTEXATTRIB4IVPROC, VertexAttrib4iv, "glVertexAttrib4iv")                                \
    X(PFNGLVERTEXATTRIB4SPROC, VertexAttrib4s, "glVertexAttrib4s")                                   \
    X(PFNGLVERTEXATTRIB4SVPROC, VertexAttrib4sv, "glVertexAttrib4sv")                                \
    X(PFNGLVERTEXATTRIB4UBVPROC, VertexAttrib4ubv, "glVertexAttrib4ubv")                             \
    X(PFNGLVERTEXATTRIB4UIVPROC, VertexAttrib4uiv, "glVertexAttrib4uiv")                             \
    X(PFNGLVERTEXATTRIB4USVPROC, VertexAttrib4usv, "glVertexAttrib4usv")                             \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer, "glVertexAttribPointer")                    \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArraySlot, "glEnableVertexAttribArray")    \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray, "glDisableVertexAttribArray")     \
    X(PFNGLGETVERTEXATTRIBDVPROC, GetVertexAttribdv, "glGetVertexAttribdv")                          \
    X(PFNGLGETVERTEXATTRIBFVPROC, GetVertexAttribfv, "glGetVertexAttribfv")                          \
    X(PFNGLGETVERTEXATTRIBIVPROC, GetVertexAttribiv, "glGetVertexAttribiv")                          \
    X(PFNGLGETVERTEXATTRIBPOINTERVPROC, GetVertexAttribPointerv, "glGetVertexAttribPointerv")        \
    X(PFNGLDELETESHADERPROC, DeleteShader, "glDeleteShader")                                         \
    X(PFNGLDETACHSHADERPROC, DetachShader, "glDetachShader")                                         \
    X(PFNGLCREATESHADERPROC, CreateShader, "glCreateShader")                                         \
    X(PFNGLSHADERSOURCEPROC, ShaderSource, "glShaderSource")                                         \
    X(PFNGLCOMPILESHADERPROC, CompileShader, "glCompileShader")                                      \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram, "glCreateProgram")                                      \
    X(PFNGLATTACHSHADERPROC, AttachShader, "glAttachShader")                                         \
    X(PFNGLLINKPROGRAMPROC, LinkProgram, "glLinkProgram")                                            \
    X(PFNGLUSEPROGRAMPROC, UseProgram, "glUseProgram")                                               \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram, "glDeleteProgram")                                      \
    X(PFNGLVALIDATEPROGRAMPROC, ValidateProgram, "glValidateProgram")                                \
    X(PFNGLUNIFORM1FPROC, Uniform1f, "glUniform1f")                                                  \
    X(PFNGLUNIFORM2FPROC, Uniform2f, "glUniform2f")                                                  \
    X(PFNGLUNIFORM3FPROC, Uniform3f, "glUniform3f")                                                  \
    X(PFNGLUNIFORM4FPROC, Uniform4f, "glUniform4f")                                                  \
    X(PFNGLUNIFORM1IPROC, Uniform1i, "glUniform1i")                                                  \
    X(PFNGLUNIFORM2IPROC, Uniform2i, "glUniform2i")                                                  \
    X(PFNGLUNIFORM3IPROC, Uniform3i, "glUniform3i")                                                  \
    X(PFNGLUNIFORM4IPROC, Uniform4i, "glUniform4i")                                                  \
    X(PFNGLUNIFORM1FVPROC, Uniform1fv, "glUniform1fv")                                               \
    X(PFNGLUNIFORM2FVPROC, Uniform2fv, "glUniform2fv")                                               \
    X(PFNGLUNIFORM3FVPROC, Uniform3fv, "glUniform3fv")                                               \
    X(PFNGLUNIFORM4FVPROC, Uniform4fv, "glUniform4fv")                                               \
    X(PFNGLUNIFORM1IVPROC, Uniform1iv, "glUniform1iv")                                               \
    X(PFNGLUNIFORM2IVPROC, Uniform2iv, "glUniform2iv")                                               \
    X(PFNGLUNIFORM3IVPROC, Uniform3iv, "glUniform3iv")                                               \
    X(PFNGLUNIFORM4IVPROC, Uniform4iv, "glUniform4iv")                                               \
    X(PFNGLUNIFORMMATRIX2FVPROC, UniformMatrix2fv, "glUniformMatrix2fv")                             \
    X(PFNGLUNIFORMMATRIX3FVPROC, UniformMatrix3fv, "glUniformMatrix3fv")                             \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv, "glUniformMatrix4fv")                             \
    X(PFNGLISSHADERPROC, IsShader, "glIsShader")                                                     \
    X(PFNGLISPROGRAMPROC, IsProgram, "glIsProgram")                                                  \
    X(PFNGLGETSHADERIVPROC, GetShaderiv, "glGetShaderiv")                                            \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv, "glGetProgramiv")                                         \
    X(PFNGLGETATTACHEDSHADERSPROC, GetAttachedShaders, "glGetAttachedShaders")                       \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog, "glGetShaderInfoLog")                             \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog, "glGetProgramInfoLog")                          \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation, "glGetUniformLocation")                       \
    X(PFNGLGETACTIVEUNIFORMPROC, GetActiveUniform, "glGetActiveUniform")                             \
    X(PFNGLGETUNIFORMFVPROC, GetUniformfv, "glGetUniformfv")                                         \
    X(PFNGLGETUNIFORMIVPROC, GetUniformiv, "glGetUniformiv")                                         \
    X(PFNGLGETSHADERSOURCEPROC, GetShaderSource, "glGetShaderSource")                                \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation, "glBindAttribLocation")                       \
    X(PFNGLGETACTIVEATTRIBPROC, GetActiveAttrib, "glGetActiveAttrib")                                \
    X(PFNGLGETATTRIBLOCATIONPROC, GetAttribLocation, "glGetAttribLocation")                          \
    X(PFNGLSTENCILFUNCSEPARATEPROC, StencilFuncSeparate, "glStencilFuncSeparate")                    \
    X(PFNGLSTENCILOPSEPARATEPROC, StencilOpSeparate, "glStencilOpSeparate")                          \
    X(PFNGLSTENCILMASKSEPARATEPROC, StencilMaskSeparate, "glStencilMaskSeparate")                    \
    X(PFNGLCOMPRESSEDTEXIMAGE3DPROC, CompressedTexImage3D, "glCompressedTexImage3D")                 \
    X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, CompressedTexImage2D, "glCompressedTexImage2D")                 \
    X(PFNGLCOMPRESSEDTEXIMAGE1DPROC, CompressedTexImage1D, "glCompressedTexImage1D")                 \
    X(PFNGLCOMPRESSEDTEXSUBIMAGE3DPROC, CompressedTexSubImage3D, "glCompressedTexSubImage3D")        \
    X(PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC, CompressedTexSubImage2D, "glCompressedTexSubImage2D")        \
    X(PFNGLCOMPRESSEDTEXSUBIMAGE1DPROC, CompressedTexSubImage1D, "glCompressedTexSubImage1D")        \
    X(PFNGLGETCOMPRESSEDTEXIMAGEPROC, GetCompressedTexImage, "glGetCompressedTexImage")              \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate, "glBlendFuncSeparate")                          \
    X(PFNGLBINDBUFFERPROC, BindBuffer, "glBindBuffer")                                               \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers, "glDeleteBuffers")                                      \
    X(PFNGLGENBUFFERSPROC, GenBuffers, "glGenBuffers")                                               \
    X(PFNGLISBUFFERPROC, IsBuffer, "glIsBuffer")                                                     \
    X(PFNGLBUFFERDATAPROC, BufferData, "glBufferData")                                               \
    X(PFNGLBUFFERSUBDATAPROC, BufferSubData, "glBufferSubData")                                      \
    X(PFNGLGETBUFFERSUBDATAPROC, GetBufferSubData, "glGetBufferSubData")                             \
    X(PFNGLMAPBUFFERPROC, MapBuffer, "glMapBuffer")                                                  \
    X(PFNGLUNMAPBUFFERPROC, UnmapBuffer, "glUnmapBuffer")                                            \
    X(PFNGLGETBUFFERPARAMETERIVPROC, GetBufferParameteriv, "glGetBufferParameteriv")                 \
    X(PFNGLGETBUFFERPOINTERVPROC, GetBufferPointerv, "glGetBufferPointerv")                          \
    X(PFNGLGENQUERIESPROC, GenQueriesSlot, "glGenQueries")                                           \
    X(PFNGLDELETEQUERIESPROC, DeleteQueries, "glDeleteQueries")                                      \
    X(PFNGLISQUERYPROC, IsQuery, "glIsQuery")                                                        \
    X(PFNGLBEGINQUERYPROC, BeginQuery, "glBeginQuery")                                               \
    X(PFNGLENDQUERYPROC, EndQuery, "glEndQuery")                                                     \
    X(PFNGLGETQUERYIVPROC, GetQueryiv, "glGetQueryiv")                                               \
    X(PFNGLGETQUERYOBJECTIVPROC, GetQueryObjectiv, "glGetQueryObjectiv")                             \
    X(PFNGLGETQUERYOBJECTUIVPROC, GetQueryObjectuiv, "glGetQueryObjectuiv")                          \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, BlendEquationSeparate, "glBlendEquationSeparate")              \
    X(PFNGLUNIFORMMATRIX2X3FVPROC, UniformMatrix2x3fv, "glUniformMatrix2x3fv")                       \
    X(PFNGLUNIFORMMATRIX3X2FVPROC, UniformMatrix3x2fv, "glUniformMatrix3x2fv")                       \
    X(PFNGLUNIFORMMATRIX2X4FVPROC, UniformMatrix2x4fv, "glUniformMatrix2x4fv")                       \
    X(PFNGLUNIFORMMATRIX4X2FVPROC, UniformMatrix4x2fv, "glUniformMatrix4x2fv")                       \
    X(PFNGLUNIFORMMATRIX3X4FVPROC, UniformMatrix3x4fv, "glUniformMatrix3x4fv")                       \
    X(PFNGLUNIFORMMATRIX4X3FVPROC, UniformMatrix4x3fv, "glUniformMatrix4x3fv")                       \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray, "glBindVertexArray")                                \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays, "glDeleteVertexArrays")                       \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays, "glGenVertexArrays")                                \
    X(PFNGLISVERTEXARRAYPROC, IsVertexArray, "glIsVertexArray")                                      \
    X(PFNGLPROGRAMPARAMETERIARBPROC, ProgramParameteriARB, "glProgramParameteriARB")                 \
    X(PFNGLFRAMEBUFFERTEXTUREARBPROC, FramebufferTextureARB, "glFramebufferTextureARB")              \
    X(PFNGLFRAMEBUFFERTEXTURELAYERARBPROC, FramebufferTextureLayerARB, "glFramebufferTextureLayerARB") \
    X(PFNGLFRAMEBUFFERTEXTUREFACEARBPROC, FramebufferTextureFaceARB, "glFramebufferTextureFaceARB")  \
    X(PFNGLGETUNIFORMINDICESPROC, GetUniformIndices, "glGetUniformIndices")                          \
    X(PFNGLGETACTIVEUNIFORMSIVPROC, GetActiveUniformsiv, "glGetActiveUniformsiv")                    \
    X(PFNGLGETACTIVEUNIFORMNAMEPROC, GetActiveUniformName, "glGetActiveUniformName")                 \
    X(PFNGLGETUNIFORMBLOCKINDEXPROC, GetUniformBlockIndex, "glGetUniformBlockIndex")                 \
    X(PFNGLGETACTIVEUNIFORMBLOCKIVPROC, GetActiveUniformBlockiv, "glGetActiveUniformBlockiv")        \
    X(PFNGLGETACTIVEUNIFORMBLOCKNAMEPROC, GetActiveUniformBlockName, "glGetActiveUniformBlockName")  \
    X(PFNGLUNIFORMBLOCKBINDINGPROC, UniformBlockBinding, "glUniformBlockBinding")                    \
    X(PFNGLBINDBUFFERRANGEPROC, BindBufferRange, "glBindBufferRange")                                \
    X(PFNGLBINDBUFFERBASEPROC, BindBufferBase, "glBindBufferBase")                                   \
    X(PFNGLISRENDERBUFFEREXTPROC, IsRenderbufferEXT, "glIsRenderbufferEXT")                          \
    X(PFNGLBINDRENDERBUFFEREXTPROC, BindRenderbufferEXT, "glBindRenderbufferEXT")                    \
    X(PFNGLDELETERENDERBUFFERSEXTPROC, DeleteRenderbuffersEXT, "glDeleteRenderbuffersEXT")           \
    X(PFNGLGENRENDERBUFFERSEXTPROC, GenRenderbuffersEXT, "glGenRenderbuffersEXT")                    \
    X(PFNGLRENDERBUFFERSTORAGEEXTPROC, RenderbufferStorageEXT, "glRenderbufferStorageEXT")           \
    X(PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC, GetRenderbufferParameterivEXT, "glGetRenderbufferParameterivEXT") \
    X(PFNGLISFRAMEBUFFEREXTPROC, IsFramebufferEXT, "glIsFramebufferEXT")                             \
    X(PFNGLBINDFRAMEBUFFEREXTPROC, BindFramebufferEXT, "glBindFramebufferEXT")                       \
    X(PFNGLDELETEFRAMEBUFFERSEXTPROC, DeleteFramebuffersEXT, "glDeleteFramebuffersEXT")              \
    X(PFNGLGENFRAMEBUFFERSEXTPROC, GenFramebuffersEXT, "glGenFramebuffersEXT")                       \
    X(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, CheckFramebufferStatusEXT, "glCheckFramebufferStatusEXT")  \
    X(PFNGLFRAMEBUFFERTEXTURE1DEXTPROC, FramebufferTexture1DEXT, "glFramebufferTexture1DEXT")        \
    X(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, FramebufferTexture2DEXT, "glFramebufferTexture2DEXT")        \
    X(PFNGLFRAMEBUFFERTEXTURE3DEXTPROC, FramebufferTexture3DEXT, "glFramebufferTexture3DEXT")        \
    X(PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, FramebufferRenderbufferEXT, "glFramebufferRenderbufferEXT") \
    X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC, GetFramebufferAttachmentParameterivEXT,       \
      "glGetFramebufferAttachmentParameterivEXT")                                                    \
    X(PFNGLGENERATEMIPMAPEXTPROC, GenerateMipmapEXT, "glGenerateMipmapEXT")                          \
    X(PFNGLBLITFRAMEBUFFEREXTPROC, BlitFramebufferEXT, "glBlitFramebufferEXT")                       \
    X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEEXTPROC, RenderbufferStorageMultisampleEXT,                 \
      "glRenderbufferStorageMultisampleEXT")                                                         \
    X(PFNGLCOLORMASKINDEXEDEXTPROC, ColorMaskIndexedEXT, "glColorMaskIndexedEXT")                    \
    X(PFNGLGETBOOLEANINDEXEDVEXTPROC, GetBooleanIndexedvEXT, "glGetBooleanIndexedvEXT")              \
    X(PFNGLGETINTEGERINDEXEDVEXTPROC, GetIntegerIndexedvEXT, "glGetIntegerIndexedvEXT")              \
    X(PFNGLENABLEINDEXEDEXTPROC, EnableIndexedEXT, "glEnableIndexedEXT")                             \
    X(PFNGLDISABLEINDEXEDEXTPROC, DisableIndexedEXT, "glDisableIndexedEXT")                          \
    X(PFNGLISENABLEDINDEXEDEXTPROC, IsEnabledIndexedEXT, "glIsEnabledIndexedEXT")                    \
    X(PFNGLVERTEXATTRIBDIVISORARBPROC, VertexAttribDivisorARB, "glVertexAttribDivisorARB")           \
    X(PFNGLDRAWARRAYSINSTANCEDARBPROC, DrawArraysInstancedARB, "glDrawArraysInstancedARB")           \
    X(PFNGLDRAWELEMENTSINSTANCEDARBPROC, DrawElementsInstancedARB, "glDrawElementsInstancedARB")     \
    X(PFNGLGETUNIFORMUIVEXTPROC, GetUniformuivEXT, "glGetUniformuivEXT")                             \
    X(PFNGLBINDFRAGDATALOCATIONEXTPROC, BindFragDataLocationEXT, "glBindFragDataLocationEXT")        \
    X(PFNGLGETFRAGDATALOCATIONEXTPROC, GetFragDataLocationEXT, "glGetFragDataLocationEXT")           \
    X(PFNGLUNIFORM1UIEXTPROC, Uniform1uiEXT, "glUniform1uiEXT")                                      \
    X(PFNGLUNIFORM2UIEXTPROC, Uniform2uiEXT, "glUniform2uiEXT")                                      \
    X(PFNGLUNIFORM3UIEXTPROC, Uniform3uiEXT, "glUniform3uiEXT")                                      \
    X(PFNGLUNIFORM4UIEXTPROC, Uniform4uiEXT, "glUniform4uiEXT")                                      \
    X(PFNGLUNIFORM1UIVEXTPROC, Uniform1uivEXT, "glUniform1uivEXT")                                   \
    X(PFNGLUNIFORM2UIVEXTPROC, Uniform2uivEXT, "glUniform2uivEXT")                                   \
    X(PFNGLUNIFORM3UIVEXTPROC, Uniform3uivEXT, "glUniform3uivEXT")                                   \
    X(PFNGLUNIFORM4UIVEXTPROC, Uniform4uivEXT, "glUniform4uivEXT")                                   \
    X(PFNGLFENCESYNCPROC, FenceSync, "glFenceSync")                                                  \
    X(PFNGLISSYNCPROC, IsSync, "glIsSync")                                                           \
    X(PFNGLDELETESYNCPROC, DeleteSync, "glDeleteSync")                                               \
    X(PFNGLCLIENTWAITSYNCPROC, ClientWaitSync, "glClientWaitSync")                                   \
    X(PFNGLWAITSYNCPROC, WaitSync, "glWaitSync")                                                     \
    X(PFNGLGETINTEGER64VPROC, GetInteger64v, "glGetInteger64v")                                      \
    X(PFNGLGETSYNCIVPROC, GetSynciv, "glGetSynciv")                                                  \
    X(PFNGLCOPYBUFFERSUBDATAPROC, CopyBufferSubData, "glCopyBufferSubData")                          \
    X(PFNGLDEBUGMESSAGECONTROLARBPROC, DebugMessageControlARB, "glDebugMessageControlARB")           \
    X(PFNGLDEBUGMESSAGEINSERTARBPROC, DebugMessageInsertARB, "glDebugMessageInsertARB")              \
    X(PFNGLDEBUGMESSAGECALLBACKARBPROC, DebugMessageCallbackARB, "glDebugMessageCallbackARB")        \
    X(PFNGLGETDEBUGMESSAGELOGARBPROC, GetDebugMessageLogARB, "glGetDebugMessageLogARB")              \
    X(PFNGLPUSHDEBUGGROUPPROC, PushDebugGroup, "glPushDebugGroup")                                   \
    X(PFNGLPOPDEBUGGROUPPROC, PopDebugGroup, "glPopDebugGroup")                                      \
    X(PFNGLOBJECTLABELPROC, ObjectLabel, "glObjectLabel")                                            \
    X(PFNGLGETOBJECTLABELPROC, GetObjectLabel, "glGetObjectLabel")                                   \
    X(PFNGLOBJECTPTRLABELPROC, ObjectPtrLabel, "glObjectPtrLabel")                                   \
    X(PFNGLGETOBJECTPTRLABELPROC, GetObjectPtrLabel, "glGetObjectPtrLabel")                          \
    X(PFNGLFRAMEBUFFERTEXTURELAYEREXTPROC, FramebufferTextureLayerEXT, "glFramebufferTextureLayerEXT") \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex, "glDrawElementsBaseVertex")           \
    X(PFNGLDRAWRANGEELEMENTSBASEVERTEXPROC, DrawRangeElementsBaseVertex, "glDrawRangeElementsBaseVertex") \
    X(PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXPROC, DrawElementsInstancedBaseVertex,                     \
      "glDrawElementsInstancedBaseVertex")                                                           \
    X(PFNGLMULTIDRAWELEMENTSBASEVERTEXPROC, MultiDrawElementsBaseVertex, "glMultiDrawElementsBaseVertex") \
    X(PFNGLPATCHPARAMETERIPROC, PatchParameteri, "glPatchParameteri")                                \
    X(PFNGLPATCHPARAMETERFVPROC, PatchParameterfv, "glPatchParameterfv")                             \
    X(PFNGLVIEWPORTARRAYVPROC, ViewportArrayv, "glViewportArrayv")                                   \
    X(PFNGLVIEWPORTINDEXEDFPROC, ViewportIndexedf, "glViewportIndexedf")                             \
    X(PFNGLVIEWPORTINDEXEDFVPROC, ViewportIndexedfv, "glViewportIndexedfv")                          \
    X(PFNGLSCISSORARRAYVPROC, ScissorArrayv, "glScissorArrayv")                                      \
    X(PFNGLSCISSORINDEXEDPROC, ScissorIndexed, "glScissorIndexed")                                   \
    X(PFNGLSCISSORINDEXEDVPROC, ScissorIndexedv, "glScissorIndexedv")                                \
    X(PFNGLDEPTHRANGEARRAYVPROC, DepthRangeArrayv, "glDepthRangeArrayv")                             \
    X(PFNGLDEPTHRANGEINDEXEDPROC, DepthRangeIndexed, "glDepthRangeIndexed")                          \
    X(PFNGLGETFLOATI_VPROC, GetFloati_v, "glGetFloati_v")                                            \
    X(PFNGLGETDOUBLEI_VPROC, GetDoublei_v, "glGetDoublei_v")                                         \
    X(PFNGLTEXSTORAGE1DPROC, TexStorage1D, "glTexStorage1D")                                         \
    X(PFNGLTEXSTORAGE2DPROC, TexStorage2D, "glTexStorage2D")                                         \
    X(PFNGLTEXSTORAGE3DPROC, TexStorage3D, "glTexStorage3D")                                         \
    X(PFNGLBUFFERSTORAGEPROC, BufferStorage, "glBufferStorage")                                      \
    X(PFNGLTEXIMAGE2DMULTISAMPLEPROC, TexImage2DMultisample, "glTexImage2DMultisample")              \
    X(PFNGLTEXIMAGE3DMULTISAMPLEPROC, TexImage3DMultisample, "glTexImage3DMultisample")              \
    X(PFNGLGETMULTISAMPLEFVPROC, GetMultisamplefv, "glGetMultisamplefv")                             \
    X(PFNGLSAMPLEMASKIPROC, SampleMaski, "glSampleMaski")                                            \
    X(PFNGLBINDBUFFERSBASEPROC, BindBuffersBase, "glBindBuffersBase")                                \
    X(PFNGLBINDBUFFERSRANGEPROC, BindBuffersRange, "glBindBuffersRange")                             \
    X(PFNGLBINDTEXTURESPROC, BindTextures, "glBindTextures")                                         \
    X(PFNGLBINDSAMPLERSPROC, BindSamplers, "glBindSamplers")                                         \
    X(PFNGLBINDIMAGETEXTURESPROC, BindImageTextures, "glBindImageTextures")                          \
    X(PFNGLBINDVERTEXBUFFERSPROC, BindVertexBuffers, "glBindVertexBuffers")                          \
    X(PFNGLGETPROGRAMBINARYPROC, GetProgramBinary, "glGetProgramBinary")                             \
    X(PFNGLPROGRAMBINARYPROC, ProgramBinary, "glProgramBinary")                                      \
    X(PFNGLPROGRAMPARAMETERIPROC, ProgramParameteri, "glProgramParameteri")                          \
    X(PFNGLCLIPCONTROLPROC, ClipControl, "glClipControl")                                            \
    X(PFNGLMAPBUFFERRANGEPROC, MapBufferRange, "glMapBufferRange")                                   \
    X(PFNGLFLUSHMAPPEDBUFFERRANGEPROC, FlushMappedBufferRange, "glFlushMappedBufferRange")

// The five loose pointers of the probe.
#define OGL_LOOSE_FUNCS(X)                                                                           \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture, "glActiveTexture")                                      \
    X(PFNGLTEXIMAGE3DPROC, TexImage3D, "glTexImage3D")                                               \
    X(PFNGLTEXSUBIMAGE3DPROC, TexSubImage3D, "glTexSubImage3D")                                      \
    X(PFNGLCOPYTEXSUBIMAGE3DPROC, CopyTexSubImage3D, "glCopyTexSubImage3D")                          \
    X(PFNGLBLENDCOLORPROC, BlendColor, "glBlendColor")

// Counts slot numbers 0 to 239: the 237 entries of OGL_SLOT_FUNCS, the placeholders Slot237 and
// Slot238, and SetViewport. OGL_slot, OGL_set_slot and OGL_slot_name all reject a number below 0
// or at or above this count, answering null or doing nothing, so slot 240 never reaches
// ActiveTexture, the first loose pointer after the run. The source's name table is sized by this
// count and padded with three nulls, and a static_assert there pins the list at 237, so an entry
// added to OGL_SLOT_FUNCS fails that assertion and overfills the name table.
inline constexpr int OGL_slot_count = 240;
// The number of SetViewport, the last slot: 239 pointer widths past DrawBuffers, 1912 bytes with
// 8-byte pointers. That offset holds only while the 237 listed members and both placeholders are
// each one pointer wide with no gap. Slot 239 has no OGL_SLOT_FUNCS entry, so OGL_slot_name(239)
// answers null, and the member is reached either by number through OGL_slot(t, OGL_viewport_slot)
// or by name as t.SetViewport.
inline constexpr int OGL_viewport_slot = 239;

// Fields follow the members of MACIBM_gl_table in the order the macro lists give them. Only the
// run from DrawBuffers through SetViewport is addressed by number; every other member is reached
// by name, so its position does not affect slot access. A member inserted inside that run, or a
// slot type wider than void*, shifts every later slot number, and the static_assert in the source
// checks only the width of DrawBuffers' type. OGL_gl() hands out one function-local static
// instance by reference.
struct OGL_gl_table : MACIBM_gl_table {
// std::type_identity_t turns each spelled-out function pointer type, such as
// void(APIENTRY*)(GLenum), into a single type name, so the declaration "type member = nullptr" is
// valid. Without it, "void(APIENTRY*)(GLenum) BindTexture" is not a valid declaration, because the
// name would have to sit inside the parentheses. The PFNGL typedefs pass through unchanged. Every
// member starts null, so OGL_slot answers null for a slot that was never set, and a GL 1.1 member
// stays null until OGL_gl_load_core finds it.
#define OGL_GL_MEMBER(type, member, name) std::type_identity_t<type> member = nullptr;
    // The nineteen GL 1.1 calls beyond the host's sit before DrawBuffers and lie outside slot
    // numbering. OGL_gl_load_core looks each one up by its name string through the loader it is
    // given. A missing one makes that function answer false but does not stop it filling the rest.
    OGL_GL11_FUNCS(OGL_GL_MEMBER)
    // Slots 0 to 239; 237 and 238 stay null.
    OGL_SLOT_FUNCS(OGL_GL_MEMBER)
    void* Slot237 = nullptr;
    // Slot238 and Slot237 just above are placeholders that keep SetViewport at slot 239. They are
    // plain void* because no call type is given for them, so OGL_slot answers whatever
    // OGL_set_slot last stored there, and null before that.
    void* Slot238 = nullptr;
    // Slot 239 has no entry in OGL_SLOT_FUNCS, so its type is declared here rather than taken from
    // a PFNGL typedef, it has no GL name, and the static_assert on the list does not count it.
    // OGL_set_slot(t, OGL_viewport_slot, p) writes this member, and a later call through it uses
    // the (GLint, GLint, GLsizei, GLsizei) signature declared here, so p must have that signature.
    void(APIENTRY* SetViewport)(GLint, GLint, GLsizei, GLsizei) = nullptr;  // slot 239
    // The loose pointers follow slot 239, so OGL_slot and OGL_set_slot cannot reach them: slot 240
    // is rejected before any offset is taken. They are reached only by member name, and
    // OGL_gl_load_core leaves them null.
    OGL_LOOSE_FUNCS(OGL_GL_MEMBER)
#undef OGL_GL_MEMBER
};

// The program's table. Until the graphics layer is installed into the host
// (OGL_install_host_hooks), the host keeps a table of its own.
OGL_gl_table& OGL_gl();

// The slot's entry point as stored (null when absent); the slot's GL name.
void* OGL_slot(const OGL_gl_table& t, int slot);
// Stores the pointer's bits in the slot member at its byte offset, so slot 0 sets DrawBuffers and
// slot 239 sets SetViewport. A number below 0, or 240 and above, is ignored without notice.
// Nothing ties the stored pointer to the slot's call type, so a later call through the member
// assumes the entry matches it. Storing null marks the slot absent, and OGL_slot then answers
// null.
void OGL_set_slot(OGL_gl_table& t, int slot, void* entry);
// The third field of the slot's OGL_SLOT_FUNCS entry, such as "glDrawBuffers" for slot 0 and
// "glFlushMappedBufferRange" for slot 236. Numbers outside 0 to 239 also answer null. The names
// are string literals, so the pointer stays valid for the whole run.
const char* OGL_slot_name(int slot);  // null for 237 to 239

// How entry points are looked up by name: SDL_GL_GetProcAddress in the program;
// tests put their fake's lookup here.
using OGL_proc_loader = void* (*)(const char* name);
// A null loader restores the default SDL_GL_GetProcAddress lookup, so the stored loader is never
// null. The choice is one process-wide value that lasts until the next call. OGL_gl_load_core does
// not read it and uses the loader passed to it instead.
void OGL_set_proc_loader(OGL_proc_loader loader);
// Answers the SDL_GL_GetProcAddress wrapper until OGL_set_proc_loader installs another, and never
// null.
OGL_proc_loader OGL_get_proc_loader();

// Fills the host's part and the graphics layer's other GL 1.1 calls through the
// loader; false when one of them is missing.
bool OGL_gl_load_core(void* (*loader)(const char* name));
