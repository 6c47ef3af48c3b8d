// Draws the program's built-in images at build time: one table of images (name,
// cell size, cell grid) and one drawing function per family. Sizes are logical
// pixels; a scale draws the same image larger, so "@1.5x" and "@2x" variants come
// from the same code. Output is deterministic: the same table gives the same bytes.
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
struct paint;
using draw_fn = void (*)(const asset&, canvas&);
using skin_fn = void (*)(const asset&, paint&);

struct asset {
    const char* name;  // file name without the scale suffix and ".png"
    int width, height; // logical pixels of one cell
    int cols, rows;    // cell grid of a sheet (1 x 1 for a single image)
    int channels;      // 3 RGB, 4 RGBA
    draw_fn draw;      // pixel families, drawn at the plain size only
    rgba colour;       // the solid family's colour
    skin_fn skin = nullptr;  // vector families, drawn at every scale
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

// ---- the skin: controls drawn from signed distances ----
//
// Every skin image is drawn in logical pixels of its cell (x right, y up from the
// cell's bottom-left corner) and sampled at each device pixel's centre, so the
// "@1.5x" and "@2x" variants are the same drawing on a finer grid. Edges are
// anti-aliased by coverage from the distance to the shape's outline.

struct colour {
    float r, g, b, a;
};
constexpr colour rgb(int r, int g, int b, float a = 1.0f) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

// The program's colours: dark navy greys, one blue accent, light fields.
const colour ink = rgb(20, 28, 38);        // deepest panel
const colour panel = rgb(30, 40, 52);      // popup body
const colour body = rgb(38, 50, 64);       // raised surface
const colour hover_panel = rgb(52, 66, 82);
const colour rule = rgb(71, 79, 89);       // separators and dim borders
const colour thumb_grey = rgb(132, 142, 154);
const colour edge = rgb(150, 160, 172);    // borders of resting controls
const colour glyph = rgb(198, 206, 216);   // arrows and marks
const colour bright_edge = rgb(222, 228, 234);
const colour white_c = rgb(255, 255, 255);
const colour accent = rgb(29, 160, 242);
const colour accent_mid = rgb(22, 120, 181);
const colour accent_deep = rgb(15, 80, 121);
const colour accent_light = rgb(74, 179, 245);
const colour field = rgb(240, 243, 246);   // text-field and dropdown faces
const colour field_rule = rgb(200, 206, 214);
const colour field_glyph = rgb(90, 100, 112);

// A premultiplied RGBA image in floats, painted one cell at a time.
struct paint {
    int width, height;  // device pixels of the whole image
    int cell_w, cell_h; // device pixels of one cell
    float sx, sy;       // device pixels per logical pixel
    int ox = 0, oy = 0; // the current cell's origin, device pixels from the bottom-left
    std::vector<float> px;
    paint(int w, int h, int cw, int ch, float x_scale, float y_scale)
        : width(w), height(h), cell_w(cw), cell_h(ch), sx(x_scale), sy(y_scale), px(size_t(w) * h * 4, 0.0f) {}
    void cell(int col, int row) { ox = col * cell_w, oy = row * cell_h; }
    // Paints a shape given by its signed distance (logical pixels, negative
    // inside) over what the cell holds.
    template <class F> void fill(F dist, colour c) {
        const float s = 0.5f * (sx + sy);
        for (int y = 0; y < cell_h; ++y)
            for (int x = 0; x < cell_w; ++x) {
                const float d = dist((x + 0.5f) / sx, (y + 0.5f) / sy);
                const float cover = std::fmin(1.0f, std::fmax(0.0f, 0.5f - d * s)) * c.a;
                if (cover <= 0) continue;
                float* p = &px[(size_t(oy + y) * width + (ox + x)) * 4];
                p[0] = c.r * cover + p[0] * (1 - cover);
                p[1] = c.g * cover + p[1] * (1 - cover);
                p[2] = c.b * cover + p[2] * (1 - cover);
                p[3] = cover + p[3] * (1 - cover);
            }
    }
    void store(canvas& c) const {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const float* p = &px[(size_t(y) * width + x) * 4];
                auto byte = [](float v) { return static_cast<unsigned char>(std::lround(std::fmin(1.0f, std::fmax(0.0f, v)) * 255)); };
                const float a = p[3];
                if (a <= 0) c.set(x, y, {0, 0, 0, 0});
                else c.set(x, y, {byte(p[0] / a), byte(p[1] / a), byte(p[2] / a), byte(a)});
            }
    }
};

