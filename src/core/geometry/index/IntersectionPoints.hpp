#pragma once
// Crossing points of plane segments: every pair of segments of a list that
// cross, except neighbours in the list and segments that share an end point.
// On the edges of polygons this finds self-intersections and crossings between
// different polygons. Coordinates are scaled units. Stateless; any number of
// calls may run at once.

#include <cstdint>
#include <vector>

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Line.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"

namespace Kerfa {

// One crossing of two segments of the list the call works on (for a polygon
// form, the edges in the order its to_lines gives them).
struct IntersectionLines
{
    uint32_t first_line_index;   // the smaller index
    uint32_t second_line_index;  // at least first_line_index + 2
    Vec2d point;                 // truncated toward zero to whole units
};
using IntersectionsLines = std::vector<IntersectionLines>;

// Ordered by the first index, then in search order; each pair once.
IntersectionsLines get_intersections(const Lines &lines);
IntersectionsLines get_intersections(const Polygon &polygon);
IntersectionsLines get_intersections(const Polygons &polygons);
IntersectionsLines get_intersections(const ExPolygon &expolygon);
IntersectionsLines get_intersections(const ExPolygons &expolygons);

} // namespace Kerfa
