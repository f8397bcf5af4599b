#include <gtest/gtest.h>

#include "core/mesh/TriangleMesh.hpp"
#include "core/mesh/MeshFixtures.hpp"

using namespace Kerfa;
using Kerfa::test::make_box;
using Kerfa::test::make_tube;
using Kerfa::test::reversed;

TEST(TriangleMesh, DefaultMeshComputesZeroVolumeLazily)
{
    TriangleMesh mesh;
    EXPECT_EQ(mesh.stats().volume, -1.f);
    EXPECT_TRUE(mesh.empty());
    EXPECT_EQ(mesh.volume(), 0.f);
    EXPECT_EQ(mesh.stats().volume, 0.f);
    EXPECT_EQ(mesh.memsize(), 152u);
    const BoundingBoxf3 bb = mesh.bounding_box();
    EXPECT_TRUE(bb.defined);
    EXPECT_EQ(bb.min, Vec3d::Zero());
    EXPECT_EQ(bb.max, Vec3d::Zero());
}

TEST(TriangleMesh, StatisticsOfSimpleShapes)
{
    struct Case
    {
        const char *name;
        indexed_triangle_set its;
        uint32_t facets;
        int parts;
        int open_edges;
        float volume;
    };
    indexed_triangle_set triangle({ { 0, 1, 2 } }, { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } });
    indexed_triangle_set two_cubes = make_box();
    its_merge(two_cubes, make_box(2, 2, 2, 5, 0, 0));
    indexed_triangle_set points_only;
    points_only.vertices = { { -1, 2, 3 }, { 4, -5, 6 } };
    const Case cases[] = {
        { "triangle", triangle, 1, 1, 3, 0.f },
        { "cube", make_box(), 12, 1, 0, 1.f },
        { "inside-out cube", reversed(make_box()), 12, 1, 0, -1.f },
        { "two cubes", two_cubes, 24, 2, 0, 9.f },
        { "tube", make_tube(), 32, 1, 0, 840.f },
        { "vertices only", points_only, 0, 0, 0, 0.f },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TriangleMesh mesh(c.its);
        EXPECT_EQ(mesh.stats().number_of_facets, c.facets);
        EXPECT_EQ(mesh.stats().number_of_parts, c.parts);
        EXPECT_EQ(mesh.stats().open_edges, c.open_edges);
        EXPECT_NEAR(mesh.stats().volume, c.volume, 1e-4f);
        EXPECT_EQ(mesh.stats().size, mesh.stats().max - mesh.stats().min);
        EXPECT_EQ(mesh.its.properties.size(), c.its.properties.size());
    }
    TriangleMesh cube(make_box(1, 2, 3, -1, -1, -1));
    EXPECT_EQ(cube.stats().min, Vec3f(-1, -1, -1));
    EXPECT_EQ(cube.stats().size, Vec3f(1, 2, 3));
    TriangleMesh pts(points_only);
    EXPECT_EQ(pts.stats().min, Vec3f(-1, -5, 3));
    EXPECT_EQ(pts.stats().max, Vec3f(4, 2, 6));
}

TEST(TriangleMesh, ConstructorsKeepRepairCountersAndProperties)
{
    RepairedMeshErrors errors;
    errors.edges_fixed = 4;
    errors.facets_reversed = 1;
    TriangleMesh mesh(make_box(), errors);
    EXPECT_EQ(mesh.stats().repaired_errors, errors);
    EXPECT_TRUE(mesh.stats().repaired());

    indexed_triangle_set box = make_box();
    TriangleMesh from_lists(box.vertices, box.indices);
    EXPECT_EQ(from_lists.its.properties.size(), 12u);
    EXPECT_EQ(from_lists.memsize(), 152u + 12u * 8u + 28u * 12u);
}

TEST(TriangleMesh, MergeStatistics)
{
    RepairedMeshErrors errors;
    errors.degenerate_facets = 2;
    TriangleMesh cube(make_box(), errors);

    TriangleMesh empty;
    empty.merge(cube);
    EXPECT_EQ(empty.stats().number_of_facets, 12u);
    EXPECT_EQ(empty.stats().repaired_errors.degenerate_facets, 2);
    EXPECT_FLOAT_EQ(empty.stats().volume, 1.f);

    TriangleMesh a(make_box());
    const TriangleMeshStats before = a.stats();
    a.merge(TriangleMesh());
    EXPECT_EQ(a.stats().number_of_facets, before.number_of_facets);
    EXPECT_EQ(a.stats().volume, before.volume);

    // Two cubes sharing a face still count as two parts: nothing is recomputed.
    TriangleMesh left(make_box());
    TriangleMesh right(make_box(1, 1, 1, 1, 0, 0), errors);
    left.merge(right);
    EXPECT_EQ(left.stats().number_of_parts, 2);
    EXPECT_EQ(left.stats().number_of_facets, 24u);
    EXPECT_FLOAT_EQ(left.stats().volume, 2.f);
    EXPECT_EQ(left.stats().size, Vec3f(2, 1, 1));
    EXPECT_EQ(left.stats().repaired_errors.degenerate_facets, 2);
    EXPECT_EQ(left.its.vertices.size(), 16u);
    EXPECT_EQ(left.its.indices[12], Vec3i(8, 10, 9));
}

