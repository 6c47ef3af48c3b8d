// engine-driver install and update with names and paths at what Linux takes: names
// of up to 255 bytes are replaced in place, and a new installation whose paths do not
// fit under its folder leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/files/FILE_path_parts.h"
#include "core/utils/MD5.h"
#include "http_test_server.h"
#include "product_gen.h"
#include "test_util.h"

namespace {

const std::string driver = std::string(KESTRION_BINARY_DIR) + "/engine-driver";

struct long_paths_driver : ::testing::Test {
    kt::temp_dir t;
    kt::gen_product p;
    std::string srv, dest, lookup;
    std::unique_ptr<kt::http_test_server> server;
    uint32_t next_content = 900000;

    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(driver)) << driver << " is not built";
        kt::clear_proxy_environment();
        kt::gen_options o;
        o.seed = 11;
        o.files = 50;
        o.size_bytes = 200000;
        p = kt::gen_build(o);
        srv = t / "srv/";
        dest = t / "inst/";
        std::filesystem::create_directories(srv);
        server = std::make_unique<kt::http_test_server>(srv);
        lookup = "127.0.0.1:" + std::to_string(server->port());
        p.opt.server_host = lookup;
    }

    // A plain file for every platform and scope, of `size` bytes of its own.
    kt::gen_version plain_version(uint64_t size) {
        kt::gen_version v;
        v.size = size;
        v.content = next_content++;
        v.md5 = md5_hex(kt::gen_bytes(p, v));
        return v;
    }

    std::vector<std::string> args(const std::string& command, const std::string& release) const {
        return {driver, command, "--dest", dest, "--lookup_host", lookup, "--release", release, "--log", t / "driver.log"};
    }
    // The known installations go to a folder of the test's own.
    std::vector<std::string> env() const { return kt::environment_with({}, {"XDG_DATA_HOME=" + t / "share"}); }
    void expect_no_temporary_file() const {
        for (const auto& f : std::filesystem::recursive_directory_iterator(dest))
            EXPECT_EQ(f.path().filename().string().find(".kstmp"), std::string::npos) << f.path();
    }
    std::string known() const {
        const std::string f = t / "share/kestrion_install_11.txt";
        return kt::file_exists(f) ? kt::read_file(f) : "";
    }
};

// An update replaces installed files whose names are as long as a name may be, through
// the writer in memory and through the file written ahead while it is unpacked.
TEST_F(long_paths_driver, AnUpdateReplacesFilesWithNamesUpTo255Bytes) {
    struct row {
        size_t name_bytes;
        uint64_t size;  // above 256 KiB the file is written ahead under its temporary name
    };
    const row rows[] = {{247, 3000}, {250, 3000}, {255, 3000}, {250, 300000}, {255, 300000}};
    std::vector<std::string> paths;
    for (const row& r : rows) {
        const std::string path = "Resources/long names/" + std::to_string(r.size) + std::string(r.name_bytes - 6, 'x') +
                                 std::string(6 - std::to_string(r.size).size(), 'y');
        ASSERT_EQ(path.size() - std::string("Resources/long names/").size(), r.name_bytes);
        kt::gen_file first{path, {plain_version(r.size)}};
        kt::gen_file second{path, {first.versions[0], plain_version(r.size + 1)}};
        p.first.files.push_back(first);
        p.second.files.push_back(second);
        paths.push_back(path);
    }
    kt::gen_write_servers(p, srv);
    kt::gen_write_install(p, p.first, kt::gen_scope{}, dest);
    for (size_t i = 0; i < paths.size(); ++i)
        ASSERT_EQ(md5_hex(kt::read_file(dest + paths[i])), p.first.find(paths[i])->cur().md5);

    const std::vector<std::string> e = env();
    const kt::run_result r = kt::run_program(args("update", "beta"), &e);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("install complete"), std::string::npos) << r.out << r.err;
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(std::to_string(rows[i].name_bytes) + " bytes, size " + std::to_string(rows[i].size));
        ASSERT_TRUE(kt::file_exists(dest + paths[i]));
        EXPECT_EQ(md5_hex(kt::read_file(dest + paths[i])), p.second.find(paths[i])->cur().md5) << "not replaced";
    }
    expect_no_temporary_file();
    EXPECT_EQ(kt::read_file(t / "driver.log").find("File name too long"), std::string::npos);
}

