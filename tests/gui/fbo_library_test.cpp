// The frame-buffer library on the recording fake: seven unsized targets made once,
// which free target a request gets (key first, then the smallest adequate size),
// the release stamp and the purge of targets idle for more than five seconds, run
// at the end of the outermost frame only.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/GUI/gui_draw.h"
#include "core/GUI/gui_fbo_library.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_render_target.h"
#include "core/ui/ktim.h"
#include "gl_fake.h"
#include "gui_test_util.h"

namespace {

// Frame buffer and render buffer names, which the recording fake does not hand out.
int framebuffers_made = 0, renderbuffers_made = 0;
void APIENTRY gen_framebuffers(GLsizei n, GLuint* out) {
    for (GLsizei i = 0; i < n; ++i) out[i] = static_cast<GLuint>(++framebuffers_made);
}
void APIENTRY gen_renderbuffers(GLsizei n, GLuint* out) {
    for (GLsizei i = 0; i < n; ++i) out[i] = static_cast<GLuint>(100 + ++renderbuffers_made);
}
void APIENTRY bind_renderbuffer(GLenum, GLuint) {}

// One entry as a test sets it up: its size, the key it was last lent with, and
// whether it stays lent out.
struct slot {
    int width = 0, height = 0, key = 0;
    bool lent = false;
};

class FboLibrary : public gui_fixture {
protected:
    void SetUp() override {
        gui_fbo_library_reset_for_test();
        OGL_gl_table& gl = OGL_gl();
        gl.GenFramebuffersEXT = gen_framebuffers;
        gl.GenRenderbuffersEXT = gen_renderbuffers;
        gl.BindRenderbufferEXT = bind_renderbuffer;
        framebuffers_made = renderbuffers_made = 0;
        OGL_set_context(ctx.get());
        saved_time = ktim().running_time.load();
        ktim().running_time = 100.0;
    }
    void TearDown() override {
        gui_fixture::TearDown();
        gui_fbo_library_reset_for_test();
        ktim().running_time = saved_time;
        OGL_set_context(nullptr);
        OGL_free_context_streams(ctx.get());
    }
    // Lends out all seven (each fresh request takes the first free one), sizes them
    // and gives back those the slots do not keep.
    std::vector<OGL_render_target*> prime(const std::vector<slot>& slots) {
        std::vector<OGL_render_target*> t;
        for (size_t i = 0; i < 7; ++i) {
            const slot s = i < slots.size() ? slots[i] : slot{0, 0, 0, true};
            t.push_back(gui_fbo_library_get(1, 1, s.key));
            EXPECT_NE(t.back(), nullptr);
            t.back()->set_size(s.width, s.height, 1);
        }
        for (size_t i = 0; i < 7; ++i)
            if (!(i < slots.size() ? slots[i] : slot{0, 0, 0, true}).lent) gui_fbo_library_release(t[i]);
        return t;
    }

