// The skin images drawn at build time, read back from the resource table with
// libpng: every scale variant's size and cell grid, that each name resolves to its
// variant at each UI scale, and that the pixels suit how the toolkit draws them
// (states that differ, arrows pointing the right way, rings with a clear middle,
// bars whose middle third can be stretched or tiled). Rows are counted from the
// bottom, as the program's reader delivers them: cell row 0 is the bottom strip.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/GUI/gui_image_cache.h"
#include "core/files/FILE_resources.h"
#include "core/ui/MACIBM_screen.h"

namespace {

struct sheet {
    const char* name;
    int cell_w, cell_h;  // logical pixels
    int cols, rows;
};
const sheet sheets[] = {
    {"focus_res_major", 24, 24, 1, 1},        {"focus_res_square", 12, 12, 1, 1},
    {"dg_checkbox", 16, 16, 1, 6},            {"dg_radiobutton", 16, 16, 1, 6},
    {"dg_radiobutton_large", 22, 22, 1, 6},   {"fill_box_text", 24, 24, 1, 2},
    {"fill_box_text_spacious", 24, 32, 1, 2}, {"slider_handle_empty", 20, 20, 1, 2},
    {"slider_bg_graph", 24, 12, 1, 1},        {"slider_fg_h_hover", 18, 12, 1, 1},
    {"scroll_btn_v", 14, 14, 2, 2},           {"scroll_btn_h", 14, 14, 2, 2},
    {"scrollbar_v", 14, 42, 1, 1},            {"scrollbar_h", 42, 14, 1, 1},
    {"scrollbar_thumb_v", 14, 42, 1, 1},      {"scrollbar_thumb_h", 42, 14, 1, 1},
    {"scrollbar_corner", 14, 14, 1, 1},       {"floating_window", 17, 17, 3, 2},
    {"dropdown", 108, 24, 1, 1},              {"dropdown_expanded", 108, 24, 1, 1},
    {"dropdown_expanded_bottom", 24, 8, 1, 1}, {"dropdown_popup_separator", 24, 9, 1, 1},
    {"button_rad_v11_dropdown", 24, 24, 1, 5},
    {"help_tip_anchor", 10, 4, 1, 1},         {"help_tip_anchor_inverted", 10, 4, 1, 1},
    {"button_minor", 24, 24, 1, 3},           {"button_minor_disableable", 24, 24, 1, 4},
    {"button_tertiary", 24, 24, 1, 3},        {"button_tertiary_disableable", 24, 24, 1, 4},
    {"focus_res_minor", 24, 24, 1, 1},        {"focus_res_tertiary", 24, 24, 1, 1},
    {"focus_res_tertiary_glow_only", 24, 24, 1, 1}, {"focus_res_checkbox", 20, 20, 1, 1},
    {"focus_res_radio", 20, 20, 1, 1},        {"separator_hor_tight", 24, 1, 1, 1},
    {"icon_check_sm", 16, 16, 1, 1},          {"button_settings_gray", 24, 24, 1, 3},
    {"logo_ins", 200, 40, 1, 1},              {"image_background_screenshot_ins", 400, 300, 1, 1},
};

struct scale {
    const char* suffix;
    double factor;
};
const scale scales[] = {{"", 1.0}, {"@1.5x", 1.5}, {"@2x", 2.0}};

const sheet& find_sheet(const std::string& name) {
    for (const sheet& s : sheets)
        if (name == s.name) return s;
    std::abort();
}

// An RGBA image with rows from the bottom.
struct image {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
    const uint8_t* at(int x, int y) const { return &px[(size_t(y) * width + x) * 4]; }
    int alpha(int x, int y) const { return at(x, y)[3]; }
    double luma(int x, int y) const {
        const uint8_t* p = at(x, y);
        return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    }
};

// Decodes "RESOURCE:<file>" with libpng; an empty image when it is missing or bad.
image read_resource(const std::string& file) {
    image out;
    const FILE_resource_bytes b = FILE_find_resource(file);
    if (!b) return out;
    png_image pi;
    std::memset(&pi, 0, sizeof pi);
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&pi, b.data, b.size)) return out;
    pi.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> top_first(PNG_IMAGE_SIZE(pi));
    if (!png_image_finish_read(&pi, nullptr, top_first.data(), 0, nullptr)) {
        png_image_free(&pi);
        return out;
    }
    out.width = int(pi.width);
    out.height = int(pi.height);
    out.px.resize(top_first.size());
    const size_t row = size_t(out.width) * 4;
    for (int y = 0; y < out.height; ++y)
        std::memcpy(&out.px[row * size_t(y)], &top_first[row * size_t(out.height - 1 - y)], row);
    return out;
}

