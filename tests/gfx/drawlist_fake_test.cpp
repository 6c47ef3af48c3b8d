// The batched 2D draw list on the recording fake: colours recorded once until a
// flush, geometry before text, text layer by layer with one font batch per key,
// flush_text without text, the scissor, an overflowing reservation that keeps
// text queued, the modelview replayed, and the rounded rectangle's fan.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/OGL/OGL_clientstate.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_shader.h"
#include "core/OGL/OGL_stream.h"
#include "core/OGL/OGL_transform.h"
#include "core/TEX/TEX_delete_queue.h"
#include "core/TEX/tman.h"
#include "core/ui/MACIBM_screen.h"
#include "gfx_test_util.h"
#include "text_fake_fixture.h"
#include "tman_fixture.h"

namespace {

using calls = std::vector<std::string>;
using kt::gl_call;

std::string g(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
    return b;
}
std::string attrib(const char* name, int i, const float* c) {
    return std::string(name) + "(" + std::to_string(i) + ", " + g(c[0]) + ", " + g(c[1]) + ", " + g(c[2]) + ", " +
           g(c[3]) + ")";
}
std::string table_color(const char* name, OGL_color_index c, float a) {
    const float v[4] = {OGL_color_table[c][0], OGL_color_table[c][1], OGL_color_table[c][2], a};
    return attrib(name, 2, v);
}

class DrawListFake : public kt::text_fake_test {
protected:
    void SetUp() override {
        kt::text_fake_test::SetUp();
        list.init_buffers(1048576, 16384);
        fake.clear();
    }
    void TearDown() override {
        list.free_buffers();
        font.reset();
        kt::text_fake_test::TearDown();
    }
    OGL_font& make_font() {
        // Every printable ASCII glyph on the page from the start: a batch of such text
        // never meets a grown page.
        font = std::make_unique<OGL_font>(2);
        font->init("RESOURCE:DejaVuSans.ttf", 0, 0.0f, 0.0f, 10.5f, 1.0f);
        return *font;
    }
    // The calls that show what was drawn and in which colour.
    calls drawing() const {
        calls out;
        for (const std::string& c : fake.calls)
            if (c.rfind("DrawArrays", 0) == 0 || c.rfind("DrawElements", 0) == 0 || c.rfind("VertexAttrib4f(2", 0) == 0 ||
                c.rfind("VertexAttrib4fv(2", 0) == 0)
                out.push_back(c);
        return out;
    }
    void triangle() {
        float* v = nullptr;
        list.reserve_vertices(GL_TRIANGLES, 3, &v);
        for (int i = 0; i < 12; ++i) v[i] = float(i);
    }

