// Immediate drawing, the stream batch and the draw wrappers on the recording fake:
// exact index tables, merges, split primitives, layouts applied once, the
// pre-draw callback run once, and the tessellation and instanced forms.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "core/OGL/OGL_clientstate.h"
#include "core/OGL/OGL_host.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_stream.h"
#include "core/OGL/OGL_transform.h"
#include "core/ui/MACIBM_gl.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/ktim.h"
#include "gfx_test_util.h"

namespace {

using calls = std::vector<std::string>;
using kt::gl_call;
using idx = std::vector<unsigned>;

using kt::fresh_immediate_stream;

// Fixture for the immediate-drawing tests. Each test starts and ends with the immediate stream
// rebuilt at 131072 bytes of vertex room and 32768 bytes of index room. The panel offset starts at
// zero, so drawn positions equal the geometry passed in.
class Immediate : public kt::fake_gl_test {
protected:
    // The stream is rebuilt here, so vertex numbers and used counts do not carry over from an
    // earlier test.
    void SetUp() override {
        kt::fake_gl_test::SetUp();
        fresh_immediate_stream(131072, 32768);
        MACIBM_screen().panel_offset_x = MACIBM_screen().panel_offset_y = 0;
    }
    // The stream is rebuilt again because some tests shrink it, and the shrunk stream must not
    // reach the next test.
    void TearDown() override {
        fresh_immediate_stream(131072, 32768);
        kt::fake_gl_test::TearDown();
    }
    // The position of the k-th index of the n-th indexed draw, as the fake read it
    // at the draw.
    float drawn_x(size_t n, size_t k) { return fake.drawn_positions.at(n).at(k).first; }
    float drawn_y(size_t n, size_t k) { return fake.drawn_positions.at(n).at(k).second; }
};

// Each row opens a primitive, emits n vertices at x = i and closes it. OGL_end must then issue
// exactly one DrawElements with the row's index table, counted from the primitive's first vertex.
// For example, a strip of 5 gives (0,1,2) (2,1,3) (2,3,4), with the winding alternating. A quad
// strip of 6 gives quads 0,1,3,2 and 2,3,5,4, each split into two triangles. Rows with too few
// vertices draw nothing. In GL_QUADS with 6 vertices, only the first full quad is drawn.
TEST_F(Immediate, EndTurnsEachPrimitiveIntoItsIndexTable) {
    struct row {
        int type;
        int n;
        GLenum mode;  // of the draw; unused when nothing is drawn
        idx relative;   // empty: nothing is drawn
    } rows[] = {
        {GL_LINE_LOOP, 3, GL_LINES, {0, 1, 1, 2, 2, 0}},
        {GL_LINE_LOOP, 1, GL_LINES, {0, 0}},
        {GL_LINE_LOOP, 0, GL_LINES, {}},
        {GL_LINE_STRIP, 1, GL_LINES, {}},
        {GL_LINE_STRIP, 3, GL_LINES, {0, 1, 1, 2}},
        {GL_LINES, 4, GL_LINES, {0, 1, 2, 3}},
        {GL_TRIANGLE_FAN, 2, GL_TRIANGLES, {}},
        {GL_TRIANGLE_FAN, 4, GL_TRIANGLES, {0, 1, 2, 0, 2, 3}},
        {GL_TRIANGLE_STRIP, 5, GL_TRIANGLES, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
        {GL_QUADS, 3, GL_TRIANGLES, {}},
        {GL_QUADS, 6, GL_TRIANGLES, {0, 1, 2, 0, 2, 3}},
        {GL_QUAD_STRIP, 6, GL_TRIANGLES, {0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4}},
        {GL_POLYGON, 5, GL_TRIANGLES, {}},
    };
    OGL_stream& s = OGL_immediate_stream();
    for (const row& r : rows) {
        fake.clear();
        fake.drawn_indices.clear();
        fake.drawn_positions.clear();
        OGL_begin(r.type);
        // Taken right after OGL_begin, the used count less the capacity's worth of 12-word
        // vertices, divided by 12, is the vertex number the primitive starts at. The drawn indices
        // are absolute in the stream, so they are made relative to this number.
        const int32_t first_vertex = (s.vertices->used - OGL_immediate_capacity() * 12) / 12;
        // Vertex i sits at x = i, so the x that the fake read at each index must equal the
        // relative index.
        for (int i = 0; i < r.n; ++i) OGL_vertex(static_cast<float>(i), 0);
        OGL_end();
        const calls draws = fake.calls_named("DrawElements");
        SCOPED_TRACE(testing::Message() << "type " << r.type << ", " << r.n << " vertices");
        if (r.relative.empty()) {
            EXPECT_TRUE(draws.empty());
            continue;
        }
        // There must be one draw only, and its count must be the table's length.
        ASSERT_EQ(draws, calls{gl_call("DrawElements", {r.mode, static_cast<long long>(r.relative.size()), GL_UNSIGNED_INT})});
        idx got = fake.drawn_indices.back();
        for (unsigned& v : got) v -= static_cast<unsigned>(first_vertex);
        EXPECT_EQ(got, r.relative);
        // Each index names the vertex emitted at that position.
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(drawn_x(fake.drawn_positions.size() - 1, i), float(got[i]));
        // Whatever primitive was open, OGL_end leaves the immediate type at 1282.
        EXPECT_EQ(OGL_immediate_type(), 1282);
    }
    // Nothing is left pending: each OGL_end has already drawn its primitive.
    EXPECT_TRUE(s.ranges.empty());
}

// Each primitive of 50 vertices is emitted into a stream that holds 16 vertices at a time. The
// segments or triangles drawn across all the pieces must equal, in order, those that one unsplit
// draw would make. So no piece may be lost or repeated at a split.
TEST_F(Immediate, PrimitivesLongerThanTheStreamAreSplitWithoutLosingAPiece) {
    // Room for 16 vertices and 48 indices: every primitive below splits.
    fresh_immediate_stream(16 * 12 * 4, 48 * 4);
    struct row {
        int type;
        int per;  // indices per piece drawn
    } rows[] = {{GL_LINE_STRIP, 2}, {GL_LINE_LOOP, 2},     {GL_TRIANGLE_STRIP, 3},
                {GL_TRIANGLE_FAN, 3}, {GL_QUAD_STRIP, 3}, {GL_LINES, 2}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.type);
        const int n = 50;
        // The whole primitive's pieces by vertex number, as one unsplit draw makes them.
        std::vector<idx> want;
        // Each i adds the piece that vertex i completes. Lines and strips need two vertices, and
        // triangles need three.
        for (int i = 1; i < n; ++i) {
            if (r.type == GL_LINE_STRIP || r.type == GL_LINE_LOOP) want.push_back({unsigned(i - 1), unsigned(i)});
            // Separate lines pair the vertices as (0,1), (2,3) and so on, so only odd i ends a
            // line.
            if (r.type == GL_LINES && i % 2) want.push_back({unsigned(i - 1), unsigned(i)});
            if (i < 2) continue;
            // The strip's winding alternates. Even i gives (i-2, i-1, i) and odd i gives (i-1,
            // i-2, i), which matches the (2,1,3) of the single-draw table.
            if (r.type == GL_TRIANGLE_STRIP)
                want.push_back(i % 2 ? idx{unsigned(i - 1), unsigned(i - 2), unsigned(i)}
                                     : idx{unsigned(i - 2), unsigned(i - 1), unsigned(i)});
            // Each fan triangle keeps vertex 0, so every piece after a split must still start from
            // the fan's first vertex.
            if (r.type == GL_TRIANGLE_FAN) want.push_back({0, unsigned(i - 1), unsigned(i)});
        }
        if (r.type == GL_LINE_LOOP) want.push_back({unsigned(n - 1), 0});  // closed on the loop's first vertex
        // Quad strips: the two triangles of each quad (i - 3, i - 2, i - 1, i), odd i.
        for (int i = 3; r.type == GL_QUAD_STRIP && i < n; i += 2) {
            want.push_back({unsigned(i - 3), unsigned(i - 2), unsigned(i)});
            want.push_back({unsigned(i - 3), unsigned(i), unsigned(i - 1)});
        }
        std::vector<idx> got;
        fake.drawn_indices.clear();
        fake.drawn_positions.clear();
        OGL_begin(r.type);
        for (int i = 0; i < n; ++i) OGL_vertex(static_cast<float>(i), 0);
        OGL_end();
        for (const auto& d : fake.drawn_positions)
            for (size_t k = 0; k + r.per <= d.size(); k += r.per) {
                idx piece;
                for (int j = 0; j < r.per; ++j) piece.push_back(static_cast<unsigned>(d[k + j].first));
                got.push_back(piece);
            }
        // Each piece holds at most 16 vertices, and 3 × 16 = 48 is less than 50, so at least four
        // draws are needed.
        EXPECT_GT(fake.drawn_indices.size(), 3u) << "the primitive was split";
        EXPECT_EQ(got, want);
    }
}

// The alpha passed to a shape is sent as 1 once it is above 0.99, and below that it is sent
// unchanged. Colour 34 is sent as generic attribute 2.
TEST_F(Immediate, ShapeColoursAreOpaqueAboveNinetyNineHundredths) {
    struct row {
        float alpha;
        const char* sent;
    } rows[] = {
        {1.0f, "VertexAttrib4f(2, 0.0862745, 0.470588, 0.709804, 1)"},
        {0.995f, "VertexAttrib4f(2, 0.0862745, 0.470588, 0.709804, 1)"},
        {0.99f, "VertexAttrib4f(2, 0.0862745, 0.470588, 0.709804, 1)"},  // 0.99f widens to just above 0.99
        {0.98f, "VertexAttrib4f(2, 0.0862745, 0.470588, 0.709804, 0.98)"},
    };
    for (const row& r : rows) {
        fake.clear();
        OGL_fill_rect(34, r.alpha, 0, 0, 4, 4);
        EXPECT_EQ(fake.calls_named("VertexAttrib4f"), calls{r.sent}) << r.alpha;
        // Blending stays on for every row, including those whose alpha goes out as 1. Only the
        // sent value changes.
        EXPECT_EQ(ctx->blend_on, true);
    }
}

// With a panel offset of (100, 200), each shape's drawn corners are its geometry moved by the
// offset. A filled rect takes a width and height: 10,20 with 30 by 5 spans x 110 to 140 and y 220
// to 225, drawn as two triangles. A box takes its far corner instead. A frame and a line are
// placed at pixel centres, 0.5 further in, and the frame spans x to x + width. Its four sides are
// drawn as eight line endpoints.
TEST_F(Immediate, ShapesPutTheirCornersWhereTheGeometrySaysPlusThePanelOffset) {
    MACIBM_screen().panel_offset_x = 100;
    MACIBM_screen().panel_offset_y = 200;
    struct row {
        void (*draw)();
        std::vector<std::pair<float, float>> corners;  // in index order of the draw
    } rows[] = {
        {[] { OGL_fill_rect(34, 1, 10, 20, 30, 5); },
         {{110, 220}, {110, 225}, {140, 225}, {110, 220}, {140, 225}, {140, 220}}},
        {[] { OGL_fill_box(10, 20, 30, 25, 1); }, {{110, 220}, {110, 225}, {130, 225}, {110, 220}, {130, 225}, {130, 220}}},
        {[] { OGL_frame_rect(34, 1, 10, 20, 4, 3); },
         {{110.5f, 220.5f}, {110.5f, 223.5f}, {110.5f, 223.5f}, {114.5f, 223.5f}, {114.5f, 223.5f}, {114.5f, 220.5f},
          {114.5f, 220.5f}, {110.5f, 220.5f}}},
        {[] { OGL_draw_line(34, 1, 1, 2, 7, 2); }, {{101.5f, 202.5f}, {107.5f, 202.5f}}},
    };
    for (const row& r : rows) {
        fake.drawn_positions.clear();
        r.draw();
        // Each shape must go out in a single draw.
        ASSERT_EQ(fake.drawn_positions.size(), 1u);
        EXPECT_EQ(fake.drawn_positions[0], r.corners);
    }
    // Colour 80 for the box.
    OGL_fill_box(0, 0, 1, 1, 1);
    EXPECT_EQ(ctx->color[0], OGL_color_table[80][0]);
    // The offset is set back to zero so the later checks in this test run at zero.
    MACIBM_screen().panel_offset_x = MACIBM_screen().panel_offset_y = 0;
}

// A textured quad sends each corner's s,t as generic attribute 9 in corner order. The same
// coordinates also end up in the interleaved stream. With this call, blending stays off.
TEST_F(Immediate, ATexturedQuadSendsEachCornersCoordinateAndUsesItsOwnState) {
    fake.clear();
    OGL_draw_tex_quad(0, 56, 1.0f, 0, 0, 0, 0, 0, 8, 0, 1, 8, 8, 1, 1, 8, 0, 1, 0, 1, 0);
    EXPECT_EQ(fake.calls_named("VertexAttrib2f"),
              (calls{"VertexAttrib2f(9, 0, 0)", "VertexAttrib2f(9, 0, 1)", "VertexAttrib2f(9, 1, 1)", "VertexAttrib2f(9, 1, 0)"}));
    EXPECT_FALSE(ctx->blend_on) << "alpha mode 0";
    // Attribute 9 points into the interleaved stream at 12 floats a vertex. The quad's index table
    // puts its third corner, (8,8) with s,t (1,1), at position 2.
    const auto* p = static_cast<const float*>(fake.attrib_pointers.at(9));
    const idx& d = fake.drawn_indices.back();
    EXPECT_EQ(p[d[2] * 12], 1.0f);  // s of the third corner
    EXPECT_EQ(p[d[2] * 12 + 1], 1.0f);
}

// After one rect has been drawn, a second rect with a new position repeats no layout call and no
// callback. Only its colour and its draw go out.
TEST_F(Immediate, UnchangedShapesReapplyNoLayoutAndRunNoCallback) {
    OGL_fill_rect(34, 1, 0, 0, 4, 4);
    fake.clear();
    OGL_fill_rect(34, 1, 8, 8, 4, 4);
    EXPECT_EQ(fake.calls, (calls{"VertexAttrib4f(2, 0.0862745, 0.470588, 0.709804, 1)",
                                 gl_call("DrawElements", {GL_TRIANGLES, 6, GL_UNSIGNED_INT})}));
    // Another owner's layout makes the next flush apply this one again.
    ctx->layout_source = nullptr;
    fake.clear();
    OGL_fill_rect(34, 1, 8, 8, 4, 4);
    // The rect's layout has four attribute pointers, and all of them are sent again.
    EXPECT_EQ(fake.calls_named("VertexAttribPointer").size(), 4u);
    EXPECT_TRUE(fake.calls_named("EnableVertexAttribArray").empty()) << "the mask did not change";
}

// ---- the draw wrappers ----

int callback_runs = 0;
// Records itself among the fake's calls, so the test can check its order against the GL calls. It
// records the mode it is given and whether the argument is non-null.
void counting_callback(int mode, void* argument) {
    ++callback_runs;
    kt::gl_fake::current()->calls.push_back("callback(" + std::to_string(mode) + ", " +
                                            std::to_string(argument != nullptr) + ")");
}

// The callback runs before the first draw after a change and is skipped for the draws that follow.
// Setting the same callback and argument again is no change, but a matrix change is. The value
// passed is the draw's mode: 4 for GL_TRIANGLES and 1 for GL_LINES.
TEST_F(Immediate, ThePreDrawCallbackRunsOnceAfterEachChange) {
    int token = 0;
    OGL_set_predraw_callback(counting_callback, &token);
    fake.clear();
    OGL_draw_arrays(GL_TRIANGLES, 0, 3);
    OGL_draw_arrays(GL_TRIANGLES, 3, 3);
    EXPECT_EQ(fake.calls, (calls{"callback(4, 1)", gl_call("DrawArrays", {GL_TRIANGLES, 0, 3}),
                                 gl_call("DrawArrays", {GL_TRIANGLES, 3, 3})}));
    OGL_set_predraw_callback(counting_callback, &token);  // the same: nothing changes
    OGL_load_identity();                                    // the matrices changed
    fake.clear();
    const unsigned short ix[3] = {0, 1, 2};
    // Three indices are given but the count is 2, so only the first two are read.
    OGL_draw_elements(GL_LINES, 2, GL_UNSIGNED_SHORT, ix);
    OGL_draw_elements(GL_LINES, 2, GL_UNSIGNED_SHORT, ix);
    EXPECT_EQ(fake.calls, (calls{"callback(1, 1)", gl_call("DrawElements", {GL_LINES, 2, GL_UNSIGNED_SHORT}),
                                 gl_call("DrawElements", {GL_LINES, 2, GL_UNSIGNED_SHORT})}));
    EXPECT_EQ(fake.drawn_indices.back(), (idx{0, 1}));
}

// With tessellation on, each draw becomes GL_PATCHES. The patch size is sent only when it changes:
// the two quad draws share one setting of 4, and triangles send 3. A strip under tessellation
// fails an assertion. With several layers or viewports, draws become instanced, with an instance
// count of the larger of the two.
TEST_F(Immediate, TessellationDrawsPatchesAndSeveralViewsDrawInstanced) {
    OGL_set_predraw_callback(counting_callback, nullptr);
    ctx->tessellation = 1;
    fake.clear();
    OGL_draw_arrays(GL_QUADS, 0, 8);
    OGL_draw_arrays(GL_QUADS, 0, 4);
    OGL_draw_arrays(GL_TRIANGLES, 0, 3);
    ctx->dirty = 0;
    EXPECT_EQ(fake.calls, (calls{"callback(7, 0)", gl_call("PatchParameteri", {GL_PATCH_VERTICES, 4}),
                                 gl_call("DrawArrays", {GL_PATCHES, 0, 8}), gl_call("DrawArrays", {GL_PATCHES, 0, 4}),
                                 gl_call("PatchParameteri", {GL_PATCH_VERTICES, 3}),
                                 gl_call("DrawArrays", {GL_PATCHES, 0, 3})}));
    // Lines map to patches of 2. This direct call sets the context's patch size.
    EXPECT_EQ(sync_mode_for_tess(ctx.get(), GL_LINES), static_cast<GLenum>(GL_PATCHES));
    EXPECT_EQ(ctx->patch_vertices, 2);
    // Tessellation has no patch form for a strip here, so the process exits with code 1.
    EXPECT_EXIT(sync_mode_for_tess(ctx.get(), GL_TRIANGLE_STRIP), testing::ExitedWithCode(1),
                "alert type 5: rel_assert Error!");
    ctx->tessellation = 0;
    // With tessellation off, the mode passes through unchanged.
    EXPECT_EQ(sync_mode_for_tess(ctx.get(), GL_TRIANGLE_STRIP), static_cast<GLenum>(GL_TRIANGLE_STRIP));

    struct row {
        int layers, viewports;
        const char* arrays;
    } rows[] = {
        {1, 1, "DrawArrays(4, 0, 3)"},
        {1, 2, "DrawArraysInstanced(4, 0, 3, 2)"},
        {3, 2, "DrawArraysInstanced(4, 0, 3, 3)"},
    };
    const unsigned ix[3] = {0, 1, 2};
    for (const row& r : rows) {
        ctx->layer_count = r.layers;
        ctx->viewport_count = r.viewports;
        fake.clear();
        OGL_draw_arrays(GL_TRIANGLES, 0, 3);
        OGL_draw_elements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, ix);
        // For example, 3 layers and 2 viewports give 3 instances, and 1 and 2 give 2.
        const std::string elements = r.layers == 1 && r.viewports == 1
                                         ? gl_call("DrawElements", {GL_TRIANGLES, 3, GL_UNSIGNED_INT})
                                         : gl_call("DrawElementsInstanced", {GL_TRIANGLES, 3, GL_UNSIGNED_INT,
                                                                             std::max(r.layers, r.viewports)});
        EXPECT_EQ(fake.calls, (calls{r.arrays, elements}));
    }
    // The counts are set back so that later draws are not instanced.
    ctx->layer_count = ctx->viewport_count = 1;
}

