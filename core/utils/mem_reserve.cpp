/*
 * Keeps one large block in an atomic pointer so that only one caller can take it: each release
 * swaps it to null with a compare-and-exchange before freeing it. The low-memory flag, once set,
 * is never cleared here. mem_reserve_init must run first to take the block and install the new
 * handler. After that, both the allocation helpers and operator new fall back to freeing the
 * block.
 */
#include "core/utils/mem_reserve.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
struct mem_bad_allocation : std::bad_alloc {
    const char* what() const noexcept override { return "bad allocation"; }
};

std::atomic<void*> reserve{nullptr};
std::atomic<int> low_memory{0};
std::atomic<void* (*)(size_t)> flagged_source{nullptr};

// One compare-and-exchange; true when this call took the block (or found none).
bool release_once() {
    void* held = reserve.load();
    if (reserve.compare_exchange_strong(held, nullptr)) {
        std::free(held);
        low_memory.store(1);
        return true;
    }
    return false;
}
}  // namespace

void mem_reserve_init() {
    void* block = std::malloc(mem_reserve_bytes);
    void* old = reserve.exchange(block);
    std::free(old);
    std::set_new_handler(mem_new_handler);
}

void mem_release_reserve() { release_once(); }

int mem_is_low() { return low_memory.load(std::memory_order_relaxed); }

bool mem_reserve_held() { return reserve.load() != nullptr; }

void mem_set_flagged_source_for_tests(void* (*allocate)(size_t)) { flagged_source.store(allocate); }

void* mem_alloc_or_flag(size_t size) {
    void* (*source)(size_t) = flagged_source.load(std::memory_order_relaxed);
    void* p = source ? source(size) : std::malloc(size);
    if (!p) low_memory.store(1);
    return p;
}

void* mem_alloc_retry(size_t size) {
    void* p = std::malloc(size);
    if (p) return p;
    // A false result means another thread changed the pointer between the load and the exchange,
    // so one more attempt is made.
    if (!release_once()) release_once();
    low_memory.store(1);
    p = std::malloc(size);
    if (p) return p;
    release_once();
    return nullptr;
}

void mem_new_handler() {
    void* held = reserve.load();
    if (held && reserve.compare_exchange_strong(held, nullptr)) {
        std::free(held);
        low_memory.store(1);
        return;
    }
    low_memory.store(1);
    throw mem_bad_allocation();
}
