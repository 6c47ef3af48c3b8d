// New installations from simulated product discs through the real program: the
// discs the generator writes are renamed onto the one drive the program is told of,
// and out again when the run asks for another disc. A "--ui_script" drives the pages;
// the test changes the discs when the script's labels show in its output. Last, the
// program started from a disc copies itself to the user's cache folder and starts
// the copy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e_fixture.h"

namespace {

using e2e::joined;
using e2e::replaced;
using e2e::count_of;

namespace fs = std::filesystem;

using e2e::data_folder;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits until the program's standard output holds the text; false when the program
// ended first or the bound (which only ends a hang) ran out.
bool wait_out(const e2e::installer_run& run, const std::string& text, int seconds = 600) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (run.out().find(text) != std::string::npos) return true;
        if (!run.running()) break;
        pause_ms(50);
    }
    return run.out().find(text) != std::string::npos;
}

std::string disc_prompt(int number) {
    return "Please insert DVD number " + std::to_string(number) +
           ", then wait a few moments for the DVD to be recognized by your computer.";
}

// The script's lines for one disc the run asks for; with a wrong disc, the lines
// that see the prompt stay while that disc is in the drive.
std::string prompt_block(int number, bool wrong_disc) {
    const std::string n = std::to_string(number);
    std::string block = "wait text \"" + disc_prompt(number) + "\" 300\nwait 1\nscreenshot disc_prompt_" + n +
                        "\nexpect text \"Installing Scenery: Please Change DVDs\"\nlabel \"Asking for disc " + n +
                        "\"\n";
    if (wrong_disc)
        block += "wait 3\nexpect text \"" + disc_prompt(number) + "\"\nlabel \"Still asking for disc " + n + "\"\n";
    return block;
}

// A product on 127.0.0.1 written also as two discs, a drive holding none of them,
// and the program's working folder.
class E2eDisc : public e2e::product_test {
protected:
    E2eDisc() : e2e::product_test(33, 90, 1u << 20) {}
    void SetUp() override {
        e2e::product_test::SetUp();
        if (IsSkipped()) return;
        drive = home->optical_drive();
        shelf = site->root.path();
        kt::write_file(shelf + "foreign/dvd_version.txt", "I\n1000 Version\nDVD\nVERSION other_product\n");
        // The product lands in the folder the location page adds its name to.
        parent = *home / "programs/";
        fs::create_directories(parent);
        dest = parent + "Kestrion 11/";
    }
    void TearDown() override {
        if (!in_drive.empty()) eject();
        e2e::product_test::TearDown();
    }

    // Renames a disc folder of the shelf onto the drive.
    void insert(const std::string& disc) {
        ASSERT_TRUE(in_drive.empty()) << in_drive << " is still in the drive";
        ASSERT_EQ(::rename((shelf + disc).c_str(), drive.c_str()), 0) << disc << ": " << std::strerror(errno);
        in_drive = disc;
    }
    void eject() {
        ASSERT_EQ(::rename(drive.c_str(), (shelf + in_drive).c_str()), 0) << in_drive << ": " << std::strerror(errno);
        in_drive.clear();
    }

    std::unique_ptr<e2e::installer_run> start(const std::string& script_file, const std::string& disc_prompts = "") {
        std::string text = kt::read_file(data_folder + script_file);
        text = replaced(text, "RELEASE", site->product.final_folder);
        text = replaced(text, "DEST", parent);
        text = replaced(text, "DISC_PROMPTS\n", disc_prompts);
        kt::write_file(work / "script.txt", text);
        auto run = std::make_unique<e2e::installer_run>(
            *home, display->name(),
            std::vector<std::string>{"--ui_script=script.txt", "--lookup_host=" + site->lookup_host()}, work.path());
        EXPECT_TRUE(run->wait_window()) << run->log() << run->err();
        return run;
    }

    // Ends the run; every check of the script passed.
    void finish(e2e::installer_run& run) { e2e::expect_script_passed(run); }

    // A picture the script took, copied beside the other end-to-end pictures.
    bool keep_picture(const std::string& name, const std::string& prefix = "") {
        return e2e::keep_picture(work.path(), name, prefix);
    }

    // Requests for the release's files (not its directory) on the servers.
    int release_file_requests() const {
        int n = 0;
        const kt::gen_product& p = site->product;
        for (const auto& r : site->server->requests())
            for (const std::string& folder : {p.full_folder, p.final_folder})
                n += r.path.rfind(p.opt.server_path + folder + "/", 0) == 0 &&
                     r.path != p.opt.server_path + folder + "/directory.txt.zip";
        return n;
    }
    int directory_requests(const std::string& folder) const {
        return site->server->hits(site->product.opt.server_path + folder + "/directory.txt.zip");
    }

