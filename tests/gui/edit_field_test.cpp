// The text field's own parts: UTF-8 encoding and the filters on typed and pasted
// text, measuring in the field's font, the engine's rectangles and scrolling per
// display mode, minimum sizes from the frame image (in-memory PNG resources on the
// recording GL fake), the provider link, and drawing on a real context (selection,
// caret, clipping and the focus frame; skipped without DISPLAY).
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_image_cache.h"
#include "core/OGL/OGL_font.h"
#include "core/files/FILE_resources.h"
#include "core/ui/MACIBM_screen.h"
#include "gl_fake.h"
#include "tests/gfx/text_gl_fixture.h"
#include "tests/gfx/tman_fixture.h"
#include "tests/gui/gui_gl_fixture.h"
#include "tests/gui/gui_test_util.h"
#include "tests/tex/tex_fixture.h"

namespace {

// Fake provider: it keeps one text for every id, records each text the field sends and each
// listener request, and lets a test broadcast changes through m_changes as if the provider's data
// had changed.
class text_source : public gui_text_provider {
public:
    // The id is ignored, so tests can change m_text directly and the field picks the new value up
    // on its next read.
    void get_text(int, std::string& out) override { out = m_text; }
    // Stores the sent text as well as recording it, so a later get_text returns what the field
    // last wrote; it always reports success.
    bool set_text(int, const std::string& t) override {
        m_sent.push_back(t);
        m_text = t;
        return true;
    }
    // m_editable is what decides whether the field accepts focus: setting it false makes both
    // accepts_focus and gui_take_focus fail.
    bool text_query(int) override { return m_editable; }
    // The listener is added to m_changes, so a broadcast on m_changes reaches the field; the
    // construction test expects exactly one request and an empty broadcaster once the field is
    // destroyed.
    void add_listener(int id, UTL_listener* l, int64_t message, int64_t parameter) override {
        m_asked.push_back({id, message, parameter});
        m_changes.add_listener(l);
    }
    // One registration as the field asked for it, kept so tests can check the id, message and
    // parameter it passed.
    struct ask {
        int id;
        int64_t message, parameter;
    };
    std::string m_text;
    std::vector<std::string> m_sent;
    bool m_editable = true;
    std::vector<ask> m_asked;
    UTL_broadcaster m_changes;
};

// A parent that notes the scroll it is asked for.
class scroll_parent : public test_widget {
public:
    using test_widget::test_widget;
    // Records the request instead of scrolling, so tests can compare what the field forwards with
    // what it was given.
    void scroll_to(float x, float y) override { m_asked.push_back({x, y}); }
    std::vector<std::pair<float, float>> m_asked;
};

// Two lowercase hex digits per byte, high nibble first; for example, byte 0xC3 gives "c3". Reading
// each byte as unsigned char keeps bytes at or above 0x80 in 0..255, so both c >> 4 and c & 15
// index 0..15.
std::string hex(const std::string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The rows cover the last and first code point of each UTF-8 length (1 to 4 bytes). The two
// surrogate ends, values past U+10FFFF and a negative value must produce zero bytes.
TEST(EditFieldText, Utf8EncodingAtEveryLengthBoundary) {
    struct row {
        int32_t cp;
        const char* bytes;  // hex; empty: no form
    } rows[] = {
        {0x00, "00"},       {0x41, "41"},           {0x7F, "7f"},           {0x80, "c280"},
        {0xE4, "c3a4"},     {0x7FF, "dfbf"},        {0x800, "e0a080"},      {0x20AC, "e282ac"},
        {0xD7FF, "ed9fbf"}, {0xD800, ""},           {0xDFFF, ""},           {0xE000, "ee8080"},
        {0xFFFF, "efbfbf"}, {0x10000, "f0908080"},  {0x1F600, "f09f9880"},  {0x10FFFF, "f48fbfbf"},
        {0x110000, ""},     {0x7FFFFFFF, ""},       {-1, ""},
    };
    for (const row& r : rows) {
        // Prefilled with nonzero bytes; only the first n bytes are compared, so bytes the encoder
        // leaves untouched play no part, and the row for code point 0 must really write a 0x00.
        char out[4] = {1, 1, 1, 1};
        // n is the byte count; a return of 0 gives an empty string, which is what the no-form rows
        // expect.
        const int n = gui_utf8_encode(r.cp, out);
        EXPECT_EQ(hex(std::string(out, static_cast<size_t>(n))), r.bytes) << std::hex << r.cp;
    }
}

// Each row gives the answer for a one-line field (false passed) and a multi-line field (true).
// Only 13 differs between the two, and only the multi-line field accepts it. The control values 0,
// 2, 7, 9, 10, 27 and 127 are refused by both, while 1, 4, 8, 28 and 31 pass both. A surrogate,
// values above U+10FFFF and negatives are refused.
TEST(EditFieldText, TypedCodePointsThatReachTheEngine) {
    struct row {
        int32_t cp;
        bool one_line, lines;
    } rows[] = {
        {0, false, false},     {1, true, true},       {2, false, false},     {4, true, true},
        {7, false, false},     {8, true, true},       {9, false, false},     {10, false, false},
        {13, false, true},     {27, false, false},    {28, true, true},      {31, true, true},
        {32, true, true},      {'a', true, true},     {126, true, true},     {127, false, false},
        {128, true, true},     {0xE4, true, true},    {0xD800, false, false}, {0x1F600, true, true},
        {0x10FFFF, true, true}, {0x110000, false, false}, {-5, false, false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(gui_edit_typed_allowed(r.cp, false), r.one_line) << r.cp;
        EXPECT_EQ(gui_edit_typed_allowed(r.cp, true), r.lines) << r.cp;
    }
}

// Filtering works per sequence: malformed or overlong UTF-8, encoded surrogates and sequences past
// U+10FFFF are dropped whole, while the neighbouring ASCII stays. For example, "a\xc0\xaf" "b"
// becomes "ab". CR and LF survive only with lines allowed; a C1 control that is validly encoded is
// kept.
TEST(EditFieldText, PastedTextKeepsOnlyWellFormedPrintableText) {
    struct row {
        const char* what;
        std::string in, one_line, lines;
    } rows[] = {
        {"plain", "abc", "abc", "abc"},
        {"line breaks", "a\r\nb\nc\r", "abc", "a\r\nb\nc\r"},
        {"control bytes, tab, NUL and DEL", std::string("a\x01\x08\tb\0c\x7f" "d", 9), "abcd", "abcd"},
        {"multi-byte kept whole", "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80",
         "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"stray continuation byte", "a\x80" "b", "ab", "ab"},
        {"overlong slash", "a\xc0\xaf" "b", "ab", "ab"},
        {"encoded surrogate", "a\xed\xa0\x80" "b", "ab", "ab"},
        {"beyond U+10FFFF", "a\xf4\x90\x80\x80" "b", "ab", "ab"},
        {"cut short at the end", "ab\xe2\x82", "ab", "ab"},
        {"C1 control kept as text", "\xc2\x85", "\xc2\x85", "\xc2\x85"},
        {"nothing left", "\x01\x02", "", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Compared as hex so that a failure prints the exact bytes rather than raw control
        // characters.
        EXPECT_EQ(hex(gui_edit_paste_filter(r.in, false)), hex(r.one_line));
        EXPECT_EQ(hex(gui_edit_paste_filter(r.in, true)), hex(r.lines));
    }
}

// Fonts of the test's own, as the toolkit makes its types 0 and 8: the toolkit's
// are made once a run, at the scale of their first use, which its own tests check.
std::unique_ptr<OGL_font> make_font(float size) {
    // A second face is added at the same pixel size as the first, so text mixing scripts measures
    // at one size throughout.
    auto f = std::make_unique<OGL_font>(2);
    f->init("RESOURCE:DejaVuSans.ttf", 0, 0.0f, 0.0f, size, 1.0f);
    f->add_face("RESOURCE:NotoSansCJK-SC-Regular.otf", size);
    return f;
}

// Builds fields on the shared text_source with id 9 and a margin of 3. Bounds are given as left,
// bottom, right, top: {10, 20, 210, 44} gives the view rectangle 13, 23, 207, 41 in
// RectanglesAndScrollingPerDisplayMode.
class EditField : public gui_fixture {
protected:
    // Clears the focus root first, because several tests point it at a widget on their own stack
    // that is gone once the test ends.
    void TearDown() override {
        gui_set_focus_root(nullptr);
        gui_fixture::TearDown();
    }
    std::unique_ptr<gui_edit_text> make(int mode, int live, const std::string& initial, OGL_font* font = nullptr,
                                        gui_widget* parent = nullptr) {
        // Set before construction, because the constructor reads the provider's text
        // (ConstructionTakesTheProvidersTextAndListensToIt sees "start" with the caret at 5).
        source.m_text = initial;
        auto f = std::make_unique<gui_edit_text>(9, &source, font ? font : small.get(), parent, live, mode, 100, 3,
                                                 "fill_box_text.png");
        f->m_bounds = {10, 20, 210, 44};
        return f;
    }
    // Renders the selection as "start..end"; a side that get_selection does not write shows as -1.
    static std::string sel(OGLE& f) {
        int s = -1, e = -1;
        f.get_selection(s, e);
        return std::to_string(s) + ".." + std::to_string(e);
    }
    text_source source;
    // Two sizes, so that the measuring tests can tell which font the field used: small is the
    // default in make, big is passed in explicitly.
    std::unique_ptr<OGL_font> small = make_font(10.5f);
    std::unique_ptr<OGL_font> big = make_font(24.0f);
};

TEST_F(EditField, ConstructionTakesTheProvidersTextAndListensToIt) {
    auto f = make(0, 0, "start");
    EXPECT_EQ(f->text(), "start");
    EXPECT_EQ(sel(*f), "5..5") << "the inserted text pushes the caret along";
    EXPECT_EQ(f->m_key_mask, 0x1FFE);
    EXPECT_TRUE(f->is_text_entry());
    ASSERT_EQ(source.m_asked.size(), 1u);
    EXPECT_EQ(source.m_asked[0].id, 9);
    EXPECT_EQ(source.m_asked[0].message, 0);
    EXPECT_EQ(source.m_asked[0].parameter, 0);
    EXPECT_EQ(source.m_changes.listeners().size(), 1u);
    // With text present, the content height is one line of the field's font, truncated to an int.
    EXPECT_EQ(f->m_content_height, static_cast<int>(small->line_height()));
    f.reset();
    EXPECT_TRUE(source.m_changes.has_no_listeners()) << "the field unlinks itself";

    auto empty = make(0, 0, "");
    EXPECT_EQ(empty->m_content_height, 18) << "nothing laid out yet";
}

// Mode 1 wraps lines. The bounds shrink from 200 to 50 wide after the first layout. The broadcast
// alone must make the field lay out again, so the text takes more lines and the minimum height is
// flagged.
TEST_F(EditField, AMessageFromTheProviderLaysTheTextOutAgain) {
    auto f = make(1, 0, "one two three four five six seven");
    f->relayout();
    const int wide = f->m_content_height;
    f->m_bounds = {10, 20, 60, 200};
    // Cleared so that the flag checked below can only have been set by the broadcast.
    f->m_dirty = 0;
    source.m_changes.broadcast(3, 4);
    EXPECT_GT(f->m_content_height, wide) << "narrower lines, more of them";
    EXPECT_TRUE(f->m_dirty & gui_dirty_min_height);
}

// Run for both live settings. Live sends each key to the provider at once; otherwise nothing is
// sent until the focus leaves.
TEST_F(EditField, FocusTextsAndDescriptions) {
    test_widget root("root", nullptr);
    // The root must accept focus as well for gui_take_focus on its child to succeed.
    root.m_accepts = true;
    gui_set_focus_root(&root);
    for (int live : {0, 1}) {
        SCOPED_TRACE(live);
        source.m_sent.clear();
        auto f = make(0, live, "abc", nullptr, &root);
        source.m_editable = false;
        EXPECT_FALSE(f->accepts_focus());
        EXPECT_FALSE(gui_take_focus(f.get()));
        source.m_editable = true;
        ASSERT_TRUE(gui_take_focus(f.get()));
        EXPECT_TRUE(f->key_char('d', 68, gui_mod_key_down));
        EXPECT_TRUE(f->key_char('d', 68, gui_mod_key_up)) << "a release is taken and does nothing";
        EXPECT_EQ(f->text(), "abcd");
        // Live: every key goes at once; otherwise the text goes when the focus leaves.
        EXPECT_EQ(source.m_sent.size(), live ? 1u : 0u);
        // In both modes the provider ends with exactly one send: live sent at the keystroke and
        // adds nothing when the focus leaves.
        gui_release_focus(f.get());
        EXPECT_EQ(source.m_sent, std::vector<std::string>{"abcd"});
        std::string out;
        f->get_text(out);
        EXPECT_EQ(out, "abcd");
        // Without a label the description is the text alone; with one it is "label: text".
        f->debug_describe(out, 0);
        EXPECT_EQ(out, "abcd");
        f->set_label("Proxy host");
        f->debug_describe(out, 0);
        EXPECT_EQ(out, "Proxy host: abcd");
        EXPECT_EQ(f->get_debug_label(), "Proxy host");
    }
}

// Every key_char call returns true, taken or not. Out of the keys, only 'x', U+011B and the euro
// sign reach the text. An out-of-range value, a lone surrogate, 0, -1, DEL and CR (refused on one
// line) leave it unchanged.
TEST_F(EditField, TypingOnlyEverInsertsText) {
    test_widget root("root", nullptr);
    gui_set_focus_root(&root);
    auto f = make(0, 0, "", nullptr, &root);
    ASSERT_TRUE(gui_take_focus(f.get()));
    struct key {
        int c, k, flags;
    } keys[] = {
        {'x', 88, gui_mod_key_down},           {0x110000, 0, gui_mod_key_down},  {0xDC00, 0, gui_mod_key_down},
        {0, 112, gui_mod_key_down},            {-1, 0, gui_mod_key_down},        {27 + 256, 0, gui_mod_key_down},
        {0x20AC, 69, gui_mod_key_down},        {127, 81, gui_mod_key_down},      {13, 77, gui_mod_key_down},
    };
    for (const key& k : keys) EXPECT_TRUE(f->key_char(k.c, k.k, k.flags)) << k.c;
    EXPECT_EQ(hex(f->text()), hex("x\xc4\x9b\xe2\x82\xac")) << "U+011B is 27 + 256";
    // Without a window system there is no clipboard: Ctrl+V does nothing, Ctrl+X
    // still cuts.
    EXPECT_TRUE(f->key_char(22, 86, gui_mod_key_down | gui_mod_control));
    EXPECT_EQ(hex(f->text()), hex("x\xc4\x9b\xe2\x82\xac"));
    // Selects the single byte 'x', so the cut below removes just that byte and leaves the two
    // multi-byte characters.
    f->set_selection(0, 1);
    EXPECT_TRUE(f->key_char(24, 88, gui_mod_key_down | gui_mod_control));
    EXPECT_EQ(hex(f->text()), hex("\xc4\x9b\xe2\x82\xac"));
}

// The text is 10 bytes: six 'm' and two two-byte 'ä'. fit_from_end returns how many bytes from the
// end fit in the width, and never splits a code point.
TEST_F(EditField, FitFromTheEndMeasuresInTheFieldsOwnFont) {
    auto f = make(0, 0, "", big.get());
    const std::string t = "mmmmmm\xc3\xa4\xc3\xa4";
    const char* b = t.data();
    const char* e = b + t.size();
    // Widths of the last two code points (4 bytes) and the last three (5 bytes), both in the big
    // font.
    const float two = big->measure(e - 4, e);
    const float three = big->measure(e - 5, e);
    // Needs a clear gap, so that the midpoint width below fits two code points but not three, with
    // room for rounding.
    ASSERT_GT(three, two + 2.0f);
    const float width = (two + three) / 2.0f;
    EXPECT_EQ(f->fit_from_end(b, e, width), 4) << "two code points of two bytes";
    EXPECT_EQ(f->fit_from_end(b, e, three + 0.5f), 5);
    EXPECT_EQ(f->fit_from_end(b, e, 100000.0f), static_cast<int>(t.size()));
    // A zero width fits nothing, and an empty range gives 0 whatever the width.
    EXPECT_EQ(f->fit_from_end(b, e, 0.0f), 0);
    EXPECT_EQ(f->fit_from_end(b, b, 10.0f), 0);
    // A smaller font (the toolkit's first is 10.5 px) fits more in the same width:
    // the answer is not its.
    EXPECT_GT(e - small->fit_from_end(b, e, width), 4);
    // From the start, likewise in the field's font, without breaking at words.
    const std::string words = "mm mm";
    // The width is that of "mm m" plus 0.5, and the answer is 4: fit stops mid-word rather than
    // backing up to the space at byte 2.
    EXPECT_EQ(f->fit(words.data(), words.data() + words.size(), big->measure(words.data(), words.data() + 4) + 0.5f),
              4);
    EXPECT_EQ(f->line_height(), big->line_height());
}

// Byte layout: 'a' 0, 'ä' 1..2, space 3, emoji 4..7, space 8, space 9, 'b' 10, 'c' 11, so 12 bytes
// in all. Stepping jumps whole code points: next from 1 is 3, next from 4 is 8. At or past the end
// (12, 20) it moves one byte either way, and previous from 0 is -1.
TEST_F(EditField, CodePointSteppingAndWords) {
    auto f = make(0, 0, "a\xc3\xa4 \xf0\x9f\x98\x80  bc");
    const char* b = f->text().data();
    const int n = static_cast<int>(f->text().size());  // 12
    struct row {
        int offset, next, previous;
    } rows[] = {{0, 1, -1}, {1, 3, 0}, {3, 4, 1}, {4, 8, 3}, {8, 9, 4}, {11, 12, 10}, {12, 13, 11}, {20, 21, 12}};
    for (const row& r : rows) {
        EXPECT_EQ(f->next_position(r.offset), r.next) << r.offset;
        EXPECT_EQ(f->previous_position(r.offset), r.previous) << r.offset;
    }
    EXPECT_EQ(f->next_char(b + 1) - b, 3);
    EXPECT_EQ(f->next_char(b + 4) - b, 8);
    // word_end from 0 stops at the space at 3, after the two characters of "aä".
    EXPECT_EQ(f->word_end(b, b + n) - b, 3);
    EXPECT_EQ(f->word_end(b + 3, b + n) - b, 8) << "whitespace first, then the word";
    // From 8 it skips both spaces and then "bc", ending at 12; at the end it stays put.
    EXPECT_EQ(f->word_end(b + 8, b + n) - b, 12);
    EXPECT_EQ(f->word_end(b + 12, b + n) - b, 12);
}

// For all three modes the view is the bounds inset by the margin of 3. engine_scroll_to(12.7, 5)
// behaves per mode. Mode 0 truncates x into m_scroll_offset (12) and shifts the layout left by it.
// Mode 1 ignores the request. Mode 2 moves nothing itself and forwards the scroll to the parent.
TEST_F(EditField, RectanglesAndScrollingPerDisplayMode) {
    scroll_parent parent("parent", nullptr);
    parent.m_bounds = {0, 0, 400, 300};
    OGL_font* font = small.get();
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        parent.m_asked.clear();
        auto f = make(mode, 0, "abc", nullptr, &parent);
        // Zeroed so that the mode-0 check starts from a known offset.
        f->m_scroll_offset = 0;
        OGLE_rect view, layout;
        f->get_view_rect(view);
        EXPECT_EQ(view.left, 13.0f);
        EXPECT_EQ(view.bottom, 23.0f);
        EXPECT_EQ(view.right, 207.0f);
        EXPECT_EQ(view.top, 41.0f);
        f->engine_scroll_to(12.7f, 5.0f);
        f->get_layout_rect(layout);
        if (mode == 0) {
            EXPECT_EQ(f->m_scroll_offset, 12);
            EXPECT_EQ(layout.left, 13.0f - 12.0f);
            EXPECT_EQ(layout.bottom, 23.0f);
            // Never wrapped: the layout reaches far past any text.
            EXPECT_EQ(layout.right, layout.left + gui_edit_one_line_width);
            // The top is the baseline centred in the bounds' height (20..44) plus the font's
            // ascent, so a single line sits mid-field.
            EXPECT_EQ(layout.top, font->centered_baseline(20.0f, 44.0f) + font->ascent());
            EXPECT_TRUE(parent.m_asked.empty());
        } else if (mode == 1) {
            EXPECT_EQ(f->m_scroll_offset, 0);
            EXPECT_EQ(layout.left, view.left);
            EXPECT_EQ(layout.top, view.top);
            EXPECT_TRUE(parent.m_asked.empty());
        } else {
            EXPECT_EQ(layout.left, 13.0f);
            EXPECT_EQ(layout.right, 207.0f);
            EXPECT_EQ(layout.bottom, 23.0f);
            EXPECT_EQ(layout.top, 41.0f);
            // The engine's offset counts from the layout's bottom, the parent's from its top.
            ASSERT_EQ(parent.m_asked.size(), 1u);
            EXPECT_EQ(parent.m_asked[0].first, 12.7f);
            // x goes on unchanged as 12.7 while y is converted; with these numbers the parent is
            // asked for -5.
            EXPECT_EQ(parent.m_asked[0].second, 18.0f - 18.0f - 5.0f);
        }
        // Asked as a widget, the field passes a scroll on to its parent unchanged.
        parent.m_asked.clear();
        f->scroll_to(3.0f, 4.0f);
        ASSERT_EQ(parent.m_asked.size(), 1u);
        EXPECT_EQ(parent.m_asked[0], (std::pair<float, float>{3.0f, 4.0f}));
    }
    // Out of sight, the view is empty: the margin turned inside out.
    auto hidden = make(0, 0, "");
    // Only the visibility changes. The bounds stay as make set them, yet the view no longer starts
    // from their left edge of 10.
    hidden->m_visibility = 0.0f;
    OGLE_rect view;
    hidden->get_view_rect(view);
    EXPECT_EQ(view.left, 3.0f);
    EXPECT_EQ(view.right, -3.0f);
}

// Minimum sizes read the frame image, a two-cell sheet, from in-memory resources.
class EditFieldSizes : public EditField {
protected:
    // The image cache is reset so that lookups find these resources rather than images cached by
    // earlier tests. The UI scale is saved because rows change it, and TearDown puts it back.
    void SetUp() override {
        log_init_buffers();
        gui_image_cache_reset_for_test();
        saved_scale = MACIBM_screen().ui_scale;
        // Each sheet holds two cells, stacked: 48 high gives a 24-pixel cell and 64 gives 32. The
        // @2x sheet has twice the pixels for the same 24 logical.
        add("ef_box.png", 30, 48);
        add("ef_box@2x.png", 60, 96);
        add("ef_box_spacious.png", 30, 64);
    }
    void TearDown() override {
        gui_image_cache_reset_for_test();
        MACIBM_screen().ui_scale = saved_scale;
        EditField::TearDown();
    }
    void add(const std::string& name, int w, int h) {
        // Held in the fixture so each resource outlives every lookup the test makes.
        resources.push_back(std::make_unique<FILE_test_resource>(name, tmantest::pattern_png(w, h, 4)));
    }
    kt::gl_fake fake{kt::gl_profile_llvmpipe()};
    tmantest::manager_state state;
    std::vector<std::unique_ptr<FILE_test_resource>> resources;
    float saved_scale = 1.0f;
};

// The minimum width is 150 plus twice the margin 3, so 156 in every row. For one line the height
// is the frame cell. Multi-line takes the larger of the cell and the text plus 6, so 40 gives 46.
// Scrolled lines take at least the parent's height of 70, and tall text gives 100 + 6. A missing
// frame image gives 0.
TEST_F(EditFieldSizes, MinimumSizesFollowTheFrameImagesCellAndTheText) {
    test_widget parent("parent", nullptr);
    parent.m_bounds = {0, 0, 300, 70};
    struct row {
        const char* what;
        int mode;
        const char* image;
        float scale;
        int content;  // -1: as laid out
        int want;
    } rows[] = {
        {"one line: one cell", 0, "ef_box.png", 1.0f, 200, 24},
        {"one line, spacious", 0, "ef_box_spacious.png", 1.0f, 200, 32},
        {"one line at twice the scale: the same logical cell", 0, "ef_box.png", 2.0f, 200, 24},
        {"lines, short text: the cell", 1, "ef_box.png", 1.0f, 12, 24},
        {"lines, tall text: the text and 6", 1, "ef_box.png", 1.0f, 40, 46},
        {"scrolled lines, short text: the parent's height", 2, "ef_box.png", 1.0f, 12, 70},
        {"scrolled lines, tall text", 2, "ef_box.png", 1.0f, 100, 106},
        {"a missing frame image", 0, "no_such_frame.png", 1.0f, 12, 0},
        // The program's own frame images.
        {"the built-in frame", 0, "fill_box_text.png", 1.0f, 12, 24},
        {"the built-in spacious frame", 0, "fill_box_text_spacious.png", 1.0f, 12, 32},
        {"the built-in frame at twice the scale", 0, "fill_box_text.png", 2.0f, 12, 24},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Reset per row so each row's scale and image are looked up afresh rather than served from
        // the previous row's cache.
        gui_image_cache_reset_for_test();
        MACIBM_screen().ui_scale = r.scale;
        gui_edit_text f(1, &source, small.get(), &parent, 0, r.mode, 150, 3, r.image);
        // Fixes the text height that the size rule uses: 12 is below the cell, while 40 and 100
        // exceed it.
        f.set_content_height(static_cast<float>(r.content));
        int w = -1, h = -1;
        f.min_width(w);
        f.min_height_for_width(200, h);
        EXPECT_EQ(w, 156);
        EXPECT_EQ(h, r.want);
        // Unlinked from parent before the field on the stack is destroyed at the end of the
        // iteration.
        f.set_parent(nullptr);
    }
}

// Drawing on a real context: the field at {2, 20, 42, 44} with margin 3 in a 64 x
// 64 window, a blue frame, selection green, caret white, text yellow, focus frame
// red. The window does not encode: only channels of 0 and 255 read back as written.
class EditFieldGl : public guigl::gui_gl_test {
protected:
    void SetUp() override {
        guigl::gui_gl_test::SetUp();
        // Nothing is set up when the base skipped (no DISPLAY) or failed, and TearDown uses ready
        // to match.
        if (IsSkipped() || HasFatalFailure()) return;
        // Written values must read back unchanged, because the checks below compare channels
        // exactly against 0 and 255.
        OGL_gl().Disable(GL_FRAMEBUFFER_SRGB);
        // Saves the entries changed below and the caret blink entry that tests change, so TearDown
        // can restore the shared table.
        for (int i : {8, 29, 56, 80, OGL_caret_blink_entry})
            for (int c = 0; c < 3; ++c) saved_colors[i][c] = OGL_color_table[i][c];
        set_color(8, 0, 1, 0);
        set_color(29, 1, 1, 1);
        set_color(56, 1, 1, 1);
        set_color(80, 1, 1, 0);
        add("ef_frame.png", solid_png(4, 8, {0, 0, 255}));
        add("ef_focus.png", ring_png());
        root = std::make_unique<test_widget>("root", nullptr);
        root->m_bounds = {0, 0, 64, 64};
        gui_set_focus_root(root.get());
        // A font of the test's own: the toolkit's live for the run, their glyph pages
        // in textures of whichever test made them.
        OGL_font& font = make_font("RESOURCE:DejaVuSans.ttf", 10.5f, 2, 0, 0.0f);
        field = new gui_edit_text(3, &source, &font, root.get(), 0, 0, 30, 3, "ef_frame.png");
        field->m_bounds = {2, 20, 42, 44};
        field->set_focus_image("ef_focus.png");
    }
    // Restores only when ready, so a skipped run touches neither the colour table nor the focus
    // root; root goes before the focus root is cleared.
    void TearDown() override {
        if (ready) {
            root.reset();
            gui_set_focus_root(nullptr);
            for (int i : {8, 29, 56, 80, OGL_caret_blink_entry})
                for (int c = 0; c < 3; ++c) OGL_color_table[i][c] = saved_colors[i][c];
        }
        guigl::gui_gl_test::TearDown();
    }
    static void set_color(int i, float r, float g, float b) {
        // Sets only the three colour channels of entry i in the shared table.
        OGL_color_table[i][0] = r, OGL_color_table[i][1] = g, OGL_color_table[i][2] = b;
    }
    // 6 x 6: a red ring one pixel wide around a clear middle (clear texels on both
    // sides of each slice line, so that filtering brings no red into the middle).
    static std::string ring_png() {
        textest::png_recipe s;
        s.width = s.height = 6;
        s.color_type = PNG_COLOR_TYPE_RGBA;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) {
                const bool ring = x == 0 || x == 5 || y == 0 || y == 5;
                s.rows.insert(s.rows.end(), {255, 0, 0, static_cast<unsigned char>(ring ? 255 : 0)});
            }
        return textest::png(s);
    }
    // The field's bounds serve as both rectangles; the flush is needed before read-back, or the
    // queued draws would not yet be in the window.
    void draw() {
        clear({0, 0, 0});
        field->draw(OGL_main_draw_list(), field->m_bounds, field->m_bounds);
        OGL_main_draw_list().flush();
    }
    // Classifies each channel as F (above 200), 0 (below 40), 6 (40..119) or ? (otherwise). For
    // example, pure red reads "F00".
    std::string at(int x, int y) {
        const guigl::rgb px = guigl::gui_gl_test::at(x, y);
        auto name = [](int v) { return v > 200 ? 'F' : v < 40 ? '0' : v < 120 ? '6' : '?'; };
        return {name(px.r), name(px.g), name(px.b)};
    }
    // The middle row of the first line.
    int line_mid_y() {
        OGLE_rect layout;
        field->get_layout_rect(layout);
        return static_cast<int>(layout.top - field->line_height() / 2.0f);
    }

    text_source source;
    std::unique_ptr<test_widget> root;
    gui_edit_text* field = nullptr;
    float saved_colors[OGL_color_count][3] = {};
};

const char* const frame = "00F";
const char* const green = "0F0";
const char* const white = "FFF";
const char* const red = "F00";
const char* const black = "000";

// Forty spaces fully selected run far past the field, so the green must stop at the text area
// while the blue frame shows beyond it. The focus frame spans the bounds 2..42 grown by 2, so it
// covers 0..44: red at 0 and 43, black at 45.
TEST_F(EditFieldGl, SelectionIsClippedToTheTextAreaAndShownOnlyWithTheFocus) {
    const std::string spaces(40, ' ');
    ASSERT_TRUE(gui_take_focus(field));
    field->replace_range(0, 0, spaces.data(), spaces.data() + spaces.size());
    field->set_selection(0, 40);
    draw();
    const int y = line_mid_y();
    // The text area runs from left + margin for the width less 6: 5 .. 38.
    EXPECT_EQ(at(4, y), frame);
    EXPECT_EQ(at(5, y), green);
    EXPECT_EQ(at(37, y), green);
    EXPECT_EQ(at(39, y), frame) << "the selection runs on, clipped";
    EXPECT_EQ(at(30, 21), frame) << "below the line";
    // The focus frame, grown by 2 around the bounds.
    EXPECT_EQ(at(0, 30), red);
    EXPECT_EQ(at(43, 30), red);
    EXPECT_EQ(at(45, 30), black);

    // The selection is set again after the focus leaves, so only the missing focus keeps it from
    // showing.
    gui_release_focus(field);
    field->set_selection(0, 40);
    draw();
    EXPECT_EQ(at(20, y), frame) << "one line shows no selection without the focus";
    EXPECT_EQ(at(0, 30), black) << "nor the focus frame";
}

// The caret is drawn only while the blink entry's green channel is set. It is one pixel wide at
// the layout's left edge, x 5, for an empty text.
TEST_F(EditFieldGl, TheCaretFollowsTheBlinkValueAndOnlyWithTheFocus) {
    source.m_text = "";
    ASSERT_TRUE(gui_take_focus(field));
    const int y = line_mid_y();
    OGL_color_table[OGL_caret_blink_entry][1] = 1.0f;
    draw();
    // Drawn as white even though the blink entry itself was only given green here.
    EXPECT_EQ(at(5, y), white) << "a line at the layout's left edge";
    EXPECT_EQ(at(6, y), frame);
    OGL_color_table[OGL_caret_blink_entry][1] = 0.0f;
    draw();
    EXPECT_EQ(at(5, y), frame) << "the blink's off half";
    OGL_color_table[OGL_caret_blink_entry][1] = 1.0f;
    // The blink is on again, so only the lost focus hides the caret below.
    gui_release_focus(field);
    draw();
    EXPECT_EQ(at(5, y), frame);
}

// Unfocused, each draw takes the provider's current text. Once focused, the field keeps its own
// copy, and provider changes no longer show.
TEST_F(EditFieldGl, WithoutTheFocusTheFieldShowsTheProvidersTextAsItChanges) {
    source.m_text = "first";
    draw();
    EXPECT_EQ(field->text(), "first");
    source.m_text = "second";
    draw();
    EXPECT_EQ(field->text(), "second");
    // While focused, the field's copy rules.
    ASSERT_TRUE(gui_take_focus(field));
    source.m_text = "third";
    draw();
    EXPECT_EQ(field->text(), "second");
    // Its text is drawn in the text colour (yellow here) on the line, and only there.
    int yellow = 0, elsewhere = 0;
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 64; ++y) {
            // A red channel above 120 counts both the yellow text and the red focus ring; blue
            // frame and black do not.
            const bool red_in = read_pixels(x, y, 1, 1)[0] > 120;
            const bool in_text = x >= 5 && x < 38 && y >= 20 && y < 44;
            (in_text ? yellow : elsewhere) += red_in ? 1 : 0;
        }
    EXPECT_GT(yellow, 20);
    // The focus frame's ring is the only other red: 2 pixels out, up to 2 wide.
    EXPECT_LE(elsewhere, 2 * 2 * (48 + 32));
}

TEST_F(EditFieldGl, AClippedLineMatchesTheDrawnStringWhereItShows) {
    // The same line drawn whole (left half of the window) and clipped to a window
    // of it (the same rows, shifted up): inside the window the pixels agree.
    OGL_font& font = *fonts.back();
    const std::string line = "Kestrion \xc3\xa4\xe2\x82\xac gWj|";
    clear({0, 0, 0});
    // Drawn whole at y 4 with a width limit far beyond the window.
    font.draw_string(80, 1.5f, 4.0f, line.data(), line.data() + line.size(), 0.0f, 10000.0f, 0, 1.0f, 0, 0, 0);
    // The same string one row band higher (y 34), clipped to 20..50, so rows 30..55 hold the
    // clipped copy of rows 0..25.
    font.draw_line_clipped(80, 1.5f, 34.0f, line.data(), line.data() + line.size(), 20.0f, 50.0f, 1.0f);
    const std::vector<uint8_t> px = read_pixels(0, 0, 64, 64);
    int differ = 0, lit = 0;
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t* whole = &px[(size_t(y) * 64 + x) * 4];
            const uint8_t* clipped = &px[(size_t(y + 30) * 64 + x) * 4];
            const bool inside = x >= 24 && x < 46;  // clear of glyphs cut at the window's edges
            if (inside) {
                // Only red and green are compared; only pixels inside the window, clear of cut
                // glyphs, must match.
                differ += whole[0] != clipped[0] || whole[1] != clipped[1];
                lit += whole[0] > 0;
            } else if (x < 12 || x >= 60) {
                differ += clipped[0] != 0;  // nothing far outside the window
            }
        }
    EXPECT_GT(lit, 10);
    EXPECT_EQ(differ, 0);
    // Empty, line-end-first and fully clipped lines draw nothing.
    clear({0, 0, 0});
    // A line starting with CR, an empty range and a window wholly right of the window's 64 pixels
    // must each leave the window black.
    const std::string cr = "\rabc";
    font.draw_line_clipped(80, 2.0f, 30.0f, cr.data(), cr.data() + cr.size(), 0.0f, 64.0f, 1.0f);
    font.draw_line_clipped(80, 2.0f, 30.0f, line.data(), line.data(), 0.0f, 64.0f, 1.0f);
    font.draw_line_clipped(80, 2.0f, 30.0f, line.data(), line.data() + line.size(), 200.0f, 300.0f, 1.0f);
    const std::vector<uint8_t> none = read_pixels(0, 0, 64, 64);
    int any = 0;
    for (size_t k = 0; k < none.size(); k += 4) any += none[k] != 0;
    EXPECT_EQ(any, 0);
}

// The text is 500 copies of ten bytes plus "END", 5003 bytes in one line.
TEST_F(EditFieldGl, ALineFarWiderThanTenThousandPixelsShowsItsScrolledEnd) {
    // About 30,000 pixels of text; the end, where the caret is, scrolled into view.
    std::string text;
    for (int i = 0; i < 500; ++i) text += "mmmmmmmmm ";
    text += "END";
    ASSERT_TRUE(gui_take_focus(field));
    field->replace_range(0, 0, text.data(), text.data() + text.size());
    field->key_command(4, false);
    // The offset is far beyond the 10000 limit that draw_string was given above.
    ASSERT_GT(field->m_scroll_offset, 20000);
    OGLE_rect layout;
    field->get_layout_rect(layout);
    EXPECT_EQ(field->m_content_height, static_cast<int>(field->line_height())) << "one line";
    // The line's end lands on the view's right edge: the bounds' right of 42 less the margin of 3
    // gives 39.
    EXPECT_FLOAT_EQ(layout.left + field->measure(text.data(), text.data() + text.size()), 39.0f)
        << "the caret at the view's right edge";
    draw();
    int yellow = 0;
    // Yellow inside the text area shows the scrolled end was drawn in the field rather than lost
    // off-window.
    for (int x = 5; x < 38; ++x)
        for (int y = 22; y < 42; ++y) yellow += read_pixels(x, y, 1, 1)[0] > 120;
    EXPECT_GT(yellow, 10) << "the visible end of the line is drawn where it belongs";
}

}  // namespace
