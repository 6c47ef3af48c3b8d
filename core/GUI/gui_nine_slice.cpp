/*
 * Lays out and draws images as nine-slice frames and as tiled bars, both from sprite-sheet cells,
 * through the shared draw list, and sets a themable colour from a palette image.
 * gui_nine_slice_layout looks the image up and takes its logical and storage sizes.
 * gui_nine_slice_grid_for turns a request into four x and four y positions with matching texture
 * coordinates, laying out each axis with lay_axis inside the cell range from cell_range.
 * gui_nine_slice_write then fills the 16 vertices and 54 indices that the draw calls reserve. The
 * palette is read lazily into file-scope state and is kept once a read succeeds.
 */
#include "core/GUI/gui_nine_slice.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/GUI/gui_image_cache.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/OGL/OGL_immediate.h"
#include "core/TEX/TEX_bmp.h"
#include "core/TEX/TEX_obj.h"

namespace {
// Four edge positions along one axis and their texture coordinates, index 0 the start edge and 3
// the end edge.
struct axis {
    float pos[4];
    float tex[4];
};

// One axis of the grid: natural size n, cell texture range c0..c1, rect from a to a + d.
axis lay_axis(int mode, float natural, float c0, float c1, float a, float d, float drawn) {
    axis out{};
    // Corners are a third of the natural size in mode 3 and a third of the drawn size otherwise:
    // mode 3 with natural 30 and drawn 100 gives corner 10 and centre 80, while mode 4 with drawn
    // 100 gives corner 33 and centre 34.
    const float corner = std::round((mode == 3 ? natural : drawn) / 3.0f);
    const float centre = drawn - 2.0f * corner;
    float start = a;
    // Mode 2 aligns the end; modes 1, 3 and 4 centre drawn within d, floored, so a covering size
    // larger than d starts before a (d 100, drawn 200 starts at a - 50).
    if (mode == 1 || mode == 3 || mode == 4) start += std::floor((d - drawn) / 2.0f);
    else if (mode == 2) start += d - drawn;
    out.pos[0] = start;
    out.pos[1] = start + corner;
    out.pos[2] = start + corner + centre;
    out.pos[3] = start + drawn;
    // The texture spans the drawn size when everything scales.
    const float span = mode == 4 ? drawn : natural;
    // A zero or negative span sets every texture coordinate to the cell's midpoint instead of
    // dividing by it.
    if (span <= 0.0f) {
        const float mid = (c0 + c1) / 2.0f;
        for (float& v : out.tex) v = mid;
        return out;
    }
    // Inner coordinates stay between c0 and c1, whichever way round the range runs.
    const auto clamp = [&](float v) { return std::clamp(v, std::min(c0, c1), std::max(c0, c1)); };
    out.tex[0] = c0;
    // The inner texture edges sit corner/span of the way in from each end: mode 3 with natural 30
    // and corner 10 gives a third, so the corners keep their pixels while the centre stretches.
    out.tex[1] = clamp(c0 + (c1 - c0) * corner / span);
    out.tex[2] = clamp(c0 + (c1 - c0) * (span - corner) / span);
    out.tex[3] = c1;
    return out;
}

// The cell's texture range along one axis; no cells: the middle of the used part.
void cell_range(int index, int count, float used, float& c0, float& c1) {
    if (count <= 0) {
        c0 = c1 = used / 2.0f;
        return;
    }
    // The used fraction is split evenly among the cells: index 1 of 4 with used 0.5 gives 0.125 to
    // 0.25.
    c0 = used * static_cast<float>(index) / static_cast<float>(count);
    c1 = used * static_cast<float>(index + 1) / static_cast<float>(count);
}
}  // namespace

