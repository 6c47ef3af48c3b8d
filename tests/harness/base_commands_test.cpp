// The harness's base commands run through a session, one frame at a time, with
// the frame clock set by the test and output kept by a recording pipe.
#include <gtest/gtest.h>

#include "core/CLI/CLI_commands.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/cmnd.h"
#include "core/ui/ktim.h"
#include "core/ui/qtim.h"
#include "tests/harness/harness_test_util.h"

using harnesstest::recording_pipe;

namespace {

// Gives each test a fresh session that writes to a recording pipe, with every command family
// registered and the frame clock at 0. It saves the shared clock and the screenshot request and
// name in SetUp and puts them back in TearDown, so a test that moves the clock or leaves a request
// pending does not leak into the others.
class CliBase : public ::testing::Test {
protected:
    harnesstest::registry_scope scope;
    // Declared before session so that it outlives the session, which holds a pointer to it.
    recording_pipe pipe;
    std::unique_ptr<CLI_session> session;
    double saved_clock = 0;
    int saved_request = 0;
    std::string saved_name;

    void SetUp() override {
        saved_clock = ktim().running_time;
        saved_request = qtim().m_screenshot_requested;
        saved_name = qtim().m_screenshot_name;
        // A request left pending elsewhere would make every screenshot command wait, as the
        // waiting test below shows.
        qtim().m_screenshot_requested = 0;
        CLI_register_token_handlers();
        CLI_register_base_commands();
        CLI_register_ui_commands();
        CLI_register_test_commands();
        session = std::make_unique<CLI_session>(&pipe);
        // Tests set the clock themselves, and frame_at moves it forward.
        ktim().running_time = 0.0;
    }
    void TearDown() override {
        // The session is destroyed before the shared state is restored.
        session.reset();
        ktim().running_time = saved_clock;
        qtim().m_screenshot_requested = saved_request;
        qtim().m_screenshot_name = saved_name;
        // Undoes the quit that the quit test asks for, so later tests run with the app not
        // quitting.
        MACIBM_reset_quit_for_tests();
    }
    // Dispatches the lines, runs one frame at the clock and answers what it printed.
    std::string frame_at(double clock, std::initializer_list<const char*> lines = {}) {
        // dispatch queues each line and returns true when the line is accepted.
        for (const char* line : lines) EXPECT_TRUE(session->dispatch(line)) << line;
        // The clock is set before the frame runs, so waits and timed commands see this frame's
        // time.
        ktim().running_time = clock;
        session->per_frame();
        // take hands over what was recorded and clears it, so each frame's text is read exactly
        // once.
        return pipe.take();
    }
    // What the line prints when run on its own, without the announcement.
    std::string output_of(const char* line, const char* name = nullptr) {
        // Runs at the current clock, so no time passes and only commands that finish at once
        // print.
        const std::string all = frame_at(ktim().running_time, {line});
        // name replaces the line when the announcement differs from it, as when quotes are
        // removed.
        const std::string announced = std::string("Executing:     ") + (name ? name : line) + "\n";
        EXPECT_EQ(all.rfind(announced, 0), 0u) << all;
        // min keeps substr in range when the output is shorter than the announcement, so a failed
        // check above does not also throw.
        return all.substr(std::min(all.size(), announced.size()));
    }
};

// Has one row per registered pattern, in registration order: the pattern, a space, and then ' - '
// with the help text when there is one. The comment pattern has no row.
const char* const full_help =
    "echo <string> \n"
    "wait <float> \n"
    "monitor fps \n"
    "monitor fps <string> \n"
    "end monitor \n"
    "wait ui <string> - Waits indefinitely for a screen with the given debug name to exist in the widget hierarchy\n"
    "wait ui <string> <float> - Waits up to the specified amount of time (in seconds) for a screen with the given debug name to exist in the widget hierarchy\n"
    "wait text <string> - Waits indefinitely for the given text to exist in the widget hierarchy\n"
    "wait text <string> <float> - Waits up to the specified amount of time (in seconds) for the given text to exist in the widget hierarchy\n"
    "expect ui <string> \n"
    "expect ui <string> visible - Fails if there is no visible widget controller with the specified debug name\n"
    "expect ui <string> hidden - Succeeds if there is no visible widget controller in the hierarchy with the specified debug name\n"
    "expect ui <string> popped_out - Succeeds if there is a popout window that has a widget controller with the specified debug name\n"
    "expect text <string> visible - Fails if the specified text is not found in the widget hierarchy\n"
    "expect text <string> - Shorthand for 'expect text visible'\n"
    "expect text <string> hidden - Succeeds if the specified text is not found in the widget hierarchy\n"
    "click <string> - Clicks the UI element with the specified text; if no UI element matches, we fall back to searching the help (a.k.a. hover/mouseover/popover) text\n"
    "click at <int> <int> for <float> - Clicks the UI at a given location for a given amount of time.\n"
    "check <string> - Checks the checkbox with the specified text if and only if that box was previously un-checked\n"
    "uncheck <string> - Un-checks the checkbox with the specified text if and only if that box was previously checked\n"
    "type <string> - Simulates typing the indicated text, one keypress every other frame\n"
    "mash keyboard - Simulates typing a random string of ASCII characters, between 4 and 50 characters long (inclusive)\n"
    "mash keyboard <int> - Simulates typing a random string of a fixed number of ASCII characters\n"
    "pop_out <string> - Pops out the specified window, if supported\n"
    "press backspace - Simulates pressing the backspace key/shortcut\n"
    "press backspace <int> - Simulates pressing the backspace key/shortcut a number of times\n"
    "press copy - Simulates pressing the copy key/shortcut\n"
    "press copy <int> - Simulates pressing the copy key/shortcut a number of times\n"
    "press cut - Simulates pressing the cut key/shortcut\n"
    "press cut <int> - Simulates pressing the cut key/shortcut a number of times\n"
    "press down - Simulates pressing the down key/shortcut\n"
    "press down <int> - Simulates pressing the down key/shortcut a number of times\n"
    "press enter - Simulates pressing the enter key/shortcut\n"
    "press enter <int> - Simulates pressing the enter key/shortcut a number of times\n"
    "press escape - Simulates pressing the escape key/shortcut\n"
    "press escape <int> - Simulates pressing the escape key/shortcut a number of times\n"
    "press left - Simulates pressing the left key/shortcut\n"
    "press left <int> - Simulates pressing the left key/shortcut a number of times\n"
    "press paste - Simulates pressing the paste key/shortcut\n"
    "press paste <int> - Simulates pressing the paste key/shortcut a number of times\n"
    "press return - Simulates pressing the return key/shortcut\n"
    "press return <int> - Simulates pressing the return key/shortcut a number of times\n"
    "press right - Simulates pressing the right key/shortcut\n"
    "press right <int> - Simulates pressing the right key/shortcut a number of times\n"
    "press select_all - Simulates pressing the select_all key/shortcut\n"
    "press select_all <int> - Simulates pressing the select_all key/shortcut a number of times\n"
    "press tab - Simulates pressing the tab key/shortcut\n"
    "press tab <int> - Simulates pressing the tab key/shortcut a number of times\n"
    "press up - Simulates pressing the up key/shortcut\n"
    "press up <int> - Simulates pressing the up key/shortcut a number of times\n"
    "dump text_boxes - Prints the IDs of all text boxes currently in the widget hierarchy\n"
    "dump buttons - Prints the button text and help text (where applicable) of all buttons currently in the widget hierarchy\n"
    "command <string> <float> - Execute the specified command for the specified duration, in seconds\n"
    "command <string> - Execute the specified command instantly\n"
    "screenshot \n"
    "screenshot <string> - Take a screenshot and save it with the filename specified (no file extension needed)\n"
    "label <string> - Applies a label in the output to all future expect statements for the remainder of the (sub)test or until the next label\n"
    "label <string> <float> - Applies a label in the output, and also shows a big text version of the label onscreen for the number of seconds you specify\n"
    "test <string> - Start a 'test' block\n"
    "subtest <string> - Start a subtest with a test\n"
    "end - End a test or subtest\n"
    "replay <string> - Run the recorded interactions (.ixn) file\n"
    "quit - Exit the app\n"
    "script <string> \n"
    "set_output_file <string> \n"
    "help - Prints a list of all registered commands\n"
    "help <string> - Prints a list of all registed commands matching <string>\n";

TEST_F(CliBase, HelpListsPatternsInRegistrationOrderWithoutCommentRows) {
    EXPECT_EQ(output_of("help"), full_help);
    struct row {
        const char* line;
        const char* out;
        const char* name = nullptr;  // as announced, when the line has quotes
    };
    // The filter is matched case-sensitively as a substring of each pattern with its trailing
    // space, never of the help text. So 'Wait' and 'Execute' match nothing, and an empty quoted
    // filter matches every row. The quoted 'g> ' catches each pattern whose '<string>' is followed
    // by a space, and it leaves out 'monitor fps ', 'end monitor ' and the rest.
    const row rows[] = {
        {"help \"\"", full_help, "help "},
        {"help wait",
         "wait <float> \n"
         "wait ui <string> - Waits indefinitely for a screen with the given debug name to exist in the widget hierarchy\n"
         "wait ui <string> <float> - Waits up to the specified amount of time (in seconds) for a screen with the given debug name to exist in the widget hierarchy\n"
         "wait text <string> - Waits indefinitely for the given text to exist in the widget hierarchy\n"
         "wait text <string> <float> - Waits up to the specified amount of time (in seconds) for the given text to exist in the widget hierarchy\n"},
        {"help Execute", ""},  // help texts are not searched
        {"help #", ""},
        {"help Wait", ""},
        {"help screenshot",
         "screenshot \n"
         "screenshot <string> - Take a screenshot and save it with the filename specified (no file extension "
         "needed)\n"},
        {"help \"<float>\"",
         "wait <float> \n"
         "wait ui <string> <float> - Waits up to the specified amount of time (in seconds) for a screen with the given debug name to exist in the widget hierarchy\n"
         "wait text <string> <float> - Waits up to the specified amount of time (in seconds) for the given text to exist in the widget hierarchy\n"
         "click at <int> <int> for <float> - Clicks the UI at a given location for a given amount of time.\n"
         "command <string> <float> - Execute the specified command for the specified duration, in seconds\n"
         "label <string> <float> - Applies a label in the output, and also shows a big text version of the label onscreen for the number of seconds you specify\n",
         "help <float>"},
        {"help \"g> \"",
         "echo <string> \n"
         "monitor fps <string> \n"
         "wait ui <string> - Waits indefinitely for a screen with the given debug name to exist in the widget hierarchy\n"
         "wait ui <string> <float> - Waits up to the specified amount of time (in seconds) for a screen with the given debug name to exist in the widget hierarchy\n"
         "wait text <string> - Waits indefinitely for the given text to exist in the widget hierarchy\n"
         "wait text <string> <float> - Waits up to the specified amount of time (in seconds) for the given text to exist in the widget hierarchy\n"
         "expect ui <string> \n"
         "expect ui <string> visible - Fails if there is no visible widget controller with the specified debug name\n"
         "expect ui <string> hidden - Succeeds if there is no visible widget controller in the hierarchy with the specified debug name\n"
         "expect ui <string> popped_out - Succeeds if there is a popout window that has a widget controller with the specified debug name\n"
         "expect text <string> visible - Fails if the specified text is not found in the widget hierarchy\n"
         "expect text <string> - Shorthand for 'expect text visible'\n"
         "expect text <string> hidden - Succeeds if the specified text is not found in the widget hierarchy\n"
         "click <string> - Clicks the UI element with the specified text; if no UI element matches, we fall back to searching the help (a.k.a. hover/mouseover/popover) text\n"
         "check <string> - Checks the checkbox with the specified text if and only if that box was previously un-checked\n"
         "uncheck <string> - Un-checks the checkbox with the specified text if and only if that box was previously checked\n"
         "type <string> - Simulates typing the indicated text, one keypress every other frame\n"
         "pop_out <string> - Pops out the specified window, if supported\n"
         "command <string> <float> - Execute the specified command for the specified duration, in seconds\n"
         "command <string> - Execute the specified command instantly\n"
         "screenshot <string> - Take a screenshot and save it with the filename specified (no file extension needed)\n"
         "label <string> - Applies a label in the output to all future expect statements for the remainder of the (sub)test or until the next label\n"
         "label <string> <float> - Applies a label in the output, and also shows a big text version of the label onscreen for the number of seconds you specify\n"
         "test <string> - Start a 'test' block\n"
         "subtest <string> - Start a subtest with a test\n"
         "replay <string> - Run the recorded interactions (.ixn) file\n"
         "script <string> \n"
         "set_output_file <string> \n"
         "help <string> - Prints a list of all registed commands matching <string>\n",
         "help g> "},
    };
    for (const row& r : rows) EXPECT_EQ(output_of(r.line, r.name), r.out) << r.line;
}

TEST_F(CliBase, CommentsOfOneToFifteenWordsRunAndFinishAtOnce) {
    struct row {
        const char* line;
        bool runs;
    };
    // A comment is '#', a space and one to fifteen words, announced without its quotes. Sixteen
    // words, a bare '#' or a '#' joined to its word are refused.
    const row rows[] = {
        {"# note", true},
        {"# a \"quoted words\" c", true},
        {"# 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", true},
        {"# 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", false},
        {"#", false},
        {"#note", false},
        {"#note more", false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(session->dispatch(r.line), r.runs) << r.line;
        // Discards whatever the dispatch printed, so only the frame's output is compared below.
        pipe.take();
    }
    EXPECT_TRUE(session->dispatch("echo after"));
    // The accepted comments print only their announcements and finish within the frame, so the
    // echo runs in that same frame.
    EXPECT_EQ(frame_at(0.0),
              "Executing:     # note\nExecuting:     # a quoted words c\n"
              "Executing:     # 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\nExecuting:     echo after\nafter\n");
}

TEST_F(CliBase, EchoPrintsItsWordAndALineEnd) {
    struct row {
        const char* line;
        const char* name;  // as announced
        const char* out;
    };
    // Quotes keep the inner spaces, and an empty quoted word prints an empty line. '%d' is printed
    // as it stands rather than used as a format. The last row uses 'ec' for echo.
    const row rows[] = {{"echo hello", "echo hello", "hello\n"},
                        {"echo \"two  words\"", "echo two  words", "two  words\n"},
                        {"echo \"\"", "echo ", "\n"},
                        {"echo 100%d", "echo 100%d", "100%d\n"},
                        // The announcement shows the line break of the word; echo prints it.
                        {"ec x\\ny", "ec x\\ny", "x\ny\n"}};
    for (const row& r : rows) EXPECT_EQ(output_of(r.line, r.name), r.out) << r.line;
}

TEST_F(CliBase, WaitDelaysTheNextCommandByFrameClockSeconds) {
    // At 100.0 echo one runs and wait 2 starts. The wait holds echo two until the clock reaches
    // 102.0, so 101.999 is still inside the wait.
    EXPECT_EQ(frame_at(100.0, {"echo one", "wait 2", "echo two"}),
              "Executing:     echo one\none\nExecuting:     wait 2\n");
    for (double t : {100.5, 101.0, 101.999}) EXPECT_EQ(frame_at(t), "") << t;
    // Exactly two seconds on, the wait ends and echo two runs in that same frame.
    EXPECT_EQ(frame_at(102.0), "Executing:     echo two\ntwo\n");
}

TEST_F(CliBase, WaitsOfNothingOrLessFinishInTheFrameTheyStart) {
    // A wait of zero or of a negative time is over at once; 'w' is accepted for wait here.
    for (const char* line : {"wait 0", "wait -3", "w 0x0"}) {
        EXPECT_EQ(frame_at(5.0, {line, "echo next"}),
                  std::string("Executing:     ") + line + "\nExecuting:     echo next\nnext\n");
    }
}

// Records what the application's command table hands the command's owner.
struct command_recorder : cmnd_handler {
    // Filled in the order the command table makes its calls.
    std::vector<std::string> events;
    void begin(int) override { events.push_back("begin"); }
    void continue_cmnd(int, float, float) override { events.push_back("continue"); }
    void end(int) override { events.push_back("end"); }
};

// Points the command table's entry for cmnd_make_icons at the recorder for each test, and restores
// the saved owner afterwards.
class CliCommand : public CliBase {
protected:
    command_recorder recorder;
    cmnd_handler* saved_owner = nullptr;
    void SetUp() override {
        CliBase::SetUp();
        saved_owner = get_cmnd_table().at(cmnd_make_icons).owner;
        get_cmnd_table().set_handler(cmnd_make_icons, &recorder);
    }
    void TearDown() override {
        get_cmnd_table().set_handler(cmnd_make_icons, saved_owner);
        // A test that fails while the command is held would leave its hold count raised; zeroing
        // it makes later tests start at 0.
        get_cmnd_table().at(cmnd_make_icons).hold_count = 0;
        CliBase::TearDown();
    }
};

TEST_F(CliCommand, ATimedCommandIsContinuedOncePerFrameUntilItsDurationHasPassed) {
    // The first frame only begins the command, so echo released waits behind it.
    EXPECT_EQ(frame_at(10.0, {"command sim/operation/make_current_aircraft_icons 0.5", "echo released"}),
              "Executing:     command sim/operation/make_current_aircraft_icons 0.5\n");
    EXPECT_EQ(recorder.events, std::vector<std::string>{"begin"});
    const double frames[] = {10.2, 10.4};
    // Each later frame before 0.5 s has passed adds one continue, and the hold count stays at 1
    // while the command is held.
    for (double t : frames) EXPECT_EQ(frame_at(t), "") << t;
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"begin", "continue", "continue"}));
    EXPECT_EQ(get_cmnd_table().at(cmnd_make_icons).hold_count, 1);
    // At 10.6, which is 0.6 s after the start, the command is continued once more and then ended.
    // The hold count drops to 0, and echo runs in the same frame.
    EXPECT_EQ(frame_at(10.6), "Executing:     echo released\nreleased\n");
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"begin", "continue", "continue", "continue", "end"}));
    EXPECT_EQ(get_cmnd_table().at(cmnd_make_icons).hold_count, 0);
}

