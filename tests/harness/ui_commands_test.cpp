// The user-interface commands run by a real session over a real widget tree under
// the root controller: frames counted by a probe line queued behind each command,
// keys seen where the window's key handler delivers them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>

#include "core/CLI/CLI_commands.h"
#include "core/CLI/CLI_scripts.h"
#include "core/CLI/CLI_ui_commands.h"
#include "core/GUI/gui_button.h"
#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_desktop.h"
#include "core/GUI/gui_floating_window.h"
#include "core/GUI/gui_dispatch.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/ktim.h"
#include "tests/harness/harness_test_util.h"

using harnesstest::recording_pipe;

namespace {

struct counted_button : gui_basic_button {
    // enabled is set from the constructor argument, so a button built with false reports
    // is_enabled() false; the click command still presses it, but no click follows.
    counted_button(gui_widget* parent, const std::string& image, const std::string& label, const std::string& help,
                   bool enabled = true)
        : gui_basic_button(-1, parent, image, "", 1, false, gui_text_style{}, 0, false, false), enabled(enabled) {
        // The label is the text that the click command matches. The help text is also searched:
        // "welcome page" finds the Back button by its help text alone.
        set_all_labels(label);
        m_help_text = help;
    }
    // No picture is loaded in these tests: the whole box takes the pointer.
    gui_rect hit_rect() override { return m_bounds; }
    bool is_enabled() override { return enabled; }
    bool is_checked() override { return false; }
    // The count goes up before on_click runs. A hook may therefore delete the button through a
    // deferred call, as the Close test does, and the count has already been taken.
    void click() override {
        ++clicks;
        if (on_click) on_click();
    }
    // Presses are counted even when refused. Returning gui_not_handled without calling the base
    // makes the click command move on to its next candidate.
    gui_event_result mouse_down(float x, float y, int pointer, int clicks_) override {
        ++presses;
        if (refuse) return gui_not_handled;
        return gui_basic_button::mouse_down(x, y, pointer, clicks_);
    }
    bool enabled = true;
    bool refuse = false;
    int clicks = 0;
    int presses = 0;
    std::function<void()> on_click;
};

// The checked state is only the plain field on, and click flips it. The check and uncheck commands
// read is_checked and click only a box that is in the other state.
struct box : gui_toggle_button {
    box(gui_widget* parent, const std::string& label, bool on)
        : gui_toggle_button(parent, "check.png", "", -1, false, false, nullptr, gui_text_style{}), on(on) {
        set_all_labels(label);
    }
    gui_rect hit_rect() override { return m_bounds; }
    bool is_enabled() override { return true; }
    bool is_checked() override { return on; }
    void click() override {
        on = !on;
        ++clicks;
    }
    bool on = false;
    int clicks = 0;
};

// Answers that its fields take text, so that they take the focus.
struct editable_source : gui_widget_controller {
    editable_source() : gui_widget_controller("texts") {}
    // Returns true for any index. This is what lets the field below take the focus when it is
    // pressed.
    bool text_query(int) override { return true; }
};

struct field : gui_edit_text {
    // set_label gives the field the debug label that "click proxy_host" finds it by.
    field(gui_widget* parent, const std::string& label, gui_text_provider* texts = nullptr)
        : gui_edit_text(-1, texts, nullptr, parent, 0, 0, 0, 0, "") {
        set_label(label);
    }
};

// Where key_dispatch delivers keys: the toolkit's focus root.
struct key_sink : gui_commander {
    void describe(std::string& out) override { out = "key sink"; }
    bool accepts_focus() override { return true; }
    bool allows_child_focus() override { return false; }
    void collect_commanders(std::vector<gui_commander*>&) override {}
    bool key_down(int, int) override { return false; }
    // Each call is recorded as a (character, key, flags) triple and consumed. In the tests every
    // key arrives as two calls: the same character and key with flag 8, then with flag 16.
    bool key_char(int c, int k, int flags) override {
        keys.push_back({c, k, flags});
        return true;
    }
    void focus_lost() override {}
    std::vector<cli_key_event> keys;
};

// Takes every press and logs what the pointer does to it, with the frame.
int g_frame = 0;
struct pointer_log : gui_widget {
    explicit pointer_log(gui_widget* parent) : gui_widget(-1, parent, 0) {}
    gui_event_result mouse_down(float x, float y, int, int) override {
        // The coordinates are truncated to int, so a press at 150.0,120.0 is logged as "down 1
        // 150,120".
        seen.push_back("down " + std::to_string(g_frame) + " " + std::to_string(int(x)) + "," + std::to_string(int(y)));
        return gui_handled;
    }
    gui_event_result mouse_drag(float, float, int) override {
        seen.push_back("drag " + std::to_string(g_frame));
        return gui_handled;
    }
    void mouse_up(float, float, int) override { seen.push_back("up " + std::to_string(g_frame)); }
    std::vector<std::string> seen;
};

// Zero means the probe has not run yet. frames_for resets it and loops until it becomes non-zero.
int g_probe_frame = 0;
void probe(CLI_output_pipe*, const CLI_words&) { g_probe_frame = g_frame; }

// Each test gets a fresh registry scope and a root controller named "Main Screen". Screen names
// match regardless of case, so "wait ui \"MAIN SCREEN\"" succeeds in one frame.
class CliUi : public ::testing::Test {
protected:
    harnesstest::registry_scope scope;
    recording_pipe pipe;
    gui_widget_controller controller{"Main Screen"};
    gui_widget_controller* saved_root = nullptr;
    gui_commander* saved_focus = nullptr;
    gui_widget* root = nullptr;
    key_sink keys;
    // The clock, root controller and focus root are saved in SetUp and put back in TearDown,
    // because frame() overwrites the shared clock.
    double saved_clock = 0;