    kt::gl_fake fake{kt::gl_profile_llvmpipe()};
    std::unique_ptr<OGL_context> ctx = std::make_unique<OGL_context>();
    double saved_time = 0;
};

TEST_F(FboLibrary, TheFirstRequestMakesSevenUnsizedTargetsAndTheEighthGetsNone) {
    std::set<OGL_render_target*> seen;
    for (int i = 0; i < 7; ++i) {
        OGL_render_target* t = gui_fbo_library_get(100, 50, 3);
        ASSERT_NE(t, nullptr) << i;
        EXPECT_TRUE(seen.insert(t).second) << "lent twice: " << i;
        EXPECT_EQ(t->name, "library fbo");
        EXPECT_EQ(t->texture_flags, 0x140002u);
        EXPECT_EQ(t->texture_id_base, 0);
        EXPECT_NE(t->depth_renderbuffer, 0u);
        EXPECT_EQ(t->depth_stencil_renderbuffer, 0u);
        EXPECT_EQ(t->samples, 1);
        EXPECT_EQ(t->width, 0);
        EXPECT_EQ(t->height, 0);
        EXPECT_EQ(t->depth, 1);
    }
    EXPECT_EQ(gui_fbo_library_get(100, 50, 3), nullptr);
    EXPECT_EQ(gui_fbo_library_get(1, 1, 0), nullptr);
    EXPECT_EQ(framebuffers_made, 7);
    EXPECT_EQ(renderbuffers_made, 7);

    // Given back and asked for again, the same seven: none is ever made again.
    for (OGL_render_target* t : seen) gui_fbo_library_release(t);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(seen.count(gui_fbo_library_get(10, 10, 1)), 1u);
    EXPECT_EQ(gui_fbo_library_get(10, 10, 1), nullptr);
    EXPECT_EQ(framebuffers_made, 7);
}

TEST_F(FboLibrary, ARequestPrefersItsKeyThenTheSmallestTargetThatIsLargeEnough) {
    struct row {
        const char* name;
        std::vector<slot> slots;
        int width, height, key;
        int want;  // index of the slot lent
    };
    const row rows[] = {
        {"the key beats a better size", {{400, 400, 5}, {60, 60, 3}}, 50, 50, 5, 0},
        {"the key beats a size too small", {{60, 60, 1}, {10, 10, 5}}, 50, 50, 5, 1},
        {"without the key, the smallest adequate", {{200, 200, 1}, {60, 60, 2}, {55, 45, 3}, {80, 80, 4}}, 50, 50, 9, 1},
        {"among keyed ones, the smallest adequate", {{100, 100, 3}, {60, 60, 3}, {52, 52, 7}}, 50, 50, 3, 1},
        {"an adequate one replaces one too narrow even when larger", {{40, 400, 1}, {300, 300, 1}}, 50, 50, 1, 1},
        {"an adequate one replaces one too low", {{400, 40, 1}, {300, 300, 1}}, 50, 50, 1, 1},
        {"exactly the asked size is adequate", {{51, 50, 1}, {50, 50, 1}}, 50, 50, 1, 1},
        {"of equal areas the first stays", {{60, 50, 1}, {50, 60, 1}}, 50, 50, 1, 0},
        {"none adequate: a sized one replaces an unsized one", {{0, 0, 1}, {10, 10, 1}}, 50, 50, 1, 1},
        {"none adequate: a smaller one does not replace a sized one", {{20, 20, 1}, {10, 10, 1}}, 50, 50, 1, 0},
        {"none adequate: a larger one does not either", {{10, 10, 1}, {20, 20, 1}}, 50, 50, 1, 0},
        {"a lent target is never chosen", {{50, 50, 3, true}, {100, 100, 0}}, 50, 50, 3, 1},
        {"an unsized target with the key wins", {{50, 50, 0}, {0, 0, 3}}, 50, 50, 3, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        gui_fbo_library_reset_for_test();
        std::vector<slot> slots = r.slots;
        // Slots the row does not name stay lent, out of the choice.
        const std::vector<OGL_render_target*> t = prime(slots);
        OGL_render_target* got = gui_fbo_library_get(r.width, r.height, r.key);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got, t[static_cast<size_t>(r.want)]);
        // The request neither sizes the target nor changes its size.
        EXPECT_EQ(got->width, slots[static_cast<size_t>(r.want)].width);
    }
}

TEST_F(FboLibrary, TheBorrowersKeyHoldsItsTargetUntilThePurge) {
    const std::vector<OGL_render_target*> t = prime({{120, 120, 0}, {80, 80, 0}});
    ASSERT_EQ(gui_fbo_library_get(80, 80, 4), t[1]);
    gui_fbo_library_release(t[1]);
    // Too small now, but lent with this key before.
    ASSERT_EQ(gui_fbo_library_get(100, 100, 4), t[1]);
    gui_fbo_library_release(t[1]);
    ktim().running_time = 106.0;
    gui_fbo_library_nuke();
    EXPECT_EQ(gui_fbo_library_get(100, 100, 4), t[0]);
}

TEST_F(FboLibrary, GivingBackATargetTheLibraryDoesNotHoldChangesNothing) {
    const std::vector<OGL_render_target*> t = prime({});
    OGL_render_target stranger(0, 0x140002, OGL_rt_depth_renderbuffer, 0, 0, 1, 0, 0, "stranger");
    gui_fbo_library_release(&stranger);
    gui_fbo_library_release(nullptr);
    EXPECT_EQ(gui_fbo_library_get(1, 1, 0), nullptr);
    gui_fbo_library_release(t[6]);
    EXPECT_EQ(gui_fbo_library_get(1, 1, 0), t[6]);
}

TEST_F(FboLibrary, ATargetIdleForMoreThanFiveSecondsComesBackUnsized) {
    struct row {
        const char* name;
        double idle;      // seconds between the release and the purge
        bool lent_again;  // taken again before the purge
        bool purged;
    };
    const row rows[] = {
        {"asked again within 5 s", 4.9, false, false},
        {"exactly 5 s", 5.0, false, false},
        {"more than 5 s", 5.25, false, true},
        {"long idle", 3600.0, false, true},
        {"lent out again however old its stamp", 60.0, true, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        gui_fbo_library_reset_for_test();
        ktim().running_time = 100.0;
        OGL_render_target* t = gui_fbo_library_get(100, 50, 3);
        ASSERT_NE(t, nullptr);
        t->set_size(100, 50, 1);
        gui_fbo_library_release(t);
        if (r.lent_again) {
            ASSERT_EQ(gui_fbo_library_get(100, 50, 3), t);
        }
        ktim().running_time = 100.0 + r.idle;
        gui_fbo_library_nuke();
        if (r.lent_again) {
            EXPECT_EQ(t->width, 100);
            continue;
        }
        OGL_render_target* again = gui_fbo_library_get(100, 50, 3);
        EXPECT_EQ(again, t);
        EXPECT_EQ(t->width, r.purged ? 0 : 100);
        EXPECT_EQ(t->height, r.purged ? 0 : 50);
        EXPECT_EQ(t->depth, 1);
    }
}

TEST_F(FboLibrary, ThePurgeRunsAtTheEndOfTheOutermostFrameOnly) {
    OGL_render_target* t = gui_fbo_library_get(100, 50, 3);
    ASSERT_NE(t, nullptr);
    t->set_size(100, 50, 1);
    gui_fbo_library_release(t);
    ktim().running_time = 110.0;
    gui_frame_enter();
    gui_end_frame();
    EXPECT_EQ(t->width, 100) << "purged inside a nested frame";
    gui_frame_leave();
    gui_end_frame();
    EXPECT_EQ(t->width, 0);
}

TEST_F(FboLibrary, TheTraversalBorrowsFromTheLibraryUnlessATestSaysOtherwise) {
    const gui_draw_hooks h = gui_default_draw_hooks();
    EXPECT_EQ(h.fbo_get, &gui_fbo_library_get);
    EXPECT_EQ(h.fbo_release, &gui_fbo_library_release);
}

}  // namespace
