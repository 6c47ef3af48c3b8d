// Text drawing on the recording fake: the calls of one drawn string, the batch
// drawn every 128 glyphs, nested batches that set up once, the outline colour of
// a two-channel font, a page grown inside a batch, the text entry point's styles,
// the panel offset and a turned string.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_shader.h"
#include "core/TEX/TEX_delete_queue.h"
#include "core/TEX/tman.h"
#include "core/ui/MACIBM_screen.h"
#include "gfx_test_util.h"
#include "text_fake_fixture.h"
#include "tman_fixture.h"

namespace {

using calls = std::vector<std::string>;
using kt::gl_call;

// Records the GL calls of text drawing on the fake. The fonts a test makes live in this fixture
// and are released in TearDown before the base fixture's own teardown. The toolkit-font hook is
// cleared there too, so no later test reaches fonts that are gone.
class FontDrawFake : public kt::text_fake_test {
protected:
    void SetUp() override {
        kt::text_fake_test::SetUp();
        // Whatever the base setup issued is dropped, so each test's expected lists start from its
        // own calls.
        fake.clear();
    }
    void TearDown() override {
        fonts.clear();
        OGL_toolkit_font = nullptr;
        kt::text_fake_test::TearDown();
    }
    // The arguments to init are the file, effect, effect value, line factor 0, size 10.5 and scale
    // 1. Each font is held through a unique_ptr, so the reference returned stays valid when later
    // fonts grow the vector.
    OGL_font& make_font(int preload, int effect = 0, float value = 0.0f, const char* file = "RESOURCE:DejaVuSans.ttf") {
        fonts.push_back(std::make_unique<OGL_font>(preload));
        fonts.back()->init(file, effect, value, 0.0f, 10.5f, 1.0f);
        return *fonts.back();
    }
    // The state, colour, layout and draw calls, in order.
    calls drawing() const {
        // A starts-with match (rfind at position 0). The prefixes exclude one another: "Enable("
        // with its parenthesis does not take EnableVertexAttribArray, and "VertexAttrib4f(" does
        // not take VertexAttribPointer. So each call is kept at most once, in recorded order.
        calls out;
        for (const std::string& c : fake.calls)
            for (const char* p : {"Enable(", "Disable(", "DepthMask", "BlendFunc", "VertexAttrib4f(", "VertexAttribPointer",
                                  "EnableVertexAttribArray", "DisableVertexAttribArray", "DrawElements", "TexImage2D",
                                  "BindTexture"})
                if (c.rfind(p, 0) == 0) out.push_back(c);
        return out;
    }
    // Counts the calls whose name begins with the prefix, as the "VertexAttrib4f(2" checks below
    // rely on.
    size_t count(const std::string& prefix) const { return fake.calls_named(prefix).size(); }

