#pragma once
// Client-memory streams of 32-bit words, and the immediate-mode stream batch
// built on a vertex and an index stream: draws are issued as soon as their data
// is complete, and back-to-back runs of points, lines or triangles become one
// draw. Main thread only.
#include <GL/gl.h>

#include <cstdint>
#include <vector>

// A fixed array of 32-bit units (floats of vertices, or uint32 indices). Its GL
// buffer name is always 0: draws read it as client memory.
struct OGL_stream_buffer {
    OGL_stream_buffer(uint32_t target, int32_t bytes);
    ~OGL_stream_buffer();
    OGL_stream_buffer(const OGL_stream_buffer&) = delete;
    OGL_stream_buffer& operator=(const OGL_stream_buffer&) = delete;

    // The first reserved unit, or -1 (nothing changed) when fewer than n are free.
    int32_t reserve(int32_t n, uint32_t** out);
    void close_range();

    uint32_t target = 0;
    uint32_t name = 0;
    uint32_t* words = nullptr;
    int32_t capacity = 0;
    int32_t used = 0;
    uint32_t* write = nullptr;
    uint32_t* end = nullptr;
    int32_t range_offset = 0;
    int32_t range_length = 0;
};

struct OGL_draw_range {
    int32_t mode = 0;
    int32_t vertex_count = 0;
    int32_t index_count = 0;  // 0: a non-indexed draw
    int32_t first = 0;        // first vertex, or first index when indexed
};

class OGL_stream {
public:
    OGL_stream() = default;
    ~OGL_stream();
    OGL_stream(const OGL_stream&) = delete;
    OGL_stream& operator=(const OGL_stream&) = delete;

    void init_buffers(int32_t vertex_bytes, int32_t index_bytes);
    void set_format(int position, int normal, int color, int texcoord0, int texcoord1);
    void reserve_vertices(int mode, int32_t n, float** out);
    // Index values are the answer plus the caller's own 0-based vertex numbers.
    int32_t reserve(int mode, int32_t n, int32_t m, float** out_vertices, uint32_t** out_indices);
    void unreserve_vertices(int32_t n);
    void unreserve(int32_t n, int32_t m);
    void flush();
    int32_t max_prims(int32_t vertices_per_primitive) const;
    int32_t free_vertices() const;
    int32_t free_indices() const;
    int32_t vertex_capacity() const;
    int32_t index_capacity() const;

    std::vector<OGL_draw_range> ranges;
    OGL_stream_buffer* vertices = nullptr;
    OGL_stream_buffer* indices = nullptr;
    int32_t stride = 0;
    int32_t format[5] = {};
    const void* layout_marker = this;

private:
    void restart();
    uint32_t* reserve_units(OGL_stream_buffer* s, int32_t n, int32_t& first);
};

// The process-wide batch of the immediate mode; its streams come from start-up.
OGL_stream& OGL_immediate_stream();
