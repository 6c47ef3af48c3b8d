// The installed-file check and the update plan on generated installations.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "app/Installer-f/ins_tasks/ins_check.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/utils/MD5.h"
#include "product_gen.h"
#include "test_util.h"

namespace {

// A generated product whose directory (of one release) is the process-wide one.
struct product_fixture : ::testing::Test {
    kt::temp_dir t;
    kt::gen_product p;
    void SetUp() override {
        kt::gen_options o;
        o.files = 300;  // more than the request queue holds
        o.size_bytes = 400000;
        p = kt::gen_build(o);
        set_install_scope(1, 1, 1);
        ins_state().target_os = 3;
        for (int& c : ins_state().selected_tiles) c = 1;
        install_folder() = t / "inst/";
    }
    void load(const kt::gen_release& r) {
        kt::write_file(t / "directory.txt", kt::gen_directory_text(r, false, {}));
        ASSERT_EQ(UTL_read_directory(t / "directory.txt", ins_get_directory(), 1), 0);
    }
    ins_check_answer run_check(int quick) {
        int cursor = 0;
        ins_check_answer rc = ins_check_answer::running;
        float progress = -1;
        while ((rc = check_files_poll(cursor, quick, progress)) == ins_check_answer::running) usleep(200);
        finish_check_files();
        return rc;
    }
    std::map<std::string, std::string> have() {
        std::map<std::string, std::string> m;
        for (auto& f : ins_get_directory().files) m[f.current().path] = f.current().sig_have;
        return m;
    }
};

TEST_F(product_fixture, MissingInstallationFolderCountsEveryFileMissing) {
    load(p.first);
    int cursor = 0;
    float progress = -1;
    EXPECT_EQ(check_files_poll(cursor, 0, progress), ins_check_answer::finished);
    EXPECT_EQ(progress, -1) << "progress is not written";
    for (auto& f : ins_get_directory().files) {
        EXPECT_EQ(f.current().sig_have, "NONE");
        EXPECT_EQ(f.current().matches, f.current().sig_want == "NONE");
    }
}

TEST_F(product_fixture, CheckReportsExactStates) {
    load(p.first);
    kt::gen_scope scope;
    kt::gen_write_install(p, p.first, scope, install_folder());
    // Missing, modified, empty and unreadable (a folder where a file belongs) files.
    std::string missing, modified, unreadable;
    for (auto& f : p.first.files) {
        if (!scope.wanted(f.cur()) || f.cur().size == 0) continue;
        if (missing.empty()) missing = f.path;
        else if (modified.empty()) modified = f.path;
        else if (unreadable.empty()) unreadable = f.path;
    }
    std::filesystem::remove(install_folder() + missing);
    kt::write_file(install_folder() + modified, "changed by the user");
    ASSERT_EQ(run_check(0), ins_check_answer::finished);
    auto got = have();
    for (auto& f : p.first.files) {
        SCOPED_TRACE(f.path);
        const auto& v = f.cur();
        std::string want;
        if (!scope.in_scope(v)) want = "";  // never checked
        else if (!scope.wanted(v) || f.path == missing) want = "NONE";
        else if (f.path == modified) want = md5_hex("changed by the user");
        else want = v.md5;
        EXPECT_EQ(got[f.path], want);
    }
    EXPECT_EQ(got["Resources/default data/empty.txt"], "d41d8cd98f00b204e9800998ecf8427e");

    // Quick mode: existence only.
    for (auto& f : ins_get_directory().files) f.current().sig_have.clear();
    ASSERT_EQ(run_check(1), ins_check_answer::finished);
    for (auto& f : ins_get_directory().files) {
        const auto& c = f.current();
        if (!ins_in_scope(c)) continue;
        if (c.path == missing || c.sig_want == "GONE") {
            EXPECT_EQ(c.sig_have, "NONE") << c.path;
        } else if (std::filesystem::exists(install_folder() + c.path)) {
            EXPECT_EQ(c.sig_have, c.sig_want) << c.path;
        }
    }

    // An unreadable file ends the check with 2 and its error stays.
    std::filesystem::remove(install_folder() + unreadable);
    std::filesystem::create_directories(install_folder() + unreadable);
    ASSERT_EQ(run_check(0), ins_check_answer::failed);
    std::string text;
    result_code rc = get_check_files_error(text);
    EXPECT_EQ(result_code_domain(rc), 4u);
    EXPECT_EQ(text, install_folder() + unreadable);
    std::filesystem::remove(install_folder() + unreadable);
    ASSERT_EQ(run_check(0), ins_check_answer::finished);
    EXPECT_EQ(get_check_files_error(text), rc) << "a later good check keeps the stored error";
}

TEST_F(product_fixture, CheckRemovesStaleTemporariesBesideTheFilesItHandles) {
    load(p.first);
    kt::gen_write_install(p, p.first, kt::gen_scope{}, install_folder());
    const std::string in_root = install_folder(), base = in_root + "Resources/default data/";
    // Scenery out of scope below: its folder is not one the check handles.
    const std::string scenery = in_root + "Global Scenery/Kestrion 11 Global Scenery/Earth nav data/";
    ASSERT_TRUE(std::filesystem::is_directory(base));
    ASSERT_TRUE(std::filesystem::is_directory(scenery));
    std::filesystem::create_directories(t / "outside");
    kt::write_file(t / "outside/target", "not the installer's");
    struct row {
        const char* name;
        std::string path;
        bool folder;  // made as a folder
        bool removed;
    };
    const std::vector<row> rows = {
        {"beside an installed file", base + ".~empty.txt.kstmp", false, true},
        {"of a file no release names", base + ".~gone long ago.dat.kstmp", false, true},
        {"in the installation folder itself", in_root + ".~Kestrion 11.kstmp", false, true},
        {"a link under a temporary name", base + ".~link.kstmp", false, true},
        {"a folder under a temporary name", base + ".~folder.kstmp", true, false},
        {"a name that only looks alike", base + "~x.kstmp", false, false},
        {"another ending", base + ".~x.kstmp.txt", false, false},
        {"in a folder the check does not handle", scenery + ".~x.dat.kstmp", false, false},
    };
    for (int quick = 0; quick < 2; ++quick) {
        SCOPED_TRACE(quick ? "quick" : "full");
        for (const auto& r : rows) {
            if (r.folder) std::filesystem::create_directories(r.path);
            else if (r.path.find("link") != std::string::npos) std::filesystem::create_symlink(t / "outside/target", r.path);
            else kt::write_file(r.path, "partial");
        }
        set_install_scope(1, 0, 1);
        ASSERT_EQ(run_check(quick), ins_check_answer::finished);
        set_install_scope(1, 1, 1);
        for (const auto& r : rows) {
            SCOPED_TRACE(r.name);
            EXPECT_EQ(std::filesystem::symlink_status(r.path).type() == std::filesystem::file_type::not_found, r.removed);
            std::filesystem::remove(r.path);
        }
        EXPECT_EQ(kt::read_file(t / "outside/target"), "not the installer's") << "a link goes, never its target";
    }
}

// File images travel in buffers that are used again for later files: each digest
// covers exactly its own file, whatever larger or smaller file a buffer held before.
TEST_F(product_fixture, DigestsOfMixedSizesOverReusedBuffers) {
    load(p.first);
    kt::gen_scope scope;
    kt::gen_write_install(p, p.first, scope, install_folder());
    // Sizes around the buffers' 64 KiB grain, one above what is kept for reuse, and
    // empty ones, in a pattern repeated over many files.
    const size_t sizes[] = {9u << 20, 0, 65537, 1, 65536, 3u << 20, 10, 200000, 65535, 0};
    std::map<std::string, std::string> want;
    int n = 0;
    for (auto& f : p.first.files) {
        if (!scope.wanted(f.cur())) continue;
        size_t size = sizes[static_cast<size_t>(n) % std::size(sizes)];
        if (size > (1u << 20) && n >= static_cast<int>(std::size(sizes))) size = 70000 + static_cast<size_t>(n);  // large ones once
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 31 + static_cast<size_t>(n)) % 26);
        kt::write_file(install_folder() + f.path, bytes);
        want[f.path] = md5_hex(bytes);
        ++n;
    }
    ASSERT_GE(n, 200);
    ASSERT_EQ(run_check(0), ins_check_answer::finished);
    auto got = have();
    for (auto& [path, digest] : want) EXPECT_EQ(got[path], digest) << path;
}

