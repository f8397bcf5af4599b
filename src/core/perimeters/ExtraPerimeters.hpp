#pragma once
// Extra walls over overhangs: infill areas hanging over nothing are filled with
// concentric overhang-wall paths printed from the anchored side outward.
// Scaled units; flows in millimetres.

#include <utility>
#include <vector>

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/print/Flow.hpp"

namespace Kerfa {

// The paths of every overhang region (possibly empty lists) and the area they cover.
std::pair<std::vector<ExtrusionPaths>, Polygons> generate_extra_perimeters_over_overhangs(ExPolygons infill,
                                                                                         const Polygons &lower,
                                                                                         int perimeter_count,
                                                                                         const Flow &overhang_flow);

// Orders paths so that each is printed after the paths it leans on; the first
// `anchored` paths lean on the layer below. Joins near ends, drops short paths.
ExtrusionPaths sort_extra_perimeters(const ExtrusionPaths &paths, int anchored, double spacing);
// Joins polylines whose ends lie closer than `limit`.
Polylines reconnect_polylines(const Polylines &polylines, double limit);
// Some point of one path lies closer than `limit` to a segment of the other.
bool paths_touch(const ExtrusionPath &a, const ExtrusionPath &b, double limit);

} // namespace Kerfa
