// Glyph effects on small hand-made bitmaps, the blur's integer kernel, and the
// bordered effect on a real face.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_glyph.h"
#include "gfx_test_util.h"

namespace {

// Copies table entry index and runs its init on the copy with the value and pixel size, so init is
// handed the copy rather than the shared table entry.
OGL_glyph_effect effect(int index, float value, int pixel_size) {
    OGL_glyph_effect e = OGL_glyph_effects[index];
    e.init(e, value, pixel_size);
    return e;
}

// A destination of w by h pixels of step bytes each, filled with 0xEE so that bytes the render
// leaves alone stand out. at() reads channel c at (x, y) in row-major order.
struct box_rows {
    int w, h, step;
    std::vector<unsigned char> px;
    box_rows(int w_, int h_, int step_) : w(w_), h(h_), step(step_), px(static_cast<size_t>(w_ * h_ * step_), 0xEE) {}
    unsigned char at(int x, int y, int c) const { return px[static_cast<size_t>((y * w + x) * step + c)]; }
};

TEST(GlyphEffect, InitSetsTheseFields) {
    struct row {
        int index;
        float v;
        int p;
        int two_channel;
        float value, border;
        int leading, margin;
    } rows[] = {
        {0, 0.5f, 20, 0, 0.0f, 0.0f, 0, 0},      {1, 0.01f, 42, 1, 0.01f, 0.01f, 1, 1},
        {1, 0.1f, 42, 1, 0.1f, 0.1f, 5, 5},       {2, 0.25f, 10, 0, 2.5f, 0.0f, 5, 5},
        {3, 0.5f, 10, 1, 25.5f, 0.0f, 0, 0},      {3, 0.5f, 0, 1, 0.0f, 0.0f, 0, 0},
    };
    // Worked values: effect 1 with 0.01 at 42 pixels has leading and margin ceil(0.42) = 1, and
    // with 0.1 it has ceil(4.2) = 5. Effect 2 with 0.25 at 10 has value 2.5 and margin ceil(2 *
    // 2.5) = 5. Effect 3 at pixel size 0 gets value 0.
    for (const row& r : rows) {
        SCOPED_TRACE(r.index);
        const OGL_glyph_effect e = effect(r.index, r.v, r.p);
        EXPECT_EQ(e.two_channel, r.two_channel);
        EXPECT_FLOAT_EQ(e.value, r.value);
        EXPECT_FLOAT_EQ(e.border_fraction, r.border);
        EXPECT_EQ(e.extra_leading, r.leading);
        EXPECT_EQ(e.margin, r.margin);
    }
}

TEST(GlyphEffect, BoundingBoxes) {
    // Boxes are left, bottom, right, top.
    const OGL_glyph_box glyph{2, 0, 8, 10}, stroke{1, -1, 9, 11}, none{};
    struct row {
        int index;
        float v;
        OGL_glyph_box stroke, want;
    } rows[] = {
        {0, 0, stroke, {2, 0, 8, 10}},
        {1, 0.1f, stroke, {1, -1, 9, 11}},       // the larger stroke box
        {1, 0.1f, none, {0, 0, 8, 10}},          // an absent stroke is the zero box
        {2, 0.25f, none, {-3, -5, 13, 15}},      // grown by ceil(2 * 2.5)
        {3, 0.5f, stroke, {2, 0, 8, 10}},
    };
    // Effect 1 takes the union of the glyph and stroke boxes, so a zero stroke stretches the box
    // to the origin. Effect 2 grows each side by 5: {2 - 5, 0 - 5, 8 + 5, 10 + 5}. Effects 0 and 3
    // keep the glyph box.
    for (const row& r : rows) {
        const OGL_glyph_effect e = effect(r.index, r.v, 10);
        const OGL_glyph_box b = e.bounding_box(e, glyph, r.stroke);
        EXPECT_EQ((std::vector<int>{b.left, b.bottom, b.right, b.top}),
                  (std::vector<int>{r.want.left, r.want.bottom, r.want.right, r.want.top}))
            << r.index;
    }
}

TEST(GlyphEffect, BorderedOutlineCoversTheTextItOverlaps) {
    // Glyph 2x2 of 200 at (1, 1); stroke 4x4 at (0, 0): 255 on its ring, 100 inside.
    const unsigned char g[] = {200, 200, 200, 200};
    unsigned char s[16];
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) s[y * 4 + x] = (x == 0 || y == 0 || x == 3 || y == 3) ? 255 : 100;
    const OGL_glyph_effect e = effect(1, 0.1f, 10);
    box_rows dst(4, 4, 4);
    const OGL_coverage_bitmap gb{g, 2, 2}, sb{s, 4, 4};
    // The glyph bitmap goes at (1, 1) and the stroke at (0, 0), then the destination with 4 bytes
    // per pixel, a 16-byte row and a 4 by 4 size. Channel 0 takes the text, channel 1 the outline.
    e.render(e, gb, 1, 1, &sb, 0, 0, dst.px.data(), 4, 16, 4, 4);
    // The text's 200 is scaled by what the stroke's 100 leaves: 200 * (255 - 100) / 255.
    EXPECT_EQ(dst.at(1, 1, 0), 200 * 155 / 255);  // 121
    EXPECT_EQ(dst.at(1, 1, 1), 100);
    // Outside the glyph, the ring's 255 is all outline and no text.
    EXPECT_EQ(dst.at(0, 0, 0), 0);
    EXPECT_EQ(dst.at(0, 0, 1), 255);
    // A fully outlined pixel under text keeps no text coverage.
    const unsigned char full[] = {255};
    box_rows one(1, 1, 2);
    const OGL_coverage_bitmap fb{full, 1, 1};
    // The same one-pixel bitmap serves as both glyph and stroke: 255 * (255 - 255) / 255 = 0 text.
    e.render(e, fb, 0, 0, &fb, 0, 0, one.px.data(), 2, 2, 1, 1);
    EXPECT_EQ(one.at(0, 0, 0), 0);
    EXPECT_EQ(one.at(0, 0, 1), 255);
}