// Signed distances, logical pixels.
float box_dist(float x, float y, float x0, float y0, float x1, float y1, float r) {
    const float cx = 0.5f * (x0 + x1), cy = 0.5f * (y0 + y1);
    const float qx = std::fabs(x - cx) - (0.5f * (x1 - x0) - r), qy = std::fabs(y - cy) - (0.5f * (y1 - y0) - r);
    return std::hypot(std::fmax(qx, 0.0f), std::fmax(qy, 0.0f)) + std::fmin(std::fmax(qx, qy), 0.0f) - r;
}
float circle_dist(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }
float segment_dist(float x, float y, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
    const float t = l2 > 0 ? std::fmin(1.0f, std::fmax(0.0f, ((x - ax) * dx + (y - ay) * dy) / l2)) : 0.0f;
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}
// The band of a shape's outline of width w lying inside the shape.
float inner_stroke(float d, float w) { return std::fmax(d, -d - w); }

struct point {
    float x, y;
};
// A stroked polyline of width w.
float polyline_dist(float x, float y, const std::vector<point>& p, float w) {
    float d = 1e9f;
    for (size_t i = 1; i < p.size(); ++i) d = std::fmin(d, segment_dist(x, y, p[i - 1].x, p[i - 1].y, p[i].x, p[i].y));
    return d - 0.5f * w;
}

// A chevron centred at (cx, cy) pointing along (dx, dy) (a unit axis), h its
// half-span across the axis and l its depth along it.
std::vector<point> chevron(float cx, float cy, float dx, float dy, float h, float l) {
    const float px = -dy, py = dx;  // across
    return {{cx - 0.5f * l * dx + h * px, cy - 0.5f * l * dy + h * py},
            {cx + 0.5f * l * dx, cy + 0.5f * l * dy},
            {cx - 0.5f * l * dx - h * px, cy - 0.5f * l * dy - h * py}};
}

// Focus rings: only an outline hugging the image's edges, the middle clear, so the
// ring stays within the corner thirds that a stretched nine-slice keeps.
void skin_focus(const asset& a, paint& p) {
    const float w = float(a.width), h = float(a.height);
    const bool square = std::strcmp(a.name, "focus_res_square") == 0;
    const float r = square ? 1.0f : 6.0f;
    p.fill([&](float x, float y) { return inner_stroke(box_dist(x, y, 0, 0, w, h, r), 2.0f); }, accent_light);
}

// Check boxes and radio buttons. Cells, bottom first: 0 checked while pressed or
// disabled, 1 disabled, 2 normal, 3 hovered, 4 pressed, 5 checked.
struct toggle_look {
    colour fill, border, mark;
    bool marked;
};
const toggle_look toggle_looks[6] = {
    {accent_deep, accent_mid, glyph, true},
    {rgb(20, 28, 38, 0.55f), rule, {0, 0, 0, 0}, false},
    {ink, edge, {0, 0, 0, 0}, false},
    {body, bright_edge, {0, 0, 0, 0}, false},
    {accent_deep, accent_light, {0, 0, 0, 0}, false},
    {accent, accent, white_c, true},
};
void skin_toggle(const asset& a, paint& p) {
    const bool radio = std::strncmp(a.name, "dg_radiobutton", 14) == 0;
    const float n = float(a.width), u = n / 16, c = n / 2;
    for (int i = 0; i < 6; ++i) {
        const toggle_look& k = toggle_looks[i];
        p.cell(0, i);
        auto outline = [&](float x, float y) {
            return radio ? circle_dist(x, y, c, c, c - u) : box_dist(x, y, u, u, n - u, n - u, 3 * u);
        };
        p.fill(outline, k.fill);
        p.fill([&](float x, float y) { return inner_stroke(outline(x, y), 1.25f * u); }, k.border);
        if (!k.marked) continue;
        if (radio) {
            p.fill([&](float x, float y) { return circle_dist(x, y, c, c, 3.2f * u); }, k.mark);
        } else {
            const std::vector<point> tick = {{4.3f * u, 8.4f * u}, {6.9f * u, 5.7f * u}, {11.8f * u, 10.7f * u}};
            p.fill([&](float x, float y) { return polyline_dist(x, y, tick, 1.9f * u); }, k.mark);
        }
    }
}

