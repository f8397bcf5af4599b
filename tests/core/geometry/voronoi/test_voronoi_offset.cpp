#include "core/geometry/voronoi/VoronoiOffset.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace Kerfa;
using namespace Kerfa::Voronoi;

namespace {

Lines square_lines(coord_t size)
{
    const Point p[4] = {{0, 0}, {size, 0}, {size, size}, {0, size}};
    return {Line(p[0], p[1]), Line(p[1], p[2]), Line(p[2], p[3]), Line(p[3], p[0])};
}

// Distance from a point to the boundary of the axis-aligned square [0, s]^2.
double dist_to_square(const Point &p, double s)
{
    const double x = double(p.x()), y = double(p.y());
    const double dx = std::max({-x, 0., x - s}), dy = std::max({-y, 0., y - s});
    if (dx > 0. || dy > 0.)
        return std::hypot(dx, dy);
    return std::min({x, y, s - x, s - y});
}

} // namespace

TEST(VoronoiOffset, AnnotationAndDistancesOfASquare)
{
    const coord_t s = 2000000;
    const Lines lines = square_lines(s);
    VD vd;
    vd.construct_voronoi(lines.begin(), lines.end(), true);
    annotate_inside_outside(vd, lines);
    const std::vector<double> dist = signed_vertex_distances(vd, lines);
    ASSERT_EQ(dist.size(), vd.vertices().size());
    size_t corners = 0, centre = 0;
    for (size_t i = 0; i < vd.vertices().size(); ++i) {
        const auto &v = vd.vertices()[i];
        const Point p = Geometry::VoronoiUtils::to_point(v);
        const bool corner = (p.x() == 0 || p.x() == s) && (p.y() == 0 || p.y() == s);
        if (corner) {
            ++corners;
            EXPECT_EQ(vertex_category(v), VertexCategory::OnContour);
            EXPECT_EQ(dist[i], 0.);
        } else if (p == Point(s / 2, s / 2)) {
            ++centre;
            EXPECT_EQ(vertex_category(v), VertexCategory::Inside);
            EXPECT_NEAR(dist[i], -double(s / 2), 1e-6);
        }
    }
    EXPECT_EQ(corners, 4u);
    EXPECT_EQ(centre, 1u);
    for (const auto &e : vd.edges()) {
        EXPECT_NE(edge_category(e), EdgeCategory::Unknown);
        if (e.vertex1() == nullptr)
            EXPECT_EQ(edge_category(e), EdgeCategory::PointsOutside);
    }
    for (const auto &c : vd.cells())
        EXPECT_NE(cell_category(c), CellCategory::Unknown);
}

TEST(VoronoiOffset, OffsetsOfASquare)
{
    const coord_t s = 2000000;
    const Lines lines = square_lines(s);
    VD vd;
    vd.construct_voronoi(lines.begin(), lines.end(), true);

    // Outwards: one curve with rounded corners, every point at distance d.
    const double d = 300000., err = 1000.;
    const Polygons out = offset(vd, lines, d, err);
    ASSERT_EQ(out.size(), 1u);
    for (const Point &p : out.front().points) {
        EXPECT_NEAR(dist_to_square(p, double(s)), d, 2.);
    }
    // Each quarter arc is split into steps no larger than the error allows.
    const double step = 2. * std::acos((d - err) / d);
    const size_t per_corner = size_t(std::ceil((M_PI / 2.) / step)) - 1;
    EXPECT_EQ(out.front().points.size(), 4 * (2 + per_corner));
    EXPECT_GT(out.front().area(), 0.);

    // Inwards: the square shrunk, no arcs.
    const Polygons in = offset(vd, lines, -d, err);
    ASSERT_EQ(in.size(), 1u);
    ASSERT_EQ(in.front().points.size(), 4u);
    for (const Point &p : in.front().points) {
        EXPECT_NEAR(double(std::min(p.x(), s - p.x())), d, 1.);
        EXPECT_NEAR(double(std::min(p.y(), s - p.y())), d, 1.);
    }
    // Deeper than the centre: nothing left.
    EXPECT_TRUE(offset(vd, lines, -double(s), err).empty());
}

