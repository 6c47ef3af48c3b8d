#include <gtest/gtest.h>

#include "core/utils/cmd_line.h"
#include "test_util.h"

namespace {

std::vector<std::string> no_display() { return kt::environment_with({"DISPLAY", "WAYLAND_DISPLAY"}, {}); }

TEST(Program, PrintAndExitOptionsWithoutDisplay) {
    const auto env = no_display();
    struct row {
        const char* option;
        std::string out;
    } rows[] = {
        {"--version", "Kestrion Installer 4.13r1\n"},
        {"--version_numeric", "41300\n"},
        {"--help", cmd_line_usage_text()},
        {"-h", cmd_line_usage_text()},
    };
    for (auto& r : rows) {
        kt::run_result res = kt::run_program({KESTRION_INSTALLER_PATH, r.option}, &env);
        EXPECT_EQ(res.exit_code, 0) << r.option << res.err;
        EXPECT_EQ(res.out, r.out) << r.option;
    }
}

TEST(Program, WritesItsLogWhereAsked) {
    kt::temp_dir dir;
    const auto env = kt::environment_with({"DISPLAY"}, {"HOME=" + dir.path()});
    const std::string log = dir / "run log.txt";
    kt::run_result res = kt::run_program({KESTRION_INSTALLER_PATH, "--log_path=" + log, "SCN/home/u/K", "11/"}, &env);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    std::string text = kt::read_file(log);
    EXPECT_EQ(text.rfind("Installer log.txt for Kestrion Installer 4.13r1", 0), 0u) << text;
    EXPECT_NE(text.find("Installation folder text: SCN/home/u/K 11/\n"), std::string::npos) << text;
    EXPECT_NE(text.find("0:00:00.000 I/SYS: "), std::string::npos) << text;
}

}  // namespace
