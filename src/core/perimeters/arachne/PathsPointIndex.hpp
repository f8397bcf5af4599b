#pragma once
// A reference to one point of one path in a list of paths (polygons or wall
// lines). The list is not owned and must outlive the index.

#include <cstdint>
#include <utility>

#include "core/geometry/primitives/Polygon.hpp"
#include "core/perimeters/arachne/ExtrusionLine.hpp"

namespace Kerfa::Arachne {

inline const Point &path_point(const Polygon &path, size_t index) { return path.points[index]; }
inline const Point &path_point(const ExtrusionLine &path, size_t index) { return path.junctions[index].position; }
inline size_t path_size(const Polygon &path) { return path.points.size(); }
inline size_t path_size(const ExtrusionLine &path) { return path.junctions.size(); }

template<class Paths>
struct PathsPointIndex
{
    // Null for an unset index.
    const Paths *paths = nullptr;
    uint32_t path_index = 0;
    uint32_t point_index = 0;

    PathsPointIndex() = default;
    PathsPointIndex(const Paths *paths, uint32_t path_index, uint32_t point_index)
        : paths(paths), path_index(path_index), point_index(point_index) {}

    // The indexed point, (0, 0) for an unset index.
    Point p() const { return paths ? path_point((*paths)[path_index], point_index) : Point(0, 0); }
    // The point after it on a closed path (the first after the last).
    Point next() const
    {
        if (!paths)
            return Point(0, 0);
        const auto &path = (*paths)[path_index];
        return path_point(path, (point_index + 1) % path_size(path));
    }
    bool initialized() const { return paths != nullptr; }
    bool operator==(const PathsPointIndex &other) const
    {
        return paths == other.paths && path_index == other.path_index && point_index == other.point_index;
    }
};

using PolygonsPointIndex = PathsPointIndex<Polygons>;

// The segment from an indexed polygon point to the next point of its polygon.
struct PolygonsPointIndexSegmentLocator
{
    std::pair<Point, Point> operator()(const PolygonsPointIndex &index) const { return {index.p(), index.next()}; }
};

} // namespace Kerfa::Arachne
