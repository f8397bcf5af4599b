// Travel routing inside and around objects: planned paths must stay off the
// walls, keep to the detour limit and fall back to the straight travel.

#include "ExportFixture.hpp"

#include "core/gcode/AvoidCrossingPerimeters.hpp"
#include "core/print/Layer.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

Point pt(double x, double y) { return export_pt(x, y); }

ExPolygon poly_mm(std::initializer_list<std::pair<double, double>> contour)
{
    ExPolygon out;
    for (const auto &[x, y] : contour)
        out.contour.points.push_back(pt(x, y));
    return out;
}

// A 30 mm square with a 10 mm wide notch cut in from the right side.
ExPolygon c_shape()
{
    return poly_mm({{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 20}, {30, 20}, {30, 30}, {0, 30}});
}

// Independent of the planner: the open segments cross (touching ends ignored).
bool crosses(const Point &a, const Point &b, const Point &c, const Point &d)
{
    auto orient = [](const Point &p, const Point &q, const Point &r) {
        const double v = double(q.x() - p.x()) * double(r.y() - p.y()) - double(q.y() - p.y()) * double(r.x() - p.x());
        return v > 0 ? 1 : (v < 0 ? -1 : 0);
    };
    return orient(a, b, c) * orient(a, b, d) < 0 && orient(c, d, a) * orient(c, d, b) < 0;
}

size_t wall_crossings(const Polyline &path, const ExPolygon &shape)
{
    size_t n = 0;
    Polygons walls{shape.contour};
    walls.insert(walls.end(), shape.holes.begin(), shape.holes.end());
    for (const Line &seg : path.lines())
        for (const Polygon &w : walls)
            for (const Line &edge : w.lines())
                n += crosses(seg.a, seg.b, edge.a, edge.b) ? 1 : 0;
    return n;
}

struct Planner
{
    ExportPrint p{gcfMarlinFirmware, "part", 1, 1};
    Layer *layer = nullptr;
    AvoidCrossingPerimeters acp;

    explicit Planner(ExPolygons shape)
    {
        layer = p.print.m_objects.front()->layers().front();
        layer->sliced_polygons = std::move(shape);
        acp.init_layer(*layer);
    }

    Polyline plan(const Point &from, const Point &to, double detour = 0., bool percent = false, bool external = false)
    {
        TravelRequest r;
        r.print = &p.print;
        r.layer = layer;
        r.last_position = from;
        r.external = external;
        r.max_detour = detour;
        r.max_detour_percent = percent;
        return acp.travel_to(r, to);
    }
};

} // namespace

