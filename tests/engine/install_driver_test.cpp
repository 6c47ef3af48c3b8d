// engine-driver install and update as separate processes: statistics, a SIGKILL in
// the middle and the rerun, the disc change and an abort after some files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "app/Installer-f/ins_tasks/ins_pipeline.h"
#include "core/utils/MD5.h"
#include "http_test_server.h"
#include "product_gen.h"
#include "test_util.h"

extern char** environ;

namespace {

const std::string driver = std::string(KESTRION_BINARY_DIR) + "/engine-driver";

std::string encode_spaces(std::string s) {
    for (size_t i = 0; (i = s.find(' ', i)) != std::string::npos;) s.replace(i, 1, "%20");
    return s;
}

// A child process whose standard output and error go to files.
struct child {
    pid_t pid = -1;
    std::string out_path, err_path;
    child(std::vector<std::string> argv, const std::string& dir, const std::vector<std::string>* env = nullptr) {
        out_path = dir + "child.out";
        err_path = dir + "child.err";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        std::vector<std::string> env_copy = env ? *env : std::vector<std::string>{};
        for (auto& s : env_copy) e.push_back(s.data());
        e.push_back(nullptr);
        posix_spawn(&pid, a[0], &fa, nullptr, a.data(), env ? e.data() : environ);
        posix_spawn_file_actions_destroy(&fa);
    }
    std::string out() const { return kt::file_exists(out_path) ? kt::read_file(out_path) : ""; }
    int wait_exit() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    ~child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Waits (polling) until the condition holds; false after a minute.
template <class F>
bool eventually(F f) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!f()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct install_driver : ::testing::Test {
    kt::temp_dir t;
    kt::gen_product p;
    std::string srv, dest;
    std::vector<std::unique_ptr<kt::http_test_server>> servers;
    std::string lookup;

    virtual kt::gen_options options() {
        kt::gen_options o;
        o.seed = 5;
        o.files = 60;
        o.size_bytes = 1200000;
        return o;
    }
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(driver)) << driver << " is not built";
        kt::clear_proxy_environment();
        p = kt::gen_build(options());
        srv = t / "srv/";
        dest = t / "inst/";
        kt::gen_write_servers(p, srv);
        // Three servers; the list names each by its own port.
        std::string list = "I\n1100 Version\nSERVERS\nBETA " + p.beta_folder + "\nFINAL " + p.final_folder + "\nFULL " +
                           p.full_folder + "\n";
        for (int i = 0; i < 3; ++i) {
            servers.push_back(std::make_unique<kt::http_test_server>(srv));
            list += "SERVER 127.0.0.1:" + std::to_string(servers.back()->port()) + "\n/dl/\nServer " + std::to_string(i + 1) + "\n";
        }
        kt::write_file(srv + "_lookup_11_/server_list_11.txt", list + "ENDOFLIST\n");
        lookup = "127.0.0.1:" + std::to_string(servers[0]->port());
    }
    std::vector<std::string> args(const std::string& command, const std::string& release) {
        return {driver, command, "--dest", dest, "--lookup_host", lookup, "--release", release, "--no_known_installs",
                "--log", t / "driver.log"};
    }
    // The installation holds the release's files, each with the manifest's MD5.
    void expect_release(const kt::gen_release& r) {
        for (const auto& f : r.files) {
            if (!kt::gen_scope{}.wanted(f.cur())) {
                EXPECT_FALSE(kt::file_exists(dest + f.path)) << f.path;
                continue;
            }
            ASSERT_TRUE(kt::file_exists(dest + f.path)) << f.path;
            EXPECT_EQ(md5_hex(kt::read_file(dest + f.path)), f.cur().md5) << f.path;
        }
        expect_no_temporary_file();
    }
    // Every file is one version or another of itself: nothing partial or destroyed.
    void expect_no_damage() {
        std::map<std::string, std::set<std::string>> versions;
        for (auto* r : {&p.first, &p.second})
            for (auto& f : r->files)
                for (auto& v : f.versions) versions[f.path].insert(v.md5);
        for (auto& e : std::filesystem::recursive_directory_iterator(dest)) {
            if (e.is_directory()) continue;
            const std::string rel = e.path().string().substr(dest.size());
            if (rel.find(".kstmp") != std::string::npos) continue;  // a temporary name is never a final one
            EXPECT_TRUE(versions[rel].count(md5_hex(kt::read_file(e.path().string())))) << rel;
        }
    }
    // Slows the downloads of the release's later files.
    void slow_later_files(const kt::gen_release& r) {
        for (size_t i = r.files.size() / 2; i < r.files.size(); ++i) {
            const std::string path = "/dl/" + r.folder + "/" + encode_spaces(kt::gen_download_name(r.files[i]));
            for (auto& s : servers)
                s->set_fault(path, kt::http_fault_spec(kt::http_fault::slow_drip).with_bytes(256).with_interval_ms(20));
        }
    }
    // Serves the releases as they now are; the list naming the three servers stays.
    void serve_releases_again() {
        const std::string list_path = srv + "_lookup_11_/server_list_11.txt", list = kt::read_file(list_path);
        kt::gen_write_servers(p, srv);
        kt::write_file(list_path, list);
    }
    // A plain file of `size` bytes of its own (content ids that give bytes that do not compress).
    kt::gen_version plain_version(uint64_t size, uint32_t content) {
        kt::gen_version v;
        v.size = size;
        v.content = content;
        v.md5 = md5_hex(kt::gen_bytes(p, v));
        return v;
    }
    void expect_no_temporary_file() {
        for (auto& e : std::filesystem::recursive_directory_iterator(dest))
            EXPECT_EQ(e.path().filename().string().find(".kstmp"), std::string::npos) << e.path();
    }
    int files_under(const std::string& folder) {
        int n = 0;
        if (!std::filesystem::exists(folder)) return 0;
        for (auto& e : std::filesystem::recursive_directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
        return n;
    }
};

TEST_F(install_driver, FreshInstallPrintsStatistics) {
    kt::run_result r = kt::run_program(args("install", "final"));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    expect_release(p.first);
    int wanted = 0;
    for (auto& f : p.first.files) wanted += kt::gen_scope{}.wanted(f.cur()) ? 1 : 0;
    // The eleven lines, in order.
    const std::vector<std::string> heads = {"Files: ", "Chunks: ", "Total kbytes: ", "DL Time: ", "DL Rate: ", "DL deviation: ",
                                            "Retries: ", "Source: ", "Product: ", "Complete: ", "Fatal Errors: "};
    size_t at = 0;
    for (const auto& h : heads) {
        size_t found = r.out.find("\n" + h, at);
        ASSERT_NE(found, std::string::npos) << h << " in\n" << r.out;
        at = found + 1;
    }
    EXPECT_NE(r.out.find("\nFiles: " + std::to_string(wanted) + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nSource: 1\nProduct: 101\nComplete: yes\nFatal Errors: 0\n"), std::string::npos) << r.out;

    // A rerun fetches only the server list and the directory.
    int hits = 0;
    for (auto& s : servers) hits += s->total_hits();
    r = kt::run_program(args("update", "final"));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    int after = 0;
    for (auto& s : servers) after += s->total_hits();
    EXPECT_EQ(after, hits + 2);
}

TEST_F(install_driver, KilledInTheMiddleThenRunAgain) {
    slow_later_files(p.first);
    {
        child c(args("install", "final"), t.path());
        ASSERT_TRUE(eventually([&] { return files_under(dest) >= 10; })) << c.out();
        ::kill(c.pid, SIGKILL);
        EXPECT_EQ(c.wait_exit(), -SIGKILL);
    }
    int total = 0;
    for (auto& f : p.first.files) total += kt::gen_scope{}.wanted(f.cur()) ? 1 : 0;
    ASSERT_LT(files_under(dest), total) << "killed before the end";
    expect_no_damage();
    for (auto& s : servers) s->clear_faults();
    kt::run_result r = kt::run_program(args("install", "final"));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    expect_release(p.first);

    // Killed in the middle of an update: no file is lost or damaged, and the rerun completes it.
    slow_later_files(p.second);
    {
        child c(args("update", "beta"), t.path());
        ASSERT_TRUE(eventually([&] {
            int n = 0;
            for (auto& s : servers) n += s->total_hits();
            return n > 20;
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(c.pid, SIGKILL);
        c.wait_exit();
    }
    expect_no_damage();
    for (auto& s : servers) s->clear_faults();
    r = kt::run_program(args("update", "beta"));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    expect_release(p.second);
}

TEST_F(install_driver, AbortAfterSomeFiles) {
    kt::gen_write_install(p, p.first, kt::gen_scope{}, dest);
    slow_later_files(p.second);
    std::vector<std::string> a = args("update", "beta");
    a.push_back("--abort-after");
    a.push_back("2");
    kt::run_result r = kt::run_program(a);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Aborting after "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nComplete: no\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Decompress: "), std::string::npos) << "stages reported at their join";
    EXPECT_NE(r.out.find("HDD Writer: "), std::string::npos);
    expect_no_damage();
    expect_no_temporary_file();

    // A new installation that is stopped is removed again.
    const std::string fresh = t / "fresh/";
    a = {driver, "install", "--dest", fresh, "--lookup_host", lookup, "--no_known_installs", "--abort-after", "1",
         "--log", t / "driver2.log"};
    r = kt::run_program(a);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

// A new installation stopped in the middle is removed whole, folders whose names end
// like files of the listing's kinds included (the server chooses the names).
TEST_F(install_driver, AStoppedNewInstallationWithFoldersNamedLikeFilesIsRemoved) {
    const char* folders[] = {"pack.txt", "Shot.PNG", "my.keys", "old.inst"};
    size_t moved = 0;
    for (kt::gen_file& f : p.first.files) {
        const kt::gen_version& v = f.cur();
        if (moved == std::size(folders) || v.packing() != 0 || v.gone || v.tiles() || v.platform() != 0) continue;
        f.path = std::string("Resources/") + folders[moved++] + "/" + f.path.substr(f.path.rfind('/') + 1);
    }
    ASSERT_EQ(moved, std::size(folders));
    // The servers serve the release as it now is; the list naming the three stays.
    const std::string list_path = srv + "_lookup_11_/server_list_11.txt", list = kt::read_file(list_path);
    kt::gen_write_servers(p, srv);
    kt::write_file(list_path, list);
    slow_later_files(p.first);

    const std::string fresh = t / "fresh/";
    const kt::run_result r = kt::run_program({driver, "install", "--dest", fresh, "--lookup_host", lookup,
                                              "--no_known_installs", "--abort-after", "1", "--log", t / "driver.log"});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("install stopped"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_EQ(kt::read_file(t / "driver.log").find("Recursive delete"), std::string::npos);
}

// A path of a mebibyte that the directory lists three times, apart from each other,
// with three servers: an install and an update end with the file's bytes and no
// temporary file, run after run.
TEST_F(install_driver, APathListedThreeTimesApartIsInstalledAndUpdated) {
    const std::string path = "Resources/again/big.dat";
    const kt::gen_version first = plain_version(1 << 20, 700001), second = plain_version(1 << 20, 700003);
    // The second release lists the first one's bytes as an older version of the file.
    for (auto [r, f] : {std::pair{&p.first, kt::gen_file{path, {first}}}, std::pair{&p.second, kt::gen_file{path, {first, second}}}}) {
        ASSERT_GT(r->files.size(), 40u);
        for (const long at : {40, 20, 2}) r->files.insert(r->files.begin() + at, f);
    }
    serve_releases_again();
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::filesystem::remove_all(dest);
        kt::run_result r = kt::run_program(args("install", "final"));
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err << kt::read_file(t / "driver.log");
        EXPECT_EQ(md5_hex(kt::read_file(dest + path)), first.md5);
        expect_release(p.first);
        r = kt::run_program(args("update", "beta"));
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err << kt::read_file(t / "driver.log");
        EXPECT_EQ(md5_hex(kt::read_file(dest + path)), second.md5);
        expect_release(p.second);
    }
    // An update stopped after its first file leaves no temporary file either.
    std::filesystem::remove_all(dest);
    kt::gen_write_install(p, p.first, kt::gen_scope{}, dest);
    std::vector<std::string> stopped = args("update", "beta");
    stopped.insert(stopped.end(), {"--abort-after", "1"});
    const kt::run_result r = kt::run_program(stopped);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    expect_no_damage();
    expect_no_temporary_file();
}

// The lines of the output that begin with the given word, without it, sorted.
std::vector<std::string> listed(const std::string& out, const std::string& word) {
    std::vector<std::string> v = kt::lines_after(out, word);
    std::sort(v.begin(), v.end());
    return v;
}

// One path listed again and again apart from itself, plain and zipped with other
// bytes in turn: twice, or two thousand times. Its last entry alone judges, fetches
// and sizes it: an install fetches that record once and the file holds its bytes; a
// check then finds nothing differing; an update of the copy fetches nothing and asks
// about nothing; once the file is deleted, the plan names it once and the update
// fetches it once.
TEST_F(install_driver, APathListedAgainIsJudgedFetchedAndSizedByItsLastEntry) {
    const std::string path = "Resources/again/other.dat";
    const kt::gen_product original = p;
    for (const int times : {2, 2000}) {
        SCOPED_TRACE(std::to_string(times) + " entries");
        p = original;
        std::vector<kt::gen_file> files;
        const size_t n = p.first.files.size();
        ASSERT_GT(n, 10u);
        kt::gen_version last;
        for (size_t k = 0, i = 0; k < n; ++k) {
            files.push_back(p.first.files[k]);
            // Entry i goes after file 3 + i (n - 6) / times: apart, in order.
            for (; i < static_cast<size_t>(times) && 3 + i * (n - 6) / static_cast<size_t>(times) == k; ++i) {
                last = plain_version(times == 2 ? 1 << 20 : 4096, 700100 + static_cast<uint32_t>(i));
                if (i % 2 == 1) last.flags = 64;
                files.push_back({path, {last}});
            }
        }
        ASSERT_EQ(last.flags, 64) << "the last entry is zipped";
        p.first.files = files;
        serve_releases_again();
        auto fetched = [&] {
            int f = 0;
            for (auto& srv_ : servers)
                f += srv_->hits("/dl/" + p.final_folder + "/" + path) + srv_->hits("/dl/" + p.final_folder + "/" + path + ".zip");
            return f;
        };
        auto all_hits = [&] {
            int h = 0;
            for (auto& srv_ : servers) h += srv_->total_hits();
            return h;
        };
        const int before = fetched();
        std::filesystem::remove_all(dest);
        kt::run_result r = kt::run_program(args("install", "final"));
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err << kt::read_file(t / "driver.log");
        EXPECT_EQ(md5_hex(kt::read_file(dest + path)), last.md5);
        EXPECT_EQ(fetched(), before + 1) << "only the last entry is fetched";
        expect_no_temporary_file();

        r = kt::run_program(args("check", "final"));
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(" 0 differing\n"), std::string::npos) << r.out.substr(0, 400);

        int hits = all_hits();
        r = kt::run_program(args("update", "final"));
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(all_hits(), hits + 2) << "only the server list and the directory";
        const std::string log = kt::read_file(t / "driver.log");
        EXPECT_EQ(log.find("File: "), std::string::npos) << "a question about a file nobody changed\n" << log;

        std::filesystem::remove(dest + path);
        r = kt::run_program(args("plan", "final"));
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(listed(r.out, "DOWNLOAD"), std::vector<std::string>{path}) << r.out;
        EXPECT_NE(r.out.find("to download: 1 files, "), std::string::npos) << r.out;
        hits = fetched();
        r = kt::run_program(args("update", "final"));
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(fetched(), hits + 1);
        EXPECT_EQ(md5_hex(kt::read_file(dest + path)), last.md5);
    }
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// A listening socket at folder + name, bound through a short name of the folder: a
// socket's path may hold only 107 bytes.
bool make_socket(const std::string& folder, const std::string& name) {
    const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "/proc/self/fd/%d/%s", dir, name.c_str());
    const bool made = dir >= 0 && s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (s >= 0) ::close(s);
    if (dir >= 0) ::close(dir);
    return made;
}

// What a user may leave at a file's path instead of the file: a pipe with no writer,
// or a link that leads to a pipe, a socket, a device node (of the test's own making),
// nowhere, round in a loop, to a folder, or to a regular file (the file moved to
// another disk). The check, full or quick, never opens what is not a regular file,
// and counts the path as missing; the update then puts the product's file in place of
// the pipe or the link itself, inside the installation, and leaves what the link
// points at as it was. A link to a regular file is followed: the file is checked and
// replaced where it is, and the link stays.
TEST_F(install_driver, ALinkAtAListedPathIsFollowedOnlyToARegularFile) {
    kt::gen_write_install(p, p.first, kt::gen_scope{}, dest);
    const kt::gen_update_plan plan = kt::gen_expected_update(p, kt::gen_scope{});
    const std::set<std::string> changed(plan.download.begin(), plan.download.end());
    // Files the update leaves as they are, and one it brings up to date.
    std::vector<std::string> same;
    std::string newer;
    for (const kt::gen_file& f : p.first.files) {
        const kt::gen_file* next = p.second.find(f.path);
        if (!kt::gen_scope{}.wanted(f.cur()) || !next || !kt::gen_scope{}.wanted(next->cur()) || f.cur().size == 0) continue;
        if (!changed.count(f.path)) same.push_back(f.path);
        else if (newer.empty()) newer = f.path;
    }
    ASSERT_GE(same.size(), 7u);
    ASSERT_NE(newer, "");
    const std::string elsewhere = t / "elsewhere/";
    std::filesystem::create_directories(elsewhere + "data");
    kt::write_file(elsewhere + "data/mine.txt", "the user's own\n");
    const bool root = ::geteuid() == 0;
    struct row {
        const char* name;
        std::function<bool(const std::string& at)> make;
        std::function<bool()> target_intact;  // what the link leads to is as it was made
    };
    struct stat device_made {};
    const std::vector<row> rows = {
        {"a pipe", [](const std::string& at) { return ::mkfifo(at.c_str(), 0644) == 0; }, [] { return true; }},
        {"a link to a pipe",
         [&](const std::string& at) {
             return ::mkfifo((elsewhere + "p.fifo").c_str(), 0644) == 0 && ::symlink((elsewhere + "p.fifo").c_str(), at.c_str()) == 0;
         },
         [&] { return std::filesystem::is_fifo(elsewhere + "p.fifo"); }},
        {"a link to a socket",
         [&](const std::string& at) { return make_socket(elsewhere, "s.sock") && ::symlink((elsewhere + "s.sock").c_str(), at.c_str()) == 0; },
         [&] { return std::filesystem::is_socket(elsewhere + "s.sock"); }},
        {"a link that leads nowhere",
         [&](const std::string& at) { return ::symlink((elsewhere + "gone/f.dat").c_str(), at.c_str()) == 0; },
         [&] { return !std::filesystem::exists(elsewhere + "gone"); }},
        {"a link in a loop", [](const std::string& at) { return ::symlink(at.c_str(), at.c_str()) == 0; }, [] { return true; }},
        {"a link to a folder",
         [&](const std::string& at) { return ::symlink((elsewhere + "data").c_str(), at.c_str()) == 0; },
         [&] { return kt::file_exists(elsewhere + "data/mine.txt") && kt::read_file(elsewhere + "data/mine.txt") == "the user's own\n"; }},
        {"a link to a device node of the test's own (as root)",
         [&](const std::string& at) {
             return ::mknod((elsewhere + "null.dev").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0 &&
                    ::stat((elsewhere + "null.dev").c_str(), &device_made) == 0 && ::symlink((elsewhere + "null.dev").c_str(), at.c_str()) == 0;
         },
         [&] {
             struct stat now {};
             return ::lstat((elsewhere + "null.dev").c_str(), &now) == 0 && S_ISCHR(now.st_mode) && now.st_rdev == device_made.st_rdev;
         }},
    };
    std::vector<std::string> odd;  // the paths of the rows made here, sorted
    std::map<std::string, const row*> row_at;
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string at = dest + same[i];
        std::filesystem::remove(at);
        if (!rows[i].make(at)) {
            // Only the device node may be refused: to a user who is not root, or where
            // the system lets nobody make one.
            const bool device = i + 1 == rows.size();
            ASSERT_TRUE(device && (!root || errno == EPERM)) << rows[i].name << ": " << std::strerror(errno);
            std::printf("%s: not made here (%s)\n", rows[i].name, std::strerror(errno));
            continue;
        }
        odd.push_back(same[i]);
        row_at[same[i]] = &rows[i];
    }
    std::sort(odd.begin(), odd.end());
    // The user moved a file of the copy to another disk; it holds the older release's bytes.
    std::filesystem::rename(dest + newer, elsewhere + "moved.dat");
    std::filesystem::create_symlink(elsewhere + "moved.dat", dest + newer);

    for (const bool quick : {false, true}) {
        SCOPED_TRACE(quick ? "quick check" : "full check");
        // Against the release installed: the moved file, read through its link, matches.
        std::vector<std::string> a = args("check", "final");
        if (quick) a.push_back("--quick");
        const kt::run_result r = kt::run_program(kt::within_seconds(60, a));
        ASSERT_EQ(r.exit_code, 0) << "124, or -1 when killed: the check still ran at the bound\n" << r.out << r.err;
        EXPECT_EQ(listed(r.out, "MISSING"), odd) << r.out;
        EXPECT_EQ(listed(r.out, "DIFFERENT"), std::vector<std::string>{}) << r.out;
        const std::string log = kt::read_file(t / "driver.log");
        for (const std::string& path : odd)
            EXPECT_EQ(count_of(log, dest + path + " is not a regular file: it is not read.\n"), 1) << path << "\n" << log;
        for (const auto& [path, r] : row_at) EXPECT_TRUE(r->target_intact()) << r->name;
    }

    const kt::run_result r = kt::run_program(kt::within_seconds(60, args("update", "beta")));
    ASSERT_EQ(r.exit_code, 0) << "124, or -1 when killed: the update still ran at the bound\n" << r.out << r.err
                              << kt::read_file(t / "driver.log");
    expect_release(p.second);
    for (const auto& [path, rw] : row_at) {
        SCOPED_TRACE(rw->name);
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dest + path)))
            << "the product's file stands in the installation in its place";
        EXPECT_TRUE(rw->target_intact()) << "what the link led to was changed";
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dest + newer)) << "the user's link to the moved file stays";
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(elsewhere + "moved.dat")));
    // Nothing was made beside the links' targets.
    std::set<std::string> outside;
    for (const auto& e : std::filesystem::directory_iterator(elsewhere)) outside.insert(e.path().filename().string());
    std::set<std::string> made = {"data", "moved.dat"};
    for (const char* name : {"p.fifo", "s.sock", "null.dev"})
        if (std::filesystem::exists(std::filesystem::symlink_status(elsewhere + name))) made.insert(name);
    EXPECT_EQ(outside, made);
    EXPECT_NE(r.out.find("\nFiles: " + std::to_string(plan.download.size() + odd.size()) + "\n"), std::string::npos)
        << "the update's own files and the odd ones\n" << r.out;
}

