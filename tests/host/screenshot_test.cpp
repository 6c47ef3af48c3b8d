// The capture step: screenshot names, the area read, the buffer it goes into and
// the order of screenshot and swap, with the pixel read and the image writer
// replaced by recorders (the graphics layer's own are tested with GL).
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/files/FILE_utils.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/qtim.h"
#include "test_util.h"

namespace {

struct read_call {
    int x, y, w, h;
    unsigned char* into;
    bool operator==(const read_call&) const = default;
};
struct write_call {
    std::string path;
    int w, h, channels;
    const unsigned char* from;
    bool operator==(const write_call&) const = default;
};

std::vector<std::string> steps;
std::vector<read_call> reads;
std::vector<write_call> writes;
std::vector<size_t> allocations;
int releases = 0;
bool allocation_fails = false;
std::string recording;
unsigned char scratch_marker[4];  // only its address is used: nothing writes pixels here

class Screenshots : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        saved_cwd = cwd;
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        saved_hooks = qtim_get_hooks();
        saved_screen = MACIBM_screen();
        steps.clear();
        reads.clear();
        writes.clear();
        allocations.clear();
        releases = 0;
        allocation_fails = false;
        recording.clear();
        qtim_hooks& h = qtim_get_hooks();
        h.swap_buffers = [] { steps.push_back("swap"); };
        h.read_pixels = [](int x, int y, int w, int hh, unsigned char* into) {
            steps.push_back("read");
            reads.push_back({x, y, w, hh, into});
        };
        h.scratch_pixels = [] { return scratch_marker; };
        // Writes a stand-in into the file made for it; records the name that file has
        // in the working folder.
        h.write_png = [](const std::string& path, int w, int hh, int channels, const unsigned char* from) {
            steps.push_back("write");
            std::error_code ec;
            const auto file = std::filesystem::read_symlink(path, ec);
            writes.push_back({file.lexically_relative(std::filesystem::current_path()).string(), w, hh, channels, from});
            return static_cast<bool>(std::ofstream(path) << "png");
        };
        h.recording_name = [](std::string& name) {
            name = recording;
            return !recording.empty();
        };
        h.allocate = [](size_t bytes) -> void* {
            allocations.push_back(bytes);
            return allocation_fails ? nullptr : std::malloc(bytes);
        };
        h.release = [](void* block) {
            ++releases;
            std::free(block);
        };
        screen(64, 48);
    }
    void TearDown() override {
        qtim_get_hooks() = saved_hooks;
        MACIBM_screen() = saved_screen;
        qtim().m_screenshot_requested = 0;
        qtim().m_screenshot_name.clear();
        MACIBM_set_modal_frame_flag(false);
        EXPECT_EQ(chdir(saved_cwd.c_str()), 0);
    }
    static void screen(int w, int h) {
        MACIBM_screen().window_width = w;
        MACIBM_screen().window_height = h;
    }
    static void request(const std::string& name) {
        qtim().m_screenshot_name = name;
        qtim().m_screenshot_requested = 1;
    }
    kt::temp_dir dir;
    std::string saved_cwd;
    qtim_hooks saved_hooks;
    MACIBM_screen_record saved_screen;
};

TEST_F(Screenshots, NamesNeverOverwriteAndKeepARequestedExtension) {
    struct row {
        std::string requested, recording, path;
    } rows[] = {
        {"shots/a", "", "shots/a_1.png"},  // the folder is made
        {"shots/a", "", "shots/a_2.png"},
        {"a.png", "", "a.png_1.png"},
        {"", "", "Output/_1.png"},
        {"", "", "Output/_2.png"},
        {"", "flight.ixn", "Output/flight_1.png"},  // the recording's extension goes
        {"mine", "flight.ixn", "mine_1.png"},        // the recording only names unnamed shots
        {std::string(120, 'n'), "", std::string(100, 'n') + "_1.png"},
    };
    for (const row& r : rows) {
        recording = r.recording;
        request(r.requested);
        qtim().capture_frame();
        EXPECT_EQ(qtim().m_screenshot_requested, 0);
        ASSERT_FALSE(writes.empty()) << r.requested;
        EXPECT_EQ(writes.back().path, r.path) << r.requested;
        EXPECT_TRUE(FILE_exists(r.path)) << r.path;
    }
    EXPECT_TRUE(FILE_is_dir("shots/"));
    EXPECT_TRUE(FILE_is_dir("Output/"));
}

TEST_F(Screenshots, NamesThatLeaveTheWorkingFolderAreRefused) {
    for (const std::string bad : {"../up", "/tmp/abs", "shots/../../up", "a\\b", "c:d", "a//b", "./a", "dir/",
                                  "\x1b[2Jclear", "shots/bell\x07", "del\x7f"}) {
        steps.clear();
        request(bad);
        qtim().capture_frame();
        EXPECT_EQ(qtim().m_screenshot_requested, 0) << bad << ": the harness goes on";
        EXPECT_EQ(steps, (std::vector<std::string>{"swap"})) << bad << ": nothing read or written";
    }
    EXPECT_FALSE(kt::file_exists(dir.path() + "../up_1.png"));
}

