// The close-box sheet drawn at build time: both boxes 18 x 18, centred where the
// close boxes cut them from, counted from the sheet's top-left pixel.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/TEX/TEX_png.h"
#include "core/TEX/TEX_utils.h"
#include "core/files/xmap.h"
#include "core/ui_modal/key_routing.h"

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

    // The quads the close boxes draw sample exactly their look's 18 x 18 texels, as GL
    // samples the upload: s along a row, t up from the first (bottom) row.
    auto texel = [&](float s, float t, int c) {
        return pixels[(size_t(t * 512) * 512 + size_t(s * 512)) * 4 + c];
    };
    struct look {
        bool pressed;
        unsigned char fill_red;
    } looks[] = {{false, 200}, {true, 120}};
    for (const look& l : looks) {
        SCOPED_TRACE(l.pressed ? "pressed" : "normal");
        const close_box_quad q = close_box_at(16, 590, l.pressed);
        EXPECT_EQ(q.x1 - q.x0, 18.0f);
        EXPECT_EQ(q.y1 - q.y0, 18.0f);
        EXPECT_EQ((q.x0 + q.x1) / 2, 16.0f);
        EXPECT_EQ((q.y0 + q.y1) / 2, 590.0f);
        const float texel_size = 1.0f / 512;
        ASSERT_FLOAT_EQ(q.s1 - q.s0, 18 * texel_size);
        ASSERT_FLOAT_EQ(q.t1 - q.t0, 18 * texel_size);
        for (int j = 0; j < 18; ++j)
            for (int i = 0; i < 18; ++i)
                ASSERT_EQ(texel(q.s0 + (i + 0.5f) * texel_size, q.t0 + (j + 0.5f) * texel_size, 3), 255) << i << "," << j;
        EXPECT_EQ(texel(q.s0 + 2.5f * texel_size, q.t0 + 8.5f * texel_size, 0), l.fill_red);
        EXPECT_EQ(texel(q.s0 - 0.5f * texel_size, q.t0 + 8.5f * texel_size, 3), 0);
        EXPECT_EQ(texel(q.s1 + 0.5f * texel_size, q.t0 + 8.5f * texel_size, 3), 0);
    }
    std::free(pixels);
}

}  // namespace
