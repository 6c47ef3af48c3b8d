// Whole install runs of a generated product from local HTTP servers and from two
// disc folders: fresh install, rerun, update, the fault table, the disc change
// and an abort in the middle.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "app/Installer-f/ins_tasks/ins_check.h"
#include "app/Installer-f/ins_tasks/ins_install.h"
#include "app/Installer-f/ins_tasks/ins_pipeline.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/files/FILE_zip.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/utils/MD5.h"
#include "core/utils/log.h"
#include "http_test_server.h"
#include "product_gen.h"
#include "test_util.h"
#include "tests/engine/install_run_fixture.h"

namespace {

// Counts the process's threads as the entries of /proc/self/task, skipping the "." and ".."
// entries; it gives 0 when the folder cannot be opened. Tests take it before and after a run to
// show that stage threads were started and that all of them were joined.
int thread_count() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

using kt::encode_spaces;
using kt::read_manifest;

// Runs every test against three local servers. The destructor puts back the memory limits that
// stream_everything and the byte-budget rows change, and it runs after TearDown.
struct run_fixture : kt::install_run_fixture<> {
    run_fixture() : install_run_fixture(3) {}
    ~run_fixture() override { ins_get_memory_limits() = saved_limits; }

    // Saved when the fixture is built, which is before any test body touches the limits, so the
    // destructor restores the values the test started from.
    ins_memory_limits saved_limits = ins_get_memory_limits();
    // Every file goes to its temporary name while it arrives, and the budget is far
    // smaller than the product.
    static void stream_everything() {
        ins_get_memory_limits().stream_above = 0;
        // 32u << 10 is 32768 bytes, far below the roughly 1.5 MB product that SetUp generates.
        ins_get_memory_limits().bytes_in_flight = 32u << 10;
    }
    // Defined below the tests so that one test can run each of them as generated and another with
    // every file streamed.
    void fault_table(bool streamed = false);
    void abort_in_the_middle();
    void two_disc_install();
    void damaged_disc_read();

