// 3D honeycomb infill: the curve helpers, the grid module by density, and
// how the curves turn and deepen with the layer's height.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "FillTestShapes.hpp"
#include "core/fill/Fill3DHoneycomb.hpp"

using namespace FillTest;

namespace {

Polylines fill_at(double z, float density, const ExPolygon &area = square(20.))
{
    Fill3DHoneycomb f;
    f.spacing = 0.45;
    f.z = z;
    f.angle = 0.f;
    Surface surface(SurfaceType::Internal, area); // one layer thick
    return f.fill_surface(&surface, params_for(density, 0.f));
}

enum class Shape { StraightColumns, ZigZagColumns, StraightRows, ZigZagRows };

Shape shape_of(const Polylines &lines)
{
    bool straight_x = true, straight_y = true;
    double along_x = 0., along_y = 0.;
    for (const Polyline &pl : lines) {
        const Point a = pl.points.front(), b = pl.points.back();
        along_x += std::abs(double(b.x() - a.x()));
        along_y += std::abs(double(b.y() - a.y()));
        for (const Point &p : pl.points) {
            straight_x = straight_x && std::abs(p.x() - a.x()) <= 1;
            straight_y = straight_y && std::abs(p.y() - a.y()) <= 1;
        }
    }
    if (along_y > along_x)
        return straight_x ? Shape::StraightColumns : Shape::ZigZagColumns;
    return straight_y ? Shape::StraightRows : Shape::ZigZagRows;
}

} // namespace

TEST(Fill3DHoneycomb, CurveHelpers)
{
    // g = 8 at pattern height 4: plateau 2 (no = 0.25), breaks 0, 2, 6, 10, 14.
    const std::vector<double> breaks { 0., 2., 6., 10., 14. };
    EXPECT_EQ(colinearPoints(8., breaks, 20),
              (std::vector<double> { 0., 0., 2., 6., 10., 14., 16., 18., 22., 26., 30., 20. }));
    EXPECT_EQ(perpendPoints(4., 8., breaks, 20, 5, 1.),
              (std::vector<double> { 5., 5., 7., 7., 3., 3., 5., 7., 7., 3., 3., 5. }));
    EXPECT_EQ(perpendPoints(4., 8., breaks, 20, 5, -1.),
              (std::vector<double> { 5., 5., 3., 3., 7., 7., 5., 3., 3., 7., 7., 5. }));
    // Zero length: the two ends only.
    EXPECT_EQ(colinearPoints(8., breaks, 0), (std::vector<double> { 0., 0. }));
    EXPECT_EQ(perpendPoints(4., 8., breaks, 0, 5, 1.), (std::vector<double> { 5., 5. }));
    // Plateau 0 (z a multiple of 2g): flat at the base.
    EXPECT_EQ(perpendPoints(16., 8., { 0. }, 20, 4, 1.), (std::vector<double> { 4., 4., 4., 4. }));

    const std::vector<Vec2d> points = zip({ 1., 2., 3. }, { 4., 5., 6. });
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[2], Vec2d(3., 6.));
}

TEST(Fill3DHoneycomb, CurvesTurnAndDeepenWithHeight)
{
    // Spacing 0.45, density 0.2, one layer: g = 3.162 mm and the pattern
    // height is 2g/3 per mm of z.
    struct Case
    {
        double z;
        Shape shape;
    };
    const Case cases[] = {
        { 0., Shape::StraightColumns }, // plateau 0
        { 0.2, Shape::ZigZagColumns },
        { 1., Shape::ZigZagRows },
        { 1.5, Shape::StraightRows },   // the pattern height is g: plateau 0
        { 3., Shape::StraightColumns }, // one full period of 2g
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.z);
        const Polylines lines = fill_at(c.z, 0.2f);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(all_inside({ square(20.) }, lines, 0.01));
        EXPECT_EQ(shape_of(lines), c.shape);
    }
}

TEST(Fill3DHoneycomb, StraightColumnsAreOneGridModuleApart)
{
    // Above density 0.42 the module is spacing × 1.1 / density; at and below
    // it the layer count stretches it (A, P and k of the vertical scaling).
    auto module_low = [](double density) {
        const double s = 450000., layers = 1e6;
        const double a = 2. * s * 1.2071067811865475 / density;
        const double p = std::max(2., std::floor(a / (layers * 1.4142135623730951) + 0.05));
        const double k = a / (layers * p);
        return s * ((k + 1.) * 0.5) / density;
    };
    struct Case
    {
        float density;
        double module;
    };
    const Case cases[] = {
        { 0.5f, 450000. * 1.1 / double(0.5f) },
        { 0.43f, 450000. * 1.1 / double(0.43f) },
        { 0.42f, module_low(double(0.42f)) },
        { 0.2f, 3161992.6157813817 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.density);
        const Polylines lines = fill_at(0., c.density, square(40.));
        ASSERT_EQ(shape_of(lines), Shape::StraightColumns);
        std::set<coord_t> xs;
        for (const Polyline &pl : lines)
            xs.insert(pl.points.front().x());
        ASSERT_GT(xs.size(), 3u);
        for (auto it = std::next(xs.begin()); it != xs.end(); ++it)
            EXPECT_NEAR(double(*it - *std::prev(it)), c.module, 2.);
    }
}
