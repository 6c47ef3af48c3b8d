#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

#include "app/Installer-f/ins_main.h"
#include "core/utils/cmd_line.h"
#include "product_gen.h"
#include "test_util.h"

extern char** environ;

namespace {

std::vector<std::string> no_display() { return kt::environment_with({"DISPLAY", "WAYLAND_DISPLAY"}, {}); }

bool have_display() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

#define NEED_DISPLAY()                                                                     \
    if (!have_display()) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)"

TEST(Program, PrintAndExitOptionsWithoutDisplay) {
    const auto env = no_display();
    struct row {
        const char* option;
        std::string out;
    } rows[] = {
        {"--version", "Kestrion Installer 4.13r1\n"},
        {"--version_numeric", "41300\n"},
        {"--help", cmd_line_usage_text()},
        {"-h", cmd_line_usage_text()},
    };
    for (auto& r : rows) {
        kt::run_result res = kt::run_program({KESTRION_INSTALLER_PATH, r.option}, &env);
        EXPECT_EQ(res.exit_code, 0) << r.option << res.err;
        EXPECT_EQ(res.out, r.out) << r.option;
    }
}

TEST(Program, WithoutADisplayOneClearLineAndExitOne) {
    kt::temp_dir dir;
    const auto env = kt::environment_with({"DISPLAY", "WAYLAND_DISPLAY"}, {"HOME=" + dir.path()});
    const std::string log = dir / "log.txt";
    kt::run_result res = kt::run_program({KESTRION_INSTALLER_PATH, "--log_path=" + log}, &env);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_TRUE(std::regex_match(res.err, std::regex("kestrion-installer: no display: [^\n]+\n"))) << res.err;
    const std::string text = kt::read_file(log);
    EXPECT_EQ(text.rfind("Installer log.txt for Kestrion Installer 4.13r1 compiled on ", 0), 0u) << text;
    EXPECT_NE(text.find("E/SYS: No display: "), std::string::npos) << text;
}

TEST(Program, MalformedMonitorBoundsExitsOneBeforeAnyWindow) {
    kt::temp_dir dir;
    const auto env = kt::environment_with({}, {"HOME=" + dir.path()});
    kt::run_result res = kt::run_program(
        {KESTRION_INSTALLER_PATH, "--log_path=" + (dir / "log.txt"), "--monitor_bounds=0,0,1920,1080,5,6"}, &env);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.err, "Error: --monitor_bounds needs to define 4 arguments per monitor.\n");
}

// Runs the program with a replacement environment and waits for it to end; a
// program still running after the bound is killed and reported as such.
struct bounded_run {
    bool ended = false;
    int exit_code = -1;
    std::string err;
};