// Files are hashed through a fixed chunk: sizes on and around its bounds (and empty
// files between) each get the digest of exactly their own bytes.
TEST_F(product_fixture, DigestsAcrossChunkBounds) {
    load(p.first);
    kt::gen_scope scope;
    kt::gen_write_install(p, p.first, scope, install_folder());
    const size_t mib = size_t{1} << 20;
    const size_t sizes[] = {0, 1, mib - 1, mib, mib + 1, 2 * mib, 2 * mib + 3, 5 * mib + 12345};
    std::map<std::string, std::string> want;
    size_t n = 0;
    for (auto& f : p.first.files) {
        if (!scope.wanted(f.cur())) continue;
        if (n == std::size(sizes)) break;
        std::string bytes(sizes[n], '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + n * 7 + (i >> 20)) & 0xff);
        kt::write_file(install_folder() + f.path, bytes);
        want[f.path] = md5_hex(bytes);
        ++n;
    }
    ASSERT_EQ(n, std::size(sizes));
    ASSERT_EQ(run_check(0), ins_check_answer::finished);
    auto got = have();
    for (auto& [path, digest] : want) EXPECT_EQ(got[path], digest) << path;
}

// A file much larger than the check's buffers is hashed without being held in memory:
// the process's peak resident size grows by far less than the file.
TEST_F(product_fixture, LargeFileIsNotHeldInMemory) {
    load(p.first);
    kt::gen_scope scope;
    kt::gen_write_install(p, p.first, scope, install_folder());
    std::string target;
    for (auto& f : p.first.files)
        if (scope.wanted(f.cur())) target = f.path;
    ASSERT_FALSE(target.empty());
    // Sparse: zeros that cost no disk, read through the page cache, not the process.
    const off_t size = off_t{256} << 20;
    std::filesystem::resize_file(install_folder() + target, 0);
    std::filesystem::resize_file(install_folder() + target, static_cast<uintmax_t>(size));
    MD5_ctx ctx;
    MD5_init(&ctx);
    const std::string zeros(1 << 16, '\0');
    for (off_t done = 0; done < size; done += static_cast<off_t>(zeros.size()))
        MD5_update_large(&ctx, zeros.data(), static_cast<uint32_t>(zeros.size()));
    MD5_final(&ctx);
    struct rusage before {};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
    ASSERT_EQ(run_check(0), ins_check_answer::finished);
    struct rusage after {};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
    EXPECT_EQ(have()[target], MD5_digest_hex(ctx));
    const long grown_kib = after.ru_maxrss - before.ru_maxrss;
    EXPECT_LT(grown_kib, 64 * 1024) << "peak resident size grew by " << grown_kib << " KiB";
}

// A file that ends before the size it had when opened (a system file standing in for
// one cut short under the check) is a read failure: the check ends with 2, the error
// names the file, and the table keeps what it had for it.
TEST_F(product_fixture, FileShorterThanItsSizeIsAFailure) {
    // Kernel attribute files report a page as their size but hold a line or two.
    std::string short_file;
    for (const char* candidate : {"/sys/kernel/profiling", "/sys/kernel/mm/transparent_hugepage/enabled",
                                  "/sys/power/state", "/sys/kernel/kexec_loaded"}) {
        struct stat st {};
        if (::stat(candidate, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) continue;
        std::string text;
        if (::access(candidate, R_OK) != 0) continue;
        text = kt::read_file(candidate);
        if (text.size() < static_cast<size_t>(st.st_size)) {
            short_file = candidate;
            break;
        }
    }
    if (short_file.empty()) GTEST_SKIP() << "no readable kernel attribute file here";
    load(p.first);
    kt::gen_scope scope;
    kt::gen_write_install(p, p.first, scope, install_folder());
    std::string target;
    for (auto& f : p.first.files)
        if (scope.wanted(f.cur()) && target.empty()) target = f.path;
    std::filesystem::remove(install_folder() + target);
    std::filesystem::create_symlink(short_file, install_folder() + target);
    for (auto& f : ins_get_directory().files) f.current().sig_have = "before";
    ASSERT_EQ(run_check(0), ins_check_answer::failed);
    std::string text;
    const result_code rc = get_check_files_error(text);
    EXPECT_EQ(rc, make_error_code(4, EIO));
    EXPECT_EQ(text, install_folder() + target);
    EXPECT_EQ(have()[target], "before");
}

// A check left while large files are hashed and many more wait (the scan step's
// leave, on Cancel or a quit): finishing it returns at once, and a record stopped
// early, or never started, is neither marked as matching nor given a checksum.
TEST_F(product_fixture, FinishingALeftCheckStopsWhatIsInFlight) {
    const int files = 120;
    const uint64_t size = uint64_t{256} << 20;
    MD5_ctx ctx;
    MD5_init(&ctx);
    const std::string zeros(size_t{1} << 20, '\0');
    for (uint64_t done = 0; done < size; done += zeros.size())
        MD5_update_large(&ctx, zeros.data(), static_cast<uint32_t>(zeros.size()));
    MD5_final(&ctx);
    const std::string digest = MD5_digest_hex(ctx);
    // Every record wants the bytes it would find: only one read to its end matches.
    std::string text = "I\n1100 Version\nINSTALLER\nDIR big/\n";
    std::filesystem::create_directories(install_folder() + "big");
    for (int i = 0; i < files; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        text += "FILE 0 0 0 0 0 0 262144 262144 " + digest + " " + name + "\n";
        kt::write_file(install_folder() + "big/" + name, "");
        std::filesystem::resize_file(install_folder() + "big/" + name, size);  // sparse
    }
    kt::write_file(t / "directory.txt", text);
    ASSERT_EQ(UTL_read_directory(t / "directory.txt", ins_get_directory(), 1), 0);

    int cursor = 0;
    float progress = 0;
    ASSERT_EQ(check_files_poll(cursor, 0, progress), ins_check_answer::running);
    ASSERT_EQ(cursor, files);
    usleep(300 * 1000);  // the workers are inside their first files
    const auto start = std::chrono::steady_clock::now();
    finish_check_files();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 2.0) << "the records in flight were finished, not stopped";

    uint64_t read_whole = 0;
    for (auto& f : ins_get_directory().files) {
        const ins_file_version& v = f.current();
        if (v.sig_have.empty()) {
            EXPECT_EQ(v.matches, 0) << v.path;
            continue;
        }
        // Read to its end before the check was left.
        EXPECT_EQ(v.sig_have, digest) << v.path;
        EXPECT_EQ(v.matches, 1) << v.path;
        ++read_whole;
    }
    EXPECT_LT(read_whole, static_cast<uint64_t>(files));
    EXPECT_EQ(check_files_bytes_hashed(), read_whole * size);
}

TEST_F(product_fixture, NothingInScope) {
    load(p.first);
    std::filesystem::create_directories(install_folder());
    set_install_scope(0, 0, 0);
    int cursor = 0;
    float progress = -1;
    EXPECT_EQ(check_files_poll(cursor, 0, progress), ins_check_answer::finished);
    EXPECT_EQ(progress, 1.0f);
    EXPECT_EQ(cursor, static_cast<int>(ins_get_directory().files.size()));
}

// The plan of an update of a complete first-release install to the second release
// matches what the generator expects; then the folders and deletions happen.
TEST_F(product_fixture, UpdatePlanCreatesAndPrunesFolders) {
    kt::gen_scope scope;
    kt::gen_write_install(p, p.first, scope, install_folder());
    load(p.second);
    ASSERT_EQ(run_check(0), ins_check_answer::finished);
    ASSERT_TRUE(compute_update(1));
    kt::gen_update_plan want = kt::gen_expected_update(p, scope);
    std::vector<std::string> dl, del;
    for (auto& f : ins_get_directory().files) {
        if (f.current().needs_download) dl.push_back(f.current().path);
        if (f.current().needs_delete) del.push_back(f.current().path);
    }
    EXPECT_EQ(dl, want.download);
    EXPECT_EQ(del, want.remove);
    ASSERT_FALSE(del.empty());
    update_install_totals();
    EXPECT_EQ(ins_state().files_to_download, static_cast<int>(want.download.size()));
    EXPECT_EQ(ins_state().files_to_delete, static_cast<int>(want.remove.size()));

    ASSERT_EQ(create_install_folders(), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(install_folder() + "Resources/new stuff/deep"));
    EXPECT_TRUE(std::filesystem::is_directory(install_folder() + "Output/preferences"));
    delete_unneeded_files();
    for (auto& d : del) EXPECT_FALSE(std::filesystem::exists(install_folder() + d)) << d;
    EXPECT_FALSE(std::filesystem::exists(install_folder() + "Aircraft/Kestrel 200/plugins"))
        << "a folder emptied by the update is removed";
    EXPECT_TRUE(std::filesystem::is_directory(install_folder()));
}

// The decision table, one file per row, in one directory.
TEST(Plan, DecisionTable) {
    kt::temp_dir t;
    install_folder() = t / "i/";
    set_install_scope(1, 1, 0);
    ins_state().target_os = 3;
    clear_tile_selection();
    ins_state().selected(5, 12) = 1;
    struct row {
        std::string name;
        std::string records;  // FILE records (versions) of one path
        std::string have;     // sig_have
        int answer;           // what the dialog answers (-1: must not be asked)
        int download, remove;
    };
    const std::string A = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", B = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
                      U = "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu";
    auto rec = [](int flags, const std::string& s, const std::string& path, const std::string& tiles = "0 0 0 0") {
        return "FILE " + std::to_string(flags) + " 0 " + tiles + " 1 1 " + s + " " + path + "\n";
    };
    const std::vector<row> rows = {
        {"missing", rec(0, A, "f/missing"), "NONE", -1, 1, 0},
        {"missing gone", rec(0, A, "f/mgone") + rec(0, "GONE", "f/mgone"), "NONE", -1, 0, 0},
        {"unchanged", rec(0, A, "f/same"), A, -1, 0, 0},
        {"older version", rec(0, B, "f/older") + rec(0, A, "f/older"), B, -1, 1, 0},
        {"older then gone", rec(0, B, "f/og") + rec(0, "GONE", "f/og"), B, -1, 0, 1},
        {"user changed, replace", rec(0, A, "g/changed"), U, 0, 1, 0},
        {"user changed gone, delete", rec(0, "GONE", "g/cgone"), U, 0, 0, 1},
        {"user changed, keep", rec(0, A, "g/keep"), U, 1, 0, 0},
        {"never checked", rec(0, A, "g/unchecked"), "", 1, 0, 0},
        {"folder keep", rec(0, A, "k/one"), U, 3, 0, 0},
        {"folder keep, not asked again", rec(0, A, "k/two"), U, -1, 0, 0},
        {"folder act", rec(0, A, "r/one"), U, 2, 1, 0},
        {"folder act, not asked again", rec(0, "GONE", "r/two"), U, -1, 0, 1},
        {"selected scenery", rec(8, A, "s/sel", "5 12 5 12"), "NONE", -1, 1, 0},
        {"deselected scenery, unchanged", rec(8, A, "s/desel", "6 12 7 13"), A, -1, 0, 1},
        {"deselected scenery, missing", rec(8, A, "s/demiss", "6 12 7 13"), "NONE", -1, 0, 0},
        {"other platform", rec(2, A, "p/win"), "NONE", -1, 0, 0},
        {"optional group out of scope", rec(0x10, A, "p/group"), "NONE", -1, 0, 0},
    };
    std::string body = "I\n1100 Version\nINSTALLER\n";
    for (auto& r : rows) body += r.records;
    kt::write_file(t / "directory.txt", body);
    ASSERT_EQ(UTL_read_directory(t / "directory.txt", ins_get_directory(), 1), 0);
    auto& files = ins_get_directory().files;
    ASSERT_EQ(files.size(), rows.size());
    static std::map<std::string, int> answers;
    static std::vector<std::string> asked;
    answers.clear();
    asked.clear();
    for (size_t i = 0; i < rows.size(); ++i) {
        files[i].current().sig_have = rows[i].have;
        if (rows[i].answer >= 0) answers[install_folder() + files[i].current().path] = rows[i].answer;
    }
    ins_get_hooks().ask_file_modified = [](const std::string& full, int) {
        asked.push_back(full);
        return answers.count(full) ? answers[full] : 99;
    };
    ASSERT_TRUE(compute_update(1));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(files[i].current().needs_download, rows[i].download);
        EXPECT_EQ(files[i].current().needs_delete, rows[i].remove);
    }
    EXPECT_EQ(asked.size(), answers.size());

    // ask 0: every changed file is replaced or deleted, nobody is asked.
    asked.clear();
    ASSERT_TRUE(compute_update(0));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(files[7].current().needs_download, 1);

    // Cancel stops the plan.
    ins_get_hooks().ask_file_modified = [](const std::string&, int) { return 4; };
    EXPECT_FALSE(compute_update(1));
    ins_get_hooks().ask_file_modified = nullptr;

    // Nothing to download: every progress position is 0.5.
    for (auto& f : files) f.current().sig_have = f.current().sig_want == "GONE" ? "NONE" : f.current().sig_want;
    clear_tile_selection();
    for (int& c : ins_state().selected_tiles) c = 1;
    ASSERT_TRUE(compute_update(0));
    for (auto& f : files) EXPECT_FLOAT_EQ(f.current().progress_start, 0.5f);
}