// Text-field frames: cell 0 the field at rest, cell 1 the same field with an
// accent edge. Stretched both ways, so the corners stay inside a third.
void skin_text_field(const asset& a, paint& p) {
    const float w = float(a.width), h = float(a.height);
    for (int i = 0; i < 2; ++i) {
        p.cell(0, i);
        auto shape = [&](float x, float y) { return box_dist(x, y, 0, 0, w, h, 4); };
        p.fill(shape, field);
        p.fill([&](float x, float y) { return inner_stroke(shape(x, y), i ? 1.5f : 1.0f); }, i ? accent : edge);
    }
}

// Slider thumb: a hollow ring, row 0 at rest, row 1 while dragged.
void skin_slider_thumb(const asset& a, paint& p) {
    const float c = 0.5f * float(a.width), r = c - 1.5f;
    for (int i = 0; i < 2; ++i) {
        p.cell(0, i);
        p.fill([&](float x, float y) { return circle_dist(x, y, c, c, r); }, i ? accent_deep : ink);
        p.fill([&](float x, float y) { return inner_stroke(circle_dist(x, y, c, c, r), i ? 2.5f : 2.0f); },
               i ? accent : white_c);
    }
}

// Bar meter: a dark groove the full height of its image, and a narrower blue bar
// of rounded ends that it shows through, both stretched along x.
void skin_meter(const asset& a, paint& p) {
    const float w = float(a.width), h = float(a.height);
    if (std::strcmp(a.name, "slider_bg_graph") == 0) {
        p.fill([&](float x, float y) { return box_dist(x, y, 0, 0, w, h, 0.5f * h); }, ink);
        p.fill([&](float x, float y) { return inner_stroke(box_dist(x, y, 0, 0, w, h, 0.5f * h), 1.0f); }, rule);
    } else {
        p.fill([&](float x, float y) { return box_dist(x, y, 2, 2, w - 2, h - 2, 0.5f * h - 2); }, accent);
    }
}

// Scroll-bar end buttons, 2 x 2. Vertical: columns normal and pressed, rows the
// low (bottom) and high end. Horizontal: columns the low (left) and high end,
// rows normal and pressed.
void skin_scroll_button(const asset& a, paint& p) {
    const bool vertical = std::strcmp(a.name, "scroll_btn_v") == 0;
    const float n = float(a.width), c = 0.5f * n;
    for (int col = 0; col < 2; ++col)
        for (int row = 0; row < 2; ++row) {
            const bool pressed = vertical ? col == 1 : row == 1;
            const bool high = vertical ? row == 1 : col == 1;
            const float dx = vertical ? 0.0f : (high ? 1.0f : -1.0f), dy = vertical ? (high ? 1.0f : -1.0f) : 0.0f;
            p.cell(col, row);
            p.fill([&](float x, float y) { return box_dist(x, y, 1, 1, n - 1, n - 1, 3); }, pressed ? accent_deep : body);
            const std::vector<point> arrow = chevron(c, c, dx, dy, 0.25f * n, 0.2f * n);
            p.fill([&](float x, float y) { return polyline_dist(x, y, arrow, 1.6f); }, pressed ? white_c : glyph);
        }
}

// Scroll-bar tracks and thumbs: a groove or a capsule along the long side, its
// rounded ends inside the end thirds and its middle third the same all along,
// so the middle can be stretched or tiled.
void skin_scroll_bar(const asset& a, paint& p) {
    const float w = float(a.width), h = float(a.height);
    const bool thumb = std::strstr(a.name, "thumb") != nullptr;
    const bool vertical = h > w;
    const float t = vertical ? w : h;  // thickness
    const float i0 = thumb ? 3.0f : 4.0f, r = 0.5f * t - i0;
    auto shape = [&](float x, float y) {
        return vertical ? box_dist(x, y, i0, 1, w - i0, h - 1, r) : box_dist(x, y, 1, i0, w - 1, h - i0, r);
    };
    p.fill(shape, thumb ? thumb_grey : ink);
}

