// Text, placard and image widgets: the margins a text takes from its style's fonts,
// its measured sizes wrapped and unwrapped, where its text is queued, the listener
// link and provider ownership; a placard's sizes by preset and text and its centred
// line; an image's cell sizes with and without a fit.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/GUI/gui_button.h"
#include "core/GUI/gui_text_widgets.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_immediate.h"
#include "tests/gfx/text_gl_fixture.h"
#include "tests/gui/control_fixture.h"
#include "tests/gui/gui_gl_fixture.h"

namespace {

using controltest::queued_text;
using controltest::take_queued_text;

// A text per id; every listener registered is kept on a postcard that send() delivers.
struct texts : gui_text_provider {
    // The text returned to every id; tests change it, then call send to tell listeners.
    std::string text;
    bool* deleted = nullptr;
    // Records the id of each listener registration, so tests can check the widget asked for its
    // own id.
    std::vector<int> listened_ids;
    std::vector<std::unique_ptr<UTL_postcard>> cards;
    explicit texts(std::string t = "", bool* d = nullptr) : text(std::move(t)), deleted(d) {}
    ~texts() override {
        if (deleted) *deleted = true;
    }
    void get_text(int, std::string& out) override { out = text; }
    bool set_text(int, const std::string&) override { return false; }
    bool text_query(int) override { return false; }
    void add_listener(int id, UTL_listener* l, int64_t m, int64_t p) override {
        listened_ids.push_back(id);
        cards.push_back(std::make_unique<UTL_postcard>(l, m, p));
    }
    void send() {
        for (auto& c : cards) c->send();
    }
};

// Rounds up to whole pixels, as the widgets do for margins and heights.
int ceil_int(float v) { return static_cast<int>(std::ceil(v)); }

const std::string long_text = "Choose the folder into which the simulator and all of its scenery will be installed";

// Centred text rounds up to an even width so its half is whole: 41.2, 40.6 and 41.0 all give 42,
// 0.3 gives 2; left and right alignment only round up, so 40.6 gives 41, and 0 stays 0.
TEST(TextWidth, WholePixelsAndCentredTextKeepsItsMiddleOnAPixel) {
    struct row {
        float measured;
        int alignment, want;
    } rows[] = {{41.2f, 1, 42}, {40.6f, 1, 42}, {40.6f, 0, 41}, {40.6f, 2, 41}, {40.0f, 1, 40},
                {41.0f, 1, 42}, {41.0f, 0, 41}, {0.0f, 1, 0},   {0.3f, 1, 2}};
    for (const row& r : rows)
        EXPECT_EQ(gui_text_whole_width(r.measured, r.alignment), r.want) << r.measured << " " << r.alignment;
}

class TextWidget : public controltest::control_fixture {};

// Horizontal margin is the primary font's rounded-up line advance, vertical its rounded-up effect
// margin; a shadow font counts only when set, adding the size of its offset and taking the larger,
// so shadow type -1 ignores even 6.5-pixel offsets.
TEST_F(TextWidget, MarginsComeFromThePrimaryFontAndAShadowFontWithItsOffsets) {
    struct row {
        const char* what;
        int style, shadow_type;
        float dx, dy;
    } rows[] = {
        {"no shadow", 3, -1, 0, 0},
        {"offsets without a shadow font do not count", 3, -1, 6.5f, 6.5f},
        {"shadow font with offsets", 3, 8, -3.5f, 2.2f},
        {"bordered font", 50, -1, 0, 0},
        {"bordered shadow", 3, 2, 0.0f, -1.0f},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        texts p("x");
        gui_text t(1, &p, r.style, nullptr, false);
        t.m_style.shadow_font_type = r.shadow_type;
        t.m_style.shadow_offset_x = r.dx;
        t.m_style.shadow_offset_y = r.dy;
        fonts.use(t.m_style);
        OGL_font* f = t.m_style.get_font();
        OGL_font* s = fonts.get(r.shadow_type);
        ASSERT_NE(f, nullptr);
        int hp = ceil_int(f->line_advance()), vp = ceil_int(f->effect_margin());
        if (s) {
            hp = std::max(hp, ceil_int(s->line_advance() + std::fabs(r.dx)));
            vp = std::max(vp, ceil_int(s->effect_margin() + std::fabs(r.dy)));
        }
        EXPECT_EQ(t.horizontal_margin(), hp);
        EXPECT_EQ(t.vertical_margin(), vp);
        // Offsets of 3.5 and 2.2 alone round up to at least 4 and 3, whatever the shadow font's
        // own metrics.
        if (r.shadow_type == 8) {
            EXPECT_GE(t.horizontal_margin(), 4);
            EXPECT_GE(t.vertical_margin(), 3);
        }
    }
    // The bordered font has margins of its own: the formulas above are not all zeros.
    texts p("x");
    // A fresh widget on the bordered style shows those margins are above zero, so the rows above
    // do not pass by all being zero.
    gui_text bordered(1, &p, 50, nullptr, false);
    fonts.use(bordered.m_style);
    EXPECT_GT(bordered.vertical_margin(), 0);
}

// A wrapped text asks only for 10 pixels plus both margins; an unwrapped one asks for its whole
// measured width by the alignment rule plus both margins. The 2.5-pixel shadow offset rounds up to
// a margin of at least 3.
TEST_F(TextWidget, MinimumWidthIsTenWhenWrappedElseTheWholeMeasuredWidthPlusMargins) {
    OGL_font* f = fonts.get(5);
    struct row {
        const char* what;
        std::string text;
        bool wrap;
        int alignment;
    } rows[] = {
        {"wrapped, empty", "", true, 0},          {"wrapped, long", long_text, true, 1},
        {"left", "Install", false, 0},            {"centred", "Install", false, 1},
        {"right", "Install", false, 2},           {"centred, long", long_text, false, 1},
        {"unwrapped, empty", "", false, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        texts p(r.text);
        gui_text t(1, &p, 3, nullptr, false);
        // A shadow to the side gives a horizontal margin.
        t.m_style.shadow_font_type = 5;
        t.m_style.shadow_offset_x = 2.5f;
        fonts.use(t.m_style);
        t.m_wrap = r.wrap;
        t.m_alignment = r.alignment;
        const int hp = t.horizontal_margin();
        ASSERT_GE(hp, 3);
        const int want = r.wrap ? 10 : gui_text_whole_width(f->measure_string(r.text), r.alignment);
        EXPECT_EQ(t.get_min_width(), want + 2 * hp);
    }
}

// One line needs the font's rounded-up ascent plus descent, more lines need the rounded-up line
// count times line height, plus both vertical margins; unwrapped text stays one line however
// narrow the width, and a line end forces two.
TEST_F(TextWidget, MinimumHeightIsTheFontsExtentForOneLineAndLineHeightsForMore) {
    OGL_font* f = fonts.get(5);
    const int one = ceil_int(f->ascent() + f->descent());
    struct row {
        const char* what;
        std::string text;
        bool wrap;
        int width;
        int lines;  // 0: one line by the font's extent
    } rows[] = {
        {"wrapped, fits on one line", "Install", true, 300, 0},
        {"wrapped, empty", "", true, 300, 0},
        {"wrapped into several lines", long_text, true, 120, f->count_lines(long_text, 120)},
        {"a line end makes two", "Install\nNow", true, 300, 2},
        {"unwrapped stays one line", long_text, false, 120, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        texts p(r.text);
        gui_text t(1, &p, 3, nullptr, false);
        t.m_style.shadow_font_type = 5;
        t.m_style.shadow_offset_y = -1.5f;
        fonts.use(t.m_style);
        t.m_wrap = r.wrap;
        const int vp = t.vertical_margin();
        ASSERT_GE(vp, 2);
        const int want = r.lines == 0 ? one : ceil_int(static_cast<float>(r.lines) * f->line_height());
        EXPECT_EQ(t.get_min_height(r.width), want + 2 * vp);
    }
    EXPECT_GT(f->count_lines(long_text, 120), 2);
    // What tells the one-line rule apart: the line height is not the font's extent.
    EXPECT_NE(ceil_int(f->line_height()), one);
}

// The text is queued after its shadow, the shadow on layer 0 and moved by the 3, -2 offset; its
// alpha is the widget's 0.8 times the parent's 0.5, and its baseline lies the rounded-up ascent
// plus margin below the top edge, 120.
TEST_F(TextWidget, TextIsQueuedBelowTheTopByAlignmentAtTheWidgetsVisibility) {
    OGL_font* f = fonts.get(5);
    test_widget parent("parent", nullptr);
    parent.m_visibility = 0.5f;
    struct row {
        const char* what;
        int alignment;
        bool wrap;
        std::string text;
    } rows[] = {
        {"left, wrapped", 0, true, long_text},
        {"centred, wrapped", 1, true, "Install"},
        {"right, shortened", 2, false, long_text},
        {"left, fits unwrapped", 0, false, "Install"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        texts p(r.text);
        auto* t = new gui_text(2, &p, 3, &parent, false);
        t->m_visibility = 0.8f;
        t->m_alignment = r.alignment;
        t->m_wrap = r.wrap;
        t->m_style.shadow_font_type = 5;
        t->m_style.shadow_offset_x = 3.0f;
        t->m_style.shadow_offset_y = -2.0f;
        fonts.use(t->m_style);
        t->m_bounds = {10, 20, 210, 120};
        const int hp = t->horizontal_margin(), vp = t->vertical_margin();
        t->draw(OGL_main_draw_list(), t->m_bounds, t->m_bounds);
        const std::vector<queued_text> q = take_queued_text();
        ASSERT_EQ(q.size(), 2u);
        const queued_text& shadow = q[0];
        const queued_text& text = q[1];
        EXPECT_EQ(shadow.layer, 0);
        EXPECT_EQ(text.layer, 1);
        // Left text starts a margin inside the left edge, centred text at the middle 110, right
        // text a margin inside 210.
        const float x = r.alignment == 0 ? 10.0f + hp : r.alignment == 1 ? 110.0f : 210.0f - hp;
        EXPECT_EQ(text.x, x);
        EXPECT_EQ(text.y, 120.0f - std::ceil(f->ascent() + vp));
        EXPECT_EQ(shadow.x, x + 3.0f);
        EXPECT_EQ(shadow.y, text.y - 2.0f);
        EXPECT_EQ(text.alignment, r.alignment);
        EXPECT_FLOAT_EQ(text.alpha, 0.4f);
        // Wrapped text wraps at the bounds' 200-pixel width; unwrapped text gets a width of 10000
        // and, if too long, is cut to fit 200 pixels with a trailing ellipsis.
        EXPECT_EQ(text.wrap_width, r.wrap ? 200.0f : 10000.0f);
        if (r.wrap || f->measure_string(r.text) <= 200.0f) {
            EXPECT_EQ(text.text, r.text);
        } else {
            EXPECT_EQ(text.text.substr(text.text.size() - 3), "...");
            EXPECT_LE(f->measure_string(text.text), 200.0f);
        }
        delete t;
    }
    // An empty text queues nothing.
    texts empty("");
    gui_text t(2, &empty, 3, nullptr, false);
    fonts.use(t.m_style);
    t.m_bounds = {0, 0, 100, 40};
    t.draw(OGL_main_draw_list(), t.m_bounds, t.m_bounds);
    EXPECT_TRUE(take_queued_text().empty());
}

// The last constructor argument passes ownership: the owned provider is deleted with the widget;
// the widget registers for its own id 7 and measures once, measuring again only after the
// provider's postcard is sent.
TEST_F(TextWidget, ListensToItsProviderForItsIdAndDeletesOnlyAProviderItOwns) {
    bool deleted = false;
    auto* p = new texts("Short", &deleted);
    {
        gui_text t(7, p, 3, nullptr, true);
        fonts.use(t.m_style);
        t.m_wrap = false;
        EXPECT_EQ(p->listened_ids, std::vector<int>{7});
        std::string s;
        t.get_text(s);
        EXPECT_EQ(s, "Short");
        t.debug_describe(s, 0);
        EXPECT_EQ(s, "Short");
        const int before = t.get_min_width();
        p->text = "A good deal longer than before";
        EXPECT_EQ(t.get_min_width(), before);  // measured once until told
        p->send();
        EXPECT_GT(t.get_min_width(), before);
    }
    EXPECT_TRUE(deleted);

    texts kept("Kept", &deleted);
    // Reset after the first part set it; deleted is declared before kept, so it is still alive
    // when kept's destructor sets it at the end.
    deleted = false;
    { gui_text t(7, &kept, 3, nullptr, false); }
    EXPECT_FALSE(deleted);
    // The widget left the provider's postcard as it went: nothing is told now.
    kept.send();
}

class Placard : public controltest::control_fixture {
protected:
    // Two images of 30 x 40 and 10 x 8 back the rows; colour table entry 94 is saved here and put
    // back in TearDown because drawing a placard rewrites that shared entry.
    void SetUp() override {
        control_fixture::SetUp();
        add_pattern("pl_img.png", 30, 40);
        add_pattern("pl_small.png", 10, 8);
        std::copy(OGL_color_table[94], OGL_color_table[94] + 3, saved94);
    }
    void TearDown() override {
        std::copy(saved94, saved94 + 3, OGL_color_table[94]);
        control_fixture::TearDown();
    }
    float saved94[3] = {};
};

// Text width is the measured string rounded up plus 3; the asserts make long_text wider than the
// 30-pixel image and "Hi" narrower, so the rows can tell image and text apart.
TEST_F(Placard, SizesFollowTheImageByPresetAndTheTextButPresetOneNeverWidens) {
    OGL_font* f = fonts.get(0);
    const int hi = ceil_int(f->measure_string("Hi")) + 3;
    const int wide = ceil_int(f->measure_string(long_text)) + 3;
    ASSERT_GT(wide, 30);
    ASSERT_LT(hi, 30);
    struct row {
        const char* what;
        std::string image;
        int preset;
        std::string text;
        int width, height;
    } rows[] = {
        {"image alone", "pl_img.png", 0, "", 30, 40},
        {"preset 1 does not grow with its text", "pl_img.png", 1, long_text, 30, 40},
        {"preset 0 grows with its text", "pl_img.png", 0, long_text, wide, 40},
        {"preset 2, short text", "pl_img.png", 2, "Hi", 30, 40},
        {"preset 3 leaves the image out", "pl_img.png", 3, "", 0, 0},
        {"preset 3 with text", "pl_img.png", 3, "Hi", hi, 17},
        {"no image, text", "", 0, "Hi", hi, 17},
        {"no image, preset 1, text", "", 1, "Hi", 0, 17},
        {"small image, text", "pl_small.png", 0, "Hi", std::max(10, hi), 17},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        texts p(r.text);
        gui_placard pl(3, &p, r.image, r.preset, nullptr, f);
        // The placard reports id -1 whatever id it is given, yet registers with its provider under
        // the given id 3.
        EXPECT_EQ(pl.m_id, -1);
        EXPECT_EQ(p.listened_ids, std::vector<int>{3});
        EXPECT_EQ(pl.get_min_width(), r.width);
        EXPECT_EQ(pl.get_min_height(100), r.height);
    }
    // Without a provider: no text and no listener.
    gui_placard bare(3, nullptr, "pl_img.png", 0, nullptr, f);
    std::string s = "unset";
    bare.get_text(s);
    EXPECT_EQ(s, "");
    EXPECT_EQ(bare.get_min_width(), 30);
    EXPECT_EQ(bare.get_min_height(100), 40);
    EXPECT_TRUE(kt::alert_log().empty());
}

// Drawing writes white into entry 94 and queues the text in that colour and outline, centred at 60
// with the rect's width less 3 as its wrap width; after a send the second placard measures again,
// and an empty text queues nothing.
TEST_F(Placard, TextIsCentredInThemableColourAndAChangeRemeasures) {
    OGL_font* f = fonts.get(0);
    bool deleted = false;
    texts p("Scenery", &deleted);
    {
        gui_placard pl(3, &p, "pl_img.png", 1, nullptr, f);
        pl.m_bounds = {10, 10, 110, 50};
        OGL_color_table[94][0] = OGL_color_table[94][1] = OGL_color_table[94][2] = 0.25f;
        pl.draw(OGL_main_draw_list(), pl.m_bounds, pl.m_bounds);
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(OGL_color_table[94][c], 1.0f);  // palette colour 3: white
        const std::vector<queued_text> q = take_queued_text();
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].layer, 1);
        EXPECT_EQ(q[0].font, f);
        EXPECT_EQ(q[0].color, 94);
        EXPECT_EQ(q[0].outline, 94);
        EXPECT_EQ(q[0].x, 60.0f);
        EXPECT_EQ(q[0].y, f->centered_baseline(10, 50));
        EXPECT_EQ(q[0].wrap_width, 97.0f);
        EXPECT_EQ(q[0].alignment, 1);
        EXPECT_EQ(q[0].alpha, 1.0f);
        EXPECT_EQ(q[0].text, "Scenery");

        gui_placard wide(3, &p, "", 0, nullptr, f);
        const int before = wide.get_min_width();
        p.text = long_text;
        p.send();
        EXPECT_GT(wide.get_min_width(), before);
        p.text = "";
        pl.draw(OGL_main_draw_list(), pl.m_bounds, pl.m_bounds);
        EXPECT_TRUE(take_queued_text().empty());
    }
    EXPECT_FALSE(deleted);  // a placard never owns its provider
    EXPECT_TRUE(kt::alert_log().empty());
}

// Always reports the last column and row 0 of a cols x rows grid.
struct cell_provider : gui_image_provider {
    std::string name;
    int cols = 1, rows = 1;
    bool* deleted = nullptr;
    ~cell_provider() override {
        if (deleted) *deleted = true;
    }
    void get_image_name(int, std::string& out) override { out = name; }
    void get_image_cell(int, int& column, int& row, int& columns, int& rows_out) override {
        column = cols - 1, row = 0, columns = cols, rows_out = rows;
    }
};

class ImageWidget : public controltest::control_fixture {};

// A cell is the image divided into the provider's 3 x 2 grid times the size factor: 60 x 40 gives
// 20 x 20, 30 x 30 at 1.5; for 50 x 45 the widths 16.7 and 25 come out 17 and 25 while the heights
// 22.5 and 33.75 come out 22 and 33. A fitted image's height follows the given width, and a width
// of 0 gives 0.
TEST_F(ImageWidget, MeasuresOneCellBySizeFactorOrByTheWidthWhenFitted) {
    add_pattern("im_even.png", 60, 40);  // 3 x 2 cells of 20 x 20
    add_pattern("im_odd.png", 50, 45);   // 3 x 2 cells of 16.7 x 22.5
    struct row {
        const char* what;
        const char* image;
        float factor;
        int fit, width;
        int want_width, want_height;
    } rows[] = {
        {"whole cells", "im_even.png", 1.0f, 0, 100, 20, 20},
        {"whole cells, larger", "im_even.png", 1.5f, 0, 100, 30, 30},
        {"fractional cells", "im_odd.png", 1.0f, 0, 100, 17, 22},
        {"fractional cells, larger", "im_odd.png", 1.5f, 0, 100, 25, 33},
        {"fitted to the width", "im_even.png", 1.0f, 1, 40, 20, 40},
        {"fitted, fractional cells", "im_odd.png", 1.0f, 2, 40, 17, 52},
        {"fitted, no width", "im_odd.png", 1.0f, 1, 0, 17, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        auto* p = new cell_provider;
        p->name = r.image;
        p->cols = 3, p->rows = 2;
        // Owned (true), so each row's provider goes with its widget.
        gui_image im(nullptr, 0, 3, 3, r.factor, r.fit, true, p);
        EXPECT_EQ(im.m_id, -1);
        EXPECT_EQ(im.get_min_width(), r.want_width);
        EXPECT_EQ(im.get_min_height(r.width), r.want_height);
    }
    // An image narrower than a layout pixel has no width to fit by: 0 high.
    add_pattern("im_thin@2x.png", 1, 40);
    // At scale 2 the @2x image, 1 pixel wide, is half a layout pixel; the cache is reset so the
    // image is measured again at the new scale.
    MACIBM_screen().ui_scale = 2.0f;
    gui_image_cache_reset_for_test();
    auto* p = new cell_provider;
    p->name = "im_thin.png";
    gui_image thin(nullptr, 0, 4, 4, 1.0f, 1, true, p);
    EXPECT_EQ(thin.get_min_width(), 0);
    EXPECT_EQ(thin.get_min_height(50), 0);
    EXPECT_TRUE(kt::alert_log().empty());
}

TEST_F(ImageWidget, DeletesItsProviderOnlyWhenItOwnsIt) {
    bool deleted = false;
    cell_provider kept;
    kept.deleted = &deleted;
    { gui_image im(nullptr, gui_flag_clip, 3, 3, 1.0f, 0, false, &kept); EXPECT_EQ(im.m_flags, gui_flag_clip); }
    EXPECT_FALSE(deleted);
    auto* owned = new cell_provider;
    owned->deleted = &deleted;
    { gui_image im(nullptr, 0, 3, 3, 1.0f, 0, true, owned); }
    EXPECT_TRUE(deleted);
    // Cleared so kept's own destruction at the end of the test leaves the flag alone.
    kept.deleted = nullptr;
}

// An image widget on a real context draws its provider's cell at its visibility.
class ImageGl : public guigl::gui_gl_test {};

// The image is one column of three 8 x 8 cells; the pixel at 20,16 inside the 8..40 x 8..24 rect
// shows the red cell, and x 41, past the right edge, stays black.
TEST_F(ImageGl, DrawsTheProvidersCellOverItsRectangleAtItsVisibility) {
    resources.push_back(std::make_unique<FILE_test_resource>(
        "im_cells.png", controltest::cells_png(8, 8, {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}})));
    auto* p = new cell_provider;
    p->name = "im_cells.png";
    p->cols = 1, p->rows = 3;  // column 0, row 0: the bottom cell
    test_widget parent("parent", nullptr);
    auto* im = new gui_image(&parent, 0, 4, 4, 1.0f, 0, true, p);
    im->m_bounds = {8, 8, 40, 24};
    clear({0, 0, 0});
    im->draw(OGL_main_draw_list(), im->m_bounds, im->m_bounds);
    OGL_main_draw_list().flush();
    std::vector<uint8_t> px = read_pixels(20, 16, 1, 1);
    EXPECT_NEAR(px[0], 200, 2);
    EXPECT_NEAR(px[1], 0, 2);
    px = read_pixels(41, 16, 1, 1);
    EXPECT_EQ(px[0], 0);
    // Half visible over black: half the light of the cell, encoded by the window.
    parent.m_visibility = 0.5f;
    clear({0, 0, 0});
    im->draw(OGL_main_draw_list(), im->m_bounds, im->m_bounds);
    OGL_main_draw_list().flush();
    px = read_pixels(20, 16, 1, 1);
    EXPECT_NEAR(px[0], textgl::byte_of(0.5 * textgl::decode(200 / 255.0)), 2);
    EXPECT_TRUE(kt::alert_log().empty());
}

// A 10-pixel image under preset 1 is drawn at its natural width, centred in 10..50, so x 25..34 is
// lit and 24 and 35 are not, over the rect's full height 10..40; full green under a half-visible
// parent shows the image ignores visibility.
TEST_F(ImageGl, PlacardDrawsItsImageByItsPresetWhateverItsVisibility) {
    resources.push_back(std::make_unique<FILE_test_resource>(
        "pl_face.png", controltest::cells_png(10, 10, {{0, 200, 0}})));
    test_widget parent("parent", nullptr);
    parent.m_visibility = 0.5f;
    // Preset 1: the natural width, centred; the rectangle's height.
    auto* pl = new gui_placard(-1, nullptr, "pl_face.png", 1, &parent, nullptr);
    pl->m_bounds = {10, 10, 50, 40};
    clear({0, 0, 0});
    pl->draw(OGL_main_draw_list(), pl->m_bounds, pl->m_bounds);
    OGL_main_draw_list().flush();
    for (auto [x, y, lit] : {std::tuple{25, 11, true}, {34, 39, true}, {24, 25, false}, {35, 25, false},
                             {30, 40, false}}) {
        const std::vector<uint8_t> px = read_pixels(x, y, 1, 1);
        EXPECT_NEAR(px[1], lit ? 200 : 0, 2) << x << "," << y;
    }
    EXPECT_TRUE(kt::alert_log().empty());
}

}  // namespace
