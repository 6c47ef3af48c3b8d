// The desktop's window list: layers and the barrier, focus, fades and their
// listeners, closing, and presses on windows lying behind others; and on a real
// context, windows fading in over what lies behind them.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/GUI/gui_decorators.h"
#include "core/GUI/gui_draw.h"
#include "core/GUI/gui_fbo_library.h"
#include "core/GUI/gui_image_cache.h"
#include "core/OGL/OGL_blit.h"
#include "core/OGL/OGL_blur.h"
#include "core/OGL/OGL_render_target.h"
#include "core/OGL/OGL_shader.h"
#include "core/files/FILE_resources.h"
#include "tests/gfx/text_gl_fixture.h"
#include "tests/gui/desktop_test_util.h"

namespace {

using strings = std::vector<std::string>;

class Desktop : public desktop_fixture {};

TEST_F(Desktop, AModalDialogMovesTheOneBarrierBelowItAndClosingItMovesTheBarrierBack) {
    open("main", {0, 0, 800, 600}, gui_modal_layer);
    frame_at(100);
    // One modal window already brings the barrier, listed below it, and listeners hear of the
    // barrier after the window is shown.
    EXPECT_EQ(children(), (strings{"main", "barrier"}));
    EXPECT_EQ(listener.log, (strings{"shown main", "barrier created"}));
    gui_barrier_widget* barrier = desktop->m_barrier;
    ASSERT_NE(barrier, nullptr);

    test_controller* dialog = open("dialog", {200, 200, 600, 400}, gui_modal_layer);
    frame_at(100);
    EXPECT_EQ(order(), (strings{"dialog", "main"}));
    // The second modal window goes in front of the first. The same barrier object moves between
    // them, so only the dialog stays undimmed.
    EXPECT_EQ(children(), (strings{"dialog", "barrier", "main"}));
    EXPECT_EQ(desktop->m_barrier, barrier);
    EXPECT_EQ(listener.log, (strings{"shown main", "barrier created", "shown dialog"}));
    // The barrier covers the whole 800 by 600 area.
    EXPECT_EQ(barrier->m_bounds, (gui_rect{0, 0, 800, 600}));

    // The dimmed main screen cannot be clicked; the dialog can.
    log.clear();
    // The press at 50,50 lies outside the dialog and lands on the barrier; no content hears it.
    press(50, 50);
    release(50, 50);
    frame_at(101);
    press(300, 300);
    release(300, 300);
    EXPECT_EQ(log, (strings{"down dialog 300,300 p0 #1"}));
    EXPECT_EQ(order(), (strings{"dialog", "main"}));

    // After the dialog closes, the barrier returns below main as the same object, and the dialog's
    // widgets and controller are detached.
    mgr->close_window(dialog, 0);
    EXPECT_EQ(order(), (strings{"main"}));
    EXPECT_EQ(children(), (strings{"main", "barrier"}));
    EXPECT_EQ(desktop->m_barrier, barrier);
    EXPECT_EQ(listener.log.back(), "hidden dialog");
    EXPECT_FALSE(mgr->has_window(dialog));
    EXPECT_EQ(dialog->m_root_widget->m_parent, nullptr);
    EXPECT_EQ(dialog->m_parent, nullptr);
}

TEST_F(Desktop, ALayer4WindowStaysInFrontAndNeverTakesTheFocus) {
    ASSERT_TRUE(gui_take_focus(desktop));
    test_controller* main = open("main", {0, 0, 800, 600}, gui_modal_layer);
    test_controller* popup = open("popup", {10, 10, 60, 60}, gui_popup_layer, gui_window_plain);
    test_controller* console = open("console", {0, 0, 100, 100}, 0);
    // The popup-layer window stays in front of main, and the layer-0 console stays behind it.
    // bring_to_front cannot change this order across layers.
    EXPECT_EQ(order(), (strings{"popup", "main", "console"}));
    mgr->bring_to_front(main);
    mgr->bring_to_front(console);
    EXPECT_EQ(order(), (strings{"popup", "main", "console"}));
    test_controller* dialog = open("dialog", {0, 0, 100, 100}, gui_modal_layer);
    // A new modal dialog goes in front of main but stays behind the popup, and it takes the focus.
    EXPECT_EQ(order(), (strings{"popup", "dialog", "main", "console"}));
    EXPECT_EQ(desktop->m_focused_child, window(dialog));
    // The focused leaf may be the window controller or its content.
    EXPECT_TRUE(gui_focused_leaf() == window(dialog) || gui_focused_leaf() == dialog);

    // With only layer-4 windows left the desktop holds the focus itself.
    for (test_controller* c : {dialog, main, console}) mgr->show_window(c, false, gui_fade_plain, 0);
    EXPECT_EQ(gui_focused_leaf(), desktop);
    EXPECT_TRUE(mgr->is_window_visible(popup));
}

TEST_F(Desktop, AFadeRestartedFromItsCurrentAlphaTakesOnlyTheRestOfItsDuration) {
    test_controller* c = open("dialog", {0, 0, 100, 100}, gui_modal_layer);
    mgr->show_window(c, false, gui_fade_dissolve, 0.25f);
    ktim().running_time = 100.15;
    // The window was opened at time 100 and began fading out over 0.25 s. At 100.15 the fade is 60
    // percent done, so the alpha is 1 - 0.6 = 0.4.
    EXPECT_NEAR(desktop->window_alpha(window(c)), 0.4f, 1e-3);
    // Fading back in starts from the current 0.4. The remaining 0.6 of the ramp takes 0.6 * 0.25 =
    // 0.15 s, so the fade ends at 100.30.
    mgr->show_window(c, true, gui_fade_dissolve, 0.25f);
    ASSERT_EQ(desktop->m_fades.count(frame(c)), 1u);
    const gui_window_fade f = desktop->m_fades[frame(c)];
    EXPECT_NEAR(f.start_alpha, 0.4f, 1e-3);
    EXPECT_NEAR(f.end_time - f.start_time, 0.15f, 1e-3);
    EXPECT_EQ(f.end_alpha, 1.0f);
    // Stopping the timer again finds nothing, because the restart already stopped the fade-out's
    // timer.
    EXPECT_EQ(gui_stop_timer(frame(c)), 0) << "the fade-out's timer stopped";

    ktim().running_time = 100.225;
    int style = -1;
    // Halfway through the 0.15 s ramp, the alpha is 0.4 + 0.6 * 0.5 = 0.7.
    EXPECT_NEAR(desktop->window_alpha(window(c), &style), 0.7f, 2e-3);
    EXPECT_EQ(style, gui_fade_dissolve);
    ktim().running_time = 100.30;
    // At the end time the alpha is 1, and the style is reported as plain.
    EXPECT_EQ(desktop->window_alpha(window(c), &style), 1.0f);
    EXPECT_EQ(style, gui_fade_plain);
    EXPECT_EQ(desktop->m_fades.count(frame(c)), 0u) << "a finished fade is forgotten";
    EXPECT_EQ(listener.log, (strings{"shown dialog", "barrier created"})) << "never hidden in between";
}

TEST_F(Desktop, HidingWithDurationZeroTakesTheWindowOffAtOnceAndTellsTheListenersOfModalWindows) {
    struct row {
        int layer;
        strings told;
    } rows[] = {
        {gui_modal_layer, {"barrier removed", "hidden w"}},
        {0, {}},
        {gui_popup_layer, {}},
    };
    // A modal window hidden at once tells listeners that the barrier is removed, then that the
    // window is hidden. Layer 0 and the popup layer tell nothing.
    for (const row& r : rows) {
        SCOPED_TRACE(r.layer);
        test_controller* c = open("w", {0, 0, 100, 100}, r.layer);
        listener.log.clear();
        mgr->show_window(c, false, gui_fade_dissolve, 0.0f);
        EXPECT_EQ(listener.log, r.told);
        EXPECT_EQ(frame(c)->m_parent, nullptr);
        EXPECT_EQ(frame(c)->m_visibility, 0.0f);
        EXPECT_EQ(window(c)->m_parent, nullptr) << "the window controller left the manager";
        EXPECT_TRUE(children().empty());
        EXPECT_FALSE(mgr->is_window_visible(c));
        // Closing each window leaves the desktop empty for the next row.
        mgr->close_window(c, 0);
    }
}

TEST_F(Desktop, AWindowFadingOutIsNotVisibleThoughItStaysOnTheDesktopUntilItsFadeEnds) {
    test_controller* c = open("dialog", {0, 0, 100, 100}, gui_modal_layer);
    EXPECT_TRUE(mgr->is_window_visible(c));
    EXPECT_TRUE(mgr->has_visible_layer2_window());
    mgr->show_window(c, false, gui_fade_dissolve, 0.5f);
    // Visibility is false from the moment the fade-out starts, though the frame stays on the
    // desktop.
    EXPECT_FALSE(mgr->is_window_visible(c));
    EXPECT_FALSE(mgr->has_visible_layer2_window());
    EXPECT_EQ(children(), (strings{"dialog", "barrier"}));
    frame_at(100.25);
    EXPECT_NEAR(desktop->window_alpha(window(c)), 0.5f, 1e-3);
    // With a single modal window, the barrier's alpha follows that window's alpha, here 0.5 at the
    // halfway point.
    EXPECT_NEAR(desktop->barrier_alpha(), 0.5f, 1e-3);
    EXPECT_EQ(frame(c)->m_parent, desktop);
    EXPECT_EQ(listener.log.back(), "barrier created");
    // The fade ends at 100.5, so a frame at 100.51 lets the frame's timer take the window off and
    // send the two remaining listener calls.
    frame_at(100.51);  // the frame's timer fires
    EXPECT_EQ(frame(c)->m_parent, nullptr);
    EXPECT_EQ(listener.log, (strings{"shown dialog", "barrier created", "barrier removed", "hidden dialog"}));
}

TEST_F(Desktop, TheCurrentAlphaFollowsItsRampClampedAndAFinishedFadeReportsNoStyle) {
    test_controller* c = open("w", {0, 0, 100, 100}, 0);
    struct row {
        const char* name;
        gui_window_fade fade;
        double now;
        float alpha;
        int style;
        bool kept;
    } rows[] = {
        {"half way in", {100, 0, 101, 1, gui_fade_zoom}, 100.5, 0.5f, gui_fade_zoom, true},
        {"half way out", {100, 0.8f, 100.4f, 0, gui_fade_blur}, 100.1, 0.6f, gui_fade_blur, true},
        {"before its start", {101, 0.2f, 102, 1, gui_fade_dissolve}, 100.5, 0.2f, gui_fade_dissolve, true},
        {"equal times ahead", {101, 0.2f, 101, 1, gui_fade_dissolve}, 100.5, 0.6f, gui_fade_dissolve, true},
        {"ended", {100, 1, 100.5f, 0, gui_fade_dissolve}, 100.6, 0.0f, gui_fade_plain, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        desktop->m_fades[frame(c)] = r.fade;
        ktim().running_time = r.now;
        int style = -1;
        EXPECT_NEAR(desktop->window_alpha(window(c), &style), r.alpha, 1e-4);
        EXPECT_EQ(style, r.style);
        EXPECT_EQ(desktop->m_fades.count(frame(c)), r.kept ? 1u : 0u);
    }
}

TEST_F(Desktop, TheDrawModeOfEachChildFollowsItsAlphaAndTheBarrierTakesTheModalWindowsCombined) {
    test_controller* a = open("a", {0, 0, 100, 100}, gui_modal_layer);
    test_controller* b = open("b", {0, 0, 100, 100}, gui_modal_layer, gui_window_frosted);
    test_controller* top = open("top", {0, 0, 100, 100}, gui_popup_layer);
    test_controller* low = open("low", {0, 0, 100, 100}, 0);
    // Every window is set halfway through a one-second dissolve at 100.5, so each has an alpha of
    // 0.5.
    for (test_controller* c : {a, b, top, low}) desktop->m_fades[frame(c)] = {100, 0, 101, 1, gui_fade_dissolve};
    ktim().running_time = 100.5;
    // Two modal windows at half alpha dim as much as one at three quarters.
    EXPECT_NEAR(desktop->barrier_alpha(), 0.75f, 1e-4);
    gui_rect r;
    OGL_render_target* t = nullptr;
    // The barrier gets mode 1, and the combined alpha is written into its visibility.
    EXPECT_EQ(desktop->child_draw_mode(0, desktop->m_barrier, r, t), 1);
    EXPECT_NEAR(desktop->m_barrier->m_visibility, 0.75f, 1e-4);
    // A window with a partial alpha gets mode 2. At 101.5 its fade is over, and it gets mode 1.
    EXPECT_EQ(desktop->child_draw_mode(0, frame(a), r, t), 2);
    ktim().running_time = 101.5;
    EXPECT_EQ(desktop->child_draw_mode(0, frame(a), r, t), 1);
    EXPECT_EQ(desktop->child_draw_mode(0, frame(b), r, t), 4) << "a frosted window blurs what lies behind it";
    mgr->show_window(low, false, gui_fade_plain, 0);
    desktop->m_fades[frame(top)] = {101, 1, 102, 0, gui_fade_dissolve};
    ktim().running_time = 103;
    // Once the popup's fade-out has reached alpha 0, its mode is 0.
    EXPECT_EQ(desktop->child_draw_mode(0, frame(top), r, t), 0);
}

TEST_F(Desktop, ClosingKeepsOrQueuesTheContentAndADeletedContentTakesItsWindowAlong) {
    // Mode 0 leaves the content to its owner.
    test_controller* kept = open("kept", {0, 0, 100, 100}, gui_modal_layer);
    gui_floating_window_controller* w = window(kept);
    mgr->close_window(kept, 0);
    auto& doomed = gui_delete_later_list();
    // Mode 0 queues only the window controller and leaves the content controller to its owner.
    EXPECT_NE(std::find(doomed.begin(), doomed.end(), w), doomed.end());
    EXPECT_EQ(std::find(doomed.begin(), doomed.end(), kept), doomed.end());
    gui_end_frame();
    EXPECT_EQ(kept->m_parent, nullptr);
    EXPECT_EQ(kept->m_root_widget->m_parent, nullptr);

    // Mode 1 queues the content too.
    test_controller* queued = make_content("queued", {0, 0, 100, 100});
    mgr->add_window(queued, 0, gui_window_framed, true);
    mgr->close_window(queued, 1);
    // Mode 1 queues the content as well, and the next frame end empties the list.
    EXPECT_NE(std::find(doomed.begin(), doomed.end(), queued), doomed.end());
    gui_end_frame();
    EXPECT_TRUE(doomed.empty());

    // A content deleted while shown closes its window.
    test_controller* gone = make_content("gone", {0, 0, 100, 100});
    mgr->add_window(gone, gui_modal_layer, gui_window_framed, true);
    EXPECT_EQ(children(), (strings{"gone", "barrier"}));
    // Deleting a shown content removes its window, its frame and the barrier it brought, before
    // any frame end.
    delete gone;
    EXPECT_TRUE(desktop->m_windows.empty());
    EXPECT_TRUE(desktop->m_children.empty());
    EXPECT_EQ(desktop->m_barrier, nullptr);
    gui_end_frame();
    frame_at(101);
}

TEST_F(Desktop, APressOnAWindowBehindRaisesItWithoutReachingItsContent) {
    open("back", {0, 0, 300, 300}, 0);
    open("front", {200, 200, 500, 500}, 0);
    frame_at(100);
    EXPECT_EQ(order(), (strings{"front", "back"}));
    log.clear();
    // The press on the window behind returns 0 and raises that window. Its content hears nothing,
    // so the log stays empty.
    EXPECT_EQ(press(100, 100), 0);
    release(100, 100);
    EXPECT_EQ(order(), (strings{"back", "front"}));
    EXPECT_TRUE(log.empty()) << log.front();
    // Now in front, its content hears the next press.
    frame_at(101);
    press(100, 100);
    release(100, 100);
    EXPECT_EQ(log, (strings{"down back 100,100 p0 #1"}));
    // Where both lie the front one's content answers.
    log.clear();
    frame_at(102);
    // At 250,250 both windows overlap. 'back' is now in front, so its content answers.
    press(250, 250);
    release(250, 250);
    EXPECT_EQ(log, (strings{"down back 250,250 p0 #1"}));
    EXPECT_EQ(order(), (strings{"back", "front"}));
}

TEST_F(Desktop, WindowListenersLeaveTheListWhenDestroyed) {
    {
        recording_listener second;
        gui_add_window_listener(&second);
        // Registering the same listener twice still logs each event once.
        gui_add_window_listener(&second);  // once only
        open("a", {0, 0, 10, 10}, gui_modal_layer);
        EXPECT_EQ(second.log, (strings{"shown a", "barrier created"}));
    }
    open("b", {0, 0, 10, 10}, gui_modal_layer);
    // The destroyed listener has left the list. The fixture's listener only adds "shown b", since
    // the barrier already exists.
    EXPECT_EQ(listener.log, (strings{"shown a", "barrier created", "shown b"}));
}

}  // namespace

// --- drawing on a real context ---------------------------------------------------


namespace {

// Indices into OGL_color_table: one for the cleared background, one for the test window's fill.
constexpr OGL_color_index behind_color = 33, window_color = 34;

// Fills its bounds with one opaque colour.
class solid : public gui_widget {
public:
    solid(gui_rect bounds, OGL_color_index color) : gui_widget(nullptr, 0), m_color(color) { m_bounds = bounds; }
    void draw(OGL_draw_list& dl, const gui_rect& b, const gui_rect&) override {
        dl.set_texture(tman::cached_textures[1]);
        dl.set_color(m_color, 1.0f);
        float* v = nullptr;
        dl.reserve_vertices(GL_TRIANGLE_FAN, 4, &v);
        const float l = float(b.left), bt = float(b.bottom), r = float(b.right), t = float(b.top);
        // The four corners of the bounds, each given as x, y, u and v, for a triangle fan.
        const float q[16] = {l, bt, 0, 0, l, t, 0, 1, r, t, 1, 1, r, bt, 1, 0};
        std::copy(q, q + 16, v);
    }
    OGL_color_index m_color;
};

// One record per buffer request made through the draw hooks, including whether a buffer was handed
// out.
struct blur_request {
    int width, height, key;
    bool given;
};
std::vector<blur_request> requests;
int releases = 0;
bool blur_buffers_lent_out = false;
// While blur_buffers_lent_out is set, requests for keys 1 and 2 are refused with null; all other
// requests go to the real library. Every request is recorded either way.
OGL_render_target* lending_fbo_get(int width, int height, int key) {
    const bool refuse = blur_buffers_lent_out && (key == 1 || key == 2);
    OGL_render_target* t = refuse ? nullptr : gui_fbo_library_get(width, height, key);
    requests.push_back({width, height, key, t != nullptr});
    return t;
}
// Counts the releases so that a test can match them against the buffers handed out.
void counting_release(OGL_render_target* t) {
    ++releases;
    gui_fbo_library_release(t);
}

class DesktopGl : public textgl::text_gl_test {
protected:
    void SetUp() override {
        textgl::text_gl_test::SetUp();
        // When the base fixture skipped or failed, nothing is set up. started stays false, so
        // TearDown undoes nothing.
        if (IsSkipped() || HasFatalFailure()) return;
        saved_screen = MACIBM_screen();
        MACIBM_screen().window_width = width;
        MACIBM_screen().window_height = height;
        MACIBM_screen().view_width = width;
        MACIBM_screen().view_height = height;
        MACIBM_screen().ui_scale = 1.0f;
        OGL_install_render_target_hooks();
        gui_fbo_library_reset_for_test();
        // Buffer requests and releases go through the recorders above for the whole test.
        gui_get_draw_hooks().fbo_get = lending_fbo_get;
        gui_get_draw_hooks().fbo_release = counting_release;
        blur_buffers_lent_out = false;
        requests.clear();
        releases = 0;
        saved_time = ktim().running_time.load();
        mgr = std::make_unique<gui_floating_window_mgr>();
        gui_set_root_controller(mgr.get(), 0);
        started = true;
    }
    void TearDown() override {
        if (started) {
            // The root controller is cleared before the manager and content are freed.
            // gui_end_frame then runs the delete-later queue while the hooks are still installed.
            gui_set_root_controller(nullptr, 1);
            mgr.reset();
            content.reset();
            gui_end_frame();
            gui_get_draw_hooks() = gui_default_draw_hooks();
            gui_fbo_library_reset_for_test();
            ktim().running_time = saved_time;
            MACIBM_screen() = saved_screen;
            WMG_get_render_target_hooks() = WMG_render_target_hooks{};
            // The blur's programs belong to this test's context.
            OGL_unbind_program();
            OGL_destroy_blur_family();
            OGL_destroy_blit_family();
            // Any alert raised during the test fails it here.
            EXPECT_TRUE(kt::alert_log().empty());
        }
        textgl::text_gl_test::TearDown();
    }
    std::vector<uint8_t> draw() {
        const float* e = OGL_color_table[behind_color];
        // The clear colour is the background's table entry passed through decode.
        OGL_gl().ClearColor(float(decode(e[0])), float(decode(e[1])), float(decode(e[2])), 1.0f);
        OGL_gl().Clear(GL_COLOR_BUFFER_BIT);
        gui_draw_frame(screen, screen);
        // The pixels come back as RGBA bytes, bottom row first.
        return read_pixels(0, 0, width, height);
    }
    static double decode(double v) { return textgl::decode(v); }

