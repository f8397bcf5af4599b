#include "core/mesh/NormalUtils.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "core/Exception.hpp"
#include "core/mesh/stl/stl.hpp"

namespace Kerfa::NormalUtils {

Vec3f32 create_triangle_normal(const Vec3i32 &indices, const std::vector<Vec3f32> &vertices)
{
    const Vec3f32 &a = vertices[indices(0)];
    const Vec3f32 &b = vertices[indices(1)];
    const Vec3f32 &c = vertices[indices(2)];
    Vec3f32 n = (b - a).cross(c - a);
    const float len2 = n.squaredNorm();
    if (len2 > 0.f)
        n /= std::sqrt(len2);
    return n;
}

Normals create_triangle_normals(const indexed_triangle_set &its)
{
    Normals out;
    out.reserve(its.indices.size());
    for (const auto &face : its.indices)
        out.push_back(create_triangle_normal(face, its.vertices));
    return out;
}

float indice_angle(int i, const Vec3i32 &indices, const std::vector<Vec3f32> &vertices)
{
    const int prev = i == 0 ? 2 : i - 1;
    const int next = i == 2 ? 0 : i + 1;
    const Vec3f32 &c = vertices[indices(i)];
    Vec3f32 a = vertices[indices(prev)] - c;
    Vec3f32 b = vertices[indices(next)] - c;
    if (a.squaredNorm() > 0.f)
        a.normalize();
    if (b.squaredNorm() > 0.f)
        b.normalize();
    return std::acos(std::clamp(a.dot(b), -1.f, 1.f));
}

namespace {

void check_indices(const indexed_triangle_set &its)
{
    const auto n = static_cast<long long>(its.vertices.size());
    for (size_t f = 0; f < its.indices.size(); ++f)
        for (int k = 0; k < 3; ++k)
            if (its.indices[f](k) < 0 || its.indices[f](k) >= n)
                throw InvalidArgument("Triangle " + std::to_string(f) + " refers to vertex " +
                                      std::to_string(its.indices[f](k)) + ", but the mesh has " + std::to_string(n) +
                                      " vertices");
}

// Shared loop: weights(face, normal) returns the three corner weights.
template<typename Weight, typename WeightsFn>
Normals accumulate(const indexed_triangle_set &its, WeightsFn weights)
{
    check_indices(its);
    Normals sums(its.vertices.size(), Vec3f32::Zero());
    std::vector<Weight> total(its.vertices.size(), Weight(0));
    for (const auto &face : its.indices) {
        const Vec3f32 n = create_triangle_normal(face, its.vertices);
        const std::array<float, 3> w = weights(face);
        for (int k = 0; k < 3; ++k) {
            sums[face(k)] += w[k] * n;
            total[face(k)] += Weight(w[k]);
        }
    }
    for (size_t v = 0; v < sums.size(); ++v)
        if (total[v] != Weight(0))
            sums[v] /= float(total[v]);
    return sums;
}

} // namespace

Normals create_normals_average_neighbor(const indexed_triangle_set &its)
{
    return accumulate<unsigned>(its, [](const Vec3i32 &) { return std::array<float, 3>{1.f, 1.f, 1.f}; });
}

Normals create_normals_angle_weighted(const indexed_triangle_set &its)
{
    return accumulate<float>(its, [&its](const Vec3i32 &face) {
        const float w0 = indice_angle(0, face, its.vertices);
        const float w1 = indice_angle(1, face, its.vertices);
        const float w2 = float(std::numbers::pi - double(w0) - double(w1));
        return std::array<float, 3>{w0, w1, w2};
    });
}

Normals create_normals_nelson_weighted(const indexed_triangle_set &its)
{
    return accumulate<float>(its, [&its](const Vec3i32 &face) {
        const Vec3f32 &a = its.vertices[face(0)];
        const Vec3f32 &b = its.vertices[face(1)];
        const Vec3f32 &c = its.vertices[face(2)];
        const float ab = (a - b).norm(), bc = (b - c).norm(), ca = (c - a).norm();
        return std::array<float, 3>{ab * ca, ab * bc, bc * ca};
    });
}

Normals create_normals(const indexed_triangle_set &its, VertexNormalType type)
{
    switch (int(type)) {
    case 0: return create_normals_average_neighbor(its);
    case 1: return create_normals_angle_weighted(its);
    default: return create_normals_nelson_weighted(its);
    }
}

} // namespace Kerfa::NormalUtils
