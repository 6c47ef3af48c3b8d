#include "app/Installer-f/ins_scenery_regions.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>

#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_text_helpers.h"
#include "core/utils/log.h"

const char* const scenery_region_names[scenery_region_count] = {
    "Eastern United States",
    "Western United States",
    "Eastern Canada, Greenland, & Iceland",
    "Western Canada & Alaska",
    "Mexico & Northern South America",
    "Southern South America",
    "Northwestern Africa",
    "Southern Africa",
    "Middle East",
    "Western Europe",
    "Eastern Europe",
    "Scandinavia",
    "Western Russia",
    "Siberia",
    "West-Central Asia",
    "Southeast Asia",
    "Southwestern Asia",
    "China & Mongolia",
    "Australia & New Zealand",
    "Pacific Islands (Left)",
    "Pacific Islands (Right)",
};

namespace {

struct cell_rect {
    int region, x1, x2, y1, y2;
};

// Inclusive ranges; parts in row 2 or column 36 fall outside the converted rows and
// columns and add nothing.
constexpr cell_rect region_rects[] = {
    {0, 8, 12, 11, 13},
    {1, 5, 8, 11, 13},   {1, 1, 3, 10, 12},
    {2, 8, 15, 13, 16},  {2, 15, 17, 15, 16},
    {3, 1, 8, 13, 17},
    {4, 6, 12, 9, 11},   {4, 6, 7, 12, 12},
    {5, 9, 14, 2, 10},   {5, 15, 15, 3, 6},
    {6, 15, 20, 9, 12},  {6, 21, 21, 9, 11},  {6, 22, 23, 10, 10},
    {7, 16, 24, 3, 9},
    {8, 21, 24, 10, 12}, {8, 20, 21, 11, 12},
    {9, 14, 20, 12, 14},
    {10, 20, 22, 12, 14},
    {11, 18, 22, 14, 17},
    {12, 21, 28, 14, 17},
    {13, 28, 35, 13, 17}, {13, 0, 1, 14, 16},
    {14, 23, 26, 12, 14}, {14, 22, 22, 13, 14},
    {15, 27, 33, 8, 11}, {15, 34, 35, 8, 8},  {15, 30, 35, 12, 13}, {15, 35, 36, 6, 7},
    {16, 24, 27, 8, 12},
    {17, 26, 30, 11, 14}, {17, 25, 25, 12, 13},
    {18, 27, 35, 3, 7},  {18, 31, 32, 8, 8},  {18, 0, 6, 3, 10},
    {19, 0, 4, 2, 13},   {19, 7, 9, 3, 9},
    {20, 25, 25, 3, 6},  {20, 30, 30, 11, 12}, {20, 31, 32, 9, 13}, {20, 33, 35, 6, 14},
};

struct single_cell {
    int region, index;
};

constexpr single_cell region_cells[] = {
    {3, 14},  {6, 405},  {6, 423},  {8, 409},  {9, 321},  {12, 391}, {12, 409},
    {12, 481}, {12, 517}, {16, 515}, {15, 601}, {17, 571}, {20, 590},
};

constexpr int cell_of(int x, int y) { return x * ins_tile_rows + y; }

// One more than the 540 cells of rows 3-17: any cover is cheaper.
constexpr int no_cover_cost = (ins_tile_rows - scenery_first_region_row) * ins_tile_columns + 1;

}  // namespace

std::vector<region_tile_set>& scenery_region_tiles() {
    static std::vector<region_tile_set> tiles;
    return tiles;
}

void build_region_tiles() {
    std::vector<region_tile_set>& tiles = scenery_region_tiles();
    tiles.assign(scenery_region_count, region_tile_set());
    for (int x = 0; x < ins_tile_columns; ++x)
        for (int y = scenery_first_region_row; y < ins_tile_rows; ++y)
            for (const cell_rect& r : region_rects)
                if (r.x1 <= x && x <= r.x2 && r.y1 <= y && y <= r.y2) tiles[r.region].set(cell_of(x, y));
    for (const single_cell& c : region_cells) tiles[c.region].set(c.index);
}

region_tile_set tiles_from_grid(const int* grid) {
    region_tile_set tiles;
    for (int x = 0; x < ins_tile_columns; ++x)
        for (int y = scenery_first_region_row; y < ins_tile_rows; ++y)
            if (grid[cell_of(x, y)] != 0) tiles.set(cell_of(x, y));
    return tiles;
}

std::vector<int> region_tiles_in(int region, const region_tile_set& tiles) {
    std::vector<int> cells;
    const region_tile_set both = tiles & scenery_region_tiles()[region];
    for (int i = 0; i < scenery_tile_count; ++i)
        if (both.test(i)) cells.push_back(i);
    return cells;
}

