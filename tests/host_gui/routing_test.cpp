// The main window's routing end to end: SDL events pushed into a real window
// (Xvfb under scripts/test.sh; skipped without DISPLAY) reach a widget tree through
// the host's event pump, and what the tree leaves reaches the key bindings or
// closes the screen mode.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/GUI/gui_commander.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/cmnd.h"
#include "core/ui/input_state.h"
#include "core/ui/text_services.h"
#include "core/ui/window_layout.h"
#include "core/ui/window_mgr.h"
#include "core/ui_modal/cursor_overlay.h"
#include "core/ui_modal/cursor_table.h"
#include "core/ui_modal/key_routing.h"
#include "tests/gui/dispatch_probe.h"

namespace {

// A focusable field that notes every character it is offered.
class field : public probe {
public:
    using probe::probe;
    // Accepting focus is what lets gui_take_focus in focused_field succeed, so the key routing
    // offers this field every key before the bindings see it.
    bool accepts_focus() override { return true; }
    // Each offer is appended, key-ups included, and the return value is m_takes: true tells the
    // toolkit the key is consumed, false lets it fall through to the key bindings or to closing
    // the screen mode.
    bool key_char(int c, int, int) override {
        m_chars.push_back(c);
        return m_takes;
    }
    // Offered code points in arrival order; two typed keys leave four entries, because each key's
    // down and up are both offered.
    std::vector<int> m_chars;
    bool m_takes = true;
};

// Command handler that only counts begin calls, so a test can see whether a key binding ran its
// command.
struct counting_owner : cmnd_handler {
    int begins = 0;
    void begin(int) override { ++begins; }
};

// The hooks installed in SetUp are captureless lambdas, so they write to these file-scope globals
// instead of fixture members.
std::vector<std::string> closes;
// One call of the recorder hook: the interaction type and its parameters; the defaulted == lets
// EXPECT_EQ compare whole records.
struct recorded {
    int type;
    std::vector<double> params;
    bool operator==(const recorded&) const = default;
};
std::vector<recorded> records;
// Read by the recorder hooks on every event; tests flip them to put the routing into recording or
// playback.
bool is_recording = false, is_playing = false;

class Routing : public dispatch_fixture {
protected:
    // The order matters: skip before touching video when there is no display, start video, save
    // the host hooks for TearDown, then require exactly one window from the layout before
    // installing the host GUI on it.
    void SetUp() override {
        const char* d = std::getenv("DISPLAY");
        // GTEST_SKIP only returns from SetUp; TearDown checks MACIBM_video_started so a skipped
        // test undoes nothing it never did.
        if (!d || !*d) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
        dispatch_fixture::SetUp();
        std::string reason;
        ASSERT_TRUE(MACIBM_video_start(&reason)) << reason;
        saved = MACIBM_hooks();
        MACIBM_screen().ui_scale = 1.0f;
        WMG_create_windows_from_layout();
        ASSERT_EQ(WMG_window_count(), 1);
        main = WMG_main_window();
        // One pump before host_gui_install, so whatever creating the window queued is dispatched
        // before the test's hooks go in.
        MACIBM_dispatch_messages();
        host_gui_install();
        // A mode close shows up here as "boxes pressed" followed by "swap"; the key and corner
        // tests compare against exactly that pair.
        host_gui_get_close_hooks().draw_close_boxes = [](bool pressed) {
            closes.push_back(pressed ? "boxes pressed" : "boxes");
        };
        host_gui_get_close_hooks().swap_buffers = [] { closes.push_back("swap"); };
        host_gui_recorder_hooks& r = host_gui_get_recorder_hooks();
        r.recording = [] { return is_recording; };
        r.playing_back = [] { return is_playing; };
        r.record = [](int type, const std::vector<double>& p) { records.push_back({type, p}); };
        // Cleared after installing, so nothing from an earlier test or from installation itself is
        // counted.
        closes.clear();
        records.clear();
        is_recording = is_playing = false;
        MACIBM_reset_key_map();
        set_mode(0);
        MACIBM_pre_frame();
        // Captured after the fixture's own setup, so TearDown can put back whatever bindings a
        // test replaced.
        bindings_saved = get_key_bindings().bindings;
    }
    void TearDown() override {
        // When SetUp skipped, video never started and there is nothing to undo.
        if (!MACIBM_video_started()) return;
        dispatch_fixture::TearDown();
        window_routing::clear_playback(main);
        get_key_bindings().bindings = bindings_saved;
        // Tests register stack-local counting_owner objects as handlers; nulling every slot keeps
        // no pointer to them after the test.
        for (int i = 0; i < get_cmnd_table().count(); ++i) get_cmnd_table().set_handler(i, nullptr);
        if (WMG_window_count() == 1) delete WMG_main_window();
        MACIBM_video_stop();
        MACIBM_hooks() = saved;
        host_gui_get_recorder_hooks() = {};
        host_gui_get_close_hooks() = {};
        gui_get_dispatch_hooks().key_focus_clear = nullptr;
        set_mode(0);
    }
    // A screen mode whose panel fills the 800 x 600 window.
    void set_mode(int mode) {
        // Panel as large as the window with no offset: UI points and window pixels then differ
        // only by the y flip in py.
        MACIBM_screen().screen_mode = mode;
        MACIBM_screen().panel_width = 800;
        MACIBM_screen().panel_height = 600;
        MACIBM_screen().panel_offset_x = MACIBM_screen().panel_offset_y = 0;
    }
    // The window pixel of a UI point (the window is 800 x 600 at scale 1, y upward).
    static int px(float ux) { return static_cast<int>(ux); }
    // UI y grows upward and window y downward: uy 120 becomes pixel row 480, which is the y the
    // recording test expects.
    static int py(float uy) { return 600 - static_cast<int>(uy); }

