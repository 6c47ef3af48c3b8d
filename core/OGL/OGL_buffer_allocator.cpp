/*
 * Hands out write ranges from per-slot chunks and recycles them frame by frame. allocate_chunk
 * takes the first chunk of the current slot with room, or adds one. The caller writes at
 * range.write, then commit uploads the bytes in mode 1 and can give back an unused tail. end_frame
 * moves to the next of three slots and sizes its chunks to recent demand. A failed persistent
 * mapping lowers mode 2 to mode 1 for good.
 */
#include "core/OGL/OGL_buffer_allocator.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_gl.h"
#include "core/utils/alert.h"
#include "core/utils/log.h"
#include "core/utils/mem_reserve.h"

namespace {

constexpr GLbitfield persistent_bits = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;

uint8_t* client_block(uint64_t size) {
    void* p = mem_alloc_retry(size);
    if (!p) throw std::bad_alloc();
    return static_cast<uint8_t*>(p);
}

void bind(uint32_t target, uint32_t name) { OGL_gl().BindBuffer(target, name); }

}  // namespace

OGL_buffer_allocator::OGL_buffer_allocator(int k, uint64_t estimate) : kind(k) {
    const OGL_caps& caps = OGL_get_caps();
    // Persistent mapping needs buffer storage; a uniform buffer without UBO support stays in
    // client memory (mode 0).
    const int gl_mode = caps.buf_storage ? 2 : 1;
    switch (k) {
        case 0:
            target = GL_ARRAY_BUFFER, min_chunk_size = 5242880, m_max_size = 52428800, mode = gl_mode;
            break;
        case 1:
            target = GL_UNIFORM_BUFFER, min_chunk_size = 2097152, m_max_size = 15728640;
            mode = caps.ubo_avail ? gl_mode : 0;
            if (caps.ubo_avail) {
                GLint a = 16;
                // Uniform block offsets must be multiples of this; 16 stays if the query answers
                // zero or less.
                OGL_gl().GetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &a);
                alignment = a > 0 ? static_cast<uint64_t>(a) : 16;
            }
            break;
        default:
            target = GL_ELEMENT_ARRAY_BUFFER, min_chunk_size = 1048576, m_max_size = 52428800, mode = gl_mode;
            break;
    }
    // Rounds up to 4096: 0 gives 0, raised to 4096, and 5000 gives 8192; the whole history starts
    // here, so the first average equals it.
    uint64_t e = (estimate + 4095) / 4096 * 4096;
    if (e < 8192) e = 4096;
    std::fill(std::begin(history), std::end(history), e);
    average = e;
}

OGL_buffer_allocator::~OGL_buffer_allocator() {
    OGL_gl_table& gl = OGL_gl();
    for (OGL_frame_slot& s : slots) {
        if (mode != 0 && !s.retired.empty()) gl.DeleteBuffers(static_cast<GLsizei>(s.retired.size()), s.retired.data());
        for (OGL_buffer_chunk& c : s.chunks) {
            if (c.owns_memory) std::free(c.memory);
            if (c.name) gl.DeleteBuffers(1, &c.name);  // a persistent buffer goes while still mapped
        }
    }
}

OGL_buffer_range OGL_buffer_allocator::allocate_chunk(uint64_t size) {
    // No chunk is larger than m_max_size, so a larger request could never fit.
    KSTR_ASSERT(size <= m_max_size);
    std::vector<OGL_buffer_chunk>& chunks = slots[current_slot].chunks;
    OGL_buffer_chunk* c = nullptr;
    for (OGL_buffer_chunk& k : chunks)
        if (k.used + size <= k.size) {
            c = &k;
            break;
        }
    if (!c) {
        add_chunk(size);
        c = &chunks.back();
    }
    OGL_buffer_range r;
    r.write = c->memory + c->used;
    r.size = size;
    r.offset = c->used;
    r.name = c->name;
    // The stamp lets commit tell whether this is still the chunk's latest allocation.
    r.stamp = ++c->alloc_count;
    // Advances by the aligned size so the next range starts aligned: 100 bytes with alignment 16
    // moves it by 112.
    c->used += aligned(size);
    bytes_this_frame += size;
    return r;
}

