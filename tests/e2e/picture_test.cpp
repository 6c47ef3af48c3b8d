// The search for buttons in pictures of the window, on drawn pictures: a button
// is found where it is, and text, thin rules and buttons outside the columns are not.
#include <gtest/gtest.h>

#include "e2e_fixture.h"

namespace {

struct picture {
    int w, h;
    std::vector<unsigned char> rgb;
    picture(int w_, int h_, unsigned char r, unsigned char g, unsigned char b) : w(w_), h(h_), rgb(size_t(w_) * h_ * 3) {
        fill(0, 0, w, h, r, g, b);
    }
    void fill(int x, int y, int fw, int fh, unsigned char r, unsigned char g, unsigned char b) {
        for (int j = y; j < y + fh; ++j)
            for (int i = x; i < x + fw; ++i) {
                unsigned char* p = &rgb[(size_t(j) * w + i) * 3];
                p[0] = r, p[1] = g, p[2] = b;
            }
    }
    // Letters: short strokes with gaps, words a space apart.
    void text(int x, int y, int len) {
        for (int i = 0; i < len; ++i)
            if (i % 9 < 6 && i % 60 < 52) fill(x + i, y, 1, 12, 250, 250, 250);
    }
};

TEST(E2ePicture, ButtonsStandOutAndTextDoesNot) {
    struct row {
        const char* name;
        void (*draw)(picture&);
        std::vector<std::pair<int, int>> expected;  // (y, h) of each band; x and w checked per case below
    } rows[] = {
        {"face only", [](picture&) {}, {}},
        {"text only", [](picture& p) { p.text(250, 100, 500); }, {}},
        {"one button under text",
         [](picture& p) {
             p.text(250, 100, 500);
             p.fill(250, 160, 270, 30, 60, 70, 90);
             p.text(300, 170, 100);  // its label, on the button's own face
         },
         {{160, 30}}},
        {"a rule one pixel high is a band of one row",
         [](picture& p) { p.fill(0, 300, 800, 1, 90, 90, 90); },
         {{300, 1}}},
        {"a button left of the columns is not seen", [](picture& p) { p.fill(20, 200, 170, 30, 60, 70, 90); }, {}},
        {"two buttons stacked",
         [](picture& p) {
             p.fill(250, 160, 270, 30, 60, 70, 90);
             p.fill(250, 200, 270, 30, 60, 70, 90);
         },
         {{160, 30}, {200, 30}}},
    };
    for (const row& r : rows) {
        picture p(800, 600, 20, 30, 40);
        r.draw(p);
        const std::vector<e2e::box> bands = e2e::find_wide_bands(p.rgb, p.w, p.h, 240, 800, 150);
        ASSERT_EQ(bands.size(), r.expected.size()) << r.name;
        for (size_t i = 0; i < bands.size(); ++i) {
            EXPECT_EQ(bands[i].y, r.expected[i].first) << r.name;
            EXPECT_EQ(bands[i].h, r.expected[i].second) << r.name;
        }
        if (std::string(r.name) == "one button under text") {
            EXPECT_EQ(bands[0].x, 250);
            EXPECT_EQ(bands[0].w, 270);
            EXPECT_EQ(bands[0].cx(), 385);
            EXPECT_EQ(bands[0].cy(), 175);
        }
    }
}

TEST(E2ePicture, APictureTooSmallForItsSizeFindsNothing) {
    std::vector<unsigned char> rgb(10 * 10 * 3 - 1, 0);
    EXPECT_TRUE(e2e::find_wide_bands(rgb, 10, 10, 0, 10, 2).empty());
}

}  // namespace