    void SetUp() override {
        saved_clock = ktim().running_time;
        saved_root = gui_get_root_controller();
        saved_focus = gui_focus_root();
        // The 800 by 600 root bounds define what is in sight. The hidden button placed at 900,900
        // lies outside them and is never a candidate.
        root = new gui_widget(-1, nullptr, 0);
        root->m_bounds = {0, 0, 800, 600};
        controller.set_root_widget(root);
        // The current root controller is forgotten before the test's own controller is installed.
        // TearDown repeats this before restoring the saved one.
        gui_forget_root_controller();
        gui_set_root_controller(&controller, 2);
        gui_set_focus_root(&keys);
        gui_reset_pointers();
        CLI_register_token_handlers();
        // The base, interface and test commands are registered in this order. The help test checks
        // that the interface rows stand between the base rows and the test rows.
        CLI_register_base_commands();
        CLI_register_ui_commands();
        CLI_register_test_commands();
        CLI_register_callback("probe", probe, "");
    }
    void TearDown() override {
        // Pending deferred calls, such as a self-deleting button's, run while the test's tree and
        // controller are still installed, and only then are pointers and roots restored.
        gui_run_deferred();
        gui_reset_pointers();
        gui_set_focus_root(saved_focus);
        gui_forget_root_controller();
        if (saved_root) gui_set_root_controller(saved_root, 2);
        ktim().running_time = saved_clock;
    }
    template <class W>
    W* at(W* w, gui_rect r = {10, 10, 110, 40}) {
        w->m_bounds = r;
        return w;
    }
    // One frame as the host runs it: the harness step, then the deferred calls.
    void frame(CLI_session& s, const std::function<void(int)>& between = {}) {
        ++g_frame;
        // Frames are 1/30 s apart from a base of 100 s: frame 3 reads 100.1 s. The harness step
        // runs first, then the deferred calls, then the test's between hook, so anything the hook
        // deletes is gone before the next frame's step.
        ktim().running_time = 100.0 + g_frame / 30.0;
        s.per_frame();
        gui_run_deferred();
        if (between) between(g_frame);
    }
    // The frame in which the line's command is done: the probe behind it runs then.
    int frames_for(const std::string& line, const std::function<void(int)>& between = {}) {
        // A new session is used per call, so no queued line from an earlier row carries over. The
        // loop stops after 200 frames, and the result is then 0.
        CLI_session s(&pipe);
        g_frame = 0;
        g_probe_frame = 0;
        EXPECT_TRUE(s.dispatch(line)) << line;
        EXPECT_TRUE(s.dispatch("probe"));
        for (int i = 0; i < 200 && g_probe_frame == 0; ++i) frame(s, between);
        return g_probe_frame;
    }
    std::string run(const std::string& line) {
        // Whatever earlier calls left in the pipe is dropped, so only this line's output is
        // examined.
        pipe.take();
        frames_for(line);
        std::string out = pipe.take();
        // Only what the command printed.
        CLI_words words;
        CLI_tokenize(line, words);
        std::string name;
        // The announcement shows the tokens joined by single spaces without quotes. For example,
        // `click "welcome page"` is announced as `click welcome page`, so the name is rebuilt the
        // same way to find and erase it.
        for (const std::string& w : words) name += (name.empty() ? "" : " ") + w;
        for (const std::string& executing : {"Executing:     " + name + "\n", std::string("Executing:     probe\n")})
            if (auto at = out.find(executing); at != std::string::npos) out.erase(at, executing.size());
        return out;
    }
};

TEST_F(CliUi, FramesTakenByEachCommand) {
    auto* go = at(new counted_button(root, "go.png", "Go", ""));
    at(new box(root, "Beta", false));
    at(new box(root, "Done", true));
    struct row {
        const char* line;
        int frames;
    } rows[] = {
        {"click Go", 5},         {"check Beta", 5},        {"check Done", 1},         {"click nowhere", 1},
        {"type Ab", 5},          {"type \"\"", 1},          {"press enter 3", 7},      {"press enter 0", 1},
        {"press tab", 3},        {"press tab -2", 1},       {"wait text Go", 1},       {"wait ui \"main screen\"", 1},
        {"pop_out nothing", 1},  {"mash keyboard 2", 5},
    };
    for (const row& r : rows) EXPECT_EQ(frames_for(r.line), r.frames) << r.line;
    // Only "click Go" clicks Go; "wait text Go" finds it without pressing it.
    EXPECT_EQ(go->clicks, 1);
}

TEST_F(CliUi, KeysGoToTheKeyHandlerDownThenUp) {
    using keys_t = std::vector<cli_key_event>;
    struct row {
        const char* line;
        keys_t sent;
    } rows[] = {
        {"type Ab", {{65, 65, 1 | 8}, {65, 65, 1 | 16}, {98, 66, 8}, {98, 66, 16}}},
        {"press copy", {{67, 67, 4 | 8}, {67, 67, 4 | 16}}},
        {"press enter 2", {{13, 13, 8}, {13, 13, 16}, {13, 13, 8}, {13, 13, 16}}},
        {"press ent", {{13, 13, 8}, {13, 13, 16}}},
        {"press sel", {{65, 65, 4 | 8}, {65, 65, 4 | 16}}},
        {"press do 1", {{31, 40, 8}, {31, 40, 16}}},
        {"press left 0", {}},
        {"type a\\rb\\t", {{97, 65, 8}, {97, 65, 16}, {13, 13, 8}, {13, 13, 16}, {98, 66, 8}, {98, 66, 16},
                           {9, 9, 8}, {9, 9, 16}}},
    };
    for (const row& r : rows) {
        keys.keys.clear();
        frames_for(r.line);
        EXPECT_EQ(keys.keys, r.sent) << r.line;
    }
}

TEST_F(CliUi, AKeyNameThatFitsTwoKeysIsNoCommand) {
    CLI_session s(&pipe);
    // "e" is the start of both enter and escape, so the line matches no single command row and is
    // reported incomplete.
    EXPECT_FALSE(s.dispatch("press e"));
    EXPECT_EQ(pipe.take(), "Command incomplete: 'press e'.\n");
    // Called directly, a short name names a key only when it fits one.
    EXPECT_TRUE(CLI_special_key_events("e", 1).empty());
    // Names match regardless of case, and the count gives the number of key presses returned.
    EXPECT_EQ(CLI_special_key_events("ESC", 1).size(), 1u);
    EXPECT_EQ(CLI_special_key_events("Escape", 2).size(), 2u);
    EXPECT_TRUE(CLI_special_key_events("nokey", 1).empty());
}

// Every key of a press or mash command was built when its line came up: one line
// with a count of two thousand million wanted about 24 GB. Above the bound the
// command fails its check in its first frame and builds nothing.
TEST_F(CliUi, KeyCountsAboveTheBoundAreRefusedWithoutBuildingTheKeys) {
    struct row {
        const char* line;
        const char* found;
    } rows[] = {
        {"press enter 2000000000", "2000000000"},
        {"press tab 99999999999", "99999999999"},  // beyond an int: held at its largest, still refused
        {"mash keyboard 2000000000", "2000000000"},
        {"mash keyboard 10001", "10001"},
    };
    // The failed-check counter is global, so it is zeroed before the loop and again after it.
    CLI_failed_check_count() = 0;
    int failures = 0;
    for (const row& r : rows) {
        keys.keys.clear();
        // Stdout is captured and thrown away, keeping anything the failing check writes there out
        // of the test log.
        testing::internal::CaptureStdout();
        const std::string out = run(r.line);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, std::string(r.line) + "\nTest failed: expected a count of at most 10000 keys, but found " + r.found +
                           "\n");
        EXPECT_TRUE(keys.keys.empty()) << r.line;
        // run() adds one failure and frames_for() on the next line runs the same line again and
        // adds a second, hence the extra increment below.
        EXPECT_EQ(CLI_failed_check_count(), ++failures) << r.line;
        EXPECT_EQ(frames_for(r.line), 1) << r.line;
        ++failures;
    }
    CLI_failed_check_count() = 0;
    // The bound itself is allowed; the builders refuse what lies beyond it.
    EXPECT_EQ(CLI_special_key_events("enter", CLI_max_key_events).size(), size_t(CLI_max_key_events));
    EXPECT_TRUE(CLI_special_key_events("enter", CLI_max_key_events + 1).empty());
    EXPECT_EQ(CLI_random_key_events(nullptr, CLI_max_key_events).size(), size_t(CLI_max_key_events));
    EXPECT_TRUE(CLI_random_key_events(nullptr, CLI_max_key_events + 1).empty());
}