std::string file_of(const sheet& s, const scale& k) { return std::string(s.name) + k.suffix + ".png"; }

// One cell of a sheet, in the cell's own pixels (y from the cell's bottom).
struct cell_view {
    const image& im;
    int x0, y0, w, h;
    cell_view(const image& i, const sheet& s, int col, int row)
        : im(i), x0(col * (i.width / s.cols)), y0(row * (i.height / s.rows)), w(i.width / s.cols), h(i.height / s.rows) {}
    int alpha(int x, int y) const { return im.alpha(x0 + x, y0 + y); }
    double luma(int x, int y) const { return im.luma(x0 + x, y0 + y); }
    const uint8_t* at(int x, int y) const { return im.at(x0 + x, y0 + y); }
};

TEST(SkinImages, EveryScaleHasTheScaledCellGridAndEveryCellIsDrawn) {
    for (const sheet& s : sheets)
        for (const scale& k : scales) {
            SCOPED_TRACE(file_of(s, k));
            const image im = read_resource(file_of(s, k));
            ASSERT_GT(im.width, 0) << "missing or undecodable";
            const int cw = int(std::lround(s.cell_w * k.factor)), ch = int(std::lround(s.cell_h * k.factor));
            EXPECT_EQ(im.width, cw * s.cols);
            EXPECT_EQ(im.height, ch * s.rows);
            // The nine-slice drawing takes a cell's natural size as the image's size
            // over its grid and scale, rounded: that must give back the plain cell.
            EXPECT_EQ(std::lround(double(im.width) / s.cols / k.factor), s.cell_w);
            EXPECT_EQ(std::lround(double(im.height) / s.rows / k.factor), s.cell_h);
            for (int col = 0; col < s.cols; ++col)
                for (int row = 0; row < s.rows; ++row) {
                    const cell_view c(im, s, col, row);
                    int opaque = 0;
                    for (int y = 0; y < c.h; ++y)
                        for (int x = 0; x < c.w; ++x) opaque += c.alpha(x, y) >= 128;
                    EXPECT_GT(opaque, 0) << "cell " << col << ", " << row << " is empty";
                }
        }
}

TEST(SkinImages, EachNameResolvesToItsOwnVariantAtEachUiScale) {
    const float saved = MACIBM_screen().ui_scale;
    for (const scale& k : scales)
        for (const sheet& s : sheets) {
            SCOPED_TRACE(file_of(s, k));
            gui_image_cache_reset_for_test();
            MACIBM_screen().ui_scale = float(k.factor);
            std::string path;
            int first = -1;
            ASSERT_TRUE(gui_resource_path(std::string(s.name) + ".png", &path, nullptr, &first, nullptr));
            EXPECT_EQ(path, "RESOURCE:" + file_of(s, k));
            EXPECT_EQ(first, 1);
        }
    MACIBM_screen().ui_scale = saved;
    gui_image_cache_reset_for_test();
}

