// The GPU buffer allocator: offsets, commits, the frame history and the slot trim,
// on the recording fake; and once with persistently mapped buffers on a real context.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "core/OGL/OGL_buffer_allocator.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_gl.h"
#include "core/utils/alert.h"
#include "core/utils/log.h"
#include "gl_fake.h"
#include "gl_fixture.h"
#include "test_util.h"

namespace {

constexpr uint64_t MiB = 1048576;

// use() must run before an allocator is built, because the constructor takes its mode from the
// caps and its alignment from the fake's uniform offset alignment.
class Allocator : public ::testing::Test {
protected:
    // Mode 1 (a GL buffer plus a client copy) unless a test says otherwise.
    void use(int ubo, int buf_storage, int uniform_alignment = 16) {
        fake.profile.ints[GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT] = uniform_alignment;
        OGL_caps& caps = OGL_get_caps();
        caps.ubo_avail = ubo;
        caps.buf_storage = buf_storage;
    }
    kt::gl_fake fake{kt::gl_profile_llvmpipe()};
};

// With both caps on, every kind runs in mode 2, but only the uniform kind takes the 256 alignment.
// Without uniform buffers, the uniform kind drops to mode 0 with alignment 16. Without buffer
// storage, the vertex kind uses mode 1.
TEST_F(Allocator, SettingsPerKind) {
    use(1, 1, 256);
    struct row {
        int kind;
        uint32_t target;
        uint64_t min_chunk, max_size, alignment;
        int mode;
    } rows[] = {
        {0, GL_ARRAY_BUFFER, 5 * MiB, 50 * MiB, 16, 2},
        {1, GL_UNIFORM_BUFFER, 2 * MiB, 15 * MiB, 256, 2},
        {2, GL_ELEMENT_ARRAY_BUFFER, 1 * MiB, 50 * MiB, 16, 2},
    };
    for (const row& r : rows) {
        OGL_buffer_allocator a(r.kind, 0);
        EXPECT_EQ(a.target, r.target);
        EXPECT_EQ(a.min_chunk_size, r.min_chunk);
        EXPECT_EQ(a.m_max_size, r.max_size);
        EXPECT_EQ(a.alignment, r.alignment);
        EXPECT_EQ(a.mode, r.mode);
    }
    use(0, 1);
    EXPECT_EQ(OGL_buffer_allocator(1, 0).mode, 0) << "no uniform buffers: client memory";
    EXPECT_EQ(OGL_buffer_allocator(1, 0).alignment, 16u);
    use(1, 0);
    EXPECT_EQ(OGL_buffer_allocator(0, 0).mode, 1);
    // The starting estimate: rounded up to 4096, and 4096 below 8192.
    struct est {
        uint64_t given, kept;
    } ests[] = {{0, 4096}, {5000, 8192}, {8192, 8192}, {8193, 12288}, {4096, 4096}};
    // The estimate rounds up to a multiple of 4096, with 0 taken as 4096; for example, 8193
    // becomes 12288. The result is both the average and the newest history entry.
    for (const est& e : ests) {
        OGL_buffer_allocator a(0, e.given);
        EXPECT_EQ(a.average, e.kept) << e.given;
        EXPECT_EQ(a.history[29], e.kept) << e.given;
    }
}

// The first request creates a 2 MiB chunk, the uniform kind's minimum, at offset 0. The second
// request starts at 100 rounded up to the alignment, in the same buffer. Stamps count requests
// from 1.
TEST_F(Allocator, FirstAllocationsStartAChunkAtOffsetZeroThenFollowTheAlignment) {
    struct row {
        int alignment;
        uint64_t second_offset;
    } rows[] = {{16, 112}, {256, 256}};
    for (const row& r : rows) {
        use(1, 0, r.alignment);
        fake.clear();
        OGL_buffer_allocator a(1, 0);
        OGL_buffer_range first = a.allocate_chunk(100);
        OGL_buffer_range second = a.allocate_chunk(100);
        ASSERT_EQ(a.slots[0].chunks.size(), 1u);
        EXPECT_EQ(a.slots[0].chunks[0].size, 2 * MiB);
        EXPECT_EQ(first.offset, 0u);
        EXPECT_EQ(second.offset, r.second_offset);
        EXPECT_EQ(second.write, first.write + r.second_offset);
        EXPECT_EQ(first.name, second.name);
        EXPECT_EQ(first.stamp, 1);
        EXPECT_EQ(second.stamp, 2);
        EXPECT_EQ(a.bytes_this_frame, 200u);  // what was asked, not rounded
        EXPECT_EQ(fake.calls_named("BufferData"),
                  std::vector<std::string>{kt::gl_call("BufferData", {GL_UNIFORM_BUFFER, 2 * MiB, GL_STREAM_DRAW})});
    }
}

// Committing 40 of the newest range's 100 bytes gives the tail back: used becomes 40 rounded up to
// 16, which is 48. Only those 40 bytes are uploaded, and offset 48 is reused.
TEST_F(Allocator, CommitGivesTheTailBackOnlyWhileNothingWasAllocatedAfter) {
    use(1, 0);
    OGL_buffer_allocator a(1, 0);
    OGL_buffer_range r = a.allocate_chunk(100);
    std::memset(r.write, 7, 100);
    fake.clear();
    a.commit(r, 40);
    EXPECT_EQ(a.slots[0].chunks[0].used, 48u);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{kt::gl_call("BindBuffer", {GL_UNIFORM_BUFFER, r.name}),
                                                    kt::gl_call("BufferSubData", {GL_UNIFORM_BUFFER, 0, 40}),
                                                    kt::gl_call("BindBuffer", {GL_UNIFORM_BUFFER, 0})}));
    EXPECT_EQ(a.allocate_chunk(8).offset, 48u);

    // Another allocation came in between: the tail stays used.
    OGL_buffer_range x = a.allocate_chunk(100);
    OGL_buffer_range y = a.allocate_chunk(100);
    const uint64_t used = a.slots[0].chunks[0].used;
    fake.clear();
    // y was allocated after x, so committing part of x keeps the chunk's used count.
    a.commit(x, 10);
    EXPECT_EQ(a.slots[0].chunks[0].used, used);
    // Zero bytes commit the whole range. Writing goes to the client copy, which only
    // the commit sends to the buffer.
    std::memset(y.write, 9, 100);
    EXPECT_NE(fake.buffers[y.name][y.offset + 99], 9);
    fake.clear();
    // A size of zero uploads all 100 bytes. A whole-range commit leaves used unchanged, even for
    // the newest range.
    a.commit(y, 0);
    EXPECT_EQ(fake.calls_named("BufferSubData"),
              std::vector<std::string>{kt::gl_call("BufferSubData", {GL_UNIFORM_BUFFER, static_cast<long long>(y.offset), 100})});
    EXPECT_EQ(a.slots[0].chunks[0].used, used);
    EXPECT_EQ(fake.buffers[y.name][y.offset + 99], 9);
}

