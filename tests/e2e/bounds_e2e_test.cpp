// Outside numbers and names the real program's network update is given, bounded: a
// size below zero in the install directory ends the update on the finished page before
// any figure is shown, and a server's name of megabytes in the server list is cut to
// what a line of the install page holds, with one log line.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "e2e_fixture.h"
#include "zip_fixture.h"

namespace {

// The log line of the wizard driver when the step of that title becomes current.
std::string entered(const std::string& title) { return "\" to \"" + title + "\"\n"; }

// The text of a directory with one field of the FILE record for `path` replaced
// (7 the download size, 8 the installed size).
std::string with_field(const std::string& directory, const std::string& path, size_t field, const std::string& value) {
    const std::string name = path.substr(path.rfind('/') + 1);
    std::istringstream in(directory);
    std::string out, line;
    int replaced = 0;
    while (std::getline(in, line)) {
        if (line.rfind("FILE ", 0) == 0 && line.size() > name.size() &&
            line.compare(line.size() - name.size() - 1, std::string::npos, " " + name) == 0) {
            std::istringstream words(line);
            std::vector<std::string> w;
            for (std::string word; words >> word;) w.push_back(word);
            w.at(field) = value;
            line.clear();
            for (const std::string& word : w) line += (line.empty() ? "" : " ") + word;
            ++replaced;
        }
        out += line + "\n";
    }
    EXPECT_EQ(replaced, 1) << path;
    return out;
}

class E2eBounds : public e2e::product_test {
protected:
    E2eBounds() : e2e::product_test(61, 40, 1u << 20) {}

