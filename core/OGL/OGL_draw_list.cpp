/*
 * Records 2D drawing as a command vector over two client-memory streams and replays it in submit.
 * Callers reserve space with reserve_vertices or reserve_indexed and write floats straight into
 * the stream. Colour, texture and matrix changes become commands only when they differ from the
 * cached state, while scissor changes are applied at once after submitting what came before. Text
 * is held per layer and per OGL_text_key and drawn after the geometry of the same submit.
 * init_buffers must run before any reservation, and flush resets the caches so the next frame
 * records everything again.
 */
#include "core/OGL/OGL_draw_list.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "core/OGL/OGL_clientstate.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_stream.h"
#include "core/OGL/OGL_transform.h"
#include "core/TEX/TEX_obj.h"
#include "core/TEX/tman.h"
#include "core/utils/alert.h"

namespace {

// Bit of context->dirty that capture_matrix tests and clears; while it is set, the next
// reservation records the current modelview matrix.
constexpr int32_t matrices_changed = 8;

}  // namespace

// Orders keys by font pointer, then colour, alpha and outline colour, so each distinct combination
// gets its own entry in a layer's map and its own font batch.
bool OGL_text_key::operator<(const OGL_text_key& o) const {
    if (font != o.font) return std::less<OGL_font*>()(font, o.font);
    if (color != o.color) return color < o.color;
    if (alpha != o.alpha) return alpha < o.alpha;
    return outline_color < o.outline_color;
}

// free_buffers replays anything still pending while a context is current, before the streams are
// deleted.
OGL_draw_list::~OGL_draw_list() {
    free_buffers();
    commands.clear();
    text_layers.clear();
}

// Any previous streams are replaced. The caches are set to values that real state should not match
// (scissor -1, no texture, colour -1), so the first set_* call of each kind always records a
// command.
void OGL_draw_list::init_buffers(int32_t vertex_bytes, int32_t index_bytes) {
    delete vertex_stream;
    delete index_stream;
    vertex_stream = new OGL_stream_buffer(GL_ARRAY_BUFFER, vertex_bytes);
    index_stream = new OGL_stream_buffer(GL_ELEMENT_ARRAY_BUFFER, index_bytes);
    context = OGL_current_context();
    scissor_state = -1;
    current_texture = nullptr;
    for (float& c : current_color) c = -1.0f;
}

void OGL_draw_list::free_buffers() {
    // Without streams or a record (process exit) there is nothing to replay.
    if (vertex_stream && context && OGL_current_context()) submit(true, true);
    delete vertex_stream;
    delete index_stream;
    vertex_stream = index_stream = nullptr;
}

// Reached only after any restart, so the matrix command lands in the same batch as the draw that
// follows it. Clearing the bit stops later draws under the same matrix from recording it again.
void OGL_draw_list::capture_matrix() {
    if ((context->dirty & matrices_changed) == 0) return;
    context->dirty &= ~matrices_changed;
    OGL_draw_command c;
    c.kind = OGL_draw_command::modelview;
    std::memcpy(c.matrix, context->modelview, sizeof c.matrix);
    commands.push_back(c);
}

// Submits without text and without forgetting the caches: the replay has just put the cached
// colour and texture into effect, so they stay valid for the new batch.
void OGL_draw_list::restart_streams() {
    submit(false, false);
    vertex_stream->used = 0;
    index_stream->used = 0;
}

// Each vertex is four 32-bit words (x, y, s, t). The assertion keeps n within the whole stream, so
// one restart always frees enough room. reserve returns a word offset, and dividing it by four
// gives the first vertex: 40 words already used gives first vertex 10.
void OGL_draw_list::reserve_vertices(int mode, int32_t n, float** out) {
    KSTR_ASSERT(vertex_stream && n >= 0 && n * 4 <= vertex_stream->capacity);
    if (vertex_stream->capacity - vertex_stream->used < n * 4) restart_streams();
    capture_matrix();
    uint32_t* w = nullptr;
    const int32_t u = vertex_stream->reserve(n * 4, &w);
    *out = reinterpret_cast<float*>(w);
    OGL_draw_command c;
    c.kind = OGL_draw_command::draw_arrays;
    c.draw[0] = mode, c.draw[1] = n, c.draw[2] = u / 4;
    commands.push_back(c);
}

// Both streams are restarted together if either is short, so vertices and indices land in the same
// batch. The draw records the index count and index offset. The answer is the first vertex number:
// with 100 vertex words used it returns 25, and the caller's vertex 3 is written as index 28.
uint32_t OGL_draw_list::reserve_indexed(int mode, int32_t n, int32_t m, float** out_vertices, uint32_t** out_indices) {
    KSTR_ASSERT(vertex_stream && n >= 0 && m >= 0 && n * 4 <= vertex_stream->capacity &&
                m <= index_stream->capacity);
    if (vertex_stream->capacity - vertex_stream->used < n * 4 || index_stream->capacity - index_stream->used < m)
        restart_streams();
    capture_matrix();
    uint32_t* w = nullptr;
    const int32_t u = vertex_stream->reserve(n * 4, &w);
    const int32_t i = index_stream->reserve(m, out_indices);
    *out_vertices = reinterpret_cast<float*>(w);
    OGL_draw_command c;
    c.kind = OGL_draw_command::draw_elements;
    c.draw[0] = mode, c.draw[1] = m, c.draw[2] = i;
    commands.push_back(c);
    return static_cast<uint32_t>(u / 4);
}

