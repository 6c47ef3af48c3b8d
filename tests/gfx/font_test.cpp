// Fonts without a GL context: the embedded faces' metrics, the CJK fallback, the
// missing-glyph rule, the glyph page's growth and limit, measuring, line counting,
// the line layout of drawn text and UTF-8 stepping over any bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_font.h"
#include "core/utils/UTL_utf8.h"
#include "core/utils/log.h"
#include "core/utils/tunables.h"
#include "gfx_test_util.h"
#include "test_util.h"

namespace {

// DejaVu draws this character as U+FFFD until a CJK face is added.
constexpr uint32_t han_zhong = 0x4E2D;  // not in DejaVu Sans

// Sends the log to a temp file so that warnings can be compared as text, and fails any test that
// raised an alert.
class Font : public ::testing::Test {
protected:
    void SetUp() override {
        kt::install_alert_sink();
        log_init_buffers();
        log_path = dir / "log.txt";
        log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
    }
    void TearDown() override {
        EXPECT_TRUE(kt::alert_log().empty());
        kt::remove_alert_sink();
        log_sync();
        log_stream().close();
    }
    std::string log_text() {
        log_sync();
        return kt::read_file(log_path);
    }
    kt::temp_dir dir;
    std::string log_path;
};

// Each face at the size the toolkit's font types use, at two UI scales; values in
// logical pixels except the advances, which are device pixels.
TEST_F(Font, EmbeddedFacesHaveTheseMetrics) {
    // Ascent, descent and line height come out whole in device pixels and are then divided by the
    // scale: DejaVu's descent at 1.5 is 4 / 1.5 = 2.6667, and Roboto 42's ascent is 59 / 1.5 =
    // 39.3333. Advances stay in device pixels, so M is 9 at scale 1 and 14 at 1.5.
    struct row {
        const char* path;
        float size, scale;
        float ascent, descent, line_height, advance_m, advance_dot;
    } rows[] = {
        {"RESOURCE:DejaVuSans.ttf", 10.5f, 1.0f, 10, 3, 12, 9, 3},
        {"RESOURCE:DejaVuSans.ttf", 10.5f, 1.5f, 10, 2.66666675f, 12, 14, 5},
        {"RESOURCE:DejaVuSansBold.ttf", 10.5f, 1.0f, 10, 3, 12, 10, 4},
        {"RESOURCE:DejaVuSansBold.ttf", 10.5f, 1.5f, 10, 2.66666675f, 12, 16, 6},
        {"RESOURCE:Roboto-Regular.ttf", 42, 1.0f, 39, 11, 49, 37, 11},
        {"RESOURCE:Roboto-Regular.ttf", 42, 1.5f, 39.3333321f, 10.666667f, 49.3333321f, 55, 17},
        {"RESOURCE:Roboto-Regular.ttf", 12, 1.0f, 12, 3, 14, 10, 3},
        {"RESOURCE:Roboto-Regular.ttf", 12, 1.5f, 11.333333f, 3.33333325f, 14, 16, 5},
        {"RESOURCE:Roboto-Regular.ttf", 13, 1.0f, 13, 4, 15, 11, 3},
        {"RESOURCE:Roboto-Regular.ttf", 13, 1.5f, 12.666667f, 3.33333325f, 15.333333f, 17, 5},
        {"RESOURCE:Roboto-Regular.ttf", 14, 1.0f, 13, 4, 16, 12, 4},
        {"RESOURCE:Roboto-Regular.ttf", 14, 1.5f, 13.333333f, 4, 16.666666f, 18, 6},
        {"RESOURCE:Roboto-Regular.ttf", 16, 1.0f, 15, 4, 19, 14, 4},
        {"RESOURCE:Roboto-Regular.ttf", 16, 1.5f, 15.333333f, 4, 18.666666f, 21, 6},
        {"RESOURCE:Roboto-Regular.ttf", 18, 1.0f, 17, 5, 21, 16, 5},
        {"RESOURCE:Roboto-Regular.ttf", 18, 1.5f, 17.333334f, 4.66666651f, 21.333334f, 24, 7},
        {"RESOURCE:Roboto-Regular.ttf", 24, 1.0f, 23, 6, 28, 21, 6},
        {"RESOURCE:Roboto-Regular.ttf", 24, 1.5f, 22.666666f, 6, 28, 31, 10},
        {"RESOURCE:RobotoCondensed-Regular.ttf", 13, 1.0f, 13, 4, 15, 10, 3},
        {"RESOURCE:RobotoCondensed-Regular.ttf", 13, 1.5f, 12.666667f, 3.33333325f, 15.333333f, 15, 5},
        {"RESOURCE:RobotoCondensed-Regular.ttf", 18, 1.0f, 17, 5, 21, 14, 5},
        {"RESOURCE:RobotoCondensed-Regular.ttf", 18, 1.5f, 17.333334f, 4.66666651f, 21.333334f, 20, 7},
        {"RESOURCE:RobotoCondensed-Regular.ttf", 24, 1.0f, 23, 6, 28, 18, 6},
        {"RESOURCE:RobotoCondensed-Regular.ttf", 24, 1.5f, 22.666666f, 6, 28, 27, 10},
        {"RESOURCE:Roboto-Light.ttf", 12, 1.0f, 12, 3, 14, 10, 3},
        {"RESOURCE:Roboto-Light.ttf", 12, 1.5f, 11.333333f, 3.33333325f, 14, 16, 4},
        {"RESOURCE:Roboto-Light.ttf", 24, 1.0f, 23, 6, 28, 21, 6},
        {"RESOURCE:Roboto-Light.ttf", 24, 1.5f, 22.666666f, 6, 28, 31, 9},
        {"RESOURCE:Roboto-Bold.ttf", 13, 1.0f, 13, 4, 15, 11, 4},
        {"RESOURCE:Roboto-Bold.ttf", 13, 1.5f, 12.666667f, 3.33333325f, 15.333333f, 17, 6},
        {"RESOURCE:Roboto-Bold.ttf", 14, 1.0f, 13, 4, 16, 12, 4},
        {"RESOURCE:Roboto-Bold.ttf", 14, 1.5f, 13.333333f, 4, 16.666666f, 18, 6},
        {"RESOURCE:NotoSansCJK-SC-Regular.otf", 10.5f, 1.0f, 13, 4, 15, 9, 3},
        {"RESOURCE:NotoSansCJK-SC-Regular.otf", 10.5f, 1.5f, 12.666667f, 3.33333325f, 15.333333f, 13, 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.path) + " " + std::to_string(r.size) + " x" + std::to_string(r.scale));
        OGL_font f(3);
        f.init(r.path, 0, 0.0f, 0.0f, r.size, r.scale);
        // Each file gives exactly one face.
        ASSERT_EQ(f.faces().size(), 1u);
        EXPECT_FLOAT_EQ(f.ascent(), r.ascent);
        EXPECT_FLOAT_EQ(f.descent(), r.descent);
        EXPECT_FLOAT_EQ(f.line_height(), r.line_height);
        EXPECT_FLOAT_EQ(f.glyph('M'), r.advance_m);
        EXPECT_FLOAT_EQ(f.glyph('.'), r.advance_dot);
    }
}

