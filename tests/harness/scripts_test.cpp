// Script files on the script session, test structure, expectations and the report
// of a failed check, run one frame at a time with the frame clock set by the test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/CLI/CLI_commands.h"
#include "core/CLI/CLI_scripts.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/ktim.h"
#include "core/ui/qtim.h"
#include "tests/harness/harness_test_util.h"
#include "test_util.h"

using harnesstest::recording_pipe;

namespace {

class CliScripts : public ::testing::Test {
protected:
    harnesstest::registry_scope scope;
    recording_pipe pipe;
    kt::temp_dir dir;
    double saved_clock = 0;

    void SetUp() override {
        saved_clock = ktim().running_time;
        qtim().m_screenshot_requested = 0;
        CLI_register_token_handlers();
        CLI_register_base_commands();
        CLI_register_ui_commands();
        CLI_register_test_commands();
        // Alerts go to the log and standard output, as in a scripted run.
        cmd_line_store().options["--ui_script"] = "";
        reset_state();
        ktim().running_time = 0.0;
    }
    void TearDown() override {
        delete CLI_script_session();
        reset_state();
        ktim().running_time = saved_clock;
        qtim().m_screenshot_requested = 0;
        MACIBM_reset_quit_for_tests();
    }
    static void reset_state() {
        CLI_script_session() = nullptr;
        CLI_test_name().clear();
        CLI_subtest_name().clear();
        CLI_current_label().clear();
        CLI_failed_check_count() = 0;
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Loads the script in a child whose standard output goes to a file; expects the
    // load to end the program with exit 1 and answers what it printed.
    std::string load_ending_the_program(const std::string& path) {
        const std::string out_file = dir / "out.txt";
        EXPECT_EXIT(
            {
                std::freopen(out_file.c_str(), "w", stdout);
                CLI_load_script_file(&pipe, path);
                std::fflush(stdout);
                std::_Exit(0);
            },
            testing::ExitedWithCode(1), "");
        return kt::read_file(out_file);
    }
    // Runs frames of the script session until it has nothing left (or the bound).
    std::string run_script(int frames = 50) {
        for (int i = 0; i < frames; ++i) {
            CLI_session* s = CLI_script_session();
            if (!s || (s->m_ready.empty() && s->m_pending.empty() && !s->m_front_command)) break;
            ktim().running_time = ktim().running_time + 0.25;
            s->per_frame();
            // The host takes a requested picture at the end of its frame.
            qtim().m_screenshot_requested = 0;
        }
        return pipe.take();
    }
};

// Only the lines of commands that ran, without the script's own label line.
std::string executed(const std::string& out) {
    std::string lines;
    size_t at = 0;
    while ((at = out.find("Executing:     ", at)) != std::string::npos) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at + 15, end - at - 15);
        if (line.rfind("label ", 0) != 0) lines += line + "\n";
        at = end;
    }
    return lines;
}

TEST_F(CliScripts, TheHeaderIsCheckedButNotActedOnAndCommentsAndBlanksAreSkipped) {
    struct row {
        const char* what;
        const char* text;
        const char* ran;
    };
    const row rows[] = {
        {"a proper header", "I\n1000 Version\nCLI_SCRIPT\necho one\necho two\n", "echo one\necho two\n"},
        {"a byte-order mark and CR LF line ends", "\xEF\xBB\xBF" "A\r\n1000\r\nCLI_SCRIPT\r\necho one\r\n", "echo one\n"},
        {"the type word after the version: line 3 runs", "I\n1000 CLI_SCRIPT\necho three\necho four\n",
         "echo three\necho four\n"},
        {"another version: reading goes on after the version line", "I\n999\necho three\necho four\n",
         "echo three\necho four\n"},
        {"comments, blank lines and indented commands", "I\n1000\nCLI_SCRIPT\n# echo no\n\n   \n  echo a#b\n\t# x\necho c\n",
         "echo a#b\necho c\n"},
        {"no line end at the end", "I\n1000\nCLI_SCRIPT\necho last", "echo last\n"},
        {"an empty file", "", ""},
    };
    for (const row& r : rows) {
        const std::string path = write("s.txt", r.text);
        CLI_load_script_file(&pipe, path);
        const std::string out = run_script();
        EXPECT_EQ(executed(out), r.ran) << r.what << "\n" << out;
        EXPECT_EQ(out.rfind("Executing:     label " + path + "\n", 0), 0u) << r.what << "\n" << out;
    }
}

