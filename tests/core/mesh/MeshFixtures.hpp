#pragma once
// Small meshes built in code for the mesh tests.

#include "core/mesh/TriangleMesh.hpp"

namespace Kerfa::test {

// Closed box [x0, x0 + sx] x [y0, y0 + sy] x [z0, z0 + sz], 12 outward faces.
inline indexed_triangle_set make_box(float sx = 1.f, float sy = 1.f, float sz = 1.f, float x0 = 0.f, float y0 = 0.f, float z0 = 0.f)
{
    indexed_triangle_set its;
    its.vertices = { { x0, y0, z0 }, { x0 + sx, y0, z0 }, { x0 + sx, y0 + sy, z0 }, { x0, y0 + sy, z0 },
                     { x0, y0, z0 + sz }, { x0 + sx, y0, z0 + sz }, { x0 + sx, y0 + sy, z0 + sz }, { x0, y0 + sy, z0 + sz } };
    its.indices = { { 0, 2, 1 }, { 0, 3, 2 }, { 4, 5, 6 }, { 4, 6, 7 }, { 0, 1, 5 }, { 0, 5, 4 },
                    { 3, 7, 6 }, { 3, 6, 2 }, { 0, 4, 7 }, { 0, 7, 3 }, { 1, 2, 6 }, { 1, 6, 5 } };
    return its;
}

// Square tube: outer square [0, outer]^2, a square through-hole [lo, hi]^2, from z0 to z1.
inline indexed_triangle_set make_tube(float outer = 10.f, float lo = 3.f, float hi = 7.f, float z0 = 0.f, float z1 = 10.f)
{
    indexed_triangle_set its;
    const float ox[4] = { 0.f, outer, outer, 0.f }, oy[4] = { 0.f, 0.f, outer, outer };
    const float ix[4] = { lo, hi, hi, lo }, iy[4] = { lo, lo, hi, hi };
    // 0..3 outer bottom, 4..7 outer top, 8..11 inner bottom, 12..15 inner top
    for (int i = 0; i < 4; ++i) its.vertices.emplace_back(ox[i], oy[i], z0);
    for (int i = 0; i < 4; ++i) its.vertices.emplace_back(ox[i], oy[i], z1);
    for (int i = 0; i < 4; ++i) its.vertices.emplace_back(ix[i], iy[i], z0);
    for (int i = 0; i < 4; ++i) its.vertices.emplace_back(ix[i], iy[i], z1);
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const int ob = i, ob1 = j, ot = 4 + i, ot1 = 4 + j, ib = 8 + i, ib1 = 8 + j, it = 12 + i, it1 = 12 + j;
        its.indices.emplace_back(ob, ob1, ot1);
        its.indices.emplace_back(ob, ot1, ot);
        its.indices.emplace_back(ib, it1, ib1);
        its.indices.emplace_back(ib, it, it1);
        its.indices.emplace_back(ot, ot1, it1);
        its.indices.emplace_back(ot, it1, it);
        its.indices.emplace_back(ob, ib1, ob1);
        its.indices.emplace_back(ob, ib, ib1);
    }
    return its;
}

inline indexed_triangle_set reversed(indexed_triangle_set its)
{
    for (Vec3i &f : its.indices)
        std::swap(f[1], f[2]);
    return its;
}

} // namespace Kerfa::test