// The counts are, in order, for attributes 0, 1, 2, 9 and 10, all interleaved in one array. The
// stride is the sum of the counts in 4-byte words: 3+3+4+2 = 12 words gives 48 bytes. A colour
// count of 1 is four unsigned bytes in one word, so 2+0+1+2+2 = 7 words gives 28 bytes. Attribute
// 1 is sent normalized. The same source sends nothing the second time. A null source sends its
// pointers every time. Enable and disable calls go out only for attributes whose state changes,
// and attribute 0 gets neither.
TEST_F(Immediate, LayoutsAreAppliedOnlyWhenTheirSourceChanges) {
    float memory[64] = {};
    const int a = 1, b = 2;
    struct row {
        const void* source;
        int counts[5];
        calls sent;
    } rows[] = {
        {&a, {3, 3, 4, 2, 0},
         {"VertexAttribPointer(0, 3, 5126, 0, 48)", "VertexAttribPointer(1, 3, 5126, 1, 48)", "EnableVertexAttribArray(1)",
          "VertexAttribPointer(2, 4, 5126, 0, 48)", "EnableVertexAttribArray(2)", "VertexAttribPointer(9, 2, 5126, 0, 48)",
          "EnableVertexAttribArray(9)"}},
        {&a, {3, 3, 4, 2, 0}, {}},
        {&b, {2, 0, 1, 2, 2},
         {"VertexAttribPointer(0, 2, 5126, 0, 28)", "DisableVertexAttribArray(1)",
          "VertexAttribPointer(2, 4, 5121, 0, 28)", "VertexAttribPointer(9, 2, 5126, 0, 28)",
          "VertexAttribPointer(10, 2, 5126, 0, 28)", "EnableVertexAttribArray(10)"}},
        {nullptr, {2, 0, 1, 2, 2},
         {"VertexAttribPointer(0, 2, 5126, 0, 28)", "VertexAttribPointer(2, 4, 5121, 0, 28)",
          "VertexAttribPointer(9, 2, 5126, 0, 28)", "VertexAttribPointer(10, 2, 5126, 0, 28)"}},
        {nullptr, {4, 0, 0, 0, 0},
         {"VertexAttribPointer(0, 4, 5126, 0, 16)", "DisableVertexAttribArray(2)", "DisableVertexAttribArray(9)",
          "DisableVertexAttribArray(10)"}},
    };
    for (const row& r : rows) {
        fake.clear();
        const int* c = r.counts;
        OGL_bind_client_arrays(r.source, 0, 0, memory, c[0], c[1], c[2], c[3], c[4]);
        EXPECT_EQ(fake.calls, r.sent);
    }
    // The attribute pointers step through one interleaved vertex.
    OGL_bind_client_arrays(&a, 0, 0, memory, 3, 3, 4, 2, 1);
    EXPECT_EQ(fake.attrib_pointers.at(1), static_cast<const void*>(memory + 3));
    EXPECT_EQ(fake.attrib_pointers.at(2), static_cast<const void*>(memory + 6));
    EXPECT_EQ(fake.attrib_pointers.at(9), static_cast<const void*>(memory + 10));
    EXPECT_EQ(fake.attrib_pointers.at(10), static_cast<const void*>(memory + 12));
}

