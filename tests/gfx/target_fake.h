#pragma once
// Frame buffers and render buffers on the recording fake: the entry points the
// render targets and the blur use, recorded in the fake's call list, with a model
// of each framebuffer's attachments for the failure report. The fixture adds the
// texture manager, an immediate stream and the screen record.
#include <GL/gl.h>
#include <GL/glext.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/ui/MACIBM_screen.h"
#include "gfx_test_util.h"
#include "tman_fixture.h"

namespace kt {

struct fb_attachment {
    GLint type = GL_NONE;
    GLint name = 0;
    GLint level = 0;
};

class framebuffer_fake {
public:
    explicit framebuffer_fake(gl_fake& fake);
    ~framebuffer_fake();
    framebuffer_fake(const framebuffer_fake&) = delete;
    framebuffer_fake& operator=(const framebuffer_fake&) = delete;

    gl_fake& gl;
    GLuint next_framebuffer = 1, next_renderbuffer = 1;
    GLuint read_framebuffer = 0, draw_framebuffer = 0;
    std::map<GLuint, std::map<GLenum, fb_attachment>> attachments;
    GLenum status = GL_FRAMEBUFFER_COMPLETE;   // what glCheckFramebufferStatus answers
    std::set<GLuint> invalid_renderbuffers;    // glIsRenderbuffer answers false
    std::set<GLuint> invalid_textures;         // glIsTexture answers false
    bool framebuffers_exist = true;            // glIsFramebuffer

    static framebuffer_fake* current();
};

class target_fake_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    gl_fake fake{gl_profile_llvmpipe()};
    shader_fake shaders{fake};
    framebuffer_fake fbs{fake};
    std::unique_ptr<tmantest::manager_state> state;
    OGL_context* ctx = nullptr;
    MACIBM_screen_record saved_screen;
    float saved_flushes = 0;
    int saved_multisample = 0;
};

}  // namespace kt
