// The drawing traversal on the recording fake: back-to-front order, the scissor
// each widget draws under, alpha handed to decorators, skipped subtrees and the
// per-child draw modes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_draw.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/OGL/OGL_extensions.h"
#include "core/ui/MACIBM_screen.h"
#include "gl_fake.h"
#include "gui_test_util.h"

namespace {

// Formats a rect as left,bottom,right,top so the logged calls compare as plain strings; {10, 10,
// 60, 60} gives "10,10,60,60".
std::string rect_text(const gui_rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.bottom) + "," + std::to_string(r.right) + "," +
           std::to_string(r.top);
}
// Gives "none" unless scissor_state is 1. Otherwise it gives the four scissor values cut to whole
// numbers as x, y, width, height: the window {0, 0, 400, 300} reads "0,0,400,300", and a clip at
// {100, 100, 200, 200} reads "100,100,100,100".
std::string scissor_text(const OGL_draw_list& dl) {
    if (dl.scissor_state != 1) return "none";
    return std::to_string(static_cast<int>(dl.scissor_rect[0])) + "," +
           std::to_string(static_cast<int>(dl.scissor_rect[1])) + "," +
           std::to_string(static_cast<int>(dl.scissor_rect[2])) + "," +
           std::to_string(static_cast<int>(dl.scissor_rect[3]));
}

// Appends every traversal callback to a log it does not own, so a test can check their order; the
// log must outlive the widget.
class drawn_widget : public gui_widget {
public:
    drawn_widget(const std::string& name, gui_widget* parent, gui_rect bounds, event_log& log, int flags = 0)
        : gui_widget(parent, flags), m_name(name), m_log(log) {
        m_bounds = bounds;
    }
    // Records the scissor set on the draw list at the moment the widget draws, alongside the
    // bounds and the visible rect it was handed.
    void draw(OGL_draw_list& dl, const gui_rect& bounds, const gui_rect& visible) override {
        m_log.push_back("draw " + m_name + " " + rect_text(bounds) + " vis " + rect_text(visible) + " sc " +
                        scissor_text(dl));
    }
    // Reads the mode for this child's index from m_modes, and gives 1 for any index past its end,
    // so an empty m_modes gives mode 1 to every child.
    int child_draw_mode(int index, gui_widget*, gui_rect&, OGL_render_target*&) override {
        return index < static_cast<int>(m_modes.size()) ? m_modes[static_cast<size_t>(index)] : 1;
    }
    void before_child_draw(OGL_draw_list&, int index, gui_widget*, const gui_rect& r) override {
        m_log.push_back("before " + std::to_string(index) + " " + rect_text(r));
    }
    void after_child_draw(OGL_draw_list&, int index, gui_widget*, const gui_rect&) override {
        m_log.push_back("after " + std::to_string(index));
    }
    std::string m_name;
    event_log& m_log;
    std::vector<int> m_modes;
};

// Records the alpha and rects that draw_under receives; draw_over records only the decorator's
// name, so the log shows the order of the two passes around the widget.
class logging_decorator : public gui_decorator {
public:
    logging_decorator(gui_widget* owner, const std::string& name, event_log& log)
        : gui_decorator(owner), m_name(name), m_log(log) {}
    void draw_under(OGL_draw_list&, float alpha, const gui_rect& bounds, const gui_rect& visible) override {
        m_log.push_back("under " + m_name + " " + std::to_string(alpha) + " " + rect_text(bounds) + " vis " +
                        rect_text(visible));
    }
    void draw_over(OGL_draw_list&) override { m_log.push_back("over " + m_name); }
    std::string m_name;
    event_log& m_log;
};

class DrawTraversal : public ::testing::Test {
protected:
    // Sets the capability flags before making the fixture's context current, and points dl at that
    // same context.
    void SetUp() override {
        OGL_caps& caps = OGL_get_caps();
        caps.ubo_avail = 1;
        caps.buf_storage = 0;
        OGL_set_context(ctx.get());
        dl.context = ctx.get();
    }
    // Undoes SetUp in reverse: the context stops being current before its streams are freed.
    void TearDown() override {
        OGL_set_context(nullptr);
        OGL_free_context_streams(ctx.get());
    }

    // Declared first, so the fake is built before the context and destroyed after it.
    kt::gl_fake fake{kt::gl_profile_llvmpipe()};
    std::unique_ptr<OGL_context> ctx = std::make_unique<OGL_context>();
    OGL_draw_list dl;
    event_log log;
    // Passed as both the clip and the visible rect, so the top-level scissor reads "0,0,400,300".
    const gui_rect window{0, 0, 400, 300};
};