    std::vector<std::unique_ptr<OGL_font>> fonts;
};

TEST_F(FontDrawFake, OneStringSetsUpBlendsPremultipliedDrawsOnceAndReturns) {
    OGL_font& f = make_font(2);
    f.upload_page();  // the preloaded page, so that the string adds none
    // Read after the upload, so the expected BindTexture names the page's real texture.
    const long long page = f.page_texture()->gl_name.load();
    // The reset makes the draw bind the page again, so BindTexture shows up in the expected list.
    OGL_reset_texture_cache();
    fake.clear();
    const std::string s = "Hi!";
    // Arguments: colour 56, pen (10, 20), the text range, fixed advance 0 (the glyphs' own), wrap
    // 10000, alignment 0, alpha 0.5, then the turn centre and angle, all 0. With wrap 10000 the
    // returned y is the starting 20.
    const float y = f.draw_string(56, 10, 20, s.data(), s.data() + s.size(), 0, 10000, 0, 0.5f, 0, 0, 0);
    EXPECT_EQ(y, 20.0f);
    // Premultiplied blend first. Then colour 56 as (1, 1, 1) with alpha 0.5 on attribute 2, and a
    // zero outline colour on attribute 10. Attributes 0 and 9 take two floats each on a shared
    // 16-byte stride. The draw is 18 indices, 6 for each of the 3 glyphs, and the ordinary blend
    // is put back last.
    const calls want = {
        gl_call("Enable", {GL_BLEND}),
        gl_call("BlendFunc", {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}),
        "VertexAttrib4f(2, 1, 1, 1, 0.5)",
        "VertexAttrib4f(10, 0, 0, 0, 0)",
        gl_call("BindTexture", {GL_TEXTURE_2D, page}),
        gl_call("VertexAttribPointer", {0, 2, GL_FLOAT, 0, 16}),
        gl_call("VertexAttribPointer", {9, 2, GL_FLOAT, 0, 16}),
        gl_call("EnableVertexAttribArray", {9}),
        gl_call("DrawElements", {GL_TRIANGLES, 18, GL_UNSIGNED_SHORT}),
        gl_call("BlendFunc", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}),
    };
    EXPECT_EQ(drawing(), want);
    // The shared quad batch is left empty once the string is drawn.
    EXPECT_EQ(OGL_font_quad_batch().count, 0);
    // Nothing to draw: nothing sent.
    fake.clear();
    // An empty range, where begin equals end, returns y unchanged.
    EXPECT_EQ(f.draw_string(56, 10, 33, s.data(), s.data(), 0, 10000, 0, 1, 0, 0, 0), 33.0f);
    const char empty[] = "";
    // A null end takes the text up to its terminating zero, which here is the first byte, so again
    // nothing is drawn.
    EXPECT_EQ(f.draw_string(56, 10, 34, empty, nullptr, 0, 10000, 0, 1, 0, 0, 0), 34.0f);
    EXPECT_TRUE(fake.calls.empty());
    // The opaque colour and the depth test asked for by a batch.
    f.begin_batch(34, 34, 1.0f, true);
    f.end_batch();
    EXPECT_EQ(drawing(), (calls{gl_call("BlendFunc", {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}), gl_call("Enable", {GL_DEPTH_TEST}),
                                "VertexAttrib4f(2, 0.0862745, 0.470588, 0.709804, 1)", "VertexAttrib4f(10, 0, 0, 0, 0)",
                                gl_call("BlendFunc", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA})}));
}

TEST_F(FontDrawFake, TheBatchIsDrawnEvery128GlyphsAndAtTheEnd) {
    OGL_font& f = make_font(2);
    // 1 and 128 fill at most one batch, 129 spills one glyph into a second, and 300 needs three.
    for (int n : {1, 128, 129, 300}) {
        SCOPED_TRACE(n);
        fake.clear();
        const std::string s(static_cast<size_t>(n), 'x');
        f.draw_string(56, 0, 20, s.data(), s.data() + s.size(), 1.0f, 10000, 0, 1, 0, 0, 0);
        calls want;
        // One DrawElements per full batch of 128 and one for the rest. For 300 that is 768, 768
        // and 6 * 44 = 264 indices.
        for (int left = n; left > 0; left -= 128)
            want.push_back(gl_call("DrawElements", {GL_TRIANGLES, 6 * std::min(left, 128), GL_UNSIGNED_SHORT}));
        EXPECT_EQ(fake.calls_named("DrawElements"), want);
    }
}

TEST_F(FontDrawFake, NestedBatchesSetUpOnceAndDrawTogether) {
    OGL_font& f = make_font(2);
    // The outer level sets up state with colour 56, and drawing is held until it ends.
    f.begin_batch(56, 56, 1.0f, false);
    f.begin_batch(34, 34, 1.0f, false);  // inner: no work
    const std::string a = "ab", b = "cde";
    f.draw_string(56, 0, 20, a.data(), a.data() + a.size(), 0, 10000, 0, 1, 0, 0, 0);
    f.draw_string(56, 0, 40, b.data(), b.data() + b.size(), 0, 10000, 0, 1, 0, 0, 0);
    // Closes the inner level only: nesting drops from 2 to 1 and nothing is drawn yet.
    f.end_batch();
    EXPECT_EQ(count("DrawElements"), 0u);
    EXPECT_EQ(f.batch_nesting(), 1);
    f.end_batch();
    f.end_batch();  // unmatched: ignored
    EXPECT_EQ(f.batch_nesting(), 0);
    // Only the outer colour is sent; the inner begin's colour 34 never reaches the context.
    EXPECT_EQ(fake.calls_named("VertexAttrib4f(2"), (calls{"VertexAttrib4f(2, 1, 1, 1, 1)"}));
    // Both strings, 2 + 3 glyphs, go out in one call of 5 * 6 = 30 indices.
    EXPECT_EQ(fake.calls_named("DrawElements"), (calls{gl_call("DrawElements", {GL_TRIANGLES, 30, GL_UNSIGNED_SHORT})}));
    // One BlendFunc at the outer begin, and one restoring the blend at the outer end.
    EXPECT_EQ(count("BlendFunc"), 2u);
}