    // Check, plan, folders and deletions, as the install step does before its polls.
    void plan(int ask) {
        ASSERT_NO_FATAL_FAILURE(check_installed());
        // Tests pass 1 only where they have set the ask_file_modified hook, and 0 for fresh
        // installs and reruns.
        ASSERT_TRUE(compute_update(ask));
        ASSERT_EQ(create_install_folders(), 0u);
        delete_unneeded_files();
        create_install_folders();
    }
    struct outcome {
        int code = 0;         // 1 done, 3 halted, -1 still running at the limit
        int reports = 0;      // answers of 4
        result_code error = 0;
        std::string text;
    };
    // Polls as the install step does each frame, until done or halted.
    outcome run(int disc = -1, int* next_out = nullptr) {
        outcome o;
        int next = 0, done = 0;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < limit) {
            // The poll answer is cast to int so that it can be compared with the numeric cases
            // here.
            const int rc = static_cast<int>(download_install_poll(&next, disc, &done));
            if (rc == 4) {
                ++o.reports;
                // Reading with true clears the recorded error, as EveryServerDownReportsAndWaits
                // shows, so each report is taken before the next can be recorded; o.error keeps
                // only the last one.
                o.error = get_install_error(o.text, true);
            } else if (rc != 0) {
                o.code = rc;
                // Error text is fetched only for a halt; a finish leaves error and text at their
                // defaults.
                if (rc == 3) o.error = get_install_error(o.text, true);
                if (next_out) *next_out = next;
                return o;
            }
            usleep(500);
        }
        o.code = -1;
        return o;
    }
    // FreshInstallRerunAndUpdate compares this sum before and after a rerun to show that the rerun
    // sent no request.
    int total_hits() {
        int n = 0;
        for (auto& s : servers) n += s->total_hits();
        return n;
    }
    // marks must come from marks() on the same servers. Only requests each server received after
    // its mark are collected. A multiset keeps repeats, so a size compare can catch an archive
    // fetched twice.
    std::multiset<std::string> requested_since(const std::vector<size_t>& marks) {
        std::multiset<std::string> out;
        for (size_t i = 0; i < servers.size(); ++i) {
            auto reqs = servers[i]->requests();
            for (size_t k = marks[i]; k < reqs.size(); ++k) out.insert(reqs[k].path);
        }
        return out;
    }
    std::vector<size_t> marks() {
        std::vector<size_t> m;
        for (auto& s : servers) m.push_back(s->requests().size());
        return m;
    }
    // Every file under the installation folder, relative, with its MD5 (folders end in "/").
    std::map<std::string, std::string> installed() {
        std::map<std::string, std::string> m;
        for (auto& e : std::filesystem::recursive_directory_iterator(
                 install_folder(), std::filesystem::directory_options::follow_directory_symlink)) {
            std::string rel = e.path().string().substr(install_folder().size());
            if (e.is_directory()) m[rel + "/"] = "";
            else m[rel] = md5_hex(kt::read_file(e.path().string()));
        }
        return m;
    }
    // The installation holds exactly the release's files (besides the named Output
    // folders and the files the user changed and kept).
    void expect_release(const std::string& folder, const std::set<std::string>& kept_extra = {}) {
        auto want = read_manifest(srv_root + "manifest.txt")[folder];
        // An empty map means the release folder is not in the manifest, and both loops would then
        // pass without checking anything.
        ASSERT_FALSE(want.empty());
        auto have = installed();
        for (auto& [path, md5] : want) {
            if (kept_extra.count(path)) continue;
            // operator[] inserts an empty MD5 for a missing file, so the failure shows an empty
            // value. Those inserted keys are in want, so the second loop passes them.
            EXPECT_EQ(have[path], md5) << path;
        }
        for (auto& [path, md5] : have) {
            // rfind with position 0 is a prefix test, so any top-level path that starts with
            // "Output" is skipped.
            if (path.back() == '/' || path.rfind("Output", 0) == 0 || kept_extra.count(path)) continue;
            EXPECT_TRUE(want.count(path)) << "not in the release: " << path;
        }
    }
    // Every file is some version of itself from either release: nothing partial or destroyed.
    void expect_no_damage() {
        // Gathers, for each path, every MD5 any version of it has in either release. A path in
        // neither release gets an empty set, so it fails below.
        std::map<std::string, std::set<std::string>> versions;
        for (auto* r : {&p.first, &p.second})
            for (auto& f : r->files)
                for (auto& v : f.versions) versions[f.path].insert(v.md5);
        for (auto& [path, md5] : installed()) {
            if (path.back() == '/') continue;
            EXPECT_TRUE(versions[path].count(md5)) << "damaged or foreign: " << path;
        }
    }
    // A file of the second release that changed from the first, with the given packing.
    const kt::gen_file* changed_file(int packing) {
        for (auto& f : p.second.files) {
            const kt::gen_file* old = p.first.find(f.path);
            if (!old || f.cur().gone || old->cur().gone || f.cur().md5 == old->cur().md5) continue;
            if (!kt::gen_scope{}.wanted(f.cur()) || f.cur().packing() != packing) continue;
            return &f;
        }
        return nullptr;
    }
};

