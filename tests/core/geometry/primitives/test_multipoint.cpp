#include <gtest/gtest.h>

#include <cmath>

#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"

using namespace Kerfa;

TEST(MultiPoint, DouglasPeucker)
{
    const Points tri{ Point(0, 0), Point(50, 10), Point(100, 0) };
    EXPECT_EQ(MultiPoint::_douglas_peucker(tri, 10.), (Points{ Point(0, 0), Point(100, 0) }));
    EXPECT_EQ(MultiPoint::_douglas_peucker(tri, 9.99), tri);
    EXPECT_EQ(MultiPoint::_douglas_peucker(Points{ Point(1, 1), Point(2, 2) }, 100.).size(), 2u);
    EXPECT_EQ(MultiPoint::_douglas_peucker(Points{ Point(1, 1) }, 100.), (Points{ Point(1, 1) }));
    EXPECT_TRUE(MultiPoint::_douglas_peucker(Points{}, 100.).empty());
    // A point beyond the segment end is measured to that end, not to the line.
    const Points beyond{ Point(0, 0), Point(200, 1), Point(100, 0) };
    EXPECT_EQ(MultiPoint::_douglas_peucker(beyond, 50.).size(), 3u);
    // Several levels of recursion keep points in input order.
    const Points zig{ Point(0, 0), Point(100, 100), Point(200, 0), Point(300, 100), Point(400, 0) };
    EXPECT_EQ(MultiPoint::_douglas_peucker(zig, 10.), zig);
}

TEST(MultiPoint, VisvalingamAndHull)
{
    const Points pts{ Point(0, 0), Point(10, 1), Point(20, 0), Point(30, 50), Point(40, 0) };
    // Triangle areas: (10,1) -> 10, (30,50) -> 500.
    EXPECT_EQ(MultiPoint::visivalingam(pts, 20.), (Points{ Point(0, 0), Point(20, 0), Point(30, 50), Point(40, 0) }));
    EXPECT_EQ(MultiPoint::visivalingam(pts, 5.), pts);
    EXPECT_EQ(MultiPoint::visivalingam(pts, 1e9), (Points{ Point(0, 0), Point(40, 0) }));

    EXPECT_TRUE(MultiPoint::concave_hull_2d(Points{ Point(0, 0), Point(1, 1) }, 1.).empty());
    // (10, 0) lies right of (0, 0)->(5, 1); (0, 0) is 2 units (with the
    // truncated length) from the line (5, 1)-(10, 0): dropped below 3, kept at 2.
    const Points chain{ Point(0, 0), Point(5, 1), Point(10, 0), Point(10, 10) };
    EXPECT_EQ(MultiPoint::concave_hull_2d(chain, 3.), (Points{ Point(0, 0), Point(10, 0), Point(10, 10) }));
    EXPECT_EQ(MultiPoint::concave_hull_2d(chain, 2.), chain);
    // A chain that closes on itself drops the repeated end.
    EXPECT_EQ(MultiPoint::concave_hull_2d(Points{ Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 0) }, 1.).size(), 3u);
}

TEST(MultiPoint, Distances)
{
    EXPECT_DOUBLE_EQ(MultiPoint::squaredDistanceToLineSegment(Point(5, 5), Point(0, 0), Point(10, 0)), 25.);
    EXPECT_DOUBLE_EQ(MultiPoint::squaredDistanceToLineSegment(Point(13, 4), Point(0, 0), Point(10, 0)), 25.);
    EXPECT_DOUBLE_EQ(MultiPoint::squaredDistanceToLineSegment(Point(3, 4), Point(0, 0), Point(0, 0)), 25.);
    EXPECT_DOUBLE_EQ(MultiPoint::minimumDistanceBetweenLinesDefinedByPoints(
                         Points{ Point(0, 0), Point(10, 0) }, Points{ Point(5, 3), Point(5, 10) }),
                     3.);
    EXPECT_DOUBLE_EQ(MultiPoint::minimumDistanceBetweenLinesDefinedByPoints(Points{ Point(0, 0) }, Points{ Point(3, 4) }),
                     INFINITY);
}

TEST(MultiPoint, EditsAndQueries)
{
    Polyline pl{ Point(0, 0), Point(0, 0), Point(1, 0), Point(0, 0) };
    EXPECT_TRUE(pl.has_duplicate_points());
    EXPECT_TRUE(pl.remove_duplicate_points());
    EXPECT_EQ(pl.points, (Points{ Point(0, 0), Point(1, 0), Point(0, 0) }));
    EXPECT_FALSE(pl.remove_duplicate_points());

    Polyline m{ Point(3, 0), Point(-2, 5) };
    m.symmetric_y(10);
    EXPECT_EQ(m.points, (Points{ Point(17, 0), Point(22, 5) }));
    m.scale(0.5);
    EXPECT_EQ(m.points, (Points{ Point(8, 0), Point(11, 2) }));

    Polyline r{ Point(5, 0) };
    // 5 * cos(pi/2 + pi/3) etc. is exercised by exact quarter turns only.
    r.rotate(M_PI / 2, Point(0, 0));
    EXPECT_EQ(r.points.front(), Point(0, 5));
    Polyline h{ Point(-5, 0) };
    h.rotate(0.5, 0.5);
    EXPECT_EQ(h.points.front(), Point(-3, -3)); // -2.5 rounds away from zero

    const Polygon square{ Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10) };
    const Polyline open{ Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10) };
    EXPECT_DOUBLE_EQ(square.MultiPoint::length(), 40.);
    EXPECT_DOUBLE_EQ(open.length(), 30.);
    EXPECT_EQ(square.find_point(Point(10, 10)), 2);
    EXPECT_EQ(square.find_point(Point(10, 11)), -1);
    EXPECT_EQ(square.find_point(Point(10, 15), 5.), -1);
    EXPECT_EQ(square.find_point(Point(10, 14), 5.), 2);
    EXPECT_TRUE(square.has_boundary_point(Point(5, 0)));
    EXPECT_TRUE(square.has_boundary_point(Point(0, 5)));
    EXPECT_FALSE(open.has_boundary_point(Point(-500, 5)));
    EXPECT_FALSE(Polyline{ Point(1, 1) }.bounding_box().defined);
    EXPECT_TRUE(get_extents_rotated(Points{ Point(1, 1) }, 0.3).defined);

    Point ip;
    EXPECT_TRUE(open.first_intersection(Line(Point(5, 20), Point(5, -20)), &ip));
    EXPECT_EQ(ip, Point(5, 10));
    Points all;
    EXPECT_TRUE(square.MultiPoint::intersections(Line(Point(5, 20), Point(5, -20)), &all));
    EXPECT_EQ(all.size(), 2u);
    EXPECT_EQ(Point(20, 5).projection_onto(square), Point(10, 5));
}

TEST(MultiPoint, SpaceChain)
{
    Polyline3 p;
    EXPECT_THROW(p.bounding_box(), InvalidArgument);
    p.points = { Vec3i64(0, 0, 0), Vec3i64(0, 0, 0), Vec3i64(3, 4, 0), Vec3i64(3, 4, 12) };
    EXPECT_TRUE(p.remove_duplicate_points());
    EXPECT_DOUBLE_EQ(p.length(), 17.);
    EXPECT_TRUE(p.bounding_box().defined);
    EXPECT_EQ(p.bounding_box().max, Vec3i64(3, 4, 12));
    p.translate(1.9, -1.9);
    EXPECT_EQ(p.points.front(), Vec3i64(1, -1, 0));
}