// A link in the working folder, to a folder outside it or dangling under a picture's
// name, never carries a picture anywhere.
TEST_F(Screenshots, NamesThatLeadThroughALinkWriteNothingThroughIt) {
    kt::temp_dir outside;
    std::filesystem::create_symlink(outside.path(), "linkout");
    std::filesystem::create_directories("shots");
    std::filesystem::create_symlink(outside / "stolen.png", "shots/b_1.png");
    struct row {
        std::string requested, path;  // path "": refused
    } rows[] = {
        {"linkout/x", ""},
        {"linkout/deeper/x", ""},
        {"shots/b", "shots/b_2.png"},  // the dangling link's name counts as taken
    };
    for (const row& r : rows) {
        writes.clear();
        request(r.requested);
        qtim().capture_frame();
        EXPECT_EQ(qtim().m_screenshot_requested, 0) << r.requested;
        if (r.path.empty()) {
            EXPECT_TRUE(writes.empty()) << r.requested;
        } else {
            ASSERT_EQ(writes.size(), 1u) << r.requested;
            EXPECT_EQ(writes[0].path, r.path);
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
    EXPECT_FALSE(std::filesystem::exists(outside / "stolen.png"));
}

TEST_F(Screenshots, TheCentreOfTheFrameAtMost4096ASide) {
    struct row {
        int sw, sh;
        bool fails;
        read_call read;  // into: nullptr means a block of its own
        size_t allocated;  // 0: none asked for
    } rows[] = {
        {1920, 1080, false, {0, 0, 1920, 1080, scratch_marker}, 0},
        {2364, 2364, false, {0, 0, 2364, 2364, scratch_marker}, 0},  // 16,765,488 bytes fit
        {2365, 2365, false, {0, 0, 2365, 2365, nullptr}, 16779675},
        {5000, 3000, false, {452, 0, 4096, 3000, nullptr}, 36864000},
        {5001, 5000, false, {452, 452, 4096, 4096, nullptr}, 50331648},
        {5000, 3000, true, {1476, 476, 2048, 2048, scratch_marker}, 36864000},  // memory short
    };
    for (const row& r : rows) {
        const std::string where = std::to_string(r.sw) + "x" + std::to_string(r.sh) + (r.fails ? " failing" : "");
        reads.clear();
        writes.clear();
        allocations.clear();
        releases = 0;
        allocation_fails = r.fails;
        screen(r.sw, r.sh);
        request("shot");
        qtim().capture_frame();
        ASSERT_EQ(reads.size(), 1u) << where;
        const read_call& got = reads[0];
        EXPECT_EQ(got.x, r.read.x) << where;
        EXPECT_EQ(got.y, r.read.y) << where;
        EXPECT_EQ(got.w, r.read.w) << where;
        EXPECT_EQ(got.h, r.read.h) << where;
        if (r.read.into) EXPECT_EQ(got.into, r.read.into) << where;
        else EXPECT_NE(got.into, scratch_marker) << where;
        EXPECT_EQ(allocations, r.allocated ? std::vector<size_t>{r.allocated} : std::vector<size_t>{}) << where;
        EXPECT_EQ(releases, r.allocated && !r.fails ? 1 : 0) << where;
        ASSERT_EQ(writes.size(), 1u) << where;
        EXPECT_EQ(writes[0].w, r.read.w) << where;
        EXPECT_EQ(writes[0].h, r.read.h) << where;
        EXPECT_EQ(writes[0].channels, 3) << where;
        EXPECT_EQ(writes[0].from, got.into) << where;
    }
}

// The frame's capture step: also in modal frames, the picture before the swap, and
// a swap in every frame whether a screenshot was asked for or not.
TEST_F(Screenshots, CaptureStepOfOrdinaryAndModalFrames) {
    MACIBM_host_hooks saved = MACIBM_hooks();
    MACIBM_hooks().draw_frame = nullptr;
    MACIBM_hooks().runloop_run = nullptr;
    for (bool modal : {false, true}) {
        steps.clear();
        MACIBM_set_modal_frame_flag(modal);
        request("frame");
        MACIBM_frame();
        EXPECT_EQ(steps, (std::vector<std::string>{"read", "write", "swap"})) << modal;
        steps.clear();
        MACIBM_frame();
        EXPECT_EQ(steps, (std::vector<std::string>{"swap"})) << modal;
    }
    MACIBM_hooks() = saved;
    EXPECT_TRUE(FILE_exists("frame_1.png"));
    EXPECT_TRUE(FILE_exists("frame_2.png"));
}

}  // namespace