TEST_F(run_fixture, FreshInstallRerunAndUpdate) {
    // Fresh install of the first release from three servers.
    load(p.final_folder);
    plan(0);
    outcome o = run();
    ASSERT_EQ(o.code, 1) << o.text;
    EXPECT_EQ(o.reports, 0);
    expect_release(p.final_folder);
    // Once the run answers 1, the pipeline has been torn down.
    EXPECT_FALSE(install_pipeline_exists());
    ins_progress prog;
    get_install_progress(&prog);
    int wanted = 0;
    // The progress file count must equal the number of directory files that needed a download.
    for (auto& f : ins_get_directory().files) wanted += f.current().needs_download;
    EXPECT_EQ(prog.files, wanted);
    EXPECT_EQ(prog.retries, 0);
    for (auto& s : servers) EXPECT_GT(s->total_hits(), 0) << "every server takes requests";

    // A rerun downloads nothing.
    const int hits = total_hits();
    load(p.final_folder);
    plan(0);
    o = run();
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(total_hits(), hits);
    get_install_progress(&prog);
    EXPECT_EQ(prog.files, 0);

    // The user changed three files: one is replaced, one kept, and one the new
    // release drops is kept as well.
    kt::gen_update_plan expected = kt::gen_expected_update(p, kt::gen_scope{});
    std::string replaced, kept, kept_gone;
    // Picks three files. The first the update removes becomes kept_gone, the first unchanged file
    // with packing 64 becomes replaced, and the first other unchanged file becomes kept. Files
    // absent from the first release, unwanted or empty are skipped. Because of the else-if order,
    // a removed file is never picked as replaced or kept.
    for (auto& f : p.second.files) {
        const kt::gen_file* old = p.first.find(f.path);
        if (!old || !kt::gen_scope{}.wanted(old->cur()) || old->cur().size == 0) continue;
        const bool gone = std::find(expected.remove.begin(), expected.remove.end(), f.path) != expected.remove.end();
        const bool same = f.cur().md5 == old->cur().md5;
        if (gone && kept_gone.empty()) kept_gone = f.path;
        else if (same && f.cur().packing() == 64 && replaced.empty()) replaced = f.path;
        else if (same && kept.empty()) kept = f.path;
    }
    ASSERT_FALSE(replaced.empty() || kept.empty() || kept_gone.empty());
    // Each file gets text with its own path in it, so its MD5 matches no release version and the
    // check sees it as modified.
    for (auto* path : {&replaced, &kept, &kept_gone}) kt::write_file(install_folder() + *path, "changed by the user " + *path);
    // The hook lambda captures nothing, so the path it compares against is kept in a static.
    static std::string s_replaced;
    s_replaced = replaced;
    // Answers 0 for the full path that ends with the replaced file and 1 for any other. The
    // assertions below show that 0 leads to a fresh download and 1 keeps the user's file.
    ins_get_hooks().ask_file_modified = [](const std::string& full, int) -> int {
        return full.size() >= s_replaced.size() && full.compare(full.size() - s_replaced.size(), std::string::npos, s_replaced) == 0
                   ? 0
                   : 1;
    };

    // The update to the second release fetches exactly the changes.
    auto before = marks();
    load(p.beta_folder);
    plan(1);
    o = run();
    ASSERT_EQ(o.code, 1) << o.text;
    std::set<std::string> want_names;
    // The replaced file is the same in both releases, yet it is fetched again because the user
    // changed it and the hook answered 0.
    std::vector<std::string> downloads = expected.download;
    downloads.push_back(replaced);
    for (auto& path : downloads)
        want_names.insert("/dl/" + p.beta_folder + "/" + encode_spaces(kt::gen_download_name(*p.second.find(path))));
    auto got = requested_since(before);
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), want_names);
    // Equal sets alone would hide repeats; equal sizes as well mean no archive was requested
    // twice.
    EXPECT_EQ(got.size(), want_names.size()) << "each archive fetched once";

    expect_release(p.beta_folder, {kept, kept_gone});
    EXPECT_EQ(kt::read_file(install_folder() + kept), "changed by the user " + kept);
    EXPECT_EQ(kt::read_file(install_folder() + kept_gone), "changed by the user " + kept_gone);
    // Every file the update removes is gone, except the one the user changed and kept.
    for (auto& path : expected.remove)
        if (path != kept_gone) { EXPECT_FALSE(kt::file_exists(install_folder() + path)) << path; }
    EXPECT_FALSE(std::filesystem::exists(install_folder() + "Aircraft/Kestrel 200/plugins")) << "emptied folder pruned";
}

