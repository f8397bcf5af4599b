// Clipping open polylines, closed loops and lines by regions.

#include "core/geometry/ClipperFixtures.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace Kerfa;
using namespace Kerfa::test;
namespace CLK = Kerfa::ClipperLib;

namespace {
// A piece compared without regard to its direction.
bool same_piece(const Points &actual, Points expected)
{
    if (actual == expected)
        return true;
    std::reverse(expected.begin(), expected.end());
    return actual == expected;
}
} // namespace

TEST(ClipperPolyline, OpenPolylinesInsideAndOutside)
{
    const Polygons  sq { square(0, 0, 100, 100) };
    const Polyline  across { Point(-50, 50), Point(150, 50) };
    const Polyline  inside { Point(10, 10), Point(50, 20), Point(90, 90) };
    const Polylines none;

    const Polylines in = intersection_pl(across, sq);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_TRUE(same_piece(in.front().points, { Point(0, 50), Point(100, 50) })) << describe(in.front().points);
    const Polylines out = diff_pl(across, sq);
    ASSERT_EQ(out.size(), 2u);
    std::set<std::pair<coord_t, coord_t>> ends;
    for (const Polyline &p : out) {
        ASSERT_EQ(p.points.size(), 2u);
        for (const Point &pt : p.points)
            ends.insert({ pt.x(), pt.y() });
    }
    EXPECT_EQ(ends, (std::set<std::pair<coord_t, coord_t>> { { -50, 50 }, { 0, 50 }, { 100, 50 }, { 150, 50 } }));

    const Polylines whole = intersection_pl(Polylines { inside }, sq);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_TRUE(same_piece(whole.front().points, inside.points));
    EXPECT_TRUE(diff_pl(Polylines { inside }, sq).empty());

    // Empty operands.
    EXPECT_TRUE(intersection_pl(none, sq).empty());
    EXPECT_TRUE(diff_pl(none, sq).empty());
    EXPECT_TRUE(intersection_pl(Polylines { inside }, Polygons()).empty());
    const Polylines untouched = diff_pl(Polylines { inside, across }, Polygons());
    ASSERT_EQ(untouched.size(), 2u);

    // Region clip operands: a ring cuts a line through its middle into two pieces inside.
    const ExPolygon ring = make_expolygon(square(0, 0, 100, 100), { square(25, 25, 75, 75) });
    EXPECT_EQ(intersection_pl(across, ring).size(), 2u);
    EXPECT_EQ(intersection_pl(Polylines { across }, ExPolygons { ring }).size(), 2u);
    EXPECT_EQ(diff_pl(across, ring).size(), 3u);
    EXPECT_EQ(diff_pl(Polylines { across }, ExPolygons { ring }).size(), 3u);
    EXPECT_EQ(intersection_pl(Polylines { across }, sq.front()).size(), 1u);
}

TEST(ClipperPolyline, LoneHorizontalSegmentsAreKept)
{
    // One horizontal edge outside every region, with regions on either side
    // or none; kept whole, with no extra points.
    const Polyline right { Point(-50, 0), Point(150, 0) };
    const Polyline left { Point(150, 0), Point(-50, 0) };
    for (const Polygons &clip : { Polygons { square(0, 100, 100, 200) }, Polygons { square(0, -200, 100, -100) }, Polygons {} }) {
        for (const Polyline &line : { right, left }) {
            const Polylines out = diff_pl(line, clip);
            ASSERT_EQ(out.size(), 1u) << describe(line.points);
            EXPECT_TRUE(same_piece(out.front().points, line.points)) << describe(out.front().points);
            EXPECT_TRUE(intersection_pl(line, clip).empty());
        }
    }
    // Inside a region and across one: pieces without the helper midpoint,
    // while real collinear vertices stay.
    const Polygons sq { square(0, -100, 100, 100) };
    const Polylines in = intersection_pl(Polyline { Point(10, 0), Point(90, 0) }, sq);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_TRUE(same_piece(in.front().points, { Point(10, 0), Point(90, 0) })) << describe(in.front().points);
    const Polylines flat = diff_pl(Polyline { Point(-50, 0), Point(-40, 0), Point(-20, 0) }, sq);
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_TRUE(same_piece(flat.front().points, { Point(-50, 0), Point(-40, 0), Point(-20, 0) })) << describe(flat.front().points);
}