// Each target remembers its last bound buffer. Binding the same buffer again is not sent, and
// binding 0 after another buffer is sent.
TEST_F(Immediate, BufferBindsGoThroughTheCache) {
    fake.clear();
    OGL_bind_vertex_buffer(ctx.get(), 5);
    OGL_bind_vertex_buffer(ctx.get(), 5);
    OGL_bind_index_buffer(ctx.get(), 6);
    OGL_bind_index_buffer(ctx.get(), 0);
    OGL_bind_vertex_buffer(ctx.get(), 0);
    EXPECT_EQ(fake.calls, (calls{gl_call("BindBuffer", {GL_ARRAY_BUFFER, 5}), gl_call("BindBuffer", {GL_ELEMENT_ARRAY_BUFFER, 6}),
                                 gl_call("BindBuffer", {GL_ELEMENT_ARRAY_BUFFER, 0}),
                                 gl_call("BindBuffer", {GL_ARRAY_BUFFER, 0})}));
}

// ---- the stream batch ----

class Stream : public kt::fake_gl_test {
protected:
    // The stream has 2700 vertex words and 600 index words. The format 3,0,4,2,0 gives 9 words a
    // vertex, so 2700 / 9 = 300 vertices. The callback is set and the dirty flags are cleared, so
    // the draws of a flush are not preceded by other work.
    void SetUp() override {
        kt::fake_gl_test::SetUp();
        OGL_set_predraw_callback(counting_callback, nullptr);
        ctx->dirty = 0;
        s.init_buffers(2700 * 4, 600 * 4);
        // The draws below read indices the tests do not write.
        std::fill_n(s.indices->words, s.indices->capacity, 0u);
        s.set_format(3, 0, 4, 2, 0);  // stride 9
    }
    // v and i receive the write pointers that each reservation hands out.
    float* v = nullptr;
    uint32_t* i = nullptr;
    // This stream is separate from the immediate stream, so the tests control every range in it.
    OGL_stream s;
};