    // Events only queue in SDL; nothing reaches the widgets until MACIBM_dispatch_messages pumps
    // them. The main window's id is stamped so routing finds that window.
    void push_button(bool down, float ux, float uy, int sdl_button = SDL_BUTTON_LEFT) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = main->m_platform->window_id;
        e.button.button = static_cast<Uint8>(sdl_button);
        e.button.x = px(ux);
        e.button.y = py(uy);
        SDL_PushEvent(&e);
    }
    void push_motion(float ux, float uy) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = main->m_platform->window_id;
        e.motion.x = px(ux);
        e.motion.y = py(uy);
        SDL_PushEvent(&e);
    }
    // Down, then the optional text event, then up, so the typed character arrives between the
    // key's down and up. The text must fit SDL's fixed text buffer.
    void push_key(SDL_Scancode sc, SDL_Keycode sym, const char* text = nullptr) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = main->m_platform->window_id;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = sym;
        SDL_PushEvent(&e);
        if (text) {
            SDL_Event t{};
            t.type = SDL_TEXTINPUT;
            t.text.windowID = e.key.windowID;
            std::strcpy(t.text.text, text);
            SDL_PushEvent(&t);
        }
        SDL_Event up = e;
        up.type = SDL_KEYUP;
        SDL_PushEvent(&up);
    }
    // EXPECT rather than ASSERT, so a refused focus is reported and the pointer is still returned.
    field* focused_field(probe* root) {
        auto* f = new field("field", root, {300, 300, 500, 330}, &log);
        EXPECT_TRUE(gui_take_focus(f));
        return f;
    }

    MACIBM_host_hooks saved;
    // The single window made from the layout; every pushed event carries its platform window id.
    kestrion_window* main = nullptr;
    std::vector<key_binding> bindings_saved;
};