TEST(GlyphEffect, BlurKernelsAreTheseIntegers) {
    struct row {
        float sigma;
        std::vector<int> kernel;
    } rows[] = {
        {0.0f, {256}},
        {0.5f, {27, 201, 27}},
        {1.0f, {13, 62, 103, 62, 13}},
    };
    // Sigma 0 gives the single tap 256; the larger sigmas give 3 and 5 taps, symmetric about the
    // centre.
    for (const row& r : rows) EXPECT_EQ(OGL_blur_kernel(r.sigma, 2.0f), r.kernel) << r.sigma;
    // Taps off the line are skipped, not clamped: an edge pixel loses weight.
    const unsigned char src[] = {255, 255, 255};
    unsigned char dst[3];
    // Kernel 64, 128, 64 over three full pixels. The middle takes all 256 parts, giving 255. Each
    // end loses its off-line tap: 255 * 192 / 256 = 191.25, kept as 191.
    OGL_blur_pass(src, 1, 3, dst, 1, 3, 3, 1, {64, 128, 64});
    EXPECT_EQ((std::vector<int>{dst[0], dst[1], dst[2]}), (std::vector<int>{191, 255, 191}));
}

TEST(GlyphEffect, BlurredBoxGrowsAndStaysInRange) {
    const OGL_glyph_effect e = effect(2, 0.1f, 10);  // sigma 1, margin 2
    const OGL_glyph_box glyph{0, 0, 3, 3};
    // With no stroke, the blur alone grows the 3 by 3 box by the margin of 2 on every side.
    const OGL_glyph_box b = e.bounding_box(e, glyph, OGL_glyph_box{});
    EXPECT_EQ(b.width(), 3 + 2 * 2);
    EXPECT_EQ(b.height(), 3 + 2 * 2);
    const unsigned char g[9] = {255, 255, 255, 255, 255, 255, 255, 255, 255};
    box_rows dst(b.width(), b.height(), 1);
    // The glyph is placed at (2, 2), inside the margin, on a one-byte-per-pixel destination 7
    // wide.
    e.render(e, OGL_coverage_bitmap{g, 3, 3}, 2, 2, nullptr, 0, 0, dst.px.data(), 1, b.width(), b.width(), b.height());
    int total = 0;
    for (unsigned char v : dst.px) total += v;
    EXPECT_LT(dst.at(3, 3, 0), 255);          // the centre is spread out
    EXPECT_GT(dst.at(0, 3, 0), 0);            // and reaches the margin
    // The spread is symmetric: columns 0 and 6 of the middle row match.
    EXPECT_EQ(dst.at(0, 3, 0), dst.at(6, 3, 0));
    EXPECT_LE(*std::max_element(dst.px.begin(), dst.px.end()), 255);
    // Integer taps truncate, so a little coverage is lost; the sum stays within a tenth of 9 *
    // 255.
    EXPECT_NEAR(total, 9 * 255, 9 * 255 / 10);  // coverage kept within the truncation
}

TEST(GlyphEffect, GradientKeepsTheMiddleRowAndHandsTheRestToTheOutline) {
    const OGL_glyph_effect e = effect(3, 0.5f, 10);  // 25.5 per row from the middle
    const unsigned char g[5] = {255, 255, 255, 255, 40};
    box_rows dst(1, 5, 2);
    e.render(e, OGL_coverage_bitmap{g, 1, 5}, 0, 0, nullptr, 0, 0, dst.px.data(), 2, 2, 1, 5);
    struct row {
        int y, text, outline;
    } rows[] = {{0, 204, 51}, {1, 230, 25}, {2, 255, 0}, {3, 230, 25}, {4, 0, 40}};
    for (const row& r : rows) {
        EXPECT_EQ(dst.at(0, r.y, 0), r.text) << r.y;
        EXPECT_EQ(dst.at(0, r.y, 1), r.outline) << r.y;
    }
}

