#pragma once
// Principal axes of the second area moments of a set of polygons, in
// single precision on millimetre coordinates. Only the directions of the
// returned axes carry meaning.

#include <utility>

#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"

namespace Kerfa {

// area, first moments (x, y), second moments (xx, yy), product moment (xy).
struct TriangleMoments
{
    float area = 0.f;
    Vec2f32 first = Vec2f32::Zero();
    Vec2f32 second = Vec2f32::Zero();
    float product = 0.f;
};

// Moments of the triangle a, b, c, always with a non-negative area.
TriangleMoments compute_moments_of_area_of_triangle(const Vec2f32 &a, const Vec2f32 &b, const Vec2f32 &c);

// (first axis, second axis); both zero when the total area is not positive.
std::pair<Vec2f32, Vec2f32> compute_principal_components(const Polygons &polys);

} // namespace Kerfa