// Consecutive non-indexed ranges of one independent primitive type merge, so 3 + 6 triangles
// become one range of 9. Consecutive indexed ranges also merge, so the two line runs become 6
// indices over 4 vertices. A reservation returns its first vertex number: 9+3+3+3+2 = 20. The
// total used is 26 vertices.
TEST_F(Stream, BackToBackRunsOfIndependentPrimitivesMerge) {
    s.reserve_vertices(GL_TRIANGLES, 3, &v);
    s.reserve_vertices(GL_TRIANGLES, 6, &v);
    ASSERT_EQ(s.ranges.size(), 1u);
    EXPECT_EQ(s.ranges[0].vertex_count, 9);
    s.reserve_vertices(GL_TRIANGLE_STRIP, 3, &v);
    s.reserve_vertices(GL_TRIANGLE_STRIP, 3, &v);
    EXPECT_EQ(s.ranges.size(), 3u) << "strips never merge";
    s.reserve(GL_TRIANGLE_STRIP, 3, 3, &v, &i);
    s.reserve(GL_LINES, 2, 2, &v, &i);
    EXPECT_EQ(s.reserve(GL_LINES, 2, 4, &v, &i), 20);
    ASSERT_EQ(s.ranges.size(), 5u);
    EXPECT_EQ(s.ranges[4].index_count, 6);
    EXPECT_EQ(s.ranges[4].vertex_count, 4);
    s.reserve_vertices(GL_LINES, 2, &v);
    EXPECT_EQ(s.ranges.size(), 6u) << "a non-indexed run after an indexed one stays apart";
    s.reserve(GL_LINES, 2, 2, &v, &i);
    EXPECT_EQ(s.ranges.size(), 7u) << "an indexed run after a non-indexed one stays apart";
    fake.clear();
    // A flush draws the ranges in order and empties the list, but it does not rewind the stream.
    s.flush();
    EXPECT_EQ(fake.calls_named("Draw"),
              (calls{gl_call("DrawArrays", {GL_TRIANGLES, 0, 9}), gl_call("DrawArrays", {GL_TRIANGLE_STRIP, 9, 3}),
                     gl_call("DrawArrays", {GL_TRIANGLE_STRIP, 12, 3}),
                     gl_call("DrawElements", {GL_TRIANGLE_STRIP, 3, GL_UNSIGNED_INT}),
                     gl_call("DrawElements", {GL_LINES, 6, GL_UNSIGNED_INT}), gl_call("DrawArrays", {GL_LINES, 22, 2}),
                     gl_call("DrawElements", {GL_LINES, 2, GL_UNSIGNED_INT})}));
    EXPECT_TRUE(s.ranges.empty());
    EXPECT_EQ(s.free_vertices(), 300 - 26) << "a flush keeps the used counts";
}

