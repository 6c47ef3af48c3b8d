// Text styles: the style table, the queued runs of styled text (alpha, shadow
// under the text, nothing for a style without a font) and the fitted text's "...".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_text_styles.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/OGL/OGL_font.h"
#include "core/utils/UTL_utf8.h"

namespace {

// One text run taken out of the draw list: its layer index, the key's font, colours and alpha, and
// the run's position and text.
struct queued {
    int layer;
    OGL_font* font;
    int32_t color, outline;
    float alpha, x, y;
    std::string text;
};

// Takes the main list's queued text runs (nothing is sent to GL here).
std::vector<queued> take_queued() {
    std::vector<queued> out;
    // Each layer maps a key of font, colours and alpha to the runs drawn with that key, so runs
    // are flattened layer by layer and key by key.
    auto& layers = OGL_main_draw_list().text_layers;
    for (size_t l = 0; l < layers.size(); ++l)
        for (const auto& [key, runs] : layers[l])
            for (const OGL_text_run& r : runs)
                out.push_back({int(l), key.font, key.color, key.outline_color, key.alpha, r.x, r.y, r.text});
    // Clearing the layers makes each call return only what was queued since the previous call,
    // which is why the tests call it once first to drop leftovers.
    layers.clear();
    return out;
}

TEST(GuiTextStyles, TheTableGivesFontTypeColoursAndAlpha) {
    struct row {
        int style, font_type, color, outline;
        float alpha;
    } rows[] = {
        {0, 0, 56, 33, 1.0f},  {1, 0, 80, 56, 1.0f},   {2, 5, 33, 56, 1.0f},  {4, 5, 46, 33, 1.0f},
        {6, 5, 35, 56, 1.0f},  {7, 5, 35, 33, 1.0f},   {9, 3, 46, 33, 1.0f},  {12, 6, 35, 33, 1.0f},
        {17, 11, 56, 33, 1.0f}, {19, 13, 56, 33, 1.0f}, {20, 12, 56, 33, 1.0f}, {21, 8, 56, 33, 1.0f},
        {28, 14, 35, 33, 1.0f}, {30, 10, 35, 33, 1.0f}, {32, 5, 56, 33, 1.0f}, {33, 5, 56, 33, 0.3f},
        {34, 7, 56, 33, 1.0f}, {42, 4, 56, 33, 1.0f},  {44, 6, 33, 56, 1.0f}, {47, 3, 33, 56, 1.0f},
        {49, 7, 56, 33, 1.0f}, {50, 2, 56, 80, 1.0f},  {51, -1, 56, 56, 1.0f}, {-1, -1, 56, 56, 1.0f},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.style);
        gui_text_style s;
        // A stale cached font is planted so the check below proves gui_get_text_style resets it.
        s.cached_font = gui_get_font(9);  // must be cleared
        gui_get_text_style(r.style, &s);
        EXPECT_EQ(s.font_type, r.font_type);
        EXPECT_EQ(s.text_color, r.color);
        EXPECT_EQ(s.outline_color, r.outline);
        EXPECT_EQ(s.alpha, r.alpha);
        // No style in the table has a shadow, so the shadow type stays -1 and get_shadow_font
        // answers null.
        EXPECT_EQ(s.shadow_font_type, -1);
        EXPECT_EQ(s.cached_font, nullptr);
        // For styles 51 and -1 the type is -1 and both sides are null, since gui_get_font answers
        // null outside its types.
        EXPECT_EQ(s.get_font(), gui_get_font(r.font_type));
        EXPECT_EQ(s.get_shadow_font(), nullptr);
    }
}