    const gui_rect screen{0, 0, width, height};
    MACIBM_screen_record saved_screen;
    double saved_time = 0;
    bool started = false;
    std::unique_ptr<gui_floating_window_mgr> mgr;
    std::unique_ptr<test_controller> content;
};

// The frame's background step leaves the window's depth cleared to the far plane
// (1.0) wherever something was drawn nearer before.
TEST_F(DesktopGl, TheBackgroundStepClearsTheWindowsDepth) {
    OGL_gl_table& gl = OGL_gl();
    // Filling the depth buffer with 0.25 makes a later clear to 1.0 visible. The buffer starts at
    // -1, so a failed read would also show.
    gl.ClearDepth(0.25);
    gl.Clear(GL_DEPTH_BUFFER_BIT);
    gl.ClearDepth(1.0);
    std::vector<float> depth(size_t(width) * height, -1.0f);
    gl.ReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    ASSERT_NEAR(depth[0], 0.25f, 1e-4f);
    mgr->clear_background(screen);
    gl.ReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    int far = 0;
    for (float d : depth) far += d == 1.0f ? 1 : 0;
    // Every pixel must now be at the far plane.
    EXPECT_EQ(far, width * height);
}

TEST_F(DesktopGl, AModalWindowFadingInIsMixedWithWhatLiesBehindItInLinearLight) {
    struct row {
        const char* name;
        int kind, style;
        bool lend_blur_buffers;
        gui_rect drawn;  // where the window's picture lands; empty: nowhere
    } rows[] = {
        {"dissolve", gui_window_framed, gui_fade_dissolve, true, {8, 8, 56, 56}},
        {"zoom out of the small square", gui_window_framed, gui_fade_zoom, true, {9, 9, 48, 48}},
        {"plain: nothing while partial", gui_window_framed, gui_fade_plain, true, {0, 0, 0, 0}},
        {"blur without its buffers falls back to dissolving", gui_window_framed, gui_fade_blur, false, {8, 8, 56, 56}},
        // A frosted window over an even background: its blur changes nothing there.
        {"frosted, dissolving", gui_window_frosted, gui_fade_dissolve, true, {8, 8, 56, 56}},
        {"frosted, blur skipped without buffers", gui_window_frosted, gui_fade_dissolve, false, {8, 8, 56, 56}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        content = std::make_unique<test_controller>("dialog");
        content->set_root_widget(new solid({8, 8, 56, 56}, window_color));
        mgr->add_window(content.get(), gui_modal_layer, r.kind, false);
        ktim().running_time = 100.0;
        // The fade in lasts 1 s from time 100, so the frame at 100.5 draws the window at alpha
        // 0.5.
        mgr->show_window(content.get(), true, r.style, 1.0f);
        ktim().running_time = 100.5;
        gui_do_frame(screen);
        // The lending flag is set after the frame's layout and before drawing, so that it only
        // affects the drawing.
        blur_buffers_lent_out = !r.lend_blur_buffers;
        requests.clear();
        releases = 0;
        const std::vector<uint8_t> mixed = draw();
        int lent = 0;
        for (const blur_request& q : requests) {
            if (q.key == 1 || q.key == 2) {
                // The blur buffers are asked for at 128 by 128.
                EXPECT_EQ(q.width, 128);
                EXPECT_EQ(q.height, 128);
            }
            lent += q.given ? 1 : 0;
        }
        EXPECT_EQ(releases, lent) << "every buffer lent is given back";
        // What lies behind: the same frame with the window's content hidden.
        content->m_root_widget->m_visibility = 0.0f;
        const std::vector<uint8_t> behind = draw();
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool inside = x >= r.drawn.left && x < r.drawn.right && y >= r.drawn.bottom && y < r.drawn.top;
                for (int ch = 0; ch < 3; ++ch) {
                    const size_t i = (size_t(y) * width + x) * 4 + size_t(ch);
                    int want = behind[i];
                    if (inside)
                        want = textgl::byte_of(0.5 * decode(OGL_color_table[window_color][ch]) +
                                               0.5 * decode(behind[i] / 255.0));
                    // Each channel may differ by 2. Only the first six mismatches are reported,
                    // but all of them are counted.
                    if (std::abs(mixed[i] - want) > 2 && wrong++ < 6)
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << ch << " is " << int(mixed[i])
                                      << ", want " << want;
                }
            }
        EXPECT_EQ(wrong, 0);
        // The window is closed and the frame ended, so the next row begins with an empty desktop.
        mgr->close_window(content.get(), 0);
        gui_end_frame();
        content.reset();
    }
}

// The barrier dims everything behind the front modal window; it is left out only
// where that window, drawn at full alpha, paints an opaque background over all of
// it, so the picture is the same either way. The fragments the frame drew tell
// whether the barrier's full-window pass ran.
TEST_F(DesktopGl, TheBarrierIsLeftOutOnlyUnderAFrontWindowWhoseOpaqueBackgroundCoversItAll) {
    // The counts are in fragments. The barrier's pass adds one full window of fragments, and a 48
    // by 48 dialog adds 48 * 48.
    const int area = width * height;
    struct row {
        const char* name;
        gui_rect background;  // the window's content, all of it its solid background
        float opacity;        // of that background
        bool fading;          // halfway through a dissolve instead of shown
        bool barrier;         // whether the barrier is drawn
        int fragments;        // drawn by the frame; -1: not checked
    } rows[] = {
        {"covering and opaque", screen, 1.0f, false, false, area},
        {"a dialog: dimmed around it", {8, 8, 56, 56}, 1.0f, false, true, area + 48 * 48},
        {"covering but see-through", screen, 0.5f, false, true, 2 * area},
        {"covering but fading in", screen, 1.0f, true, true, -1},
    };
    OGL_gl_table& gl = OGL_gl();
    GLuint query = 0;
    // A single samples-passed query is reused across the rows and deleted at the end.
    gl.GenQueriesSlot(1, &query);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        content = std::make_unique<test_controller>("window");
        auto* root = new gui_widget(nullptr, 0);
        root->m_bounds = r.background;
        root->m_decorators.push_back(new gui_decorator_solid_bkgnd(root, r.opacity, window_color));
        content->set_root_widget(root);
        mgr->add_window(content.get(), gui_modal_layer, gui_window_framed, false);
        ktim().running_time = 100.0;
        // Rows that fade start a one-second dissolve and sit halfway through it. The others are
        // shown at once with no duration.
        mgr->show_window(content.get(), true, r.fading ? gui_fade_dissolve : gui_fade_plain, r.fading ? 1.0f : 0.0f);
        ktim().running_time = 100.5;
        gui_do_frame(screen);
        gl.BeginQuery(GL_SAMPLES_PASSED, query);
        const std::vector<uint8_t> px = draw();
        gl.EndQuery(GL_SAMPLES_PASSED);
        GLuint fragments = 0;
        gl.GetQueryObjectuiv(query, GL_QUERY_RESULT, &fragments);
        if (r.fragments >= 0) {
            EXPECT_EQ(int(fragments), r.fragments);
        }
        // In linear light: black at three quarters behind the window, then the window.
        const double window_part = r.fading ? 0.5 : r.opacity;
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool inside = x >= r.background.left && x < r.background.right && y >= r.background.bottom &&
                                    y < r.background.top;
                for (int ch = 0; ch < 3; ++ch) {
                    const size_t i = (size_t(y) * width + x) * 4 + size_t(ch);
                    // Outside the window, the background is kept at a quarter of its linear value
                    // wherever the barrier is drawn.
                    double want = decode(OGL_color_table[behind_color][ch]) * (r.barrier ? 0.25 : 1.0);
                    if (inside)
                        want = window_part * decode(OGL_color_table[window_color][ch]) + (1.0 - window_part) * want;
                    if (std::abs(px[i] - textgl::byte_of(want)) > 2 && wrong++ < 6)
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << ch << " is " << int(px[i])
                                      << ", want " << textgl::byte_of(want);
                }
            }
        EXPECT_EQ(wrong, 0);
        mgr->close_window(content.get(), 0);
        gui_end_frame();
        content.reset();
    }
    gl.DeleteQueries(1, &query);
}

