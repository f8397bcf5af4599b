#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"

using namespace Kerfa;

namespace {

constexpr double PI = 3.14159265358979323846;

// Closed and consistently wound: every edge has a partner face running it the
// other way, and the enclosed volume is positive.
void expect_closed(const indexed_triangle_set &its, const std::string &name)
{
    const std::vector<Vec3i> neighbors = its_face_neighbors(its);
    EXPECT_EQ(its_num_open_edges(neighbors), 0u) << name;
    EXPECT_GT(its_volume(its), 0.f) << name;
    for (const auto &f : its.indices)
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(f[i] >= 0 && size_t(f[i]) < its.vertices.size()) << name;
}

double regular_polygon_area(double r, int n) { return 0.5 * n * r * r * std::sin(2. * PI / n); }

} // namespace

TEST(MeshPrimitives, ShapesAreClosedWithExpectedCountsAndVolumes)
{
    struct Case
    {
        const char *name;
        std::function<indexed_triangle_set()> make;
        size_t vertices;
        size_t faces;
        double volume;
        double rel_tolerance;
    };
    const Case cases[] = {
        { "cube", [] { return its_make_cube(1, 2, 3); }, 8, 12, 6., 1e-6 },
        { "prism", [] { return its_make_prism(2.f, 3.f, 4.f); }, 6, 8, 2. * 4. / 2. * 3., 1e-6 },
        { "cylinder", [] { return its_make_cylinder(2., 3., 2. * PI / 36.); }, 74, 144, regular_polygon_area(2., 36) * 3., 1e-5 },
        { "frustum", [] { return its_make_frustum(2., 3., 2. * PI / 36.); }, 74, 144, regular_polygon_area(2., 36) * 3. * 7. / 12., 1e-5 },
        { "cone", [] { return its_make_cone(2., 3., PI / 2.); }, 6, 8, 8. * 3. / 3., 1e-5 },
        { "pyramid", [] { return its_make_pyramid(2.f, 3.f); }, 5, 6, 4., 1e-6 },
        { "sphere", [] { return its_make_sphere(2., PI / 90.); }, 89 * 180 + 2, 2 * 89 * 180, 4. / 3. * PI * 8., 2e-3 },
        { "dowel", [] { return its_make_frustum_dowel(1., 2., 4); }, 6, 8, 4. * 2. / 3., 1e-5 },
        { "dowel hexagon", [] { return its_make_frustum_dowel(1., 1., 6); }, 8, 12, 2. * regular_polygon_area(1., 6) / 3., 1e-5 },
    };
    for (const Case &c : cases) {
        const indexed_triangle_set its = c.make();
        EXPECT_EQ(its.vertices.size(), c.vertices) << c.name;
        EXPECT_EQ(its.indices.size(), c.faces) << c.name;
        EXPECT_TRUE(its.properties.empty()) << c.name;
        expect_closed(its, c.name);
        EXPECT_NEAR(its_volume(its), c.volume, c.volume * c.rel_tolerance) << c.name;
    }
}

TEST(MeshPrimitives, CubeSpansFromOriginToItsSizes)
{
    const indexed_triangle_set its = its_make_cube(1, 2, 3);
    Vec3f lo = its.vertices.front(), hi = lo;
    for (const auto &v : its.vertices) {
        lo = lo.cwiseMin(v);
        hi = hi.cwiseMax(v);
    }
    EXPECT_EQ(lo, Vec3f(0.f, 0.f, 0.f));
    EXPECT_EQ(hi, Vec3f(1.f, 2.f, 3.f));
    EXPECT_EQ(its.vertices[0], Vec3f(1.f, 2.f, 0.f));
    EXPECT_EQ(its.indices[11], stl_triangle_vertex_indices(4, 3, 5));
}

TEST(MeshPrimitives, CylinderRimStartsOnPositiveY)
{
    const indexed_triangle_set its = its_make_cylinder(1., 1., PI / 180.);
    ASSERT_EQ(its.vertices.size(), 722u);
    EXPECT_EQ(its.indices.size(), 1440u);
    EXPECT_EQ(its.vertices[0], Vec3f(0.f, 0.f, 0.f));
    EXPECT_EQ(its.vertices[1], Vec3f(0.f, 0.f, 1.f));
    EXPECT_EQ(its.vertices[2], Vec3f(0.f, 1.f, 0.f));
    EXPECT_EQ(its.vertices[3], Vec3f(0.f, 1.f, 1.f));
    // Turning counter-clockwise: the second rim point lies at negative x.
    EXPECT_LT(its.vertices[4].x(), 0.f);
    expect_closed(its, "cylinder");

    const indexed_triangle_set frustum = its_make_frustum(1., 1., PI / 180.);
    EXPECT_EQ(frustum.vertices[3], Vec3f(0.f, 0.5f, 1.f));
}