TEST_F(CliUi, UntypeableBytesAreReportedAndTheRestTyped) {
    // The messages come when the command is made, before its line is announced.
    frames_for("type \"x\xc3\xa9\ny\"");
    std::string out = pipe.take();
    const std::string announced = "Executing:     type x\xc3\xa9\\ny\n";
    ASSERT_NE(out.find(announced), std::string::npos) << out;
    // In the announcement the newline appears as backslash-n, and nothing but the probe's
    // announcement follows it.
    EXPECT_EQ(out.substr(out.find(announced)), announced + "Executing:     probe\n");
    out.erase(out.find(announced));
    EXPECT_EQ(out, "ERROR: Found one or more non-ASCII characters to type; these will be skipped!\n"
                   "The problematic string was:\n\tx\xc3\xa9\ny\n");
    // Of x, the two bytes of é, the newline and y, only x and y are typed, each as a down and an
    // up event. That gives four events, with y's down event at index 2.
    ASSERT_EQ(keys.keys.size(), 4u);
    EXPECT_EQ(keys.keys[0].character, 'x');
    EXPECT_EQ(keys.keys[2].character, 'y');
}

TEST_F(CliUi, MashKeyboardTypesWhatItPrints) {
    for (const char* line : {"mash keyboard 10", "mash keyboard 0", "mash keyboard -3", "mash keyboard"}) {
        keys.keys.clear();
        // A fixed seed before each line keeps the random text the same from run to run.
        std::srand(7);
        const std::string out = run(line);
        const std::string lead = "Randomly generated string of length ";
        ASSERT_EQ(out.rfind(lead, 0), 0u) << out;
        // The output reads "Randomly generated string of length N: " followed by N characters and
        // a newline. A zero, negative or absent count still yields a length between 4 and 50.
        const int length = std::atoi(out.c_str() + lead.size());
        if (std::string(line) == "mash keyboard 10") EXPECT_EQ(length, 10);
        else {
            EXPECT_GE(length, 4) << line;
            EXPECT_LE(length, 50) << line;
        }
        const std::string typed = out.substr(out.find(": ") + 2, static_cast<size_t>(length));
        EXPECT_EQ(out.size(), out.find(": ") + 2 + static_cast<size_t>(length) + 1) << out;
        ASSERT_EQ(keys.keys.size(), 2u * static_cast<size_t>(length)) << line;
        for (int i = 0; i < length; ++i) {
            // Each printed character is typed as the down event at even index 2*i, with its up
            // event following.
            EXPECT_EQ(keys.keys[2 * static_cast<size_t>(i)].character, typed[static_cast<size_t>(i)]) << line;
            EXPECT_GE(typed[static_cast<size_t>(i)], 32);
            EXPECT_LE(typed[static_cast<size_t>(i)], 126);
        }
    }
}