// In mode 0 the range is client memory, and in mode 2 it lies inside the mapping, so commit makes
// no GL call.
TEST_F(Allocator, ClientMemoryAndPersistentModesSendNothingOnCommit) {
    for (int buf_storage : {0, 1}) {
        use(buf_storage ? 1 : 0, buf_storage);
        OGL_buffer_allocator a(1, 0);
        ASSERT_EQ(a.mode, buf_storage ? 2 : 0);
        OGL_buffer_range r = a.allocate_chunk(64);
        std::memset(r.write, 0x5A, 64);
        fake.clear();
        a.commit(r, 0);
        EXPECT_TRUE(fake.calls.empty()) << a.mode;
        if (buf_storage) {
            EXPECT_EQ(fake.buffers[r.name][63], 0x5A) << "written in place";
        }
    }
}

// An idle end of frame advances the counter and the slot, which is back at 0 after three steps. It
// writes no history entry and creates no buffer.
TEST_F(Allocator, IdleFramesKeepTheHistoryAndCreateNothing) {
    use(1, 0);
    OGL_buffer_allocator a(1, 0);
    for (int i = 0; i < 3; ++i) a.end_frame();
    EXPECT_EQ(a.frame_counter, 3u);
    EXPECT_EQ(a.current_slot, 0u);
    EXPECT_EQ(a.average, 4096u);
    for (uint64_t h : a.history) EXPECT_EQ(h, 4096u);
    EXPECT_EQ(a.history_pos, 0u);
    EXPECT_TRUE(fake.calls_named("GenBuffers").empty());
    for (const OGL_frame_slot& s : a.slots) EXPECT_TRUE(s.chunks.empty());

    // The 1000-byte frame fills history[0], and the average is the integer mean of 30 entries:
    // (1000 + 29 × 4096) / 30 = 3992.
    a.allocate_chunk(1000);
    a.end_frame();
    EXPECT_EQ(a.history[0], 1000u);
    EXPECT_EQ(a.history_pos, 1u);
    EXPECT_EQ(a.bytes_this_frame, 0u);
    EXPECT_EQ(a.average, (1000u + 29u * 4096u) / 30u);
}

