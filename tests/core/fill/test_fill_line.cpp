// Line infill: straight and leaning lines in turn, ends pushed past the
// boundary, joins between neighbouring ends, full-density spacing.

#include <gtest/gtest.h>

#include <cstdlib>

#include "FillTestShapes.hpp"
#include "core/fill/FillLine.hpp"

using namespace FillTest;

namespace {

struct LineProbe : FillLine
{
    LineProbe() { spacing = 0.45; }
    Polylines fill(const FillParams &params, const ExPolygon &area, float angle = 0.f, Point ref = Point(0, 0))
    {
        Polylines out;
        _fill_surface_single(params, 1, InfillDirection(angle, ref), area, out);
        return out;
    }
    coord_t line_spacing() const { return _line_spacing; }
    coord_t oscillation() const { return _line_oscillation; }
};

} // namespace

TEST(FillLine, EvenLinesStraightOddLinesLeanAndEndsReachPastTheBoundary)
{
    // Density 0.5: lines 0.9 mm apart, odd ones leaning 0.45 mm to each side.
    LineProbe f;
    const Polylines pieces = f.fill(params_for(0.5f, 0.f), square(10.));
    ASSERT_EQ(f.line_spacing(), 900000);
    ASSERT_EQ(f.oscillation(), 450000);
    // x = 0, 0.9, ... 9.9 mm: twelve lines, each one piece across the square.
    ASSERT_EQ(pieces.size(), 12u);
    const coord_t extra = 135000; // 0.3 of a line width
    size_t straight = 0, leaning = 0;
    for (const Polyline &p : pieces) {
        ASSERT_EQ(p.points.size(), 2u);
        if (std::max(p.points[0].x(), p.points[1].x()) > coord_t(scale_(9.5)))
            continue; // the last line leans out through the right side
        const Point lo = p.points[0].y() < p.points[1].y() ? p.points[0] : p.points[1];
        const Point hi = p.points[0].y() < p.points[1].y() ? p.points[1] : p.points[0];
        // Laid over the area's box, then lengthened vertically at both ends.
        EXPECT_EQ(lo.y(), -extra);
        EXPECT_EQ(hi.y(), coord_t(scale_(10.)) + extra);
        const coord_t mid_x = (lo.x() + hi.x()) / 2;
        if (lo.x() == hi.x()) {
            ++straight;
            EXPECT_EQ(mid_x % 1800000, 0) << mid_x;
        } else {
            ++leaning;
            EXPECT_NEAR(double(mid_x % 1800000), 900000., 2.);
            // Lengthening is vertical: the ends keep their lean.
            EXPECT_EQ(hi.x() - lo.x(), 900000);
        }
    }
    EXPECT_EQ(straight, 6u);
    EXPECT_EQ(leaning, 5u);
}

TEST(FillLine, LinesJustPastTheRightEdgeAreStillLaid)
{
    // Lines are 1.8 mm apart at density 0.25; the one at x = 1.8 mm is laid
    // while it lies within 100 units of the area's right edge.
    struct Case
    {
        coord_t right;
        size_t pieces;
    };
    for (const Case &c : { Case { 1800000 - 50, 2 }, Case { 1800000, 2 }, Case { 1800000 - 150, 1 } }) {
        SCOPED_TRACE(c.right);
        LineProbe f;
        const ExPolygon area(Polygon({ Point(0, 0), Point(c.right, 0), Point(c.right, 5000000), Point(0, 5000000) }));
        EXPECT_EQ(f.fill(params_for(0.25f, 0.f), area).size(), c.pieces);
    }
}

TEST(FillLine, NeighbouringEndsJoinOnlyWhereTheJoinStaysInside)
{
    const FillParams joined = params_for(0.5f);
    const FillParams loose = params_for(0.5f, 0.f);
    struct Case
    {
        const char *name;
        ExPolygon area;
        size_t joined;
    };
    // A square becomes one zig-zag path. A U opening downwards: the lines of
    // the two legs must not be joined across the gap between them.
    const ExPolygon u(Polygon({ P(0, 0), P(3, 0), P(3, 8), P(7, 8), P(7, 0), P(10, 0), P(10, 10), P(0, 10) }));
    const Case cases[] = { { "square", square(10.), 1 }, { "u", u, 0 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LineProbe a, b;
        const Polylines separate = a.fill(loose, c.area);
        const Polylines paths = b.fill(joined, c.area);
        EXPECT_TRUE(all_inside({ c.area }, separate, 0.2));
        EXPECT_LT(paths.size(), separate.size());
        if (c.joined != 0) {
            EXPECT_EQ(paths.size(), c.joined);
        }
        size_t points = 0;
        for (const Polyline &p : paths)
            points += p.points.size();
        EXPECT_EQ(points, 2 * separate.size()) << "joining adds no points of its own";
        // Every join stays inside the area grown by half a line width.
        EXPECT_TRUE(all_inside({ c.area }, paths, 0.225 + 0.16));
        if (c.joined == 0) {
            const Polygons gap = { Polygon(rect(3.3, -1, 6.7, 7.7)) };
            EXPECT_TRUE(intersection_pl(paths, gap).empty()) << "a join crosses the U's gap";
        }
    }
}

TEST(FillLine, FullDensitySpreadsWholeLinesButKeepsTheLean)
{
    LineProbe f;
    f.angle = -float(M_PI / 2.); // the base adds 90 degrees: lines along y
    FillParams params = params_for(1.f, 0.f);
    params.keep_spacing = false;
    Surface surface(SurfaceType::InternalSolid, square(10.));
    const Polylines lines = f.fill_surface(&surface, params);
    // The area shrunk by half a spacing is 9.55 mm wide: 21 gaps of 0.454761 mm.
    EXPECT_EQ(f.line_spacing(), 454761);
    EXPECT_NEAR(f.spacing, 0.454761, 1e-9);
    EXPECT_EQ(f.oscillation(), 0);
    EXPECT_EQ(lines.size(), 22u);
    for (const Polyline &p : lines)
        EXPECT_NEAR(double(p.points.front().x()), double(p.points.back().x()), 2.) << "no lean at full density";

    // Keeping the spacing leaves it as set.
    LineProbe kept;
    kept.angle = f.angle;
    params.keep_spacing = true;
    kept.fill_surface(&surface, params);
    EXPECT_EQ(kept.spacing, 0.45);
    EXPECT_EQ(kept.line_spacing(), 450000);
}

TEST(FillLine, LinesFollowTheDirectionAndItsReferenceGrid)
{
    // Turned by 90 degrees the lines run along x, on a grid 0.9 mm apart
    // through the reference point.
    LineProbe f;
    const Polylines lines = f.fill(params_for(0.5f, 0.f), square(10.), float(M_PI / 2.), Point(0, 300000));
    size_t straight = 0;
    for (const Polyline &p : lines) {
        const Point a = p.points.front(), b = p.points.back();
        EXPECT_GT(std::abs(a.x() - b.x()), std::abs(a.y() - b.y()) * 5);
        if (std::abs(a.y() - b.y()) > 2)
            continue;
        ++straight;
        const coord_t r = ((a.y() - 300000) % 900000 + 900000) % 900000;
        EXPECT_TRUE(r <= 2 || r >= 900000 - 2) << a.y();
    }
    EXPECT_GE(straight, 5u);
}
