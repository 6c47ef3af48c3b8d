// The picture comparison of the scripted runs on made pictures: where a pixel starts
// to count and how many may differ before a picture fails, with its diff picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "run_env.h"

namespace {

// A w x h PNG of one grey level with `changed` pixels (from the first) raised by `by`.
void write_picture(const std::string& path, int w, int h, int changed, int by) {
    std::string pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, static_cast<char>(100));
    for (int p = 0; p < changed; ++p) pixels[static_cast<size_t>(p) * 3 + 1] = static_cast<char>(100 + by);
    const std::string ppm = path + ".ppm";
    kt::write_file(ppm, "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" + pixels);
    ASSERT_EQ(kt::run_program({e2e::find_program("convert"), ppm, path}).exit_code, 0);
    std::filesystem::remove(ppm);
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

}  // namespace