// A new installation that fails (a listed path too long to make) or is stopped
// (SIGTERM while it downloads) removes what its own mkdir made: the installation
// folder, and the levels made above it, deepest first, up to the user's folder, which
// stays with every file in it.
TEST_F(install_driver, AFailedOrStoppedNewInstallationRemovesWhatItMade) {
    const std::string user = t / "d/";
    // Names on either side of "p1" in a listing's order.
    const std::map<std::string, std::string> user_files = {
        {"Documents/keep.dat", "mine\n"}, {"letter.txt", "also mine\n"}, {"zz notes.txt", "mine too\n"}};
    const std::string listing = srv + "dl/" + p.final_folder + "/directory.txt.zip", listed_text = kt::read_file(listing);
    kt::gen_release too_long = p.first;
    kt::gen_version v;
    v.text = "long";
    v.size = 4;
    v.md5 = md5_hex(v.text);
    too_long.files.push_back({kt::path_of(4094, 255) + "/f", {v}});
    const std::string failing = kt::product_zip({{"directory.txt", kt::gen_directory_text(too_long, false, {})}});
    slow_later_files(p.first);
    const std::string place = user + "p1/p2/Kestrion 11";
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "failed");
        std::filesystem::remove_all(user);
        for (const auto& [rel, text] : user_files) kt::write_file(user + rel, text);
        kt::write_file(listing, stopped ? listed_text : failing);
        std::filesystem::remove(t / "driver.log");
        std::vector<std::string> a = args("install", "final");
        a[3] = place;
        int code = 0;
        std::string out;
        {
            child c(a, t.path());
            if (stopped) {
                ASSERT_TRUE(eventually([&] { return files_under(place + "/") >= 5; })) << c.out();
                ::kill(c.pid, SIGTERM);
            }
            code = c.wait_exit();
            out = c.out();
        }
        const std::string log = kt::read_file(t / "driver.log");
        EXPECT_EQ(code, 1) << out << log;
        if (!stopped) EXPECT_NE(log.find("Error: File name too long"), std::string::npos) << log;
        else EXPECT_NE(out.find("install stopped"), std::string::npos) << out;
        for (const auto& [rel, text] : user_files) {
            const bool kept = kt::file_exists(user + rel);
            EXPECT_TRUE(kept) << rel << " was deleted\n" << log;
            if (kept) {
                EXPECT_EQ(kt::read_file(user + rel), text);
            }
        }
        EXPECT_FALSE(std::filesystem::exists(user + "p1")) << "a level the run made is still there\n" << log;
        EXPECT_EQ(log.find("Recursive delete"), std::string::npos) << log;
        EXPECT_EQ(log.find("Keeping "), std::string::npos) << log;
    }
}

