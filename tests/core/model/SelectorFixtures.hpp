#pragma once
// Shared by the selector and annotation tests: a selector exposing its tree
// building, seeded random paintings and a check of the arrays' invariants.

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/TriangleSelector.hpp"

#include <gtest/gtest.h>

#include <random>

namespace Kerfa::SelectorTest {

struct TestSelector : TriangleSelector
{
    using TriangleSelector::TriangleSelector;
    using TriangleSelector::perform_split;
    using TriangleSelector::push_triangle;
    using TriangleSelector::triangle_midpoint_or_allocate;

    Triangle &tri(int idx) { return m_triangles[size_t(idx)]; }
    int free_triangles_head() const { return m_free_triangles_head; }
    int free_vertices_head() const { return m_free_vertices_head; }
    float edge_limit_sqr() const { return m_edge_limit_sqr; }
    float old_cursor_radius_sqr() const { return m_old_cursor_radius_sqr; }
};

// Two triangles forming the unit square in z = 0, sharing the edge 1-2.
inline TriangleMesh square_mesh(float size = 1.f)
{
    indexed_triangle_set its;
    its.vertices = {stl_vertex(0, 0, 0), stl_vertex(size, 0, 0), stl_vertex(0, size, 0), stl_vertex(size, size, 0)};
    its.indices = {stl_triangle_vertex_indices(0, 1, 2), stl_triangle_vertex_indices(1, 3, 2)};
    return TriangleMesh(its);
}

inline TriangleMesh cube_mesh() { return TriangleMesh(its_make_cube(10., 10., 10.)); }

// Splits triangle idx (with the given neighbours) at random and paints its
// leaves with random states up to max_state.
inline void paint_random_tree(TestSelector &sel, int idx, const Vec3i &neighbors, int depth, std::mt19937 &rng,
                              int max_state)
{
    std::uniform_int_distribution<int> state_dist(0, max_state);
    std::uniform_real_distribution<float> unit(0.05f, 1.f);
    const auto &tr = sel.triangles()[size_t(idx)];
    if (depth > 0 && rng() % 3 != 0) {
        float longest = 0.f;
        for (int i = 0; i < 3; ++i)
            longest = std::max(longest, (sel.vertices()[size_t(tr.vertex_indices[i])].position -
                                         sel.vertices()[size_t(tr.vertex_indices[(i + 1) % 3])].position)
                                            .norm());
        sel.set_edge_limit(longest * unit(rng));
        sel.split_triangle(idx, neighbors);
    }
    const auto &t = sel.triangles()[size_t(idx)];
    if (!t.is_split()) {
        sel.tri(idx).state = EnforcerBlockerType(state_dist(rng));
        return;
    }
    const auto copy = t;
    for (int c = 0; c <= copy.split_sides; ++c)
        paint_random_tree(sel, copy.children[size_t(c)], sel.child_neighbors(copy, neighbors, c), depth - 1, rng,
                          max_state);
}

// Paints about `share` of the roots, some of them repainted after undoing a
// first painting, so freed slots get reused.
inline void paint_random(TestSelector &sel, unsigned seed, int depth, int max_state, double share = 0.6)
{
    std::mt19937 rng(seed);
    std::bernoulli_distribution pick(share);
    for (int root = 0; root < sel.orig_triangle_count(); ++root) {
        if (!pick(rng))
            continue;
        paint_random_tree(sel, root, sel.neighbors()[size_t(root)], depth, rng, max_state);
        if (rng() % 4 == 0) {
            sel.undivide_triangle(root);
            paint_random_tree(sel, root, sel.neighbors()[size_t(root)], depth, rng, max_state);
        }
    }
}

// Reference counts match the live triangles, children of live split
// triangles are live, and the free slots are counted.
inline void expect_consistent(const TriangleSelector &sel)
{
    std::vector<int> refs(sel.vertices().size(), 0);
    int invalid = 0;
    for (const auto &tr : sel.triangles()) {
        if (!tr.valid) {
            ++invalid;
            continue;
        }
        for (int v : tr.vertex_indices)
            ++refs[size_t(v)];
        if (tr.is_split())
            for (int c = 0; c <= tr.split_sides; ++c)
                ASSERT_TRUE(sel.triangles()[size_t(tr.children[size_t(c)])].valid);
    }
    EXPECT_EQ(invalid, sel.invalid_triangle_count());
    for (size_t v = 0; v < refs.size(); ++v)
        if (refs[v] != 0 || v < size_t(sel.orig_vertex_count()))
            ASSERT_EQ(refs[v], sel.vertices()[v].ref_count) << "vertex " << v;
}

inline double its_area(const indexed_triangle_set &its)
{
    double area = 0.;
    for (const auto &f : its.indices) {
        const Vec3d a = its.vertices[size_t(f[0])].cast<double>(), b = its.vertices[size_t(f[1])].cast<double>(),
                    c = its.vertices[size_t(f[2])].cast<double>();
        area += 0.5 * (b - a).cross(c - a).norm();
    }
    return area;
}

} // namespace Kerfa::SelectorTest
