// Windows, GL contexts and the window manager on a real display (Xvfb under
// scripts/test.sh); skipped when DISPLAY is unset.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ui/MACIBM_gl.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/cmnd.h"
#include "core/ui/input_state.h"
#include "core/ui/window_layout.h"
#include "core/ui/window_mgr.h"

namespace {

// One key callback as the hooks reported it: the character, the key code, the flag bits, and
// whether the key went down or up. The defaulted == lets a test compare a whole recorded sequence
// with one EXPECT_EQ.
struct key_seen {
    int character, code, flags;
    bool down;
    bool operator==(const key_seen&) const = default;
};
// Filled by the key_down and key_up lambdas that SetUp installs and cleared in each SetUp. The
// lambdas capture nothing, so they record here at namespace level rather than in the fixture.
std::vector<key_seen> keys;

class Windows : public ::testing::Test {
protected:
    // The video layer starts before the hooks are touched, and the current hooks are saved before
    // the key hooks replace them, so TearDown can restore them. The UI scale is set to 1 before
    // the layout runs because every UI bound is divided by it. The final dispatch processes the
    // events that window creation queued before a test reads any state.
    void SetUp() override {
        const char* d = std::getenv("DISPLAY");
        // The skip returns from SetUp before video starts; TearDown relies on that to do nothing
        // for a skipped test.
        if (!d || !*d) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
        std::string reason;
        ASSERT_TRUE(MACIBM_video_start(&reason)) << reason;
        saved = MACIBM_hooks();
        keys.clear();
        MACIBM_hooks().key_down = [](void*, int c, int k, int f) { keys.push_back({c, k, f, true}); };
        MACIBM_hooks().key_up = [](void*, int c, int k, int f) { keys.push_back({c, k, f, false}); };
        // At scale 1 an 800 x 600 window gets UI bounds of exactly 800 x 600, which the expected
        // values in every test assume.
        MACIBM_screen().ui_scale = 1.0f;
        WMG_create_windows_from_layout();
        ASSERT_EQ(WMG_window_count(), 1);
        main = WMG_main_window();
        MACIBM_dispatch_messages();
    }
    // Returns early when video never started, which covers the skipped case. Extra windows are
    // deleted from the last index down so the indices of the remaining ones stay valid. The main
    // window goes last, then video stops, and only then are the saved hooks restored.
    void TearDown() override {
        if (!MACIBM_video_started()) return;
        while (WMG_window_count() > 1) delete WMG_window_at(WMG_window_count() - 1);
        if (WMG_window_count() == 1) delete WMG_main_window();
        MACIBM_video_stop();
        MACIBM_hooks() = saved;
    }
    // A misc popout named "extra" with the given mode, rectangle and hidden flag. Every other
    // creation argument is zero or null.
    kestrion_window* extra(int mode, MACIBM_rect r, int hidden) {
        return WMG_create_window(mode, wmgr_usage_misc_popout, r, 0, nullptr, hidden, 0, 0, 0, 0, false, "extra");
    }
    // The hooks as they were before SetUp replaced the key callbacks.
    MACIBM_host_hooks saved;
    // The layout's single window, read back after creation. Tests that recreate or replace it must
    // update this pointer.
    kestrion_window* main = nullptr;
};

// The 800 x 600 client area is centred on monitor 0. For example, on a 1920 x 1080 monitor it is
// {560, 240, 1360, 840}, since (1920 - 800) / 2 = 560 and (1080 - 600) / 2 = 240.
TEST_F(Windows, StartupCreatesOneCentredResizableWindowWithACompatibilityContext) {
    int mx = 0, my = 0, mw = 0, mh = 0;
    // A return of 1 means monitor 0 exists and its rectangle was written.
    ASSERT_EQ(MACIBM_monitor_mode(0, &mx, &my, &mw, &mh, nullptr, nullptr), 1);
    MACIBM_rect c;
    MACIBM_get_client_rect(main->m_platform, c);
    EXPECT_EQ(c, (MACIBM_rect{(mw - 800) / 2, (mh - 600) / 2, (mw - 800) / 2 + 800, (mh - 600) / 2 + 600}));
    EXPECT_EQ(main->m_ui_bounds, (gui_rect{0, 0, 800, 600}));
    EXPECT_EQ(main->m_mode, wmgr_mode_window);
    EXPECT_EQ(main->m_index, 0);
    SDL_Window* w = main->m_platform->window;
    EXPECT_STREQ(SDL_GetWindowTitle(w), "Tarnwick");
    EXPECT_TRUE(SDL_GetWindowFlags(w) & SDL_WINDOW_RESIZABLE);
    EXPECT_FALSE(SDL_GetWindowFlags(w) & SDL_WINDOW_BORDERLESS);
    int profile = 0;
    // This checks the profile that was requested. Lines that follow check that the driver's
    // version string actually reports a compatibility profile.
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    const char* version = reinterpret_cast<const char*>(MACIBM_gl().GetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_NE(std::string(version).find("Compatibility"), std::string::npos) << version;
    EXPECT_EQ(MACIBM_screen().window_width, 800);
    EXPECT_EQ(MACIBM_screen().window_height, 600);
    // The fixed GL state the window sets.
    GLint v = 0;
    MACIBM_gl().GetIntegerv(GL_UNPACK_ALIGNMENT, &v);
    EXPECT_EQ(v, 1);
    MACIBM_gl().GetIntegerv(GL_FRONT_FACE, &v);
    EXPECT_EQ(v, GL_CW);
    MACIBM_gl().GetIntegerv(GL_DEPTH_FUNC, &v);
    EXPECT_EQ(v, GL_LEQUAL);
    GLboolean mask = GL_TRUE;
    // Depth writes stay off while the depth function is LEQUAL.
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_FALSE);
}

// Visible windows are laid out left to right in UI space: main spans 0..800, and the 640 x 480
// second window starts at x 800. Hidden windows start at x 100000, and offscreen windows follow
// them at 100640. Only the main window has index 0; the second has -1.
TEST_F(Windows, RelayoutStringsOverlappingAndHiddenWindowsOut) {
    kestrion_window* second = extra(wmgr_mode_window, {10, 10, 650, 490}, 0);
    EXPECT_EQ(second->m_ui_bounds, (gui_rect{800, 0, 1440, 480}));
    EXPECT_EQ(second->m_index, -1);
    EXPECT_EQ(WMG_current_window(), main);  // creating a window keeps the current one
    kestrion_window* hidden = extra(wmgr_mode_window, {0, 0, 640, 480}, 1);
    EXPECT_EQ(hidden->m_ui_bounds, (gui_rect{100000, 0, 100640, 480}));
    offscreen_window* off = WMG_create_offscreen_window(320, 200, "pane");
    // The offscreen window's name gets the "vr-" prefix.
    EXPECT_EQ(off->name, "vr-pane");
    EXPECT_EQ(off->ui_bounds, (gui_rect{100640, 0, 100960, 200}));
    gui_rect b;
    // Visible bounds cover main and second only (0..1440 wide, up to main's 600 tall). All bounds
    // also reach the offscreen window's right edge at 100960.
    WMG_visible_bounds(b);
    EXPECT_EQ(b, (gui_rect{0, 0, 1440, 600}));
    WMG_all_bounds(b);
    EXPECT_EQ(b, (gui_rect{0, 0, 100960, 600}));
    // A point exactly on the shared edge x = 800 belongs to the second window. A point just inside
    // main's far corner, at 799.5, 599.5, still belongs to main.
    auto p = WMG_window_at_point(800, 0, &b);
    EXPECT_EQ(p.first, second);
    p = WMG_window_at_point(799.5f, 599.5f, &b);
    EXPECT_EQ(p.first, main);
    // Hit testing also finds offscreen windows, returned in the pair's second member.
    p = WMG_window_at_point(100700, 10, &b);
    EXPECT_EQ(p.second, off);
    p = WMG_window_for_rect({790, 100, 1000, 200}, &b);  // centre in the second window
    EXPECT_EQ(p.first, second);
    // This rectangle's centre is (-45, 775), outside every window. Its overlap with main is 10 x
    // 50 and it does not reach the second window, so main wins.
    p = WMG_window_for_rect({-100, 550, 10, 1000}, &b);  // centre outside: largest overlap
    EXPECT_EQ(p.first, main);
    // Removing the offscreen window and destroying the hidden one leaves main and second, which
    // the scale check then relays out.
    WMG_remove_offscreen_window(off);
    WMG_destroy_window(hidden);
    EXPECT_EQ(WMG_window_count(), 2);
    // Scale 2: every bound halves.
    MACIBM_screen().ui_scale = 2.0f;
    WMG_relayout();
    // The second window's 800..1440 x 0..480 becomes 400..720 x 0..240.
    EXPECT_EQ(second->m_ui_bounds, (gui_rect{400, 0, 720, 240}));
    // The scale is restored and relaid out so TearDown and later code see scale-1 bounds.
    MACIBM_screen().ui_scale = 1.0f;
    WMG_relayout();
}

// A UI rectangle outside every window is rejected, and the destination keeps its sentinel values.
// A rectangle inside main maps to window pixels with y flipped: UI y grows upward, so the UI band
// 500..600 becomes the window's first 100 pixel rows.
TEST_F(Windows, MapRectToWindowAndNothingOutside) {
    MACIBM_rect d{1, 2, 3, 4};
    EXPECT_FALSE(WMG_map_rect_to_window({2000, 2000, 2100, 2100}, d));
    EXPECT_EQ(d, (MACIBM_rect{1, 2, 3, 4}));
    ASSERT_TRUE(WMG_map_rect_to_window({0, 0, 800, 600}, d));
    EXPECT_EQ(d, main->m_windowed_bounds);
    ASSERT_TRUE(WMG_map_rect_to_window({0, 500, 100, 600}, d));  // the top-left corner of the interface
    const MACIBM_rect& wb = main->m_windowed_bounds;
    EXPECT_EQ(d, (MACIBM_rect{wb.left, wb.top, wb.left + 100, wb.top + 100}));
}

// Destroying the only window is ignored. With a second window present, destroying main keeps the
// main object and pointer but moves the second's usage and windowed bounds into it, leaving one
// window.
TEST_F(Windows, ClosingTheMainWindowHandsItTheSecondsPlace) {
    WMG_destroy_window(main);  // alone: nothing changes
    EXPECT_EQ(WMG_window_count(), 1);
    kestrion_window* second = extra(wmgr_mode_window, {100, 100, 740, 580}, 0);
    const MACIBM_rect second_bounds = second->m_windowed_bounds;
    WMG_destroy_window(main);
    ASSERT_EQ(WMG_window_count(), 1);
    EXPECT_EQ(WMG_main_window(), main);
    EXPECT_EQ(main->m_usage, wmgr_usage_misc_popout);
    EXPECT_EQ(main->m_windowed_bounds, second_bounds);
}

// Full screen uses the popup platform mode, and full-screen bounds for monitor 0 exist while a
// window is full screen there. Windowed bounds as large as the monitor, on returning to a window,
// come back inset by 40 on every side. For example, {0, 0, 1920, 1080} becomes {40, 40, 1880,
// 1040}, with caption mode.
TEST_F(Windows, FullScreenBackToWindowedShrinksByForty) {
    int mx = 0, my = 0, mw = 0, mh = 0;
    MACIBM_monitor_mode(0, &mx, &my, &mw, &mh, nullptr, nullptr);
    kestrion_window* second = extra(wmgr_mode_window, {0, 0, 640, 480}, 0);
    second->set_mode(wmgr_mode_fullscreen, 0);
    EXPECT_EQ(second->m_platform->mode, MACIBM_mode_popup);
    gui_rect fb;
    EXPECT_TRUE(WMG_fullscreen_bounds(0, fb));
    second->m_windowed_bounds = {mx, my, mw, mh};
    second->set_mode(wmgr_mode_window, 0);
    EXPECT_EQ(second->m_windowed_bounds, (MACIBM_rect{mx + 40, my + 40, mw - 40, mh - 40}));
    EXPECT_EQ(second->m_platform->mode, MACIBM_mode_caption);
    EXPECT_FALSE(WMG_fullscreen_bounds(0, fb));
}

// At scale 1, x passes through unchanged and y flips against the 600-pixel height. Pixel row 0
// maps to UI y 600, and row 599 maps to UI y 1. The return value is the UI x. The written-back x
// and y are truncated to int, and the input state keeps both the UI y and the raw pixel x.
TEST_F(Windows, PointerMapsTheTopRowToTheTopOfTheInterface) {
    struct row {
        int x, y;
        float ux, uy;
    } rows[] = {{0, 0, 0, 600}, {800, 600, 800, 0}, {400, 300, 400, 300}, {0, 599, 0, 1}};
    for (const row& r : rows) {
        int x = r.x, y = r.y;
        float got = MACIBM_mouse_to_ui(main->m_platform, main, &x, &y);
        EXPECT_FLOAT_EQ(got, r.ux);
        EXPECT_EQ(x, static_cast<int>(r.ux));
        EXPECT_EQ(y, static_cast<int>(r.uy));
        EXPECT_FLOAT_EQ(get_input_state().pointer_ui_y, r.uy);
        EXPECT_FLOAT_EQ(get_input_state().pointer_px_x, static_cast<float>(r.x));
    }
}

// The pointer's UI position carries the UI scale, less the modal panel's offset
// in the main window; the returned and written-back positions are the window's own.
TEST_F(Windows, PointerUiPositionCarriesTheUiScale) {
    // Each row gives the scale and panel offset, the pixel position, the window's own UI position,
    // and the pointer's UI position. For example, at scale 2 with offset (100, 50), pixel (400,
    // 300) gives own (200, 150) and pointer (2 * 200 - 100, 2 * 150 - 50) = (300, 250).
    struct row {
        float scale, offset_x, offset_y;
        int x, y;
        float ux, uy, pointer_x, pointer_y;
    } rows[] = {
        {1.0f, 0, 0, 10, 20, 10, 580, 10, 580},
        {2.0f, 0, 0, 400, 300, 200, 150, 400, 300},
        {2.0f, 0, 0, 800, 0, 400, 300, 800, 600},
        {1.5f, 0, 0, 600, 150, 399.75f, 300, 599.625f, 450},
        {2.0f, 100, 50, 400, 300, 200, 150, 300, 250},
    };
    for (const row& r : rows) {
        MACIBM_screen().ui_scale = r.scale;
        MACIBM_screen().panel_offset_x = r.offset_x;
        MACIBM_screen().panel_offset_y = r.offset_y;
        // The relayout is needed so main's UI bounds reflect the new scale before the mapping
        // reads them.
        WMG_relayout();
        int x = r.x, y = r.y;
        EXPECT_FLOAT_EQ(MACIBM_mouse_to_ui(main->m_platform, main, &x, &y), r.ux) << r.scale;
        EXPECT_EQ(x, static_cast<int>(r.ux)) << r.scale;
        EXPECT_EQ(y, static_cast<int>(r.uy)) << r.scale;
        EXPECT_FLOAT_EQ(get_input_state().pointer_ui_x, r.pointer_x) << r.scale << " at " << r.x << "," << r.y;
        EXPECT_FLOAT_EQ(get_input_state().pointer_ui_y, r.pointer_y) << r.scale << " at " << r.x << "," << r.y;
    }
    // The scale and panel offsets are restored so later tests start from scale 1 with no offset.
    MACIBM_screen().ui_scale = 1.0f;
    MACIBM_screen().panel_offset_x = MACIBM_screen().panel_offset_y = 0;
    WMG_relayout();
}

// A monitor too small for the window's frame gives a full-screen window of the
// monitor's size, below the 800 x 600 minimum.
TEST_F(Windows, FullScreenOnAMonitorBelowTheMinimumTakesTheMonitorsSize) {
    // Each monitor size falls below 800 x 600 in at least one dimension: both, only the width, or
    // only the height.
    struct row {
        int width, height;
    } rows[] = {{640, 480}, {790, 1024}, {1000, 590}};
    for (const row& r : rows) {
        // Deleting main lets the layout build the window again against the overridden monitor.
        delete WMG_main_window();
        const int quad[4] = {0, 0, r.width, r.height};
        // The override makes monitor 0 report the given size. It is cleared right after creation
        // so nothing later sees it.
        MACIBM_set_monitor_overrides(1, quad);
        WMG_create_windows_from_layout();
        MACIBM_set_monitor_overrides(0, nullptr);
        ASSERT_EQ(WMG_window_count(), 1);
        // The new main window is recorded so the checks and TearDown use it rather than the
        // deleted one.
        main = WMG_main_window();
        MACIBM_dispatch_messages();
        EXPECT_EQ(main->m_mode, wmgr_mode_fullscreen) << r.width << "x" << r.height;
        MACIBM_rect c;
        MACIBM_get_client_rect(main->m_platform, c);
        EXPECT_EQ(c, (MACIBM_rect{0, 0, r.width, r.height})) << r.width << "x" << r.height;
        EXPECT_EQ(main->m_ui_bounds, (gui_rect{0, 0, r.width, r.height})) << r.width << "x" << r.height;
    }
}

// Key down, text input, and key up are all queued before one dispatch. The down event reports the
// character of the text event that follows it ('A', not 'a'), and the up event carries the same
// character with different flags. The key map is reset first so no earlier key state affects the
// pairing.
TEST_F(Windows, QueuedKeyEventsCarryTheTextThatFollowed) {
    MACIBM_reset_key_map();
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = main->m_platform->window_id;
    e.key.keysym.scancode = SDL_SCANCODE_A;
    e.key.keysym.sym = SDLK_a;
    e.key.keysym.mod = KMOD_LSHIFT;
    SDL_PushEvent(&e);
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    t.text.windowID = e.key.windowID;
    std::strcpy(t.text.text, "A");
    SDL_PushEvent(&t);
    SDL_Event up = e;
    up.type = SDL_KEYUP;
    up.key.keysym.mod = 0;
    SDL_PushEvent(&up);
    MACIBM_dispatch_messages();
    EXPECT_EQ(keys, (std::vector<key_seen>{{'A', 65, 1 | 8, true}, {'A', 65, 16, false}}));
}

TEST_F(Windows, CloseBoxRunsTheQuitCommand) {
    // A command owner that only counts how often the quit command begins.
    struct owner_t : cmnd_handler {
        int begins = 0;
        void begin(int) override { ++begins; }
    } owner;
    // The stack-local owner is removed from the table before the test ends, so the table never
    // keeps a pointer to it.
    get_cmnd_table().set_handler(cmnd_quit, &owner);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = main->m_platform->window_id;
    SDL_PushEvent(&e);
    MACIBM_dispatch_messages();
    get_cmnd_table().set_handler(cmnd_quit, nullptr);
    EXPECT_EQ(owner.begins, 1);
    // The close box only starts the quit command. It neither sets the quitting state nor closes
    // the window.
    EXPECT_FALSE(MACIBM_is_quitting());  // the window stays; its owner decides
    EXPECT_EQ(WMG_window_count(), 1);
}

// Clearing to green and reading one pixel back shows that the context draws into this window.
// Swapping with true keeps the window current, swapping with false leaves no window current, and
// make_current makes it current again.
TEST_F(Windows, ClearAndSwap) {
    MACIBM_gl().ClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    MACIBM_gl().Clear(GL_COLOR_BUFFER_BIT);
    unsigned char px[4] = {};
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[1], 255);
    EXPECT_EQ(px[0], 0);
    WMG_swap(main, true);
    EXPECT_EQ(WMG_current_window(), main);
    WMG_swap(main, false);
    EXPECT_EQ(WMG_current_window(), nullptr);
    WMG_make_current(main, true);
    EXPECT_EQ(WMG_current_platform_window(), main->m_platform);
}

}  // namespace
