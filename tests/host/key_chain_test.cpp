// SDL key events to (key code, character, flags), then through the bindings to
// the commands.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/cmnd.h"

namespace {

// This builds a zero-initialised keyboard event. The type and state follow `down`, and `repeat`
// becomes 0 or 1 as SDL stores it.
SDL_KeyboardEvent key(bool down, SDL_Scancode sc, SDL_Keycode sym, uint16_t mod = 0, bool repeat = false) {
    SDL_KeyboardEvent e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.repeat = repeat ? 1 : 0;
    e.keysym.scancode = sc;
    e.keysym.sym = sym;
    e.keysym.mod = mod;
    return e;
}

// One translation case holds the event, any accompanying text, and the expected key code,
// character and flags.
struct key_row {
    const char* what;
    SDL_KeyboardEvent event;
    uint32_t text;  // the text input that came with it
    int code, character, flags;
};

// The rows show the flag bits: 1 shift, 2 alt, 4 ctrl, plus 8 on a first press and 16 on a
// release, while an auto-repeat carries 0. The code follows the key symbol rather than the
// scancode (scancode Q with symbol a gives 65). The character comes from the text when there is
// text, otherwise from the key. Arrows give characters 28 to 31, and ctrl+c and ctrl+v give
// control characters 3 and 22. A release reports the character of its press ("A" after shift is
// let go).
TEST(KeyChain, SdlEventsToKeyCodesCharactersAndFlags) {
    // The reset matters for the last row: non-ASCII text has no fixed code, so it takes learned
    // code 1, the first free one.
    MACIBM_reset_key_map();
    const key_row rows[] = {
        {"a down", key(true, SDL_SCANCODE_A, SDLK_a), 'a', 65, 'a', 8},
        {"a up", key(false, SDL_SCANCODE_A, SDLK_a), 0, 65, 'a', 16},
        {"shift+a down", key(true, SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT), 'A', 65, 'A', 1 | 8},
        {"shift+a up keeps A", key(false, SDL_SCANCODE_A, SDLK_a, 0), 0, 65, 'A', 16},
        {"z auto-repeat", key(true, SDL_SCANCODE_Z, SDLK_z, 0, true), 'z', 90, 'z', 0},
        {"left", key(true, SDL_SCANCODE_LEFT, SDLK_LEFT), 0, 37, 28, 8},
        {"up", key(true, SDL_SCANCODE_UP, SDLK_UP), 0, 38, 30, 8},
        {"right", key(true, SDL_SCANCODE_RIGHT, SDLK_RIGHT), 0, 39, 29, 8},
        {"down", key(true, SDL_SCANCODE_DOWN, SDLK_DOWN), 0, 40, 31, 8},
        {"keypad 0", key(true, SDL_SCANCODE_KP_0, SDLK_KP_0), '0', 96, '0', 8},
        {"keypad 7", key(true, SDL_SCANCODE_KP_7, SDLK_KP_7), '7', 103, '7', 8},
        {"keypad 9 without numlock text", key(true, SDL_SCANCODE_KP_9, SDLK_KP_9), 0, 105, '9', 8},
        {"keypad period", key(true, SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD), '.', 110, '.', 8},
        {"keypad plus", key(true, SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS), '+', 107, '+', 8},
        {"keypad enter", key(true, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER), 0, 13, 13, 8},
        {"return", key(true, SDL_SCANCODE_RETURN, SDLK_RETURN), 0, 13, 13, 8},
        {"escape", key(true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), 0, 27, 27, 8},
        {"backspace", key(true, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), 0, 8, 8, 8},
        {"tab", key(true, SDL_SCANCODE_TAB, SDLK_TAB), 0, 9, 9, 8},
        {"space", key(true, SDL_SCANCODE_SPACE, SDLK_SPACE), ' ', 32, ' ', 8},
        {"delete", key(true, SDL_SCANCODE_DELETE, SDLK_DELETE), 0, 46, 0, 8},
        {"F4 with alt", key(true, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT), 0, 115, 0, 2 | 8},
        {"digit 5", key(true, SDL_SCANCODE_5, SDLK_5), '5', 53, '5', 8},
        {"shift+5 types %", key(true, SDL_SCANCODE_5, SDLK_5, KMOD_RSHIFT), '%', 53, '%', 1 | 8},
        {"minus", key(true, SDL_SCANCODE_MINUS, SDLK_MINUS), '-', 177, '-', 8},
        {"shift+] types }", key(true, SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET, KMOD_LSHIFT), '}', 178, '}', 9},
        {"backquote", key(true, SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE), '`', 186, '`', 8},
        {"period", key(true, SDL_SCANCODE_PERIOD, SDLK_PERIOD), '.', 185, '.', 8},
        {"ctrl+c", key(true, SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL), 0, 67, 3, 4 | 8},
        {"ctrl+shift+v", key(true, SDL_SCANCODE_V, SDLK_v, KMOD_LCTRL | KMOD_LSHIFT), 0, 86, 22, 1 | 4 | 8},
        {"F1", key(true, SDL_SCANCODE_F1, SDLK_F1), 0, 112, 0, 8},
        {"F24", key(true, SDL_SCANCODE_F24, SDLK_F24), 0, 135, 0, 8},
        {"home", key(true, SDL_SCANCODE_HOME, SDLK_HOME), 0, 36, 0, 8},
        {"page down", key(true, SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN), 0, 34, 0, 8},
        {"letter typed by another layout", key(true, SDL_SCANCODE_Q, SDLK_a), 'a', 65, 'a', 8},
        {"non-ASCII text", key(true, SDL_SCANCODE_APOSTROPHE, 0xE4), 0xE4, 1, 0xE4, 8},
    };
    // The outputs start at -1 so that a field the translation left unwritten shows up as a
    // mismatch.
    for (const key_row& r : rows) {
        int c = -1, k = -1, f = -1;
        ASSERT_TRUE(MACIBM_translate_key(r.event, r.text, &c, &k, &f)) << r.what;
        EXPECT_EQ(k, r.code) << r.what;
        EXPECT_EQ(c, r.character) << r.what;
        EXPECT_EQ(f, r.flags) << r.what;
    }
}

// A modifier or lock key on its own must make the translation return false and leave the outputs
// untouched, even with shift held.
TEST(KeyChain, ModifierKeysAloneReportNothing) {
    for (SDL_Scancode sc : {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_CAPSLOCK,
                            SDL_SCANCODE_NUMLOCKCLEAR, SDL_SCANCODE_SCROLLLOCK}) {
        int c = -1, k = -1, f = -1;
        EXPECT_FALSE(MACIBM_translate_key(key(true, sc, 0, KMOD_LSHIFT), 0, &c, &k, &f)) << sc;
        EXPECT_EQ(k, -1);
    }
}

// Learned codes are handed out in order of first sight and kept for the rest of the run until the
// map is reset.
TEST(KeyChain, LearnedCodesAreStableWithinARunAndRunOut) {
    MACIBM_reset_key_map();
    int c = 0, k1 = 0, k2 = 0, k3 = 0, f = 0;
    // Mute is seen first and takes code 1. Next-track then takes 2, and mute's release reuses 1.
    ASSERT_TRUE(MACIBM_translate_key(key(true, SDL_SCANCODE_MUTE, SDLK_MUTE), 0, &c, &k1, &f));
    ASSERT_TRUE(MACIBM_translate_key(key(true, SDL_SCANCODE_AUDIONEXT, SDLK_AUDIONEXT), 0, &c, &k2, &f));
    ASSERT_TRUE(MACIBM_translate_key(key(false, SDL_SCANCODE_MUTE, SDLK_MUTE), 0, &c, &k3, &f));
    EXPECT_EQ(k1, 1);  // the first free code
    EXPECT_EQ(k2, 2);
    EXPECT_EQ(k3, k1);
    // 79 free codes: virtual keys beyond them get 0 and are not remembered.
    std::vector<int> seen;
    // These 77 unseen virtual keys use up the rest of the 79 free codes. They get 3 through 175,
    // so the free codes are not consecutive numbers.
    for (int vk = 0x300; vk < 0x300 + 77; ++vk) {
        int code = 0, ch = 0;
        MACIBM_map_key(vk, "", true, false, &code, &ch);
        seen.push_back(code);
    }
    EXPECT_EQ(seen.front(), 3);
    EXPECT_EQ(seen.back(), 175);
    int code = -1, ch = 0;
    // Once every free code is taken, a new virtual key gets 0.
    MACIBM_map_key(0x400, "", true, false, &code, &ch);
    EXPECT_EQ(code, 0);
    // A key learned before the codes ran out keeps its code afterwards.
    MACIBM_map_key(MACIBM_virtual_key(SDL_SCANCODE_MUTE), "", true, false, &code, &ch);
    EXPECT_EQ(code, k1);
}

// Records what the quit command's owner is told.
struct recording_handler : cmnd_handler {
    // This is the sequence of begin, continue and end notices, each with the command index.
    std::vector<std::string> calls;
    void begin(int i) override { calls.push_back("begin " + std::to_string(i)); }
    void continue_cmnd(int i, float, float) override { calls.push_back("continue " + std::to_string(i)); }
    void end(int i) override { calls.push_back("end " + std::to_string(i)); }
};

// The fixture routes real key events through translation and the bindings, with a recording
// handler on the quit command.
class Commands : public ::testing::Test {
protected:
    // Every hold count is zeroed because the command table outlives each test. After
    // key_bindings_io the bindings are the three defaults checked in DefaultBindings.
    void SetUp() override {
        MACIBM_set_modal_frame_flag(false);
        MACIBM_reset_key_map();
        key_bindings_io();
        for (int i = 0; i < get_cmnd_table().count(); ++i) get_cmnd_table().at(i).hold_count = 0;
        get_cmnd_table().set_handler(cmnd_quit, &handler);
    }
    void TearDown() override {
        // The handler is a fixture member that dies with the fixture, so it must be detached
        // before that happens.
        get_cmnd_table().set_handler(cmnd_quit, nullptr);
        MACIBM_set_modal_frame_flag(false);
    }
    // The whole chain: an SDL event through translation into the bindings.
    void press(const SDL_KeyboardEvent& e) {
        int c = 0, k = 0, f = 0;
        // Only a key that translates successfully reaches the bindings, so modifier keys alone
        // never press anything.
        if (MACIBM_translate_key(e, 0, &c, &k, &f)) get_key_bindings().cmnd_key_press(k, f);
    }
    int held(int index) { return get_cmnd_table().at(index).hold_count; }
    recording_handler handler;
};

// The defaults are code 115 (F4) with flag 2 (alt) for quit, 32 (space) with flag 1 (shift) for
// screenshot, and 27 (escape) with no modifier for the menu.
TEST_F(Commands, DefaultBindings) {
    const auto& b = get_key_bindings().bindings;
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].key, 115);
    EXPECT_EQ(b[0].modifiers, 2);
    EXPECT_EQ(b[0].command, cmnd_quit);
    EXPECT_EQ(b[1].key, 32);
    EXPECT_EQ(b[1].modifiers, 1);
    EXPECT_EQ(b[1].command, cmnd_scrshot);
    EXPECT_EQ(b[2].key, 27);
    EXPECT_EQ(b[2].modifiers, 0);
    EXPECT_EQ(b[2].command, cmnd_menu);
}