void skin_scroll_corner(const asset& a, paint& p) {
    p.fill([&](float x, float y) { return box_dist(x, y, 0, 0, float(a.width), float(a.height), 0); }, ink);
}

// Window frame glyphs, 3 x 2: columns close, pop out, pop back in; both rows the
// same, so either row gives each glyph.
void skin_window_glyphs(const asset& a, paint& p) {
    const float n = float(a.width);
    const float u = n / 17;
    for (int row = 0; row < 2; ++row) {
        p.cell(0, row);
        p.fill([&](float x, float y) {
            return std::fmin(segment_dist(x, y, 4.5f * u, 4.5f * u, 12.5f * u, 12.5f * u),
                             segment_dist(x, y, 4.5f * u, 12.5f * u, 12.5f * u, 4.5f * u)) - 0.9f * u;
        }, glyph);
        for (int col = 1; col < 3; ++col) {
            p.cell(col, row);
            // A window outline and an arrow leaving it (column 1) or entering it (2).
            p.fill([&](float x, float y) { return inner_stroke(box_dist(x, y, 2.5f * u, 2.5f * u, 11.5f * u, 11.5f * u, 1.5f * u), 1.3f * u); },
                   glyph);
            const point in{7.0f * u, 7.0f * u}, out{14.5f * u, 14.5f * u};
            const point tip = col == 1 ? out : in, tail = col == 1 ? in : out;
            const float hx = (tail.x - tip.x) > 0 ? 1.0f : -1.0f;
            const std::vector<point> shaft = {tail, tip};
            const std::vector<point> head = {{tip.x + hx * 4.0f * u, tip.y}, tip, {tip.x, tip.y + hx * 4.0f * u}};
            p.fill([&](float x, float y) { return std::fmin(polyline_dist(x, y, shaft, 1.5f * u), polyline_dist(x, y, head, 1.5f * u)); },
                   white_c);
        }
    }
}

// The dropdown's face, closed and open: a light field with a rule and a chevron in
// its last 33 pixels (the text stops short of them); the open face points up and
// has square bottom corners where the list joins it.
void skin_dropdown_face(const asset& a, paint& p) {
    const float w = float(a.width), h = float(a.height);
    const bool open = std::strcmp(a.name, "dropdown_expanded") == 0;
    auto shape = [&](float x, float y) {
        const float d = box_dist(x, y, 0, 0, w, h, 4);
        return open ? std::fmin(d, box_dist(x, y, 0, 0, w, 0.5f * h, 0)) : d;
    };
    p.fill(shape, field);
    p.fill([&](float x, float y) { return inner_stroke(shape(x, y), 1.0f); }, open ? accent : edge);
    const float rule_x = w - 33;
    p.fill([&](float x, float y) { return box_dist(x, y, rule_x, 5, rule_x + 1, h - 5, 0); }, field_rule);
    const std::vector<point> arrow = chevron(w - 16.5f, 0.5f * h, 0, open ? 1.0f : -1.0f, 4.5f, 4.0f);
    p.fill([&](float x, float y) { return polyline_dist(x, y, arrow, 1.7f); }, open ? accent_mid : field_glyph);
}

// The open list: entry faces (5 cells: normal, pressed, hovered, selected,
// selected and pressed), the separator line and the bottom cap that closes the
// list. All share the list's body and side edges; the list's text is white.
void list_sides(paint& p, float w, float h) {
    p.fill([&](float x, float y) { return box_dist(x, y, 0, -h, w, 2 * h, 0); }, panel);
    p.fill([&](float x, float y) { return inner_stroke(box_dist(x, y, 0, -h, w, 2 * h, 0), 1.0f); }, rule);
}
void skin_list_entry(const asset& a, paint& p) {
    const float w = float(a.width), h = float(a.height);
    const colour fills[5] = {panel, accent_deep, hover_panel, body, accent_deep};
    for (int i = 0; i < 5; ++i) {
        p.cell(0, i);
        list_sides(p, w, h);
        p.fill([&](float x, float y) { return box_dist(x, y, 1, 0, w - 1, h, 0); }, fills[i]);
        if (i >= 3) p.fill([&](float x, float y) { return box_dist(x, y, 1, 0, 4, h, 0); }, accent);
    }
}
void skin_list_separator(const asset& a, paint& p) {
    const float w = float(a.width), h = float(a.height);
    list_sides(p, w, h);
    p.fill([&](float x, float y) { return box_dist(x, y, 6, 0.5f * h - 0.5f, w - 6, 0.5f * h + 0.5f, 0); }, rule);
}
void skin_list_bottom(const asset& a, paint& p) {
    const float w = float(a.width), h = float(a.height);
    auto shape = [&](float x, float y) { return std::fmin(box_dist(x, y, 0, 0, w, 2 * h, 4), box_dist(x, y, 0, h, w, 2 * h, 0)); };
    p.fill(shape, panel);
    p.fill([&](float x, float y) { return inner_stroke(shape(x, y), 1.0f); }, rule);
}


