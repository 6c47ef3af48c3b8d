// The text field driven by real input: SDL key, text, button and motion events
// pushed into a real window (Xvfb under scripts/test.sh; skipped without DISPLAY)
// travel the host's event pump and the main window's routing into the toolkit,
// and the clipboard is the window system's own.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_fonts.h"
#include "core/OGL/OGL_font.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/cmnd.h"
#include "core/ui/input_state.h"
#include "core/ui/text_services.h"
#include "core/ui/window_layout.h"
#include "core/ui/window_mgr.h"
#include "core/ui_modal/cursor_overlay.h"
#include "core/ui_modal/key_routing.h"
#include "tests/gui/dispatch_probe.h"

namespace {

// A provider that notes what it is given and may correct it.
class text_source : public gui_text_provider {
public:
    // The field reads its committed text from `m_text`.
    void get_text(int, std::string& out) override { out = m_text; }
    // Every text handed over is recorded in `m_sent`, in order. `m_text` takes the corrected form
    // when `m_correct` is set, and the call reports success every time, so a correction is the
    // only way to refuse a key.
    bool set_text(int, const std::string& t) override {
        m_sent.push_back(t);
        m_text = m_correct ? m_correct(t) : t;
        return true;
    }
    bool text_query(int) override { return true; }
    // The other arguments are ignored; listeners join `m_changes`.
    void add_listener(int, UTL_listener* l, int64_t, int64_t) override { m_changes.add_listener(l); }