TEST_F(CliCommand, AnInstantCommandBeginsAndEndsInOneFrame) {
    // Without a duration, begin and end come in one frame with no continue between them, and the
    // next command runs at once.
    EXPECT_EQ(frame_at(3.0, {"command sim/operation/make_current_aircraft_icons", "echo next"}),
              "Executing:     command sim/operation/make_current_aircraft_icons\nExecuting:     echo next\nnext\n");
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"begin", "end"}));
}

TEST_F(CliCommand, APathThatNamesNoCommandRunsTheDoNothingCommandForItsTime) {
    // An unknown path falls back to cmnd_nothing, held for its 1 s: it is still running at 3.5 and
    // done at 4.0. The recorder is never called, and the fallback's hold count is back at 0
    // afterwards.
    EXPECT_EQ(frame_at(3.0, {"command no/such/command 1", "echo next"}), "Executing:     command no/such/command 1\n");
    EXPECT_EQ(frame_at(3.5), "");
    EXPECT_EQ(frame_at(4.0), "Executing:     echo next\nnext\n");
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(get_cmnd_table().at(cmnd_nothing).hold_count, 0);
}

TEST_F(CliBase, AScreenshotIsRequestedOnceAndIsDoneWhenTheHostHasTakenIt) {
    // The first screenshot sets the request and the default name; the second cannot start while
    // that request is pending.
    EXPECT_EQ(frame_at(1.0, {"screenshot", "screenshot pics/second", "echo done"}), "Executing:     screenshot\n");
    EXPECT_EQ(qtim().m_screenshot_requested, 1);
    EXPECT_EQ(qtim().m_screenshot_name, "cli_screenshot");
    EXPECT_EQ(frame_at(1.1), "") << "the request is still pending";
    qtim().m_screenshot_requested = 0;  // the capture step took it
    // With the request taken, the second screenshot starts and names its picture pics/second, and
    // it holds echo done until that request is taken too.
    EXPECT_EQ(frame_at(1.2), "Executing:     screenshot pics/second\n");
    EXPECT_EQ(qtim().m_screenshot_name, "pics/second");
    qtim().m_screenshot_requested = 0;
    EXPECT_EQ(frame_at(1.3), "Executing:     echo done\ndone\n");
}

