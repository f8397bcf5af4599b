#pragma once
// Union of closed polygons with strictly simple output: no vertex touches
// another edge, outlines counter-clockwise, holes clockwise.

#include "core/geometry/clipping/ClipperTypes.hpp"
#include "core/geometry/primitives/Polygon.hpp"

namespace Kerfa {

Polygons union_strictly_simple(const Polygons &subject, ClipperLib::PolyFillType fill_type);

} // namespace Kerfa
