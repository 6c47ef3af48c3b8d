/*
 * Keeps the process-wide colour table and emulates begin/vertex/end drawing on top of the
 * immediate stream. OGL_begin reserves vertex and index room for a piece. OGL_vertex writes
 * twelve-float records built from the current context's normal, colour and texture coordinate.
 * When a piece fills, it is drawn and a new piece of the same type opens, re-emitting the vertices
 * the primitive needs to carry on. end_piece turns a piece's vertices into indices for its type,
 * gives back unused room and flushes. Everything shares the file-scope im record, so calls must
 * come as begin, vertices, end, one primitive at a time.
 */
#include "core/OGL/OGL_immediate.h"

#include <GL/gl.h>

#include <cstring>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_stream.h"
#include "core/TEX/tman.h"
#include "core/ui/MACIBM_screen.h"
#include "core/utils/alert.h"

namespace {

// Converts a 0 to 255 channel to 0 to 1: b(51) is 0.2 and b(255) is 1.
constexpr float b(int v) { return static_cast<float>(v) / 255.0f; }

struct color_entry {
    int index;
    float r, g, b;
};

// Applied once during static initialisation by table_init; entries listed in neither this table
// nor startup_colors stay at zero until set through OGL_set_color.
const color_entry initial_colors[] = {
    {0, 1, 1, 1},           {1, 1, 0.2f, 0.2f},     {2, 1, 1, 0.2f},        {3, 0.7f, 0.7f, 0.7f},
    {4, 0.8f, 0, 0},        {5, 1, 1, 0},           {6, 0.3f, 0.3f, 0.3f},  {7, 0.2f, 0, 0},
    {8, 1, 0.8f, 0.2f},     {9, 0.1f, 0.1f, 0.1f},  {10, 0, 0.8f, 0},       {13, 0, 0.4f, 0},
    {15, 0.4f, 0.4f, 1},    {17, 0, 0, 0.6f},       {33, b(13), b(19), b(26)},
    {34, b(22), b(120), b(181)},  {35, b(113), b(120), b(128)}, {36, b(84), b(93), 0.4f},
    {37, b(29), b(160), b(242)},  {38, b(15), b(80), b(121)},   {39, b(74), b(179), b(245)},
    {40, b(26), b(38), 0.2f},     {41, b(6), b(9), b(13)},      {42, b(20), b(28), b(38)},
    {43, b(38), b(50), b(64)},    {44, b(71), b(79), b(89)},    {45, b(158), 0, b(93)},
    {46, b(193), b(39), b(45)},   {47, b(119), b(198), b(247)}, {48, b(29), b(160), b(242)},
    {49, b(22), b(120), b(181)},  {50, b(41), b(171), b(226)},  {51, b(251), b(176), b(59)},
    {52, b(237), b(30), b(121)},
    {56, 1, 1, 1},          {57, 0.4f, 1, 0.4f},    {58, 1, 0.4f, 0.4f},    {59, 1, 1, 0.6f},
    {60, 0.7f, 0.7f, 1},    {61, 1, 0.5f, 0},       {62, 0.8f, 0.8f, 0.8f}, {63, 0, 1, 0},
    {64, 1, 0.2f, 0.2f},    {65, 1, 1, 0.2f},       {66, 0.4f, 0.4f, 1},    {67, 0.5f, 0.3f, 0},
    {68, 0.5f, 0.5f, 0.5f}, {69, 0, 0.6f, 0},       {70, 0.6f, 0.2f, 0},    {71, 1, 1, 0},
    {72, 0.2f, 0.2f, 0.8f}, {73, 1, 0.4f, 0},       {74, 0.2f, 0.2f, 0.2f}, {75, 0, 0.2f, 0},
    {76, 1, 0, 0},          {77, 0.6f, 0.6f, 0},    {78, 0.15f, 0.15f, 0.6f}, {79, 1, 0.9f, 0.4f},
    {81, 0, 0.1f, 0},       {82, 1, 0.2f, 1},       {83, 0.5f, 0, 0.5f},    {84, 1, 0, 1},
    {85, 0, 1, 1},          {86, 1, 1, 0},          {93, 1, 1, 0.9f},       {96, 0.2f, 1, 0},
    {97, 0.568f, 0.855f, 1},      {98, 0.839f, 0.929f, 0.992f}, {99, 0.094f, 0.365f, 0.486f},
    {100, 0.196f, 0.314f, 0.353f}, {101, 0.956f, 0.396f, 0.329f}, {102, 0.98f, 0.827f, 0.454f},
    {103, 0.882f, 0.635f, 0.02f}, {104, 1, 1, 1},         {105, 1, 1, 1},
};

// Entries 18 to 31: the host's palette. A ramp of cool greys from light to dark
// (23 is the mean of 19 and 22), accents, and 29, the text fields' default caret
// colour, near-black so it shows on a light field.
const color_entry startup_colors[] = {
    {18, b(242), b(244), b(247)}, {19, b(210), b(216), b(224)}, {20, b(170), b(180), b(192)},
    {21, b(130), b(140), b(155)}, {22, b(90), b(100), b(115)},  {24, b(22), b(120), b(181)},
    {25, b(74), b(179), b(245)},  {26, b(251), b(176), b(59)},  {27, b(193), b(39), b(45)},
    {28, b(0), b(160), b(80)},    {29, b(20), b(24), b(30)},    {30, b(255), b(255), b(255)},
    {31, b(0), b(0), b(0)},
};

// Run by the construction of table_initializer during static initialisation, so the listed colours
// are in the table before main starts.
struct table_init {
    table_init() {
        for (const color_entry& e : initial_colors) OGL_set_color(OGL_color_table, e.index, e.r, e.g, e.b);
    }
};

// Immediate-mode state, process-wide.
constexpr int32_t none = 1282;
// Three position floats, three normal, four colour and two texture coordinate, matching the stream
// format that OGL_begin sets.
constexpr int floats_per_vertex = 12;

struct immediate_state {
    int32_t type = none;
    GLenum draw_mode = GL_TRIANGLES;
    int32_t count = 0;
    int32_t first = 0;
    int32_t capacity = 0;
    int32_t index_capacity = 0;
    float* vertex_write = nullptr;
    uint32_t* index_write = nullptr;
    // The last two vertices, used alternately: current flips after each vertex, so at a split
    // records[current] holds the latest vertex and the other record the one before it.
    float records[2][floats_per_vertex] = {};
    int current = 0;
    // The first vertex of the current piece, re-emitted as the centre when a triangle fan splits.
    float first_vertex[floats_per_vertex] = {};
    // A line loop split into pieces: each piece is drawn as a strip and the last
    // one closes back to the loop's own first vertex.
    bool loop_split = false;
    bool continuing = false;  // OGL_begin called by a split
    float loop_first[floats_per_vertex] = {};
};
immediate_state im;

void set_shape_color(OGL_color_index c, float alpha) {
    const float* e = OGL_color_table[c];
    if (static_cast<double>(alpha) > 0.99)
        gui_set_color_opaque(e[0], e[1], e[2]);
    else
        gui_set_color(e[0], e[1], e[2], alpha);
}

void shape_state() { OGL_set_state(1, 0, 1, 1, 1, 1); }

// Writes one whole vertex record into the open primitive.
void emit(const float* record) {
    // The slot written is count, so the caller must keep count below capacity; OGL_vertex splits
    // the piece as soon as count reaches it.
    std::memcpy(im.vertex_write + im.count * floats_per_vertex, record, sizeof(float) * floats_per_vertex);
    if (im.count == 0) std::memcpy(im.first_vertex, record, sizeof im.first_vertex);
    im.count += 1;
}

void end_piece(bool last_piece);

float ox() { return MACIBM_screen().panel_offset_x; }
float oy() { return MACIBM_screen().panel_offset_y; }

}  // namespace