TEST_F(CliBase, AScreenshotWaitsSilentlyForAnotherRequestToBeTaken) {
    qtim().m_screenshot_requested = 1;
    qtim().m_screenshot_name = "someone_else";
    // A pending request from elsewhere makes the command wait without printing anything, and it
    // leaves the other name in place.
    EXPECT_EQ(frame_at(1.0, {"screenshot mine"}), "Executing:     screenshot mine\n");
    EXPECT_EQ(frame_at(2.0), "");
    EXPECT_EQ(qtim().m_screenshot_name, "someone_else");
    qtim().m_screenshot_requested = 0;
    // Once the other request is taken, the command makes its own in the next step, and it then
    // waits for that one to be taken as well.
    EXPECT_EQ(frame_at(3.0), "");
    EXPECT_EQ(qtim().m_screenshot_requested, 1);
    EXPECT_EQ(qtim().m_screenshot_name, "mine");
}

TEST_F(CliBase, AScreenshotNameOutsideTheWorkingFolderIsRefusedAndTakesNoPicture) {
    // Refused names include those that climb out, are absolute, hold an empty or '.' part, contain
    // a backslash or a colon, end in a slash, or are empty.
    const char* refused[] = {"../up", "/tmp/abs", "a/../../b", "a//b", "./a", "a\\b", "c:x", "dir/", ""};
    for (const char* name : refused) {
        const std::string line = std::string("screenshot \"") + name + "\"";
        EXPECT_TRUE(session->dispatch(line)) << name;
        EXPECT_TRUE(session->dispatch("echo next"));
        // A refused name prints the reason, requests nothing and ends the command in the same
        // frame, so echo next still runs.
        EXPECT_EQ(frame_at(1.0), std::string("Executing:     screenshot ") + name +
                                     "\nScreenshot refused: '" + name +
                                     "' is not a relative path inside the working folder.\n"
                                     "Executing:     echo next\nnext\n")
            << name;
        EXPECT_EQ(qtim().m_screenshot_requested, 0) << name;
    }
    // '..x' is allowed, because only a part that is exactly '..' climbs.
    for (const char* name : {"shot", "a.png", "sub/dir/shot", "..x"}) {
        // Reset each time so that the previous name's request does not hold the next command back.
        qtim().m_screenshot_requested = 0;
        EXPECT_EQ(output_of((std::string("screenshot ") + name).c_str()), "") << name;
        EXPECT_EQ(qtim().m_screenshot_requested, 1) << name;
        EXPECT_EQ(qtim().m_screenshot_name, name);
    }
}