// The target has reached 5 MiB by the third step, so slot 0's 2 MiB chunk is too small. Buffer 1
// is retired, and a 5 MiB buffer named 5 replaces it at once.
TEST_F(Allocator, ASlotSmallerThanTheTargetIsDroppedAndRefilled) {
    use(1, 0);
    OGL_buffer_allocator a(1, 0);
    a.allocate_chunk(100);      // slot 0: a 2 MiB chunk, buffer 1
    a.end_frame();              // slot 1 is filled to the target: buffer 2
    ASSERT_EQ(a.slots[1].chunks.size(), 1u);
    a.allocate_chunk(5 * MiB);  // slot 1: buffer 2 is too small, buffer 3 of 5 MiB
    EXPECT_EQ(a.slots[1].chunks.back().size, 5 * MiB);
    a.end_frame();              // slot 2 receives 5 MiB: buffer 4
    a.allocate_chunk(5 * MiB);
    fake.clear();
    a.end_frame();              // slot 0's 2 MiB chunk is below the 5 MiB target
    ASSERT_EQ(a.current_slot, 0u);
    ASSERT_EQ(a.slots[0].chunks.size(), 1u);
    EXPECT_EQ(a.slots[0].chunks[0].size, 5 * MiB);
    EXPECT_EQ(a.slots[0].chunks[0].name, 5u);
    EXPECT_EQ(a.slots[0].retired, std::vector<uint32_t>{1});
    EXPECT_EQ(fake.calls, (std::vector<std::string>{
                              kt::gl_call("BindBuffer", {GL_UNIFORM_BUFFER, 0}),  // after the drop
                              kt::gl_call("GenBuffers", {1}),
                              kt::gl_call("BindBuffer", {GL_UNIFORM_BUFFER, 5}),
                              kt::gl_call("BufferData", {GL_UNIFORM_BUFFER, 5 * MiB, GL_STREAM_DRAW}),
                              kt::gl_call("BindBuffer", {GL_UNIFORM_BUFFER, 0}),
                          }));
    // The dropped buffer is deleted at the next frame step, not before.
    fake.clear();
    a.end_frame();
    EXPECT_EQ(fake.calls_named("DeleteBuffers"), std::vector<std::string>{"DeleteBuffers(1, 1)"});
    EXPECT_TRUE(a.slots[0].retired.empty());
}

// 15 MiB, the uniform kind's maximum, fits in one chunk. The alert hooks print the fatal alert to
// stderr so EXPECT_EXIT can match it, and they are reset afterwards.
TEST_F(Allocator, TheLargestAllocationIsAllowedAndOneByteMoreEndsTheProgram) {
    use(1, 0);
    OGL_buffer_allocator a(1, 0);
    OGL_buffer_range r = a.allocate_chunk(15 * MiB);
    EXPECT_EQ(r.offset, 0u);
    EXPECT_EQ(a.slots[0].chunks[0].size, 15 * MiB);
    MACIBM_alert_hooks().alerts_ready = [] { return true; };
    MACIBM_alert_hooks().run_modal_alert = [](const macibm_alert_content& c, unsigned type) {
        std::fprintf(stderr, "type %u: %s\n", type, c.text2->c_str());
    };
    EXPECT_EXIT(a.allocate_chunk(15 * MiB + 1), testing::ExitedWithCode(1), "type 5: size <= m_max_size");
    MACIBM_alert_hooks() = alert_hooks{};
}