    // The known-installations file lists the new folder once.
    void expect_known(const std::string& folder) {
        const std::string f = *home / ".local/share/kestrion_install_11.txt";
        ASSERT_TRUE(kt::file_exists(f));
        EXPECT_EQ(count_of(kt::read_file(f), folder + "\n"), 1) << kt::read_file(f);
    }

    // The paths of the release's files in scope that lie on the disc (0 or 1).
    std::vector<std::string> files_on_disc(int disc) const {
        std::vector<std::string> out;
        for (const kt::gen_file& f : site->product.first.files)
            if (kt::gen_scope{}.wanted(f.cur()) && f.cur().disc == disc) out.push_back(f.path);
        return out;
    }

    std::string drive, shelf, parent, in_drive;
    kt::temp_dir work;  // the program's working folder: the script and its pictures
};

// Which disc starts in the drive, and the discs the run then asks for, in order.
struct disc_order {
    const char* name;
    const char* first;
    std::vector<int> asked;
    const char* wrong = nullptr;  // a disc put in first at each prompt, before the one asked for
};

void PrintTo(const disc_order& o, std::ostream* os) { *os << o.name; }

class E2eDiscOrder : public E2eDisc, public testing::WithParamInterface<disc_order> {};

TEST_P(E2eDiscOrder, AnInstallFromTheDiscsAsksForEachDiscAndOffersTheUpdate) {
    const std::string media_arrived = "I/SYS: Media arrived: ";
    const disc_order& order = GetParam();
    const kt::gen_product& p = site->product;
    ASSERT_FALSE(files_on_disc(0).empty());
    ASSERT_FALSE(files_on_disc(1).empty());
    // The first disc put back: the drive's poll cannot see a folder renamed away and
    // back between two frames, so the same files come back in a folder of their own.
    fs::copy(shelf + "disc1", shelf + "disc1 again", fs::copy_options::recursive);
    insert(order.first);
    std::string prompts;
    for (int n : order.asked) prompts += prompt_block(n, order.wrong != nullptr);
    auto run = start("disc_install.txt", prompts);

    for (int n : order.asked) {
        SCOPED_TRACE("disc " + std::to_string(n));
        ASSERT_TRUE(wait_out(*run, "LABEL: Asking for disc " + std::to_string(n))) << run->out() << run->log();
        // The run stops for a disc only once everything it could read from the one in
        // the drive is written: nothing of the disc asked for is there yet.
        for (const std::string& path : files_on_disc(n - 1)) EXPECT_FALSE(kt::file_exists(dest + path)) << path;
        if (n == 2) {
            for (const std::string& path : files_on_disc(0)) EXPECT_TRUE(kt::file_exists(dest + path)) << path;
        }
        eject();
        if (order.wrong) {
            const int arrivals = run->log_count(media_arrived);
            insert(order.wrong);
            ASSERT_TRUE(run->wait_log(media_arrived, arrivals + 1)) << run->log();
            ASSERT_TRUE(wait_out(*run, "LABEL: Still asking for disc " + std::to_string(n))) << run->out();
            // The program saw the wrong disc arrive before the script looked at the page.
            const std::string log = run->log();
            size_t arrived = 0;
            for (int i = 0; i <= arrivals; ++i) arrived = log.find(media_arrived, i ? arrived + 1 : 0);
            EXPECT_LT(arrived, log.rfind("Executing:     expect text " + disc_prompt(n))) << log;
            eject();
        }
        insert("disc" + std::to_string(n));
    }
    finish(*run);
    const std::string log = run->log();
    const std::string out = run->out();

    EXPECT_EQ(run->log_count("First wizard: full_install_wizard ('', upgrade 0; 0 known installations, partial 0, "
                             "disc 1)"),
              1)
        << log;
    EXPECT_EQ(run->log_count("Found Kestrion DVD at path " + drive + "/: " + p.final_folder + ", version "), 1) << log;
    // The directory came from the disc: the download step passed by itself. The
    // servers were asked only by the update that followed, for the list and the
    // release's directory, and it found every file the discs gave as the servers
    // hold it: the copy is up to date.
    EXPECT_EQ(run->log_count("Advancing from wizard step \"Welcome\" to \"Pick Destination\""), 1) << log;
    for (const auto& r : site->server->requests())
        EXPECT_TRUE(r.path == "/_lookup_11_/server_list_11.txt" ||
                    r.path == p.opt.server_path + p.final_folder + "/directory.txt.zip")
            << r.request_line;
    EXPECT_EQ(directory_requests(p.final_folder), 1);
    const std::string shots = std::string(order.name) + "_";
    EXPECT_TRUE(keep_picture("disc_update_done", shots));
    // Each disc was asked for on the page that says so.
    EXPECT_EQ(count_of(out, "expect text Installing Scenery: Please Change DVDs\nTest succeeded"),
              int(order.asked.size()))
        << out;
    for (int n : order.asked) EXPECT_TRUE(keep_picture("disc_prompt_" + std::to_string(n), shots));
    // A disc run prints no run statistics.
    EXPECT_EQ(e2e::statistics_values(out), std::vector<std::string>{}) << out;
    EXPECT_EQ(out.find("Fatal Errors: "), std::string::npos) << out;
    EXPECT_EQ(log.find("Fatal Errors: "), std::string::npos) << log;

    EXPECT_EQ(joined(e2e::installation_differences(p.first, kt::gen_scope{}, dest, {})), "");
    expect_known(dest);
    EXPECT_TRUE(keep_picture("disc_welcome", shots));
    EXPECT_TRUE(keep_picture("disc_finished", shots));
}