TEST(AvoidCrossingPerimeters, TravelsAroundNotchesAndHolesCrossNoWall)
{
    ExPolygon holed = square_mm(0, 0, 40);
    Polygon hole = square_mm(10, 10, 20).contour;
    hole.reverse();
    holed.holes.push_back(hole);
    struct Case
    {
        const char *name;
        ExPolygon shape;
        Point from, to;
    };
    const Case cases[] = {
        {"C-shape arm to arm", c_shape(), pt(25, 5), pt(25, 25)},
        {"C-shape deep in arms", c_shape(), pt(28, 2), pt(28, 28)},
        {"around a hole", holed, pt(5, 20), pt(35, 20)},
        {"diagonal past a hole", holed, pt(5, 6), pt(35, 34)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Planner planner({c.shape});
        ASSERT_GT(wall_crossings(Polyline(c.from, c.to), c.shape), 0u);
        const Polyline path = planner.plan(c.from, c.to);
        ASSERT_GE(path.size(), 3u);
        EXPECT_EQ(path.first_point(), c.from);
        EXPECT_EQ(path.last_point(), c.to);
        EXPECT_EQ(wall_crossings(path, c.shape), 0u);
        EXPECT_GT(planner.acp.last_intersection_count(), 0u);
        // Routed inside the part, not around the outside.
        for (const Point &q : path.points)
            EXPECT_TRUE(c.shape.contains(q, true)) << q.x() << "," << q.y();
        // Consecutive points are distinct.
        for (size_t i = 1; i < path.size(); ++i)
            EXPECT_NE(path.points[i - 1], path.points[i]);
    }
}

TEST(AvoidCrossingPerimeters, DetourLimitFallsBackToTheStraightTravel)
{
    const Point from = pt(25, 5), to = pt(25, 25);
    Planner planner({c_shape()});
    const Polyline free_path = planner.plan(from, to);
    const double direct = (to - from).cast<double>().norm();
    const double detour_mm = (free_path.length() - direct) * SCALING_FACTOR;
    ASSERT_GT(detour_mm, 1.);

    struct Case
    {
        double value;
        bool percent;
        bool straight;
    };
    const Case cases[] = {
        {0., false, false},                                  // no limit
        {detour_mm + 0.5, false, false},                     // within the limit
        {detour_mm - 0.5, false, true},                      // just beyond
        {100. * (detour_mm + 0.5) / (direct * SCALING_FACTOR), true, false},
        {100. * (detour_mm - 0.5) / (direct * SCALING_FACTOR), true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << (c.percent ? "%" : " mm"));
        const Polyline path = planner.plan(from, to, c.value, c.percent);
        if (c.straight) {
            EXPECT_EQ(path.points, (Points{from, to}));
            EXPECT_EQ(planner.acp.last_intersection_count(), 0u);
        } else
            EXPECT_EQ(path.points, free_path.points);
    }
    // A percentage of a zero-length travel allows no detour at all.
    EXPECT_EQ(planner.plan(from, from, 50., true).size(), 2u);
}

TEST(AvoidCrossingPerimeters, TravelsInsideOneIslandOrOffTheBoundaryGoStraight)
{
    // Many islands: 5 x 5 squares of 4 mm, 2 mm apart.
    ExPolygons islands;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            islands.push_back(square_mm(6. * i, 6. * j, 4.));
    Planner planner(islands);
    EXPECT_EQ(planner.acp.shrunk_islands().size(), 25u);

    // Inside one island: not routed, no boundary is even built.
    Polyline inside = planner.plan(pt(12.5, 12.5), pt(15.5, 15.5));
    EXPECT_EQ(inside.points, (Points{pt(12.5, 12.5), pt(15.5, 15.5)}));
    EXPECT_TRUE(planner.acp.internal_boundary().polygons.empty());

    // Between islands the plan keeps its ends and each island is left and
    // entered only once per island on its way.
    const Point from = pt(1, 1), to = pt(27, 1);
    Polyline across = planner.plan(from, to);
    EXPECT_EQ(across.first_point(), from);
    EXPECT_EQ(across.last_point(), to);
    EXPECT_EQ(planner.acp.internal_boundary().polygons.size(), 25u);

    // The same plan on repeat: the boundary is reused and the answer is stable.
    EXPECT_EQ(planner.plan(from, to).points, across.points);

    // A layer without islands never routes.
    Planner empty(ExPolygons{});
    EXPECT_TRUE(empty.acp.shrunk_islands().empty());
    EXPECT_EQ(empty.plan(from, to).points, (Points{from, to}));
}

TEST(AvoidCrossingPerimeters, ExternalRoutingPlansInBedCoordinatesAndReturnsObjectCoordinates)
{
    ExPolygon holed = square_mm(0, 0, 40);
    Polygon hole = square_mm(10, 10, 20).contour;
    hole.reverse();
    holed.holes.push_back(hole);
    Planner planner({holed});
    const Point from = pt(5, 20), to = pt(35, 20);
    TravelRequest r;
    r.print = &planner.p.print;
    r.layer = planner.layer;
    r.last_position = from;
    r.origin = Vec2d(0., 0.); // the instance sits at the bed origin
    r.external = true;
    const Polyline path = planner.acp.travel_to(r, to);
    EXPECT_EQ(path.first_point(), from);
    EXPECT_EQ(path.last_point(), to);
    ASSERT_FALSE(planner.acp.external_boundary().polygons.empty());
    // Around the widened hole: nothing of the plan enters the hole.
    for (const Line &seg : path.lines())
        EXPECT_FALSE(crosses(seg.a, seg.b, hole.points[0], hole.points[2]) &&
                     crosses(seg.a, seg.b, hole.points[1], hole.points[3]));
    EXPECT_EQ(wall_crossings(path, ExPolygon(hole)), 0u);

    // Shifted origin: the plan is made on the bed and moved back.
    r.origin = Vec2d(100., 50.);
    const Polyline shifted = planner.acp.travel_to(r, to);
    EXPECT_EQ(shifted.first_point(), from);
    EXPECT_EQ(shifted.last_point(), to);
}

TEST(AvoidCrossingPerimeters, BoundaryArcLengthsAndPointOffsets)
{
    AvoidCrossingPerimeters::Boundary b;
    Polygons polys{square_mm(0, 0, 10).contour, Polygon(Points{pt(50, 50)})};
    AvoidCrossingPerimeters::init_boundary(b, std::move(polys));
    ASSERT_EQ(b.arc_lengths.size(), 2u);
    const float side = float(scale_(10.));
    EXPECT_EQ(b.arc_lengths[0], (std::vector<float>{0.f, side, 2 * side, 3 * side, 4 * side}));
    EXPECT_EQ(b.arc_lengths[1], (std::vector<float>{0.f, 0.f}));
    EXPECT_TRUE(b.bounding_box.defined);
    EXPECT_DOUBLE_EQ(b.bounding_box.min.x(), -100.);

    // Offsets lie a scaled epsilon to the left: inside a CCW square.
    const Polygon &sq = b.polygons[0];
    const Point corner = AvoidCrossingPerimeters::get_middle_point_offset(sq, 3, 1, sq.points[0], 100);
    EXPECT_GT(corner.x(), 0);
    EXPECT_GT(corner.y(), 0);
    const Point mid = AvoidCrossingPerimeters::get_middle_point_offset(sq, 0, 1, pt(5, 0), 100);
    EXPECT_EQ(mid, Point(pt(5, 0).x(), 100));
}

TEST(AvoidCrossingPerimeters, ExactCrossingTestAtSharedVerticesAndOverlaps)
{
    struct Case
    {
        const char *name;
        Point p, n, q1, q2;
        bool cross;
    };
    const Case cases[] = {
        {"proper crossing", Point(0, -5), Point(0, 5), Point(-5, 0), Point(5, 0), true},
        {"disjoint", Point(0, 1), Point(0, 5), Point(-5, 0), Point(5, 0), false},
        {"starts on the edge", Point(0, 0), Point(0, 5), Point(-5, 0), Point(5, 0), true},
        {"shares an end point only", Point(5, 0), Point(9, 7), Point(-5, 0), Point(5, 0), false},
        {"collinear overlap", Point(2, 0), Point(8, 0), Point(-5, 0), Point(5, 0), true},
        {"collinear apart", Point(6, 0), Point(8, 0), Point(-5, 0), Point(5, 0), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AvoidCrossingPerimeters::segments_cross(c.p, c.n, c.q1, c.q2), c.cross) << c.name;
}

TEST(InnerOffset, ResamplingAddsPointsNearVerticesAndAlongLongEdges)
{
    struct Case
    {
        double len, a, m;
        size_t points_per_edge;
    };
    const Case cases[] = {
        {10., 5., 100., 1},  // exactly 2a: left alone
        {10., 2., 100., 3},  // two near-vertex points
        {10., 1., 3., 5},    // middle 8 long, m = 3: ceil(8/3) - 1 = 2 more
    };
    for (const Case &c : cases) {
        Points sq = square_mm(0, 0, c.len).contour.points;
        resample_polygon(sq, scale_(c.a), scale_(c.m));
        EXPECT_EQ(sq.size(), 4 * c.points_per_edge) << c.len << " " << c.a << " " << c.m;
    }
}

TEST(InnerOffset, PullsWideIslandsInAndLeavesTinyOnesAlone)
{
    const double depth = scale_(0.6);
    const ExPolygons out = inner_offset({square_mm(0, 0, 20), square_mm(50, 50, 0.05)}, depth);
    ASSERT_EQ(out.size(), 2u);
    // Far from every other wall: moved in by the full depth.
    const BoundingBox box = get_extents(out[0].contour);
    EXPECT_NEAR(box.min.x(), depth, scale_(0.01));
    EXPECT_NEAR(box.max.x(), scale_(20.) - depth, scale_(0.01));
    // Below (0.1 mm)^2: kept as it is.
    EXPECT_EQ(get_extents(out[1].contour), get_extents(square_mm(50, 50, 0.05).contour));

    // A strip narrower than the minimum width is not shrunk across (only its
    // ends, where the facing wall is near along the outline, move in).
    const ExPolygons strip = inner_offset({square_mm(0, 0, 20, 0.3)}, depth);
    ASSERT_EQ(strip.size(), 1u);
    const BoundingBox sbox = get_extents(strip[0].contour);
    EXPECT_NEAR(sbox.min.y(), 0., scale_(0.01));
    EXPECT_NEAR(sbox.max.y(), scale_(0.3), scale_(0.01));
    EXPECT_LT(sbox.min.x(), scale_(1.));
}
