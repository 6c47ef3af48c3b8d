// The toolkit's fonts by type: each made once with its face, size and effect, the
// CJK face as fallback, and the graphics layer's text entry points reaching them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/GUI/gui_fonts.h"
#include "core/OGL/OGL_font.h"
#include "core/ui/MACIBM_screen.h"

namespace {

TEST(GuiFonts, EachTypeIsMadeOnceWithItsSizeEffectAndFallback) {
    // Fonts that other tests of this process made first are set aside and put back.
    OGL_font* earlier[gui_font_type_count];
    for (int t = 0; t < gui_font_type_count; ++t) earlier[t] = gui_swap_font_for_test(t, nullptr);
    const float saved = MACIBM_screen().ui_scale;
    MACIBM_screen().ui_scale = 1.5f;
    struct row {
        int type;
        float size;
        int two_channel;
    } rows[] = {{0, 10.5f, 0}, {1, 10.5f, 0}, {2, 42.0f, 1},  {3, 12, 0},  {4, 13, 0},  {5, 14, 0},
                {6, 16, 0},    {7, 18, 0},    {8, 24, 0},     {9, 13, 0},  {10, 18, 0}, {11, 24, 0},
                {12, 12, 0},   {13, 24, 0},   {14, 13, 0},    {15, 14, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.type);
        OGL_font* f = gui_get_font(r.type);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(gui_get_font(r.type), f);
        EXPECT_EQ(f->scale(), 1.5f);
        EXPECT_EQ(f->effect().two_channel, r.two_channel);
        ASSERT_EQ(f->faces().size(), 2u);
        // The primary face's ascent at the scaled size, in logical pixels: about 0.7 to 1.1 of the size.
        EXPECT_GT(f->ascent(), 0.7f * r.size);
        EXPECT_LT(f->ascent(), 1.1f * r.size);
    }
    // Made at the scale current then: a later change does not reach it.
    MACIBM_screen().ui_scale = 2.0f;
    EXPECT_EQ(gui_get_font(3)->scale(), 1.5f);
    MACIBM_screen().ui_scale = saved;
    EXPECT_EQ(gui_get_font(-1), nullptr);
    EXPECT_EQ(gui_get_font(16), nullptr);
    // The border of type 2: ceil(trunc(42 × 1.5) × 0.01) device pixels of leading.
    EXPECT_EQ(gui_get_font(2)->effect().extra_leading, 1);
    // Faces differ by type: the bold type is wider than the regular one.
    const std::string w = "WWWW";
    EXPECT_GT(gui_get_font(1)->measure_string(w), gui_get_font(0)->measure_string(w));
    // A Chinese character comes from the fallback face.
    const std::string han = "\xe4\xb8\xad";
    EXPECT_GT(gui_get_font(0)->measure_string(han), 5.0f);
    for (int t = 0; t < gui_font_type_count; ++t)
        if (earlier[t]) delete gui_swap_font_for_test(t, earlier[t]);
}

TEST(GuiFonts, TheGraphicsLayersTextCallsUseType0) {
    ASSERT_NE(OGL_toolkit_font, nullptr);
    EXPECT_EQ(OGL_toolkit_font(0), gui_get_font(0));
    const std::string s = "Kestrion Installer";
    const char* b = s.data();
    const char* e = b + s.size();
    OGL_font* f = gui_get_font(0);
    EXPECT_EQ(OGL_text_measure(b, e), f->measure(b, e));
    const float half = f->measure(b, e) * 0.75f;
    EXPECT_EQ(OGL_text_break(b, e, half), f->break_text(b, e, half, false));
    EXPECT_NE(OGL_text_break(b, e, half), f->break_text(b, e, half, true)) << "no word wrap";
    EXPECT_EQ(OGL_text_fit_from_end(b, e, half), f->fit_from_end(b, e, half));
    EXPECT_EQ(OGL_text_draw(56, 3, 7, "", 10000, 0, 0, 1), 7.0f);
}

}  // namespace
