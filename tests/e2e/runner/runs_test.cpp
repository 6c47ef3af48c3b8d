// The scripted runs of the real program, one test per run, each started alone by
// scripts/e2e.sh: the harness script tests/e2e/runs/<run>.txt drives the program; the
// test then checks from outside what it left: files against the manifest, preference
// files byte for byte, the known-installations file, launched.txt, the log's wizard
// lines, the statistics lines, the usage hits in order, and its pictures against the
// goldens.
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <utility>

#include "loopback_connect.h"
#include "run_env.h"

namespace {

using e2e::joined;

// The product of the runs: enough base files that a demo is a partial copy, three
// download servers.
kt::gen_options product() {
    kt::gen_options o;
    o.seed = 41;
    o.files = 110;
    o.size_bytes = 400000;
    o.servers = 3;
    return o;
}

using console = kt::text_client;

#define SKIP_WITHOUT_REQUIREMENTS()                                                             \
    do {                                                                                        \
        if (const std::string why = e2e::missing_requirement(); !why.empty()) GTEST_SKIP() << why; \
    } while (0)

// The figures of the map and disk-space pages that are this machine's, left out of
// their pictures: the disk's size and its free space right of their labels, and,
// where a download is to come, its time estimated from the measured rate, from its
// parenthesis at time_x on; `top` is the first row of the "Disk size" line.
std::vector<e2e::box> disk_figures(int top, int time_x = 0) {
    std::vector<e2e::box> boxes{{296, top, 486, 15}, {338, top + 16, 444, 17}};
    if (time_x > 0) boxes.push_back({time_x, top + 48, 782 - time_x, 17});
    return boxes;
}

// What a new installation's preference files hold: usage data allowed (the
// agreement's box starts ticked), no proxy, English.
void expect_new_preference_files(const std::string& inst) {
    EXPECT_EQ(kt::read_file(inst + "Output/preferences/Kestrion Analytics.prf"), "I\n10 Version\n_send_analytics 2\n");
    EXPECT_EQ(kt::read_file(inst + "Output/preferences/Kestrion.prf"), "I\n10 Version\n_lang 0\n");
}

// The simulator stub of the product ran in the copy's folder.
void expect_launched(const std::string& inst) {
    const std::string record = kt::gen_launched_record(inst);
    ASSERT_FALSE(record.empty()) << inst << "Output/launched.txt";
    EXPECT_NE(record.find("cwd " + inst.substr(0, inst.size() - 1) + "\n"), std::string::npos) << record;
}

// The log lines of a walk through the wizard's steps, one step after the other.
std::string wizard_path(const std::vector<std::string>& steps) {
    std::string s;
    for (size_t i = 1; i < steps.size(); ++i)
        s += "Advancing from wizard step \"" + steps[i - 1] + "\" to \"" + steps[i] + "\"\n";
    return s;
}

// How many files of the release an installation of the scope holds.
size_t wanted_files(const kt::gen_release& release, const kt::gen_scope& scope) {
    size_t n = 0;
    for (const kt::gen_file& f : release.files) n += !f.cur().gone && scope.wanted(f.cur());
    return n;
}

// The statistics of a whole, faultless install of that many files from the network.
void expect_statistics(const std::string& out, size_t files) {
    const std::vector<std::string> stats = e2e::statistics_values(out);
    ASSERT_EQ(stats.size(), 11u) << out;
    EXPECT_EQ(stats[0], std::to_string(files)) << "Files";
    EXPECT_EQ(stats[6], "0") << "Retries";
    EXPECT_EQ(stats[9], "yes") << "Complete";
    EXPECT_EQ(stats[10], "0") << "Fatal Errors";
}

// The user's own preference file: its version and the client id, which is random.
void expect_user_preferences(const e2e::scripted_run& r) {
    const std::string prefs = *r.home / ".local/share/Kestrion 11 Preferences.prf";
    ASSERT_TRUE(kt::file_exists(prefs));
    EXPECT_EQ(e2e::masked_uuid(kt::read_file(prefs)), "I\n1100 Version\nuuid <masked>\n");
}

// A demo holds the base files only: neither the optional groups nor the scenery.
kt::gen_scope demo_scope() {
    kt::gen_scope base;
    base.scenery = false;
    base.groups = false;
    return base;
}

// The program ended by itself after the script's last click, before the script's
// own "quit" after its long wait.
void expect_ended_by_itself(const e2e::installer_run& run) {
    EXPECT_EQ(run.log_count("Executing:     quit"), 0) << run.log();
}

void expect_clean_run(e2e::scripted_run& r, e2e::installer_run& run, const std::string& console = "") {
    EXPECT_EQ(r.finish(run), 0) << run.out() << run.err();
    EXPECT_EQ(e2e::scripted_run::script_failures(run, console), "") << run.out() << console;
}

// A download size as the pages write it.
std::string size_text(double kb) {
    char buf[32];
    if (kb > 1024000)
        std::snprintf(buf, sizeof buf, "%.1f GB", kb / 1048576);
    else if (kb > 1024)
        std::snprintf(buf, sizeof buf, "%.0f MB", kb / 1024);
    else
        std::snprintf(buf, sizeof buf, "%.0f KB", kb);
    return buf;
}

// The download that `engine-driver plan` found ("to download: N files, K KB download"),
// in kilobytes; -1 when it says none.
double planned_kb(const std::string& out) {
    const size_t line = out.find("\nto download: ");
    const size_t at = line == std::string::npos ? line : out.find(" files, ", line);
    return at == std::string::npos ? -1 : std::atof(out.c_str() + at + 8);
}

TEST(Runs, r01_network_install) {
    SKIP_WITHOUT_REQUIREMENTS();
    e2e::scripted_run r("01_network_install", product());
    const std::string place = *r.home / "apps/";
    std::filesystem::create_directories(place);
    r.words["PLACE"] = place;
    const std::string inst = place + "Kestrion 11/";
    auto run = r.start();
    expect_clean_run(r, *run);
    const std::string log = run->log();

    EXPECT_EQ(joined(e2e::installation_differences(r.site->product.first, kt::gen_scope{}, inst, {})), "");
    expect_new_preference_files(inst);
    EXPECT_EQ(r.known(), inst + "\n");
    expect_launched(inst);
    expect_ended_by_itself(*run);
    EXPECT_EQ(e2e::scripted_run::wiz_lines(log),
              "First wizard: main_menu_brand_new_wizard ('', upgrade 0; 0 known installations, partial 0, disc 0)\n" +
                  wizard_path({"Welcome", "Check Servers", "Pick Destination", "License", "Select Scenery", "Install",
                               "Finish"}))
        << log;
    expect_statistics(run->out(), wanted_files(r.site->product.first, kt::gen_scope{}));
    EXPECT_EQ(joined(r.analytics->kinds()), "start\nended Complete New Install\n");
    expect_user_preferences(r);
    EXPECT_EQ(joined(r.golden_mismatches(
                  {"brand_new_menu", "agreement", {"map_all_selected", disk_figures(437, 382)}, "install_finished"})),
              "");
}

// A new installation from the product discs, the second put in when the run asks
// for it, then "Check for Updates" finding the copy up to date: nothing to fetch or delete.
TEST(Runs, r02_disc_install) {
    SKIP_WITHOUT_REQUIREMENTS();
    e2e::scripted_run r("02_disc_install", product());
    const kt::gen_product& p = r.site->product;
    const std::string place = *r.home / "programs/";
    std::filesystem::create_directories(place);
    r.words["PLACE"] = place;
    r.words["RELEASE"] = p.final_folder;
    const std::string inst = place + "Kestrion 11/";
    const std::string shelf = r.site->root.path();
    const std::string drive = r.home->optical_drive();
    ASSERT_EQ(std::rename((shelf + "disc1").c_str(), drive.c_str()), 0);
    auto run = r.start();
    // The bound only ends a hang.
    for (int i = 0; i < 6000 && run->running() && run->out().find("LABEL: Asking for disc 2") == std::string::npos; ++i)
        usleep(50000);
    ASSERT_NE(run->out().find("LABEL: Asking for disc 2"), std::string::npos) << run->out();
    ASSERT_EQ(std::rename(drive.c_str(), (shelf + "disc1").c_str()), 0);
    ASSERT_EQ(std::rename((shelf + "disc2").c_str(), drive.c_str()), 0);
    expect_clean_run(r, *run);
    const std::string log = run->log();

    EXPECT_EQ(joined(e2e::installation_differences(p.first, kt::gen_scope{}, inst, {})), "");
    expect_new_preference_files(inst);
    EXPECT_EQ(r.known(), inst + "\n");
    EXPECT_EQ(
        e2e::scripted_run::wiz_lines(log),
        "First wizard: full_install_wizard ('', upgrade 0; 0 known installations, partial 0, disc 1)\n" +
            wizard_path({"Welcome", "Pick Destination", "License", "Select Scenery", "Install", "Finish"}) +
            wizard_path({"Finish", "Welcome", "Check Servers", "Scan Existing Files", "Check Disk Space", "Finish"}))
        << log;
    // The files came from the discs: the servers were asked only by the update, for
    // the server list and the release's directory.
    for (const auto& q : r.site->server->requests())
        EXPECT_TRUE(q.path == "/_lookup_11_/server_list_11.txt" ||
                    q.path == p.opt.server_path + p.final_folder + "/directory.txt.zip")
            << q.request_line;
    // A disc run prints no run statistics.
    EXPECT_EQ(e2e::statistics_values(run->out()), std::vector<std::string>{}) << run->out();
    EXPECT_EQ(joined(r.analytics->kinds()), "start\nended Complete New Install\n") << log;
    // The finished page names the temporary folder from its parenthesis on.
    EXPECT_EQ(joined(r.golden_mismatches(
                  {"disc_prompt", {"disc_update_nothing_to_fetch", {{376, 122, 406, 16}, {239, 138, 543, 16}}}})),
              "");
}

// The update of an installation to the beta line with two files the user changed:
// the first one asked about is kept, the second replaced.
TEST(Runs, r03_beta_update) {
    SKIP_WITHOUT_REQUIREMENTS();
    e2e::scripted_run r("03_beta_update", product());
    const kt::gen_product& p = r.site->product;
    const std::string inst = *r.home / "Kestrion 11/";
    kt::gen_write_install(p, p.first, kt::gen_scope{}, inst);
    // An update keeps the scenery that is installed and adds none.
    kt::gen_scope update_scope;
    for (const kt::gen_file& f : p.first.files)
        if (f.cur().tiles() && f.path.find("/Earth nav data/") != std::string::npos &&
            f.path.rfind("Global Scenery/Kestrion 11 Demo Areas/", 0) != 0)
            update_scope.cells.emplace_back(f.cur().x0, f.cur().y0);
    // Two files the beta changes, edited by the user so that their bytes match no version.
    std::vector<const kt::gen_file*> edited;
    for (const kt::gen_file& f : p.second.files) {
        const kt::gen_file* old = p.first.find(f.path);
        if (edited.size() < 2 && old && !f.cur().gone && !old->cur().gone && !f.cur().tiles() &&
            !old->cur().tiles() && f.cur().md5 != old->cur().md5 && kt::file_exists(inst + f.path))
            edited.push_back(&f);
    }
    ASSERT_EQ(edited.size(), 2u) << "the generated product changes too few installed files";
    for (const kt::gen_file* f : edited) kt::write_file(inst + f->path, "edited by the user\n");
    auto run = r.start("", {"BTA" + inst});
    expect_clean_run(r, *run);
    const std::string log = run->log();

    // Which was asked about first, from the log.
    const size_t first_at = log.find("File: " + inst + edited[0]->path + "  sig_want=");
    const size_t second_at = log.find("File: " + inst + edited[1]->path + "  sig_want=");
    ASSERT_NE(first_at, std::string::npos) << log;
    ASSERT_NE(second_at, std::string::npos) << log;
    const kt::gen_file* kept = first_at < second_at ? edited[0] : edited[1];
    const kt::gen_file* replaced = first_at < second_at ? edited[1] : edited[0];
    EXPECT_EQ(kt::read_file(inst + kept->path), "edited by the user\n");
    EXPECT_NE(kt::read_file(inst + replaced->path), "edited by the user\n");
    // Everything else is the beta release.
    const kt::gen_update_plan plan = kt::gen_expected_update(p, update_scope);
    std::string other_differences;
    for (const std::string& d : e2e::installation_differences(p.second, update_scope, inst, plan.remove))
        if (d.find(kept->path) == std::string::npos) other_differences += d + "\n";
    EXPECT_EQ(other_differences, "");
    EXPECT_EQ(run->log_count("File: "), 2) << log;
    EXPECT_EQ(e2e::scripted_run::wiz_lines(log),
              "First wizard: net_update_wizard ('" + inst + "', upgrade 0; 0 known installations, partial 0, disc 0)\n" +
                  wizard_path({"Welcome", "Check Servers", "Scan Existing Files", "Check Disk Space", "Install",
                               "Finish"}))
        << log;
    // The kept file was not fetched.
    expect_statistics(run->out(), plan.download.size() - 1);
    EXPECT_EQ(joined(r.analytics->kinds()), "") << log;
    // The question names the file by its full path, in this run's temporary home.
    EXPECT_EQ(joined(r.golden_mismatches({"beta_update_welcome", {"modified_file_question", {{135, 238, 530, 17}}}})),
              "");
}

// An installation without one region's scenery; on the map a recorded click takes
// "Southwestern Asia" off and a sweep puts "Eastern United States" on.
TEST(Runs, r04_scenery_map) {
    SKIP_WITHOUT_REQUIREMENTS();
    kt::gen_options o;  // the product the recording was made on
    o.seed = 31;
    o.files = 120;
    o.size_bytes = 1u << 20;
    e2e::scripted_run r("04_scenery_map", o);
    const kt::gen_product& p = r.site->product;
    const std::string inst = *r.home / "Kestrion 11/";
    kt::gen_scope without;
    without.cells = kt::gen_scenery_cells(p.first, false);
    kt::gen_write_install(p, p.first, without, inst);
    std::filesystem::copy_file(std::string(KESTRION_SOURCE_DIR) + "/tests/e2e/data/scenery_select.ixn",
                               r.work / "scenery_select.ixn");
    auto run = r.start("", {"SCN" + inst});
    expect_clean_run(r, *run);
    const std::string log = run->log();

    auto in_southwestern_asia = [](int x, int y) {
        return (x >= 24 && x <= 27 && y >= 8 && y <= 12) || (x == 28 && y == 11);
    };
    kt::gen_scope now;
    for (auto [x, y] : kt::gen_scenery_cells(p.first, true))
        if (!in_southwestern_asia(x, y)) now.cells.emplace_back(x, y);
    std::vector<std::string> removed;
    int added = 0;
    for (const kt::gen_file& f : p.first.files) {
        const kt::gen_version& c = f.cur();
        added += c.tiles() && !without.wanted(c) && now.wanted(c);
        if (c.tiles() && without.wanted(c) && !now.wanted(c)) removed.push_back(f.path);
    }
    EXPECT_GT(added, 0);
    EXPECT_FALSE(removed.empty());
    EXPECT_EQ(joined(e2e::installation_differences(p.first, now, inst, removed)), "");
    EXPECT_EQ(e2e::scripted_run::wiz_lines(log),
              "First wizard: add_remove_scenery_wizard ('" + inst +
                  "', upgrade 0; 0 known installations, partial 0, disc 0)\n" +
                  wizard_path({"Welcome", "Check Servers", "Scan Existing Files", "Select New Scenery", "Install",
                               "Finish"}))
        << log;
    EXPECT_EQ(joined(r.analytics->kinds()), "") << log;
    EXPECT_EQ(joined(r.golden_mismatches({{"map_after_choices", disk_figures(437, 366)}, "scenery_changed"})), "");
}

// The network down, twice. First the update of an installation while the lookup
// host refuses every connection: the failure page with its advice, and the
// installation left as it was. Then a new installation whose download servers all
// go away half way: the page says so, Back and the leave question stop the run and
// remove the partly installed folder, and Cancel Installation on the map ends the
// program.
TEST(Runs, r05_network_down) {
    SKIP_WITHOUT_REQUIREMENTS();
    e2e::scripted_run r("05_network_down", product());
    const kt::gen_product& p = r.site->product;
    const std::string inst = *r.home / "Kestrion 11/";
    kt::gen_write_install(p, p.first, kt::gen_scope{}, inst);
    r.lookup_host = kt::http_test_server::closed_host();  // nobody listens there
    {
        auto run = r.start("05_lookup_refused", {inst});
        expect_clean_run(r, *run);
        const std::string log = run->log();
        EXPECT_EQ(joined(e2e::installation_differences(p.first, kt::gen_scope{}, inst, {})), "");
        EXPECT_EQ(r.site->server->total_hits(), 0);
        EXPECT_EQ(e2e::scripted_run::wiz_lines(log),
                  "First wizard: net_update_wizard ('" + inst +
                      "', upgrade 0; 0 known installations, partial 0, disc 0)\n" +
                      wizard_path({"Welcome", "Check Servers", "Finish"}))
            << log;
        EXPECT_EQ(joined(r.analytics->kinds()), "") << log;
    }

    r.lookup_host.clear();
    const std::string place = *r.home / "apps/";
    std::filesystem::create_directories(place);
    r.words["PLACE"] = place;
    const std::string fresh = place + "Kestrion 11/";
    // The downloads of the second half of the files (in the order they are fetched)
    // hold their transfers after a few bytes, so each server is caught in the middle
    // of one when the servers go. A download may carry a whole folder's files.
    std::set<std::string> held;
    for (size_t i = p.first.files.size() / 2; i < p.first.files.size(); ++i)
        if (p.first.files[i].cur().size > 64)
            for (const std::string& folder : {p.final_folder, p.full_folder})
                held.insert(e2e::request_path("/dl/" + folder + "/" + kt::gen_download_name(p.first.files[i])));
    for (const std::string& h : held)
        r.site->server->set_fault(h, kt::http_fault_spec(kt::http_fault::stall).with_bytes(10));
    auto run = r.start("05_download_gone");
    // Each server fetches one file at a time: three held transfers are all three
    // servers. The bound only ends a hang.
    auto held_hits = [&] {
        int n = 0;
        for (const std::string& h : held) n += r.site->server->hits(h);
        return n;
    };
    for (int i = 0; i < 6000 && run->running() && held_hits() < 3; ++i) usleep(50000);
    ASSERT_EQ(held_hits(), 3) << run->out();
    // Gone: the held transfers end unfinished and every new connection is refused.
    r.site->server->stop();
    expect_clean_run(r, *run);
    const std::string log = run->log();
    expect_ended_by_itself(*run);

    EXPECT_FALSE(std::filesystem::exists(fresh)) << "the stopped installation's folder is still there";
    EXPECT_TRUE(std::filesystem::exists(place)) << "the folder chosen to hold it must stay";
    EXPECT_EQ(r.known(), "") << "the removed installation is still listed";
    EXPECT_EQ(e2e::scripted_run::wiz_lines(log),
              "First wizard: main_menu_brand_new_wizard ('', upgrade 0; 0 known installations, partial 0, disc 0)\n" +
                  wizard_path({"Welcome", "Check Servers", "Pick Destination", "License", "Select Scenery", "Install",
                               "Select Scenery"}))
        << log;
    // Every server sat out after its failure.
    EXPECT_GE(e2e::count_of(log, " will time out for "), 3) << log;
    const std::vector<std::string> stats = e2e::statistics_values(run->out());
    ASSERT_EQ(stats.size(), 11u) << run->out();
    const int files = std::atoi(stats[0].c_str());
    EXPECT_GT(files, 0) << "Files";
    EXPECT_LT(static_cast<size_t>(files), wanted_files(p.first, kt::gen_scope{})) << "Files";
    EXPECT_GE(std::atoi(stats[6].c_str()), 3) << "Retries";
    EXPECT_EQ(stats[9], "no") << "Complete";
    EXPECT_EQ(stats[10], "0") << "Fatal Errors";
    EXPECT_EQ(joined(r.analytics->kinds()), "start\nended Incomplete New Install\n") << log;
    // Back asks the question that Cancel Installation asks (run 7). Which file was
    // installed last, and so the progress line and bar, follow the servers' timing.
    EXPECT_EQ(joined(r.golden_mismatches({"update_failed", {"download_gone", {{239, 500, 543, 45}}}, "cancel_question"})),
              "");
}

// A full-product install onto a small file system that fills while a slow download
// is still coming: the error question, Cancel, the new folder gone.
TEST(Runs, r06_disk_full) {
    SKIP_WITHOUT_REQUIREMENTS();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
    e2e::scripted_run r("06_disk_full", product());
    const std::string place = *r.home / "small/";
    std::filesystem::create_directories(place);
    // A mount namespace of this process (the run is alone in it) and its children.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("kestrion-small", place.c_str(), "tmpfs", 0, "size=8m") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here";
    r.words["PLACE"] = place;
    const std::string inst = place + "Kestrion 11/";
    const kt::gen_file* slow = nullptr;
    for (const kt::gen_file& f : r.site->product.first.files)
        if (!slow && !f.cur().gone && demo_scope().wanted(f.cur()) && f.cur().size >= 2000 &&
            f.path.find(' ') == std::string::npos && f.path.find('/') == std::string::npos)
            slow = &f;
    ASSERT_NE(slow, nullptr);
    for (const std::string& folder : {r.site->product.final_folder, r.site->product.full_folder})
        r.site->server->set_fault("/dl/" + folder + "/" + kt::gen_download_name(*slow),
                                  kt::http_fault_spec(kt::http_fault::slow_drip).with_bytes(64).with_interval_ms(50));
    auto run = r.start();
    for (int i = 0; i < 6000 && run->running() && run->out().find("LABEL: Installing") == std::string::npos; ++i)
        usleep(50000);  // the bound only ends a hang
    ASSERT_NE(run->out().find("LABEL: Installing"), std::string::npos) << run->out();
    // Fill the file system to its last byte (again: appends to what is there).
    const auto fill_up = [&place] {
        const std::string filler = place + "filler";
        FILE* f = std::fopen(filler.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        const std::string block(65536, 'x');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
        }
        for (;;)
            if (std::fputc('x', f) == EOF || std::fflush(f) != 0) break;
        std::fclose(f);
    };
    fill_up();
    expect_clean_run(r, *run);
    const std::string log = run->log();
    EXPECT_FALSE(std::filesystem::exists(inst)) << "the cancelled installation's folder is still there";
    EXPECT_EQ(e2e::scripted_run::wiz_lines(log),
              "First wizard: main_menu_brand_new_wizard ('', upgrade 0; 0 known installations, partial 0, disc 0)\n" +
                  wizard_path({"Welcome", "Check Servers", "Pick Destination", "License", "Select Scenery", "Install",
                               "Finish"}))
        << log;
    EXPECT_EQ(joined(r.analytics->kinds()), "start\nended Incomplete New Install\n") << log;
    EXPECT_EQ(joined(r.golden_mismatches({"disk_full_question", "disk_full_finished"})), "");

    // The removed folder gave its space back: the full file system leaves none for a
    // demo, whose location page then offers no way on.
    fill_up();
    auto demo = r.start("06_not_enough_space");
    expect_clean_run(r, *demo);
    EXPECT_EQ(e2e::scripted_run::wiz_lines(demo->log()),
              "First wizard: main_menu_brand_new_wizard ('', upgrade 0; 0 known installations, partial 0, disc 0)\n" +
                  wizard_path({"Welcome", "License", "Check Servers", "Pick Destination"}))
        << demo->log();
    EXPECT_FALSE(std::filesystem::exists(inst)) << demo->log();
    // The file system's figures are the small one's; its place is a temporary folder,
    // named at the end of the first line, on the second and under the name.
    EXPECT_EQ(joined(r.golden_mismatches(
                  {{"demo_not_enough_space", {{645, 122, 137, 16}, {239, 138, 543, 16}, {423, 194, 359, 16}}}})),
              "");
    ::umount2(place.c_str(), MNT_DETACH);
}

// One download stalls, so the installation is caught half done; it is cancelled
// there: the new folder is removed and the program quits.
TEST(Runs, r07_cancelled_install) {
    SKIP_WITHOUT_REQUIREMENTS();
    e2e::scripted_run r("07_cancelled_install", product());
    const std::string place = *r.home / "apps/";
    std::filesystem::create_directories(place);
    r.words["PLACE"] = place;
    const std::string inst = place + "Kestrion 11/";
    const kt::gen_file* held = nullptr;
    for (const kt::gen_file& f : r.site->product.first.files)
        if (!held && !f.cur().gone && demo_scope().wanted(f.cur()) && f.path.find(' ') == std::string::npos &&
            f.path.find('/') == std::string::npos)
            held = &f;
    ASSERT_NE(held, nullptr);
    std::vector<std::string> held_paths;
    for (const std::string& folder : {r.site->product.final_folder, r.site->product.full_folder}) {
        held_paths.push_back("/dl/" + folder + "/" + kt::gen_download_name(*held));
        r.site->server->set_fault(held_paths.back(), kt::http_fault_spec(kt::http_fault::stall).with_bytes(10));
    }
    auto run = r.start();
    expect_clean_run(r, *run);
    const std::string log = run->log();
    int held_hits = 0;
    for (const std::string& p : held_paths) held_hits += r.site->server->hits(p);
    EXPECT_GE(held_hits, 1) << "the install never reached the held download";
    EXPECT_FALSE(std::filesystem::exists(inst)) << "the cancelled installation's folder is still there";
    EXPECT_TRUE(std::filesystem::exists(place)) << "the folder chosen to hold it must stay";
    EXPECT_EQ(e2e::scripted_run::wiz_lines(log),
              "First wizard: main_menu_brand_new_wizard ('', upgrade 0; 0 known installations, partial 0, disc 0)\n" +
                  wizard_path({"Welcome", "Check Servers", "Pick Destination", "License", "Select Scenery", "Install"}))
        << log;
    // The session, and its download reported unfinished.
    EXPECT_EQ(joined(r.analytics->kinds()), "start\nended Incomplete New Install\n") << log;
    expect_ended_by_itself(*run);
    // Left, the step polled the engine no more: no second run, nothing written into
    // the removed folder.
    EXPECT_EQ(e2e::count_of(run->out(), "Start time: "), 1) << run->out();
    EXPECT_EQ(log.find("could not be saved"), std::string::npos) << log;
    // The folder was registered when its installation began and dropped when it was
    // removed, so the next start offers a new installation again.
    EXPECT_EQ(r.known(), "");
    auto again = r.start("07_next_start");
    expect_clean_run(r, *again);
    EXPECT_EQ(e2e::scripted_run::wiz_lines(again->log()),
              "First wizard: main_menu_brand_new_wizard ('', upgrade 0; 0 known installations, partial 0, disc 0)\n")
        << again->log();
    EXPECT_EQ(joined(r.golden_mismatches({"cancel_question"})), "");
}

// Another language chosen in the settings popup takes effect at the next start,
// which finds the choice saved.
TEST(Runs, r08_language) {
    SKIP_WITHOUT_REQUIREMENTS();
    e2e::scripted_run r("08_language", product());
    // "--prefs": a scripted run writes the installer's preferences only when told to.
    auto run = r.start("", {"--prefs"});
    expect_clean_run(r, *run);
    // The choice is saved in the installer's own file (German is the third language).
    const std::string installer_prefs = *r.home / ".local/share/Kestrion Installer.prf";
    ASSERT_TRUE(kt::file_exists(installer_prefs));
    EXPECT_EQ(kt::read_file(installer_prefs), "I\n10 Version\n_lang 2\n_get_beta 0\n");
    expect_user_preferences(r);
    // It takes effect only at the next start.
    EXPECT_EQ(run->log_count("CHANGING LANGUAGE TO"), 0) << run->log();
    auto again = r.start("08_language_restart");
    expect_clean_run(r, *again);
    EXPECT_EQ(again->log_count(" ==== CHANGING LANGUAGE TO: Deutsch. ====\n"), 1) << again->log();
    EXPECT_EQ(joined(r.golden_mismatches({"settings_german_chosen", "brand_new_menu_german"})), "");
}

TEST(Runs, r09_run_one_copy) {
    SKIP_WITHOUT_REQUIREMENTS();
    e2e::scripted_run r("09_run_one_copy", product());
    const std::string inst = *r.home / "Kestrion 11/";
    kt::gen_write_install(r.site->product, r.site->product.first, kt::gen_scope{}, inst);
    r.register_copies({inst});
    auto run = r.start();
    expect_clean_run(r, *run);
    const std::string log = run->log();
    expect_launched(inst);
    expect_ended_by_itself(*run);
    // The one copy started at once: no picker, nothing else known or written.
    EXPECT_EQ(e2e::scripted_run::wiz_lines(log),
              "First wizard: main_menu_existing_install_wizard ('', upgrade 0; 1 known installations, partial 0, disc "
              "0)\n" + wizard_path({"Welcome", "Run Kestrion"}))
        << log;
    EXPECT_EQ(r.known(), inst + "\n");
    EXPECT_EQ(run->log_count("could not be started"), 0) << log;
    // The session's start, and no download to report.
    EXPECT_EQ(joined(r.analytics->kinds()), "start\n");
    EXPECT_EQ(joined(r.golden_mismatches({"existing_copy_menu"})), "");
}

TEST(Runs, r10_demo) {
    SKIP_WITHOUT_REQUIREMENTS();
    e2e::scripted_run r("10_demo", product());
    const std::string place = *r.home / "apps/";
    std::filesystem::create_directories(place);
    r.words["PLACE"] = place;
    const std::string inst = place + "Kestrion 11/";
    {
        auto run = r.start();
        expect_clean_run(r, *run);
        EXPECT_EQ(e2e::scripted_run::wiz_lines(run->log()),
                  "First wizard: main_menu_brand_new_wizard ('', upgrade 0; 0 known installations, partial 0, disc 0)\n" +
                      wizard_path({"Welcome", "License", "Check Servers", "Pick Destination", "Install", "Finish"}))
            << run->log();
        expect_statistics(run->out(), wanted_files(r.site->product.first, demo_scope()));
    }
    const kt::gen_scope base = demo_scope();
    EXPECT_EQ(joined(e2e::installation_differences(r.site->product.first, base, inst, {})), "");
    int left_out = 0;
    for (const kt::gen_file& f : r.site->product.first.files)
        if (!f.cur().gone && !base.wanted(f.cur())) {
            ++left_out;
            EXPECT_FALSE(kt::file_exists(inst + f.path)) << f.path;
        }
    EXPECT_GT(left_out, 0);
    expect_new_preference_files(inst);
    EXPECT_EQ(r.known(), inst + "\n");

    // The next start takes the demo for a partial copy and offers its upgrade.
    auto again = r.start("10_demo_upgrade");
    expect_clean_run(r, *again);
    EXPECT_EQ(e2e::scripted_run::wiz_lines(again->log()),
              "First wizard: add_remove_scenery_wizard ('" + inst +
                  "', upgrade 1; 1 known installations, partial 1, disc 0)\n")
        << again->log();
    EXPECT_EQ(joined(r.analytics->kinds()), "start\nended Complete New Install\n");
    // The finished page names the temporary folder from the first line's end on.
    EXPECT_EQ(joined(r.golden_mismatches({{"demo_finished", {{533, 122, 249, 16}, {239, 138, 543, 16}}}, "demo_upgrade"})),
              "");
}

// Types the run's script over the telnet console a line at a time, each once the
// program has taken the one before: `sending` (when given) runs before a line goes
// out, `taken` once the program has taken it. What the console said back.
std::string typed_over_console(const e2e::scripted_run& r, const e2e::installer_run& run,
                               const std::function<void(const std::string&)>& sending = {},
                               const std::function<void(const std::string&)>& taken = {}) {
    const int port = e2e::console_port(run);
    if (port == 0) {
        ADD_FAILURE() << "the console never listened\n" << run.log();
        return "";
    }
    console c(port);
    if (!c.connected) {
        ADD_FAILURE() << "no connection to the console on port " << port;
        return "";
    }
    c.read_through("\xff\xfb\x03");
    std::string said;
    const std::string script = kt::read_file(r.work / "run.txt");
    for (size_t at = 0; at < script.size();) {
        const size_t end = script.find('\n', at);
        const std::string line = script.substr(at, end - at);
        at = end == std::string::npos ? script.size() : end + 1;
        if (sending) sending(line);
        c.send(line + "\r");
        std::string echoed;  // the echo drops the quotes around words
        for (char ch : line)
            if (ch != '"') echoed += ch;
        if (line != "quit") said += c.read_through("Executing:     " + echoed + "\r\n", 700);
        if (taken) taken(line);
    }
    c.close();
    return said;
}

// The harness script's lines typed over the telnet console one by one, each once the
// program has taken the one before.
TEST(Runs, r11_console_session) {
    SKIP_WITHOUT_REQUIREMENTS();
    e2e::scripted_run r("11_console_session", product());
    const std::string place = *r.home / "apps/";
    std::filesystem::create_directories(place);
    r.words["PLACE"] = place;
    const std::string inst = place + "Kestrion 11/";
    auto run = r.start("", {"--testing"}, false);
    const std::string said = typed_over_console(r, *run);
    expect_clean_run(r, *run, said);
    // Every line was taken, in order, and the buttons were listed back to the client.
    EXPECT_NE(said.find("Executing:     screenshot console_demo_agreement\r\n"), std::string::npos) << said;
    EXPECT_NE(said.find("Install a Free Demo of Kestrion\r\n"), std::string::npos) << said;
    const kt::gen_scope base = demo_scope();
    EXPECT_EQ(joined(e2e::installation_differences(r.site->product.first, base, inst, {})), "");
    expect_new_preference_files(inst);
    EXPECT_EQ(r.known(), inst + "\n");
    EXPECT_EQ(e2e::scripted_run::wiz_lines(run->log()),
              "First wizard: main_menu_brand_new_wizard ('', upgrade 0; 0 known installations, partial 0, disc 0)\n" +
                      wizard_path({"Welcome", "License", "Check Servers", "Pick Destination", "Install", "Finish"}))
        << run->log();
    expect_statistics(run->out(), wanted_files(r.site->product.first, demo_scope()));
    EXPECT_EQ(joined(r.analytics->kinds()), "start\nended Complete New Install\n");
    EXPECT_EQ(joined(r.golden_mismatches({"console_demo_agreement"})), "");
}

// The window's picture once it differs from `before` and holds still (two grabs
// alike), written as a PNG; false when it never settles within the bound.
bool settled_picture(const e2e::installer_run& run, const std::vector<unsigned char>& before, const std::string& png) {
    std::vector<unsigned char> last, now;
    int w = 0, h = 0;
    for (int tries = 0; tries < 300; ++tries) {  // a bound against a hang only
        if (!run.running() || !run.grab(now, w, h)) return false;
        if (now != before && now == last) {
            const std::string ppm = png + ".ppm";
            kt::write_file(ppm, "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" +
                                    std::string(now.begin(), now.end()));
            const int code = kt::run_program({e2e::find_program("convert"), ppm, png}).exit_code;
            std::filesystem::remove(ppm);
            return code == 0;
        }
        last = now;
        ::usleep(200 * 1000);
    }
    return false;
}

// Neither the folder dialog (zenity) nor the web page opener (xdg-open) on PATH:
// "Change Destination" and the agreement's "Learn More" each bring up an alert that
// names the missing program and its package; Return answers it and the page goes on
// as before. The lines go over the console, as a script run shows no such alert;
// the alerts are pictured and answered from outside the program.
TEST(Runs, r12_no_desktop_helpers) {
    SKIP_WITHOUT_REQUIREMENTS();
    e2e::scripted_run r("12_no_desktop_helpers", product());
    const std::string place = *r.home / "apps/";
    std::filesystem::create_directories(place);
    r.words["PLACE"] = place;
    std::filesystem::remove(*r.home / "bin/xdg-open");
    r.wrapper = {e2e::find_program("env"), "PATH=" + *r.home / "bin"};
    auto run = r.start("", {"--testing"}, false);
    ASSERT_TRUE(run->wait_window()) << run->log() << run->err();
    const struct helper {
        std::string line, logged, picture;
    } helpers[] = {
        {"click \"Change Destination\"", "W/SYS: The desktop helper zenity is not installed.\n", "no_folder_dialog"},
        {"click \"Learn More\"", "W/SYS: The desktop helper xdg-open is not installed.\n", "no_web_opener"},
    };
    auto helper_of = [&](const std::string& line) -> const helper* {
        for (const helper& h : helpers)
            if (h.line == line) return &h;
        return nullptr;
    };
    std::vector<unsigned char> before;  // the page the click is made on
    const std::string said = typed_over_console(
        r, *run,
        [&](const std::string& line) {
            int w = 0, h = 0;
            if (helper_of(line)) {
                EXPECT_TRUE(run->grab(before, w, h));
            }
        },
        [&](const std::string& line) {
            const helper* h = helper_of(line);
            if (!h) return;
            EXPECT_TRUE(run->wait_log(h->logged)) << run->log();
            EXPECT_TRUE(settled_picture(*run, before, r.work / (h->picture + ".png"))) << h->picture;
            EXPECT_TRUE(run->key("Return"));
        });
    expect_clean_run(r, *run, said);

    // Each alert was shown and answered: its box goes to the log once answered.
    const std::string log = run->log();
    const std::string page = "http://" + r.site->lookup_host() + "/_lookup_11_/installer_about_analytics.html";
    const std::vector<std::string> shown = {
        "The folder dialog could not be opened.",   "The program “zenity” is not installed.",
        "Install the package “zenity” and try again.", "The web page could not be opened.",
        "The program “xdg-open” is not installed.", "Install the package “xdg-utils” and try again.",
        "Address: " + page};
    for (const std::string& text : shown)
        EXPECT_EQ(run->log_count("E/SYS: | " + text + "\n"), 1) << text << "\n" << log;
    EXPECT_EQ(e2e::scripted_run::wiz_lines(log),
              "First wizard: main_menu_brand_new_wizard ('', upgrade 0; 0 known installations, partial 0, disc 0)\n" +
                  wizard_path({"Welcome", "Check Servers", "Pick Destination", "License"}))
        << log;
    EXPECT_EQ(r.known(), "");
    // The address's port is this run's.
    EXPECT_EQ(joined(r.golden_mismatches({"no_folder_dialog", {"no_web_opener", {{294, 278, 372, 22}}}})), "");
}

// The sample product of scripts/run.sh (its final line holds the newer release): the
// whole product from the brand-new menu, then the default update of a copy of the
// older release. The download size each plan shows, the statistics' "Total kbytes"
// and the bytes the server sent agree within 1%; after the update a check of the
// newer release finds every file; neither log holds an error line.
TEST(Runs, r13_sample_sizes) {
    SKIP_WITHOUT_REQUIREMENTS();
    kt::gen_options sample;
    sample.updated_final = true;
    e2e::scripted_run r("13_sample_sizes", sample);
    const kt::gen_product& p = r.site->product;
    const std::string lookup = r.site->lookup_host();
    {
        const std::string place = *r.home / "apps/";
        std::filesystem::create_directories(place);
        const std::string inst = place + "Kestrion 11/";
        const kt::run_result plan = e2e::run_engine_driver(
            *r.home, {"plan", "--dest", inst, "--lookup_host", lookup, "--release", "full", "--tiles", "all"});
        ASSERT_EQ(plan.exit_code, 0) << plan.out << plan.err;
        const double planned = planned_kb(plan.out);
        r.words["PLACE"] = place;
        r.words["SIZE"] = size_text(planned);
        const size_t from = r.site->server->requests().size();
        auto run = r.start("13_sample_install");
        expect_clean_run(r, *run);
        const double sent = static_cast<double>(e2e::sent_bytes(*r.site, p.full_folder, from)) / 1024.0;
        ASSERT_GT(sent, 1024.0) << "the whole product comes from the full line";
        EXPECT_NEAR(planned, sent, sent * 0.01) << "the plan's download size";
        const std::vector<std::string> stats = e2e::statistics_values(run->out());
        ASSERT_EQ(stats.size(), 11u) << run->out();
        EXPECT_NEAR(std::atof(stats[2].c_str()), sent, sent * 0.01) << "Total kbytes";
        EXPECT_EQ(joined(e2e::installation_differences(p.first, kt::gen_scope{}, inst, {})), "");
        EXPECT_EQ(e2e::error_lines(run->log()), "");
    }
    {
        const std::string copy = *r.home / "Kestrion 11/";
        const kt::run_result older = e2e::run_engine_driver(
            *r.home, {"install", "--dest", copy, "--lookup_host", lookup, "--release", "full", "--no_known_installs"});
        ASSERT_EQ(older.exit_code, 0) << older.out << older.err;
        const kt::run_result plan = e2e::run_engine_driver(
            *r.home, {"plan", "--dest", copy, "--lookup_host", lookup, "--release", "final", "--tiles", "installed"});
        ASSERT_EQ(plan.exit_code, 0) << plan.out << plan.err;
        const double planned = planned_kb(plan.out);
        r.words["SIZE"] = size_text(planned);
        const size_t from = r.site->server->requests().size();
        auto run = r.start("13_sample_update", {copy});
        expect_clean_run(r, *run);
        const double sent = static_cast<double>(e2e::sent_bytes(*r.site, p.final_folder, from)) / 1024.0;
        ASSERT_GT(sent, 0.0);
        EXPECT_NEAR(planned, sent, sent * 0.01) << "the plan's download size";
        const std::vector<std::string> stats = e2e::statistics_values(run->out());
        ASSERT_EQ(stats.size(), 11u) << run->out();
        EXPECT_NEAR(std::atof(stats[2].c_str()), sent, sent * 0.01) << "Total kbytes";
        EXPECT_EQ(e2e::error_lines(run->log()), "");

        const kt::run_result check =
            e2e::run_engine_driver(*r.home, {"check", "--dest", copy, "--lookup_host", lookup, "--release", "final"});
        ASSERT_EQ(check.exit_code, 0) << check.out << check.err;
        EXPECT_NE(check.out.find(" 0 missing, "), std::string::npos) << check.out;
        EXPECT_NE(check.out.find(" 0 differing\n"), std::string::npos) << check.out;
    }
}

}  // namespace