TEST(ClipperPolyline, ClosedLoopsAreGluedAtTheirFirstPoint)
{
    // A loop wholly inside comes back closed: one more point than the polygon.
    const Polygon   loop = square(0, 0, 100, 100);
    const Polylines closed = intersection_pl(Polygons { loop }, Polygons { square(-10, -10, 110, 110) });
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed.front().points.size(), loop.points.size() + 1);
    EXPECT_EQ(closed.front().points.front(), closed.front().points.back());
    EXPECT_TRUE(diff_pl(Polygons { loop }, Polygons { square(-10, -10, 110, 110) }).empty());

    // The first point (0, 0) lies in the clip region; the loop leaves it at
    // (50, 0) and comes back at (50, 100). The two pieces meeting at (0, 0)
    // come back as one.
    const Polygons  left { square(-10, -10, 50, 110) };
    const Polylines glued = intersection_pl(Polygons { loop }, left);
    ASSERT_EQ(glued.size(), 1u) << glued.size();
    EXPECT_TRUE(same_piece(glued.front().points, { Point(50, 100), Point(0, 100), Point(0, 0), Point(50, 0) }))
        << describe(glued.front().points);

    // The same with every starting vertex and both directions: whichever end
    // pairing the library produces, the result is one piece through (0, 0).
    for (bool reverse : { false, true })
        for (size_t start = 0; start < 4; ++start) {
            Polygon rotated = reverse ? reversed(loop) : loop;
            std::rotate(rotated.points.begin(), rotated.points.begin() + std::ptrdiff_t(start), rotated.points.end());
            const Polylines pieces = intersection_pl(Polygons { rotated }, left);
            ASSERT_EQ(pieces.size(), 1u) << start << reverse;
            EXPECT_TRUE(same_piece(pieces.front().points, { Point(50, 100), Point(0, 100), Point(0, 0), Point(50, 0) }))
                << start << reverse << describe(pieces.front().points);
            const Polylines outside = diff_pl(Polygons { rotated }, left);
            ASSERT_EQ(outside.size(), 1u) << start << reverse;
            EXPECT_TRUE(same_piece(outside.front().points, { Point(50, 0), Point(100, 0), Point(100, 100), Point(50, 100) }))
                << start << reverse << describe(outside.front().points);
        }

    EXPECT_TRUE(intersection_pl(Polygons(), left).empty());
    EXPECT_TRUE(intersection_pl(Polygons { Polygon() }, left).empty());
}

TEST(ClipperPolyline, Lines)
{
    const Polygons sq { square(0, 0, 100, 100) };
    const Lines    crossing { Line(Point(-50, 50), Point(150, 50)) };
    const Lines    in = _clipper_ln(CLK::ctIntersection, crossing, sq);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_TRUE(same_piece({ in[0].a, in[0].b }, { Point(0, 50), Point(100, 50) }));
    EXPECT_EQ(_clipper_ln(CLK::ctDifference, crossing, sq).size(), 2u);

    const Lines outside { Line(Point(200, 0), Point(300, 100)) };
    EXPECT_TRUE(_clipper_ln(CLK::ctIntersection, outside, sq).empty());
    const Lines kept = _clipper_ln(CLK::ctDifference, outside, sq);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(same_piece({ kept[0].a, kept[0].b }, { outside[0].a, outside[0].b }));

    // A degenerate line contributes nothing.
    EXPECT_TRUE(_clipper_ln(CLK::ctIntersection, Lines { Line(Point(5, 5), Point(5, 5)) }, sq).empty());
}
