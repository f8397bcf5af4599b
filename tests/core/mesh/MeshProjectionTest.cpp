#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "core/mesh/MeshFixtures.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"

using namespace Kerfa;
using Kerfa::test::make_box;

namespace {

using PointSet = std::set<std::pair<coord_t, coord_t>>;

PointSet as_set(const Points &pts)
{
    PointSet s;
    for (const Point &p : pts)
        s.emplace(p.x(), p.y());
    return s;
}

__int128 cross(const Point &o, const Point &a, const Point &b)
{
    return __int128(a.x() - o.x()) * (b.y() - o.y()) - __int128(a.y() - o.y()) * (b.x() - o.x());
}

// Strict corners of the hull by brute force: a is a corner when some b makes
// every point lie left of a->b or on the segment [a, b].
PointSet brute_force_hull(const Points &pts)
{
    PointSet corners;
    for (const Point &a : pts)
        for (const Point &b : pts) {
            if (a == b)
                continue;
            bool edge = true;
            for (const Point &p : pts) {
                const __int128 c = cross(a, b, p);
                if (c < 0) {
                    edge = false;
                    break;
                }
                if (c == 0) {
                    const __int128 d = __int128(p.x() - a.x()) * (b.x() - a.x()) + __int128(p.y() - a.y()) * (b.y() - a.y());
                    const __int128 l = __int128(b.x() - a.x()) * (b.x() - a.x()) + __int128(b.y() - a.y()) * (b.y() - a.y());
                    if (d < 0 || d > l) {
                        edge = false;
                        break;
                    }
                }
            }
            if (edge) {
                corners.emplace(a.x(), a.y());
                corners.emplace(b.x(), b.y());
            }
        }
    return corners;
}

Polygon square(coord_t x0, coord_t y0, coord_t x1, coord_t y1)
{
    return Polygon(Points{ { x0, y0 }, { x1, y0 }, { x1, y1 }, { x0, y1 } });
}

// Each expected point has a got point within `tol` scaled units, and the
// counts agree.
void expect_same_points(const Points &got, const Points &expected, coord_t tol = 2)
{
    EXPECT_EQ(got.size(), expected.size());
    for (const Point &e : expected)
        EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const Point &g) {
            return std::abs(g.x() - e.x()) <= tol && std::abs(g.y() - e.y()) <= tol;
        })) << e.x() << ", " << e.y();
}

// Same corners (up to float rounding), counter-clockwise.
void expect_same_ring(const Polygon &got, const Polygon &expected)
{
    expect_same_points(got.points, expected.points);
    EXPECT_GT(got.area(), 0.);
}

} // namespace

TEST(MeshProjection, ConvexHullMatchesBruteForce)
{
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> coord(-50, 50);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        indexed_triangle_set its;
        const int n = 3 + round * 3;
        for (int i = 0; i < n; ++i)
            its.vertices.emplace_back(float(coord(rng)), float(coord(rng)) * 0.5f, float(coord(rng)));
        // A few repeats and one collinear run, which must not show as corners.
        its.vertices.push_back(its.vertices.front());
        its.vertices.emplace_back(60.f, 0.f, 0.f);
        its.vertices.emplace_back(60.f, 10.f, 0.f);
        its.vertices.emplace_back(60.f, 20.f, 0.f);
        TriangleMesh mesh(its);
        Points scaled;
        for (const Vec3f &v : its.vertices)
            scaled.emplace_back(coord_t(double(v.x()) / SCALING_FACTOR), coord_t(double(v.y()) / SCALING_FACTOR));
        const Polygon hull = mesh.convex_hull();
        EXPECT_EQ(as_set(hull.points), brute_force_hull(scaled));
        EXPECT_EQ(hull.points.size(), as_set(hull.points).size());
        EXPECT_TRUE(hull.is_counter_clockwise());
    }
}

TEST(MeshProjection, ConvexHullEdgeCases)
{
    // Scaling widens to double before dividing, and truncates.
    indexed_triangle_set its;
    its.vertices = { { 1.0000009f, 0.f, 0.f }, { 2.f, 0.f, 0.f }, { 2.f, 1.f, 0.f } };
    const Polygon hull = TriangleMesh(its).convex_hull();
    ASSERT_EQ(hull.points.size(), 3u);
    EXPECT_EQ(as_set(hull.points).count({ 1000000, 0 }), 1u);

    indexed_triangle_set two;
    two.vertices = { { 0.f, 0.f, 0.f }, { 1.f, 1.f, 5.f }, { 1.f, 1.f, 0.f } };
    EXPECT_TRUE(TriangleMesh(two).convex_hull().points.empty());
    EXPECT_TRUE(TriangleMesh().convex_hull().points.empty());
}

