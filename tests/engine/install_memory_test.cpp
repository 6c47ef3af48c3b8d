// What the install pipeline holds in memory: the byte budget that stages wait on,
// the buffer pool, files streamed to their temporary names, and the three stages
// chained on a real server and a real folder with limits small enough that every
// path is taken.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/Installer-f/ins_tasks/ins_pipeline.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/files/FILE_zip.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/utils/MD5.h"
#include "http_test_server.h"
#include "test_util.h"
#include "zip_fixture.h"

namespace {

// Saves the process-wide memory limits on construction and writes them back on destruction. A test
// that changes ins_get_memory_limits() therefore leaves the next test the values it found, even
// when a failed ASSERT returns early.
struct limits_guard {
    ins_memory_limits saved = ins_get_memory_limits();
    ~limits_guard() { ins_get_memory_limits() = saved; }
};

// Walks root and all its subfolders for names containing ".kstmp". A missing root gives an empty
// list instead of letting the iterator throw. An empty result is how the tests show that no
// temporary file was left behind.
std::vector<std::string> temp_files(const std::string& root) {
    std::vector<std::string> out;
    if (!std::filesystem::exists(root)) return out;
    for (auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.path().filename().string().find(".kstmp") != std::string::npos) out.push_back(e.path().string());
    return out;
}

// Masks st_mode with 07777, so the result is the permission and special bits only, such as 0755 or
// 0644. It is -1 when stat fails, for example on a missing file.
int mode_of(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Bytes that do not repeat, so that a damaged copy is told apart.
std::string noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    // The seed is folded into the starting state, so each seed gives its own sequence and equal
    // seeds give equal bytes. Each byte is the top eight bits of the state after one more
    // multiply-and-add step.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// ---------------------------------------------------------------- budget

TEST(ByteBudget, WaitsWhileTheCapWouldBePassed) {
    limits_guard g;
    // The cap is 100 bytes, so one 60-byte claim fits but two (120) do not.
    ins_get_memory_limits().bytes_in_flight = 100;
    ins_byte_budget b;
    ASSERT_TRUE(b.acquire(60, nullptr));
    // A second claim that would pass the cap waits for the first to go.
    std::thread second([&] { EXPECT_TRUE(b.acquire(60, nullptr)); });
    // The release may come before or after the thread starts waiting. Either way its acquire
    // succeeds only once held has dropped to 0, ending at 60.
    b.release(60);
    second.join();
    EXPECT_EQ(b.held(), 60u);
    EXPECT_LE(b.peak(), 100u) << "both claims were never held at once";
    b.release(60);

    // A claim larger than the cap is served once nothing else is held.
    ASSERT_TRUE(b.acquire(10, nullptr));
    std::thread large([&] { EXPECT_TRUE(b.acquire(150, nullptr)); });
    b.release(10);
    large.join();
    // Held now exceeds the cap, which is allowed only because it was the sole claim.
    EXPECT_EQ(b.held(), 150u);
    EXPECT_TRUE(b.acquire(0, nullptr)) << "nothing to take never waits";
    b.release(150);
    EXPECT_EQ(b.held(), 0u);
    // The peak keeps the oversize 150 even after everything is released.
    EXPECT_EQ(b.peak(), 150u);
}

TEST(ByteBudget, CancelledClaimsTakeNothing) {
    limits_guard g;
    ins_get_memory_limits().bytes_in_flight = 100;
    ins_byte_budget b;
    std::atomic<int32_t> cancelled{0};
    // 80 fits, but a second 80 would make 160 against a cap of 100, so the waiter below blocks.
    ASSERT_TRUE(b.acquire(80, &cancelled));
    std::atomic<bool> answer{true};
    std::thread waiter([&] { answer = b.acquire(80, &cancelled); });
    // The flag is set before wake(), so the woken waiter sees it when it checks again and returns
    // false.
    cancelled = 1;
    b.wake();
    waiter.join();
    EXPECT_FALSE(answer.load());
    // Only the first claim is counted; the cancelled one took nothing.
    EXPECT_EQ(b.held(), 80u);
    EXPECT_FALSE(b.acquire(1, &cancelled)) << "a cancelled stage takes nothing, even what fits";
    b.release(80);
    EXPECT_EQ(b.held(), 0u);
}

TEST(ByteBudget, HoldsGiveBackWhatTheyTook) {
    ins_byte_budget b;
    ASSERT_TRUE(b.acquire(500, nullptr));
    {
        // The hold adopts the 500 bytes acquired above. reduce_to(200) hands 300 back to the
        // budget at once.
        ins_byte_hold h(&b, 500);
        h.reduce_to(200);
        EXPECT_EQ(b.held(), 200u);
        h.reduce_to(300);  // a hold never grows
        EXPECT_EQ(h.bytes(), 200u);
        // Moving transfers the 200 bytes and leaves h empty, so only one of the two releases them.
        ins_byte_hold moved = std::move(h);
        EXPECT_EQ(h.bytes(), 0u);
        EXPECT_EQ(b.held(), 200u);
    }
    // Leaving the scope destroys moved, which releases its 200, while h has nothing to give.
    EXPECT_EQ(b.held(), 0u);
}

// ---------------------------------------------------------------- pool

TEST(BufferPool, ReusesFittingBuffersWithinItsCap) {
    limits_guard g;
    // The pool keeps at most 3 MiB in total. stream_above is 4 MiB here, which the 16 MiB row
    // below is above.
    ins_get_memory_limits().pool_bytes = 3u << 20;
    ins_get_memory_limits().stream_above = 4u << 20;
    ins_pool_clear();  // whatever earlier tests left is not ours to count

    std::vector<char> a = ins_pool_take(1u << 20);
    a.resize(1000, 'x');
    const char* where = a.data();
    ins_pool_give(std::move(a));
    // The pool counts the buffer's 1 MiB capacity, not the 1000 bytes in use.
    EXPECT_EQ(ins_pool_bytes(), 1u << 20);
    // The pooled 1 MiB buffer is not handed out for a 1024-byte claim. The claim gets a buffer of
    // its own, and the pool still holds 1 MiB.
    EXPECT_EQ(ins_pool_take(1024).capacity(), 1024u) << "a small claim does not take a large buffer";
    // 900 KiB fits in the pooled 1 MiB buffer, so that buffer comes back cleared and the pool is
    // empty again.
    std::vector<char> again = ins_pool_take(900u << 10);
    EXPECT_EQ(again.data(), where) << "the same pages serve the next record";
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(ins_pool_bytes(), 0u);

    struct row {
        const char* name;
        size_t capacity;
        bool kept;
    };
    // The rows run in order, and expected accumulates across them. The last row is refused only
    // because "fits" already holds at least 2 MiB, and 2 MiB more would pass the 3 MiB cap.
    const std::vector<row> rows = {
        {"tiny buffers are not kept", 1000, false},
        {"larger than anything held in memory", 16u << 20, false},
        {"fits", 2u << 20, true},
        {"would pass the pool's cap", 2u << 20, false},
    };
    uint64_t expected = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<char> v;
        v.reserve(r.capacity);
        // reserve may give more than asked, so the expected total uses the real capacity.
        const size_t cap = v.capacity();
        ins_pool_give(std::move(v));
        if (r.kept) expected += cap;
        EXPECT_EQ(ins_pool_bytes(), expected);
    }
    ins_pool_clear();
    EXPECT_EQ(ins_pool_bytes(), 0u);
}

// ---------------------------------------------------------------- spool

struct spool_fixture : ::testing::Test {
    kt::temp_dir t;
    std::string root;
    void SetUp() override {
        // root ends in a slash, so relative names are appended directly.
        root = t / "inst/";
        std::filesystem::create_directories(root + "sub");
    }
};

using hashing = ins_spool_file::hashing;
struct hashing_row {
    const char* name;
    hashing how;
};
const hashing_row hashing_rows[] = {
    {"hashed as written", hashing::as_written}, {"hashed behind", hashing::behind}, {"hashed when asked", hashing::when_asked}};

// Counts this process's threads, one directory per thread under /proc/self/task. Tests compare
// counts taken before and after to see whether a spool started or ended a thread.
int thread_count() {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory() ? 1 : 0;
    return n;
}

TEST_F(spool_fixture, CommitRenamesOnlyAWholeFile) {
    // Written in pieces that straddle the spool's own buffer.
    const std::string body = "#!/bin/sh\n" + noise((5u << 20) / 2, 1);
    for (const hashing_row& r : hashing_rows) {
        SCOPED_TRACE(r.name);
        // Restored for every mode, since the previous mode's commit replaced it.
        kt::write_file(root + "sub/run.sh", "previous copy");
        const int threads = thread_count();
        {
            ins_spool_file s;
            ASSERT_EQ(s.open(root, "sub/run.sh", nullptr, nullptr, r.how), 0u);
            // The temporary file sits beside its target in sub/ from open onward.
            EXPECT_TRUE(kt::file_exists(root + "sub/" + s.temp_name()));
            // Hashing behind the writes takes a thread of the spool's own.
            EXPECT_EQ(thread_count(), threads + (r.how == hashing::behind ? 1 : 0));
            for (size_t at = 0; at < body.size(); at += 700001)
                ASSERT_EQ(s.write(body.data() + at, std::min<size_t>(700001, body.size() - at), nullptr, nullptr), 0u);
            EXPECT_EQ(kt::read_file(root + "sub/run.sh"), "previous copy") << "nothing reaches the name before the commit";
            ASSERT_EQ(s.finish(nullptr, nullptr), 0u);
            // Asking for the digest a second time must give the same answer in every hashing mode.
            EXPECT_EQ(s.digest(), md5_hex(body));
            EXPECT_EQ(s.digest(), md5_hex(body)) << "asked again";
            EXPECT_EQ(thread_count(), threads) << "the hashing thread has ended";
            EXPECT_EQ(s.size(), body.size());
            ASSERT_EQ(s.commit(nullptr, nullptr), 0u);
        }
        EXPECT_EQ(kt::read_file(root + "sub/run.sh"), body);
        // The committed file gets mode 0755 here, where the body begins with "#!".
        EXPECT_EQ(mode_of(root + "sub/run.sh"), 0755);
        EXPECT_TRUE(temp_files(root).empty());
    }
}

TEST_F(spool_fixture, AnUncommittedSpoolLeavesNothing) {
    kt::write_file(root + "sub/a.dat", "previous copy");
    struct row {
        const char* name;
        bool finish;
    };
    // Counted once outside both loops, so every iteration must end with the spool's thread gone.
    const int threads = thread_count();
    for (const hashing_row& h : hashing_rows)
        for (const row& r : {row{"dropped while written", false}, row{"dropped once whole", true}}) {
            SCOPED_TRACE(std::string(r.name) + ", " + h.name);
            {
                ins_spool_file s;
                ASSERT_EQ(s.open(root, "sub/a.dat", nullptr, nullptr, h.how), 0u);
                const std::string bytes = noise((3u << 20) / 2, 2);  // more than one buffer's worth
                ASSERT_EQ(s.write(bytes.data(), bytes.size(), nullptr, nullptr), 0u);
                if (r.finish) {
                    ASSERT_EQ(s.finish(nullptr, nullptr), 0u);
                }
            }
            // Destroying a spool without commit leaves both the old content and its 0644 mode
            // untouched.
            EXPECT_EQ(kt::read_file(root + "sub/a.dat"), "previous copy");
            EXPECT_EQ(mode_of(root + "sub/a.dat"), 0644);
            EXPECT_TRUE(temp_files(root).empty());
            EXPECT_EQ(thread_count(), threads) << "no hashing thread outlives its spool";
        }
    ins_spool_file s;
    std::string file;
    int line = 0;
    // A missing folder fails open with an error in domain 4, filling in the file name and line
    // where the error was raised.
    EXPECT_EQ(result_code_domain(s.open(root, "missing/a.dat", &file, &line)), 4u);
    EXPECT_FALSE(file.empty());
    EXPECT_GT(line, 0);
    // root is t/inst/, so "../outside.dat" would land in t. The check below confirms that nothing
    // was created there.
    EXPECT_NE(s.open(root, "../outside.dat", nullptr, nullptr), 0u) << "never outside the installation";
    EXPECT_FALSE(kt::file_exists(t / "outside.dat"));
    EXPECT_NE(s.commit(nullptr, nullptr), 0u) << "nothing to commit";
}

// ---------------------------------------------------------------- the stages chained

struct chain_fixture : ::testing::Test {
    kt::temp_dir t;
    limits_guard limits;
    // The timing is saved by value here and restored in TearDown. The limits are restored by the
    // limits member.
    ins_pipeline_timing saved_timing = ins_get_pipeline_timing();
    std::unique_ptr<kt::http_test_server> srv;
    // Four queues of eight slots chain the stages: requests feed the reader, downloads feed the
    // decompressor, decoded feeds the writer, and the writer fills results.
    fifo_queue<ins_req_file> requests{8};
    fifo_queue<ins_encoded_file> downloads{8};
    fifo_queue<ins_decoded_file> decoded{8};
    fifo_queue<ins_file_result> results{8};
    std::unique_ptr<ins_url_reader> reader;
    std::unique_ptr<ins_decompressor> decompressor;
    std::unique_ptr<ins_hd_writer> writer;

