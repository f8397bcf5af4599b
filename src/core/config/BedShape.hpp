#pragma once
// Printer geometry derived from print options: the bed outline in scaled
// coordinates (with or without the excluded areas), whether a skirt is
// printed and how far it stands off, and the printer-model test.
//
// Millimetres become scaled units by dividing by SCALING_FACTOR and
// truncating toward zero. None of these functions fails: missing options give
// an empty outline, false or 0.

#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"

namespace Kerfa {

class DynamicPrintConfig;
class PrintConfig;
class SLAPrinterConfig;

// `printable_area` scaled point by point, in order; without it a one-point
// outline at the scaled `center`; without both, empty.
Points get_bed_shape(const DynamicPrintConfig &config);
// The group's `printable_area`, scaled point by point.
Points get_bed_shape(const PrintConfig &config);
Points get_bed_shape(const SLAPrinterConfig &config);

// The bed outline minus the rectangles of `bed_exclude_area` (four corner
// points each; one to three trailing points are ignored). A bed split into
// pieces gives its largest piece; when nothing is left (or nothing is
// excluded) the outline is returned unchanged.
Polygon get_bed_shape_with_excluded_area(const PrintConfig &config);

// True with `skirt_height` and `skirt_loops` both above 0, or with a
// `draft_shield` other than "disabled". Absent options count as 0.
bool has_skirt(const DynamicPrintConfig &config);
// `skirt_distance` in millimetres when there is a skirt, else 0 (also 0 when
// the distance is not set).
double get_real_skirt_dist(const DynamicPrintConfig &config);

// Whether `printer_notes` holds both markers of that printer model.
bool is_XL_printer(const DynamicPrintConfig &config);
bool is_XL_printer(const PrintConfig &config);

} // namespace Kerfa