TEST_F(CliUi, ClickFindsItsTargetByTextHelpTextImageOrFieldLabel) {
    auto* next = at(new counted_button(root, "arrow_next.png", "Next", "Goes on"));
    auto* back = at(new counted_button(root, "arrow_back.png", "Back", "Goes back to the welcome page"));
    auto* gear = at(new counted_button(root, "settings_gear.png", "", ""));
    auto* hidden = at(new counted_button(root, "hidden.png", "Hidden thing", ""), gui_rect{900, 900, 950, 950});
    editable_source texts;
    auto* proxy = at(new field(root, "proxy_host", &texts), gui_rect{100, 200, 300, 230});
    struct row {
        const char* line;
        counted_button* clicked;
    } rows[] = {
        {"click NEXT", next},          {"click \"welcome page\"", back}, {"click gear", gear},
        {"click arrow_back", back},    {"click Hidden", nullptr},
    };
    for (const row& r : rows) {
        for (auto* b : {next, back, gear, hidden}) b->clicks = 0;
        run(r.line);
        for (auto* b : {next, back, gear, hidden}) EXPECT_EQ(b->clicks, b == r.clicked ? 1 : 0) << r.line;
    }
    EXPECT_EQ(hidden->presses, 0) << "a widget out of sight is never a candidate";

    // "goes" is in both help texts: the later one is pressed, the other named.
    for (auto* b : {next, back}) b->presses = 0;
    // "goes" is in both help texts. The later widget in the tree is pressed, and the earlier one
    // is named in the skip message.
    EXPECT_EQ(run("click goes"), "Skipping clicking on widgets with text:\n\tNext\n");
    EXPECT_EQ(back->presses, 1);
    EXPECT_EQ(next->presses, 0);

    // A field by its debug label: pressed at its centre, which gives it the focus.
    proxy->m_command_parent = &controller;
    gui_set_focus_root(&controller);
    ASSERT_FALSE(gui_is_focused_leaf(proxy));
    EXPECT_EQ(run("click proxy_host"), "");
    EXPECT_TRUE(gui_is_focused_leaf(proxy));
    gui_set_focus_root(&keys);
}