// Giving back a reservation's tail shrinks the last range. Giving back all of it removes the
// range. With 10 vertices and 30 indices reserved, giving back 4 and 12 leaves 6 and 18, so 600 -
// 18 = 582 indices stay free.
TEST_F(Stream, UnreserveGivesBackTheTailAndRemovesAnEmptiedRange) {
    s.reserve_vertices(GL_POINTS, 4, &v);
    s.reserve_vertices(GL_POINTS, 6, &v);
    s.unreserve_vertices(6);
    ASSERT_EQ(s.ranges.size(), 1u);
    EXPECT_EQ(s.ranges[0].vertex_count, 4);
    EXPECT_EQ(s.free_vertices(), 296);
    s.unreserve_vertices(4);
    EXPECT_TRUE(s.ranges.empty());
    s.reserve(GL_TRIANGLES, 10, 30, &v, &i);
    s.unreserve(4, 12);
    EXPECT_EQ(s.ranges[0].vertex_count, 6);
    EXPECT_EQ(s.ranges[0].index_count, 18);
    EXPECT_EQ(s.free_indices(), 582);
    s.unreserve(6, 18);
    EXPECT_TRUE(s.ranges.empty());
    // The next reservation starts where the given-back tail began.
    EXPECT_EQ(s.reserve(GL_TRIANGLES, 3, 3, &v, &i), 0);
}