// While a new installation runs, the user puts something of their own where a folder
// the run made stood: a folder of the same name holding their file (the run's own
// deleted, or moved away), a link to a folder of their data, or, one level up, an
// empty folder in place of the level the run made above the installation folder. The
// stop keeps what is there, with one "Keeping" line, and takes the installation out
// of the known installations: the run's own folder is no longer there.
TEST_F(install_driver, AFolderPutInPlaceOfOneTheRunMadeIsTheUsersAndIsKept) {
    slow_later_files(p.first);
    const std::string mine = "the user's own\n";
    const std::string data_home = t / "data-home/", known = data_home + "kestrion_install_11.txt";
    const auto env = kt::environment_with({}, {"XDG_DATA_HOME=" + data_home});
    // The user's own is made beside the place and swapped into it in one step: the run
    // may fail on its next file at once and remove what it made, and must then find
    // the user's in its place already. The run's own folder ends where the user's was.
    auto swap_in = [](const std::string& users, const std::string& place) {
        return ::renameat2(AT_FDCWD, users.c_str(), AT_FDCWD, place.c_str(), RENAME_EXCHANGE) == 0;
    };
    const struct {
        const char* name;
        std::string dest;   // the installation folder
        std::string place;  // where the user's own goes
        std::function<void(const std::string& users)> make;
        bool delete_runs;   // the run's folder is deleted once swapped out
        std::string file;   // the user's file that must stay
    } rows[] = {
        {"a folder of the same name in place of the deleted one", t / "a/Kestrion 11/", t / "a/Kestrion 11",
         [&](const std::string& users) { kt::write_file(users + "/my notes.txt", mine); }, true,
         t / "a/Kestrion 11/my notes.txt"},
        {"a folder of the same name in place of the one moved away", t / "b/Kestrion 11/", t / "b/Kestrion 11",
         [&](const std::string& users) { kt::write_file(users + "/my notes.txt", mine); }, false,
         t / "b/Kestrion 11/my notes.txt"},
        {"a link to a folder of the user's data", t / "c/Kestrion 11/", t / "c/Kestrion 11",
         [&](const std::string& users) {
             kt::write_file(t / "c-data/my notes.txt", mine);
             std::filesystem::create_directory_symlink(t / "c-data", users);
         },
         true, t / "c-data/my notes.txt"},
        {"an empty folder in place of a level made above", t / "d/A/B/Kestrion 11/", t / "d/A",
         [&](const std::string& users) { std::filesystem::create_directory(users); }, false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string users = row.place + " (the user's)";
        std::filesystem::create_directories(std::filesystem::path(row.place).parent_path());
        std::filesystem::remove(known);
        row.make(users);
        int code = 0;
        {
            child c({driver, "install", "--dest", row.dest, "--lookup_host", lookup, "--log", t / "driver.log"}, t.path(),
                    &env);
            ASSERT_TRUE(eventually([&] { return files_under(row.dest) >= 5; })) << c.out();
            ASSERT_NE(kt::read_file(known).find(row.dest + "\n"), std::string::npos) << "listed while it runs";
            ASSERT_TRUE(swap_in(users, row.place)) << std::strerror(errno);
            ::kill(c.pid, SIGTERM);
            code = c.wait_exit();
        }
        if (row.delete_runs) std::filesystem::remove_all(users);
        const std::string log = kt::read_file(t / "driver.log");
        EXPECT_EQ(code, 1) << log;
        EXPECT_TRUE(std::filesystem::exists(row.place)) << "the user's was deleted\n" << log;
        if (!row.file.empty()) {
            ASSERT_TRUE(kt::file_exists(row.file)) << log;
            EXPECT_EQ(kt::read_file(row.file), mine);
        }
        EXPECT_EQ(count_of(log, "Keeping " + row.place + "/: it is not the folder the installation made.\n"), 1) << log;
        EXPECT_EQ(log.find("Recursive delete"), std::string::npos) << log;
        EXPECT_EQ(kt::read_file(known).find(row.dest), std::string::npos) << "still listed";
    }
    EXPECT_TRUE(std::filesystem::is_symlink(t / "c/Kestrion 11"));
    EXPECT_TRUE(std::filesystem::is_empty(t / "d/A"));
}

// The installation folder in other spellings of one place: repeated slashes and "."
// levels. A stopped new installation removes what it made whatever the spelling, and
// the known installations name the folder in one spelling; a destination through a
// ".." level is refused before anything is made.
TEST_F(install_driver, AnInstallationFolderHasOneSpelling) {
    slow_later_files(p.first);
    const std::string data_home = t / "data-home/", known = data_home + "kestrion_install_11.txt";
    const auto env = kt::environment_with({}, {"XDG_DATA_HOME=" + data_home});
    const std::string place = t / "places", folder = place + "/x/Kestrion 11/";
    for (const std::string& spelling :
         {place + "/x/Kestrion 11//", place + "/x/Kestrion 11/.", place + "/x/Kestrion 11/./", place + "//x/./Kestrion 11"}) {
        SCOPED_TRACE(spelling);
        std::filesystem::remove_all(place);
        std::filesystem::create_directories(place);
        std::filesystem::remove(known);
        child c({driver, "install", "--dest", spelling, "--lookup_host", lookup, "--log", t / "driver.log"}, t.path(), &env);
        ASSERT_TRUE(eventually([&] { return files_under(folder) >= 5; })) << c.out();
        EXPECT_EQ(kt::read_file(known), folder + "\n");
        ::kill(c.pid, SIGTERM);
        EXPECT_EQ(c.wait_exit(), 1);
        const std::string log = kt::read_file(t / "driver.log");
        EXPECT_FALSE(std::filesystem::exists(place + "/x")) << log;
        EXPECT_EQ(log.find("Keeping "), std::string::npos) << log;
        EXPECT_EQ(kt::read_file(known), "") << "still listed";
    }
    std::filesystem::remove_all(place);
    std::filesystem::create_directories(place);
    const kt::run_result r =
        kt::run_program({driver, "install", "--dest", place + "/new/../Kestrion 11", "--lookup_host", lookup, "--log",
                         t / "driver.log"}, &env);
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("engine-driver: --dest must name the folder without a \"..\" level: "), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(place)) << "nothing made";
}

