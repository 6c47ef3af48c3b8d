// engine-driver against a generated product served by the local HTTP server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "core/files/FILE_utils.h"
#include "core/utils/MD5.h"
#include "http_test_server.h"
#include "product_gen.h"
#include "test_util.h"
#include "zip_fixture.h"

namespace {

const std::string driver = std::string(KESTRION_BINARY_DIR) + "/engine-driver";

// The lines of the output that begin with the given word, without it.
std::vector<std::string> listed(const std::string& out, const std::string& word) { return kt::lines_after(out, word); }

struct driver_fixture : ::testing::Test {
    kt::temp_dir t;
    kt::gen_product p;
    std::string srv, dest;
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(driver)) << driver << " is not built";
        kt::gen_options o;
        o.files = 120;
        o.size_bytes = 600000;
        p = kt::gen_build(o);
        srv = t / "srv/";
        dest = t / "inst/";
        kt::gen_write_servers(p, srv);
        kt::gen_write_install(p, p.first, kt::gen_scope{}, dest);
    }
    kt::run_result run(std::vector<std::string> args) {
        args.insert(args.begin(), driver);
        args.push_back("--log");
        args.push_back(t / "driver.log");
        return kt::run_program(args);
    }
    // The same under GNU time, which measures the driver alone; peak_kib receives
    // the most memory it held at once (0 when not measured). env as run_program takes it.
    kt::run_result run_measured(const std::vector<std::string>& args, long& peak_kib,
                                const std::vector<std::string>* env = nullptr) {
        std::vector<std::string> timed = {time_program, "-f", "%M", "-o", t / "peak.txt", driver};
        timed.insert(timed.end(), args.begin(), args.end());
        timed.push_back("--log");
        timed.push_back(t / "driver.log");
        kt::run_result r = kt::run_program(timed, env);
        // The figure is the last line, after a line on a non-zero exit status.
        std::string text = kt::read_file(t / "peak.txt");
        while (!text.empty() && text.back() == '\n') text.pop_back();
        peak_kib = std::atol(text.substr(text.rfind('\n') + 1).c_str());
        return r;
    }
    static constexpr const char* time_program = "/usr/bin/time";
};

