#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/files/windows_ofstream.h"
#include "test_util.h"

namespace {

TEST(ReplacingStream, NothingChangesUntilTheWholeFileIsClosed) {
    kt::temp_dir dir;
    const std::string path = dir / "a.prf";
    kt::write_file(path, "old\n");
    {
        windows_ofstream out;
        out.open_replacing(path, std::ios_base::out);
        ASSERT_TRUE(out.is_open());
        out << "new\n";
        out.flush();
        EXPECT_EQ(kt::read_file(path), "old\n");  // still the previous file
        out.close();
        EXPECT_FALSE(out.fail());
    }
    EXPECT_EQ(kt::read_file(path), "new\n");
    EXPECT_FALSE(kt::file_exists(dir / ".~a.prf.kstmp"));
}

TEST(ReplacingStream, AFailedWriteLeavesThePreviousFile) {
    kt::temp_dir dir;
    const std::string path = dir / "a.prf";
    kt::write_file(path, "old\n");
    windows_ofstream out;
    out.open_replacing(path, std::ios_base::out);
    out << "half";
    out.setstate(std::ios_base::badbit);  // as a failed write leaves it
    out.close();
    EXPECT_TRUE(out.fail());
    EXPECT_EQ(kt::read_file(path), "old\n");
    EXPECT_FALSE(kt::file_exists(dir / ".~a.prf.kstmp"));
}

unsigned mode_of(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return 01000000;
    return st.st_mode & 07777;
}

// A requested mode holds from the first byte on (the temporary file has it) and
// for the file put in place, whatever the previous file's mode and the umask.
TEST(ReplacingStream, RequestedModeHoldsFromTheStart) {
    kt::temp_dir dir;
    const mode_t old_mask = umask(022);
    struct row {
        unsigned asked, expect;
    } rows[] = {{0600, 0600}, {0640, 0640}, {0, 0644}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.asked);
        const std::string path = dir / "p.prf";
        kt::write_file(path, "old\n");
        chmod(path.c_str(), 0644);
        windows_ofstream out;
        out.open_replacing(path, std::ios_base::out, r.asked);
        ASSERT_TRUE(out.is_open());
        EXPECT_EQ(mode_of(dir / ".~p.prf.kstmp"), r.expect);
        out << "secret\n";
        out.close();
        EXPECT_FALSE(out.fail());
        EXPECT_EQ(kt::read_file(path), "secret\n");
        EXPECT_EQ(mode_of(path), r.expect);
    }
    umask(old_mask);
}

TEST(ReplacingStream, LinksAreWrittenThrough) {
    kt::temp_dir dir;
    const std::string target = dir / "target.prf";
    kt::write_file(target, "old\n");
    std::filesystem::create_symlink(target, dir / "link.prf");
    {
        windows_ofstream out;
        out.open_replacing(dir / "link.prf", std::ios_base::out);
        out << "through\n";
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.prf"));
    EXPECT_EQ(kt::read_file(target), "through\n");
}

// Runs as an unprivileged user in a child, since a read-only file does not stop root.
void read_only_is_refused(const std::string& root) {
    if (!kt::drop_root_privileges()) _exit(10);
    const std::string target = root + "target.prf";
    kt::write_file(target, "old\n");
    chmod(target.c_str(), 0444);
    windows_ofstream out;
    out.open_replacing(target, std::ios_base::out);
    if (out.is_open() || !out.fail()) _exit(11);
    _exit(kt::read_file(target) == "old\n" ? 0 : 12);
}

TEST(ReplacingStream, ReadOnlyFilesAreRefused) {
    kt::temp_dir dir;
    chmod(dir.path().c_str(), 0777);
    EXPECT_EXIT(read_only_is_refused(dir.path()), ::testing::ExitedWithCode(0), "");
}

}  // namespace

// A file the program keeps open (the log, a file being replaced) is closed in every
// program it starts.
TEST(OutputStream, DescriptorsAreClosedOnExec) {
    kt::temp_dir t;
    auto flags_of = [](const std::string& path) {
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (std::filesystem::read_symlink(e.path(), ec).string() == path)
                return fcntl(std::stoi(e.path().filename().string()), F_GETFD);
        }
        return -1;
    };
    windows_ofstream plain;
    plain.open(t / "plain.txt");
    ASSERT_TRUE(plain.is_open());
    EXPECT_EQ(flags_of(t / "plain.txt") & FD_CLOEXEC, FD_CLOEXEC);
    windows_ofstream replacing;
    replacing.open_replacing(t / "replaced.txt", std::ios_base::out);
    ASSERT_TRUE(replacing.is_open());
    EXPECT_EQ(flags_of(t / ".~replaced.txt.kstmp") & FD_CLOEXEC, FD_CLOEXEC);
}
