// Hostile discs and hostile text from outside, through the real program and
// engine-driver: a pipe in place of the disc marker or of a product file on the
// disc, a disc whose folder name holds terminal escapes and whose directory archive
// is damaged, a directory whose checksum field holds them, and a server whose host
// in the server list holds them. A pipe with no writer
// used to hold an open for ever; escapes went into the log as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "e2e_fixture.h"
#include "zip_fixture.h"

namespace {

namespace fs = std::filesystem;

// Terminal escapes, a bell and a delete: none may reach the log as it is.
const std::string hostile = "\x1b[31m\x07\x7f";
const std::string hostile_escaped = "\\x1B[31m\\x07\\x7F";

// The folder's files and folders, for failure messages and for "nothing left".
std::vector<std::string> entries_of(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec)) out.push_back(e.path().string());
    return out;
}

class E2eHostileDisc : public e2e::product_test {
protected:
    // The discs' directory declares the lone cell's plain files larger than a file the
    // run holds in memory (8 MiB): the run reads them from the disc in pieces.
    E2eHostileDisc() : e2e::product_test(71, 40, 1u << 20) { options.declared_download_kb = 3 * 12 * 1024; }

    // engine-driver as the user, with the drives given and a bound that only ends a
    // hang (kt::within_seconds).
    kt::run_result engine_driver(const std::vector<std::string>& args, const std::string& drives) const {
        std::vector<std::string> argv{std::string(KESTRION_BINARY_DIR) + "/engine-driver"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv = kt::within_seconds(20, argv);
        std::vector<std::string> env = home->environment();
        for (std::string& e : env)
            if (e.rfind("KESTRION_OPTICAL_ROOTS=", 0) == 0) e = "KESTRION_OPTICAL_ROOTS=" + drives;
        return kt::run_program(argv, &env);
    }
};

// A pipe named as the disc marker: the self-copy's look for a disc at start-up and
// the disc probe pass it by. The program opens its first page, the menu for a
// computer with no product disc and no installation, and a SIGTERM ends it cleanly.
TEST_F(E2eHostileDisc, APipeAsTheDiscMarkerIsNoProductDisc) {
    const std::string drive = home->optical_drive();
    fs::create_directories(drive);
    ASSERT_EQ(::mkfifo((drive + "/dvd_version.txt").c_str(), 0644), 0) << std::strerror(errno);
    e2e::installer_run run(*home, display->name(), {}, home->path());
    ASSERT_TRUE(run.started());
    // The bound only ends a hang.
    ASSERT_TRUE(
        run.wait_log("Starting installer... opening wizard step \"Main Menu - No Existing Installation\"", 1, 60))
        << run.log() << run.err();
    EXPECT_TRUE(run.wait_window()) << run.log();
    run.screenshot("hostile_disc_pipe_marker");
    const std::string log = run.log();
    EXPECT_EQ(run.log_count("no-disc/dvd_version.txt is not a regular file: it is not read.\n"), 1) << log;
    EXPECT_EQ(run.log_count("First wizard: main_menu_brand_new_wizard ('', upgrade 0; 0 known installations, "
                            "partial 0, disc 0)"),
              1)
        << log;
    EXPECT_TRUE(run.signal(SIGTERM));
    EXPECT_EQ(run.wait_exit(60), 0) << run.log() << run.err();
}

// Which product file of the discs is a pipe.
struct pipe_file {
    const char* name;
    bool large;            // one the directory declares larger than a file the run holds in memory
    bool escaped_folders;  // the drives' folders hold escapes and a bell
};

void PrintTo(const pipe_file& p, std::ostream* os) { *os << p.name; }

class E2eHostileDiscFile : public E2eHostileDisc, public testing::WithParamInterface<pipe_file> {};

// A pipe in place of a product file on a disc is a disc file that cannot be read: the
// disc install ends with the install error, and the new installation and the
// temporary folder go.
TEST_P(E2eHostileDiscFile, APipeInPlaceOfAProductFileFailsTheDiscInstall) {
    const kt::gen_product& p = site->product;
    const std::map<std::string, double> declared = kt::gen_declared_download_kb(p);
    const kt::gen_file* chosen = nullptr;
    for (const kt::gen_file& f : p.first.files) {
        if (!kt::gen_scope{}.wanted(f.cur()) || f.cur().packing() != 0) continue;
        const bool large = declared.count(f.path) && declared.at(f.path) * 1024 > double(8u << 20);
        if (large == GetParam().large) {
            chosen = &f;
            break;
        }
    }
    ASSERT_NE(chosen, nullptr);
    // Both discs in drives of their own: the run needs no disc change.
    const std::string tail = GetParam().escaped_folders ? hostile : "";
    const std::string drive1 = *home / ("drive1" + tail), drive2 = *home / ("drive2" + tail);
    ASSERT_EQ(::rename((site->root / "disc1").c_str(), drive1.c_str()), 0) << std::strerror(errno);
    ASSERT_EQ(::rename((site->root / "disc2").c_str(), drive2.c_str()), 0) << std::strerror(errno);
    const std::string on_disc =
        (chosen->cur().disc == 0 ? drive1 : drive2) + "/" + p.final_folder + "/" + kt::gen_download_name(*chosen);
    ASSERT_TRUE(fs::is_regular_file(on_disc)) << on_disc;
    fs::remove(on_disc);
    ASSERT_EQ(::mkfifo(on_disc.c_str(), 0644), 0) << std::strerror(errno);

    const std::string log_file = *home / "engine log.txt";
    const kt::run_result r =
        engine_driver({"install", "--dest", dest, "--dvd", "--log", log_file}, drive1 + ":" + drive2);
    const std::string log = kt::file_exists(log_file) ? kt::read_file(log_file) : "";
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err << log;
    EXPECT_NE(r.err.find("engine-driver: install error: "), std::string::npos) << r.err;
    EXPECT_NE(log.find("Error reading DVD"), std::string::npos) << log;
    const std::string shown = e2e::replaced(on_disc, hostile, hostile_escaped);
    EXPECT_NE(log.find("Reading file: " + shown + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Error processing " + shown + ": "), std::string::npos) << log;
    EXPECT_EQ(kt::lines_with_control_bytes(log), "") << log;
    EXPECT_NE(r.out.find("install stopped: "), std::string::npos) << r.out;
    // Nothing left: no installation, no temporary folder.
    EXPECT_FALSE(fs::exists(dest)) << e2e::joined(entries_of(dest));
    EXPECT_EQ(e2e::joined(entries_of(*home / "tmp")), "");
}

INSTANTIATE_TEST_SUITE_P(Pipes, E2eHostileDiscFile,
                         testing::Values(pipe_file{"ReadWhole", false, false}, pipe_file{"ReadInPieces", true, false},
                                         pipe_file{"ReadWholeFromFoldersWithEscapes", false, true}),
                         [](const testing::TestParamInfo<pipe_file>& i) { return std::string(i.param.name); });

// A disc whose folder (as the label of a disc names its mount point) holds escapes,
// with a damaged directory archive, arriving while the menu of an existing
// installation shows: the arrival and the failed unpacking are logged with the
// folder escaped.
TEST_F(E2eHostileDisc, ADiscFolderWithEscapesIsLoggedEscaped) {
    const std::string drive = *home / ("disc" + hostile);
    const std::string shown = *home / ("disc" + hostile_escaped);
    const std::string disc = site->root / "disc1";
    kt::write_file(disc + "/" + site->product.final_folder + "/directory.txt.zip", "PK\x03\x04 damaged");
    kt::gen_write_install(site->product, site->product.first, kt::gen_scope{}, dest);
    kt::write_file(*home / ".local/share/kestrion_install_11.txt", dest + "\n");
    // The program looks only at that drive.
    e2e::installer_run run(*home, display->name(), {}, home->path(),
                           {e2e::find_program("env"), "KESTRION_OPTICAL_ROOTS=" + drive});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(
        run.wait_log("Starting installer... opening wizard step \"Main Menu - Existing Full Installation\"", 1, 60))
        << run.log() << run.err();
    ASSERT_EQ(::rename(disc.c_str(), drive.c_str()), 0) << std::strerror(errno);
    // The bounds only end a hang.
    EXPECT_TRUE(run.wait_log("Zip to file failed", 1, 60)) << run.log();
    // The disc scan's alert is fatal: asked to quit, the program passes it over and ends.
    EXPECT_TRUE(run.signal(SIGTERM));
    EXPECT_NE(run.wait_exit(60), -2);
    const std::string log = run.log();
    EXPECT_EQ(run.log_count("| Error during DVD scan: "), 1) << log;
    EXPECT_EQ(run.log_count("Media arrived: " + shown + "/\n"), 1) << log;
    EXPECT_EQ(run.log_count(". zip_file=" + shown + "/" + site->product.final_folder + "/directory.txt.zip, out_dir="),
              1)
        << log;
    EXPECT_EQ(kt::lines_with_control_bytes(log), "") << log;
    ::rename(drive.c_str(), disc.c_str());
}

// A directory whose checksum field for an installed file that the user changed holds
// escapes: the update logs the file it keeps with that field escaped.
TEST_F(E2eHostileDisc, AChecksumFieldWithEscapesIsLoggedEscaped) {
    const kt::gen_product& p = site->product;
    kt::gen_write_install(p, p.first, kt::gen_scope{}, dest);
    const kt::gen_file* changed = nullptr;
    for (const kt::gen_file& f : p.first.files)
        if (f.versions.size() == 1 && kt::gen_scope{}.wanted(f.cur()) && f.cur().packing() == 0) {
            changed = &f;
            break;
        }
    ASSERT_NE(changed, nullptr);
    const std::string text = kt::gen_directory_text(p.first, false, {});
    const std::string field = " " + changed->cur().md5 + " ";
    ASSERT_EQ(e2e::count_of(text, field), 1);
    kt::write_file(
        site->root / ("dl/" + p.final_folder + "/directory.txt.zip"),
        kt::zip_build({{"directory.txt", e2e::replaced(text, field, " " + hostile + " "), true, kt::zip_attr_file}}));

    const std::string log_file = *home / "engine log.txt";
    const kt::run_result r = engine_driver(
        {"update", "--dest", dest, "--lookup_host", site->lookup_host(), "--log", log_file}, home->optical_drive());
    const std::string log = kt::file_exists(log_file) ? kt::read_file(log_file) : "";
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err << log;
    EXPECT_EQ(e2e::count_of(log, "File: " + dest + changed->path + "  sig_want=" + hostile_escaped +
                                     "  sig_have=" + changed->cur().md5 + "\n"),
              1)
        << log;
    EXPECT_EQ(kt::lines_with_control_bytes(log), "") << log;
}

// A server list whose second server's host holds escapes and a bell: each download
// from it fails, and the failure's lines name its address escaped.
TEST_F(E2eHostileDisc, AServerWithEscapesIsLoggedEscaped) {
    const std::string list_path = site->root / "_lookup_11_/server_list_11.txt";
    const std::string bad_host = site->lookup_host() + hostile;
    kt::gen_write_server_list(site->product, site->root.path(), site->lookup_host(), 1);
    kt::write_file(list_path, e2e::replaced(kt::read_file(list_path), "ENDOFLIST\n",
                                            "SERVER " + bad_host + "\n" + site->product.opt.server_path +
                                                "\nHostile server\nENDOFLIST\n"));
    const std::string log_file = *home / "engine log.txt";
    const kt::run_result r = engine_driver(
        {"install", "--dest", dest, "--lookup_host", site->lookup_host(), "--log", log_file}, home->optical_drive());
    const std::string log = kt::file_exists(log_file) ? kt::read_file(log_file) : "";
    // The first failure from that server stops the run, as any failure not of the connection does.
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err << log;
    EXPECT_NE(r.err.find("engine-driver: install error: "), std::string::npos) << r.err;
    EXPECT_NE(log.find("Error processing http://" + site->lookup_host() + hostile_escaped + "/"), std::string::npos)
        << log;
    EXPECT_EQ(kt::lines_with_control_bytes(log), "") << log;
}

}  // namespace