TEST(Plan, DeletionAndFoldersFollowTheUsersFolderLink) {
    kt::temp_dir t;
    install_folder() = t / "i/";
    std::filesystem::create_directories(t / "outside");
    std::filesystem::create_directories(t / "i");
    kt::write_file(t / "outside/victim.txt", "an old file the user moved");
    std::filesystem::create_directory_symlink(t / "outside", t / "i/linked");
    set_install_scope(1, 1, 1);
    kt::write_file(t / "directory.txt", "I\n1100 Version\nINSTALLER\nFILE 0 0 0 0 0 0 1 1 GONE linked/victim.txt\n"
                                        "FILE 0 0 0 0 0 0 1 1 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa linked/new/x.txt\n");
    ASSERT_EQ(UTL_read_directory(t / "directory.txt", ins_get_directory(), 1), 0);
    auto& files = ins_get_directory().files;
    files[0].current().needs_delete = 1;
    files[1].current().needs_download = 1;
    delete_unneeded_files();
    EXPECT_FALSE(std::filesystem::exists(t / "outside/victim.txt"));
    EXPECT_TRUE(std::filesystem::is_symlink(t / "i/linked")) << "the user's link stays, though its folder is empty";
    EXPECT_TRUE(std::filesystem::is_directory(t / "outside"));
    EXPECT_EQ(create_install_folders(), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(t / "outside/new"));
    EXPECT_TRUE(std::filesystem::is_symlink(t / "i/linked"));
}