// The kilobytes to receive and received are the directory's download sizes summed
// file by file. The generated product declares for each file of a folder archive
// its share of the archive, so the sums are what the servers sent; a directory whose
// archive files each declare the whole archive is summed as it stands.
TEST_F(run_fixture, KilobytesAreTheDownloadSizesOfTheFilesFetched) {
    // Two passes over a fresh install. The first sums the directory as generated. The second
    // overwrites each folder-archive file's download_kb with the whole archive size before
    // running.
    for (const bool whole_archive_each : {false, true}) {
        SCOPED_TRACE(whole_archive_each ? "each archive file declares the whole archive" : "as generated");
        // Emptying the folder makes each pass download every wanted file.
        std::filesystem::remove_all(install_folder());
        load(p.final_folder);
        plan(0);
        std::map<std::string, double> served_kb;  // download name -> its size on the servers
        int folder_archive_files = 0;
        ins_file_table& files = ins_get_directory().files;
        for (size_t i = 0; i < files.size(); ++i) {
            ins_file_version& v = files[i].current();
            if (!v.needs_download) continue;
            // Files of one folder archive share a download name, so served_kb holds one entry for
            // each download, not for each file.
            const std::string name = download_name_for_file(v.path, static_cast<int>(i));
            served_kb[name] =
                static_cast<double>(std::filesystem::file_size(srv_root + "dl/" + p.final_folder + "/" + name)) /
                1024.0;
            if (v.packing != ins_packing::folder_zip) continue;
            ++folder_archive_files;
            // Changed in the loaded directory after plan and before run, so the run counts the
            // inflated sizes.
            if (whole_archive_each) v.download_kb = served_kb[name];
        }
        ASSERT_GT(folder_archive_files, 2) << "the product needs a folder archive of several files";
        double served = 0, declared = 0;
        for (const auto& [name, kb] : served_kb) served += kb;
        for (const auto& e : files)
            if (e.current().needs_download) declared += e.current().download_kb;
        if (whole_archive_each) {
            ASSERT_GT(declared, served + 1.0) << "the archives count once for each of their files";
        } else {
            // The directory gives three decimals a download, single precision a little more.
            const double slack = 0.001 * static_cast<double>(served_kb.size() + folder_archive_files) + served * 1e-6;
            EXPECT_NEAR(declared, served, slack);
        }

        const outcome o = run();
        ASSERT_EQ(o.code, 1) << o.text;
        ins_progress prog;
        get_install_progress(&prog);
        const ins_run_counters c = get_install_counters();
        // The run's totals follow the declared sums, including the overcounted ones of the second
        // pass.
        EXPECT_NEAR(c.kbytes_total, declared, declared * 1e-5);
        EXPECT_NEAR(c.kbytes_done, c.kbytes_total, declared * 1e-5) << "every file fetched";
        EXPECT_EQ(prog.total_kbytes, c.kbytes_done);
        // One result is counted per download, so archive files sharing a download count once.
        EXPECT_EQ(prog.chunks, static_cast<int>(served_kb.size())) << "one result a download";
    }
}

TEST_F(run_fixture, UpdateThroughTheUsersFolderLink) {
    // The user moved a folder that the update changes to another disk and left a link.
    kt::gen_write_install(p, p.first, kt::gen_scope{}, install_folder());
    const kt::gen_update_plan expected = kt::gen_expected_update(p, kt::gen_scope{});
    std::map<std::string, std::pair<int, int>> touched;  // folder -> downloads, removals
    // Files are tallied per folder, taken as the text before the last "/"; top-level files have no
    // folder and are skipped.
    for (auto& path : expected.download)
        if (path.find('/') != std::string::npos) ++touched[path.substr(0, path.rfind('/'))].first;
    for (auto& path : expected.remove)
        if (path.find('/') != std::string::npos) ++touched[path.substr(0, path.rfind('/'))].second;
    std::string moved;
    int most = 0;
    // The strict > keeps the first folder in map order on a tie, and the folder must exist in the
    // installation written from the first release.
    for (auto& [folder, n] : touched)
        if (n.first + n.second > most && std::filesystem::is_directory(install_folder() + folder)) {
            moved = folder;
            most = n.first + n.second;
        }
    ASSERT_FALSE(moved.empty()) << "a folder the update changes";
    const std::string other_disk = t / "other disk/moved";
    std::filesystem::create_directories(t / "other disk");
    // The folder is moved under the test folder, and a symlink is left at its old path.
    std::filesystem::rename(install_folder() + moved, other_disk);
    std::filesystem::create_directory_symlink(other_disk, install_folder() + moved);

    load(p.beta_folder);
    plan(1);
    outcome o = run();
    ASSERT_EQ(o.code, 1) << o.text;
    EXPECT_TRUE(std::filesystem::is_symlink(install_folder() + moved)) << "the link survives";
    expect_release(p.beta_folder);
    // The files landed on the other disk.
    for (auto& f : p.second.files) {
        // Only files under the moved folder are checked, at their real place on the other disk.
        if (f.path.rfind(moved + "/", 0) != 0) continue;
        const std::string there = other_disk + f.path.substr(moved.size());
        // Wanted files must hold the second release's MD5 there; unwanted ones must be absent from
        // that location.
        if (kt::gen_scope{}.wanted(f.cur())) {
            EXPECT_EQ(md5_hex(kt::read_file(there)), f.cur().md5) << there;
        } else {
            EXPECT_FALSE(std::filesystem::exists(there)) << there;
        }
    }
    // Shows that deletions went through the link as well.
    EXPECT_NE(log_text().find("Deleting file"), std::string::npos);
}

