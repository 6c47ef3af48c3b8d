// The covering-set search that preselects the map's regions from an installation's
// scenery, over grids where it has the most to do: scattered marked cells in every
// region, each region keeping some cells unmarked, so no cover comes free and the
// search cannot stop at a perfect one. Each case runs several times; its time is
// the median run. Prints every case (cells, regions chosen, extra cells, median and
// slowest run) and the worst case. Goal: every case under one frame (33 ms).
// Usage: covering_set_bench [runs a case] (default 7).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/Installer-f/ins_scenery_regions.h"

namespace {

constexpr double goal_ms = 33.0;

struct rng {
    std::mt19937_64 g;
    explicit rng(uint64_t seed) : g(seed + 1) {}
    uint64_t next() { return g(); }
    size_t below(size_t n) { return size_t(g() % n); }
};

// A grid case: in every region mark `per_region` cells (or, when `share` is above 0,
// that share of its cells, at least one), chosen at random from the seed.
struct case_spec {
    const char* name;
    int per_region;
    double share;
    uint64_t seed;
};

const case_spec cases[] = {
    {"1 cell in every region", 1, 0, 1},
    {"1 cell in every region", 1, 0, 2},
    {"1 cell in every region", 1, 0, 3},
    {"2 cells in every region", 2, 0, 4},
    {"2 cells in every region", 2, 0, 5},
    {"3 cells in every region", 3, 0, 6},
    {"3 cells in every region", 3, 0, 7},
    {"5 cells in every region", 5, 0, 8},
    {"10% of every region", 0, 0.10, 9},
    {"25% of every region", 0, 0.25, 10},
    {"25% of every region", 0, 0.25, 11},
    {"50% of every region", 0, 0.50, 12},
    {"50% of every region", 0, 0.50, 13},
    {"75% of every region", 0, 0.75, 14},
    {"90% of every region", 0, 0.90, 15},
};

std::vector<int> cells_of(int region) {
    std::vector<int> v;
    const region_tile_set& t = scenery_region_tiles()[size_t(region)];
    for (int i = 0; i < scenery_tile_count; ++i)
        if (t.test(size_t(i))) v.push_back(i);
    return v;
}

// Whether every region holds marked and unmarked cells.
bool every_region_mixed(const std::vector<int>& grid, int* bad_region) {
    for (int r = 0; r < scenery_region_count; ++r) {
        int marked = 0, all = 0;
        for (int c : cells_of(r)) {
            ++all;
            marked += grid[size_t(c)] != 0;
        }
        if (marked == 0 || marked == all) {
            *bad_region = r;
            return false;
        }
    }
    return true;
}

// The grid of a case; marks picked for one region can fill a smaller region that
// overlaps it, so such a region gets one of its cells cleared, and a region left with
// none marked gets one marked, until every region is mixed.
bool make_grid(const case_spec& c, std::vector<int>& grid) {
    rng r(c.seed);
    grid.assign(scenery_tile_count, 0);
    for (int region = 0; region < scenery_region_count; ++region) {
        std::vector<int> cells = cells_of(region);
        for (size_t i = cells.size(); i > 1; --i) std::swap(cells[i - 1], cells[r.below(i)]);
        size_t n = c.share > 0 ? size_t(double(cells.size()) * c.share) : size_t(c.per_region);
        n = std::clamp<size_t>(n, 1, cells.size() - 1);
        for (size_t i = 0; i < n; ++i) grid[size_t(cells[i])] = 1;
    }
    for (int round = 0; round < 100; ++round) {
        int bad = -1;
        if (every_region_mixed(grid, &bad)) return true;
        std::vector<int> cells = cells_of(bad);
        int marked = 0;
        for (int cell : cells) marked += grid[size_t(cell)] != 0;
        const bool clear = marked != 0;
        std::vector<int> pick;
        for (int cell : cells)
            if ((grid[size_t(cell)] != 0) == clear) pick.push_back(cell);
        grid[size_t(pick[r.below(pick.size())])] = clear ? 0 : 1;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    if (runs < 1 || runs > 1000) {
        std::fprintf(stderr, "runs must be 1 to 1000\n");
        return 2;
    }
    build_region_tiles();
    std::printf("%-26s %5s %5s %7s %6s %10s %10s\n", "case", "seed", "cells", "regions", "extra", "median ms",
                "slowest ms");
    double worst = 0;
    std::string worst_name;
    bool ok = true;
    for (const case_spec& c : cases) {
        std::vector<int> grid;
        if (!make_grid(c, grid)) {
            std::fprintf(stderr, "%s (seed %llu): no grid with every region mixed\n", c.name,
                         static_cast<unsigned long long>(c.seed));
            return 1;
        }
        int marked = 0;
        for (int v : grid) marked += v != 0;
        std::vector<double> ms;
        std::vector<int> cover;
        for (int i = 0; i < runs; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            cover = find_optimal_covering_set(grid.data(), scenery_region_count);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        std::sort(ms.begin(), ms.end());
        const double median = ms[ms.size() / 2];
        // Every marked cell lies in a region, so a cover exists, and it cannot be free.
        region_mask mask = 0;
        for (int r : cover) mask |= 1 << r;
        const region_tile_set needed = tiles_from_grid(grid.data());
        region_tile_set covered;
        for (int r : cover) covered |= scenery_region_tiles()[size_t(r)];
        const int extra = covering_set_cost(mask, needed);
        if (cover.empty() || (needed & ~covered).any() || extra == 0) {
            std::fprintf(stderr, "%s (seed %llu): the search gave no costly cover (%zu regions, %d extra)\n", c.name,
                         static_cast<unsigned long long>(c.seed), cover.size(), extra);
            ok = false;
        }
        std::printf("%-26s %5llu %5d %7zu %6d %10.2f %10.2f\n", c.name, static_cast<unsigned long long>(c.seed),
                    marked, cover.size(), extra, median, ms.back());
        if (median > worst) {
            worst = median;
            worst_name = std::string(c.name) + " (seed " + std::to_string(c.seed) + ")";
        }
    }
    std::printf("worst: %.2f ms, %s (goal: under %.0f ms each): %s\n", worst, worst_name.c_str(), goal_ms,
                worst < goal_ms ? "PASS" : "FAIL");
    return ok && worst < goal_ms ? 0 : 1;
}
