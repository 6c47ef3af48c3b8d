// Draws the program's built-in images at build time: one table of images (name,
// size, cell grid) and one drawing function per family. Sizes are logical pixels;
// a scale draws the same image larger, so "@1.5x" and "@2x" variants come from the
// same code. Output is deterministic: the same table gives the same bytes.
//
//   asset_gen OUTPUT_FOLDER NAME...
//
// writes every image of the table into the folder; the names are the files the
// build expects, and any difference from the table is an error.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

struct rgba {
    unsigned char r, g, b, a;
};

// Pixels with y counted from the bottom, as the program's reader delivers them:
// a sheet's cell row 0 is the bottom strip of the file.
struct canvas {
    int width = 0, height = 0, channels = 4;
    std::vector<unsigned char> pixels;
    canvas(int w, int h, int ch) : width(w), height(h), channels(ch), pixels(size_t(w) * h * ch, 0) {}
    void set(int x, int y, rgba c) {
        unsigned char* p = &pixels[(size_t(y) * width + x) * channels];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        if (channels == 4) p[3] = c.a;
    }
    void fill(int x0, int y0, int x1, int y1, rgba c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) set(x, y, c);
    }
};

struct asset;
using draw_fn = void (*)(const asset&, canvas&);

struct asset {
    const char* name;  // file name without the scale suffix and ".png"
    int width, height; // logical pixels
    int cols, rows;    // cell grid of a sheet (1 x 1 for a single image)
    int channels;      // 3 RGB, 4 RGBA
    draw_fn draw;
    rgba colour;       // the solid family's colour
};

// ---- families ----

void draw_solid(const asset& a, canvas& c) { c.fill(0, 0, c.width, c.height, a.colour); }

// Eight horizontal bands, band 0 at the bottom; the program samples each band's
// middle row near the right edge.
const rgba palette_colours[8] = {
    {22, 120, 181, 255}, {255, 177, 36, 255}, {43, 29, 4, 255},  {255, 255, 255, 255},
    {113, 120, 128, 255}, {215, 138, 1, 255},  {255, 177, 36, 255}, {255, 255, 255, 255},
};
void draw_palette(const asset&, canvas& c) {
    for (int j = 0; j < 8; ++j) c.fill(0, c.height * j / 8, c.width, c.height * (j + 1) / 8, palette_colours[j]);
}

// The close-box sheet: two 18 x 18 boxes, normal and pressed, each centred on its
// point given from the sheet's top-left pixel; the rest stays clear.
struct close_box_place {
    int x, y;  // centre, from the top-left pixel
    rgba fill, edge, cross;
};
const close_box_place close_boxes[] = {
    {129, 187, {200, 200, 200, 255}, {60, 60, 60, 255}, {40, 40, 40, 255}},
    {129, 206, {120, 120, 120, 255}, {30, 30, 30, 255}, {250, 250, 250, 255}},
};
void draw_close_boxes(const asset&, canvas& c) {
    for (const close_box_place& b : close_boxes) {
        const int left = b.x - 9, bottom = c.height - (b.y + 9);  // canvas rows count from the bottom
        for (int j = 0; j < 18; ++j)
            for (int i = 0; i < 18; ++i) {
                const bool edge = i == 0 || j == 0 || i == 17 || j == 17;
                const bool cross = i >= 4 && i <= 13 && (i == j || i == 17 - j);
                c.set(left + i, bottom + j, edge ? b.edge : cross ? b.cross : b.fill);
            }
    }
}


// The cursor family: 48 x 48, white strokes and shapes in a black rim on a clear
// ground, drawn from a distance to the nearest primitive so every scale is crisp.
// Coordinates are pixel centres counted from the top-left pixel; each cursor's hot
// spot lies on one of its primitives, so the pointing pixel is always opaque.
struct prim {
    enum kind_t { seg, disc, box, arc } kind;
    float a, b, c, d;  // seg: x0 y0 x1 y1; disc: cx cy r; box: x0 y0 x1 y1; arc: cx cy r
    float e = 0, f = 0;  // arc: from, to (degrees, counter-clockwise from +x, y up)
};
const double pi = 3.14159265358979323846;

