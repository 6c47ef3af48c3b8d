// The per-thread GL context record and its allocators, on the recording fake.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/OGL/OGL_buffer_allocator.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_gl.h"
#include "gl_fake.h"

namespace {

// Uniform buffers on and buffer storage off give mode 1, so every chunk is a recorded GenBuffers.
// TearDown clears the current context so it never points at a freed record.
class ContextRecord : public ::testing::Test {
protected:
    void SetUp() override {
        OGL_caps& caps = OGL_get_caps();
        caps.ubo_avail = 1;
        caps.buf_storage = 0;  // mode 1: every chunk is one GenBuffers the fake records
    }
    void TearDown() override { OGL_set_context(nullptr); }
    kt::gl_fake fake{kt::gl_profile_llvmpipe()};
};

// i % 5 == 0 picks indices 0, 5, 10 and 15, the diagonal of a 4 x 4 matrix.
bool is_identity(const double* m) {
    for (int i = 0; i < 16; ++i)
        if (m[i] != ((i % 5 == 0) ? 1.0 : 0.0)) return false;
    return true;
}

TEST_F(ContextRecord, InitialValues) {
    auto mem = std::make_unique<OGL_context>();
    // Filling the record with 0xAB shows that init sets each checked field itself instead of
    // relying on zeroed memory.
    std::memset(static_cast<void*>(mem.get()), 0xAB, sizeof(OGL_context));
    OGL_context* ctx = OGL_init_context(mem.get());
    EXPECT_EQ(ctx, mem.get());
    EXPECT_EQ(ctx->dirty, 1);
    EXPECT_TRUE(is_identity(ctx->modelview));
    EXPECT_TRUE(is_identity(ctx->view_matrices[0]));
    EXPECT_TRUE(is_identity(ctx->projection[0]));
    EXPECT_EQ(ctx->projection[1][0], 0.0);
    EXPECT_EQ(ctx->mv_stack_top, 0);
    EXPECT_EQ(ctx->proj_stack_top, 0);
    EXPECT_EQ(ctx->layer_count, 1);
    EXPECT_EQ(ctx->viewport_count, 1);
    EXPECT_EQ(ctx->std_uniform_index, -1);
    EXPECT_FALSE(ctx->blend_on || ctx->depth_test_on || ctx->depth_write_on || ctx->scissor_on || ctx->reversed_depth);
    EXPECT_EQ(ctx->scissor[0], 0);
    EXPECT_EQ(ctx->scissor[1], 0);
    EXPECT_EQ(ctx->scissor[2], -1);
    EXPECT_EQ(ctx->scissor[3], -1);
    for (const auto& row : ctx->texture_bindings)
        for (uint32_t name : row) EXPECT_EQ(name, 0u);
    for (const OGL_buffer_binding& b : ctx->buffer_bindings) {
        EXPECT_EQ(b.buffer, 0u);
        EXPECT_EQ(b.size, -1);
    }
    EXPECT_EQ(ctx->blend_mode, 0);
    EXPECT_EQ(ctx->blend_target_kind, 0);
    EXPECT_EQ(ctx->blend_stack_depth, 0);
    EXPECT_NE(ctx->blend_setters[1], nullptr);
    EXPECT_EQ(ctx->uniform_alloc, nullptr);
    EXPECT_EQ(ctx->owned, 0);
    EXPECT_TRUE(fake.calls.empty());  // nothing reaches GL
}

// OGL_set_context returns the record it replaces. The first set of a record makes its allocators:
// uniform as kind 1, vertex as 0 and index as 2. Later sets keep them, and none of them makes a
// buffer before it is used.
TEST_F(ContextRecord, SetContextMakesTheAllocatorsOnceAndSwapsTheSlot) {
    auto a = std::make_unique<OGL_context>();
    auto b = std::make_unique<OGL_context>();
    OGL_init_context(a.get());
    OGL_init_context(b.get());
    // Clearing the slot first makes the next set return nullptr.
    OGL_set_context(nullptr);
    EXPECT_EQ(OGL_set_context(a.get()), nullptr);
    EXPECT_EQ(OGL_current_context(), a.get());
    OGL_buffer_allocator* made[3] = {a->uniform_alloc, a->vertex_alloc, a->index_alloc};
    ASSERT_NE(made[0], nullptr);
    EXPECT_EQ(made[0]->kind, 1);
    EXPECT_EQ(made[1]->kind, 0);
    EXPECT_EQ(made[2]->kind, 2);
    EXPECT_EQ(OGL_set_context(b.get()), a.get());
    EXPECT_EQ(OGL_set_context(a.get()), b.get());
    EXPECT_EQ(a->uniform_alloc, made[0]);
    EXPECT_EQ(a->vertex_alloc, made[1]);
    EXPECT_EQ(a->index_alloc, made[2]);
    EXPECT_TRUE(fake.calls_named("GenBuffers").empty()) << "no allocator creates a buffer before it is used";
    OGL_free_context_streams(a.get());
    OGL_free_context_streams(b.get());
}

// Destroying a record with owned 0 frees nothing; only OGL_free_context_streams deletes its
// buffer. A record from OGL_create_context is owned and current, and destroying it deletes its
// allocators' buffers.
TEST_F(ContextRecord, CreatedRecordsAreOwnedAndFreedByDestroyWindowRecordsAreNot) {
    // A window's record (owned flag 0) with a used allocator: destroy frees nothing.
    auto window_record = std::make_unique<OGL_context>();
    OGL_init_context(window_record.get());
    OGL_set_context(window_record.get());
    window_record->uniform_alloc->allocate_chunk(100);
    fake.clear();
    OGL_destroy_context();
    EXPECT_TRUE(fake.calls_named("DeleteBuffers").empty());
    EXPECT_EQ(window_record->uniform_alloc->kind, 1);
    OGL_free_context_streams(window_record.get());
    EXPECT_EQ(fake.calls_named("DeleteBuffers"), std::vector<std::string>{"DeleteBuffers(1, 1)"});

    // A created record is the thread's and its allocators go with it.
    fake.clear();
    OGL_context* own = OGL_create_context();
    EXPECT_EQ(own->owned, 1);
    EXPECT_EQ(OGL_current_context(), own);
    ASSERT_NE(own->uniform_alloc, nullptr);
    own->uniform_alloc->allocate_chunk(100);
    OGL_destroy_context();
    EXPECT_EQ(fake.calls_named("DeleteBuffers"), std::vector<std::string>{"DeleteBuffers(1, 2)"});
}

// Names 1, 2 and 3 go to uniform, vertex and index in allocation order, so the deletes 1, 3, 2
// mean the free order is uniform, index, vertex.
TEST_F(ContextRecord, FreeingTheStreamsGoesUniformIndexVertex) {
    auto ctx = std::make_unique<OGL_context>();
    OGL_init_context(ctx.get());
    OGL_set_context(ctx.get());
    ctx->uniform_alloc->allocate_chunk(16);  // buffer 1
    ctx->vertex_alloc->allocate_chunk(16);   // buffer 2
    ctx->index_alloc->allocate_chunk(16);    // buffer 3
    fake.clear();
    OGL_free_context_streams(ctx.get());
    EXPECT_EQ(fake.calls_named("DeleteBuffers"),
              (std::vector<std::string>{"DeleteBuffers(1, 1)", "DeleteBuffers(1, 3)", "DeleteBuffers(1, 2)"}));
}

// Recycling a record without allocators does nothing. Once the record is set, each recycle steps
// all three allocators, and two steps leave them on slot 2.
TEST_F(ContextRecord, RecycleStepsTheThreeAllocatorsAndNothingWithoutThem) {
    auto ctx = std::make_unique<OGL_context>();
    OGL_init_context(ctx.get());
    OGL_recycle_streams(ctx.get());  // no allocators yet: nothing happens
    EXPECT_EQ(ctx->uniform_alloc, nullptr);
    EXPECT_TRUE(fake.calls.empty());
    OGL_set_context(ctx.get());
    OGL_recycle_streams(ctx.get());
    OGL_recycle_streams(ctx.get());
    EXPECT_EQ(ctx->uniform_alloc->frame_counter, 2u);
    EXPECT_EQ(ctx->vertex_alloc->frame_counter, 2u);
    EXPECT_EQ(ctx->index_alloc->frame_counter, 2u);
    EXPECT_EQ(ctx->uniform_alloc->current_slot, 2u);
    OGL_free_context_streams(ctx.get());
}

}  // namespace