// Check boxes and radio buttons: cells 0 checked and pressed (or disabled and
// checked), 1 disabled, 2 normal, 3 hovered, 4 pressed, 5 checked.
TEST(SkinImages, ToggleCellsShowTheirStates) {
    for (const char* name : {"dg_checkbox", "dg_radiobutton", "dg_radiobutton_large"})
        for (const scale& k : scales) {
            const sheet& s = find_sheet(name);
            SCOPED_TRACE(file_of(s, k));
            const image im = read_resource(file_of(s, k));
            ASSERT_EQ(im.height, 6 * std::lround(s.cell_h * k.factor));
            std::vector<cell_view> cells;
            for (int i = 0; i < 6; ++i) cells.emplace_back(im, s, 0, i);
            const int w = cells[0].w, h = cells[0].h;
            // The mark: light, opaque pixels in the middle half of the cell.
            auto mark_pixels = [&](const cell_view& c) {
                int n = 0;
                for (int y = h / 4; y < h - h / 4; ++y)
                    for (int x = w / 4; x < w - w / 4; ++x) n += c.alpha(x, y) >= 200 && c.luma(x, y) >= 170;
                return n;
            };
            const int middle = (w / 2) * (h / 2);
            for (int i : {0, 5}) EXPECT_GT(mark_pixels(cells[size_t(i)]), middle / 10) << "cell " << i << " has no mark";
            for (int i : {1, 2, 3, 4}) EXPECT_EQ(mark_pixels(cells[size_t(i)]), 0) << "cell " << i << " shows a mark";
            // Disabled is dimmer than normal: less light and less cover.
            auto weight = [&](const cell_view& c) {
                double sum = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) sum += c.luma(x, y) * c.alpha(x, y) / 255.0 + c.alpha(x, y);
                return sum;
            };
            EXPECT_LT(weight(cells[1]), 0.8 * weight(cells[2]));
            // Every state looks different from every other.
            for (int a = 0; a < 6; ++a)
                for (int b = a + 1; b < 6; ++b) {
                    double diff = 0;
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                            for (int ch = 0; ch < 4; ++ch) diff += std::abs(cells[size_t(a)].at(x, y)[ch] - cells[size_t(b)].at(x, y)[ch]);
                    EXPECT_GT(diff / (w * h), 8.0) << "cells " << a << " and " << b << " look alike";
                }
        }
}

// The light glyph pixels of a dark control.
template <class F> void for_glyph(const cell_view& c, F f) {
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            if (c.alpha(x, y) >= 128 && c.luma(x, y) >= 150) f(x, y);
}

// How far the glyph spreads across the axis in the half of the cell before the
// middle (first) and after it (second), along the axis given.
std::pair<int, int> spreads(const cell_view& c, bool along_y) {
    int lo[2] = {1 << 20, 1 << 20}, hi[2] = {-1, -1};
    const int mid = along_y ? c.h / 2 : c.w / 2;
    for_glyph(c, [&](int x, int y) {
        const int along = along_y ? y : x, across = along_y ? x : y;
        if (along == mid && (along_y ? c.h : c.w) % 2) return;
        const int half = along < mid ? 0 : 1;
        lo[half] = std::min(lo[half], across);
        hi[half] = std::max(hi[half], across);
    });
    return {hi[0] - lo[0], hi[1] - lo[1]};
}

TEST(SkinImages, ScrollButtonsPointAwayFromTheTrackAndShowThePress) {
    for (const scale& k : scales) {
        {
            const sheet& s = find_sheet("scroll_btn_v");
            SCOPED_TRACE(file_of(s, k));
            const image im = read_resource(file_of(s, k));
            ASSERT_GT(im.width, 0);
            for (int col = 0; col < 2; ++col) {
                // Row 0, the bottom strip, is the low end: its arrow points down, so the
                // chevron is wider in its upper half; row 1 points up.
                const auto low = spreads(cell_view(im, s, col, 0), true), high = spreads(cell_view(im, s, col, 1), true);
                EXPECT_GT(low.second, low.first) << "column " << col;
                EXPECT_GT(high.first, high.second) << "column " << col;
            }
            // Column 1 is the pressed look.
            const cell_view normal(im, s, 0, 0), pressed(im, s, 1, 0);
            EXPECT_NE(std::memcmp(normal.at(normal.w / 2, normal.h / 5), pressed.at(normal.w / 2, normal.h / 5), 4), 0);
        }
        {
            const sheet& s = find_sheet("scroll_btn_h");
            SCOPED_TRACE(file_of(s, k));
            const image im = read_resource(file_of(s, k));
            ASSERT_GT(im.width, 0);
            for (int row = 0; row < 2; ++row) {
                // Column 0 is the left end, pointing left: wider in its right half.
                const auto left = spreads(cell_view(im, s, 0, row), false), right = spreads(cell_view(im, s, 1, row), false);
                EXPECT_GT(left.second, left.first) << "row " << row;
                EXPECT_GT(right.first, right.second) << "row " << row;
            }
            // Row 1 is the pressed look.
            const cell_view normal(im, s, 0, 0), pressed(im, s, 0, 1);
            EXPECT_NE(std::memcmp(normal.at(normal.w / 5, normal.h / 2), pressed.at(normal.w / 5, normal.h / 2), 4), 0);
        }
    }
}

