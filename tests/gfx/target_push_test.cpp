// Render targets on the recording fake: building on the first push, restoring on
// the pop, the nesting of sRGB, multisample and depth-convention switches, the
// mipmaps of off-screen windows, attachments by texture kind, and the report of an
// incomplete frame buffer.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_render_target.h"
#include "core/TEX/tman.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/window_mgr.h"
#include "core/utils/alert.h"
#include "core/utils/tunables.h"
#include "target_fake.h"

namespace {

using calls = std::vector<std::string>;
using kt::gl_call;

constexpr tman_flags library_flags = 0x140002;    // the frame-buffer library's targets
constexpr tman_flags offscreen_flags = 0x114C202;  // the off-screen windows' targets

class TargetPush : public kt::target_fake_test {
protected:
    // The calls of the fake from the first one named `from` on.
    calls after(const std::string& from) const {
        calls out;
        bool on = false;
        for (const std::string& c : fake.calls) {
            on = on || c.rfind(from, 0) == 0;
            if (on) out.push_back(c);
        }
        return out;
    }
    // calls_named matches by prefix: below, "RenderbufferStorage" also picks up
    // RenderbufferStorageMultisample.
    size_t count(const std::string& prefix) const { return fake.calls_named(prefix).size(); }
};

TEST_F(TargetPush, TheFirstPushBuildsAndASecondOfTheSameSizeDoesNot) {
    OGL_render_target t(0, library_flags, OGL_rt_depth_renderbuffer, 32, 16, 1, 0, 0, "library fbo");
    // The constructor's calls are dropped, so what follows shows that the first push alone creates
    // and uploads the colour texture, allocates depth storage and checks status once.
    fake.clear();
    OGL_push_render_target(&t, 0, 0);
    ASSERT_NE(t.textures[0], nullptr);
    EXPECT_EQ(t.textures[0]->get_name(), "fbo-library fbo-fbu");
    EXPECT_EQ(t.textures[0]->flags, library_flags | 0x1082000u);
    EXPECT_GE(t.textures[0]->id, tman_first_dynamic_id);
    EXPECT_EQ(fake.calls_named("TexImage2D"),
              calls{gl_call("TexImage2D", {GL_TEXTURE_2D, 0, GL_SRGB_ALPHA, 32, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE})});
    EXPECT_EQ(fake.calls_named("RenderbufferStorage"),
              calls{gl_call("RenderbufferStorage", {GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, 32, 16})});
    EXPECT_EQ(count("CheckFramebufferStatus"), 1u);
    // While the target is pushed, the context's framebuffer cache holds its drawing framebuffer.
    EXPECT_EQ(ctx->framebuffer, static_cast<int32_t>(t.drawing_framebuffer));
    OGL_pop_render_target(&t);

    const GLuint first_name = t.textures[0]->gl_name.load();
    fake.clear();
    // At the same size nothing is rebuilt or re-checked, and the only framebuffer call is the one
    // bind of the drawing framebuffer.
    OGL_push_render_target(&t, 0, 0);
    EXPECT_EQ(count("TexImage2D"), 0u);
    EXPECT_EQ(count("CheckFramebufferStatus"), 0u);
    EXPECT_EQ(count("FramebufferTexture"), 0u) << "a 2D target re-attaches nothing";
    EXPECT_EQ(fake.calls_named("BindFramebuffer"), calls{gl_call("BindFramebuffer", {GL_FRAMEBUFFER, t.drawing_framebuffer})});
    OGL_pop_render_target(&t);

    // set_size reports whether the size changed: false for the same size, true for a new one. The
    // rebuild waits for the next push.
    EXPECT_FALSE(t.set_size(32, 16, 1));
    EXPECT_TRUE(t.set_size(48, 24, 1));
    fake.clear();
    OGL_push_render_target(&t, 0, 0);
    // The push after a resize releases the old texture first, then uploads 48 x 24 storage under a
    // new name and resizes the window record to match.
    const calls replaced = after("DeleteTextures");
    ASSERT_FALSE(replaced.empty()) << "the old dynamic texture is released";
    EXPECT_EQ(fake.calls_named("TexImage2D"),
              calls{gl_call("TexImage2D", {GL_TEXTURE_2D, 0, GL_SRGB_ALPHA, 48, 24, 0, GL_RGBA, GL_UNSIGNED_BYTE})});
    EXPECT_NE(t.textures[0]->gl_name.load(), first_name);
    EXPECT_EQ(t.textures[0]->uploaded_width, 48);
    EXPECT_EQ(MACIBM_screen().window_width, 48);
    EXPECT_EQ(MACIBM_screen().window_height, 24);
    OGL_pop_render_target(&t);
    EXPECT_TRUE(kt::alert_log().empty());
}

TEST_F(TargetPush, APopRestoresTheBindingTheViewAndTheWindowSizeExactly) {
    OGL_render_target t(0, library_flags, OGL_rt_depth_renderbuffer, 40, 30, 1, 0, 0, "t");
    MACIBM_screen_record& s = MACIBM_screen();
    // Fractional view values and an odd window size make any rounding in the pop's restore
    // visible.
    s.view_left = 2.5f, s.view_bottom = 3.25f, s.view_width = 801.5f, s.view_height = 599.75f;
    s.window_width = 801, s.window_height = 599;
    // Framebuffer 7 is bound first, so the pop has a non-zero binding to restore.
    OGL_bind_framebuffer(7);
    const float flushes = tv_fbo_flush_per_frame.value();
    // The second round must behave exactly like the first. Each pop adds one to the flush tunable,
    // so after round r it is r above its start.
    for (int round = 1; round <= 2; ++round) {
        OGL_push_render_target(&t, 0, 0);
        EXPECT_EQ(s.view_left, 0.0f);
        EXPECT_EQ(s.view_bottom, 0.0f);
        EXPECT_EQ(s.view_width, 40.0f);
        EXPECT_EQ(s.view_height, 30.0f);
        EXPECT_EQ(s.window_width, 40);
        EXPECT_EQ(s.window_height, 30);
        EXPECT_EQ(OGL_current_render_target(), &t);
        // Cleared so that only the pop's calls are checked against the single bind back to 7.
        fake.clear();
        OGL_pop_render_target(&t);
        EXPECT_EQ(s.view_left, 2.5f);
        EXPECT_EQ(s.view_bottom, 3.25f);
        EXPECT_EQ(s.view_width, 801.5f);
        EXPECT_EQ(s.view_height, 599.75f);
        EXPECT_EQ(s.window_width, 801);
        EXPECT_EQ(s.window_height, 599);
        EXPECT_EQ(ctx->framebuffer, 7);
        EXPECT_EQ(fake.calls_named("BindFramebuffer"), calls{gl_call("BindFramebuffer", {GL_FRAMEBUFFER, 7})});
        EXPECT_EQ(tv_fbo_flush_per_frame.value(), flushes + static_cast<float>(round));
        EXPECT_EQ(OGL_current_render_target(), nullptr);
        EXPECT_EQ(t.saved_target, nullptr);
    }
}

TEST_F(TargetPush, NestedTargetsReturnToTheWindowsSrgbAndMultisampleState) {
    // Each row sets the window's multisample level and sRGB caps. The two strings are the switch
    // calls expected when leaving the last target.
    struct row {
        int multisample_level;
        int srgb_caps;
        const char* window_multisample;
        const char* window_srgb;
    } rows[] = {{0, 1, "Disable", "Enable"}, {2, 1, "Enable", "Enable"}, {2, 0, "Enable", "Disable"}};
    for (const row& r : rows) {
        MACIBM_set_multisample_level(r.multisample_level);
        OGL_get_caps().framebuffer_srgb = r.srgb_caps;
        OGL_render_target a(0, library_flags, OGL_rt_depth_renderbuffer, 16, 16, 1, 0, 0, "a");
        OGL_render_target b(0, 0x100002, OGL_rt_depth_renderbuffer, 8, 8, 1, 0, 0, "b");  // no sRGB
        // The window's sRGB state, taken before any push, is the value the last pop must give
        // back.
        const bool window_srgb = OGL_framebuffer_srgb();
        EXPECT_EQ(window_srgb, r.srgb_caps == 1);
        OGL_push_render_target(&a, 0, 0);
        // Cleared after a's push so only b's switches are counted.
        fake.clear();
        OGL_push_render_target(&b, 0, 0);
        EXPECT_FALSE(OGL_framebuffer_srgb());
        EXPECT_EQ(fake.calls_named("Disable(36281").size(), r.srgb_caps ? 1u : 0u) << "switched off only on a change";
        OGL_pop_render_target(&b);
        EXPECT_EQ(OGL_current_render_target(), &a);
        EXPECT_EQ(OGL_framebuffer_srgb(), r.srgb_caps == 1);
        fake.clear();
        OGL_pop_render_target(&a);
        EXPECT_EQ(OGL_current_render_target(), nullptr);
        EXPECT_EQ(OGL_framebuffer_srgb(), window_srgb);
        const calls tail = {std::string(r.window_srgb) + "(" + std::to_string(GL_FRAMEBUFFER_SRGB) + ")",
                            std::string(r.window_multisample) + "(" + std::to_string(GL_MULTISAMPLE) + ")"};
        // After a's pop, the only Enable or Disable calls may be the window's sRGB switch followed
        // by its multisample switch, each in the row's direction.
        calls switches;
        for (const std::string& c : fake.calls)
            if (c.rfind("Enable(", 0) == 0 || c.rfind("Disable(", 0) == 0) switches.push_back(c);
        EXPECT_EQ(switches, tail) << r.multisample_level << " " << r.srgb_caps;
        EXPECT_EQ(ctx->framebuffer, 0);
        a.release_textures();
        b.release_textures();
    }
}

TEST_F(TargetPush, TheGammaSwitchFollowsTheCurrentTarget) {
    // Each row gives a target's texture flags and flags and the sRGB caps, then what the target
    // mode, framebuffer sRGB and gamma query must read while it is pushed.
    struct row {
        tman_flags texture_flags;
        uint32_t flags;
        int srgb_caps;
        bool srgb, gamma;
        int mode;
    } rows[] = {
        {library_flags, 1, 1, true, true, 0},       {0x100002, 1, 1, false, false, 0},
        {0x110002, 1, 1, false, true, 1},           {0x150002, 1, 0, false, true, 1},
        {0x100002, OGL_rt_five_attachments, 1, true, true, 2}, {library_flags, 1, 0, false, false, 0},
    };
    for (const row& r : rows) {
        OGL_get_caps().framebuffer_srgb = r.srgb_caps;
        // With nothing pushed, gamma is wanted exactly when the caps report sRGB framebuffers.
        EXPECT_EQ(OGL_gamma_wanted(), r.srgb_caps == 1) << "the window";
        OGL_render_target t(0, r.texture_flags, r.flags, 8, 8, 1, 0, 0, "g");
        OGL_push_render_target(&t, 0, 0);
        EXPECT_EQ(OGL_target_mode(), r.mode) << std::hex << r.texture_flags;
        EXPECT_EQ(OGL_framebuffer_srgb(), r.srgb) << std::hex << r.texture_flags;
        EXPECT_EQ(OGL_gamma_wanted(), r.gamma) << std::hex << r.texture_flags;
        OGL_pop_render_target(&t);
        EXPECT_EQ(OGL_target_mode(), 0);
        t.release_textures();
    }
}

TEST_F(TargetPush, OnlyMipmappedTargetsRegenerateTheirMipmapsOnThePop) {
    // Only the off-screen flags on a 2D target regenerate, once, on GL_TEXTURE_2D. The library
    // flags, and the off-screen flags on an array target, regenerate nothing.
    struct row {
        tman_flags flags;
        size_t regenerations;
    } rows[] = {{offscreen_flags, 1}, {library_flags, 0}, {offscreen_flags | tman_target_array, 0}};
    for (const row& r : rows) {
        OGL_render_target t(0, r.flags, OGL_rt_depth_renderbuffer, 16, 16, 1, 0, 0, "m");
        OGL_push_render_target(&t, 0, 0);
        // Cleared so that only the pop's calls are counted.
        fake.clear();
        OGL_pop_render_target(&t);
        const calls made = fake.calls_named("GenerateMipmap");
        ASSERT_EQ(made.size(), r.regenerations) << std::hex << r.flags;
        if (r.regenerations) {
            EXPECT_EQ(made[0], gl_call("GenerateMipmap", {GL_TEXTURE_2D}));
        }
        t.release_textures();
    }
}

TEST_F(TargetPush, AMultisampledTargetDrawsIntoItsOwnBuffersAndResolvesOnThePop) {
    // max_samples 2 is below the 4 the flags ask for. The target still reports 4 samples, but the
    // storage calls below carry 2.
    OGL_get_caps().max_samples = 2;
    fake.clear();
    OGL_render_target t(0, library_flags, (2u << 6) | OGL_rt_depth_renderbuffer | OGL_rt_depth_stencil_renderbuffer, 20,
                        10, 1, 0, 0, "ms");
    EXPECT_EQ(t.samples, 4);
    EXPECT_EQ(t.drawing_framebuffer, 1u);
    EXPECT_EQ(t.texture_framebuffer, 2u);
    // The constructor alone generates both framebuffers and three renderbuffers (colour, depth and
    // depth-stencil, in that order). It binds framebuffer 2 and then 1 before returning to 0, and
    // binds each renderbuffer briefly before unbinding it.
    EXPECT_EQ(fake.calls, (calls{gl_call("GenFramebuffers", {2}), gl_call("GenRenderbuffers", {1}),
                                 gl_call("GenRenderbuffers", {1}), gl_call("GenRenderbuffers", {1}),
                                 gl_call("BindFramebuffer", {GL_FRAMEBUFFER, 2}), gl_call("BindFramebuffer", {GL_FRAMEBUFFER, 1}),
                                 gl_call("BindFramebuffer", {GL_FRAMEBUFFER, 0}), gl_call("BindRenderbuffer", {GL_RENDERBUFFER, 1}),
                                 gl_call("BindRenderbuffer", {GL_RENDERBUFFER, 0}), gl_call("BindRenderbuffer", {GL_RENDERBUFFER, 2}),
                                 gl_call("BindRenderbuffer", {GL_RENDERBUFFER, 0}), gl_call("BindRenderbuffer", {GL_RENDERBUFFER, 3}),
                                 gl_call("BindRenderbuffer", {GL_RENDERBUFFER, 0})}));
    fake.clear();
    OGL_push_render_target(&t, 0, 0);
    // Storage is allocated at the first push, all at 20 x 10: sRGB colour, then depth, then
    // depth-stencil.
    EXPECT_EQ(fake.calls_named("RenderbufferStorage"),
              (calls{gl_call("RenderbufferStorageMultisample", {GL_RENDERBUFFER, 2, GL_SRGB8_ALPHA8, 20, 10}),
                     gl_call("RenderbufferStorageMultisample", {GL_RENDERBUFFER, 2, GL_DEPTH_COMPONENT24, 20, 10}),
                     gl_call("RenderbufferStorageMultisample", {GL_RENDERBUFFER, 2, GL_DEPTH24_STENCIL8, 20, 10})}));
    // Renderbuffer 3 goes on both the stencil and the depth attachment, replacing renderbuffer 2
    // on depth. The push then ends by enabling multisampling.
    EXPECT_EQ(fake.calls_named("FramebufferRenderbuffer"),
              (calls{gl_call("FramebufferRenderbuffer", {GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 1}),
                     gl_call("FramebufferRenderbuffer", {GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 2}),
                     gl_call("FramebufferRenderbuffer", {GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 3}),
                     gl_call("FramebufferRenderbuffer", {GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 3})}));
    EXPECT_EQ(fake.calls.back(), gl_call("Enable", {GL_MULTISAMPLE}));
    EXPECT_EQ(ctx->framebuffer, 1);
    fake.clear();
    OGL_pop_render_target(&t);
    // The pop's first four calls are the resolve: read from multisample framebuffer 1, draw into
    // texture framebuffer 2, blit the full 20 x 10 colour with linear filtering, then bind the
    // window.
    const calls resolve(fake.calls.begin(), fake.calls.begin() + 4);
    EXPECT_EQ(resolve, (calls{gl_call("BindFramebuffer", {GL_READ_FRAMEBUFFER, 1}),
                              gl_call("BindFramebuffer", {GL_DRAW_FRAMEBUFFER, 2}),
                              gl_call("BlitFramebuffer", {0, 0, 20, 10, 0, 0, 20, 10, GL_COLOR_BUFFER_BIT, GL_LINEAR}),
                              gl_call("BindFramebuffer", {GL_FRAMEBUFFER, 0})}));
    EXPECT_EQ(ctx->framebuffer, 0);
    t.release_textures();
}

TEST_F(TargetPush, AReversedDepthTargetSwitchesTheConventionAndBack) {
    OGL_render_target t(0, library_flags, OGL_rt_reversed_depth | OGL_rt_depth_renderbuffer, 8, 8, 1, 0, 0, "rev");
    fake.clear();
    OGL_push_render_target(&t, 0, 0);
    // Reversed depth takes 32-bit float depth storage.
    EXPECT_EQ(fake.calls_named("RenderbufferStorage"),
              calls{gl_call("RenderbufferStorage", {GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, 8, 8})});
    // From DepthFunc onwards, the push sets greater-or-equal, then 0..1 clipping, then clear depth
    // 0, then disables multisampling, in that order.
    EXPECT_EQ(after("DepthFunc"), (calls{gl_call("DepthFunc", {GL_GEQUAL}), gl_call("ClipControl", {GL_LOWER_LEFT, GL_ZERO_TO_ONE}),
                                          gl_call("ClearDepth", {0}), gl_call("Disable", {GL_MULTISAMPLE})}));
    EXPECT_TRUE(ctx->reversed_depth);
    fake.clear();
    OGL_pop_render_target(&t);
    // The pop restores less-or-equal, -1..1 clipping and clear depth 1, each exactly once.
    EXPECT_EQ(fake.calls_named("DepthFunc"), calls{gl_call("DepthFunc", {GL_LEQUAL})});
    EXPECT_EQ(fake.calls_named("ClipControl"), calls{gl_call("ClipControl", {GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE})});
    EXPECT_EQ(fake.calls_named("ClearDepth"), calls{gl_call("ClearDepth", {1})});
    EXPECT_FALSE(ctx->reversed_depth);
    t.release_textures();
}

TEST_F(TargetPush, TexturesAreAttachedByTheirKind) {
    struct row {
        GLenum target;
        int layer, level;
        std::string call;
    } rows[] = {
        {GL_TEXTURE_3D, 5, 1, gl_call("FramebufferTexture3D", {GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_3D, 9, 1, 5})},
        {GL_TEXTURE_2D_ARRAY, 2, 0, gl_call("FramebufferTextureLayer", {GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 9, 0, 2})},
        {GL_TEXTURE_2D_ARRAY, -1, 0, gl_call("FramebufferTexture", {GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 9, 0})},
        {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0,
         gl_call("FramebufferTexture2D", {GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 9, 0})},
        {GL_TEXTURE_CUBE_MAP, 0, 0, gl_call("FramebufferTexture", {GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 9, 0})},
        {GL_TEXTURE_2D, 3, 2, gl_call("FramebufferTexture2D", {GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 9, 2})},
    };
    // Each row expects exactly one call. A 3D texture attaches a slice, an array attaches a layer
    // unless the layer is -1, a cube attaches a face enum or the whole cube for 0, and a 2D
    // texture ignores the layer.
    for (const row& r : rows) {
        fake.clear();
        OGL_attach_texture(GL_COLOR_ATTACHMENT0, r.target, 9, r.layer, r.level);
        EXPECT_EQ(fake.calls, calls{r.call});
    }
}

TEST_F(TargetPush, ALayeredTargetIsAttachedAgainForEachPush) {
    // An array target: its colour layer follows the push.
    OGL_render_target arr(0, library_flags | tman_target_array, 0, 8, 8, 3, 0, 0, "arr");
    // The first push builds the target. The calls are cleared afterwards, so the check below sees
    // only the re-attachment.
    OGL_push_render_target(&arr, 0, 0);
    OGL_pop_render_target(&arr);
    const GLuint tex = arr.textures[0]->gl_name.load();
    fake.clear();
    // Pushing layer 2 after a build at layer 0 must re-attach layer 2 with a single
    // FramebufferTextureLayer call.
    OGL_push_render_target(&arr, 2, 0);
    EXPECT_EQ(fake.calls_named("Framebuffer"),
              calls{gl_call("FramebufferTextureLayer", {GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, tex, 0, 2})});
    OGL_pop_render_target(&arr);
    arr.release_textures();

    // A cube target: the face, and its depth storage detached above level 0.
    OGL_render_target cube(0, library_flags | tman_target_cube, OGL_rt_depth_renderbuffer, 8, 8, 1, 0, 0, "cube");
    OGL_push_render_target(&cube, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0);
    OGL_pop_render_target(&cube);
    const GLuint face_tex = cube.textures[0]->gl_name.load();
    // Each push attaches the requested face at the requested level, then sets the depth
    // attachment: the target's renderbuffer at level 0, and name 0 above it.
    for (int level : {0, 1}) {
        fake.clear();
        OGL_push_render_target(&cube, GL_TEXTURE_CUBE_MAP_POSITIVE_Z, level);
        EXPECT_EQ(fake.calls_named("Framebuffer"),
                  (calls{gl_call("FramebufferTexture2D", {GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_Z,
                                                          face_tex, level}),
                         gl_call("FramebufferRenderbuffer", {GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                                             level > 0 ? 0u : cube.depth_renderbuffer})}))
            << level;
        OGL_pop_render_target(&cube);
    }
    cube.release_textures();
}

TEST_F(TargetPush, TheFramebufferCacheSendsOnlyChanges) {
    // The repeated bind of 5 is dropped by the cache. Only the change to 5 and the change back to
    // 0 reach GL.
    OGL_bind_framebuffer(5);
    OGL_bind_framebuffer(5);
    OGL_bind_framebuffer(0);
    EXPECT_EQ(fake.calls, (calls{gl_call("BindFramebuffer", {GL_FRAMEBUFFER, 5}), gl_call("BindFramebuffer", {GL_FRAMEBUFFER, 0})}));
    EXPECT_EQ(ctx->framebuffer, 0);
}

// One report line per attachment that holds nothing: three spaces, the attachment name, then ":
// 0".
std::string lines_of_empty(const std::vector<const char*>& names) {
    std::string s;
    for (const char* n : names) s += std::string("   Attachment ") + n + ": 0\n";
    return s;
}

TEST_F(TargetPush, AnIncompleteTargetReportsEveryAttachmentThenEndsTheProgram) {
    const std::string zero_sizes = "       Red: 0, Green: 0, Blue: 0 Alpha: 0\n       Depth bits: 0 Stencil: 0\n";
    const std::string empty_colours = lines_of_empty({"GL_COLOR_ATTACHMENT1_EXT", "GL_COLOR_ATTACHMENT2_EXT",
                                                      "GL_COLOR_ATTACHMENT3_EXT", "GL_COLOR_ATTACHMENT4_EXT",
                                                      "GL_STENCIL_ATTACHMENT_EXT"});
    struct row {
        bool texture_valid, renderbuffer_valid;
    } rows[] = {{true, false}, {false, true}};
    for (const row& r : rows) {
        // The stored status forces the failure path on the push. The validity sets are emptied for
        // each row.
        fbs.status = GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
        fbs.invalid_renderbuffers.clear();
        fbs.invalid_textures.clear();
        OGL_render_target t(0, library_flags, OGL_rt_depth_renderbuffer, 16, 8, 1, 0, 0, "broken");
        tmantest::log_capture log;
        // The colour texture takes the next texture name.
        if (!r.renderbuffer_valid) fbs.invalid_renderbuffers.insert(t.depth_renderbuffer);
        const GLuint tex = kt::shader_fake::current()->next_name;
        if (!r.texture_valid) fbs.invalid_textures.insert(tex);
        // EXPECT_EXIT runs the push in a child process and checks for exit code 1 and the alert
        // text.
        EXPECT_EXIT(OGL_push_render_target(&t, 0, 0), testing::ExitedWithCode(1),
                    "alert type 5: There was a problem setting up OpenGL.");
        // Expected report: a header with the texture framebuffer and the target name; the colour
        // texture with its level-0 details or a warning; four empty colour slots and the stencil
        // slot; the depth renderbuffer with the fake's fixed 16 x 8, 24-bit answers or a warning;
        // and finally the status name.
        std::string want = "Info for FBO: " + std::to_string(t.texture_framebuffer) + " (broken)\n";
        want += "   Attachment GL_COLOR_ATTACHMENT0_EXT: GL_TEXTURE " + std::to_string(tex) + "\n";
        want += r.texture_valid ? "       Mip level 0: 0 x 0 format = " + OGL_enum_name(0) + "\n" + zero_sizes
                                : std::string("       WARNING: this is nota valid texture!\n");
        want += empty_colours;
        want += "   Attachment GL_DEPTH_ATTACHMENT_EXT: GL_RENDERBUFFER " + std::to_string(t.depth_renderbuffer) + "\n";
        want += r.renderbuffer_valid ? "       16 x 8 format = " + OGL_enum_name(GL_DEPTH_COMPONENT24) +
                                           "\n       Red: 0, Green: 0, Blue: 0 Alpha: 0\n       Depth bits: 24 Stencil: 0\n"
                                     : std::string("       WARNING: this is not a valid Render Buffer!\n");
        want += "Failed with: GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT\n";
        // The alert's own lines may follow when the log is set up.
        const std::string got = log.text();
        EXPECT_EQ(got.substr(0, want.size()), want);
    }
    // A name that is no framebuffer at all.
    fbs.framebuffers_exist = false;
    tmantest::log_capture log;
    EXPECT_EQ(OGL_dump_fbo_info("ghost", GL_FRAMEBUFFER_UNSUPPORTED), "GL_FRAMEBUFFER_UNSUPPORTED_EXT");
    EXPECT_EQ(log.text(), "FBO ghost ID: " + std::to_string(fbs.draw_framebuffer) +
                              " is not a real FBO object.\nFailed with: GL_FRAMEBUFFER_UNSUPPORTED_EXT\n");
}

TEST_F(TargetPush, OffscreenWindowsOwnATargetThatFollowsTheirSize) {
    fake.clear();
    // Creating the window builds its target at once, named "vr-" plus the window name, and leaves
    // the window's framebuffer bound again afterwards.
    offscreen_window* w = WMG_create_offscreen_window(32, 16, "view");
    auto* t = static_cast<OGL_render_target*>(w->render_target);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name, "vr-view");
    EXPECT_EQ(t->texture_flags, offscreen_flags);
    ASSERT_NE(t->textures[0], nullptr) << "built at once";
    EXPECT_EQ(t->textures[0]->uploaded_width, 32);
    EXPECT_EQ(ctx->framebuffer, 0) << "the binding before the build comes back";
    // Resizing updates the target's size at once. The storage follows at the next push.
    WMG_set_offscreen_size(w, 24, 12);
    EXPECT_EQ(t->width, 24);
    EXPECT_EQ(t->height, 12);
    OGL_push_render_target(t, 0, 0);
    EXPECT_EQ(t->textures[0]->uploaded_width, 24);
    OGL_pop_render_target(t);
    fake.clear();
    const long long fb = t->texture_framebuffer, depth = t->depth_renderbuffer;
    ASSERT_NE(fb, 0);
    ASSERT_NE(depth, 0);
    // Removing the window deletes its one texture, its texture framebuffer and its depth
    // renderbuffer.
    WMG_remove_offscreen_window(w);
    EXPECT_EQ(fake.calls_named("DeleteTextures").size(), 1u);
    // Its framebuffer and depth renderbuffer go with it.
    EXPECT_EQ(fake.calls_named("DeleteFramebuffers"), calls{gl_call("DeleteFramebuffers", {1, fb})});
    EXPECT_EQ(fake.calls_named("DeleteRenderbuffers"), calls{gl_call("DeleteRenderbuffers", {1, depth})});