TEST_F(Font, MetricsWithoutFacesAndTheDerivedOnes) {
    // A font that was never initialised has no faces: its metrics report -1 and its text height is
    // 0.
    OGL_font none(3);
    EXPECT_EQ(none.ascent(), -1.0f);
    EXPECT_EQ(none.descent(), -1.0f);
    EXPECT_EQ(none.line_height(), -1.0f);
    EXPECT_EQ(none.text_height(), 0.0f);
    EXPECT_EQ(none.centered_baseline(10.0f, 15.0f), 13.0f);
    EXPECT_EQ(none.glyph('a'), 0.0f);  // nothing at all: U+FFFD stands missing

    OGL_font f(3);
    // Arguments: effect 0, value 0, line factor 0.5, size 10.5, scale 1.5.
    f.init("RESOURCE:DejaVuSans.ttf", 0, 0.0f, 0.5f, 10.5f, 1.5f);
    EXPECT_FLOAT_EQ(f.text_height(), 16.0f);            // ceil(12.67) + ceil(2.67)
    EXPECT_FLOAT_EQ(f.line_advance(), 5.0f);            // max(10, 2.67) * 0.5
    EXPECT_FLOAT_EQ(f.centered_baseline(0, 21), 6.0f);  // ceil((10.5 - 5) * 1.5) / 1.5
    EXPECT_EQ(f.effect_margin(), 0.0f);
}