TEST_F(DesktopGl, ABlurFadeBorrowsTwoSmallBuffersAndLeavesTheRestOfTheScreen) {
    content = std::make_unique<test_controller>("dialog");
    content->set_root_widget(new solid({16, 16, 48, 48}, window_color));
    mgr->add_window(content.get(), 0, gui_window_frosted, false);
    ktim().running_time = 100.0;
    mgr->show_window(content.get(), true, gui_fade_blur, 1.0f);
    ktim().running_time = 100.5;
    gui_do_frame(screen);
    requests.clear();
    releases = 0;
    const std::vector<uint8_t> px = draw();
    std::vector<int> keys;
    for (const blur_request& q : requests) keys.push_back(q.key);
    // The blur fade asks for key 3, then for keys 1 and 2, and gives all three back.
    EXPECT_EQ(keys, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(releases, 3);
    // Far from the window the background is untouched.
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(px[(size_t(2) * width + 2) * 4 + size_t(ch)], std::lround(OGL_color_table[behind_color][ch] * 255), 1);
    // In its middle some of the window shows.
    EXPECT_NE(px[(size_t(32) * width + 32) * 4 + 1], std::lround(OGL_color_table[behind_color][1] * 255));
}

TEST_F(DesktopGl, AFrostedWindowAtFullAlphaBlursWhatLiesBehindOnlyWhenItHasItsBuffers) {
    for (bool lend : {true, false}) {
        SCOPED_TRACE(lend);
        content = std::make_unique<test_controller>("frosted");
        content->set_root_widget(new solid({16, 16, 48, 48}, window_color));
        // The window is shown at once, at full alpha, so only the frosted blur can ask for
        // buffers.
        mgr->add_window(content.get(), 0, gui_window_frosted, true);
        gui_do_frame(screen);
        blur_buffers_lent_out = !lend;
        requests.clear();
        releases = 0;
        const std::vector<uint8_t> px = draw();
        std::vector<int> keys;
        // Refused requests are recorded as negative keys.
        for (const blur_request& q : requests) keys.push_back(q.given ? q.key : -q.key);
        EXPECT_EQ(keys, lend ? (std::vector<int>{1, 2}) : (std::vector<int>{-1, -2}));
        EXPECT_EQ(releases, lend ? 2 : 0);
        for (int ch = 0; ch < 3; ++ch) {
            // The background is even, so the picture is the same whether or not the blur ran.
            EXPECT_NEAR(px[(size_t(32) * width + 32) * 4 + size_t(ch)], std::lround(OGL_color_table[window_color][ch] * 255), 1);
            EXPECT_NEAR(px[(size_t(2) * width + 2) * 4 + size_t(ch)], std::lround(OGL_color_table[behind_color][ch] * 255), 1);
        }
        mgr->close_window(content.get(), 0);
        gui_end_frame();
        content.reset();
    }
}

TEST_F(DesktopGl, ABlurFadeSharpensTheWindowAsItsAlphaGrows) {
    content = std::make_unique<test_controller>("dialog");
    content->set_root_widget(new solid({16, 16, 48, 48}, window_color));
    mgr->add_window(content.get(), 0, gui_window_framed, false);
    ktim().running_time = 100.0;
    mgr->show_window(content.get(), true, gui_fade_blur, 1.0f);
    // How far the window's middle and its edge lie from the window's own colour.
    auto distances = [&](double t) {
        ktim().running_time = t;
        gui_do_frame(screen);
        const std::vector<uint8_t> px = draw();
        auto d = [&](int x, int y) {
            double sum = 0;
            for (int ch = 0; ch < 3; ++ch)
                sum += std::abs(px[(size_t(y) * width + x) * 4 + size_t(ch)] - OGL_color_table[window_color][ch] * 255.0);
            return sum;
        };
        return std::pair<double, double>{d(32, 32), d(17, 32)};
    };
    const auto early = distances(100.25), late = distances(100.75);
    // Later in the fade the window is sharper, so both points lie closer to its colour.
    EXPECT_LT(late.first, early.first);
    EXPECT_LT(late.second, early.second);
}

// A sheet of 3 x 2 cells of 17 pixels, each cell one colour; row 0 is the bottom strip.
const unsigned char cell_colors[2][3][3] = {
    {{250, 10, 10}, {10, 10, 250}, {10, 250, 10}},    // row 0
    {{240, 200, 20}, {20, 200, 240}, {200, 20, 240}},  // row 1
};
std::string window_sheet_png() {
    textest::png_recipe s;
    s.width = 51;
    s.height = 34;
    s.color_type = PNG_COLOR_TYPE_RGB;
    // PNG rows run from the top, so the first 17 rows form cell row 1, and the sheet's bottom
    // strip is row 0.
    for (int y = 0; y < 34; ++y)  // file rows run from the top
        for (int x = 0; x < 51; ++x) {
            // Each column of 17 pixels picks one cell, so x = 20 falls in cell 1.
            const unsigned char* c = cell_colors[y < 17 ? 1 : 0][x / 17];
            s.rows.insert(s.rows.end(), {c[0], c[1], c[2]});
        }
    return textest::png(s);
}

TEST_F(DesktopGl, ADecoratedWindowDrawsItsTitleStripBorderAndBoxes) {
    constexpr int W = 200, H = 120;
    SDL_SetWindowSize(window->window, W, H);
    SDL_GL_MakeCurrent(window->window, SDL_GL_GetCurrentContext());
    SDL_GL_SwapWindow(window->window);
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window->window, &dw, &dh);
    // The size checks stop the test when the drawable does not match the window size, because the
    // probe points below assume the two are equal.
    ASSERT_EQ(dw, W);
    ASSERT_EQ(dh, H);
    MACIBM_screen().window_width = MACIBM_screen().view_width = W;
    MACIBM_screen().window_height = MACIBM_screen().view_height = H;
    set_view(W, H);
    gui_image_cache_reset_for_test();
    // The sheet stays registered as a resource until the end of the test.
    FILE_test_resource sheet("floating_window.png", window_sheet_png());

    content = std::make_unique<test_controller>("deco");
    content->set_root_widget(new solid({40, 20, 160, 70}, window_color));
    // The window is a decorated layer-1 window shown at once. Its flags add a close box and a
    // pop-out box.
    mgr->add_window(content.get(), 1, gui_window_decorated, true);
    mgr->set_window_flags(content.get(), gui_window_close_box | gui_window_popout_box);
    const gui_rect all{0, 0, W, H};
    gui_do_frame(all);
    auto frame_pixels = [&] {
        const float* e = OGL_color_table[behind_color];
        OGL_gl().ClearColor(float(decode(e[0])), float(decode(e[1])), float(decode(e[2])), 1.0f);
        OGL_gl().Clear(GL_COLOR_BUFFER_BIT);
        gui_draw_frame(all, all);
        return read_pixels(0, 0, W, H);
    };
    // A table colour as bytes, rounded the same way as in the probes.
    auto table = [](OGL_color_index c) {
        return std::vector<int>{int(std::lround(OGL_color_table[c][0] * 255)),
                                int(std::lround(OGL_color_table[c][1] * 255)),
                                int(std::lround(OGL_color_table[c][2] * 255))};
    };
    auto cell = [](int col, int row) {
        const unsigned char* c = cell_colors[row][col];
        return std::vector<int>{c[0], c[1], c[2]};
    };
    struct probe_point {
        const char* what;
        int x, y;
        std::vector<int> want;
    };
    const probe_point points[] = {
        {"title strip", 100, 92, table(42)},
        {"body under the strip's foot", 100, 75, table(43)},
        {"left border", 34, 40, table(43)},
        {"bottom border", 100, 14, table(43)},
        {"content", 100, 40, table(window_color)},
        {"close box", 46, 95, cell(0, 1)},
        {"pop-out box", 151, 95, cell(1, 0)},
        {"outside", 10, 40, table(behind_color)},
    };
    std::vector<uint8_t> px = frame_pixels();
    for (const probe_point& p : points)
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(px[(size_t(p.y) * W + p.x) * 4 + size_t(ch)], p.want[size_t(ch)], 1) << p.what << " " << ch;

    // A pressed close box with the pointer over it shows at half alpha over the strip.
    gui_floating_window_frame* f = mgr->window_of(content.get())->m_frame;
    // The close zone is marked as pressed with the pointer still over it.
    f->m_pressed_zone = gui_zone_close;
    f->m_over_pressed_zone = 1;
    px = frame_pixels();
    const std::vector<int> strip = table(42), box = cell(0, 1);
    for (int ch = 0; ch < 3; ++ch) {
        // The box is drawn at half alpha over the strip. Both colours are decoded to linear light,
        // mixed, and turned back into a byte.
        const int want = textgl::byte_of(0.5 * decode(box[size_t(ch)] / 255.0) + 0.5 * decode(strip[size_t(ch)] / 255.0));
        EXPECT_NEAR(px[(size_t(95) * W + 46) * 4 + size_t(ch)], want, 2) << ch;
    }
    // Clearing the pressed zone before closing leaves the frame in its normal state.
    f->m_pressed_zone = gui_zone_outside;
    mgr->close_window(content.get(), 0);
    gui_end_frame();
    content.reset();
    // Resetting the cache again drops the images loaded from the sheet, whose resource ends with
    // this test.
    gui_image_cache_reset_for_test();
}

}  // namespace
