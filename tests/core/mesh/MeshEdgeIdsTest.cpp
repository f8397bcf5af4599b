#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/mesh/TriangleMesh.hpp"
#include "core/mesh/MeshFixtures.hpp"

using namespace Kerfa;
using Kerfa::test::make_box;

namespace {
const std::vector<Vec3f> five_points = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 } };
}

TEST(FaceEdgeIds, SharedEdgesShareIds)
{
    struct Case
    {
        const char *name;
        std::vector<Vec3i> faces;
        std::vector<Vec3i> expected;
    };
    const Case cases[] = {
        { "single triangle", { { 0, 1, 2 } }, { { 0, 2, 1 } } },
        // Pairs: 0-1 (shared), 0-2, 0-3, 1-2, 1-3 -> five ids.
        { "opposite directions", { { 0, 1, 2 }, { 1, 0, 3 } }, { { 0, 3, 1 }, { 0, 2, 4 } } },
        { "same direction", { { 0, 1, 2 }, { 0, 1, 3 } }, { { 0, 3, 1 }, { 0, 4, 2 } } },
        // Three faces on edge 0-1: the first pairs with the opposite one, the third is alone.
        { "three on an edge", { { 0, 1, 2 }, { 0, 1, 3 }, { 1, 0, 4 } }, { { 0, 5, 2 }, { 1, 6, 3 }, { 0, 4, 7 } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        indexed_triangle_set its(c.faces, five_points);
        EXPECT_EQ(its_face_edge_ids(its), c.expected);
        int calls = 0;
        EXPECT_EQ(its_face_edge_ids(its, [&calls] { ++calls; }), c.expected);
        EXPECT_EQ(calls, 2);   // once before sorting, once at record 0
        EXPECT_EQ(its_face_edge_ids(its, std::vector<bool>(c.faces.size(), false)), std::vector<Vec3i>(c.faces.size(), Vec3i(-1, -1, -1)));
    }
}

TEST(FaceEdgeIds, ClosedCubeEveryIdTwice)
{
    const indexed_triangle_set cube = make_box();
    for (const std::vector<Vec3i> &ids : { its_face_edge_ids(cube), [&] {
             std::vector<Vec3i> nb = its_face_neighbors(cube);
             int n = 0;
             auto out = its_face_edge_ids(cube, nb, false, &n);
             EXPECT_EQ(n, 18);
             return out;
         }() }) {
        std::vector<int> count(18, 0);
        for (const Vec3i &t : ids)
            for (int k = 0; k < 3; ++k) {
                ASSERT_GE(t[k], 0);
                ASSERT_LT(t[k], 18);
                ++count[size_t(t[k])];
            }
        for (int c : count)
            EXPECT_EQ(c, 2);
    }
}

TEST(FaceEdgeIds, FromNeighborTableUnboundEdges)
{
    indexed_triangle_set tri({ { 0, 1, 2 } }, five_points);
    std::vector<Vec3i> nb = its_face_neighbors(tri);
    int n = -5;
    EXPECT_EQ(its_face_edge_ids(tri, nb, false, &n), std::vector<Vec3i>{ Vec3i(-1, -1, -1) });
    EXPECT_EQ(n, 0);
    EXPECT_EQ(its_face_edge_ids(tri, nb, true, &n), std::vector<Vec3i>{ Vec3i(0, 1, 2) });
    EXPECT_EQ(n, 3);
}

TEST(MeshCompaction, MergeVerticesRemoveDegenerateAndCompactify)
{
    // Two triangles repeating a shared edge's coordinates under new indices; -0 welds with 0.
    indexed_triangle_set its({ { 0, 1, 2 }, { 3, 5, 4 } },
                             { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 1, 0, 0 }, { -0.f, 0, 0 }, { 1, 1, 0 } });
    EXPECT_EQ(its_merge_vertices(its), 2);
    ASSERT_EQ(its.vertices.size(), 4u);
    EXPECT_EQ(its.indices[1], Vec3i(1, 3, 0));
    EXPECT_EQ(its.vertices[3], Vec3f(1, 1, 0));
    EXPECT_EQ(its_merge_vertices(its), 0);

    indexed_triangle_set deg({ { 3, 3, 5 }, { 0, 1, 2 }, { 0, 1, 4 } }, std::vector<Vec3f>(6, Vec3f::Zero()));
    EXPECT_EQ(its_remove_degenerate_faces(deg), 1);   // collinear or coincident points are kept
    EXPECT_EQ(deg.indices.front(), Vec3i(0, 1, 2));

    indexed_triangle_set unused({ { 1, 2, 3 } }, { { 9, 9, 9 }, { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } });
    EXPECT_EQ(its_compactify_vertices(unused), 1);
    EXPECT_EQ(unused.indices.front(), Vec3i(0, 1, 2));
    EXPECT_EQ(unused.vertices.front(), Vec3f(0, 0, 0));
    EXPECT_EQ(its_compactify_vertices(unused), 0);
}

TEST(MeshCompaction, StoreTrianglesAsObj)
{
    const auto dir = std::filesystem::temp_directory_path() / ("kerfa-obj-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const indexed_triangle_set cube = make_box();
    const std::string one = (dir / "one.obj").string(), two = (dir / "two.obj").string();
    EXPECT_FALSE(its_store_triangle(cube, one.c_str(), 12));
    EXPECT_FALSE(std::filesystem::exists(one));
    EXPECT_TRUE(its_store_triangle(cube, one.c_str(), 2));
    EXPECT_FALSE(its_store_triangles(cube, two.c_str(), { 0, 12 }));
    EXPECT_FALSE(std::filesystem::exists(two));
    ASSERT_TRUE(its_store_triangles(cube, two.c_str(), { 0, 1 }));
    std::ifstream in(two);
    std::stringstream ss;
    ss << in.rdbuf();
    // Faces 0 and 1 share two corners: four vertices.
    EXPECT_EQ(ss.str(), "v 0.000000 0.000000 0.000000\nv 1.000000 1.000000 0.000000\nv 1.000000 0.000000 0.000000\n"
                        "v 0.000000 1.000000 0.000000\nf 1 2 3\nf 1 4 2\n");
    std::filesystem::remove_all(dir);
}