TEST(MeshProjection, ConvexHull3D)
{
    // The cube plus an unused vertex at its centre.
    indexed_triangle_set its = make_box();
    its.vertices.emplace_back(0.5f, 0.5f, 0.5f);
    const TriangleMesh hull = TriangleMesh(its).convex_hull_3d();
    EXPECT_EQ(hull.its.vertices.size(), 8u);
    EXPECT_EQ(hull.stats().number_of_facets, 12u);
    EXPECT_EQ(hull.stats().open_edges, 0);
    EXPECT_EQ(hull.stats().number_of_parts, 1);
    EXPECT_NEAR(hull.stats().volume, 1.f, 1e-5f);
    EXPECT_EQ(hull.stats().size, Vec3f(1, 1, 1));

    // A non-convex mesh: the hull of a tube is its outer box.
    const TriangleMesh tube_hull = TriangleMesh(Kerfa::test::make_tube()).convex_hull_3d();
    EXPECT_NEAR(tube_hull.stats().volume, 1000.f, 1e-2f);
    EXPECT_EQ(tube_hull.its.vertices.size(), 8u);

    EXPECT_TRUE(TriangleMesh().convex_hull_3d().empty());
}

TEST(MeshProjection, HullAboveHeight)
{
    // Square pyramid, base [0, 2]^2 at z = 0, apex (1, 1, 2): above z = 1 it
    // is the square [0.5, 1.5]^2.
    indexed_triangle_set pyramid;
    pyramid.vertices = { { 0, 0, 0 }, { 2, 0, 0 }, { 2, 2, 0 }, { 0, 2, 0 }, { 1, 1, 2 } };
    pyramid.indices = { { 0, 2, 1 }, { 0, 3, 2 }, { 0, 1, 4 }, { 1, 2, 4 }, { 2, 3, 4 }, { 3, 0, 4 } };
    const Polygon top = square(500000, 500000, 1500000, 1500000);
    expect_same_ring(its_convex_hull_2d_above(pyramid, Matrix3f::Identity(), 1.f), top);

    Transform3f lowered = Transform3f::Identity();
    lowered.translate(Vec3f(0.f, 0.f, -1.f));
    expect_same_ring(its_convex_hull_2d_above(pyramid, lowered, 0.f), top);

    // Turned a quarter about Z: the square moves to x in [-1.5, -0.5].
    const Matrix3f turn = Eigen::AngleAxisf(float(M_PI / 2.), Vec3f::UnitZ()).toRotationMatrix();
    const Polygon turned = its_convex_hull_2d_above(pyramid, turn, 1.f);
    ASSERT_EQ(turned.points.size(), 4u);
    EXPECT_NEAR(turned.area(), 1e12, 1e4);
    for (const Point &p : turned.points) {
        EXPECT_NEAR(double(p.x()), p.x() < -1000000 ? -1500000. : -500000., 2.);
        EXPECT_NEAR(double(p.y()), p.y() < 1000000 ? 500000. : 1500000., 2.);
    }

    // The box footprint at mid height; nothing above its top.
    const indexed_triangle_set box = make_box(1, 1, 2);
    expect_same_ring(its_convex_hull_2d_above(box, Matrix3f::Identity(), 1.f), square(0, 0, 1000000, 1000000));
    EXPECT_TRUE(its_convex_hull_2d_above(box, Matrix3f::Identity(), 3.f).points.empty());

    // The collecting form appends to what the list holds.
    Points pts{ Point(-7, -7) };
    its_collect_mesh_projection_points_above(box, Matrix3f::Identity(), 3.f, pts);
    EXPECT_EQ(pts.size(), 1u);
    its_collect_mesh_projection_points_above(box, Transform3f::Identity(), 2.f, pts);
    EXPECT_EQ(pts.front(), Point(-7, -7));
    Points top_corners;
    for (const auto &[x, y] : as_set(Points(pts.begin() + 1, pts.end())))
        top_corners.emplace_back(x, y);
    expect_same_points(top_corners, square(0, 0, 1000000, 1000000).points);
}

