// The drawing traversal on a real context (Mesa's software renderer) with the
// window's sRGB encoding on: whole frames through gui_draw_frame and gui_draw_all,
// hidden subtrees, a child cut at its parent, the stacking of siblings, and a child
// composited through a pooled frame buffer at a UI scale of 1.5 against the same
// child drawn directly. Every pixel is checked against the widgets' geometry.
#include <SDL.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/GUI/gui_draw.h"
#include "core/GUI/gui_fbo_library.h"
#include "core/OGL/OGL_render_target.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/ktim.h"
#include "core/ui/window_mgr.h"
#include "tests/gfx/text_gl_fixture.h"
#include "tests/gui/gui_test_util.h"

namespace {

// SetUp resizes the window to this size and asserts the drawable matches. A read-back pixel (x, y)
// therefore sits at index y*W+x, with y counted up from the bottom as in expected.
constexpr int W = 200, H = 120;
const gui_rect window_rect{0, 0, W, H};

// Colour-table entries used as opaque fills; an opaque colour reads back as the
// table's bytes.
constexpr OGL_color_index background = 33, red_ish = 51, blue_ish = 46, green_ish = 34, dark = 40;

// Rounds a table channel from 0..1 to the 0..255 byte an opaque fill of that colour reads back as;
// for example, 0.5 gives lround(127.5) = 128.
int table_byte(OGL_color_index c, int channel) { return static_cast<int>(std::lround(OGL_color_table[c][channel] * 255.0f)); }
using textgl::decode;

// Queues one quad as a four-vertex triangle fan with x, y, u, v per vertex, in the corner order
// bottom-left, top-left, top-right, bottom-right, and u and v running 0 to 1. It only queues;
// pixels appear once the list is flushed, which gui_draw_all or dl.flush() does.
void fill(OGL_draw_list& dl, const gui_rect& r, OGL_color_index c) {
    dl.set_texture(tman::cached_textures[1]);
    dl.set_color(c, 1.0f);
    float* v = nullptr;
    dl.reserve_vertices(GL_TRIANGLE_FAN, 4, &v);
    const float l = float(r.left), b = float(r.bottom), rt = float(r.right), t = float(r.top);
    const float q[16] = {l, b, 0, 0, l, t, 0, 1, rt, t, 1, 1, rt, b, 1, 0};
    std::copy(q, q + 16, v);
}

// Fills its bounds, then its own extra rects on top.
class solid_widget : public gui_widget {
public:
    solid_widget(gui_widget* parent, gui_rect bounds, OGL_color_index color, int flags = 0)
        : gui_widget(parent, flags), m_color(color) {
        m_bounds = bounds;
    }
    void draw(OGL_draw_list& dl, const gui_rect& bounds, const gui_rect&) override {
        fill(dl, bounds, m_color);
        for (const auto& [r, c] : m_marks) fill(dl, r, c);
    }
    // Returns the mode for each child index, defaulting to 1 past the end of m_modes. In these
    // scenes, 1 draws a child directly, and 2 makes the frame request a pooled buffer for it and
    // call composite_child_fbo.
    int child_draw_mode(int index, gui_widget*, gui_rect&, OGL_render_target*&) override {
        return index < int(m_modes.size()) ? m_modes[size_t(index)] : 1;
    }
    // Puts the child's picture where the child lies.
    void composite_child_fbo(int, gui_widget*, OGL_render_target* target, const gui_rect& uv,
                             const gui_rect& rect) override {
        // The count and rect let a test check that the child was composited exactly once, at its
        // own rect.
        ++m_composited;
        m_composited_rect = rect;
        ASSERT_NE(target->textures[0], nullptr);
        OGL_draw_list& dl = OGL_main_draw_list();
        dl.set_texture(target->textures[0]);
        dl.set_rgba(1, 1, 1, 1);
        float* v = nullptr;
        dl.reserve_vertices(GL_TRIANGLE_FAN, 4, &v);
        const float l = float(rect.left), b = float(rect.bottom), rt = float(rect.right), t = float(rect.top);
        const float u0 = float(uv.left), v0 = float(uv.bottom), u1 = float(uv.right), v1 = float(uv.top);
        // Same corner order as fill, with texture coordinates taken from uv.
        const float q[16] = {l, b, u0, v0, l, t, u0, v1, rt, t, u1, v1, rt, b, u1, v0};
        std::copy(q, q + 16, v);
    }
    OGL_color_index m_color;
    std::vector<std::pair<gui_rect, OGL_color_index>> m_marks;
    std::vector<int> m_modes;
    int m_composited = 0;
    gui_rect m_composited_rect{};
};

// draw_under fills the rect it is handed with m_under; draw_over paints a 4 px band in m_over up
// from the owner's bottom edge.
class solid_decorator : public gui_decorator {
public:
    solid_decorator(gui_widget* owner, OGL_color_index under, OGL_color_index over)
        : gui_decorator(owner), m_under(under), m_over(over) {}
    void draw_under(OGL_draw_list& dl, float, const gui_rect& fill_rect, const gui_rect&) override {
        fill(dl, fill_rect, m_under);
    }
    // A band across the owner's bottom.
    void draw_over(OGL_draw_list& dl) override {
        const gui_rect& b = m_owner->m_bounds;
        fill(dl, {b.left, b.bottom, b.right, b.bottom + 4}, m_over);
    }
    OGL_color_index m_under, m_over;
};

class clearing_controller : public test_controller {
public:
    clearing_controller() : test_controller("root") {}
    // Records the rect so a test can check that the frame asked for the whole window.
    void clear_background(const gui_rect& r) override {
        m_cleared = r;
        // The window encodes the linear clear colour on write.
        const float* c = OGL_color_table[background];
        // decode gives the linear value whose sRGB encoding on write reads back as the table's
        // bytes.
        OGL_gl().ClearColor(float(decode(c[0])), float(decode(c[1])), float(decode(c[2])), 1.0f);
        OGL_gl().Clear(GL_COLOR_BUFFER_BIT);
    }
    gui_rect m_cleared{-1, -1, -1, -1};
};

// What each window pixel should be: a colour index per pixel, painted in order.
struct expected {
    // Starts as background everywhere, matching the clear that frame does before drawing.
    std::vector<OGL_color_index> px = std::vector<OGL_color_index>(size_t(W) * H, background);
    void paint(const gui_rect& r, OGL_color_index c) {
        // Clamped to the window and half-open: {20, 20, 60, 50} sets x 20..59 and y 20..49. Later
        // paints overwrite earlier ones, so calls must follow drawing order.
        for (int y = std::max(0, r.bottom); y < std::min(H, r.top); ++y)
            for (int x = std::max(0, r.left); x < std::min(W, r.right); ++x) px[size_t(y) * W + x] = c;
    }
};

struct fbo_request {
    int width, height, key;
    OGL_render_target* target;
};
// Every pooled-buffer request of a frame, stored with the target it got, which is null when the
// pool has nothing to lend. SetUp installs recording_fbo_get as the draw hook so tests can read
// sizes and keys.
std::vector<fbo_request> fbo_requests;
OGL_render_target* recording_fbo_get(int width, int height, int key) {
    OGL_render_target* t = gui_fbo_library_get(width, height, key);
    fbo_requests.push_back({width, height, key, t});
    return t;
}

class DrawGl : public textgl::text_gl_test {
protected:
    void SetUp() override {
        textgl::text_gl_test::SetUp();
        // After a skipped or failed base setup, screen_saved stays false, so TearDown restores
        // nothing.
        if (IsSkipped() || HasFatalFailure()) return;
        // The window's drawable follows its new size once it is made current again.
        SDL_SetWindowSize(window->window, W, H);
        SDL_GL_MakeCurrent(window->window, SDL_GL_GetCurrentContext());
        SDL_GL_SwapWindow(window->window);
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(window->window, &dw, &dh);
        ASSERT_EQ(dw, W);
        ASSERT_EQ(dh, H);
        // Saved here and written back in TearDown, because the lines below overwrite the window
        // and view sizes and ui_scale.
        saved_screen = MACIBM_screen();
        MACIBM_screen().window_width = W;
        MACIBM_screen().window_height = H;
        MACIBM_screen().view_width = W;
        MACIBM_screen().view_height = H;
        MACIBM_screen().ui_scale = 1.0f;
        OGL_install_render_target_hooks();
        set_view(W, H);
        // Each test starts with an empty buffer pool and no recorded requests.
        gui_fbo_library_reset_for_test();
        fbo_requests.clear();
        gui_get_draw_hooks().fbo_get = recording_fbo_get;
        saved_time = ktim().running_time.load();
        screen_saved = true;
    }
    void TearDown() override {
        if (screen_saved) {
            gui_set_root_controller(nullptr, 1);
            // Puts the default hooks back, dropping recording_fbo_get.
            gui_get_draw_hooks() = gui_default_draw_hooks();
            gui_fbo_library_reset_for_test();
            ktim().running_time = saved_time;
            MACIBM_screen() = saved_screen;
            WMG_get_render_target_hooks() = WMG_render_target_hooks{};
            EXPECT_TRUE(kt::alert_log().empty());
        }
        textgl::text_gl_test::TearDown();
    }
    void clear_window(OGL_color_index c) {
        const float* e = OGL_color_table[c];
        OGL_gl().ClearColor(float(decode(e[0])), float(decode(e[1])), float(decode(e[2])), 1.0f);
        OGL_gl().Clear(GL_COLOR_BUFFER_BIT);
    }
    // Clears to background, draws root over the whole window and reads back RGBA bytes, four per
    // pixel.
    std::vector<uint8_t> frame(gui_widget* root) {
        clear_window(background);
        gui_draw_all(root, window_rect);
        return read_pixels(0, 0, W, H);
    }
    // Every pixel against the expected colours, one step a channel.
    void expect_pixels(const std::vector<uint8_t>& px, const expected& want, const std::string& what) {
        // Checks only the three colour channels and allows one step of difference. A pixel counts
        // once however many channels are off, and only the first six wrong pixels are reported in
        // detail.
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const OGL_color_index c = want.px[size_t(y) * W + x];
                for (int ch = 0; ch < 3; ++ch) {
                    const int got = px[(size_t(y) * W + x) * 4 + size_t(ch)];
                    if (std::abs(got - table_byte(c, ch)) > 1) {
                        if (wrong++ < 6)
                            ADD_FAILURE() << what << ": pixel " << x << "," << y << " channel " << ch << " is " << got
                                          << ", want " << table_byte(c, ch) << " (colour " << c << ")";
                        break;
                    }
                }
            }
        EXPECT_EQ(wrong, 0) << what;
    }