TEST_F(install_driver, TwoDiscsWithTheDiscChange) {
    // One drive: disc 1 is in it at the start; the test swaps in disc 2 when asked.
    const std::string drive = t / "drive";
    std::filesystem::create_directory_symlink(srv + "disc1", drive);
    auto env = kt::environment_with({}, {"KESTRION_OPTICAL_ROOTS=" + drive});
    child c({driver, "install", "--dvd", "--dest", dest, "--no_known_installs", "--log", t / "driver.log"}, t.path(), &env);
    ASSERT_TRUE(eventually([&] { return c.out().find("Please insert DVD number 2,") != std::string::npos; })) << c.out();
    const int before_swap = files_under(dest);
    EXPECT_GT(before_swap, 0);
    std::filesystem::remove(drive);
    std::filesystem::create_directory_symlink(srv + "disc2", drive);
    ASSERT_EQ(c.wait_exit(), 0) << c.out() << kt::read_file(c.err_path);
    EXPECT_NE(c.out().find("Found DVD number 2"), std::string::npos);
    EXPECT_EQ(c.out().find("Files: "), std::string::npos) << "a disc run prints no statistics";
    expect_release(p.first);
    EXPECT_GT(files_under(dest), before_swap);
}

TEST_F(install_driver, StartsFromTheSecondDisc) {
    // Disc 2 is in the drive at the start: its directory is read, then the run asks
    // for each disc it needs and the test puts in the one asked for.
    const std::string drive = t / "drive";
    std::filesystem::create_directory_symlink(srv + "disc2", drive);
    auto env = kt::environment_with({}, {"KESTRION_OPTICAL_ROOTS=" + drive});
    child c({driver, "install", "--dvd", "--dest", dest, "--no_known_installs", "--log", t / "driver.log"}, t.path(), &env);
    const std::string ask = "Please insert DVD number ";
    size_t answered = 0;
    for (int swaps = 0; swaps < 2; ++swaps) {
        size_t at = std::string::npos;
        ASSERT_TRUE(eventually([&] { return (at = c.out().find(ask, answered)) != std::string::npos; })) << c.out();
        const char wanted = c.out()[at + ask.size()];
        ASSERT_TRUE(wanted == '1' || wanted == '2') << c.out();
        std::filesystem::remove(drive);
        std::filesystem::create_directory_symlink(srv + "disc" + wanted, drive);
        answered = at + ask.size();
    }
    ASSERT_EQ(c.wait_exit(), 0) << c.out() << kt::read_file(c.err_path);
    expect_release(p.first);
}

