#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

#include "core/files/FILE_zip.h"
#include "core/utils/log.h"
#include "test_util.h"
#include "zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using kt::zip_entry;

// Every path below root, relative, folders ending in "/", links not followed.
std::set<std::string> tree(const std::string& root) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string rel = fs::relative(it->path(), root).string();
        out.insert(it->is_directory() && !it->is_symlink() ? rel + "/" : rel);
    }
    return out;
}

enum class source { file, memory };

class ZipTest : public ::testing::TestWithParam<source> {
protected:
    void SetUp() override {
        log_init_buffers();
        log_path = dir / "log.txt";
        log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
        out = dir / "base/out/";
        fs::create_directories(out);
    }
    void TearDown() override {
        log_sync();
        log_stream().close();
    }
    result_code unzip(const std::string& bytes, std::string* first = nullptr) {
        if (GetParam() == source::memory) return FILE_unzip_memory(bytes.data(), bytes.size(), out, first);
        std::string archive = dir / "archive.zip";
        kt::write_file(archive, bytes);
        return FILE_unzip_file(archive, out, first);
    }
    std::string log_text() {
        log_flush();
        return kt::read_file(log_path);
    }
    kt::temp_dir dir;
    std::string log_path, out;
};

const std::string big_text = [] {
    std::string s;
    for (int i = 0; i < 20000; ++i) s += "line " + std::to_string(i) + " of a text that packs well\n";
    return s;
}();