// ---- the installer's controls and the help tip ----

// Action buttons, stretched over the button: a strip of faces, bottom first. The
// primary (minor) action is a blue face, the secondary (tertiary) action a dark
// face with a light rim. Sheets that can be disabled start with the disabled
// face; every sheet then has normal, pressed and hovered.
struct button_look {
    colour fill, border;
};
const button_look minor_looks[4] = {
    {rgb(71, 79, 89, 0.6f), rgb(71, 79, 89, 0.6f)},  // disabled
    {accent, accent},                                 // normal
    {accent_mid, accent_deep},                        // pressed
    {accent_light, accent},                           // hovered
};
const button_look tertiary_looks[4] = {
    {rgb(20, 28, 38, 0.55f), rule},
    {body, edge},
    {accent_deep, accent_light},
    {hover_panel, bright_edge},
};
void skin_action_button(const asset& a, paint& p) {
    const float w = float(a.width), h = float(a.height);
    const bool minor = std::strncmp(a.name, "button_minor", 12) == 0;
    const bool disableable = std::strstr(a.name, "_disableable") != nullptr;
    const button_look* looks = minor ? minor_looks : tertiary_looks;
    for (int i = 0; i < a.rows; ++i) {
        const button_look& k = looks[disableable ? i : i + 1];
        p.cell(0, i);
        auto shape = [&](float x, float y) { return box_dist(x, y, 0, 0, w, h, 4); };
        p.fill(shape, k.fill);
        p.fill([&](float x, float y) { return inner_stroke(shape(x, y), 1.25f); }, k.border);
    }
}

// The installer's focus rings, drawn around the focused control: a 2-pixel ring
// hugging the image's edges with the middle clear; the glow-only ring fades
// inwards from the edge without a hard line. Radio rings are round.
void skin_installer_focus(const asset& a, paint& p) {
    const float w = float(a.width), h = float(a.height);
    const std::string n = a.name;
    if (n == "focus_res_radio") {
        const float c = 0.5f * w;
        p.fill([&](float x, float y) { return inner_stroke(circle_dist(x, y, c, c, c), 2.0f); }, accent_light);
        return;
    }
    const float r = n == "focus_res_checkbox" ? 5.0f : 6.0f;
    auto shape = [&](float x, float y) { return box_dist(x, y, 0, 0, w, h, r); };
    if (n == "focus_res_tertiary_glow_only") {
        const colour haze{accent.r, accent.g, accent.b, 0.22f};
        for (float band : {1.0f, 2.0f, 3.0f, 4.0f}) p.fill([&](float x, float y) { return inner_stroke(shape(x, y), band); }, haze);
        return;
    }
    p.fill([&](float x, float y) { return inner_stroke(shape(x, y), 2.0f); }, n == "focus_res_minor" ? bright_edge : accent_light);
}

// The rule under block headings and above a window's buttons, stretched across:
// solid to every edge at every scale, so no edge is softened.
void skin_separator(const asset& a, paint& p) {
    p.fill([&](float x, float y) { return box_dist(x, y, -2, -2, float(a.width) + 2, float(a.height) + 2, 0); }, rule);
}