float OGL_color_table[OGL_color_count][3] = {};
static table_init table_initializer;

void OGL_set_color(float table[][3], OGL_color_index index, float red, float green, float blue) {
    table[index][0] = red;
    table[index][1] = green;
    table[index][2] = blue;
}

// Entry 23 is derived after the others are set: its red, for instance, is (210 + 90) / 2 = 150 on
// the 0 to 255 scale, about 0.588.
void OGL_set_startup_colors() {
    for (const color_entry& e : startup_colors) OGL_set_color(OGL_color_table, e.index, e.r, e.g, e.b);
    float mean[3];
    for (int i = 0; i < 3; ++i) mean[i] = (OGL_color_table[19][i] + OGL_color_table[22][i]) / 2.0f;
    OGL_set_color(OGL_color_table, 23, mean[0], mean[1], mean[2]);
}

void gui_set_color(float red, float green, float blue, float alpha) {
    // Stored where OGL_vertex reads it, so every later vertex carries this colour; the calling
    // thread must have a current context, which is dereferenced without a check.
    float* c = OGL_current_context()->color;
    c[0] = red, c[1] = green, c[2] = blue, c[3] = alpha;
    OGL_gl().VertexAttrib4f(2, red, green, blue, alpha);
}

void gui_set_color_opaque(float red, float green, float blue) { gui_set_color(red, green, blue, 1.0f); }

