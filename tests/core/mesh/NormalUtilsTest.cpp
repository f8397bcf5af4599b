#include "core/mesh/NormalUtils.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/Exception.hpp"
#include "core/mesh/stl/stl.hpp"

using namespace Kerfa;
using namespace Kerfa::NormalUtils;

TEST(NormalUtils, SingleTriangleEveryWeighting)
{
    indexed_triangle_set its;
    its.vertices = {Vec3f32(0, 0, 0), Vec3f32(1, 0, 0), Vec3f32(0, 1, 0)};
    its.indices = {Vec3i32(0, 1, 2)};
    EXPECT_EQ(create_triangle_normals(its).front(), Vec3f32(0, 0, 1));
    EXPECT_FLOAT_EQ(indice_angle(0, its.indices[0], its.vertices), float(std::numbers::pi / 2));
    EXPECT_FLOAT_EQ(indice_angle(1, its.indices[0], its.vertices), float(std::numbers::pi / 4));
    EXPECT_FLOAT_EQ(indice_angle(2, its.indices[0], its.vertices), float(std::numbers::pi / 4));
    for (int type : {0, 1, 2, 7})
        for (const Vec3f32 &n : create_normals(its, VertexNormalType(type)))
            EXPECT_TRUE(n.isApprox(Vec3f32(0, 0, 1))) << type;
}

TEST(NormalUtils, FoldedPairAndDegenerateFace)
{
    // Two triangles folded at a right angle along the edge (0,0,0)-(1,0,0).
    indexed_triangle_set its;
    its.vertices = {Vec3f32(0, 0, 0), Vec3f32(1, 0, 0), Vec3f32(0, 1, 0), Vec3f32(0, 0, 1)};
    its.indices = {Vec3i32(0, 1, 2), Vec3i32(1, 0, 3)};
    const Normals avg = create_normals_average_neighbor(its);
    EXPECT_NEAR(avg[0].norm(), std::sqrt(2.f) / 2.f, 1e-6f);
    EXPECT_NEAR(avg[1].norm(), std::sqrt(2.f) / 2.f, 1e-6f);
    EXPECT_TRUE(avg[2].isApprox(Vec3f32(0, 0, 1)));

    // A degenerate face adds zero but still counts, shortening the average.
    indexed_triangle_set deg;
    deg.vertices = {Vec3f32(0, 0, 0), Vec3f32(1, 0, 0), Vec3f32(0, 1, 0), Vec3f32(2, 0, 0)};
    deg.indices = {Vec3i32(0, 1, 2), Vec3i32(0, 1, 3)};
    EXPECT_EQ(create_triangle_normals(deg)[1], Vec3f32::Zero());
    EXPECT_TRUE(create_normals_average_neighbor(deg)[0].isApprox(Vec3f32(0, 0, 0.5f)));
    // Vertex 3 only belongs to the degenerate face: zero, not NaN.
    EXPECT_EQ(create_normals_average_neighbor(deg)[3], Vec3f32::Zero());
}

TEST(NormalUtils, MissingVertexIsAnError)
{
    indexed_triangle_set its;
    its.vertices = {Vec3f32(0, 0, 0), Vec3f32(1, 0, 0), Vec3f32(0, 1, 0)};
    its.indices = {Vec3i32(0, 1, 3)};
    EXPECT_THROW(create_normals(its), InvalidArgument);
}