    std::unique_ptr<OGL_font> font;
    OGL_draw_list list;
};

TEST_F(DrawListFake, AColourIsRecordedOnceUntilAFlush) {
    list.set_rgba(1, 0, 0, 1);
    list.set_rgba(1, 0, 0, 1);
    ASSERT_EQ(list.commands.size(), 1u);
    list.set_color(34, 0.5f);
    ASSERT_EQ(list.commands.size(), 2u);
    EXPECT_EQ(list.commands[1].kind, OGL_draw_command::color);
    EXPECT_EQ(list.commands[1].rgba[0], OGL_color_table[34][0]);
    EXPECT_EQ(list.commands[1].rgba[2], OGL_color_table[34][2]);
    EXPECT_EQ(list.commands[1].rgba[3], 0.5f);
    list.set_color(34, 0.5f);
    EXPECT_EQ(list.commands.size(), 2u);
    triangle();
    list.flush();
    const float red[4] = {1, 0, 0, 1};
    EXPECT_EQ(drawing(), (calls{attrib("VertexAttrib4fv", 2, red), table_color("VertexAttrib4fv", 34, 0.5f),
                                gl_call("DrawArrays", {GL_TRIANGLES, 0, 3})}));
    EXPECT_EQ(ctx->color[1], OGL_color_table[34][1]);
    // The flush forgot the colour: the same one is recorded again.
    list.set_color(34, 0.5f);
    EXPECT_EQ(list.commands.size(), 1u);
}

TEST_F(DrawListFake, TextFollowsTheGeometryLayerByLayerWithOneBatchPerKey) {
    OGL_font& f = make_font();
    // Queued before the geometry and out of layer order.
    list.draw_text(1, &f, 56, 56, 10, 10, std::string("ab"), 0, 10000, 0, 1.0f);
    list.draw_text(0, &f, 56, 56, 10, 20, std::string("d"), 0, 10000, 0, 1.0f);
    list.draw_text(0, &f, 34, 34, 10, 30, std::string("c"), 0, 10000, 0, 1.0f);
    list.draw_text(0, &f, 34, 34, 10, 40, std::string(""), 0, 10000, 0, 1.0f);
    list.draw_text(0, &f, 34, 34, 10, 40, std::string("ef"), 0, 10000, 0, 1.0f);
    list.set_color(51, 1.0f);
    triangle();
    ASSERT_EQ(list.text_layers.size(), 2u);
    list.flush();
    EXPECT_EQ(drawing(), (calls{
                             table_color("VertexAttrib4fv", 51, 1.0f),
                             gl_call("DrawArrays", {GL_TRIANGLES, 0, 3}),
                             // Layer 0, colour 34: "c" and "ef" in one batch.
                             table_color("VertexAttrib4f", 34, 1.0f),
                             gl_call("DrawElements", {GL_TRIANGLES, 18, GL_UNSIGNED_SHORT}),
                             table_color("VertexAttrib4f", 56, 1.0f),
                             gl_call("DrawElements", {GL_TRIANGLES, 6, GL_UNSIGNED_SHORT}),
                             // Layer 1 last, though queued first.
                             table_color("VertexAttrib4f", 56, 1.0f),
                             gl_call("DrawElements", {GL_TRIANGLES, 12, GL_UNSIGNED_SHORT}),
                             // The list's colour is given back.
                             table_color("VertexAttrib4fv", 51, 1.0f),
                         }));
    EXPECT_TRUE(list.text_layers.empty());
    // The runs of one batch in queue order: "c" at y 30 before "e" at y 40.
    ASSERT_GE(fake.drawn_positions.size(), 1u);
    EXPECT_LT(fake.drawn_positions[0].front().second, 35.0f);
    EXPECT_GT(fake.drawn_positions[0].back().second, 35.0f);
    EXPECT_EQ(ctx->blend_mode, 0);
}

TEST_F(DrawListFake, FlushTextWithoutTextLeavesTheGeometryPending) {
    list.set_color(34, 1.0f);
    triangle();
    list.flush_text();
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(list.commands.size(), 2u);
    // With text queued it draws both and keeps the state it knows.
    OGL_font& f = make_font();
    list.draw_text(0, &f, 56, 56, 10, 10, std::string("x"), 0, 10000, 0, 1.0f);
    list.flush_text();
    EXPECT_EQ(fake.calls_named("DrawArrays").size(), 1u);
    EXPECT_EQ(fake.calls_named("DrawElements").size(), 1u);
    EXPECT_TRUE(list.commands.empty());
    list.set_color(34, 1.0f);
    EXPECT_TRUE(list.commands.empty()) << "the colour was kept";
}

TEST_F(DrawListFake, ScissorChangesFlushFirstAndRepeatsAreDropped) {
    OGL_viewport(0, 0, 100, 100);
    OGL_ortho(0, 100, 0, 100, -1, 1);
    OGL_load_identity();
    triangle();
    list.flush();  // the list's layout is applied
    triangle();
    fake.clear();
    list.set_scissor(10, 20, 30, 40);
    // A flush does not rewind the streams: the second triangle is vertex 3 on.
    EXPECT_EQ(fake.calls, (calls{gl_call("DrawArrays", {GL_TRIANGLES, 3, 3}), gl_call("Scissor", {10, 20, 30, 40}),
                                 gl_call("Enable", {GL_SCISSOR_TEST})}));
    fake.clear();
    list.set_scissor(10, 20, 30, 40);
    EXPECT_TRUE(fake.calls.empty());
    list.clear_scissor();
    EXPECT_EQ(fake.calls, (calls{gl_call("Disable", {GL_SCISSOR_TEST})}));
    fake.clear();
    list.clear_scissor();
    EXPECT_TRUE(fake.calls.empty());
    // After a flush the state is forgotten: the next clear switches the test off again.
    list.flush();
    EXPECT_EQ(list.scissor_state, -1);
    OGL_enable_scissor();
    fake.clear();
    list.clear_scissor();
    EXPECT_EQ(fake.calls, (calls{gl_call("Disable", {GL_SCISSOR_TEST})}));
    EXPECT_EQ(list.scissor_state, 0);
}

TEST_F(DrawListFake, AReservationThatDoesNotFitDrawsTheGeometryAndKeepsTheTextQueued) {
    list.init_buffers(64 * 16, 64 * 4);  // 64 vertices, 64 indices
    OGL_font& f = make_font();
    list.draw_text(0, &f, 56, 56, 10, 10, std::string("x"), 0, 10000, 0, 1.0f);
    float* v = nullptr;
    list.reserve_vertices(GL_TRIANGLES, 30, &v);
    list.reserve_vertices(GL_TRIANGLES, 30, &v);
    EXPECT_TRUE(fake.calls.empty());
    uint32_t* idx = nullptr;
    const uint32_t first = list.reserve_indexed(GL_TRIANGLES, 6, 6, &v, &idx);
    EXPECT_EQ(first, 0u) << "both streams start again at 0";
    for (uint32_t i = 0; i < 6; ++i) idx[i] = first + i;
    EXPECT_EQ(drawing(), (calls{gl_call("DrawArrays", {GL_TRIANGLES, 0, 30}), gl_call("DrawArrays", {GL_TRIANGLES, 30, 30})}));
    EXPECT_EQ(list.text_layers.size(), 1u);
    EXPECT_EQ(list.vertex_stream->used, 24);
    EXPECT_EQ(list.index_stream->used, 6);
    // The index stream alone can overflow too.
    fake.clear();
    list.reserve_indexed(GL_TRIANGLES, 3, 60, &v, &idx);
    for (uint32_t i = 0; i < 60; ++i) idx[i] = i % 3;
    EXPECT_EQ(fake.calls_named("DrawElements"), (calls{gl_call("DrawElements", {GL_TRIANGLES, 6, GL_UNSIGNED_INT})}));
    EXPECT_EQ(list.text_layers.size(), 1u);
    fake.clear();
    list.flush();
    EXPECT_EQ(fake.calls_named("DrawElements"), (calls{gl_call("DrawElements", {GL_TRIANGLES, 60, GL_UNSIGNED_INT}),
                                                       gl_call("DrawElements", {GL_TRIANGLES, 6, GL_UNSIGNED_SHORT})}));
}

std::vector<double> seen_x;
void record_translation(int, void*) { seen_x.push_back(OGL_current_context()->modelview[12]); }

TEST_F(DrawListFake, AModelviewChangedBetweenReservationsIsReplayedBeforeItsDraw) {
    OGL_load_identity();
    triangle();
    double m[16];
    OGL_mat_identity(m);
    m[12] = 5;
    OGL_load_modelview(m);
    triangle();
    triangle();
    std::vector<int> kinds;
    for (const OGL_draw_command& c : list.commands) kinds.push_back(c.kind);
    EXPECT_EQ(kinds, (std::vector<int>{2, 3, 2, 3, 3}));
    // Recording took the changes over: drawing something else now uploads nothing.
    EXPECT_EQ(ctx->dirty & 8, 0);
    OGL_mat_identity(m);
    OGL_load_modelview(m);  // the caller's matrix after recording
    seen_x.clear();
    OGL_set_predraw_callback(record_translation, nullptr);
    list.flush();
    EXPECT_EQ(seen_x, (std::vector<double>{0, 5})) << "once before each draw that follows a change";
    EXPECT_EQ(fake.calls_named("DrawArrays").size(), 3u);
}

TEST_F(DrawListFake, ARoundRectIsOneFanOfElevenPointsACorner) {
    tman::init();
    for (int r : {0, 4}) {
        SCOPED_TRACE(r);
        list.flush();
        list.fill_round_rect({10, 20, 50, 40}, r, 34, 0.75f);
        ASSERT_EQ(list.commands.size(), 3u);
        EXPECT_EQ(list.commands[0].kind, OGL_draw_command::bind_texture);
        EXPECT_EQ(list.commands[0].texture, tman::cached_textures[1]);
        EXPECT_EQ(list.commands[1].rgba[3], 0.75f);
        EXPECT_EQ(list.commands[2].kind, OGL_draw_command::draw_arrays);
        EXPECT_EQ(list.commands[2].draw[0], GL_TRIANGLE_FAN);
        EXPECT_EQ(list.commands[2].draw[1], 44);
        const float* v = reinterpret_cast<const float*>(list.vertex_stream->words) + list.commands[2].draw[2] * 4;
        const double cx[4] = {10.0 + r, 50.0 - r, 50.0 - r, 10.0 + r}, cy[4] = {40.0 - r, 40.0 - r, 20.0 + r, 20.0 + r};
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 11; ++i) {
                const double a = (180.0 - 90.0 * c - 9.0 * i) * M_PI / 180.0;
                const float* p = v + (c * 11 + i) * 4;
                EXPECT_NEAR(p[0], std::cos(a) * r + cx[c], 1e-4);
                EXPECT_NEAR(p[1], std::sin(a) * r + cy[c], 1e-4);
                EXPECT_EQ(p[2], 0.0f);
                EXPECT_EQ(p[3], 0.0f);
            }
        // Neighbouring corners share the angle between them.
        EXPECT_NEAR(v[10 * 4 + 1], v[11 * 4 + 1], 1e-4);
    }
}

}  // namespace
