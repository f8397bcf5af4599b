// Wall dispatch of a layer, with a recording wall generator: this file defines
// LayerRegion::make_perimeters for the whole test executable (the library's
// definition then stays out of the link), so every test of this folder sees
// walls as drawn here: one loop per call, fill areas 0.5 mm inside the given
// slices.

#include "PrintFixture.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/ExtrusionEntity.hpp"

#include <gtest/gtest.h>

#include <mutex>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

struct WallCall
{
    const LayerRegion *region;
    ExPolygons slices;
    size_t group_size;
};

struct WallRecorder
{
    std::vector<WallCall> calls;
    bool return_no_fill = false;
};
WallRecorder g_walls;
// Walls of several layers run in parallel.
std::mutex g_walls_mutex;

bool covers(const ExPolygons &areas, double x_mm, double y_mm)
{
    const Point p(coord_t(scale_(x_mm)), coord_t(scale_(y_mm)));
    return std::any_of(areas.begin(), areas.end(), [&p](const ExPolygon &e) { return e.contains(p); });
}

} // namespace

void Kerfa::LayerRegion::make_perimeters(const SurfaceCollection &slices, const LayerRegionPtrs &compatible_regions,
                                         SurfaceCollection *fill_surfaces, ExPolygons *fill_no_overlap)
{
    perimeters.clear();
    thin_fills.clear();
    ExPolygons given;
    for (const Surface &s : slices)
        given.push_back(s.expolygon);
    {
        std::scoped_lock lock(g_walls_mutex);
        g_walls.calls.push_back({ this, given, compatible_regions.size() });
    }
    ExtrusionPath wall(ExtrusionRole::OuterWall, 0.01, 0.45f, 0.2f);
    wall.polyline.points = { Point(0, 0), Point(1000, 0) };
    perimeters.append(wall);
    if (g_walls.return_no_fill || slices.empty())
        return;
    surfaces_append(fill_surfaces->surfaces, offset_ex(slices.surfaces, float(-scale_(0.5))), slices.surfaces.front());
    *fill_no_overlap = offset_ex(slices.surfaces, float(-scale_(0.6)));
}

class LayerWalls : public ::testing::Test
{
protected:
    void SetUp() override { g_walls = WallRecorder(); }
};

TEST_F(LayerWalls, EqualWallRegionsHaveNoWallOnTheirSharedBorder)
{
    PrintFixture f;
    f.add_region([](PrintRegionConfig &c) { c.sparse_infill_density.value = 20; });
    f.add_region([](PrintRegionConfig &c) {
        c.sparse_infill_density.value = 40; // infill may differ
        c.sparse_infill_pattern.value = ipGyroid;
    });
    Layer *layer = f.add_layer();
    set_slices(layer->get_region(0), { square_mm(0, 0, 10) });
    set_slices(layer->get_region(1), { square_mm(10, 0, 10) });
    layer->make_perimeters();

    ASSERT_EQ(g_walls.calls.size(), 1u);
    // Walls of both land in the denser region, made from the merged slices.
    EXPECT_EQ(g_walls.calls[0].region, layer->get_region(1));
    EXPECT_EQ(g_walls.calls[0].group_size, 2u);
    EXPECT_EQ(g_walls.calls[0].slices.size(), 1u);
    EXPECT_TRUE(layer->get_region(0)->perimeters.empty());
    EXPECT_EQ(layer->get_region(1)->perimeters.entities.size(), 1u);
    // Each region fills its own part right up to the shared border.
    const LayerRegion &left = *layer->get_region(0), &right = *layer->get_region(1);
    EXPECT_TRUE(covers(left.fill_expolygons, 9.95, 5));
    EXPECT_TRUE(covers(right.fill_expolygons, 10.05, 5));
    EXPECT_FALSE(covers(left.fill_expolygons, 10.05, 5));
    EXPECT_FALSE(covers(left.fill_expolygons, 0.2, 5)); // the outer wall is there
    EXPECT_TRUE(covers(left.fill_no_overlap_expolygons, 9.95, 5));
    ASSERT_EQ(left.fill_surfaces.size(), 1u);
    EXPECT_EQ(left.fill_surfaces.surfaces[0].surface_type, SurfaceType::Internal);

    // Different walls: each region walled alone, a wall on the border.
    g_walls = WallRecorder();
    PrintFixture g;
    g.add_region();
    g.add_region([](PrintRegionConfig &c) { c.wall_loops.value = 3; });
    Layer *l2 = g.add_layer();
    set_slices(l2->get_region(0), { square_mm(0, 0, 10) });
    set_slices(l2->get_region(1), { square_mm(10, 0, 10) });
    l2->make_perimeters();
    EXPECT_EQ(g_walls.calls.size(), 2u);
    EXPECT_FALSE(covers(l2->get_region(0)->fill_expolygons, 9.95, 5));
}

