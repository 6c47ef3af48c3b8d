// The nine-slice grid: per-axis size modes and placement, corner pieces, texture
// coordinates within the cell of a sheet, and the two aspect fits.
#include <gtest/gtest.h>

#include <array>

#include "core/GUI/gui_nine_slice.h"

namespace {

using quad = std::array<float, 4>;

// One case holds the image size, the storage size in texels, the scale and the request, along with
// the expected grid lines x and y and the texture coordinates s and t at those lines.
struct row {
    const char* name;
    int width, height, storage_width, storage_height;
    float scale;
    gui_nine_slice_request request;
    quad x, y, s, t;
};

const float k = 30.0f / 32.0f;  // used part of a 30-pixel image in 32 texels

// Stretched to 100 wide with third corners of a 30-pixel image, the lines fall at 0, 10, 90, 100;
// at natural size, 30 centred in 100 spans 35..65. A 40 by 20 image fitted into 100 by 100 becomes
// 100 by 50, centred at 25..75, and covering makes it 200 by 100 at -50..150. When the rect is
// narrower than its two corners, 15 against 10 + 10, the lines cross: 0, 10, 5, 15.
const row rows[] = {
    {"stretched with third corners", 30, 30, 32, 32, 1.0f, {0, 0, 100, 60, 0, 0, 1, 1, 3, 3, 0},
     {0, 10, 90, 100}, {0, 10, 50, 60}, {0, k / 3, 2 * k / 3, k}, {0, k / 3, 2 * k / 3, k}},
    {"natural size centred, at the start, at the end", 30, 30, 32, 32, 1.0f, {0, 0, 100, 60, 0, 0, 1, 1, 1, 2, 0},
     {35, 45, 55, 65}, {30, 40, 50, 60}, {0, k / 3, 2 * k / 3, k}, {0, k / 3, 2 * k / 3, k}},
    {"natural size at the start", 30, 30, 32, 32, 1.0f, {5, 7, 100, 60, 0, 0, 1, 1, 0, 0, 0},
     {5, 15, 25, 35}, {7, 17, 27, 37}, {0, k / 3, 2 * k / 3, k}, {0, k / 3, 2 * k / 3, k}},
    {"everything scaled", 30, 30, 32, 32, 1.0f, {0, 0, 90, 60, 0, 0, 1, 1, 4, 4, 0},
     {0, 30, 60, 90}, {0, 20, 40, 60}, {0, k / 3, 2 * k / 3, k}, {0, k / 3, 2 * k / 3, k}},
    {"second cell of a sheet at scale 2", 64, 32, 64, 32, 2.0f, {10, 20, 200, 200, 1, 0, 2, 1, 0, 0, 0},
     {10, 15, 21, 26}, {20, 25, 31, 36}, {0.5f, 0.5f + 0.5f * 5 / 16, 0.5f + 0.5f * 11 / 16, 1.0f},
     {0, 5.0f / 16, 11.0f / 16, 1}},
    {"fit inside a taller rect", 40, 20, 40, 20, 1.0f, {0, 0, 100, 100, 0, 0, 1, 1, 4, 4, 1},
     {0, 33, 67, 100}, {25, 42, 58, 75}, {0, 0.33f, 0.67f, 1}, {0, 17.0f / 50, 33.0f / 50, 1}},
    {"cover a taller rect", 40, 20, 40, 20, 1.0f, {0, 0, 100, 100, 0, 0, 1, 1, 4, 4, 2},
     {-50, 17, 83, 150}, {0, 33, 67, 100}, {0, 67.0f / 200, 133.0f / 200, 1}, {0, 0.33f, 0.67f, 1}},
    {"stretched into less than its two corners: they overlap", 30, 30, 32, 32, 1.0f,
     {0, 0, 15, 30, 0, 0, 1, 1, 3, 3, 0}, {0, 10, 5, 15}, {0, 10, 20, 30}, {0, k / 3, 2 * k / 3, k},
     {0, k / 3, 2 * k / 3, k}},
    {"no cells: the middle of the used part", 30, 30, 32, 32, 1.0f, {0, 0, 60, 60, 0, 0, 0, 0, 3, 3, 0},
     {0, 0, 60, 60}, {0, 0, 60, 60}, {k / 2, k / 2, k / 2, k / 2}, {k / 2, k / 2, k / 2, k / 2}},
};

// x and y must match within float rounding, while s and t, which come from divisions, must match
// within 1e-5.
TEST(NineSlice, GridPositionsAndTextureCoordinates) {
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const gui_nine_slice_grid g =
            gui_nine_slice_grid_for(r.width, r.height, r.storage_width, r.storage_height, r.scale, r.request);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_FLOAT_EQ(g.x[i], r.x[static_cast<size_t>(i)]);
            EXPECT_FLOAT_EQ(g.y[i], r.y[static_cast<size_t>(i)]);
            EXPECT_NEAR(g.s[i], r.s[static_cast<size_t>(i)], 1e-5f);
            EXPECT_NEAR(g.t[i], r.t[static_cast<size_t>(i)], 1e-5f);
        }
    }
}

}  // namespace

