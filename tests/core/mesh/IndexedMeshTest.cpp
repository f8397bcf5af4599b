// Ray casts, distances and normals of the indexed mesh, checked against brute
// force over every face.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include "core/utils/Parallel.hpp"

#include "core/Exception.hpp"
#include "core/mesh/IndexedMesh.hpp"
#include "core/mesh/MeshFixtures.hpp"
#include "core/mesh/TriangleMesh.hpp"

using namespace Kerfa;
using Kerfa::test::make_box;
using Kerfa::test::make_tube;
using sla::IndexedMesh;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Ray parameters t > 0 of every face the ray meets, by plain plane/inside tests.
std::vector<std::pair<double, int>> brute_force_hits(const indexed_triangle_set &its, const Vec3d &src, const Vec3d &dir)
{
    std::vector<std::pair<double, int>> out;
    for (size_t f = 0; f < its.indices.size(); ++f) {
        const Vec3d a = its.vertices[size_t(its.indices[f](0))].cast<double>();
        const Vec3d b = its.vertices[size_t(its.indices[f](1))].cast<double>();
        const Vec3d c = its.vertices[size_t(its.indices[f](2))].cast<double>();
        const Vec3d n = (b - a).cross(c - a);
        const double denom = n.dot(dir);
        if (std::abs(denom) < 1e-12)
            continue;
        const double t = n.dot(a - src) / denom;
        if (!(t > 0.))
            continue;
        const Vec3d p = src + t * dir;
        // Inside when p lies on the inner side of all three edges (with slack).
        const double s0 = (b - a).cross(p - a).dot(n), s1 = (c - b).cross(p - b).dot(n), s2 = (a - c).cross(p - c).dot(n);
        if (s0 >= -1e-9 && s1 >= -1e-9 && s2 >= -1e-9)
            out.emplace_back(t, int(f));
    }
    std::sort(out.begin(), out.end());
    return out;
}

Vec3d closest_on_segment(const Vec3d &p, const Vec3d &a, const Vec3d &b)
{
    const Vec3d d = b - a;
    const double t = std::clamp((p - a).dot(d) / d.squaredNorm(), 0., 1.);
    return a + t * d;
}

// Squared distance from p to the nearest face and that face's index.
std::pair<double, int> brute_force_distance(const indexed_triangle_set &its, const Vec3d &p)
{
    std::pair<double, int> best{ inf, -1 };
    for (size_t f = 0; f < its.indices.size(); ++f) {
        const Vec3d a = its.vertices[size_t(its.indices[f](0))].cast<double>();
        const Vec3d b = its.vertices[size_t(its.indices[f](1))].cast<double>();
        const Vec3d c = its.vertices[size_t(its.indices[f](2))].cast<double>();
        const Vec3d n = (b - a).cross(c - a).normalized();
        const Vec3d q = p - n * n.dot(p - a);
        const bool inside = (b - a).cross(q - a).dot(n) >= 0 && (c - b).cross(q - b).dot(n) >= 0 && (a - c).cross(q - c).dot(n) >= 0;
        double d2 = inside ? (p - q).squaredNorm() : inf;
        for (const auto &[s, t] : { std::pair{ a, b }, std::pair{ b, c }, std::pair{ c, a } })
            d2 = std::min(d2, (p - closest_on_segment(p, s, t)).squaredNorm());
        if (d2 < best.first)
            best = { d2, int(f) };
    }
    return best;
}

// Three top triangles with normal +z around the origin and one front triangle
// with normal -y.
indexed_triangle_set fan_with_front(bool with_front)
{
    indexed_triangle_set its;
    its.vertices = { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { -1, 1, 0 }, { -1, 0, 0 }, { 0, 0, -1 } };
    its.indices = { { 0, 1, 2 }, { 0, 2, 3 }, { 0, 3, 4 } };
    if (with_front)
        its.indices.emplace_back(0, 4, 5);
    return its;
}

} // namespace

