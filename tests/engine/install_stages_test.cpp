// The install pipeline's stages one by one: the download stage against the local
// HTTP server, the decompressor on built archives, the writer on a real folder,
// and the rate tracker.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <semaphore>

#include "app/Installer-f/ins_tasks/ins_pipeline.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/files/FILE_zip.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/sockets/UTL_http.h"
#include "core/thread/now_usec.h"
#include "core/utils/MD5.h"
#include "http_test_server.h"
#include "test_util.h"
#include "zip_fixture.h"

namespace {

// The code that a request dropped by cancel() carries on its record.
// CancelWakesTheBackOffAndDropsRequests expects it on a record whose file_indices are empty.
constexpr result_code cancel_code = make_error_code(4, 105);

// A directory built by hand; the stages read only the current versions.
struct stage_fixture : ::testing::Test {
    // Each test's installation folder lives under this temporary directory, so every test starts
    // from an empty folder.
    kt::temp_dir t;
    // Copied when the fixture is constructed, which is before SetUp scales the timing down.
    // TearDown writes it back so the shortened waits do not carry over into other tests.
    ins_pipeline_timing saved = ins_get_pipeline_timing();

    void SetUp() override {
        kt::clear_proxy_environment();
        // The directory is shared by the whole process. Clearing it makes add() hand out indices
        // from 0 again and stops files from an earlier test being seen.
        ins_get_directory().files.clear();
        // The folder ends in a slash because the tests build paths as install_folder() +
        // "rel/name" with no separator of their own.
        install_folder() = t / "inst/";
        std::filesystem::create_directories(install_folder());
        // Pipeline waits are multiplied by this scale. FailuresAndBackOff depends on the back-off
        // window shrinking to 0.3 s, and CancelWakesTheBackOffAndDropsRequests raises the scale
        // again for its own long wait.
        ins_get_pipeline_timing().time_scale = 0.001f;
        ins_get_pipeline_timing().stall_usec = 400'000;
    }
    void TearDown() override {
        ins_get_pipeline_timing() = saved;
        ins_get_directory().files.clear();
    }
    // Adds a file whose current version wants `bytes`; answers its index.
    int add(const std::string& path, int packing, const std::string& bytes, double download_kb = -1) {
        // Only a single version is pushed, so it is the entry's current one, the one the stages
        // read.
        ins_file_entry e;
        ins_file_version v;
        v.path = path;
        v.packing = packing;
        // The stages check what arrives against this MD5. When it does not match, the failure's
        // message is the path, "-", and the MD5 of the bytes that actually arrived.
        v.sig_want = md5_hex(bytes);
        // Rounds up to whole 4096-byte blocks, each counted as 4 kB. Examples: 5000 bytes gives 2
        // blocks, so 8 kB. "tiny" gives 1 block, so 4 kB. 100*1024 zeros give exactly 25 blocks,
        // so 100 kB. An empty string gives 0.
        v.disk_kb = std::ceil(static_cast<double>(bytes.size()) / 4096.0) * 4;
        // If no size is passed in, the declared download size is the content's size in kB plus
        // one, so 5000 bytes declares about 5.88 kB. An explicit 0 is kept as 0, which is how the
        // cap test declares nothing.
        v.download_kb = download_kb >= 0 ? download_kb : static_cast<double>(bytes.size()) / 1024.0 + 1;
        // Every added file is marked as needing a download.
        // FolderArchiveForSomeOfItsFilesIsNotRefused clears this mark again on all but one file.
        v.needs_download = 1;
        e.versions.push_back(v);
        ins_get_directory().files.push_back(e);
        // The index is the entry's position in the directory, which is how the stages' records
        // name the file.
        return static_cast<int>(ins_get_directory().files.size()) - 1;
    }
};

// ---------------------------------------------------------------- rates

TEST(RateTracker, SamplesRatesAndRing) {
    download_rate_tracker r;
    // A fresh tracker holds just the origin sample, so it has no interval to measure a rate over.
    EXPECT_EQ(r.recent_rate(), -1.0f) << "one sample (0, 0) is no rate";
    r.add_sample(1.0f, 100.0f);  // 100 kB/s
    EXPECT_FLOAT_EQ(r.recent_rate(), 100.0f);
    // A sample at the same time as the newest one would span zero seconds. It is dropped, and the
    // 500 kB it carries is never counted.
    r.add_sample(1.0f, 500.0f);  // same time as the newest: dropped
    EXPECT_FLOAT_EQ(r.recent_rate(), 100.0f);
    r.add_sample(2.0f, 400.0f);  // 300 kB/s
    // 400 kB over the 2 s since the origin gives 200. That is the kilobytes across the kept
    // samples divided by their seconds, not the mean of the two rates 100 and 300.
    EXPECT_FLOAT_EQ(r.recent_rate(), 200.0f);
    float n, mean, m2;
    // These figures cover every interval rate seen so far, not only the recent ones. They are a
    // count, a mean, and a sum of squared deviations from that mean.
    r.running_figures(&n, &mean, &m2);
    EXPECT_FLOAT_EQ(n, 2.0f);
    EXPECT_FLOAT_EQ(mean, 200.0f);
    EXPECT_FLOAT_EQ(m2, 20000.0f);  // (100-200)^2 + (300-200)^2
    // 30 more seconds at 10 kB/s: only the newest 19 rates count.
    float kb = 400;
    // Each step adds 10 kB in 1 s. After s=32 the newest 20 samples are s=13..32, which gives 19
    // intervals of 10 kB/s each and so a rate of exactly 10.
    for (int s = 3; s <= 32; ++s) r.add_sample(static_cast<float>(s), kb += 10.0f);
    EXPECT_FLOAT_EQ(r.recent_rate(), 10.0f);
    r.running_figures(&n, &mean, &m2);
    // The count covers all intervals: the 2 from before plus the 30 added here, although the ring
    // keeps only 20 samples.
    EXPECT_FLOAT_EQ(n, 32.0f);
}

// The recent rate is what arrived over the time it took, across the newest 20
// samples: transfers that end close together (small files that come in one piece)
// weigh by their bytes and time, not as rates of their own.
TEST(RateTracker, TheRecentRateIsTheKilobytesOverTheSecondsOfTheNewestSamples) {
    // One transfer adds `seconds` to the elapsed time and `kbytes` to the received total, and it
    // is repeated `times` times.
    struct transfer {
        float seconds, kbytes;
        int times;
    };
    // Ten transfers of 40 KB in a second each, a 2 KB one in a millisecond between them.
    std::vector<transfer> bursty;
    // Nine pairs and a final large transfer make 19 transfers. With the origin that is 20 samples,
    // exactly the window. Totals: 10*40 + 9*2 = 418 kB over 10 + 9*0.001 = 10.009 s. Averaging the
    // rates instead would give (10*40 + 9*2000)/19 ≈ 968.
    for (int i = 0; i < 9; ++i) bursty.insert(bursty.end(), {{1.0f, 40.0f, 1}, {0.001f, 2.0f, 1}});
    bursty.push_back({1.0f, 40.0f, 1});
    const struct row {
        const char* name;
        std::vector<transfer> series;  // in order, each `times` times
        float rate;                    // kilobytes a second
    } rows[] = {
        {"steady", {{0.5f, 50.0f, 30}}, 100.0f},
        // 418 KB in 10.009 s; a mean of the 19 rates would read 968.
        {"bursty, small files in near no time", bursty, 418.0f / 10.009f},
        // 540 KB in 78 s; a mean of the rates would read 28.
        {"a transfer stalled for a minute", {{1.0f, 30.0f, 18}, {60.0f, 0.0f, 1}}, 540.0f / 78.0f},
        // Only the newest 20 samples count: the 19 transfers after the slow ones.
        {"a faster stretch", {{1.0f, 10.0f, 40}, {1.0f, 100.0f, 19}}, 100.0f},
    };
    // Worked rows. "steady" is 50 kB per 0.5 s, so 100. "stalled" is 18 seconds at 30 kB plus 60 s
    // with nothing: 540 kB over 78 s, where a mean of rates would give 570/19... in fact (18*30 +
    // 0)/19 ≈ 28. "faster stretch" keeps only the last 19 transfers of 100 kB/s.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        download_rate_tracker tracker;
        // add_sample takes running totals measured from the origin, not increments, so both sums
        // accumulate here before each call.
        float seconds = 0, kbytes = 0;  // cumulative, as the download stage keeps them
        for (const transfer& t : r.series)
            for (int i = 0; i < t.times; ++i) tracker.add_sample(seconds += t.seconds, kbytes += t.kbytes);
        // The tolerance is relative (1e-4 of the expected rate), which absorbs float rounding in
        // the long cumulative sums.
        EXPECT_NEAR(tracker.recent_rate(), r.rate, r.rate * 1e-4f);
    }
}

