#include <gtest/gtest.h>
#include <SDL.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/ui/MACIBM_shell.h"
#include "core/ui/MACIBM_window.h"
#include "core/utils/alert.h"
#include "core/utils/result_code.h"
#include "test_util.h"

namespace {

TEST(ShellOpen, OnlyWebAddressesAreOpened) {
    for (const char* url : {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "ftp://example.invalid/x",
                            "HTTP:/x", "", "http://example.invalid/\nfile:///etc/passwd"}) {
        EXPECT_FALSE(MACIBM_shell_open(url)) << url;
    }
    const std::string params = "--x";
    EXPECT_FALSE(MACIBM_shell_open_utf8("http://example.invalid/", &params));
}

// The desktop's programs as the test writes them, alone on PATH, and the alerts the
// shell services hand to the main thread's queue.
class DesktopHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        const char* p = std::getenv("PATH");
        saved_path = p ? p : "";
        setenv("PATH", dir.path().c_str(), 1);
        saved_post = MACIBM_alert_hooks().post_exception;
        posted().clear();
        MACIBM_alert_hooks().post_exception = [](const exce_class& e) { posted().push_back(e); };
    }
    void TearDown() override {
        // No opener of this test outlives it.
        EXPECT_TRUE(openers_ended());
        MACIBM_alert_hooks().post_exception = saved_post;
        setenv("PATH", saved_path.c_str(), 1);
    }
    // Polls as the frames do until every page opener has ended; false if one still
    // runs after the bound, which only ends a hang.
    static bool openers_ended() {
        for (int i = 0; i < 3000; ++i) {
            if (MACIBM_shell_poll() == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    static std::vector<exce_class>& posted() {
        static std::vector<exce_class> alerts;
        return alerts;
    }
    // The alerts posted so far, each as its four texts.
    static std::vector<std::vector<std::string>> alerts() {
        std::vector<std::vector<std::string>> out;
        for (const exce_class& e : posted()) out.push_back({e.text1, e.text2, e.text3, e.text4});
        return out;
    }
    void program(const std::string& name, const std::string& body, mode_t mode = 0755) {
        kt::write_file(dir / name, "#!/bin/sh\n" + body);
        chmod((dir / name).c_str(), mode);
    }
    // A folder dialog that records its arguments one a line and answers as told.
    void fake_zenity(const std::string& answer, int code) {
        program("zenity", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + dir.path() + "args.txt'\nprintf '" +
                              answer + "'\nexit " + std::to_string(code) + "\n");
    }
    kt::temp_dir dir;
    std::string saved_path;
    void (*saved_post)(const exce_class&) = nullptr;
};

TEST_F(DesktopHelpers, TheFolderDialogAnswersThePickedFolderEndingInSlash) {
    fake_zenity("/home/u/My Games/Kestrion 11\\n", 0);
    const std::string initial = "/home/u/start dir";
    std::string* picked = MACIBM_browse_for_folder("Pick; a $folder", "prompt", "OK", &initial);
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(*picked, "/home/u/My Games/Kestrion 11/");
    delete picked;
    // Each argument arrives whole: no shell split or expanded it.
    EXPECT_EQ(kt::read_file(dir / "args.txt"),
              "--file-selection\n--directory\n--title=Pick; a $folder\n--filename=/home/u/start dir/\n");
    EXPECT_TRUE(alerts().empty());
}

// A cancel is quiet; a dialog that is missing or fails gives no folder and an alert
// that names the program, and the package when it is missing.
TEST_F(DesktopHelpers, AFolderDialogThatIsMissingOrFailsIsReported) {
    const std::string title = "The folder dialog could not be opened.";
    const struct row {
        const char* name;
        std::string zenity;  // the program's body; "" for none
        mode_t mode;
        std::vector<std::vector<std::string>> alerts;
    } rows[] = {
        {"cancelled", "exit 1\n", 0755, {}},
        {"missing", "", 0,
         {{title, "The program “zenity” is not installed.", "Install the package “zenity” and try again.", ""}}},
        {"failing", "exit 255\n", 0755, {{title, "The program “zenity” ended with exit code 255.", "", ""}}},
        {"killed", "kill -TERM $$\n", 0755, {{title, "The program “zenity” was stopped by signal 15.", "", ""}}},
        {"not executable", "exit 0\n", 0644,
         {{title,
           "The program “zenity” could not be started: " +
               result_code_text(make_error_code(rc_domain_errno, EACCES)) + ".",
           "", ""}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::remove((dir / "zenity").c_str());
        if (!r.zenity.empty()) program("zenity", r.zenity, r.mode);
        posted().clear();
        EXPECT_EQ(MACIBM_browse_for_folder("t", "p", "b", nullptr), nullptr);
        EXPECT_EQ(alerts(), r.alerts);
    }
}

TEST_F(DesktopHelpers, AWebPageGoesToTheOpenerWhole) {
    program("xdg-open", "printf '%s\\n' \"$@\" > '" + dir.path() + "opened.txt'\n");
    const std::string url = "http://127.0.0.1:8080/_lookup_11_/a page?x=1&y=$HOME";
    EXPECT_TRUE(MACIBM_shell_open(url));
    ASSERT_TRUE(openers_ended());
    EXPECT_EQ(kt::read_file(dir / "opened.txt"), url + "\n");
    EXPECT_TRUE(alerts().empty());
}

// A missing opener is reported at once; one that fails (no browser, say) once a
// frame's poll finds it ended.
TEST_F(DesktopHelpers, AWebOpenerThatIsMissingOrFailsIsReported) {
    const std::string url = "https://www.kestrion.invalid/help";
    const std::string title = "The web page could not be opened.", address = "Address: " + url;
    EXPECT_FALSE(MACIBM_shell_open(url));
    EXPECT_EQ(alerts(), (std::vector<std::vector<std::string>>{
                            {title, "The program “xdg-open” is not installed.",
                             "Install the package “xdg-utils” and try again.", address}}));

    // It ends with 3 when it finds no browser, with 4 when the browser failed.
    const struct row {
        int code;
        std::vector<std::string> alert;
    } rows[] = {
        {3,
         {title, "The program “xdg-open” found no web browser to open the page with.",
          "Install a web browser and try again.", address}},
        {4, {title, "The program “xdg-open” ended with exit code 4.", address, ""}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.code);
        posted().clear();
        program("xdg-open", "exit " + std::to_string(r.code) + "\n");
        EXPECT_TRUE(MACIBM_shell_open(url));
        ASSERT_TRUE(openers_ended());
        EXPECT_EQ(alerts(), std::vector<std::vector<std::string>>{r.alert});
    }
}

TEST(Cursors, ColourCursorFromBottomUpRows) {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    // Twice: the arrow of the first video session must not outlive it.
    for (int session = 0; session < 2; ++session) {
        std::string reason;
        ASSERT_TRUE(MACIBM_video_start(&reason)) << reason << " session " << session;
        std::vector<unsigned char> pixels(4 * (4 * 4 + 8), 0xFF);  // 4x4 with 8 bytes of padding a row
        SDL_Cursor* c = MACIBM_create_cursor(4, 4, 8, pixels.data(), 1, 2);
        EXPECT_NE(c, nullptr) << SDL_GetError();
        MACIBM_set_cursor(c);
        EXPECT_EQ(SDL_GetCursor(), c);
        MACIBM_set_cursor(nullptr);
        EXPECT_NE(SDL_GetCursor(), c);
        MACIBM_destroy_cursor(c);
        EXPECT_EQ(MACIBM_create_cursor(0, 4, 0, pixels.data(), 0, 0), nullptr);
        EXPECT_EQ(MACIBM_create_cursor(4, 4, 0, nullptr, 0, 0), nullptr);
        MACIBM_video_stop();
    }
}

}  // namespace