uint64_t OGL_buffer_allocator::add_chunk(uint64_t requested) {
    std::vector<OGL_buffer_chunk>& chunks = slots[current_slot].chunks;
    uint64_t s = requested;
    // Each new chunk is at least 1.5 times the slot's last one, then clamped: after a 4 MiB vertex
    // chunk a 100-byte request gets 6 MiB.
    if (!chunks.empty()) s = std::max<uint64_t>(requested, static_cast<uint64_t>(1.5f * static_cast<float>(chunks.back().size)));
    if (s > m_max_size) s = m_max_size;
    if (s < min_chunk_size) s = min_chunk_size;
    s = aligned(s);
    OGL_buffer_chunk c;
    c.size = s;
    OGL_gl_table& gl = OGL_gl();
    if (mode == 2) {
        gl.GenBuffers(1, &c.name);
        bind(target, c.name);
        gl.BufferStorage(target, static_cast<GLsizeiptr>(s), nullptr, persistent_bits);
        c.memory = static_cast<uint8_t*>(gl.MapBufferRange(target, 0, static_cast<GLsizeiptr>(s), persistent_bits));
        bind(target, 0);
        if (c.memory) {
            c.persistent = true;
        } else {
            // Never written through a failed mapping: this allocator uploads copies from now on.
            gl.DeleteBuffers(1, &c.name);
            c.name = 0;
            mode = 1;
            log_printf(log_warning, "OGL", "glMapBufferRange failed for buffer kind %d; using glBufferSubData instead.",
                       kind);
        }
    }
    // Also runs right after a failed mapping in this call, since mode was just lowered, so the
    // chunk still gets a buffer and a client copy.
    if (mode == 1 && !c.persistent) {
        gl.GenBuffers(1, &c.name);
        bind(target, c.name);
        gl.BufferData(target, static_cast<GLsizeiptr>(s), nullptr, GL_STREAM_DRAW);
        c.memory = client_block(s);
        c.owns_memory = true;
        bind(target, 0);
    } else if (mode == 0) {
        c.memory = client_block(s);
        c.owns_memory = true;
    }
    chunks.push_back(c);
    return s;
}

void OGL_buffer_allocator::commit(const OGL_buffer_range& r, uint64_t n) {
    OGL_buffer_chunk* c = nullptr;
    for (OGL_buffer_chunk& k : slots[current_slot].chunks)
        if (r.write >= k.memory && r.write <= k.memory + k.size) {
            c = &k;
            break;
        }
    if (!c) return;
    if (n == 0) n = r.size;
    // Only mode 1 chunks upload: persistent ones are written in place, client-only ones have no
    // buffer.
    if (mode >= 1 && !c->persistent && c->name) {
        bind(target, r.name);
        OGL_gl().BufferSubData(target, static_cast<GLintptr>(r.offset), static_cast<GLsizeiptr>(n), r.write);
        bind(target, 0);
    }
    // Gives back bytes only if no later allocation followed: size 100, n 40, alignment 16 moves
    // used back 112 and forward 48.
    if (n != r.size && c->alloc_count == r.stamp) c->used = c->used - aligned(r.size) + aligned(n);
}

void OGL_buffer_allocator::drop(OGL_frame_slot& slot, OGL_buffer_chunk& c) {
    if (c.persistent) {
        bind(target, c.name);
        OGL_gl().UnmapBuffer(target);
    }
    if (c.name) slot.retired.push_back(c.name);
    if (c.owns_memory) std::free(c.memory);
}

void OGL_buffer_allocator::end_frame() {
    frame_counter += 1;
    OGL_frame_slot& used = slots[current_slot];
    // Names dropped when this slot was entered are deleted only now, after that frame's draws.
    if (mode != 0 && !used.retired.empty()) {
        OGL_gl().DeleteBuffers(static_cast<GLsizei>(used.retired.size()), used.retired.data());
        used.retired.clear();
    }
    const uint64_t b = bytes_this_frame;
    if (b > 0) {
        history[history_pos] = b;
        history_pos = (history_pos + 1) % history_length;
        bytes_this_frame = 0;
        uint64_t sum = 0;
        for (uint64_t h : history) sum += h;
        average = sum / history_length;
    }
    // Target for the next slot: the larger of this frame's bytes and the 30-frame mean.
    const uint64_t t = std::max(b, average);
    current_slot = (current_slot + 1) % 3;
    OGL_frame_slot& slot = slots[current_slot];
    int32_t r = static_cast<int32_t>(t);
    const int32_t limit = static_cast<int32_t>(-2 * static_cast<int64_t>(m_max_size));
    std::vector<OGL_buffer_chunk> kept;
    bool dropped = false;
    for (OGL_buffer_chunk& c : slot.chunks) {
        // Chunks below the target are dropped unless already at maximum size; r is the target
        // still uncovered.
        if (r < limit || (c.size < t && c.size < m_max_size)) {
            drop(slot, c);
            dropped = true;
            continue;
        }
        c.used = 0;
        r -= static_cast<int32_t>(c.size);
        kept.push_back(c);
    }
    slot.chunks.swap(kept);
    if (dropped && mode != 0) bind(target, 0);
    // Adds chunks until the target is covered: 3 MiB with no kept chunk asks for 3 MiB, raised to
    // the 5 MiB vertex minimum, ending the loop.
    if (b > 0)
        while (r > 0) r -= static_cast<int32_t>(add_chunk(static_cast<uint64_t>(r)));
}
