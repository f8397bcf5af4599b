#include <gtest/gtest.h>

#include <cmath>

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Geometry.hpp"

using namespace Kerfa;
using namespace Kerfa::Geometry;

TEST(GeometryUtils, AngleTests)
{
    struct Case { double a1, a2; bool parallel, perpendicular; };
    const Case cases[] = {
        { 0., M_PI, true, false },        { 0.3, 0.30009, true, false }, { 0., 0.0001, false, false },
        { 0., 2 * M_PI, false, false },   { 0., M_PI / 2, false, true }, { 0., 1.5 * M_PI, false, true },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(directions_parallel(c.a1, c.a2), c.parallel) << c.a1 << " " << c.a2;
        EXPECT_EQ(directions_perpendicular(c.a1, c.a2), c.perpendicular) << c.a1 << " " << c.a2;
    }
    EXPECT_TRUE(directions_parallel(0., 0.01, 0.01));
    EXPECT_DOUBLE_EQ(rad2deg_dir(0.), 90.);
    EXPECT_DOUBLE_EQ(rad2deg_dir(M_PI / 2), 0.);
    EXPECT_DOUBLE_EQ(rad2deg_dir(M_PI), 270.);
    EXPECT_DOUBLE_EQ(linint(5, 0, 10, 100, 200), 150.);
    // An empty source range gives the target start instead of a division by zero.
    EXPECT_DOUBLE_EQ(linint(5, 3, 3, 100, 200), 100.);
}

TEST(GeometryUtils, ContainsAndCorner)
{
    EXPECT_FALSE(contains(ExPolygons{}, Point(0, 0)));
    const ExPolygons regions{ ExPolygon(Polygon{ Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10) }),
                              ExPolygon(Polygon{ Point(20, 0), Point(30, 0), Point(30, 10), Point(20, 10) }) };
    EXPECT_TRUE(contains(regions, Point(20, 5)));
    EXPECT_TRUE(contains(regions, Point(25, 5)));
    EXPECT_FALSE(contains(regions, Point(15, 5)));

    const Point a(0, 10), b(0, 0), c(10, 0);
    EXPECT_TRUE(is_point_inside_polygon_corner(a, b, c, Point(5, 5)));
    EXPECT_FALSE(is_point_inside_polygon_corner(a, b, c, Point(-5, 5)));
    EXPECT_FALSE(is_point_inside_polygon_corner(c, b, a, Point(5, 5)));
    EXPECT_TRUE(is_point_inside_polygon_corner(c, b, a, Point(-5, 5)));
    EXPECT_TRUE(is_point_inside_polygon_corner(c, b, a, Point(-5, -5)));
}

TEST(GeometryUtils, Arrange)
{
    std::vector<Vec2f64> pos{ Vec2f64(1, 1) };
    EXPECT_TRUE(arrange(0, Vec2f64(10, 10), 2., nullptr, pos));
    EXPECT_TRUE(pos.empty());

    const BoundingBoxf bed40(Vec2f64(0, 0), Vec2f64(40, 40));
    const std::vector<Vec2f64> expected{ Vec2f64(0, 12), Vec2f64(12, 12), Vec2f64(0, 0) };
    EXPECT_TRUE(arrange(3, Vec2f64(10, 10), 2., &bed40, pos));
    EXPECT_EQ(pos, expected);
    EXPECT_TRUE(arrange(3, Vec2f64(10, 10), 2., nullptr, pos));
    EXPECT_EQ(pos, expected);

    const BoundingBoxf bed100(Vec2f64(0, 0), Vec2f64(100, 100));
    EXPECT_TRUE(arrange(3, Vec2f64(10, 10), 2., &bed100, pos));
    EXPECT_EQ(pos, (std::vector<Vec2f64>{ Vec2f64(0, 12), Vec2f64(12, 0), Vec2f64(12, 12) }));
    EXPECT_TRUE(arrange(4, Vec2f64(10, 10), 2., &bed100, pos));
    EXPECT_EQ(pos.back(), Vec2f64(0, 0));

    const BoundingBoxf shifted(Vec2f64(100, 50), Vec2f64(140, 90));
    EXPECT_TRUE(arrange(1, Vec2f64(10, 10), 2., &shifted, pos));
    EXPECT_EQ(pos, (std::vector<Vec2f64>{ Vec2f64(100, 50) }));

    const BoundingBoxf small(Vec2f64(0, 0), Vec2f64(20, 20));
    EXPECT_FALSE(arrange(5, Vec2f64(10, 10), 2., &small, pos));
    EXPECT_TRUE(pos.empty());
    EXPECT_FALSE(arrange(2, Vec2f64(-5, 0), 2., &bed100, pos));
}