bounded_run run_bounded(const std::vector<std::string>& args, const std::vector<std::string>& env,
                        const std::string& err_path) {
    bounded_run r;
    std::vector<std::string> all{KESTRION_INSTALLER_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return r;
    int status = 0;
    for (int i = 0; i < 1200 && !r.ended; ++i) {  // a minute at most; no timing is asserted
        if (waitpid(pid, &status, WNOHANG) == pid) r.ended = true;
        else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!r.ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = kt::read_file(err_path);
    return r;
}

// A display that names no server must not leave the program running unseen on
// SDL's offscreen driver.
TEST(Program, AnUnreachableDisplayIsNoDisplay) {
    struct row {
        std::vector<std::string> set;
    } rows[] = {
        {{"DISPLAY=:987"}},
        {{"WAYLAND_DISPLAY=kestrion-no-such-display-987"}},
        {{"DISPLAY=:987", "WAYLAND_DISPLAY=kestrion-no-such-display-987"}},
    };
    for (const row& r : rows) {
        kt::temp_dir dir;
        std::vector<std::string> set = r.set;
        set.push_back("HOME=" + dir.path());
        set.push_back("XDG_RUNTIME_DIR=" + dir.path());
        const auto env = kt::environment_with({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, set);
        const std::string log = dir / "log.txt";
        bounded_run res = run_bounded({"--log_path=" + log}, env, dir / "err.txt");
        ASSERT_TRUE(res.ended) << r.set[0] << ": still running";
        EXPECT_EQ(res.exit_code, 1) << r.set[0] << res.err;
        EXPECT_TRUE(std::regex_search(res.err, std::regex("(^|\n)kestrion-installer: no display: [^\n]+\n")))
            << r.set[0] << ": " << res.err;
        EXPECT_NE(kt::read_file(log).find("E/SYS: No display: "), std::string::npos) << r.set[0];
    }
}

// The drivers that show nothing are still there for whoever names them; one
// without OpenGL cannot give the window, and the log says why.
TEST(Program, AWindowThatCannotBeCreatedLogsSdlsReason) {
    kt::temp_dir dir;
    const auto env = kt::environment_with({"DISPLAY", "WAYLAND_DISPLAY"}, {"HOME=" + dir.path(), "SDL_VIDEODRIVER=dummy"});
    const std::string log = dir / "log.txt";
    bounded_run res = run_bounded({"--log_path=" + log}, env, dir / "err.txt");
    ASSERT_TRUE(res.ended) << "still running";
    EXPECT_EQ(res.exit_code, 1) << res.err;
    const std::string text = kt::read_file(log);
    EXPECT_TRUE(std::regex_search(text, std::regex("E/WMG: The window could not be created: [^\n]*[A-Za-z]")))
        << text;
    EXPECT_EQ(res.err.find("no display"), std::string::npos) << res.err;
}

// The header lists the command line's options; a proxy's user and password are
// not among what it shows.
TEST(Program, TheLogHeaderHidesTheProxysUserAndPassword) {
    struct row {
        std::string value, shown;
    } rows[] = {
        {"http://kuser:ksecret@proxy.invalid:3128", "http://***:***@proxy.invalid:3128"},
        {"kuser:ksecret@proxy.invalid:8080", "***:***@proxy.invalid:8080"},
        {"socks5h://ksecret@proxy.invalid", "socks5h://***@proxy.invalid"},
        {"http://kuser:ks%40cret@proxy.invalid/", "http://***:***@proxy.invalid/"},
        {"proxy.invalid:3128", "proxy.invalid:3128"},
    };
    for (const row& r : rows) {
        kt::temp_dir dir;
        const auto env = kt::environment_with({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, {"HOME=" + dir.path()});
        const std::string log = dir / "log.txt";
        kt::run_result res = kt::run_program({KESTRION_INSTALLER_PATH, "--log_path=" + log, "--pref:_proxy_host=" + r.value}, &env);
        EXPECT_EQ(res.exit_code, 1) << res.err;
        const std::string text = kt::read_file(log);
        EXPECT_NE(text.find("\t'--pref:_proxy_host'='" + r.shown + "'\n"), std::string::npos) << r.value << "\n" << text;
        EXPECT_EQ(text.find("ksecret"), std::string::npos) << r.value;
        EXPECT_EQ(text.find("kuser"), std::string::npos) << r.value;
        EXPECT_EQ(text.find("ks%40cret"), std::string::npos) << r.value;
    }
}

// Starts the program, waits until it has run frames, sends a signal and waits for
// it to end.
struct run_to_signal {
    int exit_code = -1;
    std::string log, err;
    std::string comm;  // /proc/PID/comm while the frames ran
};

// lang: the LANG given (a known language by default, so that the run does not start
// on the language chooser); empty leaves LANG unset. ready: the log text after which
// the run is let go on a little before the signal.
run_to_signal run_until_signal(const std::vector<std::string>& args, const std::string& home, const std::string& log,
                               int sig, const std::string& lang = "en_US.UTF-8",
                               const std::string& ready = "Starting application.") {
    run_to_signal r;
    std::vector<std::string> set{"HOME=" + home};
    if (!lang.empty()) set.push_back("LANG=" + lang);
    std::vector<std::string> env =
        kt::environment_with({"XDG_DATA_HOME", "XDG_CONFIG_HOME", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}, set);
    std::vector<char*> argv, envp;
    std::vector<std::string> all{KESTRION_INSTALLER_PATH, "--log_path=" + log};
    all.insert(all.end(), args.begin(), args.end());
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string err_path = home + "stderr.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) return r;
    posix_spawn_file_actions_destroy(&fa);
    // The frame loop is running once the start-up is complete and a few frames
    // later; bounded wait, no timing is asserted.
    for (int i = 0; i < 600; ++i) {
        if (kt::file_exists(log) && kt::read_file(log).find(ready) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    r.comm = kt::read_file("/proc/" + std::to_string(pid) + "/comm");
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.log = kt::read_file(log);
    r.err = kt::read_file(err_path);
    return r;
}

// Positions of the texts in the log, which must rise.
void expect_in_order(const std::string& log, const std::vector<std::string>& texts) {
    size_t at = 0;
    for (const auto& t : texts) {
        size_t p = log.find(t, at);
        ASSERT_NE(p, std::string::npos) << "missing or out of order: " << t << "\n" << log;
        at = p + t.size();
    }
}

TEST(Program, StartsRunsFramesAndShutsDownInOrderOnSigterm) {
    NEED_DISPLAY();
    kt::temp_dir dir;
    const std::string log = dir / "run log.txt";
    run_to_signal r = run_until_signal({"SCNBTA/home/u/K", "11/"}, dir.path(), log, SIGTERM);
    EXPECT_EQ(r.exit_code, 0) << r.err << r.log;
    expect_in_order(r.log, {
                               "Installer log.txt for Kestrion Installer 4.13r1 compiled on ",
                               "Installer started on ",
                               "This log file is generated automatically by Orvellan applications",
                               "\nLinux ",
                               "This is a 64-bit version of Linux.\n",
                               "CPU type: ",
                               "Physical Memory (total for computer): ",
                               "\nCPU 0: ",
                               "\nTarnwick folder:'', case sensitive=0\n\n",
                               "Application was launched with the following command line options...\n",
                               "\t'--log_path'='" + log + "'\n",
                               "\nOpenGL Vendor    : ",
                               "\nThis video card is: ",
                               "I/WMG: Created window on monitor 0: client ",
                               " 800x600, mode 0, platform mode 1\n",
                               "I/WMG: UI scale 1.00; main window UI bounds 0,0,800,600",
                               "CPU count        : ",
                               "Loading: Will initialize plugins.",
                               "Loading: Starting application.",
                               "\nos_dir_this_app       =" + std::string(KESTRION_BINARY_DIR) + "/\n",
                               "os_dir_desktop        =" + dir.path() + "\n",
                               "os_dir_definstall     =" + dir.path() + "\n",
                               "os_dir_temp           =",
                               "os_dir_prefs          =" + dir.path() + ".local/share/\n\n",
                               "Installation folder text: SCNBTA/home/u/K 11/",
                               "Installation folder: '/home/u/K 11/' (scenery 1, upgrade 0, beta 1)",
                               "Simulator executable: Kestrion\n",
                               "First wizard: add_remove_scenery_wizard ('/home/u/K 11/', upgrade 0;",
                               "Run loop ended after ",
                               "I/PRF: Writing the installer preferences.",
                               "Clean exit from threads.\n",
                           });
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.log, m, std::regex("Run loop ended after (\\d+) frames")));
    EXPECT_GT(std::stoi(m[1]), 1);
    EXPECT_TRUE(r.log.ends_with("Clean exit from threads.\n")) << r.log;
    // The main thread's name is the process's name in ps and /proc.
    EXPECT_EQ(r.comm, std::string("kestrion-installer").substr(0, 15) + "\n");
    const std::string prefs = kt::read_file(dir / ".local/share/Kestrion Installer.prf");
    EXPECT_EQ(prefs.rfind("I\n10 Version\n", 0), 0u) << prefs;
    EXPECT_NE(prefs.find("\n_lang 0\n"), std::string::npos) << prefs;
    EXPECT_NE(prefs.find("\n_get_beta 1\n"), std::string::npos) << prefs;  // "BTA" asked for betas
    EXPECT_EQ(r.err, "");
}

// The first wizard as the program decides it from the known installations of its
// user and a product disc in the optical roots (a generated product's first disc).
TEST(Program, FirstWizardFromKnownInstallationsAndDisc) {
    NEED_DISPLAY();
    struct row {
        const char* name;
        std::vector<int> textures;  // per known installation
        bool disc;
        std::string folder_text;    // the command line's folder; "" none
        std::string wizard;         // "%s" stands for the first installation's folder
        const char* first_step = nullptr;  // the label of the step shown first, when checked
    } rows[] = {
        {"none", {}, false, "", "main_menu_brand_new_wizard ('', upgrade 0; 0 known installations, partial 0, disc 0)", "Main Menu - No Existing Installation"},
        {"one demo copy", {3}, false, "", "add_remove_scenery_wizard ('%s', upgrade 1; 1 known installations, partial 1, disc 0)"},
        {"one full copy", {50}, false, "", "main_menu_existing_install_wizard ('', upgrade 0; 1 known installations, partial 0, disc 0)", "Main Menu - Existing Full Installation"},
        {"two copies", {3, 3}, false, "", "main_menu_existing_install_wizard ('', upgrade 0; 2 known installations, partial 0, disc 0)", "Main Menu - Existing Full Installation"},
        {"a disc alone", {}, true, "", "full_install_wizard ('', upgrade 0; 0 known installations, partial 0, disc 1)", "Main Menu - DVD"},
        {"a disc and a demo copy", {3}, true, "", "add_remove_scenery_wizard ('%s', upgrade 1; 1 known installations, partial 1, disc 1)"},
        {"a disc and a full copy", {50}, true, "", "main_menu_existing_install_wizard ('', upgrade 0; 1 known installations, partial 0, disc 1)", "Main Menu - Existing Full Installation"},
        // A folder on the command line: the disc is not looked for.
        {"a folder and a disc", {}, true, "/srv/K/", "net_update_wizard ('/srv/K/', upgrade 0; 0 known installations, partial 0, disc 0)"},
    };
    for (const row& r : rows) {
        kt::temp_dir dir;
        std::string list, first;
        for (size_t i = 0; i < r.textures.size(); ++i) {
            const std::string install = dir / ("K" + std::to_string(i) + "/");
            std::string at = install + "Resources/bitmaps/Earth Orbit Textures/";
            for (size_t p = 1; p < at.size(); ++p)
                if (at[p] == '/') mkdir(at.substr(0, p).c_str(), 0755);
            for (int t = 0; t < r.textures[i]; ++t) kt::write_file(at + std::to_string(t) + ".dds", "x");
            list += install + "\n";
            if (first.empty()) first = install;
        }
        mkdir((dir / ".local").c_str(), 0755);
        mkdir((dir / ".local/share").c_str(), 0755);
        kt::write_file(dir / ".local/share/kestrion_install_11.txt", list);
        if (r.disc) {
            kt::gen_options o;
            o.files = 12;
            o.size_bytes = 20000;
            kt::gen_write_servers(kt::gen_build(o), dir / "product/");
        }
        setenv("KESTRION_OPTICAL_ROOTS", (dir / (r.disc ? "product/disc1" : "no-disc")).c_str(), 1);
        std::vector<std::string> args{"--pref:_lang=0"};
        if (!r.folder_text.empty()) args.push_back(r.folder_text);
        run_to_signal res = run_until_signal(args, dir.path(), dir / "log.txt", SIGTERM);
        unsetenv("KESTRION_OPTICAL_ROOTS");
        EXPECT_EQ(res.exit_code, 0) << r.name << res.err;
        std::string wizard = r.wizard;
        if (size_t p = wizard.find("%s"); p != std::string::npos) wizard.replace(p, 2, first);
        EXPECT_NE(res.log.find("I/WIZ: First wizard: " + wizard + "\n"), std::string::npos) << r.name << "\n" << res.log;
        if (r.first_step) {
            EXPECT_NE(res.log.find("opening wizard step \"" + std::string(r.first_step) + "\"\n"), std::string::npos)
                << r.name << "\n" << res.log;
        }
    }
}

// The scenery prefixes on an installation folder, and a single demo copy, open the
// scenery wizard on its welcome page, which makes the folder current once.
TEST(Program, SceneryPrefixesAndADemoCopyOpenTheSceneryWizard) {
    NEED_DISPLAY();
    struct row {
        const char* prefix;  // before the folder on the command line; null: no folder, one demo copy known
        int upgrade;
    } rows[] = {{"SCN", 0}, {"UPG", 1}, {"SCNUPG", 1}, {nullptr, 1}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.prefix ? r.prefix : "one demo copy");
        kt::temp_dir dir;
        const std::string dest = dir / "Kestrion 11/";
        const std::string textures = dest + "Resources/bitmaps/Earth Orbit Textures/";
        for (size_t p = 1; p < textures.size(); ++p)
            if (textures[p] == '/') mkdir(textures.substr(0, p).c_str(), 0755);
        kt::write_file(textures + "0.dds", "x");
        mkdir((dir / ".local").c_str(), 0755);
        mkdir((dir / ".local/share").c_str(), 0755);
        if (!r.prefix) kt::write_file(dir / ".local/share/kestrion_install_11.txt", dest + "\n");
        std::vector<std::string> args{"--pref:_lang=0"};
        if (r.prefix) args.push_back(r.prefix + dest);
        run_to_signal res =
            run_until_signal(args, dir.path(), dir / "log.txt", SIGTERM, "en_US.UTF-8", "Adding/removing scenery for");
        EXPECT_EQ(res.exit_code, 0) << res.err;
        expect_in_order(res.log, {"I/WIZ: First wizard: add_remove_scenery_wizard ('" + dest + "', upgrade " +
                                      std::to_string(r.upgrade) + ";",
                                  "Starting installer... opening wizard step \"Main Menu - Add or Remove Scenery\"\n",
                                  "Run loop ended after "});
        size_t n = 0;
        for (size_t at = res.log.find("DST: Adding/removing scenery for " + dest + "\n"); at != std::string::npos;
             at = res.log.find("DST: Adding/removing scenery for", at + 1))
            ++n;
        EXPECT_EQ(n, 1u) << res.log;
    }
}

// A copy of a generated product with only its base files (what the demo installs)
// is a partial copy: start-up opens the scenery wizard in upgrade mode. A whole copy
// of the same product opens the menu for an existing installation.
TEST(Program, ABaseOnlyCopyOfTheProductOpensTheSceneryWizardInUpgradeMode) {
    NEED_DISPLAY();
    kt::gen_options o;
    o.files = 40;
    o.size_bytes = 60000;
    const kt::gen_product p = kt::gen_build(o);
    for (bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole copy" : "base files only");
        kt::temp_dir dir;
        const std::string dest = dir / "Kestrion 11/";
        kt::gen_scope scope;
        scope.scenery = whole;
        scope.groups = whole;
        kt::gen_write_install(p, p.first, scope, dest);
        mkdir((dir / ".local").c_str(), 0755);
        mkdir((dir / ".local/share").c_str(), 0755);
        kt::write_file(dir / ".local/share/kestrion_install_11.txt", dest + "\n");
        run_to_signal res = run_until_signal({"--pref:_lang=0"}, dir.path(), dir / "log.txt", SIGTERM);
        EXPECT_EQ(res.exit_code, 0) << res.err;
        const std::string wizard =
            whole ? "main_menu_existing_install_wizard ('', upgrade 0; 1 known installations, partial 0, disc 0)"
                  : "add_remove_scenery_wizard ('" + dest + "', upgrade 1; 1 known installations, partial 1, disc 0)";
        EXPECT_NE(res.log.find("I/WIZ: First wizard: " + wizard + "\n"), std::string::npos) << res.log;
    }
}

TEST(Program, SigintAlsoEndsCleanlyAndMonitorBoundsPlaceTheWindow) {
    NEED_DISPLAY();
    kt::temp_dir dir;
    const std::string log = dir / "log.txt";
    run_to_signal r = run_until_signal({"--monitor_bounds=0,0,1280,720"}, dir.path(), log, SIGINT);
    EXPECT_EQ(r.exit_code, 0) << r.err << r.log;
    EXPECT_NE(r.log.find("Created window on monitor 0: client 240,60 800x600, mode 0"), std::string::npos) << r.log;
    EXPECT_TRUE(r.log.ends_with("Clean exit from threads.\n")) << r.log;
}

TEST(Program, WithoutAnyLanguageItStartsOnTheChooserAndLogsNothingForIt) {
    NEED_DISPLAY();
    kt::temp_dir dir;
    const std::string log = dir / "log.txt";
    run_to_signal r = run_until_signal({}, dir.path(), log, SIGTERM, "", "UI scale");
    EXPECT_EQ(r.exit_code, 0) << r.err << r.log;
    // The chooser held start-up until the signal: no frame of the application ran,
    // and choosing a language is no alert to log.
    EXPECT_NE(r.log.find("Run loop ended after 0 frames"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("+-----"), std::string::npos) << r.log;
    EXPECT_TRUE(r.log.ends_with("Clean exit from threads.\n")) << r.log;
}

TEST(Program, AutomatedRunWritesNoPreferences) {
    NEED_DISPLAY();
    kt::temp_dir dir;
    // A free port for the console: runs side by side never share one.
    run_to_signal r = run_until_signal({"--script=none", "--telnet_port=0"}, dir.path(), dir / "log.txt", SIGTERM);
    EXPECT_EQ(r.exit_code, 0) << r.err << r.log;
    EXPECT_FALSE(kt::file_exists(dir / ".local/share/Kestrion Installer.prf"));
    EXPECT_TRUE(r.log.ends_with("Clean exit from threads.\n")) << r.log;
}

TEST(FolderText, PrefixesAndFolder) {
    struct row {
        const char* text;
        bool beta_in;
        bool scenery, upgrade, beta;
        const char* folder;
        const char* exe;
    } rows[] = {
        {"", true, false, false, true, "", "Kestrion"},
        {"/home/u/K/", true, false, false, false, "/home/u/K/", "Kestrion"},
        {"SCN/home/u/K/", false, true, false, false, "/home/u/K/", "Kestrion"},
        {"UPG/home/u/K/", false, true, true, false, "/home/u/K/", "Kestrion"},
        {"SCNUPG/a/", false, true, true, false, "/a/", "Kestrion"},
        {"BTA/home/u/K/", false, false, false, true, "/home/u/K/", "Kestrion"},
        {"/home/u/K/Kestrion-beta", false, false, false, false, "/home/u/K/", "Kestrion-beta"},
        {"SCN", true, false, false, false, "", "SCN"},
        {"BTA", true, false, false, false, "", "BTA"},
        {"abc", true, false, false, false, "", "abc"},
        {"SCNBTA/a/", false, true, false, true, "/a/", "Kestrion"},
        {"BTASCN/a/", false, false, false, true, "SCN/a/", "Kestrion"},
        {"UPGSCN/a/", false, true, true, false, "SCN/a/", "Kestrion"},
        {"SCNUPGBTA/a/", false, true, true, true, "/a/", "Kestrion"},
        {"BTA/a/", true, false, false, true, "/a/", "Kestrion"},
        {"SCNUPG", true, true, false, false, "", "UPG"},
        {"SCNX", true, true, false, false, "", "X"},
        {"/home/u/K\\", true, false, false, false, "/home/u/", "K\\"},
        {"SCN/a", true, true, false, false, "/", "a"},
        {"/home/u/K 11/Kestrion", false, false, false, false, "/home/u/K 11/", "Kestrion"},
    };
    for (const row& r : rows) {
        ins_startup_choice c = ins_parse_folder_text(r.text, r.beta_in, "Kestrion");
        EXPECT_EQ(c.scenery, r.scenery) << r.text;
        EXPECT_EQ(c.upgrade, r.upgrade) << r.text;
        EXPECT_EQ(c.get_beta, r.beta) << r.text;
        EXPECT_EQ(c.install_folder, r.folder) << r.text;
        EXPECT_EQ(c.sim_exe_name, r.exe) << r.text;
    }
}

}  // namespace
