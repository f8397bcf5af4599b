#pragma once
// Cutting a polyline by regions: every vertex of the polyline and every point
// where it enters or leaves the regions, in the polyline's own order, each
// marked with whether the stretch after it lies inside.

#include "core/geometry/clipping/ClipperZUtils.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Point.hpp"

#include <cstdint>
#include <vector>

namespace Kerfa::Algorithm {

struct SplitLineJunction
{
    Point point;
    // The stretch from this junction to the next one lies inside the regions.
    bool clipped;
    // >= 0: the vertex of that index; < 0: a point on segment ~src_idx (the
    // segment from vertex ~src_idx to the next one).
    int64_t src_idx;
};
using SplitLineJunctions = std::vector<SplitLineJunction>;

// `path`: the polyline, point i tagged i. A closed loop is given with a copy
// of its first point appended (tagged with the point count), and `closed`
// set; the copy is not reported, and the last junction's flag then describes
// the stretch back to the first junction. A polyline wholly outside the
// regions, or of fewer than two points, gives no junctions at all.
SplitLineJunctions do_split_line(const ClipperZUtils::ZPath &path, const ExPolygons &clip, bool closed);

// Crossing tag of the splitting run: ~(lowest of the four edge end tags),
// i.e. the segment of the polyline that crosses a region outline.
void cb_split_line(const ClipperZUtils::ZPoint &e1bot, const ClipperZUtils::ZPoint &e1top, const ClipperZUtils::ZPoint &e2bot,
                   const ClipperZUtils::ZPoint &e2top, ClipperZUtils::ZPoint &pt);

} // namespace Kerfa::Algorithm