// The answer is the smaller of vertices / 3 and indices / 3 per primitive, measured in the streams
// as they are now. If nothing fits, it is measured in the streams when empty.
TEST_F(Stream, MaxPrimsAnswersWhatFitsNowOrInEmptyStreams) {
    EXPECT_EQ(s.max_prims(3), 100);  // min(2700 / 9 / 3, 600 / 3)
    s.reserve_vertices(GL_POINTS, 300, &v);  // the vertex stream is full
    EXPECT_EQ(s.max_prims(3), 100);
    EXPECT_EQ(s.max_prims(1), 300);
    OGL_stream t;
    t.init_buffers(2700 * 4, 30 * 4);
    t.set_format(3, 0, 4, 2, 0);
    // 30 index words / 3 = 10 triangles, fewer than 300 / 3 = 100.
    EXPECT_EQ(t.max_prims(3), 10);  // the index stream limits
    t.reserve(GL_TRIANGLES, 3, 30, &v, &i);
    EXPECT_EQ(t.max_prims(3), 10) << "full: what fits in empty streams";
}

// Setting the same format does nothing and keeps the pending range. A different format first draws
// what is pending with the old layout, then restarts the stream at the new stride. That is 2+0+0+2
// = 4 words, so 2700 / 4 = 675 vertices. The new layout is then sent at the next flush, even if
// the context already names this stream as the layout's source.
TEST_F(Stream, AFormatChangeFlushesRestartsAndForcesTheLayout) {
    s.reserve_vertices(GL_TRIANGLES, 3, &v);
    fake.clear();
    s.set_format(3, 0, 4, 2, 0);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(s.ranges.size(), 1u);
    s.flush();
    // The format has three non-zero attributes, 0, 2 and 9, and each gets one pointer.
    EXPECT_EQ(fake.calls_named("VertexAttribPointer").size(), 3u);
    s.reserve_vertices(GL_TRIANGLES, 3, &v);
    fake.clear();
    s.set_format(2, 0, 0, 2, 0);
    EXPECT_EQ(fake.calls_named("VertexAttribPointer").size(), 0u) << "the pending draw used the old layout";
    EXPECT_EQ(fake.calls_named("DrawArrays"), calls{gl_call("DrawArrays", {GL_TRIANGLES, 3, 3})});
    EXPECT_EQ(s.stride, 4);
    EXPECT_EQ(s.free_vertices(), 2700 / 4);
    ctx->layout_source = &s;  // as if applied: the marker still forces it
    s.reserve_vertices(GL_TRIANGLES, 3, &v);
    fake.clear();
    s.flush();
    // Four words a vertex gives a stride of 16 bytes.
    EXPECT_EQ(fake.calls_named("VertexAttribPointer"),
              (calls{"VertexAttribPointer(0, 2, 5126, 0, 16)", "VertexAttribPointer(9, 2, 5126, 0, 16)"}));
}

