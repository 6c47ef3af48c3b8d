// The world map's images as the picker reads them: built-in resources decoded to
// RGBA, every region image holding land only inside its own cells, and land points
// around the world lighting the regions they lie in. Also checks that the map
// generator's copy of the region cells matches the installer's table.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/Installer-f/ins_scenery_regions.h"
#include "app/Installer-f/ins_ui_world_map.h"
#include "core/TEX/TEX_png.h"
#include "core/TEX/TEX_utils.h"
#include "core/files/xmap.h"

namespace {

constexpr int map_width = 540;
constexpr int map_height = 210;
constexpr int cell_pixels = 15;  // 10 degrees at 1.5 pixels per degree

// The names the picker loads, so a name that resolves to no resource fails here.
const char* const* const region_images = scenery_region_images;
const char* const bounds_image = "ins_map_political_bounds.png";

// An image decoded the way the picker decodes it: RGBA, bottom row first.
struct map_image {
    bool ok = false;
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;

    unsigned char alpha(int col, int row_from_bottom) const {
        return rgba[(size_t(row_from_bottom) * size_t(width) + size_t(col)) * 4 + 3];
    }
};

map_image read_map(const std::string& name) {
    map_image out;
    const std::string path = "RESOURCE:" + name;
    xmap map(path);
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!map.base || map.size() < 8 || std::memcmp(map.base, signature, 8) != 0) return out;
    unsigned char* pixels = nullptr;
    TEX_image_info info;
    if (TEX_read_png(path, map, &pixels, GL_RGBA, 0, false, 0, &info, nullptr) == 0 || !pixels) return out;
    out.width = info.width;
    out.height = info.height;
    if (info.pixel_format == GL_RGBA && info.row_padding == 0) {
        out.rgba.assign(pixels, pixels + size_t(info.width) * size_t(info.height) * 4);
        out.ok = true;
    }
    std::free(pixels);
    return out;
}

// The cell of a pixel; rows count from the bottom (60 S), which is row 3's south edge.
int cell_of_pixel(int col, int row_from_bottom) {
    return (col / cell_pixels) * ins_tile_rows + scenery_first_region_row + row_from_bottom / cell_pixels;
}

class MapImagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        build_region_tiles();
        regions = new std::vector<map_image>();
        for (int r = 0; r < scenery_region_count; ++r) regions->push_back(read_map(region_images[r]));
        bounds = new map_image(read_map(bounds_image));
    }
    static void TearDownTestSuite() {
        delete regions;
        delete bounds;
        regions = nullptr;
        bounds = nullptr;
    }
    static std::vector<map_image>* regions;
    static map_image* bounds;
};
std::vector<map_image>* MapImagesTest::regions = nullptr;
map_image* MapImagesTest::bounds = nullptr;

TEST_F(MapImagesTest, EveryImageDecodesToTheMapSizeInWhite) {
    std::vector<const map_image*> all;
    std::vector<std::string> names;
    for (int r = 0; r < scenery_region_count; ++r) {
        all.push_back(&(*regions)[size_t(r)]);
        names.push_back(region_images[r]);
    }
    all.push_back(bounds);
    names.push_back(bounds_image);
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const map_image& m = *all[i];
        ASSERT_TRUE(m.ok);
        ASSERT_EQ(m.width, map_width);
        ASSERT_EQ(m.height, map_height);
        int shown = 0, not_white = 0, opaque = 0, soft = 0;
        for (int row = 0; row < map_height; ++row)
            for (int col = 0; col < map_width; ++col) {
                const unsigned char* p = &m.rgba[(size_t(row) * map_width + size_t(col)) * 4];
                if (p[3] == 0) continue;
                ++shown;
                if (p[3] == 255) ++opaque;
                else ++soft;
                if (p[0] != 255 || p[1] != 255 || p[2] != 255) ++not_white;
            }
        EXPECT_EQ(not_white, 0);
        EXPECT_GT(shown, 0);
        // Edges are anti-aliased: partly transparent pixels along every shape.
        EXPECT_GT(soft, 0);
        if (i < size_t(scenery_region_count)) {
            EXPECT_GT(opaque, 0);
        }
    }
}

