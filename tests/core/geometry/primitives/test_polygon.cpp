#include <gtest/gtest.h>

#include "core/geometry/ClipperFixtures.hpp"

#include <cmath>

#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/RingSimplify.hpp"

using namespace Kerfa;

using Kerfa::test::square;

TEST(Polygon, AreaAndOrientation)
{
    Polygon sq = square(0, 0, 10);
    EXPECT_DOUBLE_EQ(sq.area(), 100.);
    EXPECT_TRUE(sq.is_counter_clockwise());
    EXPECT_FALSE(sq.make_counter_clockwise());
    Polygon cw = sq;
    cw.reverse();
    EXPECT_DOUBLE_EQ(cw.area(), -100.);
    EXPECT_TRUE(cw.is_clockwise());
    EXPECT_TRUE(cw.make_counter_clockwise());
    EXPECT_EQ(cw.area(), 100.);
    EXPECT_TRUE(cw.make_clockwise());

    const Polygon two{ Point(0, 0), Point(3, 4) };
    EXPECT_EQ(two.area(), 0.);
    EXPECT_TRUE(two.is_counter_clockwise());
    EXPECT_TRUE(two.lines().empty());
    EXPECT_DOUBLE_EQ(two.length(), 10.);
    EXPECT_EQ(two.centroid(), Point(0, 0));
    // Zero area, three points: no division by zero.
    const Polygon flat{ Point(0, 0), Point(10, 0), Point(20, 0) };
    EXPECT_EQ(flat.centroid(), Point(10, 0));
    EXPECT_EQ(Polygon({ Point(0, 0), Point(10, 0), Point(10, 0) }).centroid(), Point(7, 0));
    EXPECT_EQ(sq.centroid(), Point(5, 5));
    EXPECT_EQ(Polygon({ Point(0, 0), Point(30, 0), Point(0, 30) }).centroid(), Point(10, 10));
}

TEST(Polygon, SplittingAndTriangulation)
{
    const Polygon p{ Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10) };
    EXPECT_EQ(p.split_at_index(2).points, (Points{ Point(10, 10), Point(0, 10), Point(0, 0), Point(10, 0), Point(10, 10) }));
    EXPECT_EQ(p.split_at_vertex(Point(10, 0)).points.front(), Point(10, 0));
    try {
        p.split_at_vertex(Point(5, 5));
        FAIL();
    } catch (const InvalidArgument &e) {
        EXPECT_STREQ(e.what(), "Point not found");
    }
    Polygons tris;
    p.triangulate_convex(&tris);
    EXPECT_EQ(tris.size(), 2u);
    Polygon cw = p;
    cw.reverse();
    tris.clear();
    cw.triangulate_convex(&tris);
    EXPECT_TRUE(tris.empty());
}

TEST(Polygon, CornersProjectionIntersections)
{
    const Polygon sq = square(0, 0, 10);
    EXPECT_EQ(sq.convex_points(0.), (Points{ Point(0, 10), Point(0, 0), Point(10, 0), Point(10, 10) }));
    EXPECT_TRUE(sq.concave_points(0.).empty());
    // An L shape: one reflex corner at (5, 5).
    const Polygon ell{ Point(0, 0), Point(10, 0), Point(10, 5), Point(5, 5), Point(5, 10), Point(0, 10) };
    EXPECT_EQ(ell.concave_points(0.), (Points{ Point(5, 5) }));
    EXPECT_EQ(ell.concave_points(M_PI / 2 + 0.1).size(), 0u);
    EXPECT_EQ(ell.convex_points(M_PI / 4).size(), 5u);

    EXPECT_EQ(sq.point_projection(Point(5, -7)), Point(5, 0));
    EXPECT_EQ(sq.point_projection(Point(15, 15)), Point(10, 10));
    EXPECT_EQ(Polygon().point_projection(Point(3, 3)), Point(3, 3));

    Point ip;
    EXPECT_TRUE(sq.intersection(Line(Point(-5, 5), Point(15, 5)), &ip));
    EXPECT_EQ(ip, Point(0, 5)); // closing edge first
    EXPECT_TRUE(sq.first_intersection(Line(Point(15, 5), Point(-5, 5)), &ip));
    EXPECT_EQ(ip, Point(10, 5));
    Points all;
    EXPECT_TRUE(sq.intersections(Line(Point(-5, 5), Point(15, 5)), &all));
    EXPECT_EQ(all, (Points{ Point(0, 5), Point(10, 5) }));
    EXPECT_FALSE(sq.intersections(Line(Point(-5, 50), Point(15, 50)), &all));
}