int covering_set_cost(region_mask mask, const region_tile_set& needed) {
    region_tile_set cover;
    for (int r = 0; r < scenery_region_count; ++r)
        if (mask & (1 << r)) cover |= scenery_region_tiles()[r];
    return int((cover & ~needed).count());
}

bool covering_set_search(region_mask& mask, region_tile_set& remaining, const region_tile_set& needed,
                         int max_regions, std::vector<bool>& visited, covering_set_best& best) {
    const region_mask entry = mask;
    if (std::bitset<32>(unsigned(mask)).count() >= size_t(max_regions)) return false;
    for (int i = 0; i < scenery_region_count; ++i) {
        const region_mask with = mask | (1 << i);
        if ((mask & (1 << i)) || visited[size_t(with)]) continue;
        visited[size_t(with)] = true;
        const region_tile_set taken = remaining & scenery_region_tiles()[i];
        if (taken.none()) continue;
        remaining &= ~taken;
        mask = with;
        if (remaining.none()) {
            const int cost = covering_set_cost(mask, needed);
            if (cost < best.cost) best = {mask, cost};
        } else if (covering_set_cost(mask, needed) < best.cost) {
            if (covering_set_search(mask, remaining, needed, max_regions, visited, best)) return true;
        }
        if (best.cost == 0) return true;
        mask = entry;
        remaining |= taken;
    }
    return false;
}

namespace {

// What a search keeps fixed: the region sets, each region's cells that are not
// needed, and for every cell the regions that hold it.
struct cover_tables {
    const region_tile_set* tiles = nullptr;
    region_tile_set unneeded[scenery_region_count];
    region_mask cell_regions[scenery_tile_count] = {};
};

int regions_in(region_mask mask) { return int(std::bitset<32>(unsigned(mask)).count()); }

// The fewest unneeded cells, beyond `extra`, that any cover must still add: some
// region must take each remaining cell, so the dearest cell's cheapest region adds at
// least its unneeded cells not yet counted. no_cover_cost when a remaining cell lies
// in no region.
int cells_still_to_add(const cover_tables& t, const region_tile_set& remaining, const region_tile_set& extra) {
    int add[scenery_region_count];
    for (int& a : add) a = -1;
    int dearest = 0;
    for (size_t c = remaining._Find_first(); c < remaining.size(); c = remaining._Find_next(c)) {
        int cheapest = no_cover_cost;
        for (region_mask m = t.cell_regions[c]; m != 0; m &= m - 1) {
            const int r = std::countr_zero(unsigned(m));
            if (add[r] < 0) add[r] = int((t.unneeded[r] & ~extra).count());
            cheapest = std::min(cheapest, add[r]);
        }
        dearest = std::max(dearest, cheapest);
    }
    return dearest;
}

// The cost of the cheapest cover of `remaining` (with `extra` counted already and at
// most `regions_left` more regions) when it is below `bound`, else `bound`. Every
// cover holds one of the regions of the remaining cell that fewest regions hold, so
// branching over those finds it.
int cheapest_cover(const cover_tables& t, region_tile_set& remaining, const region_tile_set& extra, int regions_left,
                   int bound) {
    if (remaining.none()) return std::min(bound, int(extra.count()));
    if (regions_left <= 0) return bound;
    size_t pick = 0;
    int fewest = scenery_region_count + 1;
    for (size_t c = remaining._Find_first(); c < remaining.size(); c = remaining._Find_next(c)) {
        const int n = regions_in(t.cell_regions[c]);
        if (n < fewest) {
            fewest = n;
            pick = c;
            if (n <= 1) break;
        }
    }
    for (region_mask m = t.cell_regions[pick]; m != 0; m &= m - 1) {
        const int r = std::countr_zero(unsigned(m));
        const region_tile_set taken = remaining & t.tiles[r];
        const region_tile_set more = extra | t.unneeded[r];
        remaining &= ~taken;
        if (int(more.count()) + cells_still_to_add(t, remaining, more) < bound)
            bound = cheapest_cover(t, remaining, more, regions_left - 1, bound);
        remaining |= taken;
    }
    return bound;
}

// covering_set_search with the cheapest cost known in advance: it enters only the
// branches that hold a cover of that cost and ends at the first such cover. The plain
// search replaces its best only with a cheaper cover, so its answer is the first
// cover of the cheapest cost it meets; it meets the steps towards that cover in the
// same order here, because a branch left out holds no such cover and no such step.
bool known_cost_search(const cover_tables& t, int cheapest, region_mask& mask, region_tile_set& remaining,
                       const region_tile_set& extra_in, int max_regions, std::vector<bool>& visited,
                       covering_set_best& best) {
    const region_mask entry = mask;
    if (regions_in(mask) >= max_regions) return false;
    for (int i = 0; i < scenery_region_count; ++i) {
        const region_mask with = mask | (1 << i);
        if ((mask & (1 << i)) || visited[size_t(with)]) continue;
        visited[size_t(with)] = true;
        const region_tile_set taken = remaining & t.tiles[i];
        if (taken.none()) continue;
        remaining &= ~taken;
        mask = with;
        const region_tile_set extra = extra_in | t.unneeded[i];
        const int cost = int(extra.count());
        if (remaining.none()) {
            if (cost < best.cost) best = {mask, cost};
        } else if (cost < best.cost && cost + cells_still_to_add(t, remaining, extra) <= cheapest &&
                   cheapest_cover(t, remaining, extra, max_regions - regions_in(mask), cheapest + 1) <= cheapest) {
            if (known_cost_search(t, cheapest, mask, remaining, extra, max_regions, visited, best)) return true;
        }
        if (best.cost == cheapest) return true;
        mask = entry;
        remaining |= taken;
    }
    return false;
}

}  // namespace

