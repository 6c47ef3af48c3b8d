#pragma once
// Map pictures of the scenery tests' own: region r a 20 x 20 opaque block on one
// line across the map, so that every point's answer is known; and scenery files of
// the install directory in single cells.
#include <string>

#include "app/Installer-f/ins_ui_world_map.h"
#include "core/installer/UTL_installer_directory.h"
#include "tests/tex/tex_fixture.h"

namespace scenerytest {

// Region r's block: columns block_left(r) to +19, rows 95 to 114 (from the bottom).
inline int block_left(int r) { return r * 25 + 2; }
inline const int block_bottom = 95, block_size = 20;
// The centre of region r's block, in map pixels.
inline float block_cx(int r) { return float(block_left(r) + block_size / 2); }
inline const float block_cy = float(block_bottom + block_size / 2);

// A 540 x 210 white picture, opaque where `inside` says (columns from the left, rows
// from the bottom).
template <class F>
std::string map_png(F inside) {
    textest::png_recipe s;
    s.width = scenery_map_width;
    s.height = scenery_map_height;
    s.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    for (int top_row = 0; top_row < s.height; ++top_row) {
        const int y = s.height - 1 - top_row;
        for (int x = 0; x < s.width; ++x)
            s.rows.insert(s.rows.end(), {255, 255, 255, static_cast<unsigned char>(inside(x, y) ? 255 : 0)});
    }
    return textest::png(s);
}

// A scenery file of the directory covering the cell range, missing from the disk.
inline ins_file_entry scenery_file(const std::string& path, double kb, int x, int y) {
    ins_file_version v;
    v.path = path;
    v.download_kb = kb;
    v.disk_kb = kb * 2;
    v.sig_want = std::string(32, 'a');
    v.sig_have = "NONE";
    v.has_tiles = 1;
    v.x_first = v.x_last = x;
    v.y_first = v.y_last = y;
    ins_file_entry e;
    e.versions.push_back(v);
    return e;
}

// Every region's block picture and an empty boundary picture, as resources.
template <class Add>
void add_block_images(Add add) {
    for (int r = 0; r < scenery_region_count; ++r)
        add(scenery_region_images[r], map_png([r](int x, int y) {
                return x >= block_left(r) && x < block_left(r) + block_size && y >= block_bottom &&
                       y < block_bottom + block_size;
            }));
    add("ins_map_political_bounds.png", map_png([](int, int) { return false; }));
}

}  // namespace scenerytest
