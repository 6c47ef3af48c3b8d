/*
 * Tests the file layer on Linux: path spelling and checks, embedded resources, and whole-file
 * reads and writes that report the source line of a failure. It also covers existence tests,
 * folder creation and deletion, filtered and sorted listings, and tree copy and delete that do not
 * follow links. The rest checks free space, mount lookup, system folders and launching a program
 * before quitting. Most cases work in a kt::temp_dir. Cases that need another environment, user or
 * exit run in a child, either this binary restarted on a disabled test or through EXPECT_EXIT. The
 * launch fixture swaps the shutdown and exit hooks so the test process keeps running.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "core/files/FILE_path_parts.h"
#include "core/files/FILE_utils.h"
#include "core/utils/log.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

// Wraps an errno value as the result_code the file functions return.
result_code err4(int e) { return make_error_code(rc_domain_errno, e); }

// Path of the running test binary, used to start it again as a child.
std::string self_exe() { return fs::read_symlink("/proc/self/exe").string(); }

// ---- Paths ----

// Linux names are taken byte for byte: ":", backslashes, Latin-1 bytes and a
// Windows-looking drive prefix all stay as written, and "/" is never turned round.
TEST(FilePaths, NormalizeKeepsLinuxPathsByteForByte) {
    struct row {
        std::string in;
        bool absolute;
    } rows[] = {
        {"C:\\Users\\me\\Desktop\\", true},
        {"dir\\sub:name", false},
        {"/home/we:ird/Desktop/", true},
        {"/home/back\\slash/", true},
        {"\\server", true},
        {"C:/x", false},
        {"name", false},
        {"", false},
        {"/home/caf\xE9\x80/file.txt", true},  // Latin-1 bytes, not UTF-8
        {"caf\xC3\xA9", false},
    };
    // Normalizing and native conversion leave every row unchanged, and the conversion returns the
    // length in bytes. A leading "/" or "\" counts as absolute, as does the backslash drive form,
    // but "C:/x" does not.
    for (const row& r : rows) {
        SCOPED_TRACE(r.in);
        std::string p = r.in;
        FILE_normalize_path(p);
        EXPECT_EQ(p, r.in);
        std::string shown = r.in;
        EXPECT_EQ(FILE_to_native_path(shown), r.in.size());
        EXPECT_EQ(shown, r.in);
        EXPECT_EQ(FILE_is_absolute(r.in), r.absolute);
    }
    EXPECT_EQ(FILE_strip_bad_chars("a/b<c>d:e|f?g*h~i\\j\"k"), "abcdefghijk");
}

// One spelling of a path: repeated slashes and "." levels go, ".." levels stay (what
// they name depends on the links before them), as do a final "/" and a relative start.
TEST(FilePaths, TidyGivesOneSpellingAndKeepsParentLevels) {
    const struct {
        const char* in;
        const char* out;
        bool parent;
    } rows[] = {{"/a/b/", "/a/b/", false},      {"/a//b//", "/a/b/", false},  {"/a/b/.", "/a/b/", false},
                {"/a/./b/./", "/a/b/", false},  {"//a/b", "/a/b", false},     {"/", "/", false},
                {"/.", "/", false},             {"a//b", "a/b", false},       {"./a", "a", false},
                {".", "./", false},             {"", "", false},              {"/a/x/../b/", "/a/x/../b/", true},
                {"/a/..", "/a/..", true},       {"/a/..b/", "/a/..b/", false}, {"/a/b../c", "/a/b../c", false}};
    // For example "/a/./b/./" tidies to "/a/b/", while "/a/x/../b/" keeps its ".." and reports a
    // parent level; "..b" and "b.." are ordinary names.
    for (const auto& r : rows) {
        EXPECT_EQ(FILE_tidy_path(r.in), r.out) << r.in;
        EXPECT_EQ(FILE_has_parent_level(r.in), r.parent) << r.in;
    }
}

TEST(FilePaths, ValidUtf8) {
    struct row {
        std::string text;
        bool valid;
    } rows[] = {{"plain", true},      {"\xC3\xA9", true},       {"\xE2\x82\xAC", true}, {"\xF0\x9F\x98\x80", true},
                {"\xC3", false},      {"\xE2\x82", false},      {"\x80", false},        {"\xF8\x88\x80\x80\x80", false},
                {"\xC3\x41", false},  {"\xC0\xAF", true}};  // overlong forms pass
    // Each row's bytes go in as a begin pointer and a one-past-end pointer.
    for (const row& r : rows) EXPECT_EQ(UTL_is_valid_utf8(r.text.data(), r.text.data() + r.text.size()), r.valid) << r.text;
}

TEST(FilePaths, ResourcePrefixAndLookup) {
    struct row {
        std::string in, out;
        bool stripped;
    } rows[] = {{"RESOURCE:white.png", "white.png", true}, {"RESOURCE:", "", true}, {"RESOURCE", "RESOURCE", false},
                {"resource:x", "resource:x", false}};
    for (const row& r : rows) {
        std::string p = r.in;
        // Only the exact upper-case "RESOURCE:" prefix is stripped, and the return says whether it
        // was.
        EXPECT_EQ(FILE_strip_resource_prefix(p), r.stripped) << r.in;
        EXPECT_EQ(p, r.out);
    }
    size_t size = 12345;
    EXPECT_TRUE(FILE_resource_exists("white.png"));
    const void* bytes = FILE_get_resource("white.png", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(bytes), 4), "\x89PNG");
    // size becomes the embedded file's length, which must equal the generated copy in the build
    // folder.
    EXPECT_EQ(size, fs::file_size(std::string(KESTRION_BINARY_DIR) + "/generated/resources/white.png"));
    size = 7;
    // A missing resource gives nullptr and leaves size as it was.
    EXPECT_EQ(FILE_get_resource("missing.png", &size), nullptr);
    EXPECT_EQ(size, 7u);
    EXPECT_FALSE(FILE_resource_exists("missing.png"));
}

// ---- Whole files, tests and folders ----

TEST(FileOps, ReadWriteAndTheirFailures) {
    kt::temp_dir dir;
    std::vector<char> bytes(300000);
    // Bytes follow i * 7, so a misplaced block of data would show as a mismatch.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    std::string src;
    int line = 0;
    // On success src is emptied and line set to -1, clearing whatever an earlier failure left.
    EXPECT_EQ(FILE_write_file(dir / "f.bin", bytes, &src, &line), 0u);
    EXPECT_EQ(src, "");
    EXPECT_EQ(line, -1);
    std::vector<char> back{'x'};
    // back starts with one byte to show the read replaces its content.
    EXPECT_EQ(FILE_read_file(dir / "f.bin", back, &src, &line), 0u);
    EXPECT_EQ(back, bytes);

    kt::write_file(dir / "empty", "");
    EXPECT_EQ(FILE_read_file(dir / "empty", back, nullptr, nullptr), 0u);
    EXPECT_TRUE(back.empty());

    back = {'x'};
    // A failed read empties back and names FILE_utils.cpp and the line of the failing step.
    EXPECT_EQ(FILE_read_file(dir / "missing", back, &src, &line), err4(ENOENT));
    EXPECT_TRUE(back.empty());
    EXPECT_NE(src.find("FILE_utils.cpp"), std::string::npos);
    EXPECT_GT(line, 0);
    const int open_line = line;
    EXPECT_EQ(FILE_read_file(dir.path(), back, &src, &line), err4(EISDIR));  // a folder fails at a later step
    // The folder opens, so it fails at a later step with a different line from the missing file's.
    EXPECT_NE(line, open_line);
    // A pipe with no writer is refused at once, not waited on.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(FILE_read_file(dir / "pipe", back, &src, &line), err4(ESPIPE));
    EXPECT_TRUE(back.empty());
    // Writing does not create missing parent folders.
    EXPECT_EQ(FILE_write_file(dir / "no/such/folder/f", bytes, &src, &line), err4(ENOENT));
    EXPECT_GT(line, 0);
}

// Reading into memory the caller places: the caller learns the exact size, and a
// reused buffer with stale bytes beyond it gets just the file's bytes.
TEST(FileOps, ReadIntoCallersMemory) {
    kt::temp_dir dir;
    kt::write_file(dir / "small", "abc");
    kt::write_file(dir / "empty", "");
    std::vector<char> buffer(64, 'z');
    std::vector<size_t> asked;
    // The callback is asked for exactly the file's size and returns where the bytes go; for the
    // empty file it gets 0 and returns nullptr.
    auto place = [&](size_t n) {
        asked.push_back(n);
        return n ? buffer.data() : nullptr;
    };
    size_t size = 99;
    EXPECT_EQ(FILE_read_file_into(dir / "small", place, &size), 0u);
    EXPECT_EQ(size, 3u);
    // Only three bytes are written, so the 'z' at index 3 is untouched.
    EXPECT_EQ(std::string(buffer.data(), 4), "abcz");
    EXPECT_EQ(FILE_read_file_into(dir / "empty", place, &size), 0u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(asked, (std::vector<size_t>{3, 0}));

    std::string src;
    int line = 0;
    size = 99;
    EXPECT_EQ(FILE_read_file_into(dir / "missing", place, &size, &src, &line), err4(ENOENT));
    // size is reset to 0 on failure.
    EXPECT_EQ(size, 0u);
    EXPECT_NE(src.find("FILE_utils.cpp"), std::string::npos);
    EXPECT_EQ(FILE_read_file_into(dir.path(), place, &size, &src, &line), err4(EISDIR));
    EXPECT_EQ(asked.size(), 2u) << "no memory is asked for a file that cannot be read";
}

TEST(FileOps, TestsFoldersAndDelete) {
    kt::temp_dir dir;
    kt::write_file(dir / "file", "x");
    EXPECT_TRUE(FILE_exists(dir / "file"));
    // FILE_exists is true for files, not for folders.
    EXPECT_FALSE(FILE_exists(dir.path()));
    EXPECT_FALSE(FILE_exists(dir / "missing"));
    EXPECT_TRUE(FILE_is_dir(dir.path()));
    EXPECT_TRUE(FILE_is_dir(dir / "."));
    EXPECT_FALSE(FILE_is_dir(dir / "file"));

    EXPECT_EQ(FILE_make_dir(dir / "new/"), 0u);
    EXPECT_TRUE(FILE_is_dir(dir / "new"));
    // Making an existing folder gives FILE_already_exists, which FILE_is_real_error does not
    // count, nor EEXIST or 0.
    EXPECT_EQ(FILE_make_dir(dir / "new/"), FILE_already_exists);
    EXPECT_EQ(FILE_make_dir(dir / "a/b/"), err4(ENOENT));  // only the last level is made
    EXPECT_FALSE(FILE_is_real_error(FILE_already_exists));
    EXPECT_FALSE(FILE_is_real_error(err4(EEXIST)));
    EXPECT_FALSE(FILE_is_real_error(0));
    EXPECT_TRUE(FILE_is_real_error(err4(ENOENT)));

    // An empty path gives ENOENT.
    EXPECT_EQ(FILE_delete(""), err4(ENOENT));
    EXPECT_EQ(FILE_delete(dir / "new"), err4(EISDIR));  // without "/" it is taken for a file
    EXPECT_EQ(FILE_delete(dir / "new/"), 0u);
    EXPECT_FALSE(FILE_is_dir(dir / "new"));
    EXPECT_EQ(FILE_delete(dir / "file"), 0u);
    EXPECT_FALSE(FILE_exists(dir / "file"));

    kt::write_file(dir / "ro", "x");
    chmod((dir / "ro").c_str(), 0444);
    // Only the owner's write bit is added: 0444 becomes 0644.
    EXPECT_EQ(FILE_clear_read_only(dir / "ro"), 0u);
    struct stat st;
    stat((dir / "ro").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(FILE_clear_read_only(dir / "ro"), 0u);  // left alone
    EXPECT_EQ(FILE_clear_read_only(dir / "missing"), err4(ENOENT));
}

// ---- Listings ----

TEST(FileListing, FiltersAndCaseInsensitiveOrder) {
    kt::temp_dir dir, outside;
    const std::string d = dir / "list/";
    for (const char* f : {"b", "A", ".x", "c.TXT", "d.png", "e.BMP", "f.inst", "g.keys", "Z.prf", "h.acf", "i.acf.inst", "j.INST"})
        kt::write_file(d + f, "x");
    for (const char* f : {"sub", "Resources", "Global Scenery 1", "custom scenery", ".hidden_dir", "Plugins"})
        fs::create_directories(d + f);
    fs::create_directory_symlink(outside.path(), d + "link");

    using names = std::vector<std::string>;
    struct row {
        int kind;
        names expect_names;
        std::vector<int> expect_kinds;
    } rows[] = {
        {0,
         {"A", "b", "c.TXT", "custom scenery", "d.png", "e.BMP", "f.inst", "g.keys", "Global Scenery 1", "h.acf", "i.acf.inst", "j.INST",
          "link", "Plugins", "Resources", "sub", "Z.prf"},
         {0, 0, 10, 1, 13, 13, 16, 22, 1, 3, 16, 16, 0, 1, 1, 1, 23}},
        {1, {"sub"}, {1}},
        {2,
         {".hidden_dir", ".x", "A", "b", "c.TXT", "custom scenery", "d.png", "e.BMP", "f.inst", "g.keys", "Global Scenery 1", "h.acf",
          "i.acf.inst", "j.INST", "link", "Plugins", "Resources", "sub", "Z.prf"},
         {1, 0, 0, 0, 10, 1, 13, 13, 16, 22, 1, 3, 16, 16, 0, 1, 1, 1, 23}},
        {3, {"h.acf", "sub"}, {3, 1}},
        {10, {"c.TXT"}, {10}},
        {13, {"d.png", "e.BMP", "sub"}, {13, 13, 1}},
        {16, {"f.inst", "h.acf", "i.acf.inst", "j.INST", "sub"}, {16, 3, 16, 16, 1}},
        {18, {}, {}},
        {23, {"Z.prf"}, {23}},
    };
    // Names sort without regard to case, so "g.keys" comes before "Global Scenery 1" ('.' before
    // 'l'). Kind 0 lists all non-dot entries: files tagged by their last ending ("i.acf.inst" gets
    // 16), folders 1 and the folder link 0. Kind 2 adds dot entries. Other kinds keep entries of
    // their own tag, some with "sub", and kind 1 keeps "sub" alone of the six folders.
    for (const row& r : rows) {
        SCOPED_TRACE(r.kind);
        // The outputs start stale to show each call replaces them.
        names n{"stale"};
        std::vector<int> k{99};
        EXPECT_EQ(FILE_get_directory(d, r.kind, n, k), static_cast<int>(r.expect_names.size()));
        EXPECT_EQ(n, r.expect_names);
        EXPECT_EQ(k, r.expect_kinds);
    }

    // Marker entries make a folder list as empty for the object kinds.
    kt::write_file(d + "sub/library.txt", "x");
    kt::write_file(d + "sub/q.txt", "x");
    names n;
    std::vector<int> k;
    // "library.txt" in sub empties kind 10, though kind 0 still sees both files.
    EXPECT_EQ(FILE_get_directory(d + "sub/", 10, n, k), 0);
    EXPECT_EQ(FILE_get_directory(d + "sub/", 0, n, k), 2);
    fs::create_directories(d + "sub/Earth Nav Data");
    fs::remove(d + "sub/library.txt");
    // An "Earth Nav Data" folder empties kinds 3 and 10 as well.
    EXPECT_EQ(FILE_get_directory(d + "sub/", 3, n, k), 0);
    EXPECT_EQ(FILE_get_directory(d + "sub/", 10, n, k), 0);
    EXPECT_EQ(FILE_get_directory(d + "sub/", 1, n, k), 1);  // the folder kind is not stopped
    // A missing folder lists nothing and returns 0.
    EXPECT_EQ(FILE_get_directory(d + "missing/", 0, n, k), 0);
}

// A folder named without its final "/" lists as the same folder, with no alert;
// the name filter keeps the names it matches, letters without regard to case.
TEST(FileListing, FolderWithoutSlashAndNameFilter) {
    kt::temp_dir dir;
    const std::string d = dir / "Airfoils";
    for (const char* f : {"a.txt", "B.TXT", "c.png", "ab", ".hidden.txt", "airfoils.afl"}) kt::write_file(d + "/" + f, "x");
    fs::create_directories(d + "/sub.txt");
    using names = std::vector<std::string>;
    struct row {
        std::string folder, filter;
        int kind;
        names expect;
    } rows[] = {
        {d, "", 0, {"a.txt", "ab", "airfoils.afl", "B.TXT", "c.png", "sub.txt"}},
        {d + "/", "*.*", 0, {"a.txt", "ab", "airfoils.afl", "B.TXT", "c.png", "sub.txt"}},
        {d, "*.txt", 0, {"a.txt", "B.TXT", "sub.txt"}},
        {d, "*.txt", 2, {".hidden.txt", "a.txt", "B.TXT", "sub.txt"}},
        {d + "/", "A*", 0, {"a.txt", "ab", "airfoils.afl"}},
        {d, "?.png", 0, {"c.png"}},
        {d, "a?", 0, {"ab"}},
        {d, "*b*", 0, {"ab", "B.TXT", "sub.txt"}},
        {d, "nothing", 0, {}},
        {d, "", 4, {"airfoils.afl"}},
        {dir / "missing", "", 0, {}},
    };
    // Filters use * and ? without regard to case and apply to folder names too ("sub.txt"). "*.*"
    // also matches "ab", so it lists like no filter. Dot entries pass only with kind 2, and kind 4
    // keeps only the .afl file.
    for (const row& r : rows) {
        SCOPED_TRACE(r.folder + " " + r.filter + " " + std::to_string(r.kind));
        names n{"stale"};
        std::vector<int> k{99};
        EXPECT_EQ(FILE_get_directory(r.folder, r.kind, n, k, r.filter), static_cast<int>(r.expect.size()));
        EXPECT_EQ(n, r.expect);
        EXPECT_EQ(k.size(), n.size());
    }
}

// ---- Trees ----

TEST(FileTrees, CopyAndDeleteNeverFollowLinksOut) {
    kt::temp_dir dir;
    const std::string outside = dir / "outside/", tree = dir / "tree";
    kt::write_file(outside + "target.txt", "keep");
    kt::write_file(tree + "/a/b.txt", "bee");
    kt::write_file(tree + "/top.txt", "top");
    fs::create_directory_symlink(outside, tree + "/a/dirlink");
    fs::create_symlink(outside + "target.txt", tree + "/filelink");

    // Copy merges into an existing folder and replaces files of the same name.
    kt::write_file(dir / "copy/top.txt", "old");
    kt::write_file(dir / "copy/extra.txt", "stays");
    // Copy merges: top.txt is overwritten, extra.txt stays, and both links are copied as links
    // with the same target.
    EXPECT_EQ(FILE_copy(tree, dir / "copy"), 0u);
    EXPECT_EQ(kt::read_file(dir / "copy/top.txt"), "top");
    EXPECT_EQ(kt::read_file(dir / "copy/extra.txt"), "stays");
    EXPECT_EQ(kt::read_file(dir / "copy/a/b.txt"), "bee");
    EXPECT_TRUE(fs::is_symlink(dir / "copy/a/dirlink"));
    EXPECT_TRUE(fs::is_symlink(dir / "copy/filelink"));
    EXPECT_EQ(fs::read_symlink(dir / "copy/filelink").string(), outside + "target.txt");

    // Copying a tree onto a link does not write through it.
    fs::create_directory_symlink(outside, dir / "copy2");
    EXPECT_EQ(FILE_copy(tree, dir / "copy2"), err4(ENOTDIR));

    // Deleting removes links without entering them, so outside still holds its one file
    // afterwards.
    EXPECT_EQ(FILE_delete_tree(tree + "/"), 0u);
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(FILE_delete_tree(dir / "copy/"), 0u);
    // copy2 is a link to a folder, so deleting it as a tree gives ENOTDIR.
    EXPECT_EQ(FILE_delete_tree(dir / "copy2/"), err4(ENOTDIR));
    std::vector<std::string> n;
    std::vector<int> k;
    EXPECT_EQ(FILE_get_directory(outside, 2, n, k), 1);
    EXPECT_EQ(kt::read_file(outside + "target.txt"), "keep");

    // A single file copy replaces the target; a link at the target is replaced, not followed.
    kt::write_file(dir / "one.txt", "one");
    fs::create_symlink(outside + "target.txt", dir / "two.txt");
    EXPECT_EQ(FILE_copy(dir / "one.txt", dir / "two.txt"), 0u);
    EXPECT_FALSE(fs::is_symlink(dir / "two.txt"));
    EXPECT_EQ(kt::read_file(dir / "two.txt"), "one");
    EXPECT_EQ(kt::read_file(outside + "target.txt"), "keep");
    EXPECT_EQ(FILE_copy_file(dir / "missing", dir / "x"), err4(ENOENT));
}

// A listing gives a folder the kind of its name's ending; the tree walks go by what
// the file system says, so a folder named like a file of each kind is copied and
// deleted as the folder it is, its own folders named like files too.
TEST(FileTrees, FoldersNamedLikeFilesAreWalkedAsFolders) {
    const char* names[] = {"a.ACF", "a.afl", "a.WPN", "a.obj", "a.wav", "a.SIT", "a.rep", "pack.txt", "a.fms", "a.FDR",
                           "a.bmp", "a.PNG", "a.pss", "a.IXN", "a.joy", "x.keys", "a.prf", "a.FLP", "a.fml", "y.inst",
                           "i.acf.inst", "directory.txt"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        kt::temp_dir dir;
        const std::string tree = dir / "tree/", folder = tree + name + "/";
        // A folder of the name holds a file and a subfolder of the same name, so both levels must
        // be walked as folders.
        kt::write_file(folder + "inner.txt", "in");
        kt::write_file(folder + name + "/deeper.dat", "deep");
        std::vector<std::string> n;
        std::vector<int> k;
        ASSERT_EQ(FILE_get_directory(tree, 2, n, k), 1);
        EXPECT_NE(k.at(0), 1) << "listed by its ending, not as a folder";

        EXPECT_EQ(FILE_copy(dir / "tree", dir / "copy"), 0u);
        EXPECT_EQ(kt::read_file(dir / "copy/" + name + "/" + name + "/deeper.dat"), "deep");
        EXPECT_EQ(FILE_delete_tree(tree), 0u);
        EXPECT_FALSE(fs::exists(tree));
        EXPECT_EQ(FILE_delete_tree(dir / "copy/"), 0u);
        EXPECT_FALSE(fs::exists(dir / "copy"));
    }
}

// A tree deeper than any path names (its folders made one inside another, as an
// archive's are) is deleted whole: its deep folders are reached through descriptors.
TEST(FileTrees, TreeDeeperThanAPathNamesIsDeleted) {
    kt::temp_dir dir;
    const std::string tree = dir / "tree/";
    fs::create_directories(tree);
    // Each level is made and entered through O_PATH descriptors with mkdirat and openat, so no
    // full path ever reaches the kernel.
    int fd = open(tree.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    size_t depth = tree.size();
    for (int level = 0; level < 40; ++level) {
        const std::string name = std::string(250, 'd') + (level % 2 ? ".txt" : "");  // every other one named like a file
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        // A file at every level gives the delete something besides folders to remove.
        const int side = openat(fd, "side.dat", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(side, 0);
        close(side);
        const int next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        depth += name.size() + 1;
    }
    close(fd);
    // 40 names of 250 bytes plus a slash make 10040, and the 20 ending in ".txt" add 80, plus the
    // root. That is over twice Linux's 4096-byte PATH_MAX.
    ASSERT_GT(depth, 2u * 4096) << "deeper than a path names";
    EXPECT_EQ(FILE_delete_tree(tree), 0u);
    EXPECT_FALSE(fs::exists(tree));
}

// Runs as an unprivileged user in a child, since permissions do not stop root.
void delete_stops_at_first_failure(const std::string& root) {
    // Exit codes 10 to 14 say which check failed; EXPECT_EXIT passes only on 0.
    if (!kt::drop_root_privileges()) _exit(10);
    kt::write_file(root + "t/a.txt", "a");
    kt::write_file(root + "t/b/locked.txt", "b");
    kt::write_file(root + "t/c.txt", "c");
    // b is made read-only so locked.txt cannot be removed from it.
    chmod((root + "t/b").c_str(), 0555);
    if (FILE_delete_tree(root + "t/") != err4(EACCES)) _exit(11);
    chmod((root + "t/b").c_str(), 0755);
    // a.txt is expected gone and c.txt kept, so deletion goes a, b, c and stops at the first
    // failure.
    if (fs::exists(root + "t/a.txt")) _exit(12);
    if (!fs::exists(root + "t/b/locked.txt")) _exit(13);
    if (!fs::exists(root + "t/c.txt")) _exit(14);
    _exit(0);
}

TEST(FileTrees, DeleteStopsAtTheFirstFailure) {
    kt::temp_dir dir;
    // Opened to everyone so the unprivileged child can write here.
    chmod(dir.path().c_str(), 0777);
    EXPECT_EXIT(delete_stops_at_first_failure(dir.path()), ::testing::ExitedWithCode(0), "");
}

// ---- Volumes ----

TEST(FileVolumes, FreeSpace) {
    kt::temp_dir dir;
    uint64_t total = 0, free_bytes = 0;
    // The file need not exist. Its volume gives total as f_blocks times f_frsize, as statvfs
    // reports it.
    ASSERT_EQ(FILE_get_free_space(dir / "not-yet-written.bin", &total, &free_bytes), 0u);
    struct statvfs sv;
    ASSERT_EQ(statvfs(dir.path().c_str(), &sv), 0);
    EXPECT_EQ(total, static_cast<uint64_t>(sv.f_blocks) * sv.f_frsize);
    EXPECT_GT(total, 0u);
    EXPECT_LE(free_bytes, total);
    EXPECT_EQ(FILE_get_free_space(dir / "file", nullptr, nullptr), 0u);  // outputs are optional
    total = free_bytes = 42;
    // On failure the outputs keep their old values.
    EXPECT_EQ(FILE_get_free_space(dir / "no/such/file", &total, &free_bytes), err4(ENOENT));
    EXPECT_EQ(total, 42u);
    EXPECT_EQ(free_bytes, 42u);
}

TEST(FileVolumes, MountHoldingAPath) {
    // Mount points and devices with blanks are written as octal escapes.
    const std::string mountinfo =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 11:0 / /media/user/KESTRION\\040DISC\\0401 ro,nosuid shared:9 - iso9660 /dev/sr0 ro\n"
        "41 22 0:50 / /mnt/back\\134slash rw - tmpfs my\\040tmp rw\n"
        "42 22 0:51 / /media/cd rw - udf /dev/sr1 rw\n";
    // The lookup turns \040 and \134 back into a blank and a backslash. It takes the longest mount
    // point that is a whole-component prefix, so "/media/cdrom/x" falls back to the root mount
    // rather than "/media/cd".
    struct row {
        std::string path, device, fs;
    } rows[] = {
        {"/media/user/KESTRION DISC 1/dvd_version.txt", "/dev/sr0", "iso9660"},
        {"/media/user/KESTRION DISC 1/", "/dev/sr0", "iso9660"},
        {"/media/user/KESTRION DISC 1", "/dev/sr0", "iso9660"},
        {"/media/cd", "/dev/sr1", "udf"},
        {"/media/cdrom/x", "/dev/sda1", "ext4"},
        {"/mnt/back\\slash/f", "my tmp", "tmpfs"},
        {"/home/user/", "/dev/sda1", "ext4"},
    };
    for (const row& r : rows) {
        std::string device, fs_type;
        EXPECT_TRUE(FILE_mount_holding(mountinfo, r.path, &device, &fs_type)) << r.path;
        EXPECT_EQ(device, r.device) << r.path;
        EXPECT_EQ(fs_type, r.fs) << r.path;
    }
    // Empty mount text finds nothing, and the outputs may be null.
    EXPECT_FALSE(FILE_mount_holding("", "/x", nullptr, nullptr));
}

TEST(FileVolumes, EjectOnlyTouchesOpticalMedia) {
    kt::temp_dir dir;
    // A plain folder and /proc give ENODEV rather than any eject.
    EXPECT_EQ(FILE_eject_media(dir.path()), err4(ENODEV));
    EXPECT_EQ(FILE_eject_media("/proc/self/"), err4(ENODEV));
}

// ---- System folders (in a child process with its own environment) ----

// Disabled so that it runs only as the child that FileSystemDirs starts.
TEST(FileSystemDirsChild, DISABLED_Report) {
    if (!std::getenv("KESTRION_FILE_DIRS_CHILD")) GTEST_SKIP() << "runs as a child of FileSystemDirs";
    // Prints each kind as kind<n>=<path> for the parent to parse, then asks for kind 3 again and
    // prints its mode.
    for (int kind : {0, 1, 2, 3, 4, 5, 9}) {
        std::string p;
        FILE_get_system_dir(kind, p);
        std::printf("kind%d=%s\n", kind, p.c_str());
    }
    std::string again;
    FILE_get_system_dir(3, again);
    struct stat st;
    stat(again.c_str(), &st);
    std::printf("again=%s\nmode=%o\n", again.c_str(), static_cast<unsigned>(st.st_mode & 0777));
    // A file left inside shows the temp folder is removed at exit even when not empty.
    kt::write_file(again + "inside/file.txt", "removed at exit with the folder");
}

// Starts the child test in a changed environment. Both XDG variables are added to the unset list
// so the parent's values never reach it, and rows that need them pass them in set. Only lines
// starting with kind, again= or mode= are kept, which skips gtest's own output.
std::map<std::string, std::string> run_dirs_child(const std::vector<std::string>& set, const std::vector<std::string>& unset) {
    std::vector<std::string> u = unset;
    u.push_back("XDG_DATA_HOME");
    u.push_back("XDG_CONFIG_HOME");
    std::vector<std::string> s = set;
    s.push_back("KESTRION_FILE_DIRS_CHILD=1");
    std::vector<std::string> env = kt::environment_with(u, s);
    kt::run_result r = kt::run_program({self_exe(), "--gtest_filter=FileSystemDirsChild.DISABLED_Report", "--gtest_also_run_disabled_tests"}, &env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::map<std::string, std::string> out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        const bool ours = line.rfind("kind", 0) == 0 || line.rfind("again=", 0) == 0 || line.rfind("mode=", 0) == 0;
        if (ours && eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

TEST(FileSystemDirs, EachKindFromTheEnvironment) {
    kt::temp_dir home, tmp, data, config;
    const std::string h = home.path(), exe = self_exe();
    // exe_dir keeps its final '/', as kind 0 is expected to.
    std::string exe_dir = exe.substr(0, exe.rfind('/') + 1);
    struct row {
        const char* what;
        std::vector<std::string> set;
        std::function<void()> prepare;
        std::string desktop, data_folder;
    };
    std::vector<row> rows = {
        {"bare home", {"HOME=" + h, "TMPDIR=" + tmp.path()}, [] {}, h, h + ".local/share/"},
        {"home with Desktop",
         {"HOME=" + h, "TMPDIR=" + tmp.path()},
         [&] { fs::create_directories(h + "Desktop"); },
         h + "Desktop/",
         h + ".local/share/"},
        {"user-dirs desktop and data home",
         {"HOME=" + h, "TMPDIR=" + tmp.path(), "XDG_CONFIG_HOME=" + config.path(), "XDG_DATA_HOME=" + data.path() + "share"},
         [&] {
             fs::create_directories(h + "Schreibtisch");
             kt::write_file(config / "user-dirs.dirs", "# made by a test\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
         },
         h + "Schreibtisch/",
         data.path() + "share/"},
    };
    std::set<std::string> temps;
    // Kind 0 is the binary's folder, 1 the binary, and 5 and 9 the home folder. Kind 2 is Desktop
    // if it exists, else home, or XDG_DESKTOP_DIR from user-dirs.dirs with $HOME expanded. Kind 4
    // is XDG_DATA_HOME or home's .local/share/.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        r.prepare();
        auto got = run_dirs_child(r.set, {});
        EXPECT_EQ(got["kind1"], exe);
        EXPECT_EQ(got["kind0"], exe_dir);
        EXPECT_EQ(got["kind2"], r.desktop);
        EXPECT_EQ(got["kind4"], r.data_folder);
        EXPECT_EQ(got["kind5"], h);
        EXPECT_EQ(got["kind9"], h);
        // Kind 3 is a new mode-700 folder under TMPDIR ending in '/'. It is the same for both
        // calls in one process, different for each process, and gone once the child exits.
        const std::string t = got["kind3"];
        EXPECT_EQ(t.rfind(tmp.path(), 0), 0u) << t;
        EXPECT_EQ(t.back(), '/');
        EXPECT_EQ(got["again"], t);  // once per process
        EXPECT_EQ(got["mode"], "700");
        EXPECT_FALSE(fs::exists(t)) << "removed at exit";
        temps.insert(t);
    }
    EXPECT_EQ(temps.size(), rows.size());  // unique per process

    // Without TMPDIR the temp folder goes under /tmp/.
    auto got = run_dirs_child({"HOME=" + h}, {"TMPDIR"});
    EXPECT_EQ(got["kind3"].rfind("/tmp/", 0), 0u) << got["kind3"];
}

// Folders whose names hold ":", a backslash and Latin-1 bytes come back exactly as
// the environment and user-dirs.dirs give them.
TEST(FileSystemDirs, OddBytesInNamesAreKept) {
    kt::temp_dir root, tmp;
    const std::string home = root / "we:ird\xE9\\home";
    const std::string config = root / "con:fig\xFC";
    const std::string data = root / "da\\ta:\xE4/share/";
    fs::create_directories(home);
    struct row {
        const char* what;
        std::vector<std::string> set;
        std::function<void()> prepare;
        std::string desktop, data_folder;
    };
    std::vector<row> rows = {
        {"bare home", {"HOME=" + home}, [] {}, home + "/", home + "/.local/share/"},
        {"home with Desktop", {"HOME=" + home + "/"}, [&] { fs::create_directories(home + "/Desktop"); }, home + "/Desktop/",
         home + "/.local/share/"},
        {"user-dirs desktop and data home",
         {"HOME=" + home, "XDG_CONFIG_HOME=" + config, "XDG_DATA_HOME=" + data},
         [&] {
             fs::create_directories(home + "/Bur\xE9" "au:1");
             kt::write_file(config + "/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bur\xE9" "au:1\"\n");
         },
         home + "/Bur\xE9" "au:1/", data},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        r.prepare();
        std::vector<std::string> set = r.set;
        set.push_back("TMPDIR=" + tmp.path());
        auto got = run_dirs_child(set, {});
        EXPECT_EQ(got["kind2"], r.desktop);
        EXPECT_EQ(got["kind4"], r.data_folder);
        // HOME with or without a final '/' gives the same result, home plus one '/'.
        EXPECT_EQ(got["kind5"], home + "/");
    }
}

// ---- Launching ----

struct launch_record {
    // Counts calls of the replaced shutdown and exit hooks, so a test can check the launcher asked
    // to quit once, saving or not, and with which code.
    int shutdowns = 0;
    bool saved = false;
    int exits = 0;
    int exit_code = -1;
} launched;

class FileLaunch : public ::testing::Test {
protected:
    // The hooks stand in for shutting down and exiting, so a launch returns to the test instead of
    // ending it.
    void SetUp() override {
        launched = launch_record{};
        FILE_get_launch_hooks().shutdown = [](bool save) {
            ++launched.shutdowns;
            launched.saved = save;
        };
        FILE_get_launch_hooks().exit_process = [](int code) {
            ++launched.exits;
            launched.exit_code = code;
        };
        // The helper writes its arguments, one a line, and whether descriptor N
        // of its parent reached it.
        helper = dir / "helper.sh";
        // The script writes to a .tmp file and renames it, so wait_for_output never reads half a
        // file; it also records its working folder.
        kt::write_file(helper,
                       "#!/bin/sh\n"
                       "pwd -P > \"$(dirname \"$0\")/cwd.txt\"\n"
                       "out=\"$(dirname \"$0\")/args.txt\"\n"
                       "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; if [ -e /proc/$$/fd/$KESTRION_PROBE_FD ]; then echo fd-inherited; else echo fd-closed; fi; } > \"$out.tmp\"\n"
                       "mv \"$out.tmp\" \"$out\"\n");
        chmod(helper.c_str(), 0755);
    }
    // Puts every hook back to its default so later tests are unaffected.
    void TearDown() override { FILE_get_launch_hooks() = FILE_launch_hooks{}; }
    std::string wait_for_output() {
        // Polls up to 500 times at 10 ms, five seconds, for the helper's output.
        for (int i = 0; i < 500 && !fs::exists(dir / "args.txt"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return kt::read_file(dir / "args.txt");
    }
    kt::temp_dir dir;
    std::string helper;
};

TEST_F(FileLaunch, ArgumentsArriveAsGivenWithoutAShell) {
    int probe = ::open("/dev/null", O_RDONLY);  // deliberately inheritable
    ASSERT_GE(probe, 3);
    setenv("KESTRION_PROBE_FD", std::to_string(probe).c_str(), 1);
    struct row {
        std::vector<std::string> args;
        bool save;
        std::string expect;
    } rows[] = {
        {{"one", "two words", "$HOME;touch pwned", "`id`"}, true, "one\ntwo words\n$HOME;touch pwned\n`id`\nfd-closed\n"},
        {{}, false, "fd-closed\n"},
    };
    // Shell characters arrive as literal text and the probe descriptor is closed in the child.
    // Each launch calls shutdown and exit once, with code 0 when no exit_code hook is set.
    for (const row& r : rows) {
        fs::remove(dir / "args.txt");
        launched = launch_record{};
        EXPECT_EQ(FILE_launch_and_quit(helper, r.args, r.save), 0);
        EXPECT_EQ(wait_for_output(), r.expect);
        EXPECT_EQ(launched.shutdowns, 1);
        EXPECT_EQ(launched.saved, r.save);
        EXPECT_EQ(launched.exits, 1);
        EXPECT_EQ(launched.exit_code, 0);
    }
    // The process ends with the run's own code.
    fs::remove(dir / "args.txt");
    launched = launch_record{};
    // With the exit_code hook set, the process exit uses its result.
    FILE_get_launch_hooks().exit_code = [] { return 1; };
    EXPECT_EQ(FILE_launch_and_quit(helper, std::vector<std::string>{}, true), 0);
    EXPECT_EQ(wait_for_output(), "fd-closed\n");
    EXPECT_EQ(launched.exit_code, 1);
    FILE_get_launch_hooks().exit_code = nullptr;
    // The argument text is one argument.
    fs::remove(dir / "args.txt");
    EXPECT_EQ(FILE_launch_and_quit(helper + "/", std::string("--a b"), false), 0);  // a trailing separator is dropped
    EXPECT_EQ(wait_for_output(), "--a b\nfd-closed\n");
    // The program starts in its own folder; the launcher's stays where it was.
    EXPECT_EQ(kt::read_file(dir / "cwd.txt"), fs::canonical(dir.path()).string() + "\n");
    EXPECT_NE(fs::current_path(), fs::canonical(dir.path()));
    // No file named by the row's text was made, so no shell ran it.
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    ::close(probe);
    unsetenv("KESTRION_PROBE_FD");
}

TEST_F(FileLaunch, ProgramsThatCannotStartAreRefused) {
    kt::write_file(dir / "plain.txt", "#!/bin/sh\necho hi\n");
    chmod((dir / "plain.txt").c_str(), 0644);
    // A missing file, a file without execute permission, a folder and an empty path each return -1
    // before any shutdown or exit.
    for (const std::string& p : {dir / "missing", dir / "plain.txt", dir.path(), std::string()}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(FILE_launch_and_quit(p, std::vector<std::string>{"x"}, true), -1);
    }
    EXPECT_EQ(launched.shutdowns, 0);
    EXPECT_EQ(launched.exits, 0);
}

}  // namespace

namespace {

// Copying a file or a tree onto itself must not empty the files it copies.
TEST(FileTrees, CopyOntoItselfLosesNothing) {
    // Each row copies a file onto itself or onto a hard link to it, or a tree onto itself; each
    // must return EINVAL and leave the contents unchanged.
    kt::temp_dir dir;
    fs::create_directory(dir / "t");
    struct row {
        std::function<result_code()> copy;
    } rows[] = {
        {[&] { return FILE_copy_file(dir / "f.txt", dir / "f.txt"); }},
        {[&] { return FILE_copy(dir / "f.txt", dir / "f.txt"); }},
        {[&] { return FILE_copy(dir / "f.txt", dir / "hard.txt"); }},
        {[&] { return FILE_copy(dir / "t", dir / "t"); }},
    };
    for (auto& r : rows) {
        // The hard link is remade each round so every row starts from the same state.
        fs::remove(dir / "hard.txt");
        kt::write_file(dir / "f.txt", "precious");
        kt::write_file(dir / "t/a.txt", "alpha");
        fs::create_hard_link(dir / "f.txt", dir / "hard.txt");
        EXPECT_EQ(r.copy(), make_error_code(rc_domain_errno, EINVAL));
        EXPECT_EQ(kt::read_file(dir / "f.txt"), "precious");
        EXPECT_EQ(kt::read_file(dir / "t/a.txt"), "alpha");
    }
}

}  // namespace
