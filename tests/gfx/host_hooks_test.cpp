// The graphics layer in the host's hooks: the window records, the per-swap step,
// the capability queries, and the worker records that the probe leaves unused.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "core/OGL/OGL_buffer_allocator.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_host.h"
#include "core/ui/MACIBM_gl.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_threads.h"
#include "core/utils/alert.h"
#include "gl_fake.h"

namespace {

class HostHooks : public ::testing::Test {
protected:
    void SetUp() override {
        saved = MACIBM_hooks();
        saved_worker = MACIBM_get_worker_gl_hooks();
        OGL_install_host_hooks();
        OGL_set_context(nullptr);
    }
    void TearDown() override {
        OGL_set_context(nullptr);
        MACIBM_hooks() = saved;
        MACIBM_get_worker_gl_hooks() = saved_worker;
        MACIBM_gl_use_table(nullptr, nullptr);
    }
    kt::gl_fake fake{kt::gl_profile_llvmpipe()};
    MACIBM_host_hooks saved;
    MACIBM_worker_gl_hooks saved_worker;
};

TEST_F(HostHooks, TheHostsTableIsAViewOfTheProgramsTable) {
    EXPECT_EQ(static_cast<void*>(&MACIBM_gl()), static_cast<void*>(static_cast<MACIBM_gl_table*>(&OGL_gl())));
    MACIBM_gl().BlendFunc(1, 2);  // through the host's view, into the fake
    EXPECT_EQ(fake.calls.back(), "BlendFunc(1, 2)");
}

TEST_F(HostHooks, ProbeAndCapabilityQueries) {
    MACIBM_host_hooks& h = MACIBM_hooks();
    h.init_extensions();
    EXPECT_EQ(OGL_get_caps().gl_version, 450);
    EXPECT_FLOAT_EQ(h.max_anisotropy(), 16.0f);
    EXPECT_FALSE(MACIBM_get_worker_gl_hooks().threaded_loading()) << "the probe clears the threaded flag";
    OGL_get_caps().threaded_avail = 1;
    EXPECT_TRUE(MACIBM_get_worker_gl_hooks().threaded_loading());
    h.clear_threaded();
    EXPECT_EQ(OGL_get_caps().threaded_avail, 0);
}

TEST_F(HostHooks, MainAndWindowRecordsSwitchAndSwapsStepTheCurrentOne) {
    MACIBM_host_hooks& h = MACIBM_hooks();
    h.reset_2d_state();   // before any record: nothing to do
    h.recycle_streams();
    h.create_main_context();
    OGL_context* main = OGL_current_context();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->owned, 1);
    void* window = h.create_window_context();
    auto* w = static_cast<OGL_context*>(window);
    EXPECT_EQ(w->owned, 0);
    EXPECT_EQ(w->uniform_alloc, nullptr);
    h.set_context(window);
    EXPECT_EQ(OGL_current_context(), w);
    ASSERT_NE(w->uniform_alloc, nullptr);
    h.recycle_streams();
    EXPECT_EQ(w->uniform_alloc->frame_counter, 1u);
    EXPECT_EQ(main->uniform_alloc->frame_counter, 0u);
    // The host keeps no record for its main window: a null record means the main one.
    h.set_context(nullptr);
    EXPECT_EQ(OGL_current_context(), main);
    w->vertex_alloc->allocate_chunk(10);  // vertex chunks are always GL buffers
    fake.clear();
    h.destroy_window_context(window);
    EXPECT_EQ(fake.calls_named("DeleteBuffers").size(), 1u);
    OGL_destroy_context();
}

// No worker is given a context after the probe; the records are still built.
TEST_F(HostHooks, AWorkerRecordIsTheWorkersOwnAndGoesWithIt) {
    MACIBM_hooks().create_main_context();
    OGL_context* main = OGL_current_context();
    OGL_context* seen = nullptr;
    OGL_context* before = reinterpret_cast<OGL_context*>(1);
    std::thread worker([&] {
        const MACIBM_worker_gl_hooks& g = MACIBM_get_worker_gl_hooks();
        before = OGL_current_context();
        g.create_context_record();
        seen = OGL_current_context();
        seen->vertex_alloc->allocate_chunk(10);
        g.destroy_context_record();
    });
    worker.join();
    EXPECT_EQ(before, nullptr);
    ASSERT_NE(seen, nullptr);
    EXPECT_NE(seen, main);
    EXPECT_EQ(OGL_current_context(), main) << "the main thread's record is untouched";
    EXPECT_EQ(fake.calls_named("DeleteBuffers").size(), 1u) << "the worker's allocators went with it";
    // A failed worker context: one alert, then the flag stays clear.
    OGL_get_caps().threaded_avail = 1;
    int shown = 0;
    static int* counter;
    counter = &shown;
    MACIBM_alert_hooks().alerts_ready = [] { return true; };
    MACIBM_alert_hooks().run_modal_alert = [](const macibm_alert_content&, unsigned) { ++*counter; };
    MACIBM_get_worker_gl_hooks().report_threading_failure();
    MACIBM_get_worker_gl_hooks().report_threading_failure();
    MACIBM_alert_hooks() = alert_hooks{};
    EXPECT_EQ(shown, 1);
    OGL_destroy_context();
}

}  // namespace