    std::string m_text;
    std::vector<std::string> m_sent;
    std::function<std::string(const std::string&)> m_correct;
    UTL_broadcaster m_changes;
};

// Only ASCII a to z change; other bytes, including UTF-8 ones, pass through as they are.
std::string upper(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Each test gets one real main window made from the layout, with the host's GUI installed and a
// panel set up so that UI points map to window pixels through `px` and `py`.
class EditFieldEvents : public dispatch_fixture {
public:  // the behaviour table's actions drive the fixture
    void SetUp() override {
        const char* d = std::getenv("DISPLAY");
        if (!d || !*d) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
        dispatch_fixture::SetUp();
        std::string reason;
        ASSERT_TRUE(MACIBM_video_start(&reason)) << reason;
        // The host hooks are saved here and restored in TearDown after video stops.
        saved = MACIBM_hooks();
        MACIBM_screen().ui_scale = 1.0f;
        WMG_create_windows_from_layout();
        // Exactly one window is required, because every pushed event carries the main window's id.
        ASSERT_EQ(WMG_window_count(), 1);
        main = WMG_main_window();
        // The message queue is drained once after the window is made, before the fixture changes
        // any state.
        MACIBM_dispatch_messages();
        host_gui_install();
        // The cursor step asks the table for nothing real: only the chosen id matters.
        host_gui_get_overlay_hooks() = {};
        host_gui_get_overlay_hooks().cursor_for = [](int, bool, bool* found) -> SDL_Cursor* {
            *found = true;
            return nullptr;
        };
        host_gui_get_close_hooks() = {};
        MACIBM_reset_key_map();
        // An 800 x 600 panel at offset 0, with scale 1 set above, is what makes `px` and `py` a
        // plain flip of y.
        MACIBM_screen().screen_mode = 0;
        MACIBM_screen().panel_width = 800;
        MACIBM_screen().panel_height = 600;
        MACIBM_screen().panel_offset_x = MACIBM_screen().panel_offset_y = 0;
        MACIBM_pre_frame();
        // A modifier left over from an earlier test would turn clicks and keys into Shift or Ctrl
        // ones.
        SDL_SetModState(KMOD_NONE);
        font = gui_get_font(0);
        ASSERT_NE(font, nullptr);
    }
    void TearDown() override {
        if (!MACIBM_video_started()) return;
        SDL_SetModState(KMOD_NONE);
        dispatch_fixture::TearDown();
        host_gui_get_overlay_hooks() = {};
        host_gui_get_close_hooks() = {};
        host_gui_get_recorder_hooks() = {};
        gui_get_dispatch_hooks().key_focus_clear = nullptr;
        cursor_overlay_reset();
        get_input_state() = input_state{};
        // The main window is deleted only while it is still the single window the layout made.
        if (WMG_window_count() == 1) delete WMG_main_window();
        MACIBM_video_stop();
        MACIBM_hooks() = saved;
    }

    // The window pixel of a UI point (800 x 600 at scale 1, y upward).
    static int px(float ux) { return static_cast<int>(ux); }
    // For example, UI y 112 is window row 488.
    static int py(float uy) { return 600 - static_cast<int>(uy); }

    // This only queues the event; nothing reaches the field until `pump` runs.
    void push_button(bool down, float ux, float uy) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = main->m_platform->window_id;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = px(ux);
        e.button.y = py(uy);
        SDL_PushEvent(&e);
    }
    void click(float ux, float uy) {
        push_button(true, ux, uy);
        push_button(false, ux, uy);
        pump();
        // Far enough apart in time that the next press is a click of its own.
        ktim().running_time = ktim().running_time + 1.0;
    }
    // Both press and release pairs are queued before one pump at the same running time, so the
    // second press counts as a double click.
    void double_click(float ux, float uy) {
        push_button(true, ux, uy);
        push_button(false, ux, uy);
        push_button(true, ux, uy);
        push_button(false, ux, uy);
        pump();
        ktim().running_time = ktim().running_time + 1.0;
    }
    void push_motion(float ux, float uy) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = main->m_platform->window_id;
        e.motion.x = px(ux);
        e.motion.y = py(uy);
        SDL_PushEvent(&e);
    }
    // One key's press (with the text it types, if any) and release.
    void key(SDL_Scancode sc, SDL_Keycode sym, const char* text = nullptr, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = main->m_platform->window_id;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
        if (text) {
            SDL_Event t{};
            t.type = SDL_TEXTINPUT;
            t.text.windowID = e.key.windowID;
            // `t` is zero-filled and the copy stops one byte short, so the text always ends in
            // NUL.
            std::strncpy(t.text.text, text, sizeof t.text.text - 1);
            SDL_PushEvent(&t);
        }
        SDL_Event up = e;
        up.type = SDL_KEYUP;
        SDL_PushEvent(&up);
        pump();
    }
    // Letters, digits and spaces, one key each.
    void type(const std::string& s) {
        for (char ch : s) {
            const char text[2] = {ch, 0};
            if (ch >= 'a' && ch <= 'z')
                key(static_cast<SDL_Scancode>(SDL_SCANCODE_A + (ch - 'a')), ch, text);
            else if (ch >= 'A' && ch <= 'Z')
                key(static_cast<SDL_Scancode>(SDL_SCANCODE_A + (ch - 'A')), ch - 'A' + 'a', text, KMOD_LSHIFT);
            else if (ch == ' ')
                key(SDL_SCANCODE_SPACE, SDLK_SPACE, text);
            else if (ch >= '1' && ch <= '9')
                key(static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (ch - '1')), ch, text);
            else
                ADD_FAILURE() << "no key for " << ch;
        }
    }
    // `letter` must be a lower-case ASCII letter; the key sends no text event.
    void ctrl(char letter) {
        key(static_cast<SDL_Scancode>(SDL_SCANCODE_A + (letter - 'a')), letter, nullptr, KMOD_LCTRL);
    }
    void pump() { MACIBM_dispatch_messages(); }

    // A field at {50, 100, 250, 124} (margin 3) on a fresh screen; focused on request.
    gui_edit_text* make_field(int mode, int live, const std::string& initial, bool focused = true) {
        probe* root = make_screen();
        source = std::make_unique<text_source>();
        source->m_text = initial;
        auto* f = new gui_edit_text(5, source.get(), font, root, live, mode, 194, 3, "fill_box_text.png");
        f->m_bounds = mode == 0 ? gui_rect{50, 100, 250, 124} : gui_rect{50, 100, 250, 200};
        if (focused) {
            EXPECT_TRUE(gui_take_focus(f));
            // Focus alone places no caret: put it at the end as a click there would.
            f->key_command(4, false);
        }
        return f;
    }
    // The selection as "start..end", for example "2..7".
    static std::string selection(gui_edit_text* f) {
        int s = -1, e = -1;
        f->get_selection(s, e);
        return std::to_string(s) + ".." + std::to_string(e);
    }
    // The x of the caret's active end in a one-line field, in window UI pixels.
    float caret_x(gui_edit_text* f) {
        int s = 0, e = 0;
        f->get_selection(s, e);
        OGLE_rect layout;
        f->get_layout_rect(layout);
        return layout.left + font->measure(f->text().data(), f->text().data() + e);
    }
    // The screen point of a byte offset of a one-line field's text.
    float x_of(gui_edit_text* f, int offset) {
        OGLE_rect layout;
        f->get_layout_rect(layout);
        return layout.left + font->measure(f->text().data(), f->text().data() + offset) + 1.0f;
    }

    MACIBM_host_hooks saved;
    kestrion_window* main = nullptr;
    OGL_font* font = nullptr;
    std::unique_ptr<text_source> source;
};

