// The steps of the wall generation around the skeleton: the outline's
// clean-up before it and the stitching of the wall pieces after it. Kept out
// of WallToolPaths.cpp, whose skeleton header declares another point index
// of the same name as the clean-up's.

#include "core/perimeters/arachne/WallToolPaths.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/perimeters/arachne/OutlineCleanup.hpp"
#include "core/perimeters/arachne/PolylineStitcher.hpp"

namespace Kerfa::Arachne {

Polygons WallToolPaths::prepare_outline(const Polygons &outline, double small_area_length)
{
    // Close gaps and drop slivers narrower than the allowed distance.
    constexpr coord_t allowed_distance = 25000;
    constexpr coord_t epsilon_offset = allowed_distance / 2 - 1;
    Polygons prepared = offset(offset(offset(outline, -float(epsilon_offset), ClipperLib::jtMiter, 3.),
                                      float(epsilon_offset * 2), ClipperLib::jtMiter, 3.),
                               -float(epsilon_offset), ClipperLib::jtMiter, 3.);
    simplify(prepared, 500000, allowed_distance);
    fixSelfIntersections(epsilon_offset, prepared);
    removeDegenerateVerts(prepared);
    removeColinearEdges(prepared, 0.005);
    // The removals above may bring segments close again.
    fixSelfIntersections(epsilon_offset, prepared);
    removeDegenerateVerts(prepared);
    removeSmallAreas(prepared, small_area_length * small_area_length, false);
    return union_(prepared, ClipperLib::pftNonZero);
}

void WallToolPaths::stitchToolPaths(std::vector<VariableWidthLines> &toolpaths, coord_t stitch_distance)
{
    for (VariableWidthLines &wall_lines : toolpaths) {
        VariableWidthLines stitched, closed;
        ExtrusionLineStitcher::stitch(wall_lines, stitched, closed, stitch_distance - 1, 10000);
        wall_lines = std::move(stitched);
        for (ExtrusionLine &loop : closed) {
            if (loop.junctions.empty())
                continue;
            const Point &first = loop.junctions.front().position;
            const Point &last = loop.junctions.back().position;
            if (first != last && (last - first).cast<double>().norm() < double(stitch_distance - 1))
                loop.junctions.push_back(loop.junctions.front());
            loop.closed = true;
            wall_lines.push_back(std::move(loop));
        }
    }
}

} // namespace Kerfa::Arachne
