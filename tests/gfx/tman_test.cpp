// The texture manager on the recording GL fake: shared paths and reference
// counts, the id rules, the fixed-id loader's checks, start-up's built-in
// textures, the placeholder, the binding cache and the deletion queue.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "core/TEX/TEX_delete_queue.h"
#include "core/OGL/OGL_host.h"
#include "core/TEX/tman.h"
#include "core/ui/MACIBM_gl.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_threads.h"
#include "core/utils/alert.h"
#include "gl_fake.h"
#include "tman_fixture.h"

namespace {

using calls = std::vector<std::string>;
using kt::gl_call;
using tmantest::bytes;

// These flags are shared by most loads below: RGBA at full resolution.
const tman_flags rgba = tman_color_rgba | tman_full_res;

// fake is declared first, so it exists before state's constructor and is destroyed after state's
// destructor, which resets the manager and deletes its GL names.
class Tman : public ::testing::Test {
protected:
    // A small pixel buffer of the program's allocator, which the texture takes over.
    static unsigned char* buffer(size_t n) { return static_cast<unsigned char*>(std::calloc(n, 1)); }
    // The pixel buffer is 16 bytes, a 2x2 RGBA image that the object takes over.
    TEX_obj* dynamic(const std::string& name = "dyn") { return tman::create_dynamic(rgba, buffer(16), 2, 2, 1, 0, name); }

    kt::gl_fake fake{kt::gl_profile_llvmpipe()};
    tmantest::manager_state state;
    kt::temp_dir dir;
};

// A failed assertion or fatal alert ends the process; its texts reach standard error.
void plain_alerts() { MACIBM_alert_hooks().message_box = nullptr; }

TEST_F(Tman, PathsThatNormaliseAlikeShareOneObjectUntilTheLastRelease) {
    ASSERT_EQ(mkdir((dir / "a").c_str(), 0700), 0);
    kt::write_file(dir / "a/c.png", tmantest::pattern_png(4, 4, 4));
    // dir/a/b does not exist, so the path can only reach c.png if it is normalised lexically
    // before being opened.
    TEX_obj* first = tman::load_file(tman_kind::warn, rgba, dir / "a/b/../c.png", 1);
    ASSERT_NE(first, nullptr);
    // The upload count is taken now, so the check below can show that the second load built
    // nothing.
    const size_t uploads = fake.calls_named("TexImage2D").size();
    TEX_obj* second = tman::load_file(tman_kind::warn, rgba, dir / "a/c.png", 1);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->references.load(), 2);
    // The object keeps the normalised form of the path it was first loaded by.
    EXPECT_EQ(first->get_name(), dir / "a/c.png");
    EXPECT_EQ(fake.calls_named("TexImage2D").size(), uploads) << "a shared load is not built again";

    const tman_id id = first->id;
    // With the manager empty, the first object that is not at a fixed id gets 370.
    EXPECT_EQ(id, 370);
    // The first release only drops the count from 2 to 1, so the object and its map entry both
    // remain.
    tman::release(first);
    EXPECT_EQ(tman::get(id), first);
    EXPECT_EQ(tman::mapped_id(dir / "a/c.png"), id);
    fake.clear();
    tman::release(first);
    EXPECT_EQ(tman::get(id), nullptr);
    EXPECT_EQ(tman::mapped_id(dir / "a/c.png"), 0);
    // The fake records the object's GL name, 1 on the fake, being deleted exactly once, when the
    // last reference goes.
    EXPECT_EQ(fake.calls, calls{gl_call("DeleteTextures", {1, 1})});
    EXPECT_EQ(dynamic()->id, id) << "the freed id is handed out again";
}

