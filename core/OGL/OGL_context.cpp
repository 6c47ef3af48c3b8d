/*
 * Gives each thread its current context record through one thread-local slot, made on first need.
 * A record is reset with identity matrices and blend setup and gets uniform, vertex and index
 * allocators, which OGL_recycle_streams steps once per frame. OGL_destroy_context frees only
 * records made by OGL_create_context.
 */
#include "core/OGL/OGL_context.h"

#include <mutex>

#include "core/OGL/OGL_buffer_allocator.h"

UTL_tls_index g_cur_gl_ctx = 0;

namespace {

std::once_flag slot_once;
bool slot_made = false;

// The main thread's first record makes the slot; a thread that comes first in a
// test gets it the same way.
void ensure_slot() {
    std::call_once(slot_once, [] {
        g_cur_gl_ctx = UTL_tls_allocate();
        slot_made = true;
    });
}

void set_identity(double* m) {
    // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

}  // namespace

OGL_context* OGL_current_context() {
    // Before the slot exists no thread has a record.
    if (!slot_made) return nullptr;
    return static_cast<OGL_context*>(UTL_tls_get(g_cur_gl_ctx));
}

OGL_context* OGL_init_context(OGL_context* ctx) {
    *ctx = OGL_context{};
    set_identity(ctx->modelview);
    set_identity(ctx->view_matrices[0]);
    set_identity(ctx->projection[0]);
    OGL_init_blend(ctx);
    return ctx;
}

OGL_context* OGL_create_context() {
    OGL_context* ctx = OGL_init_context(new OGL_context);
    ctx->owned = 1;
    ensure_slot();
    UTL_tls_set(g_cur_gl_ctx, ctx);
    OGL_create_context_streams(ctx);
    return ctx;
}

OGL_context* OGL_set_context(OGL_context* ctx) {
    ensure_slot();
    OGL_context* previous = OGL_current_context();
    // A record set for the first time gets its allocators here.
    if (ctx && !ctx->uniform_alloc) OGL_create_context_streams(ctx);
    UTL_tls_set(g_cur_gl_ctx, ctx);
    return previous;
}

void OGL_create_context_streams(OGL_context* ctx) {
    ctx->uniform_alloc = new OGL_buffer_allocator(1, 0);
    ctx->vertex_alloc = new OGL_buffer_allocator(0, 0);
    ctx->index_alloc = new OGL_buffer_allocator(2, 0);
}

void OGL_recycle_streams(OGL_context* ctx) {
    // A record without allocators has no frame to step.
    if (!ctx->uniform_alloc) return;
    ctx->uniform_alloc->end_frame();
    ctx->vertex_alloc->end_frame();
    ctx->index_alloc->end_frame();
}

void OGL_free_context_streams(OGL_context* ctx) {
    // The pointers stay: every caller frees the record right after.
    delete ctx->uniform_alloc;
    delete ctx->index_alloc;
    delete ctx->vertex_alloc;
}

void OGL_destroy_context() {
    OGL_context* ctx = OGL_current_context();
    if (!ctx || !ctx->owned) return;
    OGL_free_context_streams(ctx);
    delete ctx;
}
