#pragma once
// Simplification of closed rings of points (contours and holes), shared by
// polygons, regions and the polygon-list helpers.

#include "core/geometry/primitives/Point.hpp"

namespace Kerfa {

// Douglas-Peucker over a closed ring: its first point is held as both ends of
// the chain and the closing repeat is dropped again. Empty stays empty.
// Tolerance in scaled units.
Points douglas_peucker_closed(const Points &ring, double tolerance);

} // namespace Kerfa
