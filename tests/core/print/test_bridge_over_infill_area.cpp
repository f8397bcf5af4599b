// The two pure helpers of internal bridges: the direction across the sparse
// lines below, and the area covered by bridge lines anchored at both ends.

#include <gtest/gtest.h>

#include <cmath>

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/BridgeOverInfill.hpp"
#include "core/print/Flow.hpp"

using namespace Kerfa;

namespace {

Point P(double x, double y) { return Point(coord_t(scale_(x)), coord_t(scale_(y))); }

Polygon rect(double x0, double y0, double x1, double y1)
{
    return Polygon({ P(x0, y0), P(x1, y0), P(x1, y1), P(x0, y1) });
}

// Parallel lines every 2 mm across [0, 20]², at `angle` radians.
Lines hatch(double angle)
{
    Lines out;
    for (double d = -30.; d <= 30.; d += 2.) {
        const Vec2d dir(std::cos(angle), std::sin(angle)), normal(-dir.y(), dir.x());
        const Vec2d c = Vec2d(10., 10.) + normal * d;
        const Vec2d a = c - dir * 30., b = c + dir * 30.;
        out.emplace_back(P(a.x(), a.y()), P(b.x(), b.y()));
    }
    return out;
}

} // namespace

TEST(BridgeDirection, CrossesTheLinesBelow)
{
    const Polygons area { rect(2, 2, 18, 18) };
    struct Case
    {
        const char *name;
        double lines_angle;
        InfillPattern pattern;
        double infill_direction;
        double expected; // modulo pi
    };
    const Case cases[] = {
        { "lines along x", 0., ipLine, 0., M_PI / 2. },
        { "lines along y", M_PI / 2., ipLine, 0., 0. },
        { "diagonal lines", M_PI / 4., ipRectilinear, 0., 3. * M_PI / 4. },
        { "hilbert turns by a quarter", 0., ipHilbertCurve, 0., M_PI / 2. + M_PI / 4. },
        { "crosshatch from its direction alone", 0., ipCrossHatch, 45., M_PI / 2. },
    };
    for (const Case &c : cases) {
        const double got = estimate_bridge_direction(area, hatch(c.lines_angle), c.pattern, c.infill_direction);
        const double diff = std::remainder(got - c.expected, M_PI);
        EXPECT_NEAR(diff, 0., 0.05) << c.name << ": " << got;
    }
    // Too little outline to sample: the neutral direction.
    EXPECT_DOUBLE_EQ(estimate_bridge_direction({ rect(0, 0, 0.5, 0.5) }, hatch(0.), ipLine, 0.), 0.001);
}

TEST(AnchoredBridgeArea, ReachesTheNextAnchorOnBothEnds)
{
    const Flow flow(0.45f, 0.4f, 0.4f, 0.4f, true);
    // A 10 x 4 mm hole to bridge, lines along y, anchors at y = 0 and y = 10.
    const Polygons area { rect(5, 3, 15, 7) };
    const Lines anchors { Line(P(0, 0), P(20, 0)), Line(P(0, 10), P(20, 10)) };
    const Polygons bridge = build_anchored_bridge_area(area, anchors, flow, M_PI / 2.);
    ASSERT_FALSE(bridge.empty());
    const BoundingBox box = get_extents(bridge);
    EXPECT_NEAR(unscale(double(box.min.y())), -0.45, 0.05) << "one width past the lower anchor";
    EXPECT_NEAR(unscale(double(box.max.y())), 10.45, 0.05) << "one width past the upper anchor";
    EXPECT_NEAR(unscale(double(box.min.x())), 5., 0.05);
    EXPECT_NEAR(unscale(double(box.max.x())), 15., 0.25);
    // Where no anchor lies beyond them, the lines keep their ends.
    const Lines left_anchors { Line(P(0, 0), P(8, 0)), Line(P(0, 10), P(8, 10)) };
    const Polygons partly = build_anchored_bridge_area(area, left_anchors, flow, M_PI / 2.);
    const BoundingBox right = get_extents(intersection(partly, Polygons { rect(11, -5, 14, 15) }));
    ASSERT_TRUE(right.defined);
    EXPECT_NEAR(unscale(double(right.min.y())), 3., 0.05);
    EXPECT_NEAR(unscale(double(right.max.y())), 7., 0.05);
    const BoundingBox left = get_extents(intersection(partly, Polygons { rect(5.5, -5, 7.5, 15) }));
    EXPECT_NEAR(unscale(double(left.min.y())), -0.45, 0.05);
    EXPECT_TRUE(build_anchored_bridge_area({}, anchors, flow, 0.).empty());
}