// The rows show the cap as the declared bytes plus an eighth, plus 64 KiB. For example, 1 kB gives
// 1024 + 128 + 65536 = 66688. Declaring nothing leaves only the 65536. A sum too large for 64 bits
// stops at UINT64_MAX and does not wrap around to a small cap.
TEST_F(stage_fixture, DownloadCapGrowsWithTheDeclaredSizesAndNeverWraps) {
    struct row {
        const char* name;
        int files;
        double kb;  // each
        uint64_t cap;
    };
    // The maximum is computed in double so the largest-file row can apply the same
    // bytes-plus-an-eighth rule without overflowing an integer.
    const double max_bytes = ins_max_file_kb * 1024;
    const std::vector<row> rows = {
        {"one kilobyte", 1, 1.0, 1024 + 128 + 65536},
        {"nothing declared", 3, 0.0, 65536},
        {"the largest file", 1, ins_max_file_kb, static_cast<uint64_t>(max_bytes + max_bytes / 8) + 65536},
        {"more than 64 bits can count", 20000, ins_max_file_kb, UINT64_MAX},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row counts only its own files, and their indices start again from 0.
        ins_get_directory().files.clear();
        std::vector<int> idx;
        // The content is empty, so only the explicit kb, not the bytes, decides each file's
        // declared size.
        for (int i = 0; i < r.files; ++i) idx.push_back(add("f" + std::to_string(i), 0, "", r.kb));
        EXPECT_EQ(ins_download_byte_cap(idx), r.cap);
    }
}

// ---------------------------------------------------------------- Net Read

struct net_stage : stage_fixture {
    // The server is a local one whose bodies, faults and hit counts each test sets per path.
    std::unique_ptr<kt::http_test_server> srv;
    fifo_queue<ins_req_file> in{8};
    fifo_queue<ins_encoded_file> out{8};
    std::unique_ptr<ins_url_reader> stage;

    void SetUp() override {
        stage_fixture::SetUp();
        srv = std::make_unique<kt::http_test_server>();
        // Relative sources are resolved against this prefix, so a source "a.dat" is requested as
        // /dl/a.dat.
        stage = std::make_unique<ins_url_reader>(&in, &out, srv->base_url() + "/dl/");
    }
    void TearDown() override {
        // The stage is destroyed first, while the server and the directory it may still be reading
        // are both in place.
        stage.reset();
        srv.reset();
        stage_fixture::TearDown();
    }
    // fetch sends one request and blocks until a record comes out. The raw pointers pass to the
    // queue and come back wrapped in a unique_ptr, so each record is freed even when an
    // expectation fails.
    std::unique_ptr<ins_encoded_file> fetch(std::vector<int> indices, const std::string& source) {
        auto* r = new ins_req_file;
        r->file_indices = std::move(indices);
        r->source = source;
        EXPECT_TRUE(in.push(r, -1));
        ins_encoded_file* e = nullptr;
        EXPECT_TRUE(out.pop(-1, &e));
        return std::unique_ptr<ins_encoded_file>(e);
    }
};