// Alpha multiplies down the tree: 1.0 × root 0.5 × under 0.5 gives the 0.25 logged by both
// decorators. Children are drawn from the last index to the first, so index 0 ("top") is drawn
// last. Each decorator's draw_under runs before the widget in push order, and the draw_over calls
// follow it.
TEST_F(DrawTraversal, ParentThenChildrenFromLastIndexWithDecoratorsAroundAndAlphaMultiplied) {
    drawn_widget root("root", nullptr, {0, 0, 200, 100}, log);
    root.m_visibility = 0.5f;
    auto* top = new drawn_widget("top", &root, {10, 10, 60, 60}, log);
    auto* under = new drawn_widget("under", &root, {40, 40, 90, 90}, log);
    under->m_visibility = 0.5f;
    under->m_decorators.push_back(new logging_decorator(under, "d1", log));
    under->m_decorators.push_back(new logging_decorator(under, "d2", log));
    // Confirms that the first child constructed sits at index 0, which the expected order depends
    // on.
    ASSERT_EQ(root.m_children[0], top);

    gui_draw_widget(dl, &root, 1.0f, window, window);

    const event_log want = {
        "draw root 0,0,200,100 vis 0,0,200,100 sc 0,0,400,300",
        "under d1 0.250000 40,40,90,90 vis 40,40,90,90",
        "under d2 0.250000 40,40,90,90 vis 40,40,90,90",
        "draw under 40,40,90,90 vis 40,40,90,90 sc 0,0,400,300",
        "over d1",
        "over d2",
        "draw top 10,10,60,60 vis 10,10,60,60 sc 0,0,400,300",
    };
    EXPECT_EQ(log, want);
}

// Visibility of 0 or below skips the widget before any scissor is set, so the scissor stays
// "none". A widget outside the clip, or sharing only the edge at x = 400, leaves the window
// scissor in place and draws nothing.
TEST_F(DrawTraversal, InvisibleOrClippedWidgetsDrawNothingAndLeaveTheScissorAsItWas) {
    struct row {
        const char* name;
        float visibility;
        gui_rect bounds;
        const char* scissor_after;  // the draw list's scissor once the call returns
    };
    const row rows[] = {
        {"visibility 0", 0.0f, {0, 0, 50, 50}, "none"},
        {"negative visibility", -1.0f, {0, 0, 50, 50}, "none"},
        {"outside the clip", 1.0f, {500, 500, 550, 550}, "0,0,400,300"},
        {"touching the clip's edge", 1.0f, {400, 0, 450, 50}, "0,0,400,300"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        log.clear();
        OGL_draw_list list;
        list.context = ctx.get();
        drawn_widget w("w", nullptr, r.bounds, log, gui_flag_clip);
        w.m_visibility = r.visibility;
        w.m_decorators.push_back(new logging_decorator(&w, "d", log));
        // The child is large enough to overlap the window, so an empty log shows that the whole
        // subtree was skipped with its parent.
        new drawn_widget("child", &w, {0, 0, 600, 600}, log);
        gui_draw_widget(list, &w, 1.0f, window, window);
        // gtest evaluates the streamed message only when the check fails, and then the log is
        // non-empty, so front() is valid.
        EXPECT_TRUE(log.empty()) << log.front();
        EXPECT_EQ(scissor_text(list), r.scissor_after);
    }
}

// Only the scissor depends on the flag. With gui_flag_clip, the child draws under the parent's
// rect {100, 100, 200, 200}, which reads as 100,100,100,100. Without it, the child keeps the
// caller's 0,0,300,300. Either way, that scissor is back in place once the call returns.
TEST_F(DrawTraversal, ClipFlagCutsAChildAtTheParentOnlyWhenSet) {
    for (int flags : {0, static_cast<int>(gui_flag_clip)}) {
        SCOPED_TRACE(flags);
        log.clear();
        drawn_widget parent("parent", nullptr, {100, 100, 200, 200}, log, flags);
        new drawn_widget("child", &parent, {150, 150, 350, 250}, log);
        gui_draw_widget(dl, &parent, 1.0f, window, {0, 0, 300, 300});
        ASSERT_EQ(log.size(), 2u);
        // The child's visible part stays within its parent's visible part either way.
        const std::string sc = flags ? "100,100,100,100" : "0,0,300,300";
        EXPECT_EQ(log[1], "draw child 150,150,350,250 vis 150,150,200,200 sc " + sc);
        EXPECT_EQ(scissor_text(dl), "0,0,300,300");
    }
}

// Children run from index 3 down to 0. Mode 0 skips c3 together with its child, mode 1 draws c2
// plainly, mode 7 shows nothing for c1, and mode 4 wraps c0 in before and after calls.
TEST_F(DrawTraversal, ChildDrawModesSkipDrawOrBracketTheChild) {
    drawn_widget parent("parent", nullptr, {0, 0, 300, 300}, log, gui_flag_child_draw_mode);
    new drawn_widget("c0", &parent, {0, 0, 10, 10}, log);
    new drawn_widget("c1", &parent, {20, 20, 30, 30}, log);
    new drawn_widget("c2", &parent, {40, 40, 50, 50}, log);
    auto* c3 = new drawn_widget("c3", &parent, {60, 60, 70, 70}, log);
    new drawn_widget("c3 child", c3, {60, 60, 65, 65}, log);
    parent.m_modes = {4, 7, 1, 0};

    gui_draw_widget(dl, &parent, 1.0f, window, window);

    const event_log want = {
        "draw parent 0,0,300,300 vis 0,0,300,300 sc 0,0,400,300",
        "draw c2 40,40,50,50 vis 40,40,50,50 sc 0,0,400,300",
        "before 0 0,0,10,10",
        "draw c0 0,0,10,10 vis 0,0,10,10 sc 0,0,400,300",
        "after 0",
    };
    EXPECT_EQ(log, want);
}

// Mode 0 would skip c0, yet c0 is drawn, because modes are asked for only when the parent has
// gui_flag_child_draw_mode; rfind at position 0 checks the log line's prefix.
TEST_F(DrawTraversal, WithoutTheParentFlagModesAreNotAsked) {
    drawn_widget parent("parent", nullptr, {0, 0, 300, 300}, log);
    new drawn_widget("c0", &parent, {0, 0, 10, 10}, log);
    parent.m_modes = {0};
    gui_draw_widget(dl, &parent, 1.0f, window, window);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].rfind("draw c0", 0), 0u);
}