TEST(TriangleMesh, ItsMergeOffsetsFacesAndLeavesProperties)
{
    indexed_triangle_set a = make_box();
    const indexed_triangle_set b({ { 0, 1, 2 } }, { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } });
    its_merge(a, b);
    EXPECT_EQ(a.indices.back(), Vec3i(8, 9, 10));
    EXPECT_EQ(a.properties.size(), 0u);

    indexed_triangle_set soup;
    soup.vertices.resize(2);
    its_merge(soup, std::vector<Vec3f>(6, Vec3f::Zero()));
    ASSERT_EQ(soup.indices.size(), 2u);
    EXPECT_EQ(soup.indices[0], Vec3i(2, 3, 4));
    EXPECT_EQ(soup.indices[1], Vec3i(5, 6, 7));
    // A trailing partial triangle never yields indices past the vertex list.
    its_merge(soup, std::vector<Vec3d>(4, Vec3d::Zero()));
    for (const Vec3i &f : soup.indices)
        EXPECT_LT(f.maxCoeff(), int(soup.vertices.size()));
}

TEST(FaceNeighbors, CubeIsClosedAndSymmetricUnderBothPolicies)
{
    const indexed_triangle_set cube = make_box();
    const std::vector<Vec3i> seq = its_face_neighbors(cube);
    const std::vector<Vec3i> par = its_face_neighbors_par(cube);
    EXPECT_EQ(seq, par);
    ASSERT_EQ(seq.size(), 12u);
    EXPECT_EQ(its_num_open_edges(seq), 0u);
    for (size_t f = 0; f < seq.size(); ++f)
        for (int k = 0; k < 3; ++k) {
            const int n = seq[f][k];
            ASSERT_GE(n, 0);
            EXPECT_TRUE(seq[n][0] == int(f) || seq[n][1] == int(f) || seq[n][2] == int(f));
        }
    indexed_triangle_set flipped = cube;
    its_reverse_all_facets(flipped);
    const std::vector<Vec3i> rev = its_face_neighbors(flipped);
    EXPECT_EQ(its_num_open_edges(rev), 0u);
    for (size_t f = 0; f < seq.size(); ++f) {
        EXPECT_EQ(rev[f][0], seq[f][0]);
        EXPECT_EQ(rev[f][1], seq[f][2]);
        EXPECT_EQ(rev[f][2], seq[f][1]);
    }
}

TEST(FaceNeighbors, OrientationMismatchAndNonManifoldEdges)
{
    // Same direction on the shared edge: no pairing.
    indexed_triangle_set same({ { 0, 1, 2 }, { 0, 1, 3 } }, { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 } });
    EXPECT_EQ(its_num_open_edges(same), 6u);
    // Three faces on edge 0-1: face 0 runs 0->1, faces 1 and 2 run 1->0.
    indexed_triangle_set three({ { 0, 1, 2 }, { 1, 0, 3 }, { 1, 0, 4 } },
                               { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 } });
    const std::vector<Vec3i> nb = its_face_neighbors(three);
    EXPECT_EQ(nb[0][0], 1);
    EXPECT_EQ(nb[1][0], 0);
    EXPECT_EQ(nb[2][0], -1);
    EXPECT_TRUE(its_face_neighbors(indexed_triangle_set()).empty());
}

TEST(FaceNeighbors, ParallelTableEqualsSequentialOnLargerMesh)
{
    // A grid of boxes: many faces so the parallel loop really splits the work.
    indexed_triangle_set its;
    for (int i = 0; i < 30; ++i)
        for (int j = 0; j < 30; ++j)
            its_merge(its, make_box(1, 1, 1, float(i) * 2.f, float(j) * 2.f, 0));
    EXPECT_EQ(its_face_neighbors(its), its_face_neighbors_par(its));
    EXPECT_EQ(its_number_of_patches(its), 900u);
}

