#include "core/mesh/AABBMesh.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;

namespace {

indexed_triangle_set unit_cube(float size = 1.f)
{
    indexed_triangle_set its;
    for (int i = 0; i < 8; ++i)
        its.vertices.emplace_back((i & 1) ? size : 0.f, (i & 2) ? size : 0.f, (i & 4) ? size : 0.f);
    // Diagonals of the bottom and top faces run through their centres.
    its.indices = {Vec3i(0, 2, 1), Vec3i(1, 2, 3), Vec3i(4, 5, 6), Vec3i(5, 7, 6), Vec3i(0, 1, 4), Vec3i(1, 5, 4),
                   Vec3i(2, 6, 3), Vec3i(3, 6, 7), Vec3i(0, 4, 2), Vec3i(2, 4, 6), Vec3i(1, 3, 5), Vec3i(3, 7, 5)};
    return its;
}

} // namespace

TEST(AABBMesh, RayHitsThroughSharedEdges)
{
    const indexed_triangle_set its = unit_cube();
    const AABBMesh mesh(its);
    const auto hits = mesh.query_ray_hits(Vec3d(0.5, 0.5, -1), Vec3d(0, 0, 1));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_DOUBLE_EQ(hits[0].distance(), 1.);
    EXPECT_TRUE(hits[0].normal().isApprox(Vec3d(0, 0, -1)));
    EXPECT_DOUBLE_EQ(hits[1].distance(), 2.);
    EXPECT_TRUE(hits[1].normal().isApprox(Vec3d(0, 0, 1)));

    const auto first = mesh.query_ray_hit(Vec3d(0.5, 0.5, -1), Vec3d(0, 0, 1));
    EXPECT_TRUE(first.is_hit());
    EXPECT_DOUBLE_EQ(first.distance(), 1.);
    EXPECT_TRUE(first.position().isApprox(Vec3d(0.5, 0.5, 0)));

    const auto inside = mesh.query_ray_hits(Vec3d(0.5, 0.5, 0.5), Vec3d(0, 0, 1));
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_DOUBLE_EQ(inside[0].distance(), 0.5);

    const auto away = mesh.query_ray_hit(Vec3d(0.5, 0.5, -1), Vec3d(0, 0, -1));
    EXPECT_FALSE(away.is_hit());
    EXPECT_TRUE(std::isinf(away.distance()));
    EXPECT_TRUE(mesh.query_ray_hits(Vec3d(0.5, 0.5, -1), Vec3d(0, 0, -1)).empty());
}

TEST(AABBMesh, EpsilonFromEdgeLength)
{
    // Mean edge length of the half-size cube: 0.5 * mean of the unit cube's edges.
    const indexed_triangle_set unit = unit_cube();
    const double l = its_average_edge_length(unit) * 0.5;
    const indexed_triangle_set half = unit_cube(0.5f);
    EXPECT_NEAR(AABBMesh(half, true).triangle_ray_epsilon(), l * 1e-6 * l, 1e-15);
    EXPECT_DOUBLE_EQ(AABBMesh(half, false).triangle_ray_epsilon(), 1e-6);
    indexed_triangle_set flat;
    flat.vertices = {Vec3f(0, 0, 0), Vec3f(0, 0, 0), Vec3f(0, 0, 0)};
    flat.indices = {Vec3i(0, 1, 2)};
    EXPECT_DOUBLE_EQ(AABBMesh(flat, true).triangle_ray_epsilon(), 1e-6);
}

TEST(AABBMesh, DistanceNormalsCopiesAndEmpty)
{
    const indexed_triangle_set its = unit_cube();
    AABBMesh mesh(its);
    int face = -1;
    Vec3d closest;
    EXPECT_DOUBLE_EQ(mesh.squared_distance(Vec3d(1, 1, 1), face, closest), 0.);
    EXPECT_TRUE(its.indices[face](0) == 7 || its.indices[face](1) == 7 || its.indices[face](2) == 7);

    indexed_triangle_set degenerate;
    degenerate.vertices = {Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(2, 0, 0)};
    degenerate.indices = {Vec3i(0, 1, 2)};
    const AABBMesh deg(degenerate);
    EXPECT_EQ(deg.normal_by_face_id(0), Vec3d::Zero());
    EXPECT_FALSE(deg.query_ray_hit(Vec3d(1, 0, -1), Vec3d(0, 0, 1)).is_hit());

    // A copy answers on its own; a moved-from object has empty indices.
    AABBMesh copy(mesh);
    AABBMesh moved(std::move(mesh));
    EXPECT_DOUBLE_EQ(copy.query_ray_hit(Vec3d(0.5, 0.5, -1), Vec3d(0, 0, 1)).distance(), 1.);
    EXPECT_DOUBLE_EQ(moved.query_ray_hit(Vec3d(0.5, 0.5, -1), Vec3d(0, 0, 1)).distance(), 1.);
    EXPECT_TRUE(mesh.face_neighbors().empty());
    EXPECT_FALSE(mesh.query_ray_hit(Vec3d(0.5, 0.5, -1), Vec3d(0, 0, 1)).is_hit());

    const indexed_triangle_set empty;
    const AABBMesh none(empty);
    face = 5;
    EXPECT_EQ(none.squared_distance(Vec3d(0, 0, 0), face, closest), -1.);
    EXPECT_EQ(face, 0);
    EXPECT_TRUE(none.query_ray_hits(Vec3d(0, 0, 0), Vec3d(0, 0, 1)).empty());
}