TEST_F(CliUi, AnEmptyWordPressesTheLastVisibleWidget) {
    at(new counted_button(root, "a.png", "A", ""));
    auto* last = at(new counted_button(root, "b.png", "B", ""));
    // The root widget, with no text, is the first of them.
    EXPECT_EQ(run("click \"\""), "Skipping clicking on widgets with text:\n\t\n\tA\n");
    EXPECT_EQ(last->clicks, 1);
}

TEST_F(CliUi, ARefusedPressTriesTheNextCandidateADisabledButtonEndsQuietly) {
    auto* first = at(new counted_button(root, "x.png", "Install", ""));
    auto* refusing = at(new counted_button(root, "y.png", "Install now", ""));
    refusing->refuse = true;
    // The later candidate is pressed first and refuses, and then Install is clicked. The refusal
    // costs one frame more than the usual five.
    EXPECT_EQ(frames_for("click install"), 6) << "one more frame for the refusal";
    EXPECT_EQ(refusing->presses, 1);
    EXPECT_EQ(first->clicks, 1);

    first->refuse = true;
    first->presses = refusing->presses = 0;
    pipe.take();
    // When every candidate refuses, the command ends after the search frame and one frame per
    // refusal, with no failure.
    EXPECT_EQ(frames_for("click install"), 3) << "search, two refusals";
    EXPECT_EQ(first->presses + refusing->presses, 2);
    EXPECT_EQ(pipe.take(), "Executing:     click install\nExecuting:     probe\n") << "refusals end silently";

    auto* disabled = at(new counted_button(root, "z.png", "Disabled", "", false));
    // A disabled button takes its press but gives no click, and the command ends without a
    // message.
    EXPECT_EQ(frames_for("click disabled"), 5);
    EXPECT_EQ(disabled->presses, 1);
    EXPECT_EQ(disabled->clicks, 0);
    EXPECT_EQ(pipe.take(), "Executing:     click disabled\nExecuting:     probe\n");
}

TEST_F(CliUi, NothingToClickIsAFailureReport) {
    at(new counted_button(root, "x.png", "Install", ""));
    struct row {
        const char* line;
        const char* out;
    } rows[] = {
        {"click Uninstall",
         "click Uninstall\nTest failed: expected Text \"Uninstall\" in the widget hierarchy, but found it was missing\n"},
        {"check Beta", "check Beta\nTest failed: expected checkbox with text \"Beta\", but found it was missing\n"},
        {"uncheck Install",
         "uncheck Install\nTest failed: expected checkbox with text \"Install\", but found it was missing\n"},
        {"pop_out Settings",
         "pop_out Settings\nTest failed: expected \"Settings\" visible, but found \"Settings\" missing from the widget "
         "hierarchy\n"},
    };
    // Each missing target gives one "Test failed" line after the echoed command line, and pop_out
    // words it as missing from the widget hierarchy.
    for (const row& r : rows) EXPECT_EQ(run(r.line), r.out) << r.line;
}