TEST_F(net_stage, UrlFormsAndEscapes) {
    const int a = add("a.dat", 0, "alpha");
    struct row {
        const char* name;
        std::string source;  // "@" stands for the server's base URL
        std::string path;    // as the request line carries it
    };
    // Unreserved marks (- _ . ~) and the slash pass through unchanged. Every other byte, including
    // '+', '%', and bytes with the high bit set, becomes % followed by two uppercase hex digits.
    const std::vector<row> rows = {
        {"blank", "rel/a b.dat", "/dl/rel/a%20b.dat"},
        {"hash and question mark", "rel/#1 ?.dat", "/dl/rel/%231%20%3F.dat"},
        {"percent", "rel/100%.dat", "/dl/rel/100%25.dat"},
        {"plus and the unreserved marks", "r-e_l.~/a+b.dat", "/dl/r-e_l.~/a%2Bb.dat"},
        {"other bytes", "rel/\xC3\xA9t\xE9&=;,'()*!$@[]:\"<>\\^`{|}.dat",
         "/dl/rel/%C3%A9t%E9%26%3D%3B%2C%27%28%29%2A%21%24%40%5B%5D%3A%22%3C%3E%5C%5E%60%7B%7C%7D.dat"},
        {"a whole URL in any case", "HTTP@/other/x y#z", "/other/x%20y%23z"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::string source = r.source;
        // Rewrites the server's "http" scheme as "HTTP", keeping the rest of the base URL. This
        // checks that a source with an uppercase scheme is treated as a whole URL and is not put
        // after the /dl/ prefix.
        if (source.rfind("HTTP@", 0) == 0) source = "HTTP" + srv->base_url().substr(4) + source.substr(5);
        srv->set_body(r.path, "alpha");
        auto e = fetch({a}, source);
        EXPECT_EQ(e->error.code, 0u) << result_code_text(e->error.code);
        EXPECT_EQ(std::string(e->data.begin(), e->data.end()), "alpha");
        EXPECT_EQ(e->file_indices, std::vector<int>{a});
        ASSERT_FALSE(srv->requests().empty());
        // The request line is compared exactly, so any difference in escaping fails the row even
        // though the server still sends a body.
        EXPECT_EQ(srv->requests().back().request_line, "GET " + r.path + " HTTP/1.1");
        // One hit per row means the first request succeeded without a retry.
        EXPECT_EQ(srv->hits(r.path), 1);
    }
    EXPECT_EQ(stage->error_count(), 0);
    // The rows above were all successful downloads, so the stage has a measured rate and has
    // counted no connection failure.
    EXPECT_GT(stage->current_rate(), 0.0f);
}

// Given the writer's queue, the stage checks a small plain file itself and hands it
// straight on, as Decompress would have made it; anything else goes to its output.
TEST_F(net_stage, SmallPlainFilesGoStraightToTheWriterChecked) {
    fifo_queue<ins_decoded_file> decoded{8};
    stage.reset();  // its end marker would end the new stage's worker
    // The fourth argument is the writer's queue. It is what lets small plain files skip the
    // decompressor.
    stage = std::make_unique<ins_url_reader>(&in, &out, srv->base_url() + "/dl/", &decoded);
    // `large` is one byte above the threshold for small plain files, so it is the first size that
    // must go through the decompressor.
    const std::string small(1024, 's'), large(ins_small_plain_bytes + 1, 'l');
    const std::string zipped = kt::zip_build({{"z.dat", small, true, kt::zip_attr_file, false}});
    struct row {
        const char* name;
        std::string path;
        int packing;
        std::string wanted;  // what the directory wants
        std::string served;  // "" for a 404
        bool to_writer;
        result_code code;    // of the file (to the writer) or of the record (to the output)
    };
    // A damaged small file still reaches the writer, with the failure on the file and none on the
    // record. A 404 never produces a file, so its failure travels on the record through the normal
    // output.
    const std::vector<row> rows = {
        {"a small plain file", "small.dat", 0, small, small, true, 0},
        {"a damaged small plain file", "bad.dat", 0, small, std::string(1024, 'x'), true, make_error_code(7, 20016)},
        {"a plain file above the size", "large.dat", 0, large, large, false, 0},
        {"an archive of one file", "z.dat", 64, small, zipped, false, 0},
        {"a small plain file that failed", "gone.dat", 0, small, "", false, make_error_code(2, 404)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const int i = add(r.path, r.packing, r.wanted);
        // Packing 64 is fetched under its name plus ".zip".
        const std::string name = r.path + (r.packing == 64 ? ".zip" : "");
        // For the "failed" row no body is set, which is what makes the server answer 404.
        if (!r.served.empty()) srv->set_body("/dl/" + name, r.served);
        auto* req = new ins_req_file;
        req->file_indices = {i};
        req->source = name;
        ASSERT_TRUE(in.push(req, -1));
        if (r.to_writer) {
            ins_decoded_file* raw = nullptr;
            ASSERT_TRUE(decoded.pop(-1, &raw));
            std::unique_ptr<ins_decoded_file> d(raw);
            // On the writer path the record itself always carries no error. Any checksum failure
            // sits on its single file entry.
            EXPECT_EQ(d->error.code, 0u);
            EXPECT_EQ(d->file_indices, std::vector<int>{i});
            ASSERT_EQ(d->files.size(), 1u);
            EXPECT_EQ(d->files[0].file_index, i);
            EXPECT_EQ(d->files[0].error.code, r.code) << result_code_text(d->files[0].error.code);
            if (r.code == 0) {
                EXPECT_EQ(std::string(d->files[0].data.begin(), d->files[0].data.end()), r.served);
            } else {
                EXPECT_TRUE(d->files[0].data.empty());
                // The message names the path and the MD5 of the bytes that were served, not of the
                // bytes that were wanted.
                EXPECT_EQ(d->files[0].error.message, r.path + "-" + md5_hex(r.served));
                EXPECT_EQ(d->files[0].error.kind, 2);
            }
        } else {
            ins_encoded_file* raw = nullptr;
            ASSERT_TRUE(out.pop(-1, &raw));
            std::unique_ptr<ins_encoded_file> e(raw);
            EXPECT_EQ(e->error.code, r.code) << result_code_text(e->error.code);
            EXPECT_EQ(e->file_indices, std::vector<int>{i});
            if (r.code == 0) { EXPECT_EQ(std::string(e->data.begin(), e->data.end()), r.served); }
        }
        ins_decoded_file* extra_d = nullptr;
        ins_encoded_file* extra_e = nullptr;
        // A zero wait only checks whether something is already queued. A second record on either
        // queue would mean the request was handed on twice.
        EXPECT_FALSE(decoded.pop(0, &extra_d)) << "one record a request";
        EXPECT_FALSE(out.pop(0, &extra_e)) << "one record a request";
    }
    stage.reset();  // joined before the queue it hands on to goes
}

// Rows run in order against one stage, so its connection-failure count carries over from row to
// row. Status replies (404, 500) are not counted. Refused, reset and short-body failures count 1,
// 2, 3, 4. The stall starts again from 1.
TEST_F(net_stage, FailuresAndBackOff) {
    const int a = add("a.dat", 0, std::string(5000, 'a'));
    srv->set_body("/dl/a.dat", std::string(5000, 'a'));
    struct row {
        const char* name;
        kt::http_fault_spec fault;
        result_code code;  // 0: any connection-class failure
        int count_after;   // the server's connection-failure count afterwards
    };
    // The back-off window is scaled down to 0.3 s: the stall, which takes 0.4 s,
    // comes more than that after the previous sit-out and starts the count again.
    const std::vector<row> rows = {
        {"404", kt::http_fault_spec(kt::http_fault::status).with_status(404), make_error_code(2, 404), 0},
        {"500", kt::http_fault_spec(kt::http_fault::status).with_status(500), make_error_code(2, 500), 0},
        {"refused", kt::http_fault::refuse, make_error_code(1, 7), 1},
        {"reset before headers", kt::http_fault::reset_before_headers, 0, 2},
        {"reset after headers", kt::http_fault::reset_after_headers, 0, 3},
        {"short body", kt::http_fault::short_body, make_error_code(1, 18), 4},
        {"stall", kt::http_fault_spec(kt::http_fault::stall).with_bytes(10), make_error_code(1, 28), 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        srv->set_fault("/dl/a.dat", r.fault);
        auto e = fetch({a}, "a.dat");
        // A row code of 0 accepts any code that UTL_http_is_network_error recognises, because a
        // reset can surface under more than one code.
        if (r.code)
            EXPECT_EQ(e->error.code, r.code) << result_code_text(e->error.code);
        else
            EXPECT_TRUE(UTL_http_is_network_error(e->error.code)) << result_code_text(e->error.code);
        EXPECT_EQ(e->error.kind, 1);
        // A failed download's message is the full URL it tried, built from the base URL and the
        // source.
        EXPECT_EQ(e->error.message, srv->base_url() + "/dl/a.dat");
        EXPECT_TRUE(e->data.empty());
        // A failed record carries no data and no source, but it keeps its file indices so the
        // failure can be tied back to its files.
        EXPECT_TRUE(e->source.empty());
        EXPECT_EQ(e->file_indices, std::vector<int>{a});
        EXPECT_EQ(stage->error_count(), r.count_after);
    }
}

// Every byte used to restart the stall timer: a server sending one now and then held
// a download for hours. Below the minimum rate for the stall time it fails as a stall
// does, a connection-class failure; a drip above it still arrives whole.
TEST_F(net_stage, ADripBelowTheMinimumRateFailsLikeAStall) {
    // 40 bytes dripped one every 250 ms is 4 bytes a second, so the whole body would need about 10
    // s. The row expects the same code and counting as the stall row in FailuresAndBackOff.
    const std::string body(40, 'd');
    const int a = add("a.dat", 0, body);
    srv->set_body("/dl/a.dat", body);
    srv->set_fault("/dl/a.dat", kt::http_fault_spec(kt::http_fault::slow_drip).with_bytes(1).with_interval_ms(250));
    auto e = fetch({a}, "a.dat");
    EXPECT_EQ(e->error.code, make_error_code(1, 28)) << result_code_text(e->error.code);
    EXPECT_TRUE(UTL_http_is_network_error(e->error.code));
    EXPECT_TRUE(e->data.empty());
    // The slow drip adds to the connection-failure count exactly as a stall does.
    EXPECT_EQ(stage->error_count(), 1);

    // 2000 bytes every 100 ms is about 20 kB/s, so all 20000 bytes arrive within about a second,
    // fast enough not to be cut off.
    const std::string big(20000, 'f');
    const int b = add("b.dat", 0, big);
    srv->set_body("/dl/b.dat", big);
    srv->set_fault("/dl/b.dat", kt::http_fault_spec(kt::http_fault::slow_drip).with_bytes(2000).with_interval_ms(100));
    e = fetch({b}, "b.dat");
    EXPECT_EQ(e->error.code, 0u) << result_code_text(e->error.code);
    EXPECT_EQ(std::string(e->data.begin(), e->data.end()), big);
}

TEST_F(net_stage, BodyLargerThanDeclaredIsRefused) {
    // For one 1 kB file, ins_download_byte_cap gives 1024 + 128 + 65536 = 66688 bytes, far below
    // the 200000 served.
    const int a = add("a.dat", 0, "small", 1.0);  // declares 1 kB
    srv->set_body("/dl/a.dat", std::string(200000, 'x'));
    auto e = fetch({a}, "a.dat");
    EXPECT_EQ(e->error.code, make_error_code(1, 63));
    EXPECT_TRUE(e->data.empty());
    srv->set_fault("/dl/a.dat", kt::http_fault::no_content_length);  // refused while it streams, too
    e = fetch({a}, "a.dat");
    EXPECT_EQ(e->error.code, make_error_code(1, 63));
    // Two refused bodies leave the count at 0: an oversized body is not a connection failure, so
    // it does not start a back-off.
    EXPECT_EQ(stage->error_count(), 0) << "not a connection failure";
}

// Tells when a request has ended.
struct ended_signal final : UTL_http_subscriber {
    // The semaphore starts at 0, so acquire() blocks until on_request_done releases it once.
    std::binary_semaphore done{0};
    void on_request_done() override { done.release(); }
};

// Net Read's downloads and the requests of the lookups follow a redirect only as the
// one transfer policy lets them: within HTTP and HTTPS, and at most ten times.
TEST_F(net_stage, BothTransferPathsFollowRedirectsOnlyWithinThePolicy) {
    const std::string body(3000, 'r');
    const int a = add("a.dat", 0, body);
    srv->set_body("/dl/a.dat", body);
    // The local file holds the same bytes as the body, so if a file redirect were followed the
    // download would look correct. Only the error code shows that the redirect was refused.
    const std::string local = t / "local.dat";  // what a redirect to a file URL would read
    kt::write_file(local, body);
    struct row {
        const char* name;
        std::string location;
        result_code code;
    };
    const std::vector<row> rows = {
        {"within the server", "/dl/a.dat", 0},
        {"to a file URL", "file://" + local, make_error_code(1, 1)},
        {"to ftp", "ftp://127.0.0.1:" + std::to_string(kt::http_test_server::closed_port()) + "/a.dat",
         make_error_code(1, 1)},
        {"to itself, past the limit", "/dl/loop.dat", make_error_code(1, 47)},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const row& r = rows[i];
        SCOPED_TRACE(r.name);
        // The last row redirects /dl/loop.dat to itself. The other rows each get their own path,
        // r0 to r2, so faults and hit counts do not mix between rows.
        const std::string path = i + 1 == rows.size() ? "/dl/loop.dat" : "/dl/r" + std::to_string(i) + ".dat";
        srv->set_fault(path, kt::http_fault_spec(kt::http_fault::redirect).with_location(r.location));
        // Hits are read before the row runs, so the difference afterwards counts only this row's
        // requests.
        const int hits = srv->hits(path);
        // Dropping "/dl/" gives a relative source, which the stage puts back behind its own
        // prefix.
        auto e = fetch({a}, path.substr(4));
        EXPECT_EQ(e->error.code, r.code) << result_code_text(e->error.code);
        EXPECT_EQ(std::string(e->data.begin(), e->data.end()), r.code == 0 ? body : "");
        ended_signal ended;
        // This is the second transfer path, a plain request with a subscriber, checked against the
        // same redirect rules as the download stage.
        UTL_http_request req(srv->url(path), std::string(), &ended);
        ended.done.acquire();
        EXPECT_EQ(req.get_result(), r.code) << result_code_text(req.get_result());
        if (r.code == make_error_code(1, 47)) {
            // Both transfers in the row hit the path: 1 first request + 10 redirects = 11 each, so
            // 22 in total. The 11th redirect is refused.
            EXPECT_EQ(srv->hits(path) - hits, 2 * 11);  // each: the first request and ten redirects
        }
    }
    EXPECT_EQ(stage->error_count(), 0) << "no connection failure";
}

// Each of the four files declares 100 kB, but only one is requested. Refusing a body larger than
// that one file's share would reject an archive that legitimately holds all four.
TEST_F(net_stage, FolderArchiveForSomeOfItsFilesIsNotRefused) {
    // Four files of one folder archive, each declaring its share of the download;
    // only one needs fetching, yet the whole archive comes.
    std::vector<kt::zip_entry> entries;
    std::vector<int> idx;
    for (int i = 0; i < 4; ++i) {
        std::string bytes(100000, static_cast<char>('a' + i));
        entries.push_back({"f" + std::to_string(i) + ".dat", bytes});
        idx.push_back(add("pack/f" + std::to_string(i) + ".dat", 192, bytes, 100.0));
        // Only the third file (index 2) needs fetching. The others are already marked as not
        // needing a download.
        ins_get_directory().files[static_cast<size_t>(idx.back())].current().needs_download = i == 2;
    }
    const std::string archive = kt::zip_build(entries);
    srv->set_body("/dl/pack.zip", archive);
    auto e = fetch({idx[2]}, "pack.zip");
    EXPECT_EQ(e->error.code, 0u);
    EXPECT_EQ(e->data.size(), archive.size());
}

TEST_F(net_stage, CancelWakesTheBackOffAndDropsRequests) {
    // SetUp's scale is 0.001. Setting it to 100 multiplies every wait by 100,000, so the back-off
    // that follows the refused connection would outlast the test unless cancel wakes it.
    ins_get_pipeline_timing().time_scale = 100.0f;  // the first back-off would last 1000 s
    const int a = add("a.dat", 0, "x");
    srv->set_fault("/dl/a.dat", kt::http_fault::refuse);
    auto e = fetch({a}, "a.dat");
    ASSERT_EQ(e->error.code, make_error_code(1, 7));
    // Polls for up to about 2 s, in 1 ms steps, for the stage to enter its sit-out after the
    // refusal.
    for (int i = 0; i < 2000 && !stage->sitting_out(); ++i) usleep(1000);
    ASSERT_TRUE(stage->sitting_out());
    auto* r = new ins_req_file;
    r->file_indices = {a};
    r->source = "a.dat";
    // This request is queued while the stage sits out, so it is waiting when cancel arrives.
    in.push(r, -1);
    stage->cancel();  // without the wake-up this would wait 1000 s
    EXPECT_FALSE(stage->sitting_out());
    ins_encoded_file* raw = nullptr;
    ASSERT_TRUE(out.pop(-1, &raw));
    std::unique_ptr<ins_encoded_file> c(raw);
    // The queued request comes back as a cancelled record with no file indices instead of being
    // sent.
    EXPECT_EQ(c->error.code, cancel_code);
    EXPECT_TRUE(c->file_indices.empty());
    // The server saw only the first, refused request. The request queued during the back-off never
    // reached it.
    EXPECT_EQ(srv->hits("/dl/a.dat"), 1);
}

// ---------------------------------------------------------------- Decompress

struct unpack_stage : stage_fixture {
    fifo_queue<ins_encoded_file> in{8};
    fifo_queue<ins_decoded_file> out{8};
    std::unique_ptr<ins_decompressor> stage;
    void SetUp() override {
        stage_fixture::SetUp();
        stage = std::make_unique<ins_decompressor>(&in, &out);
    }
    void TearDown() override {
        stage.reset();
        stage_fixture::TearDown();
    }
    std::unique_ptr<ins_decoded_file> unpack(std::vector<int> indices, const std::string& bytes, error_info err = {}) {
        auto* e = new ins_encoded_file;
        e->file_indices = std::move(indices);
        e->data.assign(bytes.begin(), bytes.end());
        // Every record carries this fixed source, which the archive-level failures below quote
        // back as their message.
        e->source = "http://server/x.zip";
        e->error = err;
        in.push(e, -1);
        ins_decoded_file* d = nullptr;
        out.pop(-1, &d);
        return std::unique_ptr<ins_decoded_file>(d);
    }
    // Copies an entry's bytes into a string so they can be compared directly.
    static std::string text(const decoded_file_entry& e) { return std::string(e.data.begin(), e.data.end()); }
};

TEST_F(unpack_stage, PlainFilesAreVerified) {
    const int good = add("a.txt", 0, "right");
    auto d = unpack({good}, "right");
    ASSERT_EQ(d->files.size(), 1u);
    EXPECT_EQ(d->files[0].error.code, 0u);
    EXPECT_EQ(text(d->files[0]), "right");
    // A plain file is given mode 0. Archive entries take theirs from the zip attributes, as in
    // ArchivesAndTheirFaults.
    EXPECT_EQ(d->files[0].mode, 0);
    EXPECT_GE(d->files[0].date[5], 2020);

    d = unpack({good}, "wrong");
    ASSERT_EQ(d->files.size(), 1u);
    // A plain file that fails its MD5 fails on its own entry and keeps no bytes. Its message is
    // the path and the MD5 of what arrived.
    EXPECT_EQ(d->files[0].error.code, make_error_code(7, 20016));
    EXPECT_EQ(d->files[0].error.kind, 2);
    EXPECT_EQ(d->files[0].error.message, "a.txt-" + md5_hex("wrong"));
    EXPECT_TRUE(d->files[0].data.empty());
}

// A file above the write-ahead size leaves Decompress under its temporary name,
// checked, for the writer to rename; the name itself keeps the previous copy until
// then, and a damaged file leaves nothing behind.
TEST_F(unpack_stage, LargeFilesAreWrittenAheadUnderTheirTemporaryNames) {
    const ins_memory_limits saved = ins_get_memory_limits();
    // With the threshold at 1024 bytes, the 3000-byte files are written ahead and the 1000-byte
    // one is kept in memory.
    ins_get_memory_limits().write_ahead_above = 1024;
    const std::string large(3000, 'L'), small(1000, 's');
    struct row {
        const char* name;
        int packing;
        std::string wanted;
        std::string entry;    // the file as it arrives (unpacked)
        bool ahead;           // written ahead under the temporary name
        result_code code;
    };
    const std::vector<row> rows = {
        {"a large plain file", 0, large, large, true, 0},
        {"a large plain file, damaged", 0, large, std::string(3000, 'x'), false, make_error_code(7, 20016)},
        {"a small plain file", 0, small, small, false, 0},
        {"a large file of an archive", 64, large, large, true, 0},
        {"a large file of a folder archive", 192, large, large, true, 0},
        {"a large file of an archive, damaged", 64, large, std::string(3000, 'y'), false, make_error_code(7, 20016)},
    };
    int n = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row gets its own folder, so its previous copy and its temporary name cannot meet
        // another row's.
        const std::string folder = "w" + std::to_string(n++) + "/";
        std::filesystem::create_directories(install_folder() + folder);
        kt::write_file(install_folder() + folder + "f.dat", "previous copy");
        const int i = add(folder + "f.dat", r.packing, r.wanted);
        const std::string bytes = r.packing == 0 ? r.entry : kt::zip_build({{"f.dat", r.entry, true}});
        auto d = unpack({i}, bytes);
        ASSERT_EQ(d->files.size(), 1u);
        const decoded_file_entry& e = d->files[0];
        EXPECT_EQ(e.error.code, r.code) << result_code_text(e.error.code);
        // A file written ahead keeps no bytes in memory. Its contents live only under the
        // temporary name.
        EXPECT_TRUE(e.data.empty() || !r.ahead);
        // A spool exists exactly when the file was written ahead. A damaged large file gets none.
        ASSERT_EQ(e.spool != nullptr, r.ahead);
        if (r.ahead) {
            EXPECT_EQ(kt::read_file(install_folder() + folder + e.spool->temp_name()), r.entry);
        } else if (r.code == 0) {
            EXPECT_EQ(text(e), r.entry);
        }
        EXPECT_EQ(kt::read_file(install_folder() + folder + "f.dat"), "previous copy");
        d.reset();  // never handed to the writer: its temporary file goes
        // After the record is destroyed, only the previous copy is left in the folder. Its
        // temporary name has been removed with it.
        EXPECT_EQ(std::filesystem::directory_iterator(install_folder() + folder)->path().filename(), "f.dat");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(install_folder() + folder), {}), 1);
    }
    ins_get_memory_limits() = saved;
}