TEST_F(driver_fixture, PlanOverHttpMatchesTheExpectedUpdate) {
    kt::http_test_server server(srv);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    kt::gen_write_server_list(p, srv, host, 1);
    kt::run_result r = run({"plan", "--dest", dest, "--lookup_host", host, "--release", "beta", "--tiles", "all"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const kt::gen_update_plan want = kt::gen_expected_update(p, kt::gen_scope{});
    ASSERT_FALSE(want.download.empty());
    ASSERT_FALSE(want.remove.empty());
    EXPECT_EQ(listed(r.out, "DOWNLOAD"), want.download);
    EXPECT_EQ(listed(r.out, "DELETE"), want.remove);
    EXPECT_NE(r.out.find("to download: " + std::to_string(want.download.size()) + " files"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("to delete: " + std::to_string(want.remove.size()) + " files"), std::string::npos) << r.out;
    EXPECT_EQ(server.hits("/_lookup_11_/server_list_11.txt"), 1);
    EXPECT_EQ(server.hits("/dl/" + p.beta_folder + "/directory.txt.zip"), 1);

    // The same release as installed: nothing to do.
    r = run({"plan", "--dest", dest, "--lookup_host", host, "--release", "final"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(listed(r.out, "DOWNLOAD").empty()) << r.out;
    EXPECT_TRUE(listed(r.out, "DELETE").empty()) << r.out;
}

TEST_F(driver_fixture, CheckReportsMissingAndChangedFiles) {
    const std::string directory = srv + "dl/" + p.final_folder + "/directory.txt.zip";
    std::string removed, changed;
    for (const auto& f : p.first.files) {
        if (!kt::gen_scope{}.wanted(f.cur())) continue;
        if (removed.empty()) removed = f.path;
        else if (changed.empty() && f.cur().size > 0) changed = f.path;
    }
    std::filesystem::remove(dest + removed);
    kt::write_file(dest + changed, "edited");

    kt::run_result r = run({"check", "--dest", dest, "--directory", directory});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(listed(r.out, "MISSING"), std::vector<std::string>{removed});
    EXPECT_EQ(listed(r.out, "DIFFERENT"), std::vector<std::string>{changed});
    // The bytes reported are those of the files found, the edited one at its new size.
    uint64_t on_disk = 0;
    for (const auto& f : p.first.files) {
        if (!kt::gen_scope{}.wanted(f.cur())) continue;
        if (std::filesystem::exists(dest + f.path)) on_disk += std::filesystem::file_size(dest + f.path);
    }
    ASSERT_GT(on_disk, 0u);
    EXPECT_NE(r.out.find(" files, " + std::to_string(on_disk) + " bytes in "), std::string::npos)
        << r.out;

    // A temporary file an interrupted run left beside a file goes; --tiles is taken as plan takes it.
    const std::string stale = dest + changed.substr(0, changed.rfind('/') + 1) + ".~partial.dat.kstmp";
    kt::write_file(stale, "half a file");
    r = run({"check", "--dest", dest, "--directory", directory, "--quick", "--tiles", "installed"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(listed(r.out, "MISSING"), std::vector<std::string>{removed});
    EXPECT_TRUE(listed(r.out, "DIFFERENT").empty()) << "quick mode tests existence only";
    EXPECT_NE(r.out.find(" files, 0 bytes in "), std::string::npos) << "quick mode reads no bytes: " << r.out;
    EXPECT_FALSE(kt::file_exists(stale));
    EXPECT_NE(kt::read_file(t / "driver.log").find("left by an interrupted run"), std::string::npos);

    // A folder where a file belongs cannot be read: the check fails.
    std::filesystem::remove(dest + changed);
    std::filesystem::create_directories(dest + changed);
    r = run({"check", "--dest", dest, "--directory", directory});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("the check failed"), std::string::npos) << r.err;
}

// One installed file that the directory names in thousands of records apart from each
// other (each record its own entry): the check reads it once, and the file is judged
// by its last record alone, whose answer every record of it takes, in a full check and
// in a quick one. Earlier records that want other bytes change nothing; a last one
// that does makes every record of the file differ.
TEST_F(driver_fixture, AFileNamedByManyRecordsIsReadOnceAndJudgedByItsLast) {
    const std::string root = t / "many/";
    std::filesystem::create_directories(root + "Resources");
    // Sparse: zeros that cost no disk.
    const uint64_t big_size = uint64_t{64} << 20;
    kt::write_file(root + "Resources/big.bin", "");
    std::filesystem::resize_file(root + "Resources/big.bin", big_size);
    const std::string small = "small file\n";
    kt::write_file(root + "Resources/small.txt", small);
    MD5_ctx ctx;
    MD5_init(&ctx);
    const std::string zeros(size_t{1} << 20, '\0');
    for (uint64_t done = 0; done < big_size; done += zeros.size())
        MD5_update_large(&ctx, zeros.data(), static_cast<uint32_t>(zeros.size()));
    MD5_final(&ctx);
    const std::string big_md5 = MD5_digest_hex(ctx), other_md5(32, 'f');

    // 2,000 records of each file, alternating, so that no two of one path are
    // neighbours; every 500th record of the large file wants other bytes, and the
    // last one does in the second directory; a missing file named twice.
    const int records = 2000;
    for (const bool last_differs : {false, true}) {
        std::string text = "I\n1100 Version\nINSTALLER\nDIR Resources/\nFILE 0 0 0 0 0 0 1 1 " + other_md5 + " absent.bin\n";
        for (int i = 0; i < records; ++i) {
            const bool other = i % 500 == 7 || (last_differs && i == records - 1);
            text += "FILE 0 0 0 0 0 0 65536 65536 " + (other ? other_md5 : big_md5) + " big.bin\n";
            text += "FILE 0 0 0 0 0 0 1 1 " + md5_hex(small) + " small.txt\n";
        }
        text += "FILE 0 0 0 0 0 0 1 1 " + other_md5 + " absent.bin\n";
        kt::write_file(t / "many.txt", text);

        const struct {
            const char* name;
            bool quick;
            const char* counts;
            uint64_t bytes;
            size_t differing;
        } rows[] = {
            {"full", false,
             last_differs ? "check: 4000 present, 2 missing, 0 gone and absent, 2000 matching, 2000 differing\n"
                          : "check: 4000 present, 2 missing, 0 gone and absent, 4000 matching, 0 differing\n",
             big_size + small.size(), last_differs ? 2000u : 0u},
            {"quick", true, "check (quick): 4000 present, 2 missing, 0 gone and absent, 4000 matching, 0 differing\n", 0, 0},
        };
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.name) + (last_differs ? ", the last record wants other bytes" : ""));
            std::vector<std::string> args = {"check", "--dest", root, "--directory", t / "many.txt"};
            if (r.quick) args.push_back("--quick");
            const kt::run_result run_result = run(args);
            ASSERT_EQ(run_result.exit_code, 0) << run_result.out << run_result.err;
            EXPECT_NE(run_result.out.find("directory: 4002 files, 4002 in scope\n"), std::string::npos) << run_result.out;
            EXPECT_NE(run_result.out.find(r.counts), std::string::npos) << run_result.out.substr(0, 400);
            // The bytes read are those installed, not those the records name.
            EXPECT_NE(run_result.out.find("checked 4002 files, " + std::to_string(r.bytes) + " bytes in "),
                      std::string::npos)
                << run_result.out.substr(0, 400);
            EXPECT_EQ(listed(run_result.out, "MISSING"), std::vector<std::string>(2, "Resources/absent.bin"));
            EXPECT_EQ(listed(run_result.out, "DIFFERENT"), std::vector<std::string>(r.differing, "Resources/big.bin"));
        }
    }
}

// A "directory.txt.zip" under the download cap that unpacks to far more than any
// release: a hundred and sixty megabytes, or two million records in sixty, or a folder
// prefix of a mebibyte that two hundred records would each repeat. Each is refused
// before its table is built, so the driver stays small and answers at once.
TEST_F(driver_fixture, ADirectoryOverItsBoundsIsRefusedBeforeItIsRead) {
    ASSERT_TRUE(kt::file_exists(time_program)) << "the time package is not installed (scripts/deps.sh)";
    kt::http_test_server server(srv);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    kt::gen_write_server_list(p, srv, host, 1);
    const struct {
        const char* name;
        std::string folder_line;  // before the records
        size_t records;
        const char* line_format;
        const char* refusal;
        long max_peak_kib;
    } rows[] = {
        {"160 MB in 1.9 million records", "", 1900000,
         "FILE 0 0 0 0 0 0 1 4 d41d8cd98f00b204e9800998ecf8427e Resources/hostile/f%07zu.txt\n", "File too large",
         256 * 1024},
        {"two million records in 62 MB", "", 2000000, "FILE 0 0 0 0 0 0 0 0 s %07zu\n",
         "lists more than the limit of 500000 files", 256 * 1024},
        {"a folder of a mebibyte over 200 records", "DIR " + std::string(1 << 20, 'p') + "/\n", 200,
         "FILE 0 0 0 0 0 0 1 4 d41d8cd98f00b204e9800998ecf8427e f%07zu.txt\n", "longer than 4096 bytes", 100 * 1024},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = kt::gen_bulk_directory_text(row.records, row.line_format);
        text.insert(text.find("INSTALLER\n") + 10, row.folder_line);
        const std::string zip = kt::zip_build({{"directory.txt", text, true, kt::zip_attr_file}});
        ASSERT_LT(zip.size(), 8u << 20) << "within the download cap";
        server.set_body("/dl/" + p.final_folder + "/directory.txt.zip", zip);
        const auto t0 = std::chrono::steady_clock::now();
        long peak_kib = 0;
        const kt::run_result r = run_measured({"plan", "--dest", dest, "--lookup_host", host}, peak_kib);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(row.refusal), std::string::npos) << r.err;
        EXPECT_EQ(listed(r.out, "DOWNLOAD"), std::vector<std::string>{}) << "no plan from a refused directory";
        EXPECT_GT(peak_kib, 0) << "not measured";
        EXPECT_LT(peak_kib, row.max_peak_kib) << "the driver held " << peak_kib << " KiB";
        EXPECT_LT(seconds, 20.0) << "the bound only ends a hang";
    }
}

// A disc in the one drive whose marker goes on in zeros to 2 GiB (a sparse file):
// "install --dvd" read the marker whole three times, a minute and more than 2 GB,
// before it found no release named in it. It is refused before it is read, with one
// log line: no product disc is in the drives.
TEST_F(driver_fixture, ADiscMarkerOverItsBoundIsNoProductDisc) {
    ASSERT_TRUE(kt::file_exists(time_program)) << "the time package is not installed (scripts/deps.sh)";
    const std::string drive = t / "drive/";
    kt::write_file(drive + "dvd_version.txt", "I\n1100 Version\nDVD\nLANG de\n");
    ASSERT_EQ(::truncate((drive + "dvd_version.txt").c_str(), 2LL << 30), 0);
    const auto env = kt::environment_with({}, {"KESTRION_OPTICAL_ROOTS=" + drive});
    const std::string fresh = t / "fresh/";
    long peak_kib = 0;
    const kt::run_result r =
        run_measured({"install", "--dvd", "--dest", fresh, "--no_known_installs"}, peak_kib, &env);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("no readable product disc in the drives (6)"), std::string::npos) << r.err;
    EXPECT_GT(peak_kib, 0) << "not measured";
    EXPECT_LT(peak_kib, 100 * 1024) << "the driver held " << peak_kib << " KiB";
    const std::string log = kt::read_file(t / "driver.log");
    const std::string refusal = drive + "dvd_version.txt holds 2147483648 bytes, more than the 65536 bytes a disc "
                                        "marker may hold: it is not read.\n";
    size_t lines = 0;
    for (size_t at = log.find(refusal); at != std::string::npos; at = log.find(refusal, at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << log;
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

// A path whose folder and file names hold escape sequences and bells would be
// written as it stands and drive any terminal that lists it: the directory is
// refused as one with a path leaving the folder is, and nothing is written.
TEST_F(driver_fixture, APathWithControlCharactersIsNeverWritten) {
    const std::string hostile = "Resources/\x1b[31mred\x07/bell\x07\x1b]0;t\x07.txt";
    kt::gen_file* victim = nullptr;
    for (kt::gen_file& f : p.first.files)
        if (!victim && f.cur().packing() == 0 && !f.cur().gone && !f.cur().tiles() && f.cur().platform() == 0)
            victim = &f;
    ASSERT_NE(victim, nullptr);
    victim->path = hostile;
    const std::string hostile_srv = t / "hostile srv/";
    kt::gen_write_servers(p, hostile_srv);
    ASSERT_TRUE(kt::file_exists(hostile_srv + "dl/" + p.final_folder + "/" + hostile)) << "served as it stands";
    kt::http_test_server server(hostile_srv);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    kt::gen_write_server_list(p, hostile_srv, host, 1);

    const std::string fresh = t / "fresh/";
    const kt::run_result r = run({"install", "--dest", fresh, "--lookup_host", host});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("the directory was not read (9)"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(fresh + "Resources/\x1b[31mred\x07"));
    EXPECT_EQ(server.hits("/dl/" + p.final_folder + "/directory.txt.zip"), 1);
    EXPECT_EQ(server.requests().size(), 2u) << "nothing fetched but the list and the directory";
}

// The directory's archive unpacks into the driver's temporary folder, which goes at
// exit with all it holds: folders named like files (the directory itself among them)
// are removed as the folders they are, folders as deep as an entry's name may be are
// removed although no path names them whole, and deeper ones are refused unmade.
TEST_F(driver_fixture, WhatTheDirectoryArchiveHoldsLeavesNoTemporaryFolderBehind) {
    kt::http_test_server server(srv);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    kt::gen_write_server_list(p, srv, host, 1);
    const struct {
        const char* name;
        std::vector<kt::zip_entry> entries;
        const char* error;
        const char* log_line;
    } rows[] = {
        {"folders named like files",
         {{"directory.txt/", "", false, kt::zip_attr_dir},
          {"directory.txt/pack.txt/", "", false, kt::zip_attr_dir},
          {"directory.txt/pack.txt/a.PNG", "png"},
          {"x.keys/", "", false, kt::zip_attr_dir}},
         "the directory was not read (3)", ""},
        {"folders 4096 bytes deep",
         kt::zip_with_folders({{kt::path_of(4095, 255) + "/", "", false, kt::zip_attr_dir},
                               {kt::path_of(4096, 255), "deep"}}),
         "the directory was not read (3)", ""},
        {"folders 44 KB deep", kt::zip_with_folders({{kt::path_of(44000, 245) + "/", "", false, kt::zip_attr_dir}}),
         "/directory.txt.zip failed", "Refused zip entry"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.set_body("/dl/" + p.final_folder + "/directory.txt.zip", kt::zip_build(row.entries));
        const std::string tmp = t / "tmp/";
        std::filesystem::create_directories(tmp);
        const std::vector<std::string> env = kt::environment_with({}, {"TMPDIR=" + tmp});
        const kt::run_result r = kt::run_program(
            {driver, "plan", "--dest", dest, "--lookup_host", host, "--log", t / "driver.log"}, &env);
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(row.error), std::string::npos) << r.err;
        EXPECT_NE(kt::read_file(t / "driver.log").find(row.log_line), std::string::npos);
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(tmp)) left.push_back(e.path().string());
        EXPECT_EQ(left, std::vector<std::string>{});
        FILE_delete_tree(tmp);
    }
}

TEST_F(driver_fixture, FailuresAndUsage) {
    kt::http_test_server empty(std::string(t / "nothing/"));
    std::filesystem::create_directories(t / "nothing");
    const std::string host = "127.0.0.1:" + std::to_string(empty.port());
    kt::run_result r = run({"plan", "--dest", dest, "--lookup_host", host});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("server_list_11.txt failed"), std::string::npos) << r.err;

    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"install", "--dest", dest}, {"plan", "--dest", dest}, {"check", "--dest", dest},
             {"plan", "--dest", dest, "--lookup_host", host, "--release", "alpha"}, {"check", "--directory"},
             {"check", "--dest", dest, "--directory", t / "d.txt", "--tiles", "some"}}) {
        r = run(args);
        EXPECT_EQ(r.exit_code, 2) << r.err;
    }
}

}  // namespace