// A widget destroyed between the frames of a click is never touched again.
TEST_F(CliUi, ATargetGoneBeforeItsPressOrReleaseEndsTheClickWithAFailure) {
    const std::string failure =
        "click Next\nTest failed: expected Widget with text \"Next\" to stay in the widget hierarchy, but found it was "
        "gone\n";
    for (int gone_after_frame : {1, 2}) {
        auto* next = at(new counted_button(root, "n.png", "Next", ""));
        pipe.take();
        // The hook deletes the button after frame 1 (before the press) or after frame 2 (before
        // the release). The failure comes in the next frame, so the command takes gone_after_frame
        // + 1 frames.
        const int frames = frames_for("click Next", [&](int f) {
            if (f == gone_after_frame) delete next;
        });
        EXPECT_EQ(frames, gone_after_frame + 1) << gone_after_frame;
        std::string out = pipe.take();
        EXPECT_NE(out.find(failure), std::string::npos) << out;
    }
    // Destroyed by the toolkit frame of the release's own frame, before the release runs.
    auto* next = at(new counted_button(root, "n.png", "Next", ""));
    CLI_session s(&pipe);
    g_frame = 0;
    ASSERT_TRUE(s.dispatch("click Next"));
    pipe.take();
    // The frame is built by hand so the delete falls between the harness step and the deferred
    // calls of frame 3, the frame whose step queued the release.
    for (int f = 1; f <= 3; ++f) {
        ++g_frame;
        ktim().running_time = 100.0 + g_frame / 30.0;
        s.per_frame();
        if (f == 3) delete next;
        gui_run_deferred();
    }
    frame(s);
    EXPECT_EQ(pipe.take(), "Executing:     click Next\n" + failure);
    // An empty ready queue shows the failed click left nothing behind to run.
    EXPECT_TRUE(s.m_ready.empty());

    // A click that destroys its own button after the release is a normal click.
    auto* closing = at(new counted_button(root, "c.png", "Close", ""));
    // The button deletes itself through a deferred call after its own click, so the release is
    // already over and the run prints nothing.
    closing->on_click = [closing] { gui_post_deferred([closing] { delete closing; }); };
    EXPECT_EQ(run("click Close"), "");
}

TEST_F(CliUi, CheckAndUncheckClickOnlyBoxesInTheOtherState) {
    auto* beta = at(new box(root, "Beta updates", false));
    struct row {
        const char* line;
        bool on_before;
        bool on_after;
        int clicks;
    } rows[] = {
        {"check beta", false, true, 1},  {"check Beta", true, true, 0},   {"uncheck beta", true, false, 1},
        {"uncheck beta", false, false, 0}, {"chec beta", false, true, 1}, {"unch beta", true, false, 1},
    };
    for (const row& r : rows) {
        beta->on = r.on_before;
        beta->clicks = 0;
        EXPECT_EQ(run(r.line), "") << r.line;
        EXPECT_EQ(beta->on, r.on_after) << r.line;
        EXPECT_EQ(beta->clicks, r.clicks) << r.line;
    }
    // A button with the text is no check box.
    at(new counted_button(root, "b.png", "Proxy", ""));
    // The Proxy button is a plain button, not a toggle, so check finds no check box with that text
    // and reports a failure.
    EXPECT_NE(run("check Proxy").find("Test failed"), std::string::npos);
}

TEST_F(CliUi, WaitsForAScreenOrATextWithAndWithoutTimeOut) {
    gui_widget_controller settings("Settings Popup");
    struct row {
        const char* line;
        std::function<void(int)> between;
        int frames;
        const char* out;
    } rows[] = {
        {"wait ui \"MAIN SCREEN\"", {}, 1, ""},
        {"wait ui \"Settings Popup\"", [&](int f) {
             // The popup controller is added after frame 3, so the wait sees it in frame 4.
             if (f == 3) gui_widget_controller::add_child_controller(&controller, &settings, false, nullptr);
         },
         4, ""},
        {"wait text Later 1", [&](int f) {
             // The button is added after frame 5, well inside the one-second time-out, and the
             // wait ends in frame 6.
             if (f == 5) at(new counted_button(root, "l.png", "later", ""));
         },
         6, ""},
        {"wait ui Nothing 0.1", {}, 5,
         "wait ui Nothing 0.1\nTest failed: expected Screen \"Nothing\" visible, but found it was missing after 0.1 "
         "seconds\n"},
        {"wait text Go -2", {}, 1,
         "wait text Go -2\nTest failed: expected text \"Go\" in the widget hierarchy, but found it was missing after "
         "-2.0 seconds\n"},
    };
    for (const row& r : rows) {
        pipe.take();
        EXPECT_EQ(frames_for(r.line, r.between), r.frames) << r.line;
        std::string out = pipe.take();
        // The first line of output, the command's own announcement, is dropped before comparing.
        out.erase(0, out.find('\n') + 1);
        EXPECT_EQ(out, std::string(r.out) + "Executing:     probe\n") << r.line;
    }
    gui_widget_controller::detach_child_controller(&controller, &settings, false, nullptr);

    // 1e1 fits the number slot but is no plain number: no time-out at all.
    CLI_session s(&pipe);
    ASSERT_TRUE(s.dispatch("wait text Nothing 1e1"));
    g_frame = 0;
    // 400 frames is about 13.3 s of clock time. The wait is still pending, so 1e1 was not taken as
    // ten seconds.
    for (int i = 0; i < 400; ++i) frame(s);
    EXPECT_FALSE(s.m_ready.empty()) << "still waiting after 13 seconds";
}