    void SetUp() override {
        kt::clear_proxy_environment();
        ins_get_directory().files.clear();
        install_folder() = t / "inst/";
        std::filesystem::create_directories(install_folder() + "data");
        ins_get_pipeline_timing().time_scale = 0.001f;
        // With streaming above 64 KiB and 256 KiB in flight, the 300 KiB and 210 KiB files are
        // above both limits, while the 12-byte file is below them.
        ins_get_memory_limits().stream_above = 64u << 10;
        ins_get_memory_limits().bytes_in_flight = 256u << 10;
        srv = std::make_unique<kt::http_test_server>();
        reader = std::make_unique<ins_url_reader>(&requests, &downloads, srv->base_url() + "/dl/");
        decompressor = std::make_unique<ins_decompressor>(&downloads, &decoded);
        writer = std::make_unique<ins_hd_writer>(&decoded, &results);
    }
    void TearDown() override {
        // The stages are destroyed in pipeline order, and all of them before the server the reader
        // downloads from.
        reader.reset();
        decompressor.reset();
        writer.reset();
        srv.reset();
        ins_get_pipeline_timing() = saved_timing;
        ins_get_directory().files.clear();
    }
    // Registers one file needing download, with the MD5 of the bytes as the wanted signature, and
    // returns its index in the directory.
    int add(const std::string& path, int packing, const std::string& bytes, double download_kb) {
        ins_file_entry e;
        ins_file_version v;
        v.path = path;
        v.packing = packing;
        v.sig_want = md5_hex(bytes);
        // Rounds up to whole 4096-byte blocks in KB. For example, 307200 bytes is 75 blocks,
        // giving 300, and a 12-byte file is one block, giving 4.
        v.disk_kb = std::ceil(static_cast<double>(bytes.size()) / 4096.0) * 4;
        v.download_kb = download_kb;
        v.needs_download = 1;
        e.versions.push_back(v);
        ins_get_directory().files.push_back(e);
        return static_cast<int>(ins_get_directory().files.size()) - 1;
    }
    // Pushes a one-file request, passing ownership to the queue, then blocks without timeout for
    // the result and takes ownership of it.
    std::unique_ptr<ins_file_result> install(int index, const std::string& source) {
        auto* r = new ins_req_file;
        r->file_indices = {index};
        r->source = source;
        EXPECT_TRUE(requests.push(r, -1));
        ins_file_result* res = nullptr;
        EXPECT_TRUE(results.pop(-1, &res));
        return std::unique_ptr<ins_file_result>(res);
    }
    // Returns the request-level error if there is one, else the first failing file's code in
    // order, else 0.
    static result_code failure(const ins_file_result& r) {
        if (r.error.code != 0) return r.error.code;
        for (const auto& f : r.results)
            if (f.error.code != 0) return f.error.code;
        return 0;
    }
};

TEST_F(chain_fixture, LargeFilesReachTheirNamesOnlyWhenWhole) {
    const std::string big = noise(300u << 10, 7);
    const std::string script = "#!/bin/sh\n" + noise(200u << 10, 8);
    const std::string small = "a small file";
    std::string damaged = big;
    // Flipping the low bit of the middle byte keeps the size but changes the MD5.
    damaged[damaged.size() / 2] ^= 1;
    const std::string bad_crc = kt::zip_build({{"big.dat", big, false, kt::zip_attr_file, true}});

    struct row {
        const char* name;
        int packing;
        std::string want;    // the file the directory names
        std::string served;  // what the server answers with ("" answers 404)
        result_code code;    // 0: installed
        bool streamed;       // the bytes never sit in memory as a whole
        // The default matches SetUp. Only the last two rows raise it to 4 MiB, enough to hold the
        // whole archive.
        uint64_t in_flight = 256u << 10;
    };
    const std::string zipped = kt::zip_build({{"big.dat", big}});
    const std::vector<row> rows = {
        {"large plain file", 0, big, big, 0, true},
        {"large plain program", 0, script, script, 0, true},
        {"large plain file, damaged", 0, big, damaged, make_error_code(7, 20016), true},
        {"large plain file, 404", 0, big, "", make_error_code(2, 404), true},
        {"small plain file", 0, small, small, 0, false},
        {"large archive", 64, big, zipped, 0, true},
        {"large archive, other bytes", 64, big, kt::zip_build({{"big.dat", damaged}}), make_error_code(7, 20016), true},
        {"large archive, bad CRC", 64, big, bad_crc, make_error_code(5, UNZ_CRCERROR), true},
        {"large archive, not an archive", 64, big, damaged, make_error_code(7, 20001), true},
        {"large file in an archive held in memory", 64, big, zipped, 0, false, 4u << 20},
        {"large file in an archive held in memory, bad CRC", 64, big, bad_crc, make_error_code(5, UNZ_CRCERROR), false,
         4u << 20},
    };
    int n = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row in a folder of its own, so that an archive's entry keeps its name.
        const std::string folder = "data/" + std::to_string(n++) + "/";
        std::filesystem::create_directories(install_folder() + folder);
        const std::string rel = folder + "big.dat";
        const std::string full = install_folder() + rel;
        kt::write_file(full, "previous copy");
        // The download size comes from the larger of the wanted and served bodies, divided by
        // 1000.
        const double kb = static_cast<double>(std::max(r.want.size(), r.served.size())) / 1000.0;
        const int i = add(rel, r.packing, r.want, kb);
        // Archive rows are requested and served under the name plus ".zip".
        const std::string path = "/dl/" + rel + (r.packing == 64 ? ".zip" : "");
        if (r.served.empty()) srv->set_fault(path, kt::http_fault_spec(kt::http_fault::status).with_status(404));
        else srv->set_body(path, r.served);

        ins_get_memory_limits().bytes_in_flight = r.in_flight;
        // Resetting the peak makes the later checks measure this row alone.
        ins_get_byte_budget().reset_peak();
        auto res = install(i, rel + (r.packing == 64 ? ".zip" : ""));
        EXPECT_EQ(failure(*res), r.code) << result_code_text(failure(*res));
        const auto& v = ins_get_directory().files[static_cast<size_t>(i)].current();
        if (r.code == 0) {
            EXPECT_EQ(kt::read_file(full), r.want);
            EXPECT_EQ(mode_of(full), r.want.rfind("#!", 0) == 0 ? 0755 : 0644);
            EXPECT_EQ(v.sig_have, v.sig_want);
        } else {
            EXPECT_EQ(kt::read_file(full), "previous copy") << "a failed file never replaces the previous copy";
            EXPECT_NE(v.sig_have, v.sig_want);
        }
        // Streamed rows must peak below the whole file, for example under 307200 bytes for big.
        // Rows held in memory must peak at least at the served body's size.
        EXPECT_TRUE(temp_files(install_folder()).empty()) << temp_files(install_folder()).front();
        if (r.streamed) {
            EXPECT_LT(ins_get_byte_budget().peak(), r.want.size());
        } else {
            EXPECT_GE(ins_get_byte_budget().peak(), r.served.size());
        }
        EXPECT_EQ(ins_get_byte_budget().held(), 0u) << "the result's bytes are given back";
    }
}

