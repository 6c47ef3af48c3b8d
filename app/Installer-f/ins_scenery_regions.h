#pragma once
// The 21 named scenery regions the user picks instead of single 10x10 degree cells,
// and the conversions between a region selection and the engine's grid of cells.
#include <bitset>
#include <map>
#include <vector>

#include "core/installer/UTL_installer_directory.h"

inline constexpr int scenery_region_count = 21;
inline constexpr int scenery_tile_count = ins_tile_columns * ins_tile_rows;  // 648
// Rows 0-2 (south of -60 degrees) belong to no region and are never converted.
inline constexpr int scenery_first_region_row = 3;

// A grid of cells in index order x * 18 + y; nonzero marks a cell.
using tile_grid = int[scenery_tile_count];
using region_tile_set = std::bitset<scenery_tile_count>;
// Bit r stands for region r.
using region_mask = int;
// Region index -> selected; an absent region counts as not selected.
using region_selection = std::map<int, bool>;

extern const char* const scenery_region_names[scenery_region_count];

// The cells of every region in index order; empty until build_region_tiles runs.
std::vector<region_tile_set>& scenery_region_tiles();
void build_region_tiles();

// The cells of rows 3-17 marked in the grid.
region_tile_set tiles_from_grid(const int* grid);
// The cells of `tiles` that region `region` holds, ascending.
std::vector<int> region_tiles_in(int region, const region_tile_set& tiles);
// How many cells of the union of the mask's regions are not needed.
int covering_set_cost(region_mask mask, const region_tile_set& needed);

// The covering-set search state: the best complete cover found so far.
struct covering_set_best {
    region_mask mask = 0;
    int cost = 0;
};
// The regions, ascending, whose union holds every marked cell of rows 3-17 with
// the fewest unmarked cells; empty when nothing is marked or some marked cell lies
// in no region. The region table must be built. It finds the cover that the plain
// search below finds from an empty mask (the first of the cheapest it meets), but
// works out the cheapest cost first and follows only the branches that lead there.
std::vector<int> find_optimal_covering_set(const int* grid, int max_regions);
// One level of the plain search: every branch whose cost stays below the best cover
// so far. Returns true when a cover with no extra cell was found, which ends every
// level at once.
bool covering_set_search(region_mask& mask, region_tile_set& remaining, const region_tile_set& needed,
                         int max_regions, std::vector<bool>& visited, covering_set_best& best);

// The world map's preselection: builds the region table when it is empty, selects
// the cheapest cover of ins_state().selected_tiles in `selection` (every region
// present, selected or not) and logs the marked cells and the chosen regions.
void initialize_regions_from_wrl_sel(region_selection& selection);

// Rows 3-17 of the grid become the union of the selected regions' cells; rows 0-2
// keep their values.
void grid_from_regions(region_selection& selection, const std::vector<region_tile_set>& regions, int* grid);