// Names of one folder whose temporary names are one and the same: a 250-byte name's
// temporary name is cut and carries a digest, and a 247-byte sibling named as that cut
// form has it too. Files of a mebibyte are written ahead under their temporary names
// several at once; each pair is installed and updated whole, run after run.
TEST_F(long_paths_driver, NamesWhoseTemporaryNamesMeetAreInstalledAndUpdated) {
    std::vector<std::string> paths;
    for (const char c : {'a', 'b', 'c'}) {
        const std::string name(250, c), temp = FILE_temp_name_for(name);
        const std::string sibling = temp.substr(2, temp.size() - 2 - 6);  // between ".~" and ".kstmp"
        ASSERT_EQ(sibling.size(), 247u);
        ASSERT_EQ(FILE_temp_name_for(sibling), temp);
        for (const std::string& n : {name, sibling}) {
            const std::string path = "Resources/long names/" + n;
            const kt::gen_version first = plain_version(1 << 20);
            p.first.files.push_back({path, {first}});
            p.second.files.push_back({path, {first, plain_version(1 << 20)}});
            paths.push_back(path);
        }
    }
    kt::gen_write_servers(p, srv);
    const std::vector<std::string> e = env();
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::filesystem::remove_all(dest);
        for (const auto& [command, release] : {std::pair{"install", &p.first}, std::pair{"update", &p.second}}) {
            SCOPED_TRACE(command);
            const kt::run_result r = kt::run_program(args(command, release->line), &e);
            ASSERT_EQ(r.exit_code, 0) << r.out << r.err << kt::read_file(t / "driver.log");
            for (const std::string& path : paths)
                EXPECT_EQ(md5_hex(kt::read_file(dest + path)), release->find(path)->cur().md5) << path.substr(21, 8);
            expect_no_temporary_file();
        }
    }
}

// A path the directory accepts that is longer than Linux takes once it is under the
// destination: the new installation fails, and neither its folders nor its listing stay.
TEST_F(long_paths_driver, ANewInstallationWhosePathsDoNotFitLeavesNothing) {
    kt::gen_write_servers(p, srv);
    const std::string place = t / "apps/";
    std::filesystem::create_directories(place);
    dest = place + "Kestrion 11/";
    for (const size_t bytes : {size_t{4090}, size_t{4096}}) {
        SCOPED_TRACE(std::to_string(bytes) + " bytes");
        kt::gen_release r = p.first;
        // Its folders take all but the last two bytes: the deepest cannot be made.
        r.files.push_back({kt::path_of(bytes - 2, 255) + "/f", {plain_version(10)}});
        ASSERT_EQ(r.files.back().path.size(), bytes);
        kt::write_file(srv + "dl/" + p.final_folder + "/directory.txt.zip",
                       kt::product_zip({{"directory.txt", kt::gen_directory_text(r, false, {})}}));

        std::filesystem::remove(t / "driver.log");
        const std::vector<std::string> e = env();
        const kt::run_result run = kt::run_program(args("install", "final"), &e);
        EXPECT_NE(run.exit_code, 0) << run.out << run.err;
        EXPECT_NE(kt::read_file(t / "driver.log").find("Error: File name too long"), std::string::npos) << run.out;
        EXPECT_FALSE(std::filesystem::exists(dest)) << "the failed installation's folders are still there";
        EXPECT_TRUE(std::filesystem::exists(place));
        EXPECT_EQ(known(), "") << "the failed installation is listed";
        std::filesystem::remove_all(dest);
    }
}

}  // namespace