TEST_F(chain_fixture, AnArchiveTooLargeForTheBudgetUnpacksToDisk) {
    // A small archive of many small files whose sum does not fit beside it.
    ins_get_memory_limits().bytes_in_flight = 300u << 10;
    std::vector<kt::zip_entry> entries;
    std::vector<int> indices;
    for (int k = 0; k < 20; ++k) {
        const std::string name = "f" + std::to_string(k) + ".dat";
        const std::string bytes = std::string(20000, static_cast<char>('a' + k));
        entries.push_back({name, bytes, true});
        indices.push_back(add("data/" + name, 192, bytes, 0.1));
    }
    srv->set_body("/dl/data.zip", kt::zip_build(entries));
    auto* r = new ins_req_file;
    r->file_indices = indices;
    r->source = "data.zip";
    ins_get_byte_budget().reset_peak();
    ASSERT_TRUE(requests.push(r, -1));
    ins_file_result* raw = nullptr;
    ASSERT_TRUE(results.pop(-1, &raw));
    std::unique_ptr<ins_file_result> res(raw);
    EXPECT_EQ(failure(*res), 0u) << result_code_text(failure(*res));
    ASSERT_EQ(res->results.size(), entries.size());
    for (size_t k = 0; k < entries.size(); ++k)
        EXPECT_EQ(kt::read_file(install_folder() + "data/" + entries[k].name), entries[k].data);
    EXPECT_GT(ins_get_byte_budget().peak(), 0u) << "the archive itself was held";
    // Together with the check above, this shows the archive was held while the entries went to
    // disk rather than being held as well.
    EXPECT_LT(ins_get_byte_budget().peak(), 300u << 10) << "only the archive was held";
    EXPECT_TRUE(temp_files(install_folder()).empty());
}

}  // namespace
