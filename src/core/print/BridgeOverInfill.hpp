#pragma once
// Helpers of the bridge-over-infill stage: the direction of an internal
// bridge over sparse infill, and the area its anchored lines cover.
// Scaled integer geometry; angles in radians. Both are pure functions.

#include "core/config/PrintConfigEnums.hpp"
#include "core/geometry/primitives/Line.hpp"
#include "core/geometry/primitives/Polygon.hpp"

namespace Kerfa {

class Flow;

// The direction across the dominant direction of `lines` near the outline of
// `area`, sampled about every 2 mm; fixed by the infill direction (degrees)
// for patterns that cross at a known angle.
double estimate_bridge_direction(const Polygons &area, const Lines &lines, InfillPattern pattern,
                                 double infill_direction_deg);

// Bridge lines laid across `area` along `direction`, each lengthened at both
// ends to the next anchor line plus one width, traced into polygons.
Polygons build_anchored_bridge_area(Polygons area, Lines anchors, const Flow &bridging_flow, double direction);

} // namespace Kerfa