TEST_F(Font, PreloadClassChoosesThePageWidthAndTheGlyphsRasterisedAtInit) {
    const OGL_caps saved = OGL_get_caps();
    struct row {
        int preload_class;
        float size, scale;
        int effect, texture_rg;
        int page_width;
        size_t glyphs;
        int bytes_per_pixel;
    } rows[] = {
        {0, 10.5f, 1.0f, 0, 0, 128, 42, 1},   // trunc(105): digits and punctuation
        {0, 5.0f, 1.0f, 0, 0, 64, 42, 1},     // 50, raised to 64
        {0, 0.1f, 1.0f, 0, 0, 64, 42, 1},     // 1
        {1, 10.5f, 1.0f, 1, 1, 1024, 95, 2},  // 672: every printable ASCII character
        {1, 3.0f, 1.5f, 1, 0, 512, 95, 4},    // 288
        {2, 10.5f, 1.0f, 0, 0, 1024, 95, 1},
        {3, 10.5f, 1.0f, 3, 1, 1024, 0, 2},
    };
    // Each width in the table is the next power of two at or above the product, never under 64:
    // 105 goes to 128, 50 and 1 to 64, 672 to 1024, and 288 to 512. Two-channel effects take 2
    // bytes per pixel with red-green textures and 4 without. Class 3 places no glyph, so in this
    // table only it leaves the page clean.
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.preload_class << " " << r.size);
        // The caps are overwritten for each row and restored after the loop.
        OGL_get_caps().texture_rg = r.texture_rg;
        OGL_font f(r.preload_class);
        f.init("RESOURCE:DejaVuSans.ttf", r.effect, 0.05f, 0.0f, r.size, r.scale);
        EXPECT_EQ(f.page_width(), r.page_width);
        EXPECT_EQ(f.glyph_count(), r.glyphs);
        EXPECT_EQ(f.bytes_per_pixel(), r.bytes_per_pixel);
        EXPECT_EQ(f.page_dirty(), r.glyphs > 0);
    }
    OGL_get_caps() = saved;
}

TEST_F(Font, TheEmbeddedCjkFaceIsTheSimplifiedChineseOneAndSuppliesWhatDejaVuLacks) {
    OGL_font cjk(3);
    cjk.init("RESOURCE:NotoSansCJK-SC-Regular.otf", 0, 0.0f, 0.0f, 10.5f, 1.0f);
    ASSERT_EQ(cjk.faces().size(), 1u);
    EXPECT_STREQ(cjk.faces()[0]->face->family_name, "Noto Sans CJK SC");
    // The first face in the file is the simplified Chinese one.
    EXPECT_EQ(cjk.faces()[0]->face->face_index, 0);

    OGL_font f(3);
    f.init("RESOURCE:DejaVuSans.ttf", 0, 0.0f, 0.0f, 10.5f, 1.0f);
    // Alone, DejaVu draws the character as U+FFFD, which it has.
    EXPECT_EQ(f.glyph(han_zhong), f.glyph(0xFFFD));
    EXPECT_EQ(f.find_glyph(han_zhong), f.find_glyph(0xFFFD));
    // The CJK face is appended after DejaVu, and the character now comes from it, as g->face shows
    // below.
    f.add_face("RESOURCE:NotoSansCJK-SC-Regular.otf", 10.5f);
    ASSERT_EQ(f.faces().size(), 2u);
    const float advance = f.glyph(han_zhong);
    EXPECT_FLOAT_EQ(advance, 11.0f);
    const OGL_glyph* g = f.find_glyph(han_zhong);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->face, f.faces()[1].get());
    EXPECT_EQ(g->missing, 0);
    // Rasterised: its box in the page holds coverage.
    int covered = 0;
    // One byte per pixel here, so a row is page_width bytes. More than 10 pixels must be above
    // half coverage.
    for (int y = g->box[1]; y < g->box[3]; ++y)
        for (int x = g->box[0]; x < g->box[2]; ++x) covered += f.page_pixels()[y * f.page_width() + x] > 128;
    EXPECT_GT(covered, 10);
    EXPECT_GT(g->box[2] - g->box[0], 5);
    EXPECT_TRUE(f.page_dirty());
}

