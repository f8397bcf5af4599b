#pragma once
// Uniform random points on the surface of a triangle set: every unit of area
// is equally likely to receive a point. The random sequence is fixed, so the
// same set and count give the same samples on every run and with any number
// of worker threads.

#include <cstddef>
#include <vector>

#include "core/geometry/primitives/Point.hpp"
#include "core/mesh/stl/stl.hpp"

namespace Kerfa {

struct TriangleSetSamples
{
    // Surface area of the whole set (single-precision running sum over faces).
    float total_area = 0.f;
    // Parallel lists, one entry per sample: the point, the unit normal of the
    // triangle it lies on (zero for a degenerate triangle) and that triangle.
    std::vector<Vec3f> positions;
    std::vector<Vec3f> normals;
    std::vector<size_t> triangle_indices;
};

// Draws `samples_count` points. A set without area to sample (no faces, or a
// total area of zero) gives the total area and empty lists. Runs parallel loops
// on the oneTBB scheduler; the result does not depend on the thread count.
// Throws InvalidArgument when a face names a vertex the set lacks.
TriangleSetSamples sample_its_uniform_parallel(size_t samples_count, const indexed_triangle_set &triangle_set);

} // namespace Kerfa
