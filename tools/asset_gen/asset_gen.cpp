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

const asset table[] = {
    {"black", 8, 8, 1, 1, 4, draw_solid, {0, 0, 0, 0}},
    {"black_opaque", 8, 8, 1, 1, 4, draw_solid, {0, 0, 0, 255}},
    {"white", 8, 8, 1, 1, 4, draw_solid, {255, 255, 255, 255}},
    {"palette", 64, 128, 1, 1, 3, draw_palette, {0, 0, 0, 0}},
    {"close_boxes", 512, 512, 1, 1, 4, draw_close_boxes, {0, 0, 0, 0}},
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