// Without its header the header check would swallow the first command unseen.
TEST_F(CliScripts, AScriptWithoutItsHeaderIsRefusedRatherThanShortenedByALine) {
    const std::string path = write("plain.txt", "echo one\necho two\nquit\n");
    // Named at start-up: nothing of the run could follow, so the run ends.
    const std::string out = load_ending_the_program(path);
    EXPECT_NE(out.find("Script refused: " + path + "\nit has no header: its first line must begin with \"A\" or \"I\"\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Executing:"), std::string::npos) << out;

    // Named by a script line: that check fails and nothing is queued.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    CLI_script_session() = new CLI_session(&pipe);
    testing::internal::CaptureStdout();
    CLI_load_script(&pipe, {"script", "plain.txt"});
    const std::string alert = testing::internal::GetCapturedStdout();
    std::filesystem::current_path(cwd);
    EXPECT_EQ(pipe.take(),
              "script plain.txt\nTest failed: expected script \"plain.txt\" loaded, but found it has no header: its first "
              "line must begin with \"A\" or \"I\"\n");
    EXPECT_NE(alert.find("E/SYS: | Test failed!\n"), std::string::npos) << alert;
    EXPECT_TRUE(CLI_script_session()->m_pending.empty());
    EXPECT_EQ(CLI_failed_check_count(), 1);
}