TEST(IndexedMesh, RayHitsOnACubeMatchBruteForce)
{
    const indexed_triangle_set cube = make_box(2.f, 3.f, 4.f, -1.f, -1.f, -1.f);
    const IndexedMesh mesh(cube);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(-4., 4.), unit(-1., 1.);
    int hits = 0;
    for (int i = 0; i < 500; ++i) {
        const Vec3d src(pos(rng), pos(rng), pos(rng));
        // Aim at a point inside the box half the time so that many rays hit.
        const Vec3d target(unit(rng) * 0.9, unit(rng) * 1.4 + 0.5, unit(rng) * 1.9 + 1.);
        const Vec3d dir = i % 2 ? Vec3d(target - src) : Vec3d(unit(rng), unit(rng), unit(rng));
        const auto expected = brute_force_hits(cube, src, dir);
        const IndexedMesh::hit_result first = mesh.query_ray_hit(src, dir);
        EXPECT_EQ(first.source(), src);
        EXPECT_EQ(first.direction(), dir);
        if (expected.empty()) {
            EXPECT_FALSE(first.is_hit());
            EXPECT_EQ(first.face(), -1);
            EXPECT_EQ(first.distance(), inf);
            EXPECT_TRUE(mesh.query_ray_hits(src, dir).empty());
            continue;
        }
        ++hits;
        ASSERT_TRUE(first.is_hit()) << i;
        EXPECT_NEAR(first.distance(), expected.front().first, 1e-5);
        // A face hit at that distance (ties at shared edges may pick either).
        const auto same = brute_force_hits(cube, src, dir);
        EXPECT_TRUE(std::any_of(same.begin(), same.end(), [&](const auto &h) {
            return h.second == first.face() && std::abs(h.first - first.distance()) < 1e-5;
        }));
        EXPECT_TRUE(first.normal().isApprox(mesh.normal_by_face_id(first.face())));
        EXPECT_NEAR(first.normal().norm(), 1., 1e-12);

        const auto all = mesh.query_ray_hits(src, dir);
        ASSERT_EQ(all.size(), expected.size()) << i;
        for (size_t k = 0; k < all.size(); ++k) {
            EXPECT_NEAR(all[k].distance(), expected[k].first, 1e-5);
            EXPECT_TRUE(all[k].is_hit());
            if (k > 0) {
                EXPECT_LE(all[k - 1].distance(), all[k].distance());
            }
        }
    }
    EXPECT_GT(hits, 200);
}

TEST(IndexedMesh, RayEdgeCases)
{
    const indexed_triangle_set cube = make_box();
    const IndexedMesh mesh(cube);
    // Pointing away from the mesh: only parameters above 0 count.
    EXPECT_FALSE(mesh.query_ray_hit({ 0.5, 0.5, -1. }, { 0., 0., -1. }).is_hit());
    // A direction of length 2 halves the distance.
    const auto unit = mesh.query_ray_hit({ 0.25, 0.5, -1. }, { 0., 0., 1. });
    const auto twice = mesh.query_ray_hit({ 0.25, 0.5, -1. }, { 0., 0., 2. });
    ASSERT_TRUE(unit.is_hit() && twice.is_hit());
    EXPECT_DOUBLE_EQ(unit.distance(), 1.);
    EXPECT_DOUBLE_EQ(twice.distance(), 0.5);
    EXPECT_TRUE(twice.position().isApprox(Vec3d(0.25, 0.5, 0.)));
    EXPECT_EQ(unit.normal(), Vec3d(0., 0., -1.));
    // Through the diagonals of the bottom and the top: each shared edge gives
    // one record per triangle.
    const auto through = mesh.query_ray_hits({ 0.5, 0.5, -1. }, { 0., 0., 1. });
    ASSERT_EQ(through.size(), 4u);
    EXPECT_EQ(through[0].distance(), 1.);
    EXPECT_EQ(through[1].distance(), 1.);
    EXPECT_EQ(through[2].distance(), 2.);
    EXPECT_EQ(through[3].distance(), 2.);
    EXPECT_NE(through[0].face(), through[1].face());

    // A mesh without faces answers every query as empty.
    const indexed_triangle_set empty;
    const IndexedMesh none(empty, true);
    const auto miss = none.query_ray_hit({ 0, 0, 0 }, { 1, 0, 0 });
    EXPECT_EQ(miss.face(), -1);
    EXPECT_EQ(miss.distance(), inf);
    EXPECT_TRUE(none.query_ray_hits({ 0, 0, 0 }, { 1, 0, 0 }).empty());
    int face = 5;
    Vec3d closest;
    EXPECT_EQ(none.squared_distance({ 1, 2, 3 }, face, closest), -1.);
    EXPECT_EQ(face, 0);
    EXPECT_EQ(none.ray_epsilon(), 1e-6);
}

