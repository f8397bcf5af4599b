#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "core/Exception.hpp"
#include "core/mesh/DecimationFixtures.hpp"
#include "core/mesh/MeshFixtures.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/ShortEdgeCollapse.hpp"

using namespace Kerfa;
using namespace Kerfa::test;

TEST(ShortEdgeCollapse, DecimatesToAtMostTheTarget)
{
    struct Case
    {
        const char *name;
        indexed_triangle_set mesh;
        size_t target;
    };
    const Case cases[] = {
        { "sphere", its_make_sphere(10., 2. * M_PI / 64.), 1000 },
        { "sphere to few", its_make_sphere(10., 2. * M_PI / 64.), 30 },
        { "jittered sphere", jittered(its_make_sphere(10., 2. * M_PI / 48.), 0.2f), 700 },
        { "subdivided box", make_subdivided_box(10.f, 12), 200 },
        { "to nothing", make_subdivided_box(10.f, 3), 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        indexed_triangle_set mesh = c.mesh;
        its_short_edge_collpase(mesh, c.target);
        EXPECT_LE(mesh.indices.size(), c.target);
        if (c.target > 0) {
            EXPECT_GT(mesh.indices.size(), c.target / 2);
        }
        EXPECT_TRUE(is_compact_and_sound(mesh));
        // Closed in, closed out (edges may end up shared by more than two faces).
        EXPECT_EQ(its_num_open_edges(mesh), 0u);
        // Vertices are never moved: every output position is an input position.
        for (const Vec3f &p : mesh.vertices)
            EXPECT_NE(std::find(c.mesh.vertices.begin(), c.mesh.vertices.end(), p), c.mesh.vertices.end());
    }
}

TEST(ShortEdgeCollapse, SameInputSameOutput)
{
    const indexed_triangle_set sphere = jittered(its_make_sphere(10., 2. * M_PI / 48.), 0.3f);
    indexed_triangle_set a = sphere, b = sphere;
    its_short_edge_collpase(a, 500);
    its_short_edge_collpase(b, 500);
    EXPECT_EQ(a, b);
}

TEST(ShortEdgeCollapse, SharpCornersSurvive)
{
    indexed_triangle_set mesh = make_subdivided_box(10.f, 10);
    its_short_edge_collpase(mesh, 150);
    for (float x : { 0.f, 10.f })
        for (float y : { 0.f, 10.f })
            for (float z : { 0.f, 10.f })
                EXPECT_NE(std::find(mesh.vertices.begin(), mesh.vertices.end(), Vec3f(x, y, z)), mesh.vertices.end())
                    << x << " " << y << " " << z;
}

TEST(ShortEdgeCollapse, BelowTheTargetOnlyCleansUp)
{
    // Empty stays empty, and loses its vertices.
    indexed_triangle_set empty;
    empty.vertices = { { 1, 2, 3 } };
    its_short_edge_collpase(empty, 10);
    EXPECT_TRUE(empty.indices.empty());
    EXPECT_TRUE(empty.vertices.empty());

    // Faces with a repeated corner go, vertices are renumbered by first use.
    indexed_triangle_set mesh;
    mesh.vertices = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 5, 5, 5 }, { 0, 0, 1 } };
    mesh.indices = { { 4, 1, 2 }, { 1, 1, 2 }, { 2, 0, 4 } };
    mesh.properties.resize(3);
    mesh.properties[0].type = 1;
    mesh.properties[2].type = 3;
    its_short_edge_collpase(mesh, 3);
    EXPECT_EQ(mesh.indices, (std::vector<Vec3i>{ { 0, 1, 2 }, { 2, 3, 0 } }));
    EXPECT_EQ(mesh.vertices, (std::vector<Vec3f>{ { 0, 0, 1 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 0 } }));
    ASSERT_EQ(mesh.properties.size(), 2u);
    EXPECT_EQ(mesh.properties[0].type, 1);
    EXPECT_EQ(mesh.properties[1].type, 3);
}

TEST(ShortEdgeCollapse, PropertiesFollowTheirFaces)
{
    indexed_triangle_set mesh = make_subdivided_box(10.f, 6);
    // Tag faces by side (the coordinate that is constant over the face).
    auto side_of = [](const indexed_triangle_set &its, size_t f) {
        const Vec3f &a = its.vertices[its.indices[f][0]], &b = its.vertices[its.indices[f][1]], &c = its.vertices[its.indices[f][2]];
        for (int axis = 0; axis < 3; ++axis)
            if (a[axis] == b[axis] && b[axis] == c[axis])
                return axis + 1;
        return 0;
    };
    mesh.properties.resize(mesh.indices.size());
    for (size_t f = 0; f < mesh.indices.size(); ++f)
        mesh.properties[f].type = side_of(mesh, f);
    its_short_edge_collpase(mesh, 100);
    ASSERT_EQ(mesh.properties.size(), mesh.indices.size());
    size_t matching = 0;
    for (size_t f = 0; f < mesh.indices.size(); ++f)
        matching += mesh.properties[f].type == side_of(mesh, f);
    // Faces merged across a box edge may bend; most stay flat on their side.
    EXPECT_GT(matching, mesh.indices.size() * 3 / 4);
}

TEST(ShortEdgeCollapse, BadInputIsRefusedAndKept)
{
    expect_bad_input_refused_and_kept([](indexed_triangle_set &mesh) { its_short_edge_collpase(mesh, 4); });
}
