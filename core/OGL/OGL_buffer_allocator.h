#pragma once
// Short-lived ranges of GPU buffers for one kind of data (vertex, uniform, index),
// written once and read by the draws of the same frame. Memory rotates through
// three frame slots, so a range is not written again before three frame steps
// have passed, and each slot keeps chunks that cover the recent frames' demand.
#include <cstdint>
#include <vector>

struct OGL_buffer_chunk {
    uint64_t size = 0;
    uint64_t used = 0;       // the next free offset
    uint32_t name = 0;       // GL buffer; 0 for client memory only
    uint8_t* memory = nullptr;
    bool owns_memory = false;
    int32_t alloc_count = 0;
    bool persistent = false;  // a persistent mapping (written in place, unmapped when dropped)
};

struct OGL_buffer_range {
    uint8_t* write = nullptr;
    uint64_t size = 0;
    uint64_t offset = 0;
    uint32_t name = 0;
    int32_t stamp = 0;  // the chunk's allocation count just after this allocation
};

struct OGL_frame_slot {
    std::vector<uint32_t> retired;  // deleted at the next frame step
    std::vector<OGL_buffer_chunk> chunks;
};

class OGL_buffer_allocator {
public:
    static constexpr int history_length = 30;

    OGL_buffer_allocator(int kind, uint64_t initial_estimate);
    ~OGL_buffer_allocator();
    OGL_buffer_allocator(const OGL_buffer_allocator&) = delete;
    OGL_buffer_allocator& operator=(const OGL_buffer_allocator&) = delete;

    OGL_buffer_range allocate_chunk(uint64_t size);
    void commit(const OGL_buffer_range& range, uint64_t used_bytes);
    void end_frame();
    uint64_t add_chunk(uint64_t requested);

    int32_t kind = 0;
    int32_t mode = 0;  // 0 client memory, 1 GL buffer plus client copy, 2 persistent mapping
    uint32_t target = 0;
    uint64_t alignment = 16;
    OGL_frame_slot slots[3];
    uint64_t current_slot = 0;
    uint64_t m_max_size = 0;
    uint64_t min_chunk_size = 0;
    uint64_t bytes_this_frame = 0;
    uint64_t average = 0;
    uint64_t history[history_length] = {};
    uint64_t history_pos = 0;
    uint64_t frame_counter = 0;

private:
    uint64_t aligned(uint64_t n) const { return (n + alignment - 1) / alignment * alignment; }
    void drop(OGL_frame_slot& slot, OGL_buffer_chunk& chunk);
};