TEST(FaceNormals, UnitNormalsAndDegenerateZero)
{
    indexed_triangle_set its({ { 0, 1, 2 }, { 0, 0, 1 }, { 0, 1, 3 } },
                             { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 2, 0, 0 } });
    const std::vector<Vec3f> n = its_face_normals(its);
    EXPECT_EQ(n[0], Vec3f(0, 0, 1));
    EXPECT_EQ(n[1], Vec3f::Zero());
    EXPECT_EQ(n[2], Vec3f::Zero());   // collinear
    EXPECT_TRUE(its_face_normals(indexed_triangle_set()).empty());
    EXPECT_EQ(its_average_edge_length(indexed_triangle_set()), 0.f);
    indexed_triangle_set tri({ { 0, 1, 2 } }, { { 0, 0, 0 }, { 3, 0, 0 }, { 0, 4, 0 } });
    EXPECT_FLOAT_EQ(its_average_edge_length(tri), 4.f);
}

TEST(VertexFaceIndex, GroupsFacesByVertex)
{
    indexed_triangle_set its({ { 0, 1, 2 }, { 2, 1, 3 }, { 3, 3, 0 } }, std::vector<Vec3f>(5, Vec3f::Zero()));
    VertexFaceIndex index(its);
    EXPECT_EQ(index.face_offsets(), (std::vector<size_t>{ 0, 2, 4, 6, 9, 9 }));
    EXPECT_EQ(index.incident_faces(), (std::vector<size_t>{ 0, 2, 0, 1, 0, 1, 1, 2, 2 }));
    EXPECT_TRUE(index[4].empty());
}

TEST(Patches, CountSplitAndSplittable)
{
    EXPECT_EQ(its_number_of_patches(indexed_triangle_set()), 0u);
    EXPECT_FALSE(its_is_splittable(indexed_triangle_set()));
    EXPECT_TRUE(its_split(indexed_triangle_set()).empty());

    const indexed_triangle_set cube = make_box();
    EXPECT_EQ(its_number_of_patches(cube), 1u);
    EXPECT_FALSE(its_is_splittable(cube));
    std::vector<indexed_triangle_set> one = its_split(cube);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].indices.size(), 12u);
    EXPECT_EQ(one[0].vertices.size(), 8u);

    // Second (bigger) cube's faces first, plus an unused vertex.
    indexed_triangle_set two = make_box(2, 2, 2, 5, 0, 0);
    its_merge(two, make_box());
    two.vertices.emplace_back(100, 100, 100);
    EXPECT_EQ(its_number_of_patches(two), 2u);
    EXPECT_TRUE(its_is_splittable(two));
    std::vector<indexed_triangle_set> parts = its_split(two);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_FLOAT_EQ(its_volume(parts[0]), 8.f);
    EXPECT_FLOAT_EQ(its_volume(parts[1]), 1.f);
    EXPECT_EQ(parts[0].vertices.size() + parts[1].vertices.size(), 16u);

    // Triangles touching at a vertex only.
    indexed_triangle_set touching({ { 0, 1, 2 }, { 0, 3, 4 } }, { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { -1, 0, 0 }, { 0, -1, 0 } });
    EXPECT_EQ(its_number_of_patches(touching), 2u);
}

TEST(Patches, MeshSplitTurnsInsideOutPartsOutward)
{
    indexed_triangle_set its = reversed(make_box());
    its_merge(its, make_box(1, 1, 1, 3, 0, 0));
    TriangleMesh mesh(its);
    EXPECT_TRUE(mesh.is_splittable());
    std::vector<TriangleMesh> parts = mesh.split();
    ASSERT_EQ(parts.size(), 2u);
    for (TriangleMesh &p : parts) {
        EXPECT_FLOAT_EQ(p.stats().volume, 1.f);
        EXPECT_FLOAT_EQ(its_volume(p.its), 1.f);
        EXPECT_EQ(p.stats().number_of_parts, 1);
    }
}

TEST(FaceProperty, TextRoundTripAndBadText)
{
    FaceProperty p;
    p.type = 2;
    p.area = 0.1 + 0.2;
    FaceProperty q;
    ASSERT_TRUE(q.from_string(p.to_string()));
    EXPECT_EQ(q, p);
    for (const char *bad : { "", "2", "2 ", "x 1.5", "2 1.5 junk", "2,1.5" }) {
        FaceProperty r;
        EXPECT_FALSE(r.from_string(bad)) << bad;
        EXPECT_EQ(r, FaceProperty());
    }
}
