// Hostile lines in a "--ui_script" run of the real program: each one that took the
// program down or held it for ever now ends the run within seconds with exit 1 and
// the line that says why.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "e2e_fixture.h"
#include "loopback_connect.h"

namespace {

#define NEED_E2E()                                                   \
    if (const std::string why = e2e::missing_requirement(); !why.empty()) GTEST_SKIP() << why

const char* const header = "I\n1000\nCLI_SCRIPT\n";

// The arguments of a run on a script, with no server to reach, and any more.
std::vector<std::string> script_run(const std::string& script, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"--ui_script=" + script, "--lookup_host=" + kt::http_test_server::closed_host(),
                                  "--analytics_host=" + kt::http_test_server::closed_host()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A replay whose pointer records lie far outside any window (a press, a move and a
// release at frame 0 to 2).
const char* const far_replay =
    "I\n1 Version\n########### SET START STATE ###########\n########### LIST INTERACTIONS ###########\n"
    "3 0 2 2 (100000000000 -100000000000 )\n"
    "3 1 0 3 (1e39 -1e39 0 )\n"
    "3 2 1 3 (nan 99999999999 1e300 )\n";

TEST(E2eHostileScript, EachHostileLineEndsTheRunWithExitOneAndItsReason) {
    NEED_E2E();
    e2e::x_display display;
    struct row {
        const char* name;
        std::string script;  // hostile.txt, the script the run is started on
        const char* failure;  // in standard output
    };
    const row rows[] = {
        // One line used to build two thousand million key events (about 24 GB).
        {"press count", std::string(header) + "test keys\npress enter 2000000000\nend\nquit\n",
         "press enter 2000000000\nTest failed: expected a count of at most 10000 keys, but found 2000000000\n"},
        {"mash count", std::string(header) + "test keys\nmash keyboard 2000000000\nend\nquit\n",
         "mash keyboard 2000000000\nTest failed: expected a count of at most 10000 keys, but found 2000000000\n"},
        // Its lines queued behind themselves within one frame, for ever.
        {"self load", std::string(header) + "test loop\necho once\nscript hostile.txt\nend\nquit\n",
         "script hostile.txt\nTest failed: expected script \"hostile.txt\" loaded, but found it is loading already: a "
         "script cannot load itself\n"},
        // Waits and labels that never ended.
        {"wait nan", std::string(header) + "echo first\nwait nan\nquit\n",
         "Couldn't parse the line:\nwait nan\n\nFrom the file hostile.txt\n"},
        {"wait 1e39", std::string(header) + "wait 1e39\nquit\n", "Couldn't parse the line:\nwait 1e39\n"},
        // A plain number (no exponent) is taken as the label's seconds.
        {"label 1e39", std::string(header) + "label x 1" + std::string(39, '0') + "\nquit\n",
         "Couldn't parse the line:\nlabel x 1000000000000000000000000000000000000000\n"},
        // Its first line was taken for the header and lost without a word.
        {"no header", "quit\nquit\n", "Script refused: hostile.txt\nit has no header: its first line must begin with \"A\" or \"I\"\n"},
        // Points far outside the window are held in range; a script without its
        // header, loaded by a line, fails that line's check.
        {"far points", std::string(header) + "test points\nclick at 99999999999 -99999999999 for 0.1\nreplay far.ixn\n"
                                             "script plain.txt\nend\nquit\n",
         "script plain.txt\nTest failed: expected script \"plain.txt\" loaded, but found it has no header: its first line "
         "must begin with \"A\" or \"I\"\n"},
        // Words with terminal escapes and bells: standard output shows them as they
        // are, the log escaped (below).
        {"control bytes in words",
         std::string(header) + "test ctl\nlabel \"step\x1b[31m\x07\"\nscreenshot \"shot\x1b[2J\"\n"
                               "expect ui \"none\x1b]0;t\x07\"\nend\nquit\n",
         "Test failed: during \"step\x1b[31m\x07\", expected \"none\x1b]0;t\x07\" visible, but found "},
        {"control bytes in a line", std::string(header) + "test ctl\nnonsense\x1b[31m\x07\nend\nquit\n",
         "Command not found: 'nonsense\x1b[31m\x07'.\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        e2e::user_home home(display.name());
        kt::temp_dir work;
        std::ofstream(work / "hostile.txt") << r.script;
        std::ofstream(work / "plain.txt") << "echo never\nquit\n";
        std::ofstream(work / "far.ixn") << far_replay;
        e2e::installer_run run(home, display.name(), script_run("hostile.txt"), work.path());
        ASSERT_TRUE(run.started());
        // The bound only ends a hang; a run that hangs or dies fails here.
        EXPECT_EQ(run.wait_exit(90), 1) << run.out().substr(0, 4000) << run.err().substr(0, 2000);
        const std::string out = run.out();
        EXPECT_NE(out.find(r.failure), std::string::npos) << out.substr(0, 4000);
        EXPECT_EQ(out.find("never\n"), std::string::npos) << out.substr(0, 4000);
        EXPECT_EQ(kt::lines_with_control_bytes(run.log()), "") << run.log();
    }
}

// The preference and state files of the data folder that are not files: pipes held
// the start-up before the window, a link to /dev/zero as the known installations
// spun for ever. The program starts as without them, says so in its log, and ends
// cleanly.
TEST(E2eHostileFiles, PreferenceAndStateFilesThatAreNotFilesAreTreatedAsMissing) {
    NEED_E2E();
    e2e::x_display display;
    const char* const names[] = {"Kestrion Installer.prf", "kestrion_install_11.txt", "Kestrion 11 Preferences.prf"};
    struct row {
        const char* name;
        bool zero_link;  // the known installations as a link to /dev/zero, the others as pipes
    } rows[] = {{"pipes", false}, {"a link to /dev/zero", true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        e2e::user_home home(display.name());
        kt::temp_dir work;
        for (const char* name : names) {
            const std::string path = home / (std::string(".local/share/") + name);
            if (r.zero_link && std::string(name) == "kestrion_install_11.txt")
                std::filesystem::create_symlink("/dev/zero", path);
            else
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        std::ofstream(work / "quit.txt") << header << "wait ui \"Installer UI main\" 60\nquit\n";
        e2e::installer_run run(home, display.name(), script_run("quit.txt"), work.path());
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.wait_exit(90), 0) << run.out().substr(0, 4000) << run.err().substr(0, 2000);
        const std::string log = run.log();
        EXPECT_NE(log.find("kestrion_install_11.txt is not a regular file: it is not read."), std::string::npos) << log;
        if (!r.zero_link) {
            EXPECT_NE(log.find("Kestrion Installer.prf is not a regular file: it is not read."), std::string::npos) << log;
        }
        EXPECT_NE(log.find("Clean exit from threads."), std::string::npos) << log;
    }
}

// The header, then zeros up to 2 GiB that take no disk (a sparse file).
constexpr off_t two_gib = 2LL << 30;
void write_sparse(const std::string& path, const std::string& head) {
    kt::write_file(path, head);
    ASSERT_EQ(::truncate(path.c_str(), two_gib), 0) << path;
}

// What a run may hold at most: the program itself takes about half of it.
constexpr long memory_bound_kib = 256 * 1024;

// The preference files of the data folder, the window layout, the user's folder
// settings and the marker of a disc in the drive, each 2 GiB long: each used to be
// read whole before anything of it was looked at (2 GB and a minute of a start-up
// that SIGTERM could not end; the marker again every frame). Each is refused at once
// with one line, the console answers, SIGTERM ends the run, and the file is left as
// it was.
TEST(E2eHostileFiles, TwoGibibytePreferenceFilesAreRefusedBeforeTheyAreRead) {
    NEED_E2E();
    e2e::x_display display;
    struct row {
        const char* name;
        const char* path;  // under the home ("~/") or the working folder
        const char* header;
        const char* bound;  // what the refusal says the file may hold
    } rows[] = {
        {"installer preferences", "~/.local/share/Kestrion Installer.prf", "I\n10 Version\n_lang 0\n",
         "524288 bytes a preference file"},
        {"simulator preferences", "~/.local/share/Kestrion 11 Preferences.prf", "I\n1100 Version\nuuid abc\n",
         "524288 bytes a preference file"},
        {"window layout", "Output/preferences/Kestrion Window Positions.prf", "I\n10 Version\n",
         "524288 bytes a preference file"},
        // Where the desktop is found, read before the log opens.
        {"user folders", "~/.config/user-dirs.dirs", "# the desktop is not named before the zeros\n",
         "65536 bytes a folder settings file"},
        // In the one drive the program is told of (user_home::optical_drive).
        {"disc marker", "~/no-disc/dvd_version.txt", "I\n1100 Version\nDVD\nLANG de\n", "65536 bytes a disc marker"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        e2e::user_home home(display.name());
        kt::temp_dir work;
        const std::string rel = r.path;
        const bool in_home = rel.starts_with("~/");
        const std::string path = in_home ? home / rel.substr(2) : work / rel;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        write_sparse(path, r.header);
        // A run of a script writes no preferences at its end; the script waits to be stopped.
        kt::write_file(work / "wait.txt", std::string(header) + "wait 600\nquit\n");
        e2e::installer_run run(home, display.name(), script_run("wait.txt"), work.path());
        ASSERT_TRUE(run.started());
        const int port = e2e::console_port(run);
        ASSERT_NE(port, 0) << run.log();
        ASSERT_TRUE(run.wait_log("First wizard: ")) << run.log();
        // The console answers: nothing holds the frames.
        kt::text_client console(port);
        ASSERT_TRUE(console.connected);
        console.send("echo alive\r");
        EXPECT_NE(console.read_through("alive\r\n", 10).find("alive\r\n"), std::string::npos);
        EXPECT_LT(run.peak_memory_kib(), memory_bound_kib);
        ASSERT_TRUE(run.signal(SIGTERM));
        EXPECT_EQ(run.wait_exit(2), 0) << run.log();
        EXPECT_LT(run.peak_memory_kib(), memory_bound_kib);
        const std::string shown = in_home ? path : rel;
        EXPECT_EQ(e2e::count_of(run.log(), shown + " holds 2147483648 bytes, more than the " + r.bound +
                                               " may hold: it is not read.\n"),
                  1)
            << run.log();
        // Never rewritten: its header and its length are as they were.
        EXPECT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(two_gib));
        std::ifstream in(path, std::ios::binary);
        std::string head(std::string(r.header).size(), '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        EXPECT_EQ(head, r.header);
    }
}

// Scripts too long to be queued whole: a 2 GiB "--ui_script" (its header, "quit",
// then zeros) used to be read whole before its header was looked at, and a million
// lines took 270 MB of queued commands. Either is refused before it is read, as a
// script that cannot be loaded is: the run ends with exit 1 and says why.
TEST(E2eHostileScript, AScriptOverItsBoundIsRefusedBeforeItIsRead) {
    NEED_E2E();
    e2e::x_display display;
    std::string million;
    for (int i = 0; i < 1000000; ++i) million += "echo x\n";
    const std::string million_script = std::string(header) + million + "quit\n";
    const std::string million_size = std::to_string(million_script.size());
    struct row {
        const char* name;
        const char* started_on;
        const char* failure;  // in standard output, after the file's size
        const char* logged;   // the file's name in the log line
    } rows[] = {
        {"2 GiB script", "sparse.txt", "Script refused: sparse.txt\nit holds 2147483648 bytes",
         "sparse.txt holds 2147483648"},
        {"a million lines", "million.txt", "Script refused: million.txt\nit holds ", "million.txt holds "},
        {"loaded by a line", "loads.txt",
         "script million.txt\nTest failed: expected script \"million.txt\" loaded, but "
         "found it holds ",
         "million.txt holds "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        e2e::user_home home(display.name());
        kt::temp_dir work;
        write_sparse(work / "sparse.txt", std::string(header) + "quit\n");
        kt::write_file(work / "million.txt", million_script);
        kt::write_file(work / "loads.txt", std::string(header) + "test big\nscript million.txt\nend\nquit\n");
        e2e::installer_run run(home, display.name(), script_run(r.started_on), work.path());
        ASSERT_TRUE(run.started());
        // The bound only ends a hang.
        EXPECT_EQ(run.wait_exit(90), 1) << run.out().substr(0, 4000) << run.err().substr(0, 2000);
        EXPECT_LT(run.peak_memory_kib(), memory_bound_kib);
        const std::string out = run.out();
        EXPECT_NE(out.find(r.failure), std::string::npos) << out.substr(0, 4000);
        EXPECT_EQ(out.find("Executing:     echo x"), std::string::npos) << out.substr(0, 4000);
        EXPECT_EQ(e2e::count_of(run.log(), r.logged), 1) << run.log().substr(0, 8000);
        EXPECT_NE(run.log().find("bytes, more than the 1048576 bytes a script may hold: it is not read.\n"),
                  std::string::npos)
            << run.log().substr(0, 8000);
        EXPECT_EQ(kt::lines_with_control_bytes(run.log()), "") << run.log().substr(0, 8000);
    }
}

// A recording that cannot be played (a link, a missing file, a file that is no
// recording, one over its bound) used to print its error and let the run pass: the
// line's check now fails the run, with the reason in the log.
TEST(E2eHostileScript, ARecordingThatCannotBePlayedFailsTheRun) {
    NEED_E2E();
    e2e::x_display display;
    struct row {
        const char* name;
        const char* file;
        const char* reason;
        const char* tried;  // the file the log names: a name not found is looked for among the recordings
    } rows[] = {
        {"a link", "linked.ixn", "it leads through a symbolic link", "linked.ixn"},
        {"missing", "missing.ixn", "No such file or directory", "Output/interactions/missing.ixn"},
        {"no recording", "plain.ixn", "it has no recording's header", "plain.ixn"},
        {"2 GiB", "sparse.ixn", "it holds 2147483648 bytes, more than the 4194304 bytes a recording may hold",
         "sparse.ixn"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        e2e::user_home home(display.name());
        kt::temp_dir work;
        std::ofstream(work / "far.ixn") << far_replay;
        std::filesystem::create_symlink(work / "far.ixn", work / "linked.ixn");
        std::ofstream(work / "plain.ixn") << "echo never\n";
        write_sparse(work / "sparse.ixn", "I\n1 Version\n");
        std::ofstream(work / "replay.txt") << header << "test replay\nreplay " << r.file << "\necho never\nend\nquit\n";
        e2e::installer_run run(home, display.name(), script_run("replay.txt"), work.path());
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.wait_exit(90), 1) << run.out().substr(0, 4000) << run.err().substr(0, 2000);
        EXPECT_LT(run.peak_memory_kib(), memory_bound_kib);
        const std::string out = run.out();
        const std::string file = r.file;
        EXPECT_NE(out.find("ERROR: Failed to open file " + file + "\n"), std::string::npos) << out.substr(0, 4000);
        EXPECT_NE(out.find("replay " + file + "\nTest failed: expected recording \"" + file + "\" played, but found " +
                           r.reason + "\n"),
                  std::string::npos)
            << out.substr(0, 4000);
        // The rest of the test was skipped.
        EXPECT_EQ(out.find("never\n"), std::string::npos) << out.substr(0, 4000);
        const std::string log = run.log();
        if (file == "sparse.ixn")
            EXPECT_EQ(e2e::count_of(log,
                                    "sparse.ixn holds 2147483648 bytes, more than the 4194304 bytes a recording "
                                    "may hold: it is not read.\n"),
                      1)
                << log;
        else
            EXPECT_NE(log.find(std::string("The recording ") + r.tried + " cannot be played: " + r.reason + ".\n"),
                      std::string::npos)
                << log;
        EXPECT_EQ(kt::lines_with_control_bytes(log), "") << log;
    }
}

// Outside text with control characters in it (a folder on the command line, a
// script's line, the hosts the options name) used to go into the log as it was: a
// line break in it made a line of the log's own. Such characters are shown escaped,
// and every line of the log is one the program wrote.
TEST(E2eHostileFiles, ControlCharactersOfOutsideTextAreEscapedInTheLog) {
    NEED_E2E();
    e2e::x_display display;
    const std::string forged = "0:00:00.000 E/SYS: forged";
    e2e::user_home home(display.name());
    kt::temp_dir work;
    const std::string folder = home / "x\n" + forged + "\x1B[31m/";
    const std::string host = kt::http_test_server::closed_host() + "\n" + forged + "\x1B[31m\x07";
    // A line break in a word of a script line comes from the tokenizer's escapes. The
    // updater asks the lookup host for its servers; its failure page links to a page
    // of that host.
    std::ofstream(work / "lines.txt") << header << "wait ui \"Installer UI main\" 60\nlabel step\\n\"" << forged
                                      << "\"\nwait text \"Kestrion 11 Web Updater\" 60\npress enter\n"
                                      << "wait text \"There was a problem updating Kestrion.\" 60\n"
                                      << "click \"Contact Support\"\nwait 1\nquit\n";
    e2e::installer_run run(home, display.name(),
                           {"--ui_script=lines.txt", "--lookup_host=" + host, "--analytics_host=" + host, folder},
                           work.path());
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.wait_exit(90), 0) << run.out().substr(0, 4000) << run.err().substr(0, 2000);
    const std::string log = run.log();
    const std::string shown = home / "x\\n" + forged + "\\x1B[31m/";
    EXPECT_NE(log.find("Installation folder text: " + shown + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Updater selected installation " + shown + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Executing:     label step\\n" + forged + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" for URL http://" + kt::http_test_server::closed_host() +
                       "\\n0:00:00.000%20E/SYS:%20forged\\x1B[31m\\x07/_lookup_11_/"),
              std::string::npos)
        << log;
    // The support page's address is built from the lookup host: refused, and shown escaped.
    EXPECT_NE(log.find("Refused to open \"http://" + kt::http_test_server::closed_host() +
                       "\\n0:00:00.000 E/SYS: forged\\x1B[31m\\x07/_lookup_11_/installer_support_400.html\""),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("\n" + forged), std::string::npos) << log;
    EXPECT_EQ(kt::lines_with_control_bytes(log), "") << log;
}

}  // namespace
