#pragma once
// Thick polylines (a width at both ends of every segment, scaled units) to
// extrusion paths of one width each. Used by thin walls and gap fill of the
// walls and by the fillers' gap fill.

#include "core/geometry/primitives/Polyline.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/print/Flow.hpp"

namespace Kerfa {

// One thick polyline as a chain of paths; a new path starts where the flow
// width changes by more than `merge_tolerance`, after segments whose end widths
// differ by more than `tolerance` are cut shorter (both scaled).
ExtrusionMultiPath thick_polyline_to_multi_path(const ThickPolyline &thick_polyline, ExtrusionRole role, const Flow &flow,
                                                float tolerance, float merge_tolerance);

// Runs of segments within 0.05 mm of each other become paths of their
// length-weighted mean width; a polyline ending where it starts becomes one
// loop. New entities are appended to `out`, owned by the caller.
void variable_width(const ThickPolylines &polylines, ExtrusionRole role, const Flow &flow, ExtrusionEntitiesPtr &out);

// The flow of an extrusion of scaled width w, with the height and nozzle of `flow`.
Flow variable_width_flow(double scaled_width, const Flow &flow);

} // namespace Kerfa
