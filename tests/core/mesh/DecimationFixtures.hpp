#pragma once
// Meshes and checks shared by the decimation tests.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <utility>

#include "core/Exception.hpp"
#include "core/mesh/MeshFixtures.hpp"
#include "core/mesh/TriangleMesh.hpp"

namespace Kerfa::test {

// Box [0, size]^3 with every side split into n x n squares of two faces.
inline indexed_triangle_set make_subdivided_box(float size, int n)
{
    indexed_triangle_set its;
    // Each side: origin corner, two in-plane axes (u x v points outwards).
    const Vec3f o[6] = { { 0, 0, 0 }, { 0, 0, size }, { 0, 0, 0 }, { 0, size, 0 }, { 0, 0, 0 }, { size, 0, 0 } };
    const Vec3f u[6] = { { 0, 1, 0 }, { 1, 0, 0 }, { 1, 0, 0 }, { 0, 0, 1 }, { 0, 0, 1 }, { 0, 1, 0 } };
    const Vec3f v[6] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
    const float step = size / float(n);
    for (int s = 0; s < 6; ++s) {
        const int base = int(its.vertices.size());
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j)
                its.vertices.push_back(o[s] + u[s] * (step * float(i)) + v[s] * (step * float(j)));
        auto id = [base, n](int i, int j) { return base + i * (n + 1) + j; };
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                its.indices.emplace_back(id(i, j), id(i + 1, j), id(i + 1, j + 1));
                its.indices.emplace_back(id(i, j), id(i + 1, j + 1), id(i, j + 1));
            }
    }
    its_merge_vertices(its);
    return its;
}

// Moves every vertex by up to `amount` in each axis (fixed seed).
inline indexed_triangle_set jittered(indexed_triangle_set its, float amount, unsigned seed = 7)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amount, amount);
    for (Vec3f &p : its.vertices)
        p += Vec3f(dist(gen), dist(gen), dist(gen));
    return its;
}

// Closed and two-manifold: every directed edge is used once, and its reverse once.
inline bool is_closed_manifold(const indexed_triangle_set &its)
{
    std::map<std::pair<int, int>, int> uses;
    for (const Vec3i &f : its.indices)
        for (int k = 0; k < 3; ++k)
            ++uses[{ f[k], f[(k + 1) % 3] }];
    for (const auto &[edge, n] : uses) {
        if (n != 1)
            return false;
        auto it = uses.find({ edge.second, edge.first });
        if (it == uses.end() || it->second != 1)
            return false;
    }
    return true;
}

// Every vertex is used, every index valid and no face repeats a corner.
inline bool is_compact_and_sound(const indexed_triangle_set &its)
{
    std::vector<bool> used(its.vertices.size(), false);
    for (const Vec3i &f : its.indices) {
        if (f[0] == f[1] || f[1] == f[2] || f[2] == f[0])
            return false;
        for (int k = 0; k < 3; ++k) {
            if (f[k] < 0 || size_t(f[k]) >= its.vertices.size())
                return false;
            used[size_t(f[k])] = true;
        }
    }
    for (bool u : used)
        if (!u)
            return false;
    return true;
}

// A box with one bad face or vertex added: `decimate` must throw
// InvalidArgument and leave the mesh bit for bit as it was.
template<class Decimate>
void expect_bad_input_refused_and_kept(Decimate &&decimate)
{
    struct Case
    {
        const char *name;
        Vec3i face;
        int axis;
        float coordinate;
    };
    const Case cases[] = {
        { "index past the vertices", { 0, 1, 8 }, 0, 0.f },
        { "negative index", { -1, 1, 2 }, 0, 0.f },
        { "vertex not a number", { 0, 1, 2 }, 0, std::numeric_limits<float>::quiet_NaN() },
        { "infinite vertex", { 0, 1, 2 }, 0, std::numeric_limits<float>::infinity() },
        { "negative infinite vertex", { 0, 1, 2 }, 1, -std::numeric_limits<float>::infinity() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        indexed_triangle_set mesh = make_box();
        mesh.indices.push_back(c.face);
        mesh.vertices[0][c.axis] += c.coordinate;
        const indexed_triangle_set before = mesh;
        EXPECT_THROW(decimate(mesh), InvalidArgument);
        // Compare bit patterns: a NaN coordinate is not equal to itself.
        ASSERT_EQ(mesh.indices, before.indices);
        ASSERT_EQ(mesh.vertices.size(), before.vertices.size());
        EXPECT_EQ(std::memcmp(mesh.vertices.data(), before.vertices.data(), sizeof(Vec3f) * before.vertices.size()), 0);
    }
}

} // namespace Kerfa::test