TEST_F(FontDrawFake, APageGrownInsideABatchDrawsTheHeldQuadsWithTheOldPageFirst) {
    OGL_font& f = make_font(3);  // nothing preloaded: every new letter grows the page
    f.begin_batch(56, 56, 1.0f, false);
    const std::string a = "a", b = "(";
    f.draw_string(56, 0, 20, a.data(), a.data() + a.size(), 0, 10000, 0, 1, 0, 0, 0);
    // The page height once "a" is placed, kept to compare with the height after "(" grows the
    // page.
    const size_t first_height = static_cast<size_t>(f.page_height());
    // Placing "(" grows the page while the quad of "a" is still held in the batch.
    f.draw_string(56, 0, 40, b.data(), b.data() + b.size(), 0, 10000, 0, 1, 0, 0, 0);
    f.end_batch();
    // Only uploads, draws and binds are kept, in order.
    calls seq;
    for (const std::string& c : drawing())
        if (c.rfind("DrawElements", 0) == 0 || c.rfind("TexImage2D", 0) == 0 || c.rfind("BindTexture", 0) == 0) seq.push_back(c);
    // Upload, the first quad drawn, upload of the grown page, the second quad drawn.
    calls kinds;
    // Binds are dropped and each call is cut to its name before the first parenthesis, so the
    // check is on order, not on sizes.
    for (const std::string& c : seq)
        if (c.rfind("BindTexture", 0) != 0) kinds.push_back(c.substr(0, c.find('(')));
    // The first DrawElements comes before the second upload, so the held quad is drawn against the
    // page as it was.
    EXPECT_EQ(kinds, (calls{"TexImage2D", "DrawElements", "TexImage2D", "DrawElements"})) << testing::PrintToString(seq);
    EXPECT_EQ(fake.calls_named("DrawElements"), (calls{gl_call("DrawElements", {GL_TRIANGLES, 6, GL_UNSIGNED_SHORT}),
                                                       gl_call("DrawElements", {GL_TRIANGLES, 6, GL_UNSIGNED_SHORT})}));
    EXPECT_GT(static_cast<size_t>(f.page_height()), first_height);
}

TEST_F(FontDrawFake, ABorderedFontSendsItsOutlineColourOnAttribute10WithItsArrayOff) {
    // Effect 1 with value 0.05 makes a two-channel font.
    OGL_font& f = make_font(2, 1, 0.05f);
    ASSERT_EQ(f.effect().two_channel, 1);
    ctx->attrib_mask |= 8;  // a layout left attribute 10's array on
    // The fake stands as the layout that last set the arrays.
    ctx->layout_source = &fake;
    // Text 56, outline 76, alpha 0.25: attribute 10 carries the outline colour with the batch
    // alpha, (1, 0, 0, 0.25).
    f.begin_batch(56, 76, 0.25f, false);
    f.end_batch();
    EXPECT_EQ(fake.calls_named("VertexAttrib4f(10"), (calls{"VertexAttrib4f(10, 1, 0, 0, 0.25)"}));
    // Attribute 10 is sent as a constant, so its array is turned off, the mask bit is cleared and
    // the layout source is forgotten.
    EXPECT_EQ(fake.calls_named("DisableVertexAttribArray"), (calls{gl_call("DisableVertexAttribArray", {10})}));
    EXPECT_EQ(ctx->attrib_mask & 8, 0);
    EXPECT_EQ(ctx->layout_source, nullptr) << "the layout that had it on applies itself again";
    // The same colour for text and outline: no outline.
    fake.clear();
    // Outline 56 equals text 56: attribute 10 gets zeros and no array is touched.
    f.begin_batch(56, 56, 1.0f, false);
    f.end_batch();
    EXPECT_EQ(fake.calls_named("VertexAttrib4f(10"), (calls{"VertexAttrib4f(10, 0, 0, 0, 0)"}));
    EXPECT_EQ(count("DisableVertexAttribArray"), 0u);
}

