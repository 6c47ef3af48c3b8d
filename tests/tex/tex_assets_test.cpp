/*
 * Checks that the program's built-in images, read from its resource table through
 * TEX_load_image_file, decode to the expected sizes and texel values.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/TEX/TEX_bmp.h"
#include "core/files/FILE_resources.h"
#include "tex_fixture.h"

namespace {

using textest::bytes;

// The built-in images as the program reads them from its resource table.
TEST(TexAssets, BuiltInImagesDecode) {
    // Each row names a resource and the RGBA value all of its texels must hold.
    struct row {
        const char* name;
        bytes texel;  // every texel, RGBA
    } rows[] = {
        {"RESOURCE:black.png", {0, 0, 0, 0}},
        {"RESOURCE:black_opaque.png", {0, 0, 0, 255}},
        {"RESOURCE:white.png", {255, 255, 255, 255}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        unsigned char* p = nullptr;
        TEX_image_info info;
        // A result of 1 means success and a buffer in p that the caller frees with std::free;
        // GL_RGBA gives 4 bytes a texel.
        ASSERT_EQ(TEX_load_image_file(r.name, &p, GL_RGBA, 0, 0, &info), 1);
        EXPECT_EQ(info.width, 8);
        EXPECT_EQ(info.height, 8);
        // An 8 by 8 image has 64 texels; texel t starts at p + t * 4.
        for (int t = 0; t < 64; ++t) ASSERT_EQ(bytes(p + t * 4, p + t * 4 + 4), r.texel) << t;
        std::free(p);
    }
}

TEST(TexAssets, PaletteSamplesAreTheEightColours) {
    const bytes colours[8] = {{22, 120, 181}, {255, 177, 36}, {43, 29, 4},  {255, 255, 255},
                              {113, 120, 128}, {215, 138, 1}, {255, 177, 36}, {255, 255, 255}};
    unsigned char* p = nullptr;
    TEX_image_info info;
    ASSERT_EQ(TEX_load_image_file("RESOURCE:palette.png", &p, GL_RGB, 0, 0, &info), 1);
    ASSERT_EQ(info.width, 64);
    ASSERT_EQ(info.height, 128);
    // Rows counted from the bottom, as the reader delivers them.
    const int e = info.height / 8, m = e / 2;
    for (int j = 0; j < 8; ++j) {
        // Example: j = 2 reads row 8 + 32 = 40, column 62, at byte (40 * 64 + 62) * 3, since
        // GL_RGB gives 3 bytes a texel.
        const unsigned char* t = p + (size_t(m + j * e) * info.width + (info.width - 2)) * 3;
        EXPECT_EQ(bytes(t, t + 3), colours[j]) << "colour " << j;
    }
    std::free(p);
}

}  // namespace
