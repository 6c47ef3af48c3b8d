/*
 * Tests the zip extractor by building archives in the test, extracting them into a fresh output
 * folder and comparing the result code, the folder tree, file contents and the log. The
 * parameterized ZipTest fixture runs every case twice: once from an archive file on disk and once
 * from the same bytes in memory. Its SetUp opens a truncated log per test, and log_text flushes
 * that log before reading it. Separate suites measure a forked child's peak memory, step through
 * the in-memory read, seek and tell callbacks, refuse archive paths that are not files, write one
 * entry straight to a path, extract from several threads at once, and list entries from memory,
 * path and descriptor sources.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "core/files/FILE_utils.h"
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
    // Iterating with an error code keeps a missing or unreadable root from throwing. A missing
    // root gives the end iterator at once, so the result is an empty set.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Results go into a set, so comparisons ignore the order the iterator visits entries.
        std::string rel = fs::relative(it->path(), root).string();
        // is_directory follows links, so the is_symlink check keeps a link to a folder without the
        // "/". That lets tests tell a link from a real folder.
        out.insert(it->is_directory() && !it->is_symlink() ? rel + "/" : rel);
    }
    return out;
}

// Makes the only entry of a one-entry archive declare `size` bytes, in its local
// header and in the central directory, whatever its data holds.
std::string declaring(std::string zip, uint32_t size) {
    // With a single entry, the first local and central header signatures found are that entry's
    // own records. A missing signature is reported, but the writes below still run.
    const size_t local = zip.find(std::string("PK\x03\x04", 4)), central = zip.find(std::string("PK\x01\x02", 4));
    EXPECT_NE(local, std::string::npos);
    EXPECT_NE(central, std::string::npos);
    // Offset 22 of a local header and offset 24 of a central record hold the uncompressed size in
    // the zip format. The compressed size and data stay true, so only the declared size lies.
    std::memcpy(&zip[local + 22], &size, 4);
    std::memcpy(&zip[central + 24], &size, 4);
    return zip;
}

// The two ways the archive's bytes reach the extractor; each ZipTest case runs once per value.
enum class source { file, memory };

class ZipTest : public ::testing::TestWithParam<source> {
protected:
    // The log is truncated per test, so each test's log checks see only its own lines. out ends in
    // "/", which lets tests build entry paths by appending names.
    void SetUp() override {
        log_init_buffers();
        log_path = dir / "log.txt";
        log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
        out = dir / "base/out/";
        fs::create_directories(out);
    }
    void TearDown() override {
        // Syncing before the close makes buffered lines reach the file.
        log_sync();
        log_stream().close();
    }
    // In file mode, the same bytes are first written to archive.zip in the temp folder, so both
    // modes extract identical archives and must give identical results.
    result_code unzip(const std::string& bytes, std::string* first = nullptr) {
        if (GetParam() == source::memory) return FILE_unzip_memory(bytes.data(), bytes.size(), out, first);
        std::string archive = dir / "archive.zip";
        kt::write_file(archive, bytes);
        return FILE_unzip_file(archive, out, first);
    }
    std::string log_text() {
        // Log lines are buffered, so the flush comes before reading, or recent lines would be
        // missing.
        log_flush();
        return kt::read_file(log_path);
    }
    kt::temp_dir dir;
    std::string log_path, out;
};

// About 20,000 numbered, near-identical lines of several hundred kilobytes, which deflate shrinks
// a lot. It is used wherever a large deflated entry is needed.
const std::string big_text = [] {
    std::string s;
    for (int i = 0; i < 20000; ++i) s += "line " + std::to_string(i) + " of a text that packs well\n";
    return s;
}();

TEST_P(ZipTest, ArchivesAndWhatTheyLeave) {
    // first set to null means the out-pointer is not passed and the name is not checked.
    struct row {
        const char* what;
        std::vector<zip_entry> entries;
        result_code expect;
        std::set<std::string> tree;
        const char* first;
    };
    // The file entry's name is 200 + 1 + 104 = 305 bytes, past the 256 its row title mentions.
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
        {"an entry ending before its size writes nothing",
         {{"ok.txt", "fine"}, {"short.txt", "cut", false, 0, false, 10}},
         FILE_zip_short_read,
         {"ok.txt"},
         "ok.txt"},
        // Whatever cut it short, the library's failure included, an entry is short.
        {"an entry that inflate refuses writes nothing",
         {{"ok.txt", "fine"}, {"bad.txt", "damaged", true, 0, false, -1, true}},
         FILE_zip_short_read,
         {"ok.txt"},
         "ok.txt"},
        {"file under a missing folder", {{"nofolder/x.txt", "x"}}, make_error_code(rc_domain_errno, ENOENT), {}, "nofolder/x.txt"},
    };
    // Each row starts from an empty output folder, so trees from earlier rows do not mix in.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(out);
        fs::create_directories(out);
        // first starts as "unset" and is cleared only when a name is expected, so the check sees
        // only what unzip wrote. For "no entries", the expected "" holds whether unzip writes
        // nothing or writes an empty name.
        std::string first = "unset";
        std::string* first_out = r.first ? &first : nullptr;
        if (r.first) first.clear();
        // Expected trees show that __MACOSX and symlink entries leave nothing on disk. In the
        // failing rows, files extracted before the bad entry stay, while the bad entry itself is
        // never written.
        EXPECT_EQ(unzip(kt::zip_build(r.entries), first_out), r.expect);
        EXPECT_EQ(tree(out), r.tree);
        if (r.first) {
            EXPECT_EQ(first, r.first);
        }
    }
    fs::remove_all(out);
    fs::create_directories(out);
    // One extra run checks that nothing lands outside out: the tree of base holds only out and
    // what the archive put in it.
    ASSERT_EQ(unzip(kt::zip_build({{"a/", ""}, {"a/b.txt", big_text, true}})), 0u);
    EXPECT_EQ(kt::read_file(out + "a/b.txt"), big_text);
    EXPECT_EQ(tree(dir / "base/"), (std::set<std::string>{"out/", "out/a/", "out/a/b.txt"}));
}

// An existing folder and an existing longer file come before the archive.
TEST_P(ZipTest, ExistingFolderReusedAndFileReplaced) {
    fs::create_directories(out + "a");
    kt::write_file(out + "a/b.txt", "old contents that are longer");
    EXPECT_EQ(unzip(kt::zip_build({{"a/", ""}, {"a/b.txt", "new"}})), 0u);
    // Reading back exactly "new" shows the file was replaced, not overwritten in place with the
    // old tail left behind.
    EXPECT_EQ(kt::read_file(out + "a/b.txt"), "new");
    // The tree holding exactly these two paths shows that any temporary file made while writing
    // was removed.
    EXPECT_EQ(tree(out), (std::set<std::string>{"a/", "a/b.txt"}));  // no temporary left behind
}

// A CRC failure must leave the earlier file's contents in place and log the archive's failure
// line.
TEST_P(ZipTest, DamagedEntryKeepsThePreviousFile) {
    kt::write_file(out + "bad.txt", "previous");
    EXPECT_EQ(unzip(kt::zip_build({{"bad.txt", "damaged data", true, 0, true}})), FILE_zip_crc_error);
    EXPECT_EQ(kt::read_file(out + "bad.txt"), "previous");
    EXPECT_EQ(tree(out), (std::set<std::string>{"bad.txt"}));
    EXPECT_NE(log_text().find("Zip to file failed with error err = "), std::string::npos);
}

// A file whose folder cannot be opened gets the entry's own failure line, as a
// failed write of that file does, besides the archive's report line.
TEST_P(ZipTest, FileUnderAMissingFolderLogsTheEntryLine) {
    // The expected log line carries the code's numeric value as a signed 32-bit number.
    const result_code enoent = make_error_code(rc_domain_errno, ENOENT);
    EXPECT_EQ(unzip(kt::zip_build({{"nofolder/x.txt", "x"}})), enoent);
    const std::string log = log_text();
    EXPECT_NE(log.find("Zip to file failed with error " + std::to_string(static_cast<int32_t>(enoent)) + ". file = "), std::string::npos)
        << log;
    // The target path after "inFile=" is out plus the entry name, since out already ends in "/".
    EXPECT_NE(log.find(". inFile=" + out + "nofolder/x.txt.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Zip to file failed with error err = "), std::string::npos) << log;
    EXPECT_TRUE(tree(out).empty());
}

// The caller's limit on what the archive expands to: over it, the archive is
// refused with a clear code and a log line, and nothing is written or replaced.
TEST_P(ZipTest, LimitOnTheExpandedTotal) {
    // Only one.txt (1000 bytes) and two.txt (500 bytes) count, totalling 1500. The 4000-byte
    // __MACOSX and symlink entries are skipped and excluded, so a limit of 1500 passes and 1499
    // fails.
    const std::vector<zip_entry> entries = {{"a/", "", false, kt::zip_attr_dir},
                                            {"a/one.txt", std::string(1000, '1'), true},
                                            {"two.txt", std::string(500, '2')},
                                            {"__MACOSX/._two.txt", std::string(4000, 'm')},
                                            {"link", std::string(4000, 'l'), false, kt::zip_attr_symlink}};
    struct row {
        const char* what;
        std::string archive;
        uint64_t limit;
        result_code expect;
    } rows[] = {
        {"at the limit (skipped entries do not count)", kt::zip_build(entries), 1500, 0},
        {"one byte over", kt::zip_build(entries), 1499, FILE_zip_too_large},
        {"no limit", kt::zip_build(entries), FILE_zip_no_limit, 0},
        {"a small archive declaring 3 GiB", declaring(kt::zip_build({{"big.bin", "x"}}), 0xC0000000u), 256u << 20, FILE_zip_too_large},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(out);
        fs::create_directories(out);
        // A previous two.txt is written before every row. Finding it unchanged after a refusal
        // shows the check happens before any entry is written.
        kt::write_file(out + "two.txt", "previous");
        result_code rc;
        if (GetParam() == source::memory) {
            rc = FILE_unzip_memory(r.archive.data(), r.archive.size(), out, nullptr, r.limit);
        } else {
            kt::write_file(dir / "archive.zip", r.archive);
            rc = FILE_unzip_file(dir / "archive.zip", out, nullptr, r.limit);
        }
        EXPECT_EQ(rc, r.expect);
        if (r.expect == 0) {
            EXPECT_EQ(tree(out), (std::set<std::string>{"a/", "a/one.txt", "two.txt"}));
            EXPECT_EQ(kt::read_file(out + "two.txt"), std::string(500, '2'));
        } else {
            EXPECT_EQ(tree(out), (std::set<std::string>{"two.txt"}));
            EXPECT_EQ(kt::read_file(out + "two.txt"), "previous");
        }
    }
    EXPECT_EQ(result_code_text(FILE_zip_too_large), "File too large");
    const std::string log = log_text();
    // The refusal line names both the computed total and the limit, taken from the "one byte over"
    // row.
    EXPECT_NE(log.find("Refused zip archive: it expands to 1500 bytes, more than the limit of 1499 bytes."), std::string::npos) << log;
}

TEST_P(ZipTest, NotAnArchive) {
    // The archive holds one stored and one large deflated entry, so the truncated forms cut
    // through real data.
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
        // Every form, from empty to cut, gives the same cannot-open code and leaves the folder
        // empty.
        EXPECT_EQ(unzip(r.bytes), FILE_zip_cannot_open);
        EXPECT_TRUE(tree(out).empty());
    }
    EXPECT_NE(log_text().find("Unable to decompress a downloaded zip archive."), std::string::npos);
}

TEST_P(ZipTest, DamagedCompressedData) {
    // The directory is intact but the deflated bytes are not: a short read or a CRC
    // error, and no file.
    std::string bytes = kt::zip_build({{"a.txt", big_text, true}});
    // Offsets 200 to 259 lie past the single entry's 35-byte local header, inside its deflated
    // data. XOR with 0x55 corrupts them while the directory stays intact.
    for (size_t i = 200; i < 260; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x55);
    result_code rc = unzip(bytes);
    // Either code is accepted because corrupted deflate data may stop decoding early or decode to
    // bytes whose CRC does not match.
    EXPECT_TRUE(rc == FILE_zip_short_read || rc == FILE_zip_crc_error) << std::hex << rc;
    EXPECT_FALSE(kt::file_exists(out + "a.txt"));
}

TEST_P(ZipTest, HostileNamesWriteNothing) {
    // Besides, names longer than Linux takes: a folder could be made one inside another
    // that no path names whole afterwards.
    const std::string hostile[] = {"../x", "/abs",  "a/../../x", "C:x",          "a\\b",       "./x",    "a//b",
                                   "..",   "a/./b", "../",       "\x1b[31mred/", "a/bell\x07", "del\x7f",
                                   kt::path_of(4097, 255), kt::path_of(4096, 255) + "/", "a/" + std::string(256, 'c'),
                                   std::string(256, 'c') + "/", kt::path_of(44000, 245) + "/"};
    for (const std::string& name : hostile) {
        SCOPED_TRACE(name);
        fs::remove_all(out);
        fs::create_directories(out);
        // ok.txt and a/ come before the hostile entry, yet the output must stay empty. So names
        // are checked for the whole archive before any entry is written.
        std::vector<zip_entry> entries = {{"ok.txt", "fine"}, {"a/", ""}, {name, "evil"}};
        EXPECT_EQ(unzip(kt::zip_build(entries)), FILE_zip_bad_archive);
        EXPECT_TRUE(tree(out).empty());
        EXPECT_EQ(tree(dir / "base/"), (std::set<std::string>{"out/"}));
        // These checks cover escapes above the output folder and absolute paths at the filesystem
        // root.
        EXPECT_FALSE(kt::file_exists(dir / "x"));
        EXPECT_FALSE(kt::file_exists("/abs"));
    }
    // A NUL inside the stored name.
    EXPECT_EQ(unzip(kt::zip_build({{std::string("a\0b", 3), "evil"}})), FILE_zip_bad_archive);
    EXPECT_TRUE(tree(out).empty());
    const std::string log = log_text();
    EXPECT_NE(log.find("Refused zip entry"), std::string::npos);
    // Names with control characters are shown escaped, each refusal on its one line.
    for (const char* line : {"Refused zip entry \"\\x1B[31mred/\": control character in name.\n",
                             "Refused zip entry \"a/bell\\x07\": control character in name.\n",
                             "Refused zip entry \"del\\x7F\": control character in name.\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    // The whole log must contain no raw control bytes; refused names appear only in escaped form.
    EXPECT_EQ(kt::lines_with_control_bytes(log), "") << log;
    // Other bytes are names as stored, not valid UTF-8 ones too.
    EXPECT_EQ(unzip(kt::zip_build({{"caf\xc3\xa9 \x80\xff~!.txt", "fine"}})), 0);
    EXPECT_EQ(tree(out), (std::set<std::string>{"caf\xc3\xa9 \x80\xff~!.txt"}));
}

// Whether the path below root names something, followed folder by folder, so that
// paths longer than the system takes whole can be looked at.
bool exists_beneath(const std::string& root, const std::string& rel) {
    // Each folder is opened relative to the previous descriptor with O_PATH, so no single path
    // handed to the kernel is longer than one component. The last component is checked without
    // following links.
    int fd = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    size_t start = 0;
    // The loop ends as soon as an open fails, since fd turns negative and the function returns
    // false. Each parent descriptor is closed once its child is opened.
    for (size_t slash; fd >= 0 && (slash = rel.find('/', start)) != std::string::npos; start = slash + 1) {
        const int next = openat(fd, rel.substr(start, slash - start).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    struct stat st;
    // A name ending in "/" would leave an empty last component, which fstatat rejects. The caller
    // strips the slash first.
    const bool found = fd >= 0 && fstatat(fd, rel.substr(start).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (fd >= 0) close(fd);
    return found;
}

// Names as long as Linux takes are written, deeper below the output folder than a
// path names whole, and the tree delete still removes all of it.
TEST_P(ZipTest, NamesAsLongAsLinuxTakes) {
    const std::string file = kt::path_of(4096, 255), folder = kt::path_of(4095, 255) + "/",
                      name = "a/" + std::string(255, 'c');
    // The assertion makes sure the deepest file really lies beyond what a single 4096-byte path
    // can name.
    ASSERT_GT(out.size() + file.size(), 4096u) << "deeper than a path names";
    EXPECT_EQ(unzip(kt::zip_build(kt::zip_with_folders(
                  {{folder, "", false, kt::zip_attr_dir}, {file, "deep"}, {name, "wide"}}))),
              0u);
    EXPECT_TRUE(exists_beneath(out, file));
    // The trailing "/" is removed so the final folder is the component fstatat looks at.
    EXPECT_TRUE(exists_beneath(out, folder.substr(0, folder.size() - 1)));
    EXPECT_EQ(kt::read_file(out + name), "wide");
    // The tree delete must also reach entries too deep to name by one full path.
    EXPECT_EQ(FILE_delete_tree(out), 0u);
    EXPECT_FALSE(fs::exists(out));
}

TEST_P(ZipTest, LinksInTheOutputFolderAreNotFollowed) {
    const std::string outside = dir / "outside/";
    fs::create_directories(outside);
    kt::write_file(outside + "secret.txt", "keep me");
    // via is a link to a folder outside out, and f.txt is a link to a file there.
    ASSERT_EQ(symlink(outside.c_str(), (out + "via").c_str()), 0);
    ASSERT_EQ(symlink((outside + "secret.txt").c_str(), (out + "f.txt").c_str()), 0);

    // Going through via as a folder gives ENOTDIR, so the link is not followed, whether via is
    // used as a file's parent or declared as a folder entry.
    EXPECT_EQ(unzip(kt::zip_build({{"via/secret.txt", "overwritten"}})), make_error_code(rc_domain_errno, ENOTDIR));
    EXPECT_EQ(unzip(kt::zip_build({{"via/", ""}, {"via/new.txt", "x"}})), make_error_code(rc_domain_errno, ENOTDIR));
    EXPECT_EQ(tree(outside), (std::set<std::string>{"secret.txt"}));
    EXPECT_EQ(kt::read_file(outside + "secret.txt"), "keep me");

    // A link at a file's name is replaced by the file, its target untouched.
    EXPECT_EQ(unzip(kt::zip_build({{"f.txt", "new"}})), 0u);
    EXPECT_EQ(kt::read_file(outside + "secret.txt"), "keep me");
    struct stat st;
    // lstat looks at f.txt itself, showing it is now a regular file and not the link.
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
    // Both paths are passed to sh as $0 and $1 instead of being pasted into the command text, so
    // quotes or spaces in them cannot change the command.
    kt::run_result r = kt::run_program({"/bin/sh", "-c", "cd \"$0\" && zip -q -r \"$1\" tree", src, archive});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string first;
    EXPECT_EQ(unzip(kt::read_file(archive), &first), 0u);
    // The zip tool's first entry is the top folder, which is what first receives.
    EXPECT_EQ(first, "tree/");
    EXPECT_EQ(tree(out), (std::set<std::string>{"tree/", "tree/sub/", "tree/sub/big.txt", "tree/small.txt", "tree/empty.bin"}));
    EXPECT_EQ(kt::read_file(out + "tree/sub/big.txt"), big_text);
}

// Entries whose folders come and go in every order: each file holds its own name,
// so a file written into the wrong folder shows.
TEST_P(ZipTest, FoldersFollowEveryEntry) {
    struct row {
        const char* what;
        std::vector<std::string> names;  // folders end in "/"
    } rows[] = {
        {"back to a folder left earlier", {"a/", "a/b/", "a/b/x", "c/", "c/y", "a/b/z", "a/w", "c/z"}},
        {"a folder name that begins like its neighbour's", {"ab/", "a/", "a/x", "ab/x", "a/y", "ab/y"}},
        {"deep, shallow, deep again", {"p/", "p/q/", "p/q/r/", "p/q/r/1", "top", "p/q/r/2", "p/2", "p/q/3"}},
        {"one leaf name in sibling folders", {"m/", "n/", "m/f", "n/f", "m/g", "n/g"}},
        {"same depth, other branch", {"x/", "x/a/", "y/", "y/a/", "x/a/f", "y/a/f", "x/a/g"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(out);
        fs::create_directories(out);
        std::vector<zip_entry> entries;
        std::set<std::string> expect;
        for (const std::string& n : r.names) {
            // Each file holds "file " plus its own name. Names of even length are deflated and odd
            // ones stored, so both methods appear in every ordering.
            entries.push_back({n, n.back() == '/' ? "" : "file " + n, n.size() % 2 == 0, n.back() == '/' ? kt::zip_attr_dir : kt::zip_attr_file});
            expect.insert(n);
        }
        ASSERT_EQ(unzip(kt::zip_build(entries)), 0u);
        EXPECT_EQ(tree(out), expect);
        for (const std::string& n : r.names) {
            if (n.back() != '/') {
                EXPECT_EQ(kt::read_file(out + n), "file " + n) << n;
            }
        }
    }
}

// Entries of many sizes around the edges of the buffers through which archives
// and entries are read, many small entries after large ones, and an archive that
// follows other bytes (as a self-extracting one does).
TEST_P(ZipTest, EntriesOfEverySizeComeBackWhole) {
    // The fixed seed makes the random data and sizes the same on every run.
    std::mt19937 rng(7);
    auto random_bytes = [&](size_t n) {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(rng());
        return s;
    };
    std::vector<zip_entry> entries;
    // The sizes cluster around 131072 (128 KiB) and twice that plus one, so reads land just below,
    // on and just past those edges. Random data barely compresses, so these are stored.
    for (size_t size : {size_t{1}, size_t{131071}, size_t{131072}, size_t{131073}, size_t{262145}, size_t{300000}})
        entries.push_back({"stored" + std::to_string(size), random_bytes(size)});
    entries.push_back({"deflated-random", random_bytes(400000), true});
    entries.push_back({"deflated-text", big_text + big_text, true});
    // 400 small entries of 0 to 149 bytes, every third one deflated, follow the large ones.
    for (int i = 0; i < 400; ++i) entries.push_back({"s/" + std::to_string(i), random_bytes(i % 150), i % 3 == 0});
    // The s/ folder is inserted at index 3, before any s/ file, so its files find their folder
    // already made.
    entries.insert(entries.begin() + 3, {"s/", "", false, kt::zip_attr_dir});
    const std::string archive = kt::zip_build(entries);
    struct row {
        const char* what;
        std::string bytes;
    } rows[] = {
        {"plain", archive},
        {"after 70,000 other bytes", random_bytes(70000) + archive},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(out);
        fs::create_directories(out);
        ASSERT_EQ(unzip(r.bytes), 0u);
        for (const zip_entry& e : entries) {
            if (e.name.back() != '/') {
                ASSERT_EQ(kt::read_file(out + e.name), e.data) << e.name;
            }
        }
        // The count matches only if every entry, including the s/ folder, appears exactly once.
        EXPECT_EQ(tree(out).size(), entries.size());
    }
}

// How many descriptors the process holds.
size_t open_descriptors() {
    size_t n = 0;
    // The iterator itself holds one descriptor while counting, but it does so on every call, so
    // before and after counts stay comparable.
    for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) ++n;
    return n;
}

// Extractions that succeed or fail deep in a tree leave no descriptor open.
TEST_P(ZipTest, NoDescriptorLeftOpen) {
    const std::vector<zip_entry> deep = {{"a/", ""}, {"a/b/", ""}, {"a/b/c/", ""}, {"a/b/c/x", "x"}, {"a/y", "y"}};
    struct row {
        const char* what;
        std::vector<zip_entry> entries;
        result_code expect;
    } rows[] = {
        {"success", deep, 0},
        {"a missing folder three deep", {{"a/", ""}, {"a/b/", ""}, {"a/b/c/", ""}, {"a/b/c/x", "x"}, {"a/b/missing/x", "x"}},
         make_error_code(rc_domain_errno, ENOENT)},
        {"a bad CRC three deep", {{"a/", ""}, {"a/b/", ""}, {"a/b/c/", ""}, {"a/b/c/x", "damaged", true, 0, true}}, FILE_zip_crc_error},
        {"a hostile name", {{"a/", ""}, {"a/../x", "x"}}, FILE_zip_bad_archive},
        {"not an archive", {}, FILE_zip_cannot_open},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(out);
        fs::create_directories(out);
        // The "not an archive" row uses literal text instead of a built archive.
        const std::string bytes = r.expect == FILE_zip_cannot_open ? std::string("no zip here") : kt::zip_build(r.entries);
        // The bytes are built before counting, so only what unzip opens and closes is measured.
        const size_t before = open_descriptors();
        EXPECT_EQ(unzip(bytes), r.expect);
        EXPECT_EQ(open_descriptors(), before);
    }
}

// The name generator gives the suffixes File and Memory to the two runs of every ZipTest case.
INSTANTIATE_TEST_SUITE_P(Sources, ZipTest, ::testing::Values(source::file, source::memory),
                         [](const auto& info) { return info.param == source::file ? "File" : "Memory"; });

// The peak memory of a child that extracts the archive without a limit, in KiB.
long child_peak_kib(const std::string& archive, const std::string& out, result_code* result) {
    // Forking means the child's ru_maxrss reflects only this extraction, not the test process's
    // earlier peak. The result comes back through the pipe.
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        result_code rc = FILE_unzip_memory(archive.data(), archive.size(), out, nullptr);
        (void)!write(pipe_fds[1], &rc, sizeof rc);
        // _exit ends the child without running the exit handlers and destructors it copied from
        // the test process.
        _exit(0);
    }
    close(pipe_fds[1]);
    result_code rc = 1;
    // If the child sent nothing whole, rc stays 1, which no case expects.
    if (read(pipe_fds[0], &rc, sizeof rc) != static_cast<ssize_t>(sizeof rc)) rc = 1;
    close(pipe_fds[0]);
    int status = 0;
    struct rusage usage {};
    // wait4 returns that child's own resource use. An abnormal end or a failed pipe gives -1,
    // which the caller's assertions reject.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return -1;
    *result = rc;
    return usage.ru_maxrss;
}

// An entry that declares a gigabyte in an archive of about a hundred bytes takes
// no more memory than an honest small archive: buffers follow what was read.
TEST(ZipMemory, DeclaredSizeDecidesNoAllocation) {
    kt::temp_dir dir;
    const std::string out = dir / "out/";
    fs::create_directories(out);
    const std::string honest = kt::zip_build({{"big.bin", "x"}});
    // 1u << 30 declares a gigabyte for an entry whose data is one byte.
    const std::string lying = declaring(honest, 1u << 30);
    ASSERT_LT(lying.size(), 200u);
    result_code honest_rc = 1, lying_rc = 0;
    const long base = child_peak_kib(honest, out, &honest_rc);
    const long peak = child_peak_kib(lying, out, &lying_rc);
    ASSERT_GT(base, 0);
    ASSERT_GT(peak, 0);
    EXPECT_EQ(honest_rc, 0u);
    EXPECT_EQ(lying_rc, FILE_zip_short_read);
    // 128 * 1024 KiB is 128 MiB, far less than the declared gigabyte, so a buffer sized by the
    // declared size would fail this check.
    EXPECT_LT(peak - base, 128 * 1024) << "peak " << peak << " KiB against " << base << " KiB";
    // The honest child wrote big.bin first. The lying one failed with a short read and kept that
    // copy.
    EXPECT_EQ(tree(out), (std::set<std::string>{"big.bin"}));  // the honest copy, no temporary left
    EXPECT_EQ(kt::read_file(out + "big.bin"), "x");
}

TEST(ZipMemory, CallbacksReadSeekTell) {
    const char data[] = "0123456789";
    FILE_memory_archive rec;
    // The stream returned is the record itself, whatever name is passed to open.
    zlib_filefunc_def* f = FILE_fill_memory_filefunc(rec, data, 10);
    void* stream = f->zopen_file(f->opaque, "ignored", ZLIB_FILEFUNC_MODE_READ);
    EXPECT_EQ(stream, &rec);
    char buf[8] = {};
    EXPECT_EQ(f->zread_file(f->opaque, stream, buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(f->ztell_file(f->opaque, stream), 4);
    f->zseek_file(f->opaque, stream, 3, ZLIB_FILEFUNC_SEEK_CUR);
    // After the 4-byte read, the position is 4; seeking 3 from there gives 7, so only 3 of 8 bytes
    // remain.
    EXPECT_EQ(f->zread_file(f->opaque, stream, buf, 8), 3u);  // only what is left
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_EQ(f->zread_file(f->opaque, stream, buf, 8), 0u);
    // The wrapped value of -2 is taken as a signed offset from the end, giving position 8 in the
    // 10 bytes.
    f->zseek_file(f->opaque, stream, static_cast<uLong>(-2), ZLIB_FILEFUNC_SEEK_END);
    EXPECT_EQ(f->ztell_file(f->opaque, stream), 8);
    f->zseek_file(f->opaque, stream, 50, ZLIB_FILEFUNC_SEEK_SET);
    EXPECT_EQ(f->zread_file(f->opaque, stream, buf, 8), 0u);  // past the end: nothing
}

// An archive path that names something other than a file is refused at once; a
// FIFO is never waited on.
TEST(ZipSource, PathThatIsNotAFile) {
    kt::temp_dir dir;
    log_init_buffers();
    // These suites do not use the fixture, so each opens its own log.
    log_stream().open(dir / "log.txt", std::ios_base::out | std::ios_base::trunc);
    const std::string out = dir / "out/";
    fs::create_directories(out);
    fs::create_directories(dir / "folder.zip");
    // A plain read-only open of a FIFO with no writer would block, so returning here shows it is
    // refused before any such open.
    ASSERT_EQ(mkfifo((dir / "fifo.zip").c_str(), 0600), 0);
    for (const char* name : {"folder.zip", "fifo.zip", "missing.zip"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(FILE_unzip_file(dir / name, out, nullptr), FILE_zip_cannot_open);
    }
    EXPECT_TRUE(tree(out).empty());
    log_flush();
    log_sync();
    log_stream().close();
    EXPECT_NE(kt::read_file(dir / "log.txt").find("Unable to decompress a downloaded zip archive."), std::string::npos);
}

// One entry of an open archive written to a path: a new file, a replaced one, a
// damaged entry that keeps the previous file, and a missing folder.
TEST(ZipToFile, OneEntryToOnePath) {
    kt::temp_dir dir;
    log_init_buffers();
    log_stream().open(dir / "log.txt", std::ios_base::out | std::ios_base::trunc);
    fs::create_directories(dir / "sub");
    kt::write_file(dir / "sub/old.txt", "previous");
    kt::write_file(dir / "sub/kept.txt", "previous");
    struct row {
        const char* what;
        zip_entry entry;
        std::string target;
        result_code expect;
        const char* left;  // what the target holds afterwards; null: nothing there
    } rows[] = {
        {"new file", {"e", big_text, true}, "sub/new.txt", 0, nullptr},
        {"replaced file", {"e", "fresh"}, "sub/old.txt", 0, "fresh"},
        {"damaged entry", {"e", "damaged", true, 0, true}, "sub/kept.txt", FILE_zip_crc_error, "previous"},
        {"missing folder", {"e", "x"}, "nowhere/x.txt", make_error_code(rc_domain_errno, ENOENT), nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string archive = kt::zip_build({r.entry});
        FILE_memory_archive rec;
        // The name passed is not used by the memory callbacks. rec must outlive zf, and here both
        // live in the same iteration, with unzClose before rec goes away.
        unzFile zf = unzOpen2("", FILE_fill_memory_filefunc(rec, archive.data(), archive.size()));
        ASSERT_NE(zf, nullptr);
        ASSERT_EQ(unzGoToFirstFile(zf), UNZ_OK);
        unz_file_info info;
        ASSERT_EQ(unzGetCurrentFileInfo(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
        // zip_to_file is called directly with the current entry's info, with no archive-level
        // checks around it.
        EXPECT_EQ(zip_to_file(zf, dir / r.target, info), r.expect);
        unzClose(zf);
        // On success with no left value, the file must hold the entry's data. With a left value,
        // it holds that text. Otherwise nothing may exist at the target.
        if (r.expect == 0 && !r.left) {
            EXPECT_EQ(kt::read_file(dir / r.target), r.entry.data);
        } else if (r.left) {
            EXPECT_EQ(kt::read_file(dir / r.target), r.left);
        } else {
            EXPECT_FALSE(kt::file_exists(dir / r.target));
        }
    }
    EXPECT_EQ(tree(dir / "sub/"), (std::set<std::string>{"kept.txt", "new.txt", "old.txt"}));  // no temporary left
    log_flush();
    log_sync();
    log_stream().close();
    EXPECT_NE(kt::read_file(dir / "log.txt").find(". inFile=" + dir / "nowhere/x.txt.\n"), std::string::npos);
}

TEST(ZipConcurrency, SeveralThreadsExtractAtOnce) {
    kt::temp_dir dir;
    const std::string archive = kt::zip_build({{"a/", ""}, {"a/b.txt", big_text, true}, {"c.txt", "c"}});
    std::vector<std::thread> threads;
    // Pre-sizing the vector means each thread writes its own element and no reallocation happens
    // while the threads run.
    std::vector<result_code> results(4, 1);
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            std::string out = dir / ("t" + std::to_string(i) + "/");
            fs::create_directories(out);
            // All threads read the same archive bytes, each into its own folder.
            results[i] = FILE_unzip_memory(archive.data(), archive.size(), out, nullptr);
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(results[i], 0u);
        EXPECT_EQ(kt::read_file(dir / ("t" + std::to_string(i) + "/a/b.txt")), big_text);
    }
}

// The one entry reader gives the same entries, names whole, from memory, from a path
// and from a descriptor the caller keeps open.
TEST(ZipReader, EveryKindOfSourceGivesTheSameEntries) {
    kt::temp_dir dir;
    // The name is 300 + 1 + 5000 + 4 = 5305 bytes, and all of it must come back from every source.
    const std::string long_name = std::string(300, 'n') + "/" + std::string(5000, 'l') + ".dat";
    const std::string zip =
        kt::zip_build({{"a.txt", "hello\n"}, {long_name, std::string(3000, 'x'), true}, {"d/", ""}});
    const std::string path = dir / "a.zip";
    kt::write_file(path, zip);
    // The descriptor is opened once and shared by the "descriptor" row. The test closes it itself
    // at the end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct row {
        const char* name;
        std::function<bool(FILE_zip_reader&)> open;
    } rows[] = {
        {"memory", [&](FILE_zip_reader& r) { return r.open_memory(zip.data(), zip.size()); }},
        {"path", [&](FILE_zip_reader& r) { return r.open_file(path); }},
        {"descriptor", [&](FILE_zip_reader& r) { return r.open_descriptor(fd, zip.size()); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FILE_zip_reader reader;
        ASSERT_TRUE(r.open(reader));
        std::vector<std::pair<std::string, uint64_t>> seen;
        FILE_zip_entry e;
        // Entries are walked with first and then next until end of list, and every step in between
        // must succeed.
        for (int err = reader.first(); err != UNZ_END_OF_LIST_OF_FILE; err = reader.next()) {
            ASSERT_EQ(err, UNZ_OK);
            ASSERT_EQ(reader.read_entry(e), UNZ_OK);
            seen.emplace_back(e.name, e.info.uncompressed_size);
        }
        const std::vector<std::pair<std::string, uint64_t>> want = {{"a.txt", 6}, {long_name, 3000}, {"d/", 0}};
        EXPECT_EQ(seen, want);
    }
    // fcntl succeeds only on an open descriptor, so getting FD_CLOEXEC back shows the reader did
    // not close it.
    EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC) << "the caller's descriptor stays open";
    ::close(fd);

    FILE_zip_reader reader;
    EXPECT_FALSE(reader.open_memory("not a zip", 9));
    EXPECT_FALSE(reader.open_file(dir / "missing.zip"));
    EXPECT_FALSE(reader.open_descriptor(-1, 0));
    // After three failed opens, the reader holds no archive handle.
    EXPECT_EQ(reader.handle(), nullptr);
}

}  // namespace