TEST_F(run_fixture, FreshInstallWithinTheByteBudget) {
    struct row {
        const char* name;
        uint64_t stream_above;
        uint64_t in_flight;
    };
    // stream_above 0 streams every file. 16u << 10 is 16384 bytes, so only files above that
    // stream. uint64_t{1} << 40 is larger than any generated file, so nothing streams.
    const std::vector<row> rows = {
        {"every file streamed", 0, 32u << 10},
        {"larger files streamed", 16u << 10, 128u << 10},
        {"every file in memory", uint64_t{1} << 40, 64u << 10},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove_all(install_folder());
        ins_get_memory_limits().stream_above = r.stream_above;
        ins_get_memory_limits().bytes_in_flight = r.in_flight;
        load(p.final_folder);
        plan(0);
        // No claim is larger than a request's download with all its files beside it.
        uint64_t largest = 0;
        const int n = static_cast<int>(ins_get_directory().files.size());
        // next_request_group returns the index after its group; the max with i + 1 keeps the loop
        // moving even if it returns i.
        for (int i = 0; i < n;) {
            std::vector<int> group;
            const int after = next_request_group(i, group);
            uint64_t files = 0;
            for (int k : group) files += static_cast<uint64_t>(ins_get_directory().files[static_cast<size_t>(k)].current().disk_kb * 1024);
            // One claim is bounded by the group's download cap plus its files' disk sizes, each
            // disk_kb times 1024.
            largest = std::max(largest, ins_download_byte_cap(group) + files);
            i = std::max(after, i + 1);
        }
        ins_get_byte_budget().reset_peak();
        outcome o = run();
        ASSERT_EQ(o.code, 1) << o.text;
        expect_release(p.final_folder);  // nothing left under a temporary name either
        // The peak may reach the configured in-flight bytes, or one group's need when that is
        // larger.
        EXPECT_LE(ins_get_byte_budget().peak(), std::max<uint64_t>(r.in_flight, largest));
        // Nothing is still held once the run has finished.
        EXPECT_EQ(ins_get_byte_budget().held(), 0u);
    }
}

TEST_F(run_fixture, FaultTable) { fault_table(); }

TEST_F(run_fixture, FaultTableWithEveryFileStreamed) {
    stream_everything();
    fault_table(true);
}

