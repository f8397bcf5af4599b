#include "SelectorFixtures.hpp"

#include "core/mesh/TriangleMesh.hpp"
#include "core/model/TriangleSelectorCursors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace Kerfa {
namespace {

using namespace SelectorTest;
using EBT = EnforcerBlockerType;

TriangleMesh single_triangle(const Vec3f &a, const Vec3f &b, const Vec3f &c)
{
    indexed_triangle_set its;
    its.vertices = {a, b, c};
    its.indices = {stl_triangle_vertex_indices(0, 1, 2)};
    return TriangleMesh(its);
}

TEST(TriangleSelectorTree, SplitRuleFollowsTheEdgeLimit)
{
    // Triangle (0,0)-(4,0)-(0,3): side 0 = 5, side 1 = 3, side 2 = 4.
    struct Case
    {
        float limit;
        int split_sides;
        int special_side;
    };
    const Case cases[] = {
        {5.f, 0, 0},   // every side at or below the limit; a side exactly at it stays whole
        {4.5f, 1, 0},  // only side 0 is longer: special side is the split one
        {3.5f, 2, 1},  // sides 0 and 2 split: special side is the unsplit one
        {2.f, 3, 0},   // all three
    };
    for (const Case &c : cases) {
        const TriangleMesh mesh = single_triangle({0, 0, 0}, {4, 0, 0}, {0, 3, 0});
        TestSelector sel(mesh);
        sel.tri(0).state = EBT::BLOCKER;
        sel.set_edge_limit(c.limit);
        sel.split_triangle(0, sel.neighbors()[0]);
        const auto &tr = sel.triangles()[0];
        EXPECT_EQ(tr.split_sides, c.split_sides) << "limit " << c.limit;
        EXPECT_EQ(tr.special_side, c.special_side) << "limit " << c.limit;
        EXPECT_EQ(sel.num_facets(EBT::BLOCKER), c.split_sides == 0 ? 1 : c.split_sides + 1);
        expect_consistent(sel);
    }
}

TEST(TriangleSelectorTree, NonUniformCursorMeasuresInWorldSpace)
{
    const TriangleMesh mesh = single_triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    for (bool uniform : {true, false}) {
        TestSelector sel(mesh);
        const Transform3d trafo(Eigen::Scaling(uniform ? Vec3d(10., 10., 10.) : Vec3d(10., 1., 1.)));
        auto cursor = std::make_unique<TriangleSelector::Sphere>(Vec3f::Zero(), Vec3f(0.f, 0.f, 10.f), 1.f, trafo,
                                                                 TriangleSelector::ClippingPlane());
        ASSERT_EQ(cursor->uniform_scaling, uniform);
        sel.set_cursor(std::move(cursor));
        sel.set_edge_limit(2.f);
        sel.split_triangle(0, sel.neighbors()[0]);
        // Stretched along x, the two sides touching (1, 0, 0) exceed the limit.
        EXPECT_EQ(sel.triangles()[0].split_sides, uniform ? 0 : 2);
    }
}

TEST(TriangleSelectorTree, ChildLayoutAndWalksAlongEdges)
{
    const TriangleMesh mesh = single_triangle({0, 0, 0}, {4, 0, 0}, {0, 4, 0});
    TestSelector sel(mesh);
    sel.set_edge_limit(1.f);
    sel.split_triangle(0, sel.neighbors()[0]);
    const auto root = sel.triangles()[0];
    ASSERT_EQ(root.split_sides, 3);
    const auto &c = root.children;
    const auto v = [&](int child, int corner) { return sel.triangles()[size_t(c[size_t(child)])].vertex_indices[size_t(corner)]; };
    // Children (A, m0, m2), (m0, B, m1), (m1, C, m2), (m0, m1, m2).
    EXPECT_EQ(v(0, 0), 0);
    EXPECT_EQ(v(1, 1), 1);
    EXPECT_EQ(v(2, 1), 2);
    const int m0 = v(0, 1), m1 = v(1, 2), m2 = v(0, 2);
    EXPECT_EQ(sel.vertices()[size_t(m0)].position, Vec3f(2, 0, 0));
    EXPECT_EQ(sel.vertices()[size_t(m1)].position, Vec3f(2, 2, 0));
    EXPECT_EQ(sel.vertices()[size_t(m2)].position, Vec3f(0, 2, 0));
    EXPECT_EQ(Vec3i(v(3, 0), v(3, 1), v(3, 2)), Vec3i(m0, m1, m2));

    EXPECT_EQ(sel.triangle_midpoint(0, 0, 1), m0);
    EXPECT_EQ(sel.triangle_midpoint(0, 1, 2), m1);
    EXPECT_EQ(sel.triangle_midpoint(0, 2, 0), m2);
    EXPECT_EQ(sel.triangle_subtriangles(0, 1, 2), std::make_pair(c[1], c[2]));
    EXPECT_EQ(sel.neighbor_child(0, 2, 0, TriangleSelector::Partition::First), c[2]);
    EXPECT_EQ(sel.neighbor_child(0, 2, 0, TriangleSelector::Partition::Second), c[0]);
    // Invalid start and leaves give -1.
    EXPECT_EQ(sel.triangle_midpoint(-1, 0, 1), -1);
    EXPECT_EQ(sel.triangle_subtriangles(-1, 0, 1), std::make_pair(-1, -1));
    EXPECT_EQ(sel.neighbor_child(-1, 0, 1, TriangleSelector::Partition::First), -1);
    EXPECT_EQ(sel.triangle_midpoint(c[3], m0, m1), -1);
    // The middle child's neighbours are its siblings 1, 2, 0.
    EXPECT_EQ(sel.child_neighbors(root, Vec3i(-1, -1, -1), 3), Vec3i(c[1], c[2], c[0]));
}

TEST(TriangleSelectorTree, NeighbouringTreesShareMidpoints)
{
    const TriangleMesh mesh = square_mesh(4.f);
    TestSelector sel(mesh);
    sel.set_edge_limit(4.5f);
    // Only the diagonal (length 5.66) exceeds the limit in both triangles.
    sel.split_triangle(0, sel.neighbors()[0]);
    ASSERT_EQ(sel.triangles()[0].split_sides, 1);
    const size_t vertices_after_first = sel.vertices().size();
    EXPECT_EQ(vertices_after_first, 5u); // next to an unsplit leaf a new vertex is made
    sel.split_triangle(1, sel.neighbors()[1]);
    ASSERT_EQ(sel.triangles()[1].split_sides, 1);
    EXPECT_EQ(sel.vertices().size(), vertices_after_first); // and the neighbour reuses it
    EXPECT_EQ(sel.vertices()[4].ref_count, 4);
    expect_consistent(sel);
}

TEST(TriangleSelectorTree, UndivideFreesSlotsLastInFirstOut)
{
    const TriangleMesh mesh = square_mesh(4.f);
    TestSelector sel(mesh);
    sel.tri(0).state = EBT::ENFORCER;
    sel.set_edge_limit(1.f);
    sel.split_triangle(0, sel.neighbors()[0]);
    const auto children = sel.triangles()[0].children;
    sel.tri(children[0]).state = EBT::BLOCKER;
    sel.undivide_triangle(0);
    // The state is the one from before the split until the caller sets one.
    EXPECT_FALSE(sel.triangles()[0].is_split());
    EXPECT_EQ(sel.triangles()[0].state, EBT::ENFORCER);
    EXPECT_EQ(sel.invalid_triangle_count(), 4);
    EXPECT_EQ(sel.num_facets(EBT::ENFORCER), 1);
    for (int ch : children)
        EXPECT_FALSE(sel.triangles()[size_t(ch)].valid);
    // Children are freed in order, so the last one heads the free list.
    EXPECT_EQ(sel.free_triangles_head(), children[3]);
    const int last_freed_vertex = sel.free_vertices_head();
    ASSERT_NE(last_freed_vertex, -1);
    expect_consistent(sel);

    sel.split_triangle(1, sel.neighbors()[1]);
    const auto &t1 = sel.triangles()[1];
    ASSERT_TRUE(t1.is_split());
    EXPECT_EQ(t1.children[0], children[3]);
    // The first midpoint allocated takes the vertex slot freed last.
    const int m = sel.triangle_midpoint(1, sel.triangles()[1].vertex_indices[0], sel.triangles()[1].vertex_indices[1]);
    EXPECT_EQ(m, last_freed_vertex);
    expect_consistent(sel);
}

TEST(TriangleSelectorTree, RemoveUselessChildrenMergesOnlyUniformLeaves)
{
    const TriangleMesh mesh = square_mesh(4.f);
    TestSelector sel(mesh);
    sel.set_edge_limit(1.f);
    // Triangle 0: split twice, every leaf BLOCKER -> merges to one leaf.
    sel.split_triangle(0, sel.neighbors()[0]);
    const auto c0 = sel.triangles()[0].children;
    sel.split_triangle(c0[3], sel.child_neighbors(sel.triangles()[0], sel.neighbors()[0], 3));
    for (size_t i = 0; i < sel.triangles().size(); ++i)
        sel.tri(int(i)).state = EBT::BLOCKER;
    sel.remove_useless_children(0);
    EXPECT_FALSE(sel.triangles()[0].is_split());
    EXPECT_EQ(sel.triangles()[0].state, EBT::BLOCKER);

    // Triangle 1: one grandchild differs -> the tree stays split.
    sel.split_triangle(1, sel.neighbors()[1]);
    const auto c1 = sel.triangles()[1].children;
    sel.split_triangle(c1[0], sel.child_neighbors(sel.triangles()[1], sel.neighbors()[1], 0));
    for (size_t i = 2; i < sel.triangles().size(); ++i)
        if (sel.triangles()[i].valid)
            sel.tri(int(i)).state = EBT::BLOCKER;
    sel.tri(sel.triangles()[size_t(c1[0])].children[1]).state = EBT::ENFORCER;
    sel.remove_useless_children(1);
    EXPECT_TRUE(sel.triangles()[1].is_split());
    EXPECT_TRUE(sel.triangles()[size_t(c1[0])].is_split());
    EXPECT_EQ(sel.num_facets(EBT::ENFORCER), 1);
    expect_consistent(sel);
}

TEST(TriangleSelectorTree, GarbageCollectRenumbersDenselyAndKeepsThePainting)
{
    const TriangleMesh mesh = cube_mesh();
    TestSelector sel(mesh);
    paint_random(sel, 7, 4, 3, 1.0);

    // Without free slots nothing moves.
    {
        TestSelector fresh(mesh);
        fresh.deserialize(sel.serialize());
        const auto before = fresh.triangles().size();
        const auto vertices_before = fresh.vertices().size();
        ASSERT_EQ(fresh.invalid_triangle_count(), 0);
        ASSERT_EQ(fresh.free_vertices_head(), -1);
        const auto data = fresh.serialize();
        fresh.garbage_collect();
        EXPECT_EQ(fresh.triangles().size(), before);
        EXPECT_EQ(fresh.vertices().size(), vertices_before);
        EXPECT_EQ(fresh.serialize(), data);
    }

    for (int root = 0; root < sel.orig_triangle_count(); root += 3)
        sel.undivide_triangle(root);
    ASSERT_GT(sel.invalid_triangle_count(), 0);
    const auto data = sel.serialize();
    std::vector<indexed_triangle_set> facets;
    sel.get_facets(facets);

    sel.garbage_collect();
    EXPECT_EQ(sel.invalid_triangle_count(), 0);
    EXPECT_EQ(sel.free_triangles_head(), -1);
    EXPECT_EQ(sel.free_vertices_head(), -1);
    for (const auto &tr : sel.triangles())
        EXPECT_TRUE(tr.valid);
    for (size_t v = size_t(sel.orig_vertex_count()); v < sel.vertices().size(); ++v)
        EXPECT_GT(sel.vertices()[v].ref_count, 0);
    expect_consistent(sel);
    EXPECT_EQ(sel.serialize(), data);
    std::vector<indexed_triangle_set> after;
    sel.get_facets(after);
    for (size_t k = 0; k < facets.size(); ++k)
        EXPECT_EQ(its_area(after[k]), its_area(facets[k])) << "state " << k;
}

TEST(TriangleSelectorTree, QueriesCountLeaves)
{
    const TriangleMesh mesh = square_mesh(4.f);
    TestSelector sel(mesh);
    EXPECT_TRUE(sel.has_facets(EBT::NONE));
    EXPECT_FALSE(sel.has_facets(EBT::ENFORCER));
    sel.set_edge_limit(1.f);
    sel.split_triangle(0, sel.neighbors()[0]);
    EXPECT_EQ(sel.num_facets(EBT::NONE), 5);
    sel.set_facet(0, EBT::ENFORCER);
    sel.set_facet(1, EBT::ENFORCER);
    EXPECT_FALSE(sel.has_facets(EBT::NONE));
    EXPECT_EQ(sel.num_facets(EBT::ENFORCER), 2);
    sel.reset();
    EXPECT_EQ(sel.triangles().size(), 2u);
    EXPECT_EQ(sel.num_facets(EBT::NONE), 2);
}

// Neighbours and point location ------------------------------------------------

// Depth of every live slot below its root.
std::vector<int> slot_depths(const TriangleSelector &sel)
{
    std::vector<int> depth(sel.triangles().size(), -1);
    std::vector<int> stack;
    for (int r = 0; r < sel.orig_triangle_count(); ++r) {
        depth[size_t(r)] = 0;
        stack.push_back(r);
        while (!stack.empty()) {
            const int t = stack.back();
            stack.pop_back();
            const auto &tr = sel.triangles()[size_t(t)];
            if (tr.is_split())
                for (int c = 0; c <= tr.split_sides; ++c) {
                    depth[size_t(tr.children[size_t(c)])] = depth[size_t(t)] + 1;
                    stack.push_back(tr.children[size_t(c)]);
                }
        }
    }
    return depth;
}

// Point p lies on segment a-b (within a relative tolerance).
bool on_segment(const Vec3f &p, const Vec3f &a, const Vec3f &b)
{
    const Vec3d ab = (b - a).cast<double>(), ap = (p - a).cast<double>();
    const double t = ap.dot(ab) / ab.squaredNorm();
    return t > -1e-6 && t < 1 + 1e-6 && (ap - t * ab).norm() < 1e-5 * ab.norm();
}

TEST(TriangleSelectorNeighbors, MatchBruteForceOverRandomPaintings)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        const TriangleMesh mesh = cube_mesh();
        TestSelector sel(mesh);
        paint_random(sel, seed, 5, 2, 0.8);
        const auto [neighbors, propagated] = sel.precompute_all_neighbors();
        const auto depth = slot_depths(sel);
        const auto &tris = sel.triangles();
        const auto pos = [&](int v) { return sel.vertices()[size_t(v)].position; };