// A small product, so that a run whose every download drips stays short.
struct dripping_driver : install_driver {
    kt::gen_options options() override {
        kt::gen_options o = install_driver::options();
        o.size_bytes = 400000;
        return o;
    }
};

// The rates the install page shows are what arrives. An update brings back what the
// user lost: files large and small, plain and zipped; every download drips 1024 bytes
// every 100 ms from each of three servers, and a file smaller than that comes in one
// piece in next to no time. Once a fifth of the download has come (a server's rate
// stands on its newest transfers; at first it has only one or two, small files
// perhaps), each second's figure lies within a factor of 1.5 of the kilobytes
// received over the run's time.
TEST_F(dripping_driver, TheRatesShownAreWhatArrives) {
    kt::run_result first = kt::run_program(args("install", "final"));
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    for (const char* lost : {"Aircraft/", "Custom Data/", "Global Scenery/", "Resources/sounds/"})
        std::filesystem::remove_all(dest + lost);
    std::map<std::string, uintmax_t> sizes;  // by the path the driver asks for
    for (const auto& f : p.first.files) {
        if (f.cur().gone) continue;
        const std::string name = kt::gen_download_name(f);
        const std::string path = ins_url_encode_path("/dl/" + p.final_folder + "/" + name);
        sizes[path] = std::filesystem::file_size(srv + "dl/" + p.final_folder + "/" + name);
        for (auto& s : servers)
            s->set_fault(path, kt::http_fault_spec(kt::http_fault::slow_drip).with_bytes(1024).with_interval_ms(100));
    }
    std::vector<size_t> before;
    for (auto& s : servers) before.push_back(s->requests().size());
    std::vector<std::string> a = args("update", "final");
    a.push_back("--rates");
    const kt::run_result r = kt::run_program(a);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

    uintmax_t bytes = 0;
    for (size_t i = 0; i < servers.size(); ++i) {
        const std::vector<kt::http_request_record> requests = servers[i]->requests();
        for (size_t k = before[i]; k < requests.size(); ++k)
            if (sizes.count(requests[k].path)) bytes += sizes[requests[k].path];
    }
    const size_t time_at = r.out.find("\nDL Time: ");
    ASSERT_NE(time_at, std::string::npos) << r.out;
    const double seconds = std::atof(r.out.c_str() + time_at + 10);
    ASSERT_GT(seconds, 2.0) << "every download drips";
    const double arrived = static_cast<double>(bytes) / 1000.0 / seconds;  // kilobytes a second

    std::vector<double> shown;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        double rate = 0, done = 0, total = 0;
        if (std::sscanf(line.c_str(), "rates: %lf kilobytes/second, %lf of %lf kilobytes", &rate, &done, &total) != 3)
            continue;
        if (done >= total / 5) shown.push_back(rate);
    }
    ASSERT_GE(shown.size(), 2u) << r.out;
    for (double rate : shown) {
        EXPECT_GE(rate, arrived / 1.5) << "kilobytes a second arrived: " << arrived << "\n" << r.out;
        EXPECT_LE(rate, arrived * 1.5) << "kilobytes a second arrived: " << arrived << "\n" << r.out;
    }
}