std::vector<int> find_optimal_covering_set(const int* grid, int max_regions) {
    const region_tile_set needed = tiles_from_grid(grid);
    region_tile_set remaining = needed;
    region_mask mask = 0;
    covering_set_best best{0, no_cover_cost};
    // On scattered cells the plain search meets most of the 2^21 combinations before
    // its bound tightens; knowing the cheapest cost first keeps it to the way there.
    cover_tables t;
    t.tiles = scenery_region_tiles().data();
    for (int r = 0; r < scenery_region_count; ++r) {
        t.unneeded[r] = t.tiles[r] & ~needed;
        for (size_t c = t.tiles[r]._Find_first(); c < t.tiles[r].size(); c = t.tiles[r]._Find_next(c))
            t.cell_regions[c] |= 1 << r;
    }
    const int cheapest = cheapest_cover(t, remaining, region_tile_set(), max_regions, no_cover_cost);
    if (cheapest < no_cover_cost) {
        std::vector<bool> visited(size_t(1) << scenery_region_count, false);
        known_cost_search(t, cheapest, mask, remaining, region_tile_set(), max_regions, visited, best);
    }
    std::vector<int> regions;
    for (int r = 0; r < scenery_region_count; ++r)
        if (best.mask & (1 << r)) regions.push_back(r);
    return regions;
}

void initialize_regions_from_wrl_sel(region_selection& selection) {
    if (scenery_region_tiles().empty()) build_region_tiles();
    scoped_usec_timer timer("ins_ui_world_map::initialize_regions_from_wrl_sel() > find_optimal_covering_set()",
                            200);
    const int* grid = ins_state().selected_tiles;
    const std::vector<int> cover = find_optimal_covering_set(grid, scenery_region_count);
    for (int r = 0; r < scenery_region_count; ++r) selection[r] = false;
    for (int r : cover) selection[r] = true;

    log_printf(log_debug, "SCN", "Found some or all of the DSFs in the following 10x10 regions:");
    std::string line;
    for (int x = 0; x < ins_tile_columns; ++x)
        for (int y = 0; y < ins_tile_rows; ++y) {
            if (grid[cell_of(x, y)] == 0) continue;
            if (line.size() >= 80) {
                log_printf(log_debug, "SCN", "\t%s", line.c_str());
                line.clear();
            }
            char pair[32];
            std::snprintf(pair, sizeof pair, "(%02d, %02d)  ", x, y);
            line += pair;
        }
    if (!line.empty()) log_printf(log_debug, "SCN", "\t%s", line.c_str());
    log_printf(log_debug, "SCN", "Mapped those DSFs to the following regions:");
    for (const auto& [r, on] : selection)
        if (on && r >= 0 && r < scenery_region_count) log_printf(log_debug, "SCN", "\t%s", scenery_region_names[r]);
}

void grid_from_regions(region_selection& selection, const std::vector<region_tile_set>& regions, int* grid) {
    for (int x = 0; x < ins_tile_columns; ++x)
        for (int y = scenery_first_region_row; y < ins_tile_rows; ++y) grid[cell_of(x, y)] = 0;
    for (const auto& [r, on] : selection) {
        if (!on || r < 0 || r >= int(regions.size())) continue;
        for (int x = 0; x < ins_tile_columns; ++x)
            for (int y = scenery_first_region_row; y < ins_tile_rows; ++y)
                if (regions[size_t(r)].test(size_t(cell_of(x, y)))) grid[cell_of(x, y)] = 1;
    }
}
