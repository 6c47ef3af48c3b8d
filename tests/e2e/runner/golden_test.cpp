// The picture comparison of the scripted runs on made pictures: where a pixel starts
// to count and how many may differ before a picture fails, with its diff picture.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

#include "run_env.h"

namespace {

// Writes the RGB rows as a PNG.
void write_png(const std::string& path, int w, int h, const std::string& pixels) {
    const std::string ppm = path + ".ppm";
    kt::write_file(ppm, "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" + pixels);
    ASSERT_EQ(kt::run_program({e2e::find_program("convert"), ppm, path}).exit_code, 0);
    std::filesystem::remove(ppm);
}

// A w x h PNG of one grey level with `changed` pixels (from the first) raised by `by`.
void write_picture(const std::string& path, int w, int h, int changed, int by) {
    std::string pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, static_cast<char>(100));
    for (int p = 0; p < changed; ++p) pixels[static_cast<size_t>(p) * 3 + 1] = static_cast<char>(100 + by);
    write_png(path, w, h, pixels);
}

// The same grey picture with the pixels inside the boxes raised by `by`.
void write_picture(const std::string& path, int w, int h, const std::vector<e2e::box>& changed, int by) {
    std::string pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, static_cast<char>(100));
    for (const e2e::box& b : changed)
        for (int y = b.y; y < b.y + b.h; ++y)
            for (int x = b.x; x < b.x + b.w; ++x) pixels[(static_cast<size_t>(y) * w + x) * 3 + 1] = static_cast<char>(100 + by);
    write_png(path, w, h, pixels);
}

TEST(GoldenCompare, APictureFailsOnlyBeyondTheToleranceAndThenLeavesADiff) {
    if (e2e::find_program("convert").empty()) GTEST_SKIP() << "no ImageMagick";
    kt::temp_dir dir;
    write_picture(dir / "golden.png", 100, 100, 0, 0);
    const struct row {
        const char* name;
        int w, h, changed, by;
        bool matches;
    } rows[] = {
        {"the same picture", 100, 100, 0, 0, true},
        {"every pixel off by 24", 100, 100, 10000, 24, true},
        {"0.5% of the pixels off by 25", 100, 100, 50, 25, true},
        {"one pixel more", 100, 100, 51, 25, false},
        {"every pixel off by 25", 100, 100, 10000, 25, false},
        {"another size", 100, 99, 0, 0, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        write_picture(dir / "shot.png", r.w, r.h, r.changed, r.by);
        std::filesystem::remove(dir / "diff.png");
        const std::string why = e2e::compare_with_golden(dir / "shot.png", dir / "golden.png", dir / "diff.png");
        EXPECT_EQ(why.empty(), r.matches) << why;
        // A diff only for pictures of the golden's size that fail.
        EXPECT_EQ(kt::file_exists(dir / "diff.png"), !r.matches && r.h == 100);
    }
    EXPECT_NE(e2e::compare_with_golden(dir / "shot.png", dir / "missing.png", dir / "diff.png").find("no golden"),
              std::string::npos);
}

// Masked boxes: what lies inside one is not compared, and the 0.5% counts only the
// pixels that are. A box off the picture, or boxes leaving nothing, are mistakes.
TEST(GoldenCompare, MaskedBoxesAreLeftOutAndTheLimitCountsWhatIsCompared) {
    if (e2e::find_program("convert").empty()) GTEST_SKIP() << "no ImageMagick";
    kt::temp_dir dir;
    write_picture(dir / "golden.png", 100, 100, 0, 0);
    const std::string matches = "", differs = "pixels compared differ";
    const struct row {
        const char* name;
        std::vector<e2e::box> changed, masked;
        std::string why;  // "" when the picture matches, else a part of the answer
    } rows[] = {
        {"a difference inside the box", {{10, 10, 20, 20}}, {{10, 10, 20, 20}}, matches},
        {"the box one row short of the difference", {{0, 0, 100, 20}}, {{0, 0, 100, 19}}, differs},
        {"the box elsewhere", {{0, 0, 100, 20}}, {{0, 50, 100, 20}}, differs},
        {"two differences, each in its box", {{0, 0, 50, 10}, {50, 80, 50, 20}}, {{50, 80, 50, 20}, {0, 0, 50, 10}}, matches},
        {"25 of the 5000 pixels compared", {{0, 60, 25, 1}}, {{0, 0, 100, 50}}, matches},
        {"26 of the 5000 pixels compared", {{0, 60, 26, 1}}, {{0, 0, 100, 50}}, differs},
        {"a box reaching past the right edge", {}, {{90, 0, 11, 10}}, "does not lie within the 100x100 picture"},
        {"a box above the top", {}, {{0, -1, 10, 10}}, "does not lie within"},
        {"an empty box", {}, {{10, 10, 0, 5}}, "does not lie within"},
        {"boxes covering everything", {}, {{0, 0, 100, 60}, {0, 40, 100, 60}}, "leave nothing of the picture to compare"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        write_picture(dir / "shot.png", 100, 100, r.changed, 100);
        std::filesystem::remove(dir / "diff.png");
        const std::string why = e2e::compare_with_golden(dir / "shot.png", dir / "golden.png", dir / "diff.png", r.masked);
        if (r.why.empty())
            EXPECT_EQ(why, "");
        else
            EXPECT_NE(why.find(r.why), std::string::npos) << why;
        // A failed comparison leaves its diff: masked pixels blue, differing ones red,
        // the rest the picture dimmed; a mistaken box leaves none.
        ASSERT_EQ(kt::file_exists(dir / "diff.png"), r.why == differs);
        if (r.why != differs) continue;
        const kt::run_result ppm = kt::run_program({e2e::find_program("convert"), dir / "diff.png", "ppm:-"});
        std::vector<unsigned char> rgb;
        int w = 0, h = 0;
        ASSERT_TRUE(e2e::parse_ppm(ppm.out, rgb, w, h));
        ASSERT_EQ(w * h, 10000);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto inside = [&](const std::vector<e2e::box>& boxes) {
                    for (const e2e::box& b : boxes)
                        if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) return true;
                    return false;
                };
                const unsigned char* px = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                const std::array<int, 3> want = inside(r.masked)    ? std::array<int, 3>{0, 0, 160}
                                                 : inside(r.changed) ? std::array<int, 3>{255, 0, 0}
                                                                     : std::array<int, 3>{25, 25, 25};
                ASSERT_EQ((std::array<int, 3>{px[0], px[1], px[2]}), want) << "at " << x << "," << y;
            }
    }
}

}  // namespace