// Focus rings are stretched over the focused control with a third of their size
// kept at each corner: the middle must be clear, the edges drawn.
TEST(SkinImages, FocusRingsHaveAClearMiddleAndDrawnEdges) {
    for (const char* name : {"focus_res_major", "focus_res_square", "focus_res_minor", "focus_res_tertiary",
                             "focus_res_checkbox"})
        for (const scale& k : scales) {
            const sheet& s = find_sheet(name);
            SCOPED_TRACE(file_of(s, k));
            const image im = read_resource(file_of(s, k));
            ASSERT_GT(im.width, 0);
            const int w = im.width, h = im.height;
            for (int y = h / 3; y < h - h / 3; ++y)
                for (int x = w / 3; x < w - w / 3; ++x) ASSERT_EQ(im.alpha(x, y), 0) << x << ", " << y;
            EXPECT_GE(im.alpha(w / 2, 0), 200);
            EXPECT_GE(im.alpha(w / 2, h - 1), 200);
            EXPECT_GE(im.alpha(0, h / 2), 200);
            EXPECT_GE(im.alpha(w - 1, h / 2), 200);
        }
}

// Tracks are stretched and thumbs tiled along their length from the middle third:
// every line across the bar in that third must be the same.
TEST(SkinImages, ScrollBarMiddleThirdsRepeat) {
    for (const char* name : {"scrollbar_v", "scrollbar_thumb_v", "scrollbar_h", "scrollbar_thumb_h"})
        for (const scale& k : scales) {
            const sheet& s = find_sheet(name);
            SCOPED_TRACE(file_of(s, k));
            const image im = read_resource(file_of(s, k));
            ASSERT_GT(im.width, 0);
            const bool vertical = im.height > im.width;
            const int len = vertical ? im.height : im.width, across = vertical ? im.width : im.height;
            const int first = len / 3, last = len - len / 3;
            int drawn = 0;
            for (int t = 0; t < across; ++t) {
                const uint8_t* ref = vertical ? im.at(t, first) : im.at(first, t);
                drawn += ref[3] >= 200;
                for (int a = first + 1; a < last; ++a)
                    ASSERT_EQ(std::memcmp(ref, vertical ? im.at(t, a) : im.at(a, t), 4), 0) << "at " << a << ", across " << t;
            }
            EXPECT_GT(drawn, 0);
        }
}