TEST_F(LayerWalls, GroupsByWallSettings)
{
    struct Case
    {
        const char *name;
        std::function<void(PrintRegionConfig &)> second;
        size_t calls;
    };
    const Case cases[] = {
        { "equal", [](PrintRegionConfig &) {}, 1 },
        { "fuzzy skin differs", [](PrintRegionConfig &c) { c.fuzzy_skin_thickness.value = 0.5; }, 1 },
        { "infill pattern differs", [](PrintRegionConfig &c) { c.sparse_infill_pattern.value = ipHoneycomb; }, 1 },
        { "top shells differ", [](PrintRegionConfig &c) { c.top_shell_layers.value = 7; }, 1 },
        { "wall count differs", [](PrintRegionConfig &c) { c.wall_loops.value = 5; }, 2 },
        { "wall filament differs", [](PrintRegionConfig &c) { c.wall_filament.value = 2; }, 2 },
        { "width 0.45 mm against 100 %",
          [](PrintRegionConfig &c) {
              c.inner_wall_line_width.value = 100;
              c.inner_wall_line_width.percent = true;
          },
          2 },
        { "small perimeter speed in percent",
          [](PrintRegionConfig &c) {
              c.small_perimeter_speed.value = 50;
              c.small_perimeter_speed.percent = true;
          },
          2 },
        { "seam slope steps differ", [](PrintRegionConfig &c) { c.seam_slope_steps.value = 17; }, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_walls = WallRecorder();
        PrintFixture f;
        f.add_region([](PrintRegionConfig &cfg) {
            cfg.inner_wall_line_width.value = 0.45;
            cfg.inner_wall_line_width.percent = false;
            cfg.small_perimeter_speed.value = 50;
            cfg.small_perimeter_speed.percent = false;
        });
        f.add_region([&](PrintRegionConfig &cfg) {
            cfg.inner_wall_line_width.value = 0.45;
            cfg.inner_wall_line_width.percent = false;
            cfg.small_perimeter_speed.value = 50;
            cfg.small_perimeter_speed.percent = false;
            c.second(cfg);
        });
        Layer *layer = f.add_layer();
        set_slices(layer->get_region(0), { square_mm(0, 0, 10) });
        set_slices(layer->get_region(1), { square_mm(10, 0, 10) });
        layer->make_perimeters();
        EXPECT_EQ(g_walls.calls.size(), c.calls);
    }
}

TEST_F(LayerWalls, GroupOrderAndEmptyRegions)
{
    PrintFixture f;
    f.add_region();
    f.add_region([](PrintRegionConfig &c) { c.wall_loops.value = 4; });
    f.add_region();
    f.add_region(); // compatible but empty: never joins, only cleared
    Layer *layer = f.add_layer();
    set_slices(layer->get_region(0), { square_mm(0, 0, 10) });
    set_slices(layer->get_region(1), { square_mm(20, 0, 10) });
    set_slices(layer->get_region(2), { square_mm(40, 0, 10) });
    ExtrusionPath stale(ExtrusionRole::SparseInfill, 0.01, 0.4f, 0.2f);
    stale.polyline.points = { Point(0, 0), Point(10, 0) };
    layer->get_region(3)->fills.append(stale);
    layer->get_region(3)->thin_fills.append(stale);
    layer->make_perimeters();
    ASSERT_EQ(g_walls.calls.size(), 2u);
    EXPECT_EQ(g_walls.calls[0].group_size, 2u); // regions 0 and 2 first
    EXPECT_EQ(g_walls.calls[0].slices.size(), 2u);
    EXPECT_EQ(g_walls.calls[1].region, layer->get_region(1));
    EXPECT_TRUE(layer->get_region(3)->fills.empty());
    EXPECT_TRUE(layer->get_region(3)->thin_fills.empty());
    EXPECT_TRUE(layer->get_region(3)->fill_surfaces.empty());

    // A layer without slices never calls the generator.
    g_walls = WallRecorder();
    for (size_t i = 0; i < 3; ++i)
        layer->get_region(i)->slices.clear();
    layer->make_perimeters();
    EXPECT_TRUE(g_walls.calls.empty());
    EXPECT_FALSE(layer->has_extrusions());
}

TEST_F(LayerWalls, ExtraPerimeterSetsMergedSeparately)
{
    PrintFixture f;
    f.add_region();
    f.add_region();
    Layer *layer = f.add_layer();
    set_slices(layer->get_region(0), { square_mm(0, 0, 10), square_mm(0, 20, 10) });
    set_slices(layer->get_region(1), { square_mm(10, 0, 10), square_mm(10, 20, 10) });
    // The upper half carries one extra wall.
    layer->get_region(0)->slices.surfaces[1].extra_perimeters = 1;
    layer->get_region(1)->slices.surfaces[1].extra_perimeters = 1;
    layer->get_region(1)->slices.surfaces[1].thickness = 0.7;
    layer->make_perimeters();
    ASSERT_EQ(g_walls.calls.size(), 1u);
    EXPECT_EQ(g_walls.calls[0].slices.size(), 2u); // one merged area per extra-wall count
}

// A repeated wall run must not keep what the previous run left, also where
// the generator returns nothing to fill.
TEST_F(LayerWalls, RepeatedRunClearsThePreviousRun)
{
    PrintFixture f;
    f.add_region([](PrintRegionConfig &c) { c.sparse_infill_density.value = 10; });
    f.add_region([](PrintRegionConfig &c) { c.sparse_infill_density.value = 30; });
    Layer *layer = f.add_layer();
    set_slices(layer->get_region(0), { square_mm(0, 0, 10) });
    set_slices(layer->get_region(1), { square_mm(10, 0, 10) });

    // Walls and fill left in the leader by an earlier run.
    ExtrusionPath old_wall(ExtrusionRole::OuterWall, 0.01, 0.4f, 0.2f);
    old_wall.polyline.points = { Point(0, 0), Point(10, 0) };
    layer->get_region(0)->perimeters.append(old_wall);
    layer->get_region(0)->thin_fills.append(old_wall);
    layer->get_region(0)->fill_surfaces.surfaces = { Surface(SurfaceType::Top, square_mm(50, 50, 1)) };

    // The denser region 1 walls the group: the leader's old walls go away.
    layer->make_perimeters();
    layer->make_perimeters();
    EXPECT_TRUE(layer->get_region(0)->perimeters.empty());
    EXPECT_TRUE(layer->get_region(0)->thin_fills.empty());
    EXPECT_EQ(layer->get_region(1)->perimeters.entities.size(), 1u);
    EXPECT_FALSE(covers(layer->get_region(0)->fill_expolygons, 50.5, 50.5));

    // Nothing to fill: the fill areas of the previous run are emptied.
    g_walls.return_no_fill = true;
    layer->make_perimeters();
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(layer->get_region(i)->fill_surfaces.empty());
        EXPECT_TRUE(layer->get_region(i)->fill_expolygons.empty());
        EXPECT_TRUE(layer->get_region(i)->fill_no_overlap_expolygons.empty());
    }
}
