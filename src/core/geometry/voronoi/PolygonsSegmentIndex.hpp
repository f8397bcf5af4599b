#pragma once
// Indices into a polygon list used as input of the variable-width wall
// engine's Voronoi diagram: one polygon point, and the polygon edge that
// starts at it. Neither owns the list; it must outlive the index.

#include "core/geometry/primitives/Polygon.hpp"

#include <cstdint>

namespace Kerfa::Arachne {

struct PathsPointIndex
{
    const Polygons *polygons = nullptr; // may be null
    uint32_t        poly_idx = 0;
    uint32_t        point_idx = 0;

    PathsPointIndex() = default;
    PathsPointIndex(const Polygons *polygons, uint32_t poly_idx, uint32_t point_idx)
        : polygons(polygons), poly_idx(poly_idx), point_idx(point_idx) {}

    const Polygon &polygon() const { return (*polygons)[poly_idx]; }
    // The point itself, (0, 0) without a list.
    Point p() const { return polygons ? polygon().points[point_idx] : Point(0, 0); }
    // Neighbours along the polygon, wrapping around its ends.
    Point prev() const
    {
        const Points &pts = polygon().points;
        return pts[point_idx == 0 ? pts.size() - 1 : point_idx - 1];
    }
    Point next() const
    {
        const Points &pts = polygon().points;
        return pts[(size_t(point_idx) + 1) % pts.size()];
    }
    bool operator==(const PathsPointIndex &rhs) const
    {
        return polygons == rhs.polygons && poly_idx == rhs.poly_idx && point_idx == rhs.point_idx;
    }
};

// The edge from the indexed point to the next point of the same polygon.
struct PolygonsSegmentIndex : PathsPointIndex
{
    using PathsPointIndex::PathsPointIndex;

    Point from() const { return p(); }
    Point to() const { return polygons ? next() : Point(0, 0); }
};

} // namespace Kerfa::Arachne