TEST(Polygon, ContainsAndMatching)
{
    const Polygon sq = square(0, 0, 10);
    struct Case { Point p; bool border_result; bool expected; };
    const Case cases[] = {
        { Point(5, 5), false, true }, { Point(15, 5), true, false }, { Point(10, 5), true, true },
        { Point(10, 5), false, false }, { Point(0, 0), false, false }, { Point(10, 10), true, true },
    };
    for (const Case &c : cases)
        EXPECT_EQ(contains(sq, c.p, c.border_result), c.expected) << c.p.x() << "," << c.p.y();
    Polygon hole = square(2, 2, 4);
    hole.reverse();
    EXPECT_FALSE(contains(Polygons{ sq, hole }, Point(3, 3), true));
    EXPECT_TRUE(contains(Polygons{ sq, hole }, Point(8, 8), false));
    EXPECT_TRUE(contains(Polygons{ sq, hole }, Point(2, 3), true));
    // Large coordinates stay exact.
    const Polygon big = square(-4000000000LL, -4000000000LL, 8000000000LL);
    EXPECT_EQ(point_in_polygon(Point(3999999999LL, 0), big.points), 1);
    EXPECT_EQ(point_in_polygon(Point(4000000000LL, 0), big.points), -1);

    const Point a(0, 0), b(5, 0), c(0, 5);
    EXPECT_TRUE(polygons_match(Polygon{ a, b, c }, Polygon{ b, c, a }));
    EXPECT_FALSE(polygons_match(Polygon{ a, b, c }, Polygon{ a, c, b }));
    EXPECT_FALSE(polygons_match(Polygon(), Polygon()));
    EXPECT_TRUE(polygon_is_convex(sq));
    EXPECT_FALSE(polygon_is_convex(Polygon{ Point(0, 10), Point(10, 10), Point(10, 0), Point(0, 0) }));
    EXPECT_TRUE(has_duplicate_points(Polygons{ sq, square(10, 10, 3) }));
}

TEST(Polygon, Circles)
{
    const Polygon c4 = make_circle_num_segments(1000000, 4);
    ASSERT_EQ(c4.points.size(), 4u);
    EXPECT_EQ(c4.points[0], Point(1000000, 0));
    EXPECT_EQ(c4.points[1], Point(coord_t(std::cos(M_PI / 2) * 1000000), 1000000));
    EXPECT_EQ(c4.points[2], Point(-1000000, coord_t(std::sin(M_PI) * 1000000)));
    EXPECT_EQ(make_circle(1000000, 100000).points.size(), 7u);
    EXPECT_EQ(make_circle(1000000, 2000000).points.size(), 1u);
    EXPECT_TRUE(make_circle(1000000, 3000000).points.empty());
    EXPECT_TRUE(make_circle(1000000, -1).points.empty());
    EXPECT_GT(make_circle(1000000, 1000).area(), 0.);
    // Degenerate requests fail clearly instead of allocating without bound.
    EXPECT_THROW(make_circle(1000000, 0.), InvalidArgument);
    EXPECT_THROW(make_circle(1000000, 1e-15), InvalidArgument);
    EXPECT_THROW(make_circle_num_segments(1000000, 0), InvalidArgument);
}

TEST(Polygon, DensifyAndTransform)
{
    Polygon p{ Point(0, 0), Point(25, 0), Point(25, 10) };
    std::vector<float> lengths = p.parameter_by_length();
    ASSERT_EQ(lengths.size(), 4u);
    EXPECT_FLOAT_EQ(lengths[1], 25.f);
    EXPECT_FLOAT_EQ(lengths[2], 35.f);
    p.densify(10.f, &lengths);
    // Edge of 25 gets vertices at 10 and 20, the edge of 10 none, the closing
    // edge (length ~26.9) two.
    ASSERT_GE(p.points.size(), 5u);
    EXPECT_EQ(p.points[1], Point(10, 0));
    EXPECT_EQ(p.points[2], Point(20, 0));
    EXPECT_EQ(p.points[3], Point(25, 0));
    EXPECT_EQ(p.points[4], Point(25, 10));
    EXPECT_EQ(lengths.size(), p.points.size() + 1);

    Affine3f64 t = Affine3f64::Identity();
    t.translate(Vec3f64(0.5, -0.5, 7));
    const Polygon moved = square(0, 0, 10).transform(t);
    EXPECT_EQ(moved.points.front(), Point(1, -1));
    EXPECT_EQ(Polygon::new_scale({ Vec2f64(1.0000009, -0.0000019) }).points.front(), Point(1000000, -1));
}