// A script that loads itself, directly or through the script it loads, would queue
// its lines behind themselves for ever within one frame. The child's alarm ends a
// run that never leaves its frame.
TEST_F(CliScripts, AScriptThatLoadsItselfOrItsLoaderIsRefusedAndTheRunGoesOn) {
    write("a.txt", "I\n1000\nCLI_SCRIPT\ntest A\necho a\nscript a.txt\necho skipped\nend\ntest B\nscript b.txt\nend\n");
    write("b.txt", "I\n1000\nCLI_SCRIPT\necho b\nscript a.txt\necho after\n");
    const std::string out_file = dir / "session.txt";
    EXPECT_EXIT(
        {
            alarm(20);
            std::filesystem::current_path(dir.path());
            std::freopen((dir / "stdout.txt").c_str(), "w", stdout);
            CLI_load_script_file(&pipe, "a.txt");
            const std::string out = run_script(200);
            std::ofstream(out_file) << out << "failed checks: " << CLI_failed_check_count() << "\n"
                                    << "left: " << CLI_script_session()->m_pending.size() << "\n";
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
    const std::string out = kt::read_file(out_file);
    EXPECT_EQ(executed(out),
              "test A\necho a\nscript a.txt\nscreenshot Expected script a.txt loaded\nend\ntest B\nscript b.txt\nend\n"
              "echo b\nscript a.txt\nscreenshot Expected script a.txt loaded\n")
        << out;
    EXPECT_NE(out.find("script a.txt\nTest failed: expected script \"a.txt\" loaded, but found it is "
                       "loading already: a script cannot load itself\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("script a.txt\nTest failed: during \"b.txt\", expected script \"a.txt\" loaded, but found it is "
                       "loading already: a script cannot load itself\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("failed checks: 2\nleft: 0\n"), std::string::npos) << out;
}

// The script command takes a name inside the working folder: a link there that
// leads elsewhere, and a pipe with no writer, are refused without waiting.
TEST_F(CliScripts, TheScriptCommandFollowsNoLinkAndWaitsForNoPipe) {
    kt::temp_dir outside;
    std::ofstream(outside / "s.txt") << "I\n1000\nCLI_SCRIPT\necho outside\n";
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::filesystem::create_directory_symlink(outside.path(), "linkout");
    std::filesystem::create_symlink(outside / "s.txt", "link.txt");
    ASSERT_EQ(mkfifo("fifo.txt", 0600), 0);
    CLI_script_session() = new CLI_session(&pipe);
    struct row {
        const char* path;
        const char* why;
    } rows[] = {
        {"linkout/s.txt", "it leads through a symbolic link"},
        {"link.txt", "it leads through a symbolic link"},
        {"fifo.txt", "it is not a regular file"},
    };
    testing::internal::CaptureStdout();
    for (const row& r : rows) {
        CLI_load_script(&pipe, {"script", r.path});
        EXPECT_EQ(pipe.take(), std::string("script ") + r.path + "\nTest failed: expected script \"" + r.path +
                                   "\" loaded, but found " + r.why + "\n");
        EXPECT_TRUE(CLI_script_session()->m_pending.empty()) << r.path;
    }
    testing::internal::GetCapturedStdout();
    std::filesystem::current_path(cwd);
    EXPECT_EQ(CLI_failed_check_count(), 3);
}

TEST_F(CliScripts, TwoScriptsJoinedByAmpersandsRunInOrderOnOneSession) {
    CLI_script_session() = new CLI_session(&pipe);
    const std::string a = write("a.txt", "I\n1000\nCLI_SCRIPT\necho a1\necho a2\n");
    const std::string b = write("b.txt", "I\n1000\nCLI_SCRIPT\necho b1\n");
    for (const std::string joiner : {"&&", "&&&&"}) {
        testing::internal::CaptureStdout();
        CLI_queue_ui_scripts(a + joiner + b);
        const std::string queued = testing::internal::GetCapturedStdout();
        EXPECT_EQ(queued, "\n\nQueueing script " + a + "\n\n\n\nQueueing script " + b + "\n\n") << joiner;
        testing::internal::CaptureStdout();
        const std::string out = run_script();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(out,
                  "Executing:     label " + a + "\nExecuting:     echo a1\na1\nExecuting:     echo a2\na2\n"
                  "Executing:     label " + b + "\nExecuting:     echo b1\nb1\n")
            << joiner;
    }
}

TEST_F(CliScripts, TheScriptCommandTakesOnlyPlainRelativePaths) {
    CLI_script_session() = new CLI_session(&pipe);
    for (const char* bad : {"../s.txt", "/tmp/s.txt", "a/../../s.txt", "./s.txt", "a//s.txt"}) {
        CLI_load_script(&pipe, {"script", bad});
        EXPECT_EQ(pipe.take(), std::string("Script refused: '") + bad + "' is not a relative path inside the working folder.\n");
        EXPECT_TRUE(CLI_script_session()->m_pending.empty()) << bad;
    }
    // A relative path is loaded from the working folder.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::filesystem::create_directories(dir / "sub");
    write("sub/s.txt", "I\n1000\nCLI_SCRIPT\necho inner\n");
    CLI_load_script(&pipe, {"script", "sub/s.txt"});
    std::filesystem::current_path(cwd);
    EXPECT_EQ(executed(run_script()), "echo inner\n");
}

TEST_F(CliScripts, AnUnreadableScriptEndsTheProgram) {
    const std::string missing = dir / "missing.txt";
    EXPECT_EXIT(CLI_load_script_file(&pipe, missing), testing::ExitedWithCode(1), "");
}

TEST_F(CliScripts, ALineThatIsNoCommandEndsTheProgramBeforeAnythingRuns) {
    const std::string path = write("bad.txt", "I\n1000\nCLI_SCRIPT\necho first\nexpect nothing here\necho after\n");
    const std::string out = load_ending_the_program(path);
    const std::string rule = "+-------------------------------------------------------------------------------";
    EXPECT_NE(out.find("\n\n\n" + rule + "\nCouldn't parse the line:\nexpect nothing here\n\nFrom the file " + path +
                       "\nCheck your syntax & try again\n" + rule + "\n\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("| Couldn't parse the line:\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("first\n"), std::string::npos) << out;  // nothing ran
}

TEST_F(CliScripts, TestSubtestAndEndKeepTheNamesAndClearTheLabel) {
    CLI_session session(&pipe);
    struct row {
        const char* line;
        const char* test;
        const char* subtest;
    };
    const row rows[] = {
        {"test A", "A", ""},       {"subtest B", "A", "B"}, {"end", "A", ""},        {"sub C", "A", "C"},
        {"su D", "D", "C"},        {"end", "D", ""},        {"end", "", ""},         {"subtest E", "", "E"},
        {"test F", "F", "E"},      {"end", "F", ""},
    };
    for (const row& r : rows) {
        CLI_current_label() = "some label";
        ASSERT_TRUE(session.dispatch(r.line)) << r.line;
        session.per_frame();
        EXPECT_EQ(CLI_test_name(), r.test) << r.line;
        EXPECT_EQ(CLI_subtest_name(), r.subtest) << r.line;
        EXPECT_EQ(CLI_current_label(), "") << r.line;
        EXPECT_EQ(pipe.take(), std::string("Executing:     ") + r.line + "\n") << r.line;
    }
}

TEST_F(CliScripts, ALabelBecomesCurrentAndWithSecondsHoldsTheSessionUntilTheyPass) {
    CLI_session session(&pipe);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(session.dispatch("label Intro"));
    ASSERT_TRUE(session.dispatch("echo next"));
    ktim().running_time = 10.0;
    session.per_frame();
    EXPECT_EQ(CLI_current_label(), "Intro");
    EXPECT_EQ(pipe.take(), "Executing:     label Intro\nExecuting:     echo next\nnext\n");

    ASSERT_TRUE(session.dispatch("label \"step 2\" 3"));
    ASSERT_TRUE(session.dispatch("echo later"));
    for (double t : {20.0, 21.5, 23.0}) {
        ktim().running_time = t;
        session.per_frame();
        EXPECT_EQ(CLI_current_label(), "step 2") << t;
    }
    EXPECT_EQ(pipe.take(), "Executing:     label step 2 3\n");
    ktim().running_time = 23.25;
    session.per_frame();
    EXPECT_EQ(pipe.take(), "Executing:     echo later\nlater\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "LABEL: Intro\nLABEL: step 2\n");
}

TEST_F(CliScripts, TheReportOfACheckNamesTheLabelTheSecondsAndTheTest) {
    struct row {
        const char* label;
        double seconds;
        const char* test;
        const char* subtest;
        const char* line;
        const char* alert_first;
        const char* alert_last;
    };
    const row rows[] = {
        {"", 0, "", "", "Test failed: expected E, but found F\n", "Test failed!", ""},
        {"", 2.5, "A", "", "Test failed: expected E, but found F after 2.5 seconds\n", "Test failed!", "In test: A"},
        {"step 3", 0, "A", "B", "Test failed: during \"step 3\", expected E, but found F\n",
         "Test failed during \"step 3\"!", "In test: A > B"},
        {"step 3", 1, "", "B", "Test failed: during \"step 3\", expected E, but found F after 1.0 seconds.\n",
         "Test failed during \"step 3\"!", ""},
    };
    int failures = 0;
    for (const row& r : rows) {
        CLI_current_label() = r.label;
        CLI_test_name() = r.test;
        CLI_subtest_name() = r.subtest;
        testing::internal::CaptureStdout();
        CLI_report_expectation(&pipe, "E", "F", false, r.seconds);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(pipe.take(), r.line);
        EXPECT_EQ(pipe.flushes, ++failures);
        for (const std::string& text : {std::string(r.alert_first), std::string("Expected E"), std::string("But found F"),
                                       std::string(r.alert_last)})
            EXPECT_NE(out.find("E/SYS: | " + text + "\n"), std::string::npos) << text << "\n" << out;
        EXPECT_EQ(CLI_failed_check_count(), failures);
        EXPECT_EQ(CLI_run_exit_code(), 1);
    }
    // A success prints its line and counts nothing.
    testing::internal::CaptureStdout();
    CLI_report_expectation(&pipe, "E", "F", true, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(pipe.take(), "Test succeeded: found F\n");
    EXPECT_EQ(CLI_failed_check_count(), failures);
}

TEST_F(CliScripts, NoFailedCheckLeavesTheExitCodeAlone) {
    CLI_report_expectation(&pipe, "E", "F", true, 0);
    EXPECT_EQ(CLI_run_exit_code(), 0);
    testing::internal::CaptureStdout();
    CLI_report_run_result();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    CLI_failed_check_count() = 2;
    testing::internal::CaptureStdout();
    CLI_report_run_result();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Test run failed: 2 check(s) failed.\n");
}

TEST_F(CliScripts, AFailureTakesAPictureAndSkipsTheRestOfTheTest) {
    const std::string path = write("s.txt",
                                   "I\n1000\nCLI_SCRIPT\n"
                                   "test A\n"
                                   "label \"step 1\"\n"
                                   "expect ui Nothing<Here>\n"
                                   "echo skipped\n"
                                   "end monitor\n"
                                   "screenshot skipped_too\n"
                                   "end\n"
                                   "test B\n"
                                   "echo runs\n"
                                   "expect text \"no such text\" hidden\n"
                                   "end\n");
    testing::internal::CaptureStdout();
    CLI_load_script_file(&pipe, path);
    std::vector<std::string> pictures;
    std::string out;
    for (int i = 0; i < 40; ++i) {
        ktim().running_time = ktim().running_time + 0.25;
        CLI_script_session()->per_frame();
        if (qtim().m_screenshot_requested) pictures.push_back(qtim().m_screenshot_name);
        qtim().m_screenshot_requested = 0;
    }
    const std::string stdout_text = testing::internal::GetCapturedStdout();
    out = pipe.take();
    EXPECT_EQ(pictures, std::vector<std::string>{"Expected NothingHere visible"});
    EXPECT_EQ(executed(out),
              "test A\nexpect ui Nothing<Here>\nscreenshot Expected NothingHere visible\nend\ntest B\necho runs\n"
              "expect text no such text hidden\nend\n");
    EXPECT_NE(out.find("expect ui Nothing<Here>\nTest failed: during \"step 1\", expected \"Nothing<Here>\" visible, "
                       "but found \"Nothing<Here>\" not in WC hierarchy\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("expect text no such text hidden\nTest succeeded: found \"no such text\" not in widget hierarchy\n"),
              std::string::npos)
        << out;
    EXPECT_NE(stdout_text.find("E/SYS: | In test: A\n"), std::string::npos) << stdout_text;
    EXPECT_EQ(CLI_failed_check_count(), 1);
}

TEST_F(CliScripts, ExpectationsWithoutAnyWindowOrWidget) {
    CLI_session session(&pipe);
    struct row {
        const char* line;
        const char* printed;  // after the line itself
        bool fails;
    };
    const row rows[] = {
        {"expect ui Main", "Test failed: expected \"Main\" visible, but found \"Main\" not in WC hierarchy\n", true},
        {"expect ui Main hidden", "Test succeeded: found \"Main\" not in WC hierarchy\n", false},
        // Only the exact word counts: a typed prefix of "visible" asks for hidden.
        {"expect ui Main vis", "Test succeeded: found \"Main\" not in WC hierarchy\n", false},
        {"expect ui Main popped_out", "Test failed: expected \"Main\" popped out, but found \"Main\" not visible\n", true},
        {"expect text Hello", "Test failed: expected \"Hello\" visible, but found \"Hello\" not in widget hierarchy\n", true},
        {"expect text Hello hidden", "Test succeeded: found \"Hello\" not in widget hierarchy\n", false},
        {"expect text Hello vis", "Test succeeded: found \"Hello\" not in widget hierarchy\n", false},
    };
    int failures = 0;
    for (const row& r : rows) {
        testing::internal::CaptureStdout();
        ASSERT_TRUE(session.dispatch(r.line)) << r.line;
        session.per_frame();
        const std::string out = testing::internal::GetCapturedStdout();
        failures += r.fails;
        EXPECT_EQ(pipe.take(), std::string("Executing:     ") + r.line + "\n" + r.line + "\n" + r.printed);
        EXPECT_EQ(CLI_failed_check_count(), failures) << r.line;
        if (std::string(r.line).rfind("expect text", 0) == 0 && r.fails) {
            EXPECT_EQ(out.rfind("Found 0 matching widgets\n", 0), 0u) << out;
        }
    }
    // Outside a script session a failure skips nothing.
    EXPECT_TRUE(session.m_skip_prefixes.empty());
    EXPECT_FALSE(session.m_front_command);
}

}  // namespace
