/*
 * Implements the client-memory word buffers and the batching stream declared in the header. Each
 * reservation takes 32-bit units from the vertex and index buffers and either extends the last
 * draw range or opens a new one. When space runs out, the stream flushes its ranges as draws and
 * starts again from unit 0. A format change flushes too, since one stride applies to the whole
 * buffer. Unreserve calls give back the tail of the latest reservation, and flush binds the client
 * arrays once and issues one draw per range.
 */
#include "core/OGL/OGL_stream.h"

#include <cstdlib>
#include <new>

#include "core/OGL/OGL_clientstate.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_gl.h"
#include "core/utils/alert.h"
#include "core/utils/mem_reserve.h"

// Capacity is counted in 32-bit units, rounded down, so 1026 bytes give 256 units and a zero or
// negative size gives 0. A failed allocation throws std::bad_alloc.
OGL_stream_buffer::OGL_stream_buffer(uint32_t t, int32_t bytes) : target(t) {
    capacity = bytes > 0 ? bytes / 4 : 0;
    void* p = mem_alloc_retry(static_cast<size_t>(capacity) * 4);
    if (!p) throw std::bad_alloc();
    words = static_cast<uint32_t*>(p);
}

OGL_stream_buffer::~OGL_stream_buffer() {
    // At process exit no record may be current any more: nothing is bound then.
    if (OGL_context* ctx = OGL_current_context()) {
        if (target == GL_ARRAY_BUFFER)
            OGL_bind_vertex_buffer(ctx, 0);
        else
            OGL_bind_index_buffer(ctx, 0);
    }
    if (name != 0) OGL_gl().DeleteBuffers(1, &name);
    std::free(words);
}

int32_t OGL_stream_buffer::reserve(int32_t n, uint32_t** out) {
    // A negative or too-large request fails before any field changes, so the caller can flush and
    // retry.
    if (n < 0 || capacity - used < n) return -1;
    // The first reservation since close_range opens a write range over all the free space, in
    // bytes. For example, capacity 1000 and used 200 give offset 800 and length 3200.
    if (!write) {
        write = words + used;
        end = words + capacity;
        range_offset = used * 4;
        range_length = (capacity - used) * 4;
    }
    *out = write;
    const int32_t first = used;
    used += n;
    write += n;
    return first;
}

void OGL_stream_buffer::close_range() {
    if (!write) return;
    write = end = nullptr;
    range_offset = range_length = 0;
}

OGL_stream::~OGL_stream() {
    delete vertices;
    delete indices;
    vertices = indices = nullptr;
    layout_marker = nullptr;
    ranges.clear();
}

void OGL_stream::init_buffers(int32_t vertex_bytes, int32_t index_bytes) {
    // Any earlier buffers, and the data in them, are discarded.
    delete vertices;
    delete indices;
    vertices = new OGL_stream_buffer(GL_ARRAY_BUFFER, vertex_bytes);
    indices = new OGL_stream_buffer(GL_ELEMENT_ARRAY_BUFFER, index_bytes);
}

void OGL_stream::set_format(int p, int n, int c, int t0, int t1) {
    const int f[5] = {p, n, c, t0, t1};
    bool same = true;
    for (int i = 0; i < 5; ++i) same = same && f[i] == format[i];
    // An unchanged format keeps the batch. A new one flushes pending draws in the old layout,
    // clears layout_marker so the next flush resets the context's layout_source, and empties both
    // buffers.
    if (same) return;
    flush();
    layout_marker = nullptr;
    if (vertices) vertices->used = 0;
    if (indices) indices->used = 0;
    for (int i = 0; i < 5; ++i) format[i] = f[i];
    // The stride is the sum of the component counts in floats. For example, position 3, color 4
    // and one texture coordinate of 2 give 9.
    stride = p + n + c + t0 + t1;
}

// Requires both buffers; everything already reserved is drawn before the space is reused.
void OGL_stream::restart() {
    flush();
    vertices->used = 0;
    indices->used = 0;
}

// A reservation that does not fit even in an empty stream could only loop or
// overrun: it is a broken invariant of the caller.
uint32_t* OGL_stream::reserve_units(OGL_stream_buffer* s, int32_t n, int32_t& first) {
    uint32_t* out = nullptr;
    first = s->reserve(n, &out);
    KSTR_ASSERT(first >= 0 && "reservation larger than an empty stream");
    return out;
}

void OGL_stream::reserve_vertices(int mode, int32_t n, float** out) {
    KSTR_ASSERT(vertices && stride > 0);
    uint32_t* w = nullptr;
    // n vertices need n * stride units. If they don't fit, pending draws are flushed and the
    // request is retried on the empty buffer.
    int32_t u = vertices->reserve(n * stride, &w);
    if (u < 0) {
        restart();
        w = reserve_units(vertices, n * stride, u);
    }
    *out = reinterpret_cast<float*>(w);
    // Unit offsets divide evenly by the stride, because used returns to 0 on every format change
    // and moves only by whole strides.
    const int32_t first = u / stride;
    if (!ranges.empty()) {
        OGL_draw_range& last = ranges.back();
        // Only list primitives are merged, since joining strips or fans would connect separate
        // shapes, and the new vertices must follow the last range directly. Example: a triangle
        // range at 0 with 6 vertices, followed by 3 new vertices at vertex 6, becomes one range of
        // 9.
        if (last.mode == mode && last.index_count == 0 && (mode == GL_POINTS || mode == GL_LINES || mode == GL_TRIANGLES) &&
            first == last.first + last.vertex_count) {
            last.vertex_count += n;
            return;
        }
    }
    ranges.push_back({mode, n, 0, first});
}