TEST(Polygon, Conversions)
{
    const Polygons polys{ square(0, 0, 10), Polygon{ Point(50, 50) } };
    EXPECT_EQ(to_lines(polys).size(), 5u);
    EXPECT_EQ(to_lines(polys).back(), Line(Point(50, 50), Point(50, 50)));
    EXPECT_EQ(to_points(polys).size(), 5u);
    EXPECT_EQ(to_polyline(polys.front()).points.size(), 5u);
    EXPECT_EQ(to_polylines(Polygons(polys)).back().points.size(), 2u);
    EXPECT_EQ(to_polygons(Polylines{ Polyline(), Polyline{ Point(1, 1) } }).size(), 1u);
    const BoundingBox bb = get_extents(Polygons{ Polygon{ Point(5, 5) }, square(0, 0, 10) });
    EXPECT_TRUE(bb.defined);
    EXPECT_EQ(bb.min, Point(0, 0));
    EXPECT_EQ(get_extents_vector(polys).size(), 2u);
}

TEST(PolygonCleanup, RepeatedPointsAndSticks)
{
    const Point A(0, 0), B(10, 0), C(10, 10);
    Polygon p{ A, A, B, C, A };
    EXPECT_TRUE(remove_same_neighbor(p));
    EXPECT_EQ(p.points, (Points{ A, B, C }));
    Polygon one{ A };
    EXPECT_TRUE(remove_same_neighbor(one));
    EXPECT_TRUE(one.points.empty());

    struct StickCase { Points in; Points out; bool removed; };
    const StickCase cases[] = {
        { { Point(0, 0), Point(10, 0), Point(20, 0), Point(10, 0), Point(10, 10) },
          { Point(0, 0), Point(10, 0), Point(10, 10) }, true },
        { { Point(0, 20), Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10) },
          { Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10) }, true },
        { { Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10) },
          { Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10) }, false },
        { { Point(0, 0), Point(10, 0), Point(10, 0), Point(10, 10), Point(0, 10) },
          { Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10) }, true },
    };
    for (const StickCase &c : cases) {
        Polygon poly(c.in);
        EXPECT_EQ(remove_sticks(poly), c.removed);
        EXPECT_EQ(poly.points, c.out);
    }
    Polygons list{ Polygon{ Point(0, 0), Point(10, 0), Point(0, 0) }, square(0, 0, 5) };
    remove_sticks(list);
    EXPECT_EQ(list.size(), 1u);
}

TEST(PolygonCleanup, SmallDegenerateCollinear)
{
    Polygons polys{ square(0, 0, 10), square(0, 0, 9), Polygon{ Point(0, 0), Point(1, 1) } };
    EXPECT_TRUE(remove_degenerate(polys));
    EXPECT_EQ(polys.size(), 2u);
    EXPECT_TRUE(remove_small(polys, 100.));
    ASSERT_EQ(polys.size(), 1u);
    EXPECT_EQ(polys.front().area(), 100.);

    Polygon col{ Point(0, 0), Point(500000, 50), Point(1000000, 0), Point(1000000, 1000000), Point(0, 1000000) };
    remove_collinear(col);
    EXPECT_EQ(col.points, (Points{ Point(0, 0), Point(1000000, 0), Point(1000000, 1000000), Point(0, 1000000) }));
    Polygon keep{ Point(0, 0), Point(500000, 150), Point(1000000, 0), Point(1000000, 1000000), Point(0, 1000000) };
    remove_collinear(keep);
    EXPECT_EQ(keep.points.size(), 5u);
    // A skippable first vertex: the output starts later.
    Polygon first{ Point(500000, 0), Point(1000000, 0), Point(1000000, 1000000), Point(0, 1000000), Point(0, 0) };
    remove_collinear(first);
    EXPECT_EQ(first.points.size(), 4u);
    EXPECT_EQ(first.find_point(Point(500000, 0)), -1);
}

TEST(PolygonCleanup, DouglasPeuckerOverClosedRings)
{
    struct Case
    {
        Points ring;
        double tolerance;
        Points expected;
    };
    const Points corners{ Point(0, 0), Point(1000, 0), Point(1000, 1000), Point(0, 1000) };
    const std::vector<Case> cases = {
        { {}, 10., {} },
        { { Point(5, 5) }, 10., { Point(5, 5) } },
        // A point on the bottom edge goes; the first point always stays.
        { { Point(0, 0), Point(500, 0), Point(1000, 0), Point(1000, 1000), Point(0, 1000) }, 10., corners },
        // The closing edge (last point back to the first) is simplified too.
        { { Point(0, 0), Point(1000, 0), Point(1000, 1000), Point(0, 1000), Point(3, 500) }, 10., corners },
        { { Point(0, 0), Point(1000, 0), Point(1000, 1000), Point(0, 1000), Point(30, 500) }, 10.,
          { Point(0, 0), Point(1000, 0), Point(1000, 1000), Point(0, 1000), Point(30, 500) } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ring.size());
        EXPECT_EQ(douglas_peucker_closed(c.ring, c.tolerance), c.expected);
        Polygon p(c.ring);
        p.douglas_peucker(c.tolerance);
        EXPECT_EQ(p.points, c.expected);
    }
}
