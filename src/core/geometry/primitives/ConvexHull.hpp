#pragma once
// Planar convex hulls (counter-clockwise, starting at the smallest point,
// strictly convex vertices only), a rotating-calipers intersection test of
// convex polygons and a fast point-in-convex-polygon test.

#include <utility>
#include <vector>

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"

namespace Kerfa::Geometry {

// Empty for fewer than three distinct points.
Polygon convex_hull(Points points);
// Hull in xy of 3D points (z carried along).
std::vector<Vec3f64> convex_hull(std::vector<Vec3f64> points);
Polygon convex_hull(const Polygons &polygons);
// Outer contours only.
Polygon convex_hull(const ExPolygons &expolygons);
Polygon convex_hulll(const Polylines &polylines);

namespace rotcalip {
// Compares the angle between a and b with the angle between -a and c:
// 1 when the first is larger, -1 when smaller, 0 when equal.
int cmp_angles(const Point &a, const Point &b, const Point &c);
} // namespace rotcalip

// Both polygons convex, counter-clockwise, at least three vertices. Contact
// along a line counts as separated.
bool convex_polygons_intersect(const Polygon &A, const Polygon &B);

// (lower chain, upper chain), both left to right.
using ConvexChains = std::pair<std::vector<Vec2f64>, std::vector<Vec2f64>>;
ConvexChains decompose_convex_polygon_top_bottom(const std::vector<Vec2f64> &src);
// Boundary included.
bool inside_convex_polygon(const ConvexChains &chains, const Vec2f64 &pt);

} // namespace Kerfa::Geometry
