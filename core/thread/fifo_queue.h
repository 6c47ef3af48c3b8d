#pragma once
// A bounded blocking queue of record pointers. It owns none of the records:
// whoever pops a record owns it, and owners drain a queue before destroying it.
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/thread/UTL_thread.h"
#include "core/utils/alert.h"

template <class T>
class fifo_queue {
public:
    explicit fifo_queue(int capacity) : m_slots(capacity > 0 ? static_cast<size_t>(capacity) : 1, nullptr) {
        KSTR_ASSERT(capacity >= 1);
        UTL_semaphore_create(&m_free, static_cast<int>(m_slots.size()));
        UTL_semaphore_create(&m_fill, 0);
    }
    ~fifo_queue() {
        UTL_semaphore_close(m_free);
        UTL_semaphore_close(m_fill);
    }
    fifo_queue(const fifo_queue&) = delete;
    fifo_queue& operator=(const fifo_queue&) = delete;

    // timeout_ms: 0 only if a slot is free now, -1 as long as needed, else a limit.
    // False: no room in time, and the caller keeps the record.
    bool push(T* record, int timeout_ms) {
        if (!UTL_semaphore_wait(m_free, timeout_ms)) return false;
        {
            std::lock_guard<std::mutex> g(m_lock);
            const int32_t slot = m_write_index;
            m_write_index = static_cast<int32_t>((slot + 1) % m_slots.size());
            m_slots[static_cast<size_t>(slot)] = record;
        }
        UTL_semaphore_signal(m_fill);
        return true;
    }

    bool pop(int timeout_ms, T** out) {
        if (!UTL_semaphore_wait(m_fill, timeout_ms)) return false;
        {
            std::lock_guard<std::mutex> g(m_lock);
            const int32_t slot = m_read_index;
            m_read_index = static_cast<int32_t>((slot + 1) % m_slots.size());
            *out = m_slots[static_cast<size_t>(slot)];
            m_slots[static_cast<size_t>(slot)] = nullptr;
        }
        UTL_semaphore_signal(m_free);
        return true;
    }

    // Waits as pop does until a record is there, and leaves it for the next pop.
    // Only for a queue with one consumer, which calls it: no other can take the record.
    bool wait_ready(int timeout_ms) {
        if (!UTL_semaphore_wait(m_fill, timeout_ms)) return false;
        UTL_semaphore_signal(m_fill);
        return true;
    }

    int capacity() const { return static_cast<int>(m_slots.size()); }

private:
    std::mutex m_lock;
    UTL_semaphore* m_free = nullptr;
    UTL_semaphore* m_fill = nullptr;
    int32_t m_read_index = 0;
    int32_t m_write_index = 0;
    std::vector<T*> m_slots;
};
