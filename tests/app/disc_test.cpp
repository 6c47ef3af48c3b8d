// Disc detection over folders that stand for the optical drives, and the program's
// move from a product disc to the cache folder, in process and as the real program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Installer-f/ins_disc.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/files/FILE_utils.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/ui/MACIBM_init.h"
#include "core/utils/log.h"
#include "product_gen.h"
#include "test_util.h"

namespace {

// Sets environment variables for the scope and gives back what was there.
class scoped_env {
public:
    void set(const char* name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name);
        saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~scoped_env() {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

mode_t mode_of(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(FindDriveWithFile, TheFirstDriveInOrderThatHoldsTheFile) {
    kt::temp_dir t;
    // Drives a, b, c; "has" puts the file in a drive, "folder" a folder of that name.
    struct row {
        const char* name;
        std::vector<const char*> has, folder;
        const char* roots;   // ":"-separated drive names
        const char* result;  // drive name, "" none
    } rows[] = {
        {"no drive holds it", {}, {}, "a:b:c", ""},
        {"only the second", {"b"}, {}, "a:b:c", "b"},
        {"two hold it: the first in order", {"b", "c"}, {}, "a:b:c", "b"},
        {"the drive order, not the name order", {"a", "c"}, {}, "c:a", "c"},
        {"a folder of that name is no file", {"b"}, {"a"}, "a:b", "b"},
        {"a drive that is not there is passed over", {"b"}, {}, "gone:b", "b"},
        {"no drives at all", {"a"}, {}, "", ""},
    };
    scoped_env env;
    int case_number = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string base = t / ("case" + std::to_string(++case_number) + "/");
        for (const char* d : {"a", "b", "c"}) std::filesystem::create_directories(base + d);
        for (const char* d : r.has) kt::write_file(base + d + "/dvd_version.txt", "x");
        for (const char* d : r.folder) std::filesystem::create_directories(base + d + "/dvd_version.txt");
        std::string roots;
        for (const std::string& name : {std::string(r.roots)}) {
            size_t start = 0;
            while (start < name.size()) {
                size_t colon = name.find(':', start);
                if (colon == std::string::npos) colon = name.size();
                roots += (roots.empty() ? "" : ":") + base + name.substr(start, colon - start);
                start = colon + 1;
            }
        }
        env.set("KESTRION_OPTICAL_ROOTS", roots);
        const std::string expected = *r.result ? base + r.result + "/" : std::string();
        EXPECT_EQ(find_drive_with_file("dvd_version.txt"), expected);
    }
}

// One drive, a folder named by KESTRION_OPTICAL_ROOTS, into which the test puts the
// simulated discs; the log goes to a file of the test.
class FindProductDvd : public ::testing::Test {
protected:
    void SetUp() override {
        saved_state = ins_state();
        saved_temp = installer_temp_folder();
        saved_disc = current_disc();
        kt::gen_options o;
        o.files = 20;
        o.size_bytes = 40000;
        p = kt::gen_build(o);
        kt::gen_write_servers(p, t / "product/");
        // A foreign disc: a marker of the old format.
        kt::write_file(t / "foreign/dvd_version.txt", "I\n1000 Version\nDVD\nVERSION other\n");
        // A marker that is no marker at all.
        kt::write_file(t / "garbled/dvd_version.txt", "this is not a disc marker\n");
        // A product marker whose directory holds a record the reader refuses.
        std::filesystem::create_directories(t / "refused/");
        std::filesystem::copy_file(t / "product/disc1/dvd_version.txt", t / "refused/dvd_version.txt");
        std::string text = kt::gen_directory_text(p.first, true, {});
        text += "DIR ../outside/\nFILE 0 0 0 0 0 0 1.000 1.000 0123456789abcdef0123456789abcdef escape.txt\n";
        kt::write_file(t / ("refused/" + p.final_folder + "/directory.txt.zip"),
                       kt::product_zip({{"directory.txt", text}}));
        std::filesystem::create_directories(t / "temp/");
        installer_temp_folder() = t / "temp/";
        env.set("KESTRION_OPTICAL_ROOTS", drive);
        ins_get_directory().clear();
        ins_get_directory().source = 0;
        log_init_buffers();
        log_stream().open(t / "log.txt", std::ios_base::out | std::ios_base::trunc);
    }
    void TearDown() override {
        log_stream().close();
        ins_get_directory().clear();
        ins_get_directory().source = 0;
        ins_state() = saved_state;
        installer_temp_folder() = saved_temp;
        current_disc() = saved_disc;
    }
    // Puts the disc (a folder under the test's folder; null: none) into the drive.
    void insert(const char* disc) {
        std::filesystem::remove(drive);
        if (disc) std::filesystem::create_directory_symlink(t / disc, drive);
    }
    // The DVD lines logged since the last call.
    std::string new_dvd_lines() {
        log_flush();
        const std::string all = kt::read_file(t / "log.txt");
        std::string out;
        for (size_t at = seen; at < all.size();) {
            size_t end = all.find('\n', at);
            if (end == std::string::npos) end = all.size();
            const std::string line = all.substr(at, end - at);
            if (size_t tag = line.find("/DVD: "); tag != std::string::npos) out += line.substr(tag + 6) + "\n";
            at = end + 1;
        }
        seen = all.size();
        return out;
    }

    kt::temp_dir t;
    kt::gen_product p;
    scoped_env env;
    std::string drive = t / "drive";
    installer_state saved_state;
    std::string saved_temp;
    int saved_disc = 0;
    size_t seen = 0;
};

TEST_F(FindProductDvd, EachDiscIsLoggedOncePerChangeAndOnlyAProductDiscIsRead) {
    const std::string root = drive + "/";
    const std::string product_line = "Found Kestrion DVD at path " + root + ": " + p.final_folder + ", version 1100\n";
    const std::string foreign_line = "Found a non-Kestrion DVD at path " + root + "\n";
    struct row {
        const char* name;
        bool media_change;  // the directory cleared first, as on a media arrival
        const char* disc;   // what is in the drive; null none
        std::string log;    // the DVD lines this call adds
        int source;         // the directory's source mode after the call; -1 whatever the clear left
        bool product;       // a product disc's directory is held
    } rows[] = {
        {"no disc", false, nullptr, "", 0, false},
        {"still no disc", false, nullptr, "", 0, false},
        {"the first product disc", true, "product/disc1", product_line, 2, true},
        {"the same disc asked again", false, "product/disc1", "", 2, true},
        {"swapped for a foreign disc", true, "foreign", foreign_line, -1, false},
        {"the foreign disc asked again", false, "foreign", "", -1, false},
        {"swapped for the second product disc", true, "product/disc2", product_line, 2, true},
        {"taken out", true, nullptr, "", -1, false},
        {"a marker that cannot be read", true, "garbled", foreign_line, -1, false},
        {"the garbled disc asked again", false, "garbled", "", -1, false},
        {"a product disc again", true, "product/disc1", product_line, 2, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        insert(r.disc);
        if (r.media_change) ins_get_directory().clear();
        current_disc() = -2;
        for (int& c : ins_state().available_tiles) c = 0;
        find_product_dvd();
        EXPECT_EQ(new_dvd_lines(), r.log);
        const ins_directory& dir = ins_get_directory();
        if (r.source >= 0) {
            EXPECT_EQ(dir.source, r.source);
        }
        EXPECT_EQ(dir.disc_root, r.disc ? root : "");
        const auto [lx, ly] = kt::gen_lone_cell;
        if (r.product) {
            EXPECT_EQ(dir.release_folder, p.final_folder);
            EXPECT_NE(dir.version, 0);
            EXPECT_FALSE(dir.files.empty());
            if (!r.log.empty()) {
                // A fresh read starts the install at the first disc and sees what the drives hold.
                EXPECT_EQ(current_disc(), 0);
                EXPECT_EQ(ins_state().available(lx, ly), 1) << "the directory's scenery cells are offered";
                EXPECT_EQ(ins_found_discs(), (std::set<int>{r.disc == std::string("product/disc1") ? 0 : 1}));
            }
        } else {
            EXPECT_EQ(dir.version, 0);
            EXPECT_TRUE(dir.files.empty());
            EXPECT_EQ(current_disc(), -2) << "no disc run is set up";
            EXPECT_EQ(ins_state().available(lx, ly), 0);
        }
    }
}

TEST_F(FindProductDvd, ADiscWhoseDirectoryIsRefusedIsNoProductDiscAndIsNotReadAgain) {
    // A product marker over a directory whose header the reader refuses.
    std::filesystem::create_directories(t / "old-header/");
    std::filesystem::copy_file(t / "product/disc1/dvd_version.txt", t / "old-header/dvd_version.txt");
    kt::write_file(t / ("old-header/" + p.final_folder + "/directory.txt.zip"),
                   kt::product_zip({{"directory.txt", "I\n1000 Version\nINSTALLER\nPRODUCT_KEY 11\n"}}));
    struct row {
        const char* disc;
        std::string lines;  // the DVD lines of the first call
        const char* engine_line;  // the reader's own line, logged once
    } rows[] = {
        {"refused",
         "Found a non-Kestrion DVD at path " + drive +
             "/\nIts install directory was refused: a folder that leaves the installation folder: "
             "\"../outside/\"\n",
         "The install directory was refused"},
        {"old-header", "Found a non-Kestrion DVD at path " + drive + "/\n", nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.disc);
        ins_get_directory().clear();
        ins_get_directory().source = 0;
        insert(r.disc);
        current_disc() = -2;
        find_product_dvd();
        EXPECT_EQ(new_dvd_lines(), r.lines);
        const ins_directory& dir = ins_get_directory();
        EXPECT_EQ(dir.source, 0) << "no directory is held";
        EXPECT_EQ(dir.version, 0);
        EXPECT_EQ(dir.marker_version, 0) << "the disc does not pass for a product disc";
        EXPECT_TRUE(dir.files.empty());
        EXPECT_EQ(current_disc(), -2);

        // Asked every frame while no directory is held: neither logged nor read again.
        find_product_dvd();
        find_product_dvd();
        EXPECT_EQ(new_dvd_lines(), "");
        if (r.engine_line) {
            log_flush();
            EXPECT_EQ(count_of(kt::read_file(t / "log.txt"), r.engine_line), 1u);
        }

        // A product disc put in after it is read and logged.
        insert("product/disc1");
        ins_get_directory().clear();
        find_product_dvd();
        EXPECT_EQ(new_dvd_lines(), "Found Kestrion DVD at path " + drive + "/: " + p.final_folder + ", version 1100\n");
        EXPECT_EQ(ins_get_directory().source, 2);
        EXPECT_EQ(current_disc(), 0);
    }
}

// A product disc whose marker goes on in zeros to 2 GiB (a sparse file): the marker
// used to be read whole each time the drive was looked at (at start-up, every frame
// while no directory is held, on each media arrival to tell discs apart), 2 GB and
// seconds each. It is refused before it is read, with one log line, and the disc is
// no product disc.
TEST_F(FindProductDvd, AMarkerOverItsBoundIsNeverReadAndTheDiscIsNoProductDisc) {
    std::filesystem::copy(t / "product/disc1", t / "huge", std::filesystem::copy_options::recursive);
    ASSERT_EQ(::truncate((t / "huge/dvd_version.txt").c_str(), 2LL << 30), 0);
    const std::string refusal = drive + "/dvd_version.txt holds 2147483648 bytes, more than the 65536 bytes a disc "
                                        "marker may hold: it is not read.\n";
    struct row {
        const char* name;
        const char* disc;  // in the drive for this frame
        bool arrival;      // the window system reports a media arrival
        std::string log;   // the DVD lines this frame adds
    } rows[] = {
        {"the huge disc at start-up", "huge", false, ""},
        {"the next frame", "huge", false, ""},
        {"a product disc arrives", "product/disc1", true,
         "Found Kestrion DVD at path " + drive + "/: " + p.final_folder + ", version 1100\n"},
        {"swapped for the huge disc", "huge", true, ""},
        {"the frame after", "huge", false, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        insert(r.disc);
        MACIBM_media_arrived_flag = r.arrival ? 1 : 0;
        const long long before = kt::bytes_read_by_this_thread();
        poll_product_dvd();
        const long long read = kt::bytes_read_by_this_thread() - before;
        ASSERT_GE(before, 0) << "the system does not count the bytes a thread reads";
        EXPECT_LT(read, 1 << 20) << "bytes read";
        EXPECT_EQ(new_dvd_lines(), r.log);
        const bool product = !r.log.empty();
        const ins_directory& dir = ins_get_directory();
        EXPECT_EQ(dir.disc_root, product ? drive + "/" : "");
        EXPECT_EQ(dir.source == 2, product);
        EXPECT_EQ(dir.files.empty(), !product);
        EXPECT_EQ(count_of(kt::read_file(t / "log.txt"), refusal), 1u);
    }
    MACIBM_media_arrived_flag = 0;
}

TEST(SelfCopyFolder, CacheHomeElseHomeCache) {
    struct row {
        std::optional<std::string> cache, home;
        std::string folder;
    } rows[] = {
        {"/c", "/h", "/c/kestrion-installer/"},
        {"/c/", "/h", "/c/kestrion-installer/"},
        {"relative", "/h", "/h/.cache/kestrion-installer/"},  // only an absolute cache home counts
        {"", "/h/", "/h/.cache/kestrion-installer/"},
        {std::nullopt, "/h", "/h/.cache/kestrion-installer/"},
        {"/", "/h", "/kestrion-installer/"},
        {std::nullopt, std::nullopt, ""},
        {std::nullopt, "", ""},
        {std::nullopt, "h", ""},
    };
    for (const row& r : rows) {
        scoped_env env;
        env.set("XDG_CACHE_HOME", r.cache);
        env.set("HOME", r.home);
        EXPECT_EQ(ins_self_copy_folder(), r.folder) << (r.cache ? *r.cache : "(unset)") << " "
                                                     << (r.home ? *r.home : "(unset)");
    }
}

int relaunches = 0;
int relaunch_code = -1;

// The start of the copy is real; the end of the process is recorded instead.
class SelfCopy : public ::testing::Test {
protected:
    void SetUp() override {
        saved_hooks = FILE_get_launch_hooks();
        FILE_get_launch_hooks().shutdown = nullptr;
        FILE_get_launch_hooks().exit_process = [](int code) {
            ++relaunches;
            relaunch_code = code;
        };
        relaunches = 0;
        relaunch_code = -1;
        env.set("HOME", t / "home");
        env.set("XDG_CACHE_HOME", t / "cache");
        std::filesystem::create_directories(t / "home");
        std::filesystem::create_directories(t / "disc");
        log_init_buffers();
        log_stream().open(t / "log.txt", std::ios_base::out | std::ios_base::trunc);
    }
    void TearDown() override {
        log_stream().close();
        FILE_get_launch_hooks() = saved_hooks;
    }
    std::string log() {
        log_flush();
        return kt::read_file(t / "log.txt");
    }
    // A program that records the folder it runs from beside itself, then ends.
    std::string put_program(const std::string& path) {
        const std::string script = "#!/bin/sh\necho \"$0\" > \"$(dirname \"$0\")/ran.txt\"\n";
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        kt::write_file(path, script);
        ::chmod(path.c_str(), 0555);  // as a disc gives it: read-only
        return script;
    }
    // Bounded wait for the started program's record; no timing is asserted.
    static std::string wait_for(const std::string& path) {
        std::string text;
        for (int i = 0; i < 500 && (text.empty() || text.back() != '\n'); ++i) {
            ::usleep(20000);
            if (kt::file_exists(path)) text = kt::read_file(path);
        }
        return text;
    }

    kt::temp_dir t;
    scoped_env env;
    FILE_launch_hooks saved_hooks;
};

TEST_F(SelfCopy, AProgramOnTheDiscRunsFromAPrivateCopyInTheCacheFolder) {
    const std::string own = t / "disc/setup program";
    const std::string script = put_program(own);
    const std::string folder = t / "cache/kestrion-installer/";
    const std::string copy = folder + "setup program";
    EXPECT_TRUE(ins_relaunch_from_disc(own, t / "disc/"));  // only the recording exit returns
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(relaunch_code, 0);
    EXPECT_EQ(log(), "Launching: " + copy + " with \n");
    EXPECT_EQ(kt::read_file(copy), script);
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(copy), 0700u) << "the copy is the user's to replace next time";
    EXPECT_EQ(wait_for(folder + "ran.txt"), copy + "\n") << "the copy itself was started";
    EXPECT_FALSE(kt::file_exists(t / "disc/ran.txt"));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ran.txt", "setup program"})) << "no partial file is left";
}

TEST_F(SelfCopy, AnOlderReadOnlyCopyIsReplacedAndAnOpenFolderMadePrivate) {
    const std::string own = t / "disc/installer";
    const std::string script = put_program(own);
    const std::string folder = t / "cache/kestrion-installer/";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    kt::write_file(folder + "installer", "#!/bin/sh\necho old > \"$(dirname \"$0\")/old.txt\"\n");
    ::chmod((folder + "installer").c_str(), 0555);
    EXPECT_TRUE(ins_relaunch_from_disc(own, t / "disc/"));
    EXPECT_EQ(kt::read_file(folder + "installer"), script);
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(wait_for(folder + "ran.txt"), folder + "installer\n");
    EXPECT_FALSE(kt::file_exists(folder + "old.txt"));
}

TEST_F(SelfCopy, OffTheDiscOrWhenTheCopyCannotBeMadeStartUpGoesOnFromWhereItIs) {
    struct row {
        const char* name;
        std::string own;                      // the program's path
        std::string disc_root;                // the drive's root
        std::optional<std::string> cache;     // XDG_CACHE_HOME; HOME is the test's
        void (*prepare)(const kt::temp_dir& t);
        bool copy_made;                       // a copy lies in the cache folder afterwards
    } rows[] = {
        {"not on the disc", t / "elsewhere/installer", t / "disc/", t / "cache", nullptr, false},
        {"a drive root that only begins the same", t / "disc2/installer", t / "disc/", t / "cache", nullptr, false},
        {"no drive", t / "disc/installer", "", t / "cache", nullptr, false},
        {"a file where the cache folder goes", t / "disc/installer", t / "disc/", t / "cache",
         [](const kt::temp_dir& d) {
             std::filesystem::create_directories(d / "cache");
             kt::write_file(d / "cache/kestrion-installer", "in the way");
         },
         false},
        {"the cache folder is a link", t / "disc/installer", t / "disc/", t / "cache",
         [](const kt::temp_dir& d) {
             std::filesystem::create_directories(d / "cache");
             std::filesystem::create_directories(d / "other");
             std::filesystem::create_directory_symlink(d / "other", d / "cache/kestrion-installer");
         },
         false},
        {"the cache folder lies on the disc", t / "disc/installer", t / "disc/", t / "disc/cache", nullptr, false},
        {"no home and no cache home", t / "disc/installer", t / "disc/", std::nullopt,
         [](const kt::temp_dir&) { ::unsetenv("HOME"); }, false},
        {"a copy that cannot start", t / "disc/installer", t / "disc/", t / "cache",
         [](const kt::temp_dir& d) { kt::write_file(d / "disc/installer", "no program at all\n"); }, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        kt::temp_dir d;
        scoped_env row_env;
        row_env.set("HOME", d / "home");
        const auto rebase = [&](const std::string& s) { return s.rfind(t.path(), 0) == 0 ? d.path() + s.substr(t.path().size()) : s; };
        row_env.set("XDG_CACHE_HOME", r.cache ? std::optional<std::string>(rebase(*r.cache)) : std::nullopt);
        const std::string own = rebase(r.own);
        const std::string script = put_program(own);
        ::chmod(own.c_str(), 0755);
        if (r.prepare) r.prepare(d);
        const std::string program = kt::read_file(own);
        log_stream().close();
        log_stream().open(d / "log.txt", std::ios_base::out | std::ios_base::trunc);
        relaunches = 0;
        EXPECT_FALSE(ins_relaunch_from_disc(own, rebase(r.disc_root)));
        EXPECT_EQ(relaunches, 0) << "the process goes on";
        EXPECT_EQ(kt::read_file(own), program) << "the program itself is untouched";
        const std::string copy = rebase(r.cache.value_or("")) + "/kestrion-installer/installer";
        EXPECT_EQ(r.cache && std::filesystem::is_regular_file(std::filesystem::symlink_status(copy)), r.copy_made);
        EXPECT_FALSE(kt::file_exists(d / "other/installer")) << "nothing is written through a link";
        EXPECT_FALSE(kt::file_exists(d / "home/.cache/kestrion-installer/installer"));
        log_flush();
        if (!r.copy_made) {
            EXPECT_EQ(kt::read_file(d / "log.txt"), "") << "nothing is reported";
        }
    }
}

// The real program on a simulated product disc (a copy of the built one in the
// first disc's folder, the drives named by KESTRION_OPTICAL_ROOTS), with its own
// home and cache folders.
struct disc_program {
    disc_program() {
        kt::gen_options o;
        o.files = 12;
        o.size_bytes = 20000;
        kt::gen_write_servers(kt::gen_build(o), t / "product/");
        std::filesystem::copy_file(KESTRION_INSTALLER_PATH, disc + "kestrion-installer");
        ::chmod((disc + "kestrion-installer").c_str(), 0555);
        std::filesystem::create_directories(t / "home");
        std::filesystem::create_directories(t / "cache");
    }
    std::vector<std::string> env(bool display) const {
        // English from the locale: no language chooser holds start-up.
        std::vector<std::string> unset{"XDG_DESKTOP_DIR", "LANGUAGE", "LC_ALL", "LC_MESSAGES"};
        if (!display) unset.insert(unset.end(), {"DISPLAY", "WAYLAND_DISPLAY"});
        return kt::environment_with(
            unset, {"HOME=" + t / "home", "XDG_CACHE_HOME=" + t / "cache", "XDG_CONFIG_HOME=" + t / "home/.config",
                    "XDG_DATA_HOME=" + t / "home/.local/share", "KESTRION_OPTICAL_ROOTS=" + t / "product/disc1", "LANG=en_US.UTF-8"});
    }
    std::string log() const { return kt::read_file(t / "home/Kestrion Installer Log.txt"); }

    kt::temp_dir t;
    std::string disc = t / "product/disc1/";
    std::string copy = t / "cache/kestrion-installer/kestrion-installer";
};

// The launched program running the file at path; 0 when none.
pid_t process_running(const std::string& path) {
    const std::vector<pid_t> pids = kt::session_leaders_running(path);
    return pids.empty() ? 0 : pids.front();
}

// Started from the disc, the program copies itself to the cache folder, starts the
// copy and ends; the copy, running under the display, shows in its log where it runs
// from, and ends on SIGTERM like the program always does.
TEST(SelfCopyProgram, StartedFromADiscTheProgramRunsFromItsCopyInTheCacheFolder) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    disc_program d;
    const auto env = d.env(true);
    std::vector<char*> argv{const_cast<char*>(d.disc.c_str()), nullptr};
    const std::string program = d.disc + "kestrion-installer";
    argv[0] = const_cast<char*>(program.c_str());
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string out = d.t / "out.txt";
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the program on the disc ends once the copy started";

    // Bounded waits for the copy; no timing is asserted.
    const std::string folder = d.t / "cache/kestrion-installer/";
    pid_t copy_pid = 0;
    for (int i = 0; i < 500 && !copy_pid; ++i) {
        copy_pid = process_running(d.copy);
        if (!copy_pid) ::usleep(20000);
    }
    ASSERT_NE(copy_pid, 0) << "the copy is running: " << kt::read_file(out);
    std::string log;
    for (int i = 0; i < 1500 && log.find("I/WIZ: First wizard:") == std::string::npos; ++i) {
        ::usleep(20000);
        log = d.log();
    }
    ::kill(copy_pid, SIGTERM);
    for (int i = 0; i < 1500 && process_running(d.copy) == copy_pid; ++i) ::usleep(20000);
    EXPECT_NE(process_running(d.copy), copy_pid) << "the copy ended on SIGTERM";
    EXPECT_NE(log.find("os_dir_this_app       =" + folder + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Found Kestrion DVD at path " + d.disc + ": "), std::string::npos) << "the copy reads the disc";
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_TRUE(kt::read_file(d.copy) == kt::read_file(KESTRION_INSTALLER_PATH)) << "the copy is the program";
}

// When the copy cannot be made, the program goes on from the disc: without a display
// it then stops with its one clear line and exit code 1 (a relaunch would have ended
// the program on the disc with 0 before the display was looked for).
TEST(SelfCopyProgram, ACopyThatFailsGoesOnFromTheDisc) {
    disc_program d;
    kt::write_file(d.t / "cache/kestrion-installer", "in the way");
    const auto env = d.env(false);
    const kt::run_result res = kt::run_program({d.disc + "kestrion-installer"}, &env);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(count_of(res.err, "kestrion-installer: no display: "), 1u) << res.err;
    EXPECT_NE(d.log().find("E/SYS: No display: "), std::string::npos) << d.log();
    EXPECT_EQ(kt::read_file(d.t / "cache/kestrion-installer"), "in the way");
    EXPECT_EQ(process_running(d.copy), 0);
}

// Without a display the relaunch happens all the same: the disc's program ends with
// 0, and the copy, sharing its output, prints the display line once and ends.
TEST(SelfCopyProgram, WithoutADisplayTheCopyIsStartedAndReportsTheMissingDisplay) {
    disc_program d;
    const auto env = d.env(false);
    const kt::run_result res = kt::run_program({d.disc + "kestrion-installer"}, &env);  // ends when both have
    EXPECT_EQ(res.exit_code, 0);
    EXPECT_EQ(count_of(res.err, "kestrion-installer: no display: "), 1u) << res.err;
    EXPECT_NE(d.log().find("E/SYS: No display: "), std::string::npos) << d.log();
    EXPECT_TRUE(kt::read_file(d.copy) == kt::read_file(KESTRION_INSTALLER_PATH));
}

}  // namespace