    std::unique_ptr<e2e::installer_run> start(const std::string& script, const std::vector<std::string>& args) {
        kt::write_file(*home / "bounds.txt", script);
        std::vector<std::string> all{"--ui_script=bounds.txt", "--lookup_host=" + site->lookup_host()};
        all.insert(all.end(), args.begin(), args.end());
        auto run = std::make_unique<e2e::installer_run>(*home, display->name(), all, home->path());
        EXPECT_TRUE(run->wait_window()) << run->log() << run->err();
        return run;
    }
};

// A file of the installed release is missing, so the update has it to fetch, and its
// record gives a size below zero: the disk page never says "You are about to download
// -1000000 KB"; the directory is refused with its reason.
TEST_F(E2eBounds, ASizeBelowZeroEndsTheUpdateOnTheFinishedPage) {
    const kt::gen_product& p = site->product;
    const kt::gen_file* missing = nullptr;
    for (const kt::gen_file& f : p.first.files)
        if (f.cur().packing() == 0 && !f.cur().gone && !f.cur().tiles() && f.cur().platform() == 0 &&
            f.path.find(' ') == std::string::npos)
            missing = &f;
    ASSERT_NE(missing, nullptr);
    const std::string release = site->root / ("dl/" + p.final_folder + "/");
    const std::string directory = kt::gen_directory_text(p.first, false, {});
    const std::string script =
        "I\n1000\nCLI_SCRIPT\n"
        "wait text \"Kestrion 11 Web Updater\" 60\n"
        "wait 1\n"
        "press enter\n"
        "wait text \"There was a problem updating Kestrion.\" 60\n"
        "expect text \"(The technical problem was: The downloaded file cannot be read.)\"\n"
        "end\n"
        "press return\n"
        "wait 30\n"
        "quit\n";
    const struct {
        const char* name;
        size_t field;
    } rows[] = {{"download size", 7}, {"installed size", 8}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove_all(dest);
        kt::gen_write_install(p, p.first, kt::gen_scope{}, dest);
        ASSERT_TRUE(std::filesystem::remove(dest + missing->path));
        kt::write_file(release + "directory.txt.zip",
                       kt::zip_build({{"directory.txt", with_field(directory, missing->path, r.field, "-1000000.000"),
                                       true, kt::zip_attr_file}}));
        auto run = start(script, {dest});
        // The bound only ends a hang.
        EXPECT_EQ(run->wait_exit(180), 0) << run->out() << run->err() << run->log();
        const std::string out = run->out(), log = run->log();
        EXPECT_EQ(out.find("Test failed"), std::string::npos) << out;
        EXPECT_NE(out.find("Executing:     end\n"), std::string::npos) << out;
        EXPECT_EQ(run->log_count("The install directory was refused: a size of -1e+06 kilobytes for \"" +
                                 missing->path + "\"\n"),
                  1)
            << log;
        EXPECT_EQ(run->log_count(entered("Check Disk Space")), 0) << log;
        EXPECT_EQ(run->log_count(entered("Install")), 0) << log;
        EXPECT_FALSE(std::filesystem::exists(dest + missing->path)) << log;
    }
}

// A server list under its download cap whose one server has a name of 7 MB: the
// install page shows the name's first 128 bytes, and the log says once that it was cut.
// One changed file of the beta release comes a few bytes at a time, so the page stays
// while it is looked at.
TEST_F(E2eBounds, AServerNameOfMegabytesIsCutOnTheInstallPage) {
    const kt::gen_product& p = site->product;
    kt::gen_write_install(p, p.first, kt::gen_scope{}, dest);
    kt::gen_scope scope;
    for (const kt::gen_file& f : p.first.files)
        if (f.cur().tiles() && f.path.find("/Earth nav data/") != std::string::npos &&
            f.path.rfind("Global Scenery/Kestrion 11 Demo Areas/", 0) != 0)
            scope.cells.emplace_back(f.cur().x0, f.cur().y0);
    std::string held;
    for (const std::string& path : kt::gen_expected_update(p, scope).download) {
        const kt::gen_file* f = p.second.find(path);
        if (f && f->cur().packing() != 192 && f->path.find(' ') == std::string::npos && f->cur().size > 8 * 1024) {
            held = "/dl/" + p.beta_folder + "/" + kt::gen_download_name(*f);
            break;
        }
    }
    ASSERT_NE(held, "");
    site->server->set_fault(held, kt::http_fault_spec(kt::http_fault::slow_drip).with_bytes(64).with_interval_ms(50));

    std::string name = "Mirror ";
    while (name.size() < 7000000) name += "abcdefghij";
    const std::string list_path = site->root / "_lookup_11_/server_list_11.txt";
    std::string list = kt::read_file(list_path);
    const size_t at = list.find("Test server 1\n");
    ASSERT_NE(at, std::string::npos) << list;
    list.replace(at, 13, name);
    ASSERT_LT(list.size(), 8u << 20) << "within the download cap";
    kt::write_file(list_path, list);

    const std::string shown = name.substr(0, 128);
    auto run = start(
        "I\n1000\nCLI_SCRIPT\n"
        "wait text \"Kestrion 11 Web Updater\" 60\n"
        "wait 1\n"
        "press enter\n"
        "wait text \"enough free disk space\" 120\n"
        "wait 1\n"
        "press return\n"
        "wait text \"Updating\" 60\n"
        "wait 1\n"
        // Each line that names the server ends with the name and a full stop.
        "expect text \"" +
            shown +
            ".\"\n"
            "expect text \"" +
            name.substr(0, 129) +
            "\" hidden\n"
            "screenshot bounds_server_name\n"
            "wait 1\n"
            "quit\n",
        {"BTA" + dest});
    EXPECT_EQ(run->wait_exit(180), 0) << run->out() << run->err() << run->log();
    const std::string out = run->out(), log = run->log();
    EXPECT_EQ(out.find("Test failed"), std::string::npos) << out;
    EXPECT_NE(out.find("Executing:     quit\n"), std::string::npos) << out;
    EXPECT_GE(site->server->hits(held), 1) << "the update never reached the held download";
    EXPECT_EQ(run->log_count("A server's name in the server list holds " + std::to_string(name.size()) +
                             " bytes: only its first 128 are shown: \"" + shown + "\"\n"),
              1)
        << log;
    EXPECT_TRUE(e2e::keep_picture(home->path(), "bounds_server_name"));
}

}  // namespace
