#pragma once
// Unit face normals of a triangle mesh and vertex normals as weighted averages
// of the normals of the faces around each vertex. Single precision.

#include <vector>

#include "core/geometry/primitives/Point.hpp"
#include "core/mesh/IndexedTriangleSet.hpp"

namespace Kerfa::NormalUtils {

using Normals = std::vector<Vec3f32>;

enum class VertexNormalType : int {
    average_neighbor = 0, // weight 1
    angle_weighted = 1,   // interior angle at the corner
    nelson_weighted = 2,  // product of the two edge lengths at the corner
};

// Right-hand rule over the face's corners; the zero vector for a degenerate face.
Vec3f32 create_triangle_normal(const Vec3i32 &indices, const std::vector<Vec3f32> &vertices);
Normals create_triangle_normals(const indexed_triangle_set &its);
// Interior angle (radians) of the face at corner i (0..2).
float indice_angle(int i, const Vec3i32 &indices, const std::vector<Vec3f32> &vertices);

// One normal per vertex, not normalised again: disagreeing faces give a shorter
// vector. A vertex no face uses gets the zero vector. Faces naming missing
// vertices throw InvalidArgument.
Normals create_normals_average_neighbor(const indexed_triangle_set &its);
Normals create_normals_angle_weighted(const indexed_triangle_set &its);
Normals create_normals_nelson_weighted(const indexed_triangle_set &its);
// 0: plain average, 1: angle weights, anything else: edge-length weights.
Normals create_normals(const indexed_triangle_set &its, VertexNormalType type = VertexNormalType::nelson_weighted);

} // namespace Kerfa::NormalUtils
