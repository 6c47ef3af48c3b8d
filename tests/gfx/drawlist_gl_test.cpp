// The draw list in real frames: geometry, a rounded rectangle, text queued before
// it yet drawn over it, a scissor, and a modelview change replayed, every pixel
// against the shapes' geometry and the font program's formula; and a screenshot of
// strings in three scripts over rounded rectangles written as a PNG for a look.
#include <SDL.h>

#include <cstdlib>

#include "core/TEX/TEX_png.h"
#include "core/ui/MACIBM_window.h"
#include "text_gl_fixture.h"

namespace {

using textgl::lin;
using textgl::picture;

class DrawListGl : public textgl::text_gl_test {
protected:
    void rect(OGL_draw_list& l, float x0, float y0, float x1, float y1) {
        float* v = nullptr;
        l.set_texture(tman::cached_textures[1]);
        l.reserve_vertices(GL_TRIANGLE_FAN, 4, &v);
        const float q[16] = {x0, y0, 0, 0, x0, y1, 0, 0, x1, y1, 0, 0, x1, y0, 0, 0};
        std::copy(q, q + 16, v);
    }
};

// Inside (1), outside (0) or too close to an edge of the fan to call (-1).
int in_fan(const std::vector<std::pair<double, double>>& p, double x, double y) {
    double least = 1e9;
    for (size_t i = 0; i < p.size(); ++i) {
        const auto [ax, ay] = p[i];
        const auto [bx, by] = p[(i + 1) % p.size()];
        const double len = std::hypot(bx - ax, by - ay);
        if (len < 1e-9) continue;
        // Clockwise fan: inside lies to the right of each edge.
        least = std::min(least, ((bx - ax) * (ay - y) - (by - ay) * (ax - x)) / len);
    }
    return least > 0.05 ? 1 : least < -0.05 ? 0 : -1;
}

std::vector<std::pair<double, double>> round_rect_points(const gui_rect& r, int radius) {
    std::vector<std::pair<double, double>> p;
    const double cx[4] = {double(r.left + radius), double(r.right - radius), double(r.right - radius),
                          double(r.left + radius)};
    const double cy[4] = {double(r.top - radius), double(r.top - radius), double(r.bottom + radius),
                          double(r.bottom + radius)};
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 11; ++i) {
            const double a = (180.0 - 90.0 * c - 9.0 * i) * M_PI / 180.0;
            p.emplace_back(std::cos(a) * radius + cx[c], std::sin(a) * radius + cy[c]);
        }
    return p;
}

TEST_F(DrawListGl, OneFrameOfGeometryTextScissorAndAMovedModelview) {
    OGL_font& f = make_font("RESOURCE:DejaVuSans.ttf", 10.5f, 2, 0, 0.0f);
    OGL_draw_list& l = OGL_main_draw_list();
    const lin bg = textgl::table_linear(33);
    clear(bg);
    l.reset_state();
    // Queued first, drawn over the rectangle recorded after it.
    l.draw_text(1, &f, 56, 56, 6, 12, std::string("Hig"), 0, 10000, 0, 1.0f);
    const gui_rect rr{2, 2, 40, 28};
    l.fill_round_rect(rr, 6, 34, 1.0f);
    // Only the left half of this one shows.
    l.set_scissor(0, 32, 20, 32);
    l.set_color(51, 1.0f);
    rect(l, 0, 32, 64, 64);
    l.clear_scissor();
    double m[16];
    OGL_mat_identity(m);
    m[12] = 40;
    m[13] = 2;
    OGL_load_modelview(m);
    l.set_color(46, 1.0f);
    rect(l, 2, 34, 12, 44);  // lands on 42..52 × 36..46
    OGL_load_identity();
    l.flush();
    EXPECT_TRUE(l.text_layers.empty());

    picture want(width, height, bg);
    const auto fan = round_rect_points(rr, 6);
    std::vector<bool> dont_care(size_t(width) * height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int in = in_fan(fan, x + 0.5, y + 0.5);
            if (in == 1) want.at(x, y) = textgl::table_linear(34);
            if (in == -1) dont_care[size_t(y) * width + x] = true;
            if (x < 20 && y >= 32) want.at(x, y) = textgl::table_linear(51);
            if (x >= 42 && x < 52 && y >= 36 && y < 46) want.at(x, y) = textgl::table_linear(46);
        }
    textgl::expect_string(want, f, 56, 56, 6, 12, "Hig", 1.0f);
    // Pixels an arc passes through too closely take the colour read.
    const std::vector<uint8_t> px = read_pixels(0, 0, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (dont_care[size_t(y) * width + x]) {
                const uint8_t* p = &px[(size_t(y) * width + x) * 4];
                want.at(x, y) = {textgl::decode(p[0] / 255.0), textgl::decode(p[1] / 255.0), textgl::decode(p[2] / 255.0)};
            }
    expect_picture(want, 2, "frame");
    // The text really lies over the rectangle: white pixels inside it.
    int white = 0;
    for (int y = 3; y < 27; ++y)
        for (int x = 3; x < 39; ++x)
            if (px[(size_t(y) * width + x) * 4] > 200) ++white;
    EXPECT_GT(white, 5);
    EXPECT_TRUE(kt::alert_log().empty());
}

// Opaque and translucent solid fills and textured quads alternate within one
// flush, and the next flush begins with a translucent textured quad: each must
// sample its texture (the built-in grey) or show its flat colour, and blend with
// what lies below it when translucent, whatever the draw before it was.
TEST_F(DrawListGl, SolidFillsAndTexturedQuadsAlternateAcrossFlushes) {
    TEX_obj* grey = tman::cached_textures[0];
    ASSERT_NE(grey, nullptr);
    ASSERT_NE(grey, tman::cached_textures[1]);
    OGL_draw_list& l = OGL_main_draw_list();
    const lin bg = textgl::table_linear(33);
    clear(bg);
    l.reset_state();
    auto textured = [&](float x0, float x1, float alpha) {
        l.set_rgba(1.0f, 1.0f, 1.0f, alpha);
        l.set_texture(grey);
        float* v = nullptr;
        l.reserve_vertices(GL_TRIANGLE_FAN, 4, &v);
        const float q[16] = {x0, 0, 0, 0, x0, 16, 0, 1, x1, 16, 1, 1, x1, 0, 1, 0};
        std::copy(q, q + 16, v);
    };
    l.set_color(51, 1.0f);
    rect(l, 0, 0, 10, 16);
    textured(10, 20, 1.0f);
    l.set_color(46, 1.0f);
    rect(l, 20, 0, 30, 16);
    l.set_color(46, 0.5f);
    rect(l, 30, 0, 40, 16);
    l.flush();
    textured(40, 50, 0.5f);
    l.flush();

    const double g = textgl::decode(130 / 255.0);
    const lin c46 = textgl::table_linear(46);
    auto half = [&](lin a) { return lin{(a.r + bg.r) / 2, (a.g + bg.g) / 2, (a.b + bg.b) / 2}; };
    const lin columns[5] = {textgl::table_linear(51), {g, g, g}, c46, half(c46), half({g, g, g})};
    picture want(width, height, bg);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 50; ++x) want.at(x, y) = columns[x / 10];
    expect_picture(want, 2, "fills and textured quads");
    EXPECT_TRUE(kt::alert_log().empty());
}

