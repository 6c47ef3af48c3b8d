// The start-up decisions: the platform from "--os", the demo-copy test on real
// folders, the first wizard over (folder, scenery, disc, known, partial), and the
// simulator's launch with a recording exit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "app/Installer-f/ins_main.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/files/FILE_utils.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "test_util.h"

namespace {

// The table pins exact, case-sensitive matching of the "--os=" value: only ALL, APL, IBM and LIN
// give 0, 1, 2 and 3, while a lower-case, empty, longer or unknown value, and no option at all,
// each give 3, the same as LIN.
TEST(Startup, OsOptionPicksThePlatformByExactName) {
    struct row {
        const char* options;
        int target_os;
    } rows[] = {
        {"", 3},           {"--os=ALL", 0},   {"--os=APL", 1}, {"--os=IBM", 2}, {"--os=LIN", 3},
        {"--os=lin", 3},   {"--os=ibm", 3},   {"--os=WIN", 3}, {"--os=", 3},    {"--os=IBMX", 3},
    };
    // The process-wide option store is copied here and put back after the loop so later tests keep
    // their options; each row first resets it to a default-built store, so no row's option carries
    // into the next.
    const cmd_line_options saved = cmd_line_store();
    for (const row& r : rows) {
        cmd_line_store() = cmd_line_options{};
        cmd_line_parse(cmd_line_store(), r.options);
        EXPECT_EQ(ins_target_os_from_options(), r.target_os) << "'" << r.options << "'";
    }
    cmd_line_store() = saved;
}

// Creates each parent folder by cutting the path at every slash after the first character,
// ignoring failures for folders that already exist, then makes count entries tile0, tile1, and so
// on; every fifth index (0, 5, 10, ...) becomes a folder and the rest one-byte .dds files, so 49
// entries are 10 folders and 39 files.
void make_entries(const std::string& folder, int count) {
    for (size_t i = 0; i < folder.size(); ++i)
        if (folder[i] == '/' && i > 0) ::mkdir(folder.substr(0, i).c_str(), 0755);
    for (int i = 0; i < count; ++i) {
        // Files and folders count alike.
        if (i % 5 == 0) ::mkdir((folder + "tile" + std::to_string(i)).c_str(), 0755);
        else kt::write_file(folder + "tile" + std::to_string(i) + ".dds", "x");
    }
}

// The threshold sits at 50: 49 entries is partial, 50 and 51 are not. A single known installation
// with an empty or absent texture folder counts as partial, two installations are not partial here
// even when both are small, and no installation is not partial.
TEST(Startup, PartialCopyIsOneKnownInstallationWithFewerThanFiftyOrbitTextures) {
    struct row {
        const char* name;
        std::vector<int> entries;  // per known installation; -1: no texture folder at all
        bool partial;
    } rows[] = {
        {"no installation", {}, false},
        {"49 entries", {49}, true},
        {"50 entries", {50}, false},
        {"51 entries", {51}, false},
        {"empty folder", {0}, true},
        {"no folder", {-1}, true},
        {"two installations, both small", {3, -1}, false},
        {"two installations, one full", {50, 10}, false},
    };
    for (const row& r : rows) {
        kt::temp_dir dir;
        std::vector<std::string> known;
        for (size_t i = 0; i < r.entries.size(); ++i) {
            // Each known installation is a folder K0/, K1/, ... inside the temporary folder, kept
            // with a trailing slash so the texture path can be appended directly.
            const std::string install = dir / ("K" + std::to_string(i) + "/");
            ::mkdir(install.c_str(), 0755);
            if (r.entries[i] >= 0) make_entries(install + "Resources/bitmaps/Earth Orbit Textures/", r.entries[i]);
            known.push_back(install);
        }
        EXPECT_EQ(ins_is_partial_copy(known), r.partial) << r.name;
    }
}

// The .DS_Store file is not counted: 49 entries plus it stays partial, and one more visible file
// brings the count to 50 and makes the copy whole.
TEST(Startup, HiddenNamesAreNotOrbitTextures) {
    kt::temp_dir dir;
    const std::string tex = dir / "K/Resources/bitmaps/Earth Orbit Textures/";
    make_entries(tex, 49);
    kt::write_file(tex + ".DS_Store", "x");
    EXPECT_TRUE(ins_is_partial_copy({dir / "K/"}));
    kt::write_file(tex + "one more.dds", "x");
    EXPECT_FALSE(ins_is_partial_copy({dir / "K/"}));
}

// With a command-line folder, the scenery flag alone picks add/remove scenery or net update, and
// the wizard takes that folder. Without one, a partial single installation opens the scenery
// wizard on it with upgrade set; otherwise any known installation gives the existing-install menu,
// and none known gives the full install with a disc or the brand-new menu without one.
TEST(Startup, FirstWizardTable) {
    using k = ins_first_wizard_kind;
    const std::vector<std::string> none, one{"/home/u/K/"}, two{"/home/u/K/", "/data/K2/"};
    struct row {
        const char* folder;
        bool scenery, upgrade, disc;
        const std::vector<std::string>* known;
        bool partial;
        k kind;
        const char* wizard_folder;
        bool wizard_upgrade;
    } rows[] = {
        // A command-line folder decides alone: disc, known and partial do not matter.
        {"/a/", true, false, true, &two, false, k::add_remove_scenery_wizard, "/a/", false},
        {"/a/", true, true, false, &one, true, k::add_remove_scenery_wizard, "/a/", true},
        {"/a/", false, false, true, &none, false, k::net_update_wizard, "/a/", false},
        {"/a/", false, false, false, &one, true, k::net_update_wizard, "/a/", false},
        // Without a folder.
        {"", false, false, true, &none, false, k::full_install_wizard, "", false},
        {"", false, false, true, &one, true, k::add_remove_scenery_wizard, "/home/u/K/", true},
        {"", false, false, true, &one, false, k::main_menu_existing_install_wizard, "", false},
        {"", false, false, true, &two, false, k::main_menu_existing_install_wizard, "", false},
        {"", false, false, false, &none, false, k::main_menu_brand_new_wizard, "", false},
        {"", false, false, false, &one, true, k::add_remove_scenery_wizard, "/home/u/K/", true},
        {"", false, false, false, &one, false, k::main_menu_existing_install_wizard, "", false},
        {"", false, false, false, &two, false, k::main_menu_existing_install_wizard, "", false},
    };
    for (const row& r : rows) {
        const ins_first_wizard w = ins_choose_first_wizard(r.folder, r.scenery, r.upgrade, r.disc, *r.known, r.partial);
        // The rows have no names, so every failure message lists the inputs; the upgrade flag is
        // not part of it.
        const std::string trace = std::string("folder '") + r.folder + "' scenery " + std::to_string(r.scenery) +
                                  " disc " + std::to_string(r.disc) + " known " + std::to_string(r.known->size()) +
                                  " partial " + std::to_string(r.partial);
        // Kinds are compared through their names so a failure prints readable names rather than
        // numbers.
        EXPECT_STREQ(ins_first_wizard_name(w.kind), ins_first_wizard_name(r.kind)) << trace;
        EXPECT_EQ(w.folder, r.wizard_folder) << trace;
        EXPECT_EQ(w.upgrade, r.wizard_upgrade) << trace;
    }
}

// The launch's exit, recorded instead of ending the test program.
int exits = 0;
// Stays -1 while no exit has been recorded.
int exit_code_seen = -1;

// Replaces the launch hooks so exit_process only counts calls and records the code instead of
// ending the test program, with shutdown cleared; it also saves the install folder, simulator name
// and working directory and sends the log to a fresh file. TearDown restores hooks, folder and
// name; the saved directory is only for tests to compare against.
class Launch : public ::testing::Test {
protected:
    void SetUp() override {
        saved_hooks = FILE_get_launch_hooks();
        FILE_get_launch_hooks().shutdown = nullptr;
        FILE_get_launch_hooks().exit_process = [](int code) {
            ++exits;
            exit_code_seen = code;
        };
        exits = 0;
        exit_code_seen = -1;
        saved_folder = install_folder();
        saved_name = sim_executable_name();
        char cwd[PATH_MAX];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        saved_cwd = cwd;
        log_init_buffers();
        log_stream().open(dir / "log.txt", std::ios_base::out | std::ios_base::trunc);
    }
    void TearDown() override {
        log_stream().close();
        FILE_get_launch_hooks() = saved_hooks;
        install_folder() = saved_folder;
        sim_executable_name() = saved_name;
    }
    // Flushes the log buffers first, or the file may not yet hold the latest lines.
    std::string log() {
        log_flush();
        return kt::read_file(dir / "log.txt");
    }
    kt::temp_dir dir;
    FILE_launch_hooks saved_hooks;
    std::string saved_folder, saved_name, saved_cwd;
};

// Overlapping matches count too, since each search resumes one character after the last match:
// "aaa" holds "aa" twice.
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(Launch, TheSimulatorStartsInItsFolderThenTheInstallerEnds) {
    const std::string install = dir / "Kestrion 11/";
    ::mkdir(install.c_str(), 0755);
    // The script appends its working directory and its argument count to a file named after itself
    // plus ".cwd".
    kt::write_file(install + "Kestrion", "#!/bin/sh\npwd > \"$0.cwd\"\necho \"$#\" >> \"$0.cwd\"\n");
    ::chmod((install + "Kestrion").c_str(), 0755);
    install_folder() = install;
    form_sim_executable_name();
    ASSERT_EQ(sim_executable_name(), "Kestrion");
    // Returns 0 here only because the recorded exit returns instead of ending the process.
    EXPECT_EQ(ins_launch_simulator(), 0);  // only the recording exit returns
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(exit_code_seen, 0);
    // The launch line must be the very first thing in the log, not just somewhere in it.
    EXPECT_EQ(log().find("Launching: " + install + "Kestrion"), 0u) << log();
    // The started program saw its own folder and no arguments.
    // Bounded wait for the started program; no timing is asserted.
    std::string seen;
    // Polls at most 250 times, 20 ms apart (about 5 seconds), until both lines, folder and
    // argument count, have arrived from the separately running script.
    for (int i = 0; i < 250 && count_of(seen, "\n") < 2; ++i) {
        ::usleep(20000);
        if (kt::file_exists(install + "Kestrion.cwd")) seen = kt::read_file(install + "Kestrion.cwd");
    }
    EXPECT_EQ(seen, dir.path() + "Kestrion 11\n0\n");
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), saved_cwd) << "the installer's own folder is given back";
}

