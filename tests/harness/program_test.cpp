// The harness inside the real program under the display: the test re-runs its own
// binary in a child that installs the harness hooks exactly as the program's entry
// point does, queues lines on a session from the harness's first frame step, and
// runs the installer's own main; the parent reads what the child left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app/Installer-f/ins_main.h"
#include "core/CLI/CLI_registry.h"
#include "core/CLI/CLI_scripts.h"
#include "harness_file_pipe.h"
#include "test_util.h"

namespace {

const char* const child_dir_variable = "KESTRION_CLI_CHILD_DIR";

// Dispatches the lines on its first step after the harness has registered its
// commands (modal screens of the start-up step the harness before that).
class line_feeder : public CLI_object {
public:
    line_feeder(CLI_output_pipe* pipe, std::vector<std::string> lines) : m_pipe(pipe), m_lines(std::move(lines)) {}
    void per_frame() override {
        if (m_session || CLI_command_registry().empty()) return;
        m_session = new CLI_session(m_pipe);
        for (const std::string& line : m_lines) m_session->dispatch(line);
    }

private:
    CLI_output_pipe* m_pipe;
    std::vector<std::string> m_lines;
    CLI_session* m_session = nullptr;
};

const std::vector<std::string> child_lines = {
    "help Execute",
    "screenshot",
    "screenshot",
    "screenshot shots/a.png",
    "screenshot ../escape",
    "screenshot /tmp/kestrion_cli_abs",
    "echo \"two shots\"",
    "quit",
    "echo \"after quit\"",
    "wait 100",
    "echo never",
};

// The child: runs only when the parent names its folder.
TEST(CliProgramChild, RunsTheInstallerWithQueuedLines) {
    const char* dir = std::getenv(child_dir_variable);
    if (!dir) GTEST_SKIP() << "runs only as the child of CliProgram";
    alarm(120);  // a child that never quits ends the parent's wait anyway
    ASSERT_EQ(chdir(dir), 0);
    std::filesystem::create_directories(std::string(dir) + "/work/dest");
    ASSERT_EQ(chdir((std::string(dir) + "/work").c_str()), 0);
    static kt::file_pipe pipe(std::string(dir) + "/session.txt", "w");
    new line_feeder(&pipe, child_lines);
    CLI_install_host_hooks();
    const std::string log_option = std::string("--log_path=") + dir + "/log.txt";
    const std::string dest = std::string(dir) + "/work/dest/";
    const char* argv[] = {"kestrion-installer", "--testing",    "--telnet_port=0",
                          log_option.c_str(),   dest.c_str(), nullptr};
    const int rc = ins_main(5, const_cast<char**>(argv));
    std::fflush(nullptr);
    std::_Exit(rc);
}

// Notes at every harness step whether the scripts of "--ui_script" are queued yet.
class script_watcher : public CLI_object {
public:
    explicit script_watcher(std::string path) : m_path(std::move(path)) {}
    void per_frame() override {
        std::ofstream(m_path, std::ios::app) << (CLI_script_session() ? "queued\n" : "not queued\n");
    }

private:
    std::string m_path;
};

// The child: the installer's main with "--ui_script" and nothing else to drive it.
TEST(CliProgramChild, RunsTheInstallerWithAUiScript) {
    const char* dir = std::getenv(child_dir_variable);
    if (!dir) GTEST_SKIP() << "runs only as the child of CliProgram";
    alarm(120);
    ASSERT_EQ(chdir(dir), 0);
    new script_watcher(std::string(dir) + "/steps.txt");
    CLI_install_host_hooks();
    const std::string log_option = std::string("--log_path=") + dir + "/log.txt";
    const std::string script_option = std::string("--ui_script=") + dir + "/start.txt";
    const char* argv[] = {"kestrion-installer", script_option.c_str(), "--telnet_port=0", log_option.c_str(), nullptr};
    const int rc = ins_main(4, const_cast<char**>(argv));
    std::fflush(nullptr);
    std::_Exit(rc);
}

TEST(CliProgram, UiScriptsAreQueuedAtTheEndOfTheFirstFrame) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    kt::temp_dir dir;
    kt::temp_dir home;
    kt::write_file(dir / "start.txt", "I\n1000\nCLI_SCRIPT\necho \"started\"\nquit\n");
    const auto env = kt::environment_with({"XDG_DATA_HOME", "XDG_CONFIG_HOME", "LANGUAGE", "LC_ALL", "LC_MESSAGES"},
                                          {"HOME=" + home.path(), "LANG=en_US.UTF-8",
                                           std::string(child_dir_variable) + "=" + dir.path(),
                                           "LIBGL_ALWAYS_SOFTWARE=1"});
    const kt::run_result run =
        kt::run_program({"/proc/self/exe", "--gtest_filter=CliProgramChild.RunsTheInstallerWithAUiScript"}, &env);
    ASSERT_EQ(run.exit_code, 0) << run.err << kt::read_file(dir / "log.txt");
    EXPECT_NE(run.out.find("Queueing script "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("started\n"), std::string::npos) << run.out;
    // The first frame's harness step comes before its end, where the scripts are queued.
    const std::string steps = kt::read_file(dir / "steps.txt");
    EXPECT_TRUE(steps.starts_with("not queued\nqueued\n")) << steps;
}

bool png_size(const std::string& path, unsigned& width, unsigned& height) {
    const std::string bytes = kt::read_file(path);
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return false;
    auto be32 = [&](size_t at) {
        unsigned v = 0;
        for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    width = be32(16);
    height = be32(20);
    return true;
}

TEST(CliProgram, ScreenshotsRefusedNamesAndQuitInTheRealProgram) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    kt::temp_dir dir;
    kt::temp_dir home;
    std::filesystem::remove("/tmp/kestrion_cli_abs_1.png");
    const auto env = kt::environment_with({"XDG_DATA_HOME", "XDG_CONFIG_HOME", "LANGUAGE", "LC_ALL", "LC_MESSAGES"},
                                          {"HOME=" + home.path(), "LANG=en_US.UTF-8", std::string(child_dir_variable) + "=" + dir.path(),
                                           "LIBGL_ALWAYS_SOFTWARE=1"});
    const kt::run_result run =
        kt::run_program({"/proc/self/exe", "--gtest_filter=CliProgramChild.RunsTheInstallerWithQueuedLines"}, &env);
    const std::string log = kt::read_file(dir / "log.txt");
    ASSERT_EQ(run.exit_code, 0) << run.err << log;

    EXPECT_EQ(kt::read_file(dir / "session.txt"),
              "Executing:     help Execute\n"
              "Executing:     screenshot\n"
              "Executing:     screenshot\n"
              "Executing:     screenshot shots/a.png\n"
              "Executing:     screenshot ../escape\n"
              "Screenshot refused: '../escape' is not a relative path inside the working folder.\n"
              "Executing:     screenshot /tmp/kestrion_cli_abs\n"
              "Screenshot refused: '/tmp/kestrion_cli_abs' is not a relative path inside the working folder.\n"
              "Executing:     echo two shots\n"
              "two shots\n"
              "Executing:     quit\n"
              "Executing:     echo after quit\n"
              "after quit\n"
              "Executing:     wait 100\n");

    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex("Created window on monitor \\d+: client [^\\n]* (\\d+)x(\\d+), mode")))
        << log;
    const unsigned window_w = static_cast<unsigned>(std::stoul(m[1])), window_h = static_cast<unsigned>(std::stoul(m[2]));
    for (const char* name : {"cli_screenshot_1.png", "cli_screenshot_2.png"}) {
        unsigned w = 0, h = 0;
        EXPECT_TRUE(png_size(dir / (std::string("work/") + name), w, h)) << name;
        EXPECT_EQ(w, window_w) << name;
        EXPECT_EQ(h, window_h) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "work/cli_screenshot_3.png"));
    // A name's own extension is kept; its missing folder is made.
    unsigned w = 0, h = 0;
    EXPECT_TRUE(png_size(dir / "work/shots/a.png_1.png", w, h));
    EXPECT_FALSE(std::filesystem::exists(dir / "escape_1.png"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/kestrion_cli_abs_1.png"));
    EXPECT_TRUE(log.ends_with("Clean exit from threads.\n")) << log;
}

}  // namespace