TEST_F(MapImagesTest, RegionImagesHoldLandOnlyInsideTheirCells) {
    for (int r = 0; r < scenery_region_count; ++r) {
        SCOPED_TRACE(region_images[r]);
        const map_image& m = (*regions)[size_t(r)];
        ASSERT_TRUE(m.ok);
        ASSERT_EQ(m.width, map_width);
        ASSERT_EQ(m.height, map_height);
        const region_tile_set& cells = scenery_region_tiles()[size_t(r)];
        int outside = 0;
        std::set<int> cells_with_land;
        for (int row = 0; row < map_height; ++row)
            for (int col = 0; col < map_width; ++col) {
                if (m.alpha(col, row) == 0) continue;
                const int c = cell_of_pixel(col, row);
                if (!cells.test(size_t(c))) {
                    if (outside++ < 3)
                        ADD_FAILURE() << "pixel (" << col << ", " << row << ") lies in cell (" << c / ins_tile_rows
                                      << ", " << c % ins_tile_rows << ")";
                } else {
                    cells_with_land.insert(c);
                }
            }
        EXPECT_EQ(outside, 0);
        EXPECT_FALSE(cells_with_land.empty());
    }
}

// A point on the map and the regions whose images must show it: the regions of its
// cell, written out by hand. Island points search a small square around the point
// (an island's dot may sit a pixel or two off); inland points must be fully opaque.
struct land_point {
    const char* place;
    double lon, lat;
    int window;  // pixels either side; 0 for the point's own pixel
    std::set<int> regions;
};

const land_point land_points[] = {
    {"Tennessee", -84, 35, 0, {0}},
    {"California", -121, 38, 0, {1}},
    {"Quebec", -72, 52, 0, {2}},
    {"Greenland", -40, 72, 0, {2}},
    {"Iceland", -19, 64.8, 0, {2}},
    {"Northwest Territories", -120, 62, 0, {3}},
    {"Alaska", -150, 64, 0, {3}},
    {"Guatemala", -90.5, 15.5, 0, {4}},
    {"Southern Mexico", -99, 18.5, 0, {4}},
    {"Brazil", -50, -10, 0, {5}},
    {"Argentina", -65, -35, 0, {5}},
    {"Mali", -2, 18, 0, {6}},
    {"Algeria", 3, 28, 0, {6}},
    {"Congo", 24, -3, 0, {7}},
    {"South Africa", 25, -29, 0, {7}},
    {"Saudi Arabia", 45, 24, 0, {8}},
    {"France", 2, 47, 0, {9}},
    {"Spain", -4, 41.5, 0, {9}},
    {"Romania", 25, 45.5, 0, {9, 10}},
    {"Ukraine", 32, 49, 0, {10, 12}},
    {"Sweden", 15, 62, 0, {11}},
    {"Finland", 26, 63, 0, {11}},
    {"Komi", 50, 62, 0, {12}},
    {"Urals", 60, 65, 0, {12}},
    {"Yakutia", 120, 65, 0, {13}},
    {"Verkhoyansk", 130, 63, 0, {13}},
    {"Chukotka, west of the antimeridian", -175, 66, 0, {13}},
    {"Kazakhstan", 57, 48, 0, {14}},
    {"Laos", 103, 18, 0, {15}},
    {"Borneo", 114, 1, 0, {15}},
    {"India", 78, 22, 0, {16}},
    {"Shaanxi", 108, 34, 0, {17}},
    {"Honshu", 139, 36, 0, {15, 20}},
    {"Central Australia", 134, -25, 0, {18}},
    {"South Island", 172, -42, 0, {18}},
    {"Easter Island", -109.4, -27.1, 3, {19}},
    {"Hawaii", -155.5, 19.6, 3, {1, 18, 19}},
    {"Samoa", -172, -13.8, 3, {18, 19}},
    {"Majuro", 171.2, 7.1, 3, {20}},
    {"Heard Island", 73.5, -53, 3, {20}},
    {"Guam", 144.8, 13.4, 3, {15, 20}},
    {"North Pacific", -140, 40, 3, {}},
    {"Northwest Pacific", 160, 40, 3, {}},
    {"South Pacific", -120, -50, 3, {}},
    {"North Atlantic", -40, 30, 3, {}},
    {"South Atlantic", -20, -30, 3, {}},
    {"Indian Ocean", 80, -30, 3, {}},
};

