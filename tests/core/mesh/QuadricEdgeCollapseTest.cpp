#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/Exception.hpp"
#include "core/mesh/DecimationFixtures.hpp"
#include "core/mesh/MeshFixtures.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/QuadricEdgeCollapse.hpp"

using namespace Kerfa;
using namespace Kerfa::test;

namespace {

indexed_triangle_set make_tetrahedron()
{
    indexed_triangle_set its;
    its.vertices = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
    its.indices = { { 0, 2, 1 }, { 0, 1, 3 }, { 0, 3, 2 }, { 1, 2, 3 } };
    return its;
}

// Largest distance of a vertex from the surface of the box [0, size]^3.
float max_distance_from_box_surface(const indexed_triangle_set &its, float size)
{
    float worst = 0.f;
    for (const Vec3f &p : its.vertices) {
        float d = std::numeric_limits<float>::max();
        for (int a = 0; a < 3; ++a)
            d = std::min({ d, std::abs(p[a]), std::abs(p[a] - size) });
        worst = std::max(worst, d);
    }
    return worst;
}

} // namespace

TEST(QuadricEdgeCollapse, QuadricArithmetic)
{
    using namespace QuadricEdgeCollapse;
    // Plane z = 2: the error of a point is its squared distance.
    const SymMat plane(0., 0., 1., -2.);
    EXPECT_DOUBLE_EQ(vertex_error(plane, Vec3d(5., -3., 5.)), 9.);
    EXPECT_DOUBLE_EQ(vertex_error(plane, Vec3d(1., 1., 2.)), 0.);
    // One plane is singular.
    EXPECT_LT(std::abs(calculate_determinant(plane)), 1e-16);

    // Three planes x = 1, y = -2, z = 3 meet in one point of zero error.
    const SymMat corner = SymMat(1., 0., 0., -1.) + SymMat(0., 1., 0., 2.) + SymMat(0., 0., 1., -3.);
    EXPECT_DOUBLE_EQ(calculate_determinant(corner), 1.);
    const Vec3d p = calculate_vertex(calculate_determinant(corner), corner);
    EXPECT_NEAR((p - Vec3d(1., -2., 3.)).norm(), 0., 1e-12);
    const std::vector<stl_vertex> vertices = { { 0.f, 0.f, 0.f }, { 4.f, 4.f, 4.f } };
    EXPECT_NEAR(calculate_error(0, 1, corner, vertices), 0., 1e-12);
    EXPECT_EQ(calculate_vertex(0, 1, corner, vertices), Vec3f(1.f, -2.f, 3.f));
}