// Three failures are covered: a missing file, a file without execute permission and a folder. Each
// must return -1, never call the exit hook, log exactly one "could not be started" line with the
// path and the reason, and leave the working directory as it was.
TEST_F(Launch, AProgramThatCannotStartIsLoggedOnceWithItsReasonAndTheInstallerGoesOn) {
    const std::string install = dir / "K/";
    ::mkdir(install.c_str(), 0755);
    struct row {
        const char* name;
        void (*prepare)(const std::string& path);
        const char* reason;
    } rows[] = {
        {"missing", [](const std::string&) {}, "No such file or directory"},
        {"not executable", [](const std::string& p) { kt::write_file(p, "#!/bin/sh\n"); ::chmod(p.c_str(), 0644); },
         "Permission denied"},
        {"a folder", [](const std::string& p) { ::mkdir(p.c_str(), 0755); }, "not a regular file"},
    };
    for (const row& r : rows) {
        const std::string name = std::string("Kestrion ") + r.name;
        r.prepare(install + name);
        install_folder() = install;
        sim_executable_name() = name;
        // The log is reopened with truncation for each row so the single-line count applies to
        // that row alone.
        log_stream().close();
        log_stream().open(dir / "log.txt", std::ios_base::out | std::ios_base::trunc);
        EXPECT_EQ(ins_launch_simulator(), -1) << r.name;
        EXPECT_EQ(exits, 0) << r.name;
        const std::string text = log();
        EXPECT_EQ(count_of(text, "The simulator could not be started"), 1u) << r.name << "\n" << text;
        EXPECT_NE(text.find("The simulator could not be started: " + install + name + ": " + r.reason),
                  std::string::npos)
            << r.name << "\n" << text;
        char cwd[PATH_MAX];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        EXPECT_EQ(std::string(cwd), saved_cwd) << r.name;
    }
}

}  // namespace