gui_nine_slice_grid gui_nine_slice_grid_for(int width, int height, int storage_width, int storage_height, float scale,
                                            const gui_nine_slice_request& r) {
    gui_nine_slice_grid g;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    // The fraction of the storage texture that the image occupies, e.g. about 0.586 for 300 pixels
    // in 512 of storage; zero storage counts as the whole texture.
    const float used_s = storage_width > 0 ? w / static_cast<float>(storage_width) : 1.0f;
    const float used_t = storage_height > 0 ? h / static_cast<float>(storage_height) : 1.0f;
    float u0, u1, t0, t1;
    cell_range(r.col, r.cols, used_s, u0, u1);
    cell_range(r.row, r.rows, used_t, t0, t1);
    // A non-positive scale counts as 1.
    const float sc = scale > 0.0f ? scale : 1.0f;
    const float cell_w = r.cols > 0 ? w / static_cast<float>(r.cols) : 0.0f;
    const float cell_h = r.rows > 0 ? h / static_cast<float>(r.rows) : 0.0f;
    // Natural cell size in logical pixels: 120 pixels in 2 columns at scale 2 gives q = 30.
    const float q = std::round(cell_w / sc), rr = std::round(cell_h / sc);
    const float d = static_cast<float>(r.x1 - r.x0), e = static_cast<float>(r.y1 - r.y0);
    // Fill axes (modes 3 and 4) take the rect's size; the other modes keep the natural size.
    const bool h_fill = r.h_mode == 3 || r.h_mode == 4, v_fill = r.v_mode == 3 || r.v_mode == 4;
    float u = h_fill ? d : q;
    float s = v_fill ? e : rr;
    // Fit applies only when both axes fill and neither the cell height nor the rect height is
    // zero; it then holds the drawn size to the cell's aspect ratio.
    if (h_fill && v_fill && (r.fit == 1 || r.fit == 2) && cell_h > 0.0f && e != 0.0f) {
        const float o = cell_w / cell_h, p = d / e;
        // Fit 1 matches the width when the rect is relatively narrower than the cell, fit 2 when
        // it is wider: a 60 x 30 cell (o = 2) in a 100 x 100 rect (p = 1) draws 100 x 50 for fit 1
        // and 200 x 100 for fit 2.
        const bool by_width = r.fit == 1 ? p <= o : p > o;
        if (o > 0.0f && by_width) u = d, s = d / o;
        else u = e * o, s = e;
    }
    const axis ax = lay_axis(r.h_mode, q, u0, u1, static_cast<float>(r.x0), d, u);
    const axis ay = lay_axis(r.v_mode, rr, t0, t1, static_cast<float>(r.y0), e, s);
    std::copy(ax.pos, ax.pos + 4, g.x);
    std::copy(ax.tex, ax.tex + 4, g.s);
    std::copy(ay.pos, ay.pos + 4, g.y);
    std::copy(ay.tex, ay.tex + 4, g.t);
    return g;
}

bool gui_nine_slice_layout(const std::string& image, const gui_nine_slice_request& r, gui_nine_slice_grid& out) {
    // Cleared first, so a failed lookup leaves the grid empty with a null texture.
    out = gui_nine_slice_grid{};
    gui_image_entry* entry = gui_get_image(image, 0);
    if (!entry || !entry->texture) return false;
    TEX_obj* tex = entry->texture;
    // The requested size is the image's own size and the uploaded size is its storage; each falls
    // back to the other when it is not positive.
    const int w = tex->requested_width > 0 ? tex->requested_width : tex->uploaded_width;
    const int h = tex->requested_height > 0 ? tex->requested_height : tex->uploaded_height;
    const int sw = tex->uploaded_width > 0 ? tex->uploaded_width : w;
    const int sh = tex->uploaded_height > 0 ? tex->uploaded_height : h;
    out = gui_nine_slice_grid_for(w, h, sw, sh, entry->scale, r);
    out.texture = tex;
    return true;
}

// v needs room for 64 floats and idx for 54 indices.
void gui_nine_slice_write(const gui_nine_slice_grid& g, uint32_t base, float* v, uint32_t* idx) {
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            *v++ = g.x[i];
            *v++ = g.y[j];
            *v++ = g.s[i];
            *v++ = g.t[j];
        }
    // Each of the nine cells is two triangles over vertex k and its neighbours to the right (k +
    // 1), above (k + 4) and diagonal (k + 5); at base 0 the bottom-left cell is 1, 0, 4 and 1, 4,
    // 5.
    for (uint32_t j = 0; j < 3; ++j)
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t k = base + i + 4 * j;
            const uint32_t tri[6] = {k + 1, k, k + 4, k + 1, k + 4, k + 5};
            idx = std::copy(tri, tri + 6, idx);
        }
}

int64_t gui_draw_nine_slice_ex(const std::string& image, const gui_nine_slice_request& r, int32_t color, float alpha) {
    return gui_draw_nine_slice_into(OGL_main_draw_list(), image, r, color, alpha);
}