TEST(IndexedMesh, SquaredDistanceMatchesBruteForce)
{
    const TriangleMesh tube(make_tube());
    const IndexedMesh mesh(tube);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(-3., 13.);
    for (int i = 0; i < 500; ++i) {
        const Vec3d p(pos(rng), pos(rng), pos(rng));
        int face = -1;
        Vec3d closest;
        const double d2 = mesh.squared_distance(p, face, closest);
        const auto [expected, expected_face] = brute_force_distance(tube.its, p);
        EXPECT_NEAR(d2, expected, 1e-6 * (1. + expected)) << i;
        ASSERT_GE(face, 0);
        EXPECT_NEAR((p - closest).squaredNorm(), d2, 1e-6 * (1. + d2));
        // The closest point lies on the face reported.
        const auto [on_face, _] = brute_force_distance(indexed_triangle_set({ tube.its.indices[size_t(face)] }, tube.its.vertices), closest);
        EXPECT_NEAR(on_face, 0., 1e-9);
        (void) expected_face;
    }
}

TEST(IndexedMesh, NormalsEpsilonAndLifetime)
{
    // Collinear corners give the zero normal.
    const indexed_triangle_set flat({ { 0, 1, 2 }, { 0, 1, 3 } }, { { 0, 0, 0 }, { 1, 1, 1 }, { 2, 2, 2 }, { 0, 1, 0 } });
    const IndexedMesh flat_mesh(flat);
    EXPECT_EQ(flat_mesh.normal_by_face_id(0), Vec3d::Zero());
    EXPECT_NEAR(flat_mesh.normal_by_face_id(1).norm(), 1., 1e-12);

    // Derived ray epsilon: (L * 1e-6) * L for an average edge length L.
    const float h = float(std::sqrt(3.));
    const indexed_triangle_set equilateral({ { 0, 1, 2 } }, { { 0, 0, 0 }, { 2, 0, 0 }, { 1, h, 0 } });
    const IndexedMesh derived(equilateral, true);
    const double l = double(its_average_edge_length(equilateral));
    EXPECT_NEAR(l, 2., 1e-6);
    EXPECT_DOUBLE_EQ(derived.ray_epsilon(), (l * 1e-6) * l);
    EXPECT_EQ(IndexedMesh(equilateral, false).ray_epsilon(), 1e-6);

    // Copies share the set but own their index; a moved-from mesh answers as
    // empty and can be assigned again; self-assignment keeps the index.
    const indexed_triangle_set cube = make_box();
    IndexedMesh original(cube, true);
    IndexedMesh copy(original);
    copy = copy;
    EXPECT_EQ(copy.query_ray_hit({ 0.25, 0.5, -1 }, { 0, 0, 1 }).face(), original.query_ray_hit({ 0.25, 0.5, -1 }, { 0, 0, 1 }).face());
    EXPECT_EQ(&copy.vertices(), &cube.vertices);
    IndexedMesh moved(std::move(original));
    EXPECT_TRUE(moved.query_ray_hit({ 0.25, 0.5, -1 }, { 0, 0, 1 }).is_hit());
    EXPECT_FALSE(original.query_ray_hit({ 0.25, 0.5, -1 }, { 0, 0, 1 }).is_hit());
    original = copy;
    EXPECT_TRUE(original.query_ray_hit({ 0.25, 0.5, -1 }, { 0, 0, 1 }).is_hit());
    IndexedMesh assigned(flat);
    assigned = std::move(moved);
    EXPECT_EQ(&assigned.indices(), &cube.indices);
    EXPECT_TRUE(assigned.query_ray_hit({ 0.25, 0.5, -1 }, { 0, 0, 1 }).is_hit());

    // A face naming a missing vertex is refused when the index is built.
    const indexed_triangle_set broken({ { 0, 1, 7 } }, { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } });
    EXPECT_THROW(IndexedMesh{ broken }, InvalidArgument);
}