TEST_F(Routing, PressCapturesDragMovesReleaseClicks) {
    // Press and release in one pump: the handled down captures the button, the move goes to the
    // captured button as a drag and also to the root, and the release runs the button's action (7)
    // before the capture is released.
    probe* root = make_screen();
    auto* button = new clicker("button", root, {100, 100, 200, 140}, &log, 0, 7);
    button->m_down = gui_handled;
    push_button(true, 150, 120);
    push_motion(160, 125);
    push_button(false, 160, 125);
    MACIBM_dispatch_messages();
    EXPECT_EQ(log, (event_log{"down button 150,120 p0 #1", "screen captured 7", "moved button", "moved root",
                              "drag button 160,125 p0", "up button 160,125 p0", "screen run 7", "screen released 7"}));
    // The toolkit took all three: nothing is left for the host's frame flags.
    EXPECT_FALSE(get_input_state().mouse_went_down[0]);
    EXPECT_FALSE(get_input_state().mouse_went_up[0]);
    // The last pointer is kept in window pixels: UI y 125 is pixel row 600 - 125 = 475.
    EXPECT_EQ(main->m_last_pointer[0], 160);
    EXPECT_EQ(main->m_last_pointer[1], 600 - 125);

    // Over the background nothing takes the press: the host's flags get it.
    log.clear();
    // The right button is index 1 (p1); the root leaves the press unhandled, so only the host's
    // flags for button 1 are set.
    push_button(true, 20, 20, SDL_BUTTON_RIGHT);
    push_button(false, 20, 20, SDL_BUTTON_RIGHT);
    MACIBM_dispatch_messages();
    EXPECT_EQ(log, (event_log{"down root 20,20 p1 #1"}));
    EXPECT_TRUE(get_input_state().mouse_went_down[1]);
    EXPECT_TRUE(get_input_state().mouse_went_up[1]);
    EXPECT_FALSE(get_input_state().mouse_went_down[0]);
}

TEST_F(Routing, TypedCharactersReachTheFocusedWidgetAsCodePoints) {
    field* f = focused_field(make_screen());
    push_key(SDL_SCANCODE_A, SDLK_a, "a");
    push_key(SDL_SCANCODE_E, SDLK_e, "\xc3\xa9");  // é
    MACIBM_dispatch_messages();
    // Each key's down and up is offered; the down carries the typed character.
    ASSERT_EQ(f->m_chars.size(), 4u);
    EXPECT_EQ(f->m_chars[0], 'a');
    EXPECT_EQ(f->m_chars[2], 233);
    EXPECT_TRUE(get_input_state().key_pressed);
}

// Keys with a binding on A (command 3) and on Enter (command 4).
TEST_F(Routing, KeysTheToolkitLeavesGoToTheBindingsOrCloseTheMode) {
    // Mode -1 is start-up: Escape or Enter the field leaves closes it to mode 0, and so does any
    // key once Enter went down earlier in the frame. Over an alert (994) Enter and Escape neither
    // bind nor close, yet other keys still reach the bindings; in the save panel (1000) no binding
    // runs.
    struct row {
        const char* what;
        int mode;
        bool field_takes;
        SDL_Scancode key;
        SDL_Keycode sym;
        bool enter_earlier;  // an Enter already went down this frame
        int a_begins, enter_begins;
        int mode_after;
        bool closed;
    } rows[] = {
        {"taken by the field", 0, true, SDL_SCANCODE_A, SDLK_a, false, 0, 0, 0, false},
        {"left by the field", 0, false, SDL_SCANCODE_A, SDLK_a, false, 1, 0, 0, false},
        {"Enter in the application", 0, false, SDL_SCANCODE_RETURN, SDLK_RETURN, false, 0, 1, 0, false},
        {"Enter over an alert", 994, false, SDL_SCANCODE_RETURN, SDLK_RETURN, false, 0, 0, 994, false},
        {"Escape over an alert", 994, false, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false, 0, 0, 994, false},
        {"another key over an alert", 994, false, SDL_SCANCODE_A, SDLK_a, false, 1, 0, 994, false},
        {"Escape at start-up", -1, false, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false, 0, 0, 0, true},
        {"Enter at start-up", -1, false, SDL_SCANCODE_RETURN, SDLK_RETURN, false, 0, 0, 0, true},
        {"a key after Enter at start-up", -1, false, SDL_SCANCODE_A, SDLK_a, true, 0, 0, 0, true},
        {"Escape taken by the field at start-up", -1, true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false, 0, 0, -1, false},
        {"a key in the save panel", 1000, false, SDL_SCANCODE_A, SDLK_a, false, 0, 0, 1000, false},
    };
    counting_owner a_owner, enter_owner;
    // Handlers on both bound commands, so the counts tell which binding fired, if any.
    get_cmnd_table().set_handler(cmnd_menu, &a_owner);
    get_cmnd_table().set_handler(cmnd_make_icons, &enter_owner);
    get_key_bindings().bindings = {{65, 0, cmnd_menu, 0}, {13, 0, cmnd_make_icons, 0}};
    field* f = focused_field(make_screen());
    // Each row begins a new frame with the same field still focused; only the mode, the Enter
    // flag, the counters and the field's answer change.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        MACIBM_pre_frame();
        set_mode(r.mode);
        // Set after the frame has begun, to stand for an Enter pressed earlier in this frame.
        get_input_state().enter_pressed = r.enter_earlier;
        a_owner.begins = enter_owner.begins = 0;
        closes.clear();
        f->m_takes = r.field_takes;
        push_key(r.key, r.sym);
        MACIBM_dispatch_messages();
        EXPECT_EQ(a_owner.begins, r.a_begins);
        EXPECT_EQ(enter_owner.begins, r.enter_begins);
        EXPECT_EQ(MACIBM_screen().screen_mode, r.mode_after);
        EXPECT_EQ(closes, r.closed ? (std::vector<std::string>{"boxes pressed", "swap"}) : std::vector<std::string>{});
        // A close also clears the Enter and Escape flags for the rest of the frame.
        if (r.closed) {
            EXPECT_FALSE(get_input_state().enter_pressed);
            EXPECT_FALSE(get_input_state().escape_pressed);
        }
    }
    // The last row's A in the save panel ran no command, yet it is still the last key noted.
    EXPECT_EQ(get_key_bindings().last_key, 65);
}