TEST_F(Font, PageGrowsByTheRowsItNeedsAndTexMemFollows) {
    // The tracked memory is read before and compared after, so other fonts alive at the time do
    // not matter.
    const float before = tv_font_tex_mem.value();
    {
        OGL_font f(3);
        f.init("RESOURCE:DejaVuSans.ttf", 0, 0.0f, 0.0f, 40.0f, 1.0f);
        // Class 3 preloads nothing, so the page starts with no rows.
        EXPECT_EQ(f.page_width(), 1024);  // trunc(40 * 200) capped
        EXPECT_EQ(f.page_height(), 0);
        f.glyph('W');
        const int first = f.page_height();
        const OGL_glyph* w = f.find_glyph('W');
        EXPECT_EQ(first, w->box[3]);  // cursor row 1 + the box's height
        EXPECT_EQ(w->box[1], 1);
        EXPECT_EQ(w->box[0], 1);
        // The tracked memory rises by exactly the rows the page took.
        EXPECT_FLOAT_EQ(tv_font_tex_mem.value() - before, static_cast<float>(first));
        // A second, taller glyph on the same shelf grows the page to its height.
        f.glyph('g');
        const OGL_glyph* g = f.find_glyph('g');
        // The next glyph on the shelf starts one pixel after the previous box.
        EXPECT_EQ(g->box[0], w->box[2] + 1);
        EXPECT_EQ(f.page_height(), std::max(w->box[3], g->box[3]));
        EXPECT_FLOAT_EQ(tv_font_tex_mem.value() - before, static_cast<float>(f.page_height()));
        // Re-initialising gives the rows back.
        f.init("RESOURCE:DejaVuSans.ttf", 0, 0.0f, 0.0f, 40.0f, 1.0f);
        EXPECT_EQ(f.page_height(), 0);
        EXPECT_FLOAT_EQ(tv_font_tex_mem.value(), before);
        // A glyph placed after the re-init is given back when the font is destroyed at the end of
        // the scope.
        f.glyph('x');
    }
    EXPECT_FLOAT_EQ(tv_font_tex_mem.value(), before);
}

TEST_F(Font, AFullPageTakesNoMoreGlyphsWhichThenStandMissingWithOneWarning) {
    OGL_font f(3);
    // Glyphs several hundred rows tall fill the 16 MiB page in a few dozen.
    f.init("RESOURCE:DejaVuSans.ttf", 0, 0.0f, 0.0f, 900.0f, 1.0f);
    // Stops at the first character that is stored as missing with advance 0, the first that found
    // no room.
    uint32_t c = 'A';
    for (; c < 0x250; ++c) {
        if (f.glyph(c) == 0.0f && f.find_glyph(c) && f.find_glyph(c)->missing) break;
    }
    ASSERT_LT(c, 0x250u) << "the page never filled";
    // The page never exceeds the limit in bytes.
    EXPECT_LE(static_cast<size_t>(f.page_width()) * f.page_height() * f.bytes_per_pixel(), OGL_font_page_limit);
    // U+FFFD could not be placed either: missing ones take no space and draw nothing.
    EXPECT_EQ(f.glyph(c + 1), 0.0f);
    OGL_glyph_quad q;
    bool has = true;
    EXPECT_EQ(f.glyph_quad(c + 1, 0, 0, 0, 0, 0, &q, &has), 0.0f);
    EXPECT_FALSE(has);
    EXPECT_EQ(f.measure_string("A"), f.glyph('A'));  // stored glyphs still measure
    // One warning, although both c and c + 1 failed.
    EXPECT_EQ(log_text(),
              "WARNING: the glyph page of the font RESOURCE:DejaVuSans.ttf is full; further characters are drawn as "
              "missing.\n");
}

// DejaVu Sans 10.5 at scale 1: a 6, b 7, space 3, "/" 4, W 10, tab 12, U+FFFD 11.
TEST_F(Font, MeasuringBreakingAndCountingLines) {
    OGL_font f(2);
    f.init("RESOURCE:DejaVuSans.ttf", 0, 0.0f, 0.0f, 10.5f, 1.0f);
    struct measure_row {
        std::string text;
        float width;
    } measures[] = {
        {"", 0}, {"ab", 13}, {"a\tb", 25}, {"ab\na", 13}, {"a\nab", 13}, {"a\rb", 24},
    };
    // Worked from the widths above: "ab" is 6 + 7 = 13, and "a\tb" is 6 + 12 + 7 = 25. A newline
    // keeps the widest line, 13. A lone carriage return measures as U+FFFD: 6 + 11 + 7 = 24.
    for (const measure_row& r : measures) EXPECT_EQ(f.measure_string(r.text), r.width) << r.text;

    struct count_row {
        std::string text;
        float width;
        int lines;
    } counts[] = {
        {"", 100, 1},  {"a\n", 100, 1},   {"a\n\nb", 100, 3}, {"a\r\nb", 100, 3},
        {"ab ab", 15, 2}, {"ab ab", 100, 1}, {"WWW", 5, 3},      {"ab ab ab", 20, 3},
    };
    // A trailing newline adds no line, and CR and LF each end one. A character wider than the
    // width takes a line of its own, so "WWW" at 5 gives 3. "ab ab ab" at 20 gives 3, since "ab
    // ab" is 13 + 3 + 13 = 29.
    for (const count_row& r : counts) EXPECT_EQ(f.count_lines(r.text, r.width), r.lines) << r.text;
    // A null range counts 0 lines, where the empty string counted 1.
    EXPECT_EQ(f.count_lines_utf8(nullptr, nullptr, 100), 0);

    const std::string s = "ab ab";
    const char* b = s.data();
    const char* e = b + s.size();
    EXPECT_EQ(f.break_text(b, e, 100, false), e);
    EXPECT_EQ(f.break_text(b, e, 20, false), b + 3);  // "ab " is 16, "ab a" 22
    EXPECT_EQ(f.break_text(b, e, 20, true), b + 3);
    EXPECT_EQ(f.break_text(b, e, 14, false), b + 2);
    EXPECT_EQ(f.break_text(b, e, 14, true), b + 2);
    // fit_from_end returns the first byte of the longest tail that fits. At 13 that is the last
    // "ab"; at 6 not even "b" (7) fits, so it returns the end.
    EXPECT_EQ(f.fit_from_end(b, e, 100), b);
    EXPECT_EQ(f.fit_from_end(b, e, 13), b + 3);
    EXPECT_EQ(f.fit_from_end(b, e, 6), e);
    // Scale 1.5 measures device advances back in logical pixels.
    OGL_font big(2);
    big.init("RESOURCE:DejaVuSans.ttf", 0, 0.0f, 0.0f, 10.5f, 1.5f);
    // M is 14 device pixels at 1.5, so "MM" is 28 / 1.5.
    EXPECT_FLOAT_EQ(big.measure_string("MM"), 28.0f / 1.5f);
}