// The hook below captures nothing, so it reaches the fonts and reports the asked type through
// these globals.
OGL_font* type_fonts[2] = {nullptr, nullptr};
int asked_type = -1;

TEST_F(FontDrawFake, TheTextEntryPointPicksTheFontAndAdvanceByStyle) {
    type_fonts[0] = &make_font(2);
    type_fonts[1] = &make_font(2, 0, 0.0f, "RESOURCE:DejaVuSansBold.ttf");
    OGL_toolkit_font = [](int type) {
        asked_type = type;
        return type_fonts[type];
    };
    // Style 0 uses type 0 and style 1 uses type 1, each with its own advances. Styles 2, 3 and 4
    // use type 1 with fixed steps of 6, 8 and 10. Styles 5 and 50 fall back to type 0.
    struct row {
        int style, type;
        float step;  // 0: the glyph's own advance
    } rows[] = {{0, 0, 0}, {1, 1, 0}, {2, 1, 6}, {3, 1, 8}, {4, 1, 10}, {5, 0, 0}, {50, 0, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.style);
        fake.drawn_positions.clear();
        asked_type = -1;
        // Arguments: colour 56, pen (10, 20), the text, wrap 10000, the style, then 0 and alpha 1.
        // The returned y is the starting 20.
        EXPECT_EQ(OGL_text_draw(56, 10, 20, "ll", 10000, r.style, 0, 1.0f), 20.0f);
        EXPECT_EQ(asked_type, r.type);
        // One entry per draw. The 12 positions are the 2 quads of "ll" at 6 each, so p[6] is the
        // first position of the second glyph and p[6].first - p[0].first is the step between pens.
        ASSERT_EQ(fake.drawn_positions.size(), 1u);
        const auto& p = fake.drawn_positions[0];
        ASSERT_EQ(p.size(), 12u);
        const float step = r.step != 0 ? r.step : type_fonts[r.type]->glyph('l');
        EXPECT_FLOAT_EQ(p[6].first - p[0].first, step);
    }
}

TEST_F(FontDrawFake, ThePanelOffsetMovesTheTextAndAnAngleTurnsItClockwise) {
    OGL_font& f = make_font(2);
    const std::string s = "l";
    f.draw_string(56, 10, 20, s.data(), s.data() + s.size(), 0, 10000, 0, 1, 0, 0, 0);
    const auto plain = fake.drawn_positions.back();
    MACIBM_screen().panel_offset_x = 7;
    MACIBM_screen().panel_offset_y = 3;
    // Wrap 100 instead of 10000: the returned y is one line height below 20.
    EXPECT_EQ(f.draw_string(56, 10, 20, s.data(), s.data() + s.size(), 0, 100, 0, 1, 0, 0, 0), 20.0f - f.line_height());
    const auto moved = fake.drawn_positions.back();
    // Every vertex is moved by exactly (7, 3).
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_FLOAT_EQ(moved[i].first, plain[i].first + 7);
        EXPECT_FLOAT_EQ(moved[i].second, plain[i].second + 3);
    }
    // The screen offsets outlive the test, so they are set back to 0 before the turned draw and
    // for later tests.
    MACIBM_screen().panel_offset_x = MACIBM_screen().panel_offset_y = 0;
    // A quarter turn clockwise about (10, 20): (x, y) goes to (10 + (y − 20), 20 − (x − 10)).
    f.draw_string(56, 10, 20, s.data(), s.data() + s.size(), 0, 10000, 0, 1, 10, 20, 90);
    const auto turned = fake.drawn_positions.back();
    for (size_t i = 0; i < plain.size(); ++i) {
        // For example, a plain vertex at (12, 25) must land at (10 + 5, 20 - 2) = (15, 18).
        EXPECT_NEAR(turned[i].first, 10 + (plain[i].second - 20), 1e-4);
        EXPECT_NEAR(turned[i].second, 20 - (plain[i].first - 10), 1e-4);
    }
}

}  // namespace