TEST(VoronoiOffset, OffsetOfARegionWithAHole)
{
    // A square ring: outer contour counter-clockwise, hole clockwise.
    Lines lines = square_lines(3000000);
    const Point h[4] = {{1000000, 1000000}, {1000000, 2000000}, {2000000, 2000000}, {2000000, 1000000}};
    for (int i = 0; i < 4; ++i)
        lines.emplace_back(h[i], h[(i + 1) % 4]);
    VD vd;
    vd.construct_voronoi(lines.begin(), lines.end(), true);
    // Inwards by less than half the wall: two curves, one each side of the wall.
    const Polygons in = offset(vd, lines, -200000., 1000.);
    ASSERT_EQ(in.size(), 2u);
    EXPECT_NE(in[0].area() > 0., in[1].area() > 0.);
    // By more than half the wall: nothing.
    EXPECT_TRUE(offset(vd, lines, -600000., 1000.).empty());
}

TEST(VoronoiOffset, SupportFunctions)
{
    Vec2f64 a, b;
    EXPECT_EQ(detail::point_point_equal_distance_points(Point(0, 0), Point(10, 0), 5., a, b), 1);
    EXPECT_EQ(a, Vec2f64(5., 0.));
    EXPECT_EQ(b, Vec2f64(5., 0.));
    EXPECT_EQ(detail::point_point_equal_distance_points(Point(0, 0), Point(10, 0), 4., a, b), 0);
    EXPECT_EQ(detail::point_point_equal_distance_points(Point(0, 0), Point(6, 0), 5., a, b), 2);
    EXPECT_NEAR(a.x(), 3., 1e-12);
    EXPECT_NEAR(std::abs(a.y()), 4., 1e-12);
    EXPECT_NEAR(b.y(), -a.y(), 1e-12);

    // Line y = 0, point (0, 4): points at distance 5 from both lie at y = 5.
    EXPECT_EQ(detail::line_point_equal_distance_points(Line(Point(-10, 0), Point(10, 0)), Point(0, 4), 5., a, b), 2);
    EXPECT_NEAR(a.y(), 5., 1e-12);
    EXPECT_NEAR(std::abs(a.x()), std::sqrt(24.), 1e-12);
    EXPECT_NEAR(b.x(), -a.x(), 1e-12);
    EXPECT_EQ(detail::line_point_equal_distance_points(Line(Point(-10, 0), Point(10, 0)), Point(0, 4), 1., a, b), 0);

    // From inside the circle the only crossing is ahead.
    const double t = detail::first_circle_segment_intersection_parameter({0., 0.}, 1., {0., 0.}, {2., 0.});
    EXPECT_NEAR(t, 0.5, 1e-12);
    // Missing the circle: the closest approach, clamped.
    EXPECT_NEAR(detail::first_circle_segment_intersection_parameter({0., 0.}, 1., {-5., 3.}, {10., 0.}), 0.5, 1e-12);
}

TEST(VoronoiOffset, RoughSkeletonOfAStrip)
{
    // A long strip: the middle edge between the long sides is skeleton; the
    // corner branches between sides at right angles are not.
    const Lines lines{Line(Point(0, 0), Point(10000000, 0)), Line(Point(10000000, 0), Point(10000000, 1000000)),
                      Line(Point(10000000, 1000000), Point(0, 1000000)), Line(Point(0, 1000000), Point(0, 0))};
    VD vd;
    vd.construct_voronoi(lines.begin(), lines.end(), true);
    annotate_inside_outside(vd, lines);
    const std::vector<Vec2f64> sk = skeleton_edges_rough(vd, lines, M_PI / 6.);
    ASSERT_EQ(sk.size(), vd.edges().size());
    size_t kept = 0;
    for (size_t i = 0; i < sk.size(); i += 2) {
        if (std::isnan(sk[i].x()))
            continue;
        ++kept;
        EXPECT_NEAR(sk[i].y(), 500000., 1.);
        EXPECT_NEAR(sk[i + 1].y(), 500000., 1.);
        EXPECT_NEAR(std::abs(sk[i + 1].x() - sk[i].x()), 9000000., 1.);
    }
    EXPECT_EQ(kept, 1u);
}