TEST_F(Tman, DynamicIdsAreTheLowestFree) {
    struct row {
        int made;           // objects made from 370 up
        std::vector<int> freed;
        tman_id next;
    } rows[] = {
        {0, {}, 370},
        {3, {371}, 371},           // 370 and 372 in use
        {6, {}, 376},              // 370 to 375 in use, no gap
        {4, {370, 372}, 370},
    };
    for (const row& r : rows) {
        tman::reset_for_test();
        std::vector<TEX_obj*> made;
        for (int i = 0; i < r.made; ++i) made.push_back(dynamic());
        // Ids are handed out from 370 in creation order, so id f is made[f − 370].
        for (int f : r.freed) tman::release(made[f - 370]);
        TEX_obj* next = dynamic();
        EXPECT_EQ(next->id, r.next) << r.made;
        EXPECT_EQ(tman::get(r.next), next);
        // The table has to be at least large enough to index the returned id.
        EXPECT_GE(tman::table_size(), static_cast<size_t>(r.next) + 1);
    }
}

// A dynamic object created with a file's path as its name does not displace the file's map entry,
// and releasing it leaves that entry alone.
TEST_F(Tman, ReleasingAnObjectLeavesAnotherObjectsNameInTheMap) {
    kt::write_file(dir / "x.png", tmantest::pattern_png(2, 2, 4));
    TEX_obj* file = tman::load_file(tman_kind::warn, rgba, dir / "x.png", 1);
    // A second object is created under x.png's path, and the assertion below shows it gets its own
    // id.
    TEX_obj* same_name = dynamic(dir / "x.png");
    ASSERT_NE(file->id, same_name->id);
    tman::release(same_name);
    EXPECT_EQ(tman::mapped_id(dir / "x.png"), file->id);
    // A reload of the path still finds the file's object through the map and adds a reference to
    // it.
    EXPECT_EQ(tman::load_file(tman_kind::warn, rgba, dir / "x.png", 1), file);
    EXPECT_EQ(file->references.load(), 2);
}

TEST_F(Tman, PurgeDrainsTheQueueThenDeletesDynamicObjectsWithoutReferences) {
    TEX_set_delete_queue(TEX_delete_queue::create());
    // 77 is any name; with no dynamic objects present, purge only drains the queue.
    TEX_delete_queue::push(TEX_get_delete_queue(), 77);
    fake.clear();
    tman::purge_unused();
    EXPECT_EQ(fake.calls, calls{gl_call("DeleteTextures", {1, 77})}) << "no dynamic ids: only the drain";

    kt::write_file(dir / "p.png", tmantest::pattern_png(2, 2, 4));
    TEX_obj* kept = dynamic();
    TEX_obj* file = tman::load_file(tman_kind::warn, rgba, dir / "p.png", 1);
    // The worker-pool slot: a poster adds a reference, run builds and drops it.
    file->add_ref();
    // The object is marked as loading, as a posted build would be, so run's effect on the flag can
    // be checked.
    file->loading = true;
    fake.uploads.clear();
    // run rebuilds the object, clears loading and drops the poster's reference, taking the count
    // from 2 to 1.
    EXPECT_EQ(file->run(1), 0);
    EXPECT_EQ(fake.uploads.size(), 1u) << "run builds the object again";
    EXPECT_FALSE(file->loading.load());
    EXPECT_EQ(file->references.load(), 1);
    // The second run drops the last reference without a release, so the object stays in the table
    // until purge finds it.
    file->run(1);  // its last reference gone some other way than a release
    EXPECT_FALSE(file->has_refs());
    const uint32_t name = file->gl_name.load();
    TEX_delete_queue::push(TEX_get_delete_queue(), 78);
    fake.clear();
    tman::purge_unused();
    // The queue is drained before the unreferenced object's name is deleted.
    EXPECT_EQ(fake.calls, (calls{gl_call("DeleteTextures", {1, 78}), gl_call("DeleteTextures", {1, name})}));
    // kept took 370, so the file object had 371; purge has removed it and its map entry.
    EXPECT_EQ(tman::get(371), nullptr);
    EXPECT_EQ(tman::mapped_id(dir / "p.png"), 0);
    EXPECT_EQ(tman::get(370), kept);
}