TEST_P(ZipTest, ArchivesAndWhatTheyLeave) {
    struct row {
        const char* what;
        std::vector<zip_entry> entries;
        result_code expect;
        std::set<std::string> tree;
        const char* first;
    };
    const std::string long_dir(200, 'd'), long_file = std::string(100, 'f') + ".txt";
    const std::vector<row> rows = {
        {"stored", {{"a.txt", "alpha", false, kt::zip_attr_file}}, 0, {"a.txt"}, "a.txt"},
        {"deflated", {{"big.txt", big_text, true, kt::zip_attr_file}}, 0, {"big.txt"}, "big.txt"},
        {"folders and __MACOSX",
         {{"a/", "", false, kt::zip_attr_dir},
          {"a/b.txt", "bee", true, kt::zip_attr_file},
          {"__MACOSX/", "", false, kt::zip_attr_dir},
          {"__MACOSX/a/._b.txt", "junk", false, kt::zip_attr_file}},
         0,
         {"a/", "a/b.txt"},
         "a/"},
        {"symlink entry skipped",
         {{"target.txt", "t", false, kt::zip_attr_file}, {"link", "/etc/passwd", false, kt::zip_attr_symlink}, {"z.txt", "z"}},
         0,
         {"target.txt", "z.txt"},
         "target.txt"},
        {"empty file entry", {{"empty", ""}}, 0, {"empty"}, "empty"},
        {"name longer than 256 bytes",
         {{long_dir + "/", "", false, kt::zip_attr_dir}, {long_dir + "/" + long_file, "long"}},
         0,
         {long_dir + "/", long_dir + "/" + long_file},
         nullptr},
        {"no entries", {}, 0, {}, ""},
        {"bad CRC writes nothing", {{"ok.txt", "fine"}, {"bad.txt", "damaged", true, 0, true}}, FILE_zip_crc_error, {"ok.txt"}, "ok.txt"},
        {"file under a missing folder", {{"nofolder/x.txt", "x"}}, make_error_code(rc_domain_errno, ENOENT), {}, "nofolder/x.txt"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(out);
        fs::create_directories(out);
        std::string first = "unset";
        std::string* first_out = r.first ? &first : nullptr;
        if (r.first) first.clear();
        EXPECT_EQ(unzip(kt::zip_build(r.entries), first_out), r.expect);
        EXPECT_EQ(tree(out), r.tree);
        if (r.first) {
            EXPECT_EQ(first, r.first);
        }
    }
    fs::remove_all(out);
    fs::create_directories(out);
    ASSERT_EQ(unzip(kt::zip_build({{"a/", ""}, {"a/b.txt", big_text, true}})), 0u);
    EXPECT_EQ(kt::read_file(out + "a/b.txt"), big_text);
    EXPECT_EQ(tree(dir / "base/"), (std::set<std::string>{"out/", "out/a/", "out/a/b.txt"}));
}

TEST_P(ZipTest, ExistingFolderReusedAndFileReplaced) {
    fs::create_directories(out + "a");
    kt::write_file(out + "a/b.txt", "old contents that are longer");
    EXPECT_EQ(unzip(kt::zip_build({{"a/", ""}, {"a/b.txt", "new"}})), 0u);
    EXPECT_EQ(kt::read_file(out + "a/b.txt"), "new");
    EXPECT_EQ(tree(out), (std::set<std::string>{"a/", "a/b.txt"}));  // no temporary left behind
}

TEST_P(ZipTest, DamagedEntryKeepsThePreviousFile) {
    kt::write_file(out + "bad.txt", "previous");
    EXPECT_EQ(unzip(kt::zip_build({{"bad.txt", "damaged data", true, 0, true}})), FILE_zip_crc_error);
    EXPECT_EQ(kt::read_file(out + "bad.txt"), "previous");
    EXPECT_EQ(tree(out), (std::set<std::string>{"bad.txt"}));
    EXPECT_NE(log_text().find("Zip to file failed with error err = "), std::string::npos);
}

TEST_P(ZipTest, NotAnArchive) {
    const std::string good = kt::zip_build({{"a.txt", "alpha"}, {"b.txt", big_text, true}});
    struct row {
        const char* what;
        std::string bytes;
    } rows[] = {
        {"empty", ""},
        {"text", "this is not a zip archive at all"},
        {"truncated", good.substr(0, good.size() / 2)},
        {"central directory cut", good.substr(0, good.size() - 30)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(unzip(r.bytes), FILE_zip_cannot_open);
        EXPECT_TRUE(tree(out).empty());
    }
    EXPECT_NE(log_text().find("Unable to decompress a downloaded zip archive."), std::string::npos);
}

TEST_P(ZipTest, DamagedCompressedData) {
    // The directory is intact but the deflated bytes are not: a short read or a CRC
    // error, and no file.
    std::string bytes = kt::zip_build({{"a.txt", big_text, true}});
    for (size_t i = 200; i < 260; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x55);
    result_code rc = unzip(bytes);
    EXPECT_TRUE(rc == FILE_zip_short_read || rc == FILE_zip_crc_error) << std::hex << rc;
    EXPECT_FALSE(kt::file_exists(out + "a.txt"));
}

TEST_P(ZipTest, HostileNamesWriteNothing) {
    const char* hostile[] = {"../x", "/abs", "a/../../x", "C:x", "a\\b", "./x", "a//b", "..", "a/./b", "../"};
    for (const char* name : hostile) {
        SCOPED_TRACE(name);
        fs::remove_all(out);
        fs::create_directories(out);
        std::vector<zip_entry> entries = {{"ok.txt", "fine"}, {"a/", ""}, {name, "evil"}};
        EXPECT_EQ(unzip(kt::zip_build(entries)), FILE_zip_bad_archive);
        EXPECT_TRUE(tree(out).empty());
        EXPECT_EQ(tree(dir / "base/"), (std::set<std::string>{"out/"}));
        EXPECT_FALSE(kt::file_exists(dir / "x"));
        EXPECT_FALSE(kt::file_exists("/abs"));
    }
    // A NUL inside the stored name.
    EXPECT_EQ(unzip(kt::zip_build({{std::string("a\0b", 3), "evil"}})), FILE_zip_bad_archive);
    EXPECT_TRUE(tree(out).empty());
    EXPECT_NE(log_text().find("Refused zip entry"), std::string::npos);
}

TEST_P(ZipTest, LinksInTheOutputFolderAreNotFollowed) {
    const std::string outside = dir / "outside/";
    fs::create_directories(outside);
    kt::write_file(outside + "secret.txt", "keep me");
    ASSERT_EQ(symlink(outside.c_str(), (out + "via").c_str()), 0);
    ASSERT_EQ(symlink((outside + "secret.txt").c_str(), (out + "f.txt").c_str()), 0);

    EXPECT_EQ(unzip(kt::zip_build({{"via/secret.txt", "overwritten"}})), make_error_code(rc_domain_errno, ENOTDIR));
    EXPECT_EQ(unzip(kt::zip_build({{"via/", ""}, {"via/new.txt", "x"}})), make_error_code(rc_domain_errno, ENOTDIR));
    EXPECT_EQ(tree(outside), (std::set<std::string>{"secret.txt"}));
    EXPECT_EQ(kt::read_file(outside + "secret.txt"), "keep me");

    // A link at a file's name is replaced by the file, its target untouched.
    EXPECT_EQ(unzip(kt::zip_build({{"f.txt", "new"}})), 0u);
    EXPECT_EQ(kt::read_file(outside + "secret.txt"), "keep me");
    struct stat st;
    ASSERT_EQ(lstat((out + "f.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(kt::read_file(out + "f.txt"), "new");
}

TEST_P(ZipTest, ArchiveMadeByTheZipTool) {
    const std::string src = dir / "src/";
    kt::write_file(src + "tree/sub/big.txt", big_text);
    kt::write_file(src + "tree/small.txt", "small");
    kt::write_file(src + "tree/empty.bin", "");
    std::string archive = dir / "made.zip";
    kt::run_result r = kt::run_program({"/bin/sh", "-c", "cd \"$0\" && zip -q -r \"$1\" tree", src, archive});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string first;
    EXPECT_EQ(unzip(kt::read_file(archive), &first), 0u);
    EXPECT_EQ(first, "tree/");
    EXPECT_EQ(tree(out), (std::set<std::string>{"tree/", "tree/sub/", "tree/sub/big.txt", "tree/small.txt", "tree/empty.bin"}));
    EXPECT_EQ(kt::read_file(out + "tree/sub/big.txt"), big_text);
}

INSTANTIATE_TEST_SUITE_P(Sources, ZipTest, ::testing::Values(source::file, source::memory),
                         [](const auto& info) { return info.param == source::file ? "File" : "Memory"; });

TEST(ZipMemory, CallbacksReadSeekTell) {
    const char data[] = "0123456789";
    FILE_memory_archive rec;
    zlib_filefunc_def* f = FILE_fill_memory_filefunc(rec, data, 10);
    void* stream = f->zopen_file(f->opaque, "ignored", ZLIB_FILEFUNC_MODE_READ);
    EXPECT_EQ(stream, &rec);
    char buf[8] = {};
    EXPECT_EQ(f->zread_file(f->opaque, stream, buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(f->ztell_file(f->opaque, stream), 4);
    f->zseek_file(f->opaque, stream, 3, ZLIB_FILEFUNC_SEEK_CUR);
    EXPECT_EQ(f->zread_file(f->opaque, stream, buf, 8), 3u);  // only what is left
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_EQ(f->zread_file(f->opaque, stream, buf, 8), 0u);
    f->zseek_file(f->opaque, stream, static_cast<uLong>(-2), ZLIB_FILEFUNC_SEEK_END);
    EXPECT_EQ(f->ztell_file(f->opaque, stream), 8);
    f->zseek_file(f->opaque, stream, 50, ZLIB_FILEFUNC_SEEK_SET);
    EXPECT_EQ(f->zread_file(f->opaque, stream, buf, 8), 0u);  // past the end: nothing
}

TEST(ZipConcurrency, SeveralThreadsExtractAtOnce) {
    kt::temp_dir dir;
    const std::string archive = kt::zip_build({{"a/", ""}, {"a/b.txt", big_text, true}, {"c.txt", "c"}});
    std::vector<std::thread> threads;
    std::vector<result_code> results(4, 1);
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            std::string out = dir / ("t" + std::to_string(i) + "/");
            fs::create_directories(out);
            results[i] = FILE_unzip_memory(archive.data(), archive.size(), out, nullptr);
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(results[i], 0u);
        EXPECT_EQ(kt::read_file(dir / ("t" + std::to_string(i) + "/a/b.txt")), big_text);
    }
}

}  // namespace