void arrow_head(std::vector<prim>& p, float x, float y, float dx, float dy, float s = 6) {
    const float len = std::sqrt(dx * dx + dy * dy), ux = dx / len, uy = dy / len;
    p.push_back({prim::seg, x, y, x - s * ux - s * uy, y - s * uy + s * ux});
    p.push_back({prim::seg, x, y, x - s * ux + s * uy, y - s * uy - s * ux});
}
void arrow(std::vector<prim>& p, float x0, float y0, float x1, float y1, bool both = false) {
    p.push_back({prim::seg, x0, y0, x1, y1});
    arrow_head(p, x1, y1, x1 - x0, y1 - y0);
    if (both) arrow_head(p, x0, y0, x0 - x1, y0 - y1);
}
// An arc over the hot spot with heads at the left end, the right end or both.
void rotation(std::vector<prim>& p, float hx, float hy, float r, bool left, bool right) {
    const float cx = hx, cy = hy + r, from = 0, to = 180;
    p.push_back({prim::arc, cx, cy, r, 0, from, to});
    auto end = [&](float deg, float dir) {
        const double t = deg * pi / 180;
        const float x = cx + r * float(std::cos(t)), y = cy - r * float(std::sin(t));
        // Tangent pointing away from the arc's middle.
        arrow_head(p, x, y, dir * float(std::sin(t)), dir * float(std::cos(t)), 4);
    };
    if (right) end(from, 1);
    if (left) end(to, -1);
}

std::vector<prim> cursor_shape(const std::string& n) {
    std::vector<prim> p;
    if (n == "mc_rot1") rotation(p, 31, 14, 8, true, true);
    else if (n == "mc_rot1_lft") rotation(p, 15, 14, 8, true, false);
    else if (n == "mc_rot1_rgt") rotation(p, 15, 14, 8, false, true);
    else if (n == "mc_rot2") rotation(p, 31, 18, 11, true, true);
    else if (n == "mc_rot2_lft") rotation(p, 15, 18, 11, true, false);
    else if (n == "mc_rot2_rgt") rotation(p, 15, 18, 11, false, true);
    else if (n == "mc_rot3") rotation(p, 32, 23, 13, true, true);
    else if (n == "mc_rot3_lft") rotation(p, 16, 23, 13, true, false);
    else if (n == "mc_rot3_rgt") rotation(p, 16, 23, 13, false, true);
    else if (n == "mc_up_dn") arrow(p, 9, 10, 9, 38, true);
    else if (n == "mc_dn") arrow(p, 9, 4, 9, 30);
    else if (n == "mc_up") arrow(p, 9, 40, 9, 6), p.push_back({prim::disc, 9, 19, 3, 0});
    else if (n == "mc_lft_rgt") arrow(p, 18, 9, 44, 9, true);
    else if (n == "mc_lft") arrow(p, 40, 8, 6, 8), p.push_back({prim::disc, 19, 8, 3, 0});
    else if (n == "mc_rgt") arrow(p, 4, 8, 38, 8), p.push_back({prim::disc, 12, 8, 3, 0});
    else if (n == "mc_button") {
        p.push_back({prim::box, 8, 12, 22, 26});
        arrow(p, 30, 34, 18, 22);
    } else if (n == "mc_handle") {
        p.push_back({prim::disc, 12, 18, 6, 0});
        for (int i = 0; i < 4; ++i) p.push_back({prim::seg, 6.0f + 4 * i, 14, 6.0f + 4 * i, 4});
    } else if (n == "mc_handle_dragging") {
        p.push_back({prim::disc, 12, 18, 7, 0});
        for (int i = 0; i < 4; ++i) p.push_back({prim::seg, 6.0f + 4 * i, 14, 6.0f + 4 * i, 10});
    } else if (n == "mc_butn_up") {
        arrow(p, 16, 32, 16, 11);
        p.push_back({prim::seg, 8, 36, 24, 36});
    } else if (n == "mc_butn_dn") {
        arrow(p, 16, 2, 16, 18);
        p.push_back({prim::seg, 8, 24, 24, 24});
    } else if (n == "mc_four_arrows") {
        arrow(p, 5, 20, 35, 20, true);
        arrow(p, 20, 5, 20, 35, true);
    } else if (n == "mc_splitter_h") {
        arrow(p, 3, 17, 29, 17, true);
        p.push_back({prim::seg, 14, 7, 14, 27});
        p.push_back({prim::seg, 18, 7, 18, 27});
    } else if (n == "mc_splitter_v") {
        arrow(p, 16, 4, 16, 30, true);
        p.push_back({prim::seg, 6, 15, 26, 15});
        p.push_back({prim::seg, 6, 19, 26, 19});
    } else if (n == "mc_text") {
        p.push_back({prim::seg, 10, 3, 10, 23});
        p.push_back({prim::seg, 6, 3, 14, 3});
        p.push_back({prim::seg, 6, 23, 14, 23});
    }
    return p;
}