TEST(Plan, DeletingALinkedFileLeavesItsTargetAlone) {
    kt::temp_dir t;
    install_folder() = t / "i/";
    std::filesystem::create_directories(t / "outside");
    std::filesystem::create_directories(t / "i/sub");
    kt::write_file(t / "outside/secret.txt", "keep me");
    ASSERT_EQ(::chmod((t / "outside/secret.txt").c_str(), 0444), 0);
    std::filesystem::create_symlink(t / "outside/secret.txt", t / "i/sub/old.txt");
    set_install_scope(1, 1, 1);
    kt::write_file(t / "directory.txt", "I\n1100 Version\nINSTALLER\nFILE 0 0 0 0 0 0 1 1 GONE sub/old.txt\n");
    ASSERT_EQ(UTL_read_directory(t / "directory.txt", ins_get_directory(), 1), 0);
    ins_get_directory().files[0].current().needs_delete = 1;
    delete_unneeded_files();
    EXPECT_FALSE(std::filesystem::is_symlink(t / "i/sub/old.txt")) << "the link itself goes";
    struct stat st {};
    ASSERT_EQ(::stat((t / "outside/secret.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u) << "the file it pointed at keeps its mode";
    EXPECT_EQ(kt::read_file(t / "outside/secret.txt"), "keep me");
}

TEST(Plan, InstalledSceneryIsFoundThroughTheUsersLinks) {
    kt::temp_dir t;
    install_folder() = t / "i/";
    const std::string gs = t / "i/Global Scenery/";
    kt::write_file(gs + "A/Earth nav data/+30-130/x.dat", "x");                  // cell 5, 12 where it was put
    kt::write_file(t / "other disk/B/Earth nav data/+40-120/y.dat", "y");        // cell 6, 13 moved away
    kt::write_file(t / "other disk/C nav/+50-110/z.dat", "z");                   // cell 7, 14: its nav folder moved
    kt::write_file(t / "other disk/not a folder", "n");
    std::filesystem::create_directory_symlink(t / "other disk/B", gs + "B");
    kt::write_file(gs + "C/readme.txt", "c");
    std::filesystem::create_directory_symlink(t / "other disk/C nav", gs + "C/Earth nav data");
    std::filesystem::create_symlink(t / "other disk/not a folder", gs + "D");
    select_installed_tiles(0);
    std::vector<std::pair<int, int>> cells;
    for (int x = 0; x < ins_tile_columns; ++x)
        for (int y = 0; y < ins_tile_rows; ++y)
            if (ins_state().selected(x, y)) cells.emplace_back(x, y);
    EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{5, 12}, {6, 13}, {7, 14}}));
}

