#include <gtest/gtest.h>

#include "core/geometry/ClipperFixtures.hpp"

#include "core/geometry/primitives/ExPolygon.hpp"

using namespace Kerfa;

using Kerfa::test::square;
using Kerfa::test::hole;

TEST(ExPolygon, AreaValidityContains)
{
    const ExPolygon ring(square(0, 0, 10), hole(4, 4, 2));
    EXPECT_DOUBLE_EQ(ring.area(), 96.);
    EXPECT_TRUE(ring.is_valid());
    EXPECT_TRUE(ExPolygon(Polygon{ Point(0, 0), Point(5, 0), Point(0, 5) }).is_valid());

    struct ValidCase { ExPolygon e; const char *why; };
    const ValidCase invalid[] = {
        { ExPolygon(Polygon{ Point(0, 0), Point(5, 0) }), "two-point contour" },
        { ExPolygon(hole(0, 0, 10)), "clockwise contour" },
        { ExPolygon(square(0, 0, 10), square(4, 4, 2)), "counter-clockwise hole" },
        { ExPolygon(square(0, 0, 10), Polygon{ Point(1, 1), Point(2, 2), Point(3, 3) }), "zero-area hole" },
    };
    for (const ValidCase &c : invalid)
        EXPECT_FALSE(c.e.is_valid()) << c.why;

    struct ContainsCase { Point p; bool border; bool expected; };
    const ContainsCase cases[] = {
        { Point(4, 5), true, true },  { Point(4, 5), false, false }, // on the hole's edge
        { Point(5, 5), true, false }, { Point(5, 5), false, false }, // inside the hole
        { Point(0, 5), true, true },  { Point(0, 5), false, false }, // on the contour
        { Point(2, 2), false, true }, { Point(20, 2), true, false },
    };
    for (const ContainsCase &c : cases)
        EXPECT_EQ(ring.contains(c.p, c.border), c.expected) << c.p.x() << "," << c.p.y() << " " << c.border;
}

TEST(ExPolygon, BoundaryAndProjection)
{
    const ExPolygon ring(square(0, 0, 10), hole(4, 4, 2));
    EXPECT_TRUE(ring.on_boundary(Point(4, 5), 1.));
    EXPECT_FALSE(ring.on_boundary(Point(2, 2), 1.));
    EXPECT_TRUE(ring.on_boundary(Point(2, 2), 2.5));
    const ExPolygon plain(square(0, 0, 10));
    EXPECT_EQ(plain.point_projection(Point(5, -3)), plain.contour.point_projection(Point(5, -3)));
    // Equally near the contour (x = 0) and the hole (x = 4): the contour wins.
    EXPECT_EQ(ring.point_projection(Point(2, 5)), Point(0, 5));
    EXPECT_EQ(ring.point_projection(Point(5, 3)), Point(5, 4));
    EXPECT_EQ(projection_onto(ExPolygons{}, Point(3, 3)), Point(0, 0));
    EXPECT_EQ(projection_onto(ExPolygons{ plain, ExPolygon(square(20, 0, 5)) }, Point(18, 2)), Point(20, 2));
    EXPECT_EQ(ring.lines().size(), 8u);
}

TEST(ExPolygon, ExtentsAndConversions)
{
    ExPolygons list{ ExPolygon(), ExPolygon(square(0, 0, 10), hole(4, 4, 2)), ExPolygon(square(20, 20, 5)) };
    const BoundingBox bb = get_extents(list);
    EXPECT_TRUE(bb.defined);
    EXPECT_EQ(bb.min, Point(0, 0));
    EXPECT_EQ(bb.max, Point(25, 25));
    EXPECT_FALSE(get_extents_rotated(ExPolygons{}, 1.).defined);
    EXPECT_EQ(get_extents_vector(list).size(), 3u);

    list.erase(list.begin());
    EXPECT_EQ(to_polygons(list).size(), 3u);
    EXPECT_EQ(to_points(list).size(), 12u);
    EXPECT_EQ(to_lines(list).size(), 12u);
    EXPECT_EQ(to_polylines(list.front()).front().points.size(), 5u);
    const Linesf lf = to_unscaled_linesf(list);
    ASSERT_EQ(lf.size(), 12u);
    EXPECT_DOUBLE_EQ(lf.front().a.x(), 5e-6 * 0. + 0.);
    EXPECT_DOUBLE_EQ(to_linesf(list).front().b.x(), 0.);
    EXPECT_DOUBLE_EQ(to_linesf(list)[1].b.x(), 10.);
    Polygons polys;
    polygons_append(polys, ExPolygons(list));
    EXPECT_EQ(polys.size(), 3u);
    EXPECT_EQ(to_expolygons(polys).size(), 3u);
    EXPECT_TRUE(has_duplicate_points(ExPolygon(square(0, 0, 10), hole(0, 0, 3))));
    EXPECT_FALSE(has_duplicate_points(list));

    ExPolygon a(square(0, 0, 10), hole(4, 4, 2));
    ExPolygon b = a;
    std::rotate(b.contour.points.begin(), b.contour.points.begin() + 1, b.contour.points.end());
    EXPECT_TRUE(expolygons_match(a, b));
    b.holes.clear();
    EXPECT_FALSE(expolygons_match(a, b));
}