        // Brute force: the coarsest live triangle holding the reversed edge.
        std::map<std::pair<int, int>, int> by_edge;
        for (size_t t = 0; t < tris.size(); ++t) {
            if (!tris[t].valid)
                continue;
            for (int j = 0; j < 3; ++j) {
                const auto key = std::make_pair(tris[t].vertex_indices[size_t(j)], tris[t].vertex_indices[size_t((j + 1) % 3)]);
                auto it = by_edge.find(key);
                if (it == by_edge.end() || depth[t] < depth[size_t(it->second)])
                    by_edge[key] = int(t);
            }
        }
        for (size_t t = 0; t < tris.size(); ++t) {
            if (!tris[t].valid) {
                EXPECT_EQ(neighbors[t], Vec3i(-1, -1, -1));
                continue;
            }
            for (int j = 0; j < 3; ++j) {
                const int a = tris[t].vertex_indices[size_t(j)], b = tris[t].vertex_indices[size_t((j + 1) % 3)];
                const auto it = by_edge.find({b, a});
                const int expected = it == by_edge.end() ? -1 : it->second;
                ASSERT_EQ(neighbors[t][j], expected) << "seed " << seed << " slot " << t << " edge " << j;
                // A propagated neighbour equals the neighbour where there is
                // one, else holds an edge covering this one.
                const int pn = propagated[t][j];
                if (expected != -1)
                    EXPECT_EQ(pn, expected);
                else if (pn != -1) {
                    const auto &o = tris[size_t(pn)];
                    bool covers = false;
                    for (int k = 0; k < 3; ++k)
                        covers |= on_segment(pos(a), pos(o.vertex_indices[size_t(k)]), pos(o.vertex_indices[size_t((k + 1) % 3)])) &&
                                  on_segment(pos(b), pos(o.vertex_indices[size_t(k)]), pos(o.vertex_indices[size_t((k + 1) % 3)]));
                    EXPECT_TRUE(covers) << "slot " << t << " edge " << j;
                }
            }
        }
    }
}

