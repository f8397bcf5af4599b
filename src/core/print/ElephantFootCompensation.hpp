#pragma once
// Shrinks the outline of the first layers inwards against the elephant foot,
// less where the part is narrow so that no wall becomes thinner than a minimum
// width. Scaled coordinates; widths and compensations in millimetres. Pure
// functions, safe to call from parallel workers.

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Point.hpp"

#include <cstddef>
#include <vector>

namespace Kerfa {

class Flow;
namespace EdgeGrid { class Grid; }

// Where a point of a resampled contour came from.
struct ResampledPoint
{
    ResampledPoint(size_t src, bool interpolated, double pos) : source_index(src), is_interpolated(interpolated), arc_position(pos) {}
    size_t source_index;  // the vertex ending the edge the point lies on
    bool is_interpolated; // inserted inside an edge
    double arc_position;  // scaled length from the contour's last vertex
};

// The contour walked from its closing edge with points inserted every `step`
// (scaled) at most; one record per output point is appended. Fewer than three
// points give nothing.
Points resample_polygon(const Points &contour, double step, std::vector<ResampledPoint> &resampled_point_parameters);

// Distance from every resampled point of contour `idx_contour` to the
// opposite wall, at most `search_radius`.
std::vector<float> contour_distance2(const EdgeGrid::Grid &grid, size_t idx_contour, const Points &contour,
                                     const std::vector<ResampledPoint> &resampled_point_parameters,
                                     double compensation, double search_radius);

// The area shrunk by `compensation` mm except where that would leave less than
// `min_contour_width` mm; the input unchanged when that cannot be done safely.
ExPolygon elephant_foot_compensation(const ExPolygon &input, double min_contour_width, double compensation);
// Minimum width: the flow's width plus its spacing.
ExPolygon elephant_foot_compensation(const ExPolygon &input, const Flow &external_perimeter_flow, double compensation);
// One result per input area, in order.
ExPolygons elephant_foot_compensation(const ExPolygons &input, const Flow &external_perimeter_flow, double compensation);
ExPolygons elephant_foot_compensation(const ExPolygons &input, double min_contour_width, double compensation);

} // namespace Kerfa
