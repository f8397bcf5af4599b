#pragma once
// Mitred offsets of whole regions for hot paths. Every outline (contours
// counter-clockwise, holes clockwise) is offset on its own by the same signed
// distance, positive growing the regions, and one union under the positive
// rule cleans the result. The raw offset avoids the loops that the clipping
// library's offsetter makes at corners turning against the offset, so these
// cost a fraction of the outline-by-outline offsets of ClipperUtils.hpp on
// curved outlines. They give the same regions up to rounding (a few units
// where nearly parallel shifted edges meet); where an outline of the result
// starts may differ. A clockwise ring always counts as a hole: a lone
// clockwise contour gives nothing.

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"

namespace Kerfa {

// Raw offset of one closed outline with mitred corners (squared off past
// `miter_limit`, as the library's offsetter does); `out` is empty when fewer
// than three distinct points remain. `scratch` is working storage.
void offset_outline_mitred(const Points &outline, double delta, double miter_limit, Points &out, Points &scratch);

// Union under the positive rule of raw offset outlines.
Polygons union_outlines(const Polygons &outlines);
ExPolygons union_outlines_ex(const Polygons &outlines);

// One offset of every outline, flat (no nesting; orientation as above).
Polygons offset_outlines(const Polygons &outlines, float delta, double miter_limit = 3.);
// One offset of every region.
ExPolygons offset_regions_ex(const ExPolygons &regions, float delta, double miter_limit = 3.);
// Offset by `delta1`, then the result by `delta2`.
ExPolygons offset2_regions_ex(const ExPolygons &regions, float delta1, float delta2, double miter_limit = 3.);
// Grows `polygons` by `delta1`, then shrinks the result by `delta2` (> 0).
ExPolygons closing_regions_ex(const Polygons &polygons, float delta1, float delta2, double miter_limit = 3.);

} // namespace Kerfa