TEST(TriangleSelectorNeighbors, SplitSideNextToALeafHasOnlyAPropagatedNeighbour)
{
    const TriangleMesh mesh = square_mesh(4.f);
    TestSelector sel(mesh);
    sel.set_edge_limit(4.5f);
    sel.split_triangle(0, sel.neighbors()[0]); // splits the diagonal shared with leaf 1
    const auto &root = sel.triangles()[0];
    const Vec3i nb = sel.neighbors()[0];
    // Triangle 0 is (0, 1, 2); edge 1 (1 -> 2) is shared with triangle 1.
    for (int c = 0; c < 2; ++c) {
        const Vec3i cn = sel.child_neighbors(root, nb, c);
        const Vec3i cp = sel.child_neighbors_propagated(root, nb, c, cn);
        const int diagonal_edge = c == 0 ? 1 : 0;
        EXPECT_EQ(cn[diagonal_edge], -1);
        EXPECT_EQ(cp[diagonal_edge], 1);
        // Border edges stay -1 in both forms.
        const int border_edge = c == 0 ? 0 : 1;
        EXPECT_EQ(cn[border_edge], -1);
        EXPECT_EQ(cp[border_edge], -1);
    }
}

TEST(TriangleSelectorNeighbors, TouchingLeavesAndEdgesComeInOrderAlongTheEdge)
{
    for (unsigned seed : {11u, 12u}) {
        const TriangleMesh mesh = cube_mesh();
        TestSelector sel(mesh);
        paint_random(sel, seed, 5, 2, 1.0);
        const auto pos = [&](int v) { return sel.vertices()[size_t(v)].position; };
        for (int root = 0; root < sel.orig_triangle_count(); ++root) {
            const auto &rt = sel.triangles()[size_t(root)];
            for (int j = 0; j < 3; ++j) {
                const int vi = rt.vertex_indices[size_t(j)], vj = rt.vertex_indices[size_t((j + 1) % 3)];
                const Vec3f a = pos(vi), b = pos(vj);
                // Brute force: leaves of this tree with an edge on a-b, by
                // the position of that edge's middle along a-b.
                std::vector<std::pair<float, int>> expected;
                for (size_t t = 0; t < sel.triangles().size(); ++t) {
                    const auto &tr = sel.triangles()[t];
                    if (!tr.valid || tr.is_split() || tr.source_triangle != root)
                        continue;
                    for (int k = 0; k < 3; ++k) {
                        const Vec3f p = pos(tr.vertex_indices[size_t(k)]), q = pos(tr.vertex_indices[size_t((k + 1) % 3)]);
                        if (on_segment(p, a, b) && on_segment(q, a, b)) {
                            expected.emplace_back(((p + q) * 0.5f - a).norm(), int(t));
                            break;
                        }
                    }
                }
                std::sort(expected.begin(), expected.end());
                std::vector<int> leaves;
                if (rt.is_split())
                    sel.append_touching_subtriangles(root, vi, vj, leaves);
                else
                    expected.clear();
                ASSERT_EQ(leaves.size(), expected.size()) << "root " << root << " edge " << j;
                for (size_t i = 0; i < leaves.size(); ++i)
                    EXPECT_EQ(leaves[i], expected[i].second);

                // Edge pieces: one per leaf, chained from vi to vj.
                std::vector<Vec2i> pieces;
                sel.append_touching_edges(root, vi, vj, pieces);
                ASSERT_EQ(pieces.size(), leaves.size());
                if (!pieces.empty()) {
                    EXPECT_EQ(pieces.front()[0], vi);
                    EXPECT_EQ(pieces.back()[1], vj);
                    for (size_t i = 1; i < pieces.size(); ++i)
                        EXPECT_EQ(pieces[i][0], pieces[i - 1][1]);
                }
                // Marked leaves contribute no piece.
                for (int leaf : leaves)
                    sel.tri(leaf).seed_fill_selected = true;
                pieces.clear();
                sel.append_touching_edges(root, vi, vj, pieces);
                EXPECT_TRUE(pieces.empty());
                for (int leaf : leaves)
                    sel.tri(leaf).seed_fill_selected = false;
            }
        }
    }
}