// Each row builds a focused field with the caret at the end, runs its actions, and then checks the
// text, selection, focus and what the provider received.
TEST_F(EditFieldEvents, KeyAndPointerBehaviourTable) {
    struct row {
        const char* what;
        int mode, live;
        const char* initial;
        std::function<void(EditFieldEvents&, gui_edit_text*)> act;
        std::string text;                 // the field's text afterwards
        std::string sel;                  // its selection afterwards
        bool focused;                     // still the focused leaf
        std::vector<std::string> sent;    // what the provider was given, in order
    };
    using T = EditFieldEvents;
    const row rows[] = {
        {"a double click selects everything", 0, 0, "hello world",
         [](T& t, gui_edit_text* f) { t.double_click(t.x_of(f, 3), 112); }, "hello world", "0..11", true, {}},
        {"a click places the caret, Shift+click extends from it", 0, 0, "hello world",
         [](T& t, gui_edit_text* f) {
             t.click(t.x_of(f, 2), 112);
             EXPECT_EQ(selection(f), "2..2");
             SDL_SetModState(KMOD_LSHIFT);
             t.click(t.x_of(f, 7), 112);
             SDL_SetModState(KMOD_NONE);
         },
         "hello world", "2..7", true, {}},
        {"Shift+click before the selection moves its start", 0, 0, "hello world",
         [](T& t, gui_edit_text* f) {
             t.click(t.x_of(f, 6), 112);
             SDL_SetModState(KMOD_LSHIFT);
             t.click(t.x_of(f, 1), 112);
             SDL_SetModState(KMOD_NONE);
         },
         "hello world", "1..6", true, {}},
        {"a click takes the focus of an unfocused field", 0, 0, "abc",
         [](T& t, gui_edit_text* f) {
             gui_release_focus(f);
             ASSERT_FALSE(f->has_focus());
             // The row expects the provider to have been given "abc" exactly once across the
             // release and the click.
             t.click(t.x_of(f, 1), 112);
         },
         "abc", "1..1", true, {"abc"}},
        {"Ctrl+V replaces the selection and leaves the caret after the pasted text", 0, 0, "hello world",
         [](T& t, gui_edit_text*) {
             // The caret starts at 11. Five Shift+Left presses select "world" (6..11); the paste
             // replaces it and leaves the caret at 11.
             clipboard_set_text("there");
             for (int i = 0; i < 5; ++i) t.key(SDL_SCANCODE_LEFT, SDLK_LEFT, nullptr, KMOD_LSHIFT);
             t.ctrl('v');
         },
         "hello there", "11..11", true, {}},
        {"pasted control bytes, tabs and line breaks are dropped in one line", 0, 0, "",
         [](T& t, gui_edit_text*) {
             // Tab, CR, LF, 0x01 and 0x7f are dropped, but the two bytes of the UTF-8 character
             // stay, giving six bytes and a caret at 6.
             clipboard_set_text("a\tb\r\nc\x01\x7f" "d\xc3\xa4");
             t.ctrl('v');
         },
         "abcd\xc3\xa4", "6..6", true, {}},
        {"Ctrl+C copies the selection, Ctrl+X cuts it", 0, 0, "hello world",
         [](T& t, gui_edit_text* f) {
             t.double_click(t.x_of(f, 1), 112);
             t.ctrl('c');
             std::string got;
             EXPECT_TRUE(clipboard_get_text(got));
             EXPECT_EQ(got, "hello world");
             // Home then five Shift+Right presses select 0..5 ("hello"); cutting it leaves "
             // world" with the caret at 0.
             t.key(SDL_SCANCODE_HOME, SDLK_HOME);
             for (int i = 0; i < 5; ++i) t.key(SDL_SCANCODE_RIGHT, SDLK_RIGHT, nullptr, KMOD_LSHIFT);
             t.ctrl('x');
             EXPECT_TRUE(clipboard_get_text(got));
             EXPECT_EQ(got, "hello");
         },
         " world", "0..0", true, {}},
        {"Ctrl+A selects all the field holds, typing not yet sent included", 0, 0, "ab",
         [](T& t, gui_edit_text*) {
             t.type("cd");
             t.ctrl('a');
         },
         "abcd", "0..4", true, {}},
        {"Escape restores the provider's text and releases the focus", 0, 0, "keep",
         [](T& t, gui_edit_text*) {
             t.type("xyz");
             t.key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
         },
         "keep", "4..4", false, {"keep"}},
        {"Enter in one line releases the focus and commits the text", 0, 0, "ab",
         [](T& t, gui_edit_text*) {
             t.type("c");
             t.key(SDL_SCANCODE_RETURN, SDLK_RETURN);
         },
         "abc", "3..3", false, {"abc"}},
        {"Enter in wrapped lines inserts a CR and keeps the focus", 1, 0, "ab",
         [](T& t, gui_edit_text*) {
             t.key(SDL_SCANCODE_RETURN, SDLK_RETURN);
             t.type("c");
         },
         "ab\rc", "4..4", true, {}},
        {"Enter in a scrolled field's lines inserts a CR too", 2, 0, "",
         [](T& t, gui_edit_text*) { t.key(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER); }, "\r", "1..1", true, {}},
        {"without live update the provider hears nothing while typing", 0, 0, "",
         [](T& t, gui_edit_text*) { t.type("abc"); }, "abc", "3..3", true, {}},
        {"live update sends every key and takes the provider's correction", 0, 1, "",
         [](T& t, gui_edit_text*) {
             // Live update traced: "a" is sent and stored as "A"; typing b then sends "Ab", which
             // is stored as "AB" and shown.
             t.source->m_correct = upper;
             t.type("ab");
         },
         "AB", "2..2", true, {"a", "Ab"}},
        {"a live provider that refuses a key keeps its own text", 0, 1, "12",
         [](T& t, gui_edit_text*) {
             // "12" plus 3 sends "123", which is kept; plus x sends "123x", which comes back as
             // "123", so the caret stays at 3.
             t.source->m_correct = [](const std::string& s) {
                 std::string kept;
                 for (char c : s)
                     if (c != 'x') kept += c;
                 return kept;
             };
             t.type("3x");
         },
         "123", "3..3", true, {"123", "123x"}},
        {"Backspace, Delete, Home and End through their keys", 0, 0, "abcd",
         [](T& t, gui_edit_text*) {
             // Traced from "abcd" with the caret at 4: Backspace gives "abc", Home moves to 0,
             // Delete gives "bc", End moves to 2, and Shift+Home selects 0..2.
             t.key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
             t.key(SDL_SCANCODE_HOME, SDLK_HOME);
             t.key(SDL_SCANCODE_DELETE, SDLK_DELETE);
             t.key(SDL_SCANCODE_END, SDLK_END);
             t.key(SDL_SCANCODE_HOME, SDLK_HOME, nullptr, KMOD_LSHIFT);
         },
         "bc", "0..2", true, {}},
        {"typed characters outside ASCII go in as their UTF-8 bytes", 0, 0, "",
         [](T& t, gui_edit_text*) {
             // Two, three and four bytes, so the caret ends at 9.
             t.key(SDL_SCANCODE_APOSTROPHE, 228, "\xc3\xa4");        // ä
             t.key(SDL_SCANCODE_E, SDLK_e, "\xe2\x82\xac");          // €
             t.key(SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, "\xf0\x9f\x98\x80");  // 😀
         },
         "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", "9..9", true, {}},
        {"control bytes and NUL insert nothing", 0, 0, "ab",
         [](T& t, gui_edit_text*) {
             // None of these keys changes "ab"; in a one-line field even CR is dropped.
             t.ctrl('b');                                   // character 2
             t.key(SDL_SCANCODE_F5, SDLK_F5);               // no character: NUL
             t.key(SDL_SCANCODE_G, SDLK_g, "\x07");         // BEL as text
             t.key(SDL_SCANCODE_Q, SDLK_q, "\x7f");         // DEL as text, not the Delete key
             t.key(SDL_SCANCODE_M, SDLK_m, "\x0d");         // CR in one line
             t.key(SDL_SCANCODE_J, SDLK_j, "\x0a");         // LF
             t.key(SDL_SCANCODE_I, SDLK_i, "\x09");         // TAB as text
         },
         "ab", "2..2", true, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        gui_edit_text* f = make_field(r.mode, r.live, r.initial);
        r.act(*this, f);
        EXPECT_EQ(f->text(), r.text);
        EXPECT_EQ(selection(f), r.sel);
        EXPECT_EQ(f->has_focus(), r.focused);
        EXPECT_EQ(source->m_sent, r.sent);
        // After each row the screen, modifiers and pointer state are torn down so the next row
        // starts clean.
        gui_set_root_controller(nullptr, 1);
        screen.reset();
        SDL_SetModState(KMOD_NONE);
        gui_reset_pointers();
    }
}

TEST_F(EditFieldEvents, PastedTextKeepsLineBreaksInWrappedLines) {
    gui_edit_text* f = make_field(1, 0, "");
    // In wrapped lines CR LF survives while tab and 0x02 are dropped: 13 bytes, caret at 13.
    clipboard_set_text("one\r\ntwo\tthree\x02");
    ctrl('v');
    EXPECT_EQ(f->text(), "one\r\ntwothree");
    EXPECT_EQ(selection(f), "13..13");
}

TEST_F(EditFieldEvents, AnEmptyClipboardPastesNothing) {
    gui_edit_text* f = make_field(0, 0, "abc");
    // From the end of "abc", one Shift+Left selects 2..3; an empty paste leaves both the text and
    // that selection alone.
    key(SDL_SCANCODE_LEFT, SDLK_LEFT, nullptr, KMOD_LSHIFT);
    clipboard_set_text("");
    ctrl('v');
    EXPECT_EQ(f->text(), "abc");
    EXPECT_EQ(selection(f), "2..3");
}

TEST_F(EditFieldEvents, OneLineScrollsToKeepTheCaretInView) {
    gui_edit_text* f = make_field(0, 0, "");
    OGLE_rect view;
    f->get_view_rect(view);
    // The view is the field's bounds 50..250 inset by the margin of 3.
    ASSERT_EQ(view.left, 53.0f);
    ASSERT_EQ(view.right, 247.0f);
    for (int i = 0; i < 6; ++i) {
        // Eleven characters per pass, 66 in all; after every pass the caret must still lie inside
        // the view.
        type("wide words ");
        const float x = caret_x(f);
        EXPECT_GE(x, view.left) << i;
        EXPECT_LE(x, view.right) << i;
    }
    // Far more than fits: the text's start has left the view on the left.
    EXPECT_GT(font->measure(f->text().data(), f->text().data() + f->text().size()), view.right - view.left);
    EXPECT_GT(f->m_scroll_offset, 0);
    EXPECT_EQ(caret_x(f), view.right) << "the caret sits at the right edge while typing at the end";
    key(SDL_SCANCODE_HOME, SDLK_HOME);
    EXPECT_EQ(f->m_scroll_offset, 0);
    EXPECT_EQ(caret_x(f), view.left);
    key(SDL_SCANCODE_END, SDLK_END);
    EXPECT_EQ(caret_x(f), view.right);
    // A click on the visible part lands on the byte drawn there, scrolled or not.
    int s = 0, e = 0;
    f->get_selection(s, e);
    // Three bytes before the end is still inside the view, so the click must land exactly there.
    click(x_of(f, e - 3), 112);
    f->get_selection(s, e);
    EXPECT_EQ(s, static_cast<int>(f->text().size()) - 3);
}

TEST_F(EditFieldEvents, TheTextCursorShowsOverAFocusedFieldOnly) {
    gui_edit_text* f = make_field(0, 0, "abc", false);
    // Each step sets the cursor id to 7 before the overlay frame. The field then sets 25 when it
    // is focused, sets 0 when it is not, and leaves 7 alone outside its bounds.
    struct step {
        const char* what;
        float x, y;
        bool focus;
        int cursor;
    } steps[] = {
        {"over the unfocused field", 100, 110, false, 0},
        {"over the focused field", 100, 110, true, 25},
        {"beside the focused field the host's cursor stays", 300, 110, true, 7},
        {"over it again after the focus left", 100, 110, false, 0},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.focus) EXPECT_TRUE(gui_take_focus(f));
        else gui_release_focus(f);
        push_motion(s.x, s.y);
        pump();
        get_input_state().frame_cursor = 7;  // what an earlier frame chose
        cursor_overlay(0);
        EXPECT_EQ(get_input_state().frame_cursor, s.cursor);
        int cursor = -1;
        // Both y values lie within 100..124, so only x decides: the field answers for x 100 but
        // not for x 300.
        EXPECT_EQ(f->cursor_at(s.x, s.y, cursor).handled(), s.x < 250) << "answered only over the field";
    }
}

TEST_F(EditFieldEvents, KeysReachTheFieldOnlyWhileItHasTheFocus) {
    gui_edit_text* f = make_field(0, 0, "", false);
    // Without the focus, the typed keys leave the field empty.
    type("ab");
    EXPECT_EQ(f->text(), "");
    ASSERT_TRUE(gui_take_focus(f));
    type("ab");
    EXPECT_EQ(f->text(), "ab");
    // Tab is not a key the field takes: it goes on to focus navigation.
    key(SDL_SCANCODE_TAB, SDLK_TAB);
    EXPECT_EQ(f->text(), "ab");
}

}  // namespace