// The help tip's arrow: a white triangle as wide as the image, pointing down from
// the box above the pointer, or up ("_inverted") from the box below it.
void skin_tip_anchor(const asset& a, paint& p) {
    const float w = float(a.width), h = float(a.height);
    const bool up = std::strstr(a.name, "_inverted") != nullptr;
    const float base = up ? 0.0f : h, tip = up ? h : 0.0f;
    const point v[3] = {{0, base}, {w, base}, {0.5f * w, tip}};
    p.fill([&](float x, float y) {
        // A convex shape's distance as the largest distance outside any of its edges.
        float d = -1e9f;
        for (int i = 0; i < 3; ++i) {
            const point s = v[i], e = v[(i + 1) % 3];
            const float ex = e.x - s.x, ey = e.y - s.y, len = std::hypot(ex, ey);
            // Outward normal: the upward triangle runs counter-clockwise, the other clockwise.
            float nx = ey / len, ny = -ex / len;
            if (!up) nx = -nx, ny = -ny;
            d = std::fmax(d, (x - s.x) * nx + (y - s.y) * ny);
        }
        return d;
    }, white_c);
}

// ---- the installer's own pictures ----

// The step list's tick: a light check mark on a clear ground, so it reads on both
// looks of a step row.
void skin_check_icon(const asset& a, paint& p) {
    const float w = float(a.width), h = float(a.height);
    const std::vector<point> mark{{0.2f * w, 0.52f * h}, {0.42f * w, 0.28f * h}, {0.82f * w, 0.74f * h}};
    p.fill([&](float x, float y) { return polyline_dist(x, y, mark, 0.16f * w); }, bright_edge);
}

// The settings button: a grey gear, one cell per state from the bottom: normal,
// pressed, hovered.
void skin_settings_button(const asset& a, paint& p) {
    const float c = 0.5f * float(a.width), outer = 0.40f * float(a.width), inner = 0.30f * float(a.width);
    const colour looks[3] = {thumb_grey, accent, bright_edge};
    for (int i = 0; i < a.rows; ++i) {
        p.cell(0, i);
        auto gear = [&](float x, float y) {
            const float dx = x - c, dy = y - c, r = std::hypot(dx, dy);
            const float teeth = std::cos(8.0f * std::atan2(dy, dx)) > 0.25f ? outer : inner;
            return std::fmax(r - teeth, 0.14f * float(a.width) - r);
        };
        p.fill(gear, looks[i]);
    }
}

// Stroked capitals of the installer's word mark, one polyline list per letter in a
// box of 10 x 14 logical pixels ("I" 2 wide).
std::vector<std::vector<point>> letter(char ch) {
    switch (ch) {
        case 'K': return {{{0, 0}, {0, 14}}, {{9, 14}, {1, 6}}, {{3.5f, 8}, {9, 0}}};
        case 'E': return {{{9, 14}, {0, 14}, {0, 0}, {9, 0}}, {{0, 7}, {7, 7}}};
        case 'S': return {{{9, 12.5f}, {7, 14}, {2, 14}, {0, 12}, {0, 9}, {2, 7}, {7, 7}, {9, 5}, {9, 2}, {7, 0}, {2, 0}, {0, 1.5f}}};
        case 'T': return {{{0, 14}, {10, 14}}, {{5, 14}, {5, 0}}};
        case 'R': return {{{0, 0}, {0, 14}, {7, 14}, {9, 12}, {9, 9}, {7, 7}, {0, 7}}, {{5, 7}, {9, 0}}};
        case 'I': return {{{1, 0}, {1, 14}}};
        case 'O': return {{{2, 0}, {0, 2}, {0, 12}, {2, 14}, {8, 14}, {10, 12}, {10, 2}, {8, 0}, {2, 0}}};
        case 'N': return {{{0, 0}, {0, 14}, {9, 0}, {9, 14}}};
        default: return {};
    }
}