TEST(ExPolygon, ListCleanup)
{
    ExPolygons same{ ExPolygon(Polygon{ Point(0, 0), Point(0, 0), Point(5, 0), Point(5, 0) }),
                     ExPolygon(square(0, 0, 10), Polygon{ Point(1, 1), Point(1, 1), Point(2, 2) }) };
    EXPECT_TRUE(remove_same_neighbor(same));
    ASSERT_EQ(same.size(), 1u);
    EXPECT_TRUE(same.front().holes.empty());

    ExPolygon sticky(Polygon{ Point(0, 0), Point(10, 0), Point(20, 0), Point(10, 0), Point(10, 10), Point(0, 10) },
                     Polygon{ Point(2, 2), Point(2, 4), Point(2, 6), Point(2, 4), Point(4, 4) });
    EXPECT_TRUE(remove_sticks(sticky));
    EXPECT_EQ(sticky.contour.points.size(), 4u);
    EXPECT_EQ(sticky.holes.front().points.size(), 5u);
    EXPECT_TRUE(remove_sticks(sticky));
    EXPECT_EQ(sticky.holes.front().points.size(), 3u);

    ExPolygons small{ ExPolygon(square(0, 0, 9)), ExPolygon(square(0, 0, 11), hole(1, 1, 3)),
                      ExPolygon(square(50, 50, 30), hole(60, 60, 2)) };
    EXPECT_TRUE(remove_small_and_small_holes(small, 112.));
    ASSERT_EQ(small.size(), 2u);
    EXPECT_EQ(small[0].contour, square(0, 0, 11)); // net area 121 - 9 = 112 survives
    EXPECT_TRUE(small[0].holes.empty());
    EXPECT_TRUE(small[1].holes.empty());

    ExPolygons largest{ ExPolygon(square(0, 0, 5)), ExPolygon(square(10, 0, 8)), ExPolygon(square(30, 0, 8)) };
    keep_largest_contour_only(largest);
    ASSERT_EQ(largest.size(), 1u);
    EXPECT_EQ(largest.front().contour, square(10, 0, 8));
}

TEST(ExPolygon, FlatIndices)
{
    ExPolygon first(Polygon{ Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10) },
                    Polygon{ Point(2, 2), Point(2, 4), Point(4, 2) });
    ExPolygon second(Polygon{ Point(20, 0), Point(30, 0), Point(30, 10), Point(25, 15), Point(20, 10) });
    const ExPolygonsIndices idx(ExPolygons{ first, second });
    EXPECT_EQ(idx.get_count(), 12u);
    struct Case { uint32_t flat; uint32_t e, p, i; };
    for (const Case c : { Case{ 0, 0, 0, 0 }, { 4, 0, 1, 0 }, { 6, 0, 1, 2 }, { 7, 1, 0, 0 }, { 11, 1, 0, 4 } }) {
        const ExPolygonsIndex id = idx.cvt(c.flat);
        EXPECT_EQ(id.expolygons_index, c.e) << c.flat;
        EXPECT_EQ(id.polygon_index, c.p) << c.flat;
        EXPECT_EQ(id.point_index, c.i) << c.flat;
        EXPECT_EQ(idx.cvt(id), c.flat);
    }
    EXPECT_TRUE(idx.is_last_point({ 0, 0, 3 }));
    EXPECT_TRUE(idx.is_last_point({ 0, 1, 2 }));
    EXPECT_TRUE(idx.is_last_point({ 1, 0, 4 }));
    EXPECT_FALSE(idx.is_last_point({ 0, 1, 1 }));
}
