/*
 * Maps a cursor id to the resource stem of its image and its hot spot by indexing one fixed table,
 * falling back to the default stem and a 0, 0 hot spot for any id the table doesn't cover.
 */
#include "core/GUI/gui_cursors.h"

namespace {

struct cursor_row {
    const char* name;
    int hot_x, hot_y;
};

// Indexed by cursor id.
const cursor_row cursor_rows[gui_cursor_count] = {
    {"mc_default", 7, 33},   {"mc_plugin", 0, 0},       {"mc_hidden", 0, 0},     {"mc_rot1", 31, 14},
    {"mc_rot1_lft", 15, 14}, {"mc_rot1_rgt", 15, 14},   {"mc_rot2", 31, 18},     {"mc_rot2_lft", 15, 18},
    {"mc_rot2_rgt", 15, 18}, {"mc_rot3", 32, 23},       {"mc_rot3_lft", 16, 23}, {"mc_rot3_rgt", 16, 23},
    {"mc_up_dn", 9, 24},     {"mc_dn", 9, 4},           {"mc_up", 9, 19},        {"mc_lft_rgt", 32, 9},
    {"mc_lft", 19, 8},       {"mc_rgt", 12, 8},         {"mc_button", 15, 19},   {"mc_handle", 12, 18},
    {"mc_butn_up", 16, 11},  {"mc_butn_dn", 16, 18},    {"mc_four_arrows", 20, 20},
    {"mc_splitter_h", 16, 17}, {"mc_splitter_v", 16, 17}, {"mc_text", 10, 13},
};

// Both lookups go through this check, so a negative id or one at gui_cursor_count or above never
// indexes past the table.
bool in_table(int id) { return id >= 0 && id < gui_cursor_count; }

}  // namespace

std::string gui_cursor_name(int id) { return in_table(id) ? cursor_rows[id].name : "mc_default"; }

void gui_cursor_hotspot(int id, int* x, int* y) {
    *x = in_table(id) ? cursor_rows[id].hot_x : 0;
    *y = in_table(id) ? cursor_rows[id].hot_y : 0;
}