void run_fixture::fault_table(bool streamed) {
    // One changed file per packing, so the faults hit both a zipped download and a plain one.
    const kt::gen_file* zipped = changed_file(64);
    const kt::gen_file* plain = changed_file(0);
    ASSERT_TRUE(zipped && plain);
    const std::string zpath = "/dl/" + p.beta_folder + "/" + encode_spaces(kt::gen_download_name(*zipped));
    const std::string ppath = "/dl/" + p.beta_folder + "/" + encode_spaces(kt::gen_download_name(*plain));
    // After a halt, the installed zipped file must still be the first release's version.
    const std::string old_zipped = p.first.find(zipped->path)->cur().md5;
    const std::string name = zipped->path.substr(zipped->path.rfind('/') + 1);
    // Used to build an archive whose entry holds the real bytes plus 9000 extra.
    const std::string zipped_bytes = kt::gen_bytes(p, zipped->cur());

    using kt::http_fault;
    using kt::http_fault_spec;
    struct row {
        const char* name;
        std::string path;
        http_fault_spec fault;
        std::string body;       // served instead of the file when not empty
        bool first_server_down;
        int code;               // 1 finishes, 3 halts
        result_code error;      // the halting code
        const char* log_line;   // expected in the log
    };
    // with_first_n(1) makes each server fail only its first request for the path, so the run
    // retries and finishes (code 1). The remaining rows fault every request or serve a wrong body,
    // and the run halts (code 3) with the listed error.
    const std::vector<row> rows = {
        {"refused once per server", ppath, http_fault_spec(http_fault::refuse).with_first_n(1), "", false, 1, 0,
         "will time out for"},
        {"reset once per server", zpath, http_fault_spec(http_fault::reset_after_headers).with_first_n(1), "", false, 1, 0,
         "will time out for"},
        {"short body once per server", ppath, http_fault_spec(http_fault::short_body).with_first_n(1), "", false, 1, 0,
         "will time out for"},
        {"stall once per server", zpath, http_fault_spec(http_fault::stall).with_bytes(5).with_first_n(1), "", false, 1,
         0, "will time out for"},
        {"corrupted once per server", ppath, http_fault_spec(http_fault::corrupt).with_first_n(1), "", false, 1, 0,
         "We will retry the file to see if we can get a clean download."},
        {"one server down", ppath, http_fault::none, "", true, 1, 0, "will time out for"},
        {"corrupted always", ppath, http_fault::corrupt, "", false, 3, make_error_code(7, 20016),
         "Halting on our 5 bad DL of"},
        {"not a zip", zpath, http_fault::none, "this is not an archive", false, 3, make_error_code(7, 20001),
         "Halting on our 5 bad DL"},
        {"missing member", zpath, http_fault::none, kt::product_zip({{"other.dat", "x"}}), false, 3,
         make_error_code(5, -100), "Halting on our 5 bad DL"},
        {"entry larger than the file", zpath, http_fault::none, kt::product_zip({{name, zipped_bytes + std::string(9000, 'x')}}),
         false, 3, make_error_code(5, -103), "Halting on our 5 bad DL"},
        {"404", zpath, http_fault_spec(http_fault::status).with_status(404), "", false, 3, make_error_code(2, 404),
         "Error processing"},
    };
    for (const auto& r : rows) {
        // A server that is down never sees a byte, streamed or not; that row only adds
        // another chance that the other servers take every request first.
        if (streamed && r.first_server_down) continue;
        SCOPED_TRACE(r.name);
        // With one server down, the live servers' stages can take every download before
        // the dead one's stage wakes, and then nothing tries the dead server: such a run
        // is done again (each try is as likely to reach it).
        for (int attempt = 1;; ++attempt) {
            std::filesystem::remove_all(install_folder());
            // Each attempt starts from a fresh installation of the first release.
            kt::gen_write_install(p, p.first, kt::gen_scope{}, install_folder());
            for (auto& s : servers) {
                s->clear_faults();
                // Setting the body on every attempt means no row inherits a body that an earlier
                // row served.
                s->set_body(zpath, kt::read_file(srv_root + "dl/" + p.beta_folder + "/" + kt::gen_download_name(*zipped)));  // the real bytes unless replaced below
                if (!r.body.empty() && r.path == zpath) s->set_body(zpath, r.body);
                if (r.fault.kind != http_fault::none) s->set_fault(r.path, r.fault);
            }
            std::vector<std::string> hosts;
            for (auto& s : servers) hosts.push_back("127.0.0.1:" + std::to_string(s->port()));
            // The first listed server points at a closed port, so connections to it fail.
            if (r.first_server_down) hosts[0] = kt::http_test_server::closed_host();
            use_servers(hosts);
            // Truncated so that the search for log_line sees only this attempt.
            log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);

            load(p.beta_folder);
            plan(0);
            outcome o = run();
            ASSERT_EQ(o.code, r.code) << o.text;
            // Retried only when no request reached the dead server, on attempts 1 to 7; that run
            // must still have produced the whole release.
            if (r.first_server_down && log_text().find(r.log_line) == std::string::npos && attempt < 8) {
                expect_release(p.beta_folder);
                continue;
            }
            EXPECT_NE(log_text().find(r.log_line), std::string::npos) << log_text();
            if (r.code == 1) {
                expect_release(p.beta_folder);
                // A finished faulty row must have counted at least one bad download or network
                // retry.
                EXPECT_GT(get_install_counters().bad_downloads + get_install_counters().network_retries, 0);
            } else {
                EXPECT_EQ(o.error, r.error) << result_code_text(o.error);
                EXPECT_EQ(o.text, result_code_text(r.error));
                // A 404 halts without counting a bad download or a retry.
                if (r.error == make_error_code(2, 404)) {
                    EXPECT_EQ(get_install_counters().bad_downloads, 0);
                    EXPECT_EQ(get_install_counters().network_retries, 0);
                }
                // The halted pipeline is torn down before the installed file is read.
                abort_install();
                if (r.path == zpath) { EXPECT_EQ(md5_hex(kt::read_file(install_folder() + zipped->path)), old_zipped); }
            }
            // Every row, finished or halted, must leave only whole versions from one of the two
            // releases.
            expect_no_damage();
            break;
        }
    }
}

