#pragma once
// Clean-up of wall outlines before their skeleton is built: the Voronoi
// diagram of the outline segments breaks on self-intersections, points lying
// almost on other segments, zero-length or back-tracking edges and slivers.
//
// Coordinates are scaled; squared lengths are 64-bit integers in square units.
// All functions but createLocToLineGrid change the polygons in place; none
// reports an error, degenerate input just comes out shorter or empty.

#include <cstdint>
#include <memory>

#include "core/geometry/primitives/Polygon.hpp"
#include "core/perimeters/arachne/PathsPointIndex.hpp"
#include "core/perimeters/arachne/SparseGrid.hpp"

namespace Kerfa::Arachne {

using LocToLineGrid = SparseLineGrid<PolygonsPointIndex, PolygonsPointIndexSegmentLocator>;

// Drops vertices that add little: shorter segments than the limit whose
// removal moves the outline by at most the allowed error. Fewer than 3
// points empty the polygon; a triangle stays as it is.
void simplify(Polygon &polygon, int64_t smallest_line_segment_squared, int64_t allowed_error_distance_squared);
// The same with plain (not squared) limits; polygons left with fewer than 3
// points are erased, the order kept.
void simplify(Polygons &polygons, int64_t smallest_line_segment, int64_t allowed_error_distance);

// A grid of the polygons' segments, one entry per point for the segment
// starting there. The grid refers to `polygons`, which must outlive it.
std::unique_ptr<LocToLineGrid> createLocToLineGrid(const Polygons &polygons, int square_size);

// Pushes points lying within about epsilon / 2 of another segment away from it,
// then replaces the polygons by their strictly simple even-odd union.
void fixSelfIntersections(int64_t epsilon, Polygons &polygons);

// Removes zero-length and back-tracking vertices; erases polygons left with
// fewer than 3 points.
void removeDegenerateVerts(Polygons &polygons);

// Removes polygons whose absolute area is below `min_area_size` (square
// units). Without `remove_holes`, small holes stay unless they lie in a
// removed small outline.
void removeSmallAreas(Polygons &polygons, double min_area_size, bool remove_holes);

// Removes vertices where the outline runs on within `max_deviation_angle`
// (radians) of straight, or turns back within it.
void removeColinearEdges(Polygon &polygon, double max_deviation_angle);
void removeColinearEdges(Polygons &polygons, double max_deviation_angle);

} // namespace Kerfa::Arachne