// One expected line: its text, where its pen starts, its baseline and its measured width.
struct line_want {
    std::string text;
    float pen_x, baseline, width;
};

// The count is asserted first, so a line too many or too few stops the check before the loop
// indexes past either vector.
void expect_lines(const std::vector<OGL_text_line>& got, const std::vector<line_want>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::string(got[i].begin, got[i].end), want[i].text);
        EXPECT_FLOAT_EQ(got[i].pen_x, want[i].pen_x);
        EXPECT_FLOAT_EQ(got[i].baseline, want[i].baseline);
        EXPECT_FLOAT_EQ(got[i].width, want[i].width);
    }
}

TEST_F(Font, DrawnTextIsLaidOutInTheseLines) {
    OGL_font f(2);
    f.init("RESOURCE:DejaVuSans.ttf", 0, 0.0f, 0.0f, 10.5f, 1.0f);
    struct row {
        const char* name;
        std::string text;
        float wrap;
        int alignment;
        std::vector<line_want> lines;
        float y_after;
    } rows[] = {
        {"tab", "a\tb", 100, 0, {{"a\tb", 20, 50, 25}}, 38},
        {"two words", "ab ab", 20, 0, {{"ab", 20, 50, 13}, {"ab", 20, 38, 13}}, 26},
        {"path", "a/b/ab", 25, 0, {{"a/b/", 20, 50, 21}, {"ab", 20, 38, 13}}, 26},
        {"wide character", "WW", 5, 0, {{"W", 20, 50, 0}, {"W", 20, 38, 0}}, 26},
        {"CR LF wrapped", "a\r\nb", 100, 0, {{"a", 20, 50, 6}, {"", 20, 38, 0}, {"b", 20, 26, 7}}, 14},
        {"CR LF unwrapped", "a\r\nb", 10000, 0, {{"a", 20, 50, 6}, {"", 20, 50, 0}, {"b", 20, 50, 7}}, 50},
        {"centred", "ab", 10000, 1, {{"ab", 13, 50, 13}}, 50},
        {"right", "ab", 10000, 2, {{"ab", 7, 50, 13}}, 50},
        {"trailing spaces", "ab   ", 15, 0, {{"ab", 20, 50, 13}}, 38},
        {"fixed advance", "ab ab", 100, 0, {{"ab ab", 20, 50, 0}}, 38},
    };
    // The pen starts at (20, 50), and each wrapped line sits 12 lower. "path" breaks after the
    // slash, since "a/b/a" would be 27, over 25. Centred "ab" starts at 20 - 6.5 = 13.5, which
    // lands on 13, and right-aligned "ab" at 20 - 13 = 7. Trailing spaces are not counted in the
    // width.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<OGL_text_line> lines;
        const float fixed = std::string(r.name) == "fixed advance" ? 8.0f : 0.0f;
        std::vector<line_want> want = r.lines;
        // With the fixed advance of 8, the five characters of "ab ab" measure 5 * 8 = 40.
        if (fixed != 0.0f) want[0].width = 40;
        const float y = f.layout(20, 50, r.text.data(), r.text.data() + r.text.size(), fixed, r.wrap, r.alignment, &lines);
        expect_lines(lines, want);
        EXPECT_FLOAT_EQ(y, r.y_after);
    }
    std::vector<OGL_text_line> lines;
    // An empty text with a null end gives no lines and leaves y at 50.
    EXPECT_EQ(f.layout(20, 50, "", nullptr, 0, 100, 0, &lines), 50.0f);
    EXPECT_TRUE(lines.empty());
    // A tab draws nothing and advances by four spaces.
    OGL_glyph_quad q;
    bool has = true;
    // A tab is four spaces of 3, so 12.
    EXPECT_EQ(f.glyph_quad('\t', 0, 0, 0, 0, 0, &q, &has), 12.0f);
    EXPECT_FALSE(has);
}

