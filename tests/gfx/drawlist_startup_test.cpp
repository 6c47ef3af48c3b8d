// Start-up gives the draw list its streams next to the stream batch's, pointed at
// the record current then.
#include <gtest/gtest.h>

#include <memory>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/OGL/OGL_host.h"
#include "core/OGL/OGL_stream.h"
#include "core/ui/MACIBM_gl.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_threads.h"
#include "gfx_test_util.h"
#include "gl_fake.h"

namespace {

// The host hooks and the worker GL hooks are saved first and put back at the end, so the installed
// host hooks and the buffer step's streams do not leak into other tests.
TEST(DrawListStartup, TheHostsBufferStepMakesBothPairsOfStreams) {
    kt::gl_fake fake{kt::gl_profile_llvmpipe()};
    const MACIBM_host_hooks saved = MACIBM_hooks();
    const MACIBM_worker_gl_hooks saved_worker = MACIBM_get_worker_gl_hooks();
    OGL_install_host_hooks();
    auto ctx = std::make_unique<OGL_context>();
    OGL_init_context(ctx.get());
    OGL_set_context(ctx.get());
    MACIBM_hooks().init_buffers();
    OGL_draw_list& l = OGL_main_draw_list();
    ASSERT_NE(l.vertex_stream, nullptr);
    // Capacities are a quarter of the byte sizes passed to init_buffers, here 1048576 / 4 = 262144
    // for the vertices and 16384 / 4 = 4096 for the indices.
    EXPECT_EQ(l.vertex_stream->capacity, 1048576 / 4);
    EXPECT_EQ(l.index_stream->capacity, 16384 / 4);
    EXPECT_EQ(l.vertex_stream->target, static_cast<uint32_t>(GL_ARRAY_BUFFER));
    EXPECT_EQ(l.index_stream->target, static_cast<uint32_t>(GL_ELEMENT_ARRAY_BUFFER));
    EXPECT_EQ(l.context, ctx.get());
    // A scissor state of -1 and a colour of -1 match nothing the list could have sent, so neither
    // the first scissor change nor the first colour is dropped as a repeat.
    EXPECT_EQ(l.scissor_state, -1);
    EXPECT_EQ(l.current_color[0], -1.0f);
    EXPECT_EQ(OGL_immediate_stream().vertices->capacity, 131072 / 4);
    EXPECT_EQ(OGL_immediate_stream().indices->capacity, 32768 / 4);
    // The list's streams are freed and its context pointer cleared before the context's own
    // streams go, and the immediate stream is replaced with a fresh one of its start-up sizes.
    l.free_buffers();
    l.context = nullptr;
    kt::fresh_immediate_stream(131072, 32768);
    OGL_free_context_streams(ctx.get());
    OGL_set_context(nullptr);
    MACIBM_hooks() = saved;
    MACIBM_get_worker_gl_hooks() = saved_worker;
    MACIBM_gl_use_table(nullptr, nullptr);
}

}  // namespace
