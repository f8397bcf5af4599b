#include <gtest/gtest.h>

#include "core/geometry/ClipperFixtures.hpp"

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Geometry.hpp"
#include "core/geometry/primitives/Polygon.hpp"

using namespace Kerfa;

using Kerfa::test::square;
using Kerfa::test::hole;

TEST(PolygonClipping, SimplifyAndOverlaps)
{
    const Polygon five{ Point(0, 0), Point(500, 0), Point(1000, 0), Point(1000, 1000), Point(0, 1000) };
    const Polygons s = five.simplify(10.);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s.front().points.size(), 4u);
    EXPECT_GT(s.front().area(), 0.);

    const Polygon big = square(0, 0, 100);
    EXPECT_TRUE(big.overlaps(Polygons{ square(50, 50, 100) }));
    EXPECT_TRUE(big.overlaps(Polygons{ square(10, 10, 10) }));
    EXPECT_TRUE(square(10, 10, 10).overlaps(Polygons{ big }));
    EXPECT_FALSE(big.overlaps(Polygons{ square(200, 0, 10) }));
    EXPECT_FALSE(Polygon().overlaps(Polygons{ big }));
    EXPECT_FALSE(big.overlaps(Polygons{}));
    EXPECT_TRUE(overlaps(Polygons{ square(500, 500, 5), big }, Polygons{ square(90, 90, 20) }));

    const Polygons cleaned = polygons_simplify(Polygons{ hole(0, 0, 1000) }, 10., true);
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_LT(cleaned.front().area(), 0.);
    EXPECT_TRUE(polygons_simplify(Polygons{ Polygon{ Point(0, 0), Point(1000, 10), Point(2000, 0) } }, 20., true).empty());
    EXPECT_EQ(polygons_simplify(Polygons{ square(0, 0, 1000) }, 10., false).size(), 1u);

    Polygons out{ square(5, 5, 5) };
    Geometry::simplify_polygons(Polygons{ five, square(5000, 0, 100) }, 10., &out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].points.size() + out[1].points.size(), 8u);
}

TEST(ExPolygonClipping, ContainsOverlapsSimplify)
{
    const ExPolygon ring(square(0, 0, 1000), hole(400, 400, 200));
    EXPECT_TRUE(ring.contains(Polyline{ Point(100, 100), Point(300, 100) }));
    EXPECT_FALSE(ring.contains(Polyline{ Point(100, 500), Point(900, 500) })); // crosses the hole
    EXPECT_FALSE(ring.contains(Polyline{ Point(2000, 0), Point(3000, 0) }));  // rejected by boxes
    EXPECT_FALSE(ring.contains(Polyline{ Point(1000, 500), Point(1500, 500) }));
    EXPECT_TRUE(ring.contains(Line(Point(100, 100), Point(100, 300))));
    EXPECT_TRUE(ring.contains(Polylines{ Polyline{ Point(100, 100), Point(300, 100) }, Polyline{ Point(800, 800), Point(900, 900) } }));

    const ExPolygon inner(square(100, 100, 100));
    EXPECT_TRUE(ring.overlaps(inner));
    EXPECT_TRUE(inner.overlaps(ring));
    const ExPolygon in_hole(square(450, 450, 50));
    EXPECT_FALSE(ring.overlaps(in_hole));
    EXPECT_FALSE(in_hole.overlaps(ring));
    EXPECT_FALSE(ring.overlaps(ExPolygon()));
    EXPECT_TRUE(overlaps(ExPolygons{ in_hole, inner }, ExPolygons{ ring }));
    EXPECT_FALSE(overlaps(ExPolygons{}, ExPolygons{ ring }));
    EXPECT_TRUE(overlaps(ExPolygons{ ring }, inner));

    // A fifth point on a side disappears, also when it is the first point.
    for (const Polygon &c : { Polygon{ Point(0, 0), Point(500, 0), Point(1000, 0), Point(1000, 1000), Point(0, 1000) },
                              Polygon{ Point(500, 0), Point(1000, 0), Point(1000, 1000), Point(0, 1000), Point(0, 0) } }) {
        const Polygons pp = ExPolygon(c).simplify_p(1.);
        ASSERT_EQ(pp.size(), 1u);
        EXPECT_EQ(pp.front().points.size(), 4u);
        EXPECT_EQ(pp.front().find_point(Point(500, 0)), -1);
    }
    const ExPolygons simplified = ring.simplify(1.);
    ASSERT_EQ(simplified.size(), 1u);
    EXPECT_EQ(simplified.front().holes.size(), 1u);
    EXPECT_DOUBLE_EQ(simplified.front().area(), ring.area());
    ExPolygons appended{ inner };
    ring.simplify(1., &appended);
    EXPECT_EQ(appended.size(), 2u);
}