TEST_F(MapImagesTest, LandPointsLightTheRegionsOfTheirCells) {
    std::set<int> named;
    for (const land_point& p : land_points) {
        SCOPED_TRACE(p.place);
        // 1.5 pixels per degree from 180 W and from 60 S (the bottom row).
        const int col = int(std::floor((p.lon + 180) * 1.5));
        const int row = int(std::floor((p.lat + 60) * 1.5));
        ASSERT_TRUE(col >= 0 && col < map_width && row >= 0 && row < map_height);
        std::set<int> lit;
        for (int r = 0; r < scenery_region_count; ++r) {
            const map_image& m = (*regions)[size_t(r)];
            ASSERT_TRUE(m.ok) << region_images[r];
            int most = 0;
            int left = map_width, right = -1, bottom = map_height, top = -1;
            for (int y = std::max(0, row - p.window); y <= std::min(map_height - 1, row + p.window); ++y)
                for (int x = std::max(0, col - p.window); x <= std::min(map_width - 1, col + p.window); ++x) {
                    most = std::max(most, int(m.alpha(x, y)));
                    if (m.alpha(x, y) == 0) continue;
                    left = std::min(left, x);
                    right = std::max(right, x);
                    bottom = std::min(bottom, y);
                    top = std::max(top, y);
                }
            if (most > 0) lit.insert(r);
            if (p.window == 0 && p.regions.count(r)) {
                EXPECT_EQ(most, 255) << region_images[r];
            }
            // A tiny island is still big enough to see and to point at.
            if (p.window > 0 && most > 0) {
                EXPECT_GE(right - left + 1, 3) << region_images[r];
                EXPECT_GE(top - bottom + 1, 3) << region_images[r];
            }
        }
        EXPECT_EQ(lit, p.regions);
        named.insert(p.regions.begin(), p.regions.end());
    }
    EXPECT_EQ(named.size(), size_t(scenery_region_count));
}

TEST_F(MapImagesTest, PoliticalBoundsFollowCoastsAndBorders) {
    ASSERT_TRUE(bounds->ok);
    // Lines are thin: most of the map stays clear, and a point far out at sea shows none.
    int shown = 0;
    for (size_t i = 3; i < bounds->rgba.size(); i += 4)
        if (bounds->rgba[i] != 0) ++shown;
    EXPECT_LT(shown, map_width * map_height / 5);
    EXPECT_EQ(bounds->alpha(int((-140 + 180) * 1.5), int((40 + 60) * 1.5)), 0);
    // The 49th parallel between Canada and the United States: a line crosses the
    // column at 106 W just there and nowhere within two degrees of it.
    const int col = int((-106 + 180) * 1.5);
    int on_border = 0;
    for (int row = int((49 + 60) * 1.5) - 1; row <= int((49 + 60) * 1.5) + 1; ++row)
        on_border = std::max(on_border, int(bounds->alpha(col, row)));
    EXPECT_GT(on_border, 0);
    EXPECT_EQ(bounds->alpha(col, int((47 + 60) * 1.5)), 0);
    EXPECT_EQ(bounds->alpha(col, int((51 + 60) * 1.5)), 0);
}

// The generator's own copy of the region cells (tools/map_gen/regions.txt).
TEST(MapGeneratorTable, MatchesTheInstallersRegionCells) {
    build_region_tiles();
    std::ifstream in(std::string(KESTRION_SOURCE_DIR) + "/tools/map_gen/regions.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    int index = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        int r = -1;
        std::string name, item;
        words >> r >> name;
        ASSERT_EQ(r, index) << line;
        ASSERT_LT(r, scenery_region_count) << line;
        EXPECT_EQ("ins_map_region_" + name + ".png", region_images[r]);
        region_tile_set cells;
        auto add = [&](int x, int y) {
            if (x >= 0 && x < ins_tile_columns && y >= scenery_first_region_row && y < ins_tile_rows)
                cells.set(size_t(x * ins_tile_rows + y));
        };
        while (words >> item) {
            if (item == "rect") {
                int x1 = 0, x2 = -1, y1 = 0, y2 = -1;
                ASSERT_TRUE(bool(words >> x1 >> x2 >> y1 >> y2)) << line;
                for (int x = x1; x <= x2; ++x)
                    for (int y = y1; y <= y2; ++y) add(x, y);
            } else if (item == "cell") {
                int x = -1, y = -1;
                ASSERT_TRUE(bool(words >> x >> y)) << line;
                add(x, y);
            } else {
                FAIL() << "unknown item " << item << " in: " << line;
            }
        }
        EXPECT_EQ(cells, scenery_region_tiles()[size_t(r)]) << scenery_region_names[r];
        ++index;
    }
    EXPECT_EQ(index, scenery_region_count);
}

}  // namespace