int32_t OGL_stream::reserve(int mode, int32_t n, int32_t m, float** out_vertices, uint32_t** out_indices) {
    KSTR_ASSERT(vertices && stride > 0);
    uint32_t* w = nullptr;
    int32_t u = vertices->reserve(n * stride, &w);
    if (u < 0) {
        restart();
        w = reserve_units(vertices, n * stride, u);
    }
    uint32_t* x = nullptr;
    int32_t i = indices->reserve(m, &x);
    // When the indices don't fit, the vertex reservation just made is taken back before the
    // restart. Both are then made again from unit 0 and stay in one batch.
    if (i < 0) {
        vertices->used -= n * stride;
        if (vertices->write) vertices->write -= n * stride;
        restart();
        w = reserve_units(vertices, n * stride, u);
        x = reserve_units(indices, m, i);
    }
    *out_vertices = reinterpret_cast<float*>(w);
    *out_indices = x;
    bool merged = false;
    if (!ranges.empty()) {
        OGL_draw_range& last = ranges.back();
        // Indexed ranges merge when their indices are contiguous, and the vertex count grows with
        // them. Here a range's first is an index offset, not a vertex.
        if (last.mode == mode && last.index_count != 0 && (mode == GL_POINTS || mode == GL_LINES || mode == GL_TRIANGLES) &&
            i == last.first + last.index_count) {
            last.index_count += m;
            last.vertex_count += n;
            merged = true;
        }
    }
    if (!merged) ranges.push_back({mode, n, m, i});
    // With stride 9 and the vertices placed at unit 90, the base is 10. The caller then writes
    // indices 10, 11 and 12 for its vertices 0, 1 and 2.
    return u / stride;
}

// Gives back the last n vertices of the latest reservation. The last range shrinks and disappears
// when it has no vertices left.
void OGL_stream::unreserve_vertices(int32_t n) {
    vertices->used -= n * stride;
    if (vertices->write) vertices->write -= n * stride;
    if (ranges.empty()) return;
    OGL_draw_range& last = ranges.back();
    last.vertex_count -= n;
    if (last.vertex_count <= 0) ranges.pop_back();
}

void OGL_stream::unreserve(int32_t n, int32_t m) {
    vertices->used -= n * stride;
    if (vertices->write) vertices->write -= n * stride;
    indices->used -= m;
    if (indices->write) indices->write -= m;
    if (ranges.empty()) return;
    OGL_draw_range& last = ranges.back();
    last.vertex_count -= n;
    last.index_count -= m;
    // An indexed range is dropped once all its indices are returned, whatever its vertex count.
    if (last.index_count <= 0) ranges.pop_back();
}

void OGL_stream::flush() {
    if (!vertices) return;
    // Open write ranges close even when no draw is pending.
    vertices->close_range();
    indices->close_range();
    if (ranges.empty()) return;
    // After a format change the marker is null. The context's layout_source is then cleared before
    // binding, and the marker points back at this stream.
    if (!layout_marker) {
        OGL_current_context()->layout_source = nullptr;
        layout_marker = this;
    }
    // The buffer names are 0, so the vertex pointer and the index offsets below address client
    // memory.
    OGL_bind_client_arrays(this, vertices->name, indices->name, vertices->words, format[0], format[1], format[2],
                           format[3], format[4]);
    for (const OGL_draw_range& r : ranges) {
        if (r.index_count != 0)
            OGL_draw_elements(static_cast<GLenum>(r.mode), r.index_count, GL_UNSIGNED_INT, indices->words + r.first);
        else
            OGL_draw_arrays(static_cast<GLenum>(r.mode), r.first, r.vertex_count);
    }
    ranges.clear();
}

// Counts how many primitives of k vertices and k indices fit now. If none do, the answer is what
// an empty stream holds, since a reservation would restart first. Example: capacity 900 units,
// stride 9 and k 3 give 100 vertices, so 33 primitives; an index capacity of 60 gives 20; the
// answer is 20.
int32_t OGL_stream::max_prims(int32_t k) const {
    KSTR_ASSERT(k > 0 && stride > 0);
    const int32_t c = free_indices() / k;
    int32_t r = (vertices->capacity - vertices->used) / stride / k;
    if (c < r) r = c;
    if (r > 0) return r;
    const int32_t a = vertices->capacity / stride / k, b = indices->capacity / k;
    return a < b ? a : b;
}

int32_t OGL_stream::free_vertices() const { return (vertices->capacity - vertices->used) / stride; }
int32_t OGL_stream::free_indices() const { return indices->capacity - indices->used; }
int32_t OGL_stream::vertex_capacity() const { return vertices->capacity / stride; }
int32_t OGL_stream::index_capacity() const { return indices->capacity; }

OGL_stream& OGL_immediate_stream() {
    // Never destroyed by the exit handlers: by then the window's context is gone.
    static OGL_stream* s = new OGL_stream;
    // Created on the first call with no buffers; init_buffers must run before any reservation.
    return *s;
}
