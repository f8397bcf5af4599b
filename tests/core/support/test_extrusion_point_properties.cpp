// Path points annotated against the pieces extruded on the layer below:
// distances, inserted crossings, subdivision and curvature.

#include "core/support/ExtrusionPointProperties.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Kerfa;
using namespace Kerfa::SupportSpotsGenerator;

namespace {

Point pt(double x, double y) { return Point(coord_t(scale_(x)), coord_t(scale_(y))); }

ExtrusionLinesIndex index_of(const std::vector<std::pair<Vec2f, Vec2f>> &pieces)
{
    std::vector<ExtrusionLine> lines;
    for (const auto &[a, b] : pieces)
        lines.emplace_back(a, b);
    return ExtrusionLinesIndex(std::move(lines));
}

std::vector<double> xs(const std::vector<ExtendedPoint> &points)
{
    std::vector<double> out;
    for (const ExtendedPoint &p : points)
        out.push_back(p.position.x());
    return out;
}

void expect_near_all(const std::vector<double> &got, const std::vector<double> &want, double tol)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tol) << "point " << i;
}

// A closed square of side `s` from the origin, counter-clockwise (or
// clockwise), with the first point repeated at the end.
Points square_loop(double s, bool ccw)
{
    Points p = { pt(0, 0), pt(s, 0), pt(s, s), pt(0, s), pt(0, 0) };
    if (!ccw)
        std::reverse(p.begin(), p.end());
    return p;
}

} // namespace

// Distances are measured to the nearest piece below; with nothing below they
// are infinite, and only subdivision adds points.
TEST(ExtrusionPointProperties, SubdivisionAndDistancesWithoutAnythingBelow)
{
    const ExtrusionLinesIndex empty;
    struct Case
    {
        double length, max_line_length;
        std::vector<double> want_x;
    };
    const Case cases[] = {
        { 40., 16., { 0., 16., 32., 40. } },
        { 10., 16., { 0., 10. } },
        { 32., 16., { 0., 16., 32. } }, // the step that lands on the end is not a point of its own
        { 40., -1., { 0., 40. } },      // no subdivision asked
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length) + ", max " + std::to_string(c.max_line_length));
        const auto points =
            estimate_points_properties({ pt(0, 0), pt(c.length, 0) }, empty, 0.4f, float(c.max_line_length));
        expect_near_all(xs(points), c.want_x, 1e-6);
        for (const ExtendedPoint &p : points) {
            EXPECT_TRUE(std::isinf(p.distance));
            EXPECT_EQ(p.curvature, 0.f) << "a straight path does not turn";
        }
    }

    // Pieces below: the distance to the nearest one.
    const ExtrusionLinesIndex below = index_of({ { Vec2f(0.f, -1.f), Vec2f(40.f, -1.f) } });
    const auto points = estimate_points_properties({ pt(0, 0), pt(40, 0) }, below, 0.4f, 16.f);
    ASSERT_EQ(points.size(), 4u);
    for (const ExtendedPoint &p : points)
        EXPECT_NEAR(p.distance, 1.f, 1e-5f);
    EXPECT_TRUE(estimate_points_properties({}, below, 0.4f, 16.f).empty());
}

// Where the path leaves a piece below, the crossings of the edge between the
// two points are inserted, except those within a quarter width of an end.
TEST(ExtrusionPointProperties, CrossingsOfPiecesBelowAreInserted)
{
    const ExtrusionLinesIndex below = index_of({
        { Vec2f(0.f, -5.f), Vec2f(0.f, 5.f) },     // the path starts on it
        { Vec2f(5.f, -5.f), Vec2f(5.f, 5.f) },     // crossed in the middle
        { Vec2f(9.95f, -5.f), Vec2f(9.95f, 5.f) }, // crossed 0.05 mm before the end
    });
    const auto points = estimate_points_properties({ pt(0, 0), pt(10, 0) }, below, 0.4f, -1.f);
    expect_near_all(xs(points), { 0., 5., 10. }, 1e-5);
    EXPECT_EQ(points[0].distance, 0.f);
    EXPECT_EQ(points[1].distance, 0.f);
    EXPECT_NEAR(points[2].distance, 0.05f, 1e-5f);

    // Both ends off the pieces: no crossing is looked for.
    const auto off = estimate_points_properties({ pt(1, 0), pt(9, 0) }, below, 0.4f, -1.f);
    expect_near_all(xs(off), { 1., 9. }, 1e-6);
}

// The strongest turn over 3, 9 and 16 mm windows: positive to the left,
// negative to the right, zero at the ends of an open path.
TEST(ExtrusionPointProperties, CurvatureFollowsTheTurns)
{
    const ExtrusionLinesIndex empty;
    // A right angle with long legs: at the corner the 3 mm window sees a
    // quarter turn.
    const auto left = estimate_points_properties({ pt(0, 0), pt(20, 0), pt(20, 20) }, empty, 0.4f, -1.f);
    ASSERT_EQ(left.size(), 3u);
    EXPECT_NEAR(left[1].curvature, M_PI / 2. / 3., 1e-5);
    EXPECT_EQ(left[0].curvature, 0.f);
    EXPECT_EQ(left[2].curvature, 0.f);
    const auto right = estimate_points_properties({ pt(0, 0), pt(20, 0), pt(20, -20) }, empty, 0.4f, -1.f);
    EXPECT_NEAR(right[1].curvature, -M_PI / 2. / 3., 1e-5);

    // Closed loops turn at every corner, the first point included; the side
    // is shorter than half the longest window, so windows wrap around.
    for (const bool ccw : { true, false }) {
        SCOPED_TRACE(ccw ? "counter-clockwise" : "clockwise");
        const auto loop = estimate_points_properties(square_loop(2., ccw), empty, 0.4f, -1.f);
        ASSERT_EQ(loop.size(), 5u);
        for (const ExtendedPoint &p : loop) {
            EXPECT_GT(std::abs(p.curvature), 0.1f);
            EXPECT_EQ(p.curvature > 0.f, ccw);
        }
    }

    // Straight, and everything on one spot: no turn anywhere.
    for (const Points &flat : { Points{ pt(0, 0), pt(5, 0), pt(9, 0), pt(30, 0) }, Points(4, pt(3, 3)) })
        for (const ExtendedPoint &p : estimate_points_properties(flat, empty, 0.4f, 16.f))
            EXPECT_EQ(p.curvature, 0.f);
}
