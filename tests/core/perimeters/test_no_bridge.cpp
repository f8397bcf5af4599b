#include <gtest/gtest.h>

#include <cmath>

#include "WallsFixture.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/ExtrusionEntity.hpp"

using namespace KerfaTest;

namespace {

constexpr double C = 15.; // centre of the 30 mm test block

Polygon circle(double r, size_t n = 96)
{
    Polygon p;
    for (size_t i = 0; i < n; ++i) {
        const double a = 2. * M_PI * double(i) / double(n);
        p.points.emplace_back(mm(C + r * std::cos(a)), mm(C + r * std::sin(a)));
    }
    return p;
}

// A five-pointed star (concave), radii in mm.
Polygon star(double r_out, double r_in)
{
    Polygon p;
    for (int i = 0; i < 10; ++i) {
        const double a = M_PI * double(i) / 5.;
        const double r = i % 2 == 0 ? r_out : r_in;
        p.points.emplace_back(mm(C + r * std::cos(a)), mm(C + r * std::sin(a)));
    }
    return p;
}

ExPolygon block_with_hole(Polygon hole)
{
    ExPolygon e = square(0, 0, 30);
    hole.make_clockwise();
    e.holes.push_back(std::move(hole));
    return e;
}

Point at(double x, double y)
{
    return Point(mm(C + x), mm(C + y));
}

bool covers(const Surfaces &surfaces, const Point &p)
{
    for (const Surface &s : surfaces)
        if (s.expolygon.contains(p))
            return true;
    return false;
}

double area_mm2(const Surfaces &surfaces)
{
    double a = 0.;
    for (const Surface &s : surfaces)
        a += s.expolygon.area();
    return a * SCALING_FACTOR * SCALING_FACTOR;
}

// A counterbore: the hole is 12 mm wide below and 6 mm wide in this layer.
struct Counterbore : WallsFixture
{
    explicit Counterbore(CounterboreHoleBridgingOption mode, Polygon lower_hole = circle(6.))
    {
        region.counterbore_hole_bridging.value = mode;
        has_lower = true;
        lower = { block_with_hole(std::move(lower_hole)) };
        add(block_with_hole(circle(3.)));
    }

    // Runs process_no_bridge alone on the layer's surfaces.
    Surfaces no_bridge()
    {
        Surfaces surfaces = slices.surfaces;
        const Flow flow = wall_flow();
        generator()->process_no_bridge(surfaces, coord_t(scale_(double(flow.spacing()))),
                                       coord_t(scale_(double(flow.width()))));
        return surfaces;
    }
};

} // namespace