// A product whose names hold "#", "?", "%" and "+", in plain files, zipped files
// and a folder archive.
struct odd_names_driver : install_driver {
    kt::gen_options options() override {
        kt::gen_options o = install_driver::options();
        o.odd_names = true;
        return o;
    }
};

TEST_F(odd_names_driver, InstallUpdateAndCheckNamesThatUrlsEscape) {
    kt::run_result r = kt::run_program(args("install", "final"));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    expect_release(p.first);
    for (const char* name : {"a #hash.dat", "what?.txt", "100% sure.txt", "a+b c.dat", "literal%20name.dat"})
        EXPECT_TRUE(kt::file_exists(dest + "Resources/odd #1/" + name)) << name;
    EXPECT_TRUE(kt::file_exists(dest + "Resources/pack 50%+?#/y?2+.dat"));

    // Each odd name went out escaped, and only once.
    std::multiset<std::string> lines;
    for (auto& s : servers)
        for (auto& q : s->requests()) lines.insert(q.request_line);
    const std::string dl = "GET /dl/" + p.final_folder + "/Resources/";
    for (const std::string& line :
         {dl + "odd%20%231/a%20%23hash.dat HTTP/1.1", dl + "odd%20%231/what%3F.txt.zip HTTP/1.1",
          dl + "odd%20%231/100%25%20sure.txt HTTP/1.1", dl + "odd%20%231/a%2Bb%20c.dat.zip HTTP/1.1",
          dl + "odd%20%231/literal%2520name.dat HTTP/1.1", dl + "pack%2050%25%2B%3F%23.zip HTTP/1.1"})
        EXPECT_EQ(lines.count(line), 1u) << line;

    r = kt::run_program(args("update", "beta"));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    expect_release(p.second);

    // The check finds every file of the release where it belongs.
    r = kt::run_program({driver, "check", "--dest", dest, "--directory", srv + "dl/" + p.beta_folder + "/directory.txt.zip",
                         "--log", t / "check.log"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" 0 missing, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" 0 differing"), std::string::npos) << r.out;
}

// The installed simulator stand-in keeps its executable bit and, started from another
// folder without a shell, notes its arguments and folders beside itself.
TEST_F(install_driver, InstalledSimulatorStubRunsFromAnotherFolder) {
    kt::run_result r = kt::run_program(args("install", "final"));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const char* path : {"Airfoils/NACA 2412.dat", "Instructions/Read Me.txt", "Output/Output folder.txt"})
        EXPECT_TRUE(kt::file_exists(dest + path)) << path;
    const std::string stub = dest + kt::gen_simulator_path;
    ASSERT_EQ(kt::read_file(stub), kt::gen_simulator_script);
    struct stat st {};
    ASSERT_EQ(::stat(stub.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat((dest + "Instructions/Read Me.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u) << "a text file is not made executable";

    // The generator's own installed copy matches what the installer leaves.
    const std::string copy = t / "copy/";
    kt::gen_write_install(p, p.first, kt::gen_scope{}, copy);
    ASSERT_EQ(::stat((copy + kt::gen_simulator_path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    const std::string elsewhere = t / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    std::vector<std::string> argv = {stub, "--fps_test=3", "two  words", "", "a'quote\"and$dollar"};
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    // What happens in Output/ while it runs: the record must appear whole, by a rename.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (dest + "Output").c_str(), IN_CREATE | IN_MOVED_TO), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, elsewhere.c_str());
    pid_t pid = -1;
    const int err = posix_spawn(&pid, stub.c_str(), &fa, nullptr, a.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ASSERT_EQ(err, 0) << std::strerror(err);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    ASSERT_TRUE(kt::file_exists(dest + "Output/launched.txt"));
    std::vector<std::string> events;
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
        for (char* at = buf; at < buf + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len) {
            const auto* e = reinterpret_cast<inotify_event*>(at);
            if (e->len && std::string(e->name) == "launched.txt")
                events.push_back(e->mask & IN_MOVED_TO ? "moved into place" : "created in place");
        }
    ::close(watch);
    EXPECT_EQ(events, std::vector<std::string>{"moved into place"});
    for (const auto& entry : std::filesystem::directory_iterator(dest + "Output"))
        EXPECT_FALSE(entry.path().filename().string().starts_with("launched.txt.")) << entry.path() << " left behind";
    EXPECT_FALSE(std::filesystem::exists(elsewhere + "/Output")) << "written beside the stub, not in the working folder";
    const std::string real_dest = std::filesystem::canonical(dest).string();
    const std::string real_elsewhere = std::filesystem::canonical(elsewhere).string();
    EXPECT_EQ(kt::read_file(dest + "Output/launched.txt"), "cwd " + real_elsewhere + "\nfolder " + real_dest +
                                                               "\narg --fps_test=3\narg two  words\narg \narg a'quote\"and$dollar\n");
    EXPECT_EQ(kt::read_file(dest + "Output/Output folder.txt"), "Logs, screenshots and recordings are written here.\n");
}

}  // namespace
