// find_optimal_covering_set against the plain search it stands for (covering_set_search
// from an empty mask, every branch whose cost stays below the best so far): the same
// regions on grids where no cover comes free, on easy and impossible grids, and under
// small region limits, where ties between covers of equal cost decide the answer.
#include <gtest/gtest.h>
#include <random>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/Installer-f/ins_scenery_regions.h"

namespace {

std::vector<int> plain_search(const int* grid, int max_regions) {
    const region_tile_set needed = tiles_from_grid(grid);
    region_tile_set remaining = needed;
    region_mask mask = 0;
    covering_set_best best{0, 541};
    std::vector<bool> visited(size_t(1) << scenery_region_count, false);
    covering_set_search(mask, remaining, needed, max_regions, visited, best);
    std::vector<int> regions;
    for (int r = 0; r < scenery_region_count; ++r)
        if (best.mask & (1 << r)) regions.push_back(r);
    return regions;
}

struct rng {
    std::mt19937_64 g;
    explicit rng(uint64_t seed) : g(seed + 3) {}
    uint64_t next() { return g(); }
    size_t below(size_t n) { return size_t(g() % n); }
};

std::vector<int> cells_of(int region) {
    std::vector<int> v;
    for (int i = 0; i < scenery_tile_count; ++i)
        if (scenery_region_tiles()[size_t(region)].test(size_t(i))) v.push_back(i);
    return v;
}

class CoveringSetSearch : public ::testing::Test {
protected:
    void SetUp() override { build_region_tiles(); }
};

// In each chosen region mark `per_region` random cells (share above 0: that share of
// its cells), never all of them.
std::vector<int> scattered(uint64_t seed, int per_region, double share, const std::vector<int>& regions) {
    rng r(seed);
    std::vector<int> grid(scenery_tile_count, 0);
    for (int region : regions) {
        std::vector<int> cells = cells_of(region);
        for (size_t i = cells.size(); i > 1; --i) std::swap(cells[i - 1], cells[r.below(i)]);
        size_t n = share > 0 ? size_t(double(cells.size()) * share) : size_t(per_region);
        n = std::min(std::max<size_t>(n, 1), cells.size() - 1);
        for (size_t i = 0; i < n; ++i) grid[size_t(cells[i])] = 1;
    }
    return grid;
}

std::vector<int> all_regions() {
    std::vector<int> v;
    for (int r = 0; r < scenery_region_count; ++r) v.push_back(r);
    return v;
}

TEST_F(CoveringSetSearch, FindsWhatThePlainSearchFinds) {
    struct row {
        std::string name;
        std::vector<int> grid;
        int max_regions;
        bool costly;  // no cover comes free
    };
    std::vector<row> rows = {
        {"1 cell in every region", scattered(1, 1, 0, all_regions()), 21, true},
        {"1 cell in every region, again", scattered(2, 1, 0, all_regions()), 21, true},
        {"2 cells in every region", scattered(5, 2, 0, all_regions()), 21, true},
        {"a quarter of every region", scattered(10, 0, 0.25, all_regions()), 21, true},
        {"half of every region", scattered(12, 0, 0.5, all_regions()), 21, true},
        {"nine tenths of every region", scattered(15, 0, 0.9, all_regions()), 21, true},
        {"1 cell in each of the first ten regions", scattered(3, 1, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 21, true},
        {"3 cells in the Americas", scattered(4, 3, 0, {0, 1, 2, 3, 4, 5}), 21, true},
    };
    // Small limits, where covers of equal cost and the limit itself decide.
    for (int limit : {0, 1, 2, 3, 4, 5, 6})
        rows.push_back({"a few cells, at most " + std::to_string(limit) + " regions", scattered(6, 1, 0, {0, 9, 11, 18}),
                        limit, false});
    for (int limit : {3, 8})
        rows.push_back(
            {"1 cell in every region, at most " + std::to_string(limit), scattered(7, 1, 0, all_regions()), limit, false});
    {
        std::vector<int> whole(scenery_tile_count, 0);
        for (int r : {2, 7, 13})
            for (int c : cells_of(r)) whole[size_t(c)] = 1;
        rows.push_back({"three whole regions", whole, 21, false});
        std::vector<int> outside = scattered(8, 2, 0, all_regions());
        outside[0 * 18 + 17] = 1;  // (0, 17) lies in no region
        rows.push_back({"a cell in no region", outside, 21, false});
        std::vector<int> south(scenery_tile_count, 0);
        south[5 * 18 + 1] = south[20 * 18 + 2] = 1;
        rows.push_back({"rows 0 to 2 only", south, 21, false});
        rows.push_back({"nothing marked", std::vector<int>(scenery_tile_count, 0), 21, false});
    }

    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::vector<int> plain = plain_search(r.grid.data(), r.max_regions);
        const std::vector<int> found = find_optimal_covering_set(r.grid.data(), r.max_regions);
        EXPECT_EQ(found, plain);
        if (r.costly) {
            region_mask mask = 0;
            for (int region : found) mask |= 1 << region;
            ASSERT_FALSE(found.empty());
            EXPECT_GT(covering_set_cost(mask, tiles_from_grid(r.grid.data())), 0);
        }
    }
}

}  // namespace