void gui_set_texcoord(float s, float t) {
    float* tc = OGL_current_context()->texcoord;
    tc[0] = s, tc[1] = t;
    OGL_gl().VertexAttrib2f(9, s, t);
}

void OGL_begin(int32_t type) {
    OGL_stream& st = OGL_immediate_stream();
    // Only a begin issued by a split keeps a line loop's split state; a fresh begin clears it.
    if (!im.continuing) im.loop_split = false;
    im.type = type;
    // GL_LINES, GL_LINE_LOOP and GL_LINE_STRIP are indexed as separate lines, every type from
    // GL_TRIANGLES upward as separate triangles, and points stay points.
    im.draw_mode = type == GL_POINTS ? GL_POINTS : type <= GL_LINE_STRIP ? GL_LINES : GL_TRIANGLES;
    im.count = 0;
    st.set_format(3, 3, 4, 2, 0);
    // No type needs more than three indices per vertex (fans and triangle strips add three per
    // vertex, quads six per four), so the piece is capped at the free vertices and at a third of
    // the free indices.
    int32_t cap = st.free_vertices();
    if (st.free_indices() / 3 < cap) cap = st.free_indices() / 3;
    // With fewer than 16 vertices left, the piece is sized from the stream's whole capacity
    // instead of from what is free.
    if (cap < 16) {
        cap = st.vertex_capacity();
        if (st.index_capacity() / 3 < cap) cap = st.index_capacity() / 3;
    }
    // Trimmed to whole primitives: a capacity of 1001 becomes 1000 for lines and strips, 999 for
    // triangles and 1000 for quads. Keeping strips even makes a split restart them at an even
    // vertex, so the alternating winding in end_piece stays in step.
    if (type == GL_LINES || type == GL_TRIANGLE_STRIP || type == GL_QUAD_STRIP) cap -= cap % 2;
    if (type == GL_TRIANGLES) cap -= cap % 3;
    if (type == GL_QUADS) cap -= cap % 4;
    // A split re-emits up to two vertices: a smaller stream could never progress.
    KSTR_ASSERT(cap >= 4);
    im.capacity = cap;
    im.index_capacity = 3 * cap;
    if (type == GL_POINTS) {
        st.reserve_vertices(GL_POINTS, cap, &im.vertex_write);
        im.index_write = nullptr;
        im.first = 0;
    } else {
        im.first = st.reserve(static_cast<int>(im.draw_mode), cap, im.index_capacity, &im.vertex_write, &im.index_write);
    }
}