// By the rows, a corner reaches 25 pixels in from either side and 20 down from the top, its edges
// included: 26 across or 579 up stay open. Preferences (998) also closes to 0, an alert does not,
// and mode 0 has nothing to close.
TEST_F(Routing, AnUntakenClickInTheTopCornersClosesAFullScreenMode) {
    struct row {
        const char* what;
        int mode;
        float x, y;
        bool widget_there;
        int mode_after;
    } rows[] = {
        {"top left corner", -1, 10, 590, false, 0},
        {"top right corner, on the edges", -1, 775, 580, false, 0},
        {"just below the corner", -1, 10, 579, false, -1},
        {"just inside the corner", -1, 26, 590, false, -1},
        {"a widget takes it", -1, 10, 590, true, -1},
        {"preferences", 998, 790, 595, false, 0},
        {"an alert", 994, 10, 590, false, 994},
        {"the application", 0, 10, 590, false, 0},
    };
    probe* root = make_screen();
    // The root covers the whole window, so every click reaches the tree; the corner probe covers
    // the top-left corner, and its m_down decides whether a widget takes the click there.
    root->m_bounds = {0, 0, 800, 600};
    auto* corner = new probe("corner", root, {0, 570, 30, 600}, &log);
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        MACIBM_pre_frame();
        set_mode(r.mode);
        corner->m_down = r.widget_there ? gui_handled : gui_not_handled;
        closes.clear();
        push_button(true, r.x, r.y);
        push_button(false, r.x, r.y);
        MACIBM_dispatch_messages();
        EXPECT_EQ(MACIBM_screen().screen_mode, r.mode_after);
        // Two close entries exactly when the mode changed, none otherwise.
        EXPECT_EQ(closes.size(), r.mode != r.mode_after ? 2u : 0u);

    }
}