TEST(SurfaceNormals, VerticesEdgesAndFaces)
{
    const indexed_triangle_set cube = make_box();
    const IndexedMesh cube_mesh(cube);
    const double r = 1. / std::sqrt(2.);
    struct Case
    {
        const char *name;
        const indexed_triangle_set *its;
        Vec3d point;
        Vec3d normal;
    };
    const indexed_triangle_set fan = fan_with_front(true);
    const indexed_triangle_set plane_fan = fan_with_front(false);
    const std::vector<Case> cases = {
        { "cube edge between bottom and front", &cube, { 0.5, 0., 0. }, { 0., -r, -r } },
        { "cube edge, slightly outside", &cube, { 0.5, -0.001, 1.001 }, { 0., -r, r } },
        { "inside a bottom triangle", &cube, { 2. / 3., 1. / 3., 0. }, { 0., 0., -1. } },
        { "above a top triangle", &cube, { 0.7, 0.2, 1.5 }, { 0., 0., 1. } },
        { "equal normals count once", &fan, { 0., 0., 0. }, { 0., -r, r } },
        { "vertex inside one plane", &plane_fan, { 0., 0., 0. }, { 0., 0., 1. } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const IndexedMesh mesh(*c.its);
        Eigen::MatrixXd points(1, 3);
        points.row(0) = c.point.transpose();
        const Eigen::MatrixXd n = sla::normals(points, mesh, 0.01, [] {});
        ASSERT_EQ(n.rows(), 1);
        ASSERT_EQ(n.cols(), 3);
        EXPECT_TRUE(Vec3d(n.row(0).transpose()).isApprox(c.normal, 1e-9)) << n;
    }
}

TEST(SurfaceNormals, SelectionParallelismAndCancel)
{
    const TriangleMesh tube(make_tube());
    const IndexedMesh mesh(tube);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> pos(-1., 11.);
    Eigen::MatrixXd points(400, 4);
    for (Eigen::Index i = 0; i < points.rows(); ++i) {
        points.row(i) << pos(rng), pos(rng), pos(rng), 42.;
        // Every fourth point on a vertex or an edge of the tube.
        if (i % 4 == 0)
            points.row(i).head<3>() = tube.its.vertices[size_t(i) % tube.its.vertices.size()].cast<double>().transpose();
        else if (i % 4 == 1)
            points.row(i).head<3>() << 0., 0., pos(rng);
    }
    Eigen::MatrixXd one_thread, four_threads;
    run_with_threads(1, [&] { one_thread = sla::normals(points, mesh, 1e-3, [] {}); });
    run_with_threads(4, [&] { four_threads = sla::normals(points, mesh, 1e-3, [] {}); });
    ASSERT_EQ(one_thread.rows(), 400);
    EXPECT_TRUE(one_thread == four_threads);
    for (Eigen::Index i = 0; i < one_thread.rows(); ++i)
        EXPECT_NEAR(one_thread.row(i).norm(), 1., 1e-9) << i;

    // Selections: empty takes every row, repeats allowed.
    const Eigen::MatrixXd five = points.topRows(5);
    EXPECT_EQ(sla::normals(five, mesh, 1e-3, [] {}).rows(), 5);
    const Eigen::MatrixXd twice = sla::normals(points, mesh, 1e-3, [] {}, { 3, 3 });
    ASSERT_EQ(twice.rows(), 2);
    EXPECT_TRUE(twice.row(0) == one_thread.row(3));
    EXPECT_TRUE(twice.row(1) == one_thread.row(3));
    EXPECT_THROW(sla::normals(points, mesh, 1e-3, [] {}, { 400 }), InvalidArgument);
    EXPECT_THROW(sla::normals(Eigen::MatrixXd::Zero(3, 2), mesh, 1e-3, [] {}), InvalidArgument);

    // Nothing to do gives an empty matrix.
    const indexed_triangle_set empty;
    EXPECT_EQ(sla::normals(Eigen::MatrixXd(0, 3), mesh, 1e-3, [] {}).size(), 0);
    EXPECT_EQ(sla::normals(points, IndexedMesh(empty), 1e-3, [] {}).size(), 0);

    // The callback's exception reaches the caller; an empty callback throws too.
    std::atomic<int> calls{ 0 };
    EXPECT_THROW(sla::normals(points, mesh, 1e-3,
                              [&calls] {
                                  if (++calls > 50)
                                      throw std::runtime_error("cancel");
                              }),
                 std::runtime_error);
    EXPECT_THROW(sla::normals(points, mesh, 1e-3, std::function<void()>()), std::bad_function_call);
}