// Chinese and Japanese have no spaces to break at: a line breaks between two of their
// characters, but never before a closing mark or small kana nor after an opening
// mark, and the line count that sizes a text agrees with the lines drawn.
TEST_F(Font, ChineseAndJapaneseBreakBetweenCharactersButNotBeforeClosingMarks) {
    OGL_font f(3);
    f.init("RESOURCE:DejaVuSans.ttf", 0, 0.0f, 0.0f, 10.5f, 1.0f);
    f.add_face("RESOURCE:NotoSansCJK-SC-Regular.otf", 10.5f);
    ASSERT_FLOAT_EQ(f.measure_string("\u4E2D"), 11.0f);  // every character here is 11 wide
    struct row {
        const char* name;
        std::string text;
        float wrap;
        std::vector<std::string> lines;
    } rows[] = {
        {"two a line", "\u4E2D\u6587\u4E2D\u6587", 25, {"\u4E2D\u6587", "\u4E2D\u6587"}},
        // "スキャン": the small ャ stays with the キ before it.
        {"small kana", "\u30B9\u30AD\u30E3\u30F3", 25, {"\u30B9", "\u30AD\u30E3", "\u30F3"}},
        // "はい。いいえ": the full stop stays with its sentence.
        {"full stop", "\u306F\u3044\u3002\u3044\u3044\u3048", 25,
         {"\u306F", "\u3044\u3002", "\u3044\u3044", "\u3048"}},
        // "「中」文": the opening bracket goes with what it opens.
        {"opening bracket", "\u4E2D\u300C\u4E2D\u300D\u6587", 35,
         {"\u4E2D", "\u300C\u4E2D\u300D", "\u6587"}},
        {"long vowel mark", "\u30C7\u30FC\u30BF\u30FC", 25, {"\u30C7\u30FC", "\u30BF\u30FC"}},
        // Latin words in a Chinese line still break only at their spaces.
        {"latin inside", "\u4E2Dab ab", 30, {"\u4E2Dab", "ab"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<OGL_text_line> lines;
        // At 11 per character, a wrap of 25 holds two characters and 35 holds three. In "small
        // kana" the small ャ cannot start a line, so it moves down together with the キ before it.
        f.layout(20, 50, r.text.data(), r.text.data() + r.text.size(), 0, r.wrap, 0, &lines);
        std::vector<std::string> got;
        for (const OGL_text_line& l : lines) {
            got.emplace_back(l.begin, l.end);
            // No line may exceed the wrap.
            EXPECT_LE(l.width, r.wrap) << got.back();
        }
        EXPECT_EQ(got, r.lines);
        // The count that sizes a text agrees with the lines drawn.
        EXPECT_EQ(f.count_lines(r.text, r.wrap), static_cast<int>(r.lines.size()));
    }
}

TEST_F(Font, CentredTextStartsOnTheDevicePixelGrid) {
    OGL_font f(2);
    f.init("RESOURCE:DejaVuSans.ttf", 0, 0.0f, 0.0f, 10.5f, 1.5f);
    for (float x : {10.3f, 10.5f, 11.1f, 57.77f}) {
        std::vector<OGL_text_line> lines;
        // With a null end the text runs to its terminating zero.
        f.layout(x, 20.2f, "ab", nullptr, 0, 10000, 1, &lines);
        ASSERT_EQ(lines.size(), 1u);
        // The start in device pixels must be whole; the 0.001 absorbs float error in the product.
        const float device = lines[0].pen_x * 1.5f;
        EXPECT_FLOAT_EQ(device, std::floor(device + 0.001f)) << x;
        // The text is still centred to within one device pixel.
        EXPECT_NEAR(lines[0].pen_x + lines[0].width / 2, x, 1.0f / 1.5f) << x;
        // The baseline 20.2 is 30.3 device pixels, which snaps to 30.
        EXPECT_FLOAT_EQ(lines[0].baseline * 1.5f, 30.0f);
    }
}

TEST_F(Font, GlyphQuadsSitOnThePenAndTurnClockwise) {
    OGL_font f(3);
    f.init("RESOURCE:DejaVuSans.ttf", 0, 0.0f, 0.0f, 10.5f, 1.0f);
    const OGL_glyph* g = f.find_glyph('W');
    ASSERT_NE(g, nullptr);
    OGL_glyph_quad q;
    bool has = false;
    // Returns the advance of W, 10. The quad's corners are the pen plus the glyph's offset, and
    // its page coordinates are the box divided by the page size.
    EXPECT_EQ(f.glyph_quad('W', 100, 200, 0, 0, 0, &q, &has), 10.0f);
    ASSERT_TRUE(has);
    const float w = static_cast<float>(g->box[2] - g->box[0]), h = static_cast<float>(g->box[3] - g->box[1]);
    // Each vertex is x, y, then the two page coordinates. Vertex 0 is the lower left corner and
    // vertex 2 the opposite one.
    EXPECT_FLOAT_EQ(q.v[0][0], 100 + g->offset_x);
    EXPECT_FLOAT_EQ(q.v[0][1], 200 + g->offset_y);
    EXPECT_FLOAT_EQ(q.v[2][0], 100 + g->offset_x + w);
    EXPECT_FLOAT_EQ(q.v[2][1], 200 + g->offset_y + h);
    EXPECT_FLOAT_EQ(q.v[0][2], static_cast<float>(g->box[0]) / f.page_width());
    EXPECT_FLOAT_EQ(q.v[1][3], static_cast<float>(g->box[3]) / f.page_height());
    // A quarter turn clockwise about the pen: up becomes right.
    OGL_glyph_quad r;
    f.glyph_quad('W', 100, 200, 100, 200, 90, &r, &has);
    // Upright, vertex 1 lies h above vertex 0; turned, it lies h to the right.
    EXPECT_NEAR(r.v[1][0] - r.v[0][0], h, 1e-3);
    EXPECT_NEAR(r.v[1][1] - r.v[0][1], 0, 1e-3);
}

// Stands in for the modal alert in the child. It prints the type and the three texts, joined by |,
// to stderr, where EXPECT_EXIT looks for them; a null text prints as empty.
void print_alert(const macibm_alert_content& c, unsigned type) {
    auto t = [](const std::string* x) { return x ? x->c_str() : ""; };
    std::fprintf(stderr, "alert %u: %s|%s|%s\n", type, t(c.text1), t(c.text2), t(c.text3));
}

TEST_F(Font, AnUnreadableFontEndsTheProgramNamingItsPath) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Not the fixture's folder: the threadsafe style runs the test again in a child.
    const std::string missing_file = "/nonexistent-kestrion-fonts/missing.ttf";
    // Each case must exit with code 1 after alert 4. The plain path's expected text stops right
    // after the path.
    struct row {
        std::string path, resource_bytes, want;
    } rows[] = {
        {"RESOURCE:NoSuchFont.ttf", "",
         "alert 4: Error: unable to make font from file|RESOURCE:NoSuchFont.ttf|(We could not open the file and read "
         "its contents.)"},
        {missing_file, "", "alert 4: Error: unable to make font from file|" + missing_file},
        {"RESOURCE:Junk.ttf", "not a font at all",
         "alert 4: Error: unable to make font from file|RESOURCE:Junk.ttf|(Free-type could not process the .ttf file.)"},
    };
    for (const row& r : rows) {
        // The hook and the junk resource are set up inside the child, where init runs.
        EXPECT_EXIT(
            {
                MACIBM_alert_hooks().run_modal_alert = print_alert;
                std::unique_ptr<FILE_test_resource> res;
                if (!r.resource_bytes.empty()) res = std::make_unique<FILE_test_resource>("Junk.ttf", r.resource_bytes);
                OGL_font f(3);
                f.init(r.path, 0, 0.0f, 0.0f, 10.5f, 1.0f);
            },
            testing::ExitedWithCode(1), testing::HasSubstr(r.want))
            << r.path;
    }
}

TEST(FontQuadBatch, HoldsOneHundredTwentyEightQuadsWithTheirIndexList) {
    auto batch = std::make_unique<OGL_quad_batch>();
    // Six indices per quad, two triangles over its four vertices: quad 1 uses 4 to 7, and quad 127
    // uses 508 to 511.
    EXPECT_EQ(std::vector<uint16_t>(batch->indices, batch->indices + 12),
              (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(std::vector<uint16_t>(batch->indices + 127 * 6, batch->indices + 128 * 6),
              (std::vector<uint16_t>{508, 509, 510, 508, 510, 511}));
    OGL_glyph_quad q{};
    // append reports false until the batch holds 127 quads, and true when the 128th fills it.
    for (int i = 0; i < 127; ++i) {
        q.v[0][0] = static_cast<float>(i);
        EXPECT_FALSE(batch->append(q)) << i;
    }
    q.v[3][3] = 7.0f;
    EXPECT_TRUE(batch->append(q));
    EXPECT_EQ(batch->count, 128);
    // 16 floats per quad: quad 126 starts at 126 * 16, and the last float of quad 127 is its
    // v[3][3], which is 7.
    EXPECT_EQ(batch->vertices[126 * 16], 126.0f);
    EXPECT_EQ(batch->vertices[128 * 16 - 1], 7.0f);
    EXPECT_TRUE(batch->append(q));  // full: nothing written past the storage
    EXPECT_EQ(batch->count, 128);
    batch->reset();
    EXPECT_EQ(batch->count, 0);
    EXPECT_EQ(batch->write, 0);
}

// Bad bytes are measured as U+FFFD, one per unit the decoder gives: a sequence cut
// short is never taken for the character its first bytes would begin.
TEST_F(Font, BadBytesMeasureAsReplacementCharacters) {
    OGL_font f(3);
    f.init("RESOURCE:DejaVuSans.ttf", 0, 0.0f, 0.0f, 10.5f, 1.0f);
    f.add_face("RESOURCE:NotoSansCJK-SC-Regular.otf", 10.5f);
    const std::string fffd = "\xEF\xBF\xBD";
    // U+00C0 has a different width from U+FFFD, so a cut-short sequence read as that character
    // would show in the measure.
    ASSERT_NE(f.measure_string(fffd), f.measure_string("\u00C0"));
    struct row {
        std::string bad;
        std::string as;
    } rows[] = {
        {"a\xC3", "a" + fffd},                               // U+00C0 cut short by the end
        {std::string("a\xC3") + "b", "a" + fffd + "b"},      // ... and by another byte
        {"a\xE4\xB8", "a" + fffd},                           // U+4E00 cut short by the end
        {std::string("a\xE4\xB8") + "b", "a" + fffd + "b"},  // ... and by another byte
        {std::string("\x80\x80") + "a", fffd + fffd + "a"},  // stray continuations
        {"\xC0\xAF", fffd + fffd},                           // overlong "/"
        {"\xED\xA0\x80", fffd + fffd + fffd},                // surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},     // above U+10FFFF
    };
    // Each byte the decoder rejects counts as its own U+FFFD: the overlong pair gives two, the
    // surrogate three, and the value above U+10FFFF four.
    for (const row& r : rows)
        EXPECT_EQ(f.measure_string(r.bad), f.measure_string(r.as)) << testing::PrintToString(r.bad);
}

TEST_F(Font, Utf8SteppingStaysInsideItsRange) {
    struct row {
        std::string bytes;
        std::vector<uint32_t> code_points;
    } rows[] = {
        {"a\xC3\xA9z", {'a', 0xE9, 'z'}},
        {"\xE4\xB8\xAD", {0x4E2D}},
        {"\xF0\x9F\x98\x80!", {0x1F600, '!'}},
        {"\x80\x80" "a", {0xFFFD, 0xFFFD, 'a'}},  // a stray continuation is a unit of its own
        {"a\xE4\xB8", {'a', 0xFFFD}},             // cut short by the end
        {"\xF0", {0xFFFD}},
        {"\xFF" "b", {0xFFFD, 'b'}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.bytes);
        // A copy on the heap, so that a read past its end is caught by the sanitizer.
        std::vector<char> buf(r.bytes.begin(), r.bytes.end());
        const char* b = buf.data();
        const char* e = b + buf.size();
        std::vector<uint32_t> got;
        // Steps forward by UTL_utf8_next from b, decoding at each step without reading past e.
        for (const char* p = b; p < e; p = UTL_utf8_next(p, b, e)) got.push_back(UTL_utf8_decode(p, e).code_point);
        EXPECT_EQ(got, r.code_points);
        size_t back = 0;
        // Stepping back from the end takes as many steps as stepping forward.
        for (const char* p = e; p > b; p = UTL_utf8_prev(p, b, e)) ++back;
        EXPECT_EQ(back, r.code_points.size());
        // From inside a sequence the next step reaches the next code point.
        for (const char* p = b; p < e; ++p) {
            const char* n = UTL_utf8_next(p, b, e);
            EXPECT_GT(n, p);
            EXPECT_LE(n, e);
        }
    }
}

}  // namespace