// Every event becomes one record in window pixels: UI (150, 120) is recorded as (150, 480). By the
// expectations, types 0 to 5 are down, up, move, wheel, key down and key up.
TEST_F(Routing, RecordingNotesEachEventInWindowPixels) {
    make_screen();
    is_recording = true;
    push_button(true, 150, 120);
    push_motion(160, 125);
    push_button(false, 160, 125);
    push_key(SDL_SCANCODE_A, SDLK_a, "a");
    SDL_Event w{};
    w.type = SDL_MOUSEWHEEL;
    w.wheel.windowID = main->m_platform->window_id;
    w.wheel.y = 2;
    SDL_PushEvent(&w);
    MACIBM_dispatch_messages();
    // At least six, as only the first six records are checked.
    ASSERT_GE(records.size(), 6u);
    EXPECT_EQ(records[0], (recorded{0, {150, 480, 0}}));
    EXPECT_EQ(records[1], (recorded{2, {160, 475}}));
    EXPECT_EQ(records[2], (recorded{1, {160, 475, 0}}));
    EXPECT_EQ(records[3], (recorded{4, {'a', 65, 8}}));
    EXPECT_EQ(records[4], (recorded{5, {'a', 65, 16}}));
    EXPECT_EQ(records[5].type, 3);
    records.clear();
    // Records the last pointer position as a move, without any event.
    window_routing::record_pointer_position(main);
    EXPECT_EQ(records, (std::vector<recorded>{{2, {160, 475}}}));
}