TEST_F(run_fixture, EveryServerDownReportsAndWaits) {
    const int closed = kt::http_test_server::closed_port();
    // Both entries point at the same closed port.
    use_servers({"127.0.0.1:" + std::to_string(closed), "127.0.0.1:" + std::to_string(closed)});
    // Scaling the waits up to 100 makes the sit-outs last far longer than the 20 s polling limit.
    ins_get_pipeline_timing().time_scale = 100.0f;  // sit-outs of 1000 s: only an abort ends them
    load(p.final_folder);
    plan(0);
    // Taken before the first poll starts any stage thread.
    const int idle = thread_count();
    int next = 0, done = 0;
    ins_poll_answer rc = ins_poll_answer::running;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((rc = download_install_poll(&next, -1, &done)) != ins_poll_answer::error_recorded &&
           std::chrono::steady_clock::now() < limit)
        usleep(1000);
    ASSERT_EQ(rc, ins_poll_answer::error_recorded);
    std::string text;
    // The first read returns the error and clears it; the second returns 0 with empty text.
    EXPECT_EQ(get_install_error(text, true), make_error_code(1, 7));
    EXPECT_EQ(get_install_error(text, true), 0u) << "cleared";
    EXPECT_EQ(text, "");
    std::vector<std::pair<std::string, float>> rates;
    float kb_done = -1, kb_total = -1;
    // One rate per listed server, in list order, named as use_servers names them; -1 stands where
    // no rate was measured.
    get_server_rates(rates, &kb_done, &kb_total);
    ASSERT_EQ(rates.size(), 2u);
    EXPECT_EQ(rates[0].first, "Test server 1");
    EXPECT_EQ(rates[0].second, -1.0f);
    EXPECT_EQ(rates[1].second, -1.0f);
    EXPECT_EQ(kb_done, 0.0f);
    EXPECT_GT(kb_total, 0.0f);
    // The abort wakes both servers from their sit-outs at once (else it would wait 1000 s).
    EXPECT_GT(thread_count(), idle);
    // abort_install returns true here, with a pipeline to tear down.
    EXPECT_TRUE(abort_install());
    EXPECT_FALSE(install_pipeline_exists());
    EXPECT_EQ(thread_count(), idle) << "every stage thread joined";
}

TEST_F(run_fixture, TwoDiscInstall) { two_disc_install(); }

TEST_F(run_fixture, DiscInstallsWithEveryFileStreamed) {
    stream_everything();
    {
        SCOPED_TRACE("two discs");
        two_disc_install();
    }
    // Emptied so that the damaged read starts on a fresh installation.
    std::filesystem::remove_all(install_folder());
    {
        SCOPED_TRACE("a damaged read");
        damaged_disc_read();
    }
    EXPECT_EQ(ins_get_byte_budget().held(), 0u);
}

void run_fixture::two_disc_install() {
    const std::string disc1 = srv_root + "disc1/", disc2 = srv_root + "disc2/";
    // Source 2 reads the directory from the disc folder disc1 and keeps disc1 as the disc root.
    load(p.final_folder, 2, disc1);
    plan(0);
    int next = -1;
    // Polling for disc 0 ends with answer 2, and next is the index of the first file found on disc
    // 1.
    outcome o = run(0, &next);
    ASSERT_EQ(o.code, 2);
    const auto& files = ins_get_directory().files;
    ASSERT_GE(next, 0);
    EXPECT_EQ(files[static_cast<size_t>(next)].current().disc, 1);
    // Every file that needed a download before next lies on disc 0.
    for (int i = 0; i < next; ++i)
        if (files[static_cast<size_t>(i)].current().needs_download) { EXPECT_EQ(files[static_cast<size_t>(i)].current().disc, 0); }
    // Disc 2 in the drive: the run goes on from the file it stopped at.
    ins_get_directory().disc_root = disc2;
    int done = 0;
    ins_poll_answer rc = ins_poll_answer::running;
    while ((rc = download_install_poll(&next, 1, &done)) == ins_poll_answer::running) usleep(500);
    ASSERT_EQ(rc, ins_poll_answer::finished);
    expect_release(p.final_folder);
    std::vector<std::pair<std::string, float>> rates;
    float a, b;
    get_server_rates(rates, &a, &b);
    EXPECT_TRUE(rates.empty()) << "a disc run has no servers";
}