// A binding matches only its exact modifier set, so alt+shift does not begin quit. Whatever
// happened on the press, the release must leave the hold count at 0.
TEST_F(Commands, AltF4BeginsQuitOnlyWithExactlyAlt) {
    struct row {
        const char* what;
        uint16_t mod;
        bool begins;
    } rows[] = {{"alt", KMOD_LALT, true}, {"none", 0, false}, {"alt+shift", KMOD_LALT | KMOD_LSHIFT, false},
                {"ctrl", KMOD_LCTRL, false}};
    for (const row& r : rows) {
        handler.calls.clear();
        press(key(true, SDL_SCANCODE_F4, SDLK_F4, r.mod));
        // "begin 1" is quit's index, matching find("sim/operation/quit") in CommandTable.
        EXPECT_EQ(!handler.calls.empty() && handler.calls[0] == "begin 1", r.begins) << r.what;
        press(key(false, SDL_SCANCODE_F4, SDLK_F4, r.mod));
        EXPECT_EQ(held(cmnd_quit), 0) << r.what;
    }
}

// The release carries no modifiers, yet it still ends the quit that alt+F4 began. A held command
// therefore ends on its key rather than on its binding's modifiers.
TEST_F(Commands, ReleasingF4AfterAltStillEndsQuit) {
    press(key(true, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT));
    EXPECT_EQ(held(cmnd_quit), 1);
    press(key(true, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT, true));  // a repeat changes nothing
    EXPECT_EQ(held(cmnd_quit), 1);
    // This sends "continue" to each held command, which gives the middle entry of the expected
    // calls.
    cmnd_continue_held();
    press(key(false, SDL_SCANCODE_F4, SDLK_F4, 0));
    EXPECT_EQ(held(cmnd_quit), 0);
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"begin 1", "continue 1", "end 1"}));
}