TEST_F(Routing, PlaybackPlaysADownAloneAndCountsBusyFrames) {
    probe* root = make_screen();
    root->m_down = gui_handled;
    is_playing = true;
    // Entries read as {frame, type, params}: at frame 1 a down and an up, at frame 3 three moves,
    // at frame 4 an unknown type 9, at frame 5 one more move.
    window_routing::queue_playback(main, {{1, 0, {100, 500, 0}}, {1, 1, {100, 500, 0}}, {3, 2, {110, 490}},
                                          {3, 2, {120, 480}}, {3, 2, {130, 470}}, {4, 9, {}}, {5, 2, {1, 1}}});
    testing::internal::CaptureStdout();
    window_routing::play_interactions(main, 0);  // nothing due yet
    EXPECT_EQ(window_routing::playback_pending(main), 7);
    // Both frame-1 entries are due, but the down plays alone; pixel row 500 reaches the root as UI
    // y 100 and pending drops from 7 to 6.
    window_routing::play_interactions(main, 1);
    EXPECT_EQ(log, (event_log{"down root 100,100 p0 #1", "screen captured 1"}));
    EXPECT_EQ(window_routing::playback_pending(main), 6);
    log.clear();
    // The up left over from frame 1 plays on the next frame.
    window_routing::play_interactions(main, 2);
    EXPECT_EQ(log, (event_log{"up root 100,100 p0", "screen released 1"}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Three due in one frame, then an unknown type and one more.
    log.clear();
    testing::internal::CaptureStdout();
    // All three moves are due together and play in one frame, leaving the pointer at the last one,
    // x 130.
    window_routing::play_interactions(main, 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Played 3 interactions this frame.\n");
    EXPECT_EQ(main->m_last_pointer[0], 130);
    testing::internal::CaptureStdout();
    // The unknown type is reported and counted as played together with the following move, so all
    // seven are played and none are pending.
    window_routing::play_interactions(main, 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown interaction type: 9");
    EXPECT_EQ(window_routing::playback_played(main), 7);
    EXPECT_EQ(window_routing::playback_pending(main), 0);
}

// With playback on, a live move leaves no log entry and keeps the old pointer, while a live press
// still reaches the root.
TEST_F(Routing, LiveMovesAreIgnoredDuringPlaybackButClicksArrive) {
    probe* root = make_screen();
    is_playing = true;
    main->m_last_pointer[0] = main->m_last_pointer[1] = 7;
    push_motion(300, 300);
    MACIBM_dispatch_messages();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(main->m_last_pointer[0], 7);
    EXPECT_EQ(main->m_last_pointer[1], 7);
    root->m_down = gui_handled;
    push_button(true, 50, 60);
    MACIBM_dispatch_messages();
    EXPECT_EQ(log, (event_log{"down root 50,60 p0 #1", "screen captured 1"}));
    // The same move from the recording goes through.
    log.clear();
    // The final true marks the move as coming from the recording, so it updates the pointer and
    // reaches the tree.
    window_routing::handle_pointer_move(main, 300, 300, true);
    EXPECT_EQ(main->m_last_pointer[0], 300);
    EXPECT_FALSE(log.empty());
}

}  // namespace

namespace {

TEST_F(Routing, ClipboardTextRoundTripsAndAnEmptyClipboardLeavesTheOutputAlone) {
    struct row {
        const char* put;
        bool got;
        const char* out;
    } rows[] = {{"Kestrion \xc3\xa9t\xc3\xa9", true, "Kestrion \xc3\xa9t\xc3\xa9"}, {"", false, "before"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.put);
        clipboard_set_text(r.put);
        std::string out = "before";
        EXPECT_EQ(clipboard_get_text(out), r.got);
        EXPECT_EQ(out, r.out);
    }
}

TEST_F(Routing, ShiftStateFollowsTheKeyboard) {
    // key_shift_down follows SDL's modifier state, so setting that state alone is enough.
    SDL_SetModState(KMOD_LSHIFT);
    EXPECT_TRUE(key_shift_down());
    SDL_SetModState(KMOD_NONE);
    EXPECT_FALSE(key_shift_down());
}

}  // namespace

namespace {

TEST_F(Routing, InstallingFillsTheCursorTableAndTheOverlayText) {
    const host_gui_overlay_hooks& o = host_gui_get_overlay_hooks();
    // host_gui_install fills the overlay hooks with the host's own cursor lookup and text drawing.
    EXPECT_EQ(o.cursor_for, host_gui_cursor_for);
    EXPECT_EQ(o.draw_text, host_gui_overlay_text);
}

// Filled by the Cursor fixture's overlay hooks in call order.
std::vector<std::string> overlay;

// Replaces the overlay hooks with recorders: cursor_for notes what it was asked and reports id 7
// as not found, the drawing hooks note their shapes, and the line colour is named by its red or
// green part.
class Cursor : public Routing {
protected:
    void SetUp() override {
        Routing::SetUp();
        // Routing::SetUp may have skipped or failed; the hooks are then left alone.
        if (IsSkipped() || HasFatalFailure()) return;
        overlay.clear();
        // Clears the remembered cursor, so the first lookup of a test is not skipped as unchanged.
        cursor_overlay_reset();
        host_gui_overlay_hooks& o = host_gui_get_overlay_hooks();
        o.cursor_for = [](int id, bool dragging, bool* found) -> SDL_Cursor* {
            overlay.push_back(printf_string("cursor %d%s", id, dragging ? " dragging" : ""));
            *found = id != 7;
            return nullptr;
        };
        o.set_drawing_state = [] { overlay.push_back("state"); };
        o.draw_line = [](float x0, float y0, float x1, float y1, float r, float g, float) {
            overlay.push_back(printf_string("line %g,%g %g,%g %s", x0, y0, x1, y1, r > 0 ? "red" : g > 0 ? "green" : "?"));
        };
        o.fill_box = [](float x0, float y0, float x1, float y1, float a) {
            overlay.push_back(printf_string("box %g,%g %g,%g %g", x0, y0, x1, y1, a));
        };
        o.draw_text = [](float x, float y, float size, const std::string& t) {
            overlay.push_back(printf_string("text %g,%g %g %s", x, y, size, t.c_str()));
        };
    }
    void TearDown() override {
        host_gui_get_overlay_hooks() = {};
        while (!MACIBM_cursor_hidden()) MACIBM_show_cursor();
        get_input_state() = input_state{};
        Routing::TearDown();
    }
    // Sets the pointer both as a UI point and as window pixels; read as a UI point, the pixel pair
    // lies elsewhere.
    void at_pointer(float ux, float uy) {
        get_input_state().pointer_ui_x = ux;
        get_input_state().pointer_ui_y = uy;
        // The pixel position points elsewhere: the step must not use it.
        get_input_state().pointer_px_x = ux;
        get_input_state().pointer_px_y = 600 - uy;
    }
};

// The hider's id 2 hides the cursor; the arrow, id 0, shows it and is never looked up in the
// table. A repeated id is not asked again, while holding the button or releasing it asks anew,
// with or without dragging; the pixel-only row proves the choice uses the UI position.
TEST_F(Cursor, TheWidgetUnderThePointerChoosesTheCursor) {
    probe* root = make_screen();
    auto* handle = new probe("handle", root, {100, 100, 120, 120}, &log);
    auto* hider = new probe("hider", root, {200, 100, 220, 120}, &log);
    handle->m_cursor = 19;
    hider->m_cursor = 2;
    struct row {
        const char* what;
        int mode;
        float x, y;
        bool held;
        bool shown_after;
        std::vector<std::string> asked;  // what the cursor table was asked
        int id;
    } rows[] = {
        {"the hiding widget", 0, 210, 110, false, false, {}, 2},
        {"back on the background", 0, 50, 50, false, true, {}, 0},
        {"the handle", 0, 110, 110, false, true, {"cursor 19"}, 19},
        {"the handle again", 0, 110, 110, false, true, {}, 19},
        {"the handle held", 0, 110, 110, true, true, {"cursor 19 dragging"}, 19},
        {"the handle released", 0, 110, 110, false, true, {"cursor 19"}, 19},
        {"below the handle in pixels only", 0, 110, 490, false, true, {}, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        overlay.clear();
        // Reset each row so the id checked is the one this step chose.
        get_input_state().frame_cursor = 0;
        get_input_state().mouse_held[0] = r.held;
        at_pointer(r.x, r.y);
        cursor_overlay(r.mode);
        EXPECT_EQ(MACIBM_cursor_hidden(), r.shown_after);
        EXPECT_EQ(overlay, r.asked);
        EXPECT_EQ(get_input_state().frame_cursor, r.id);
    }
}

TEST_F(Cursor, ModalScreensStartFromTheArrowAndMissingCursorsFallBackToIt) {
    make_screen();
    at_pointer(50, 50);
    get_input_state().frame_cursor = 7;
    // In mode 0 the preset id 7 is looked up, and although the table reports it as not found, 7 is
    // the id reported as applied.
    cursor_overlay(0);
    EXPECT_EQ(overlay, (std::vector<std::string>{"cursor 7"}));
    int id = -1;
    bool dragging = true;
    cursor_overlay_applied(&id, &dragging);
    EXPECT_EQ(id, 7);
    get_input_state().frame_cursor = 7;
    // Over an alert the preset is ignored: the applied cursor becomes the arrow, 0, and not
    // dragging.
    cursor_overlay(994);
    cursor_overlay_applied(&id, &dragging);
    EXPECT_EQ(id, 0);
    EXPECT_FALSE(dragging);
}

// While playing back, a crosshair 10 units to each side of the pointer is drawn red after a recent
// press (0.2 s) and green after an older one (0.6 s), then a half-transparent box and the last
// key's name, prefixed by Shift when the modifiers are 1.
TEST_F(Cursor, ThePlaybackOverlayMarksThePointerAndTheLastKey) {
    make_screen();
    at_pointer(300, 200);
    cursor_overlay(0);
    EXPECT_TRUE(overlay.empty()) << "nothing while not playing back";
    is_playing = true;
    struct row {
        const char* what;
        double since_press;
        int key, modifiers;
        std::vector<std::string> drawn;
    } rows[] = {
        {"just pressed, Shift F4", 0.2, 115, 1,
         {"state", "line 290,200 310,200 red", "line 300,190 300,210 red", "box 10,5 120,30 0.5",
          "text 15,12 10 Shift F4"}},
        {"a while ago, F4 alone", 0.6, 115, 0,
         {"state", "line 290,200 310,200 green", "line 300,190 300,210 green", "box 10,5 120,30 0.5",
          "text 15,12 10 F4"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        overlay.clear();
        // Relative to the running time, so since_press is the number of seconds since the press.
        get_input_state().last_mouse_down_time = ktim().running_time - r.since_press;
        get_key_bindings().last_key = r.key;
        get_key_bindings().last_modifiers = r.modifiers;
        cursor_overlay(0);
        EXPECT_EQ(overlay, r.drawn);
    }
}

}  // namespace