TEST(MeshProjection, TransformedBoundingBox)
{
    EXPECT_FALSE(TriangleMesh().transformed_bounding_box(Transform3d::Identity()).defined);
    EXPECT_FALSE(TriangleMesh().transformed_bounding_box(Transform3d::Identity(), 0.).defined);

    const TriangleMesh cube(make_box(2, 2, 2, 0, 0, -1));
    Transform3d t = Transform3d::Identity();
    t.translate(Vec3d(1., 2., 3.));
    t.rotate(Eigen::AngleAxisd(M_PI / 4., Vec3d::UnitZ()));
    const BoundingBoxf3 bb = cube.transformed_bounding_box(t);
    ASSERT_TRUE(bb.defined);
    EXPECT_NEAR(bb.min.x(), 1. - std::sqrt(2.), 1e-9);
    EXPECT_NEAR(bb.max.x(), 1. + std::sqrt(2.), 1e-9);
    EXPECT_NEAR(bb.min.y(), 2., 1e-9);
    EXPECT_NEAR(bb.max.y(), 2. + 2. * std::sqrt(2.), 1e-9);
    EXPECT_NEAR(bb.min.z(), 2., 1e-9);
    EXPECT_NEAR(bb.max.z(), 4., 1e-9);

    // Only the part at or above the height counts; crossings on the
    // vertical edges close the box at that height.
    const BoundingBoxf3 above = cube.transformed_bounding_box(Transform3d::Identity(), 0.);
    ASSERT_TRUE(above.defined);
    EXPECT_EQ(above.min, Vec3d(0, 0, 0));
    EXPECT_EQ(above.max, Vec3d(2, 2, 1));

    const BoundingBoxf3 none = cube.transformed_bounding_box(Transform3d::Identity(), 5.);
    EXPECT_FALSE(none.defined);
    EXPECT_EQ(none.min, Vec3d::Zero());
    EXPECT_EQ(none.max, Vec3d::Zero());

    const BoundingBoxf3 whole = cube.transformed_bounding_box(t, -10.);
    ASSERT_TRUE(whole.defined);
    EXPECT_NEAR(whole.min.x(), bb.min.x(), 1e-5);
    EXPECT_NEAR(whole.max.y(), bb.max.y(), 1e-5);

    // A cube stood on its edge (turned 45 degrees about X): at height 0 the
    // section is as wide in y as the diagonal allows.
    Transform3d tilt = Transform3d::Identity();
    tilt.rotate(Eigen::AngleAxisd(M_PI / 4., Vec3d::UnitX()));
    const TriangleMesh centred(make_box(2, 2, 2, -1, -1, -1));
    const BoundingBoxf3 half = centred.transformed_bounding_box(tilt, 0.);
    ASSERT_TRUE(half.defined);
    EXPECT_NEAR(half.min.y(), -std::sqrt(2.), 1e-5);
    EXPECT_NEAR(half.max.y(), std::sqrt(2.), 1e-5);
    EXPECT_NEAR(half.min.z(), 0., 1e-6);
    EXPECT_NEAR(half.max.z(), std::sqrt(2.), 1e-5);
}

TEST(MeshProjection, SliceAtHeights)
{
    const TriangleMesh cube(make_box());
    const std::vector<ExPolygons> layers = cube.slice({ 0.5 });
    ASSERT_EQ(layers.size(), 1u);
    ASSERT_EQ(layers[0].size(), 1u);
    EXPECT_TRUE(layers[0][0].holes.empty());
    EXPECT_NEAR(layers[0][0].contour.area(), 1e12, 1e6);

    const TriangleMesh tube(Kerfa::test::make_tube());
    const std::vector<ExPolygons> tube_layers = tube.slice({ 1., 5., 12. });
    ASSERT_EQ(tube_layers.size(), 3u);
    ASSERT_EQ(tube_layers[1].size(), 1u);
    EXPECT_EQ(tube_layers[1][0].holes.size(), 1u);
    EXPECT_TRUE(tube_layers[2].empty());
}

TEST(MeshProjection, HorizontalProjection)
{
    EXPECT_TRUE(TriangleMesh().horizontal_projection().empty());

    // Tube: a square with a square hole.
    const ExPolygons tube = TriangleMesh(Kerfa::test::make_tube()).horizontal_projection();
    ASSERT_EQ(tube.size(), 1u);
    ASSERT_EQ(tube[0].holes.size(), 1u);
    EXPECT_NEAR(tube[0].contour.area(), 100e12, 1e7);
    EXPECT_NEAR(tube[0].holes[0].area(), -16e12, 1e7);

    // Two overlapping boxes at different heights unite; a disjoint one stays apart.
    indexed_triangle_set its = make_box(2, 2, 1);
    its_merge(its, make_box(2, 2, 1, 1, 1, 5));
    its_merge(its, make_box(1, 1, 1, 10, 0, 0));
    const ExPolygons united = TriangleMesh(its).horizontal_projection();
    ASSERT_EQ(united.size(), 2u);
    double area = 0.;
    for (const ExPolygon &e : united)
        area += e.contour.area();
    EXPECT_NEAR(area, 8e12, 1e7);
}
