#include <gtest/gtest.h>
#include <SDL.h>
#include <sys/stat.h>

#include <cstdlib>

#include "core/ui/MACIBM_shell.h"
#include "core/ui/MACIBM_window.h"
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

// A stand-in for the desktop's folder dialog: records its arguments and answers
// as the test says.
class FolderPicker : public ::testing::Test {
protected:
    void SetUp() override {
        const char* p = std::getenv("PATH");
        saved_path = p ? p : "";
        setenv("PATH", dir.path().c_str(), 1);
    }
    void TearDown() override { setenv("PATH", saved_path.c_str(), 1); }
    void fake_zenity(const std::string& answer, int code) {
        const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + dir.path() +
                                   "args.txt'\nprintf '" + answer + "'\nexit " + std::to_string(code) + "\n";
        kt::write_file(dir / "zenity", script);
        chmod((dir / "zenity").c_str(), 0755);
    }
    kt::temp_dir dir;
    std::string saved_path;
};

TEST_F(FolderPicker, AnswersThePickedFolderEndingInSlash) {
    fake_zenity("/home/u/My Games/Kestrion 11\\n", 0);
    const std::string initial = "/home/u/start dir";
    std::string* picked = MACIBM_browse_for_folder("Pick; a $folder", "prompt", "OK", &initial);
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(*picked, "/home/u/My Games/Kestrion 11/");
    delete picked;
    // Each argument arrives whole: no shell split or expanded it.
    EXPECT_EQ(kt::read_file(dir / "args.txt"),
              "--file-selection\n--directory\n--title=Pick; a $folder\n--filename=/home/u/start dir/\n");
}

TEST_F(FolderPicker, CancelOrNoDialogGivesNull) {
    fake_zenity("", 1);
    EXPECT_EQ(MACIBM_browse_for_folder("t", "p", "b", nullptr), nullptr);
    std::remove((dir / "zenity").c_str());
    EXPECT_EQ(MACIBM_browse_for_folder("t", "p", "b", nullptr), nullptr);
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