// Equal colours are dropped, so repeated calls add nothing to the command list.
void OGL_draw_list::set_rgba(float r, float g, float b, float a) {
    if (r == current_color[0] && g == current_color[1] && b == current_color[2] && a == current_color[3]) return;
    current_color[0] = r, current_color[1] = g, current_color[2] = b, current_color[3] = a;
    OGL_draw_command c;
    c.kind = OGL_draw_command::color;
    std::memcpy(c.rgba, current_color, sizeof c.rgba);
    commands.push_back(c);
}

// Only the first three entries of the table row are used; alpha always comes from the argument.
void OGL_draw_list::set_color(int32_t color, float alpha) {
    const float* e = OGL_color_table[color];
    set_rgba(e[0], e[1], e[2], alpha);
}

// Binding is deferred to replay, and a repeat of the cached texture records nothing.
void OGL_draw_list::set_texture(TEX_obj* texture) {
    KSTR_ASSERT(texture != nullptr);
    if (texture == current_texture) return;
    current_texture = texture;
    OGL_draw_command c;
    c.kind = OGL_draw_command::bind_texture;
    c.texture = texture;
    commands.push_back(c);
}

// The scissor is set on the context now rather than recorded, so everything queued so far, text
// included, is submitted first under the old scissor. It is skipped only when the same rectangle
// is known to be on; after forgetting (-1) it is always applied.
void OGL_draw_list::set_scissor(float x, float y, float w, float h) {
    if (scissor_state == 1 && x == scissor_rect[0] && y == scissor_rect[1] && w == scissor_rect[2] &&
        h == scissor_rect[3])
        return;
    submit(true, false);
    OGL_set_scissor(x, y, w, h);
    scissor_state = 1;
    scissor_rect[0] = x, scissor_rect[1] = y, scissor_rect[2] = w, scissor_rect[3] = h;
}

// Skipped only when the scissor is known to be off; the -1 left by a flush forces the disable.
void OGL_draw_list::clear_scissor() {
    if (scissor_state == 0) return;
    submit(true, false);
    OGL_disable_scissor();
    scissor_state = 0;
}

void OGL_draw_list::draw_text(int layer, OGL_font* font, int32_t color, int32_t outline_color, float x, float y,
                              const char* begin, const char* end, float fixed_advance, float wrap_width,
                              int32_t alignment, float alpha) {
    // Null or empty text, a NUL first character, a negative layer or no font add nothing. A null
    // end means the text runs to its terminating NUL.
    if (!begin || begin == end || *begin == 0 || layer < 0 || !font) return;
    if (!end) end = begin + std::strlen(begin);
    // Layers are created on demand. Drawing later walks them from 0 upward, so higher layers draw
    // over lower ones.
    if (static_cast<size_t>(layer) >= text_layers.size()) text_layers.resize(static_cast<size_t>(layer) + 1);
    // The text is copied, so the caller's buffer need not outlive the call; runs under one key
    // keep their call order.
    text_layers[static_cast<size_t>(layer)][{font, color, alpha, outline_color}].push_back(
        {x, y, fixed_advance, wrap_width, alignment, std::string(begin, end)});
}

// Writes opaque white into both the context's colour and vertex attribute 2, then sets the default
// state; current_color is left unchanged.
void OGL_draw_list::reset_state() {
    float* c = context->color;
    c[0] = c[1] = c[2] = c[3] = 1.0f;
    OGL_gl().VertexAttrib4f(2, 1.0f, 1.0f, 1.0f, 1.0f);
    OGL_set_state(1, 1, 1, 1, 1, 1);
}

// Draws everything queued, text too, and forgets the caches for the next frame.
void OGL_draw_list::flush() { submit(true, true); }

void OGL_draw_list::flush_text() {
    // Submits only when text is waiting, and keeps the caches.
    if (!text_layers.empty()) submit(true, false);
}