TEST_F(run_fixture, DamagedDiscReadIsReportedAndRetried) { damaged_disc_read(); }

void run_fixture::damaged_disc_read() {
    const std::string disc1 = srv_root + "disc1/";
    load(p.final_folder, 2, disc1);
    plan(0);
    // Corrupt one plain disc-0 file: each read is damaged, reported with 4, then halts.
    std::string victim;
    // Picks the first plain, wanted, non-empty disc-0 file of the first release.
    for (auto& f : p.first.files)
        if (f.cur().disc == 0 && f.cur().packing() == 0 && kt::gen_scope{}.wanted(f.cur()) && f.cur().size > 0) {
            victim = f.path;
            break;
        }
    ASSERT_FALSE(victim.empty());
    // Overwrites the disc copy with wrong bytes, so every read of it is damaged.
    kt::write_file(disc1 + p.final_folder + "/" + victim, "scratched");
    outcome o = run(0);
    EXPECT_EQ(o.code, 3);
    // Five reports of 4 come before the halt, and the damaged file is never written under its real
    // name.
    EXPECT_EQ(o.reports, 5);
    EXPECT_EQ(o.error, make_error_code(7, 20016));
    EXPECT_FALSE(kt::file_exists(install_folder() + victim));
    abort_install();
    // The abort leaves no file under a ".kstmp" name.
    for (auto& [path, md5] : installed()) EXPECT_EQ(path.find(".kstmp"), std::string::npos) << path;
}

TEST_F(run_fixture, AbortInTheMiddle) { abort_in_the_middle(); }

TEST_F(run_fixture, AbortInTheMiddleWithEveryFileStreamed) {
    stream_everything();
    abort_in_the_middle();
}

void run_fixture::abort_in_the_middle() {
    kt::gen_write_install(p, p.first, kt::gen_scope{}, install_folder());
    load(p.beta_folder);
    plan(0);
    // Slow answers keep requests in every stage.
    int slowed = 0;
    // Slows at most four changed files that the second release keeps; unchanged and gone files do
    // not advance the count.
    for (auto& f : p.second.files) {
        const kt::gen_file* old = p.first.find(f.path);
        if (old && old->cur().md5 == f.cur().md5) continue;
        if (f.cur().gone || ++slowed > 4) continue;
        const std::string path = "/dl/" + p.beta_folder + "/" + encode_spaces(kt::gen_download_name(f));
        // Each server sends 64 bytes every 50 ms for those paths, so their requests stay open
        // through the polls below.
        for (auto& s : servers) s->set_fault(path, kt::http_fault_spec(kt::http_fault::slow_drip).with_bytes(64).with_interval_ms(50));
    }
    // This count includes the three servers' acceptor threads, which is why 3 is subtracted after
    // they stop.
    const int before = thread_count();
    int next = 0, done = 0;
    // The first poll starts the stage threads.
    ASSERT_EQ(download_install_poll(&next, -1, &done), ins_poll_answer::running);
    EXPECT_GT(thread_count(), before);
    // About fifty polls 2 ms apart; the run must still be running, with more requests queued than
    // results received.
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(download_install_poll(&next, -1, &done), ins_poll_answer::running);
        usleep(2000);
    }
    EXPECT_GT(get_install_counters().requests_queued, get_install_counters().results_received);
    EXPECT_TRUE(abort_install());
    EXPECT_FALSE(install_pipeline_exists());
    // The abort leaves a result for every queued request.
    EXPECT_EQ(get_install_counters().requests_queued, get_install_counters().results_received);
    for (auto& srv : servers) srv->stop();  // their connection threads too
    EXPECT_EQ(thread_count(), before - 3) << "every stage thread joined (the servers' acceptors stopped)";
    for (auto& [path, md5] : installed()) EXPECT_EQ(path.find(".kstmp"), std::string::npos) << path;
    expect_no_damage();
    // With no pipeline, abort_install still returns true.
    EXPECT_TRUE(abort_install()) << "no pipeline: nothing to do";
}

}  // namespace