TEST_F(CliBase, TheScreenshotMadeWithoutALineIsNamedLikeOne) {
    // Built directly rather than from a typed line. Its own name is the argument as given, while
    // the command name gains 'screenshot ' so that its announcement reads like a typed one.
    // Nothing is requested until it runs.
    cli_take_screenshot shot(&pipe, std::string("Expected a b"));
    EXPECT_EQ(shot.m_name, "Expected a b");
    EXPECT_EQ(static_cast<CLI_command&>(shot).m_name, "screenshot Expected a b");
    EXPECT_FALSE(shot.m_requested);
}

TEST_F(CliBase, NoSessionWritesToAFile) {
    // This session has no file output, so the command prints an error and finishes.
    EXPECT_EQ(output_of("set_output_file out.txt"),
              "ERROR: Tried to set an output file, but this session doesn't support file output.\n");
}

TEST_F(CliBase, QuitAsksTheHostToEndAndTheCommandsBehindItStillRunUntilOneWaits) {
    // quit marks the app as quitting, but the queue keeps going: echo still runs, and wait 5
    // starts and holds echo never in this frame.
    EXPECT_EQ(frame_at(1.0, {"quit", "echo still", "wait 5", "echo never"}),
              "Executing:     quit\nExecuting:     echo still\nstill\nExecuting:     wait 5\n");
    EXPECT_TRUE(MACIBM_is_quitting());
}