TEST(GlyphEffect, ABorderedFontStrokesItsGlyphsIntoTwoChannels) {
    kt::install_alert_sink();
    OGL_font plain(3), bordered(3);
    plain.init("RESOURCE:Roboto-Regular.ttf", 0, 0.0f, 0.0f, 42.0f, 1.0f);
    bordered.init("RESOURCE:Roboto-Regular.ttf", 1, 0.05f, 0.0f, 42.0f, 1.0f);
    EXPECT_FLOAT_EQ(bordered.effect_margin(), 3.0f);    // ceil(42 * 0.05)
    EXPECT_FLOAT_EQ(bordered.line_advance(), 3.0f);     // line factor 0: the leading alone
    EXPECT_EQ(bordered.bytes_per_pixel(), 4);           // no red-green textures reported
    const OGL_glyph* p = plain.find_glyph('I');
    const OGL_glyph* b = bordered.find_glyph('I');
    ASSERT_TRUE(p && b);
    // The stroke of radius 2.1 pixels reaches about two pixels past every side.
    EXPECT_GE(b->box[2] - b->box[0], p->box[2] - p->box[0] + 4);
    EXPECT_GE(b->box[3] - b->box[1], p->box[3] - p->box[1] + 4);
    // The stroke changes the box, not the advance.
    EXPECT_EQ(b->advance, p->advance);
    int outline = 0, fully_outlined_with_text = 0;
    // The page holds 4 bytes per pixel here, with channel 0 the text and channel 1 the outline, as
    // in the hand-made case above.
    const int stride = bordered.page_width() * 4;
    for (int y = b->box[1]; y < b->box[3]; ++y)
        for (int x = b->box[0]; x < b->box[2]; ++x) {
            const unsigned char* px = bordered.page_pixels() + y * stride + x * 4;
            outline += px[1] > 0;
            fully_outlined_with_text += px[1] == 255 && px[0] != 0;
        }
    EXPECT_GT(outline, 20);
    // No pixel fully under the stroke keeps any text coverage.
    EXPECT_EQ(fully_outlined_with_text, 0);
    EXPECT_TRUE(kt::alert_log().empty());
    kt::remove_alert_sink();
}

}  // namespace

namespace {

TEST(GlyphEffect, RealGlyphsBlurredGradedAndSheared) {
    kt::install_alert_sink();
    OGL_font plain(3), blurred(3), graded(3), sheared(3);
    plain.init("RESOURCE:DejaVuSans.ttf", 0, 0.0f, 0.0f, 20.0f, 1.0f);
    blurred.init("RESOURCE:DejaVuSans.ttf", 2, 0.1f, 0.0f, 20.0f, 1.0f);  // sigma 2, margin 4
    graded.init("RESOURCE:DejaVuSans.ttf", 3, 0.5f, 0.0f, 20.0f, 1.0f);
    sheared.init("RESOURCE:DejaVuSans.ttf", 0, 0.0f, 0.5f, 20.0f, 1.0f);
    const OGL_glyph* p = plain.find_glyph('I');
    const OGL_glyph* b = blurred.find_glyph('I');
    const OGL_glyph* g = graded.find_glyph('I');
    const OGL_glyph* s = sheared.find_glyph('I');
    ASSERT_TRUE(p && b && g && s);
    // The blur keeps a single channel.
    EXPECT_EQ(blurred.bytes_per_pixel(), 1);
    EXPECT_EQ(b->box[2] - b->box[0], p->box[2] - p->box[0] + 2 * 4);
    EXPECT_EQ(b->box[3] - b->box[1], p->box[3] - p->box[1] + 2 * 4);
    // The box widens by the margin of 4 on each side, and the glyph's offset moves left by the
    // same 4.
    EXPECT_EQ(b->offset_x, p->offset_x - 4);
    // Graded: the same box as plain, two channels; the middle row is full text.
    EXPECT_EQ(g->box[2] - g->box[0], p->box[2] - p->box[0]);
    const int gs = graded.page_width() * graded.bytes_per_pixel();
    // The middle row and the top row of the glyph box, both sampled at its middle column.
    const int mid = g->box[1] + (g->box[3] - g->box[1]) / 2;
    const int top = g->box[3] - 1;
    const int x = (g->box[0] + g->box[2]) / 2;
    const unsigned char* m = graded.page_pixels() + mid * gs + x * graded.bytes_per_pixel();
    const unsigned char* t = graded.page_pixels() + top * gs + x * graded.bytes_per_pixel();
    EXPECT_EQ(m[0], 255);
    EXPECT_EQ(m[1], 0);
    EXPECT_LT(t[0], 255);
    EXPECT_GT(t[1], 0);
    // A line factor shears the faces: the upright stem leans and its box widens.
    EXPECT_GT(s->box[2] - s->box[0], p->box[2] - p->box[0] + 4);
    EXPECT_TRUE(kt::alert_log().empty());
    kt::remove_alert_sink();
}

}  // namespace