    MACIBM_screen_record saved_screen;
    double saved_time = 0;
    bool screen_saved = false;
};

// The root controller's clear_background must run with a rect reaching the window's right and top.
// The whole tree is expected over it, even though the second rect passed covers a single pixel.
TEST_F(DrawGl, AFrameClearsThroughTheRootControllerAndDrawsItsTree) {
    clearing_controller c;
    auto* root = new solid_widget(nullptr, {10, 10, 150, 100}, green_ish);
    new solid_widget(root, {20, 20, 60, 50}, red_ish);
    c.set_root_widget(root);
    gui_set_root_controller(&c, 2);

    clear_window(dark);
    gui_draw_frame(window_rect, {5, 5, 6, 6});
    EXPECT_EQ(c.m_cleared.right, W);
    EXPECT_EQ(c.m_cleared.top, H);
    expected want;
    want.paint({10, 10, 150, 100}, green_ish);
    want.paint({20, 20, 60, 50}, red_ish);
    expect_pixels(read_pixels(0, 0, W, H), want, "frame");

    // Without a root controller nothing is cleared or drawn.
    gui_set_root_controller(nullptr, 1);
    // Clearing to dark first shows whether any background clear or drawing took place.
    clear_window(dark);
    gui_draw_frame(window_rect, window_rect);
    expected untouched;
    untouched.paint(window_rect, dark);
    expect_pixels(read_pixels(0, 0, W, H), untouched, "no root controller");
}