TEST(Plan, TilesNamesAndGroups) {
    EXPECT_EQ(ins_cell_folder_name(5, 12), "+30-130/");
    select_installed_tiles(1);
    EXPECT_EQ(ins_state().selected(5, 12), 1);
    EXPECT_EQ(ins_state().selected(4, 12), 0);
    EXPECT_EQ(ins_state().selected(33, 8), 1);

    kt::temp_dir t;
    install_folder() = t.path();
    kt::write_file(t / "Global Scenery/A/Earth nav data/+30-130/x.dat", "x");
    kt::write_file(t / "Global Scenery/Kestrion 11 Demo Areas/Earth nav data/+00-150/x.dat", "x");
    select_installed_tiles(0);
    int n = 0;
    for (int c : ins_state().selected_tiles) n += c;
    EXPECT_EQ(n, 1);
    EXPECT_EQ(ins_state().selected(5, 12), 1);

    kt::write_file(t / "directory.txt", "I\n1100 Version\nINSTALLER\n"
                                        "FILE 192 0 0 0 0 0 1 1 s a/x.dds\nFILE 192 0 0 0 0 0 1 1 s a/y.dds\n"
                                        "FILE 192 0 0 0 0 0 1 1 s b/z.dds\nFILE 64 0 0 0 0 0 1 1 s Resources/a.png\n"
                                        "FILE 8 0 1 2 2 3 1 1 s t.dat\n");
    ASSERT_EQ(UTL_read_directory(t / "directory.txt", ins_get_directory(), 1), 0);
    for (auto& f : ins_get_directory().files) f.current().needs_download = 1;
    std::vector<int> idx;
    EXPECT_EQ(next_request_group(0, idx), 2);
    EXPECT_EQ(idx, (std::vector<int>{0, 1}));
    EXPECT_EQ(next_request_group(3, idx), 4);
    EXPECT_EQ(download_name_for_file("Resources/a.png", 3), "Resources/a.png.zip");
    EXPECT_EQ(download_name_for_file("a/x.dds", 0), "a.zip");
    mark_available_tiles();
    n = 0;
    for (int c : ins_state().available_tiles) n += c;
    EXPECT_EQ(n, 4);
    EXPECT_EQ(ins_state().available(2, 3), 1);
    EXPECT_TRUE(is_damaged_download_code(0x70004E30u));
    EXPECT_TRUE(is_damaged_download_code(make_error_code(5, -103)));
    EXPECT_FALSE(is_damaged_download_code(make_error_code(1, 7)));
}