// The dropdown's text stops 33 pixels short of its right edge: the arrow lives in
// those pixels, which stay in the right third that stretching keeps.
TEST(SkinImages, DropdownArrowsStayInTheLast33Pixels) {
    for (const char* name : {"dropdown", "dropdown_expanded"})
        for (const scale& k : scales) {
            const sheet& s = find_sheet(name);
            SCOPED_TRACE(file_of(s, k));
            const image im = read_resource(file_of(s, k));
            ASSERT_GT(im.width, 0);
            EXPECT_GE(s.cell_w / 3, 33);
            const int inset = int(std::lround(3 * k.factor));
            const double arrow_zone = im.width - 33 * k.factor;
            int n = 0, lo_y = im.height, hi_y = -1;
            int top_spread[2] = {im.width, -1}, bottom_spread[2] = {im.width, -1};
            for (int y = inset; y < im.height - inset; ++y)
                for (int x = inset; x < im.width - inset; ++x) {
                    if (im.alpha(x, y) < 200 || im.luma(x, y) >= 140) continue;  // the dark glyph on the light face
                    ++n;
                    EXPECT_GE(x, arrow_zone) << "glyph pixel at " << x << ", " << y;
                    lo_y = std::min(lo_y, y), hi_y = std::max(hi_y, y);
                    int* spread = y >= im.height / 2 ? top_spread : bottom_spread;
                    spread[0] = std::min(spread[0], x), spread[1] = std::max(spread[1], x);
                }
            ASSERT_GT(n, 0);
            // Closed points down (wider at the top), open points up.
            const int top = top_spread[1] - top_spread[0], bottom = bottom_spread[1] - bottom_spread[0];
            if (std::string(name) == "dropdown") EXPECT_GT(top, bottom);
            else EXPECT_GT(bottom, top);
        }
}

// The list's entries: normal, pressed, hovered, selected, selected and pressed;
// each entry state differs from the others at the middle of the cell or at the
// selection mark near the left edge.
TEST(SkinImages, DropdownEntryCellsDiffer) {
    const sheet& s = find_sheet("button_rad_v11_dropdown");
    for (const scale& k : scales) {
        SCOPED_TRACE(file_of(s, k));
        const image im = read_resource(file_of(s, k));
        ASSERT_GT(im.width, 0);
        for (int a = 0; a < 5; ++a)
            for (int b = a + 1; b < 5; ++b) {
                const cell_view ca(im, s, 0, a), cb(im, s, 0, b);
                const int mid_x = ca.w / 2, mark_x = int(2.5 * k.factor), y = ca.h / 2;
                const bool differ = std::memcmp(ca.at(mid_x, y), cb.at(mid_x, y), 4) != 0 ||
                                    std::memcmp(ca.at(mark_x, y), cb.at(mark_x, y), 4) != 0;
                EXPECT_TRUE(differ) << "cells " << a << " and " << b;
            }
        // The list's body is opaque: the entries are what the popup shows.
        for (int a = 0; a < 5; ++a) {
            const cell_view c(im, s, 0, a);
            EXPECT_EQ(c.alpha(c.w / 2, c.h / 2), 255) << "cell " << a;
        }
    }
}

// Summed difference of two equal cells, per pixel and channel.
double cell_difference(const cell_view& a, const cell_view& b) {
    double diff = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            for (int ch = 0; ch < 4; ++ch) diff += std::abs(a.at(x, y)[ch] - b.at(x, y)[ch]);
    return diff / (a.w * a.h);
}
// Light and cover together: how much a cell shows.
double cell_weight(const cell_view& c) {
    double sum = 0;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) sum += c.luma(x, y) * c.alpha(x, y) / 255.0 + c.alpha(x, y);
    return sum;
}