INSTANTIATE_TEST_SUITE_P(Discs, E2eDiscOrder,
                         testing::Values(disc_order{"FirstDiscFirst", "disc1", {2}},
                                         disc_order{"SecondDiscFirst", "disc2", {1, 2}},
                                         disc_order{"TheFirstDiscAgainAtThePrompt", "disc1", {2}, "disc1 again"},
                                         disc_order{"AForeignDiscAtThePrompt", "disc1", {2}, "foreign"}),
                         [](const testing::TestParamInfo<disc_order>& i) { return std::string(i.param.name); });

TEST_F(E2eDisc, ADiscSwappedForAForeignOneOnTheWelcomePageLeadsToANetworkInstall) {
    const kt::gen_product& p = site->product;
    insert("disc1");
    auto run = start("disc_foreign.txt");
    ASSERT_TRUE(wait_out(*run, "LABEL: Product disc welcome")) << run->out() << run->log();
    eject();
    insert("foreign");
    finish(*run);
    const std::string log = run->log();
    const std::string out = run->out();
    EXPECT_EQ(run->log_count("Found Kestrion DVD at path " + drive + "/: "), 1) << log;
    EXPECT_EQ(run->log_count("Found a non-Kestrion DVD at path " + drive + "/\n"), 1) << log;
    // The full product's directory and files came from the servers.
    EXPECT_EQ(directory_requests(p.full_folder), 1);
    EXPECT_GT(release_file_requests(), 0);
    const std::vector<std::string> stats = e2e::statistics_values(out);
    ASSERT_EQ(stats.size(), 11u) << out;
    EXPECT_EQ(stats[7], "1") << "the source: the network";
    EXPECT_EQ(stats[9], "yes");
    EXPECT_EQ(stats[10], "0");

    EXPECT_EQ(joined(e2e::installation_differences(p.first, kt::gen_scope{}, dest, {})), "");
    expect_known(dest);
    EXPECT_TRUE(keep_picture("foreign_welcome"));
    EXPECT_TRUE(keep_picture("foreign_finished"));
}

// ---- the self-copy ----

std::string link_target(const std::string& link) {
    std::error_code ec;
    const fs::path t = fs::read_symlink(link, ec);
    return ec ? std::string() : t.string();
}

bool process_gone(pid_t pid) {
    const std::string stat_file = "/proc/" + std::to_string(pid) + "/stat";
    if (!kt::file_exists(stat_file)) return true;
    const std::string stat = kt::read_file(stat_file);
    const size_t p = stat.rfind(')');
    return p == std::string::npos || p + 2 >= stat.size() || stat[p + 2] == 'Z';
}

// Ends a process this test caused to run but that is not its child (the relaunched
// copy starts a session of its own): asked to quit first, killed when it will not.
struct stray_process {
    pid_t pid = -1;
    ~stray_process() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 200 && !process_gone(pid); ++i) pause_ms(50);
        if (!process_gone(pid)) ::kill(pid, SIGKILL);
    }
};

// The program started from a disc root with a log of its own, as the user (no shell).
pid_t start_from(const std::string& program, const e2e::user_home& home, const std::vector<std::string>& args) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = home.environment();
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    const std::string out = home / "first stdout.txt", err = home / "first stderr.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Waits (bounded, only to end a hang) for the log file to hold the text; the log so far.
std::string wait_file_text(const std::string& file, const std::string& text, pid_t writer) {
    std::string log;
    for (int i = 0; i < 1200; ++i) {
        log = kt::file_exists(file) ? kt::read_file(file) : "";
        if (log.find(text) != std::string::npos || process_gone(writer)) break;
        pause_ms(50);
    }
    return log;
}