// The generic timed wait that the widget waits build on.
TEST_F(CliBase, TheTimedWaitEndsWhenItsConditionHoldsOrReportsItsTimeOut) {
    struct row {
        const char* what;
        double timeout;
        int holds_from_frame;  // 0: never
        const char* expected;
        const char* found;
        int done_in_frame;
        const char* printed;
    };
    // Frames come 0.5 s apart from 20.0, so frame 3 lands exactly on a 1 s time-out and frame 4 is
    // past it. A condition that holds wins over the time-out in the same frame. With -1, a
    // condition that first holds at frame 4 still ends the wait quietly, while -2 fails in the
    // first step. The failure line joins the command's words, then gives both texts and the
    // time-out to one decimal; with an empty expected text, a time-out prints nothing.
    const row rows[] = {
        {"holds at once", 1.0, 1, "x", "y", 1, ""},
        {"holds later, no time-out", -1, 4, "x", "y", 4, ""},
        {"never, time-out 1: done once it has passed", 1.0, 0, "screen up", "it was missing", 4,
         "wait ui Inst 1\nTest failed: expected screen up, but found it was missing after 1.0 seconds\n"},
        {"holds exactly at the time-out", 1.0, 3, "x", "y", 3, ""},
        {"never, no texts", 1.0, 0, "", "y", 4, ""},
        {"negative time-out fails at once without asking", -2, 1, "a", "b", 1,
         "wait ui Inst 1\nTest failed: expected a, but found b after -2.0 seconds\n"},
    };
    for (const row& r : rows) {
        int frame = 0;
        int asked = 0;
        // The predicate counts its calls and holds from the row's frame on; a row value of 0 means
        // it never holds.
        cli_await_predicate w(&pipe, {"wait", "ui", "Inst", "1"}, [&] {
            ++asked;
            return r.holds_from_frame != 0 && frame >= r.holds_from_frame;
        }, r.timeout, r.expected, r.found);
        int done_in = 0;
        // Steps until the wait is done or six frames have passed, and done_in records the first
        // frame in which it was done.
        for (frame = 1; frame <= 6 && !done_in; ++frame) {
            ktim().running_time = 20.0 + 0.5 * (frame - 1);  // frame 3 is one second on
            // The start time is set to the first frame's clock, because the wait was built before
            // the clock was moved.
            if (frame == 1) w.m_start_time = ktim().running_time;
            w.step();
            if (w.is_done()) done_in = frame;
        }
        EXPECT_EQ(done_in, r.done_in_frame) << r.what;
        EXPECT_EQ(pipe.take(), r.printed) << r.what;
        // The failure text is flushed once, and a quiet ending flushes nothing; the count is reset
        // for the next row.
        EXPECT_EQ(pipe.flushes, std::string(r.printed).empty() ? 0 : 1) << r.what;
        pipe.flushes = 0;
    }
}

TEST_F(CliBase, TheDumpsOfAnEmptyWidgetTreePrintNothing) {
    // With no widgets in the tree, both dumps print nothing after their announcement.
    EXPECT_EQ(output_of("dump buttons"), "");
    EXPECT_EQ(output_of("dump text_boxes"), "");
}

}  // namespace
