/*
 * A process-wide deletion queue, held behind an atomic pointer. push appends a name under the
 * mutex and then signals the semaphore. The flush takes one count without waiting, pops the oldest
 * name under the mutex and deletes it; it stops when the count runs out, the list is empty or a
 * name is 0.
 */
#include "core/TEX/TEX_delete_queue.h"

#include <atomic>

#include "core/OGL/OGL_gl.h"
#include "core/thread/UTL_thread.h"

namespace {
std::atomic<TEX_delete_queue*> the_queue{nullptr};
}

TEX_delete_queue* TEX_get_delete_queue() { return the_queue.load(); }
void TEX_set_delete_queue(TEX_delete_queue* queue) { the_queue.store(queue); }

TEX_delete_queue* TEX_delete_queue::create() {
    auto* q = new TEX_delete_queue;
    UTL_semaphore_create(&q->count, 0, "&q->count");
    return q;
}

void TEX_delete_queue::destroy(TEX_delete_queue* q) {
    if (!q) return;
    UTL_semaphore_close(q->count);
    delete q;
}

void TEX_delete_queue::push(TEX_delete_queue* q, uint32_t name) {
    {
        std::lock_guard<std::mutex> hold(q->lock);
        q->names.push_back(name);
    }
    UTL_semaphore_signal(q->count);
}

void TEX_flush_deferred_deletes() {
    TEX_delete_queue* q = the_queue.load();
    if (!q) return;
    for (;;) {
        if (!UTL_semaphore_wait(q->count, 0)) return;
        uint32_t name = 0;
        {
            std::lock_guard<std::mutex> hold(q->lock);
            if (q->names.empty()) return;
            name = q->names.front();
            q->names.pop_front();
        }
        if (name == 0) return;
        OGL_gl().DeleteTextures(1, &name);
    }
}
