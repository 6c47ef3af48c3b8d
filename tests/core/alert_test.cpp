/*
 * Tests the alert routine MACIBM_alert by swapping its display hooks for recorders and checking
 * what lands in the log file, on standard output and in the recorded calls. SetUp clears the
 * command-line options, the recorded boxes and modals, the worker queue and the ready flag, opens
 * a fresh log file in a temporary directory and installs the recording hooks; TearDown resets the
 * hooks and puts the options back. Each test picks a route through the options (--script,
 * --fps_test, --ui_script), through the ready flag that alerts_ready returns, and through the
 * thread hooks. Fatal routes run in an EXPECT_EXIT child, so their evidence comes back through
 * stderr, a redirected stdout file or the shared log file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/utils/alert.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "test_util.h"

namespace {

// A plus sign and 79 dashes, 80 characters, bordering every box in the log and on standard output.
const std::string rule = "+" + std::string(79, '-');

// One recorded call to the message_box hook.
struct shown_box {
    std::string title, text;
};
// A copy of what run_modal_alert received; the has_ flags keep a null pointer apart from an empty
// string, since both are copied as "".
struct shown_modal {
    unsigned type;
    std::string t1, t2, t3, plain4, link4, button4, location;
    bool has_plain4, has_link4, has_button4, has_location;
};

// Filled only by the recording hooks; each test reads them after the alert returns.
std::vector<shown_box> boxes;
std::vector<shown_modal> modals;
// Guards queued, which a worker thread fills through post_exception while the main thread may read
// it later.
std::mutex queue_lock;
std::vector<exce_class> queued;
// Set in SetUp so the is_main_thread hook can tell the test thread from workers.
std::thread::id main_id;
// Returned by the alerts_ready hook; false until a test sets it, which selects the before-start-up
// route.
bool ready = false;

void record_box(const std::string& title, const std::string& text) { boxes.push_back({title, text}); }

void record_modal(const macibm_alert_content& c, unsigned type) {
    // Turns a null field into an empty string so a missing text and an empty one compare alike;
    // the has_ flags below keep the difference.
    auto s = [](const std::string* p) { return p ? *p : std::string(); };
    modals.push_back({type, s(c.text1), s(c.text2), s(c.text3), s(c.plain4), s(c.link4), s(c.button4), s(c.location),
                      c.plain4 != nullptr, c.link4 != nullptr, c.button4 != nullptr, c.location != nullptr});
}

// The log box lines as they appear in the log, for the given texts.
std::string log_box(const std::vector<std::string>& lines) {
    // For {"a"} this yields three lines: the rule, "| a" and the rule again, each after the fixed
    // "0:00:00.000 E/SYS: " prefix the log writes.
    std::string out = "0:00:00.000 E/SYS: " + rule + "\n";
    for (const std::string& l : lines) out += "0:00:00.000 E/SYS: | " + l + "\n";
    return out + "0:00:00.000 E/SYS: " + rule + "\n";
}

// The same box as printed to standard output, where lines carry no time stamp.
std::string stdout_box(const std::vector<std::string>& lines) {
    std::string out = "E/SYS: " + rule + "\n";
    for (const std::string& l : lines) out += "E/SYS: | " + l + "\n";
    return out + "E/SYS: " + rule + "\n";
}

class AlertTest : public ::testing::Test {
protected:
    // The options are saved before they are cleared so TearDown can restore them for the rest of
    // the test run.
    void SetUp() override {
        saved_options = cmd_line_store().options;
        cmd_line_store().options.clear();
        boxes.clear();
        modals.clear();
        queued.clear();
        ready = false;
        main_id = std::this_thread::get_id();
        log_init_buffers();
        log_path = dir / "log.txt";
        log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
        // Without the log file every log comparison would be meaningless, so the test stops here.
        ASSERT_TRUE(log_stream().is_open());
        alert_hooks& h = MACIBM_alert_hooks();
        h = alert_hooks{};
        h.message_box = record_box;  // tests never open a message box
        h.run_modal_alert = record_modal;
        h.alerts_ready = [] { return ready; };
    }
    // The hooks are reset before the log is closed, and the log is synced first so buffered lines
    // reach the file.
    void TearDown() override {
        MACIBM_alert_hooks() = alert_hooks{};
        log_sync();
        log_stream().close();
        cmd_line_store().options = saved_options;
    }
    void set_options(const char* text) { cmd_line_parse_items(cmd_line_store(), text); }
    // Syncs first because the log may still hold lines that are not yet in the file.
    std::string log_text() {
        log_sync();
        return kt::read_file(log_path);
    }
    // Runs a statement in a child process with standard output going to a file.
    std::string stdout_path() { return dir / "stdout.txt"; }
    // Meant for an EXPECT_EXIT child; stdout is flushed first so text buffered before the fork is
    // not written into the file. On failure the child exits with 77, which the ExitedWithCode(1)
    // check rejects.
    void redirect_stdout() {
        std::fflush(stdout);
        int fd = ::open(stdout_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(77);
        ::close(fd);
    }

    kt::temp_dir dir;
    std::string log_path;
    std::map<std::string, std::string, std::less<>> saved_options;
};

TEST_F(AlertTest, AutomatedType1PrintsTheBoxAndTheRunGoesOn) {
    set_options("--script=tests/x.txt");
    testing::internal::CaptureStdout();
    MACIBM_alert("Download failed.", "The server did not answer.", "", "[ Retry ]", alert_normal, "a/b.cpp", 12);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::vector<std::string> lines = {"Download failed.", "The server did not answer.", "", "[ Retry ]", "(b.cpp:12)"};
    EXPECT_EQ(out, stdout_box(lines));
    EXPECT_EQ(log_text(), log_box(lines));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(modals.empty());
    // The alert is answered: a second one goes the same way.
    testing::internal::CaptureStdout();
    MACIBM_alert("again", "", "", "", alert_graphics, "a/b.cpp", 13);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), stdout_box({"again", "", "", "", "(b.cpp:13)"}));
}

// Under --fps_test the fatal and assertion types print the box and exit with 1. The "returned"
// text on stderr would break the "^$" match if the alert came back.
TEST_F(AlertTest, AutomatedFatalAlertsPrintAndExitWithCode1) {
    struct row {
        unsigned type;
        std::vector<std::string> lines;
    } rows[] = {
        {alert_fatal, {"Out of disk.", "t2", "t3", "t4", "(deep.cpp:77)"}},
        {alert_assertion, {"Out of disk.", "t2", "t3", "t4", "(deep.cpp:77)"}},
    };
    set_options("--fps_test");
    for (const row& r : rows) {
        EXPECT_EXIT(
            {
                redirect_stdout();
                MACIBM_alert("Out of disk.", "t2", "t3", "t4", r.type, "some/where\\deep.cpp", 77);
                std::fprintf(stderr, "returned");
                _exit(0);
            },
            testing::ExitedWithCode(1), "^$")
            << r.type;
        EXPECT_EQ(kt::read_file(stdout_path()), stdout_box(r.lines)) << r.type;
        // The child wrote the shared log file, so the parent finds the box there; find is used
        // because the log may hold other lines.
        EXPECT_NE(log_text().find(log_box(r.lines)), std::string::npos) << r.type;
    }
    EXPECT_TRUE(boxes.empty());
}

// Under --ui_script a normal alert is printed, while texture and graphics alerts still reach the
// modal hook. The expected "T1" and "T3" show alert_normal is 1 and alert_graphics is 3.
TEST_F(AlertTest, UiScriptStillShowsTextureAndGraphicsAlerts) {
    set_options("--ui_script=s.txt");
    ready = true;
    testing::internal::CaptureStdout();
    for (unsigned type : {alert_normal, alert_texture, alert_graphics})
        MACIBM_alert("T" + std::to_string(type), "", "", "", type, "f.cpp", 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, stdout_box({"T1", "", "", "", "(f.cpp:1)"}));
    ASSERT_EQ(modals.size(), 2u);
    EXPECT_EQ(modals[0].type, alert_texture);
    EXPECT_EQ(modals[1].type, alert_graphics);
    EXPECT_EQ(modals[1].t1, "T3");
}

// Before alerts are ready the message box gets a fixed title and the four texts joined by
// newlines, so four empty texts give three newlines; the log box still carries the location.
TEST_F(AlertTest, BeforeStartUpAnAlertIsAMessageBoxAndALogBox) {
    MACIBM_alert("one", "two", "three", "four", alert_normal, "x.cpp", 3);
    MACIBM_alert("", "", "", "", alert_normal, "x.cpp", 4);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, "Tarnwick Message");
    EXPECT_EQ(boxes[0].text, "one\ntwo\nthree\nfour");
    EXPECT_EQ(boxes[1].text, "\n\n\n");
    EXPECT_TRUE(modals.empty());
    EXPECT_EQ(log_text(), log_box({"one", "two", "three", "four", "(x.cpp:3)"}) + log_box({"", "", "", "", "(x.cpp:4)"}));
}

TEST_F(AlertTest, FourthTextIsALinkAButtonOrPlainText) {
    ready = true;
    struct row {
        std::string text4;
        const char* plain;
        const char* link;
        const char* button;
    } rows[] = {
        {"[ Download Now ]", nullptr, nullptr, "Download Now"},
        {"https://www.kestrion.invalid/x", nullptr, "https://www.kestrion.invalid/x", nullptr},
        {"http://a", nullptr, "http://a", nullptr},
        {"[ Download ] now", "[ Download ] now", nullptr, nullptr},
        {"[ a ] b ]", "[ a ] b ]", nullptr, nullptr},
        {"[ ]", "[ ]", nullptr, nullptr},
        {"[Download]", "[Download]", nullptr, nullptr},
        {"ftp://a", "ftp://a", nullptr, nullptr},
        {"", "", nullptr, nullptr},
    };
    for (const row& r : rows) {
        modals.clear();
        MACIBM_alert("t1", "t2", "t3", r.text4, alert_normal, "f.cpp", 1);
        ASSERT_EQ(modals.size(), 1u) << r.text4;
        const shown_modal& m = modals[0];
        EXPECT_EQ(m.t1 + m.t2 + m.t3, "t1t2t3");
        EXPECT_EQ(m.has_plain4, r.plain != nullptr) << r.text4;
        EXPECT_EQ(m.has_link4, r.link != nullptr) << r.text4;
        EXPECT_EQ(m.has_button4, r.button != nullptr) << r.text4;
        EXPECT_EQ(m.plain4, r.plain ? r.plain : "");
        EXPECT_EQ(m.link4, r.link ? r.link : "");
        EXPECT_EQ(m.button4, r.button ? r.button : "");
        EXPECT_FALSE(m.has_location);
    }
    // The log box keeps the fourth text as it was given.
    EXPECT_NE(log_text().find("E/SYS: | [ Download Now ]\n"), std::string::npos);
    EXPECT_TRUE(boxes.empty());
}

// Once ready, four empty texts show nothing yet are still logged, while a language-choice alert
// shows its modal but adds nothing to the log.
TEST_F(AlertTest, AfterStartUpEmptyAlertsShowNothingAndLanguageChoiceLogsNothing) {
    ready = true;
    MACIBM_alert("", "", "", "", alert_normal, "f.cpp", 1);
    EXPECT_TRUE(modals.empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(log_text(), log_box({"", "", "", "", "(f.cpp:1)"}));
    MACIBM_alert("-", "-", "-", "-", alert_choose_language, "f.cpp", 2);
    ASSERT_EQ(modals.size(), 1u);
    EXPECT_EQ(modals[0].type, alert_choose_language);
    EXPECT_EQ(log_text(), log_box({"", "", "", "", "(f.cpp:1)"}));  // nothing more
}

// A fatal alert after start-up calls quit, then orderly_shutdown, then exits with 1.
TEST_F(AlertTest, FatalAlertRunsTheShutdownStepsAndExitsWithCode1) {
    ready = true;
    MACIBM_alert_hooks().quit = [] { std::fputs("quit;", stderr); };
    MACIBM_alert_hooks().orderly_shutdown = [] { std::fputs("shutdown;", stderr); };
    EXPECT_EXIT(MACIBM_alert("No disc.", "", "", "", alert_fatal, "f.cpp", 9), testing::ExitedWithCode(1), "^quit;shutdown;$");
    EXPECT_NE(log_text().find(log_box({"No disc.", "", "", "", "(f.cpp:9)"})), std::string::npos);
}

TEST_F(AlertTest, FailedAssertionOnTheMainThreadShowsItsLocationAndExitsWithCode1) {
    ready = true;
    MACIBM_alert_hooks().quit = [] { std::fputs("quit;", stderr); };
    MACIBM_alert_hooks().orderly_shutdown = [] { std::fputs("shutdown;", stderr); };
    // Prints the condition text and the location to stderr so the child's output can be matched.
    MACIBM_alert_hooks().run_modal_alert = [](const macibm_alert_content& c, unsigned) {
        std::fprintf(stderr, "%s|%s|", c.text2 ? c.text2->c_str() : "", c.location ? c.location->c_str() : "none");
    };
    // The assertion sits on the next line, so its location names that line.
    const int line = __LINE__ + 1;
    // A failed assertion calls quit but not orderly_shutdown; the text passed as text2 is the
    // condition as written.
    EXPECT_EXIT(KSTR_ASSERT(1 + 1 == 3), testing::ExitedWithCode(1),
                "^1 \\+ 1 == 3\\|\\(alert_test.cpp:" + std::to_string(line) + "\\)\\|quit;$");
    // The log box holds the fixed message, the condition, the enclosing function name "TestBody",
    // the report line and the location.
    EXPECT_NE(log_text().find(log_box({"rel_assert Error! Possibly an out of range vector! Attach the debugger and see who called this!",
                                       "1 + 1 == 3", "TestBody", "Please report this to Orvellan.",
                                       "(alert_test.cpp:" + std::to_string(line) + ")"})),
              std::string::npos);
}

// Global so the hook lambda, which has no capture, can read the type chosen by the loop.
unsigned inner_type = 0;

// An alert raised inside the modal hook becomes a message box and ends the run with 1. With
// message_box null the title and text go to stderr, as the expected output shows.
TEST_F(AlertTest, AlertRaisedWhileAnotherIsShownIsAMessageBoxAndEndsTheRun) {
    ready = true;
    MACIBM_alert_hooks().message_box = nullptr;  // the stand-in: standard error
    MACIBM_alert_hooks().run_modal_alert = [](const macibm_alert_content&, unsigned) {
        MACIBM_alert("inner", "", "", "", inner_type, "f.cpp", 2);
    };
    // Even a language choice (never logged on its own) is fatal and logged here.
    for (unsigned type : {alert_normal, alert_choose_language}) {
        inner_type = type;
        EXPECT_EXIT(MACIBM_alert("outer", "", "", "", alert_normal, "f.cpp", 1), testing::ExitedWithCode(1),
                    "^Tarnwick Message\ninner\n\n\n\n$")
            << type;
        const std::string log = log_text();
        EXPECT_NE(log.find(log_box({"inner", "", "", "", "(f.cpp:2)"})), std::string::npos) << type;
        // The log is truncated between rows so the second row's find cannot match the first row's
        // box.
        log_stream().close();
        log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
    }
}

// Every fatal end on the main thread leaves the work under way once before the
// process ends, the immediate ones included; an alert raised while leaving ends the
// process at once.
TEST_F(AlertTest, TheWorkIsLeftOnceWhoeverLeavesItAndAFatalEndWhileLeavingEndsAtOnce) {
    ready = true;
    MACIBM_alert_hooks().quit = [] { std::fputs("quit;", stderr); };
    MACIBM_alert_hooks().orderly_shutdown = [] { std::fputs("shutdown;", stderr); };
    MACIBM_alert_hooks().leave_work = [] { std::fputs("leave;", stderr); };
    const struct {
        const char* name;
        void (*end)();
        const char* trail;
    } rows[] = {
        {"a fatal alert", [] { MACIBM_alert("No disc.", "", "", "", alert_fatal, "f.cpp", 1); }, "^quit;leave;quit;shutdown;$"},
        {"an assertion", [] { KSTR_ASSERT(1 + 1 == 3); }, "^quit;leave;quit;$"},
        {"an alert raised while another is shown",
         [] {
             // The hook change happens in the death-test child, so later rows still start from the
             // hooks set above.
             MACIBM_alert_hooks().run_modal_alert = [](const macibm_alert_content&, unsigned) {
                 MACIBM_alert("inner", "", "", "", alert_normal, "f.cpp", 2);
             };
             MACIBM_alert("outer", "", "", "", alert_normal, "f.cpp", 1);
         },
         "^quit;leave;quit;$"},
        {"an alert raised while the work is left",
         [] {
             MACIBM_alert_hooks().leave_work = [] {
                 std::fputs("leave;", stderr);
                 MACIBM_alert("while leaving", "", "", "", alert_normal, "f.cpp", 2);
             };
             MACIBM_alert("No disc.", "", "", "", alert_fatal, "f.cpp", 1);
         },
         "^quit;leave;quit;$"},
        {"the automated end",
         [] {
             // The option is set in the child only; the automated end leaves the work after quit
             // and skips orderly_shutdown.
             cmd_line_parse_items(cmd_line_store(), "--fps_test");
             MACIBM_alert("No disc.", "", "", "", alert_fatal, "f.cpp", 1);
         },
         "^quit;leave;$"},
        // The ordinary quit leaves the step itself (the run loop's end, a launch).
        {"an assertion while the ordinary quit leaves the step",
         [] {
             // The assertion inside leave_work ends the process before "left;" and before a second
             // leave.
             MACIBM_alert_hooks().leave_work = [] {
                 std::fputs("leave;", stderr);
                 KSTR_ASSERT(1 + 1 == 3);
                 std::fputs("left;", stderr);
             };
             MACIBM_leave_work();
         },
         "^leave;quit;$"},
        {"a fatal alert once the ordinary quit has left the step",
         [] {
             // The second call adds no "leave;", and the later fatal alert does not leave again.
             MACIBM_leave_work();
             MACIBM_leave_work();
             MACIBM_alert("No disc.", "", "", "", alert_fatal, "f.cpp", 1);
         },
         "^leave;quit;shutdown;$"},
    };
    for (const auto& r : rows) EXPECT_EXIT(r.end(), testing::ExitedWithCode(1), r.trail) << r.name;
}

// Its own function so the log shows a known function name and the line below can point at the
// check.
void failing_check() { KSTR_ASSERT(sizeof(int) == 1); }
// The check is on the line above, so subtracting one gives its line.
constexpr int failing_check_line = __LINE__ - 1;

// Makes every thread but the one recorded in main_id a worker, and queues each posted exception
// under the lock.
void worker_hooks() {
    alert_hooks& h = MACIBM_alert_hooks();
    h.threads_ready = [] { return true; };
    h.is_main_thread = [] { return std::this_thread::get_id() == main_id; };
    h.post_exception = [](const exce_class& e) {
        std::lock_guard<std::mutex> g(queue_lock);
        queued.push_back(e);
    };
}

// Worker alerts of all five types are queued, not printed, shown or logged, even the fatal one and
// even under --script. The loop shows the types are numbered 0 to 4 in this order.
TEST_F(AlertTest, WorkerAlertsLandInTheQueueAndTheWorkerGoesOn) {
    worker_hooks();
    ready = true;
    set_options("--script=s");  // the worker route comes before the automated one
    static const char* const file = "core/files/FILE_ops.cpp";
    testing::internal::CaptureStdout();
    std::thread worker([] {
        for (unsigned type : {alert_choose_language, alert_normal, alert_texture, alert_graphics, alert_fatal})
            MACIBM_alert("w" + std::to_string(type), "b", "c", "d", type, file, 100 + static_cast<int>(type));
    });
    worker.join();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(queued.size(), 5u);
    for (unsigned type = 0; type < 5; ++type) {
        const exce_class& e = queued[type];
        EXPECT_EQ(e.type, static_cast<int>(type));
        EXPECT_EQ(e.text1, "w" + std::to_string(type));
        EXPECT_EQ(e.text2 + e.text3 + e.text4, "bcd");
        // Compares pointers, so the queued entry holds the caller's file pointer rather than a
        // copy of the text.
        EXPECT_EQ(e.file, file);  // the pointer itself travels
        EXPECT_EQ(e.line, 100 + static_cast<int>(type));
        // The copy must keep the fourth text as well.
        exce_class copy(e);
        EXPECT_EQ(copy.text4, "d");
    }
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(modals.empty());
    EXPECT_EQ(log_text(), "");
    // The main thread itself still takes the automated route.
    testing::internal::CaptureStdout();
    MACIBM_alert("main", "", "", "", alert_normal, "f.cpp", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), stdout_box({"main", "", "", "", "(f.cpp:1)"}));
    EXPECT_EQ(queued.size(), 5u);
}

// With no queue the worker alert still reaches the log, but the location line of the box is empty.
TEST_F(AlertTest, WorkerAlertWithoutAQueueIsKeptInTheLog) {
    worker_hooks();
    MACIBM_alert_hooks().post_exception = nullptr;
    std::thread([] { MACIBM_alert("lost?", "", "", "", alert_normal, "f.cpp", 1); }).join();
    EXPECT_EQ(log_text(), log_box({"lost?", "", "", "", ""}));
}

TEST_F(AlertTest, FailedAssertionOnAWorkerLogsAndEndsTheProcess) {
    worker_hooks();
    ready = true;
    // Accepts any non-zero exit code, since only failure is required.
    auto exited_with_failure = [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; };
    EXPECT_EXIT(
        {
            std::thread worker(failing_check);
            worker.join();
            _exit(0);  // not reached
        },
        exited_with_failure, "");
    const std::string log = log_text();
    const char* const lines[] = {
        "E/SYS: THREAD FATAL ASSERT: rel_assert Error! Possibly an out of range vector! Attach the debugger and see who called this!\n",
        "E/SYS: THREAD FATAL ASSERT: sizeof(int) == 1\n",
        "E/SYS: THREAD FATAL ASSERT: failing_check\n",
        "E/SYS: THREAD FATAL ASSERT: Please report this to Orvellan.\n",
    };
    for (const char* l : lines) EXPECT_NE(log.find(l), std::string::npos) << l;
    // The full source path and the line of the check.
    EXPECT_NE(log.find("E/SYS: THREAD FATAL ASSERT: " + std::string(__FILE__) + ":" + std::to_string(failing_check_line) + "\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(queued.empty());
    EXPECT_TRUE(modals.empty());
}

}  // namespace