// The installer's logo: a ring with a swept wing, then the word mark.
void skin_logo(const asset& a, paint& p) {
    const float h = float(a.height), cy = 0.5f * h, r = 0.5f * h - 3.0f;
    p.fill([&](float x, float y) { return inner_stroke(circle_dist(x, y, cy, cy, r), 3.0f); }, accent);
    // A bird seen from below: spread wings and a short tail.
    const std::vector<point> wings{{cy - 0.62f * r, cy - 0.12f * r}, {cy, cy + 0.28f * r}, {cy + 0.62f * r, cy - 0.12f * r}};
    const std::vector<point> tail{{cy, cy + 0.28f * r}, {cy, cy - 0.48f * r}};
    p.fill([&](float x, float y) { return polyline_dist(x, y, wings, 3.0f); }, white_c);
    p.fill([&](float x, float y) { return polyline_dist(x, y, tail, 3.0f); }, white_c);
    float left = h + 8.0f;
    const float base = cy - 7.0f;
    for (const char* t = "KESTRION"; *t; ++t) {
        for (const std::vector<point>& stroke : letter(*t)) {
            std::vector<point> placed;
            for (const point& q : stroke) placed.push_back({left + q.x, base + q.y});
            p.fill([&](float x, float y) { return polyline_dist(x, y, placed, 2.4f); }, white_c);
        }
        left += *t == 'I' ? 7.0f : 15.0f;
    }
}