// Action buttons: normal, pressed, hovered from the bottom; a disableable sheet has
// the disabled face below them and the same three faces above it, so one button
// class can read either sheet by its cell count.
TEST(SkinImages, ActionButtonCellsShowTheirStates) {
    for (const char* family : {"button_minor", "button_tertiary"})
        for (const scale& k : scales) {
            const sheet& plain_sheet = find_sheet(family);
            const sheet& dis_sheet = find_sheet(std::string(family) + "_disableable");
            SCOPED_TRACE(file_of(plain_sheet, k));
            const image plain = read_resource(file_of(plain_sheet, k));
            const image dis = read_resource(file_of(dis_sheet, k));
            ASSERT_GT(plain.width, 0);
            ASSERT_GT(dis.width, 0);
            for (int a = 0; a < 3; ++a) {
                for (int b = a + 1; b < 3; ++b)
                    EXPECT_GT(cell_difference(cell_view(plain, plain_sheet, 0, a), cell_view(plain, plain_sheet, 0, b)), 8.0)
                        << "cells " << a << " and " << b << " look alike";
                const cell_view p(plain, plain_sheet, 0, a), d(dis, dis_sheet, 0, a + 1);
                for (int y = 0; y < p.h; ++y)
                    for (int x = 0; x < p.w; ++x)
                        ASSERT_EQ(std::memcmp(p.at(x, y), d.at(x, y), 4), 0) << "cell " << a << " at " << x << ", " << y;
            }
            // The disabled face is dimmer than the normal one and differs from every state.
            const cell_view disabled(dis, dis_sheet, 0, 0);
            EXPECT_LT(cell_weight(disabled), 0.8 * cell_weight(cell_view(dis, dis_sheet, 0, 1)));
            for (int b = 1; b < 4; ++b) EXPECT_GT(cell_difference(disabled, cell_view(dis, dis_sheet, 0, b)), 8.0) << b;
            // The face's middle is opaque, so its label always has a ground.
            for (int row = 0; row < 4; ++row) {
                const cell_view c(dis, dis_sheet, 0, row);
                EXPECT_GT(c.alpha(c.w / 2, c.h / 2), 100) << "cell " << row;
            }
        }
    // The primary action is the blue one; the secondary action is a dark face.
    const image minor = read_resource("button_minor.png"), tertiary = read_resource("button_tertiary.png");
    ASSERT_GT(minor.width, 0);
    ASSERT_GT(tertiary.width, 0);
    const uint8_t* blue = cell_view(minor, find_sheet("button_minor"), 0, 0).at(12, 12);
    EXPECT_GT(blue[2], blue[0] + 100);
    const cell_view dark(tertiary, find_sheet("button_tertiary"), 0, 0);
    EXPECT_LT(dark.luma(12, 12), 80.0);
    // Stretched faces keep their corners in the corner thirds: the middle third of
    // every edge row and column is the same all along.
    for (const char* name : {"button_minor", "button_tertiary"}) {
        const sheet& s = find_sheet(name);
        const image im = read_resource(file_of(s, scales[2]));
        const cell_view c(im, s, 0, 0);
        for (int x = c.w / 3 + 1; x < c.w - c.w / 3; ++x)
            for (int y = 0; y < c.h; ++y) ASSERT_EQ(std::memcmp(c.at(c.w / 3, y), c.at(x, y), 4), 0) << name << " " << x << ", " << y;
    }
}

// The help tip's arrow: white, the full width at the box's side and one point at
// the pointer's: the plain one hangs below a box (pointing down), the inverted one
// stands on top of a box below the pointer (pointing up).
TEST(SkinImages, HelpTipAnchorsPointAtThePointer) {
    for (const scale& k : scales)
        for (bool inverted : {false, true}) {
            const sheet& s = find_sheet(inverted ? "help_tip_anchor_inverted" : "help_tip_anchor");
            SCOPED_TRACE(file_of(s, k));
            const image im = read_resource(file_of(s, k));
            ASSERT_GT(im.width, 0);
            auto row_cover = [&](int y) {
                int n = 0;
                for (int x = 0; x < im.width; ++x) n += im.alpha(x, y);
                return n;
            };
            const int base = inverted ? 0 : im.height - 1, tip = inverted ? im.height - 1 : 0;
            EXPECT_GT(row_cover(base), 2 * row_cover(tip));
            // The base row reaches both sides; the point is in the middle.
            EXPECT_GE(im.alpha(0, base), 100);
            EXPECT_GE(im.alpha(im.width - 1, base), 100);
            int heaviest = 0;
            for (int x = 0; x < im.width; ++x)
                if (im.alpha(x, tip) > im.alpha(heaviest, tip)) heaviest = x;
            EXPECT_NEAR(heaviest + 0.5, im.width / 2.0, 1.0);
            for (int y = 0; y < im.height; ++y)
                for (int x = 0; x < im.width; ++x)
                    if (im.alpha(x, y) > 0) {
                        ASSERT_GE(im.luma(x, y), 254.5) << x << ", " << y;
                    }
        }
}

