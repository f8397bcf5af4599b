#pragma once
// Validity checks any test or fuzz target can call on what the core produces.
// Each returns an empty string when the value is valid, else the first fault
// found, in words that say where (region, contour or hole, point or edge).
//
// They share no code with the geometry they check: exact integer arithmetic
// over every pair of edges, pruned by a sweep along x. Coordinates are scaled
// units and must stay within +-2^62.

#include <string>

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/mesh/IndexedTriangleSet.hpp"

namespace KerfaTest {

// A region is valid when
// - its contour and every hole are closed rings: at least three points, no
//   point equal to the one before it (the last one wraps to the first), and a
//   non-zero area;
// - the contour runs counter-clockwise and every hole clockwise;
// - no two edges (of the contour or of any hole) cross or overlap along a
//   stretch; touching at a single point is allowed, as clipping makes such
//   regions;
// - every hole lies inside the contour and outside every other hole.
std::string region_fault(const Kerfa::ExPolygon &region);
// Each region on its own (overlaps between regions are not looked at).
std::string regions_fault(const Kerfa::ExPolygons &regions);

// A mesh is valid when every face index names an existing vertex, every
// vertex coordinate is finite, and there are no more face properties than faces.
std::string mesh_fault(const Kerfa::indexed_triangle_set &its);

} // namespace KerfaTest