TEST(TriangleSelectorNeighbors, PointLocationFindsTheLeafUnderEveryCentroid)
{
    const TriangleMesh mesh = cube_mesh();
    TestSelector sel(mesh);
    paint_random(sel, 5, 5, 2, 1.0);
    const auto pos = [&](int v) { return sel.vertices()[size_t(v)].position; };
    int checked = 0;
    for (size_t t = 0; t < sel.triangles().size(); ++t) {
        const auto &tr = sel.triangles()[t];
        if (!tr.valid || tr.is_split())
            continue;
        const Vec3f centroid = (pos(tr.vertex_indices[0]) + pos(tr.vertex_indices[1]) + pos(tr.vertex_indices[2])) / 3.f;
        EXPECT_EQ(sel.select_unsplit_triangle(centroid, tr.source_triangle), int(t));
        ++checked;
    }
    EXPECT_GT(checked, sel.orig_triangle_count());
    // A point beside the facet's plane region finds nothing.
    EXPECT_EQ(sel.select_unsplit_triangle(Vec3f(50.f, 50.f, 0.f), 0), -1);
}

TEST(TriangleSelectorNeighbors, PointOnASharedChildEdgeGoesToTheFirstChild)
{
    const TriangleMesh mesh = single_triangle({0, 0, 0}, {4, 0, 0}, {0, 4, 0});
    TestSelector sel(mesh);
    sel.set_edge_limit(1.f);
    sel.split_triangle(0, sel.neighbors()[0]);
    const auto c = sel.triangles()[0].children;
    // (1, 1) lies on the edge m0-m2 shared by child 0 and child 3.
    EXPECT_EQ(sel.select_unsplit_triangle(Vec3f(1.f, 1.f, 0.f), 0), c[0]);
    EXPECT_EQ(sel.select_unsplit_triangle(Vec3f(1.5f, 1.5f, 0.f), 0), c[3]);
}

} // namespace
} // namespace Kerfa
