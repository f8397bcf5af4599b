#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/Exception.hpp"
#include "core/mesh/MeshFixtures.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"

using namespace Kerfa;
using Kerfa::test::make_box;
using Kerfa::test::make_tube;

namespace {

// No two vertices of the mesh within 1e-4 of each other.
bool vertices_distinct(const indexed_triangle_set &its)
{
    for (size_t i = 0; i < its.vertices.size(); ++i)
        for (size_t j = i + 1; j < its.vertices.size(); ++j)
            if ((its.vertices[i] - its.vertices[j]).norm() < 1e-4f)
                return false;
    return true;
}

bool all_indices_valid(const indexed_triangle_set &its)
{
    for (const Vec3i &f : its.indices)
        for (int c = 0; c < 3; ++c)
            if (f[c] < 0 || size_t(f[c]) >= its.vertices.size())
                return false;
    return true;
}

// Sum of the z components of the normals of the faces lying at height z,
// weighted by area (the signed area of the cap seen from above).
float cap_area_z(const indexed_triangle_set &its, float z)
{
    float sum = 0.f;
    for (const Vec3i &f : its.indices) {
        const Vec3f &a = its.vertices[size_t(f[0])], &b = its.vertices[size_t(f[1])], &c = its.vertices[size_t(f[2])];
        if (std::abs(a.z() - z) < 1e-4f && std::abs(b.z() - z) < 1e-4f && std::abs(c.z() - z) < 1e-4f)
            sum += 0.5f * (b - a).cross(c - a).z();
    }
    return sum;
}

void expect_closed_part(const indexed_triangle_set &part, float volume, float tol)
{
    ASSERT_TRUE(all_indices_valid(part));
    EXPECT_EQ(its_num_open_edges(part), 0u);
    EXPECT_NEAR(its_volume(part), volume, tol);
    EXPECT_TRUE(vertices_distinct(part));
}

} // namespace

TEST(MeshCut, CubeAtHalfHeightGivesTwoClosedBoxes)
{
    const indexed_triangle_set cube = make_box();
    indexed_triangle_set upper, lower;
    upper.vertices.emplace_back(9.f, 9.f, 9.f);   // overwritten
    upper.indices.emplace_back(0, 0, 0);
    cut_mesh(cube, 0.5f, &upper, &lower, true);

    expect_closed_part(upper, 0.5f, 1e-5f);
    expect_closed_part(lower, 0.5f, 1e-5f);
    const TriangleMesh up(upper), low(lower);
    EXPECT_EQ(up.stats().number_of_parts, 1);
    EXPECT_EQ(low.stats().number_of_parts, 1);
    EXPECT_NEAR(up.stats().min.z(), 0.5f, 1e-6f);
    EXPECT_NEAR(up.stats().max.z(), 1.f, 1e-6f);
    EXPECT_NEAR(low.stats().min.z(), 0.f, 1e-6f);
    EXPECT_NEAR(low.stats().max.z(), 0.5f, 1e-6f);
    // The upper cap faces down, the lower one up; each covers the section.
    EXPECT_NEAR(cap_area_z(upper, 0.5f), -1.f, 1e-5f);
    EXPECT_NEAR(cap_area_z(lower, 0.5f), 1.f, 1e-5f);
}

TEST(MeshCut, WithoutCapsBothPartsStayOpenAlongTheCut)
{
    indexed_triangle_set upper, lower;
    cut_mesh(make_box(), 0.5f, &upper, &lower, false);
    ASSERT_TRUE(all_indices_valid(upper));
    ASSERT_TRUE(all_indices_valid(lower));
    EXPECT_GT(its_num_open_edges(upper), 0u);
    EXPECT_GT(its_num_open_edges(lower), 0u);
    EXPECT_TRUE(vertices_distinct(upper));
    EXPECT_TRUE(vertices_distinct(lower));
    EXPECT_EQ(cap_area_z(upper, 0.5f), 0.f);

    // Both parts carry the same merged vertices on the cut.
    auto cut_vertices = [](const indexed_triangle_set &its) {
        std::set<std::pair<float, float>> out;
        for (const Vec3f &v : its.vertices)
            if (std::abs(v.z() - 0.5f) < 1e-6f)
                out.emplace(v.x(), v.y());
        return out;
    };
    EXPECT_EQ(cut_vertices(upper), cut_vertices(lower));
    EXPECT_EQ(cut_vertices(upper).size(), 8u);   // four corners, four face diagonals
}