float distance_to(const prim& q, float x, float y) {
    switch (q.kind) {
    case prim::seg: {
        const float dx = q.c - q.a, dy = q.d - q.b, l2 = dx * dx + dy * dy;
        float t = l2 > 0 ? ((x - q.a) * dx + (y - q.b) * dy) / l2 : 0;
        t = std::fmin(1.0f, std::fmax(0.0f, t));
        return std::hypot(x - (q.a + t * dx), y - (q.b + t * dy));
    }
    case prim::disc: return std::fmax(0.0f, std::hypot(x - q.a, y - q.b) - q.c);
    case prim::box: return std::hypot(std::fmax(0.0f, std::fmax(q.a - x, x - q.c)), std::fmax(0.0f, std::fmax(q.b - y, y - q.d)));
    case prim::arc: {
        const double deg = std::atan2(-(y - q.b), x - q.a) * 180 / pi;
        if (deg >= q.e && deg <= q.f) return std::fabs(std::hypot(x - q.a, y - q.b) - q.c);
        float best = 1e9f;
        for (float end : {q.e, q.f}) {
            const double t = end * pi / 180;
            best = std::fmin(best, std::hypot(x - (q.a + q.c * float(std::cos(t))), y - (q.b - q.c * float(std::sin(t)))));
        }
        return best;
    }
    }
    return 1e9f;
}

void draw_cursor(const asset& a, canvas& c) {
    const std::vector<prim> shape = cursor_shape(a.name);
    const float scale = float(c.width) / float(a.width);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            // Pixel centre in logical pixels; logical pixel (i, j) has its centre at i, j.
            const float lx = (x + 0.5f) / scale - 0.5f, ly = (y + 0.5f) / scale - 0.5f;
            float d = 1e9f;
            for (const prim& q : shape) d = std::fmin(d, distance_to(q, lx, ly));
            const int row = c.height - 1 - y;  // canvas rows count from the bottom
            if (d <= 1.2f) c.set(x, row, {255, 255, 255, 255});
            else if (d <= 2.3f) c.set(x, row, {0, 0, 0, 255});
        }
}

const asset table[] = {
    {"black", 8, 8, 1, 1, 4, draw_solid, {0, 0, 0, 0}},
    {"black_opaque", 8, 8, 1, 1, 4, draw_solid, {0, 0, 0, 255}},
    {"white", 8, 8, 1, 1, 4, draw_solid, {255, 255, 255, 255}},
    {"palette", 64, 128, 1, 1, 3, draw_palette, {0, 0, 0, 0}},
    {"close_boxes", 512, 512, 1, 1, 4, draw_close_boxes, {0, 0, 0, 0}},
    {"mc_rot1", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
    {"mc_rot1_lft", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
    {"mc_rot1_rgt", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
    {"mc_rot2", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
    {"mc_rot2_lft", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
    {"mc_rot2_rgt", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
    {"mc_rot3", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
    {"mc_rot3_lft", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
    {"mc_rot3_rgt", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
    {"mc_up_dn", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
    {"mc_dn", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
    {"mc_up", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
    {"mc_lft_rgt", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
    {"mc_lft", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
    {"mc_rgt", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
    {"mc_button", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
    {"mc_handle", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
    {"mc_butn_up", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
    {"mc_butn_dn", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
    {"mc_four_arrows", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
    {"mc_splitter_h", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
    {"mc_splitter_v", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
    {"mc_text", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
    {"mc_handle_dragging", 48, 48, 1, 1, 4, draw_cursor, {0, 0, 0, 0}},
};

struct variant {
    const char* suffix;
    double scale;
};
// Only the plain size is built today; further scales are further rows.
const variant variants[] = {{"", 1.0}};

bool write_png(const std::string& path, const canvas& c) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows(size_t(c.height));
    bool ok = false;
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_set_compression_level(png, 9);
        png_set_IHDR(png, info, c.width, c.height, 8, c.channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        const size_t row = size_t(c.width) * c.channels;
        for (int y = 0; y < c.height; ++y)  // files are stored top row first
            rows[size_t(y)] = const_cast<png_bytep>(&c.pixels[row * size_t(c.height - 1 - y)]);
        png_write_image(png, rows.data());
        png_write_end(png, info);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: asset_gen OUTPUT_FOLDER NAME...\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    std::set<std::string> expected(argv + 2, argv + argc), made;
    for (const asset& a : table)
        for (const variant& v : variants) {
            const int w = static_cast<int>(std::lround(a.width * v.scale)), h = static_cast<int>(std::lround(a.height * v.scale));
            canvas c(w, h, a.channels);
            a.draw(a, c);
            const std::string name = std::string(a.name) + v.suffix + ".png";
            if (!write_png(folder + name, c)) {
                std::fprintf(stderr, "asset_gen: cannot write %s%s\n", folder.c_str(), name.c_str());
                return 1;
            }
            made.insert(name);
        }
    if (made != expected) {
        std::fprintf(stderr, "asset_gen: the build's list of generated images differs from the table:");
        for (const std::string& n : made) std::fprintf(stderr, " %s", n.c_str());
        std::fprintf(stderr, "\n");
        return 1;
    }
    return 0;
}