// Round and glow-only rings: a clear middle too; the radio ring is drawn where the
// circle meets the edges and clear in the corners, the glow has no hard line and
// fades inwards from the edge.
TEST(SkinImages, RadioAndGlowRings) {
    for (const scale& k : scales) {
        {
            const sheet& s = find_sheet("focus_res_radio");
            SCOPED_TRACE(file_of(s, k));
            const image im = read_resource(file_of(s, k));
            ASSERT_GT(im.width, 0);
            const int w = im.width, h = im.height;
            for (int y = h / 3; y < h - h / 3; ++y)
                for (int x = w / 3; x < w - w / 3; ++x) ASSERT_EQ(im.alpha(x, y), 0) << x << ", " << y;
            EXPECT_GE(im.alpha(w / 2, 0), 200);
            EXPECT_GE(im.alpha(0, h / 2), 200);
            EXPECT_EQ(im.alpha(0, 0), 0);
            EXPECT_EQ(im.alpha(w - 1, h - 1), 0);
        }
        {
            const sheet& s = find_sheet("focus_res_tertiary_glow_only");
            SCOPED_TRACE(file_of(s, k));
            const image im = read_resource(file_of(s, k));
            ASSERT_GT(im.width, 0);
            const int w = im.width, h = im.height;
            for (int y = h / 3; y < h - h / 3; ++y)
                for (int x = w / 3; x < w - w / 3; ++x) ASSERT_EQ(im.alpha(x, y), 0) << x << ", " << y;
            int strongest = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) strongest = std::max(strongest, im.alpha(x, y));
            EXPECT_LT(strongest, 200);
            EXPECT_GT(im.alpha(w / 2, 0), im.alpha(w / 2, int(2.5 * k.factor)));
            EXPECT_GT(im.alpha(w / 2, int(2.5 * k.factor)), 0);
        }
    }
}

// The heading rule is stretched across a window: one opaque colour throughout.
TEST(SkinImages, SeparatorIsOneOpaqueRule) {
    const sheet& s = find_sheet("separator_hor_tight");
    for (const scale& k : scales) {
        SCOPED_TRACE(file_of(s, k));
        const image im = read_resource(file_of(s, k));
        ASSERT_GT(im.width, 0);
        EXPECT_EQ(im.alpha(0, 0), 255);
        for (int y = 0; y < im.height; ++y)
            for (int x = 0; x < im.width; ++x) ASSERT_EQ(std::memcmp(im.at(0, 0), im.at(x, y), 4), 0) << x << ", " << y;
    }
}

// The installer's pictures: the settings button tells its three states apart, the
// loading picture covers the whole window without a hole, and the check mark and
// logo leave their ground to the row behind them.
TEST(SkinImages, InstallerPictures) {
    for (const scale& k : scales) {
        const sheet& gear = find_sheet("button_settings_gray");
        SCOPED_TRACE(file_of(gear, k));
        const image g = read_resource(file_of(gear, k));
        ASSERT_GT(g.width, 0);
        for (int a = 0; a < 3; ++a)
            for (int b = a + 1; b < 3; ++b)
                EXPECT_GT(cell_difference(cell_view(g, gear, 0, a), cell_view(g, gear, 0, b)), 8.0) << a << ", " << b;
        const image bg = read_resource(file_of(find_sheet("image_background_screenshot_ins"), k));
        ASSERT_GT(bg.width, 0);
        for (int y = 0; y < bg.height; ++y)
            for (int x = 0; x < bg.width; ++x) ASSERT_EQ(bg.alpha(x, y), 255) << x << ", " << y;
        for (const char* name : {"icon_check_sm", "logo_ins"}) {
            const image im = read_resource(file_of(find_sheet(name), k));
            ASSERT_GT(im.width, 0);
            EXPECT_EQ(im.alpha(0, 0), 0) << name;
            EXPECT_EQ(im.alpha(im.width - 1, im.height - 1), 0) << name;
        }
    }
}

}  // namespace
