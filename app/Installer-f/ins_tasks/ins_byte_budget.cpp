// The byte budget: what the records of a run may hold in memory at once, the holds
// that give bytes back, and the pool of idle buffers the stages reuse.
#include <algorithm>
#include <mutex>
#include <vector>

#include "ins_tasks/ins_pipeline.h"

// ---------------------------------------------------------------- memory bounds

ins_memory_limits& ins_get_memory_limits() {
    static ins_memory_limits limits;
    return limits;
}

bool ins_byte_budget::acquire(uint64_t bytes, const std::atomic<int32_t>* cancelled) {
    std::unique_lock<std::mutex> g(m_lock);
    auto is_cancelled = [&] { return (cancelled && cancelled->load() != 0) || UTL_fifo_stages_held(); };
    if (is_cancelled()) return false;
    if (bytes > 0) {
        const uint64_t cap = ins_get_memory_limits().bytes_in_flight;
        m_changed.wait(g, [&] { return is_cancelled() || m_held == 0 || (m_held <= cap && bytes <= cap - m_held); });
        if (is_cancelled()) return false;
    }
    m_held += bytes;
    m_peak = std::max(m_peak, m_held);
    return true;
}

void ins_byte_budget::release(uint64_t bytes) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_held -= std::min(bytes, m_held);
    }
    m_changed.notify_all();
}

void ins_byte_budget::wake() {
    // Taken so that a waiter between its check and its sleep cannot miss the wake.
    { std::lock_guard<std::mutex> g(m_lock); }
    m_changed.notify_all();
}

uint64_t ins_byte_budget::held() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_held;
}

uint64_t ins_byte_budget::peak() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_peak;
}

void ins_byte_budget::reset_peak() {
    std::lock_guard<std::mutex> g(m_lock);
    m_peak = m_held;
}

ins_byte_budget& ins_get_byte_budget() {
    // Never destroyed: a stage may wait on it while the process ends, and destroying
    // a condition variable that a thread waits on waits for ever.
    static ins_byte_budget* budget = new ins_byte_budget;
    return *budget;
}

void ins_hold_stages_at_exit() {
    UTL_fifo_hold_every_stage([] { ins_get_byte_budget().wake(); });
}

ins_byte_hold& ins_byte_hold::operator=(ins_byte_hold&& o) noexcept {
    if (this != &o) {
        reduce_to(0);
        m_budget = o.m_budget;
        m_bytes = o.m_bytes;
        o.m_bytes = 0;
    }
    return *this;
}

void ins_byte_hold::reduce_to(uint64_t bytes) {
    if (!m_budget || bytes >= m_bytes) return;
    const uint64_t give = m_bytes - bytes;
    m_bytes = bytes;
    m_budget->release(give);
}

namespace {

struct buffer_pool {
    std::mutex lock;
    std::vector<std::vector<char>> idle;
    uint64_t bytes = 0;
};

buffer_pool& pool() {
    static buffer_pool* p = new buffer_pool;  // outlives every stage, also at exit
    return *p;
}

// A buffer that fits a claim without holding much more than it.
uint64_t fit_limit(size_t capacity) { return capacity + capacity / 4 + 65536; }

}  // namespace

std::vector<char> ins_pool_take(size_t capacity) {
    buffer_pool& p = pool();
    {
        std::lock_guard<std::mutex> g(p.lock);
        size_t best = p.idle.size();
        for (size_t i = 0; i < p.idle.size(); ++i) {
            const size_t c = p.idle[i].capacity();
            if (c >= capacity && c <= fit_limit(capacity) && (best == p.idle.size() || c < p.idle[best].capacity())) best = i;
        }
        if (best < p.idle.size()) {
            std::vector<char> out = std::move(p.idle[best]);
            p.idle[best] = std::move(p.idle.back());
            p.idle.pop_back();
            p.bytes -= out.capacity();
            return out;
        }
    }
    std::vector<char> out;
    out.reserve(capacity);
    return out;
}

void ins_pool_give(std::vector<char>&& buffer) {
    std::vector<char> b = std::move(buffer);
    buffer.clear();
    const size_t c = b.capacity();
    if (c < 65536) return;  // small ones cost little to make again
    const ins_memory_limits& limits = ins_get_memory_limits();
    buffer_pool& p = pool();
    std::lock_guard<std::mutex> g(p.lock);
    if (c > fit_limit(static_cast<size_t>(limits.stream_above)) || p.bytes + c > limits.pool_bytes) return;
    b.clear();
    p.bytes += c;
    p.idle.push_back(std::move(b));
}

void ins_pool_clear() {
    buffer_pool& p = pool();
    std::vector<std::vector<char>> idle;
    {
        std::lock_guard<std::mutex> g(p.lock);
        idle.swap(p.idle);
        p.bytes = 0;
    }
}

uint64_t ins_pool_bytes() {
    buffer_pool& p = pool();
    std::lock_guard<std::mutex> g(p.lock);
    return p.bytes;
}