TEST_F(unpack_stage, ArchivesAndTheirFaults) {
    // Packing 192 is a folder archive. Its entries are named by the last path component ("a.dat"),
    // while the directory's paths include "Folder/".
    const int a = add("Folder/a.dat", 192, "first file");
    const int b = add("Folder/b.dat", 192, "second file");
    const int c = add("Folder/c.dat", 192, std::string(100, 'c'));
    const std::string ab = kt::zip_build({{"a.dat", "first file", true, kt::zip_attr_file},
                                          {"extra.txt", "not asked for"},
                                          {"b.dat", "second file"}});
    // Both requested files, the extra entry skipped, archive order kept.
    auto d = unpack({a, b}, ab);
    EXPECT_EQ(d->error.code, 0u);
    ASSERT_EQ(d->files.size(), 2u);
    EXPECT_EQ(d->files[0].file_index, a);
    EXPECT_EQ(text(d->files[0]), "first file");
    // The mode comes from the entry's zip attributes, here a regular file with permissions 0644.
    EXPECT_EQ(d->files[0].mode, 0100644);
    EXPECT_EQ(d->files[1].file_index, b);
    EXPECT_EQ(d->files[1].error.code, 0u);

    // A requested file the archive lacks is a damaged file, not a silent success.
    d = unpack({a, b, c}, ab);
    EXPECT_EQ(d->error.code, 0u);
    ASSERT_EQ(d->files.size(), 3u);
    EXPECT_EQ(d->files[2].file_index, c);
    // A requested file that the archive lacks fails on its own entry, in domain 5, named by its
    // full path. The files that were found keep their bytes.
    EXPECT_EQ(result_code_domain(d->files[2].error.code), 5u);
    EXPECT_EQ(d->files[2].error.message, "Folder/c.dat");
    EXPECT_EQ(d->files[2].error.kind, 2);

    struct row {
        const char* name;
        std::string bytes;
        result_code batch;
    };
    // Half of a valid archive cuts off its end, so it fails the same way as empty or non-zip
    // input.
    std::string truncated = ab.substr(0, ab.size() / 2);
    const std::vector<row> rows = {
        {"empty", "", make_error_code(7, 20001)},
        {"not a zip", "this is plain text", make_error_code(7, 20001)},
        {"cut short", truncated, make_error_code(7, 20001)},
        {"bad crc", kt::zip_build({{"a.dat", "first file", true, 0, true}}), make_error_code(5, UNZ_CRCERROR)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        d = unpack({a}, r.bytes);
        EXPECT_EQ(d->error.code, r.batch) << result_code_text(d->error.code);
        // Archive-level failures sit on the record, quote the source URL, and leave every file
        // entry without data.
        EXPECT_EQ(d->error.kind, 2);
        EXPECT_EQ(d->error.message, "http://server/x.zip");
        for (const auto& f : d->files) EXPECT_TRUE(f.data.empty());
    }
}

// An entry that does not come out whole fails its archive alike whether it is read
// into memory or onto its temporary name: it ends before its size (the short read's
// own code), the library fails on the way (the library's code) or its CRC does not
// match. Nothing of it is kept, and the previous copy stays.
TEST_F(unpack_stage, DamagedEntriesFailTheArchiveInMemoryAndOnDisk) {
    const ins_memory_limits saved = ins_get_memory_limits();
    const std::string bytes(3000, 'e');
    struct row {
        const char* name;
        kt::zip_entry entry;
        result_code batch;
    };
    const std::vector<row> rows = {
        {"whole", {"f.dat", bytes, true}, 0},
        {"stored, ends before its size",
         {"f.dat", bytes.substr(0, 2000), false, 0, false, 3000},
         make_error_code(7, 20002)},
        {"deflated, ends before its size",
         {"f.dat", bytes.substr(0, 2000), true, 0, false, 3000},
         make_error_code(7, 20002)},
        {"deflated, a stream that inflate refuses",
         {"f.dat", bytes, true, 0, false, -1, true},
         make_error_code(5, Z_DATA_ERROR)},
        {"a CRC that does not match", {"f.dat", bytes, true, 0, true}, make_error_code(5, UNZ_CRCERROR)},
    };
    int n = 0;
    // Each row runs twice: once below the default threshold, so into memory, and once with a
    // threshold of 1024, so the 3000-byte entry goes onto its temporary name.
    for (const bool on_disk : {false, true}) {
        ins_get_memory_limits().write_ahead_above = on_disk ? 1024 : saved.write_ahead_above;
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.name) + (on_disk ? ", onto its temporary name" : ", into memory"));
            const std::string folder = "d" + std::to_string(n++) + "/";
            std::filesystem::create_directories(install_folder() + folder);
            kt::write_file(install_folder() + folder + "f.dat", "previous copy");
            const int i = add(folder + "f.dat", 64, bytes);
            auto d = unpack({i}, kt::zip_build({r.entry}));
            EXPECT_EQ(d->error.code, r.batch) << result_code_text(d->error.code);
            ASSERT_EQ(d->files.size(), 1u);
            const decoded_file_entry& e = d->files[0];
            // When an entry comes out damaged, the failure is recorded on the archive, not on the
            // file.
            EXPECT_EQ(e.error.code, 0u) << "the archive's failure, not the file's";
            if (r.batch == 0) {
                ASSERT_EQ(e.spool != nullptr, on_disk);
                EXPECT_EQ(on_disk ? kt::read_file(install_folder() + folder + e.spool->temp_name()) : text(e), bytes);
            } else {
                EXPECT_TRUE(e.data.empty());
                // A damaged entry leaves neither bytes in memory nor a spool, on both passes.
                EXPECT_EQ(e.spool, nullptr);
            }
            d.reset();
            EXPECT_EQ(kt::read_file(install_folder() + folder + "f.dat"), "previous copy");
            // Only the previous copy may remain, so a partly written temporary file must be
            // removed in the failing rows too.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(install_folder() + folder), {}), 1)
                << "no temporary file is left";
        }
    }
    ins_get_memory_limits() = saved;
}