TEST(MeshPrimitives, ConeAccumulatesItsStep)
{
    // Ten degrees: the 36th sum stays just below a full turn, giving one more
    // rim point almost on the first.
    const double ten_degrees = 0.17453292519943295;
    const indexed_triangle_set cone = its_make_cone(1., 1., ten_degrees);
    EXPECT_EQ(cone.vertices.size(), 39u);
    EXPECT_EQ(cone.indices.size(), 74u);
    EXPECT_EQ(its_num_open_edges(cone), 0u);
    EXPECT_EQ(its_make_cylinder(1., 1., ten_degrees).vertices.size(), 2u * 36u + 2u);

    const indexed_triangle_set square = its_make_cone(1., 1., PI / 2.);
    EXPECT_EQ(square.vertices.size(), 6u);
    EXPECT_NEAR(square.vertices[3].x(), 0.f, 1e-6f);
    EXPECT_NEAR(square.vertices[3].y(), 1.f, 1e-6f);

    // A step that never completes a turn gives no mesh instead of looping.
    EXPECT_TRUE(its_make_cone(1., 1., 0.).vertices.empty());
    EXPECT_TRUE(its_make_cone(1., 1., -1.).vertices.empty());
}

TEST(MeshPrimitives, SphereLayout)
{
    const indexed_triangle_set its = its_make_sphere(1., PI / 2.);
    ASSERT_EQ(its.vertices.size(), 6u);
    EXPECT_EQ(its.indices.size(), 8u);
    EXPECT_NEAR(its.vertices[0].z(), 1.f, 1e-6f);
    EXPECT_NEAR(its.vertices[5].z(), -1.f, 1e-6f);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_NEAR(its.vertices[i].z(), 0.f, 1e-6f);
        EXPECT_NEAR(its.vertices[i].norm(), 1.f, 1e-6f);
    }
    EXPECT_NEAR(its.vertices[1].x(), 1.f, 1e-6f);
    expect_closed(its, "octahedral sphere");
    // A single stack: the two poles and no face.
    const indexed_triangle_set poles = its_make_sphere(1., PI);
    EXPECT_EQ(poles.vertices.size(), 2u);
    EXPECT_TRUE(poles.indices.empty());
}

TEST(MeshPrimitives, DowelCornersStartAtFortyFiveDegrees)
{
    const indexed_triangle_set its = its_make_frustum_dowel(2., 3., 4);
    ASSERT_EQ(its.vertices.size(), 6u);
    EXPECT_NEAR(its.vertices[0].z(), 3.f, 1e-5f);
    EXPECT_NEAR(its.vertices[5].z(), -3.f, 1e-5f);
    const float c = float(std::sqrt(2.));
    const Vec3f corners[4] = { { c, c, 0.f }, { -c, c, 0.f }, { -c, -c, 0.f }, { c, -c, 0.f } };
    for (int i = 0; i < 4; ++i)
        EXPECT_LT((its.vertices[i + 1] - corners[i]).norm(), 1e-5f) << i;
    const indexed_triangle_set none = its_make_frustum_dowel(1., 1., 0);
    EXPECT_EQ(none.vertices.size(), 2u);
    EXPECT_TRUE(none.indices.empty());
}

TEST(MeshPrimitives, SnapIsTwoClosedArmsAroundASlot)
{
    for (float bulge : { 0.2f, 0.f }) {
        const indexed_triangle_set its = its_make_snap(5., 10., 0.3f, bulge);
        ASSERT_EQ(its.vertices.size(), 130u);
        ASSERT_EQ(its.indices.size(), 252u);
        expect_closed(its, "snap");
        EXPECT_EQ(its_number_of_patches(its), 2u);
        // Each arm keeps to its own side of the slot of width 2 * 5 * 0.3.
        for (size_t i = 0; i < 65; ++i)
            EXPECT_LE(its.vertices[i].x(), -1.5f + 1e-4f) << i;
        for (size_t i = 65; i < 130; ++i)
            EXPECT_GE(its.vertices[i].x(), 1.5f - 1e-4f) << i;
        float widest = 0.f;
        for (const auto &v : its.vertices)
            if (v.z() == 5.f)
                widest = std::max(widest, std::hypot(v.x(), v.y()));
        if (bulge == 0.f)
            EXPECT_NEAR(widest, 5.f, 1e-4f);
        else
            EXPECT_GT(widest, 5.5f);
    }
}

TEST(MeshPrimitives, SingleStepCylinderIsDegenerateButIndexed)
{
    for (double fa : { 2. * PI, 10., -1. }) {
        const indexed_triangle_set its = its_make_cylinder(1., 1., fa);
        EXPECT_EQ(its.vertices.size(), 4u) << fa;
        EXPECT_EQ(its.indices.size(), 4u) << fa;
        for (const auto &f : its.indices)
            for (int i = 0; i < 3; ++i)
                EXPECT_LT(size_t(f[i]), its.vertices.size());
    }
}