// What a stopped new installation removes is what its mkdir made, and only while it is
// still that folder: the run's own goes whole, with the empty levels it made above; a
// folder the user deleted and made again at once (which may well get the same inode
// number) is theirs; in a folder that was the user's all along, only the empty
// folders the run made go, deepest first. The listing the run added goes in each case.
TEST_F(product_fixture, AStoppedNewInstallationRemovesOnlyWhatIsStillItsOwn) {
    const char* const saved = std::getenv("XDG_DATA_HOME");
    const std::string saved_value = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", (t / "data/").c_str(), 1);
    load(p.first);
    const std::string known = t / "data/kestrion_install_11.txt";
    const struct {
        const char* name;
        bool users_before;  // the folder is there, with the user's file, before the run
        bool remade;        // the user deletes the run's folder and makes one of the same name
    } rows[] = {{"the run's own", false, false},
                {"deleted by the user and made again", false, true},
                {"the user's all along", true, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove_all(t / "p");
        std::filesystem::remove(known);
        install_folder() = t / "p/q/inst/";
        const std::string inst = install_folder();
        if (r.users_before) kt::write_file(inst + "letter.txt", "the user's own");
        ASSERT_EQ(run_check(0), ins_check_answer::finished);
        ASSERT_TRUE(compute_update(1));
        ins_new_install_marks marks;
        ASSERT_EQ(create_install_folders(&marks.folders), 0u);
        marks.listed = UTL_register_install(inst);
        ASSERT_TRUE(marks.listed);
        // A product file the run wrote.
        const std::string written = inst + "Resources/new stuff/deep/written.dat";
        kt::write_file(written, "product");
        struct stat before {};
        ASSERT_EQ(::stat(inst.c_str(), &before), 0);
        if (r.remade) {
            std::filesystem::remove_all(inst);
            kt::write_file(inst + "letter.txt", "the user's own");
            struct stat after {};
            ASSERT_EQ(::stat(inst.c_str(), &after), 0);
            if (after.st_ino != before.st_ino) std::printf("the new folder got another inode number here\n");
        }
        remove_new_installation(inst, marks);
        EXPECT_EQ(kt::read_file(known).find(inst), std::string::npos) << "still listed";
        if (!r.users_before && !r.remade) {
            EXPECT_FALSE(std::filesystem::exists(t / "p")) << "the run made p and q";
            EXPECT_TRUE(marks.folders.empty());
            continue;
        }
        ASSERT_TRUE(kt::file_exists(inst + "letter.txt")) << "the user's folder was deleted";
        EXPECT_EQ(kt::read_file(inst + "letter.txt"), "the user's own");
        if (r.users_before) {
            EXPECT_TRUE(kt::file_exists(written)) << "a product file written in the user's folder stays";
            // No empty folder the run made is left.
            for (const auto& e : std::filesystem::recursive_directory_iterator(inst))
                if (e.is_directory()) {
                    EXPECT_FALSE(std::filesystem::is_empty(e.path())) << e.path();
                }
        }
    }
    ::setenv("XDG_DATA_HOME", saved_value.c_str(), 1);
    if (!saved) ::unsetenv("XDG_DATA_HOME");
}

}  // namespace