TEST(NoBridge, NothingChangesWithoutCounterboreBridging)
{
    struct Case
    {
        const char *what;
        CounterboreHoleBridgingOption mode;
        bool has_lower;
        Polygon lower_hole;
    };
    const Case cases[] = {
        { "option none", chbNone, true, circle(6.) },
        { "first layer", chbSacrificialLayer, false, circle(6.) },
        // Overhang narrower than two wall spacings.
        { "small overhang", chbSacrificialLayer, true, circle(3.4) },
        { "small overhang, partial", chbPartiallyBridge, true, circle(3.4) },
        { "no overhang", chbPartiallyBridge, true, circle(3.) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Counterbore f(c.mode, c.lower_hole);
        f.has_lower = c.has_lower;
        const Surfaces surfaces = f.no_bridge();
        ASSERT_EQ(surfaces.size(), 1u);
        EXPECT_EQ(surfaces[0].expolygon, f.slices.surfaces[0].expolygon);
        EXPECT_TRUE(f.fill_surfaces.empty());
    }
}

TEST(NoBridge, SacrificialLayerClosesARoundCounterbore)
{
    Counterbore f(chbSacrificialLayer);
    const Surfaces surfaces = f.no_bridge();

    // The ring over the hole, grown by the 1 mm margin, becomes one internal
    // fill surface without holes: it closes the hole.
    ASSERT_EQ(f.fill_surfaces.size(), 1u);
    const Surface &fill = f.fill_surfaces.surfaces[0];
    EXPECT_EQ(fill.surface_type, SurfaceType::Internal);
    EXPECT_TRUE(fill.expolygon.holes.empty());
    EXPECT_TRUE(fill.expolygon.contains(at(0, 0)));
    EXPECT_TRUE(fill.expolygon.contains(at(6.8, 0)));
    EXPECT_FALSE(fill.expolygon.contains(at(7.3, 0)));
    EXPECT_NEAR(fill.expolygon.area() * SCALING_FACTOR * SCALING_FACTOR, M_PI * 49., 3.);

    // The walls keep only what lies over the layer below, with a wider hole.
    ASSERT_EQ(surfaces.size(), 1u);
    EXPECT_FALSE(covers(surfaces, at(5, 0)));
    EXPECT_TRUE(covers(surfaces, at(8, 0)));
    EXPECT_NEAR(area_mm2(surfaces) + area_mm2(f.fill_surfaces.surfaces), 900., 1.);
}

TEST(NoBridge, SacrificialLayerLeavesIslandsInsideItsHoles)
{
    Counterbore f(chbSacrificialLayer);
    // A 4 mm boss standing in the hole of this layer.
    f.add(square(C - 2., C - 2., 4.));
    const Surfaces surfaces = f.no_bridge();

    ASSERT_EQ(f.fill_surfaces.size(), 1u);
    const ExPolygon &fill = f.fill_surfaces.surfaces[0].expolygon;
    ASSERT_EQ(fill.holes.size(), 1u);
    EXPECT_FALSE(fill.contains(at(0, 0)));
    EXPECT_TRUE(fill.contains(at(1.5, 0)));
    // The boss shrank by the margin plus a spacing and grew back a spacing.
    ASSERT_EQ(surfaces.size(), 2u);
    const ExPolygon &boss = surfaces[1].expolygon;
    EXPECT_NEAR(boss.area() * SCALING_FACTOR * SCALING_FACTOR, 4., 0.1);
    EXPECT_TRUE(boss.contains(at(0, 0)));
    // The hole around it is the boss's outline, clockwise.
    EXPECT_TRUE(fill.holes.front().is_clockwise());
    EXPECT_NEAR(std::abs(fill.holes.front().area()), boss.area(), 1.);
}

TEST(NoBridge, ConcaveOverhangKeepsItsWalls)
{
    Counterbore f(chbSacrificialLayer, star(7., 4.));
    const Surfaces surfaces = f.no_bridge();
    EXPECT_TRUE(f.fill_surfaces.empty());
    ASSERT_EQ(surfaces.size(), 1u);
    EXPECT_EQ(surfaces[0].expolygon, f.slices.surfaces[0].expolygon);
}

TEST(NoBridge, PartialBridgeFillsOnlyTheOverhang)
{
    Counterbore f(chbPartiallyBridge);
    const Surfaces surfaces = f.no_bridge();
    ASSERT_FALSE(f.fill_surfaces.empty());
    const double ring = M_PI * (36. - 9.);
    const double filled = area_mm2(f.fill_surfaces.surfaces);
    EXPECT_GT(filled, 0.3 * ring);
    // Never beyond the layer itself: the hole of this layer stays open.
    EXPECT_FALSE(covers(f.fill_surfaces.surfaces, at(0, 0)));
    EXPECT_FALSE(covers(f.fill_surfaces.surfaces, at(2, 0)));
    for (const Surface &s : f.fill_surfaces.surfaces)
        EXPECT_EQ(s.surface_type, SurfaceType::Internal);
    // Walled and filled parts do not overlap and stay inside the layer. The
    // overhang is taken out of the walls as a whole but only its bridgeable
    // part is filled: the sides of the ring that no bridge spans print nothing
    // on this layer.
    ExPolygons walled, fill;
    for (const Surface &s : surfaces)
        walled.push_back(s.expolygon);
    for (const Surface &s : f.fill_surfaces.surfaces)
        fill.push_back(s.expolygon);
    auto mm2 = [](const ExPolygons &areas) {
        double a = 0.;
        for (const ExPolygon &e : areas)
            a += e.area();
        return a * SCALING_FACTOR * SCALING_FACTOR;
    };
    EXPECT_LT(mm2(intersection_ex(walled, fill)), 0.01);
    const ExPolygons layer { f.slices.surfaces[0].expolygon };
    const ExPolygons printed = union_ex(walled, fill, false);
    EXPECT_LT(mm2(diff_ex(printed, layer)), 0.01);
    const ExPolygons left_out = diff_ex(layer, printed);
    EXPECT_GT(mm2(left_out), 1.);
    EXPECT_LT(mm2(left_out), 0.7 * ring);
    // All of it over the hole below.
    EXPECT_LT(mm2(diff_ex(left_out, offset_ex(ExPolygon(circle(6.)), float(scale_(0.05))))), 0.01);
    EXPECT_NEAR(area_mm2(surfaces) + filled + mm2(left_out), 900. - M_PI * 9., 1.);
}

TEST(NoBridge, ClassicWallsStayOutOfTheSacrificialLayer)
{
    Counterbore f(chbSacrificialLayer);
    f.run();
    // The hole is closed by infill: no wall runs inside the grown counterbore.
    ASSERT_FALSE(f.wall_loops().empty());
    for (const ExtrusionLoop *loop : f.wall_loops())
        for (const ExtrusionPath &path : loop->paths)
            for (const Point &p : path.polyline.points)
                EXPECT_GT((p - at(0, 0)).cast<double>().norm(), scale_(6.9));
    EXPECT_TRUE(covers(f.fill_surfaces.surfaces, at(0, 0)));
}