int64_t gui_draw_nine_slice_into(OGL_draw_list& dl, const std::string& image, const gui_nine_slice_request& r,
                                 int32_t color, float alpha) {
    gui_nine_slice_grid g;
    // A missing image returns -1 before texture or colour change and before anything is reserved.
    if (!gui_nine_slice_layout(image, r, g)) return -1;
    dl.set_texture(g.texture);
    dl.set_color(color, alpha);
    float* v = nullptr;
    uint32_t* idx = nullptr;
    // Reserves the grid's 16 vertices and 54 indices; base is the first vertex's index, which
    // gui_nine_slice_write uses to number the indices.
    const uint32_t base = dl.reserve_indexed(GL_TRIANGLES, 16, 54, &v, &idx);
    gui_nine_slice_write(g, base, v, idx);
    return base;
}

int64_t gui_draw_nine_slice(const std::string& image, const gui_nine_slice_request& r) {
    return gui_draw_nine_slice_ex(image, r, 56, 1.0f);
}

bool gui_nine_slice_preset_request(int preset, const gui_rect& rect, gui_nine_slice_request& out) {
    static const int modes[5][3] = {{3, 1, 0}, {1, 3, 0}, {3, 3, 0}, {4, 4, 0}, {4, 4, 2}};
    // An out-of-range preset returns false and leaves out untouched, so gui_draw_nine_slice_preset
    // then draws nothing.
    if (preset < 0 || preset > 4) return false;
    out = gui_nine_slice_request{};
    // The rect's left, bottom, right and top become x0, y0, x1 and y1, with the default single
    // whole-image cell.
    out.x0 = rect.left, out.y0 = rect.bottom, out.x1 = rect.right, out.y1 = rect.top;
    out.h_mode = modes[preset][0], out.v_mode = modes[preset][1], out.fit = modes[preset][2];
    return true;
}

void gui_draw_nine_slice_preset(const std::string& image, int preset, const gui_rect& rect, float alpha) {
    gui_nine_slice_request r;
    if (gui_nine_slice_preset_request(preset, rect, r)) gui_draw_nine_slice_ex(image, r, 56, alpha);
}

gui_rect gui_nine_slice_placed_rect(const std::string& image, const gui_nine_slice_request& r) {
    gui_nine_slice_grid g;
    if (!gui_nine_slice_layout(image, r, g)) return gui_rect{0, 0, 0, 0};
    // The corners are truncated to int; with fit 2 the placed rect can reach outside the requested
    // one.
    return gui_rect{static_cast<int>(g.x[0]), static_cast<int>(g.y[0]), static_cast<int>(g.x[3]),
                    static_cast<int>(g.y[3])};
}

