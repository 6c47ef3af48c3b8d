// The cursor images drawn at build time and the window system's cursors made from
// them: every image decodes with its hot spot on an opaque pixel, the table holds
// ids 3 to 25 and the dragged handle, a damaged image gives a null cursor, and the
// hidden cursor comes back on the next frame.
#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "core/GUI/gui_cursors.h"
#include "core/TEX/TEX_bmp.h"
#include "core/files/FILE_resources.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/input_state.h"
#include "core/ui_modal/cursor_overlay.h"
#include "core/ui_modal/cursor_table.h"

namespace {

// Ids 26 and -1 lie outside the table and fall back to the default image with hot spot 0,0, as the
// default's own id 0 does not: its hot spot is 7,33.
TEST(CursorNames, IdsGiveTheirImageAndHotSpot) {
    struct row {
        int id;
        const char* name;
        int x, y;
    } rows[] = {{0, "mc_default", 7, 33},     {2, "mc_hidden", 0, 0},       {3, "mc_rot1", 31, 14},
                {9, "mc_rot3", 32, 23},       {13, "mc_dn", 9, 4},          {15, "mc_lft_rgt", 32, 9},
                {19, "mc_handle", 12, 18},    {22, "mc_four_arrows", 20, 20}, {25, "mc_text", 10, 13},
                {26, "mc_default", 0, 0},     {-1, "mc_default", 0, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(gui_cursor_name(r.id), r.name);
        // Both start at -5, a value no row expects, so a call that leaves them unwritten fails the
        // checks below.
        int x = -5, y = -5;
        gui_cursor_hotspot(r.id, &x, &y);
        EXPECT_EQ(x, r.x);
        EXPECT_EQ(y, r.y);
    }
}

TEST(CursorImages, EachDecodesWithItsHotSpotOnAnOpaquePixel) {
    int n = 0;
    const host_gui_cursor_entry* e = host_gui_cursor_entries(&n);
    // The entries go into a set of (id, dragging) pairs. Comparing it with the wanted set,
    // together with n == 24 (23 ids plus the dragged handle), shows that no entry repeats and none
    // is missing.
    std::set<std::pair<int, bool>> keys;
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(e[i].image);
        keys.insert({e[i].id, e[i].dragging});
        int hx = 0, hy = 0;
        gui_cursor_hotspot(e[i].id, &hx, &hy);
        EXPECT_EQ(e[i].hot_x, hx);
        EXPECT_EQ(e[i].hot_y, hy);
        EXPECT_EQ(e[i].image, e[i].dragging ? std::string("mc_handle_dragging") : gui_cursor_name(e[i].id));
        unsigned char* pixels = nullptr;
        TEX_image_info info;
        ASSERT_EQ(TEX_load_image_file("RESOURCE:" + e[i].image + ".png", &pixels, GL_RGBA, 0, 0, &info), 1);
        EXPECT_EQ(info.width, 48);
        EXPECT_EQ(info.height, 48);
        // These bounds are asserted before the pixel read at 144, so a hot spot off the image
        // stops the test instead of indexing outside the buffer.
        ASSERT_GE(e[i].hot_x, 0);
        ASSERT_GE(e[i].hot_y, 0);
        ASSERT_LT(e[i].hot_x, info.width);
        ASSERT_LT(e[i].hot_y, info.height);
        // Rows come bottom first; the hot spot counts from the top-left pixel.
        const int row = info.height - 1 - e[i].hot_y;
        EXPECT_EQ(pixels[(size_t(row) * size_t(info.width) + size_t(e[i].hot_x)) * 4 + 3], 255);
        // Not a solid block: the image has clear pixels around its drawing.
        EXPECT_EQ(pixels[3], 0);
        std::free(pixels);
    }
    // The wanted table: every id from 3 to 25 in its normal look, plus id 19 (the handle) while
    // dragged.
    std::set<std::pair<int, bool>> want;
    for (int id = 3; id <= 25; ++id) want.insert({id, false});
    want.insert({19, true});
    EXPECT_EQ(keys, want);
    EXPECT_EQ(n, 24);
}

// These tests need a real video session, so they skip without DISPLAY. SetUp empties the cursor
// table so every test makes its cursors afresh.
class CursorTable : public ::testing::Test {
protected:
    void SetUp() override {
        const char* d = std::getenv("DISPLAY");
        if (!d || !*d) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
        std::string reason;
        ASSERT_TRUE(MACIBM_video_start(&reason)) << reason;
        host_gui_cursor_table_clear();
    }
    void TearDown() override {
        // A skipped or failed SetUp never started video, so there is nothing to undo.
        if (!MACIBM_video_started()) return;
        host_gui_cursor_table_clear();
        host_gui_get_overlay_hooks() = {};
        cursor_overlay_reset();
        while (!MACIBM_cursor_hidden()) MACIBM_show_cursor();
        get_input_state() = input_state{};
        MACIBM_video_stop();
    }
};

TEST_F(CursorTable, MakesEachCursorOnceAndAnswersNotFoundOutsideTheTable) {
    struct row {
        int id;
        bool dragging, found;
    } rows[] = {{3, false, true},  {12, false, true}, {19, false, true}, {19, true, true}, {25, false, true},
                {0, false, false}, {1, false, false}, {2, false, false}, {26, false, false}, {3, true, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.id);
        // `found` starts opposite to the expected answer, so the check only passes if the call
        // writes it.
        bool found = !r.found;
        SDL_Cursor* c = host_gui_cursor_for(r.id, r.dragging, &found);
        EXPECT_EQ(found, r.found);
        EXPECT_EQ(c != nullptr, r.found);
        // A second call must hand back the same pointer, so each cursor is made once and kept in
        // the table.
        EXPECT_EQ(host_gui_cursor_for(r.id, r.dragging, &found), c) << "made once";
    }
    bool found = false;
    // The dragged handle is a cursor of its own, distinct from the plain handle.
    EXPECT_NE(host_gui_cursor_for(19, true, &found), host_gui_cursor_for(19, false, &found));
}

TEST_F(CursorTable, AVideoRestartRemakesTheCursors) {
    // The hook routes the overlay's cursor lookups to the real table.
    host_gui_get_overlay_hooks().cursor_for = host_gui_cursor_for;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        bool found = false;
        SDL_Cursor* text = host_gui_cursor_for(25, false, &found);
        ASSERT_NE(text, nullptr);
        // Each round asks the overlay to set the text cursor (id 25). After the stop and restart
        // at the loop's end, the next round's check shows the table handing out a cursor from the
        // new session.
        cursor_overlay_reset();
        get_input_state().frame_cursor = 25;
        cursor_overlay(0);
        // The video system takes only cursors of its own session.
        EXPECT_EQ(SDL_GetCursor(), text);
        MACIBM_video_stop();
        std::string reason;
        ASSERT_TRUE(MACIBM_video_start(&reason)) << reason;
    }
}