TEST(MeshCut, CutThroughHolesAndCurvedShapes)
{
    struct Case
    {
        const char *name;
        indexed_triangle_set mesh;
        float height;
        float tol;
    };
    const Case cases[] = {
        { "tube", make_tube(), 5.f, 1e-3f },
        { "tube near its top", make_tube(), 9.75f, 1e-3f },
        { "sphere", its_make_sphere(10., 2. * M_PI / 40.), 3.3f, 1e-2f },
        { "cylinder", its_make_cylinder(5., 8., 2. * M_PI / 32.), 2.f, 1e-2f },
        { "cone", its_make_cone(4., 6., 2. * M_PI / 24.), 1.234f, 1e-2f },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const float total = its_volume(c.mesh);
        indexed_triangle_set upper, lower;
        cut_mesh(c.mesh, c.height, &upper, &lower, true);
        ASSERT_TRUE(all_indices_valid(upper));
        ASSERT_TRUE(all_indices_valid(lower));
        EXPECT_EQ(its_num_open_edges(upper), 0u);
        EXPECT_EQ(its_num_open_edges(lower), 0u);
        const float vu = its_volume(upper), vl = its_volume(lower);
        EXPECT_GT(vu, 0.f);
        EXPECT_GT(vl, 0.f);
        EXPECT_NEAR(vu + vl, total, c.tol * total);
        // The caps cover the same area, facing opposite ways.
        EXPECT_NEAR(cap_area_z(upper, c.height), -cap_area_z(lower, c.height), 1e-3f * std::abs(cap_area_z(lower, c.height)));
        for (const Vec3f &v : upper.vertices)
            EXPECT_GE(v.z(), c.height - 1e-4f);
        for (const Vec3f &v : lower.vertices)
            EXPECT_LE(v.z(), c.height + 1e-4f);
    }
    // The tube's cap has a hole: the parts hold 84 mm^2 times their height.
    indexed_triangle_set upper, lower;
    cut_mesh(make_tube(), 5.f, &upper, &lower, true);
    EXPECT_NEAR(its_volume(upper), 420.f, 1e-2f);
    EXPECT_NEAR(cap_area_z(lower, 5.f), 84.f, 1e-3f);
}

TEST(MeshCut, PlaneThroughExistingVertices)
{
    // At the bottom face the upper part is the whole cube again, closed by a
    // new bottom made from the original corners; the lower part is empty.
    indexed_triangle_set upper, lower;
    cut_mesh(make_box(), 0.f, &upper, &lower, true);
    expect_closed_part(upper, 1.f, 1e-5f);
    EXPECT_EQ(upper.vertices.size(), 8u);
    EXPECT_TRUE(lower.indices.empty());
    EXPECT_TRUE(lower.vertices.empty());

    // Below everything: all faces go up unchanged.
    indexed_triangle_set up2, low2;
    cut_mesh(make_box(), -3.f, &up2, &low2, true);
    EXPECT_EQ(up2.indices, make_box().indices);
    EXPECT_EQ(up2.vertices.size(), 8u);
    EXPECT_TRUE(low2.indices.empty());
    EXPECT_TRUE(low2.vertices.empty());

    // A corner on the plane splits the facet into one triangle per side
    // through that corner; only the point on the opposite edge is new.
    indexed_triangle_set tri({ { 0, 1, 2 } }, { { 0, 0, 0 }, { 2, 0, 1 }, { 0, 0, 2 } });
    indexed_triangle_set up3, low3;
    cut_mesh(tri, 1.f, &up3, &low3, false);
    ASSERT_EQ(up3.indices.size(), 1u);
    ASSERT_EQ(low3.indices.size(), 1u);
    EXPECT_EQ(up3.vertices.size(), 3u);
    EXPECT_EQ(low3.vertices.size(), 3u);
    auto has = [](const indexed_triangle_set &its, const Vec3f &p) {
        return std::any_of(its.vertices.begin(), its.vertices.end(), [&](const Vec3f &v) { return (v - p).norm() < 1e-5f; });
    };
    for (const indexed_triangle_set *part : { &up3, &low3 }) {
        EXPECT_TRUE(has(*part, Vec3f(2, 0, 1)));
        EXPECT_TRUE(has(*part, Vec3f(0, 0, 1)));
    }
    // Winding is kept: both halves face the same way as the input (-y).
    for (const indexed_triangle_set *part : { &up3, &low3 }) {
        const Vec3i &f = part->indices[0];
        const Vec3f n = (part->vertices[size_t(f[1])] - part->vertices[size_t(f[0])]).cross(part->vertices[size_t(f[2])] - part->vertices[size_t(f[0])]);
        EXPECT_LT(n.y(), 0.f);
    }
}

TEST(MeshCut, OptionalOutputsAndAliasing)
{
    const indexed_triangle_set cube = make_box();
    indexed_triangle_set lower;
    cut_mesh(cube, 0.25f, nullptr, &lower, true);
    expect_closed_part(lower, 0.25f, 1e-5f);

    indexed_triangle_set upper;
    cut_mesh(cube, 0.25f, &upper, nullptr, true);
    expect_closed_part(upper, 0.75f, 1e-5f);

    cut_mesh(cube, 0.25f, nullptr, nullptr, true);   // nothing to do

    indexed_triangle_set self = make_box();
    EXPECT_THROW(cut_mesh(self, 0.5f, &self, nullptr, true), InvalidArgument);
    EXPECT_THROW(cut_mesh(cube, 0.5f, &upper, &upper, true), InvalidArgument);
    EXPECT_EQ(self.indices, make_box().indices);
}