namespace {
// A quad whose source is given in units of tex_width x tex_height: pixels for the
// public call, logical pixels of a scaled image for the bar.
void image_quad(OGL_draw_list& dl, float x, float y, float width, float height, float src_x, float src_y,
                float tex_width, float tex_height) {
    float* v = nullptr;
    uint32_t* idx = nullptr;
    const uint32_t base = dl.reserve_indexed(GL_TRIANGLES, 4, 6, &v, &idx);
    // A zero texture size counts as 1, so the division is defined.
    const float tw = tex_width != 0.0f ? tex_width : 1.0f, th = tex_height != 0.0f ? tex_height : 1.0f;
    const float s0 = src_x / tw, s1 = (src_x + width) / tw, t0 = src_y / th, t1 = (src_y + height) / th;
    // Corners run bottom-left, top-left, top-right, bottom-right with y up, and the source has the
    // destination's size, so the image is not scaled.
    const float corners[16] = {x, y, s0, t0, x, y + height, s0, t1, x + width, y + height, s1, t1, x + width, y, s1, t0};
    std::copy(corners, corners + 16, v);
    // Two triangles sharing the diagonal from the first corner to the third.
    const uint32_t tri[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
    std::copy(tri, tri + 6, idx);
}
}  // namespace

void gui_draw_image_quad(int x, int y, int width, int height, int src_x, int src_y, int tex_width, int tex_height) {
    image_quad(OGL_main_draw_list(), static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
               static_cast<float>(height), static_cast<float>(src_x), static_cast<float>(src_y),
               static_cast<float>(tex_width), static_cast<float>(tex_height));
}

void gui_draw_three_part_bar(const std::string& image, int x0, int y0, int x1, int y1, int col, int row, int cols,
                             int rows) {
    gui_image_entry* entry = gui_get_image(image, 0);
    // Nothing is drawn for a missing image or for a grid with no columns or rows.
    if (!entry || !entry->texture || cols <= 0 || rows <= 0) return;
    TEX_obj* tex = entry->texture;
    const float sigma = entry->scale > 0.0f ? entry->scale : 1.0f;
    const int w = tex->requested_width > 0 ? tex->requested_width : tex->uploaded_width;
    const int h = tex->requested_height > 0 ? tex->requested_height : tex->uploaded_height;
    const int sw = tex->uploaded_width > 0 ? tex->uploaded_width : w;
    const int sh = tex->uploaded_height > 0 ? tex->uploaded_height : h;
    const int m = static_cast<int>(std::lround(static_cast<float>(w) / sigma));
    // The logical width m splits into a middle o of a third and two caps from the rest, the right
    // cap taking the odd pixel: m 31 gives o 10 and caps of 10 and 11.
    const int o = m / 3, c1 = (m - o) / 2, c2 = m - o - c1;
    // The source is measured in the image's logical pixels so that a scaled variant
    // maps its whole cell, not the corner of it that its logical size would cover.
    const float tw = static_cast<float>(sw) / sigma, th = static_cast<float>(sh) / sigma;
    // The cell's origin in logical pixels, col/cols of the logical image width.
    const float ox = static_cast<float>(col) / static_cast<float>(cols) * static_cast<float>(w) / sigma;
    const float oy = static_cast<float>(row) / static_cast<float>(rows) * static_cast<float>(h) / sigma;
    const float height = static_cast<float>(y1 - y0);
    OGL_draw_list& dl = OGL_main_draw_list();
    dl.set_texture(tex);
    dl.set_rgba(1.0f, 1.0f, 1.0f, 1.0f);
    float x = static_cast<float>(x0);
    image_quad(dl, x, static_cast<float>(y0), static_cast<float>(c1), height, ox, oy, tw, th);
    x += static_cast<float>(c1);
    // Only whole middle copies are drawn and the right cap follows the last one, so the bar can
    // end short of x1: x0 0, x1 100 and m 31 give 7 copies and a bar ending at 91; a middle of 0
    // pixels gives no copies.
    const int n = o > 0 ? (x1 - c2 - c1 - x0) / o : 0;
    for (int i = 0; i < n; ++i, x += static_cast<float>(o))
        image_quad(dl, x, static_cast<float>(y0), static_cast<float>(o), height, ox + static_cast<float>(c1), oy, tw,
                   th);
    // The right cap's source starts after the left cap and one middle.
    image_quad(dl, x, static_cast<float>(y0), static_cast<float>(c2), height, ox + static_cast<float>(c1 + o), oy,
               tw, th);
}

namespace {
// Set only by a successful load, so a failed read is tried again on the next call.
bool palette_loaded = false;
// Eight RGB colours with components from 0 to 1.
float palette[8][3] = {};

bool load_palette() {
    unsigned char* pixels = nullptr;
    TEX_image_info info;
    if (!TEX_load_image_file("RESOURCE:palette.png", &pixels, GL_RGB, 0, 0, &info) || !pixels) return false;
    // The image is read as eight horizontal bands of e rows, each sampled at its middle row:
    // height 80 gives rows 5, 15 and so on up to 75.
    const int e = info.height / 8, m = e / 2;
    const bool usable = info.width >= 2 && e > 0;
    if (usable) {
        // The bytes of each row include the image's row padding.
        const size_t row_bytes = static_cast<size_t>(info.width) * 3 + static_cast<size_t>(info.row_padding);
        for (int j = 0; j < 8; ++j) {
            // The sample is the second pixel from the right end of the row, which is why a width
            // of at least 2 is required.
            const unsigned char* p =
                pixels + static_cast<size_t>(m + j * e) * row_bytes + static_cast<size_t>(info.width - 2) * 3;
            for (int c = 0; c < 3; ++c) palette[j][c] = static_cast<float>(p[c]) / 255.0f;
        }
    }
    // The pixels are freed whether or not they were usable.
    std::free(pixels);
    return usable;
}
}  // namespace

bool gui_set_palette_color(int k) {
    if (k < 0 || k > 7) return false;
    if (!palette_loaded) palette_loaded = load_palette();
    if (!palette_loaded) return false;
    // Only entry 94 changes, and each call overwrites it with the chosen colour.
    std::copy(palette[k], palette[k] + 3, OGL_color_table[94]);
    return true;
}