// While a modal frame is flagged, escape begins no menu command. Once the flag is cleared, the
// same press does.
TEST_F(Commands, EscapeDuringAModalScreenBeginsNothing) {
    MACIBM_set_modal_frame_flag(true);
    press(key(true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    EXPECT_EQ(held(cmnd_menu), 0);
    MACIBM_set_modal_frame_flag(false);
    press(key(true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    EXPECT_EQ(held(cmnd_menu), 1);
}

// The hold count counts begins: two begins and one end leave 1, and extra ends stop at 0. A
// continue on a command not held first sends it a begin.
TEST_F(Commands, HoldCountNeverGoesNegativeAndContinueBeginsFirst) {
    cmnd_begin(cmnd_quit);
    cmnd_begin(cmnd_quit);
    cmnd_end(cmnd_quit);
    EXPECT_EQ(held(cmnd_quit), 1);
    cmnd_end(cmnd_quit);
    cmnd_end(cmnd_quit);
    EXPECT_EQ(held(cmnd_quit), 0);
    handler.calls.clear();
    cmnd_continue(cmnd_quit);
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"begin 1", "continue 1"}));
    EXPECT_EQ(held(cmnd_quit), 1);
}

// release_all ends the held quit, so the later key release finds nothing held and sends no second
// end.
TEST_F(Commands, LosingActivationEndsHeldCommandsOnce) {
    press(key(true, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT));
    cmnd_release_all();
    EXPECT_EQ(held(cmnd_quit), 0);
    handler.calls.clear();
    press(key(false, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT));
    EXPECT_TRUE(handler.calls.empty());
}

// Even with all arguments null, the close callback sends the full begin, continue, end sequence
// and leaves nothing held.
TEST_F(Commands, CloseCallbackRunsTheQuitTrio) {
    cmnd_quit_trio(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"begin 1", "continue 1", "end 1"}));
    EXPECT_EQ(held(cmnd_quit), 0);
}