TEST_F(CliUi, ClickAtAPointPressesDragsEachFrameAndReleasesAfterTheDuration) {
    auto* target = at(new pointer_log(root), gui_rect{100, 100, 300, 300});
    using list = std::vector<std::string>;
    struct row {
        const char* line;
        int frames;
        list seen;
    } rows[] = {
        // Frames are 1/30 s apart: 0.05 s has passed after two of them.
        {"click at 150 120 for 0.05", 3, {"down 1 150,120", "drag 2", "drag 3", "up 3"}},
        {"click at 150 120 for 0", 2, {"down 1 150,120", "drag 2", "up 2"}},
        {"click at 150 120 for -1", 1, {"down 1 150,120", "up 1"}},
        {"click at 20 20 for 0", 2, {}},
        // Far outside every window: nothing is hit, and no conversion goes out of range.
        {"click at 99999999999 -99999999999 for 0", 2, {}},
    };
    for (const row& r : rows) {
        target->seen.clear();
        EXPECT_EQ(frames_for(r.line), r.frames) << r.line;
        EXPECT_EQ(target->seen, r.seen) << r.line;
    }
    // The "<int>" slot takes integers of any length: the point is held where a float
    // and an int both still hold it.
    const std::string huge(40, '9');
    // Built directly from its words, the command holds a 40-digit coordinate at 1e9 and its
    // negative at -1e9.
    cli_click_raw c(&pipe, {"click", "at", huge, "-" + huge, "for", "0"});
    EXPECT_EQ(c.m_x, 1e9);
    EXPECT_EQ(c.m_y, -1e9);
}

TEST_F(CliUi, PopOutTakesTheFloatingWindowThatHoldsTheNamedController) {
    gui_floating_window_mgr& windows = gui_floating_windows();
    gui_widget_controller settings("Settings"), panel("Proxy panel"), loose("Loose");
    auto* content = new gui_widget(-1, nullptr, 0);
    content->m_bounds = {100, 100, 500, 400};
    settings.set_root_widget(content);
    gui_widget_controller::add_child_controller(&settings, &panel, false, nullptr);
    gui_widget_controller::add_child_controller(&windows, &loose, false, nullptr);
    // Settings, with its panel as a child, is added as a window. Loose is attached to the manager
    // but sits in no window, and the manager becomes the root controller for this test.
    windows.add_window(&settings, 1, gui_window_decorated, false);
    gui_forget_root_controller();
    gui_set_root_controller(&windows, 2);

    // Shown nowhere yet: the same failure as a name nothing has.
    EXPECT_EQ(run("pop_out \"proxy panel\""),
              "pop_out proxy panel\nTest failed: expected \"proxy panel\" visible, but found \"proxy panel\" missing "
              "from the widget hierarchy\n");
    windows.show_window(&settings, true, 0, 0.0f);
    // Loose is a child of the manager itself, not of a floating window, so pop_out fails and
    // Settings stays in place.
    EXPECT_NE(run("pop_out Loose").find("Test failed"), std::string::npos) << "no floating window holds it";
    EXPECT_FALSE(windows.is_window_popped_out(&settings));
    // Naming the nested panel pops out the window of the controller that holds it.
    EXPECT_EQ(run("pop_out \"proxy panel\""), "");
    EXPECT_TRUE(windows.is_window_popped_out(&settings));

    // The test undoes its setup in reverse order and then reinstalls the fixture's controller as
    // root.
    windows.close_window(&settings, 0);
    gui_widget_controller::detach_child_controller(&windows, &loose, false, nullptr);
    gui_widget_controller::detach_child_controller(&settings, &panel, false, nullptr);
    gui_forget_root_controller();
    gui_set_root_controller(&controller, 2);
}