TEST_F(CursorTable, ADamagedImageGivesANullCursor) {
    const FILE_resource_bytes real = FILE_find_resource("mc_text.png");
    ASSERT_TRUE(real);
    // A copy of the real PNG's bytes, so rows can cut it to its first half or its first 40 bytes.
    const std::string bytes(reinterpret_cast<const char*>(real.data), real.size);
    struct row {
        const char* what;
        std::string bytes;
    } rows[] = {
        {"empty", ""},
        {"not an image", "this is not a picture at all"},
        {"cut short", bytes.substr(0, bytes.size() / 2)},
        {"header only", bytes.substr(0, 40)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // While `damaged` is in scope, the resource lookup sees these bytes under the real image's
        // name. The table is cleared first so the cursor is made again from them.
        FILE_test_resource damaged("mc_text.png", r.bytes);
        host_gui_cursor_table_clear();
        bool found = false;
        EXPECT_EQ(host_gui_cursor_for(25, false, &found), nullptr);
        // The id is still in the table, so `found` is true even though no cursor could be made.
        EXPECT_TRUE(found);
    }
    // With the last damaged resource out of scope, a cleared table makes the cursor from the real
    // image again.
    host_gui_cursor_table_clear();
    bool found = false;
    EXPECT_NE(host_gui_cursor_for(25, false, &found), nullptr) << "the real image again";
}

// The rows run in order, one overlay frame each, so each row sees the state the row before it
// left.
TEST_F(CursorTable, TheOverlayShowsTheTablesCursorsAndHidesForId2ForOneFrame) {
    host_gui_get_overlay_hooks().cursor_for = host_gui_cursor_for;
    bool found = false;
    SDL_Cursor* handle = host_gui_cursor_for(19, false, &found);
    SDL_Cursor* dragged = host_gui_cursor_for(19, true, &found);
    struct row {
        const char* what;
        int id;
        bool held;
        bool shown;
        SDL_Cursor* set;  // null: not checked
    } rows[] = {
        {"the handle", 19, false, true, handle},
        {"the handle dragged", 19, true, true, dragged},
        {"hidden", 2, false, false, nullptr},
        {"the next frame", 0, false, true, nullptr},
        {"hidden again", 2, true, false, nullptr},
        {"then the handle", 19, false, true, handle},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row sets the frame's chosen cursor id and whether the first mouse button is held.
        // With id 19 held, the overlay picks the dragged handle.
        get_input_state().frame_cursor = r.id;
        get_input_state().mouse_held[0] = r.held;
        cursor_overlay(0);
        // Id 2 hides the cursor for that frame only: the next frame, with id 0, shows it again.
        EXPECT_EQ(MACIBM_cursor_hidden(), r.shown) << "the query is true while the cursor shows";
        if (r.set) {
            EXPECT_EQ(SDL_GetCursor(), r.set);
        }
    }
}

}  // namespace