// The welcome page of a program running from a disc root, as a picture.
bool picture_of_window(pid_t pid, const std::string& display, const std::string& name) {
    const std::string xdotool = e2e::find_program("xdotool");
    const auto tool_env = kt::environment_with({"DISPLAY"}, {"DISPLAY=" + display});
    bool shown = false;
    for (int i = 0; i < 600 && !shown && !process_gone(pid); ++i) {
        const kt::run_result r =
            kt::run_program({xdotool, "search", "--onlyvisible", "--pid", std::to_string(pid)}, &tool_env);
        shown = r.exit_code == 0 && !r.out.empty();
        if (!shown) pause_ms(100);
    }
    if (!shown) return false;
    pause_ms(1500);  // its first frames drawn
    const std::string shots = std::string(KESTRION_BINARY_DIR) + "/e2e_shots/";
    fs::create_directories(shots);
    return kt::run_program({e2e::find_program("import"), "-window", "root", shots + name + ".png"}, &tool_env)
               .exit_code == 0;
}

// What the user's cache folder holds before the program starts from the disc.
struct cache_before {
    const char* name;
    bool folder;         // the cache folder exists, open to everyone (0755)
    bool stale_program;  // with a read-only program of other bytes from an earlier run in it
};

void PrintTo(const cache_before& c, std::ostream* os) { *os << c.name; }