// Replays the commands in order and then clears them; an empty list skips the stream and array
// setup.
void OGL_draw_list::submit(bool with_text, bool forget_state) {
    if (!commands.empty()) {
        vertex_stream->close_range();
        index_stream->close_range();
        OGL_bind_client_arrays(this, vertex_stream->name, index_stream->name, vertex_stream->words, 2, 0, 0, 2, 0);
        OGL_gl_table& gl = OGL_gl();
        // The white texture only multiplies by one: its draws (the solid fills) take
        // the untextured program, which decodes the flat colour once a vertex instead
        // of sampling and decoding at every pixel; the picture is the same.
        bool untextured = false;
        // An opaque solid fill replaces what lies below it whether blended or not
        // (alpha and premultiplied functions, one colour buffer), so it skips
        // reading back and decoding the pixels below.
        OGL_context* ctx = OGL_current_context();
        const bool blending = ctx && ctx->blend_on && (ctx->blend_mode == 0 || ctx->blend_mode == 2) &&
                              (ctx->blend_target_kind == 0 || ctx->blend_target_kind == 1);
        auto blend_for_draw = [&] {
            if (blending) OGL_enable_blend(untextured && context->color[3] >= 1.0f ? 0 : 1);
        };
        for (const OGL_draw_command& c : commands) {
            switch (c.kind) {
                case OGL_draw_command::bind_texture: {
                    c.texture->bind(0);
                    // A switch between the cached entry 1 texture and any other texture changes
                    // the program state, but only on a change, not on every bind.
                    const bool white = c.texture == tman::cached_textures[1];
                    if (white != untextured) OGL_set_state(1, white ? 0 : 1, 1, 1, 1, 1);
                    untextured = white;
                    break;
                }
                case OGL_draw_command::color:
                    // The colour also goes into the context so blend_for_draw can test its alpha.
                    std::memcpy(context->color, c.rgba, sizeof c.rgba);
                    gl.VertexAttrib4fv(2, c.rgba);
                    break;
                case OGL_draw_command::modelview: OGL_load_modelview(c.matrix); break;
                case OGL_draw_command::draw_arrays:
                    blend_for_draw();
                    OGL_draw_arrays(static_cast<GLenum>(c.draw[0]), c.draw[2], c.draw[1]);
                    break;
                case OGL_draw_command::draw_elements:
                    blend_for_draw();
                    OGL_draw_elements(static_cast<GLenum>(c.draw[0]), c.draw[1], GL_UNSIGNED_INT,
                                      index_stream->words + c.draw[2]);
                    break;
                default: break;
            }
        }
        // Blending and the normal state are restored after replay, so drawing outside the list
        // starts from them.
        if (blending) OGL_enable_blend(1);
        if (untextured) OGL_set_state(1, 1, 1, 1, 1, 1);
        commands.clear();
    }
    if (with_text && !text_layers.empty()) {
        // The colour is saved around the text because font batches set their own. Afterwards the
        // colour attribute and the cached texture are put back, so the caches match the context
        // again.
        float saved[4];
        std::memcpy(saved, context->color, sizeof saved);
        for (const auto& layer : text_layers)
            for (const auto& [key, runs] : layer) {
                key.font->begin_batch(key.color, key.outline_color, key.alpha, false);
                for (const OGL_text_run& r : runs)
                    key.font->draw_string_outlined(key.color, key.outline_color, r.x, r.y, r.text.data(),
                                                   r.text.data() + r.text.size(), r.fixed_advance, r.wrap_width,
                                                   r.alignment, key.alpha, 0.0f, 0.0f, 0.0f);
                key.font->end_batch();
            }
        text_layers.clear();
        OGL_set_state(1, 1, 1, 1, 1, 1);
        std::memcpy(context->color, saved, sizeof saved);
        OGL_gl().VertexAttrib4fv(2, saved);
        if (current_texture) current_texture->bind(0);
    }
    // Forgetting makes the next set_scissor, set_texture and set_rgba apply or record
    // unconditionally.
    if (forget_state) {
        scissor_state = -1;
        current_texture = nullptr;
        for (float& c : current_color) c = -1.0f;
    }
}

// Draws four arcs of 11 points each, with the angle falling 9 degrees per step from the corner's
// start: top-left runs 180 to 90, top-right 90 to 0, and so on, and k converts degrees to radians.
// With radius 4, left 0 and top 20, the first point is (0, 16) and the eleventh is (4, 20).
// Texture coordinates are zero because the white texture is bound.
void OGL_draw_list::fill_round_rect(const gui_rect& rect, int32_t radius, int32_t color, float alpha) {
    set_texture(tman::cached_textures[1]);
    set_color(color, alpha);
    float* v = nullptr;
    reserve_vertices(GL_TRIANGLE_FAN, 44, &v);
    const float r = static_cast<float>(radius);
    const float l = static_cast<float>(rect.left), b = static_cast<float>(rect.bottom);
    const float rt = static_cast<float>(rect.right), t = static_cast<float>(rect.top);
    const float centres[4][2] = {{l + r, t - r}, {rt - r, t - r}, {rt - r, b + r}, {l + r, b + r}};
    const float starts[4] = {180.0f, 90.0f, 0.0f, -90.0f};
    constexpr float k = 0.017453294f;
    for (int corner = 0; corner < 4; ++corner)
        for (int i = 0; i < 11; ++i) {
            const float a = starts[corner] - 9.0f * static_cast<float>(i);
            *v++ = std::cos(a * k) * r + centres[corner][0];
            *v++ = std::sin(a * k) * r + centres[corner][1];
            *v++ = 0.0f;
            *v++ = 0.0f;
        }
}

OGL_draw_list& OGL_main_draw_list() {
    // Never destroyed by the exit handlers: by then the window's context is gone.
    static OGL_draw_list* list = new OGL_draw_list;
    return *list;
}
