// Stopping the real program while the update wizard scans an installation whose
// directory lists files of several gibibytes (sparse: they cost no disk): the scan
// has the checksum workers deep inside those files and more of them waiting, and the
// program still ends within a few seconds. A pipe among the installed files neither
// holds the scan nor the quit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "e2e_fixture.h"
#include "zip_fixture.h"

namespace {

class E2eScanStop : public e2e::product_test {
protected:
    E2eScanStop() : e2e::product_test(61, 40, 1u << 20) {}
};

TEST_F(E2eScanStop, AQuitDuringTheScanOfLargeFilesEndsTheProgramAtOnce) {
    const kt::gen_product& p = site->product;
    kt::gen_write_install(p, p.first, kt::gen_scope{}, dest);
    // The release's directory with ten files of 4 GiB more.
    const int big_files = 10;
    const uint64_t big_size = uint64_t{4} << 30;
    std::string directory = kt::gen_directory_text(p.first, false, {}) + "DIR Resources/large/\n";
    std::filesystem::create_directories(dest + "Resources/large");
    for (int i = 0; i < big_files; ++i) {
        const std::string name = "part" + std::to_string(i) + ".dat";
        directory += "FILE 0 0 0 0 0 0 4194304 4194304 " + std::string(32, '0') + " " + name + "\n";
        kt::write_file(dest + "Resources/large/" + name, "");
        std::filesystem::resize_file(dest + "Resources/large/" + name, big_size);
    }
    kt::write_file(site->root / ("dl/" + p.final_folder + "/directory.txt.zip"),
                   kt::zip_build({{"directory.txt", directory, true, kt::zip_attr_file}}));

    const struct {
        const char* name;
        bool close_request;  // else SIGTERM
    } rows[] = {{"SIGTERM", false}, {"the window's close request", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        e2e::installer_run run(*home, display->name(), {dest, "--lookup_host=" + site->lookup_host()});
        ASSERT_TRUE(run.wait_window()) << run.log() << run.err();
        ASSERT_TRUE(run.wait_log("Updater selected installation " + dest + "\n")) << run.log();
        ASSERT_TRUE(run.key("Return"));
        ASSERT_TRUE(run.wait_log("\" to \"Scan Existing Files\"\n")) << run.log();
        sleep(3);  // each worker deep inside a large file, the others waiting
        ASSERT_TRUE(run.running()) << run.log();
        ASSERT_EQ(run.log_count("\" to \"Check Disk Space\"\n"), 0) << "the scan ended before the stop\n" << run.log();
        ASSERT_TRUE(r.close_request ? run.request_close() : run.signal(SIGTERM));
        // The bound is the test: a quit that waits for the scan's files answers -2.
        EXPECT_EQ(run.wait_exit(3), 0) << "-2: still running 3 s after the stop\n" << run.err() << run.log();
        EXPECT_EQ(e2e::error_lines(run.log()), "") << run.log();
    }
}

// A pipe with no writer at a listed path, or a link to one: the scan's open of it
// waited for ever, and a quit then waited for the scan. The scan ends and the update
// goes on to the disk page; a SIGTERM there ends the program at once.
TEST_F(E2eScanStop, APipeAtAListedPathEndsTheScan) {
    const kt::gen_product& p = site->product;
    kt::gen_write_install(p, p.first, kt::gen_scope{}, dest);
    std::string listed;
    for (const kt::gen_file& f : p.first.files)
        if (listed.empty() && kt::gen_scope{}.wanted(f.cur())) listed = dest + f.path;
    ASSERT_FALSE(listed.empty());
    const std::string target = *home / "elsewhere.fifo";
    ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0);

    const struct {
        const char* name;
        bool link;  // else the pipe itself
    } rows[] = {{"a pipe", false}, {"a link to a pipe", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove(listed);
        if (r.link) std::filesystem::create_symlink(target, listed);
        else ASSERT_EQ(::mkfifo(listed.c_str(), 0644), 0);
        e2e::installer_run run(*home, display->name(), {dest, "--lookup_host=" + site->lookup_host()});
        ASSERT_TRUE(run.wait_window()) << run.log() << run.err();
        ASSERT_TRUE(run.wait_log("Updater selected installation " + dest + "\n")) << run.log();
        ASSERT_TRUE(run.key("Return"));
        // The bound only ends a hang.
        EXPECT_TRUE(run.wait_log("\" to \"Check Disk Space\"\n", 1, 60)) << "the scan never ended\n" << run.log();
        EXPECT_EQ(run.log_count(listed + " is not a regular file: it is not read.\n"), 1) << run.log();
        ASSERT_TRUE(run.signal(SIGTERM));
        EXPECT_EQ(run.wait_exit(3), 0) << "-2: still running 3 s after the stop\n" << run.err() << run.log();
        EXPECT_EQ(e2e::error_lines(run.log()), "") << run.log();
    }
}

}  // namespace