struct fbo_request {
    int width, height, key;
};
// Filled by the hook below and cleared in each SetUp, so every test sees only its own requests.
std::vector<fbo_request> fbo_requests;
// Every pooled frame buffer lent out.
OGL_render_target* no_free_fbo(int width, int height, int key) {
    fbo_requests.push_back({width, height, key});
    return nullptr;
}

class DrawWithoutFreeBuffers : public DrawTraversal {
protected:
    void SetUp() override {
        DrawTraversal::SetUp();
        fbo_requests.clear();
        // The hook table and ui_scale are global, so TearDown restores the defaults and the saved
        // scale.
        gui_get_draw_hooks().fbo_get = no_free_fbo;
        saved_scale = MACIBM_screen().ui_scale;
        MACIBM_screen().ui_scale = 1.5f;
    }
    void TearDown() override {
        gui_get_draw_hooks() = gui_default_draw_hooks();
        MACIBM_screen().ui_scale = saved_scale;
        DrawTraversal::TearDown();
    }
    float saved_scale = 1.0f;
};

// Only c1 asks for a buffer: its 10 × 10 rect at ui_scale 1.5 gives the 15 × 15 request. Given
// nullptr, c1 and its child are drawn plainly. c0, in mode 3, makes no request and draws nothing,
// because the parent has no target of its own.
TEST_F(DrawWithoutFreeBuffers, APooledChildIsDrawnPlainlyAndTheParentsOwnTargetMustExist) {
    drawn_widget parent("parent", nullptr, {0, 0, 300, 300}, log, gui_flag_child_draw_mode);
    new drawn_widget("c0", &parent, {0, 0, 100, 50}, log);
    auto* c1 = new drawn_widget("c1", &parent, {20, 20, 30, 30}, log);
    new drawn_widget("c1 child", c1, {20, 20, 25, 25}, log);
    parent.m_modes = {3, 2};  // mode 3 without a target of the parent's own
    gui_draw_widget(dl, &parent, 1.0f, window, window);

    const event_log want = {
        "draw parent 0,0,300,300 vis 0,0,300,300 sc 0,0,400,300",
        "draw c1 20,20,30,30 vis 20,20,30,30 sc 0,0,400,300",
        "draw c1 child 20,20,25,25 vis 20,20,25,25 sc 0,0,400,300",
    };
    EXPECT_EQ(log, want);
    ASSERT_EQ(fbo_requests.size(), 1u);
    EXPECT_EQ(fbo_requests[0].width, 15);
    EXPECT_EQ(fbo_requests[0].height, 15);
    EXPECT_EQ(fbo_requests[0].key, 3);
}

TEST_F(DrawWithoutFreeBuffers, AChildWithoutBufferPixelsIsNeitherCompositedNorDrawn) {
    // No frame buffer can be made complete without pixels.
    for (gui_rect r : {gui_rect{10, 10, 10, 60}, gui_rect{10, 10, 60, 10}}) {
        log.clear();
        drawn_widget parent("parent", nullptr, {0, 0, 300, 300}, log, gui_flag_child_draw_mode);
        new drawn_widget("c0", &parent, r, log);
        parent.m_modes = {2};
        gui_draw_widget(dl, &parent, 1.0f, window, window);
        EXPECT_EQ(log.size(), 1u);
    }
    // Neither empty child reached the buffer hook.
    EXPECT_TRUE(fbo_requests.empty());
}

}  // namespace