// A key that opens a modal screen: the screen runs its own frames, each stepping the
// harness, until one of its buttons is clicked.
struct modal_opener : gui_commander {
    void describe(std::string& out) override { out = "modal opener"; }
    void focus_lost() override {}
    bool accepts_focus() override { return true; }
    bool allows_child_focus() override { return false; }
    void collect_commanders(std::vector<gui_commander*>&) override {}
    bool key_down(int, int) override { return false; }
    // Only key 13 carrying bit 8 opens the dialog. Every other call, including the enter's bit-16
    // event, is consumed without effect.
    bool key_char(int, int k, int flags) override {
        if (k != 13 || !(flags & 8)) return true;
        gui_widget_controller dialog("File modified dialog");
        auto* face = new gui_widget(-1, nullptr, 0);
        face->m_bounds = {0, 0, 400, 300};
        dialog.set_root_widget(face);
        bool answered = false;
        auto* keep = new counted_button(face, "k.png", "Keep the Old File", "");
        keep->m_bounds = {10, 10, 200, 40};
        keep->on_click = [&] { answered = true; };
        // The dialog replaces the root controller only while its loop runs, and the controller
        // below is put back afterwards.
        gui_widget_controller* below = gui_get_root_controller();
        gui_forget_root_controller();
        gui_set_root_controller(&dialog, 2);
        // Each modal frame steps the session and runs deferred calls, but does not move the clock.
        // The loop stops once the button is clicked, or after 50 frames.
        for (modal_frames = 0; !answered && modal_frames < 50; ++modal_frames) {
            ++g_frame;
            session->per_frame();  // as the host's harness hook does in modal frames
            gui_run_deferred();
        }
        gui_forget_root_controller();
        gui_set_root_controller(below, 2);
        return true;
    }
    int modal_frames = 0;
    CLI_session* session = nullptr;
};

TEST_F(CliUi, LinesBehindAKeyThatOpensAModalScreenAnswerItInItsFrames) {
    modal_opener opener;
    gui_set_focus_root(&opener);
    CLI_session s(&pipe);
    opener.session = &s;
    ASSERT_TRUE(s.dispatch("press enter"));
    ASSERT_TRUE(s.dispatch("click \"keep the old\""));
    ASSERT_TRUE(s.dispatch("echo answered"));
    // The two queue states are added as bools, so the loop continues while either queue holds
    // work, for at most ten frames.
    for (int i = 0; i < 10 && !s.m_ready.empty() + !s.m_pending.empty(); ++i) frame(s);
    // The press runs in an ordinary frame. The queued click's search, press and release run in the
    // three frames of the modal loop, and then echo runs after the dialog has closed.
    EXPECT_EQ(opener.modal_frames, 3) << "search, press and release ran in the modal screen's frames";
    EXPECT_TRUE(s.m_ready.empty() && s.m_pending.empty());
    EXPECT_EQ(pipe.take(),
              "Executing:     press enter\n"
              "Executing:     click keep the old\n"
              "Executing:     echo answered\n"
              "answered\n");
}

TEST_F(CliUi, ParseInt) {
    struct row {
        const char* text;
        int value;
    } rows[] = {{"12", 12}, {"+3", 3}, {"-4", -4}, {"0", 0}, {"", INT_MIN}, {" 1", INT_MIN},
                {"1x", INT_MIN}, {"x1", INT_MIN}, {"0x10", INT_MIN}, {"010", 10},
                // Beyond an int: held at the nearest end of its range, never wrapped.
                {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"4294967297", INT_MAX}};
    for (const row& r : rows) EXPECT_EQ(CLI_parse_int(r.text), r.value) << r.text;
}

TEST_F(CliUi, HelpPressListsTheKeyRowsAndTabAfterWaitListsItsGroups) {
    CLI_help(&pipe, {"help", "press"});
    std::string expected;
    // The key names are listed in alphabetical order, each with a plain row and a row that takes a
    // count.
    for (const char* k : {"backspace", "copy", "cut", "down", "enter", "escape", "left", "paste", "return", "right",
                          "select_all", "tab", "up"}) {
        expected += "press " + std::string(k) + " - Simulates pressing the " + k + " key/shortcut\n";
        expected += "press " + std::string(k) + " <int> - Simulates pressing the " + k +
                    " key/shortcut a number of times\n";
    }
    EXPECT_EQ(pipe.take(), expected);

    // The interface rows stand between the base rows and the test rows.
    CLI_help(&pipe, {"help"});
    const std::string all = pipe.take();
    const size_t end_monitor = all.find("end monitor \n"), wait_ui = all.find("wait ui <string> - "),
                 press_up = all.find("press up <int> - "), dump = all.find("dump text_boxes - "),
                 command = all.find("command <string> <float> - ");
    EXPECT_LT(end_monitor, wait_ui);
    EXPECT_LT(wait_ui, all.find("click <string> - "));
    EXPECT_LT(all.find("pop_out <string> - "), all.find("press backspace - "));
    EXPECT_LT(press_up, dump);
    EXPECT_LT(dump, command);
    EXPECT_NE(command, std::string::npos);

    CLI_session s(&pipe);
    // Typing "wait " and then tab, key 9, lists the words that may follow. The earlier output is
    // dropped first so that only the listing is checked.
    for (char c : std::string("wait ")) s.handle_key(c);
    pipe.take();
    s.handle_key(9);
    const std::string listed = pipe.take();
    EXPECT_NE(listed.find("\n  text \n  ui \n"), std::string::npos) << listed;
}

}  // namespace