TEST_F(Tman, FixedIdLoaderAcceptsId370AndScratchNamesCopyNothing) {
    // These are 12 bytes, a 2x2 RGB image, placed at the start of the scratch buffer.
    const bytes texels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::copy(texels.begin(), texels.end(), state.scratch.begin());
    TEX_scratch_array.width = 2;
    TEX_scratch_array.height = 2;
    // A name starting with scratch_array- makes the loader upload from TEX_scratch_array in place.
    // Fixed id 370 is accepted.
    EXPECT_EQ(tman::load_bitmap(tman_kind::silent, 370, tman_color_rgb | tman_full_res, 2, "scratch_array-test"), 370);
    ASSERT_EQ(fake.uploads.size(), 1u);
    EXPECT_EQ(fake.uploads[0].call,
              gl_call("TexImage2D", {GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE}));
    EXPECT_EQ(fake.uploads[0].bytes, texels);
    TEX_obj* o = tman::get(370);
    EXPECT_EQ(o->pixels, state.scratch.data()) << "the scratch array stays the object's, never freed";
    // The object records fatal as its kind even though silent was passed.
    EXPECT_EQ(o->kind, tman_kind::fatal);

    // An empty name at fixed id 12 fails with 0 and leaves the id empty.
    EXPECT_EQ(tman::load_bitmap(tman_kind::warn, 12, rgba, 2, ""), 0);
    EXPECT_EQ(tman::get(12), nullptr);
}

TEST_F(Tman, CallerErrorsAreFailedAssertions) {
    struct row {
        const char* what;
        void (*call)();
        // expected is matched as a regular expression against standard error, which is why the
        // question mark is escaped.
        const char* expected;  // on standard error
    } rows[] = {
        {"manual_ref 371", [] { tman::load_bitmap(tman_kind::silent, 371, rgba, 2, "scratch_array-x"); },
         "Trying to bind too low or high a manual_ref!\nscratch_array-x\nvalue:\n371\n"},
        {"negative manual_ref", [] { tman::load_bitmap(tman_kind::silent, -1, rgba, 2, "scratch_array-x"); },
         "value:\n-1\n"},
        {"load_time 3", [] { tman::load_bitmap(tman_kind::silent, 20, rgba, 3, "scratch_array-x"); },
         "Trying to create an invalid texture load_time!\nscratch_array-x\nvalue:\n3\n"},
        {"load_time -1", [] { tman::load_bitmap(tman_kind::silent, 20, rgba, -1, "scratch_array-x"); },
         "load_time!\nscratch_array-x\nvalue:\n-1\n"},
        {"unload 370", [] { tman::unload(370); },
         "Error: dynamic textures should be released, not unloaded.\n\n370.000000\n"},
        {"bind of an empty id", [] { tman::bind(9, 0); }, "Null texture - how\\?\n\nref=     9\n"},
    };
    // EXPECT_EXIT runs each call in a child process. plain_alerts runs inside the child so that
    // the alert text goes to standard error, and the process exits with code 1.
    for (const row& r : rows)
        EXPECT_EXIT(
            {
                plain_alerts();
                r.call();
            },
            testing::ExitedWithCode(1), r.expected)
            << r.what;
}

TEST_F(Tman, EmptyIdsAnswerNothing) {
    // 370 is included because no object exists yet; negative and out-of-table ids also answer
    // empty.
    for (tman_id id : {-1, 0, 12, 369, 370, 5000}) {
        EXPECT_EQ(tman::get(id), nullptr) << id;
        EXPECT_EQ(tman::lookup(id), nullptr) << id;
        EXPECT_EQ(tman::width(id), 0.0f) << id;
        EXPECT_EQ(tman::height(id), 0.0f) << id;
        EXPECT_FALSE(tman::is_loaded(id)) << id;
    }
    fake.clear();
    tman::unload(12);
    tman::unload(-3);
    // Unloading an empty id or a negative one sends no GL call.
    EXPECT_TRUE(fake.calls.empty());
    // Negative ids are refused with 0 by both the buffer and the file loaders at a fixed id.
    EXPECT_EQ(tman::create_from_buffer(-2, rgba, nullptr, 2, 2, 1, 0, "negative"), 0);
    EXPECT_EQ(tman::load_file_at(tman_kind::warn, -2, rgba, dir / "x.png", 1), 0);
}