TEST(GuiTextStyles, StyledTextQueuesItsRunsAtTheStylesAlpha) {
    take_queued();
    const std::string t = "Install";
    struct row {
        const char* what;
        int style;
        float caller_alpha;
        std::vector<float> alphas;  // per queued run, layer 0 first
    } rows[] = {
        {"plain style", 3, 0.8f, {0.8f}},
        {"dimmed style", 33, 0.5f, {0.15f}},
        {"style 51", 51, 1.0f, {}},
        {"style -1", -1, 1.0f, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        gui_text_style s;
        gui_get_text_style(r.style, &s);
        // The caller's alpha multiplies the style's: style 33 has alpha 0.3, so 0.5 × 0.3 gives
        // the 0.15 expected; a style with font type -1 queues no run, hence the empty lists.
        gui_draw_styled_text(s, 10, 20, t.data(), t.data() + t.size(), 0, 10000, 0, r.caller_alpha);
        const std::vector<queued> q = take_queued();
        // Checking the count first keeps the loop from reading past the expected alphas.
        ASSERT_EQ(q.size(), r.alphas.size());
        for (size_t i = 0; i < q.size(); ++i) {
            EXPECT_NEAR(q[i].alpha, r.alphas[i], 1e-6f);
            EXPECT_EQ(q[i].font, gui_get_font(s.font_type));
            EXPECT_EQ(q[i].text, t);
        }
    }
}

TEST(GuiTextStyles, TheShadowIsQueuedUnderTheTextAtItsOffset) {
    take_queued();
    gui_text_style s;
    gui_get_text_style(3, &s);
    // The shadow fields are set by hand because no style in the table has one.
    s.shadow_font_type = 6;
    s.shadow_color = 33;
    s.shadow_outline_color = 80;
    s.shadow_alpha = 0.5f;
    s.shadow_offset_x = 1;
    s.shadow_offset_y = -2;
    const std::string t = "OK";
    gui_draw_styled_text(s, 10, 20, t.data(), t.data() + t.size(), 0, 10000, 0, 0.8f);
    const std::vector<queued> q = take_queued();
    ASSERT_EQ(q.size(), 2u);
    // The shadow is queued on layer 0 and the text on layer 1, so the shadow lies under the text.
    EXPECT_EQ(q[0].layer, 0);
    EXPECT_EQ(q[0].font, gui_get_font(6));
    EXPECT_EQ(q[0].color, 33);
    EXPECT_EQ(q[0].outline, 80);
    // The caller's alpha scales the shadow too: 0.5 × 0.8 = 0.4.
    EXPECT_NEAR(q[0].alpha, 0.4f, 1e-6f);
    // The offset is added to both coordinates: x 10 + 1 = 11, y 20 + (−2) = 18.
    EXPECT_EQ(q[0].x, 11.0f);
    EXPECT_EQ(q[0].y, 18.0f);
    EXPECT_EQ(q[1].layer, 1);
    EXPECT_EQ(q[1].font, gui_get_font(5));
    EXPECT_EQ(q[1].x, 10.0f);
    EXPECT_EQ(q[1].y, 20.0f);
    // Drawing also stores the shadow's font in the style's cache field.
    EXPECT_EQ(s.cached_shadow_font, gui_get_font(6));
}

TEST(GuiTextStyles, FittedTextEndsInDotsAndFitsUnlessOnlyTheDotsRemain) {
    // Type 5 is the font of style 3, which is drawn again at the end of this test.
    OGL_font* f = gui_get_font(5);
    const std::string text = "Downloading scenery \xe4\xb8\xad\xe6\x96\x87 packages";
    const float full = f->measure_string(text);
    const float dots = f->measure_string("...");
    struct row {
        const char* what;
        float width;
        bool unchanged;
    } rows[] = {
        {"wide enough", full + 5, true},
        {"exactly wide enough", full, true},
        {"a little short", full - 1, false},
        {"half", full / 2, false},
        {"cutting into the Chinese", f->measure_string("Downloading scenery \xe4\xb8\xad..."), false},
        {"only the dots fit", dots, false},
        {"not even the dots", dots / 2, false},
        {"zero", 0, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string s = gui_fit_text(f, text, r.width);
        if (r.unchanged) {
            EXPECT_EQ(s, text);
            continue;
        }
        // A changed result always ends in the three dots, so it is at least three bytes long even
        // when no text is kept.
        ASSERT_GE(s.size(), 3u);
        EXPECT_EQ(s.substr(s.size() - 3), "...");
        const std::string kept = s.substr(0, s.size() - 3);
        EXPECT_EQ(text.compare(0, kept.size(), kept), 0) << "a prefix of the text";
        // When text is kept it must fit and be the longest fitting prefix; when only the dots
        // remain, the first character plus dots must already be too wide.
        if (s.size() > 3) {
            EXPECT_LE(f->measure_string(s), r.width);
            // The longest such prefix: one more code point would not fit.
            const char* b = text.data();
            // UTL_utf8_next steps over one whole code point, so the one-longer candidate never
            // splits a multi-byte sequence.
            const char* next = UTL_utf8_next(b + kept.size(), b, b + text.size());
            EXPECT_GT(f->measure_string(std::string(b, next) + "..."), r.width);
        } else {
            EXPECT_GT(f->measure_string(text.substr(0, 1) + "..."), r.width);
        }
    }
    // The Chinese characters are cut whole, never mid-sequence.
    EXPECT_EQ(gui_fit_text(f, text, rows[4].width), "Downloading scenery \xe4\xb8\xad...");

    // The drawing queues the fitted text; a style without a font queues nothing.
    take_queued();
    gui_text_style s;
    gui_get_text_style(3, &s);
    gui_draw_styled_text_fitted(s, 4, 5, text, 0, full / 2, 0, 1.0f);
    // Style 51 has font type -1, so its fitted draw adds no run and only style 3's remains.
    gui_get_text_style(51, &s);
    gui_draw_styled_text_fitted(s, 4, 5, text, 0, full / 2, 0, 1.0f);
    const std::vector<queued> q = take_queued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].text, gui_fit_text(f, text, full / 2));
}

TEST(GuiTextStyles, ChineseTextInType0ComesFromTheCjkFace) {
    OGL_font* f = gui_get_font(0);
    // Index 0 is the primary face and index 1 the fallback that the CJK glyphs below must come
    // from.
    ASSERT_EQ(f->faces().size(), 2u);
    struct row {
        uint32_t cp;
        size_t face;
    } rows[] = {{'A', 0}, {0x4E2D, 1}, {0x6587, 1}, {0x5B89, 1}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.cp);
        // find_glyph reports the face that supplied each glyph: the Latin letter comes from face
        // 0, the three CJK code points from face 1, none marked missing.
        const OGL_glyph* g = f->find_glyph(r.cp);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->missing, 0);
        EXPECT_EQ(g->face, f->faces()[r.face].get());
    }
}

}  // namespace