// The loading screen's picture behind the status band: a dusk sky over a ridge
// line and a climbing aircraft, opaque to every edge.
void skin_loading_background(const asset& a, paint& p) {
    const float w = float(a.width), h = float(a.height);
    for (int y = 0; y < p.cell_h; ++y) {
        const float t = (y + 0.5f) / float(p.cell_h);
        const colour c{accent_deep.r + (ink.r - accent_deep.r) * t, accent_deep.g + (ink.g - accent_deep.g) * t,
                       accent_deep.b + (ink.b - accent_deep.b) * t, 1.0f};
        for (int x = 0; x < p.cell_w; ++x) {
            float* q = &p.px[(size_t(y) * p.width + x) * 4];
            q[0] = c.r, q[1] = c.g, q[2] = c.b, q[3] = 1.0f;
        }
    }
    auto ridge = [&](float x) { return 0.30f * h + 0.06f * h * std::sin(x / w * 9.0f) + 0.04f * h * std::sin(x / w * 23.0f + 1.0f); };
    p.fill([&](float x, float y) { return y - ridge(x); }, body);
    p.fill([&](float x, float y) { return y - (ridge(x) - 0.09f * h); }, ink);
    // The aircraft: a fuselage climbing to the right, swept wings and a tailplane.
    const float cx = 0.64f * w, cy = 0.66f * h, s = 0.05f * w;
    const float len = std::hypot(1.0f, 0.45f), dx = 1.0f / len, dy = 0.45f / len, nx = -dy, ny = dx;
    auto at = [&](float along, float across) { return point{cx + s * (along * dx + across * nx), cy + s * (along * dy + across * ny)}; };
    const std::vector<point> fuselage{at(-1.7f, 0), at(1.9f, 0)};
    const std::vector<point> wings{at(-0.6f, 1.9f), at(0.35f, 0), at(-0.6f, -1.9f)};
    const std::vector<point> tail{at(-1.85f, 0.75f), at(-1.35f, 0), at(-1.85f, -0.75f)};
    p.fill([&](float x, float y) { return polyline_dist(x, y, fuselage, 0.34f * s); }, glyph);
    p.fill([&](float x, float y) { return polyline_dist(x, y, wings, 0.26f * s); }, glyph);
    p.fill([&](float x, float y) { return polyline_dist(x, y, tail, 0.2f * s); }, glyph);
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
    {"focus_res_major", 24, 24, 1, 1, 4, nullptr, {}, skin_focus},
    {"focus_res_square", 12, 12, 1, 1, 4, nullptr, {}, skin_focus},
    {"dg_checkbox", 16, 16, 1, 6, 4, nullptr, {}, skin_toggle},
    {"dg_radiobutton", 16, 16, 1, 6, 4, nullptr, {}, skin_toggle},
    {"dg_radiobutton_large", 22, 22, 1, 6, 4, nullptr, {}, skin_toggle},
    {"fill_box_text", 24, 24, 1, 2, 4, nullptr, {}, skin_text_field},
    {"fill_box_text_spacious", 24, 32, 1, 2, 4, nullptr, {}, skin_text_field},
    {"slider_handle_empty", 20, 20, 1, 2, 4, nullptr, {}, skin_slider_thumb},
    {"slider_bg_graph", 24, 12, 1, 1, 4, nullptr, {}, skin_meter},
    {"slider_fg_h_hover", 18, 12, 1, 1, 4, nullptr, {}, skin_meter},
    {"scroll_btn_v", 14, 14, 2, 2, 4, nullptr, {}, skin_scroll_button},
    {"scroll_btn_h", 14, 14, 2, 2, 4, nullptr, {}, skin_scroll_button},
    {"scrollbar_v", 14, 42, 1, 1, 4, nullptr, {}, skin_scroll_bar},
    {"scrollbar_h", 42, 14, 1, 1, 4, nullptr, {}, skin_scroll_bar},
    {"scrollbar_thumb_v", 14, 42, 1, 1, 4, nullptr, {}, skin_scroll_bar},
    {"scrollbar_thumb_h", 42, 14, 1, 1, 4, nullptr, {}, skin_scroll_bar},
    {"scrollbar_corner", 14, 14, 1, 1, 4, nullptr, {}, skin_scroll_corner},
    {"floating_window", 17, 17, 3, 2, 4, nullptr, {}, skin_window_glyphs},
    {"dropdown", 108, 24, 1, 1, 4, nullptr, {}, skin_dropdown_face},
    {"dropdown_expanded", 108, 24, 1, 1, 4, nullptr, {}, skin_dropdown_face},
    {"dropdown_expanded_bottom", 24, 8, 1, 1, 4, nullptr, {}, skin_list_bottom},
    {"dropdown_popup_separator", 24, 9, 1, 1, 4, nullptr, {}, skin_list_separator},
    {"button_rad_v11_dropdown", 24, 24, 1, 5, 4, nullptr, {}, skin_list_entry},
    {"help_tip_anchor", 10, 4, 1, 1, 4, nullptr, {}, skin_tip_anchor},
    {"help_tip_anchor_inverted", 10, 4, 1, 1, 4, nullptr, {}, skin_tip_anchor},
    {"button_minor", 24, 24, 1, 3, 4, nullptr, {}, skin_action_button},
    {"button_minor_disableable", 24, 24, 1, 4, 4, nullptr, {}, skin_action_button},
    {"button_tertiary", 24, 24, 1, 3, 4, nullptr, {}, skin_action_button},
    {"button_tertiary_disableable", 24, 24, 1, 4, 4, nullptr, {}, skin_action_button},
    {"focus_res_minor", 24, 24, 1, 1, 4, nullptr, {}, skin_installer_focus},
    {"focus_res_tertiary", 24, 24, 1, 1, 4, nullptr, {}, skin_installer_focus},
    {"focus_res_tertiary_glow_only", 24, 24, 1, 1, 4, nullptr, {}, skin_installer_focus},
    {"focus_res_checkbox", 20, 20, 1, 1, 4, nullptr, {}, skin_installer_focus},
    {"focus_res_radio", 20, 20, 1, 1, 4, nullptr, {}, skin_installer_focus},
    {"separator_hor_tight", 24, 1, 1, 1, 4, nullptr, {}, skin_separator},
    {"icon_check_sm", 16, 16, 1, 1, 4, nullptr, {}, skin_check_icon},
    {"button_settings_gray", 24, 24, 1, 3, 4, nullptr, {}, skin_settings_button},
    {"logo_ins", 200, 40, 1, 1, 4, nullptr, {}, skin_logo},
    {"image_background_screenshot_ins", 400, 300, 1, 1, 4, nullptr, {}, skin_loading_background},
};

struct variant {
    const char* suffix;
    double scale;
};
// Skin images come in every scale; the other families only in the plain size.
// A variant's cell is the plain cell times the scale, rounded half up, so a
// sheet's grid always divides its image evenly.
const variant variants[] = {{"", 1.0}, {"@1.5x", 1.5}, {"@2x", 2.0}};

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
            if (!a.skin && v.scale != 1.0) continue;
            const int cw = static_cast<int>(std::lround(a.width * v.scale)), ch = static_cast<int>(std::lround(a.height * v.scale));
            canvas c(cw * a.cols, ch * a.rows, a.channels);
            if (a.skin) {
                paint p(c.width, c.height, cw, ch, float(cw) / float(a.width), float(ch) / float(a.height));
                a.skin(a, p);
                p.store(c);
            } else {
                a.draw(a, c);
            }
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
