#pragma once
// The passes that chain the intersection lines of one height into loops, and
// the hash grid that finds nearby chain ends. Used by the mesh slicer; exposed
// for slab slicing and the tests.

#include <cstdint>
#include <vector>

#include "core/geometry/index/ClosestPointInRadiusLookup.hpp"
#include "core/mesh/TriangleMeshSlicer.hpp"

namespace Kerfa {

struct LineEndIds
{
    int32_t vertex_id = -1;
    int32_t edge_id = -1;
    bool has_id() const { return vertex_id != -1 || edge_id != -1; }
};

// A chain that pass 1 did not close.
struct OpenPolyline
{
    LineEndIds start_ids;
    LineEndIds end_ids;
    Points points;
    double length = 0.;   // scaled units
    bool taken = false;
};
using OpenPolylines = std::vector<OpenPolyline>;

struct OpenPolylineEnd
{
    OpenPolyline *polyline = nullptr;
    bool is_start = true;
    bool operator==(const OpenPolylineEnd &rhs) const { return polyline == rhs.polyline && is_start == rhs.is_start; }
};

struct OpenPolylineEndAccessor
{
    const Point *operator()(const OpenPolylineEnd &end) const
    {
        const OpenPolyline &p = *end.polyline;
        if (p.taken || p.points.empty())
            return nullptr;
        return end.is_start ? &p.points.front() : &p.points.back();
    }
};

void chain_lines_by_triangle_connectivity(std::vector<IntersectionLine> &lines, Polygons &loops, OpenPolylines &open_polylines);
void chain_open_polylines_exact(OpenPolylines &open_polylines, Polygons &loops, bool allow_reversed);
void chain_open_polylines_close_gaps(OpenPolylines &open_polylines, Polygons &loops, double max_gap, bool allow_reversed);
std::vector<OpenPolyline *> open_polylines_sorted(OpenPolylines &open_polylines, bool update_lengths);

} // namespace Kerfa