TEST_F(unpack_stage, EntryLargerThanTheInstalledFileIsRefused) {
    // The file installs into 4 kB, 4096 bytes. An entry of 200000 bytes is far above that, so it
    // is refused as a whole on its own entry.
    const int a = add("a.dat", 64, "tiny");  // installs into 4 KB
    auto d = unpack({a}, kt::zip_build({{"a.dat", std::string(200000, '\0'), true}}));
    ASSERT_EQ(d->files.size(), 1u);
    EXPECT_EQ(d->files[0].error.code, make_error_code(5, UNZ_BADZIPFILE));
    EXPECT_TRUE(d->files[0].data.empty());
}

TEST_F(unpack_stage, EntryNamesOfAnyLengthAreReadWhole) {
    // Builds a name of exactly `length` bytes ending in ".dat", so name(256) is 252 'n's followed
    // by ".dat".
    auto name = [](size_t length) { return std::string(length - 4, 'n') + ".dat"; };
    struct row {
        const char* name;
        std::string entry;      // the archive's entry name
        std::string requested;  // the requested file's last component
        bool found;
    };
    const std::vector<row> rows = {
        {"255 bytes", name(255), name(255), true},
        {"256 bytes", name(256), name(256), true},
        {"300 bytes", name(300), name(300), true},
        {"65535 bytes", name(65535), name(65535), true},
        {"the first 256 bytes of a longer name", name(300), name(300).substr(0, 256), false},
        {"a longer name than the entry's", name(256), name(300), false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ins_get_directory().files.clear();
        const int a = add("long/" + r.requested, 192, "the contents");
        // Another entry comes first, so the lookup has to walk past one name before it reaches the
        // long one.
        auto d = unpack({a}, kt::zip_build({{"other.dat", "x"}, {r.entry, "the contents", true}}));
        EXPECT_EQ(d->error.code, 0u) << result_code_text(d->error.code);
        ASSERT_EQ(d->files.size(), 1u);
        if (r.found) {
            EXPECT_EQ(d->files[0].error.code, 0u) << result_code_text(d->files[0].error.code);
            EXPECT_EQ(text(d->files[0]), "the contents");
        } else {
            EXPECT_EQ(d->files[0].error.code, make_error_code(5, UNZ_END_OF_LIST_OF_FILE));
            EXPECT_TRUE(d->files[0].data.empty());
        }
    }
}

TEST_F(unpack_stage, ArchiveUnpackingPastWhatItsFilesInstallToIsStopped) {
    // a.dat installs into 100 kB and b.dat into 4 kB. That gives the requested files a 104 kB
    // budget, which a second copy of a.dat (100 kB more) overruns.
    const std::string zeros(100 * 1024, '\0');  // installs into exactly 100 KB
    struct row {
        const char* name;
        std::vector<kt::zip_entry> entries;
        bool whole;
    };
    // A thousand copies of 100 KiB of zeros unpack to about 100 MB, yet they compress enough to
    // stay under the download cap that the assertion below checks.
    std::vector<kt::zip_entry> thousand(1000, kt::zip_entry{"a.dat", zeros, true});
    thousand.push_back({"b.dat", "bee", true});
    const std::vector<row> rows = {
        {"each file once", {{"a.dat", zeros, true}, {"b.dat", "bee", true}}, true},
        {"a file twice", {{"a.dat", zeros, true}, {"a.dat", zeros, true}, {"b.dat", "bee", true}}, false},
        {"a file a thousand times", thousand, false},
        {"an unrequested entry does not count", {{"a.dat", zeros, true}, {"c.dat", zeros + zeros, true}, {"b.dat", "bee"}},
         true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ins_get_directory().files.clear();
        const int a = add("F/a.dat", 192, zeros);
        const int b = add("F/b.dat", 192, "bee");
        const std::string archive = kt::zip_build(r.entries);
        ASSERT_LT(archive.size(), 400u * 1024) << "small enough for the download cap";
        auto d = unpack({a, b}, archive);
        size_t kept = 0;
        // Adds up the bytes kept across all file entries. A stopped archive must keep none.
        for (const auto& f : d->files) kept += f.data.size();
        if (r.whole) {
            EXPECT_EQ(d->error.code, 0u) << result_code_text(d->error.code);
            EXPECT_EQ(kept, zeros.size() + 3);
        } else {
            EXPECT_EQ(d->error.code, make_error_code(5, UNZ_BADZIPFILE)) << result_code_text(d->error.code);
            EXPECT_EQ(d->error.message, "http://server/x.zip");
            EXPECT_EQ(kept, 0u) << "nothing of a stopped archive is kept";
            // The walk stops where the archive passes its limit, so it yields no more entries than
            // the two that were requested.
            EXPECT_LE(d->files.size(), 2u) << "the walk ends where the archive passes its limit";
        }
    }
}

TEST_F(unpack_stage, CarriedFailurePassesThrough) {
    const int a = add("a.dat", 64, "x");
    const int b = add("b.dat", 64, "y");
    error_info e;
    // A download failure arriving on the record passes straight through. Each requested file still
    // gets an entry, with no error of its own.
    e.set(make_error_code(2, 404), "http://server/x.zip", error_kind::download, "f", 1);
    auto d = unpack({a, b}, "", e);
    EXPECT_EQ(d->error.code, make_error_code(2, 404));
    ASSERT_EQ(d->files.size(), 2u);
    EXPECT_EQ(d->files[1].file_index, b);
    EXPECT_EQ(d->files[1].error.code, 0u);
}

// ---------------------------------------------------------------- HDD Writer

struct write_stage : stage_fixture {
    fifo_queue<ins_decoded_file> in{8};
    fifo_queue<ins_file_result> out{8};
    std::unique_ptr<ins_hd_writer> stage;
    void SetUp() override {
        stage_fixture::SetUp();
        stage = std::make_unique<ins_hd_writer>(&in, &out);
    }
    void TearDown() override {
        stage.reset();
        stage_fixture::TearDown();
    }
    // Wraps each pair as one decoded entry in a single record, with file_indices in the same
    // order, then blocks for the one result.
    std::unique_ptr<ins_file_result> write(const std::vector<std::pair<int, std::string>>& files) {
        auto* d = new ins_decoded_file;
        for (auto& [i, bytes] : files) {
            decoded_file_entry e;
            e.file_index = i;
            e.data.assign(bytes.begin(), bytes.end());
            d->file_indices.push_back(i);
            d->files.push_back(std::move(e));
        }
        in.push(d, -1);
        ins_file_result* r = nullptr;
        out.pop(-1, &r);
        return std::unique_ptr<ins_file_result>(r);
    }
    // Returns the permission bits only (mask 07777), or -1 when the path cannot be stat'ed.
    static int mode_of(const std::string& p) {
        struct stat st;
        return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    }
};

TEST_F(write_stage, WritesReplacesAndSetsModes) {
    std::filesystem::create_directories(install_folder() + "bin");
    // The literal is split because \x7f followed by "E" would read the E as another hex digit. The
    // explicit length of 4 keeps exactly the four header bytes.
    const std::string elf = std::string("\x7f" "ELF", 4) + "rest";
    const int a = add("bin/prog", 0, elf);
    const int b = add("bin/run.sh", 0, "#!/bin/sh\n");
    const int c = add("data.txt", 0, "text");
    kt::write_file(install_folder() + "data.txt", "old copy");
    auto r = write({{a, elf}, {b, "#!/bin/sh\n"}, {c, "text"}});
    ASSERT_EQ(r->results.size(), 3u);
    for (const auto& f : r->results) EXPECT_EQ(f.error.code, 0u);
    EXPECT_EQ(kt::read_file(install_folder() + "bin/prog"), elf);
    // The ELF header and the "#!" line each make a file executable (0755). Other content gets
    // 0644.
    EXPECT_EQ(mode_of(install_folder() + "bin/prog"), 0755);
    EXPECT_EQ(mode_of(install_folder() + "bin/run.sh"), 0755);
    EXPECT_EQ(kt::read_file(install_folder() + "data.txt"), "text");
    EXPECT_EQ(mode_of(install_folder() + "data.txt"), 0644);
    const auto& v = ins_get_directory().files[static_cast<size_t>(c)].current();
    // A successful write records the expected MD5 as the one now on disk and sets matches.
    EXPECT_EQ(v.sig_have, v.sig_want);
    EXPECT_EQ(v.matches, 1);
    // Nothing is left under a temporary name.
    for (auto& e : std::filesystem::recursive_directory_iterator(install_folder()))
        EXPECT_EQ(e.path().filename().string().find(".kstmp"), std::string::npos) << e.path();
}

// The writer keeps the folder it wrote into last: files that switch folders, within a
// record and between records, each land in their own, whole and with their modes also
// under a umask that would take bits away.
TEST_F(write_stage, NewFilesLandInTheirOwnFoldersWithTheirModes) {
    // A umask of 077 would remove all group and other bits. The expected 0644 and 0755 show the
    // writer sets modes explicitly.
    const mode_t saved_mask = ::umask(077);
    std::filesystem::create_directories(install_folder() + "a");
    std::filesystem::create_directories(install_folder() + "b/c");
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a/same.dat", "in a"}, {"b/c/same.dat", "in b/c"}, {"a/other.dat", "other in a"},
        {"b/c/run.sh", "#!/bin/sh\n"}, {"top.dat", "at the top"}};
    std::vector<std::pair<int, std::string>> first, second;
    // The first record writes into a, then b/c, then back to a. The second writes into b/c, then
    // the top folder. So the folder changes both within a record and between records.
    for (size_t i = 0; i < files.size(); ++i)
        (i < 3 ? first : second).emplace_back(add(files[i].first, 0, files[i].second), files[i].second);
    const auto r1 = write(first);
    const auto r2 = write(second);
    ::umask(saved_mask);
    for (const auto* r : {&r1, &r2})
        for (const auto& f : (*r)->results) EXPECT_EQ(f.error.code, 0u) << result_code_text(f.error.code);
    for (const auto& [rel, bytes] : files) {
        EXPECT_EQ(kt::read_file(install_folder() + rel), bytes) << rel;
        EXPECT_EQ(mode_of(install_folder() + rel), rel == "b/c/run.sh" ? 0755 : 0644) << rel;
    }
    for (auto& e : std::filesystem::recursive_directory_iterator(install_folder()))
        EXPECT_EQ(e.path().filename().string().find(".kstmp"), std::string::npos) << e.path();
}

TEST_F(write_stage, FailedWritesKeepThePreviousCopy) {
    std::filesystem::create_directories(install_folder() + "ro");
    std::filesystem::create_directories(install_folder() + "rw");
    const int a = add("ro/a.dat", 0, "new a");
    const int b = add("rw/b.dat", 0, "new b");
    const int c = add("rw/c.dat", 0, "new c");
    kt::write_file(install_folder() + "ro/a.dat", "old a");
    kt::write_file(install_folder() + "rw/c.dat", "old c");
    // c's temporary name is taken by a folder: the write fails before any rename.
    std::filesystem::create_directories(install_folder() + "rw/" + ins_temp_name_for("c.dat"));
    ::chmod((install_folder() + "ro").c_str(), 0555);
    const bool root = ::geteuid() == 0;  // root writes into read-only folders anyway
    auto r = write({{a, "new a"}, {b, "new b"}, {c, "new c"}});
    ::chmod((install_folder() + "ro").c_str(), 0755);
    ASSERT_EQ(r->results.size(), 3u);
    if (!root) {
        // A write failure is in domain 4 with kind 3, names the full path, and leaves both the old
        // file and sig_have untouched.
        EXPECT_EQ(result_code_domain(r->results[0].error.code), 4u);
        EXPECT_EQ(r->results[0].error.kind, 3);
        EXPECT_EQ(r->results[0].error.message, install_folder() + "ro/a.dat");
        EXPECT_EQ(kt::read_file(install_folder() + "ro/a.dat"), "old a");
        EXPECT_EQ(ins_get_directory().files[static_cast<size_t>(a)].current().sig_have, "");
    }
    EXPECT_EQ(r->results[1].error.code, 0u) << "the record's other files are still written";
    EXPECT_EQ(kt::read_file(install_folder() + "rw/b.dat"), "new b");
    // c fails because its temporary name is a folder. Its previous copy survives, while b in the
    // same folder is written.
    EXPECT_EQ(result_code_domain(r->results[2].error.code), 4u);
    EXPECT_EQ(kt::read_file(install_folder() + "rw/c.dat"), "old c");
}

// A link the user made to a folder or a regular file is followed; a link that leads
// anywhere else (nowhere, a folder, a pipe) is replaced itself, and what it points at
// is left as it is.
TEST_F(write_stage, FollowsTheUsersLinksOnlyToFoldersAndFiles) {
    // The targets live outside the installation folder, so anything written through a link is
    // visible there.
    kt::temp_dir outside;
    std::filesystem::create_directories(outside / "moved");
    std::filesystem::create_directories(outside / "data");
    std::filesystem::create_directories(install_folder() + "sub");
    kt::write_file(outside / "f.dat", "old f");
    kt::write_file(outside / "data/mine.txt", "the user's own");
    // A named pipe is a link target that the writer must not open as a file.
    ASSERT_EQ(::mkfifo((outside / "p.fifo").c_str(), 0644), 0);
    std::filesystem::create_directory_symlink(outside / "moved", install_folder() + "linked");
    std::filesystem::create_symlink(outside / "f.dat", install_folder() + "sub/f.dat");
    std::filesystem::create_symlink(outside / "nowhere/g.dat", install_folder() + "sub/g.dat");
    std::filesystem::create_symlink(outside / "data", install_folder() + "sub/h.dat");
    std::filesystem::create_symlink(outside / "p.fifo", install_folder() + "sub/p.dat");
    struct row {
        const char* name;
        std::string rel;    // written as this, below the installation folder
        std::string lands;  // where the bytes must be
        std::string link;   // the user's link, which survives; "" when a regular file takes its place
    };
    // A link to a folder or a regular file is written through and survives. A dangling link, a
    // link to a folder used in a file's place, or a link to a pipe is replaced by a regular file.
    const std::vector<row> rows = {
        {"into a linked folder", "linked/a.dat", outside / "moved/a.dat", install_folder() + "linked"},
        {"over a linked file", "sub/f.dat", outside / "f.dat", install_folder() + "sub/f.dat"},
        {"over a link to nothing", "sub/g.dat", install_folder() + "sub/g.dat", ""},
        {"over a link to a folder", "sub/h.dat", install_folder() + "sub/h.dat", ""},
        {"over a link to a pipe", "sub/p.dat", install_folder() + "sub/p.dat", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const int a = add(r.rel, 0, "new bytes");
        auto res = write({{a, "new bytes"}});
        ASSERT_EQ(res->results.size(), 1u);
        EXPECT_EQ(res->results[0].error.code, 0u) << result_code_text(res->results[0].error.code);
        EXPECT_EQ(kt::read_file(r.lands), "new bytes");
        if (!r.link.empty()) EXPECT_TRUE(std::filesystem::is_symlink(r.link));
        else EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(r.lands)));
    }
    EXPECT_FALSE(std::filesystem::exists(outside / "nowhere")) << "a link to nothing makes nothing";
    EXPECT_EQ(kt::read_file(outside / "data/mine.txt"), "the user's own");
    EXPECT_TRUE(std::filesystem::is_fifo(outside / "p.fifo"));
    // Neither folder may be left holding a temporary name, the outside one included, since some
    // writes went through links into it.
    for (const std::string& folder : {outside.path(), install_folder()})
        for (auto& e : std::filesystem::recursive_directory_iterator(folder))
            EXPECT_EQ(e.path().filename().string().find(".kstmp"), std::string::npos) << e.path();
}

TEST_F(write_stage, BatchFailureWritesNothing) {
    const int a = add("a.dat", 0, "x");
    auto* d = new ins_decoded_file;
    d->file_indices = {a};
    // The record arrives already failed, and its single entry has no data.
    d->error.set(make_error_code(7, 20001), "u", error_kind::unpack_or_verify, "f", 1);
    decoded_file_entry e;
    e.file_index = a;
    d->files.push_back(std::move(e));
    in.push(d, -1);
    ins_file_result* raw = nullptr;
    out.pop(-1, &raw);
    std::unique_ptr<ins_file_result> r(raw);
    EXPECT_EQ(r->error.code, make_error_code(7, 20001));
    // A failed record produces no per-file results and no file on disk, but its indices still come
    // back so the failure can be tied to its files.
    EXPECT_TRUE(r->results.empty());
    EXPECT_EQ(r->file_indices, std::vector<int>{a});
    EXPECT_FALSE(kt::file_exists(install_folder() + "a.dat"));
}

}  // namespace