class E2eSelfCopy : public E2eDisc, public testing::WithParamInterface<cache_before> {
protected:
    void SetUp() override {
        E2eDisc::SetUp();
        if (IsSkipped()) return;
        insert("disc1");
        on_disc = drive + "/kestrion-installer";
        fs::copy_file(KESTRION_INSTALLER_PATH, on_disc);
        ::chmod(on_disc.c_str(), 0555);
        cache = *home / ".cache/kestrion-installer/";
        copy = cache + "kestrion-installer";
        first_log = *home / "first log.txt";
    }
    // Starts the program on the disc and waits for it to end; its exit status.
    int run_from_disc() {
        const pid_t first = start_from(on_disc, *home, {"--log_path=" + first_log});
        if (first <= 0) return -1;
        int status = 0;
        pid_t reaped = 0;
        for (int i = 0; i < 1200 && (reaped = ::waitpid(first, &status, WNOHANG)) == 0; ++i) pause_ms(50);
        if (reaped == 0) {
            ::kill(first, SIGKILL);
            ::waitpid(first, &status, 0);
            return -2;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The output and log of the program started from the disc (the relaunched copy
    // writes to the same output), for failure messages.
    std::string what_the_first_left() const {
        std::string s;
        for (const std::string& f : {*home / "first stdout.txt", *home / "first stderr.txt", first_log,
                                     *home / "Kestrion Installer Log.txt"})
            s += "--- " + f + (kt::file_exists(f) ? ":\n" + kt::read_file(f) : " (none)") + "\n";
        return s;
    }
    std::string on_disc, cache, copy, first_log;
};

TEST_P(E2eSelfCopy, StartedFromADiscTheProgramRunsFromACopyInTheCacheFolder) {
    const cache_before& before = GetParam();
    if (before.folder) {
        fs::create_directories(cache);
        ::chmod(cache.c_str(), 0755);
    }
    if (before.stale_program) {
        kt::write_file(copy, "#!/bin/sh\nexit 3\n");
        ::chmod(copy.c_str(), 0555);
    }
    ASSERT_EQ(run_from_disc(), 0) << what_the_first_left();

    // The copy runs: found by its executable, which /proc names in the cache folder.
    stray_process relaunched;
    for (int i = 0; i < 600 && relaunched.pid <= 0; ++i) {
        const std::vector<pid_t> pids = kt::session_leaders_running(copy);
        if (!pids.empty()) relaunched.pid = pids.front();
        else pause_ms(50);
    }
    ASSERT_GT(relaunched.pid, 0) << "no process runs " << copy << "\n" << what_the_first_left();
    EXPECT_EQ(kt::session_leaders_running(copy).size(), 1u);
    EXPECT_TRUE(kt::processes_running(on_disc).empty()) << "nothing runs from the disc any more";
    const std::string proc = "/proc/" + std::to_string(relaunched.pid);
    // Started with no arguments, in its own folder.
    EXPECT_EQ(kt::read_file(proc + "/cmdline"), copy + std::string(1, '\0'));
    EXPECT_EQ(link_target(proc + "/cwd") + "/", cache);

    // The copy is the program, byte for byte, in a folder only the user can enter.
    EXPECT_TRUE(kt::read_file(copy) == kt::read_file(KESTRION_INSTALLER_PATH));
    struct stat st {};
    ASSERT_EQ(::stat(cache.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IXUSR, 0u);
    std::vector<std::string> beside;  // no half-written copy stays beside it
    for (const auto& e : fs::directory_iterator(cache))
        if (e.path().filename() != "kestrion-installer") beside.push_back(e.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{});

    // Without arguments the copy logs to the desktop, here the home folder: it runs
    // from the cache folder and, the disc still in the drive and nothing known, opens
    // the full install naming the disc's release.
    const std::string log = wait_file_text(*home / "Kestrion Installer Log.txt",
                                           "Starting installer... opening wizard step", relaunched.pid);
    EXPECT_NE(log.find("os_dir_this_app       =" + cache + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("First wizard: full_install_wizard ('', upgrade 0; 0 known installations, partial 0, disc 1)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Starting installer... opening wizard step \"Main Menu - DVD\""), std::string::npos) << log;
    EXPECT_NE(log.find("Found Kestrion DVD at path " + drive + "/: " + site->product.final_folder), std::string::npos)
        << log;
    // The program on the disc ended before its log opened.
    EXPECT_FALSE(kt::file_exists(first_log));

    EXPECT_TRUE(picture_of_window(relaunched.pid, display->name(), std::string("self_copy_") + before.name))
        << what_the_first_left();
    EXPECT_FALSE(process_gone(relaunched.pid)) << "the copy keeps running until it is asked to quit\n"
                                               << what_the_first_left();
}

INSTANTIATE_TEST_SUITE_P(Cache, E2eSelfCopy,
                         testing::Values(cache_before{"nothing", false, false}, cache_before{"open_folder", true, false},
                                         cache_before{"stale_read_only_copy", true, true}),
                         [](const testing::TestParamInfo<cache_before>& i) { return std::string(i.param.name); });

// A drive reached through a link (as a mount point may be): the program's own path
// names the disc's real folder, and it still knows it runs from the disc.
TEST_F(E2eSelfCopy, FromADriveReachedThroughALinkTheProgramAlsoRunsFromTheCopy) {
    eject();
    fs::create_directory_symlink(shelf + "disc1", drive);
    const int status = run_from_disc();
    fs::remove(drive);
    ASSERT_EQ(status, 0) << what_the_first_left();
    stray_process relaunched;
    for (int i = 0; i < 600 && relaunched.pid <= 0; ++i) {
        const std::vector<pid_t> pids = kt::session_leaders_running(copy);
        if (!pids.empty()) relaunched.pid = pids.front();
        else pause_ms(50);
    }
    ASSERT_GT(relaunched.pid, 0) << "no process runs " << copy << "\n" << what_the_first_left();
    EXPECT_TRUE(kt::processes_running(shelf + "disc1/kestrion-installer").empty());
    EXPECT_TRUE(kt::read_file(copy) == kt::read_file(KESTRION_INSTALLER_PATH));
}

// A cache folder that is a link to somewhere else is not written through: the copy
// is not made, and the program goes on from the disc.
TEST_F(E2eSelfCopy, ACacheFolderThatIsALinkLeavesTheProgramRunningFromTheDisc) {
    const std::string elsewhere = *home / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(*home / ".cache");
    fs::create_directory_symlink(elsewhere, *home / ".cache/kestrion-installer");

    const pid_t first = start_from(on_disc, *home, {"--log_path=" + first_log});
    ASSERT_GT(first, 0);
    const std::string log = wait_file_text(first_log, "Starting installer... opening wizard step", first);
    EXPECT_FALSE(process_gone(first)) << log << kt::read_file(*home / "first stderr.txt");
    EXPECT_NE(log.find("os_dir_this_app       =" + drive + "/\n"), std::string::npos) << log;
    EXPECT_NE(log.find("First wizard: full_install_wizard ('', upgrade 0; 0 known installations, partial 0, disc 1)"),
              std::string::npos)
        << log;
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(kt::processes_running(elsewhere + "/kestrion-installer"), std::vector<pid_t>{});
    EXPECT_TRUE(picture_of_window(first, display->name(), "self_copy_refused"));

    // Asked to quit, it ends cleanly.
    ::kill(first, SIGTERM);
    int status = 0;
    pid_t reaped = 0;
    for (int i = 0; i < 1200 && (reaped = ::waitpid(first, &status, WNOHANG)) == 0; ++i) pause_ms(50);
    if (reaped == 0) {
        ::kill(first, SIGKILL);
        ::waitpid(first, &status, 0);
    }
    ASSERT_EQ(reaped, first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