    fake.clear();
    // A 0 x 0 window must create no texture storage.
    offscreen_window* empty = WMG_create_offscreen_window(0, 0, "none");
    EXPECT_EQ(fake.calls_named("TexImage2D").size(), 0u) << "no storage of no size";
    WMG_remove_offscreen_window(empty);
}

// A removed target deletes the names it made and leaves a renderbuffer its creator
// gave; a framebuffer bound when it goes leaves the window bound, in the cache too.
TEST_F(TargetPush, DeletingTheFramebuffersLeavesTheCreatorsRenderbuffer) {
    const uint32_t four_samples = 2u << OGL_rt_samples_shift;
    // 77 is the depth renderbuffer passed in by the creator. With four samples the target also
    // makes separate draw and texture framebuffers, a multisample colour renderbuffer and a
    // depth-stencil renderbuffer.
    OGL_render_target t(0, library_flags, OGL_rt_depth_renderbuffer | OGL_rt_depth_stencil_renderbuffer | four_samples,
                        16, 16, 1, 77, 0, "given");
    const long long draw = t.drawing_framebuffer, tex = t.texture_framebuffer;
    const long long colour = t.multisample_color_renderbuffer, stencil = t.depth_stencil_renderbuffer;
    ASSERT_NE(draw, tex);
    // The drawing framebuffer is bound before the deletion, so the cache must fall back to 0.
    OGL_bind_framebuffer(t.drawing_framebuffer);
    fake.clear();
    t.delete_framebuffers();
    // Both framebuffers go in one call, and the renderbuffer call lists only colour and stencil,
    // leaving 77 untouched.
    EXPECT_EQ(fake.calls_named("DeleteFramebuffers"), calls{gl_call("DeleteFramebuffers", {2, draw, tex})});
    EXPECT_EQ(fake.calls_named("DeleteRenderbuffers"), calls{gl_call("DeleteRenderbuffers", {2, colour, stencil})});
    EXPECT_EQ(t.depth_renderbuffer, 77u);
    EXPECT_EQ(ctx->framebuffer, 0);
    fake.clear();
    // The first call has already deleted everything, so a second call sends nothing.
    t.delete_framebuffers();
    EXPECT_TRUE(fake.calls.empty()) << "a second call has nothing left to delete";
}

}  // namespace
