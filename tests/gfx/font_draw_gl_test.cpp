// Drawn text on a real context: every pixel of the frame against the glyph page
// blended by the font program's formula, for plain and bordered fonts, opaque and
// translucent; and the text of the toolkit's entry point inside its measured box.
#include "text_gl_fixture.h"

namespace {

using textgl::lin;
using textgl::picture;

class FontDrawGl : public textgl::text_gl_test {};

OGL_font* hooked = nullptr;

TEST_F(FontDrawGl, TextInColour56On40StaysInsideItsMeasuredBox) {
    OGL_font& f = make_font("RESOURCE:DejaVuSans.ttf", 10.5f, 2, 0, 0.0f);
    hooked = &f;
    OGL_toolkit_font = [](int) { return hooked; };
    const lin bg = textgl::table_linear(40);
    clear(bg);
    const char* text = "Kestrion";
    const float x = 4, y = 30;
    EXPECT_EQ(OGL_text_draw(56, x, y, text, 10000.0f, 0, 0, 1.0f), y);
    OGL_toolkit_font = nullptr;
    picture want(width, height, bg);
    textgl::expect_string(want, f, 56, 56, x, y, text, 1.0f);
    const std::vector<uint8_t> px = expect_picture(want, 2, "Kestrion");
    // The measured box: the advance width, from the descent to the ascent.
    OGL_toolkit_font = [](int) { return hooked; };
    const float w = OGL_text_measure(text, text + 8);
    OGL_toolkit_font = nullptr;
    ASSERT_EQ(w, f.measure(text, text + 8));
    const int left = int(x), right = int(std::ceil(x + w));
    const int bottom = int(std::floor(y - f.descent())), top = int(std::ceil(y + f.ascent()));
    int lit = 0, white = 0, outside = 0;
    for (int py = 0; py < height; ++py)
        for (int px_ = 0; px_ < width; ++px_) {
            const uint8_t* p = &px[(size_t(py) * width + px_) * 4];
            const bool is_bg = std::abs(p[0] - 26) <= 1 && std::abs(p[1] - 38) <= 1 && std::abs(p[2] - 51) <= 1;
            if (is_bg) continue;
            ++lit;
            if (p[0] == 255 && p[1] == 255 && p[2] == 255) ++white;
            if (px_ < left || px_ >= right || py < bottom || py >= top) ++outside;
        }
    EXPECT_GT(lit, 40);
    EXPECT_GT(white, 0) << "fully covered pixels show colour 56 itself";
    EXPECT_EQ(outside, 0) << "box " << left << ".." << right << " x " << bottom << ".." << top;
    EXPECT_TRUE(kt::alert_log().empty());
}

TEST_F(FontDrawGl, PlainAndBorderedTextBlendAsTheFontProgramPromises) {
    struct row {
        const char* name;
        const char* file;
        float size;
        int preload, effect;
        float value;
        OGL_color_index color, outline;
        float alpha;
        const char* text;
        float x, y;
        OGL_color_index background;
    } rows[] = {
        {"plain opaque", "RESOURCE:DejaVuSans.ttf", 10.5f, 2, 0, 0.0f, 56, 33, 1.0f, "Wg", 5, 20, 40},
        {"plain 0.6", "RESOURCE:DejaVuSans.ttf", 10.5f, 2, 0, 0.0f, 51, 33, 0.6f, "Ax", 5, 20, 34},
        // Type 2 of the toolkit: the outline colour 76 (red) round white text.
        {"bordered opaque", "RESOURCE:Roboto-Regular.ttf", 42.0f, 1, 1, 0.01f, 56, 76, 1.0f, "Ko", 2, 14, 33},
        {"bordered 0.5", "RESOURCE:Roboto-Regular.ttf", 42.0f, 1, 1, 0.01f, 56, 76, 0.5f, "o", 10, 14, 40},
        {"bordered, outline = text", "RESOURCE:Roboto-Regular.ttf", 42.0f, 1, 1, 0.01f, 56, 56, 1.0f, "o", 10, 14, 33},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        OGL_font& f = make_font(r.file, r.size, r.preload, r.effect, r.value);
        const lin bg = textgl::table_linear(r.background);
        clear(bg);
        const std::string text = r.text;
        f.draw_string_outlined(r.color, r.outline, r.x, r.y, text.data(), text.data() + text.size(), 0, 10000, 0,
                               r.alpha, 0, 0, 0);
        picture want(width, height, bg);
        textgl::expect_string(want, f, r.color, r.outline, r.x, r.y, text, r.alpha);
        const std::vector<uint8_t> px = expect_picture(want, 2, r.name);
        if (r.effect == 1 && r.outline != r.color && r.alpha == 1.0f) {
            // The outline shows: red well above green and blue next to white text.
            int red = 0;
            for (size_t i = 0; i < px.size(); i += 4)
                if (px[i] > 150 && px[i + 1] < 120 && px[i + 2] < 120) ++red;
            EXPECT_GT(red, 10);
        }
        EXPECT_EQ(ctx->blend_mode, 0) << "drawing returns to the ordinary blend";
    }
    EXPECT_TRUE(kt::alert_log().empty());
}

}  // namespace