// A fill queued before gui_draw_all must reach the window even with a null root.
TEST_F(DrawGl, DrawingAllFlushesQueuedWorkAndLeavesNoScissorBehind) {
    OGL_draw_list& dl = OGL_main_draw_list();
    dl.context = ctx;
    clear_window(background);
    fill(dl, {0, 0, 30, 30}, blue_ish);  // queued before the frame's drawing
    gui_draw_all(nullptr, window_rect);
    expected want;
    want.paint({0, 0, 30, 30}, blue_ish);
    expect_pixels(read_pixels(0, 0, W, H), want, "queued work without a root");

    // A clipping root leaves the scissor at its bounds while it draws; afterwards
    // the whole window can be drawn on again.
    solid_widget root(nullptr, {50, 50, 100, 100}, red_ish, gui_flag_clip);
    new solid_widget(&root, {40, 40, 120, 120}, green_ish);
    clear_window(background);
    gui_draw_all(&root, window_rect);
    want = expected{};
    want.paint({50, 50, 100, 100}, green_ish);
    expect_pixels(read_pixels(0, 0, W, H), want, "clipping root");
    // The scissor test must be off afterwards, or the full-window fill below would be cut to
    // 50..100.
    EXPECT_EQ(OGL_gl().IsEnabled(GL_SCISSOR_TEST), GL_FALSE);
    fill(dl, window_rect, blue_ish);
    dl.flush();
    want.paint(window_rect, blue_ish);
    expect_pixels(read_pixels(0, 0, W, H), want, "after the frame");
}

