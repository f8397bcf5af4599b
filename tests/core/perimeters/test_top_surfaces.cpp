#include <gtest/gtest.h>

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "support/Validate.hpp"
#include "WallsFixture.hpp"

using namespace Kerfa;
using namespace KerfaTest;

namespace {

double area_of(const ExPolygons &areas)
{
    double a = 0.;
    for (const ExPolygon &e : areas)
        a += e.area();
    return a;
}

bool covers(const ExPolygons &areas, const Point &p)
{
    for (const ExPolygon &e : areas)
        if (e.contains(p))
            return true;
    return false;
}

} // namespace

TEST(TopSurfaceSplit, CoveredAreasKeepTheirWallsUncoveredOnesBecomeTopFill)
{
    const ExPolygons inside{ square(0.5, 0.5, 19.) };
    {
        // Covered everywhere above: no top fill, nothing taken away.
        WallsFixture f;
        f.upper = { square(-1., -1., 22.) };
        f.has_lower = true;
        f.lower = { square(-1., -1., 22.) };
        ExPolygons top, non_top = inside, clip;
        f.generator()->split_top_surfaces(non_top, top, non_top, clip);
        EXPECT_TRUE(top.empty());
        EXPECT_NEAR(area_of(non_top), area_of(inside), 1e-6 * area_of(inside));
    }
    {
        // Nothing above, carried below: almost everything is top fill.
        WallsFixture f;
        f.has_lower = true;
        f.lower = { square(-1., -1., 22.) };
        ExPolygons top, non_top = inside, clip;
        f.generator()->split_top_surfaces(non_top, top, non_top, clip);
        ASSERT_FALSE(top.empty());
        EXPECT_TRUE(IsValidRegions(top));
        EXPECT_GT(area_of(top), 0.8 * area_of(inside));
        EXPECT_TRUE(covers(top, Point(mm(10), mm(10))));
        EXPECT_FALSE(covers(non_top, Point(mm(10), mm(10))));
        EXPECT_TRUE(IsValidRegions(clip));
    }
    {
        // Hanging over nothing on the right: no top fill there, nor near it.
        WallsFixture f;
        f.has_lower = true;
        f.lower = { ExPolygon(rectangle(-1., -1., 10., 21.)) };
        ExPolygons top, non_top = inside, clip;
        f.generator()->split_top_surfaces(non_top, top, non_top, clip);
        ASSERT_FALSE(top.empty());
        EXPECT_LT(get_extents(top).max.x(), mm(10.));
        EXPECT_TRUE(covers(non_top, Point(mm(15), mm(10))));
    }
}

TEST(TopSurfaceSplit, OneWallOnTopPartsOfALayer)
{
    struct Case
    {
        const char *name;
        SurfaceType type;
        bool interface_shells;
        bool inner_walls_on_left;
    };
    // The layer above covers the right half only.
    const Case cases[] = {
        { "top part gets one wall", SurfaceType::Internal, false, false },
        { "bridges are never split", SurfaceType::InternalBridge, false, true },
        // With interface shells only the same region above counts, and it covers all.
        { "region above covers", SurfaceType::Internal, true, true },
    };
    for (const Case &c : cases) {
        WallsFixture f;
        f.region.only_one_wall_top.value = true;
        f.object.interface_shells.value = c.interface_shells;
        f.upper = { ExPolygon(rectangle(10., -1., 21., 21.)) };
        f.upper_region.surfaces.emplace_back(SurfaceType::Internal, square(-1., -1., 22.));
        f.has_lower = true;
        f.lower = { square(-1., -1., 22.) };
        f.add(square(0., 0., 20.), c.type);
        f.run();
        bool inner_on_left = false;
        size_t outer = 0;
        for (const ExtrusionLoop *loop : f.wall_loops()) {
            outer += loop->inset_idx == 0 ? 1 : 0;
            if (loop->inset_idx > 0)
                for (const Point &p : loop->polygon().points)
                    inner_on_left = inner_on_left || p.x() < mm(5.);
        }
        EXPECT_EQ(outer, 1u) << c.name;
        EXPECT_EQ(inner_on_left, c.inner_walls_on_left) << c.name;
        EXPECT_TRUE(covers(f.fill_areas(), Point(mm(2), mm(10))) || c.inner_walls_on_left) << c.name;
        EXPECT_TRUE(IsValidRegions(f.fill_areas())) << c.name;
    }
}
