// The generated product's scenery as the scenery picker sees it: which regions its
// cells fall in, the lone cell whose region an installation can lack, and the
// declared download that reaches the long-installation warning: in the directory
// text, through product-gen, and in the totals the engine computes over a product
// served on 127.0.0.1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/Installer-f/ins_common/any_get_install_info_net.h"
#include "app/Installer-f/ins_disk_space_screen.h"
#include "app/Installer-f/ins_scenery_regions.h"
#include "app/Installer-f/ins_tasks/ins_check.h"
#include "app/Installer-f/ins_wizard.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/files/FILE_zip.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/utils/MD5.h"
#include "net_product_fixture.h"
#include "plain_step.h"
#include "product_gen.h"
#include "test_util.h"

namespace {

using cell = std::pair<int, int>;  // (x, y)

constexpr uint64_t warning_kb = 31457280;  // 30 GiB: the long-installation warning
const std::string lone_folder = "Global Scenery/Kestrion 11 Global Scenery/Earth nav data/+30-090/";

int index_of(cell c) { return c.first * 18 + c.second; }

std::set<int> regions_holding(cell c) {
    std::set<int> in;
    for (int r = 0; r < scenery_region_count; ++r)
        if (scenery_region_tiles()[size_t(r)].test(size_t(index_of(c)))) in.insert(r);
    return in;
}

// The cells a current scenery version covers.
std::vector<cell> cells_of(const kt::gen_version& v) {
    std::vector<cell> out;
    for (int x = v.x0; x <= v.x1; ++x)
        for (int y = v.y0; y <= v.y1; ++y) out.emplace_back(x, y);
    return out;
}

bool is_lone(const std::string& path) { return path.rfind(lone_folder, 0) == 0; }

// Puts the installer's state, folder and directory back after a test.
struct saved_installer {
    installer_state state = ins_state();
    std::string folder = install_folder();
    ~saved_installer() {
        ins_state() = state;
        install_folder() = folder;
        ins_get_directory().clear();
        ins_get_directory().source = 0;
        set_install_scope(1, 1, 1);
    }
};

// The regions the map preselects for what the installed-scenery scan finds in `dest`.
std::vector<int> preselected(const std::string& dest) {
    install_folder() = dest;
    scenery_folder_names(0);
    return find_optimal_covering_set(ins_state().selected_tiles, scenery_region_count);
}

class SceneryProduct : public ::testing::Test {
protected:
    void SetUp() override { build_region_tiles(); }
};

TEST_F(SceneryProduct, CellsLieInRegionsAndTheLoneCellsRegionHoldsNothingElse) {
    const std::set<int> lone_regions = regions_holding(kt::gen_lone_cell);
    ASSERT_EQ(lone_regions, (std::set<int>{0})) << "the lone cell must lie in one region only";
    for (int files : {24, 40, 150, 600}) {
        SCOPED_TRACE("files " + std::to_string(files));
        kt::gen_options o;
        o.files = files;
        o.size_bytes = 200000;
        const kt::gen_product p = kt::gen_build(o);
        int lone_files = 0;
        for (const auto& f : p.first.files) {
            const kt::gen_version& v = f.cur();
            if (!v.tiles()) continue;
            for (cell c : cells_of(v)) {
                // Every scenery cell can be picked on the map.
                EXPECT_FALSE(regions_holding(c).empty()) << f.path << " (" << c.first << ", " << c.second << ")";
                // The lone cell's region reaches no other scenery.
                if (!is_lone(f.path)) {
                    EXPECT_FALSE(regions_holding(c).count(0)) << f.path;
                }
            }
            if (is_lone(f.path)) {
                ++lone_files;
                EXPECT_EQ(cells_of(v), std::vector<cell>{kt::gen_lone_cell}) << f.path;
                EXPECT_EQ(p.second.find(f.path)->cur().md5, v.md5) << "the second release changes " << f.path;
            }
        }
        EXPECT_EQ(lone_files, 3);
        // The helper's cells with and without the lone cell.
        const auto all = kt::gen_scenery_cells(p.first, true), without = kt::gen_scenery_cells(p.first, false);
        EXPECT_EQ(all.size(), without.size() + 1);
        EXPECT_NE(std::find(all.begin(), all.end(), kt::gen_lone_cell), all.end());
        EXPECT_EQ(std::find(without.begin(), without.end(), kt::gen_lone_cell), without.end());
    }
}

// What the map preselects over real installations: a complete one, and one made
// with the cells of gen_scenery_cells without the lone cell, which lacks only the
// lone cell's files and so only its region. Products of at least 96 base files put
// scenery in all eight cells; smaller ones in the first six, and in the fifth only a
// texture pack, which the scan does not see.
TEST_F(SceneryProduct, TheMapPreselectsTheInstalledRegions) {
    saved_installer saved;
    struct row {
        int files;
        std::vector<int> complete, without_lone;
    } rows[] = {
        {150, {0, 1, 11, 16, 18}, {1, 11, 16, 18}},
        {600, {0, 1, 11, 16, 18}, {1, 11, 16, 18}},
        {40, {0, 1, 11, 18}, {1, 11, 18}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("files " + std::to_string(r.files));
        kt::temp_dir t;
        kt::gen_options o;
        o.files = r.files;
        o.size_bytes = 200000;
        const kt::gen_product p = kt::gen_build(o);
        kt::gen_write_install(p, p.first, kt::gen_scope{}, t / "complete/");
        kt::gen_scope without;
        without.cells = kt::gen_scenery_cells(p.first, false);
        kt::gen_write_install(p, p.first, without, t / "without/");

        EXPECT_EQ(preselected(t / "complete/"), r.complete);
        EXPECT_EQ(preselected(t / "without/"), r.without_lone);
        // The second installation lacks exactly the lone cell's files.
        for (const auto& f : p.first.files) {
            if (!kt::gen_scope{}.wanted(f.cur())) continue;
            EXPECT_EQ(kt::file_exists(t / "without/" + f.path), !is_lone(f.path)) << f.path;
        }
    }
}

// The FILE records of a directory text: path -> declared download KB of the current version.
std::map<std::string, double> declared_downloads(const std::string& zip_path, const std::string& out_folder) {
    std::filesystem::create_directories(out_folder);
    EXPECT_EQ(FILE_unzip_file(zip_path, out_folder, nullptr), 0u) << zip_path;
    ins_directory d;
    EXPECT_EQ(UTL_read_directory(out_folder + "directory.txt", d, 1), 0) << zip_path;
    std::map<std::string, double> kb;
    for (const auto& e : d.files) kb[e.current().path] = e.current().download_kb;
    return kb;
}

// The declared sizes, as the engine's reader reads them from every directory served.
TEST_F(SceneryProduct, TheFullProductsDirectoriesDeclareTheAskedDownload) {
    const uint64_t largest = kt::gen_max_declared_download_kb;
    ASSERT_EQ(largest, 3u * (1u << 24));
    for (uint64_t asked : {uint64_t(0), uint64_t(1), uint64_t(2), warning_kb - 1, warning_kb, largest - 1, largest}) {
        SCOPED_TRACE("declared " + std::to_string(asked));
        kt::temp_dir t;
        kt::gen_options o;
        o.files = 40;
        o.size_bytes = 200000;
        o.declared_download_kb = asked;
        const kt::gen_product p = kt::gen_build(o);
        kt::gen_write_servers(p, t / "srv/");
        const auto final_kb = declared_downloads(t / "srv/dl/" + p.final_folder + "/directory.txt.zip", t / "final/");
        const auto beta_kb = declared_downloads(t / "srv/dl/" + p.beta_folder + "/directory.txt.zip", t / "beta/");
        ASSERT_FALSE(final_kb.empty());

        for (const std::string which : {"full", "disc1", "disc2"}) {
            SCOPED_TRACE(which);
            const std::string zip = which == "full" ? t / "srv/dl/" + p.full_folder + "/directory.txt.zip"
                                                    : t / "srv/" + which + "/" + p.final_folder + "/directory.txt.zip";
            const auto kb = declared_downloads(zip, t / which + "/");
            ASSERT_EQ(kb.size(), final_kb.size());
            double lone_sum = 0;
            int lone = 0;
            for (const auto& [path, size] : kb) {
                if (is_lone(path)) {
                    ++lone;
                    lone_sum += size;
                    if (asked == 0) {
                        EXPECT_EQ(size, final_kb.at(path)) << path;
                    } else {
                        // Whole kilobytes that single precision keeps, so the sum is exact.
                        EXPECT_EQ(size, std::floor(size)) << path;
                        EXPECT_LE(size, double(1 << 24)) << path;
                    }
                } else if (which == "full") {
                    EXPECT_EQ(size, final_kb.at(path)) << path;  // the disc's archives differ: sizes not compared
                }
            }
            EXPECT_EQ(lone, 3);
            if (asked != 0) {
                EXPECT_EQ(lone_sum, double(asked));
            }
        }
        // The update lines declare what they serve; the files stay small either way.
        for (const auto& [path, size] : final_kb) {
            if (!is_lone(path)) continue;
            EXPECT_LT(size, 16.0) << path;
            EXPECT_EQ(beta_kb.at(path), size) << path;
            const std::string name = kt::gen_download_name(*p.first.find(path));
            // The text carries three decimals.
            EXPECT_NEAR(double(std::filesystem::file_size(t / "srv/dl/" + p.full_folder + "/" + name)) / 1024.0,
                        size, 0.001)
                << path;
        }
    }
    kt::gen_options too_much;
    too_much.declared_download_kb = largest + 1;
    EXPECT_THROW(kt::gen_build(too_much), std::invalid_argument);
}

// product-gen: the flag writes what the option does; a bad value is refused clearly.
TEST_F(SceneryProduct, ProductGenTakesTheDeclaredDownload) {
    const std::string tool = std::string(KESTRION_BINARY_DIR) + "/product-gen";
    ASSERT_TRUE(std::filesystem::exists(tool)) << tool << " is not built";
    kt::temp_dir t;
    kt::run_result r = kt::run_program(
        {tool, "--out", t / "srv", "--files", "40", "--size", "200000", "--declared-download-kb", "31457280"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    kt::gen_options o;
    o.files = 40;
    o.size_bytes = 200000;
    const kt::gen_product p = kt::gen_build(o);
    double sum = 0;
    for (const auto& [path, size] : declared_downloads(t / "srv/dl/" + p.full_folder + "/directory.txt.zip", t / "d/"))
        if (is_lone(path)) sum += size;
    EXPECT_EQ(sum, double(warning_kb));

    for (const char* bad : {"-1", "", "1e9", "12x", " 5", "50331649", "99999999999999999999"}) {
        SCOPED_TRACE(std::string("value \"") + bad + "\"");
        r = kt::run_program({tool, "--out", t / "bad", "--declared-download-kb", bad});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find("--declared-download-kb takes a whole number of kilobytes from 0 to 50331648"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(std::filesystem::exists(t / "bad")) << "a refused run wrote files";
    }
}

// ------------------------------------------------ totals over a served product

const std::vector<std::string> net_texts = {"Search", "Opening", "Asking %1:server name%", "Checked %1:progress% pct"};

struct directory_wizard : wizard_collection {
    apptest::plain_step* first = nullptr;
    any_get_install_info_net* net = nullptr;
    apptest::plain_step* last = nullptr;
    directory_wizard() {
        steps.push_back(first = new apptest::plain_step(this, "First"));
        steps.push_back(net = new any_get_install_info_net(this, true, false, false, net_texts));
        steps.push_back(last = new apptest::plain_step(this, "Last"));
    }
};

class SceneryProductNet : public apptest::net_product_fixture {
protected:
    void SetUp() override {
        net_product_fixture::SetUp();
        build_region_tiles();
        current_disc() = -2;
    }

    // The full product's directory through the download step, as the scenery wizard fetches it.
    void fetch_full_directory() {
        directory_wizard w;
        ins_wizard_driver d(w.first);
        d.frame();
        d.next();
        ASSERT_EQ(d.current(), w.net);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (d.current() == w.net && std::chrono::steady_clock::now() < limit) {
            d.frame();
            usleep(1000);
        }
        ASSERT_EQ(d.current(), w.last) << w.error_text;
        ASSERT_EQ(ins_get_directory().release_folder, p.full_folder);
    }

    // The installed-file check of the scenery wizard's scan (scenery files only).
    void check_installed(int quick) {
        set_install_scope(0, 1, 1);
        int cursor = 0;
        float progress = 0;
        ins_check_answer rc = ins_check_answer::running;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((rc = check_files_poll(cursor, quick, progress)) == ins_check_answer::running &&
               std::chrono::steady_clock::now() < limit)
            usleep(1000);
        ASSERT_EQ(rc, ins_check_answer::finished);
        finish_check_files();
    }

    // The totals for a selection of regions.
    void totals_for(const std::set<int>& regions) {
        region_selection sel;
        for (int r : regions) sel[r] = true;
        grid_from_regions(sel, scenery_region_tiles(), ins_state().selected_tiles);
        update_install_totals();
    }
};

// An installation that lacks the lone cell's region: selecting that region on top of
// the preselection downloads the lone files, whose declared sizes are the totals'
// download, to the kilobyte; deselecting an installed region deletes its files.
TEST_F(SceneryProductNet, TheTotalsReadTheDeclaredDownload) {
    struct row {
        uint64_t declared;
        int quick;
    } rows[] = {{warning_kb - 1, 1}, {warning_kb, 1}, {warning_kb, 0}, {0, 1}};
    for (const row& r : rows) {
        SCOPED_TRACE("declared " + std::to_string(r.declared) + ", quick " + std::to_string(r.quick));
        kt::gen_options o;
        o.files = 150;
        o.size_bytes = 300000;
        o.declared_download_kb = r.declared;
        serve_product(o);
        install_folder() = t / ("inst" + std::to_string(r.declared) + "_" + std::to_string(r.quick) + "/");
        kt::gen_scope without;
        without.cells = kt::gen_scenery_cells(p.first, false);
        kt::gen_write_install(p, p.first, without, install_folder());

        fetch_full_directory();
        ASSERT_EQ(ins_get_directory().source, 1);  // came over the network
        EXPECT_GT(directory_download_rate(), 0.0f);
        check_installed(r.quick);

        // The scan, and the map's preselection from it.
        scenery_folder_names(0);
        region_selection sel;
        initialize_regions_from_wrl_sel(sel);
        std::set<int> installed;
        for (const auto& [region, on] : sel)
            if (on) installed.insert(region);
        ASSERT_EQ(installed, (std::set<int>{1, 11, 16, 18}));

        // Nothing changed: nothing to do.
        totals_for(installed);
        EXPECT_EQ(ins_state().files_to_download, 0);
        EXPECT_EQ(ins_state().files_to_delete, 0);
        EXPECT_EQ(ins_state().download_kb, 0.0);

        // The lone region added: its three files, with exactly the declared download.
        std::set<int> more = installed;
        more.insert(0);
        totals_for(more);
        EXPECT_EQ(ins_state().files_to_download, 3);
        EXPECT_EQ(ins_state().files_to_delete, 0);
        double real_kb = 0, disk_kb = 0;
        for (const auto& f : p.first.files)
            if (is_lone(f.path)) {
                real_kb += double(std::filesystem::file_size(srv_root + "dl/" + p.full_folder + "/" +
                                                             kt::gen_download_name(f))) / 1024.0;
                disk_kb += 4.0 * std::ceil(double(f.cur().size) / 4096.0);
            }
        if (r.declared != 0) {
            EXPECT_EQ(ins_state().download_kb, double(r.declared));
        } else {
            EXPECT_NEAR(ins_state().download_kb, real_kb, 0.01);
            EXPECT_LT(ins_state().download_kb, 16.0);
        }
        EXPECT_EQ(ins_state().download_kb >= double(warning_kb), r.declared >= warning_kb);
        // The disk figure stays the real one, so the scenery fits on any disk.
        EXPECT_EQ(ins_state().disk_kb, disk_kb);

        // The lone region in, "Southwestern Asia" out: its files go, nothing else.
        std::set<int> swapped = more;
        swapped.erase(16);
        totals_for(swapped);
        int expected_deletes = 0;
        for (const auto& f : p.first.files) {
            if (!f.cur().tiles() || !without.wanted(f.cur())) continue;
            bool kept = false;
            for (cell c : cells_of(f.cur())) kept = kept || ins_state().selected_tiles[index_of(c)] != 0;
            expected_deletes += kept ? 0 : 1;
        }
        EXPECT_GT(expected_deletes, 0);
        EXPECT_EQ(ins_state().files_to_delete, expected_deletes);
        EXPECT_EQ(ins_state().files_to_download, 3);
        if (r.declared != 0) {
            EXPECT_EQ(ins_state().download_kb, double(r.declared));
        }
        EXPECT_TRUE(alerts().empty());
    }
}

// The declared download changes what the totals read, not what is fetched: the
// engine's own plan reads the sum, and the install run then fetches the small files
// and writes them with their checksums.
TEST_F(SceneryProductNet, AnInstallOfTheDeclaredDownloadFetchesTheSmallFiles) {
    const std::string driver = std::string(KESTRION_BINARY_DIR) + "/engine-driver";
    ASSERT_TRUE(std::filesystem::exists(driver)) << driver << " is not built";
    kt::gen_options o;
    o.files = 40;
    o.size_bytes = 200000;
    o.declared_download_kb = warning_kb;
    serve_product(o);
    const std::string dest = t / "inst/";
    kt::gen_scope without;
    without.cells = kt::gen_scenery_cells(p.first, false);
    kt::gen_write_install(p, p.first, without, dest);
    auto args = [&](const std::string& command) {
        return std::vector<std::string>{driver, command, "--dest", dest, "--lookup_host", host, "--release", "full",
                                        "--tiles", "all", "--no_known_installs", "--log", t / "driver.log"};
    };

    kt::run_result r = kt::run_program(args("plan"));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("to download: 3 files, 31457280 KB download"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("to delete: 0 files"), std::string::npos) << r.out;

    r = kt::run_program(args("update"));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("install complete: 3 files written"), std::string::npos) << r.out;
    int lone = 0;
    for (const auto& f : p.first.files) {
        if (!is_lone(f.path)) continue;
        ++lone;
        ASSERT_TRUE(kt::file_exists(dest + f.path)) << f.path;
        EXPECT_EQ(md5_hex(kt::read_file(dest + f.path)), f.cur().md5) << f.path;
    }
    EXPECT_EQ(lone, 3);
}

}  // namespace
