#include <gtest/gtest.h>

#include "core/geometry/ClipperFixtures.hpp"

#include <random>

#include "core/geometry/primitives/ConvexHull.hpp"

using namespace Kerfa;
using namespace Kerfa::Geometry;

using Kerfa::test::square;
using Kerfa::test::hole;

TEST(ConvexHull, Points)
{
    const Points pts{ Point(10, 10), Point(5, 5), Point(0, 10), Point(10, 0), Point(5, 0), Point(0, 0), Point(0, 0) };
    EXPECT_EQ(convex_hull(pts).points, (Points{ Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10) }));
    EXPECT_EQ(convex_hull(Points{ Point(0, 0), Point(10, 10), Point(5, 5) }).points, (Points{ Point(0, 0), Point(10, 10) }));
    EXPECT_TRUE(convex_hull(Points{ Point(1, 1), Point(1, 1), Point(2, 2), Point(2, 2) }).points.empty());
    EXPECT_TRUE(convex_hull(Points{ Point(1, 1) }).points.empty());

    // Large coordinates agree with an exact integer reference.
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<int64_t> dist(-1000000000LL, 1000000000LL);
    Points big;
    for (int i = 0; i < 300; ++i)
        big.emplace_back(dist(rng), dist(rng));
    const Polygon hull = convex_hull(big);
    ASSERT_GE(hull.points.size(), 3u);
    for (size_t i = 0; i < hull.points.size(); ++i) {
        const Point &a = hull.points[i];
        const Point &b = hull.points[(i + 1) % hull.points.size()];
        for (const Point &p : big)
            EXPECT_GE(int128::orient(a, b, p), 0);
        EXPECT_EQ(int128::orient(hull.points[(i + hull.points.size() - 1) % hull.points.size()], a, b), 1);
    }
}

TEST(ConvexHull, Lists)
{
    ExPolygon with_far_hole(square(0, 0, 10));
    with_far_hole.holes.push_back(square(100, 100, 5));
    EXPECT_EQ(convex_hull(ExPolygons{ with_far_hole }).points, square(0, 0, 10).points);
    EXPECT_EQ(convex_hull(Polygons{ square(0, 0, 10), square(20, 0, 10) }).points.size(), 4u);
    EXPECT_EQ(convex_hulll(Polylines{ Polyline{ Point(0, 0), Point(10, 0) }, Polyline{ Point(5, 5) } }).points.size(), 3u);

    const std::vector<Vec3f64> pts3{ Vec3f64(0, 1, 7), Vec3f64(0, 0, 1), Vec3f64(1, 0, 3) };
    const std::vector<Vec3f64> h3 = convex_hull(pts3);
    ASSERT_EQ(h3.size(), 3u);
    EXPECT_EQ(h3[0], Vec3f64(0, 0, 1));
    EXPECT_EQ(h3[1], Vec3f64(1, 0, 3));
    EXPECT_EQ(h3[2], Vec3f64(0, 1, 7));
    EXPECT_TRUE(convex_hull(std::vector<Vec3f64>{ Vec3f64(0, 0, 0), Vec3f64(1, 1, 1) }).empty());
}

TEST(ConvexHull, AnglesAndIntersection)
{
    EXPECT_EQ(rotcalip::cmp_angles(Point(1, 0), Point(0, 1), Point(0, 1)), 0);
    EXPECT_EQ(rotcalip::cmp_angles(Point(1, 0), Point(1, 1), Point(0, 1)), -1);
    EXPECT_EQ(rotcalip::cmp_angles(Point(1, 0), Point(-1, 1), Point(0, 1)), 1);

    struct Case { Polygon a, b; bool hit; const char *what; };
    const Case cases[] = {
        { square(0, 0, 10), square(5, 5, 10), true, "overlapping" },
        { square(0, 0, 10), square(20, 0, 10), false, "gap" },
        { square(0, 0, 10), square(10, 0, 10), false, "shared edge" },
        { square(0, 0, 100), square(40, 40, 10), true, "nested" },
        { square(0, 0, 10), square(3, 20, 4), false, "above" },
        { Polygon{ Point(0, 0), Point(10, 0), Point(5, 10) }, Polygon{ Point(8, 8), Point(20, 8), Point(20, 20) }, false, "triangles apart" },
        { Polygon{ Point(0, 0), Point(10, 0), Point(5, 10) }, Polygon{ Point(4, 2), Point(20, 8), Point(20, 20) }, true, "triangles overlap" },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(convex_polygons_intersect(c.a, c.b), c.hit) << c.what;
        EXPECT_EQ(convex_polygons_intersect(c.b, c.a), c.hit) << c.what << " swapped";
    }
}

TEST(ConvexHull, ChainsAndInsideTest)
{
    const std::vector<Vec2f64> sq{ Vec2f64(0, 0), Vec2f64(1, 0), Vec2f64(1, 1), Vec2f64(0, 1) };
    const ConvexChains ch = decompose_convex_polygon_top_bottom(sq);
    EXPECT_EQ(ch.first, (std::vector<Vec2f64>{ Vec2f64(0, 0), Vec2f64(1, 0) }));
    EXPECT_EQ(ch.second, (std::vector<Vec2f64>{ Vec2f64(0, 1), Vec2f64(1, 1) }));
    const ConvexChains flat = decompose_convex_polygon_top_bottom({ Vec2f64(0, 0), Vec2f64(0, 1), Vec2f64(0, 2) });
    EXPECT_TRUE(flat.first.empty());
    EXPECT_TRUE(flat.second.empty());

    for (const Vec2f64 &p : { Vec2f64(0.5, 0.5), Vec2f64(0, 0), Vec2f64(1, 1), Vec2f64(0, 0.5), Vec2f64(1, 0.5), Vec2f64(0.5, 1) })
        EXPECT_TRUE(inside_convex_polygon(ch, p)) << p.transpose();
    for (const Vec2f64 &p : { Vec2f64(0.5, 1.0000001), Vec2f64(-0.1, 0.5), Vec2f64(1.1, 0.5), Vec2f64(0.5, -0.1) })
        EXPECT_FALSE(inside_convex_polygon(ch, p)) << p.transpose();

    const std::vector<Vec2f64> hexagon{ Vec2f64(1, 0), Vec2f64(3, 0), Vec2f64(4, 2), Vec2f64(3, 4), Vec2f64(1, 4), Vec2f64(0, 2) };
    const ConvexChains hc = decompose_convex_polygon_top_bottom(hexagon);
    EXPECT_TRUE(inside_convex_polygon(hc, Vec2f64(2, 2)));
    EXPECT_TRUE(inside_convex_polygon(hc, Vec2f64(0.5, 2)));
    EXPECT_FALSE(inside_convex_polygon(hc, Vec2f64(0.4, 0.5)));
    EXPECT_FALSE(inside_convex_polygon(hc, Vec2f64(3.6, 3.5)));
    EXPECT_FALSE(inside_convex_polygon(ConvexChains(), Vec2f64(0, 0)));
}
