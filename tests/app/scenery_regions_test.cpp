/*
 * Tests the table of 21 scenery regions and the helpers built on it. It covers region names and
 * cell counts, which cells of the 36-by-18 grid the regions cover, reading and writing grids, the
 * cheapest covering set, and the logged preselection drawn from installed cells. Each test
 * rebuilds the table with build_region_tiles and starts from a zeroed fixture grid whose cell (x,
 * y) sits at x*18+y, so each column's 18 cells are contiguous. PreselectionTest also clears the
 * shared ins_state().selected_tiles and sends the log to a temporary file, so the SCN lines can be
 * compared as text. brute_force_cost checks find_optimal_covering_set's cost against every
 * combination of regions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/Installer-f/ins_scenery_regions.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/utils/log.h"
#include "tests/support/test_util.h"

namespace {

using cell = std::pair<int, int>;  // (x, y)

// Column-major index: (22, 13) gives 22*18+13 = 409, the raw value the RegionTilesIn test uses.
int index_of(cell c) { return c.first * 18 + c.second; }

class SceneryRegionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        build_region_tiles();
        // The array member has no initializer, so it holds nothing defined until this clears it.
        std::memset(grid, 0, sizeof grid);
    }
    void mark(const std::vector<cell>& cells) {
        // Cells in rows 0-2 are marked too; the readers under test are expected to ignore them.
        for (cell c : cells) grid[index_of(c)] = 1;
    }
    // Marks every cell of each listed region, so a case can ask for whole regions without listing
    // their cells.
    void mark_regions(const std::vector<int>& regions) {
        for (int r : regions)
            for (int i = 0; i < scenery_tile_count; ++i)
                if (scenery_region_tiles()[size_t(r)].test(size_t(i))) grid[i] = 1;
    }
    int grid[scenery_tile_count];
};

// Rows are in region-index order, so row r must name region r. The counts add up to 756, more than
// the 519 distinct covered cells, because a shared cell counts once in each region that holds it.
TEST_F(SceneryRegionsTest, EveryRegionHasItsNameAndCellCount) {
    struct row {
        const char* name;
        size_t cells;
    } rows[] = {
        {"Eastern United States", 15},
        {"Western United States", 21},
        {"Eastern Canada, Greenland, & Iceland", 36},
        {"Western Canada & Alaska", 41},
        {"Mexico & Northern South America", 23},
        {"Southern South America", 52},
        {"Northwestern Africa", 31},
        {"Southern Africa", 63},
        {"Middle East", 15},
        {"Western Europe", 22},
        {"Eastern Europe", 9},
        {"Scandinavia", 20},
        {"Western Russia", 36},
        {"Siberia", 46},
        {"West-Central Asia", 14},
        {"Southeast Asia", 45},
        {"Southwestern Asia", 21},
        {"China & Mongolia", 23},
        {"Australia & New Zealand", 103},
        {"Pacific Islands (Left)", 76},
        {"Pacific Islands (Right)", 44},
    };
    ASSERT_EQ(scenery_region_tiles().size(), size_t(21));
    for (int r = 0; r < 21; ++r) {
        EXPECT_STREQ(scenery_region_names[r], rows[r].name) << r;
        EXPECT_EQ(scenery_region_tiles()[size_t(r)].count(), rows[r].cells) << rows[r].name;
    }
}

// Of the 36*15 = 540 cells in rows 3-17, 540 - 519 = 21 lie in no region; rows 0-2 must lie in
// none at all.
TEST_F(SceneryRegionsTest, RegionsCover519CellsAndLeaveTheListed21Out) {
    region_tile_set all;
    for (const region_tile_set& s : scenery_region_tiles()) all |= s;
    EXPECT_EQ(all.count(), size_t(519));

    // Collected in x-then-y order, the order the loops visit, which is also the order of the
    // expected list.
    std::vector<cell> uncovered;
    for (int x = 0; x < 36; ++x)
        for (int y = 0; y < 18; ++y) {
            if (y < 3) {
                EXPECT_FALSE(all.test(size_t(index_of({x, y})))) << "row " << y << " is in a region";
                continue;
            }
            if (!all.test(size_t(index_of({x, y})))) uncovered.push_back({x, y});
        }
    const std::vector<cell> expected = {{0, 17},  {9, 17},  {10, 17}, {11, 17}, {12, 17}, {13, 11}, {13, 12},
                                        {13, 17}, {14, 11}, {14, 17}, {15, 7},  {15, 8},  {15, 17}, {16, 17},
                                        {17, 17}, {25, 7},  {26, 3},  {26, 4},  {26, 5},  {26, 6},  {26, 7}};
    EXPECT_EQ(uncovered, expected);
}

// Each list holds every region containing the cell, ascending. (9, 2) gets none even where a
// rectangle reaches row 2, because rows below 3 are left out of every region.
TEST_F(SceneryRegionsTest, CellsInSeveralRegions) {
    struct row {
        cell c;
        std::vector<int> regions;
    } rows[] = {
        {{22, 13}, {8, 10, 12, 14}},  // the most-shared cell
        {{8, 12}, {0, 1}},
        {{0, 14}, {3, 13}},           // a single cell added on top of a rectangle
        {{35, 6}, {15, 18, 20}},      // a rectangle clipped at column 35
        {{9, 2}, {}},                 // row 2 of rectangles that reach into it
        {{17, 15}, {2, 9}},
    };
    for (const row& r : rows) {
        std::vector<int> in;
        for (int i = 0; i < 21; ++i)
            if (scenery_region_tiles()[size_t(i)].test(size_t(index_of(r.c)))) in.push_back(i);
        EXPECT_EQ(in, r.regions) << "(" << r.c.first << ", " << r.c.second << ")";
    }
}

// region_tiles_in returns the indices of the given tiles that the region holds. (0, 0) is in row 0
// and so in no region, and region 7 holds none of the five.
TEST_F(SceneryRegionsTest, RegionTilesInListsTheSharedCellsAscending) {
    region_tile_set tiles;
    for (cell c : std::vector<cell>{{22, 13}, {9, 12}, {20, 12}, {21, 14}, {0, 0}}) tiles.set(size_t(index_of(c)));
    // Ascending index order: (20, 12) is 372 and (21, 14) is 392, both below 409 for (22, 13).
    EXPECT_EQ(region_tiles_in(10, tiles), (std::vector<int>{index_of({20, 12}), index_of({21, 14}), 409}));
    EXPECT_EQ(region_tiles_in(0, tiles), (std::vector<int>{index_of({9, 12})}));
    EXPECT_TRUE(region_tiles_in(7, tiles).empty());
}

// Any nonzero entry marks a cell; (0, 0) and (5, 2) fall in rows 0-2 and are dropped, leaving
// three tiles.
TEST_F(SceneryRegionsTest, TilesFromGridReadsRowsThreeToSeventeenOnly) {
    mark({{0, 0}, {5, 2}, {5, 3}, {35, 17}});
    grid[index_of({6, 4})] = -7;  // any nonzero value marks
    region_tile_set expected;
    for (cell c : std::vector<cell>{{5, 3}, {35, 17}, {6, 4}}) expected.set(size_t(index_of(c)));
    EXPECT_EQ(tiles_from_grid(grid), expected);
}

// Costs are the cells a cover adds beyond the marked ones: region 0's 15 cells less the one marked
// give 14, region 10's 9 less one give 8, and whole regions give 0.
TEST_F(SceneryRegionsTest, CoveringSetCases) {
    struct row {
        const char* what;
        std::vector<cell> cells;
        std::vector<int> whole_regions;
        std::vector<int> cover;
        int cost;  // of the cover, -1 when there is none
    } rows[] = {
        {"one cell of one region", {{9, 12}}, {}, {0}, 14},
        {"a cell of two regions takes the smaller", {{8, 12}}, {}, {0}, 14},
        {"the cell of four regions takes the smallest", {{22, 13}}, {}, {10}, 8},
        {"two whole regions", {}, {9, 10}, {9, 10}, 0},
        {"every region", {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 0},
        {"a cell in no region spoils the rest", {{0, 17}, {9, 12}, {20, 13}}, {}, {}, -1},
        {"an uncovered cell alone", {{26, 5}}, {}, {}, -1},
        {"nothing marked", {}, {}, {}, -1},
        {"marks only south of row 3", {{0, 0}, {9, 2}, {35, 1}}, {}, {}, -1},
        {"marks south of row 3 are ignored", {{9, 2}, {22, 13}}, {}, {10}, 8},
        {"Europe and Scandinavia cells", {{15, 13}, {19, 16}}, {}, {9, 11}, 37},
        // {3, 12} and {12, 13} both add 75 cells: the first one in ascending order wins.
        {"a tie between two covers", {{0, 14}, {23, 15}}, {}, {3, 12}, 75},
    };
    for (const row& r : rows) {
        // Cleared for each row, since mark and mark_regions only ever set entries.
        std::memset(grid, 0, sizeof grid);
        mark(r.cells);
        mark_regions(r.whole_regions);
        // A single marked cell that lies in no region empties the whole result rather than
        // yielding a cover of the other cells.
        const std::vector<int> cover = find_optimal_covering_set(grid, 21);
        EXPECT_EQ(cover, r.cover) << r.what;
        if (r.cost >= 0) {
            region_mask mask = 0;
            // Bit i stands for region i; with 21 regions, 1 << i stays within int.
            for (int i : cover) mask |= 1 << i;
            EXPECT_EQ(covering_set_cost(mask, tiles_from_grid(grid)), r.cost) << r.what;
        }
    }
}

// The cheapest cost over every combination of the regions that touch a needed cell
// (a region touching none only adds cells); -1 when no combination covers.
int brute_force_cost(const region_tile_set& needed) {
    // Only regions that touch a needed cell can help, so only they are combined, keeping the
    // subsets at 2^n for small n.
    std::vector<int> touching;
    for (int r = 0; r < 21; ++r)
        if ((scenery_region_tiles()[size_t(r)] & needed).any()) touching.push_back(r);
    int best = -1;
    // Every nonempty subset; with nothing needed, touching is empty, the loop never runs, and -1
    // comes back.
    for (unsigned sub = 1; sub < (1u << touching.size()); ++sub) {
        region_tile_set u;
        region_mask mask = 0;
        for (size_t k = 0; k < touching.size(); ++k)
            if (sub & (1u << k)) {
                u |= scenery_region_tiles()[size_t(touching[k])];
                mask |= 1 << touching[k];
            }
        // A subset that leaves any needed cell out is no cover and is skipped.
        if ((needed & ~u).any()) continue;
        const int cost = covering_set_cost(mask, needed);
        if (best < 0 || cost < best) best = cost;
    }
    return best;
}

// Needed cells are drawn only from covered cells, so a cover always exists. Costs are compared
// rather than region lists, because equal-cost covers may differ.
TEST_F(SceneryRegionsTest, CoverIsAsCheapAsEveryOtherCombination) {
    std::vector<int> covered;
    region_tile_set all;
    for (const region_tile_set& s : scenery_region_tiles()) all |= s;
    for (int i = 0; i < scenery_tile_count; ++i)
        if (all.test(size_t(i))) covered.push_back(i);
    // A fixed pseudo-random sequence keeps the grids the same from run to run.
    unsigned seed = 12345;
    // A linear congruential step; bits 16-30 give values 0-32767, the same each run for seed
    // 12345.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int round = 0; round < 40; ++round) {
        std::memset(grid, 0, sizeof grid);
        const int n = 1 + int(next() % 6);
        // Draws can repeat, so a round may mark fewer than n distinct cells.
        for (int k = 0; k < n; ++k) grid[covered[next() % covered.size()]] = 1;
        const region_tile_set needed = tiles_from_grid(grid);
        const std::vector<int> cover = find_optimal_covering_set(grid, 21);
        ASSERT_FALSE(cover.empty()) << round;
        region_mask mask = 0;
        region_tile_set u;
        for (int r : cover) {
            mask |= 1 << r;
            u |= scenery_region_tiles()[size_t(r)];
        }
        EXPECT_TRUE((needed & ~u).none()) << "round " << round << " leaves a marked cell out";
        EXPECT_EQ(covering_set_cost(mask, needed), brute_force_cost(needed)) << "round " << round;
    }
}

// The second argument caps how many regions a cover may use; below the two needed here, the result
// is empty, not a partial cover.
TEST_F(SceneryRegionsTest, RegionLimitBoundsTheCover) {
    mark({{9, 12}, {19, 16}});  // needs two regions
    EXPECT_EQ(find_optimal_covering_set(grid, 2), (std::vector<int>{0, 11}));
    EXPECT_TRUE(find_optimal_covering_set(grid, 1).empty());
    EXPECT_TRUE(find_optimal_covering_set(grid, 0).empty());
}

// grid_from_regions writes 1 or 0 across rows 3-17 and must leave rows 0-2 as they were; entries
// set to false select nothing.
TEST_F(SceneryRegionsTest, GridFromRegionsWritesRowsThreeToSeventeen) {
    struct row {
        const char* what;
        region_selection selection;
        std::vector<int> regions;  // whose union rows 3-17 must equal
    } rows[] = {
        {"nothing selected", {}, {}},
        {"all listed as not selected", {{0, false}, {5, false}, {20, false}}, {}},
        {"two regions", {{9, true}, {10, true}, {11, false}}, {9, 10}},
        {"a region reaching into row 2", {{5, true}, {19, true}}, {5, 19}},
    };
    for (const row& r : rows) {
        // Every cell starts marked with a value of its own, so rows 0-2 show any write.
        for (int i = 0; i < scenery_tile_count; ++i) grid[i] = 2 + i;
        region_selection selection = r.selection;
        grid_from_regions(selection, scenery_region_tiles(), grid);
        region_tile_set u;
        for (int reg : r.regions) u |= scenery_region_tiles()[size_t(reg)];
        for (int x = 0; x < 36; ++x)
            for (int y = 0; y < 18; ++y) {
                const int i = index_of({x, y});
                // Rows 0-2 keep their seeded value; other cells are 1 exactly when a selected
                // region holds them.
                const int want = y < 3 ? 2 + i : (u.test(size_t(i)) ? 1 : 0);
                ASSERT_EQ(grid[i], want) << r.what << " at (" << x << ", " << y << ")";
            }
    }
}

// Each of regions 2, 7 and 13 holds cells the others lack, so the cover of their union must be
// exactly those three.
TEST_F(SceneryRegionsTest, CoverOfASelectionsGridIsThatSelection) {
    region_selection selection{{2, true}, {7, true}, {13, true}};
    grid_from_regions(selection, scenery_region_tiles(), grid);
    EXPECT_EQ(find_optimal_covering_set(grid, 21), (std::vector<int>{2, 7, 13}));
}

class PreselectionTest : public SceneryRegionsTest {
protected:
    void SetUp() override {
        SceneryRegionsTest::SetUp();
        // ins_state() is shared by every test, so its grid is cleared here and again in TearDown.
        std::memset(ins_state().selected_tiles, 0, sizeof ins_state().selected_tiles);
        log_init_buffers();
        // Truncating gives each test a log holding only its own lines.
        log_stream().open(dir / "log.txt", std::ios_base::out | std::ios_base::trunc);
    }
    void TearDown() override {
        std::memset(ins_state().selected_tiles, 0, sizeof ins_state().selected_tiles);
        // Flushed before closing so buffered lines reach the file.
        log_flush();
        log_stream().close();
    }
    // The SCN lines of the log without their time stamps.
    std::vector<std::string> scn_lines() {
        // Flushed first so lines still buffered appear in the file being read.
        log_flush();
        std::vector<std::string> lines;
        std::istringstream in(kt::read_file(dir / "log.txt"));
        std::string line;
        while (std::getline(in, line)) {
            const size_t at = line.find(" D/SCN: ");
            // 8 is the length of " D/SCN: ", which leaves only the message after the time stamp.
            if (at != std::string::npos) lines.push_back(line.substr(at + 8));
        }
        return lines;
    }
    kt::temp_dir dir;
};

// The incoming selection of region 4 is replaced: only Western and Eastern Europe come out on, yet
// all 21 regions get an entry, as the count below checks. Cells are logged eight to a line, each
// followed by two spaces.
TEST_F(PreselectionTest, NineCellsLogALineOfEightPairsAndALineOfOne) {
    // Nine cells of Western and Eastern Europe, in the log's column-by-column order.
    const std::vector<cell> cells = {{14, 12}, {14, 13}, {15, 12}, {16, 14}, {18, 13},
                                     {20, 12}, {20, 14}, {21, 13}, {22, 12}};
    for (cell c : cells) ins_state().selected(c.first, c.second) = 1;
    region_selection selection{{4, true}};
    initialize_regions_from_wrl_sel(selection);

    std::vector<int> chosen;
    for (auto [r, on] : selection)
        if (on) chosen.push_back(r);
    EXPECT_EQ(chosen, (std::vector<int>{9, 10}));
    EXPECT_EQ(std::count_if(selection.begin(), selection.end(), [](auto& p) { return p.first < 21; }), 21);

    const std::vector<std::string> expected = {
        "Found some or all of the DSFs in the following 10x10 regions:",
        "\t(14, 12)  (14, 13)  (15, 12)  (16, 14)  (18, 13)  (20, 12)  (20, 14)  (21, 13)  ",
        "\t(22, 12)  ",
        "Mapped those DSFs to the following regions:",
        "\tWestern Europe",
        "\tEastern Europe",
    };
    EXPECT_EQ(scn_lines(), expected);
}

// (0, 1) in row 0 and the uncovered (0, 17) are still logged with zero-padded numbers. (0, 17)
// spoils the cover, so every region ends up off, including 0 and 3, which were passed in on.
TEST_F(PreselectionTest, LogListsSouthernAndUncoveredCellsThenNoRegion) {
    // The log walks rows 0-2 as well; an uncovered cell leaves the map empty.
    for (cell c : std::vector<cell>{{0, 1}, {0, 17}, {9, 12}}) ins_state().selected(c.first, c.second) = 1;
    region_selection selection{{0, true}, {3, true}};
    initialize_regions_from_wrl_sel(selection);
    for (int r = 0; r < 21; ++r) EXPECT_FALSE(selection[r]) << r;
    const std::vector<std::string> expected = {
        "Found some or all of the DSFs in the following 10x10 regions:",
        "\t(00, 01)  (00, 17)  (09, 12)  ",
        "Mapped those DSFs to the following regions:",
    };
    EXPECT_EQ(scn_lines(), expected);
    // The preselection only reads the grid.
    EXPECT_EQ(ins_state().selected(0, 1), 1);
    EXPECT_EQ(ins_state().selected(0, 17), 1);
}

TEST_F(PreselectionTest, EightCellsMakeOneLineAndNoneMakeNoLine) {
    struct row {
        int count;
        std::vector<std::string> cell_lines;
    } rows[] = {
        {0, {}},
        {8, {"\t(20, 03)  (20, 04)  (20, 05)  (20, 06)  (20, 07)  (20, 08)  (20, 09)  (20, 10)  "}},
        {17,
         {"\t(20, 01)  (20, 02)  (20, 03)  (20, 04)  (20, 05)  (20, 06)  (20, 07)  (20, 08)  ",
          "\t(20, 09)  (20, 10)  (20, 11)  (20, 12)  (20, 13)  (20, 14)  (20, 15)  (20, 16)  ",
          "\t(20, 17)  "}},
    };
    // The log is reopened and truncated for each row, so every case reads only its own lines.
    for (const row& r : rows) {
        log_flush();
        log_stream().close();
        log_stream().open(dir / "log.txt", std::ios_base::out | std::ios_base::trunc);
        std::memset(ins_state().selected_tiles, 0, sizeof ins_state().selected_tiles);
        // Eight cells start at row 3; seventeen start at row 1, so rows 1 and 2 are logged too;
        // zero cells leave no cell line between the header and the "Mapped" line.
        const int first = r.count == 8 ? 3 : 1;
        for (int k = 0; k < r.count; ++k) ins_state().selected(20, first + k) = 1;
        region_selection selection;
        initialize_regions_from_wrl_sel(selection);
        std::vector<std::string> lines = scn_lines();
        // At least the header and the "Mapped" line are always written, even with no cells.
        ASSERT_GE(lines.size(), size_t(2)) << r.count;
        const auto mapped = std::find(lines.begin(), lines.end(), "Mapped those DSFs to the following regions:");
        ASSERT_NE(mapped, lines.end()) << r.count;
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, mapped), r.cell_lines) << r.count;
    }
}

// With the table emptied, the preselection must rebuild it first. (22, 13) lies in regions 8, 10,
// 12 and 14, and region 10, the smallest, is chosen.
TEST_F(PreselectionTest, BuildsTheRegionTableWhenEmpty) {
    scenery_region_tiles().clear();
    ins_state().selected(22, 13) = 1;
    region_selection selection;
    initialize_regions_from_wrl_sel(selection);
    ASSERT_EQ(scenery_region_tiles().size(), size_t(21));
    EXPECT_TRUE(selection[10]);
    EXPECT_FALSE(selection[8]);
}

}  // namespace