// With visibility 1, the expected image is the widget's own fill, its dark mark, its blue child
// and then the decorator's band across y 20..24. With visibility 0, every pixel stays background.
TEST_F(DrawGl, AHiddenWidgetDrawsNeitherItselfNorItsChildrenNorItsDecorators) {
    for (float visibility : {0.0f, 1.0f}) {
        SCOPED_TRACE(visibility);
        solid_widget root(nullptr, {0, 0, W, H}, background);
        auto* hidden = new solid_widget(&root, {20, 20, 120, 100}, red_ish);
        hidden->m_visibility = visibility;
        hidden->m_marks.push_back({{30, 60, 50, 80}, dark});
        hidden->m_decorators.push_back(new solid_decorator(hidden, blue_ish, green_ish));
        new solid_widget(hidden, {60, 30, 100, 50}, blue_ish);
        const std::vector<uint8_t> px = frame(&root);
        expected want;
        if (visibility > 0) {
            want.paint({20, 20, 120, 100}, red_ish);  // the decorator's fill lies under the widget's own
            want.paint({30, 60, 50, 80}, dark);
            want.paint({60, 30, 100, 50}, blue_ish);
            want.paint({20, 20, 120, 24}, green_ish);  // drawn over the children
        }
        expect_pixels(px, want, visibility > 0 ? "shown" : "hidden");
    }
}

// With gui_flag_clip, the child's 60..140 x 50..110 is cut at the parent's right and top of 80,
// leaving 60..80 x 50..80. Without the flag, the child draws whole, past the parent.
TEST_F(DrawGl, AClippingParentCutsItsChildAtItsBounds) {
    for (int flags : {0, int(gui_flag_clip)}) {
        SCOPED_TRACE(flags);
        solid_widget root(nullptr, {0, 0, W, H}, background);
        auto* parent = new solid_widget(&root, {20, 20, 80, 80}, red_ish, flags);
        new solid_widget(parent, {60, 50, 140, 110}, blue_ish);
        const std::vector<uint8_t> px = frame(&root);
        expected want;
        want.paint({20, 20, 80, 80}, red_ish);
        want.paint(flags ? gui_rect{60, 50, 80, 80} : gui_rect{60, 50, 140, 110}, blue_ish);
        expect_pixels(px, want, flags ? "clipped" : "not clipped");
    }
}

// first, at index 0, is painted last in want. Siblings therefore draw from the highest index down,
// and index 0 ends on top where they overlap.
TEST_F(DrawGl, TheChildAtIndexZeroLiesOnTop) {
    solid_widget root(nullptr, {0, 0, W, H}, background);
    auto* first = new solid_widget(&root, {20, 20, 100, 80}, red_ish);
    new solid_widget(&root, {60, 40, 160, 110}, blue_ish);
    ASSERT_EQ(root.m_children[0], first);
    const std::vector<uint8_t> px = frame(&root);
    expected want;
    want.paint({60, 40, 160, 110}, blue_ish);
    want.paint({20, 20, 100, 80}, red_ish);
    expect_pixels(px, want, "siblings");
}

// A 100 x 50 child with marks and a child of its own, all at even offsets from its
// corner, so that at a scale of 1.5 every edge falls on a buffer pixel's edge.
struct composite_scene {
    // gui_flag_child_draw_mode makes the frame ask root's child_draw_mode for each child; {1, 1}
    // draws both children directly.
    solid_widget root{nullptr, {0, 0, W, H}, background, gui_flag_child_draw_mode};
    solid_widget* child = nullptr;
    // 100 x 50, so at a UI scale of 1.5 its buffer is 150 x 75.
    gui_rect child_rect{40, 30, 140, 80};
    expected want;
    composite_scene() {
        new solid_widget(&root, {10, 10, 30, 100}, dark);  // a sibling drawn plainly
        child = new solid_widget(&root, child_rect, green_ish);
        child->m_marks.push_back({{50, 40, 90, 60}, red_ish});
        new solid_widget(child, {100, 50, 130, 70}, blue_ish);
        root.m_modes = {1, 1};
        want.paint({10, 10, 30, 100}, dark);
        want.paint(child_rect, green_ish);
        want.paint({50, 40, 90, 60}, red_ish);
        want.paint({100, 50, 130, 70}, blue_ish);
    }
};