// Because mapping fails, the first request drops the allocator to mode 1, deletes the buffer it
// tried to map and hands out a client copy that commit uploads. No later chunk retries the
// mapping, and the log file gets exactly one line.
TEST_F(Allocator, AFailedMappingFallsBackToUploadedCopiesWithOneLogLine) {
    kt::temp_dir dir;
    log_init_buffers();
    log_stream().open(dir / "log.txt", std::ios_base::out | std::ios_base::trunc);
    use(1, 1);
    fake.profile.map_fails = true;
    OGL_buffer_allocator a(0, 0);
    ASSERT_EQ(a.mode, 2);
    OGL_buffer_range r = a.allocate_chunk(32);
    EXPECT_EQ(a.mode, 1);
    ASSERT_NE(r.write, nullptr);
    std::memset(r.write, 0x33, 32);
    a.commit(r, 0);
    EXPECT_EQ(fake.buffers[r.name][31], 0x33) << "uploaded with glBufferSubData";
    EXPECT_EQ(fake.calls_named("DeleteBuffers"), std::vector<std::string>{"DeleteBuffers(1, 1)"});
    a.allocate_chunk(6 * MiB);  // a second chunk: no second mapping attempt
    EXPECT_EQ(fake.calls_named("MapBufferRange").size(), 1u);
    log_sync();
    log_stream().close();
    const std::string log = kt::read_file(dir / "log.txt");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("glMapBufferRange failed"), std::string::npos) << log;
}

// Kind 2 starts with 1 MiB chunks, so after 3 MiB frames buffer 1 is too small; being mapped, it
// is unmapped before it is retired. Leaving the scope deletes the retired name first, and every
// buffer is gone afterwards.
TEST_F(Allocator, TeardownDeletesRetiredAndLiveBuffersAndUnmapsDroppedPersistentOnes) {
    use(1, 1);
    {
        OGL_buffer_allocator a(2, 0);
        a.allocate_chunk(100);        // buffer 1, slot 0
        a.end_frame();                // slot 1: buffer 2
        a.allocate_chunk(3 * MiB);    // buffer 3 in slot 1
        a.end_frame();                // slot 2: buffer 4
        a.allocate_chunk(3 * MiB);
        fake.clear();
        a.end_frame();                // slot 0: buffer 1 (1 MiB) is below the target: unmapped and retired
        EXPECT_EQ(fake.calls_named("UnmapBuffer"), std::vector<std::string>{kt::gl_call("UnmapBuffer", {GL_ELEMENT_ARRAY_BUFFER})});
        fake.clear();
    }
    std::vector<std::string> deletes = fake.calls_named("DeleteBuffers");
    ASSERT_FALSE(deletes.empty());
    EXPECT_EQ(deletes[0], "DeleteBuffers(1, 1)");  // the retired name of slot 0
    EXPECT_TRUE(fake.buffers.empty()) << "every buffer deleted";
}

// Persistently mapped buffers of a real driver.
using AllocatorOnLlvmpipe = kt::gl_context_test;

// On llvmpipe each kind must be persistently mapped. Bytes written through the mapping at 24
// rounded up to the alignment read back unchanged after glFinish.
TEST_F(AllocatorOnLlvmpipe, BytesWrittenThroughThePersistentMappingReadBack) {
    ASSERT_EQ(OGL_get_caps().buf_storage, 1);
    for (int kind : {0, 1, 2}) {
        OGL_buffer_allocator a(kind, 0);
        ASSERT_EQ(a.mode, 2) << kind;
        OGL_buffer_range skip = a.allocate_chunk(24);
        OGL_buffer_range r = a.allocate_chunk(100);
        EXPECT_EQ(r.offset, a.alignment * ((24 + a.alignment - 1) / a.alignment)) << kind;
        a.commit(skip, 0);
        for (int i = 0; i < 100; ++i) r.write[i] = static_cast<uint8_t>(i * 3 + kind);
        a.commit(r, 0);
        OGL_gl_table& gl = OGL_gl();
        gl.Finish();
        uint8_t back[100] = {};
        gl.BindBuffer(a.target, r.name);
        gl.GetBufferSubData(a.target, static_cast<GLintptr>(r.offset), 100, back);
        gl.BindBuffer(a.target, 0);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(back[i], static_cast<uint8_t>(i * 3 + kind)) << kind << " byte " << i;
    }
}

}  // namespace
