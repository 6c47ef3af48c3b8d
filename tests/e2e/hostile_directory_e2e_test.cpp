// Hostile install directories fetched by the real program's network update: one that
// unpacks to far more than any release, and one naming a file whose name holds
// terminal escapes and bells. Each ends the update on the finished page with the
// failure's text, and nothing of it reaches the installation.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "e2e_fixture.h"
#include "zip_fixture.h"

namespace {

const char* const script =
    "I\n1000\nCLI_SCRIPT\n"
    "test \"hostile directory\"\n"
    "wait text \"Kestrion 11 Web Updater\" 60\n"
    "wait 1\n"
    "press enter\n"
    "wait text \"There was a problem updating Kestrion.\" 60\n"
    "expect text \"(The technical problem was: FAILURE.)\"\n"
    "screenshot SHOT\n"
    "end\n"
    // Next on the finished page ends the program. Were the update
    // still going, it would take it on from the disk page.
    "press return\n"
    "wait 30\n"
    "quit\n";

class E2eHostileDirectory : public e2e::product_test {
protected:
    E2eHostileDirectory() : e2e::product_test(53, 40, 1u << 20) {}
};

TEST_F(E2eHostileDirectory, TheUpdateEndsOnTheFinishedPageAndWritesNothingOfIt) {
    const kt::gen_product& p = site->product;
    kt::gen_write_install(p, p.first, kt::gen_scope{}, dest);
    const std::string release = site->root / ("dl/" + p.final_folder + "/");
    const std::string hostile = "Resources/\x1b[31mred\x07/bell\x07\x1b]0;t\x07.txt";
    // The first release with one more file, under the hostile name, served beside it.
    kt::gen_release named = p.first;
    kt::gen_file extra = named.files.front();
    for (const kt::gen_file& f : named.files)
        if (f.cur().packing() == 0 && !f.cur().gone && !f.cur().tiles() && f.cur().platform() == 0) extra = f;
    ASSERT_EQ(extra.cur().packing(), 0);
    const std::string extra_bytes = kt::gen_bytes(p, extra.cur());
    extra.path = hostile;
    named.files.push_back(extra);

    const auto plain = [&] { return kt::gen_directory_text(p.first, false, {}); };
    const struct {
        const char* name;
        std::function<std::string()> directory;  // the text of "directory.txt"
        const char* host_tail;                   // after the host the server list names
        const char* extra_entry;                 // a second entry of the directory's archive, or null
        const char* failure;                     // on the finished page
        const char* logged;
        const char* shot;
    } rows[] = {
        {"160 MB in 1.9 million records",
         [] {
             return kt::gen_bulk_directory_text(
                 1900000, "FILE 0 0 0 0 0 0 1 4 d41d8cd98f00b204e9800998ecf8427e Resources/hostile/f%07zu.txt\n");
         },
         "", nullptr, "File too large",
         "Refused zip archive: it expands to 161500025 bytes, more than the limit of 67108864 bytes.",
         "hostile_directory_160_mb"},
        {"a path with escapes and bells", [&] { return kt::gen_directory_text(named, false, {}); }, "", nullptr,
         "The downloaded file cannot be read",
         "The install directory was refused: a folder with a control character: \"Resources/\\x1B[31mred\\x07/\"\n",
         "hostile_directory_escapes"},
        {"an archive entry with escapes and bells", plain, "", "\x1b[31mred\x07\r.txt", "Bad zip file",
         "Refused zip entry \"\\x1B[31mred\\x07\\r.txt\": control character in name.\n",
         "hostile_directory_zip_entry"},
        {"a server with escapes and bells", plain, "\x1b[31m\x07", nullptr, "URL using bad/illegal format or missing URL",
         "Download failed with error: 3 for URL http://SERVER\\x1B[31m\\x07/dl/",
         "hostile_directory_server"},
    };
    kt::write_file(release + hostile, extra_bytes);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        kt::gen_write_server_list(p, site->root.path(), site->lookup_host() + r.host_tail, p.opt.servers);
        std::vector<kt::zip_entry> entries{{"directory.txt", r.directory(), true, kt::zip_attr_file}};
        if (r.extra_entry) entries.push_back({r.extra_entry, "x", false, kt::zip_attr_file});
        const std::string zip = kt::zip_build(entries);
        ASSERT_LT(zip.size(), 8u << 20) << "within the download cap";
        kt::write_file(release + "directory.txt.zip", zip);
        kt::write_file(*home / "hostile.txt",
                       e2e::replaced(e2e::replaced(script, "FAILURE", r.failure), "SHOT", r.shot));
        e2e::installer_run run(*home, display->name(),
                               {"--ui_script=hostile.txt", dest, "--lookup_host=" + site->lookup_host()}, home->path());
        ASSERT_TRUE(run.wait_window()) << run.log() << run.err();
        // The bound only ends a hang.
        EXPECT_EQ(run.wait_exit(180), 0) << run.out() << run.err() << run.log();
        const std::string out = run.out(), log = run.log();
        EXPECT_EQ(out.find("Test failed"), std::string::npos) << out;
        EXPECT_NE(out.find("Executing:     end\n"), std::string::npos) << out;
        EXPECT_EQ(run.log_count(e2e::replaced(r.logged, "SERVER", site->lookup_host())), 1) << log;
        // Whatever the server listed is shown escaped: every line of the log is one the program wrote.
        EXPECT_EQ(kt::lines_with_control_bytes(log), "") << log;
        EXPECT_EQ(run.log_count("\" to \"Scan Existing Files\"\n"), 0) << "no step after the directory's\n" << log;
        EXPECT_FALSE(std::filesystem::exists(dest + "Resources/\x1b[31mred\x07")) << log;
        EXPECT_TRUE(e2e::keep_picture(home->path(), r.shot));
    }
}

}  // namespace