// 590 of the 600 index words are in use, so 20 more do not fit. The reservation draws what is
// pending and restarts both streams. It then serves the request at vertex 0 and at the start of
// both buffers. The same happens when the vertex stream runs out: both pending ranges, the indexed
// triangles and the points, are drawn.
TEST_F(Stream, AFailedIndexReservationFlushesAndStartsBothStreamsAgain) {
    s.reserve(GL_TRIANGLES, 10, 590, &v, &i);
    fake.clear();
    float* v2 = nullptr;
    EXPECT_EQ(s.reserve(GL_TRIANGLES, 3, 20, &v2, &i), 0);
    EXPECT_EQ(fake.calls_named("DrawElements"), calls{gl_call("DrawElements", {GL_TRIANGLES, 590, GL_UNSIGNED_INT})});
    EXPECT_EQ(v2, reinterpret_cast<float*>(s.vertices->words));
    EXPECT_EQ(i, s.indices->words);
    ASSERT_EQ(s.ranges.size(), 1u);
    EXPECT_EQ(s.ranges[0].first, 0);
    EXPECT_EQ(s.free_vertices(), 297);
    // The same when the vertices run out.
    s.reserve_vertices(GL_POINTS, 297, &v);
    fake.clear();
    s.reserve_vertices(GL_POINTS, 1, &v);
    EXPECT_EQ(fake.calls_named("Draw").size(), 2u);
    EXPECT_EQ(v, reinterpret_cast<float*>(s.vertices->words));
}