// find gives a command's index and 0 both for unknown paths and for mere prefixes ("qui"). A
// command without text has an empty description.
TEST(CommandTable, FindPathsAndChildren) {
    const cmnd_table& t = get_cmnd_table();
    EXPECT_EQ(t.find("sim/operation/quit"), 1);
    EXPECT_EQ(t.find("sim/operation/make_missing_icons"), 6);
    EXPECT_EQ(t.find("sim/none/none"), 0);
    EXPECT_EQ(t.find("sim/operation/qui"), 0);
    EXPECT_EQ(t.description(1), "Quit Kestrion.");
    EXPECT_EQ(t.description(7), "");
    std::vector<std::string> out{"stale"};
    // list_children replaces what the vector held ("stale" is gone). It lists the next path
    // segment in table order, with a trailing slash for a folder.
    t.list_children("sim/", out);
    EXPECT_EQ(out, (std::vector<std::string>{"none/", "operation/"}));
    t.list_children("sim/operation/", out);
    EXPECT_EQ(out, (std::vector<std::string>{"quit", "screenshot", "show_menu", "make_current_aircraft_icons",
                                             "make_single_icon", "make_missing_icons"}));
}

// Codes without a name read "KEY<n>", and code 0 reads "<NONE>". Modifier text lists shift, alt,
// ctrl in that order, and bit 8 adds nothing.
TEST(CommandTable, KeyNamesModifierTextsAndCharacters) {
    struct name_row {
        int code;
        const char* name;
    } names[] = {{0, "<NONE>"},     {108, "KEY108"},     {8, "Backspace"}, {37, "Left"},     {65, "A"},
                 {105, "Numpad-9"}, {111, "Numpad-/"},   {135, "F24"},     {182, "\\"},      {188, "Numpad-Enter"},
                 {189, "Numpad-="}, {190, "KEY190"}};
    for (const auto& r : names) EXPECT_EQ(key_display_name(r.code), r.name) << r.code;
    EXPECT_EQ(modifier_display_text(7), "Shift+Alt+Ctrl");
    EXPECT_EQ(modifier_display_text(0), "<none>");
    EXPECT_EQ(modifier_display_text(2 | 8), "Alt");
    struct char_row {
        int ch;
        bool ok;
        int code, shift;
    } chars[] = {{'}', true, 178, 1}, {']', true, 178, 0}, {'a', true, 65, 0},  {'Q', true, 81, 1},
                 {'"', true, 180, 1}, {')', true, 48, 1},  {' ', true, 32, 0},  {13, true, 13, 0},
                 {28, true, 37, 0},   {29, true, 39, 0},   {30, true, 38, 0},   {31, true, 40, 0},
                 {127, false, 0, 0},  {200, false, 0, 0},  {1, false, 0, 0}};
    // char_to_key gives the key and whether shift is needed: ']' and '}' share code 178, with
    // shift only for '}'. Characters 28 to 31 map to arrow codes 37, 39, 38, 40. A failed lookup
    // still writes 0 to both outputs.
    for (const auto& r : chars) {
        int k = -1, s = -1;
        EXPECT_EQ(char_to_key(r.ch, &k, &s), r.ok) << r.ch;
        EXPECT_EQ(k, r.code) << r.ch;
        EXPECT_EQ(s, r.shift) << r.ch;
    }
}

}  // namespace
