// The close-box sheet drawn at build time: both boxes 18 x 18, centred where the
// close boxes cut them from, counted from the sheet's top-left pixel.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/TEX/TEX_png.h"
#include "core/TEX/TEX_utils.h"
#include "core/files/xmap.h"

namespace {

TEST(CloseBoxSheet, BoxesSitWhereTheCloseBoxesCutThem) {
    const std::string path = "RESOURCE:close_boxes.png";
    xmap map(path);
    unsigned char* pixels = nullptr;
    TEX_image_info info;
    ASSERT_NE(TEX_read_png(path, map, &pixels, GL_RGBA, 0, false, 0, &info, nullptr), 0);
    ASSERT_EQ(info.width, 512);
    ASSERT_EQ(info.height, 512);
    // The reader delivers rows bottom first; x and y here count from the top-left.
    auto alpha = [&](int x, int y) { return pixels[((511 - y) * 512 + x) * 4 + 3]; };
    auto red = [&](int x, int y) { return pixels[((511 - y) * 512 + x) * 4]; };
    struct row {
        const char* look;
        int centre_y;
    } rows[] = {{"normal", 187}, {"pressed", 206}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.look);
        const int top = r.centre_y - 9, left = 129 - 9;
        for (int i = 0; i < 18; ++i) {
            EXPECT_EQ(alpha(left + i, top), 255) << i;
            EXPECT_EQ(alpha(left + i, top + 17), 255) << i;
            EXPECT_EQ(alpha(left, top + i), 255) << i;
            EXPECT_EQ(alpha(left + 17, top + i), 255) << i;
        }
        EXPECT_EQ(alpha(left - 1, r.centre_y), 0);
        EXPECT_EQ(alpha(left + 18, r.centre_y), 0);
    }
    EXPECT_EQ(alpha(129, 196), 0);  // the row between the two boxes
    // The pressed look is darker than the normal one.
    EXPECT_LT(red(122, 206), red(122, 187));
    std::free(pixels);
}

}  // namespace