// A request that cannot fit even in an empty stream fails an assertion and exits with code 1. That
// means 301 of 300 vertices, or 601 of 600 indices.
TEST_F(Stream, AReservationLargerThanAnEmptyStreamIsAFailedAssertion) {
    EXPECT_EXIT(s.reserve_vertices(GL_POINTS, 301, &v), testing::ExitedWithCode(1), "alert type 5: rel_assert Error!");
    EXPECT_EXIT(s.reserve(GL_LINES, 2, 601, &v, &i), testing::ExitedWithCode(1), "alert type 5: rel_assert Error!");
    EXPECT_EXIT(s.reserve(GL_LINES, 301, 2, &v, &i), testing::ExitedWithCode(1), "alert type 5: rel_assert Error!");
    // One that fits exactly is served.
    s.reserve_vertices(GL_POINTS, 300, &v);
    EXPECT_EQ(s.free_vertices(), 0);
}

// A buffer of 40 bytes holds 10 words. A reservation succeeds only if used + count is at most 10,
// and it returns its first word. A failed reservation returns -1 and leaves used as it was. So
// after 4 words, 7 fail, 6 fit exactly and 1 then fails. The open range covers the whole 40 bytes.
TEST_F(Stream, AStreamBufferServesExactlyItsFreeUnits) {
    OGL_stream_buffer b(GL_ARRAY_BUFFER, 40);
    uint32_t* p = nullptr;
    EXPECT_EQ(b.reserve(4, &p), 0);
    EXPECT_EQ(b.range_offset, 0);
    EXPECT_EQ(b.range_length, 40);
    EXPECT_EQ(b.reserve(7, &p), -1);
    EXPECT_EQ(b.used, 4);
    EXPECT_EQ(b.reserve(6, &p), 4);
    EXPECT_EQ(p, b.words + 4);
    EXPECT_EQ(b.reserve(1, &p), -1);
    b.close_range();
    EXPECT_EQ(b.write, nullptr);
}

// ---- the colour table in the host's hooks ----

TEST(ColorTable, StartUpEntriesAndTheClocksEntriesComeThroughTheHostsHooks) {
    kt::gl_fake fake{kt::gl_profile_llvmpipe()};
    // The hooks are saved so that the test can restore them at its end.
    const MACIBM_host_hooks saved = MACIBM_hooks();
    OGL_install_host_hooks();
    MACIBM_hooks().init_color_table();
    for (int c = 0; c < 3; ++c) {
        // Entry 23 is the mean of entries 19 and 22 in each channel.
        EXPECT_FLOAT_EQ(OGL_color_table[23][c], (OGL_color_table[19][c] + OGL_color_table[22][c]) / 2);
        EXPECT_LT(OGL_color_table[29][c], 0.2f) << "the caret shows on a light field";
    }
    static float rate = 4;  // 0.25 s a frame
    // Each update then advances the clock by 1 / rate seconds.
    ktim_get_hooks().fixed_frame_rate = [] { return rate; };
    ktim_class k;
    for (int f = 0; f < 8; ++f) {
        k.update();
        // Entry 88 pulses with the clock: red is 0.9 + 0.1·sin(10t) and green is half of red.
        const float L = 0.9f + 0.1f * static_cast<float>(std::sin(10.0 * k.running_time));
        EXPECT_FLOAT_EQ(OGL_color_table[88][0], L);
        EXPECT_FLOAT_EQ(OGL_color_table[88][1], 0.5f * L);
        // Entry 107's green is 1 when the integer part of 2t is odd. For example, t = 0.5 gives 1
        // and t = 1.0 gives 0.
        const float blink = static_cast<int64_t>(2.0 * k.running_time) % 2 ? 1.0f : 0.0f;
        EXPECT_EQ(OGL_color_table[107][1], blink) << k.running_time;
    }
    // The clock hooks, the host hooks and the table are all restored, so later tests start as
    // before.
    ktim_get_hooks() = ktim_hooks{};
    MACIBM_hooks() = saved;
    MACIBM_gl_use_table(nullptr, nullptr);
}

}  // namespace