TEST_F(DrawListGl, AScreenshotOfThreeScriptsOverRoundRects) {
    const int W = 480, H = 200;
    // The window's drawable follows its new size once it is made current again.
    SDL_SetWindowSize(window->window, W, H);
    SDL_GL_MakeCurrent(window->window, SDL_GL_GetCurrentContext());
    SDL_GL_SwapWindow(window->window);
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window->window, &dw, &dh);
    ASSERT_EQ(dw, W);
    ASSERT_EQ(dh, H);
    set_view(W, H);
    OGL_gl().Viewport(0, 0, W, H);
    OGL_font& small = make_font("RESOURCE:DejaVuSans.ttf", 10.5f, 2, 0, 0.0f);
    OGL_font& large = make_font("RESOURCE:Roboto-Regular.ttf", 24.0f, 2, 0, 0.0f);
    OGL_font& bordered = make_font("RESOURCE:Roboto-Regular.ttf", 42.0f, 1, 1, 0.01f);
    OGL_draw_list& l = OGL_main_draw_list();
    clear(textgl::table_linear(33));
    l.reset_state();
    l.fill_round_rect({10, 10, 230, 90}, 8, 34, 1.0f);
    l.fill_round_rect({250, 10, 470, 90}, 12, 43, 1.0f);
    l.fill_round_rect({10, 110, 470, 190}, 20, 40, 0.8f);
    struct line {
        OGL_font* font;
        int color, outline;
        float x, y;
        const char* text;
    } lines[] = {
        {&small, 56, 56, 20, 70, "Kestrion Installer: ready"},
        {&large, 56, 56, 20, 30, "\xd0\xa3\xd1\x81\xd1\x82\xd0\xb0\xd0\xbd\xd0\xbe\xd0\xb2\xd0\xba\xd0\xb0"},  // Cyrillic
        {&large, 51, 51, 260, 50, "\xe5\xae\x89\xe8\xa3\x85\xe5\xae\x8c\xe6\x88\x90"},  // Chinese
        {&small, 47, 47, 260, 20, "gjpqy \xe4\xb8\xad\xe6\x96\x87 \xd0\x96\xd0\xb8\xd0\xb2"},
        {&bordered, 56, 76, 30, 135, "Kestrion \xd0\x96 \xe4\xb8\xad"},
    };
    for (const line& s : lines) l.draw_text(0, s.font, s.color, s.outline, s.x, s.y, std::string(s.text), 0, 10000, 0, 1.0f);
    l.flush();
    const std::vector<uint8_t> px = read_pixels(0, 0, W, H);
    const std::string path = "/tmp/kestrion_drawlist_screenshot.png";
    ASSERT_TRUE(TEX_write_png_file(path, W, H, 4, px.data()));
    // Every string left ink inside its measured box (the CJK glyphs from the fallback face).
    for (const line& s : lines) {
        SCOPED_TRACE(s.text);
        const float w = s.font->measure(s.text, s.text + std::strlen(s.text));
        int ink = 0;
        for (int y = int(s.y - s.font->descent()); y < int(s.y + s.font->ascent()); ++y)
            for (int x = int(s.x); x < int(s.x + w); ++x) {
                const uint8_t* p = &px[(size_t(y) * W + x) * 4];
                if (p[1] > 150) ++ink;  // the text colours' green is above every rectangle's
            }
        EXPECT_GT(ink, 20);
    }
    EXPECT_TRUE(kt::alert_log().empty());
}

}  // namespace
