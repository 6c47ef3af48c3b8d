#pragma once
// GL texture names waiting to be deleted on the main thread: any thread pushes,
// the main thread drains once a frame and before every texture purge.
#include <cstdint>
#include <list>
#include <mutex>

struct UTL_semaphore;

struct TEX_delete_queue {
    std::mutex lock;
    UTL_semaphore* count = nullptr;  // moves with the list's length
    std::list<uint32_t> names;       // oldest first

    static TEX_delete_queue* create();
    static void destroy(TEX_delete_queue* queue);
    static void push(TEX_delete_queue* queue, uint32_t name);
};

// The process's queue; null until tman::init creates it.
TEX_delete_queue* TEX_get_delete_queue();
void TEX_set_delete_queue(TEX_delete_queue* queue);

// On the main thread: deletes every queued name, oldest first, one glDeleteTextures
// each; never blocks.
void TEX_flush_deferred_deletes();
