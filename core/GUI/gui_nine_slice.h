#pragma once
// Images drawn as nine-slice frames: corners kept (or scaled), edges and centre
// stretched over a rectangle, from one cell of a sprite sheet. Logical pixels, y up.
#include <cstdint>
#include <string>

#include "core/ui/gui_rect.h"

class OGL_draw_list;
class TEX_obj;

struct gui_nine_slice_request {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int col = 0, row = 0, cols = 1, rows = 1;
    // Per axis: 0 natural size at the start, 1 natural size centred, 2 natural size at
    // the end, 3 the rect's size with corners a third of the natural size, 4 the
    // rect's size with everything scaled.
    int h_mode = 3, v_mode = 3;
    int fit = 0;  // both axes 3 or 4 only: 0 none, 1 fit inside, 2 cover
};

struct gui_nine_slice_grid {
    TEX_obj* texture = nullptr;
    float x[4] = {}, y[4] = {}, s[4] = {}, t[4] = {};
};

// The grid for an image of width x height pixels held in storage of storage_width x
// storage_height, at scale device pixels per logical pixel.
gui_nine_slice_grid gui_nine_slice_grid_for(int width, int height, int storage_width, int storage_height, float scale,
                                            const gui_nine_slice_request& r);
// False when the image cannot be had; the grid is then left empty.
bool gui_nine_slice_layout(const std::string& image, const gui_nine_slice_request& r, gui_nine_slice_grid& out);
// The 4 x 4 grid, row by row from the bottom, into 16 vertices (x, y, s, t) and the
// 54 indices of its nine cells' triangles, numbered from base.
void gui_nine_slice_write(const gui_nine_slice_grid& g, uint32_t base, float* vertices, uint32_t* indices);
// The first vertex's index in the draw list, or -1 when the image is missing.
int64_t gui_draw_nine_slice_ex(const std::string& image, const gui_nine_slice_request& r, int32_t color, float alpha);
int64_t gui_draw_nine_slice(const std::string& image, const gui_nine_slice_request& r);
// The same into a given draw list.
int64_t gui_draw_nine_slice_into(OGL_draw_list& dl, const std::string& image, const gui_nine_slice_request& r,
                                 int32_t color, float alpha);

// The whole image over rect by a named pair of modes: 0 (3, 1), 1 (1, 3), 2 (3, 3),
// 3 (4, 4), 4 (4, 4 covering); other presets draw nothing.
bool gui_nine_slice_preset_request(int preset, const gui_rect& rect, gui_nine_slice_request& out);
void gui_draw_nine_slice_preset(const std::string& image, int preset, const gui_rect& rect, float alpha);
// Where the placed image lies: the grid's outer corners; empty when the image is missing.
gui_rect gui_nine_slice_placed_rect(const std::string& image, const gui_nine_slice_request& r);

// One textured quad; the source rectangle has the destination's size, in pixels of a
// texture of tex_width x tex_height.
void gui_draw_image_quad(int x, int y, int width, int height, int src_x, int src_y, int tex_width, int tex_height);
// A bar tiled from one cell: a left cap, copies of the middle third, a right cap; the
// image's logical width is split as the caps and middle.
void gui_draw_three_part_bar(const std::string& image, int x0, int y0, int x1, int y1, int col, int row, int cols,
                             int rows);

// The themable colour: colour-table entry 94 becomes colour k (0 to 7) of the palette
// image, read once. False, the entry unchanged, for another k or an unreadable image.
bool gui_set_palette_color(int k);
