#pragma once
// Convex hull of a 3D point cloud as a closed triangle mesh.

#include <vector>

#include "core/mesh/stl/stl.hpp"

namespace Kerfa {

// Closed, outward-wound triangle mesh of the hull of `points` (millimetres).
// Vertices are the hull corners in the order first met; duplicates and
// interior points are allowed. An empty input, or one the hull cannot be built
// from (fewer than four points, all coplanar), gives an empty mesh; the latter
// also logs an error. Never throws except on allocation failure.
indexed_triangle_set its_convex_hull(const std::vector<stl_vertex> &points);

} // namespace Kerfa