namespace {

// The grid gives 16 vertices of four floats (x, y, s, t) and nine cells of six indices each, all
// offset by the base index 7.
TEST(NineSlice, GridWrittenRowByRowFromTheBottomWithTwoTrianglesACell) {
    gui_nine_slice_grid g;
    for (int i = 0; i < 4; ++i) {
        g.x[i] = 10.0f * static_cast<float>(i);
        g.y[i] = 100.0f + static_cast<float>(i);
        g.s[i] = 0.25f * static_cast<float>(i);
        g.t[i] = 0.5f + 0.125f * static_cast<float>(i);
    }
    float v[64];
    uint32_t idx[54];
    gui_nine_slice_write(g, 7, v, idx);
    // Vertex i + 4j is (x_i, y_j, s_i, t_j): check the second of the third row.
    EXPECT_EQ(v[(1 + 4 * 2) * 4 + 0], 10.0f);
    EXPECT_EQ(v[(1 + 4 * 2) * 4 + 1], 102.0f);
    EXPECT_EQ(v[(1 + 4 * 2) * 4 + 2], 0.25f);
    EXPECT_EQ(v[(1 + 4 * 2) * 4 + 3], 0.75f);
    // The first cell, then the centre cell (1, 1), each from base 7.
    const uint32_t first[6] = {8, 7, 11, 8, 11, 12};
    // Cell (1, 1) is the fifth cell, so its indices start at 4 * 6, and its corner vertices are 5,
    // 6, 9 and 10.
    const uint32_t centre[6] = {7 + 6, 7 + 5, 7 + 9, 7 + 6, 7 + 9, 7 + 10};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(idx[i], first[i]) << i;
        EXPECT_EQ(idx[4 * 6 + i], centre[i]) << i;
    }
    EXPECT_EQ(idx[53], 7u + 15u);  // the last cell's far corner
}

}  // namespace

#include "core/OGL/OGL_immediate.h"

namespace {

// Sets entry 94 of OGL_color_table from each of eight palette indices and checks that every
// channel equals the table's byte divided by 255.
TEST(Palette, EntryNinetyFourTakesTheImagesColour) {
    float saved[3];
    std::copy(OGL_color_table[94], OGL_color_table[94] + 3, saved);
    // The expected red, green and blue bytes for each palette index.
    const int bytes[8][3] = {{22, 120, 181}, {255, 177, 36}, {43, 29, 4},   {255, 255, 255},
                             {113, 120, 128}, {215, 138, 1}, {255, 177, 36}, {255, 255, 255}};
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(gui_set_palette_color(k));
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(OGL_color_table[94][c], bytes[k][c] / 255.0f);
    }
    // Out of range: refused, the entry left as it was.
    OGL_color_table[94][0] = 0.5f;
    for (int k : {-1, 8}) {
        EXPECT_FALSE(gui_set_palette_color(k));
        EXPECT_FLOAT_EQ(OGL_color_table[94][0], 0.5f);
    }
    // Restoring the entry keeps later tests in the same process from seeing the changed colour.
    std::copy(saved, saved + 3, OGL_color_table[94]);
}

}  // namespace