// The scene is drawn first with modes {1, 1}, where no buffer is requested, then with {1, 2}.
// Child index 1 then asks for 100*1.5 by 50*1.5 = 150 x 75, its texture is uploaded at that size,
// and root composites it once at the child's rect (left 40, top 80). The two frames must agree
// within one step per colour channel, and no render target may remain current.
TEST_F(DrawGl, AChildCompositedAtScaleOneAndAHalfMatchesItsDirectDrawing) {
    MACIBM_screen().ui_scale = 1.5f;
    ktim().running_time = 50.0;
    composite_scene s;
    const std::vector<uint8_t> direct = frame(&s.root);
    expect_pixels(direct, s.want, "direct");
    ASSERT_TRUE(fbo_requests.empty());

    s.root.m_modes = {1, 2};
    const std::vector<uint8_t> composited = frame(&s.root);
    ASSERT_EQ(fbo_requests.size(), 1u);
    EXPECT_EQ(fbo_requests[0].width, 150);
    EXPECT_EQ(fbo_requests[0].height, 75);
    EXPECT_EQ(fbo_requests[0].key, 3);
    OGL_render_target* t = fbo_requests[0].target;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 150);
    EXPECT_EQ(t->height, 75);
    ASSERT_NE(t->textures[0], nullptr);
    EXPECT_EQ(t->textures[0]->uploaded_width, 150);
    EXPECT_EQ(t->textures[0]->uploaded_height, 75);
    EXPECT_EQ(s.root.m_composited, 1);
    EXPECT_EQ(s.root.m_composited_rect.left, 40);
    EXPECT_EQ(s.root.m_composited_rect.top, 80);
    int worst = 0;
    // i % 4 == 3 is each RGBA pixel's alpha byte, which is left out.
    for (size_t i = 0; i < direct.size(); ++i)
        if (i % 4 != 3) worst = std::max(worst, std::abs(int(direct[i]) - int(composited[i])));
    EXPECT_LE(worst, 1) << "composited against direct, per channel";
    expect_pixels(composited, s.want, "composited");
    EXPECT_EQ(OGL_current_render_target(), nullptr);

    // Given back after the frame: the same key finds it again, still sized; idle
    // for more than five seconds it gives its storage up.
    EXPECT_EQ(gui_fbo_library_get(150, 75, 3), t);
    // Released at time 50 and purged at 55.5, 5.5 s later, so t keeps its object but loses its
    // texture and width.
    gui_fbo_library_release(t);
    ktim().running_time = 55.5;
    gui_fbo_library_nuke();
    EXPECT_EQ(t->textures[0], nullptr);
    EXPECT_EQ(t->width, 0);
    // And the next composited frame builds it again.
    ktim().running_time = 56.0;
    expect_pixels(frame(&s.root), s.want, "composited after the purge");
    // The frame at 56.0 asked for the same size and key, got t back and sized it to 150 again.
    EXPECT_EQ(t->width, 150);
}

// Seven 10 x 10 buffers empty the pool, as the eighth request returning null shows. The frame's
// one request then gets null, and the child is drawn directly, without composite_child_fbo, while
// the image still matches. The lent buffers are given back at the end.
TEST_F(DrawGl, WithEveryLibraryBufferLentOutTheChildIsDrawnPlainly) {
    MACIBM_screen().ui_scale = 1.5f;
    std::vector<OGL_render_target*> lent;
    for (int i = 0; i < 7; ++i) lent.push_back(gui_fbo_library_get(10, 10, 1));
    ASSERT_EQ(gui_fbo_library_get(10, 10, 1), nullptr);
    composite_scene s;
    s.root.m_modes = {1, 2};
    expect_pixels(frame(&s.root), s.want, "drawn plainly");
    ASSERT_EQ(fbo_requests.size(), 1u);
    EXPECT_EQ(fbo_requests[0].target, nullptr);
    EXPECT_EQ(s.root.m_composited, 0);
    for (OGL_render_target* t : lent) gui_fbo_library_release(t);
}

}  // namespace