TEST_F(Tman, UnloadOfAFixedIdDeletesItAndKeepsTheNameMap) {
    kt::write_file(dir / "f.png", tmantest::pattern_png(4, 2, 4));
    ASSERT_EQ(tman::load_file_at(tman_kind::warn, 30, rgba, dir / "f.png", 1), 30);
    EXPECT_TRUE(tman::is_loaded(30));
    EXPECT_EQ(tman::width(30), 4.0f);
    EXPECT_EQ(tman::height(30), 2.0f);
    // Only dynamic loads enter the name map, so a fixed-id load leaves mapped_id at 0.
    EXPECT_EQ(tman::mapped_id(dir / "f.png"), 0) << "fixed ids are not in the name map";
    const uint32_t name = tman::get(30)->gl_name.load();
    fake.clear();
    tman::unload(30);
    EXPECT_EQ(tman::get(30), nullptr);
    EXPECT_EQ(fake.calls, calls{gl_call("DeleteTextures", {1, name})});
}

TEST_F(Tman, StartUpMakesTheBuiltInTextures) {
    bool hook_ran = false;
    // The hook takes a lambda without captures, so the flag is reached through a static pointer.
    static bool* ran = nullptr;
    ran = &hook_ran;
    // The anti-aliased-line step runs after the cached pointers and before the dither.
    tman::aa_line_texture_hook = [] {
        *ran = true;
        EXPECT_NE(tman::cached_textures[0], nullptr);
        EXPECT_EQ(tman::get(8), nullptr);
    };
    // The queue is cleared first, so a non-null queue afterwards shows that start-up creates its
    // own.
    TEX_set_delete_queue(nullptr);
    TEX_host_tman_init();
    EXPECT_TRUE(hook_ran);
    EXPECT_NE(TEX_get_delete_queue(), nullptr);
    EXPECT_NE(TEX_scratch_array.pixels, state.scratch.data()) << "the host's own 16 MiB buffer";
    // The host's scratch buffer starts on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(TEX_scratch_array.pixels) % 16, 0u);

    TEX_obj* placeholder = tman::get(4);
    ASSERT_NE(placeholder, nullptr);
    // The global placeholder name is taken from the object at id 4.
    EXPECT_EQ(TEX_placeholder_gl_name.load(), placeholder->gl_name.load());
    EXPECT_NE(TEX_placeholder_gl_name.load(), 0u);
    EXPECT_EQ(placeholder->get_name(), "scratch_array-blank_gray");
    // The cache slots hold ids 4, 3 and 1 in that order, and slot 3 is left empty.
    const TEX_obj* expected_cache[4] = {placeholder, tman::get(3), tman::get(1), nullptr};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tman::cached_textures[i], expected_cache[i]) << i;

    // Uploads in order: grey placeholder, black, black opaque, white, close boxes, dither.
    ASSERT_EQ(fake.uploads.size(), 6u);
    EXPECT_EQ(fake.uploads[0].call, gl_call("TexImage2D", {GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE}));
    // The placeholder is 2x2 RGB, so its upload is 12 bytes, every one 130.
    EXPECT_EQ(fake.uploads[0].bytes, bytes(12, 130));
    const unsigned char rgba_of[3][4] = {{0, 0, 0, 0}, {0, 0, 0, 255}, {255, 255, 255, 255}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fake.uploads[1 + i].call, gl_call("TexImage2D", {GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE}));
        bytes all;
        // Each solid texture is 8x8, so its upload is 64 copies of the four bytes.
        for (int t = 0; t < 64; ++t) all.insert(all.end(), rgba_of[i], rgba_of[i] + 4);
        EXPECT_EQ(fake.uploads[1 + i].bytes, all);
        EXPECT_EQ(tman::get(1 + i)->kind, tman_kind::warn);
        EXPECT_EQ(tman::get(1 + i)->get_name(), std::string("RESOURCE:") + (i == 0 ? "black.png" : i == 1 ? "black_opaque.png" : "white.png"));
    }
    EXPECT_EQ(fake.uploads[4].call, gl_call("TexImage2D", {GL_TEXTURE_2D, 0, GL_RGBA, 512, 512, 0, GL_RGBA, GL_UNSIGNED_BYTE}));
    ASSERT_NE(tman::get(324), nullptr);
    EXPECT_EQ(tman::get(324)->get_name(), "RESOURCE:close_boxes.png");
    EXPECT_EQ(fake.uploads[5].call, gl_call("TexImage2D", {GL_TEXTURE_2D, 0, GL_ALPHA, 8, 8, 0, GL_ALPHA, GL_UNSIGNED_BYTE}));
    const bytes& dither = fake.uploads[5].bytes;
    // The dither upload is 8x8 with one byte per texel; its first two rows are compared as they
    // are uploaded.
    ASSERT_EQ(dither.size(), 64u);
    EXPECT_EQ(bytes(dither.begin(), dither.begin() + 8), (bytes{0, 194, 48, 242, 12, 206, 60, 255}));
    EXPECT_EQ(bytes(dither.begin() + 8, dither.begin() + 16), (bytes{129, 64, 178, 113, 141, 76, 190, 125}));
    EXPECT_EQ(tman::get(8)->get_name(), "dither_4x4");
    // The last GL call of start-up sets nearest magnification on the bound texture.
    EXPECT_EQ(fake.calls.back(), gl_call("TexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST}));
}

TEST_F(Tman, ThePlaceholderIsBoundUntilContentExists) {
    TEX_placeholder_gl_name = 42;
    // The object is constructed directly and never built, so it has no GL name; the cube flag
    // makes its target a cube map.
    TEX_obj never_built(300, 0, dir / "none.png", 1, rgba | tman_target_cube, tman_kind::silent);
    // A unit other than 0 is selected, the placeholder is bound on the object's target, and unit 0
    // is selected again.
    never_built.bind(2);
    EXPECT_EQ(fake.calls, (calls{gl_call("ActiveTexture", {GL_TEXTURE2}), gl_call("BindTexture", {GL_TEXTURE_CUBE_MAP, 42}),
                                 gl_call("ActiveTexture", {GL_TEXTURE0})}));

    // A missing file: loaded, but without content.
    EXPECT_EQ(tman::load_file_at(tman_kind::silent, 31, rgba, dir / "none.png", 1), 0);
    fake.clear();
    tman::bind(31, 0);
    EXPECT_EQ(fake.calls, calls{gl_call("BindTexture", {GL_TEXTURE_2D, 42})});

    kt::write_file(dir / "some.png", tmantest::pattern_png(2, 2, 4));
    ASSERT_EQ(tman::load_file_at(tman_kind::silent, 32, rgba, dir / "some.png", 1), 32);
    const uint32_t own = tman::get(32)->gl_name.load();
    // The cache is reset to 0 so the bind below is not skipped as a repeat.
    TEX_bind_texture(GL_TEXTURE_2D, 0, 0);
    fake.clear();
    tman::bind(32, 0);
    EXPECT_EQ(fake.calls, calls{gl_call("BindTexture", {GL_TEXTURE_2D, own})});
}

TEST_F(Tman, BindingGoesThroughThePerThreadCache) {
    struct step {
        GLenum target;
        uint32_t name;
        int unit;
        calls sent;
    } steps[] = {
        {GL_TEXTURE_2D, 5, 0, {gl_call("BindTexture", {GL_TEXTURE_2D, 5})}},
        {GL_TEXTURE_2D, 5, 0, {}},
        {GL_TEXTURE_2D, 5, 3,
         {gl_call("ActiveTexture", {GL_TEXTURE3}), gl_call("BindTexture", {GL_TEXTURE_2D, 5}), gl_call("ActiveTexture", {GL_TEXTURE0})}},
        {GL_TEXTURE_2D, 5, 3, {}},
        {GL_TEXTURE_3D, 5, 0, {gl_call("BindTexture", {GL_TEXTURE_3D, 5})}},
        {GL_TEXTURE_RECTANGLE, 6, 15,
         {gl_call("ActiveTexture", {GL_TEXTURE15}), gl_call("BindTexture", {GL_TEXTURE_RECTANGLE, 6}),
          gl_call("ActiveTexture", {GL_TEXTURE0})}},
        {GL_TEXTURE_1D, 7, 0, {}},  // no cache row: nothing
        {GL_TEXTURE_2D, 7, 16, {}},  // past the last unit: nothing
        {GL_TEXTURE_2D, 0, 0, {gl_call("BindTexture", {GL_TEXTURE_2D, 0})}},
    };
    // Each step starts from a cleared fake, but the cache carries over, so a repeat of the
    // previous binding sends nothing.
    for (const step& s : steps) {
        fake.clear();
        TEX_bind_texture(s.target, s.name, s.unit);
        EXPECT_EQ(fake.calls, s.sent) << s.target << " " << s.name << " " << s.unit;
    }
}

TEST_F(Tman, DeletionQueueDrainsOldestFirstAndLosesNothing) {
    TEX_set_delete_queue(TEX_delete_queue::create());
    fake.clear();
    // Draining an empty queue sends no GL calls.
    TEX_flush_deferred_deletes();
    EXPECT_TRUE(fake.calls.empty());

    std::thread worker([] {
        // The pushes come from another thread and are drained here in push order.
        for (uint32_t n : {11u, 12u, 13u}) TEX_delete_queue::push(TEX_get_delete_queue(), n);
    });
    worker.join();
    TEX_flush_deferred_deletes();
    EXPECT_EQ(fake.calls, (calls{gl_call("DeleteTextures", {1, 11}), gl_call("DeleteTextures", {1, 12}),
                                 gl_call("DeleteTextures", {1, 13})}));

    // A name of 0 ends a drain; what follows waits for the next one.
    TEX_delete_queue::push(TEX_get_delete_queue(), 0);
    TEX_delete_queue::push(TEX_get_delete_queue(), 14);
    fake.clear();
    TEX_flush_deferred_deletes();
    // The 0 ends the drain before 14 is reached, so nothing is deleted this time.
    EXPECT_TRUE(fake.calls.empty());
    TEX_flush_deferred_deletes();
    EXPECT_EQ(fake.calls, calls{gl_call("DeleteTextures", {1, 14})});

    // Pushes racing the drains: every name is deleted once, in push order.
    fake.clear();
    // 2000 names, 1001 to 3000, are pushed while this thread drains as they arrive.
    constexpr uint32_t count = 2000;
    std::thread pusher([] {
        for (uint32_t n = 1; n <= count; ++n) TEX_delete_queue::push(TEX_get_delete_queue(), 1000 + n);
    });
    while (fake.calls.size() < count) TEX_flush_deferred_deletes();
    pusher.join();
    TEX_flush_deferred_deletes();
    ASSERT_EQ(fake.calls.size(), count);
    // Each name was deleted once, and in push order.
    for (uint32_t n = 1; n <= count; ++n) ASSERT_EQ(fake.calls[n - 1], gl_call("DeleteTextures", {1, 1000 + n}));
}

TEST_F(Tman, ObjectDeletionSparesTheScratchArrayAndThePlaceholderAndQueuesOffTheMainThread) {
    TEX_set_delete_queue(TEX_delete_queue::create());
    // The scratch object's GL name, its second argument, is the placeholder's name, so deleting it
    // must leave that name alone.
    TEX_placeholder_gl_name = 9;
    auto* scratch_user = new TEX_obj(40, 9, rgba, state.scratch.data(), 2, 2, 1, 0, "scratch_array-user");
    fake.clear();
    delete scratch_user;  // frees neither the scratch array nor the placeholder's name
    EXPECT_TRUE(fake.calls.empty());

    auto* owned = new TEX_obj(41, 21, rgba, buffer(16), 2, 2, 1, 0, "owned");
    delete owned;
    // An object that owns its buffer and has an ordinary name deletes that name when it is
    // destroyed.
    EXPECT_EQ(fake.calls, calls{gl_call("DeleteTextures", {1, 21})});

    // After start-up, a worker that destroys an object hands its name to the queue.
    MACIBM_main_thread_init();
    auto* on_worker = new TEX_obj(42, 22, rgba, buffer(16), 2, 2, 1, 0, "worker");
    fake.clear();
    // After main_thread_init, destroying the object on another thread sends nothing to GL; its
    // name waits in the queue until the flush below.
    std::thread worker([on_worker] { delete on_worker; });
    worker.join();
    EXPECT_TRUE(fake.calls.empty());
    TEX_flush_deferred_deletes();
    EXPECT_EQ(fake.calls, calls{gl_call("DeleteTextures", {1, 22})});
    // The worker pool is shut down so that nothing outlives this test.
    MACIBM_stop_worker_pool();
}

TEST_F(Tman, PixelBuffersOfOddSizesNeedAFlag) {
    // With the RGBA flag, an 8x6 buffer is accepted and keeps its requested width.
    TEX_obj accepted(50, 0, tman_color_rgba, buffer(8 * 6 * 4), 8, 6, 1, 0, "eight by six");
    EXPECT_EQ(accepted.requested_width, 8);
    EXPECT_EXIT(
        {
            plain_alerts();
            TEX_obj refused(51, 0, 0, buffer(8 * 6 * 4), 8, 6, 1, 0, "eight by six");
        },
        testing::ExitedWithCode(1), "Error: texture buffer has non-power-of-2 dims\neight by six\n");
}

TEST_F(Tman, TheHostCallsTheManagerAtStartUpAndDrainsTheQueueEachFrame) {
    // The host and worker hooks are saved, so the test can put back what OGL_install_host_hooks
    // replaces.
    MACIBM_host_hooks saved = MACIBM_hooks();
    MACIBM_worker_gl_hooks saved_worker = MACIBM_get_worker_gl_hooks();
    OGL_install_host_hooks();  // the graphics layer brings the manager's hooks with it
    MACIBM_gl_use_table(nullptr, nullptr);
    // The worker GL hooks are put back right away; only the host hooks are checked.
    MACIBM_get_worker_gl_hooks() = saved_worker;
    EXPECT_EQ(MACIBM_hooks().tman_init, &TEX_host_tman_init);
    EXPECT_EQ(MACIBM_hooks().flush_deferred_deletes, &TEX_flush_deferred_deletes);
    TEX_set_delete_queue(TEX_delete_queue::create());
    TEX_delete_queue::push(TEX_get_delete_queue(), 55);
    fake.clear();
    // Calling the host's per-frame hook drains the queue just as TEX_flush_deferred_deletes does.
    MACIBM_hooks().flush_deferred_deletes();
    EXPECT_EQ(fake.calls, calls{gl_call("DeleteTextures", {1, 55})});
    // The saved hooks are restored so that later tests see the host as it was.
    MACIBM_hooks() = saved;
}

}  // namespace