TEST(QuadricEdgeCollapse, SingularQuadricPlacesVertexOnEndOrMidpoint)
{
    using namespace QuadricEdgeCollapse;
    struct Case
    {
        const char *name;
        SymMat q;
        Vec3f expected;
    };
    const std::vector<stl_vertex> vertices = { { 0.f, 0.f, 0.f }, { 2.f, 0.f, 2.f } };
    const Case cases[] = {
        // Both ends on the plane: all three errors tie, the first end wins.
        { "tie", SymMat(0., 1., 0., 0.), { 0.f, 0.f, 0.f } },
        // Plane z = 2 holds b only.
        { "second end", SymMat(0., 0., 1., -2.), { 2.f, 0.f, 2.f } },
        // Plane z = 1 holds the midpoint only.
        { "midpoint", SymMat(0., 0., 1., -1.), { 1.f, 0.f, 1.f } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(calculate_vertex(0, 1, c.q, vertices), c.expected);
    }
}

TEST(QuadricEdgeCollapse, LeavesMeshUntouchedWithoutWork)
{
    struct Case
    {
        const char *name;
        indexed_triangle_set mesh;
        uint32_t target;
        bool with_error;
        float error;
    };
    const Case cases[] = {
        { "empty mesh", indexed_triangle_set(), 0, false, 0.f },
        { "at the target", make_box(), 12, false, 0.f },
        { "below the target", make_box(), 100, true, 1.f },
        { "zero limit", make_box(), 2, true, 0.f },
        { "negative limit", make_box(), 2, true, -1.f },
        { "limit not a number", make_box(), 2, true, std::numeric_limits<float>::quiet_NaN() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        indexed_triangle_set mesh = c.mesh;
        float error = c.error;
        int calls = 0;
        its_quadric_edge_collapse(mesh, c.target, c.with_error ? &error : nullptr, [&calls] { ++calls; }, [&calls](int) { ++calls; });
        EXPECT_EQ(mesh, c.mesh);
        EXPECT_EQ(calls, 0);
        if (c.with_error) {
            EXPECT_TRUE(std::isnan(c.error) ? std::isnan(error) : error == c.error);
        }
    }
}

TEST(QuadricEdgeCollapse, ClosedMeshesStayClosedAtTheTarget)
{
    struct Case
    {
        const char *name;
        indexed_triangle_set mesh;
        uint32_t target;
    };
    const Case cases[] = {
        { "sphere to half", its_make_sphere(10., 2. * M_PI / 64.), 2000 },
        { "sphere to a tenth", its_make_sphere(10., 2. * M_PI / 64.), 400 },
        { "sphere to very few", its_make_sphere(10., 2. * M_PI / 64.), 20 },
        { "jittered sphere", jittered(its_make_sphere(10., 2. * M_PI / 48.), 0.2f), 300 },
        { "cylinder", its_make_cylinder(5., 20., 2. * M_PI / 100.), 50 },
        { "subdivided box", make_subdivided_box(10.f, 8), 100 },
        { "tube with a hole", make_tube(), 28 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(is_closed_manifold(c.mesh));
        ASSERT_GT(c.mesh.indices.size(), c.target);
        indexed_triangle_set mesh = c.mesh;
        const float volume = its_volume(mesh);
        float error = std::numeric_limits<float>::max();
        its_quadric_edge_collapse(mesh, c.target, &error);
        EXPECT_LE(mesh.indices.size(), c.target);
        EXPECT_TRUE(is_closed_manifold(mesh));
        EXPECT_TRUE(is_compact_and_sound(mesh));
        EXPECT_EQ(its_num_open_edges(mesh), 0u);
        EXPECT_GT(its_volume(mesh), 0.f);
        EXPECT_NEAR(its_volume(mesh), volume, 0.35f * volume);
        EXPECT_GE(error, 0.f);
    }
}

TEST(QuadricEdgeCollapse, KeepsTheHoleOfATube)
{
    // Pinching the hole shut would join edges into ones shared by four faces.
    for (const indexed_triangle_set &tube : { make_tube(), jittered(make_tube(), 0.3f) }) {
        indexed_triangle_set mesh = tube;
        its_quadric_edge_collapse(mesh, 2);
        EXPECT_LT(mesh.indices.size(), tube.indices.size());
        EXPECT_TRUE(is_closed_manifold(mesh));
        // Euler characteristic of a torus: V - E + F = 0, with E = 3F / 2.
        EXPECT_EQ(2 * int(mesh.vertices.size()) - int(mesh.indices.size()), 0);
    }
}

TEST(QuadricEdgeCollapse, ReachesTheTargetExactlyOnASphere)
{
    // Each collapse removes two faces: an even reduction lands on the target.
    for (uint32_t target : { 3000u, 1000u, 100u, 1000u - 1u }) {
        SCOPED_TRACE(target);
        indexed_triangle_set mesh = its_make_sphere(10., 2. * M_PI / 64.);
        const uint32_t before = uint32_t(mesh.indices.size());
        its_quadric_edge_collapse(mesh, target);
        EXPECT_EQ(mesh.indices.size(), (before - target) % 2 == 0 ? target : target - 1);
    }
}

TEST(QuadricEdgeCollapse, FlatCollapsesKeepTheBoxExactly)
{
    // Collapses inside a flat side cost nothing and must not move the surface.
    indexed_triangle_set mesh = make_subdivided_box(10.f, 10);
    float error = 1e-6f;
    its_quadric_edge_collapse(mesh, 0, &error);
    EXPECT_LT(mesh.indices.size(), 100u);
    EXPECT_TRUE(is_closed_manifold(mesh));
    EXPECT_FLOAT_EQ(its_volume(mesh), 1000.f);
    EXPECT_LT(max_distance_from_box_surface(mesh, 10.f), 1e-4f);
    EXPECT_LT(error, 1e-6f);
}

TEST(QuadricEdgeCollapse, ErrorLimitIsRespected)
{
    const indexed_triangle_set sphere = its_make_sphere(10., 2. * M_PI / 64.);
    // The last collapse stays below the limit, and a lower limit keeps more faces.
    size_t previous = 0;
    for (float limit : { 1e-1f, 1e-2f, 1e-3f }) {
        SCOPED_TRACE(limit);
        indexed_triangle_set mesh = sphere;
        float error = limit;
        its_quadric_edge_collapse(mesh, 0, &error);
        EXPECT_GT(error, 0.f);
        EXPECT_LT(error, limit);
        EXPECT_GT(mesh.indices.size(), previous);
        EXPECT_LT(mesh.indices.size(), sphere.indices.size());
        EXPECT_TRUE(is_closed_manifold(mesh));
        previous = mesh.indices.size();
    }
    // Below the least edge error nothing collapses; unused vertices still go.
    indexed_triangle_set mesh = sphere;
    mesh.vertices.emplace_back(100.f, 100.f, 100.f);
    float error = 1e-30f;
    its_quadric_edge_collapse(mesh, 0, &error);
    EXPECT_EQ(mesh.indices, sphere.indices);
    EXPECT_EQ(mesh.vertices, sphere.vertices);
    EXPECT_EQ(error, 0.f);
}

TEST(QuadricEdgeCollapse, SmallMeshesThatCannotCollapse)
{
    // A lone triangle has only open edges; an unused vertex is dropped.
    indexed_triangle_set triangle;
    triangle.vertices = { { 9, 9, 9 }, { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
    triangle.indices = { { 1, 2, 3 } };
    float error = 5.f;
    its_quadric_edge_collapse(triangle, 0, &error);
    ASSERT_EQ(triangle.indices.size(), 1u);
    EXPECT_EQ(triangle.indices[0], Vec3i(0, 1, 2));
    EXPECT_EQ(triangle.vertices, (std::vector<Vec3f>{ { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } }));
    EXPECT_EQ(error, 0.f);

    // Every collapse of a tetrahedron would leave two coinciding faces.
    indexed_triangle_set tetra = make_tetrahedron();
    its_quadric_edge_collapse(tetra, 2);
    EXPECT_EQ(tetra, make_tetrahedron());
}

TEST(QuadricEdgeCollapse, BadInputIsRefusedAndKept)
{
    expect_bad_input_refused_and_kept([](indexed_triangle_set &mesh) { its_quadric_edge_collapse(mesh, 4); });
}

TEST(QuadricEdgeCollapse, FacesWithRepeatedCornersAreDropped)
{
    indexed_triangle_set mesh = its_make_sphere(10., 2. * M_PI / 32.);
    const size_t faces = mesh.indices.size();
    mesh.indices.insert(mesh.indices.begin() + 5, Vec3i(3, 3, 4));
    mesh.indices.push_back(Vec3i(7, 8, 7));
    its_quadric_edge_collapse(mesh, uint32_t(faces / 2));
    EXPECT_EQ(mesh.indices.size(), faces / 2);
    EXPECT_TRUE(is_closed_manifold(mesh));
    EXPECT_TRUE(is_compact_and_sound(mesh));
}

TEST(QuadricEdgeCollapse, PropertiesFollowTheKeptFaces)
{
    indexed_triangle_set mesh = make_subdivided_box(10.f, 4);
    // Tag each face with the normal axis of its side; flat collapses keep sides.
    auto axis_of = [](const indexed_triangle_set &its, size_t f) {
        const Vec3f n = (its.vertices[its.indices[f][1]] - its.vertices[its.indices[f][0]])
                            .cross(its.vertices[its.indices[f][2]] - its.vertices[its.indices[f][0]]);
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (std::abs(n[a]) > std::abs(n[axis]))
                axis = a;
        return axis + 1;
    };
    mesh.properties.resize(mesh.indices.size());
    for (size_t f = 0; f < mesh.indices.size(); ++f)
        mesh.properties[f].type = axis_of(mesh, f);
    float error = 1e-6f;
    its_quadric_edge_collapse(mesh, 24, &error);
    ASSERT_EQ(mesh.properties.size(), mesh.indices.size());
    for (size_t f = 0; f < mesh.indices.size(); ++f)
        EXPECT_EQ(mesh.properties[f].type, axis_of(mesh, f)) << "face " << f;

    // No properties in, none out.
    indexed_triangle_set plain = its_make_sphere(10., 2. * M_PI / 32.);
    plain.properties.clear();
    its_quadric_edge_collapse(plain, 100);
    EXPECT_TRUE(plain.properties.empty());
}

TEST(QuadricEdgeCollapse, SameInputSameOutput)
{
    const indexed_triangle_set sphere = jittered(its_make_sphere(10., 2. * M_PI / 48.), 0.3f);
    indexed_triangle_set a = sphere, b = sphere;
    its_quadric_edge_collapse(a, 500);
    its_quadric_edge_collapse(b, 500);
    EXPECT_EQ(a, b);
}

TEST(QuadricEdgeCollapse, ReportsProgressInOrder)
{
    indexed_triangle_set mesh = its_make_sphere(10., 2. * M_PI / 64.);
    std::vector<int> seen;
    its_quadric_edge_collapse(mesh, 100, nullptr, nullptr, [&seen](int p) { seen.push_back(p); });
    // Set-up covers 0..10, the main loop 10..100.
    const std::vector<int> setup = { 0, 3, 6, 6, 9, 10, 10 };
    ASSERT_GT(seen.size(), setup.size() + 10);
    EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + long(setup.size())), setup);
    for (size_t i = setup.size(); i < seen.size(); ++i) {
        EXPECT_GE(seen[i], seen[i - 1]);
        EXPECT_LE(seen[i], 100);
    }
    EXPECT_GE(seen.back(), 95);
}

TEST(QuadricEdgeCollapse, CancellingLeavesTheMeshAsItWas)
{
    struct Cancelled : std::runtime_error
    {
        Cancelled() : std::runtime_error("cancelled") {}
    };
    const indexed_triangle_set sphere = its_make_sphere(10., 2. * M_PI / 64.);
    // Cancel during set-up (first polls) and at several points of the main loop.
    for (int after : { 1, 3, 6, 10, 50, 90 }) {
        SCOPED_TRACE(after);
        indexed_triangle_set mesh = sphere;
        mesh.properties.resize(mesh.indices.size());
        const indexed_triangle_set before = mesh;
        std::atomic<int> polls{ 0 };
        float error = 1e30f;
        EXPECT_THROW(its_quadric_edge_collapse(mesh, 10, &error, [&] {
            if (++polls >= after)
                throw Cancelled();
        }),
                     Cancelled);
        EXPECT_EQ(mesh, before);
        EXPECT_EQ(error, 1e30f);
    }
}

TEST(QuadricEdgeCollapse, ReorderMovesTheEdgeFacesToTheEnd)
{
    using namespace QuadricEdgeCollapse;
    struct Case
    {
        std::vector<uint32_t> before;
        std::vector<uint32_t> after;
    };
    // Faces 7 (t0) and 9 (t1) in a slice of faces; the slice starts at slot 1.
    const Case cases[] = {
        { { 7, 1, 2, 9 }, { 2, 1, 7, 9 } },
        { { 9, 1, 7, 2 }, { 2, 1, 7, 9 } },
        { { 1, 7, 9, 2 }, { 1, 2, 7, 9 } },
        { { 9, 7, 1, 2 }, { 2, 1, 7, 9 } },
        { { 1, 2, 7, 9 }, { 1, 2, 7, 9 } },
        { { 1, 2, 9, 7 }, { 1, 2, 9, 7 } },
        { { 7, 9 }, { 7, 9 } },
        { { 9, 7 }, { 9, 7 } },
        { { 7, 2, 9 }, { 2, 7, 9 } },
    };
    for (const Case &c : cases) {
        EdgeInfos e_infos(1 + c.before.size() + 2);
        for (size_t i = 0; i < c.before.size(); ++i)
            e_infos[1 + i].face = c.before[i];
        VertexInfo info;
        info.first_edge = 1;
        info.edge_count = uint32_t(c.before.size());
        reorder_edges(e_infos, info, 7, 9);
        std::vector<uint32_t> after;
        for (size_t i = 0; i < c.before.size(); ++i)
            after.push_back(e_infos[1 + i].face);
        EXPECT_EQ(after, c.after) << ::testing::PrintToString(c.before);
    }
}

TEST(QuadricEdgeCollapse, RandomMeshesStaySound)
{
    // Fixed seeds; closed two-manifold inputs must stay so, anything else
    // (overlapping parts, a random soup of faces) must still give valid indices.
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 gen(seed);
        indexed_triangle_set mesh;
        switch (seed % 4) {
        case 0: mesh = jittered(its_make_sphere(10., 2. * M_PI / double(16 + seed)), 0.5f, seed); break;
        case 1: mesh = jittered(make_subdivided_box(10.f, 3 + int(seed)), 0.2f, seed); break;
        case 2:
            mesh = its_make_sphere(5., 0.3);
            its_merge(mesh, its_make_cube(3., 3., 3.));
            its_merge(mesh, its_make_cylinder(2., 8., 0.2));
            break;
        default:
            for (int i = 0; i < 30; ++i)
                mesh.vertices.emplace_back(float(gen() % 10), float(gen() % 10), float(gen() % 10));
            for (int i = 0; i < 200; ++i)
                mesh.indices.emplace_back(int(gen() % 30), int(gen() % 30), int(gen() % 30));
        }
        const bool closed = is_closed_manifold(mesh);
        for (unsigned percent : { 50u, 10u, 1u }) {
            indexed_triangle_set out = mesh;
            its_quadric_edge_collapse(out, uint32_t(mesh.indices.size() * percent / 100));
            EXPECT_TRUE(is_compact_and_sound(out));
            if (closed) {
                EXPECT_TRUE(is_closed_manifold(out));
            }
        }
    }
}