void OGL_vertex(float x, float y) {
    const OGL_context* ctx = OGL_current_context();
    float* r = im.records[im.current];
    r[0] = x, r[1] = y, r[2] = 0;
    std::memcpy(r + 3, ctx->normal, sizeof(float) * 3);
    std::memcpy(r + 6, ctx->color, sizeof(float) * 4);
    std::memcpy(r + 10, ctx->texcoord, sizeof(float) * 2);
    emit(r);
    if (im.count < im.capacity) {
        im.current ^= 1;
        return;
    }
    // Split: the current record holds the last vertex, the other the one before.
    float last[floats_per_vertex], before[floats_per_vertex], first[floats_per_vertex];
    std::memcpy(last, im.records[im.current], sizeof last);
    std::memcpy(before, im.records[im.current ^ 1], sizeof before);
    std::memcpy(first, im.first_vertex, sizeof first);
    const int32_t type = im.type;
    // Only the first split of a loop records its opening vertex; in later pieces first_vertex is a
    // re-emitted vertex, not the loop's start.
    if (type == GL_LINE_LOOP && !im.loop_split) {
        std::memcpy(im.loop_first, first, sizeof first);
        im.loop_split = true;
    }
    end_piece(false);
    im.continuing = true;
    OGL_begin(type);
    im.continuing = false;
    // Copies a saved vertex into the current record and emits it, flipping current so the record
    // pair again holds the last two vertices for a later split.
    auto again = [](const float* rec) {
        std::memcpy(im.records[im.current], rec, sizeof(float) * floats_per_vertex);
        emit(rec);
        im.current ^= 1;
    };
    // Strips restart from the vertices they share with the part already drawn. A triangle strip of
    // capacity 100 splits on its hundredth vertex, and the new piece opens with vertices 98 and 99
    // so the next vertex completes the following triangle. Fans re-emit their centre and last
    // vertex. Lines, triangles, quads and points need nothing, because the capacity holds whole
    // primitives.
    switch (type) {
        case GL_LINE_STRIP:
        case GL_LINE_LOOP: again(last); break;
        case GL_TRIANGLE_STRIP:
        case GL_QUAD_STRIP: again(before), again(last); break;
        case GL_TRIANGLE_FAN: again(first), again(last); break;
        default: break;
    }
}

void OGL_end() { end_piece(true); }

namespace {

void end_piece(bool last_piece) {
    OGL_stream& st = OGL_immediate_stream();
    int32_t type = im.type;
    if (type == GL_LINE_LOOP && im.loop_split) {
        // A split always leaves room for one more vertex in the piece.
        if (last_piece && im.count > 0) emit(im.loop_first);
        type = GL_LINE_STRIP;
    }
    const int32_t n = im.count;
    const uint32_t F = static_cast<uint32_t>(im.first);
    uint32_t* w = im.index_write;
    int32_t k = 0;
    auto put = [&](uint32_t v) { w[k++] = v; };
    switch (type) {
        case GL_LINES:
        case GL_TRIANGLES:
            for (int32_t i = 0; i < n; ++i) put(F + i);
            break;
        case GL_LINE_LOOP:
            if (n < 1) break;
            // Without a split, a loop pairs each vertex with the previous one and closes from the
            // last back to the first: four vertices give 0-1, 1-2, 2-3, 3-0.
            for (int32_t i = 1; i < n; ++i) put(F + i - 1), put(F + i);
            put(F + n - 1), put(F);
            break;
        case GL_LINE_STRIP:
            if (n < 2) break;
            for (int32_t i = 1; i < n; ++i) put(F + i - 1), put(F + i);
            break;
        case GL_TRIANGLE_STRIP:
            if (n < 3) break;
            for (int32_t i = 2; i < n; ++i) {
                // Odd triangles swap their first two vertices so that every triangle keeps the
                // same winding: i = 3 gives 2, 1, 3.
                if (i % 2)
                    put(F + i - 1), put(F + i - 2), put(F + i);
                else
                    put(F + i - 2), put(F + i - 1), put(F + i);
            }
            break;
        case GL_TRIANGLE_FAN:
            if (n < 3) break;
            for (int32_t i = 2; i < n; ++i) put(F), put(F + i - 1), put(F + i);
            break;
        case GL_QUADS:
            // Each quad becomes triangles 0, 1, 2 and 0, 2, 3; a trailing group of fewer than four
            // vertices gives no triangles.
            for (int32_t q = 0; q + 4 <= n; q += 4) {
                put(F + q), put(F + q + 1), put(F + q + 2);
                put(F + q), put(F + q + 2), put(F + q + 3);
            }
            break;
        case GL_QUAD_STRIP:
            if (n < 4) break;
            // Each new pair d - 1, d closes a quad with the pair before it: four vertices give
            // triangles 0, 1, 3 and 0, 3, 2.
            for (int32_t i = 3; i < n; i += 2) {
                const uint32_t d = F + i;
                put(d - 3), put(d - 2), put(d);
                put(d - 3), put(d), put(d - 1);
            }
            break;
        default: break;
    }
    // Tests im.type, not the local type, which a split loop has changed; both unreserve calls give
    // back the room the piece did not use.
    if (im.type == GL_POINTS)
        st.unreserve_vertices(im.capacity - n);
    else
        st.unreserve(im.capacity - n, im.index_capacity - k);
    st.flush();
    im.type = none;
    im.capacity = 0;
    if (last_piece) im.loop_split = false;
}

}  // namespace

int32_t OGL_immediate_type() { return im.type; }
int32_t OGL_immediate_capacity() { return im.capacity; }

void OGL_fill_rect(OGL_color_index color, float alpha, float x, float y, float w, float h) {
    shape_state();
    set_shape_color(color, alpha);
    const float X = ox() + x, Y = oy() + y;
    OGL_begin(GL_QUADS);
    OGL_vertex(X, Y);
    OGL_vertex(X, Y + h);
    OGL_vertex(X + w, Y + h);
    OGL_vertex(X + w, Y);
    OGL_end();
}

void OGL_frame_rect(OGL_color_index color, float alpha, float x, float y, float w, float h) {
    shape_state();
    set_shape_color(color, alpha);
    // The half-pixel shift puts the one-pixel outline on pixel centres, so x = 10 draws at 10.5.
    const float fx = ox() + 0.5f + x, fy = oy() + 0.5f + y;
    OGL_begin(GL_LINE_LOOP);
    OGL_vertex(fx, fy);
    OGL_vertex(fx, fy + h);
    OGL_vertex(fx + w, fy + h);
    OGL_vertex(fx + w, fy);
    OGL_end();
}

void OGL_fill_box(float x0, float y0, float x1, float y1, float alpha) {
    // Corners become a size: (10, 20) to (30, 25) fills a 20 by 5 rectangle at (10, 20) with
    // colour entry 80.
    OGL_fill_rect(80, alpha, x0, y0, x1 - x0, y1 - y0);
}

void OGL_draw_line(OGL_color_index color, float alpha, float x0, float y0, float x1, float y1) {
    shape_state();
    set_shape_color(color, alpha);
    OGL_begin(GL_LINES);
    OGL_vertex(ox() + x0 + 0.5f, oy() + y0 + 0.5f);
    OGL_vertex(ox() + x1 + 0.5f, oy() + y1 + 0.5f);
    OGL_end();
}

void OGL_draw_tex_quad(tman_id texture, OGL_color_index color, float alpha, float x0, float y0, float s0, float t0,
                       float x1, float y1, float s1, float t1, float x2, float y2, float s2, float t2, float x3,
                       float y3, float s3, float t3, int32_t texture_units, int32_t alpha_mode) {
    OGL_set_state(1, texture_units, 1, alpha_mode, 1, 1);
    if (texture > 0) tman::bind(texture, 0);
    set_shape_color(color, alpha);
    const float v[4][4] = {{x0, y0, s0, t0}, {x1, y1, s1, t1}, {x2, y2, s2, t2}, {x3, y3, s3, t3}};
    OGL_begin(GL_QUADS);
    for (const auto& p : v) {
        // Set before each vertex because OGL_vertex copies the texture coordinate from the
        // context; the last one stays set after the call.
        gui_set_texcoord(p[2], p[3]);
        OGL_vertex(ox() + p[0], oy() + p[1]);
    }
    OGL_end();
}
